#include "app/app_manager.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <set>

#include "platform/posix/posix_file_system.h"
#include "support/fake_platform.h"
#include "support/file_contents.h"
#include "support/temp_folder.h"

namespace pellumbra {
namespace {

using testing::FakeSystem;
using testing::FakeUserInterface;
using testing::TableResources;

constexpr const char* kAppManager = "C:\\Program Files\\Microsoft ActiveSync\\CEAPPMGR.EXE";
constexpr const char* kTemp = "C:\\Users\\Ann\\AppData\\Local\\Temp\\";
constexpr const char* kCaption = "Pellumbra(TM) Setup Error";

// The exact instruction file for "Pellumbra.cab".
const std::string kInstructions =
    "[CEAppManager]\r\nVersion = 1.0\r\nComponent = Pellumbra\r\n[Pellumbra]\r\n"
    "Description = Pellumbra\r\nCabFiles = Pellumbra.cab\r\nUninstall = Pellumbra";

// The default values of registry keys, with their types and raw data.
class FakeRegistry : public Registry {
 public:
  struct Value {
    uint32_t type;
    std::vector<uint8_t> data;
  };
  class Key : public RegistryKey {
   public:
    explicit Key(std::optional<Value> value) : value_(std::move(value)) {}
    long QueryValue(const std::string& name, uint32_t& type, uint8_t* buffer,
                    uint32_t& size) override {
      if (!name.empty() || !value_) return kRegNotFound;
      type = value_->type;
      const uint32_t needed = static_cast<uint32_t>(value_->data.size());
      const bool fits = needed <= size;
      if (fits) std::copy(value_->data.begin(), value_->data.end(), buffer);
      size = needed;
      return fits ? kRegSuccess : kRegMoreData;
    }

   private:
    std::optional<Value> value_;
  };

  std::unique_ptr<RegistryKey> OpenKey(RegistryHive hive, const std::string& path) override {
    auto it = keys.find(path);
    if (hive != RegistryHive::LocalMachine || it == keys.end()) return nullptr;
    return std::make_unique<Key>(it->second);
  }

  void SetAppManager(uint32_t type, std::vector<uint8_t> data) {
    keys[kAppManagerKey] = Value{type, std::move(data)};
  }
  void SetAppManager(const std::string& path) {
    std::vector<uint8_t> data(path.begin(), path.end());
    data.push_back(0);
    SetAppManager(kRegString, std::move(data));
  }

  std::map<std::string, std::optional<Value>> keys;
};

// Files in memory, Windows-style: a read-only file cannot be replaced until
// its attributes are reset, a read-only folder takes no new files. Failures
// on demand.
class FakeFileSystem : public FileSystem {
 public:
  struct Entry {
    std::string bytes;
    bool readOnly = false;
  };
  class FakeFile : public File {
   public:
    FakeFile(FakeFileSystem& fs, std::string path) : fs_(fs), path_(std::move(path)) {}
    bool Read(void*, uint32_t, uint32_t& done) override { return done = 0, false; }
    bool Write(const void* buffer, uint32_t size, uint32_t& done) override {
      if (fs_.writeError) {
        done = 0;
        error_ = fs_.writeError;
        return false;
      }
      fs_.files[path_].bytes.append(static_cast<const char*>(buffer), size);
      done = size;
      return true;
    }
    int64_t Seek(int64_t, SeekOrigin) override { return -1; }
    int64_t Size() override { return static_cast<int64_t>(fs_.files[path_].bytes.size()); }
    bool SetCreationAndWriteTime(const LocalDateTime&) override { return false; }
    uint32_t error() const override { return error_; }

   private:
    FakeFileSystem& fs_;
    std::string path_;
    uint32_t error_ = 0;
  };
  class FakeProcess : public Process {
   public:
    explicit FakeProcess(FakeFileSystem& fs) : fs_(fs) {}
    void Wait() override { fs_.log.push_back("wait"); }
    ~FakeProcess() override { fs_.log.push_back("close"); }

   private:
    FakeFileSystem& fs_;
  };

