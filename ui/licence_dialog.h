// The licence agreement: the first dialog of a run. Its result is Ok when the
// user accepted, Cancel when not.
#pragma once

#include <string>

#include "platform/user_interface.h"
#include "ui/texts.h"

namespace pellumbra {

constexpr int kLicenceTemplate = 136;
constexpr int kLicenceTextControl = 301;

// The agreement as shown: the "LICENSE" resource in the user's language, else
// the one the platform chooses, with the older product name replaced by the
// product name; empty when there is none.
std::string LicenceText(const Texts& texts);

class LicenceDialog : public DialogController {
 public:
  explicit LicenceDialog(const Texts& texts) : texts_(texts) {}

  int TemplateId() const override { return kLicenceTemplate; }
  void OnInit(Window& window) override;
  void OnCommand(Window& window, int command, int notifyCode) override;

 private:
  const Texts& texts_;
};

}  // namespace pellumbra
