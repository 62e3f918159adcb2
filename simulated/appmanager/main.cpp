// The CE Application Manager of the POSIX build's simulated PC.
//
//   pellumbra-appmanager INSTRUCTION_FILE   installs the cabinets the file
//                                           names onto the plugged-in handheld
//   pellumbra-appmanager --register         enters this program in the
//                                           simulated registry's App Paths
//
// Cabinets are read with the project's cabinet library and unpacked into a
// staging folder first, so a damaged cabinet installs nothing; then every
// file moves into the handheld's folder of installed files. Exit code 0 when
// everything was installed, 1 otherwise (with the reason on stderr).
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "app/app_manager.h"
#include "base/program_help.h"
#include "simulated/appmanager/cabinet_install.h"
#include "simulated/appmanager/instruction_file.h"
#include "platform/posix/posix_file_system.h"
#include "simulated/registry_file.h"
#include "simulated/simulated_handheld.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* kName = "App Manager";
constexpr const char* kUsage =
    "usage: pellumbra-appmanager INSTRUCTION_FILE   install the cabinets the file names\n"
    "                                               onto the plugged-in handheld\n"
    "       pellumbra-appmanager --register         enter this program in the simulated\n"
    "                                               registry's App Paths\n"
    "The simulated PC is the folder $PELLUMBRA_SIMULATION.\n";

int Fail(const std::string& reason) {
  std::fprintf(stderr, "%s: %s\n", kName, reason.c_str());
  return 1;
}

int Register() {
  std::error_code error;
  const fs::path self = fs::read_symlink("/proc/self/exe", error);
  if (error) return Fail("cannot tell where this program is: " + error.message());
  pellumbra::RegistryFile registry(pellumbra::RegistryFile::DefaultPath());
  registry.SetString(pellumbra::RegistryHive::LocalMachine, pellumbra::kAppManagerKey, "",
                     self.string());
  fs::create_directories(pellumbra::SimulationFolder(), error);
  if (!registry.Save()) return Fail("cannot write " + pellumbra::RegistryFile::DefaultPath());
  std::printf("%s: registered %s\n", kName, self.c_str());
  return 0;
}

int Install(const fs::path& instructionFile) {
  std::ifstream in(instructionFile, std::ios::binary);
  if (!in) return Fail("cannot read the instruction file " + instructionFile.string());
  const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  std::string error;
  const auto instructions = pellumbra::ParseInstructions(text, error);
  if (!instructions) return Fail(instructionFile.string() + ": " + error);

  const auto handheld = pellumbra::AttachedHandheld(pellumbra::SimulationFolder());
  if (!handheld) return Fail("no handheld is connected; nothing was installed");
  const std::string device = handheld->deviceOemInfo.value_or(handheld->deviceType.value_or(""));
  std::printf("%s: installing %s onto %s\n", kName, instructions->component.c_str(),
              device.empty() ? "the handheld" : device.c_str());

  const fs::path folder = instructionFile.parent_path();
  for (const std::string& name : instructions->cabinets) {
    const fs::path cabinet = folder / pellumbra::PosixPath(name);
    std::vector<pellumbra::InstalledFile> installed;
    if (!pellumbra::InstallCabinet(cabinet.string(), handheld->installedFiles, installed, error))
      return Fail("cannot install " + cabinet.string() + ": " + error);
    for (const auto& file : installed)
      std::printf("%s:   installed %s (%llu bytes)\n", kName, file.name.c_str(),
                  static_cast<unsigned long long>(file.size));
  }
  std::printf("%s: %s is installed in %s\n", kName, instructions->component.c_str(),
              handheld->installedFiles.c_str());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (auto code = pellumbra::AnswerHelpOrVersion(argc, argv, kUsage)) return *code;
  if (argc == 2 && std::string(argv[1]) == "--register") return Register();
  if (argc == 2 && argv[1][0] != '-') return Install(argv[1]);
  std::fputs(kUsage, stderr);
  return 2;
}
