#include "app/production_steps.h"

#include "app/app_manager.h"
#include "app/temporary_folder.h"

namespace pellumbra {

ProductionSetupSteps::ProductionSetupSteps(Platform& platform)
    : platform_(platform), texts_(platform.resources, platform.ui, platform.system) {}

// Steps whose subsystems are not wired yet end the run where they stand.
int ProductionSetupSteps::RunLicenceDialog() { return -1; }

WatchResult ProductionSetupSteps::RunConnectionWatcher() { return {ConnectResult::LinkFailed}; }

bool ProductionSetupSteps::ReadDeviceProfile(DeviceProfile& profile) {
  (void)profile;
  return false;
}

std::optional<std::string> ProductionSetupSteps::SelectPackage(DeviceProfile& profile,
                                                               ModelList& models) {
  return pellumbra::SelectPackage(profile, models, texts_, *this);
}

std::string ProductionSetupSteps::TemporaryFolder() {
  return pellumbra::TemporaryFolder(platform_.files);
}

int ProductionSetupSteps::RunDownload(const std::string& url, const std::string& localPath,
                                      const std::string& deviceLabel) {
  (void)url, (void)localPath, (void)deviceLabel;
  return 2;
}

bool ProductionSetupSteps::RunAppManager(const std::string& instructionFile,
                                         const std::string& cabinet) {
  return AppManagerHandOff(platform_.registry, platform_.files, texts_)
      .RunAppManager(instructionFile, cabinet);
}

void ProductionSetupSteps::ShowUnsupported() {
  texts_.ShowMessage(kStrUnsupportedDevice, kStrProductName, kWarningFlags, nullptr);
}

void ProductionSetupSteps::RefreshModelList(ModelList& models) { (void)models; }

int ProductionSetupSteps::RunModelDialog(ModelList& models, int& selectedIndex) {
  (void)models, (void)selectedIndex;
  return -1;
}

int ProductionSetupSteps::RunDeviceTypeDialog(uint16_t& architecture, DevicePlatform& platform,
                                              ModelList& models) {
  (void)architecture, (void)platform, (void)models;
  return -1;
}

}  // namespace pellumbra
