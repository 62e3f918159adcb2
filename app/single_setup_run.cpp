#include "app/single_setup_run.h"

#include "platform/file_system.h"
#include "ui/string_ids.h"

namespace pellumbra {

SetupOutcome RunSetupAlone(SetupSteps& steps, const Texts& texts, const SetupRunLock& lock) {
  const std::string caption = texts.ProductCaption(kStrSetupErrorCaption);
  switch (lock.claim()) {
    case SetupRunClaim::Held:
      return RunSetup(steps);
    case SetupRunClaim::HeldByAnotherRun:
      texts.ShowMessageCaptioned(kStrSetupAlreadyRunning, caption, kErrorFlags, nullptr);
      break;
    case SetupRunClaim::NoPrivateFolder:
      texts.ShowMessageFormatted(
          kStrFailedToCreateFile, caption, kErrorFlags, nullptr,
          {lock.folder(), lock.error(), texts.SystemErrorText(lock.error())});
      break;
  }
  return SetupOutcome::Abandoned;
}

}  // namespace pellumbra
