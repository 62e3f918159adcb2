// Reading a registry value as text, guarded the way every reader of the
// registry's texts needs: a value counts only when it is a string and its
// text ends within the caller's buffer.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>

#include "platform/registry.h"

namespace pellumbra {

// Size of the buffers the registry's texts are read into, zero included.
constexpr uint32_t kRegistryTextBufferSize = 260;

// True with the value's text (up to its first zero) when the value exists,
// is a string or an expandable string (taken unexpanded) and its text ends
// within the zero-filled buffer (so data stored without their zero still
// read whole when they are shorter than the buffer); false otherwise
// (missing, another type, too long).
inline bool ReadRegistryText(RegistryKey& key, const std::string& name, std::string& text) {
  uint8_t buffer[kRegistryTextBufferSize] = {};
  uint32_t type = 0;
  uint32_t size = sizeof buffer;
  if (key.QueryValue(name, type, buffer, size) != kRegSuccess) return false;
  if (type != kRegString && type != kRegExpandString) return false;
  const void* zero = std::memchr(buffer, 0, sizeof buffer);
  if (zero == nullptr) return false;
  text.assign(reinterpret_cast<const char*>(buffer), static_cast<const uint8_t*>(zero) - buffer);
  return true;
}

}  // namespace pellumbra
