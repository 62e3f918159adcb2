#include "app/setup_flow.h"

#include "ui/string_ids.h"

namespace pellumbra {

std::string DeviceLabel(const DeviceProfile& profile, SetupSteps& steps) {
  if (!profile.oemText.empty()) return profile.oemText;
  return steps.Text(profile.platform == DevicePlatform::PocketPc ? kStrPocketPcLabel
                                                                 : kStrSmartphoneLabel);
}

SetupOutcome RunSetup(SetupSteps& steps) {
  if (steps.RunLicenceDialog() != DialogResult::Ok) return SetupOutcome::Abandoned;

  const WatchResult watch = steps.RunConnectionWatcher();
  if (watch.result == ConnectResult::LinkFailed) return SetupOutcome::Abandoned;
  if (watch.result == ConnectResult::Cancelled) {
    // Only the user's own Cancel is a clean end; a Remote API that failed to
    // start has installed nothing.
    return watch.remoteApiFailedToStart ? SetupOutcome::Abandoned : SetupOutcome::Finished;
  }

  DeviceProfile profile;
  if (!steps.ReadDeviceProfile(profile)) return SetupOutcome::Abandoned;

  ModelList models;
  const std::optional<std::string> url = steps.SelectPackage(profile, models);
  if (!url) return SetupOutcome::Abandoned;

  const std::string label = DeviceLabel(profile, steps);
  const std::string localPath = steps.TemporaryFolder() + kPackageFileName;
  if (steps.RunDownload(*url, localPath, label) != DialogResult::Ok) return SetupOutcome::Abandoned;

  // A failed hand-off has shown its message; the exit code must say that
  // nothing was installed.
  return steps.RunAppManager(kInstructionFileName, kPackageFileName) ? SetupOutcome::Finished
                                                                     : SetupOutcome::Abandoned;
}

}  // namespace pellumbra
