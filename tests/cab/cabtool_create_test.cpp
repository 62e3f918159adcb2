// Runs `cabtool create` as a child process on files in a scratch folder and
// reads what it made with our reader (and with cabextract where installed).
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "cab/cab_writer.h"
#include "support/temp_folder.h"
#include "tool_run.h"
#include "tools/cabtool/cabinet_session.h"

namespace {

namespace fs = std::filesystem;
using cabtest::ToolRun;
using cabtest::Quote;
using cabtest::Slurp;

const fs::path kTool = fs::path(PELLUMBRA_BINARY_DIR) / "tools" / "cabtool" / "cabtool";

// Repeatable bytes that hardly compress. The seed is fixed, so a second call with the same size
// gives the expected content again.
std::string Noise(size_t size) {
  std::string b(size, '\0');
  uint32_t seed = 99;
  for (char& c : b) {
    seed = seed * 1103515245u + 12345u;
    c = static_cast<char>(seed >> 23);
  }
  return b;
}

struct Listed {
  std::string name;
  std::string data;
  uint16_t date, time, attributes;
};

// Keeps members in memory in the order they arrive. Write appends to the member that the last
// Begin added, so a Begin has to come first.
class ListingSink : public cabtool::MemberSink {
 public:
  bool Wants(const cabtool::MemberInfo&) override { return true; }
  bool Begin(const cabtool::MemberInfo& m) override {
    members.push_back({m.name, "", m.date, m.time, m.attributes});
    return true;
  }
  bool Write(const void* data, uint32_t size) override {
    members.back().data.append(static_cast<const char*>(data), size);
    return true;
  }
  bool End() override { return true; }
  // Leaves the member in the list with the data it got so far, so a test sees a partial member
  // instead of none.
  void Abandon() override {}
  std::vector<Listed> members;
};

class CabtoolCreateTest : public ::testing::Test {
 protected:
  // Runs the tool in the scratch folder, in the time zone UTC.
  ToolRun Tool(const std::string& arguments) {
    std::string out = temp_.Path("stdout"), err = temp_.Path("stderr");
    // The arguments go to the shell unquoted so that it splits them into words; a name with spaces
    // has to be quoted by the caller.
    std::string command = "cd " + Quote(temp_.path().string()) + " && TZ=UTC " +
                          Quote(kTool.string()) + " " + arguments + " >" + Quote(out) + " 2>" +
                          Quote(err);
    int status = std::system(command.c_str());
    // system() returns a wait status, not an exit code: exit code 2 arrives as 512. -1 stands for
    // a run that did not exit normally.
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, Slurp(out), Slurp(err)};
  }
  std::vector<Listed> Read(const std::string& cabinet) {
    ListingSink sink;
    std::vector<std::string> errors;
    // A failed read is recorded but does not stop the test, so the members read until then can
    // still be compared. The check for empty errors is needed because front() on an empty vector
    // is undefined.
    EXPECT_TRUE(cabtool::RunCabinets(temp_.Path(cabinet), {}, sink, errors))
        << (errors.empty() ? "" : errors.front());
    return sink.members;
  }
  void File(const std::string& name, const std::string& bytes) {
    // For a plain name the parent is the scratch folder itself, and creating a folder that exists
    // is no error.
    fs::create_directories((temp_.path() / name).parent_path());
    temp_.Write(name, bytes);
  }

  pellumbra::testing::TempFolder temp_;
};

TEST_F(CabtoolCreateTest, FoldersAreTakenInNameOrderWithBackslashNames) {
  File("tree/b.txt", "bee");
  File("tree/a/z.txt", "zed");
  File("tree/a/deep/er/still.txt", "down here");
  File("tree/A.txt", "upper");
  File("single.txt", "one");
  ToolRun run = Tool("create out.cab tree ./single.txt");
  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(run.err, "");
  std::vector<Listed> members = Read("out.cab");
  std::vector<std::string> names;
  for (const Listed& m : members) names.push_back(m.name + "=" + m.data);
  // Names compare by byte, so "A.txt" (0x41) comes before the folder "a" (0x61), and "deep" before
  // "z.txt". The sorting stays within an operand: "single.txt" was named after "tree" and follows
  // it, without its "./".
  EXPECT_EQ(names, (std::vector<std::string>{"tree\\A.txt=upper", "tree\\a\\deep\\er\\still.txt=down here",
                                             "tree\\a\\z.txt=zed", "tree\\b.txt=bee",
                                             "single.txt=one"}));
}

