// Runs `cabtool create` as a child process on files in a scratch folder and
// reads what it made with our reader (and with cabextract where installed).
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "cab/cab_writer.h"
#include "support/command_template.h"
#include "support/file_contents.h"
#include "support/shell_command.h"
#include "support/temp_folder.h"
#include "tools/cabtool/cabinet_session.h"

namespace {

namespace fs = std::filesystem;
using cabtest::ExtractCommand;
using cabtest::Replace;
using pellumbra::testing::ProgramInstalled;
using pellumbra::testing::ReadWholeFile;
using pellumbra::testing::RunShell;
using pellumbra::testing::ShellQuote;
using pellumbra::testing::ShellRun;

const fs::path kTool = PELLUMBRA_CABTOOL_PROGRAM;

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
  void Abandon() override {}
  std::vector<Listed> members;
};

class CabtoolCreateTest : public ::testing::Test {
 protected:
  // Runs the tool in the scratch folder (or a folder below it), in the time
  // zone UTC.
  ShellRun Tool(const std::string& arguments, const std::string& folder = "") {
    return RunShell("TZ=UTC " + ShellQuote(kTool.string()) + " " + arguments,
                    temp_.path() / folder);
  }
  std::vector<std::string> Names(const std::string& cabinet) {
    std::vector<std::string> names;
    for (const Listed& m : Read(cabinet)) names.push_back(m.name);
    return names;
  }
  std::vector<Listed> Read(const std::string& cabinet) {
    ListingSink sink;
    std::vector<std::string> errors;
    EXPECT_TRUE(cabtool::RunCabinets(temp_.Path(cabinet), {}, sink, errors))
        << (errors.empty() ? "" : errors.front());
    return sink.members;
  }
  void File(const std::string& name, const std::string& bytes) {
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
  ShellRun run = Tool("create out.cab tree ./single.txt");
  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(run.err, "");
  std::vector<Listed> members = Read("out.cab");
  std::vector<std::string> names;
  for (const Listed& m : members) names.push_back(m.name + "=" + m.data);
  EXPECT_EQ(names,
            (std::vector<std::string>{"tree\\A.txt=upper", "tree\\a\\deep\\er\\still.txt=down here",
                                      "tree\\a\\z.txt=zed", "tree\\b.txt=bee", "single.txt=one"}));
}

TEST_F(CabtoolCreateTest, DatesReadOnlyMarksAndNonAsciiNamesAreRecorded) {
  File(
      "Gr\xC3\xBC\xC3\x9F"
      "e.txt",
      "hallo");
  File("locked.txt", "keep");
  File("open.txt", "change");
  // 2004-05-06 07:08:10 UTC
  auto when =
      std::chrono::file_clock::from_sys(std::chrono::sys_seconds{std::chrono::seconds{1083827290}});
  for (const char* name : {"Gr\xC3\xBC\xC3\x9F"
                           "e.txt",
                           "locked.txt", "open.txt"})
    fs::last_write_time(temp_.path() / name, when);
  fs::permissions(temp_.path() / "locked.txt",
                  fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                  fs::perm_options::remove);
  ShellRun run = Tool(
      "create -m none out.cab Gr\xC3\xBC\xC3\x9F"
      "e.txt locked.txt open.txt");
  ASSERT_EQ(run.exitCode, 0) << run.err;
  std::vector<Listed> members = Read("out.cab");
  ASSERT_EQ(members.size(), 3u);
  const uint16_t date = (24 << 9) | (5 << 5) | 6, time = (7 << 11) | (8 << 5) | 5;
  for (const Listed& m : members) {
    EXPECT_EQ(m.date, date) << m.name;
    EXPECT_EQ(m.time, time) << m.name;
  }
  EXPECT_EQ(members[0].attributes, cab::kCabAttributeArchive | cab::kCabAttributeUtf8Name);
  EXPECT_EQ(members[1].attributes, cab::kCabAttributeArchive | cab::kCabAttributeReadOnly);
  EXPECT_EQ(members[2].attributes, cab::kCabAttributeArchive);
}

TEST_F(CabtoolCreateTest, AMaximumSizeMakesASetNamedAfterTheFirstCabinet) {
  File("in/noise.bin", Noise(100000));
  File("in/text.txt", std::string(5000, 'x'));
  ShellRun run = Tool("create -s 40000 set.cab in");
  ASSERT_EQ(run.exitCode, 0) << run.err;
  for (const char* part : {"set.cab", "set2.cab", "set3.cab"}) {
    ASSERT_TRUE(temp_.Exists(part)) << part;
    EXPECT_LE(fs::file_size(temp_.path() / part), 40000u) << part;
  }
  EXPECT_FALSE(temp_.Exists("set4.cab"));
  std::vector<Listed> members = Read("set.cab");
  ASSERT_EQ(members.size(), 2u);
  EXPECT_EQ(members[0].data, Noise(100000));
  EXPECT_EQ(members[1].data, std::string(5000, 'x'));
  if (ProgramInstalled("cabextract")) {
    EXPECT_EQ(RunShell("cabextract -q -t " + ShellQuote(temp_.Path("set.cab"))).exitCode, 0);
  }
}

// Each LZX and Quantum window gives its own folder type; -x only drops the
// call translation, and x86 code comes back either way.
TEST_F(CabtoolCreateTest, WindowedMethodsAndTheCallTranslationSwitch) {
  std::string code;
  for (uint32_t i = 0; code.size() < 200000; ++i) {
    code += "\x55\x8B\xEC\xE8";
    const uint32_t target = (i * 7919u) % 40u * 1024u - static_cast<uint32_t>(code.size()) - 4;
    code.append(reinterpret_cast<const char*>(&target), 4);
  }
  File("in/program.exe", code);
  const std::pair<const char*, const char*> kRuns[] = {{"-m lzx:15", "lzx"},
                                                       {"-m lzx:21", "lzx"},
                                                       {"-m lzx:21 -x", "lzx"},
                                                       {"-m lzx:18 -l 9", "lzx"},
                                                       {"-m quantum:10", "quantum"},
                                                       {"-m quantum:21", "quantum"},
                                                       {"-m quantum:15 -l 1", "quantum"},
                                                       {"-m quantum:21 -l 9", "quantum"}};
  for (const auto& [arguments, method] : kRuns) {
    ShellRun run = Tool(std::string("create ") + arguments + " out.cab in");
    ASSERT_EQ(run.exitCode, 0) << arguments << ": " << run.err;
    std::vector<Listed> members = Read("out.cab");
    ASSERT_EQ(members.size(), 1u) << arguments;
    EXPECT_EQ(members[0].data, code) << arguments;
    ShellRun list = Tool("list out.cab");
    EXPECT_NE(list.out.find(method), std::string::npos) << list.out;
  }
}

// -j cuts LZX into folders (here of at least 256 KiB) between members, and
// -j 1 keeps one; MSZIP's cabinet is the same on any number of threads above 1.
TEST_F(CabtoolCreateTest, JobsCutLzxIntoFoldersAndKeepMszipAlike) {
  std::vector<std::string> data;
  for (int i = 0; i < 12; ++i) {
    data.push_back(Noise(1000 + i) + std::string(100000, static_cast<char>('a' + i)));
    File("in/f" + std::to_string(10 + i), data.back());
  }
  auto folders = [&](const std::string& cabinet) {
    std::string bytes = ReadWholeFile(temp_.path() / cabinet);
    return bytes.size() < 28
               ? -1
               : static_cast<uint8_t>(bytes[26]) | static_cast<uint8_t>(bytes[27]) << 8;
  };
  for (const auto& [arguments, wanted] :
       {std::pair{"-j 1 -m lzx:15", 1}, std::pair{"--jobs=4 -m lzx:15", 4},
        std::pair{"-j4 -m mszip", 1}}) {
    ShellRun run = Tool(std::string("create ") + arguments + " out.cab in");
    ASSERT_EQ(run.exitCode, 0) << arguments << ": " << run.err;
    EXPECT_EQ(folders("out.cab"), wanted) << arguments;
    std::vector<Listed> members = Read("out.cab");
    ASSERT_EQ(members.size(), data.size()) << arguments;
    for (size_t i = 0; i < data.size(); ++i)
      EXPECT_TRUE(members[i].data == data[i]) << arguments << " " << i;
  }
  ASSERT_EQ(Tool("create -j 2 -m mszip two.cab in").exitCode, 0);
  EXPECT_TRUE(ReadWholeFile(temp_.path() / "two.cab") == ReadWholeFile(temp_.path() / "out.cab"));
}

TEST_F(CabtoolCreateTest, HelpNamesThePartsOfASet) {
  ShellRun run = Tool("create --help");
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_NE(run.out.find("OUT.cab,\n             OUT2.cab, OUT3.cab"), std::string::npos)
      << run.out;
}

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
  // Two frames: a run that fails after it has written data blocks.
  File("data/64k.bin", std::string(64 << 10, 'd'));
  fs::create_directory(temp_.path() / "empty");
  ASSERT_EQ(::mkfifo(temp_.Path("pipe").c_str(), 0600), 0);
  File("out.cab", "the old cabinet");
  // Sparse: sizes the format cannot hold, without the bytes.
  for (auto [name, size] :
       {std::pair{"4g", uint64_t{1} << 32}, std::pair{"3g", uint64_t{3} << 30}}) {
    std::ofstream(temp_.Path(name)).close();
    fs::resize_file(temp_.path() / name, size);
  }
  ShellRun run = Tool(GetParam().arguments);
  EXPECT_EQ(run.exitCode, GetParam().exitCode);
  EXPECT_EQ(run.err.rfind("cabtool: " + GetParam().error, 0), 0u) << run.err;
  // An unknown option adds one line that points to the help.
  int lines = GetParam().error.rfind("unknown option", 0) == 0 ? 2 : 1;
  EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), lines) << run.err;
  EXPECT_EQ(ReadWholeFile(temp_.path() / "out.cab"), "the old cabinet");
  std::vector<std::string> left;
  for (const auto& entry : fs::directory_iterator(temp_.path()))
    left.push_back(entry.path().filename());
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, (std::vector<std::string>{"3g", "4g", "data", "empty", "in", "out.cab", "pipe"}));
}

