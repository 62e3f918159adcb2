// The program's own resources: string table and licence text.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace pellumbra {

class Resources {
 public:
  virtual ~Resources() = default;
  // The text of a string id in the language the platform chose for the
  // user; empty when that table has no (or an empty) text for the id.
  virtual std::string String(uint16_t id) = 0;
  // The "TEXT" resource "LICENSE" in exactly that language, if present.
  virtual std::optional<std::string> FindLicence(uint16_t languageId) = 0;
  // The same with the platform's default language choice.
  virtual std::optional<std::string> FindLicenceDefault() = 0;
};

}  // namespace pellumbra
