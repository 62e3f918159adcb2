#include "catalogue/model_package_download.h"

#include "cab/extract_files.h"

namespace pellumbra {

int ModelPackageDownload::Download(const std::string& url, const std::string& localPath) {
  DownloadDialog dialog(services_, url, localPath);
  return dialog.RunModal(services_.texts.ui().ActiveWindow());
}

bool ModelPackageDownload::ExtractFiles(const std::string& cabinetPath,
                                        const std::vector<std::string>& names,
                                        const std::string& folder) {
  return pellumbra::ExtractFiles(services_.files, cabinetPath, &names, folder);
}

}  // namespace pellumbra
