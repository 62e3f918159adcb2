// The Smartphone model combo box shared by the device type and the model
// dialogs, and the rows it offers while the model list is still empty.
#pragma once

#include <array>
#include <cstdint>

#include "base/model_list.h"
#include "platform/user_interface.h"
#include "ui/texts.h"

namespace pellumbra {

constexpr int kCarrierCombo = 1004;

struct BuiltInCarrier {
  const char* displayName;  // the same in every language
  uint16_t packageId;       // its text in the user's language is the URL
};

extern const std::array<BuiltInCarrier, 5> kBuiltInCarriers;

class CarrierPicker {
 public:
  CarrierPicker(ModelList& models, const Texts& texts) : models_(models), texts_(texts) {}

  // Lists every model (the built-in rows first appended to an empty list, for
  // the rest of the run) in list order and selects the first.
  void FillCombo(Window& window);
  // Takes the combo box's selection: Ok, or Cancel when nothing is selected.
  DialogResult ReadSelection(const Window& window);
  // -1 until a selection was read, or when nothing was selected.
  int selectedIndex() const { return selectedIndex_; }

 private:
  ModelList& models_;
  const Texts& texts_;
  int selectedIndex_ = -1;
};

}  // namespace pellumbra