  char PreferredSeparator() const override { return '\\'; }
  std::string TemporaryPath() override { return temp; }
  bool SetNormalAttributes(const std::string& path) override {
    auto it = files.find(path);
    if (it == files.end()) return false;
    it->second.readOnly = false;
    return true;
  }
  bool SetReadOnly(const std::string& path) override {
    auto it = files.find(path);
    if (it == files.end()) return false;
    it->second.readOnly = true;
    return true;
  }
  bool Delete(const std::string& path) override {
    auto it = files.find(path);
    if (it == files.end() || it->second.readOnly) return false;
    files.erase(it);
    return true;
  }
  bool Exists(const std::string& path) override { return files.count(path) != 0; }
  std::unique_ptr<File> Open(const std::string& path, OpenMode mode, uint32_t& error) override {
    EXPECT_EQ(mode, OpenMode::CreateReadWrite);
    const std::string folder = path.substr(0, path.find_last_of("\\/") + 1);
    auto it = files.find(path);
    if (readOnlyFolders.count(folder) || (it != files.end() && it->second.readOnly)) {
      error = kErrorAccessDenied;
      return nullptr;
    }
    files[path] = Entry{};
    return std::make_unique<FakeFile>(*this, path);
  }
  std::unique_ptr<StagedFile> StageFile(const std::string&, const std::string&, bool,
                                        StagingResult& result, uint32_t&) override {
    ADD_FAILURE() << "the hand-off extracts nothing";
    result = StagingResult::Failed;
    return nullptr;
  }
  std::unique_ptr<Process> StartProcess(const std::string& commandLine, uint32_t& error) override {
    log.push_back("start " + commandLine);
    if (startError) {
      error = startError;
      return nullptr;
    }
    return std::make_unique<FakeProcess>(*this);
  }

  std::string temp = kTemp;
  std::map<std::string, Entry> files;
  std::set<std::string> readOnlyFolders;
  uint32_t writeError = 0;
  uint32_t startError = 0;
  std::vector<std::string> log;
};

class HandOffTest : public ::testing::Test {
 protected:
  explicit HandOffTest(LanguageSlot slot = LanguageSlot::English) : resources(slot) {
    system.errorTexts[kErrorAccessDenied] = "Access is denied.\r\n";
    system.errorTexts[kErrorDiskFull] = "There is not enough space on the disk.\r\n";
    registry.SetAppManager(kAppManager);
  }
  bool Run() { return handOff.RunAppManager("Pellumbra.ini", "Pellumbra.cab"); }
  std::string Ini() const { return std::string(kTemp) + "Pellumbra.ini"; }
  std::string StartLine() const {
    return std::string("start \"") + kAppManager + "\" \"" + Ini() + "\"";
  }
  void ExpectOneError(const std::string& text) {
    const auto boxes = ui.Boxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, text);
    EXPECT_EQ(boxes[0].caption, kCaption);
    EXPECT_EQ(boxes[0].flags, kErrorFlags);
    EXPECT_EQ(boxes[0].owner, nullptr);
  }

