// The handheld of the POSIX build's simulated PC. A profile file describes
// one handheld, a line a setting:
//
//   # Pocket PC 2003 on an ARM processor
//   OsVersion=4.20.1081           major.minor.build
//   ProcessorArchitecture=5       1 MIPS, 4 SHx, 5 ARM
//   ProcessorType=2577
//   DeviceType=PocketPC           written to ActiveSync's registry key on plug-in;
//   DeviceOemInfo=Maker Model     a setting left out removes the value there
//   RemoteApi=starts              starts | fails | abandons
//   InstalledFiles=handheld-files where installed programs go (relative to
//                                 the simulated PC's folder)
//
// While a handheld is plugged in, the simulated PC's folder holds its state
// file: the same settings, with InstalledFiles as an absolute path.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace pellumbra {

struct OsVersionRecord;
struct SystemInfoRecord;

// How the Remote API behaves once ActiveSync has reported the handheld.
enum class RemoteApiStart { Starts, Fails, Abandons };

struct HandheldProfile {
  uint32_t osMajor = 0;
  uint32_t osMinor = 0;
  uint32_t osBuild = 0;
  uint32_t platformId = 3;  // Windows CE
  std::string servicePack;
  uint16_t processorArchitecture = 0;
  uint32_t processorType = 0;
  std::optional<std::string> deviceType;
  std::optional<std::string> deviceOemInfo;
  RemoteApiStart remoteApi = RemoteApiStart::Starts;
  std::string installedFiles = "handheld-files";
};

// nullopt, with a reason in error, when a line cannot be read.
std::optional<HandheldProfile> ParseHandheldProfile(const std::string& text, std::string& error);
std::string FormatHandheldProfile(const HandheldProfile& profile);

// The records the handheld reports through the Remote API.
void FillVersionRecord(const HandheldProfile& profile, OsVersionRecord& record);
void FillSystemInfoRecord(const HandheldProfile& profile, SystemInfoRecord& record);

// The state file of the handheld plugged into the PC kept in this folder.
std::string HandheldStatePath(const std::string& simulationFolder);
// A file the simulated connection manager keeps while a program waits for a
// handheld, so that a person (or the demo) knows when to plug one in.
std::string WaitingForHandheldPath(const std::string& simulationFolder);
// The plugged-in handheld, or nullopt when none is.
std::optional<HandheldProfile> AttachedHandheld(const std::string& simulationFolder);

}  // namespace pellumbra
