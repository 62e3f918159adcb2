// Whole setup runs over a table: a handheld profile and the user's scripted
// answers in, the exit code, the package fetched, the instruction file and
// the files on the handheld out.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <thread>

#include "app/app_manager.h"
#include "app/setup_flow.h"
#include "tools/download-server/download_server.h"
#include "simulated/registry_file.h"
#include "support/child_process.h"
#include "support/file_contents.h"
#include "support/temp_folder.h"

namespace pellumbra {
namespace {

namespace fs = std::filesystem;
using testing::ChildResult;
using testing::ReadWholeFile;
using testing::RunChild;

constexpr auto kRunLimit = std::chrono::seconds(120);
constexpr auto kPortPatience = std::chrono::seconds(90);
constexpr const char* kModelPackagePath = "/Localized/QK_InstallMediaKit.cab";

// What the run finds on the simulated PC beyond a plugged-in handheld and a
// registered App Manager.
enum class Setting {
  Ready,
  NoAppManager,            // App Paths has no CEAPPMGR.EXE entry
  MissingAppManager,       // the entry names a file that does not exist
  InstructionFileBlocked,  // a folder stands where the instruction file goes
  TemporaryFolderTooLong,  // the temporary folder does not fit the path buffer
  SlowServer,              // the package trickles in, so a cancel comes in time
  DamagedPackage,          // the server sends a package that is not a cabinet
  NoModelPackage,          // the server has no model package
};

struct SetupRun {
  const char* name;
  const char* profile;  // plugged in before the start; nullptr: no handheld
  std::vector<std::string> answers;
  int exitCode;
  std::vector<std::string> fetched;  // paths asked of the server, in order
  bool instructionFile;              // the hand-off wrote its file
  const char* installed;             // the package now on the handheld; nullptr: none
  Setting setting = Setting::Ready;
  const char* language = "en_US.UTF-8";
  const char* shows = nullptr;  // a text the run shows, such as a message box's
};

std::ostream& operator<<(std::ostream& out, const SetupRun& run) { return out << run.name; }

class SetupRunTest : public ::testing::TestWithParam<SetupRun> {
 protected:
  static void SetUpTestSuite() {
    tree_ = new testing::TempFolder();
    fs::copy(PELLUMBRA_PACKAGE_TREE, tree_->path(), fs::copy_options::recursive);
    // The port lies in the system's range for outgoing connections: a test's
    // client may hold it for a while after closing (TIME_WAIT), so wait.
    const auto deadline = std::chrono::steady_clock::now() + kPortPatience;
    for (;;) {
      server_ = new DownloadServer(tree_->path());
      if (server_->Start(PELLUMBRA_E2E_PORT)) break;
      delete server_;
      server_ = nullptr;
      ASSERT_LT(std::chrono::steady_clock::now(), deadline)
          << "port " << PELLUMBRA_E2E_PORT << " of the download base is taken";
      std::this_thread::sleep_for(std::chrono::milliseconds(250));
    }
  }
  static void TearDownTestSuite() {
    delete server_;
    delete tree_;
  }

  void SetUp() override {
    simulation_ = pc_.Path("pc");
    temp_ = pc_.Path("temp");
    fs::create_directories(simulation_);
    fs::create_directories(temp_);
    fs::create_directories(pc_.Path("work"));
    server_->ClearRequests();
    server_->SetRate(0);
  }

  std::map<std::string, std::string> Environment() const {
    return {{"PELLUMBRA_SIMULATION", simulation_},
            {"TMPDIR", temp_},
            {"XDG_RUNTIME_DIR", ""},
            {"PELLUMBRA_ANSWERS", pc_.Path("answers.txt")},
            {"LANG", language_},
            {"LC_ALL", language_},
            {"LC_MESSAGES", language_}};
  }

  void Tool(const std::string& program, const std::vector<std::string>& args) {
    const ChildResult result =
        RunChild(program, args, Environment(), pc_.Path("work"), std::chrono::seconds(30));
    ASSERT_EQ(result.exitCode, 0) << program << ": " << result.output;
  }

