// What the run knows about the attached handheld. The two records keep the
// byte layout of the Remote API (little-endian), so they can be captured and
// copied whole.
#pragma once

#include <cstdint>
#include <string>

namespace pellumbra {

static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "the records are little-endian");

struct OsVersionRecord {
  uint32_t dwOSVersionInfoSize;
  uint32_t dwMajorVersion;
  uint32_t dwMinorVersion;
  uint32_t dwBuildNumber;
  uint32_t dwPlatformId;
  char16_t szCSDVersion[128];  // service-pack text, zero-terminated
};
static_assert(sizeof(OsVersionRecord) == 276);

struct SystemInfoRecord {
  uint16_t wProcessorArchitecture;
  uint16_t wReserved;
  uint32_t dwPageSize;
  uint32_t lpMinimumApplicationAddress;
  uint32_t lpMaximumApplicationAddress;
  uint32_t dwActiveProcessorMask;
  uint32_t dwNumberOfProcessors;
  uint32_t dwProcessorType;
  uint32_t dwAllocationGranularity;
  uint16_t wProcessorLevel;
  uint16_t wProcessorRevision;
};
static_assert(sizeof(SystemInfoRecord) == 36);

// Processor architecture codes the run tells apart; any other is unknown.
constexpr uint16_t kArchitectureMips = 1;
constexpr uint16_t kArchitectureShx = 4;
constexpr uint16_t kArchitectureArm = 5;

enum class DevicePlatform : int32_t { PocketPc = 0, Smartphone = 1, Unknown = -1 };

// A fresh profile holds zeros everywhere, platform included.
struct DeviceProfile {
  OsVersionRecord osVersion{};
  SystemInfoRecord systemInfo{};
  DevicePlatform platform = DevicePlatform::PocketPc;
  std::string oemText;  // at most 259 characters
};

}  // namespace pellumbra
