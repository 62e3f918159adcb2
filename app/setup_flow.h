// One run of the setup: licence, wait for the handheld, learn what it is,
// choose the package, download it, hand it to the App Manager.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "base/device_profile.h"
#include "base/model_list.h"
#include "device/connect_result.h"
#include "platform/user_interface.h"

namespace pellumbra {

// The run's result and the process exit code.
enum class SetupOutcome : int { Finished = 0, Abandoned = -1 };

constexpr const char* kPackageFileName = "Pellumbra.cab";
constexpr const char* kInstructionFileName = "Pellumbra.ini";

struct WatchResult {
  ConnectResult result;
  // Set when ActiveSync reported the handheld but the Remote API did not
  // start; the dialog then ends with Cancelled like a user's Cancel.
  bool remoteApiFailedToStart = false;
};

// The steps of a run, each a modal dialog or a blocking call.
class SetupSteps {
 public:
  virtual ~SetupSteps() = default;
  virtual DialogResult RunLicenceDialog() = 0;
  virtual WatchResult RunConnectionWatcher() = 0;
  virtual bool ReadDeviceProfile(DeviceProfile& profile) = 0;
  virtual std::optional<std::string> SelectPackage(DeviceProfile& profile, ModelList& models) = 0;
  virtual std::string Text(uint16_t id) = 0;
  virtual std::string TemporaryFolder() = 0;
  virtual DialogResult RunDownload(const std::string& url, const std::string& localPath,
                                   const std::string& deviceLabel) = 0;
  virtual bool RunAppManager(const std::string& instructionFile, const std::string& cabinet) = 0;
};

// The label that names the handheld in the download dialog.
std::string DeviceLabel(const DeviceProfile& profile, SetupSteps& steps);

SetupOutcome RunSetup(SetupSteps& steps);

}  // namespace pellumbra
