// Asks for the device type where the handheld's own data do not settle it:
// Pocket PC with its processor, or Smartphone. OK writes the answer into the
// profile's platform and processor architecture.
#pragma once

#include <cstdint>

#include "base/device_profile.h"
#include "base/model_list.h"
#include "platform/user_interface.h"
#include "ui/carrier_picker.h"
#include "ui/texts.h"

namespace pellumbra {

constexpr int kDeviceTypeTemplate = 107;
constexpr int kDeviceTypeExplanation = 1001;
constexpr int kPocketPcRadio = 1002;
constexpr int kSmartphoneRadio = 1003;
constexpr int kProcessorGroup = 1006;  // frames the processors or the carriers
constexpr int kArmRadio = 1007;
constexpr int kMipsRadio = 1008;
constexpr int kSh3Radio = 1009;

class DeviceTypeDialog : public DialogController {
 public:
  DeviceTypeDialog(uint16_t& architecture, DevicePlatform& platform, ModelList& models,
                   const Texts& texts)
      : architecture_(architecture), platform_(platform), picker_(models, texts), texts_(texts) {}

  int TemplateId() const override { return kDeviceTypeTemplate; }
  void OnInit(Window& window) override;
  void OnCommand(Window& window, int command, int notifyCode) override;

 private:
  void UpdateControls(Window& window);
  void Answer(Window& window);

  uint16_t& architecture_;
  DevicePlatform& platform_;
  CarrierPicker picker_;
  const Texts& texts_;
};

}  // namespace pellumbra
