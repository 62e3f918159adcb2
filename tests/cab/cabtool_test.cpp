// Runs the cabtool program as a child process on corpus cabinets.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "cab/decoders.h"
#include "support/temp_folder.h"

namespace {

namespace fs = std::filesystem;

const fs::path kCorpus = fs::path(PELLUMBRA_FIXTURES_DIR) / "cab";
const fs::path kTool = fs::path(PELLUMBRA_BINARY_DIR) / "tools" / "cabtool" / "cabtool";

struct ToolRun {
  int exitCode;
  std::string out;
  std::string err;
};

std::string Quote(const std::string& s) {
  std::string q = "'";
  for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

std::string Slurp(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

class CabtoolTest : public ::testing::Test {
 protected:
  ToolRun Tool(const std::string& arguments) {
    std::string out = temp_.Path("stdout"), err = temp_.Path("stderr");
    std::string command = Quote(kTool.string()) + " " + arguments + " >" + Quote(out) + " 2>" + Quote(err);
    int status = std::system(command.c_str());
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, Slurp(out), Slurp(err)};
  }
  static std::string Corpus(const std::string& name) { return Quote((kCorpus / name).string()); }
  int Lines(const std::string& text) {
    return static_cast<int>(std::count(text.begin(), text.end(), '\n'));
  }

  pellumbra::testing::TempFolder temp_;
};

TEST_F(CabtoolTest, HelpAndUsage) {
  ToolRun help = Tool("--help");
  EXPECT_EQ(help.exitCode, 0);
  EXPECT_NE(help.out.find("cabtool extract [-d DIR] [-p] CABINET [NAME...]"), std::string::npos);
  EXPECT_EQ(Tool("frobnicate x").exitCode, 2);
}

TEST_F(CabtoolTest, ListsNamesSizesDatesAndMethods) {
  ToolRun run = Tool("list " + Corpus("mspack/normal_2files_1folder.cab"));
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(run.out,
            "        77  1997-03-12 11:13:52  stored   hello.c\n"
            "        74  1997-03-12 11:15:14  stored   welcome.c\n");
}

TEST_F(CabtoolTest, TestsACabinetSetFoundBesideTheFirstInAnyLetterCase) {
  // The headers name "Split-N.CAB"; the files are "split-N.cab".
  ToolRun run = Tool("test " + Corpus("cabextract/split-1.cab"));
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(run.out, "6 members OK\n");
}

TEST_F(CabtoolTest, WritesANamedMemberToStandardOutput) {
  ToolRun run = Tool("extract -p " + Corpus("mspack/normal_2files_1folder.cab") + " WELCOME.C");
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(run.out.size(), 74u);
  EXPECT_EQ(run.out.rfind("#include", 0), 0u);
}

TEST_F(CabtoolTest, AMissingMemberFailsTheRun) {
  ToolRun run = Tool("extract -p " + Corpus("mspack/normal_2files_1folder.cab") + " nothere.c");
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_EQ(run.err, "cabtool: nothere.c: no such member\n");
}

TEST_F(CabtoolTest, CreatesTheFoldersOfStoredNames) {
  ToolRun run = Tool("extract -d " + Quote(temp_.Path("out")) + " " + Corpus("cabextract/dir.cab"));
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_TRUE(fs::is_regular_file(temp_.path() / "out" / "1" / "2" / "3" / "4.c"));
}

TEST_F(CabtoolTest, UnsafeNamesAreWrittenInsideTheDestination) {
  fs::path out = temp_.path() / "deep" / "out";
  ToolRun run = Tool("extract -d " + Quote(out.string()) + " " + Corpus("cabextract/dirwalk-vulns.cab"));
  // "/absolute/path" is written as a file, so the later
  // "\\absolute\\path\\reverse\\slashes" cannot be: one clear line, exit code 1.
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_NE(run.err.find("cabtool: \\absolute\\path\\reverse\\slashes: cannot create "), std::string::npos)
      << run.err;
  EXPECT_NE(run.err.find("cabtool: ../relative/path: unsafe name, written as relative/path\n"),
            std::string::npos)
      << run.err;
  EXPECT_TRUE(fs::exists(out / "absolute" / "path"));
  // Nothing beside the destination.
  for (const auto& entry : fs::recursive_directory_iterator(temp_.path())) {
    fs::path p = entry.path();
    bool inside = p.string().rfind(out.string(), 0) == 0 || p == temp_.path() / "deep" ||
                  p.filename() == "stdout" || p.filename() == "stderr";
    EXPECT_TRUE(inside) << p;
  }
}

TEST_F(CabtoolTest, FindsEmbeddedCabinets) {
  ToolRun run = Tool("list " + Corpus("mspack/search_basic.cab"));
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(Lines(run.out), 4);
}

TEST_F(CabtoolTest, EachErrorIsOneLine) {
  ToolRun notCab = Tool("test " + Corpus("mspack/bad_signature.cab"));
  EXPECT_EQ(notCab.exitCode, 1);
  EXPECT_EQ(Lines(notCab.err), 1) << notCab.err;
  EXPECT_NE(notCab.err.find("no cabinet found"), std::string::npos);
  ToolRun damaged = Tool("test " + Corpus("mspack/cve-2015-4470-mszip-over-read.cab"));
  EXPECT_EQ(damaged.exitCode, 1);
  EXPECT_EQ(Lines(damaged.err), 1) << damaged.err;
  ToolRun missing = Tool("test " + Quote(temp_.Path("none.cab")));
  EXPECT_EQ(missing.exitCode, 1);
  EXPECT_EQ(Lines(missing.err), 1) << missing.err;
}

TEST_F(CabtoolTest, FoldersWithoutADecoderAreUnsupported) {
  if (cab::CabMethodSupported(cab::kMethodLzx) && cab::CabMethodSupported(cab::kMethodQuantum))
    GTEST_SKIP() << "every method has its decoder";
  ToolRun run = Tool("test " + Corpus("mspack/mszip_lzx_qtm.cab"));
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_NE(run.err.find("unsupported compression method"), std::string::npos) << run.err;
}

}  // namespace
