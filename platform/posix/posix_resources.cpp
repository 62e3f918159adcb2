#include "platform/posix/posix_resources.h"

#include <algorithm>

#include "base/language.h"

namespace pellumbra {

LanguageSlot SlotOfLanguage(uint16_t languageId) {
  switch (languageId & 0x3FF) {
    case 0x07:
      return LanguageSlot::German;
    case 0x0C:
      return LanguageSlot::French;
    default:
      return LanguageSlot::English;
  }
}

PosixResources::PosixResources(SystemInfo& system) : slot_(SlotOfLanguage(GetUiLanguage(system))) {}

std::string PosixResources::String(uint16_t id) {
  auto rows = StringRows();
  auto it = std::lower_bound(rows.begin(), rows.end(), id,
                             [](const StringRow& row, uint16_t v) { return row.id < v; });
  if (it == rows.end() || it->id != id) return {};
  return it->texts[static_cast<int>(slot_)];
}

std::optional<std::string> PosixResources::FindLicence(uint16_t languageId) {
  if (languageId == 1031 || languageId == 1033 || languageId == 1036)
    return std::string(LicenceText());
  return std::nullopt;
}

std::optional<std::string> PosixResources::FindLicenceDefault() {
  return std::string(LicenceText());
}

}  // namespace pellumbra
