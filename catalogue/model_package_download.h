// The model package as a real run gets it: through the download dialog
// (without a device label) and the extraction client.
#pragma once

#include "catalogue/model_list_refresh.h"
#include "download/download_dialog.h"

namespace pellumbra {

class ModelPackageDownload : public ModelPackageSource {
 public:
  explicit ModelPackageDownload(const DownloadServices& services) : services_(services) {}

  DialogResult Download(const std::string& url, const std::string& localPath) override;
  bool ExtractFiles(const std::string& cabinetPath, const std::vector<std::string>& names,
                    const std::string& folder) override;

 private:
  DownloadServices services_;
};

}  // namespace pellumbra
