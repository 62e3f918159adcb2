#include "ui/model_dialog.h"

namespace pellumbra {

void ModelDialog::OnInit(Window& window) {
  window.CentreOverOwner();
  window.AddTopmostStyle();
  picker_.FillCombo(window);
}

void ModelDialog::OnCommand(Window& window, int command, int notifyCode) {
  (void)notifyCode;
  if (command == kIdOk)
    window.EndDialog(picker_.ReadSelection(window));
  else if (command == kIdCancel)
    window.EndDialog(DialogResult::Cancel);
}

}  // namespace pellumbra