TEST_F(CabtoolCreateTest, DatesReadOnlyMarksAndNonAsciiNamesAreRecorded) {
  // The literal is split after \x9F because the "e" that follows is a hex digit and would be read
  // as part of the escape.
  File("Gr\xC3\xBC\xC3\x9F" "e.txt", "hallo");
  File("locked.txt", "keep");
  File("open.txt", "change");
  // 2004-05-06 07:08:10 UTC
  auto when = std::chrono::file_clock::from_sys(std::chrono::sys_seconds{std::chrono::seconds{1083827290}});
  // The times are set after the files are written, since writing would renew them.
  for (const char* name : {"Gr\xC3\xBC\xC3\x9F" "e.txt", "locked.txt", "open.txt"})
    fs::last_write_time(temp_.path() / name, when);
  fs::permissions(temp_.path() / "locked.txt", fs::perms::owner_write | fs::perms::group_write |
                                                    fs::perms::others_write,
                  fs::perm_options::remove);
  ToolRun run = Tool("create -m none out.cab Gr\xC3\xBC\xC3\x9F" "e.txt locked.txt open.txt");
  ASSERT_EQ(run.exitCode, 0) << run.err;
  std::vector<Listed> members = Read("out.cab");
  // Stops here on a wrong count, because the checks below index the members directly.
  ASSERT_EQ(members.size(), 3u);
  // The year counts from 1980 (2004 gives 24) and the seconds are halved (10 gives 5). An even
  // second is needed for the time to be kept exactly.
  const uint16_t date = (24 << 9) | (5 << 5) | 6, time = (7 << 11) | (8 << 5) | 5;
  for (const Listed& m : members) {
    EXPECT_EQ(m.date, date) << m.name;
    EXPECT_EQ(m.time, time) << m.name;
  }
  // Members come in the order of the command line. The attributes are compared whole, so an extra
  // bit fails the test as well as one left out.
  EXPECT_EQ(members[0].attributes, cab::kCabAttributeArchive | cab::kCabAttributeUtf8Name);
  EXPECT_EQ(members[1].attributes, cab::kCabAttributeArchive | cab::kCabAttributeReadOnly);
  EXPECT_EQ(members[2].attributes, cab::kCabAttributeArchive);
}

TEST_F(CabtoolCreateTest, AMaximumSizeMakesASetNamedAfterTheFirstCabinet) {
  // The sizes fix the number of parts. The noise alone is more than two parts of 40000 bytes can
  // hold, and all 105000 bytes, even uncompressed, leave about 15000 of three parts for headers.
  // So there must be a third part and no fourth.
  File("in/noise.bin", Noise(100000));
  File("in/text.txt", std::string(5000, 'x'));
  ToolRun run = Tool("create -s 40000 set.cab in");
  ASSERT_EQ(run.exitCode, 0) << run.err;
  for (const char* part : {"set.cab", "set2.cab", "set3.cab"}) {
    // Must stop the test, because file_size throws when the file does not exist.
    ASSERT_TRUE(temp_.Exists(part)) << part;
    EXPECT_LE(fs::file_size(temp_.path() / part), 40000u) << part;
  }
  EXPECT_FALSE(temp_.Exists("set4.cab"));
  // Only the first part is named; the reader has to find the others through the names in the
  // headers.
  std::vector<Listed> members = Read("set.cab");
  ASSERT_EQ(members.size(), 2u);
  EXPECT_EQ(members[0].data, Noise(100000));
  EXPECT_EQ(members[1].data, std::string(5000, 'x'));
  // The shell returns 0 only if cabextract is on the path; otherwise this second opinion is left
  // out and the test still passes.
  if (std::system("command -v cabextract >/dev/null 2>&1") == 0) {
    EXPECT_EQ(std::system(("cabextract -q -t " + Quote(temp_.Path("set.cab")) + " >/dev/null").c_str()), 0);
  }
}

