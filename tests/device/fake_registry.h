// A registry of one key held in memory, answering queries with the system's
// size rules.
#pragma once

#include <cstring>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/registry.h"

namespace pellumbra::testing {

struct FakeValue {
  uint32_t type;
  std::vector<uint8_t> data;
};

inline FakeValue StringValue(const std::string& text, uint32_t type = kRegString) {
  std::vector<uint8_t> data(text.begin(), text.end());
  data.push_back(0);
  return {type, data};
}

inline FakeValue DwordValue(uint32_t value) {
  std::vector<uint8_t> data(4);
  std::memcpy(data.data(), &value, 4);
  return {kRegDword, data};
}

class FakeRegistry : public Registry {
 public:
  std::unique_ptr<RegistryKey> OpenKey(RegistryHive hive, const std::string& path) override {
    opened.push_back(path);
    if (!key || hive != RegistryHive::CurrentUser || path != keyPath) return nullptr;
    return std::make_unique<Key>(*key);
  }

  std::string keyPath = "Software\\Microsoft\\Windows CE Services";
  std::optional<std::map<std::string, FakeValue>> key;  // absent: the key does not exist
  std::vector<std::string> opened;

 private:
  class Key : public RegistryKey {
   public:
    explicit Key(std::map<std::string, FakeValue> values) : values_(std::move(values)) {}
    long QueryValue(const std::string& name, uint32_t& type, uint8_t* buffer,
                    uint32_t& size) override {
      auto it = values_.find(name);
      if (it == values_.end()) return kRegNotFound;
      type = it->second.type;
      const uint32_t needed = static_cast<uint32_t>(it->second.data.size());
      if (needed > size) {
        std::memset(buffer, 'x', size);  // what the buffer then holds is undefined
        size = needed;
        return kRegMoreData;
      }
      std::memcpy(buffer, it->second.data.data(), needed);
      size = needed;
      return kRegSuccess;
    }

   private:
    std::map<std::string, FakeValue> values_;
  };
};

}  // namespace pellumbra::testing