  FakeUserInterface ui;
  TableResources resources;
  FakeSystem system;
  Texts texts{resources, ui, system};
  FakeRegistry registry;
  FakeFileSystem files;
  AppManagerHandOff handOff{registry, files, texts};
};

TEST(AppManagerInstructionsTest, IsTheSevenLineFileByteForByte) {
  EXPECT_EQ(AppManagerInstructions("Pellumbra.cab"), kInstructions);
  EXPECT_EQ(AppManagerInstructions("Pellumbra.cab").size(), 139u);
  // The cabinet name is data, never part of the format.
  EXPECT_EQ(AppManagerInstructions("100%s.cab"),
            "[CEAppManager]\r\nVersion = 1.0\r\nComponent = Pellumbra\r\n[Pellumbra]\r\n"
            "Description = Pellumbra\r\nCabFiles = 100%s.cab\r\nUninstall = Pellumbra");
}

TEST_F(HandOffTest, WritesTheFileStartsTheAppManagerOnItAndWaits) {
  EXPECT_TRUE(Run());
  EXPECT_EQ(files.files[Ini()].bytes, kInstructions);
  EXPECT_EQ(files.log, (std::vector<std::string>{StartLine(), "wait", "close"}));
  EXPECT_TRUE(ui.Boxes().empty());
}

TEST_F(HandOffTest, ReplacesAReadOnlyInstructionFile) {
  files.files[Ini()] = {"an older, longer instruction file from an earlier run", true};
  EXPECT_TRUE(Run());
  EXPECT_EQ(files.files[Ini()].bytes, kInstructions);
}

TEST_F(HandOffTest, WithoutATemporaryFolderUsesThePlainNames) {
  files.temp = "";
  EXPECT_TRUE(Run());
  EXPECT_EQ(files.files["Pellumbra.ini"].bytes, kInstructions);
  EXPECT_EQ(files.log[0], std::string("start \"") + kAppManager + "\" \"Pellumbra.ini\"");
}

TEST_F(HandOffTest, AnUnregisteredAppManagerIsReportedBeforeAnyFileIsWritten) {
  registry.keys.clear();
  EXPECT_FALSE(Run());
  ExpectOneError(
      "Cannot find CE Application Manager path in registry. Check if you hav latest ActiveSync "
      "software installed. ");
  EXPECT_TRUE(files.files.empty());
  EXPECT_TRUE(files.log.empty());
}

TEST_F(HandOffTest, AnInstructionFileInAReadOnlyFolderIsReportedAndNothingStarts) {
  files.readOnlyFolders.insert(kTemp);
  EXPECT_FALSE(Run());
  ExpectOneError("Failed to create file " + Ini() + ". Error 5. Access is denied.\r\n");
  EXPECT_TRUE(files.log.empty());
}

TEST_F(HandOffTest, AFailedWriteOfTheInstructionFileIsReportedAndNothingStarts) {
  files.writeError = kErrorDiskFull;
  EXPECT_FALSE(Run());
  ExpectOneError("Failed to create file " + Ini() +
                 ". Error 112. There is not enough space on the disk.\r\n");
  EXPECT_TRUE(files.log.empty());
}

TEST_F(HandOffTest, AnAppManagerThatCannotStartIsReportedAndTheFileRemains) {
  files.startError = kErrorFileNotFound;
  EXPECT_FALSE(Run());
  ExpectOneError(std::string("Failed to launch process '") + kAppManager +
                 "'. Error 2. The file was not found.\r\n");
  EXPECT_EQ(files.log, std::vector<std::string>{StartLine()});
  EXPECT_EQ(files.files[Ini()].bytes, kInstructions);
}

TEST_F(HandOffTest, ACommandLineThatWouldBeCutIsNotStarted) {
  const std::string longPath = "C:\\" + std::string(240, 'a') + "\\CEAPPMGR.EXE";
  registry.SetAppManager(longPath);
  files.temp = "C:\\" + std::string(250, 't') + "\\";
  system.errorTexts[kErrorFileNameTooLong] = "The filename or extension is too long.\r\n";
  EXPECT_FALSE(Run());
  ExpectOneError("Failed to launch process '" + longPath +
                 "'. Error 206. The filename or extension is too long.\r\n");
  EXPECT_TRUE(files.log.empty());
}

class GermanHandOffTest : public HandOffTest {
 protected:
  GermanHandOffTest() : HandOffTest(LanguageSlot::German) {}
};

TEST_F(GermanHandOffTest, ShowsTheLaunchErrorCodeInHexadecimal) {
  files.startError = 193;
  system.errorTexts[193] = "Keine zulässige Anwendung.\r\n";
  EXPECT_FALSE(Run());
  const auto boxes = ui.Boxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text, std::string("Fehler beim Starten von Prozess '") + kAppManager +
                               "'. Fehler c1. Beschreibung Keine zulässige Anwendung.\r\n");
  EXPECT_EQ(boxes[0].caption, "Pellumbra(TM)-Setupfehler");
}

// What the App Paths value holds, and whether that names the App Manager.
struct PathValueCase {
  const char* name;
  uint32_t type;
  std::vector<uint8_t> data;
  std::optional<std::string> path;  // nothing: not found
};

