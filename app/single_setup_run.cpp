#include "app/single_setup_run.h"

#include "platform/file_system.h"
#include "ui/string_ids.h"

namespace pellumbra {

SetupOutcome RunSetupAlone(SetupSteps& steps, const Texts& texts, SetupRunClaim claim,
                           const std::string& unsafeFolder) {
  const std::string caption = texts.ProductCaption(kStrSetupErrorCaption);
  switch (claim) {
    case SetupRunClaim::Held:
      return RunSetup(steps);
    case SetupRunClaim::HeldByAnotherRun:
      texts.ShowMessageCaptioned(kStrSetupAlreadyRunning, caption, kErrorFlags, nullptr);
      break;
    case SetupRunClaim::FolderUnsafe:
      texts.ShowMessageFormatted(
          kStrFailedToCreateFile, caption, kErrorFlags, nullptr,
          {unsafeFolder, kErrorAccessDenied, texts.SystemErrorText(kErrorAccessDenied)});
      break;
  }
  return SetupOutcome::Abandoned;
}

}  // namespace pellumbra
