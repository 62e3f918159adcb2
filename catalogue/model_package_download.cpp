#include "catalogue/model_package_download.h"

#include "catalogue/extract_files.h"
#include "catalogue/inf_file.h"

namespace pellumbra {

DialogResult ModelPackageDownload::Download(const std::string& url, const std::string& localPath) {
  DownloadDialog dialog(services_, url, localPath);
  return dialog.RunModal(services_.texts.ui().ActiveWindow());
}

bool ModelPackageDownload::ExtractFiles(const std::string& cabinetPath,
                                        const std::vector<std::string>& names,
                                        const std::string& folder) {
  // The information file is refused before a byte of it is written when its
  // entry is larger than the reader takes, and cut off there whatever it says.
  return pellumbra::ExtractFiles(services_.files, cabinetPath, &names, folder, kInfFileSizeLimit);
}

}  // namespace pellumbra
