#include "device/device_interrogation.h"

#include "platform/registry_text.h"

#include <algorithm>
#include <cstring>

namespace pellumbra {
namespace {

template <typename Function>
bool Resolve(LoadedLibrary& library, const char* name, Function& function) {
  function = reinterpret_cast<Function>(library.FindEntryPoint(name));
  return function != nullptr;
}

char LowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool EqualsIgnoringCase(const std::string& text, const char* other) {
  const size_t length = std::strlen(other);
  if (text.size() != length) return false;
  for (size_t i = 0; i < length; ++i)
    if (LowerAscii(text[i]) != LowerAscii(other[i])) return false;
  return true;
}

}  // namespace

bool ResolveRapiFunctions(LoadedLibrary& library, RapiFunctions& functions) {
  const bool found = Resolve(library, "CeRapiInitEx", functions.CeRapiInitEx) &&
                     Resolve(library, "CeRapiUninit", functions.CeRapiUninit) &&
                     Resolve(library, "CeGetSystemInfo", functions.CeGetSystemInfo) &&
                     Resolve(library, "CeGetLastError", functions.CeGetLastError) &&
                     Resolve(library, "CeGetVersionEx", functions.CeGetVersionEx);
  if (!found) functions = {};
  return found;
}

void CaptureDeviceRecords(const RapiFunctions& functions, OsVersionRecord& version,
                          SystemInfoRecord& system) {
  std::memset(&system, 0, sizeof system);
  std::memset(&version, 0, sizeof version);
  version.dwOSVersionInfoSize = sizeof version;
  functions.CeGetSystemInfo(&system);
  functions.CeGetVersionEx(&version);
}

std::string ReadStringValue(RegistryKey& key, const std::string& name) {
  std::string text;
  return ReadRegistryText(key, name, text) ? text : std::string();
}

DevicePlatform PlatformFromDeviceType(const std::string& deviceType) {
  if (EqualsIgnoringCase(deviceType, "PocketPC")) return DevicePlatform::PocketPc;
  if (EqualsIgnoringCase(deviceType, "SmartPhone")) return DevicePlatform::Smartphone;
  return DevicePlatform::Unknown;
}

bool ReadDeviceProfile(Registry& registry, const OsVersionRecord& version,
                       const SystemInfoRecord& system, DeviceProfile& profile) {
  profile.osVersion = version;
  profile.systemInfo = system;
  std::unique_ptr<RegistryKey> key = registry.OpenKey(RegistryHive::CurrentUser, kActiveSyncKey);
  if (!key) return false;
  profile.platform = PlatformFromDeviceType(ReadStringValue(*key, kDeviceTypeValue));
  profile.oemText = ReadStringValue(*key, kDeviceOemInfoValue);
  return true;
}

}  // namespace pellumbra