// Each LZX and Quantum window gives its own folder type; -x only drops the
// call translation, and x86 code comes back either way.
TEST_F(CabtoolCreateTest, WindowedMethodsAndTheCallTranslationSwitch) {
  // Each round adds 8 bytes: push ebp, mov ebp,esp, and a call with a 32-bit distance. 25000
  // rounds give 200000 bytes.
  std::string code;
  for (uint32_t i = 0; code.size() < 200000; ++i) {
    code += "\x55\x8B\xEC\xE8";
    // A call's distance counts from the end of the instruction, which is 4 bytes past the current
    // size. The calls go to 40 addresses, multiples of 1024, so one address gives a different
    // distance at each place, which is what the translation evens out. Round 0: 0 - 4 - 4 = -8,
    // wrapped to 0xFFFFFFF8. Round 1: 39 * 1024 - 12 - 4 = 39920.
    const uint32_t target = (i * 7919u) % 40u * 1024u - static_cast<uint32_t>(code.size()) - 4;
    code.append(reinterpret_cast<const char*>(&target), 4);
  }
  File("in/program.exe", code);
  // Options, and the method name that the listing must then show.
  const std::pair<const char*, const char*> kRuns[] = {
      {"-m lzx:15", "lzx"},       {"-m lzx:21", "lzx"},       {"-m lzx:21 -x", "lzx"},
      {"-m lzx:18 -l 9", "lzx"},  {"-m quantum:10", "quantum"}, {"-m quantum:21", "quantum"},
      {"-m quantum:15 -l 1", "quantum"}, {"-m quantum:21 -l 9", "quantum"}};
  for (const auto& [arguments, method] : kRuns) {
    // Each run replaces the out.cab of the run before. It lies outside "in", so it is not packed
    // itself.
    ToolRun run = Tool(std::string("create ") + arguments + " out.cab in");
    ASSERT_EQ(run.exitCode, 0) << arguments << ": " << run.err;
    std::vector<Listed> members = Read("out.cab");
    ASSERT_EQ(members.size(), 1u) << arguments;
    EXPECT_EQ(members[0].data, code) << arguments;
    ToolRun list = Tool("list out.cab");
    // The member's name contains neither method name, so a match comes from the method column.
    EXPECT_NE(list.out.find(method), std::string::npos) << list.out;
  }
}

TEST_F(CabtoolCreateTest, HelpNamesThePartsOfASet) {
  ToolRun run = Tool("create --help");
  EXPECT_EQ(run.exitCode, 0);
  // Matches the line break and the indent too, so wrapping the help text differently means
  // changing this string.
  EXPECT_NE(run.out.find("OUT.cab,\n             OUT2.cab, OUT3.cab"), std::string::npos) << run.out;
}

// name becomes part of the test's name, so it may hold only letters, digits and underscores. error
// leaves out the "cabtool: " prefix, which the test adds.
struct BadRun {
  std::string name;
  std::string arguments;
  std::string error;  // the start of the one line on standard error
  int exitCode;
};

class CabtoolCreateFailureTest : public CabtoolCreateTest,
                                 public ::testing::WithParamInterface<BadRun> {};

