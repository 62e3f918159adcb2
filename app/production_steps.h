// The steps of a real run, on the platform's services.
#pragma once

#include "app/package_selection.h"
#include "app/setup_flow.h"
#include "device/connection_watcher.h"
#include "platform/platform.h"
#include "ui/texts.h"

namespace pellumbra {

class ProductionSetupSteps : public SetupSteps, private PackageQuestions {
 public:
  explicit ProductionSetupSteps(Platform& platform);

  DialogResult RunLicenceDialog() override;
  WatchResult RunConnectionWatcher() override;
  bool ReadDeviceProfile(DeviceProfile& profile) override;
  std::optional<std::string> SelectPackage(DeviceProfile& profile, ModelList& models) override;
  std::string Text(uint16_t id) override { return texts_.Text(id); }
  std::string TemporaryFolder() override;
  DialogResult RunDownload(const std::string& url, const std::string& localPath,
                           const std::string& deviceLabel) override;
  bool RunAppManager(const std::string& instructionFile, const std::string& cabinet) override;

 private:
  void ShowUnsupported() override;
  void RefreshModelList(ModelList& models) override;
  DialogResult RunModelDialog(ModelList& models, int& selectedIndex) override;
  DialogResult RunDeviceTypeDialog(uint16_t& architecture, DevicePlatform& platform,
                                   ModelList& models) override;

  Platform& platform_;
  Texts texts_;
  std::unique_ptr<ConnectionWatcher> watcher_;  // from the wait for the handheld to the end
};

}  // namespace pellumbra
