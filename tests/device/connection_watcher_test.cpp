#include "device/connection_watcher.h"

#include <gtest/gtest.h>

#include "fake_device_link.h"
#include "fake_registry.h"
#include "support/fake_platform.h"
#include "support/fake_window.h"

namespace pellumbra {
namespace {

using testing::FakeDeviceLink;
using testing::FakeSystem;
using testing::FakeUserInterface;
using testing::FakeWindow;
using testing::TableResources;
using Log = std::vector<std::string>;

// The dialog's result for each ConnectResult: the same number.
DialogResult Ending(ConnectResult result) { return ResultOfButton(static_cast<int>(result)); }

const Log kStartLog = {"open RAPI.DLL",
                       "find CeRapiInitEx",
                       "find CeRapiUninit",
                       "find CeGetSystemInfo",
                       "find CeGetLastError",
                       "find CeGetVersionEx",
                       "create",
                       "advise"};
const Log kStopLog = {"unadvise 42", "CeRapiUninit", "free"};

Log Joined(std::initializer_list<Log> parts) {
  Log all;
  for (const Log& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

class ConnectionWatcherTest : public ::testing::Test {
 protected:
  ConnectionWatcherTest() {
    link.system.wProcessorArchitecture = kArchitectureArm;
    link.system.dwPageSize = 4096;
    link.version.dwOSVersionInfoSize = 276;
    link.version.dwMajorVersion = 4;
    link.version.dwMinorVersion = 20;
    window.texts[kTitleControl] = "%s Setup";
  }

  // The dialog framework creating the (hidden) window and starting the
  // controller.
  void Start() {
    window.Attach(watcher.get());
    window.Init();
  }
  IDccManSink& Sink() {
    EXPECT_NE(link.manager.sink, nullptr);
    return *link.manager.sink;
  }
  // The log from the first call of the connection step on.
  Log LogAfterStart() const {
    const size_t start = std::min(link.log.size(), kStartLog.size());
    return Log(link.log.begin() + static_cast<long>(start), link.log.end());
  }

  FakeDeviceLink link;
  FakeUserInterface ui;
  TableResources resources;
  FakeSystem system;
  Texts texts{resources, ui, system};
  FakeWindow window;
  std::unique_ptr<ConnectionWatcher> watcher = std::make_unique<ConnectionWatcher>(texts, link);
};

TEST_F(ConnectionWatcherTest, StartsHiddenAndWatching) {
  EXPECT_TRUE(link.log.empty());  // nothing is loaded before the dialog runs
  Start();
  EXPECT_FALSE(window.visible);
  EXPECT_EQ(window.texts[kTitleControl], "Pellumbra(TM) Setup");
  EXPECT_EQ(window.timers, (std::map<int, unsigned>{{4, 5000}}));
  EXPECT_EQ(link.log, kStartLog);
  EXPECT_EQ(window.PostedCount(), 0u);
  EXPECT_EQ(watcher->SinkReferenceCount(), 1);  // held by the manager
}

TEST_F(ConnectionWatcherTest, ConnectionBeforeTheTimerEndsWithoutShowing) {
  Start();
  EXPECT_EQ(Sink().OnLogIpAddr(0xC0A83701), kSOk);
  window.DispatchAll();
  EXPECT_TRUE(window.ended);
  EXPECT_EQ(window.result, Ending(ConnectResult::Connected));
  EXPECT_FALSE(window.visible);
  EXPECT_EQ(window.centred, 0);
  EXPECT_EQ(LogAfterStart(),
            Joined({{"CeRapiInitEx size 12", "wait", "CeGetSystemInfo", "CeGetVersionEx size 276"},
                    kStopLog}));
  EXPECT_EQ(watcher->SinkReferenceCount(), 0);
  EXPECT_TRUE(ui.Boxes().empty());

  DeviceProfile profile;
  testing::FakeRegistry none;
  EXPECT_FALSE(watcher->ReadDeviceProfile(none, profile));
  EXPECT_EQ(profile.systemInfo.wProcessorArchitecture, kArchitectureArm);
  EXPECT_EQ(profile.systemInfo.dwPageSize, 4096u);
  EXPECT_EQ(profile.osVersion.dwMinorVersion, 20u);

  // The manager is released only with the watcher.
  EXPECT_EQ(link.manager.references, 1u);
  watcher.reset();
  EXPECT_EQ(link.log.back(), "release");
  EXPECT_EQ(link.manager.references, 0u);
}

TEST_F(ConnectionWatcherTest, ShowsItselfOnceAfterFiveSeconds) {
  Start();
  window.FireTimer(3);  // not its timer
  EXPECT_FALSE(window.visible);
  window.FireTimer(ConnectionWatcher::kShowTimer);
  EXPECT_TRUE(window.visible);
  EXPECT_EQ(window.centred, 1);
  EXPECT_TRUE(window.topmost);
  EXPECT_TRUE(window.timers.empty());  // one shot

  Sink().OnLogIpAddr(0);
  window.DispatchAll();
  EXPECT_EQ(window.result, Ending(ConnectResult::Connected));
}

TEST_F(ConnectionWatcherTest, CancelStopsWatching) {
  Start();
  window.FireTimer(ConnectionWatcher::kShowTimer);
  window.Click(kIdCancel);
  EXPECT_TRUE(window.ended);
  EXPECT_EQ(window.result, Ending(ConnectResult::Cancelled));
  EXPECT_EQ(LogAfterStart(), kStopLog);
  EXPECT_FALSE(watcher->RemoteApiFailedToStart());
  EXPECT_TRUE(ui.Boxes().empty());
}

TEST_F(ConnectionWatcherTest, IgnoresOtherCommands) {
  Start();
  window.Click(1000);
  window.Click(kIdOk - 1);
  EXPECT_FALSE(window.ended);
  EXPECT_EQ(LogAfterStart(), Log{});
}

TEST_F(ConnectionWatcherTest, DisconnectionEndsTheRemoteApiAndWaitingGoesOn) {
  Start();
  EXPECT_EQ(Sink().OnLogDisconnection(), kSOk);
  EXPECT_EQ(LogAfterStart(), Log{"CeRapiUninit"});
  EXPECT_EQ(window.PostedCount(), 0u);
  EXPECT_FALSE(window.ended);

  Sink().OnLogIpAddr(0);
  window.DispatchAll();
  EXPECT_EQ(window.result, Ending(ConnectResult::Connected));
}

TEST_F(ConnectionWatcherTest, OtherNotificationsDoNothing) {
  Start();
  IDccManSink& sink = Sink();
  EXPECT_EQ(sink.OnLogTerminated(), kSOk);
  EXPECT_EQ(sink.OnLogActive(), kSOk);
  EXPECT_EQ(sink.OnLogInactive(), kSOk);
  EXPECT_EQ(sink.OnLogAnswered(), kSOk);
  EXPECT_EQ(sink.OnLogListen(), kSOk);
  EXPECT_EQ(sink.OnLogError(), kSOk);
  EXPECT_EQ(LogAfterStart(), Log{});
  EXPECT_EQ(window.PostedCount(), 0u);
}

TEST_F(ConnectionWatcherTest, SecondReportInQuickSuccessionHasNoEffect) {
  Start();
  Sink().OnLogIpAddr(0);
  Sink().OnLogIpAddr(0);
  ASSERT_EQ(window.PostedCount(), 2u);
  window.DispatchAll();
  EXPECT_EQ(window.result, Ending(ConnectResult::Connected));
  const size_t logged = link.log.size();
  EXPECT_TRUE(window.DispatchOne());  // the second command 1 reaches a dialog that is over
  EXPECT_EQ(link.log.size(), logged);
  // A report after the end finds nothing to do.
  watcher->OnLogIpAddr(0);
  EXPECT_EQ(link.log.size(), logged);
  EXPECT_EQ(window.PostedCount(), 0u);
}

struct StartFailureCase {
  const char* name;
  void (*arrange)(FakeDeviceLink&);
  bool message;
  Log log;
};

class LinkFailureTest : public ConnectionWatcherTest,
                        public ::testing::WithParamInterface<StartFailureCase> {};

TEST_P(LinkFailureTest, EndsWithLinkFailed) {
  GetParam().arrange(link);
  Start();
  EXPECT_TRUE(window.timers.empty());
  window.DispatchAll();
  EXPECT_TRUE(window.ended);
  EXPECT_EQ(window.result, Ending(ConnectResult::LinkFailed));
  EXPECT_FALSE(window.visible);
  watcher.reset();
  EXPECT_EQ(link.log, GetParam().log);
  EXPECT_EQ(link.manager.references, 0u);
  const auto boxes = ui.Boxes();
  if (!GetParam().message) {
    EXPECT_TRUE(boxes.empty());
    return;
  }
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text,
            "Cannot load Rapi.dll. Check that you have latest Microsoft ActiveSync software "
            "installed");
  EXPECT_EQ(boxes[0].caption, "Pellumbra(TM) Setup Error");
  EXPECT_EQ(boxes[0].flags, kErrorFlags);
  EXPECT_EQ(boxes[0].owner, nullptr);
}

INSTANTIATE_TEST_SUITE_P(
    Causes, LinkFailureTest,
    ::testing::Values(
        StartFailureCase{"LibraryMissing",
                         [](FakeDeviceLink& l) { l.libraryPresent = false; },
                         true,
                         {"open RAPI.DLL"}},
        StartFailureCase{"LastErrorEntryPointMissing",
                         [](FakeDeviceLink& l) { l.missingEntryPoints = {"CeGetLastError"}; },
                         true,
                         {"open RAPI.DLL", "find CeRapiInitEx", "find CeRapiUninit",
                          "find CeGetSystemInfo", "find CeGetLastError", "free"}},
        StartFailureCase{"FirstEntryPointMissing",
                         [](FakeDeviceLink& l) { l.missingEntryPoints = {"CeRapiInitEx"}; },
                         true,
                         {"open RAPI.DLL", "find CeRapiInitEx", "free"}},
        StartFailureCase{
            "ManagerNotCreatable", [](FakeDeviceLink& l) { l.createResult = kClassNotRegistered; },
            false, Joined({Log(kStartLog.begin(), kStartLog.end() - 1), {"CeRapiUninit", "free"}})},
        StartFailureCase{"AdviseRefused", [](FakeDeviceLink& l) { l.adviseResult = kEFail; }, false,
                         Joined({kStartLog, {"CeRapiUninit", "free", "release"}})}),
    [](const auto& paramInfo) { return std::string(paramInfo.param.name); });

struct RemoteApiFailureCase {
  const char* name;
  void (*arrange)(FakeDeviceLink&);
  Log log;
};

class RemoteApiFailureTest : public ConnectionWatcherTest,
                             public ::testing::WithParamInterface<RemoteApiFailureCase> {};

TEST_P(RemoteApiFailureTest, EndsCancelledWithoutAMessage) {
  GetParam().arrange(link);
  Start();
  EXPECT_EQ(Sink().OnLogIpAddr(0), kSOk);
  window.DispatchAll();
  EXPECT_EQ(window.result, Ending(ConnectResult::Cancelled));
  EXPECT_TRUE(watcher->RemoteApiFailedToStart());
  EXPECT_TRUE(ui.Boxes().empty());
  EXPECT_EQ(LogAfterStart(), Joined({GetParam().log, kStopLog}));
  DeviceProfile profile;
  testing::FakeRegistry none;
  watcher->ReadDeviceProfile(none, profile);
  EXPECT_EQ(profile.systemInfo.wProcessorArchitecture, 0);  // nothing captured
}

INSTANTIATE_TEST_SUITE_P(
    Causes, RemoteApiFailureTest,
    ::testing::Values(RemoteApiFailureCase{"InitFails",
                                           [](FakeDeviceLink& l) { l.initResult = kEFail; },
                                           {"CeRapiInitEx size 12"}},
                      RemoteApiFailureCase{"WaitNotSignalled",
                                           [](FakeDeviceLink& l) { l.eventSignalled = false; },
                                           {"CeRapiInitEx size 12", "wait", "CeRapiUninit"}}),
    [](const auto& paramInfo) { return std::string(paramInfo.param.name); });

TEST_F(ConnectionWatcherTest, SinkHandsOutItselfOnlyForItsInterfaces) {
  IDccManSink& sink = *watcher;
  void* object = &object;
  EXPECT_EQ(sink.QueryInterface(kIidUnknown, &object), kSOk);
  EXPECT_EQ(object, static_cast<void*>(&sink));
  EXPECT_EQ(watcher->SinkReferenceCount(), 1);
  object = nullptr;
  EXPECT_EQ(sink.QueryInterface(kIidDccManSink, &object), kSOk);
  EXPECT_EQ(object, static_cast<void*>(&sink));
  EXPECT_EQ(watcher->SinkReferenceCount(), 2);
  object = &object;
  EXPECT_EQ(sink.QueryInterface(kIidDccMan, &object), kENoInterface);
  EXPECT_EQ(object, nullptr);
  EXPECT_EQ(watcher->SinkReferenceCount(), 2);
  EXPECT_EQ(sink.QueryInterface(kIidUnknown, nullptr), kEPointer);

  EXPECT_EQ(sink.AddRef(), 3u);
  EXPECT_EQ(sink.Release(), 2u);
  EXPECT_EQ(sink.Release(), 1u);
  EXPECT_EQ(sink.Release(), 0u);  // frees nothing: the watcher lives on
  EXPECT_EQ(sink.AddRef(), 1u);

  Start();  // watching starts the count afresh, then the manager holds one
  EXPECT_EQ(watcher->SinkReferenceCount(), 1);
}

TEST_F(ConnectionWatcherTest, SinkCountsAtomically) {
  IDccManSink& sink = *watcher;
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&sink] {
      for (int i = 0; i < 10000; ++i) {
        sink.AddRef();
        sink.Release();
        sink.AddRef();
      }
    });
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(watcher->SinkReferenceCount(), 40000);
}

// The connection manager calls the sink through its table of slots, as a C
// caller of the COM interface would.
TEST_F(ConnectionWatcherTest, SinkSlotsKeepTheInterfacesOrder) {
  Start();
  IDccManSink* sink = watcher.get();
  void** slots = *reinterpret_cast<void***>(sink);
  using CountSlot = uint32_t(PELLUMBRA_STDCALL*)(IDccManSink*);
  using NotifySlot = HResult(PELLUMBRA_STDCALL*)(IDccManSink*);
  using AddressSlot = HResult(PELLUMBRA_STDCALL*)(IDccManSink*, uint32_t);
  using QuerySlot = HResult(PELLUMBRA_STDCALL*)(IDccManSink*, const Guid&, void**);

  void* object = nullptr;
  EXPECT_EQ(reinterpret_cast<QuerySlot>(slots[0])(sink, kIidDccManSink, &object), kSOk);
  EXPECT_EQ(object, static_cast<void*>(sink));
  EXPECT_EQ(reinterpret_cast<CountSlot>(slots[1])(sink), 3u);
  EXPECT_EQ(reinterpret_cast<CountSlot>(slots[2])(sink), 2u);
  for (int slot : {4, 5, 6, 7, 8, 10})
    EXPECT_EQ(reinterpret_cast<NotifySlot>(slots[slot])(sink), kSOk) << slot;
  EXPECT_EQ(LogAfterStart(), Log{});
  EXPECT_EQ(reinterpret_cast<NotifySlot>(slots[9])(sink), kSOk);
  EXPECT_EQ(LogAfterStart(), Log{"CeRapiUninit"});
  EXPECT_EQ(reinterpret_cast<AddressSlot>(slots[3])(sink, 0), kSOk);
  EXPECT_EQ(window.PostedCount(), 1u);
}

struct ModalCase {
  const char* name;
  DialogResult dialogResult;
  ConnectResult result;
};

class RunModalTest : public ConnectionWatcherTest,
                     public ::testing::WithParamInterface<ModalCase> {};

TEST_P(RunModalTest, GivesTheDialogsResult) {
  ui.runModal = [this](DialogController& dialog) {
    EXPECT_EQ(dialog.TemplateId(), 102);
    return GetParam().dialogResult;
  };
  EXPECT_EQ(watcher->RunModal(nullptr), GetParam().result);
}

INSTANTIATE_TEST_SUITE_P(
    Results, RunModalTest,
    ::testing::Values(ModalCase{"Connected", ResultOfButton(1), ConnectResult::Connected},
                      ModalCase{"Cancelled", ResultOfButton(2), ConnectResult::Cancelled},
                      ModalCase{"LinkFailed", ResultOfButton(7), ConnectResult::LinkFailed},
                      ModalCase{"NotShown", DialogResult::NotShown, ConnectResult::LinkFailed}),
    [](const auto& paramInfo) { return std::string(paramInfo.param.name); });

TEST_F(ConnectionWatcherTest, RunsAsAModalDialog) {
  ui.runModal = [this](DialogController& dialog) {
    window.Attach(&dialog);
    window.Init();
    ui.RunUiTasks();
    window.DispatchAll();
    return window.result;
  };
  ui.PostToUiThread([this] { Sink().OnLogIpAddr(0); });
  EXPECT_EQ(watcher->RunModal(nullptr), ConnectResult::Connected);
}

}  // namespace
}  // namespace pellumbra
