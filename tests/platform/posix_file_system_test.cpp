#include "platform/posix/posix_file_system.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "support/file_time.h"
#include "support/temp_folder.h"

namespace pellumbra {
namespace {

namespace fs = std::filesystem;

struct SplitCase {
  std::string line;
  std::vector<std::string> args;
};

class SplitCommandLineTest : public ::testing::TestWithParam<SplitCase> {};

TEST_P(SplitCommandLineTest, SplitsTheWindowsWay) {
  EXPECT_EQ(SplitCommandLine(GetParam().line), GetParam().args);
}

INSTANTIATE_TEST_SUITE_P(
    Lines, SplitCommandLineTest,
    ::testing::Values(SplitCase{"\"/opt/app manager/ceappmgr\" \"/tmp/x/Pellumbra.ini\"",
                                {"/opt/app manager/ceappmgr", "/tmp/x/Pellumbra.ini"}},
                      SplitCase{"a  b\tc", {"a", "b", "c"}}, SplitCase{"\"\" x", {"", "x"}},
                      SplitCase{"say \\\"hi\\\"", {"say", "\"hi\""}},
                      // Shell syntax means nothing here.
                      SplitCase{"\"/bin/prog\" \"; rm -rf $HOME\"",
                                {"/bin/prog", "; rm -rf $HOME"}},
                      SplitCase{"", {}}),
    [](const auto& paramInfo) { return "Line" + std::to_string(paramInfo.index); });

class PosixFileSystemTest : public ::testing::Test {
 protected:
  std::string Path(const std::string& name) { return temp_.Path(name); }

