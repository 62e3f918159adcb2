// Runs the cabtool program as a child process: a table of command lines on
// cabinets built here, and a few runs on corpus cabinets.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>

#include "cab/decoders.h"
#include "support/cabinet_builder.h"
#include "support/file_contents.h"
#include "support/hostile_destination.h"
#include "support/shell_command.h"
#include "support/temp_folder.h"

namespace {

namespace fs = std::filesystem;
using cabtest::BuildCabinet;
using cabtest::Bytes;
using cabtest::CabinetLayout;
using cabtest::StoredBlocks;
using pellumbra::testing::RunShell;
using pellumbra::testing::ShellQuote;
using pellumbra::testing::ShellRun;
using pellumbra::testing::WriteWholeFile;

const fs::path kCorpus = fs::path(PELLUMBRA_FIXTURES_DIR) / "cab";
const fs::path kTool = PELLUMBRA_CABTOOL_PROGRAM;

// The characters alone, with no terminating NUL, so the sizes and offsets in the layouts below can
// be counted off the texts.
Bytes Text(const std::string& s) { return Bytes(s.begin(), s.end()); }

// Runs a shell line in folder, with $CABTOOL naming the tool.
ShellRun Shell(const fs::path& folder, const std::string& line) {
  // The export stands on a line of its own, so the given line may hold pipes, redirections or
  // several commands, and they all see the variable. The path is quoted because it may hold
  // spaces. The exit code is that of the last command in the line, which matters for lines that go
  // on after the tool has run.
  return RunShell("export CABTOOL=" + ShellQuote(kTool.string()) + "\n" + line, folder);
}

void WriteCabinet(const fs::path& path, const CabinetLayout& layout) {
  // The parts under "renamed" need this, since nothing else makes that folder before they are
  // written.
  fs::create_directories(path.parent_path());
  WriteWholeFile(path, BuildCabinet(layout));
}

// A cabinet of one member in three stored blocks, which the table damages.
Bytes ThreeBlocks() {
  // A data block of a cabinet holds at most 32768 bytes before compression, so 70000 bytes make
  // blocks of 32768, 32768 and 4464. Damage within the last 4464 bytes of the file therefore falls
  // into the third block.
  CabinetLayout layout;
  layout.folders = {{0, StoredBlocks(Text(std::string(70000, 'b')))}};
  layout.files = {{"b.txt", 70000, 0, 0}};
  return BuildCabinet(layout);
}

// The cabinets the table runs on.
void WriteCabinets(const fs::path& folder) {
  // Three members in one stored folder; one name has folder parts, one a
  // control byte.
  CabinetLayout plain;
  // The three texts lie one after another: 6 bytes at offset 0, 8 at 6 and 4 at 14. The entries
  // below give size, offset and folder index in that order and must agree with this text; changing
  // a word here means recounting them.
  plain.folders = {{0, StoredBlocks(Text("hello\nread me\nding"))}};
  plain.files = {{"hello.c", 6, 0, 0}, {"Docs\\Read Me.txt", 8, 6, 0}, {"bell\a.txt", 4, 14, 0}};
  WriteCabinet(folder / "plain.cab", plain);

  // The leading dash makes this name look like options on a command line, which the cases about
  // "--" need. Its upper-case extension lets the filter cases show that letter case is ignored.
  CabinetLayout other;
  other.folders = {{0, StoredBlocks(Text("note"))}};
  other.files = {{"-notes.TXT", 4, 0, 0}};
  WriteCabinet(folder / "other.cab", other);

  CabinetLayout umlaut;
  umlaut.folders = {{0, StoredBlocks(Text("apples"))}};
  // The name is UTF-8, and the attribute value 0xA0 includes the bit 0x80 by which the cabinet
  // format marks such names. The literal is split after \x9C because the "b" that follows is a hex
  // digit and would otherwise be taken into the escape.
  umlaut.files = {
      {"\xC3\x84pfel\\\xC3\x9C"
       "bersicht.txt",
       6, 0, 0, 0xA0}};
  WriteCabinet(folder / "umlaut.cab", umlaut);

  // Member 2 lies in a folder of an unknown method; 1 and 3 share the other.
  CabinetLayout broken;
  // Folder 0 holds "x" for member 1 and "z" for member 3, so piping all three members gives "xz"
  // with the failed one contributing nothing. The other folder needs no blocks, as its method is
  // refused before any data matter.
  broken.folders = {{0, StoredBlocks(Text("xz"))}, {0x0F, {}}};
  broken.files = {{"1", 1, 0, 0}, {"2", 1, 0, 1}, {"3", 1, 1, 0}};
  WriteCabinet(folder / "broken.cab", broken);

  // Four folders, the second unreadable, for the decoding in parallel.
  CabinetLayout folders;
  folders.folders = {{0, StoredBlocks(Text("aaaa"))},
                     {0x0F, {}},
                     {0, StoredBlocks(Text("cccc"))},
                     {0, StoredBlocks(Text("eeee"))}};
  // Both b and d lie in the unreadable folder, and d comes after c in the member list although its
  // folder comes before c's. Output in folder order would thus differ from the expected a, b, c,
  // d, e.
  folders.files = {{"a", 4, 0, 0}, {"b", 4, 0, 1}, {"c", 4, 0, 2}, {"d", 4, 4, 1}, {"e", 4, 0, 3}};
  WriteCabinet(folder / "folders.cab", folders);

  // The last member is marked as continued into a next cabinet, which
  // there is none of: it is read from the last folder.
  CabinetLayout marked;
  marked.folders = {{0, StoredBlocks(Text("x"))}, {0, StoredBlocks(Text("y"))}};
  // The folder index 0xFFFE is the format's mark for a member continued into the next cabinet, not
  // a real index. Here it has to resolve to folder 1, whose data are "y".
  marked.files = {{"x", 1, 0, 0}, {"y", 1, 0, 0xFFFE}};
  WriteCabinet(folder / "marked.cab", marked);

  // A set of three: "span.txt" starts in the first part, runs through the
  // second and ends in the third, which also holds a folder of its own.
  // The headers name the parts VOL1.CAB to VOL3.CAB.
  CabinetLayout vol1, vol2, vol3;
  // The three parts hold "span", "-mid-" and "end" of span.txt, which is 4 + 5 + 3 = 12 bytes, the
  // size that its entry repeats in each part. Its offset stays 5 throughout, counted from the
  // start of the joined folder, where "first" comes before it.
  vol1.nextCabinet = "VOL2.CAB";
  vol1.folders = {{0, StoredBlocks(Text("firstspan"))}};
  vol1.files = {{"first.txt", 5, 0, 0}, {"span.txt", 12, 5, 0xFFFE}};
  // The index counts from zero, so the second part has 1 and the third 2.
  vol2.index = 1;
  vol2.previousCabinet = "VOL1.CAB";
  vol2.nextCabinet = "VOL3.CAB";
  vol2.folders = {{0, StoredBlocks(Text("-mid-"))}};
  // 0xFFFF marks a member continued from the previous cabinet and into the next. It is the sole
  // entry here, so no member starts in this part, and listing it by itself has to fail with a
  // pointer to an earlier part.
  vol2.files = {{"span.txt", 12, 5, 0xFFFF}};
  vol3.index = 2;
  vol3.previousCabinet = "VOL2.CAB";
  vol3.folders = {{0, StoredBlocks(Text("end"))}, {0, StoredBlocks(Text("last"))}};
  // 0xFFFD marks a member continued from the previous cabinet. The member last.txt lies in folder
  // 1 of this part, as folder 0 is the tail of the joined one.
  vol3.files = {{"span.txt", 12, 5, 0xFFFD}, {"last.txt", 4, 0, 1}};
  // The files are in lower case while the headers say VOL2.CAB and so on, so following the links
  // on a case-sensitive file system also needs a search that ignores letter case.
  WriteCabinet(folder / "vol1.cab", vol1);
  WriteCabinet(folder / "vol2.cab", vol2);
  WriteCabinet(folder / "vol3.cab", vol3);
  // The same set under names that its headers do not give.
  WriteCabinet(folder / "renamed" / "part-a.cab", vol1);
  // With these names a link to VOL2.CAB leads nowhere inside "renamed", so the set can be read
  // whole only if the command line names its parts in order.
  WriteCabinet(folder / "renamed" / "part-b.cab", vol2);
  WriteCabinet(folder / "renamed" / "part-c.cab", vol3);

  // Cut 1000 bytes short, and with a byte of the third block changed.
  Bytes cut = ThreeBlocks();
  // The 1000 bytes come off the third block, which has 4464. The headers still give the full size,
  // from which the tool can tell how much is missing.
  cut.erase(cut.end() - 1000, cut.end());
  WriteWholeFile(folder / "cut.cab", cut);
  Bytes changed = ThreeBlocks();
  // 4000 bytes from the end is still inside the last block's 4464 bytes of data. Flipping one bit
  // leaves all sizes intact, so nothing but the checksum can reveal the change.
  changed[changed.size() - 4000] ^= 1;
  WriteWholeFile(folder / "changed.cab", changed);
}

// One row of the command table. The pointers own nothing, so they must refer to literals or to
// strings that live as long as the program. The name becomes part of the test's name, and the two
// outputs are compared in full, not searched.
struct CommandCase {
  const char* name;
  const char* line;
  int exitCode;
  const char* out;
  const char* err;
};

// Follows the messages about a wrong command line, which the table pairs with exit code 2;
// failures while reading or writing a cabinet give 1 and no hint.
constexpr const char* kHint = "Try 'cabtool --help' for more information.\n";

// A listing line for a stored member, with the size right-aligned to ten columns: "6" gets nine
// spaces before it. The size must not be longer than ten characters, since the subtraction is
// unsigned. The date is the same for all members built here.
std::string Listed(const std::string& size, const std::string& name) {
  return std::string(10 - size.size(), ' ') + size + "  2001-03-12 11:21:52  stored   " + name +
         "\n";
}

// The tool prints the stored backslash as a slash and the control byte 7 as the four characters
// \x07, so a name cannot send control codes to the terminal. An extracted file keeps the real
// byte, as the case that runs find expects.
const std::string kPlainListing =
    Listed("6", "hello.c") + Listed("8", "Docs/Read Me.txt") + Listed("4", "bell\\x07.txt");
// The member that spans the set appears once, with its whole size of 12, although all three parts
// have an entry for it.
const std::string kSetListing =
    Listed("5", "first.txt") + Listed("12", "span.txt") + Listed("4", "last.txt");
// One thread and several must give this same text. Results therefore have to be put out in the
// order of the members, whichever folder is decoded first.
const std::string kFoldersVerbose =
    "OK      a\nFAILED  b\nOK      c\nFAILED  d\nOK      e\n3 of 5 members OK\n";
const std::string kFoldersErrors =
    "cabtool: folders.cab: b: unsupported compression method\n"
    "cabtool: folders.cab: d: unsupported compression method\n";

// Builds the table once and hands out a reference to it. The expected texts that are put together
// at run time are static locals, because the rows keep plain pointers into them after the lambda
// has returned.
const std::vector<CommandCase>& CommandCases() {
  static const std::vector<CommandCase> cases = [] {
    static const std::string twoListings =
        "plain.cab:\n" + kPlainListing + "\nother.cab:\n" + Listed("4", "-notes.TXT");
    static const std::string hint = kHint;
    // The rows refer to these by index, so a new message belongs at the end. The vector is never
    // changed once built, which keeps the pointers taken from its strings valid.
    static const std::vector<std::string> errs = {
        "cabtool: unknown command \"bogus\"\n" + hint,
        "cabtool: unknown option --frobnicate\n" + hint,
        "cabtool: option -d needs a value\n" + hint,
        "cabtool: option --pipe does not apply to list\n" + hint,
        "cabtool: unknown option -n\n" + hint,
        "cabtool: option --jobs needs a number from 1 to 1024, not \"0\"\n" + hint,
        "cabtool: extract: no cabinet named\n" + hint,
    };
    // The pattern *.TXT matches both .txt names, and "*" also runs across the slash in "Docs/Read
    // Me.txt".
    static const std::string patternListing =
        Listed("8", "Docs/Read Me.txt") + Listed("4", "bell\\x07.txt");
    // The total is computed from an undamaged cabinet built the same way, so the message stays
    // right if the builder's headers change in size.
    static const std::string cutShort =
        "cabtool: cut.cab: b.txt: the cabinet is cut short: 1000 of its " +
        std::to_string(ThreeBlocks().size()) + " bytes are missing\n";
    // The name in quotes is the one the header gives, not the name of a file on the command line.
    // The first member is complete in this part, so the same case expects 1 of 2 members to pass.
    static const std::string cannotContinue =
        "cabtool: renamed/part-a.cab: span.txt: cannot continue into the next cabinet "
        "\"VOL2.CAB\": "
        "No such file or directory\n";
    // Where a line goes on after the tool with a semicolon, the expected exit code is that of the
    // later command. The case with "echo $?" shows this: the tool's own 1 is the first line of the
    // output, while the row expects 0 from ls.
    return std::vector<CommandCase>{
        // Several cabinets, each under its name.
        {"ListsSeveralCabinets", "$CABTOOL list plain.cab other.cab", 0, twoListings.c_str(), ""},
        {"ListsWhatAPatternMatches", "$CABTOOL list -F '*.TXT' plain.cab", 0,
         patternListing.c_str(), ""},
        {"PipesTheMembersAPatternMatches", "$CABTOOL extract -p plain.cab 'H?LLO.*'", 0, "hello\n",
         ""},
        {"MatchesLatinLettersInAnyCase", "$CABTOOL extract -p umlaut.cab '?PFEL/\xC3\xBC*'", 0,
         "apples", ""},
        {"APatternMatchesAcrossFolderParts", "$CABTOOL extract -p plain.cab 'docs/*'", 0,
         "read me\n", ""},
        {"ExtractsFromSeveralCabinetsWithAFilter",
         "$CABTOOL extract --filter='*.txt' -d out plain.cab other.cab && find out -type f | sort",
         0, "out/-notes.TXT\nout/Docs/Read Me.txt\nout/bell\a.txt\n", ""},
        {"SaysHowToExtractSeveralCabinets", "$CABTOOL extract -p plain.cab other.cab", 1, "",
         "cabtool: other.cab: no such member (to extract from several cabinets, name the members "
         "with -F)\n"},
        {"SaysWhenAPatternMatchesNothing", "$CABTOOL extract -p plain.cab '*.exe'", 1, "",
         "cabtool: *.exe: no member matches\n"},
        // Options anywhere, attached values, long options, "--".
        {"TakesOptionsAfterTheOperands",
         "$CABTOOL extract plain.cab hello.c -dout && cat out/hello.c", 0, "hello\n", ""},
        {"TakesLongOptionsWithTheirValueFollowing",
         "$CABTOOL extract --directory out --verbose plain.cab HELLO.C && cat out/hello.c", 0,
         "hello.c\nhello\n", ""},
        {"EndsTheOptionsAtADoubleDash", "$CABTOOL extract --pipe -- other.cab -notes.txt", 0,
         "note", ""},
        {"ReadsAnOperandWithADashAsAnOptionOtherwise", "$CABTOOL extract -p other.cab -notes.txt",
         2, "", errs[4].c_str()},
        {"NamesAnUnknownCommand", "$CABTOOL bogus x", 2, "", errs[0].c_str()},
        {"NamesAnUnknownLongOption", "$CABTOOL list --frobnicate plain.cab", 2, "",
         errs[1].c_str()},
        {"NamesAnOptionWithoutItsValue", "$CABTOOL extract plain.cab -d", 2, "", errs[2].c_str()},
        {"NamesAnOptionOfAnotherCommand", "$CABTOOL list -p plain.cab", 2, "", errs[3].c_str()},
        {"RefusesZeroJobs", "$CABTOOL test -j 0 plain.cab", 2, "", errs[5].c_str()},
        {"WantsACabinet", "$CABTOOL extract -p", 2, "", errs[6].c_str()},
        // The system's reason.
        {"SaysAFileIsMissing", "$CABTOOL list nosuch.cab", 1, "",
         "cabtool: nosuch.cab: No such file or directory\n"},
        {"SaysAFolderIsNoCabinet", "$CABTOOL test renamed", 1, "",
         "cabtool: renamed: Is a directory\n"},
        // What damage the reader met.
        {"SaysByHowMuchACabinetIsCutShort", "$CABTOOL test cut.cab", 1, "0 of 1 members OK\n",
         cutShort.c_str()},
        {"SaysWhichBlockFailsItsChecksum", "$CABTOOL extract -p changed.cab >/dev/null", 1, "",
         "cabtool: changed.cab: b.txt: the cabinet is damaged: the checksum of data block 3 of "
         "folder 1 does not match\n"},
        // Standard input, from a pipe and from a file.
        {"ListsACabinetFromAPipe", "cat plain.cab | $CABTOOL list -", 0, kPlainListing.c_str(), ""},
        {"ExtractsFromRedirectedInput", "$CABTOOL extract -p - hello.c < plain.cab", 0, "hello\n",
         ""},
        {"TestsASetFromAPipe", "cat vol1.cab | $CABTOOL test -", 0, "3 members OK\n", ""},
        // Testing: a summary, one line per member with -v, nothing with -q.
        {"SumsUpATest", "$CABTOOL test plain.cab", 0, "3 members OK\n", ""},
        {"ListsEachTestedMember", "$CABTOOL -v test broken.cab", 1,
         "OK      1\nFAILED  2\nOK      3\n2 of 3 members OK\n",
         "cabtool: broken.cab: 2: unsupported compression method\n"},
        {"TestsQuietly", "$CABTOOL test -q broken.cab", 1, "",
         "cabtool: broken.cab: 2: unsupported compression method\n"},
        // A member that fails does not stop the others.
        {"PipesTheMembersAroundAFailedOne", "$CABTOOL extract -p broken.cab 1 2 3", 1, "xz",
         "cabtool: broken.cab: 2: unsupported compression method\n"},
        {"WritesTheMembersAroundAFailedOne", "$CABTOOL extract -d out broken.cab; echo $?; ls out",
         0, "1\n1\n3\n", "cabtool: broken.cab: 2: unsupported compression method\n"},
        // Folders in parallel: the same lines in the same order.
        {"TestsFoldersOnOneThread", "$CABTOOL test -v -j 1 folders.cab", 1, kFoldersVerbose.c_str(),
         kFoldersErrors.c_str()},
        {"TestsFoldersOnSeveralThreads", "$CABTOOL test -v --jobs 4 folders.cab", 1,
         kFoldersVerbose.c_str(), kFoldersErrors.c_str()},
        {"ExtractsFoldersOnSeveralThreads",
         "$CABTOOL extract -v -j3 -d out folders.cab; cat out/a out/c out/e", 0,
         "a\nc\ne\naaaacccceeee", kFoldersErrors.c_str()},
        {"ReadsAMemberMarkedAsContinuedOnSeveralThreads", "$CABTOOL test -v -j 2 marked.cab", 0,
         "OK      x\nOK      y\n2 members OK\n", ""},
        // Sets: linked by their names, or named part by part.
        {"FindsTheNextPartsByTheirNames", "$CABTOOL test vol1.cab", 0, "3 members OK\n", ""},
        {"TakesTheSetPartByPart",
         "$CABTOOL list renamed/part-a.cab renamed/part-b.cab renamed/part-c.cab", 0,
         kSetListing.c_str(), ""},
        {"ExtractsTheSetPartByPart",
         "$CABTOOL extract -p -F span.txt renamed/part-a.cab renamed/part-b.cab renamed/part-c.cab",
         0, "span-mid-end", ""},
        {"SaysWhereTheSetStops", "$CABTOOL test renamed/part-a.cab", 1, "1 of 2 members OK\n",
         cannotContinue.c_str()},
        {"SaysWhereTheMembersOfAnEmptyPartStart", "$CABTOOL list vol2.cab", 1, "",
         "cabtool: vol2.cab: no member starts in this part of a cabinet set; they start in "
         "vol1.cab\n"},
        {"SaysWhichPartOfAnUnlinkedSetItKnows", "$CABTOOL list renamed/part-b.cab", 1, "",
         "cabtool: renamed/part-b.cab: no member starts in this part of a cabinet set; they start "
         "in VOL1.CAB or a part of the set before it\n"},
    };
  }();
  return cases;
}

// GoogleTest finds this by argument-dependent lookup and prints the command line of a failing case
// with it, where it would otherwise dump the bytes of the struct.
void PrintTo(const CommandCase& c, std::ostream* out) { *out << c.line; }

// The cabinets are written once for all cases and shared, so a command line may read them but must
// write nowhere except to "out".
class CabtoolCommandTest : public ::testing::TestWithParam<CommandCase> {
 protected:
  static void SetUpTestSuite() {
    folder_ = new pellumbra::testing::TempFolder;
    WriteCabinets(folder_->path());
  }
  static void TearDownTestSuite() {
    delete folder_;
    folder_ = nullptr;
  }
  // Removes what a case extracted, since the next one may list the whole of "out" and would find
  // the leftovers. It is no error if the case made no such folder.
  void TearDown() override { fs::remove_all(folder_->path() / "out"); }

