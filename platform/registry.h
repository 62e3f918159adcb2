// Registry access with the semantics the core relies on: keys opened for
// reading, values queried into a caller's buffer with their type.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace pellumbra {

enum class RegistryHive { LocalMachine, CurrentUser };

// Value types as the registry stores them.
constexpr uint32_t kRegString = 1;
constexpr uint32_t kRegExpandString = 2;
constexpr uint32_t kRegBinary = 3;
constexpr uint32_t kRegDword = 4;

// Result codes of value queries (system error numbers).
constexpr long kRegSuccess = 0;
constexpr long kRegNotFound = 2;
constexpr long kRegMoreData = 234;

class RegistryKey {
 public:
  virtual ~RegistryKey() = default;  // closes the key
  // Copies the value's data into buffer (at most size bytes) and sets type and
  // size. An empty name is the key's default value. Returns kRegSuccess,
  // kRegNotFound, or kRegMoreData when the data do not fit (size then holds
  // the size needed and the buffer's content is undefined).
  virtual long QueryValue(const std::string& name, uint32_t& type, uint8_t* buffer,
                          uint32_t& size) = 0;
};

class Registry {
 public:
  virtual ~Registry() = default;
  // Opens an existing key for reading; nullptr when it cannot be opened.
  virtual std::unique_ptr<RegistryKey> OpenKey(RegistryHive hive, const std::string& path) = 0;
};

}  // namespace pellumbra
