#include "platform/win/win_file_system.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <string>

#include "platform/staged_file.h"
#include "platform/win/wide_text.h"

namespace pellumbra {
namespace {

class WinFileSystemTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = files_.TemporaryPath() + "pellumbra-fs-" + std::to_string(GetCurrentProcessId()) +
              "-Ünïcødé\\";
    ASSERT_TRUE(CreateDirectoryW(Widen(folder_).c_str(), nullptr)) << GetLastError();
  }
  void TearDown() override {
    for (const char* name : {"a.bin", "b.bin", "ro.txt", "sub\\m.txt", "input.cab"}) {
      files_.SetNormalAttributes(folder_ + name);
      files_.Delete(folder_ + name);
    }
    RemoveDirectoryW(Widen(folder_ + "sub").c_str());
    RemoveDirectoryW(Widen(folder_).c_str());
  }
  std::string Path(const char* name) const { return folder_ + name; }

  WinFileSystem files_;
  std::string folder_;
};

TEST_F(WinFileSystemTest, TemporaryPathEndsInABackslash) {
  std::string temp = files_.TemporaryPath();
  ASSERT_FALSE(temp.empty());
  EXPECT_EQ(temp.back(), '\\');
  EXPECT_TRUE(files_.Exists(temp));
}

TEST_F(WinFileSystemTest, WrittenBytesReadBackWithSeekAndSize) {
  uint32_t error = 99;
  auto file = files_.Open(Path("a.bin"), OpenMode::CreateReadWrite, error);
  ASSERT_TRUE(file) << error;
  EXPECT_EQ(error, 0u);
  uint32_t done = 0;
  ASSERT_TRUE(file->Write("0123456789", 10, done));
  EXPECT_EQ(done, 10u);
  EXPECT_EQ(file->Size(), 10);
  EXPECT_EQ(file->Seek(-4, SeekOrigin::End), 6);
  char buffer[8] = {};
  ASSERT_TRUE(file->Read(buffer, 8, done));
  EXPECT_EQ(done, 4u);
  EXPECT_EQ(std::string(buffer, 4), "6789");
  EXPECT_EQ(file->Seek(2, SeekOrigin::Start), 2);
  EXPECT_EQ(file->Seek(3, SeekOrigin::Current), 5);
}

TEST_F(WinFileSystemTest, MissingFileReportsTheSystemNumber) {
  uint32_t error = 0;
  EXPECT_FALSE(files_.Open(Path("missing.bin"), OpenMode::ExistingRead, error));
  EXPECT_EQ(error, kErrorFileNotFound);
  EXPECT_FALSE(files_.Open(folder_ + "no-folder\\x.bin", OpenMode::CreateWrite, error));
  EXPECT_EQ(error, kErrorPathNotFound);
}

TEST_F(WinFileSystemTest, UnsharedOpenRefusesASecondOpener) {
  uint32_t error = 0;
  auto first = files_.Open(Path("a.bin"), OpenMode::CreateReadWrite, error);
  ASSERT_TRUE(first);
  EXPECT_FALSE(files_.Open(Path("a.bin"), OpenMode::ExistingReadShared, error));
  EXPECT_EQ(error, kErrorSharingViolation);
}

TEST_F(WinFileSystemTest, ReadOnlyFileIsReplacedAfterNormalAttributesAndDelete) {
  uint32_t error = 0;
  { ASSERT_TRUE(files_.Open(Path("ro.txt"), OpenMode::CreateWrite, error)); }
  ASSERT_TRUE(files_.SetReadOnly(Path("ro.txt")));
  EXPECT_TRUE(GetFileAttributesW(Widen(Path("ro.txt")).c_str()) & FILE_ATTRIBUTE_READONLY);
  EXPECT_TRUE(files_.SetNormalAttributes(Path("ro.txt")));
  EXPECT_TRUE(files_.Delete(Path("ro.txt")));
  EXPECT_FALSE(files_.Exists(Path("ro.txt")));
  EXPECT_TRUE(files_.Open(Path("ro.txt"), OpenMode::CreateWrite, error));
}

