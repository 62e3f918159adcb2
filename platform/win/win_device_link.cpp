#include "platform/win/win_device_link.h"

#include <windows.h>
#include <objbase.h>

#include <cstring>

namespace pellumbra {
namespace {

static_assert(sizeof(Guid) == sizeof(GUID));
static_assert(sizeof(HResult) == sizeof(HRESULT));

GUID ToGuid(const Guid& id) {
  GUID guid;
  std::memcpy(&guid, &id, sizeof guid);
  return guid;
}

class WinLibrary : public LoadedLibrary {
 public:
  explicit WinLibrary(HMODULE module) : module_(module) {}
  ~WinLibrary() override { FreeLibrary(module_); }

  EntryPoint FindEntryPoint(const std::string& name) override {
    return reinterpret_cast<EntryPoint>(GetProcAddress(module_, name.c_str()));
  }

 private:
  HMODULE module_;
};

}  // namespace

std::unique_ptr<LoadedLibrary> WinDeviceLink::OpenLibrary(const std::string& name) {
  HMODULE module = LoadLibraryA(name.c_str());
  if (module == nullptr) return nullptr;
  return std::make_unique<WinLibrary>(module);
}

HResult WinDeviceLink::CreateConnectionManager(IDccMan*& manager) {
  const GUID classId = ToGuid(kClsidDccMan);
  const GUID interfaceId = ToGuid(kIidDccMan);
  void* object = nullptr;
  const HRESULT result = CoCreateInstance(
      classId, nullptr, CLSCTX_INPROC_SERVER | CLSCTX_LOCAL_SERVER, interfaceId, &object);
  manager = SUCCEEDED(result) ? static_cast<IDccMan*>(object) : nullptr;
  return result;
}

bool WinDeviceLink::WaitForEvent(void* event) {
  return WaitForSingleObject(static_cast<HANDLE>(event), INFINITE) == WAIT_OBJECT_0;
}

}  // namespace pellumbra
