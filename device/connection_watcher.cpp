#include "device/connection_watcher.h"

namespace pellumbra {

ConnectionWatcher::ConnectionWatcher(const Texts& texts, DeviceLink& link)
    : texts_(texts), link_(link) {}

ConnectionWatcher::~ConnectionWatcher() {
  // A dialog torn down without one of its ending commands must not leave the
  // connection manager calling a sink that is gone.
  StopWatching();
  if (manager_ != nullptr) manager_->Release();
}

ConnectResult ConnectionWatcher::RunModal(Window* owner) {
  const DialogResult result = texts_.ui().RunModal(*this, owner);
  if (result == ResultOfButton(kConnectedCommand)) return ConnectResult::Connected;
  if (result == ResultOfButton(kCancelCommand)) return ConnectResult::Cancelled;
  return ConnectResult::LinkFailed;
}

bool ConnectionWatcher::ReadDeviceProfile(Registry& registry, DeviceProfile& profile) const {
  return pellumbra::ReadDeviceProfile(registry, version_, system_, profile);
}

void ConnectionWatcher::OnInit(Window& window) {
  window_ = &window;
  window.ShowWindow(false);
  texts_.ApplyProductToTitle(window);
  if (StartWatching())
    window.SetTimer(kShowTimer, kShowDelayMilliseconds);
  else
    window.PostCommand(kLinkFailedCommand);
}

void ConnectionWatcher::OnCommand(Window& window, int command, int notifyCode) {
  (void)notifyCode;
  if (command != kConnectedCommand && command != kCancelCommand && command != kLinkFailedCommand)
    return;
  // A second report of the same connection may have queued its command
  // behind the one that ends the dialog.
  if (window_ == nullptr) return;
  window_ = nullptr;
  StopWatching();
  window.EndDialog(ResultOfButton(command));
}

void ConnectionWatcher::OnTimer(Window& window, int id) {
  if (id != kShowTimer) return;
  window.CentreOverOwner();
  window.AddTopmostStyle();
  window.ShowWindow(true);
  window.KillTimer(kShowTimer);
}

bool ConnectionWatcher::StartWatching() {
  sinkRefCount_.store(0);
  library_ = link_.OpenLibrary(kRemoteApiLibrary);
  if (!library_) {
    ShowCannotLoadRemoteApi();
    return false;
  }
  if (!ResolveRapiFunctions(*library_, functions_)) {
    ShowCannotLoadRemoteApi();
    library_.reset();
    return false;
  }
  // The library stays loaded when the manager is unusable; StopWatching
  // frees it.
  if (!Succeeded(link_.CreateConnectionManager(manager_))) {
    manager_ = nullptr;
    return false;
  }
  uint32_t cookie = 0;
  if (!Succeeded(manager_->Advise(this, &cookie))) return false;
  adviseCookie_ = cookie;
  advised_ = true;
  return true;
}

void ConnectionWatcher::ShowCannotLoadRemoteApi() const {
  texts_.ShowMessageCaptioned(kStrCannotLoadRapi, texts_.ProductCaption(kStrSetupErrorCaption),
                              kErrorFlags, nullptr);
}

void ConnectionWatcher::StopWatching() {
  if (!library_) return;
  if (manager_ != nullptr && advised_) manager_->Unadvise(adviseCookie_);
  advised_ = false;
  if (functions_.CeRapiUninit != nullptr) functions_.CeRapiUninit();
  functions_ = {};
  library_.reset();
}

bool ConnectionWatcher::StartRapiSession() {
  RapiStartRecord start{};
  start.size = kRapiStartRecordSize;
  if (!Succeeded(functions_.CeRapiInitEx(&start))) return false;
  if (!link_.WaitForEvent(start.completionEvent)) {
    functions_.CeRapiUninit();
    return false;
  }
  return true;
}

HResult ConnectionWatcher::QueryInterface(const Guid& iid, void** object) {
  if (object == nullptr) return kEPointer;
  if (iid == kIidUnknown || iid == kIidDccManSink) {
    AddRef();
    *object = static_cast<IDccManSink*>(this);
    return kSOk;
  }
  *object = nullptr;
  return kENoInterface;
}

uint32_t ConnectionWatcher::AddRef() { return static_cast<uint32_t>(++sinkRefCount_); }

uint32_t ConnectionWatcher::Release() { return static_cast<uint32_t>(--sinkRefCount_); }

HResult ConnectionWatcher::OnLogIpAddr(uint32_t address) {
  (void)address;
  // Reports that reach a watcher whose dialog is over find nothing to do.
  if (window_ == nullptr) return kSOk;
  if (StartRapiSession()) {
    CaptureDeviceRecords(functions_, version_, system_);
    window_->PostCommand(kConnectedCommand);
  } else {
    remoteApiFailedToStart_ = true;
    window_->PostCommand(kCancelCommand);
  }
  return kSOk;
}

HResult ConnectionWatcher::OnLogDisconnection() {
  if (functions_.CeRapiUninit != nullptr) functions_.CeRapiUninit();
  return kSOk;
}

}  // namespace pellumbra
