#include "platform/posix/private_folder.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <optional>

#include "platform/posix/posix_file_system.h"
#include "support/file_contents.h"
#include "support/temp_folder.h"

namespace pellumbra {
namespace {

namespace fs = std::filesystem;

// Sets an environment variable for one test.
class ScopedEnvironment {
 public:
  ScopedEnvironment(const char* name, const std::string& value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    ::setenv(name, value.c_str(), 1);
  }
  ~ScopedEnvironment() {
    if (old_)
      ::setenv(name_, old_->c_str(), 1);
    else
      ::unsetenv(name_);
  }

 private:
  const char* name_;
  std::optional<std::string> old_;
};

// What stands where the private folder goes before the run asks for it.
enum class Planted {
  Nothing,
  OpenFolder,
  LinkToOwnFolder,
  File,
  ForeignFolder,
  ForeignFile,
  ForeignLink,
  MissingBase
};

struct FolderCase {
  const char* name;
  Planted planted;
  PrivateFolderState state;
  bool fresh;  // a folder of its own beside the planted one
};

// Hands what a test made to another user, as if that user had made it.
void GiveAway(const fs::path& path) { ASSERT_EQ(::lchown(path.c_str(), 65534, 65534), 0) << path; }

class PrivateFolderTest : public ::testing::TestWithParam<FolderCase> {
 protected:
  testing::TempFolder temp_;
  ScopedEnvironment runtime_{"XDG_RUNTIME_DIR", ""};
  ScopedEnvironment home_{"HOME", temp_.path().string()};
  ScopedEnvironment tmp_{"TMPDIR", GetParam().planted == Planted::MissingBase
                                       ? (temp_.path() / "no such folder").string()
                                       : temp_.path().string()};
  fs::path folder_ = temp_.path() / ("pellumbra-setup-" + std::to_string(::geteuid()));
};

TEST_P(PrivateFolderTest, IsReadyOnlyWhenItIsTheUsersOwnClosedFolder) {
  fs::path elsewhere = temp_.path() / "elsewhere";
  fs::create_directory(elsewhere);
  switch (GetParam().planted) {
    case Planted::Nothing:
      break;
    case Planted::OpenFolder:
      fs::create_directory(folder_);
      fs::permissions(folder_, fs::perms::owner_all | fs::perms::group_all | fs::perms::others_all);
      break;
    case Planted::LinkToOwnFolder:
      fs::permissions(elsewhere, fs::perms::owner_all);
      fs::create_directory_symlink(elsewhere, folder_);
      break;
    case Planted::File:
      std::ofstream(folder_) << "x";
      break;
    case Planted::ForeignFolder:
    case Planted::ForeignFile:
    case Planted::ForeignLink:
      if (::geteuid() != 0) GTEST_SKIP() << "handing a file to another user needs root";
      if (GetParam().planted == Planted::ForeignFolder)
        fs::create_directory(folder_);
      else if (GetParam().planted == Planted::ForeignFile)
        std::ofstream(folder_) << "x";
      else
        fs::create_directory_symlink(elsewhere, folder_);
      GiveAway(folder_);
      break;
    case Planted::MissingBase:
      break;
  }
  const fs::perms before = fs::symlink_status(elsewhere).permissions();
  PrivateFolder folder = OpenPrivateFolder();
  EXPECT_EQ(folder.state, GetParam().state);
  PosixFileSystem files;
  EXPECT_EQ(files.TemporaryPath(), folder.state == PrivateFolderState::Ready ? folder.path : "");
  if (GetParam().planted == Planted::Nothing) {
    EXPECT_EQ(folder.path, folder_.string() + "/");
    EXPECT_EQ(folder.lockPath, folder_.string() + "/setup.lock");
    EXPECT_EQ(fs::status(folder_).permissions(), fs::perms::owner_all);
  }
  if (GetParam().fresh) {
    EXPECT_TRUE(folder.path.starts_with(folder_.string() + ".")) << folder.path;
    struct stat st;
    ASSERT_EQ(::lstat(folder.path.c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(st.st_uid, ::geteuid());
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    EXPECT_EQ(folder.lockPath, temp_.path().string() + "/.pellumbra-setup.lock");
    EXPECT_EQ(OpenPrivateFolder().path, folder.path) << "one fresh folder for the process";
    ASSERT_EQ(::lstat(folder_.c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, 65534u) << "the other user's entry is left alone";
  } else if (folder.state != PrivateFolderState::Ready) {
    EXPECT_TRUE(folder.path.ends_with(folder_.filename().string() + "/")) << folder.path;
    EXPECT_NE(folder.error, 0u);
  }
  EXPECT_EQ(fs::symlink_status(elsewhere).permissions(), before);  // nothing outside touched
  EXPECT_TRUE(fs::is_empty(elsewhere));
}

INSTANTIATE_TEST_SUITE_P(
    Places, PrivateFolderTest,
    ::testing::Values(
        FolderCase{"MadeWhenMissing", Planted::Nothing, PrivateFolderState::Ready, false},
        FolderCase{"OpenToOthers", Planted::OpenFolder, PrivateFolderState::Unsafe, false},
        FolderCase{"ALink", Planted::LinkToOwnFolder, PrivateFolderState::Unsafe, false},
        FolderCase{"AFile", Planted::File, PrivateFolderState::Unsafe, false},
        FolderCase{"AnotherUsersFolder", Planted::ForeignFolder, PrivateFolderState::Ready, true},
        FolderCase{"AnotherUsersFile", Planted::ForeignFile, PrivateFolderState::Ready, true},
        FolderCase{"AnotherUsersLink", Planted::ForeignLink, PrivateFolderState::Ready, true},
        FolderCase{"NoTemporaryFolder", Planted::MissingBase, PrivateFolderState::Missing, false}),
    [](const auto& paramInfo) { return std::string(paramInfo.param.name); });

TEST(PrivateFolderRuntimeTest, LivesInTheRuntimeFolderWhereThereIsOne) {
  testing::TempFolder runtime;
  fs::permissions(runtime.path(), fs::perms::owner_all);
  ScopedEnvironment set("XDG_RUNTIME_DIR", runtime.path().string() + "/");
  PrivateFolder folder = OpenPrivateFolder();
  EXPECT_EQ(folder.state, PrivateFolderState::Ready);
  EXPECT_EQ(folder.path, runtime.path().string() + "/pellumbra-setup/");
}

// What another user could have planted at a fixed file name of the run, made
// the way a test can: links to a read-only file "outside" that it owns.
enum class Entry { LinkToFile, LinkInOtherCase, HardLinkToFile, LinkToFolder, Folder };

struct EntryCase {
  const char* name;
  Entry entry;
  bool created;  // the step gets its new file
};

class PlantedEntryTest : public ::testing::TestWithParam<EntryCase> {};

// The steps that write Pellumbra.cab, Pellumbra.ini and the model files all
// make the name writable, delete it and create it anew.
TEST_P(PlantedEntryTest, IsNeverWrittenThrough) {
  testing::TempFolder temp;
  fs::path inside = temp.path() / "private";
  fs::path outside = temp.path() / "outside";
  fs::create_directories(inside);
  fs::create_directories(outside / "folder");
  const fs::path victim = outside / "victim.txt";
  std::ofstream(victim) << "precious";
  fs::permissions(victim, fs::perms::owner_read);
  const fs::path name = inside / "Pellumbra.cab";
  switch (GetParam().entry) {
    case Entry::LinkToFile:
      fs::create_symlink(victim, name);
      break;
    case Entry::LinkInOtherCase:
      fs::create_symlink(victim, inside / "PELLUMBRA.CAB");
      break;
    case Entry::HardLinkToFile:
      fs::create_hard_link(victim, name);
      break;
    case Entry::LinkToFolder:
      fs::create_directory_symlink(outside / "folder", name);
      break;
    case Entry::Folder:
      fs::create_directory(name);
      break;
  }

  PosixFileSystem files;
  files.SetNormalAttributes(name.string());
  files.Delete(name.string());
  uint32_t error = 0;
  std::unique_ptr<File> file = files.Open(name.string(), OpenMode::CreateReadWrite, error);
  EXPECT_EQ(file != nullptr, GetParam().created) << error;
  if (file) {
    uint32_t done = 0;
    ASSERT_TRUE(file->Write("package", 7, done));
    struct stat st;
    ASSERT_EQ(::lstat(name.c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(st.st_nlink, 1u);
  }

  EXPECT_EQ(testing::ReadWholeFile(victim), "precious");
  EXPECT_EQ(fs::status(victim).permissions(), fs::perms::owner_read);
  EXPECT_TRUE(fs::is_empty(outside / "folder"));
}

INSTANTIATE_TEST_SUITE_P(
    Entries, PlantedEntryTest,
    ::testing::Values(EntryCase{"LinkToAFile", Entry::LinkToFile, true},
                      EntryCase{"LinkInAnotherLetterCase", Entry::LinkInOtherCase, true},
                      EntryCase{"SecondNameOfAFile", Entry::HardLinkToFile, true},
                      EntryCase{"LinkToAFolder", Entry::LinkToFolder, true},
                      EntryCase{"AFolder", Entry::Folder, false}),
    [](const auto& paramInfo) { return std::string(paramInfo.param.name); });

}  // namespace
}  // namespace pellumbra
