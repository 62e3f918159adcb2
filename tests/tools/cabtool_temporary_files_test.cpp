// `cabtool create`'s temporary files in a folder others can write to: what
// another user plants at their names is neither written through nor
// removed, a run killed mid-write leaves only what the next run of the same
// output removes, and empty data leave nothing behind.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "support/child_process.h"
#include "support/file_contents.h"
#include "support/temp_folder.h"

namespace {

namespace fs = std::filesystem;
using pellumbra::testing::ChildResult;
using pellumbra::testing::ReadWholeFile;
using pellumbra::testing::RunChild;
using pellumbra::testing::RunChildUntil;

const std::string kTool = PELLUMBRA_CABTOOL_PROGRAM;
constexpr uid_t kOtherUser = 4242;
const std::string kTag = "0123456789abcdef";

class CabtoolTemporaryFilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(folder());
    std::ofstream(temp_.Path("victim.txt")) << "precious";
    fs::permissions(temp_.Path("victim.txt"),
                    fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    std::ofstream(folder() / "data.txt") << "the data";
  }
  fs::path folder() const { return temp_.path() / "shared"; }
  ChildResult Create(const std::vector<std::string>& args) {
    std::vector<std::string> all{"create"};
    all.insert(all.end(), args.begin(), args.end());
    return RunChild(kTool, all, {}, folder().string(), std::chrono::seconds(120));
  }
  // The names in the shared folder beside the inputs, in order.
  std::vector<std::string> Left() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder()))
      names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    return names;
  }
  // What another user planted: a file of theirs at a name of this user's
  // temporary files.
  void PlantForeign(const std::string& name) {
    std::ofstream(folder() / name) << "theirs";
    ASSERT_EQ(::chown((folder() / name).c_str(), kOtherUser, kOtherUser), 0);
    fs::permissions(folder() / name, fs::perms::owner_read | fs::perms::owner_write);
  }
  void ExpectVictimUntouched() { EXPECT_EQ(ReadWholeFile(temp_.Path("victim.txt")), "precious"); }

  pellumbra::testing::TempFolder temp_;
};

// The temporary names were once a counter that another user could cover
// with links; now they carry a random tag and are made only where nothing
// stands. Files of another user's at the names of the tag's form stay.
TEST_F(CabtoolTemporaryFilesTest, PlantedLinksAndFilesAreNeitherFollowedNorRemoved) {
  std::vector<std::string> planted;
  for (int i = 0; i < 1000; ++i) {
    for (const char* kind : {".report.cab.tmp", ".report.cab.spool", ".report2.cab.tmp"}) {
      planted.push_back(kind + std::to_string(i));
      fs::create_symlink(temp_.Path("victim.txt"), folder() / planted.back());
    }
  }
  planted.push_back(".report.cab.tmp" + kTag);
  fs::create_symlink(temp_.Path("victim.txt"), folder() / planted.back());
  planted.push_back(".report2.cab.tmp" + kTag);
  PlantForeign(planted.back());
  planted.push_back(".report.cab.tmpfedcba9876543210");
  PlantForeign(planted.back());

  ChildResult run = Create({"report.cab", "data.txt"});
  ASSERT_EQ(run.exitCode, 0) << run.output;
  ExpectVictimUntouched();
  std::vector<std::string> expected = planted;
  expected.push_back("data.txt");
  expected.push_back("report.cab");
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(Left(), expected);
  EXPECT_EQ(ReadWholeFile(folder() / (".report.cab.tmpfedcba9876543210")), "theirs");
  EXPECT_TRUE(fs::is_symlink(folder() / (".report.cab.tmp" + kTag)));
}

// kill -9 while a set is being written: the parts written so far stay under
// their temporary names (the spool has none), and the next run of the same
// output removes them, but not those of a run still alive.
TEST_F(CabtoolTemporaryFilesTest, ARunKilledMidWriteLeavesOnlyWhatTheNextRunRemoves) {
  std::ofstream(folder() / "big.bin", std::ios::binary) << std::string(24 << 20, 'x');
  auto writing = [&] {
    for (const auto& entry : fs::directory_iterator(folder()))
      if (entry.path().filename().string().rfind(".out2.cab.tmp", 0) == 0) return true;
    return false;
  };
  ChildResult killed =
      RunChildUntil(kTool, {"create", "-m", "none", "-s", "1000000", "out.cab", "big.bin"},
                    folder().string(), writing, std::chrono::seconds(120));
  ASSERT_TRUE(killed.killed) << "the run ended before it was killed: " << killed.output;
  std::vector<std::string> left = Left();
  ASSERT_GT(left.size(), 2u);
  for (const std::string& name : left) {
    if (name == "big.bin" || name == "data.txt") continue;
    EXPECT_TRUE(std::regex_match(name, std::regex(R"(\.out[0-9]*\.cab\.tmp[0-9a-f]{16})"))) << name;
  }

  // A live run of the same output, as the lock on its first cabinet says.
  const std::string liveFirst = ".out.cab.tmp" + kTag, liveSecond = ".out2.cab.tmp" + kTag;
  std::ofstream(folder() / liveSecond) << "second part";
  const int live = ::open((folder() / liveFirst).c_str(), O_RDWR | O_CREAT | O_EXCL, 0644);
  ASSERT_GE(live, 0);
  ASSERT_EQ(::flock(live, LOCK_EX | LOCK_NB), 0);

  ChildResult next = Create({"out.cab", "data.txt"});
  ASSERT_EQ(next.exitCode, 0) << next.output;
  EXPECT_EQ(Left(),
            (std::vector<std::string>{liveFirst, liveSecond, "big.bin", "data.txt", "out.cab"}));
  ::close(live);
  ChildResult after = Create({"out.cab", "data.txt"});
  ASSERT_EQ(after.exitCode, 0) << after.output;
  EXPECT_EQ(Left(), (std::vector<std::string>{"big.bin", "data.txt", "out.cab"}));
}

// Empty files are files: a cabinet of them, with no data block and nothing
// left beside it.
TEST_F(CabtoolTemporaryFilesTest, OnlyEmptyFilesMakeACabinet) {
  for (const char* name : {"e1", "e2"}) std::ofstream(folder() / name).close();
  for (const char* method : {"none", "mszip", "lzx:15", "quantum:10"}) {
    ChildResult run = Create({"-m", method, "-s", "100000", "e.cab", "e1", "e2"});
    ASSERT_EQ(run.exitCode, 0) << method << ": " << run.output;
    EXPECT_EQ(Left(), (std::vector<std::string>{"data.txt", "e.cab", "e1", "e2"})) << method;
    ChildResult list =
        RunChild(kTool, {"test", "-v", "e.cab"}, {}, folder().string(), std::chrono::seconds(30));
    EXPECT_EQ(list.exitCode, 0) << method << ": " << list.output;
    fs::remove(folder() / "e.cab");
  }
}

}  // namespace