  testing::TempFolder temp_;
  const fs::path& dir_ = temp_.path();
  PosixFileSystem files;
};

TEST_F(PosixFileSystemTest, CreatesWritesAndReadsBack) {
  uint32_t error = 99;
  auto file = files.Open(Path("a.txt"), OpenMode::CreateReadWrite, error);
  ASSERT_TRUE(file);
  EXPECT_EQ(error, 0u);
  uint32_t done;
  ASSERT_TRUE(file->Write("hello", 5, done));
  EXPECT_EQ(done, 5u);
  EXPECT_EQ(file->Size(), 5);
  EXPECT_EQ(file->Seek(0, SeekOrigin::Start), 0);
  char buffer[8] = {};
  ASSERT_TRUE(file->Read(buffer, 8, done));
  EXPECT_EQ(done, 5u);
  EXPECT_STREQ(buffer, "hello");
}

TEST_F(PosixFileSystemTest, BackslashesAreSeparators) {
  fs::create_directories(dir_ / "sub");
  uint32_t error;
  ASSERT_TRUE(files.Open(dir_.string() + "\\sub\\b.txt", OpenMode::CreateWrite, error));
  EXPECT_TRUE(fs::exists(dir_ / "sub" / "b.txt"));
  EXPECT_TRUE(files.Exists(dir_.string() + "\\sub\\b.txt"));
}

TEST_F(PosixFileSystemTest, FailuresCarrySystemErrorNumbers) {
  uint32_t error;
  EXPECT_FALSE(files.Open(Path("missing"), OpenMode::ExistingRead, error));
  EXPECT_EQ(error, kErrorFileNotFound);
  EXPECT_FALSE(files.Open(Path("no/such/dir/x"), OpenMode::CreateWrite, error));
  EXPECT_EQ(error, kErrorFileNotFound);
  EXPECT_FALSE(files.Open(dir_.string(), OpenMode::ExistingRead, error));
  EXPECT_EQ(error, kErrorAccessDenied);
}

TEST_F(PosixFileSystemTest, UnsharedOpenRefusesASecondOpener) {
  uint32_t error;
  auto first = files.Open(Path("locked"), OpenMode::CreateReadWrite, error);
  ASSERT_TRUE(first);
  EXPECT_FALSE(files.Open(Path("locked"), OpenMode::ExistingRead, error));
  EXPECT_EQ(error, kErrorSharingViolation);
  first.reset();
  EXPECT_TRUE(files.Open(Path("locked"), OpenMode::ExistingRead, error));
}

TEST_F(PosixFileSystemTest, ReadOnlyFileIsMadeWritableAndDeleted) {
  std::ofstream(Path("ro")) << "x";
  ASSERT_TRUE(files.SetReadOnly(Path("ro")));
  EXPECT_EQ(fs::status(Path("ro")).permissions() & fs::perms::owner_write, fs::perms::none);
  EXPECT_TRUE(files.SetNormalAttributes(Path("ro")));
  EXPECT_TRUE(files.Delete(Path("ro")));
  EXPECT_FALSE(files.Exists(Path("ro")));
  EXPECT_FALSE(files.Delete(Path("ro")));
}

TEST_F(PosixFileSystemTest, SetsTheLastWriteTimeFromLocalTime) {
  uint32_t error;
  auto file = files.Open(Path("dated"), OpenMode::CreateWrite, error);
  ASSERT_TRUE(file);
  ASSERT_TRUE(file->SetCreationAndWriteTime({1997, 3, 12, 11, 13, 52}));
  file.reset();
  EXPECT_EQ(testing::LocalWriteTime(Path("dated")), "1997-03-12 11:13:52");
}

TEST_F(PosixFileSystemTest, ExistingFilesAreFoundWithoutRegardToLetterCase) {
  fs::create_directories(dir_ / "Sub Folder");
  std::ofstream(dir_ / "Sub Folder" / "qk install1.inf") << "data";
  std::string other = dir_.string() + "\\SUB FOLDER\\QK Install1.INF";
  EXPECT_TRUE(files.Exists(other));
  uint32_t error;
  auto file = files.Open(other, OpenMode::ExistingRead, error);
  ASSERT_TRUE(file);
  char buffer[8] = {};
  uint32_t done;
  ASSERT_TRUE(file->Read(buffer, 8, done));
  EXPECT_STREQ(buffer, "data");
  file.reset();
  EXPECT_TRUE(files.SetReadOnly(other));
  EXPECT_TRUE(files.SetNormalAttributes(other));
  // The existing file blocks a creation under the other spelling.
  EXPECT_FALSE(files.Open(other, OpenMode::CreateWrite, error));
  EXPECT_EQ(error, 80u);
  EXPECT_EQ(fs::file_size(dir_ / "Sub Folder" / "qk install1.inf"), 4u);
  EXPECT_TRUE(files.Delete(other));
  EXPECT_FALSE(fs::exists(dir_ / "Sub Folder" / "qk install1.inf"));
  EXPECT_FALSE(files.Exists(other));
}

// A folder's names are kept between look-ups; a file made there by other
// means afterwards (another program, or a new folder that took a removed
// one's place) must still be found in another letter case.
TEST_F(PosixFileSystemTest, FilesMadeAfterALookUpAreFoundInAnyLetterCase) {
  fs::create_directories(dir_ / "out");
  EXPECT_FALSE(files.Exists(dir_.string() + "\\OUT\\A.TXT"));
  // Past the clock tick of the look-up, so that the change shows in the folder's times.
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  std::ofstream(dir_ / "out" / "a.txt") << "data";
  EXPECT_TRUE(files.Exists(dir_.string() + "\\OUT\\A.TXT"));

  fs::remove_all(dir_ / "out");
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  fs::create_directories(dir_ / "out");
  std::ofstream(dir_ / "out" / "b.txt") << "data";
  EXPECT_TRUE(files.Exists(dir_.string() + "\\OUT\\B.TXT"));
  EXPECT_FALSE(files.Exists(dir_.string() + "\\OUT\\A.TXT"));
}

TEST(ResolveLetterCaseTest, LeavesPartsWithoutAMatchAlone) {
  testing::TempFolder temp;
  fs::create_directories(temp.path() / "Data");
  std::string base = temp.path().string();
  EXPECT_EQ(ResolveLetterCase(base + "/DATA/new.txt"), base + "/Data/new.txt");
  EXPECT_EQ(ResolveLetterCase(base + "/none/Data"), base + "/none/Data");
  EXPECT_EQ(ResolveLetterCase(base + "\\data"), base + "/Data");
}

TEST_F(PosixFileSystemTest, StartsAProgramAndWaitsForIt) {
  std::string marker = Path("ran");
  uint32_t error;
  auto process =
      files.StartProcess("\"/bin/sh\" \"-c\" \"sleep 0.2; touch '" + marker + "'\"", error);
  ASSERT_TRUE(process);
  process->Wait();
  EXPECT_TRUE(fs::exists(marker));
}

TEST_F(PosixFileSystemTest, AMissingProgramCannotStart) {
  uint32_t error;
  EXPECT_FALSE(files.StartProcess("\"" + Path("no-such-program") + "\" \"x\"", error));
  EXPECT_EQ(error, kErrorFileNotFound);
}

}  // namespace
}  // namespace pellumbra
