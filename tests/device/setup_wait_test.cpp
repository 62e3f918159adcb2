// Whole runs of the POSIX setup program up to the end of the wait for the
// handheld, with the handheld tool plugging in before or while it waits.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "support/file_contents.h"
#include "support/temp_folder.h"

extern char** environ;

namespace pellumbra {
namespace {

namespace fs = std::filesystem;

pid_t Spawn(std::vector<std::string> arguments, const std::string& output) {
  std::vector<char*> argv;
  for (std::string& argument : arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  pid_t pid = -1;
  if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  return pid;
}

int Wait(pid_t pid) {
  int status = 0;
  if (pid < 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1000;
  return static_cast<int8_t>(WEXITSTATUS(status));
}

struct WaitCase {
  const char* name;
  const char* profile;  // settings of the handheld
  bool plugWhileWaiting;
  int exitCode;
  const char* shown;  // a text the run shows after the licence, or "" for none
};

class SetupWaitTest : public ::testing::TestWithParam<WaitCase> {
 protected:
  testing::TempFolder folder_;
};

TEST_P(SetupWaitTest, EndsAsTheHandheldDecides) {
  const fs::path simulation = folder_.path() / "pc";
  fs::create_directories(simulation);
  setenv("PELLUMBRA_SIMULATION", simulation.c_str(), 1);
  setenv("PELLUMBRA_ANSWERS", (folder_.path() / "answers.txt").c_str(), 1);
  setenv("LANG", "C", 1);
  setenv("TMPDIR", folder_.path().c_str(), 1);
  std::ofstream(folder_.path() / "answers.txt")
      << "dialog 136 press 1\ndialog 102 wait 20\nbox ok\n";
  const fs::path profile = folder_.path() / "handheld.txt";
  std::ofstream(profile) << GetParam().profile;
  const std::string log = (folder_.path() / "handheld.log").string();
  auto plug = [&] {
    EXPECT_EQ(Wait(Spawn({PELLUMBRA_HANDHELD_TOOL, "plug", profile.string()}, log)), 0);
  };

  if (!GetParam().plugWhileWaiting) plug();
  const fs::path output = folder_.path() / "setup.out";
  const pid_t setup = Spawn({PELLUMBRA_SETUP_PROGRAM}, output.string());
  ASSERT_GT(setup, 0);
  if (GetParam().plugWhileWaiting) {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    plug();
  }
  EXPECT_EQ(Wait(setup), GetParam().exitCode);

  const std::string shown = testing::ReadWholeFile(output);
  const std::string afterLicence = shown.substr(std::min(shown.find("> press 1"), shown.size()));
  EXPECT_EQ(afterLicence.find("Please connect"), std::string::npos) << shown;  // never shown
  if (*GetParam().shown)
    EXPECT_NE(afterLicence.find(GetParam().shown), std::string::npos) << shown;
  else
    EXPECT_EQ(afterLicence.find("== "), std::string::npos) << shown;
}

constexpr const char* kMips = "OsVersion=3.0.9348\nProcessorArchitecture=1\nDeviceType=PocketPC\n";
constexpr const char* kUnsupported =
    "Pellumbra(TM) can only be installed on Pocket PC 2002 and newer and SmartPhone 2003 and "
    "newer.";

INSTANTIATE_TEST_SUITE_P(
    Handhelds, SetupWaitTest,
    ::testing::Values(
        WaitCase{"AttachedBeforeTheStart", kMips, false, -1, kUnsupported},
        WaitCase{"PluggedInWhileWaiting", kMips, true, -1, kUnsupported},
        // The Remote API does not start: no message, yet the run has failed.
        WaitCase{
            "RemoteApiFailsToStart",
            "OsVersion=5.1.1700\nProcessorArchitecture=5\nDeviceType=PocketPC\nRemoteApi=fails\n",
            false, -1, ""}),
    [](const auto& paramInfo) { return std::string(paramInfo.param.name); });

}  // namespace
}  // namespace pellumbra
