// The handheld link of the POSIX build's simulated PC: a Remote API library
// that answers from the plugged-in handheld's state file, and a connection
// manager that watches that file from a thread of its own and delivers its
// notifications on the user-interface thread, as COM does on Windows.
#pragma once

#include <string>

#include "platform/device_link.h"
#include "platform/user_interface.h"

namespace pellumbra {

class SimulatedDeviceLink : public DeviceLink {
 public:
  // How often the connection manager looks for a handheld coming or going.
  static constexpr unsigned kPollMilliseconds = 50;

  SimulatedDeviceLink(UserInterface& ui, std::string simulationFolder);

  // Knows one library: "RAPI.DLL", in any letter case.
  std::unique_ptr<LoadedLibrary> OpenLibrary(const std::string& name) override;
  HResult CreateConnectionManager(IDccMan*& manager) override;
  bool WaitForEvent(void* event) override;

 private:
  UserInterface& ui_;
  std::string folder_;
};

}  // namespace pellumbra