  static pellumbra::testing::TempFolder* folder_;
};

pellumbra::testing::TempFolder* CabtoolCommandTest::folder_ = nullptr;

// The standard error is also shown when the exit code differs, as it usually tells why.
TEST_P(CabtoolCommandTest, GivesTheExpectedOutput) {
  const CommandCase& c = GetParam();
  ShellRun run = Shell(folder_->path(), c.line);
  EXPECT_EQ(run.exitCode, c.exitCode) << run.err;
  EXPECT_EQ(run.out, c.out);
  EXPECT_EQ(run.err, c.err);
}

// The names must be unique and made of letters, digits or underscores, or GoogleTest refuses them.
INSTANTIATE_TEST_SUITE_P(Conventions, CabtoolCommandTest, ::testing::ValuesIn(CommandCases()),
                         [](const auto& paramInfo) { return std::string(paramInfo.param.name); });

// Each test gets a fresh temporary folder and runs the tool inside it, so relative names such as
// "out" or "x.cab" mean paths there. Corpus paths are absolute or quoted as they stand because
// they pass through the shell.
class CabtoolTest : public ::testing::Test {
 protected:
  ShellRun Tool(const std::string& arguments) {
    return Shell(temp_.path(), "$CABTOOL " + arguments);
  }
  static std::string Corpus(const std::string& name) {
    return ShellQuote((kCorpus / name).string());
  }
  // Counts line ends, so a last line without one is not counted, and an error message has to end
  // in a newline to count as a line.
  int Lines(const std::string& text) {
    return static_cast<int>(std::count(text.begin(), text.end(), '\n'));
  }

