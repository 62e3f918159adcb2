// A registry kept in a text file, for the POSIX build's simulated PC:
//
//   [HKEY_CURRENT_USER\Software\Microsoft\Windows CE Services]
//   "DeviceType"=sz:PocketPC
//   "Count"=dword:5
//   @=sz:/opt/appmanager          (the key's default value)
//   "Raw"=hex(1):41,42            (any type, data bytes as they are)
//
// Key paths and value names compare without regard to letter case. String
// data are stored with their terminating zero, as the system does. Like the
// system's registry, it is shared with other programs: unless it holds edits
// of its own that are not saved yet, opening a key reads the file afresh.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/registry.h"

namespace pellumbra {

struct RegistryValue {
  uint32_t type = kRegString;
  std::vector<uint8_t> data;
};

class RegistryFile : public Registry {
 public:
  // Loads the file if it exists; a missing file is an empty registry.
  explicit RegistryFile(std::string path);

  std::unique_ptr<RegistryKey> OpenKey(RegistryHive hive, const std::string& path) override;

  // Editing, for the tools that set up the simulated PC. Save() writes the file.
  void SetString(RegistryHive hive, const std::string& key, const std::string& name,
                 const std::string& text, uint32_t type = kRegString);
  void SetDword(RegistryHive hive, const std::string& key, const std::string& name, uint32_t value);
  void SetRaw(RegistryHive hive, const std::string& key, const std::string& name, uint32_t type,
              std::vector<uint8_t> data);
  void DeleteValue(RegistryHive hive, const std::string& key, const std::string& name);
  void DeleteKey(RegistryHive hive, const std::string& key);
  bool Save() const;

  // The registry file of the simulated PC ($PELLUMBRA_SIMULATION/registry.txt).
  static std::string DefaultPath();

 private:
  using Values = std::map<std::string, std::pair<std::string, RegistryValue>>;  // lower-case name
  struct Key {
    std::string path;  // as first written
    Values values;
  };
  static std::string KeyId(RegistryHive hive, const std::string& path);
  void Load();

  std::string path_;
  std::map<std::string, Key> keys_;  // by lower-case full path
  mutable bool unsaved_ = false;
};

// The folder that holds the simulated PC: $PELLUMBRA_SIMULATION, else
// $HOME/.pellumbra-simulation.
std::string SimulationFolder();

}  // namespace pellumbra
