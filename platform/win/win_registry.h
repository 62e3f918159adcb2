// The Windows registry, read with the wide-character functions: string
// values reach the core as UTF-8 with their terminating zero, other types
// byte for byte.
#pragma once

#include "platform/registry.h"

namespace pellumbra {

class WinRegistry : public Registry {
 public:
  std::unique_ptr<RegistryKey> OpenKey(RegistryHive hive, const std::string& path) override;
};

}  // namespace pellumbra
