// The wait for a handheld: the connect dialog (template 102), which stays
// hidden for its first five seconds, and at the same time the sink that
// ActiveSync's connection manager tells of handhelds coming and going. When
// one connects, the watcher starts the Remote API, captures the handheld's
// records and ends the dialog; the records stay for the profile.
#pragma once

#include <atomic>
#include <memory>

#include "base/device_profile.h"
#include "device/connect_result.h"
#include "device/device_interrogation.h"
#include "platform/device_link.h"
#include "platform/registry.h"
#include "platform/user_interface.h"
#include "ui/texts.h"

namespace pellumbra {

class ConnectionWatcher final : public DialogController, public IDccManSink {
 public:
  static constexpr int kTemplate = 102;
  static constexpr int kShowTimer = 4;
  static constexpr unsigned kShowDelayMilliseconds = 5000;
  // Commands the watcher posts to its own dialog; each ends it with that
  // number as its result, the number of the ConnectResult it stands for.
  static constexpr int kConnectedCommand = static_cast<int>(ConnectResult::Connected);
  static constexpr int kCancelCommand = static_cast<int>(ConnectResult::Cancelled);
  static constexpr int kLinkFailedCommand = static_cast<int>(ConnectResult::LinkFailed);

  ConnectionWatcher(const Texts& texts, DeviceLink& link);
  ~ConnectionWatcher() override;
  ConnectionWatcher(const ConnectionWatcher&) = delete;
  ConnectionWatcher& operator=(const ConnectionWatcher&) = delete;

  // A dialog that cannot be shown counts as a link that failed to start.
  ConnectResult RunModal(Window* owner);
  // True when the dialog was ended because the Remote API did not start
  // after ActiveSync had reported a handheld.
  bool RemoteApiFailedToStart() const { return remoteApiFailedToStart_; }
  // Valid after RunModal returned Connected.
  bool ReadDeviceProfile(Registry& registry, DeviceProfile& profile) const;

  int TemplateId() const override { return kTemplate; }
  void OnInit(Window& window) override;
  void OnCommand(Window& window, int command, int notifyCode) override;
  void OnTimer(Window& window, int id) override;

  HResult PELLUMBRA_STDCALL QueryInterface(const Guid& iid, void** object) override;
  uint32_t PELLUMBRA_STDCALL AddRef() override;
  uint32_t PELLUMBRA_STDCALL Release() override;
  HResult PELLUMBRA_STDCALL OnLogIpAddr(uint32_t address) override;
  HResult PELLUMBRA_STDCALL OnLogTerminated() override { return kSOk; }
  HResult PELLUMBRA_STDCALL OnLogActive() override { return kSOk; }
  HResult PELLUMBRA_STDCALL OnLogInactive() override { return kSOk; }
  HResult PELLUMBRA_STDCALL OnLogAnswered() override { return kSOk; }
  HResult PELLUMBRA_STDCALL OnLogListen() override { return kSOk; }
  HResult PELLUMBRA_STDCALL OnLogDisconnection() override;
  HResult PELLUMBRA_STDCALL OnLogError() override { return kSOk; }

  int32_t SinkReferenceCount() const { return sinkRefCount_.load(); }

 private:
  bool StartWatching();
  void StopWatching();
  void ShowCannotLoadRemoteApi() const;
  bool StartRapiSession();

  const Texts& texts_;
  DeviceLink& link_;
  Window* window_ = nullptr;  // while the dialog runs
  std::unique_ptr<LoadedLibrary> library_;
  RapiFunctions functions_;
  IDccMan* manager_ = nullptr;
  bool advised_ = false;
  uint32_t adviseCookie_ = 0;
  std::atomic<int32_t> sinkRefCount_{0};
  bool remoteApiFailedToStart_ = false;
  OsVersionRecord version_{};
  SystemInfoRecord system_{};
};

}  // namespace pellumbra
