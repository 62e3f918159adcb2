// The program's resources on Windows: the string tables and the "TEXT"
// resources of its own executable, in the language the system chooses.
#pragma once

#include "platform/resources.h"

namespace pellumbra {

class WinResources : public Resources {
 public:
  std::string String(uint16_t id) override;
  std::optional<std::string> FindLicence(uint16_t languageId) override;
  std::optional<std::string> FindLicenceDefault() override;
};

}  // namespace pellumbra
