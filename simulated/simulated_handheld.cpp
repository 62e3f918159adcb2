/*
 * Converts a handheld's settings between their text form, HandheldProfile and the records of the
 * Remote API. ParseHandheldProfile splits the text into lines and gives each setting to
 * ParseSetting; one unreadable line rejects the whole profile. FormatHandheldProfile writes the
 * same setting names back. AttachedHandheld applies the parser to the state file, and whether that
 * succeeds is what decides if a handheld is plugged in.
 */
#include "simulated/simulated_handheld.h"

#include <charconv>
#include <cstring>
#include <fstream>
#include <sstream>

#include "base/device_profile.h"

namespace pellumbra {
namespace {

// The whole text must be one number that fits the type. "2577" and "0xA11" give the same value,
// while "70000" for a 16-bit field, "5 " and a lone "0x" fail.
template <typename Number>
bool ParseNumber(const std::string& text, Number& out) {
  int base = 10;
  const char* begin = text.data();
  const char* end = begin + text.size();
  if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    base = 16;
    begin += 2;
  }
  auto [stop, rc] = std::from_chars(begin, end, out, base);
  return rc == std::errc() && stop == end && begin != end;
}

// "4.20.1081" is cut at its first two dots into 4, 20 and 1081. "4.20" lacks a dot, and
// "4.20.1081.0" fails because the last piece, "1081.0", is no number. A failure may leave the
// profile partly changed; ParseHandheldProfile then discards it.
bool ParseVersion(const std::string& text, HandheldProfile& profile) {
  const size_t first = text.find('.');
  // Without a first dot the search is skipped, since npos + 1 would wrap to 0.
  const size_t second = first == std::string::npos ? first : text.find('.', first + 1);
  if (second == std::string::npos) return false;
  return ParseNumber(text.substr(0, first), profile.osMajor) &&
         ParseNumber(text.substr(first + 1, second - first - 1), profile.osMinor) &&
         ParseNumber(text.substr(second + 1), profile.osBuild);
}

bool ParseRemoteApi(const std::string& text, RemoteApiStart& out) {
  if (text == "starts")
    out = RemoteApiStart::Starts;
  else if (text == "fails")
    out = RemoteApiStart::Fails;
  else if (text == "abandons")
    out = RemoteApiStart::Abandons;
  else
    return false;
  return true;
}

const char* RemoteApiName(RemoteApiStart start) {
  switch (start) {
    case RemoteApiStart::Fails:
      return "fails";
    case RemoteApiStart::Abandons:
      return "abandons";
    default:
      return "starts";
  }
}

// Names and values are taken as they stand, spaces and letter case included, so "PlatformId = 3"
// is not recognised. A setting given twice keeps the last value.
bool ParseSetting(const std::string& name, const std::string& value, HandheldProfile& profile) {
  if (name == "OsVersion") return ParseVersion(value, profile);
  if (name == "PlatformId") return ParseNumber(value, profile.platformId);
  if (name == "ServicePack") {
    profile.servicePack = value;
    // At most 127 characters pass. FillVersionRecord would cut a text too long for its field
    // without telling anyone.
    return value.size() < 128;
  }
  if (name == "ProcessorArchitecture") return ParseNumber(value, profile.processorArchitecture);
  if (name == "ProcessorType") return ParseNumber(value, profile.processorType);
  if (name == "DeviceType") {
    // An empty value still sets the optional, which differs from leaving the setting out.
    profile.deviceType = value;
    return true;
  }
  if (name == "DeviceOemInfo") {
    profile.deviceOemInfo = value;
    return true;
  }
  if (name == "RemoteApi") return ParseRemoteApi(value, profile.remoteApi);
  if (name == "InstalledFiles") {
    profile.installedFiles = value;
    return !value.empty();
  }
  return false;
}

}  // namespace

std::optional<HandheldProfile> ParseHandheldProfile(const std::string& text, std::string& error) {
  HandheldProfile profile;
  std::istringstream in(text);
  std::string line;
  // Blank lines and remarks are counted too, so the number in the error matches what an editor
  // shows.
  for (int number = 1; std::getline(in, line); ++number) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty() || line[0] == '#') continue;
    // Only the first equals sign separates; later ones belong to the value.
    const size_t equals = line.find('=');
    if (equals == std::string::npos ||
        !ParseSetting(line.substr(0, equals), line.substr(equals + 1), profile)) {
      error = "line " + std::to_string(number) + ": cannot read \"" + line + "\"";
      return std::nullopt;
    }
  }
  return profile;
}

std::string FormatHandheldProfile(const HandheldProfile& profile) {
  std::ostringstream out;
  out << "OsVersion=" << profile.osMajor << '.' << profile.osMinor << '.' << profile.osBuild
      << "\nPlatformId=" << profile.platformId << "\nServicePack=" << profile.servicePack
      << "\nProcessorArchitecture=" << profile.processorArchitecture
      << "\nProcessorType=" << profile.processorType << '\n';
  // Settings that are absent get no line, so they are still absent when the text is parsed again.
  if (profile.deviceType) out << "DeviceType=" << *profile.deviceType << '\n';
  if (profile.deviceOemInfo) out << "DeviceOemInfo=" << *profile.deviceOemInfo << '\n';
  out << "RemoteApi=" << RemoteApiName(profile.remoteApi)
      << "\nInstalledFiles=" << profile.installedFiles << '\n';
  return out.str();
}

// Leaves dwOSVersionInfoSize alone, as the caller has set it.
void FillVersionRecord(const HandheldProfile& profile, OsVersionRecord& record) {
  record.dwMajorVersion = profile.osMajor;
  record.dwMinorVersion = profile.osMinor;
  record.dwBuildNumber = profile.osBuild;
  record.dwPlatformId = profile.platformId;
  // Clearing the whole field first supplies the terminating zero; the loop stops one element short
  // of the end to keep it.
  std::memset(record.szCSDVersion, 0, sizeof record.szCSDVersion);
  for (size_t i = 0; i < profile.servicePack.size() && i + 1 < std::size(record.szCSDVersion); ++i)
    record.szCSDVersion[i] = static_cast<unsigned char>(profile.servicePack[i]);
}

// Only the processor's architecture and type come from the profile. The rest is fixed: one
// processor, pages of 4096 bytes and an allocation granularity of 64 KB.
void FillSystemInfoRecord(const HandheldProfile& profile, SystemInfoRecord& record) {
  record.wProcessorArchitecture = profile.processorArchitecture;
  record.dwPageSize = 4096;
  record.lpMinimumApplicationAddress = 0x10000;
  record.lpMaximumApplicationAddress = 0x7FFFFFFF;
  record.dwActiveProcessorMask = 1;
  record.dwNumberOfProcessors = 1;
  record.dwProcessorType = profile.processorType;
  record.dwAllocationGranularity = 0x10000;
}

std::string HandheldStatePath(const std::string& simulationFolder) {
  return simulationFolder + "/handheld.txt";
}

std::string WaitingForHandheldPath(const std::string& simulationFolder) {
  return simulationFolder + "/waiting-for-handheld";
}

std::optional<HandheldProfile> AttachedHandheld(const std::string& simulationFolder) {
  std::ifstream in(HandheldStatePath(simulationFolder));
  if (!in) return std::nullopt;
  std::stringstream text;
  text << in.rdbuf();
  std::string error;
  // The reason is dropped: a file that cannot be parsed, perhaps because it is half written,
  // counts as no handheld until a later read succeeds. An empty file parses and gives a profile of
  // default values.
  return ParseHandheldProfile(text.str(), error);
}

}  // namespace pellumbra
