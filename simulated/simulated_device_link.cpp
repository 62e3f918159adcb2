/*
 * Answers Remote API calls and handheld notifications from the state file, which AttachedHandheld
 * reads afresh at each use. OpenLibrary records the folder in the process-wide remoteApi and gives
 * access to plain functions; the information calls answer only between a successful CeRapiInitEx
 * and CeRapiUninit. The connection manager runs a polling thread between Advise and Unadvise, and
 * that thread posts changes to the user-interface thread instead of calling the sink itself.
 * WaitForEvent links the two halves of a start by recognising the address of the event that
 * CeRapiInitEx handed out.
 */
#include "simulated/simulated_device_link.h"

#include <strings.h>

#include <atomic>
#include <cstdio>
#include <fstream>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "base/device_profile.h"
#include "simulated/simulated_handheld.h"

namespace pellumbra {
namespace {

constexpr HResult kAdviseLimit = static_cast<HResult>(0x80040201);
constexpr HResult kNoConnection = static_cast<HResult>(0x80040200);
constexpr uint32_t kHandheldAddress = 0xA9FE0201;  // where ActiveSync puts the handheld

// The Remote API's entry points take no context, so the simulated library
// keeps the one simulated PC of the process here. Only the user-interface
// thread calls them.
struct RemoteApiState {
  std::string folder;
  bool started = false;
};
RemoteApiState remoteApi;

// Completion events handed out by the simulated CeRapiInitEx.
int signalledEvent;
// Only the addresses of these two variables matter; WaitForEvent compares pointers and does not
// read the values.
int abandonedEvent;

HResult PELLUMBRA_STDCALL SimulatedCeRapiInitEx(RapiStartRecord* start) {
  std::optional<HandheldProfile> handheld = AttachedHandheld(remoteApi.folder);
  if (!handheld || handheld->remoteApi == RemoteApiStart::Fails) return kEFail;
  if (handheld->remoteApi == RemoteApiStart::Abandons) {
    start->completionEvent = &abandonedEvent;
    return kSOk;
  }
  start->completionEvent = &signalledEvent;
  start->startOutcome = kSOk;
  remoteApi.started = true;
  return kSOk;
}

HResult PELLUMBRA_STDCALL SimulatedCeRapiUninit() {
  // A second call in a row finds started already false and returns kEFail.
  const bool was = remoteApi.started;
  remoteApi.started = false;
  return was ? kSOk : kEFail;
}

// Has no result to report failure with: without a start or a handheld the record keeps what the
// caller put there.
void PELLUMBRA_STDCALL SimulatedCeGetSystemInfo(SystemInfoRecord* record) {
  if (!remoteApi.started) return;
  if (auto handheld = AttachedHandheld(remoteApi.folder)) FillSystemInfoRecord(*handheld, *record);
}

uint32_t PELLUMBRA_STDCALL SimulatedCeGetLastError() { return 0; }

int32_t PELLUMBRA_STDCALL SimulatedCeGetVersionEx(OsVersionRecord* record) {
  // The caller must fill in dwOSVersionInfoSize beforehand; any other size is refused with 0.
  if (!remoteApi.started || record->dwOSVersionInfoSize != sizeof(OsVersionRecord)) return 0;
  auto handheld = AttachedHandheld(remoteApi.folder);
  if (!handheld) return 0;
  FillVersionRecord(*handheld, *record);
  return 1;
}

class SimulatedRemoteApiLibrary : public LoadedLibrary {
 public:
  // The folder is shared by the whole process, so a library opened later redirects the entry
  // points already handed out.
  explicit SimulatedRemoteApiLibrary(const std::string& folder) { remoteApi.folder = folder; }
  ~SimulatedRemoteApiLibrary() override { remoteApi.started = false; }

  // Names must match exactly, letter case included. The caller has to cast the pointer back to the
  // function's own signature before calling it.
  EntryPoint FindEntryPoint(const std::string& name) override {
    if (name == "CeRapiInitEx") return reinterpret_cast<EntryPoint>(&SimulatedCeRapiInitEx);
    if (name == "CeRapiUninit") return reinterpret_cast<EntryPoint>(&SimulatedCeRapiUninit);
    if (name == "CeGetSystemInfo") return reinterpret_cast<EntryPoint>(&SimulatedCeGetSystemInfo);
    if (name == "CeGetLastError") return reinterpret_cast<EntryPoint>(&SimulatedCeGetLastError);
    if (name == "CeGetVersionEx") return reinterpret_cast<EntryPoint>(&SimulatedCeGetVersionEx);
    return nullptr;
  }
};

// What the watching thread and the notifications it posts share with the
// manager. The sink is touched only on the user-interface thread, so a
// notification that was posted before Unadvise finds it gone.
struct Advice {
  IDccManSink* sink = nullptr;
};

class SimulatedConnectionManager final : public IDccMan {
 public:
  SimulatedConnectionManager(UserInterface& ui, std::string folder)
      : ui_(ui), folder_(std::move(folder)) {}

