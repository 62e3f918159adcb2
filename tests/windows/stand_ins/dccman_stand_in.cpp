// ActiveSync's connection manager for the tests: an in-process COM server of
// class DccMan. An advised sink is told when the simulated handheld is
// plugged in (its state file appears) or pulled out; on plug-in, as ActiveSync
// does, the handheld's type and manufacturer text are first written to the
// user's ActiveSync key. Notifications arrive on the advising thread, from
// its message loop.
#include <windows.h>

#include <atomic>
#include <string>

#include "platform/device_link.h"
#include "platform/win/wide_text.h"
#include "simulation.h"

using namespace pellumbra;

namespace {

constexpr UINT_PTR kPollTimer = 1;
constexpr UINT kPollMilliseconds = 100;
constexpr wchar_t kActiveSyncKey[] = L"Software\\Microsoft\\Windows CE Services";
constexpr uint32_t kLoopbackAddress = 0x0100007F;

std::atomic<long> objects{0};

void WriteOrRemove(HKEY key, const wchar_t* name, const std::optional<std::string>& value) {
  if (!value) {
    RegDeleteValueW(key, name);
    return;
  }
  std::wstring wide = Widen(*value);
  RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(wide.c_str()),
                 static_cast<DWORD>((wide.size() + 1) * sizeof(wchar_t)));
}

void RecordInActiveSyncKey(const HandheldProfile& handheld) {
  HKEY key;
  if (RegCreateKeyExW(HKEY_CURRENT_USER, kActiveSyncKey, 0, nullptr, 0, KEY_SET_VALUE, nullptr,
                      &key, nullptr) != ERROR_SUCCESS)
    return;
  WriteOrRemove(key, L"DeviceType", handheld.deviceType);
  WriteOrRemove(key, L"DeviceOemInfo", handheld.deviceOemInfo);
  RegCloseKey(key);
}

class ConnectionManager final : public IDccMan {
 public:
  ConnectionManager() { ++objects; }

  HResult PELLUMBRA_STDCALL QueryInterface(const Guid& iid, void** object) override {
    if (iid == kIidUnknown || iid == kIidDccMan) {
      AddRef();
      *object = this;
      return kSOk;
    }
    *object = nullptr;
    return kENoInterface;
  }
  uint32_t PELLUMBRA_STDCALL AddRef() override { return ++references_; }
  uint32_t PELLUMBRA_STDCALL Release() override {
    long left = --references_;
    if (left == 0) {
      StopWatching();
      delete this;
      --objects;
    }
    return static_cast<uint32_t>(left);
  }

  HResult PELLUMBRA_STDCALL Advise(IDccManSink* sink, uint32_t* cookie) override {
    if (!sink || !cookie) return kEPointer;
    if (sink_) return kEFail;
    sink_ = sink;
    sink_->AddRef();
    *cookie = 1;
    StartWatching();
    return kSOk;
  }

  HResult PELLUMBRA_STDCALL Unadvise(uint32_t cookie) override {
    if (cookie != 1 || !sink_) return kEFail;
    StopWatching();
    sink_->Release();
    sink_ = nullptr;
    return kSOk;
  }

 private:
  void StartWatching() {
    window_ =
        CreateWindowExW(0, L"Static", L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
    SetWindowLongPtrW(window_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    SetTimer(window_, kPollTimer, kPollMilliseconds, &ConnectionManager::Poll);
  }

  void StopWatching() {
    if (!window_) return;
    KillTimer(window_, kPollTimer);
    DestroyWindow(window_);
    window_ = nullptr;
  }

  static void CALLBACK Poll(HWND window, UINT, UINT_PTR, DWORD) {
    auto* self = reinterpret_cast<ConnectionManager*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    if (!self || !self->sink_) return;
    auto handheld = stand_in::PluggedInHandheld();
    if (handheld && !self->pluggedIn_) {
      self->pluggedIn_ = true;
      RecordInActiveSyncKey(*handheld);
      self->AddRef();  // the sink may unadvise and release us while it runs
      self->sink_->OnLogActive();
      if (self->sink_) self->sink_->OnLogIpAddr(kLoopbackAddress);
      self->Release();
    } else if (!handheld && self->pluggedIn_) {
      self->pluggedIn_ = false;
      self->sink_->OnLogDisconnection();
    }
  }

  std::atomic<long> references_{1};
  IDccManSink* sink_ = nullptr;
  HWND window_ = nullptr;
  bool pluggedIn_ = false;
};

class Factory : public IClassFactory {
 public:
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override {
    if (iid == IID_IUnknown || iid == IID_IClassFactory) {
      *object = this;
      return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
  ULONG STDMETHODCALLTYPE Release() override { return 1; }
  HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* outer, REFIID iid, void** object) override {
    *object = nullptr;
    if (outer) return CLASS_E_NOAGGREGATION;
    auto* manager = new ConnectionManager;
    HResult result = manager->QueryInterface(reinterpret_cast<const Guid&>(iid), object);
    manager->Release();
    return result;
  }
  HRESULT STDMETHODCALLTYPE LockServer(BOOL) override { return S_OK; }
};

Factory factory;

}  // namespace

extern "C" {

HRESULT STDAPICALLTYPE DllGetClassObject(REFCLSID clsid, REFIID iid, void** object) {
  if (reinterpret_cast<const Guid&>(clsid) != kClsidDccMan) {
    *object = nullptr;
    return CLASS_E_CLASSNOTAVAILABLE;
  }
  return factory.QueryInterface(iid, object);
}

HRESULT STDAPICALLTYPE DllCanUnloadNow() { return objects == 0 ? S_OK : S_FALSE; }

}  // extern "C"
