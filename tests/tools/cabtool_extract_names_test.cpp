// What `cabtool extract` makes of names and attributes on disk: members
// whose names differ only in letter case are two files, an existing file is
// replaced only by the member of its exact name, read-only members end
// read-only, and a run killed mid-write leaves only what the next run in
// that folder removes.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/cabinet_builder.h"
#include "support/child_process.h"
#include "support/file_contents.h"
#include "support/temp_folder.h"

namespace {

namespace fs = std::filesystem;
using cabtest::Bytes;
using cabtest::CabinetLayout;
using pellumbra::testing::ChildResult;
using pellumbra::testing::ReadWholeFile;
using pellumbra::testing::RunChild;
using pellumbra::testing::RunChildUntil;

const std::string kTool = PELLUMBRA_CABTOOL_PROGRAM;

struct Member {
  std::string name;
  std::string data;
  uint16_t attributes = 0x20;
};

// One stored folder holding the members in order.
void WriteCabinet(const fs::path& path, const std::vector<Member>& members) {
  CabinetLayout layout;
  std::string all;
  for (const Member& m : members) {
    layout.files.push_back({m.name, static_cast<uint32_t>(m.data.size()),
                            static_cast<uint32_t>(all.size()), 0, m.attributes});
    all += m.data;
  }
  layout.folders = {{0, cabtest::StoredBlocks(Bytes(all.begin(), all.end()))}};
  pellumbra::testing::WriteWholeFile(path, cabtest::BuildCabinet(layout));
}

bool FoldsLetterCase(const fs::path& folder) {
  std::ofstream(folder / "case-probe").close();
  const bool folds = fs::exists(folder / "CASE-PROBE");
  fs::remove(folder / "case-probe");
  return folds;
}

class CabtoolExtractNamesTest : public ::testing::Test {
 protected:
  fs::path out() const { return temp_.path() / "out"; }
  ChildResult Extract(const std::vector<std::string>& more = {}) {
    std::vector<std::string> args{"extract", "-d", "out"};
    args.insert(args.end(), more.begin(), more.end());
    args.push_back("in.cab");
    return RunChild(kTool, args, {}, temp_.path().string(), std::chrono::seconds(120));
  }

  pellumbra::testing::TempFolder temp_;
};

TEST_F(CabtoolExtractNamesTest, NamesInOtherLetterCasesAreOtherFiles) {
  fs::create_directories(out());
  if (FoldsLetterCase(out())) GTEST_SKIP() << "the file system folds letter case";
  std::ofstream(out() / "notes.TXT") << "an existing file of another case";
  std::ofstream(out() / "Keep.txt") << "replaced";
  WriteCabinet(temp_.path() / "in.cab", {{"Read.me", "first"},
                                         {"READ.ME", "second"},
                                         {"dir\\a.txt", "in dir"},
                                         {"DIR\\b.txt", "in DIR"},
                                         {"notes.txt", "the member"},
                                         {"Keep.txt", "the member of its name"}});
  for (const char* jobs : {"1", "2"}) {
    ChildResult run = Extract({"-j", jobs});
    ASSERT_EQ(run.exitCode, 0) << run.output;
    EXPECT_EQ(ReadWholeFile(out() / "Read.me"), "first");
    EXPECT_EQ(ReadWholeFile(out() / "READ.ME"), "second");
    EXPECT_EQ(ReadWholeFile(out() / "dir" / "a.txt"), "in dir");
    EXPECT_EQ(ReadWholeFile(out() / "DIR" / "b.txt"), "in DIR");
    EXPECT_EQ(ReadWholeFile(out() / "notes.TXT"), "an existing file of another case");
    EXPECT_EQ(ReadWholeFile(out() / "notes.txt"), "the member");
    EXPECT_EQ(ReadWholeFile(out() / "Keep.txt"), "the member of its name");
  }
}

// As cabextract, 7zz and bsdtar: the write permissions cleared, the others
// as the umask gives them; a later extraction replaces the file all the same.
TEST_F(CabtoolExtractNamesTest, ReadOnlyMembersEndReadOnly) {
  WriteCabinet(temp_.path() / "in.cab",
               {{"locked.txt", "keep", 0x21}, {"open.txt", "change"}, {"hidden.sys", "h", 0x26}});
  for (int round = 0; round < 2; ++round) {
    ChildResult run = Extract();
    ASSERT_EQ(run.exitCode, 0) << run.output;
    auto permissions = [&](const char* name, fs::perms which) {
      return fs::status(out() / name).permissions() & which;
    };
    const fs::perms write =
        fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write;
    EXPECT_EQ(permissions("locked.txt", write), fs::perms::none);
    EXPECT_NE(permissions("locked.txt", fs::perms::owner_read), fs::perms::none);
    EXPECT_NE(permissions("open.txt", fs::perms::owner_write), fs::perms::none);
    EXPECT_NE(permissions("hidden.sys", fs::perms::owner_write), fs::perms::none);
    EXPECT_EQ(ReadWholeFile(out() / "locked.txt"), "keep");
  }
}

// kill -9 in the middle of a large member: the member's file never had a
// name (or, where the file system offers no unnamed files, a staged one
// that the next run removes). Staged files of a run still alive, and
// another user's, stay.
TEST_F(CabtoolExtractNamesTest, ARunKilledMidWriteLeavesOnlyWhatTheNextRunRemoves) {
  std::ofstream(temp_.path() / "zeros.bin").close();
  fs::resize_file(temp_.path() / "zeros.bin", 256u << 20);
  ChildResult made = RunChild(kTool, {"create", "-m", "mszip", "-l", "1", "in.cab", "zeros.bin"},
                              {}, temp_.path().string(), std::chrono::seconds(300));
  ASSERT_EQ(made.exitCode, 0) << made.output;
  fs::remove(temp_.path() / "zeros.bin");
  ChildResult killed = RunChildUntil(
      kTool, {"extract", "-d", "out", "in.cab"}, temp_.path().string(),
      [&] { return fs::exists(out()); }, std::chrono::seconds(120));
  ASSERT_TRUE(killed.killed) << "the run ended before it was killed: " << killed.output;
  for (const auto& entry : fs::directory_iterator(out()))
    EXPECT_EQ(entry.path().filename().string().rfind(".staged-", 0), 0u) << entry.path();

  const std::string abandoned = ".staged-00000000000000aa", foreign = ".staged-00000000000000bb",
                    live = ".staged-00000000000000cc";
  std::ofstream(out() / abandoned) << "left by a crash";
  std::ofstream(out() / foreign) << "another user's";
  ASSERT_EQ(::chown((out() / foreign).c_str(), 4242, 4242), 0);
  const int held = ::open((out() / live).c_str(), O_RDWR | O_CREAT | O_EXCL, 0644);
  ASSERT_GE(held, 0);
  ASSERT_EQ(::flock(held, LOCK_EX | LOCK_NB), 0);
  WriteCabinet(temp_.path() / "small.cab", {{"a.txt", "small"}});
  ChildResult next = RunChild(kTool, {"extract", "-d", "out", "small.cab"}, {},
                              temp_.path().string(), std::chrono::seconds(60));
  ASSERT_EQ(next.exitCode, 0) << next.output;
  ::close(held);
  std::vector<std::string> left;
  for (const auto& entry : fs::directory_iterator(out())) left.push_back(entry.path().filename());
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, (std::vector<std::string>{foreign, live, "a.txt"}));
}

}  // namespace
