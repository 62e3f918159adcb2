// Learning what the attached handheld is: the Remote API entry points, the
// capture of the handheld's two records while the link is up, and the
// completion of the profile from ActiveSync's per-user registry values.
#pragma once

#include <string>

#include "base/device_profile.h"
#include "platform/device_link.h"
#include "platform/registry.h"

namespace pellumbra {

constexpr const char* kRemoteApiLibrary = "RAPI.DLL";

// The Remote API's entry points; all null until resolved.
struct RapiFunctions {
  CeRapiInitExFunction CeRapiInitEx = nullptr;
  CeRapiUninitFunction CeRapiUninit = nullptr;
  CeGetSystemInfoFunction CeGetSystemInfo = nullptr;
  CeGetLastErrorFunction CeGetLastError = nullptr;  // required, though never called
  CeGetVersionExFunction CeGetVersionEx = nullptr;
};

// Looks the five names up in their order. When one is missing the lookup
// stops there, functions is left all null and the result is false.
bool ResolveRapiFunctions(LoadedLibrary& library, RapiFunctions& functions);

// Called once a Remote API connection has started. Whatever the handheld
// does not fill stays zero.
void CaptureDeviceRecords(const RapiFunctions& functions, OsVersionRecord& version,
                          SystemInfoRecord& system);

// ActiveSync's per-user key and its values.
constexpr const char* kActiveSyncKey = "Software\\Microsoft\\Windows CE Services";
constexpr const char* kDeviceTypeValue = "DeviceType";
constexpr const char* kDeviceOemInfoValue = "DeviceOemInfo";

// A string value's text, or empty text when the value is missing, is not a
// string, or does not end within the buffer. Expandable strings are taken
// as they stand.
std::string ReadStringValue(RegistryKey& key, const std::string& name);

// "PocketPC" or "SmartPhone" in any letter case, as the whole text.
DevicePlatform PlatformFromDeviceType(const std::string& deviceType);

// Copies the captured records into the profile first, then fills platform
// and oemText from ActiveSync's key; false (the two left as they were) when
// the key cannot be opened.
bool ReadDeviceProfile(Registry& registry, const OsVersionRecord& version,
                       const SystemInfoRecord& system, DeviceProfile& profile);

}  // namespace pellumbra
