/*
 * Parses a text file into a map of registry keys, lets callers read and edit that map, and writes
 * it back. Lookups use one lower-case string built from hive and path, while the readable spelling
 * is kept beside it for writing. An edit sets unsaved_, and from then on OpenKey stops reloading
 * until Save succeeds, because a reload would replace the edits with the file's older content. An
 * opened key holds a copy of its values, so later edits and reloads do not show through it.
 */
#include "simulated/registry_file.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

namespace pellumbra {
namespace {

constexpr const char* kLocalMachine = "HKEY_LOCAL_MACHINE";
constexpr const char* kCurrentUser = "HKEY_CURRENT_USER";

std::string Lower(std::string s) {
  // std::tolower is undefined for negative values, so the lambda takes each char as unsigned.
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
  return s;
}

// The terminating zero counts as data: "abc" gives four bytes and an empty text gives one.
std::vector<uint8_t> StringData(const std::string& text) {
  std::vector<uint8_t> data(text.begin(), text.end());
  data.push_back(0);
  return data;
}

// Splits at commas and skips empty pieces, so an empty text succeeds with no bytes. "41,42" gives
// 0x41 and 0x42; "4g" or "100" fails, with the bytes read before it already in out.
bool ParseHex(const std::string& text, std::vector<uint8_t>& out) {
  std::stringstream in(text);
  std::string byte;
  while (std::getline(in, byte, ',')) {
    if (byte.empty()) continue;
    char* end = nullptr;
    unsigned long v = std::strtoul(byte.c_str(), &end, 16);
    if (*end != '\0' || v > 0xFF) return false;
    out.push_back(static_cast<uint8_t>(v));
  }
  return true;
}

class FileKey : public RegistryKey {
 public:
  explicit FileKey(std::map<std::string, std::pair<std::string, RegistryValue>> values)
      : values_(std::move(values)) {}

  long QueryValue(const std::string& name, uint32_t& type, uint8_t* buffer,
                  uint32_t& size) override {
    auto it = values_.find(Lower(name));
    if (it == values_.end()) return kRegNotFound;
    const RegistryValue& value = it->second.second;
    type = value.type;
    const uint32_t needed = static_cast<uint32_t>(value.data.size());
    // A buffer that is too small stays untouched, but type and size are set, so the caller can
    // allocate and ask again. Four bytes of data with a size of 2 give kRegMoreData and a size of
    // 4.
    if (needed > size) {
      size = needed;
      return kRegMoreData;
    }
    // An empty vector may return a null pointer, which memcpy must not be given even for zero
    // bytes.
    if (needed) std::memcpy(buffer, value.data.data(), needed);
    size = needed;
    return kRegSuccess;
  }

 private:
  std::map<std::string, std::pair<std::string, RegistryValue>> values_;
};

}  // namespace

std::string SimulationFolder() {
  // A variable that is set but empty counts as unset.
  if (const char* folder = std::getenv("PELLUMBRA_SIMULATION"); folder && *folder) return folder;
  const char* home = std::getenv("HOME");
  return std::string(home ? home : ".") + "/.pellumbra-simulation";
}

std::string RegistryFile::DefaultPath() { return SimulationFolder() + "/registry.txt"; }

RegistryFile::RegistryFile(std::string path) : path_(std::move(path)) { Load(); }

// Must give the same string as Lower does for a bracketed line in Load, or keys in the file would
// not be found. The current user's "Software\X" becomes "hkey_current_user\software\x".
std::string RegistryFile::KeyId(RegistryHive hive, const std::string& path) {
  return Lower(std::string(hive == RegistryHive::LocalMachine ? kLocalMachine : kCurrentUser) +
               "\\" + path);
}

void RegistryFile::Load() {
  keys_.clear();
  std::ifstream in(path_);
  std::string line;
  Key* current = nullptr;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty() || line[0] == '#') continue;
    // A line that passes this test has at least two characters, so size() - 2 cannot wrap.
    if (line.front() == '[' && line.back() == ']') {
      std::string path = line.substr(1, line.size() - 2);
      // A header met again continues the same key, and its values are merged.
      Key& key = keys_[Lower(path)];
      key.path = path;
      // Elements of a std::map stay where they are when others are added, so the pointer remains
      // valid.
      current = &key;
      continue;
    }
    if (current == nullptr) continue;
    std::string name;
    size_t rest;
    if (line[0] == '@') {
      rest = 1;
    } else if (line[0] == '"') {
      size_t close = line.find('"', 1);
      if (close == std::string::npos) continue;
      name = line.substr(1, close - 1);
      rest = close + 1;
    } else {
      continue;
    }
    if (rest >= line.size() || line[rest] != '=') continue;
    std::string data = line.substr(rest + 1);
    RegistryValue value;
    if (data.rfind("sz:", 0) == 0) {
      value.data = StringData(data.substr(3));
    } else if (data.rfind("expand_sz:", 0) == 0) {
      value.type = kRegExpandString;
      value.data = StringData(data.substr(10));
    } else if (data.rfind("dword:", 0) == 0) {
      value.type = kRegDword;
      // Base 0 accepts decimal and 0x notation, so "dword:0x10" is 16; text that is no number
      // gives 0.
      uint32_t v = static_cast<uint32_t>(std::strtoul(data.c_str() + 6, nullptr, 0));
      value.data.assign(reinterpret_cast<uint8_t*>(&v), reinterpret_cast<uint8_t*>(&v) + 4);
    } else if (data.rfind("hex(", 0) == 0) {
      size_t close = data.find("):");
      if (close == std::string::npos) continue;
      value.type = static_cast<uint32_t>(std::strtoul(data.c_str() + 4, nullptr, 0));
      // One bad byte drops the whole value, since the partly filled one is never stored.
      if (!ParseHex(data.substr(close + 2), value.data)) continue;
    } else {
      continue;
    }
    // A later line with the same name, in any letter case, replaces the earlier one.
    current->values[Lower(name)] = {name, std::move(value)};
  }
}

