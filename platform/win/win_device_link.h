// The handheld link on Windows: the Remote API library through LoadLibrary
// and GetProcAddress, ActiveSync's connection manager through COM (the
// calling thread must have entered a single-threaded apartment).
#pragma once

#include "platform/device_link.h"

namespace pellumbra {

class WinDeviceLink : public DeviceLink {
 public:
  std::unique_ptr<LoadedLibrary> OpenLibrary(const std::string& name) override;
  HResult CreateConnectionManager(IDccMan*& manager) override;
  bool WaitForEvent(void* event) override;
};

}  // namespace pellumbra
