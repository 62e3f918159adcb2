// Refreshes the model list from the download server: the model package is
// downloaded into the temporary folder, its information file unpacked, and
// the section that best fits the user's language copied into the list.
#pragma once

#include <string>
#include <vector>

#include "base/model_list.h"
#include "platform/file_system.h"
#include "platform/user_interface.h"
#include "ui/texts.h"

namespace pellumbra {

constexpr const char* kModelPackageFileName = "QK_InstallMediaKit.cab";
constexpr const char* kModelInfoFileName = "QK Install1.INF";
constexpr const char* kModelSectionBase = "Windows Mobile Pellumbra Setup Models";

// The download and the unpacking the refresh relies on.
class ModelPackageSource {
 public:
  virtual ~ModelPackageSource() = default;
  // The download dialog without a device label; Ok when the file arrived.
  virtual DialogResult Download(const std::string& url, const std::string& localPath) = 0;
  // Unpacks the wanted files into folder; true when the cabinet was read to
  // its end (a wanted name it lacks is no failure).
  virtual bool ExtractFiles(const std::string& cabinetPath, const std::vector<std::string>& names,
                            const std::string& folder) = 0;
};

// True when one of the three candidate sections was found (even empty).
bool RefreshModelList(ModelList& models, FileSystem& files, const Texts& texts,
                      ModelPackageSource& source);

}  // namespace pellumbra