std::unique_ptr<RegistryKey> RegistryFile::OpenKey(RegistryHive hive, const std::string& path) {
  if (!unsaved_) Load();
  auto it = keys_.find(KeyId(hive, path));
  if (it == keys_.end()) return nullptr;
  return std::make_unique<FileKey>(it->second.values);
}

void RegistryFile::SetRaw(RegistryHive hive, const std::string& key, const std::string& name,
                          uint32_t type, std::vector<uint8_t> data) {
  unsaved_ = true;
  Key& k = keys_[KeyId(hive, key)];
  // An empty path marks a key that the lookup has just created; an existing key keeps its
  // spelling.
  if (k.path.empty())
    k.path =
        std::string(hive == RegistryHive::LocalMachine ? kLocalMachine : kCurrentUser) + "\\" + key;
  k.values[Lower(name)] = {name, RegistryValue{type, std::move(data)}};
}

void RegistryFile::SetString(RegistryHive hive, const std::string& key, const std::string& name,
                             const std::string& text, uint32_t type) {
  SetRaw(hive, key, name, type, StringData(text));
}

void RegistryFile::SetDword(RegistryHive hive, const std::string& key, const std::string& name,
                            uint32_t value) {
  std::vector<uint8_t> data(reinterpret_cast<uint8_t*>(&value),
                            reinterpret_cast<uint8_t*>(&value) + 4);
  SetRaw(hive, key, name, kRegDword, std::move(data));
}

void RegistryFile::DeleteValue(RegistryHive hive, const std::string& key, const std::string& name) {
  unsaved_ = true;
  auto it = keys_.find(KeyId(hive, key));
  if (it != keys_.end()) it->second.values.erase(Lower(name));
}

void RegistryFile::DeleteKey(RegistryHive hive, const std::string& key) {
  unsaved_ = true;
  // Removes this one key. Keys below it are entries of their own and stay.
  keys_.erase(KeyId(hive, key));
}

// Writes a neighbouring file and renames it over the old one, so a program reading meanwhile sees
// the old or the new content, not half of it. On failure unsaved_ stays as it was and the edits
// remain in memory.
bool RegistryFile::Save() const {
  std::string tmp = path_ + ".new";
  {
    std::ofstream out(tmp, std::ios::trunc);
    if (!out) return false;
    for (const auto& [id, key] : keys_) {
      out << '[' << key.path << "]\n";
      for (const auto& [lower, entry] : key.values) {
        const auto& [name, value] = entry;
        out << (name.empty() ? std::string("@") : '"' + name + '"') << '=';
        // The text form fits only data whose single zero is the last byte and that has no line
        // break, because Load adds one zero and reads line by line. The bytes 61 00 62 00 of type
        // 1 are therefore written as hex(1):61,00,62,00.
        const bool terminated =
            !value.data.empty() && value.data.back() == 0 &&
            std::find(value.data.begin(), value.data.end() - 1, 0) == value.data.end() - 1 &&
            std::find(value.data.begin(), value.data.end(), '\n') == value.data.end();
        if ((value.type == kRegString || value.type == kRegExpandString) && terminated) {
          out << (value.type == kRegString ? "sz:" : "expand_sz:")
              << std::string(value.data.begin(), value.data.end() - 1);
        } else if (value.type == kRegDword && value.data.size() == 4) {
          uint32_t v;
          std::memcpy(&v, value.data.data(), 4);
          out << "dword:" << v;
        } else {
          out << "hex(" << value.type << "):";
          for (size_t i = 0; i < value.data.size(); ++i) {
            char b[4];
            std::snprintf(b, sizeof b, "%02x", value.data[i]);
            out << (i ? "," : "") << b;
          }
        }
        out << '\n';
      }
    }
    // Flushing brings out write errors, such as a full disk, before the old file is replaced.
    if (!out.flush()) return false;
  }
  if (std::rename(tmp.c_str(), path_.c_str()) != 0) return false;
  unsaved_ = false;
  return true;
}

}  // namespace pellumbra
