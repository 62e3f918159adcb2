// A handheld link that logs every call the watcher makes and answers as the
// test says. The Remote API's entry points are plain functions, so they reach
// the link of the running test through a static pointer.
#pragma once

#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "base/device_profile.h"
#include "platform/device_link.h"

namespace pellumbra::testing {

class FakeDeviceLink : public DeviceLink {
 public:
  FakeDeviceLink() { current_ = this; }
  ~FakeDeviceLink() override { current_ = nullptr; }

  std::unique_ptr<LoadedLibrary> OpenLibrary(const std::string& name) override {
    log.push_back("open " + name);
    if (!libraryPresent) return nullptr;
    return std::make_unique<Library>(*this);
  }
  HResult CreateConnectionManager(IDccMan*& out) override {
    log.push_back("create");
    if (!Succeeded(createResult)) return createResult;
    ++manager.references;
    out = &manager;
    return kSOk;
  }
  bool WaitForEvent(void* event) override {
    log.push_back("wait");
    return event == &completionEvent && eventSignalled;
  }

  // What the handheld reports once the Remote API has started.
  SystemInfoRecord system{};
  OsVersionRecord version{};

  bool libraryPresent = true;
  std::set<std::string> missingEntryPoints;
  HResult createResult = kSOk;
  HResult adviseResult = kSOk;
  HResult initResult = kSOk;
  bool eventSignalled = true;
  uint32_t cookie = 42;
  std::vector<std::string> log;

  class Manager : public IDccMan {
   public:
    explicit Manager(FakeDeviceLink& link) : link_(link) {}
    HResult PELLUMBRA_STDCALL QueryInterface(const Guid&, void** object) override {
      *object = nullptr;
      return kENoInterface;
    }
    uint32_t PELLUMBRA_STDCALL AddRef() override { return ++references; }
    uint32_t PELLUMBRA_STDCALL Release() override {
      link_.log.push_back("release");
      return --references;
    }
    HResult PELLUMBRA_STDCALL Advise(IDccManSink* s, uint32_t* cookie) override {
      link_.log.push_back("advise");
      if (!Succeeded(link_.adviseResult)) return link_.adviseResult;
      sink = s;
      sink->AddRef();
      *cookie = link_.cookie;
      return kSOk;
    }
    HResult PELLUMBRA_STDCALL Unadvise(uint32_t cookie) override {
      link_.log.push_back("unadvise " + std::to_string(cookie));
      if (sink != nullptr) sink->Release();
      sink = nullptr;
      return kSOk;
    }
    IDccManSink* sink = nullptr;
    uint32_t references = 0;

   private:
    FakeDeviceLink& link_;
  };
  Manager manager{*this};

 private:
  class Library : public LoadedLibrary {
   public:
    explicit Library(FakeDeviceLink& link) : link_(link) {}
    ~Library() override { link_.log.push_back("free"); }
    EntryPoint FindEntryPoint(const std::string& name) override {
      link_.log.push_back("find " + name);
      if (link_.missingEntryPoints.count(name)) return nullptr;
      if (name == "CeRapiInitEx") return reinterpret_cast<EntryPoint>(&InitEx);
      if (name == "CeRapiUninit") return reinterpret_cast<EntryPoint>(&Uninit);
      if (name == "CeGetSystemInfo") return reinterpret_cast<EntryPoint>(&GetSystemInfo);
      if (name == "CeGetLastError") return reinterpret_cast<EntryPoint>(&GetLastError);
      if (name == "CeGetVersionEx") return reinterpret_cast<EntryPoint>(&GetVersionEx);
      return nullptr;
    }

   private:
    FakeDeviceLink& link_;
  };

  static HResult PELLUMBRA_STDCALL InitEx(RapiStartRecord* start) {
    current_->log.push_back("CeRapiInitEx size " + std::to_string(start->size));
    if (!Succeeded(current_->initResult)) return current_->initResult;
    start->completionEvent = &current_->completionEvent;
    return kSOk;
  }
  static HResult PELLUMBRA_STDCALL Uninit() {
    current_->log.push_back("CeRapiUninit");
    return kSOk;
  }
  static void PELLUMBRA_STDCALL GetSystemInfo(SystemInfoRecord* record) {
    current_->log.push_back("CeGetSystemInfo");
    *record = current_->system;
  }
  static uint32_t PELLUMBRA_STDCALL GetLastError() {
    current_->log.push_back("CeGetLastError");
    return 0;
  }
  static int32_t PELLUMBRA_STDCALL GetVersionEx(OsVersionRecord* record) {
    current_->log.push_back("CeGetVersionEx size " + std::to_string(record->dwOSVersionInfoSize));
    *record = current_->version;
    return 1;
  }

  int completionEvent = 0;
  static inline FakeDeviceLink* current_ = nullptr;
};

}  // namespace pellumbra::testing
