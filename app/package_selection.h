// Which installation package the attached handheld gets.
#pragma once

#include <optional>
#include <string>

#include "base/device_profile.h"
#include "base/model_list.h"
#include "ui/texts.h"

namespace pellumbra {

// The questions package selection may put to the user, and the refresh of
// the model list that comes before them.
class PackageQuestions {
 public:
  virtual ~PackageQuestions() = default;
  // Text 26 under caption 25, warning icon.
  virtual void ShowUnsupported() = 0;
  virtual void RefreshModelList(ModelList& models) = 0;
  // Ok with selectedIndex set when a row was chosen.
  virtual DialogResult RunModelDialog(ModelList& models, int& selectedIndex) = 0;
  // Ok when answered (architecture and platform possibly written).
  virtual DialogResult RunDeviceTypeDialog(uint16_t& architecture, DevicePlatform& platform,
                                           ModelList& models) = 0;
};

// The package URL, never empty; nothing when the run is to end (Abandoned),
// with any message already shown.
std::optional<std::string> SelectPackage(DeviceProfile& profile, ModelList& models,
                                         const Texts& texts, PackageQuestions& questions);

}  // namespace pellumbra
