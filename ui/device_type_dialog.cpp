#include "ui/device_type_dialog.h"

namespace pellumbra {

void DeviceTypeDialog::OnInit(Window& window) {
  window.CentreOverOwner();
  texts_.ApplyProductToTitle(window);
  texts_.FormatControlText(window, kDeviceTypeExplanation, {texts_.ProductName()});
  window.AddTopmostStyle();
  picker_.FillCombo(window);
}

void DeviceTypeDialog::OnCommand(Window& window, int command, int notifyCode) {
  switch (command) {
    case kPocketPcRadio:
    case kSmartphoneRadio:
    case kArmRadio:
    case kMipsRadio:
    case kSh3Radio:
      if (notifyCode == kButtonClicked) UpdateControls(window);
      break;
    case kIdOk:
      Answer(window);
      break;
    case kIdCancel:
      window.EndDialog(DialogResult::Cancel);
      break;
    default:
      break;
  }
}

void DeviceTypeDialog::UpdateControls(Window& window) {
  const bool pocketPc = window.IsChecked(kPocketPcRadio);
  const bool smartphone = window.IsChecked(kSmartphoneRadio);
  if (!pocketPc && !smartphone) {
    window.EnableControl(kIdOk, false);
    window.ShowControl(kProcessorGroup, false);
    window.ShowControl(kCarrierCombo, false);
    return;
  }
  window.ShowControl(kProcessorGroup, true);
  window.ShowControl(kCarrierCombo, smartphone && !pocketPc);
  for (int processor : {kArmRadio, kMipsRadio, kSh3Radio}) window.ShowControl(processor, pocketPc);
  if (pocketPc) {
    window.EnableControl(kIdOk, window.IsChecked(kArmRadio) || window.IsChecked(kMipsRadio) ||
                                    window.IsChecked(kSh3Radio));
  } else {
    window.EnableControl(kIdOk, true);
  }
}

void DeviceTypeDialog::Answer(Window& window) {
  if (window.IsChecked(kPocketPcRadio)) {
    platform_ = DevicePlatform::PocketPc;
    if (window.IsChecked(kArmRadio))
      architecture_ = kArchitectureArm;
    else if (window.IsChecked(kMipsRadio))
      architecture_ = kArchitectureMips;
    else if (window.IsChecked(kSh3Radio))
      architecture_ = kArchitectureShx;
    window.EndDialog(DialogResult::Ok);
  } else if (window.IsChecked(kSmartphoneRadio)) {
    platform_ = DevicePlatform::Smartphone;
    architecture_ = kArchitectureArm;
    window.EndDialog(picker_.ReadSelection(window));
  } else {
    window.EndDialog(DialogResult::Ok);
  }
}

}  // namespace pellumbra
