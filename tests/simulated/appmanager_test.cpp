// The stand-in App Manager as the setup starts it: a child process on an
// instruction file, with the simulated PC in its environment.
#include <gtest/gtest.h>

#include <filesystem>

#include "app/app_manager.h"
#include "simulated/registry_file.h"
#include "support/child_process.h"
#include "support/file_contents.h"
#include "support/temp_folder.h"

namespace pellumbra {
namespace {

namespace fs = std::filesystem;
using testing::ChildResult;
using testing::RunChild;

// The time limit handed to each child process started in these tests.
constexpr auto kLimit = std::chrono::seconds(30);

// Gives each test its own folder: "pc" is the simulated PC, "temp" holds the instruction file and
// the cabinet, and "content" holds the files to pack. The constructor neither plugs a handheld in
// nor makes the cabinet, so a test can leave out either one.
class AppManagerProgramTest : public ::testing::Test {
 protected:
  AppManagerProgramTest() {
    fs::create_directories(folder.path() / "pc");
    fs::create_directories(folder.path() / "temp");
    fs::create_directories(folder.path() / "content");
    // At 50000 bytes the file exceeds the 32768 bytes a cabinet block can hold, so its data must
    // run over more than one block.
    folder.Write("content/Player.exe", std::string(50000, 'p'));
    folder.Write("content/Help.txt", "help text\r\n");
    folder.Write("temp/Pellumbra.ini", AppManagerInstructions("Pellumbra.cab"));
  }

  ChildResult Run(const std::vector<std::string>& args) {
    return RunChild(PELLUMBRA_APPMANAGER_PROGRAM, args,
                    {{"PELLUMBRA_SIMULATION", folder.Path("pc")}}, folder.path().string(), kLimit);
  }
  // Returns void because ASSERT_EQ needs that. A fatal failure leaves only this helper, which is
  // why callers wrap it in ASSERT_NO_FATAL_FAILURE to stop the test as well. The same holds for
  // MakeCabinet.
  void Plug() {
    const ChildResult plugged =
        RunChild(PELLUMBRA_HANDHELD_PROGRAM,
                 {"plug", std::string(PELLUMBRA_HANDHELD_PROFILES) + "/wm5-pocket-pc.txt"},
                 {{"PELLUMBRA_SIMULATION", folder.Path("pc")}}, folder.path().string(), kLimit);
    ASSERT_EQ(plugged.exitCode, 0) << plugged.output;
  }
  // Runs in the content folder so that the files can be given by bare name.
  void MakeCabinet() {
    const ChildResult made =
        RunChild(PELLUMBRA_CABTOOL_PROGRAM,
                 {"create", folder.Path("temp/Pellumbra.cab"), "Player.exe", "Help.txt"}, {},
                 folder.Path("content"), kLimit);
    ASSERT_EQ(made.exitCode, 0) << made.output;
  }
  fs::path Installed() const { return folder.path() / "pc" / "handheld-files"; }
  // The folder must exist, as fs::is_empty throws for a path that does not.
  bool NothingInstalled() const { return fs::is_empty(Installed()); }

