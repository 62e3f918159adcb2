// The watcher over the POSIX build's simulated link, with the handheld tool
// run as a separate process, as a user plugs the handheld in while the setup
// program waits.
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "device/connection_watcher.h"
#include "simulated/registry_file.h"
#include "simulated/simulated_device_link.h"
#include "simulated/simulated_handheld.h"
#include "support/fake_platform.h"
#include "support/fake_window.h"
#include "support/temp_folder.h"

// POSIX leaves this declaration to the program. It hands the child the current environment,
// including the variable the fixture sets.
extern char** environ;

namespace pellumbra {
namespace {

namespace fs = std::filesystem;
using testing::FakeSystem;
using testing::FakeUserInterface;
using testing::FakeWindow;
using testing::TableResources;

// Runs the handheld tool; its exit code.
int Handheld(std::vector<std::string> arguments) {
  // The program's path goes in before the pointers are collected, since growing the vector later
  // would leave them dangling.
  arguments.insert(arguments.begin(), PELLUMBRA_HANDHELD_TOOL);
  std::vector<char*> argv;
  for (std::string& argument : arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);
  pid_t pid;
  // posix_spawn does not search PATH, so the tool must be given by its path. A result of -1 stands
  // for a child that did not start or did not exit normally, which no exit code can be mistaken
  // for.
  if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return -1;
  int status = 0;
  if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

std::string Profile(const std::string& name) {
  return std::string(PELLUMBRA_HANDHELD_PROFILES) + "/" + name + ".txt";
}

// Connects a real ConnectionWatcher and SimulatedDeviceLink to a fake window and user interface.
// Nothing moves by itself on the dialog's side: RunFor has to pump the tasks and messages. The
// handheld's state passes between the tool and the link through the simulated PC's folder.
class SimulatedLinkTest : public ::testing::Test {
 protected:
  SimulatedLinkTest() {
    // Tells the handheld tool, which inherits the environment, where this test's simulated PC is.
    // It has to be set before the first Handheld call.
    setenv("PELLUMBRA_SIMULATION", folder_.c_str(), 1);
    window_.texts[kTitleControl] = "%s Setup";
  }

  // The dialog's message loop: runs the notifications the connection manager
  // posts and the commands the watcher posts, until the dialog ends or the
  // time is up.
  bool RunFor(std::chrono::milliseconds limit) {
    // The steady clock keeps the limit right even if the system time is changed meanwhile.
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!window_.ended && std::chrono::steady_clock::now() < end) {
      // Tasks run before messages, so a command that a notification posts is delivered in the same
      // round.
      ui_.RunUiTasks();
      window_.DispatchAll();
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return window_.ended;
  }
  void Start() {
    // The watcher must be attached before Init, or the window would have nobody to pass its
    // initialization to.
    window_.Attach(&watcher_);
    window_.Init();
  }
  DeviceProfile ReadProfile(bool expectRead = true) {
    RegistryFile registry(RegistryFile::DefaultPath());
    DeviceProfile profile;
    // EXPECT_EQ is used because ASSERT_EQ cannot stand in a function that returns a value. When
    // the read is expected to fail, the caller can ignore the returned profile.
    EXPECT_EQ(watcher_.ReadDeviceProfile(registry, profile), expectRead);
    return profile;
  }

  // The members below depend on the order of declaration: the folder and the user interface come
  // before the link, and the texts and the link before the watcher, which refers to both.
  // Destruction runs the other way round, so the watcher goes first.
  testing::TempFolder temp_;  // one simulated PC a test
  const fs::path folder_ = temp_.path();
  FakeUserInterface ui_;
  TableResources resources_;
  FakeSystem system_;
  Texts texts_{resources_, ui_, system_};
  SimulatedDeviceLink link_{ui_, folder_.string()};
  FakeWindow window_;
  ConnectionWatcher watcher_{texts_, link_};
};

constexpr std::chrono::seconds kPatience{
    10};  // a loaded machine may be slow; nothing waits this long when it works
// Three polling intervals, long enough for the link to have looked at least once, so that "nothing
// happened" means something.
constexpr std::chrono::milliseconds kQuiet{3 * SimulatedDeviceLink::kPollMilliseconds};

TEST_F(SimulatedLinkTest, HandheldPluggedInWhileTheWatcherWaits) {
  Start();
  EXPECT_FALSE(RunFor(kQuiet));  // no handheld yet
  // The fake window's timers are fired by hand, which spares the test the real delay before the
  // dialog shows.
  window_.FireTimer(ConnectionWatcher::kShowTimer);
  EXPECT_TRUE(window_.visible);

  ASSERT_EQ(Handheld({"plug", Profile("wm5-pocket-pc")}), 0);
  ASSERT_TRUE(RunFor(kPatience));
  EXPECT_EQ(window_.result, ResultOfButton(ConnectionWatcher::kConnectedCommand));
  // By the time the dialog ends, the watcher must have withdrawn its sink from the connection
  // manager.
  EXPECT_EQ(watcher_.SinkReferenceCount(), 0);

  const DeviceProfile profile = ReadProfile();
  EXPECT_EQ(profile.systemInfo.wProcessorArchitecture, kArchitectureArm);
  EXPECT_EQ(profile.osVersion.dwOSVersionInfoSize, 276u);
  EXPECT_EQ(profile.osVersion.dwMajorVersion, 5u);
  EXPECT_EQ(profile.osVersion.dwMinorVersion, 1u);
  EXPECT_EQ(profile.osVersion.dwBuildNumber, 1700u);
  EXPECT_EQ(profile.platform, DevicePlatform::PocketPc);
  EXPECT_EQ(profile.oemText, "Vendor WM5 Pocket PC");

  const auto attached = AttachedHandheld(folder_.string());
  ASSERT_TRUE(attached);
  // The tool has put the installation folder inside the simulated PC and recorded its path in the
  // handheld's state.
  EXPECT_EQ(attached->installedFiles, (folder_ / "handheld-files").string());
  EXPECT_TRUE(fs::is_directory(attached->installedFiles));
}

TEST_F(SimulatedLinkTest, UnplugReportsTheDisconnectionAndWaitingGoesOn) {
  ASSERT_EQ(Handheld({"plug", Profile("smartphone-2003")}), 0);
  // A sink that counts what the connection manager tells it.
  struct CountingSink : IDccManSink {
    HResult PELLUMBRA_STDCALL QueryInterface(const Guid&, void**) override { return kENoInterface; }
    // The count is only kept for checking. The sink lives on the stack, so Release must not delete
    // it even at zero.
    uint32_t PELLUMBRA_STDCALL AddRef() override { return ++references; }
    uint32_t PELLUMBRA_STDCALL Release() override { return --references; }
    HResult PELLUMBRA_STDCALL OnLogIpAddr(uint32_t) override { return ++connections, kSOk; }
    HResult PELLUMBRA_STDCALL OnLogTerminated() override { return kSOk; }
    HResult PELLUMBRA_STDCALL OnLogActive() override { return kSOk; }
    HResult PELLUMBRA_STDCALL OnLogInactive() override { return kSOk; }
    HResult PELLUMBRA_STDCALL OnLogAnswered() override { return kSOk; }
    HResult PELLUMBRA_STDCALL OnLogListen() override { return kSOk; }
    HResult PELLUMBRA_STDCALL OnLogDisconnection() override { return ++disconnections, kSOk; }
    HResult PELLUMBRA_STDCALL OnLogError() override { return kSOk; }
    uint32_t references = 0;
    int connections = 0;
    int disconnections = 0;
  } sink;
  IDccMan* manager = nullptr;
  ASSERT_EQ(link_.CreateConnectionManager(manager), kSOk);
  uint32_t cookie = 0;
  const fs::path waiting = WaitingForHandheldPath(folder_.string());
  // The marker file exists only while a sink is advised: it is absent before Advise and gone again
  // after Unadvise.
  EXPECT_FALSE(fs::exists(waiting));
  ASSERT_EQ(manager->Advise(&sink, &cookie), kSOk);
  EXPECT_TRUE(fs::exists(waiting));  // a program waits: the demo plugs in after a while
  EXPECT_EQ(sink.references, 1u);
  EXPECT_EQ(manager->Advise(&sink, &cookie), static_cast<HResult>(0x80040201));  // one sink only

  // Pumps the notifications until the count reaches the value or the patience runs out. The count
  // is taken by reference, so the loop sees the sink change it. The final test is for equality, so
  // a notification delivered too often fails as well.
  auto waitFor = [this](const int& count, int value) {
    const auto end = std::chrono::steady_clock::now() + kPatience;
    while (count < value && std::chrono::steady_clock::now() < end) {
      ui_.RunUiTasks();
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return count == value;
  };
  EXPECT_TRUE(waitFor(sink.connections, 1));  // already attached when advised
  ASSERT_EQ(Handheld({"unplug"}), 0);
  EXPECT_TRUE(waitFor(sink.disconnections, 1));
  ASSERT_EQ(Handheld({"plug", Profile("smartphone-2003")}), 0);
  EXPECT_TRUE(waitFor(sink.connections, 2));

  // Notifications still queued when the sink is unadvised reach nobody.
  ASSERT_EQ(Handheld({"unplug"}), 0);
  // Sleeps without running the UI tasks, so the link can notice the unplugging while its
  // notification stays queued. Running the tasks here would deliver it and defeat the test.
  std::this_thread::sleep_for(kQuiet);
  EXPECT_EQ(manager->Unadvise(cookie), kSOk);
  EXPECT_FALSE(fs::exists(waiting));
  // The cookie is spent after the first Unadvise, so using it again must fail.
  EXPECT_EQ(manager->Unadvise(cookie), static_cast<HResult>(0x80040200));
  ui_.RunUiTasks();
  // Still 1, from the first unplugging, although the queued tasks have just been run.
  EXPECT_EQ(sink.disconnections, 1);
  EXPECT_EQ(sink.references, 0u);
  // Zero shows that this was the last reference to the manager and that the advised sink left none
  // behind.
  EXPECT_EQ(manager->Release(), 0u);
}

// What one of the profile files is expected to look like once the watcher has read it through the
// link. The name is also the file's name without its extension.
struct ShippedProfile {
  const char* name;
  uint16_t architecture;
  uint32_t major;
  uint32_t minor;
  DevicePlatform platform;
  const char* oemText;
};

class ShippedProfileTest : public SimulatedLinkTest,
                           public ::testing::WithParamInterface<ShippedProfile> {};

TEST_P(ShippedProfileTest, ConnectsAsTheHandheldItDescribes) {
  // Plugged in before the dialog starts, the reverse of the waiting test, so the watcher finds the
  // handheld without ever showing the window.
  ASSERT_EQ(Handheld({"plug", Profile(GetParam().name)}), 0);
  Start();
  ASSERT_TRUE(RunFor(kPatience));
  EXPECT_EQ(window_.result, ResultOfButton(ConnectionWatcher::kConnectedCommand));
  EXPECT_FALSE(window_.visible);  // already attached: never shown
  const DeviceProfile profile = ReadProfile();
  EXPECT_EQ(profile.systemInfo.wProcessorArchitecture, GetParam().architecture);
  EXPECT_EQ(profile.osVersion.dwMajorVersion, GetParam().major);
  EXPECT_EQ(profile.osVersion.dwMinorVersion, GetParam().minor);
  EXPECT_EQ(profile.platform, GetParam().platform);
  EXPECT_EQ(profile.oemText, GetParam().oemText);
}

// All but one of these are architecture 5. The unknown-type profile checks that a handheld with an
// unrecognized type still connects, with an empty maker's text.
INSTANTIATE_TEST_SUITE_P(
    Profiles, ShippedProfileTest,
    ::testing::Values(
        ShippedProfile{"pocket-pc-2003-arm", 5, 4, 20, DevicePlatform::PocketPc,
                       "Vendor PPC2003 ARM"},
        ShippedProfile{"treo-pocket-pc-2003", 5, 4, 21, DevicePlatform::PocketPc, "Palm Treo"},
        ShippedProfile{"wm5-pocket-pc", 5, 5, 1, DevicePlatform::PocketPc, "Vendor WM5 Pocket PC"},
        ShippedProfile{"smartphone-2003", 5, 4, 21, DevicePlatform::Smartphone,
                       "Vendor Smartphone 2003"},
        ShippedProfile{"wm5-smartphone", 5, 5, 1, DevicePlatform::Smartphone,
                       "Vendor WM5 Smartphone"},
        ShippedProfile{"mips-pocket-pc-2000", 1, 3, 0, DevicePlatform::PocketPc,
                       "Vendor PPC2000 MIPS"},
        ShippedProfile{"unknown-type", 5, 4, 20, DevicePlatform::Unknown, ""}),
    [](const auto& paramInfo) {
      std::string name = paramInfo.param.name;
      // Test names may not contain hyphens, so "wm5-pocket-pc" becomes "wm5pocketpc".
      std::erase(name, '-');
      return name;
    });

struct RemoteApiCase {
  const char* name;
  const char* setting;
};

// Covers the two ways the remote API can let the watcher down: its start fails at once, or the
// wait for it is abandoned.
class SimulatedRemoteApiFailureTest : public SimulatedLinkTest,
                                      public ::testing::WithParamInterface<RemoteApiCase> {};

TEST_P(SimulatedRemoteApiFailureTest, EndsCancelledAndSaysWhy) {
  const fs::path profile = folder_ / "profile.txt";
  // The stream is a temporary, so it is flushed and closed at the end of the statement, before the
  // tool reads the file.
  std::ofstream(profile) << "OsVersion=4.20.1081\nProcessorArchitecture=5\nDeviceType=PocketPC\n"
                         << "RemoteApi=" << GetParam().setting << "\n";
  ASSERT_EQ(Handheld({"plug", profile.string()}), 0);
  Start();
  ASSERT_TRUE(RunFor(kPatience));
  // The dialog ends as if cancelled. The failure flag tells this from a user's cancelling, and no
  // message box has been shown by then.
  EXPECT_EQ(window_.result, ResultOfButton(ConnectionWatcher::kCancelCommand));
  EXPECT_TRUE(watcher_.RemoteApiFailedToStart());
  EXPECT_TRUE(ui_.Boxes().empty());
  // Reading the profile still succeeds, but the architecture stays 0, as the remote API never
  // supplied it.
  EXPECT_EQ(ReadProfile().systemInfo.wProcessorArchitecture, 0);
}

INSTANTIATE_TEST_SUITE_P(Settings, SimulatedRemoteApiFailureTest,
                         ::testing::Values(RemoteApiCase{"InitFails", "fails"},
                                           RemoteApiCase{"WaitAbandoned", "abandons"}),
                         [](const auto& paramInfo) { return std::string(paramInfo.param.name); });

TEST_F(SimulatedLinkTest, ActiveSyncNeverRanForThisUser) {
  // Plugged in without the tool, so ActiveSync's key was never written.
  HandheldProfile handheld;
  // Writes the state file directly, which is enough for the link to see a handheld. The connection
  // therefore succeeds, and only the later reading of the profile fails.
  std::ofstream(HandheldStatePath(folder_.string())) << FormatHandheldProfile(handheld);
  Start();
  ASSERT_TRUE(RunFor(kPatience));
  EXPECT_EQ(window_.result, ResultOfButton(ConnectionWatcher::kConnectedCommand));
  ReadProfile(false);
}

TEST_F(SimulatedLinkTest, OnlyTheRemoteApiLibraryIsThere) {
  // The link is asked for two libraries, and nullptr is the answer for the one it does not offer.
  EXPECT_NE(link_.OpenLibrary("rapi.dll"), nullptr);
  EXPECT_EQ(link_.OpenLibrary("RAPI2.DLL"), nullptr);
}

TEST_F(SimulatedLinkTest, ToolRefusesABadProfile) {
  const fs::path profile = folder_ / "bad.txt";
  std::ofstream(profile) << "OsVersion=4.20\n";
  // The tool's exit codes differ: 2 for a faulty profile or an unknown command, 1 for a profile
  // file that is absent and for a status request with no handheld attached.
  EXPECT_EQ(Handheld({"plug", profile.string()}), 2);
  EXPECT_EQ(Handheld({"plug", (folder_ / "absent.txt").string()}), 1);
  EXPECT_EQ(Handheld({"dance"}), 2);
  // None of the refused calls may leave a state file, or the link would take a handheld to be
  // attached.
  EXPECT_FALSE(fs::exists(HandheldStatePath(folder_.string())));
  EXPECT_EQ(Handheld({"status"}), 1);
}

}  // namespace
}  // namespace pellumbra