  // Damages or removes a served file for one run; the original is put back
  // after it.
  void ChangeServedFile(const std::string& path, std::optional<std::string> bytes) {
    const fs::path file = tree_->path() / path.substr(1);
    changed_ = {file, ReadWholeFile(file)};
    if (bytes) {
      std::ofstream(file, std::ios::binary | std::ios::trunc) << *bytes;
    } else {
      fs::remove(file);
    }
  }
  void TearDown() override {
    if (changed_) std::ofstream(changed_->first, std::ios::binary) << changed_->second;
  }

  void Arrange(const SetupRun& run) {
    Tool(PELLUMBRA_APPMANAGER_PROGRAM, {"--register"});
    if (run.profile) {
      Tool(PELLUMBRA_HANDHELD_PROGRAM,
           {"plug", std::string(PELLUMBRA_HANDHELD_PROFILES) + "/" + run.profile + ".txt"});
    }
    {
      std::ofstream answers(pc_.Path("answers.txt"));
      for (const std::string& line : run.answers) answers << line << "\n";
    }
    RegistryFile registry(simulation_ + "/registry.txt");
    switch (run.setting) {
      case Setting::Ready:
        break;
      case Setting::NoAppManager:
        registry.DeleteKey(RegistryHive::LocalMachine, kAppManagerKey);
        ASSERT_TRUE(registry.Save());
        break;
      case Setting::MissingAppManager:
        registry.SetString(RegistryHive::LocalMachine, kAppManagerKey, "",
                           pc_.Path("no such folder/CEAPPMGR.EXE"));
        ASSERT_TRUE(registry.Save());
        break;
      case Setting::InstructionFileBlocked:
        fs::create_directories(DownloadFolder() / kInstructionFileName);
        fs::permissions(DownloadFolder(), fs::perms::owner_all);
        break;
      case Setting::TemporaryFolderTooLong:
        temp_ = pc_.Path(std::string(260, 't'));
        break;
      case Setting::SlowServer:
        server_->SetRate(64 * 1024);
        break;
      case Setting::DamagedPackage:
        ChangeServedFile(run.fetched.back(), "not a cabinet at all");
        break;
      case Setting::NoModelPackage:
        ChangeServedFile(kModelPackagePath, std::nullopt);
        break;
    }
  }

  // Where the run leaves the package and the instruction file: the user's
  // own folder in the temporary folder.
  fs::path DownloadFolder() const {
    return fs::path(temp_) / ("pellumbra-setup-" + std::to_string(::geteuid()));
  }

  // The handheld's files, by name, with their bytes.
  std::map<std::string, std::string> HandheldFiles() const {
    std::map<std::string, std::string> files;
    const fs::path folder = fs::path(simulation_) / "handheld-files";
    if (!fs::exists(folder)) return files;
    for (const auto& entry : fs::recursive_directory_iterator(folder))
      if (entry.is_regular_file())
        files[fs::relative(entry.path(), folder).generic_string()] = ReadWholeFile(entry.path());
    return files;
  }

