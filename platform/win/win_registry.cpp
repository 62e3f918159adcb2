#include "platform/win/win_registry.h"

#include <windows.h>

#include <cstring>
#include <vector>

#include "platform/win/wide_text.h"

namespace pellumbra {
namespace {

class WinRegistryKey : public RegistryKey {
 public:
  explicit WinRegistryKey(HKEY key) : key_(key) {}
  ~WinRegistryKey() override { RegCloseKey(key_); }

  long QueryValue(const std::string& name, uint32_t& type, uint8_t* buffer,
                  uint32_t& size) override {
    std::wstring wideName = Widen(name);
    DWORD valueType = 0, dataSize = 0;
    LONG rc = RegQueryValueExW(key_, wideName.c_str(), nullptr, &valueType, nullptr, &dataSize);
    if (rc != ERROR_SUCCESS) return rc;
    std::vector<BYTE> data(dataSize);
    rc = RegQueryValueExW(key_, wideName.c_str(), nullptr, &valueType, data.data(), &dataSize);
    if (rc != ERROR_SUCCESS) return rc;
    data.resize(dataSize);
    type = valueType;
    if (valueType == REG_SZ || valueType == REG_EXPAND_SZ) {
      // Converted unit by unit, so a missing terminator stays missing.
      std::wstring wide(dataSize / sizeof(wchar_t), L'\0');
      std::memcpy(wide.data(), data.data(), wide.size() * sizeof(wchar_t));
      std::string text = Narrow(wide);
      data.assign(text.begin(), text.end());
    }
    uint32_t available = size;
    size = static_cast<uint32_t>(data.size());
    if (data.size() > available) return kRegMoreData;
    std::memcpy(buffer, data.data(), data.size());
    return kRegSuccess;
  }

 private:
  HKEY key_;
};

}  // namespace

std::unique_ptr<RegistryKey> WinRegistry::OpenKey(RegistryHive hive, const std::string& path) {
  HKEY root = hive == RegistryHive::LocalMachine ? HKEY_LOCAL_MACHINE : HKEY_CURRENT_USER;
  HKEY key;
  if (RegOpenKeyExW(root, Widen(path).c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return nullptr;
  return std::make_unique<WinRegistryKey>(key);
}

}  // namespace pellumbra
