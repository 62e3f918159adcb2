#include "app/production_steps.h"

#include "app/app_manager.h"
#include "base/temporary_folder.h"
#include "catalogue/model_list_refresh.h"
#include "catalogue/model_package_download.h"
#include "download/download_dialog.h"
#include "ui/device_type_dialog.h"
#include "ui/licence_dialog.h"
#include "ui/model_dialog.h"

namespace pellumbra {

ProductionSetupSteps::ProductionSetupSteps(Platform& platform)
    : platform_(platform), texts_(platform.resources, platform.ui, platform.system) {}

DialogResult ProductionSetupSteps::RunLicenceDialog() {
  LicenceDialog dialog(texts_);
  return platform_.ui.RunModal(dialog, platform_.ui.ActiveWindow());
}

WatchResult ProductionSetupSteps::RunConnectionWatcher() {
  watcher_ = std::make_unique<ConnectionWatcher>(texts_, platform_.deviceLink);
  const ConnectResult result = watcher_->RunModal(platform_.ui.ActiveWindow());
  return {result, watcher_->RemoteApiFailedToStart()};
}

bool ProductionSetupSteps::ReadDeviceProfile(DeviceProfile& profile) {
  return watcher_ && watcher_->ReadDeviceProfile(platform_.registry, profile);
}

std::optional<std::string> ProductionSetupSteps::SelectPackage(DeviceProfile& profile,
                                                               ModelList& models) {
  return pellumbra::SelectPackage(profile, models, texts_, *this);
}

std::string ProductionSetupSteps::TemporaryFolder() {
  return pellumbra::TemporaryFolder(platform_.files);
}

DialogResult ProductionSetupSteps::RunDownload(const std::string& url, const std::string& localPath,
                                               const std::string& deviceLabel) {
  DownloadDialog dialog({texts_, platform_.http, platform_.files}, url, localPath, deviceLabel);
  return dialog.RunModal(platform_.ui.ActiveWindow());
}

bool ProductionSetupSteps::RunAppManager(const std::string& instructionFile,
                                         const std::string& cabinet) {
  return AppManagerHandOff(platform_.registry, platform_.files, texts_)
      .RunAppManager(instructionFile, cabinet);
}

void ProductionSetupSteps::ShowUnsupported() {
  texts_.ShowMessage(kStrUnsupportedDevice, kStrProductName, kWarningFlags, nullptr);
}

void ProductionSetupSteps::RefreshModelList(ModelList& models) {
  ModelPackageDownload source({texts_, platform_.http, platform_.files});
  pellumbra::RefreshModelList(models, platform_.files, texts_, source);
}

DialogResult ProductionSetupSteps::RunModelDialog(ModelList& models, int& selectedIndex) {
  ModelDialog dialog(models, texts_);
  const DialogResult result = platform_.ui.RunModal(dialog, platform_.ui.ActiveWindow());
  selectedIndex = dialog.selectedIndex();
  return result;
}

DialogResult ProductionSetupSteps::RunDeviceTypeDialog(uint16_t& architecture,
                                                       DevicePlatform& platform,
                                                       ModelList& models) {
  DeviceTypeDialog dialog(architecture, platform, models, texts_);
  return platform_.ui.RunModal(dialog, platform_.ui.ActiveWindow());
}

}  // namespace pellumbra
