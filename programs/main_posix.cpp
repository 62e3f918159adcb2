// The POSIX build of the setup program: the same run on the terminal, with a
// file-backed registry and a simulated handheld. PELLUMBRA_ANSWERS names an
// answer script that replaces the person at the terminal.
#include <cstdio>
#include <cstdlib>

#include "app/production_steps.h"
#include "app/single_setup_run.h"
#include "base/program_help.h"
#include "platform/posix/posix_file_system.h"
#include "platform/posix/posix_http_client.h"
#include "platform/posix/posix_resources.h"
#include "platform/posix/posix_system.h"
#include "platform/posix/terminal/terminal_texts.h"
#include "platform/posix/terminal/terminal_ui.h"
#include "simulated/registry_file.h"
#include "simulated/simulated_device_link.h"

namespace {

constexpr const char* kUsage =
    "usage: pellumbra-setup\n"
    "Installs Pellumbra(TM) onto the handheld plugged into the simulated PC, asking\n"
    "on the terminal. Environment:\n"
    "  PELLUMBRA_SIMULATION  the simulated PC's folder (registry, handheld)\n"
    "  PELLUMBRA_ANSWERS     an answer script that replaces the person\n"
    "  PELLUMBRA_CA_FILE     the only CA to trust for https downloads\n"
    "  NO_COLOR              no colours on the terminal\n"
    "Exit code 0 when the run finished, -1 when nothing was installed.\n";

}  // namespace

// Reads the arguments and environment first, so a bad argument or answer script ends the program
// with 2 before the registry, terminal or device objects exist.
int main(int argc, char** argv) {
  using namespace pellumbra;
  if (auto code = AnswerHelpOrVersion(argc, argv, kUsage)) return *code;
  if (argc > 1) {
    std::fprintf(stderr, "pellumbra-setup: unknown argument '%s'\nTry 'pellumbra-setup --help'.\n",
                 argv[1]);
    return 2;
  }
  std::unique_ptr<AnswerScript> script;
  // A variable that is set but empty counts as unset.
  if (const char* answers = std::getenv("PELLUMBRA_ANSWERS"); answers && *answers) {
    script = AnswerScript::Load(answers);
    // A script that was asked for but cannot be loaded ends the run; it does not fall back to
    // asking the person.
    if (!script) {
      std::fprintf(stderr, "cannot read the answer script %s\n", answers);
      return 2;
    }
  }
  // The order of these declarations matters: resources needs system, ui needs the language slot of
  // resources, and deviceLink needs ui. Destruction runs in reverse, so each outlives those built
  // from it.
  PosixSystem system;
  PosixResources resources(system);
  RegistryFile registry(RegistryFile::DefaultPath());
  PosixFileSystem files;
  // PELLUMBRA_CA_FILE: the only CA to trust, for a test server's certificate.
  const char* caFile = std::getenv("PELLUMBRA_CA_FILE");
  // An unset variable becomes an empty text here, not a null pointer.
  PosixHttpClient http(caFile ? caFile : "");
  // The script moves into the interface, so the local pointer is empty from here on; without a
  // script it was null already.
  TerminalUi ui(stdin, stdout, std::move(script), resources.slot());
  SimulatedDeviceLink deviceLink(ui, SimulationFolder());
  Platform platform{ui, resources, system, registry, files, deviceLink, http};
  ProductionSetupSteps steps(platform);
  SetupRunLock lock;
  const SetupOutcome outcome = RunSetupAlone(steps, Texts(resources, ui, system), lock);
  if (outcome == SetupOutcome::Abandoned)
    std::printf("\n%s\n", TerminalText(kTextNothingInstalled, resources.slot()).c_str());
  // The enum's number is the exit code. A POSIX shell sees only its low eight bits, so the -1 of
  // the usage text arrives as 255.
  return static_cast<int>(outcome);
}
