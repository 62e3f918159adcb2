// The program's resources in the POSIX build: the generated tables, with
// the language chosen by the user's language among German, English and
// French (English where none matches).
#pragma once

#include "platform/resources.h"
#include "platform/system.h"
#include "resources/resource_data.h"

namespace pellumbra {

class PosixResources : public Resources {
 public:
  explicit PosixResources(SystemInfo& system);
  explicit PosixResources(LanguageSlot slot) : slot_(slot) {}

  std::string String(uint16_t id) override;
  std::optional<std::string> FindLicence(uint16_t languageId) override;
  std::optional<std::string> FindLicenceDefault() override;

  LanguageSlot slot() const { return slot_; }

 private:
  LanguageSlot slot_;
};

// German for primary language 7, French for 12, else English.
LanguageSlot SlotOfLanguage(uint16_t languageId);

}  // namespace pellumbra