// A failed run says why in one line and leaves an existing cabinet as it was,
// with nothing else beside it.
TEST_P(CabtoolCreateFailureTest, SaysWhyAndWritesNothing) {
  File("in/file.txt", "content");
  // Besides being neither file nor folder, a pipe without a writer would block a tool that opened
  // it for reading, so the type has to be checked first.
  ASSERT_EQ(::mkfifo(temp_.Path("pipe").c_str(), 0600), 0);
  File("out.cab", "the old cabinet");
  // Sparse: sizes the format cannot hold, without the bytes.
  for (auto [name, size] : {std::pair{"4g", uint64_t{1} << 32}, std::pair{"3g", uint64_t{3} << 30}}) {
    std::ofstream(temp_.Path(name)).close();
    // 4 GiB is one more than a 32-bit size can state. 3 GiB can be stated, but is refused as too
    // much for one folder.
    fs::resize_file(temp_.path() / name, size);
  }
  ToolRun run = Tool(GetParam().arguments);
  EXPECT_EQ(run.exitCode, GetParam().exitCode);
  // rfind with position 0 tests for a prefix: it gives 0 only if the text starts with the string.
  EXPECT_EQ(run.err.rfind("cabtool: " + GetParam().error, 0), 0u) << run.err;
  // An unknown option adds one line that points to the help.
  int lines = GetParam().error.rfind("unknown option", 0) == 0 ? 2 : 1;
  EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), lines) << run.err;
  EXPECT_EQ(Slurp(temp_.path() / "out.cab"), "the old cabinet");
  std::vector<std::string> left;
  for (const auto& entry : fs::directory_iterator(temp_.path())) left.push_back(entry.path().filename());
  // A directory is iterated in no set order.
  std::sort(left.begin(), left.end());
  // "stdout" and "stderr" come from Tool itself; the rest was set up above. A partial or temporary
  // output file would show up as an extra name.
  EXPECT_EQ(left, (std::vector<std::string>{"3g", "4g", "in", "out.cab", "pipe", "stderr", "stdout"}));
}

// Exit code 2 is for a command line that is refused as such, 1 for a valid one whose work fails. A
// size of 100 is therefore code 1: it is a proper number, but too small for the content.
INSTANTIATE_TEST_SUITE_P(
    Runs, CabtoolCreateFailureTest,
    ::testing::Values(
        BadRun{"MissingPath", "create out.cab in nothere", "nothere: no such file or folder", 1},
        BadRun{"NeitherFileNorFolder", "create out.cab in pipe", "pipe: neither a file nor a folder", 1},
        BadRun{"OutputInAMissingFolder", "create no/such/out.cab in", "no/such/out.cab: cannot be written", 1},
        BadRun{"UnknownMethod", "create -m zip out.cab in", "unknown method \"zip\"", 2},
        BadRun{"WindowOutOfRange", "create -m quantum:9 out.cab in", "method quantum needs a window size 10 to 21", 2},
        BadRun{"QuantumWindowTooLarge", "create -m quantum:22 out.cab in", "method quantum needs a window size 10 to 21", 2},
        BadRun{"QuantumWithoutWindow", "create -m quantum out.cab in", "method quantum needs a window size 10 to 21", 2},
        BadRun{"LzxWindowTooSmall", "create -m lzx:14 out.cab in", "method lzx needs a window size 15 to 21", 2},
        BadRun{"LzxWithoutWindow", "create -m lzx out.cab in", "method lzx needs a window size 15 to 21", 2},
        BadRun{"StoredTakesNoWindow", "create -m none:3 out.cab in", "method none takes no window size", 2},
        BadRun{"LevelOutOfRange", "create -l 10 out.cab in", "the level must be 1 to 9", 2},
        BadRun{"SizeNotANumber", "create -s big out.cab in", "the cabinet size must be a number", 2},
        BadRun{"SizeTooSmallForABlock", "create -s 100 out.cab in", "the maximum cabinet size of 100 bytes leaves no room", 1},
        BadRun{"MemberOf4GiB", "create out.cab in 4g", "4g: 4294967296 bytes is too large for a cabinet", 1},
        BadRun{"MemberBeyondOneFolder", "create out.cab in 3g", "3g: 3221225472 bytes is more than a cabinet folder holds", 1},
        BadRun{"UnknownOption", "create -q out.cab in", "unknown option -q", 2}),
    [](const ::testing::TestParamInfo<BadRun>& info) { return info.param.name; });

}  // namespace