INSTANTIATE_TEST_SUITE_P(
    Runs, CabtoolCreateFailureTest,
    ::testing::Values(
        BadRun{"MissingPath", "create out.cab in nothere", "nothere: no such file or folder", 1},
        BadRun{"NeitherFileNorFolder", "create out.cab in pipe",
               "pipe: neither a file nor a folder", 1},
        BadRun{"OutputInAMissingFolder", "create no/such/out.cab in",
               "no/such/out.cab: cannot be written", 1},
        BadRun{"UnknownMethod", "create -m zip out.cab in", "unknown method \"zip\"", 2},
        BadRun{"WindowOutOfRange", "create -m quantum:9 out.cab in",
               "method quantum needs a window size 10 to 21", 2},
        BadRun{"QuantumWindowTooLarge", "create -m quantum:22 out.cab in",
               "method quantum needs a window size 10 to 21", 2},
        BadRun{"QuantumWithoutWindow", "create -m quantum out.cab in",
               "method quantum needs a window size 10 to 21", 2},
        BadRun{"LzxWindowTooSmall", "create -m lzx:14 out.cab in",
               "method lzx needs a window size 15 to 21", 2},
        BadRun{"LzxWithoutWindow", "create -m lzx out.cab in",
               "method lzx needs a window size 15 to 21", 2},
        BadRun{"StoredTakesNoWindow", "create -m none:3 out.cab in",
               "method none takes no window size", 2},
        BadRun{"LevelOutOfRange", "create -l 10 out.cab in", "the level must be 1 to 9", 2},
        BadRun{"SizeNotANumber", "create -s big out.cab in", "the cabinet size must be a number",
               2},
        BadRun{"SizeTooSmallForABlock", "create -s 100 out.cab in",
               "the maximum cabinet size of 100 bytes leaves no room", 1},
        BadRun{"MemberOf4GiB", "create out.cab in 4g",
               "4g: 4294967296 bytes is too large for a cabinet (less than 4 GiB)", 1},
        BadRun{"MemberBeyondOneFolder", "create out.cab in 3g",
               "3g: 3221225472 bytes is more than a cabinet folder holds", 1},
        BadRun{"MemberBeyondOneFolderAfterData", "create -m none out.cab data in 3g",
               "3g: 3221225472 bytes is more than a cabinet folder holds", 1},
        BadRun{"UnknownOption", "create -z out.cab in", "unknown option -z", 2},
        BadRun{"SizeOf4GiB", "create -s 4G out.cab in", "the cabinet size must be a number", 2},
        BadRun{"VerboseAndQuiet", "create -v -q out.cab in",
               "options --verbose and --quiet exclude each other", 2},
        BadRun{"MissingBaseFolder", "create -C nothere out.cab in", "nothere: cannot be read", 1},
        BadRun{"EmptyPath", "create out.cab in ''", "an empty path names no file", 1},
        BadRun{"NothingToStore", "create out.cab empty", "nothing to store", 1},
        BadRun{"JobsOutOfRange", "create -j 0 out.cab in",
               "option --jobs needs a number from 1 to 1024", 2}),
    [](const ::testing::TestParamInfo<BadRun>& paramInfo) { return paramInfo.param.name; });

