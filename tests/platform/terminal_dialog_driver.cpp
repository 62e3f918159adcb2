// Runs one wizard dialog on the terminal front end, on the program's own
// resources in the locale's language, and prints what it left behind:
//   terminal_dialog_driver licence|late-licence|device-type|model [MODEL-FILE]
//   terminal_dialog_driver download URL FILE
// The model dialog offers the section "Models" of a model information file
// when one is named, read in the code page PELLUMBRA_CODE_PAGE names. The
// late licence comes a second after the start, as a dialog does after work;
// the download fetches URL into FILE.
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "base/model_list.h"
#include "catalogue/inf_file.h"
#include "download/download_dialog.h"
#include "platform/posix/posix_file_system.h"
#include "platform/posix/posix_http_client.h"
#include "platform/posix/posix_resources.h"
#include "platform/posix/posix_system.h"
#include "platform/posix/terminal/terminal_ui.h"
#include "ui/device_type_dialog.h"
#include "ui/licence_dialog.h"
#include "ui/model_dialog.h"
#include "ui/texts.h"

int main(int argc, char** argv) {
  using namespace pellumbra;
  if (argc < 2 || argc > 4) return 2;
  PosixSystem system;
  PosixResources resources(system);
  TerminalUi ui(stdin, stdout, nullptr, resources.slot());
  Texts texts(resources, ui, system);
  ModelList models;
  DialogResult result = DialogResult::NotShown;
  if (std::strcmp(argv[1], "licence") == 0 || std::strcmp(argv[1], "late-licence") == 0) {
    if (std::strcmp(argv[1], "late-licence") == 0) sleep(1);
    LicenceDialog dialog(texts);
    result = ui.RunModal(dialog, ui.ActiveWindow());
    std::printf("\nresult=%d\n", static_cast<int>(result));
  } else if (std::strcmp(argv[1], "device-type") == 0) {
    uint16_t architecture = 0;
    DevicePlatform platform = DevicePlatform::Unknown;
    DeviceTypeDialog dialog(architecture, platform, models, texts);
    result = ui.RunModal(dialog, ui.ActiveWindow());
    std::printf("\nresult=%d platform=%d architecture=%d\n", static_cast<int>(result),
                static_cast<int>(platform), architecture);
  } else if (std::strcmp(argv[1], "model") == 0) {
    if (argc == 3) {
      PosixFileSystem files;
      InfFile inf(files, system.AnsiCodePage());
      if (!inf.Load(argv[2]) || !inf.CopySection("Models", models)) return 3;
    }
    ModelDialog dialog(models, texts);
    result = ui.RunModal(dialog, ui.ActiveWindow());
    std::printf("\nresult=%d selected=%d\n", static_cast<int>(result), dialog.selectedIndex());
  } else if (std::strcmp(argv[1], "download") == 0 && argc == 4) {
    PosixHttpClient http("");
    PosixFileSystem files;
    DownloadDialog dialog({texts, http, files}, argv[2], argv[3], "Pocket PC");
    result = dialog.RunModal(ui.ActiveWindow());
    std::printf("\nresult=%d\n", static_cast<int>(result));
  } else {
    return 2;
  }
  return 0;
}
