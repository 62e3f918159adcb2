// Plugs a simulated handheld into the POSIX build's simulated PC and
// unplugs it again, as a user would with the cradle:
//
//   handheld plug PROFILE        attach the handheld the profile describes
//                                (a ready profile's name, or a file)
//   handheld unplug              detach it
//   handheld status              show what is attached
//
// The simulated PC is the folder $PELLUMBRA_SIMULATION. Plugging in writes
// ActiveSync's registry values for the handheld first, then the state file
// that the setup program's connection manager watches for.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "base/program_help.h"
#include "device/device_interrogation.h"
#include "simulated/registry_file.h"
#include "simulated/simulated_handheld.h"

namespace {

using namespace pellumbra;
namespace fs = std::filesystem;

constexpr const char* kUsage =
    "usage: handheld plug PROFILE   attach a handheld: a ready profile's name (see\n"
    "                               tools/run-demo.sh --profiles) or a profile file\n"
    "       handheld unplug         detach it\n"
    "       handheld status         show what is attached\n"
    "The simulated PC is the folder $PELLUMBRA_SIMULATION.\n";

int Usage() {
  std::fputs(kUsage, stderr);
  return 2;
}

// A ready profile's name stands for its file among the project's profiles.
std::string ProfilePath(const std::string& profile) {
  if (fs::exists(profile) || profile.find('/') != std::string::npos) return profile;
  return std::string(PELLUMBRA_HANDHELD_PROFILES) + "/" + profile + ".txt";
}

void WriteActiveSyncValue(RegistryFile& registry, const char* name,
                          const std::optional<std::string>& value) {
  if (value)
    registry.SetString(RegistryHive::CurrentUser, kActiveSyncKey, name, *value);
  else
    registry.DeleteValue(RegistryHive::CurrentUser, kActiveSyncKey, name);
}

int Plug(const std::string& profileName) {
  const std::string profilePath = ProfilePath(profileName);
  std::ifstream in(profilePath);
  if (!in) {
    std::fprintf(stderr, "handheld: cannot read %s: %s\n", profilePath.c_str(),
                 std::strerror(errno));
    return 1;
  }
  std::stringstream text;
  text << in.rdbuf();
  std::string error;
  std::optional<HandheldProfile> profile = ParseHandheldProfile(text.str(), error);
  if (!profile) {
    std::fprintf(stderr, "handheld: %s: %s\n", profilePath.c_str(), error.c_str());
    return 2;
  }
  const fs::path folder = fs::absolute(SimulationFolder());
  std::error_code ec;
  const fs::path files = folder / profile->installedFiles;
  fs::create_directories(files, ec);
  if (ec) {
    std::fprintf(stderr, "handheld: cannot create %s: %s\n", files.c_str(), ec.message().c_str());
    return 1;
  }
  profile->installedFiles = files.lexically_normal().string();

  RegistryFile registry(RegistryFile::DefaultPath());
  WriteActiveSyncValue(registry, kDeviceTypeValue, profile->deviceType);
  WriteActiveSyncValue(registry, kDeviceOemInfoValue, profile->deviceOemInfo);
  if (!registry.Save()) {
    std::fprintf(stderr, "handheld: cannot write %s\n", RegistryFile::DefaultPath().c_str());
    return 1;
  }

  // Written aside and renamed, so a watcher never reads half a state.
  const std::string state = HandheldStatePath(folder.string());
  const std::string aside = state + ".new";
  {
    std::ofstream out(aside, std::ios::trunc);
    out << FormatHandheldProfile(*profile);
    if (!out.flush()) {
      std::fprintf(stderr, "handheld: cannot write %s\n", aside.c_str());
      return 1;
    }
  }
  fs::rename(aside, state, ec);
  if (ec) {
    std::fprintf(stderr, "handheld: cannot write %s: %s\n", state.c_str(), ec.message().c_str());
    return 1;
  }
  std::printf("handheld plugged in; installed files go to %s\n", profile->installedFiles.c_str());
  return 0;
}

int Unplug() {
  std::error_code ec;
  if (!fs::remove(HandheldStatePath(SimulationFolder()), ec)) {
    if (ec) {
      std::fprintf(stderr, "handheld: %s\n", ec.message().c_str());
      return 1;
    }
    std::puts("no handheld was plugged in");
    return 0;
  }
  std::puts("handheld unplugged");
  return 0;
}

int Status() {
  std::optional<HandheldProfile> attached = AttachedHandheld(SimulationFolder());
  if (!attached) {
    std::puts("no handheld plugged in");
    return 1;
  }
  std::fputs(FormatHandheldProfile(*attached).c_str(), stdout);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (auto code = AnswerHelpOrVersion(argc, argv, kUsage)) return *code;
  const std::string command = argc > 1 ? argv[1] : "";
  if (command == "plug" && argc == 3) return Plug(argv[2]);
  if (command == "unplug" && argc == 2) return Unplug();
  if (command == "status" && argc == 2) return Status();
  return Usage();
}