  HResult PELLUMBRA_STDCALL QueryInterface(const Guid& iid, void** object) override {
    if (object == nullptr) return kEPointer;
    if (iid == kIidUnknown || iid == kIidDccMan) {
      // The pointer handed out carries a reference of its own, which the receiver must release.
      AddRef();
      *object = static_cast<IDccMan*>(this);
      return kSOk;
    }
    *object = nullptr;
    return kENoInterface;
  }
  uint32_t PELLUMBRA_STDCALL AddRef() override { return ++references_; }
  uint32_t PELLUMBRA_STDCALL Release() override {
    const uint32_t left = --references_;
    if (left == 0) {
      // The watching thread uses this object, and destroying a std::thread that is still joinable
      // ends the program, so it has to be joined before the delete.
      if (advice_) Unadvise(kCookie);
      delete this;
    }
    return left;
  }

  HResult PELLUMBRA_STDCALL Advise(IDccManSink* sink, uint32_t* cookie) override {
    if (sink == nullptr || cookie == nullptr) return kEPointer;
    if (advice_) return kAdviseLimit;
    // This reference keeps the sink alive until Unadvise releases it.
    sink->AddRef();
    advice_ = std::make_shared<Advice>();
    advice_->sink = sink;
    stopping_ = false;
    // The thread gets its own shared pointer and so never reads advice_, which Unadvise resets.
    watching_ = std::thread([this, advice = advice_] { Watch(advice); });
    std::ofstream(WaitingForHandheldPath(folder_)).flush();  // a sign only: may fail
    *cookie = kCookie;
    return kSOk;
  }

  HResult PELLUMBRA_STDCALL Unadvise(uint32_t cookie) override {
    if (!advice_ || cookie != kCookie) return kNoConnection;
    {
      // Setting the flag under the mutex keeps the wake-up from falling between the watcher's
      // check of stopping_ and its wait.
      std::lock_guard<std::mutex> lock(mutex_);
      stopping_ = true;
    }
    wake_.notify_all();
    // The lock is already given up here: the watcher needs the mutex to return from its wait, so
    // joining under it would hang.
    watching_.join();
    std::remove(WaitingForHandheldPath(folder_).c_str());
    IDccManSink* sink = advice_->sink;
    // Notifications still queued share this Advice, and the null sink makes them return without a
    // call.
    advice_->sink = nullptr;
    advice_.reset();
    sink->Release();
    return kSOk;
  }

 private:
  static constexpr uint32_t kCookie = 1;

  ~SimulatedConnectionManager() = default;

  // Starts from "not attached", so a handheld already plugged in is reported on the first pass,
  // while its absence is not reported as a disconnection.
  void Watch(std::shared_ptr<Advice> advice) {
    bool attached = false;
    std::unique_lock<std::mutex> lock(mutex_);
    while (!stopping_) {
      const bool now = AttachedHandheld(folder_).has_value();
      if (now != attached) {
        attached = now;
        // The notification captures advice and not this, so it may run after the manager is gone.
        ui_.PostToUiThread([advice, now] {
          if (advice->sink == nullptr) return;
          if (now)
            advice->sink->OnLogIpAddr(kHandheldAddress);
          else
            advice->sink->OnLogDisconnection();
        });
      }
      // The predicate ends the wait early on a stop and ignores spurious wake-ups.
      wake_.wait_for(lock, std::chrono::milliseconds(SimulatedDeviceLink::kPollMilliseconds),
                     [this] { return stopping_; });
    }
  }

  UserInterface& ui_;
  const std::string folder_;
  // The first reference belongs to the caller of CreateConnectionManager, who must release it.
  std::atomic<uint32_t> references_{1};
  std::shared_ptr<Advice> advice_;
  std::thread watching_;
  std::mutex mutex_;
  std::condition_variable wake_;
  bool stopping_ = false;
};

}  // namespace

SimulatedDeviceLink::SimulatedDeviceLink(UserInterface& ui, std::string simulationFolder)
    : ui_(ui), folder_(std::move(simulationFolder)) {}

std::unique_ptr<LoadedLibrary> SimulatedDeviceLink::OpenLibrary(const std::string& name) {
  if (strcasecmp(name.c_str(), "RAPI.DLL") != 0) return nullptr;
  return std::make_unique<SimulatedRemoteApiLibrary>(folder_);
}

HResult SimulatedDeviceLink::CreateConnectionManager(IDccMan*& manager) {
  manager = new SimulatedConnectionManager(ui_, folder_);
  return kSOk;
}

bool SimulatedDeviceLink::WaitForEvent(void* event) { return event == &signalledEvent; }

}  // namespace pellumbra
