// The POSIX build of the setup program: the same run on the terminal, with a
// file-backed registry and a simulated handheld. PELLUMBRA_ANSWERS names an
// answer script that replaces the person at the terminal.
#include <cstdio>
#include <cstdlib>

#include "app/production_steps.h"
#include "platform/posix/posix_file_system.h"
#include "platform/posix/posix_http_client.h"
#include "platform/posix/posix_resources.h"
#include "platform/posix/posix_system.h"
#include "platform/posix/registry_file.h"
#include "platform/posix/simulated_device_link.h"
#include "platform/posix/terminal/terminal_ui.h"

int main() {
  using namespace pellumbra;
  std::unique_ptr<AnswerScript> script;
  if (const char* answers = std::getenv("PELLUMBRA_ANSWERS"); answers && *answers) {
    script = AnswerScript::Load(answers);
    if (!script) {
      std::fprintf(stderr, "cannot read the answer script %s\n", answers);
      return 2;
    }
  }
  PosixSystem system;
  PosixResources resources(system);
  RegistryFile registry(RegistryFile::DefaultPath());
  PosixFileSystem files;
  // PELLUMBRA_CA_FILE: the only CA to trust, for a test server's certificate.
  const char* caFile = std::getenv("PELLUMBRA_CA_FILE");
  PosixHttpClient http(caFile ? caFile : "");
  TerminalUi ui(stdin, stdout, std::move(script), resources.slot());
  SimulatedDeviceLink deviceLink(ui, SimulationFolder());
  Platform platform{ui, resources, system, registry, files, deviceLink, http};
  ProductionSetupSteps steps(platform);
  return static_cast<int>(RunSetup(steps));
}