  testing::TempFolder folder;
};

TEST_F(AppManagerProgramTest, InstallsEveryFileOfTheCabinetOntoTheHandheld) {
  ASSERT_NO_FATAL_FAILURE(Plug());
  ASSERT_NO_FATAL_FAILURE(MakeCabinet());
  const ChildResult result = Run({folder.Path("temp/Pellumbra.ini")});
  EXPECT_EQ(result.exitCode, 0) << result.output;
  // Compared inside EXPECT_TRUE so that a mismatch does not print two strings of up to 50000
  // characters.
  EXPECT_TRUE(testing::ReadWholeFile(Installed() / "Player.exe") == std::string(50000, 'p'));
  EXPECT_EQ(testing::ReadWholeFile(Installed() / "Help.txt"), "help text\r\n");
  EXPECT_NE(result.output.find("installed Player.exe (50000 bytes)"), std::string::npos)
      << result.output;
  // "help text" has 9 characters, and CR and LF make it 11 bytes.
  EXPECT_NE(result.output.find("installed Help.txt (11 bytes)"), std::string::npos)
      << result.output;
  // The staging folder is gone.
  for (const auto& entry : fs::directory_iterator(folder.path() / "pc"))
    EXPECT_EQ(entry.path().filename().string().find("staging"), std::string::npos) << entry.path();
}

// One way for an installation to fail. The reason is a part of the output to look for, not the
// whole of it.
struct FailureCase {
  const char* name;
  bool plugged;
  enum { Good, Missing, Damaged, Truncated } cabinet;
  const char* instructions;  // nullptr: the setup's own file
  const char* reason;
};

class AppManagerFailureTest : public AppManagerProgramTest,
                              public ::testing::WithParamInterface<FailureCase> {};

TEST_P(AppManagerFailureTest, InstallsNothingAndSaysWhy) {
  const FailureCase& c = GetParam();
  if (c.plugged) {
    ASSERT_NO_FATAL_FAILURE(Plug());
  }
  // Without a handheld plugged in nothing may have made this folder, and the emptiness check at
  // the end needs it.
  fs::create_directories(Installed());
  // A damaged or truncated cabinet starts out as a good one and is spoilt in the next steps, so
  // only the Missing case skips making it.
  if (c.cabinet != FailureCase::Missing) {
    ASSERT_NO_FATAL_FAILURE(MakeCabinet());
  }
  const std::string cabinet = folder.Path("temp/Pellumbra.cab");
  // The text starts with the cabinet signature but is only 16 bytes long, less than the 36-byte
  // header, so looking at the signature alone is not enough to refuse it.
  if (c.cabinet == FailureCase::Damaged) folder.Write("temp/Pellumbra.cab", "MSCF and no more");
  // The cabinet must be longer than 100 bytes, because the subtraction is unsigned. The start of
  // the file stays intact and only its end is lost.
  if (c.cabinet == FailureCase::Truncated) fs::resize_file(cabinet, fs::file_size(cabinet) - 100);
  // Replaces the instruction file the fixture's constructor wrote; with nullptr that one stays.
  if (c.instructions) folder.Write("temp/Pellumbra.ini", c.instructions);
  const ChildResult result = Run({folder.Path("temp/Pellumbra.ini")});
  EXPECT_EQ(result.exitCode, 1);
  EXPECT_NE(result.output.find(c.reason), std::string::npos) << result.output;
  EXPECT_TRUE(NothingInstalled());
}

// Each case spoils one thing and keeps the rest in order. NoHandheld has a good cabinet, for
// instance, so the absent handheld is the only reason left for refusing.
INSTANTIATE_TEST_SUITE_P(
    Cases, AppManagerFailureTest,
    ::testing::Values(
        FailureCase{"NoHandheld", false, FailureCase::Good, nullptr, "no handheld is connected"},
        FailureCase{"MissingCabinet", true, FailureCase::Missing, nullptr,
                    "Pellumbra.cab: the cabinet is missing"},
        FailureCase{"NotACabinet", true, FailureCase::Damaged, nullptr, "cannot unpack it"},
        FailureCase{"TruncatedCabinet", true, FailureCase::Truncated, nullptr, "cannot unpack it"},
        FailureCase{"NoCabinetListed", true, FailureCase::Good,
                    "[CEAppManager]\r\nComponent = Pellumbra\r\n[Pellumbra]\r\n",
                    "lists no CabFiles"}),
    [](const auto& paramInfo) { return std::string(paramInfo.param.name); });

// No handheld is plugged in here either, yet the message has to be about the unreadable file.
TEST_F(AppManagerProgramTest, AMissingInstructionFileIsReported) {
  const ChildResult result = Run({folder.Path("temp/none.ini")});
  EXPECT_EQ(result.exitCode, 1);
  EXPECT_NE(result.output.find("cannot read the instruction file"), std::string::npos);
}

TEST_F(AppManagerProgramTest, RegistersItselfInAppPaths) {
  const ChildResult result = Run({"--register"});
  ASSERT_EQ(result.exitCode, 0) << result.output;
  // Opens the simulated PC's registry file after the child has ended, so the test sees what the
  // program really saved.
  RegistryFile registry(folder.Path("pc/registry.txt"));
  auto key = registry.OpenKey(RegistryHive::LocalMachine, kAppManagerKey);
  ASSERT_TRUE(key);
  uint8_t buffer[260];
  // The size goes in as the buffer's capacity, 260 bytes here.
  uint32_t type = 0, size = sizeof buffer;
  // The empty name asks for the key's default value, which is where App Paths keeps a program's
  // path.
  ASSERT_EQ(key->QueryValue("", type, buffer, size), kRegSuccess);
  EXPECT_EQ(type, kRegString);
  // The buffer is read as a C string, so the stored value must end in a zero. The expected path is
  // made canonical, that is absolute and free of symbolic links.
  EXPECT_EQ(fs::path(reinterpret_cast<const char*>(buffer)),
            fs::canonical(PELLUMBRA_APPMANAGER_PROGRAM));
}

}  // namespace
}  // namespace pellumbra
