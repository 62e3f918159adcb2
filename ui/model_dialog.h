// Asks which Smartphone model is attached; after a result of Ok the chosen
// row of the model list is selectedIndex().
#pragma once

#include "base/model_list.h"
#include "platform/user_interface.h"
#include "ui/carrier_picker.h"
#include "ui/texts.h"

namespace pellumbra {

constexpr int kModelTemplate = 105;

class ModelDialog : public DialogController {
 public:
  ModelDialog(ModelList& models, const Texts& texts) : picker_(models, texts) {}

  int TemplateId() const override { return kModelTemplate; }
  void OnInit(Window& window) override;
  void OnCommand(Window& window, int command, int notifyCode) override;

  int selectedIndex() const { return picker_.selectedIndex(); }

 private:
  CarrierPicker picker_;
};

}  // namespace pellumbra