// A reader that extracts a whole cabinet into a folder: {CAB} and {DIR} are
// replaced.
struct Peer {
  std::string program;
  std::string command;
};

const Peer kPeers[] = {
    {"cabtool", ShellQuote(kTool.string()) + " extract -d {DIR} {CAB}"},
    {"cabextract", "cabextract -q -d {DIR} {CAB}"},
    {"7zz", "7zz x -bd -y -o{DIR} {CAB}"},
    {"bsdtar", "bsdtar -x -f {CAB} -C {DIR}"},
};

// Every file below a folder, by its path with slashes, and its bytes.
std::map<std::string, std::string> FilesBelow(const fs::path& root) {
  std::map<std::string, std::string> files;
  for (const auto& entry : fs::recursive_directory_iterator(root))
    if (entry.is_regular_file())
      files[fs::relative(entry.path(), root).generic_string()] = ReadWholeFile(entry.path());
  return files;
}

struct NamedOperand {
  std::string name;
  std::string operand;  // {TOP}: the absolute path of the folder above the current one
  std::vector<std::string> stored;
};

class CabtoolCreateNameTest : public CabtoolCreateTest,
                              public ::testing::WithParamInterface<NamedOperand> {};

// Whatever the operand, the stored names are relative and free of "." and
// "..", so that every reader extracts them where they belong, and none
// refuses or renames one.
TEST_P(CabtoolCreateNameTest, EveryReaderExtractsTheNamesAsStored) {
  File("top/work/sub2/inner/s.txt", "below");
  File("top/other/o.txt", "beside");
  const std::string operand = Replace(GetParam().operand, "{TOP}", (temp_.path() / "top").string());
  ShellRun run = Tool("create t.cab " + ShellQuote(operand), "top/work");
  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(Names("top/work/t.cab"), GetParam().stored);
  std::map<std::string, std::string> expected;
  for (std::string name : GetParam().stored) {
    const std::string bytes = name.find("o.txt") != std::string::npos ? "beside" : "below";
    std::replace(name.begin(), name.end(), '\\', '/');
    expected[name] = bytes;
  }
  for (const Peer& peer : kPeers) {
    if (peer.program != "cabtool" && !ProgramInstalled(peer.program)) continue;
    const fs::path out = temp_.path() / ("out-" + peer.program);
    fs::create_directories(out);
    const std::string cabinet = temp_.Path("top/work/t.cab");
    const ShellRun extracted =
        RunShell(ExtractCommand(peer.command, cabinet, out.string()) + " 2>&1");
    EXPECT_EQ(extracted.exitCode, 0) << peer.program << ": " << extracted.out;
    if (peer.program == "cabtool") {
      EXPECT_EQ(extracted.out, "");
    }
    EXPECT_EQ(FilesBelow(out), expected) << peer.program;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Operands, CabtoolCreateNameTest,
    ::testing::Values(
        NamedOperand{"FolderWithTrailingSlash", "sub2/", {"sub2\\inner\\s.txt"}},
        NamedOperand{"FolderWithDot", "sub2/.", {"sub2\\inner\\s.txt"}},
        NamedOperand{"FolderThroughItsParent", "sub2/inner/../inner/", {"sub2\\inner\\s.txt"}},
        NamedOperand{"CurrentFolder", ".", {"sub2\\inner\\s.txt"}},
        NamedOperand{"FolderBesideWithTrailingSlash", "../other/", {"other\\o.txt"}},
        NamedOperand{"FileBeside", "../other/o.txt", {"o.txt"}},
        NamedOperand{"ParentFolder", "..", {"top\\other\\o.txt", "top\\work\\sub2\\inner\\s.txt"}},
        NamedOperand{"AbsoluteInside", "{TOP}/work/sub2/", {"sub2\\inner\\s.txt"}},
        NamedOperand{"AbsoluteOutside", "{TOP}/other/", {"other\\o.txt"}}),
    [](const ::testing::TestParamInfo<NamedOperand>& paramInfo) { return paramInfo.param.name; });

// A backslash in a file's name would split its stored name into folders,
// even make it reach out of them: such a file is left out, the rest stored.
TEST_F(CabtoolCreateTest, AFileWithABackslashInItsNameIsLeftOut) {
  File("in/..\\..\\evil.txt", "no");
  File("in/good.txt", "yes");
  ShellRun run = Tool("create out.cab in");
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_EQ(run.err,
            "cabtool: in/..\\..\\evil.txt: left out: a backslash in \"..\\..\\evil.txt\" would "
            "split the name into folders\n");
  EXPECT_EQ(Names("out.cab"), std::vector<std::string>{"in\\good.txt"});
}

// An earlier cabinet of the same name is not packed into the new one, nor,
// for a set, files named as its parts; a file reached twice is stored once.
TEST_F(CabtoolCreateTest, NeitherItsOwnCabinetsNorAFileTwiceIsStored) {
  File("w/in/a.txt", "a");
  File("w/out.cab", "an old cabinet");
  File("w/out2.cab", "an old part");
  ShellRun run = Tool("create -s 40000 out.cab . in/a.txt ./in", "w");
  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(run.err,
            "cabtool: out.cab: not stored: it is the cabinet being written\n"
            "cabtool: out2.cab: not stored: it is named as a part of the set being written\n"
            "cabtool: in/a.txt: given twice, stored once as in\\a.txt\n"
            "cabtool: ./in/a.txt: given twice, stored once as in\\a.txt\n");
  EXPECT_EQ(Names("w/out.cab"), std::vector<std::string>{"in\\a.txt"});

  // A single cabinet has no parts: a file named like one is packed.
  run = Tool("create -q out.cab . in/a.txt", "w");
  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(Names("w/out.cab"), (std::vector<std::string>{"in\\a.txt", "out2.cab"}));
}

// Two files under one stored name: the second is left out, which fails the
// run, since extracting would put one in place of the other.
TEST_F(CabtoolCreateTest, ASecondFileUnderATakenNameIsLeftOut) {
  File("w/x.txt", "here");
  File("other/x.txt", "there");
  ShellRun run = Tool("create -q out.cab x.txt ../other/x.txt", "w");
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_EQ(run.err,
            "cabtool: ../other/x.txt: left out: x.txt is stored under the same name x.txt\n");
  std::vector<Listed> members = Read("w/out.cab");
  ASSERT_EQ(members.size(), 1u);
  EXPECT_EQ(members[0].data, "here");
}

// A file is known by where it lies, whichever way it was reached: through
// a linked folder it is the same file, beside it another one.
TEST_F(CabtoolCreateTest, AFileThroughALinkedFolderIsTheFileItLeadsTo) {
  File("w/x.txt", "here");
  File("other/x.txt", "there");
  fs::create_directory_symlink("../other", temp_.path() / "w/linked");
  ShellRun run = Tool("create --nopath out.cab ../other/x.txt linked/x.txt x.txt", "w");
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_EQ(run.err,
            "cabtool: linked/x.txt: given twice, stored once as x.txt\n"
            "cabtool: x.txt: left out: ../other/x.txt is stored under the same name x.txt\n");
  std::vector<Listed> members = Read("w/out.cab");
  ASSERT_EQ(members.size(), 1u);
  EXPECT_EQ(members[0].data, "there");
}

// Links are followed; one back into a folder being stored is reported and not
// followed again, one to nothing is reported and left out, and the run,
// having written the rest, fails.
TEST_F(CabtoolCreateTest, LinksAreFollowedLoopsAndDanglingLinksReported) {
  File("w/in/file.txt", "inside");
  File("outside.txt", "outside");
  fs::create_symlink("../../outside.txt", temp_.path() / "w/in/linked.txt");
  fs::create_directory_symlink("..", temp_.path() / "w/in/up");
  fs::create_symlink("missing", temp_.path() / "w/in/dangling");
  fs::create_symlink("loop-b", temp_.path() / "w/in/loop-a");
  fs::create_symlink("loop-a", temp_.path() / "w/in/loop-b");
  ShellRun run = Tool("create out.cab in", "w");
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_EQ(run.err,
            "cabtool: in/dangling: left out: a link to \"missing\", which does not exist\n"
            "cabtool: in/loop-a: left out: a link that leads round in a loop of links\n"
            "cabtool: in/loop-b: left out: a link that leads round in a loop of links\n"
            "cabtool: in/up/in: not followed: a link back to in, which is being stored\n");
  std::vector<std::string> stored;
  for (const Listed& m : Read("w/out.cab")) stored.push_back(m.name + "=" + m.data);
  EXPECT_EQ(stored, (std::vector<std::string>{"in\\file.txt=inside", "in\\linked.txt=outside"}));

  // A loop alone is a warning, which -q silences.
  fs::remove(temp_.path() / "w/in/dangling");
  fs::remove(temp_.path() / "w/in/loop-a");
  fs::remove(temp_.path() / "w/in/loop-b");
  run = Tool("create -q out.cab in", "w");
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(run.err, "");
}

TEST_F(CabtoolCreateTest, MoreMembersThanACabinetHoldsPointToASet) {
  fs::create_directory(temp_.path() / "many");
  for (int i = 0; i < 65536; ++i) std::ofstream(temp_.path() / "many" / std::to_string(i)).close();
  ShellRun run = Tool("create out.cab many");
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_EQ(run.err,
            "cabtool: 65536 members are more than a cabinet holds (65535); -s SIZE "
            "spreads them over a set of cabinets\n");
  EXPECT_FALSE(temp_.Exists("out.cab"));
}

struct OptionRun {
  std::string name;
  std::string arguments;
  std::vector<std::string> stored;
  std::string out;     // what the run prints
  std::string method;  // as list shows it
};

class CabtoolCreateOptionTest : public CabtoolCreateTest,
                                public ::testing::WithParamInterface<OptionRun> {};

TEST_P(CabtoolCreateOptionTest, NamesAndMethodAreAsAskedFor) {
  File("tree/a.txt", "a");
  File("tree/sub/b.txt", "b");
  ShellRun run = Tool(GetParam().arguments);
  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(run.out, GetParam().out);
  EXPECT_EQ(Names("out.cab"), GetParam().stored);
  EXPECT_NE(Tool("list out.cab").out.find(" " + GetParam().method + " "), std::string::npos);
}

const std::vector<std::string> kTree = {"tree\\a.txt", "tree\\sub\\b.txt"};

INSTANTIATE_TEST_SUITE_P(
    Runs, CabtoolCreateOptionTest,
    ::testing::Values(
        OptionRun{"VerboseShowsTheStoredNames", "create -v out.cab tree", kTree,
                  "tree\\a.txt\ntree\\sub\\b.txt\n", "mszip"},
        OptionRun{"NoPathStoresFileNamesAlone",
                  "create --nopath out.cab tree",
                  {"a.txt", "b.txt"},
                  "",
                  "mszip"},
        OptionRun{"ChangeFolderTakesThePathsFromIt",
                  "create -C tree out.cab sub a.txt",
                  {"sub\\b.txt", "a.txt"},
                  "",
                  "mszip"},
        OptionRun{"ChangeFolderInLongForm",
                  "create --directory=tree --nopath out.cab sub",
                  {"b.txt"},
                  "",
                  "mszip"},
        OptionRun{"MethodInCapitals", "create -m LZX:15 out.cab tree", kTree, "", "lzx"},
        OptionRun{"MethodInMixedCase", "create --method=Quantum:10 out.cab tree", kTree, "",
                  "quantum"},
        OptionRun{"StoredInCapitals", "create -m NONE out.cab tree", kTree, "", "stored"},
        OptionRun{"SizeInSmallMegabytes", "create -s 1m out.cab tree", kTree, "", "mszip"},
        OptionRun{"SizeInMegabytes", "create -s 1M out.cab tree", kTree, "", "mszip"},
        OptionRun{"SizeInGigabytes", "create -s 1G out.cab tree", kTree, "", "mszip"},
        OptionRun{"SizeInSmallGigabytes", "-q create --size 3g out.cab tree", kTree, "", "mszip"}),
    [](const ::testing::TestParamInfo<OptionRun>& paramInfo) { return paramInfo.param.name; });

}  // namespace