TEST_F(WinFileSystemTest, CreationAndWriteTimeAreSetFromLocalTime) {
  uint32_t error = 0;
  auto file = files_.Open(Path("b.bin"), OpenMode::CreateReadWrite, error);
  ASSERT_TRUE(file);
  ASSERT_TRUE(file->SetCreationAndWriteTime({2004, 2, 29, 13, 45, 58}));
  file.reset();
  WIN32_FILE_ATTRIBUTE_DATA data;
  ASSERT_TRUE(GetFileAttributesExW(Widen(Path("b.bin")).c_str(), GetFileExInfoStandard, &data));
  FILETIME local;
  SYSTEMTIME time;
  FileTimeToLocalFileTime(&data.ftLastWriteTime, &local);
  FileTimeToSystemTime(&local, &time);
  EXPECT_EQ(time.wYear, 2004);
  EXPECT_EQ(time.wMonth, 2);
  EXPECT_EQ(time.wDay, 29);
  EXPECT_EQ(time.wHour, 13);
  EXPECT_EQ(time.wMinute, 45);
  EXPECT_EQ(time.wSecond, 58);
  EXPECT_EQ(CompareFileTime(&data.ftCreationTime, &data.ftLastWriteTime), 0);
}

std::string ReadText(const std::string& path) {
  std::string text;
  HANDLE handle = CreateFileW(Widen(path).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                              OPEN_EXISTING, 0, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return "(missing)";
  char buffer[256];
  DWORD n = 0;
  while (ReadFile(handle, buffer, sizeof buffer, &n, nullptr) && n > 0) text.append(buffer, n);
  CloseHandle(handle);
  return text;
}

size_t EntriesIn(const std::string& folder) {
  WIN32_FIND_DATAW found;
  HANDLE search = FindFirstFileW(Widen(folder + "*").c_str(), &found);
  size_t count = 0;
  if (search == INVALID_HANDLE_VALUE) return 0;
  do {
    std::wstring name = found.cFileName;
    if (name != L"." && name != L"..") ++count;
  } while (FindNextFileW(search, &found));
  FindClose(search);
  return count;
}

TEST_F(WinFileSystemTest, AStagedFileTakesItsNameOnlyWhenCommitted) {
  uint32_t error = 0;
  { ASSERT_TRUE(files_.Open(Path("ro.txt"), OpenMode::CreateWrite, error)); }
  ASSERT_TRUE(files_.SetReadOnly(Path("ro.txt")));
  StagingResult result = StagingResult::Failed;
  {
    auto dropped = files_.StageFile(folder_, "ro.txt", false, result, error);
    ASSERT_TRUE(dropped) << error;
    uint32_t done = 0;
    ASSERT_TRUE(dropped->Write("half", 4, done));
  }
  EXPECT_EQ(ReadText(Path("ro.txt")), "");  // the old file, untouched
  EXPECT_EQ(EntriesIn(folder_), 1u);        // and no staged file left

  auto staged = files_.StageFile(folder_, "ro.txt", false, result, error);
  ASSERT_TRUE(staged) << error;
  uint32_t done = 0;
  ASSERT_TRUE(staged->Write("whole", 5, done));
  EXPECT_EQ(staged->Commit({}), StagingResult::Done) << staged->error();
  staged.reset();
  EXPECT_EQ(ReadText(Path("ro.txt")), "whole");  // replaced although read-only
  EXPECT_EQ(EntriesIn(folder_), 1u);
}

TEST_F(WinFileSystemTest, AStagedFileMakesItsFoldersAndNeverReplacesAnInput) {
  uint32_t error = 0;
  StagingResult result = StagingResult::Done;
  EXPECT_FALSE(files_.StageFile(folder_, "sub/m.txt", false, result, error));
  EXPECT_EQ(result, StagingResult::Failed);
  auto member = files_.StageFile(folder_, "sub/m.txt", true, result, error);
  ASSERT_TRUE(member) << error;
  EXPECT_EQ(member->Commit({}), StagingResult::Done);
  member.reset();
  EXPECT_TRUE(files_.Exists(Path("sub\\m.txt")));

  { ASSERT_TRUE(files_.Open(Path("input.cab"), OpenMode::CreateWrite, error)); }
  auto over = files_.StageFile(folder_, "INPUT.CAB", false, result, error);
  ASSERT_TRUE(over);
  EXPECT_EQ(over->Commit({folder_ + "input.cab"}), StagingResult::WouldReplaceInput);
  over.reset();
  EXPECT_EQ(EntriesIn(folder_), 2u);  // sub and input.cab
}

// What a killed run left (a staged file that nobody holds open) goes when
// a file is next staged in its folder; one still open stays. Exact names
// refuse a file under another letter case; the read-only mark comes with
// the commit.
TEST_F(WinFileSystemTest, StagingRemovesAbandonedFilesAndCanKeepNamesExactly) {
  const std::string folder = Path("crash\\");
  ASSERT_TRUE(CreateDirectoryW(Widen(folder).c_str(), nullptr)) << GetLastError();
  const std::string abandoned = folder + ".staged-00000000000000aa",
                    live = folder + ".staged-00000000000000cc", exact = folder + "Exact.txt";
  uint32_t error = 0;
  { ASSERT_TRUE(files_.Open(abandoned, OpenMode::CreateWrite, error)); }
  HANDLE held = CreateFileW(Widen(live).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  StagingResult result = StagingResult::Failed;
  auto staged = StageFile(folder, "Exact.txt", false, result, error, LetterCase::Exact);
  ASSERT_TRUE(staged) << error;
  staged->MarkReadOnly();
  EXPECT_EQ(staged->Commit({}), StagingResult::Done) << staged->error();
  staged.reset();
  EXPECT_FALSE(files_.Exists(abandoned));
  EXPECT_TRUE(files_.Exists(live));
  CloseHandle(held);
  EXPECT_NE(GetFileAttributesW(Widen(exact).c_str()) & FILE_ATTRIBUTE_READONLY, 0u);

  EXPECT_FALSE(StageFile(folder, "EXACT.TXT", false, result, error, LetterCase::Exact));
  EXPECT_EQ(result, StagingResult::OtherLetterCase);
  auto same = StageFile(folder, "Exact.txt", false, result, error, LetterCase::Exact);
  ASSERT_TRUE(same) << error;
  EXPECT_EQ(same->Commit({}), StagingResult::Done) << same->error();
  same.reset();

  for (const std::string& path : {live, exact}) {
    files_.SetNormalAttributes(path);
    files_.Delete(path);
  }
  EXPECT_TRUE(RemoveDirectoryW(Widen(folder).c_str())) << "something was left: " << GetLastError();
}

TEST_F(WinFileSystemTest, StartedProcessIsWaitedForToItsEnd) {
  // cmd writes the file and only then ends; Wait must not return earlier.
  std::string target = Path("a.bin");
  std::string line =
      "\"C:\\windows\\system32\\cmd.exe\" /c ping -n 2 127.0.0.1 >nul & echo done> \"" + target +
      "\"";
  uint32_t error = 99;
  auto process = files_.StartProcess(line, error);
  ASSERT_TRUE(process) << error;
  process->Wait();
  EXPECT_TRUE(files_.Exists(target));
}

TEST_F(WinFileSystemTest, MissingProgramReportsFileNotFound) {
  uint32_t error = 0;
  EXPECT_FALSE(files_.StartProcess("\"" + folder_ + "CEAPPMGR.EXE\" \"x.ini\"", error));
  EXPECT_EQ(error, kErrorFileNotFound);
}

}  // namespace
}  // namespace pellumbra
