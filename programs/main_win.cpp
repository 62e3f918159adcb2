// The Windows setup program: a windowed program whose every text, dialog and
// icon comes from its own resources.
#include <windows.h>
#include <commctrl.h>
#include <objbase.h>

#include "app/production_steps.h"
#include "app/single_setup_run.h"
#include "platform/win/win_device_link.h"
#include "platform/win/win_file_system.h"
#include "platform/win/win_http_client.h"
#include "platform/win/win_registry.h"
#include "platform/win/win_resources.h"
#include "platform/win/win_system.h"
#include "platform/win/win_user_interface.h"

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
  using namespace pellumbra;
  // ActiveSync's connection manager calls back on this thread.
  HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  INITCOMMONCONTROLSEX controls{sizeof controls, ICC_BAR_CLASSES};
  InitCommonControlsEx(&controls);

  int outcome;
  {
    WinSystem system;
    WinResources resources;
    WinRegistry registry;
    WinFileSystem files;
    WinHttpClient http;
    WinUserInterface ui;
    WinDeviceLink deviceLink;
    Platform platform{ui, resources, system, registry, files, deviceLink, http};
    ProductionSetupSteps steps(platform);
    SetupRunLock lock;
    outcome = static_cast<int>(RunSetupAlone(steps, Texts(resources, ui, system), lock));
  }

  if (SUCCEEDED(com)) CoUninitialize();
  return outcome;
}