std::vector<uint8_t> Bytes(const std::string& text, bool zero = true) {
  std::vector<uint8_t> data(text.begin(), text.end());
  if (zero) data.push_back(0);
  return data;
}

class AppManagerPathTest : public HandOffTest,
                           public ::testing::WithParamInterface<PathValueCase> {};

TEST_P(AppManagerPathTest, CountsOnlyAStringThatEndsWithinTheBuffer) {
  registry.SetAppManager(GetParam().type, GetParam().data);
  std::string path;
  const bool found = handOff.FindAppManagerPath(path);
  EXPECT_EQ(found, GetParam().path.has_value());
  if (GetParam().path) {
    EXPECT_EQ(path, *GetParam().path);
  }

  // A value that does not count is reported as a missing App Manager.
  EXPECT_EQ(Run(), found);
  EXPECT_EQ(ui.Boxes().size(), found ? 0u : 1u);
}

const std::string kLongest(259, 'p');  // with its zero, exactly the buffer

INSTANTIATE_TEST_SUITE_P(
    Values, AppManagerPathTest,
    ::testing::Values(
        PathValueCase{"String", kRegString, Bytes(kAppManager), kAppManager},
        PathValueCase{"ExpandableStringTakenUnexpanded", kRegExpandString,
                      Bytes("%ProgramFiles%\\CEAPPMGR.EXE"), "%ProgramFiles%\\CEAPPMGR.EXE"},
        PathValueCase{"LongestThatFits", kRegString, Bytes(kLongest), kLongest},
        PathValueCase{"TextEndsAtItsFirstZero", kRegString, Bytes(std::string("C:\\a.exe\0b", 10)),
                      "C:\\a.exe"},
        PathValueCase{"OneByteTooLong", kRegString, Bytes(kLongest + "p"), std::nullopt},
        PathValueCase{"UnterminatedShorterThanTheBuffer", kRegString, Bytes(kAppManager, false),
                      kAppManager},
        PathValueCase{"UnterminatedFillingTheBuffer", kRegString, Bytes(kLongest + "p", false),
                      std::nullopt},
        PathValueCase{"Empty", kRegString, {}, std::nullopt},
        PathValueCase{"Number", kRegDword, {0x41, 0x42, 0x00, 0x00}, std::nullopt},
        PathValueCase{"BinaryText", kRegBinary, Bytes(kAppManager), std::nullopt}),
    [](const auto& paramInfo) { return std::string(paramInfo.param.name); });

TEST_F(HandOffTest, AKeyWithoutADefaultValueIsNotFound) {
  registry.keys[kAppManagerKey] = std::nullopt;
  std::string path;
  EXPECT_FALSE(handOff.FindAppManagerPath(path));
}

// The real process layer: the hand-off returns only once the App Manager has
// ended.
TEST(AppManagerProcessTest, ReturnsOnlyAfterTheAppManagerHasEnded) {
  testing::TempFolder folder;
  const std::string marker = folder.Path("ended");
  const std::string program =
      folder.Write("app manager.sh", "#!/bin/sh\nsleep 0.3\ncp \"$1\" '" + marker + "'\n");
  std::filesystem::permissions(program, std::filesystem::perms::owner_all);
  FakeRegistry registry;
  registry.SetAppManager(program);
  FakeUserInterface ui;
  TableResources resources;
  FakeSystem system;
  Texts texts(resources, ui, system);
  PosixFileSystem files;
  const char* oldTemp = std::getenv("TMPDIR");
  const std::string restoredTemp = oldTemp ? oldTemp : "";
  ::setenv("TMPDIR", folder.Folder().c_str(), 1);
  EXPECT_TRUE(
      AppManagerHandOff(registry, files, texts).RunAppManager("Pellumbra.ini", "Pellumbra.cab"));
  if (oldTemp) {
    ::setenv("TMPDIR", restoredTemp.c_str(), 1);
  } else {
    ::unsetenv("TMPDIR");
  }
  EXPECT_EQ(testing::ReadWholeFile(marker), kInstructions);
  EXPECT_TRUE(ui.Boxes().empty());
}

}  // namespace
}  // namespace pellumbra