  testing::TempFolder pc_;
  std::string simulation_;
  std::string temp_;
  std::string language_ = "en_US.UTF-8";
  std::optional<std::pair<fs::path, std::string>> changed_;
  static inline testing::TempFolder* tree_ = nullptr;
  static inline DownloadServer* server_ = nullptr;
};

TEST_P(SetupRunTest, EndsAsTheUserAndTheHandheldDecide) {
  const SetupRun& run = GetParam();
  ASSERT_NO_FATAL_FAILURE(Arrange(run));
  language_ = run.language;
  const ChildResult result =
      RunChild(PELLUMBRA_SETUP_PROGRAM, {}, Environment(), pc_.Path("work"), kRunLimit);
  SCOPED_TRACE("output of the run:\n" + result.output);
  ASSERT_FALSE(result.timedOut);

  EXPECT_EQ(result.exitCode, run.exitCode);
  if (run.shows) {
    EXPECT_NE(result.output.find(run.shows), std::string::npos) << run.shows;
  }
  EXPECT_EQ(server_->Requests(), run.fetched);

  const fs::path downloads = DownloadFolder();
  const fs::path instructionFile = downloads / kInstructionFileName;
  if (run.instructionFile) {
    EXPECT_EQ(ReadWholeFile(instructionFile), AppManagerInstructions(kPackageFileName));
    // The package stays beside it, as the server sent it.
    EXPECT_TRUE(ReadWholeFile(downloads / kPackageFileName) ==
                ReadWholeFile(tree_->path() / run.fetched.back().substr(1)))
        << "the package in the temporary folder is not what the server sent";
  } else {
    std::error_code noFolder;
    EXPECT_FALSE(fs::is_regular_file(instructionFile, noFolder));
  }

  const auto files = HandheldFiles();
  if (run.installed) {
    ASSERT_EQ(files.size(), 2u);
    EXPECT_EQ(files.at("Pellumbra.exe").size(), 1024u * 1024u);
    EXPECT_NE(files.at("ReadMe.txt").find(std::string("Served as: ") + run.installed + "\r\n"),
              std::string::npos)
        << files.at("ReadMe.txt");
  } else {
    EXPECT_TRUE(files.empty());
  }
}

// Answers of the scripted user.
const std::string kAccept = "dialog 136 press 1";
const std::string kAwaitHandheld = "dialog 102 wait";
const std::string kAwaitDownload = "dialog 106 wait";
const std::string kOk = "box ok";
std::string Model(int row) { return "dialog 105 select 1004 " + std::to_string(row) + " press 1"; }
const std::string kPocketPcArm = "dialog 107 click 1002 click 1007 press 1";
const std::string kPocketPcMips = "dialog 107 click 1002 click 1008 press 1";
const std::string kSmartphone = "dialog 107 click 1003 press 1";

// Package paths as the package table gives them.
constexpr const char* kPpc = "/webinstall/PocketPC/Pellumbra_PPC.CAB";
constexpr const char* kPpcGerman = "/webinstall/PocketPC/Pellumbra_PPC_GRE.CAB";
constexpr const char* kTreo = "/webinstall/PocketPC/PellumbraTreoPocketPC.cab";
constexpr const char* kWm5Ppc = "/webinstall/PocketPC/Pellumbra_PPC_WM5.CAB";
constexpr const char* kWm5PpcFrench = "/webinstall/PocketPC/Pellumbra_PPC_WM5_FRE.CAB";
constexpr const char* kWm5Sp = "/webinstall/SP/PBSmartphone_WM5.CAB";
constexpr const char* kSp = "/webinstall/SP/PellumbraSP.CAB";
constexpr const char* kSpVerizon = "/webinstall/SP/PellumbraSPVZW.CAB";
constexpr const char* kSpSprint = "/webinstall/SP/PellumbraSPSprintSamsung.CAB";
constexpr const char* kSpMpx220 = "/webinstall/SP/PellumbraSPMPx220.CAB";
constexpr const char* kMotoQ = "/webinstall/SP/VantrelMotoQ.cab";
// The model list comes from the model package once a run needs it.
constexpr const char* kModels = kModelPackagePath;

const std::vector<std::string> kInstallRun = {kAccept, kAwaitHandheld, kAwaitDownload};
std::vector<std::string> Then(std::vector<std::string> first,
                              const std::vector<std::string>& more) {
  first.insert(first.end(), more.begin(), more.end());
  return first;
}
const std::vector<std::string> kAsked = {kAccept, kAwaitHandheld};
// The model list is fetched before the first question.
const std::vector<std::string> kModelsFetched = {kAccept, kAwaitHandheld, kAwaitDownload};

INSTANTIATE_TEST_SUITE_P(
    Runs, SetupRunTest,
    ::testing::Values(
        // Each ready handheld, answered so that it gets its package.
        SetupRun{"Wm5PocketPc", "wm5-pocket-pc", kInstallRun, 0, {kWm5Ppc}, true, kWm5Ppc},
        SetupRun{"PocketPc2003", "pocket-pc-2003-arm", kInstallRun, 0, {kPpc}, true, kPpc},
        SetupRun{"TreoPocketPc2003", "treo-pocket-pc-2003", kInstallRun, 0, {kTreo}, true, kTreo},
        SetupRun{"Wm5Smartphone", "wm5-smartphone", kInstallRun, 0, {kWm5Sp}, true, kWm5Sp},
        // The model package's English rows: Audiovox, Verizon, Sprint, MPx220, Motorola Q.
        SetupRun{"Smartphone2003Audiovox",
                 "smartphone-2003",
                 Then(kModelsFetched, {Model(0), kAwaitDownload}),
                 0,
                 {kModels, kSp},
                 true,
                 kSp},
        SetupRun{"Smartphone2003Verizon",
                 "smartphone-2003",
                 Then(kModelsFetched, {Model(1), kAwaitDownload}),
                 0,
                 {kModels, kSpVerizon},
                 true,
                 kSpVerizon},
        SetupRun{"Smartphone2003Sprint",
                 "smartphone-2003",
                 Then(kModelsFetched, {Model(2), kAwaitDownload}),
                 0,
                 {kModels, kSpSprint},
                 true,
                 kSpSprint},
        SetupRun{"Smartphone2003Mpx220",
                 "smartphone-2003",
                 Then(kModelsFetched, {Model(3), kAwaitDownload}),
                 0,
                 {kModels, kSpMpx220},
                 true,
                 kSpMpx220},
        SetupRun{"Smartphone2003MotorolaQ",
                 "smartphone-2003",
                 Then(kModelsFetched, {Model(4), kAwaitDownload}),
                 0,
                 {kModels, kMotoQ},
                 true,
                 kMotoQ},
        // Without the model package (its error page shown) the built-in rows
        // are offered: Audiovox, Samsung, SP-i600, Motorola, other phones.
        SetupRun{"NoModelPackageBuiltInSpI600",
                 "smartphone-2003",
                 Then(kModelsFetched, {kOk, Model(2), kAwaitDownload}),
                 0,
                 {kModels, kSpSprint},
                 true,
                 kSpSprint,
                 Setting::NoModelPackage,
                 "en_US.UTF-8",
                 "Not Found"},
        // The German rows: Audiovox, MPx220, other phones.
        SetupRun{"GermanSmartphone2003Mpx220",
                 "smartphone-2003",
                 Then(kModelsFetched, {Model(1), kAwaitDownload}),
                 0,
                 {kModels, kSpMpx220},
                 true,
                 kSpMpx220,
                 Setting::Ready,
                 "de_DE.UTF-8"},
        SetupRun{"UnknownTypeNamedPocketPcArm",
                 "unknown-type",
                 Then(kModelsFetched, {kPocketPcArm, kAwaitDownload}),
                 0,
                 {kModels, kPpc},
                 true,
                 kPpc},
        // The model list fetched for the first question serves the second.
        SetupRun{"UnknownTypeNamedSmartphone",
                 "unknown-type",
                 Then(kModelsFetched, {kSmartphone, Model(2), kAwaitDownload}),
                 0,
                 {kModels, kSpSprint},
                 true,
                 kSpSprint},
        SetupRun{"GermanPocketPc2003",
                 "pocket-pc-2003-arm",
                 kInstallRun,
                 0,
                 {kPpcGerman},
                 true,
                 kPpcGerman,
                 Setting::Ready,
                 "de_DE.UTF-8"},
        SetupRun{"FrenchWm5PocketPc",
                 "wm5-pocket-pc",
                 kInstallRun,
                 0,
                 {kWm5PpcFrench},
                 true,
                 kWm5PpcFrench,
                 Setting::Ready,
                 "fr_FR.UTF-8"},

        // The user stops the run.
        SetupRun{
            "LicenceDeclined", "wm5-pocket-pc", {"dialog 136 press 2"}, -1, {}, false, nullptr},
        SetupRun{"LicenceEscaped", "wm5-pocket-pc", {"dialog 136 esc"}, -1, {}, false, nullptr},
        SetupRun{"WaitForTheHandheldCancelled",
                 nullptr,
                 {kAccept, "dialog 102 press 2"},
                 0,
                 {},
                 false,
                 nullptr},
        SetupRun{"ModelQuestionCancelled",
                 "smartphone-2003",
                 Then(kModelsFetched, {"dialog 105 esc"}),
                 -1,
                 {kModels},
                 false,
                 nullptr},
        SetupRun{"NoModelChosen",
                 "smartphone-2003",
                 Then(kModelsFetched, {Model(-1)}),
                 -1,
                 {kModels},
                 false,
                 nullptr},
        SetupRun{"DeviceTypeQuestionCancelled",
                 "unknown-type",
                 Then(kModelsFetched, {"dialog 107 esc"}),
                 -1,
                 {kModels},
                 false,
                 nullptr},
        SetupRun{"DownloadCancelled",
                 "wm5-pocket-pc",
                 Then(kAsked, {"dialog 106 after 1 press 2", "box yes"}),
                 -1,
                 {kWm5Ppc},
                 false,
                 nullptr,
                 Setting::SlowServer},

        // Handhelds that get no package.
        SetupRun{"MipsPocketPcRefused",
                 "mips-pocket-pc-2000",
                 Then(kAsked, {kOk}),
                 -1,
                 {},
                 false,
                 nullptr,
                 Setting::Ready,
                 "en_US.UTF-8",
                 "Pellumbra(TM) can only be installed on Pocket PC 2002 and newer"},
        SetupRun{"UnknownTypeNamedMipsRefused",
                 "unknown-type",
                 Then(kModelsFetched, {kPocketPcMips, kOk}),
                 -1,
                 {kModels},
                 false,
                 nullptr,
                 Setting::Ready,
                 "en_US.UTF-8",
                 "Pellumbra(TM) can only be installed on Pocket PC 2002 and newer"},
        // Row 97 has no German text: the question comes back until it is cancelled.
        SetupRun{"GermanTreoAskedUntilCancelled",
                 "treo-pocket-pc-2003",
                 Then(kModelsFetched, {kPocketPcArm, kPocketPcArm, "dialog 107 esc"}),
                 -1,
                 {kModels},
                 false,
                 nullptr,
                 Setting::Ready,
                 "de_DE.UTF-8"},

        // The hand-off fails: its message is shown and the run ends with -1.
        SetupRun{"AppManagerNotRegistered",
                 "wm5-pocket-pc",
                 Then(kInstallRun, {kOk}),
                 -1,
                 {kWm5Ppc},
                 false,
                 nullptr,
                 Setting::NoAppManager,
                 "en_US.UTF-8",
                 "Cannot find CE Application Manager path in registry."},
        SetupRun{"AppManagerMissing",
                 "wm5-pocket-pc",
                 Then(kInstallRun, {kOk}),
                 -1,
                 {kWm5Ppc},
                 true,
                 nullptr,
                 Setting::MissingAppManager,
                 "en_US.UTF-8",
                 "CEAPPMGR.EXE'. Error 2. "},
        SetupRun{"InstructionFileNotCreatable",
                 "wm5-pocket-pc",
                 Then(kInstallRun, {kOk}),
                 -1,
                 {kWm5Ppc},
                 false,
                 nullptr,
                 Setting::InstructionFileBlocked,
                 "en_US.UTF-8",
                 "Pellumbra.ini. Error 80. "},
        // The App Manager's own failure is its own: the hand-off took place.
        SetupRun{"DamagedPackage",
                 "wm5-pocket-pc",
                 kInstallRun,
                 0,
                 {kWm5Ppc},
                 true,
                 nullptr,
                 Setting::DamagedPackage,
                 "en_US.UTF-8",
                 "cannot unpack it"},
        // Without a usable temporary folder the run stops before it starts.
        SetupRun{"TemporaryFolderTooLong",
                 "wm5-pocket-pc",
                 {kOk},
                 -1,
                 {},
                 false,
                 nullptr,
                 Setting::TemporaryFolderTooLong,
                 "en_US.UTF-8",
                 "Error 206. "}),
    [](const auto& paramInfo) { return std::string(paramInfo.param.name); });

}  // namespace
}  // namespace pellumbra