  pellumbra::testing::TempFolder temp_;
};

// Cases over the shared cabinet corpus, skipped where it is absent.
class CabtoolCorpusTest : public CabtoolTest {
 protected:
  // A skip in SetUp keeps the test's body from running, so the tests need no check of their own.
  void SetUp() override {
    if (!fs::is_directory(kCorpus)) GTEST_SKIP() << "no cabinet corpus at " << kCorpus;
  }
};

TEST_F(CabtoolTest, HelpAndVersion) {
  ShellRun help = Tool("--help");
  EXPECT_EQ(help.exitCode, 0);
  // Looks for one line of the usage text alone, so the rest of the help can be reworded freely.
  EXPECT_NE(help.out.find("cabtool extract [-d DIR | -p] [-v] [-j N] CABINET [NAME...]"),
            std::string::npos);
  ShellRun version = Tool("--version");
  EXPECT_EQ(version.exitCode, 0);
  EXPECT_EQ(version.out, "cabtool " CABTOOL_VERSION "\n");
}

TEST_F(CabtoolTest, SaysWhenACabinetCannotBeRead) {
  // Permission bits do not stop root, so the tool would open the file and fail with another
  // message.
  if (geteuid() == 0) GTEST_SKIP() << "root reads every file";
  temp_.Write("locked.cab", "MSCF");
  fs::permissions(temp_.path() / "locked.cab", fs::perms::none);
  ShellRun run = Tool("list locked.cab");
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_EQ(run.err, "cabtool: locked.cab: Permission denied\n");
}

TEST_F(CabtoolCorpusTest, ListsNamesSizesDatesAndMethods) {
  ShellRun run = Tool("list " + Corpus("mspack/normal_2files_1folder.cab"));
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(run.out,
            "        77  1997-03-12 11:13:52  stored   hello.c\n"
            "        74  1997-03-12 11:15:14  stored   welcome.c\n");
}

// The count covers the whole set although only its first file is named, so it is reached only if
// the other parts are found.
TEST_F(CabtoolCorpusTest, TestsACabinetSetFoundBesideTheFirstInAnyLetterCase) {
  // The headers name "Split-N.CAB"; the files are "split-N.cab".
  ShellRun run = Tool("test " + Corpus("cabextract/split-1.cab"));
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(run.out, "6 members OK\n");
}

// A folder where the member's file goes is named as such; otherwise the
// system's reason is given.
TEST_F(CabtoolTest, AMemberThatCannotBeCreatedSaysWhy) {
  fs::create_directories(temp_.path() / "d");
  temp_.Write("d/a.txt", "hello");
  // Gives a cabinet whose member is stored as "d/a.txt", with the folder part that both obstacles
  // below rely on.
  ASSERT_EQ(Tool("create x.cab d").exitCode, 0);
  fs::create_directories(temp_.path() / "out" / "d" / "a.txt");
  ShellRun run = Tool("extract -d out x.cab");
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_EQ(run.err, "cabtool: d/a.txt: not written: out/d/a.txt is a folder\n");
  // Here the obstacle is one level higher: "d" is a file, so the path below it cannot be made and
  // the system's reason is reported.
  fs::create_directories(temp_.path() / "out2");
  temp_.Write("out2/d", "a file where the folder goes");
  run = Tool("extract -d out2 x.cab");
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_EQ(run.err, "cabtool: d/a.txt: cannot create out2/d/a.txt: Not a directory\n");
}

TEST_F(CabtoolCorpusTest, ExtractsAroundTheMemberOfAnUnknownMethod) {
  ShellRun run = Tool("extract -d out " + Corpus("mspack/cve-2014-9732-folders-segfault.cab"));
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_TRUE(temp_.Exists("out/1"));
  EXPECT_FALSE(temp_.Exists("out/2"));
  EXPECT_TRUE(temp_.Exists("out/3"));
  // Members 1 and 3 are written without a word, so the single line is the one about member 2.
  EXPECT_EQ(Lines(run.err), 1) << run.err;
}

TEST_F(CabtoolCorpusTest, CreatesTheFoldersOfStoredNames) {
  ShellRun run = Tool("extract -d out " + Corpus("cabextract/dir.cab"));
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_TRUE(fs::is_regular_file(temp_.path() / "out" / "1" / "2" / "3" / "4.c"));
}

TEST_F(CabtoolCorpusTest, UnsafeNamesAreWrittenInsideTheDestination) {
  // Neither "deep" nor "out" exists yet; the tool has to make both. The extra level gives a name
  // with ".." somewhere to land inside the temporary folder, where the loop below would see it.
  fs::path out = temp_.path() / "deep" / "out";
  ShellRun run =
      Tool("extract -d " + ShellQuote(out.string()) + " " + Corpus("cabextract/dirwalk-vulns.cab"));
  // "/absolute/path" is written as a file, so the later
  // "\\absolute\\path\\reverse\\slashes" cannot be: one clear line, exit code 1.
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_NE(run.err.find("cabtool: /absolute/path/reverse/slashes: cannot create "),
            std::string::npos)
      << run.err;
  EXPECT_NE(run.err.find("cabtool: ../relative/path: unsafe name, written as relative/path\n"),
            std::string::npos)
      << run.err;
  EXPECT_TRUE(fs::exists(out / "absolute" / "path"));
  // Nothing beside the destination.
  for (const auto& entry : fs::recursive_directory_iterator(temp_.path())) {
    fs::path p = entry.path();
    // Searching backwards from position 0 can match only at the start, so this is a prefix test.
    // The parent "deep" is let through by itself, being on the way to the destination.
    bool inside = p.string().rfind(out.string(), 0) == 0 || p == temp_.path() / "deep";
    EXPECT_TRUE(inside) << p;
  }
}

class CabtoolHostileTest : public CabtoolTest,
                           public ::testing::WithParamInterface<cabtest::HostileCase> {};

// The destination is prepared before the tool runs and examined after it, so the check covers what
// the run did even when the message is the expected one.
TEST_P(CabtoolHostileTest, FailsTheMemberAndTouchesNothingOutside) {
  cabtest::HostileDestination destination(temp_.path(), GetParam().hostile);
  ShellRun run = Tool("extract -d " + ShellQuote(destination.out().string()) + " " +
                      ShellQuote(destination.cabinet().string()));
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_NE(run.err.find(GetParam().toolMessage), std::string::npos) << run.err;
  destination.ExpectUntouched();
}

INSTANTIATE_TEST_SUITE_P(Destinations, CabtoolHostileTest,
                         ::testing::ValuesIn(cabtest::kHostileCases), cabtest::HostileCaseName);

TEST_F(CabtoolCorpusTest, FindsEmbeddedCabinets) {
  ShellRun run = Tool("list " + Corpus("mspack/search_basic.cab"));
  EXPECT_EQ(run.exitCode, 0) << run.err;
  // Four lines are the members of all cabinets found inside the file together.
  EXPECT_EQ(Lines(run.out), 4);
}

TEST_F(CabtoolCorpusTest, EachErrorIsOneLine) {
  ShellRun notCab = Tool("test " + Corpus("mspack/bad_signature.cab"));
  EXPECT_EQ(notCab.exitCode, 1);
  EXPECT_EQ(Lines(notCab.err), 1) << notCab.err;
  EXPECT_NE(notCab.err.find("no cabinet found"), std::string::npos);
  ShellRun damaged = Tool("test " + Corpus("mspack/cve-2015-4470-mszip-over-read.cab"));
  EXPECT_EQ(damaged.exitCode, 1);
  // Damage met while decoding must not be reported again by a second layer or for later blocks.
  EXPECT_EQ(Lines(damaged.err), 1) << damaged.err;
}

TEST_F(CabtoolCorpusTest, FoldersWithoutADecoderAreUnsupported) {
  // The test has a point only in a build that lacks at least one of the two decoders; with both
  // there is no unsupported folder to meet.
  if (cab::CabMethodSupported(cab::CompressionMethod::Lzx) &&
      cab::CabMethodSupported(cab::CompressionMethod::Quantum))
    GTEST_SKIP() << "every method has its decoder";
  ShellRun run = Tool("test " + Corpus("mspack/mszip_lzx_qtm.cab"));
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_NE(run.err.find("unsupported compression method"), std::string::npos) << run.err;
}

}  // namespace
