#include "ui/carrier_picker.h"

namespace pellumbra {

const std::array<BuiltInCarrier, 5> kBuiltInCarriers = {{
    {"Audiovox SMT 5600 (any carrier)", 92},
    {"Samsung SCH-600 (Verizon Wireless)", 93},
    {"SP-i600 Smartphone (Sprint)", 95},
    {"Motorola MPx220 or MPx200 (any carrier)", 94},
    {"Other Phones/Carriers", 92},
}};

void CarrierPicker::FillCombo(Window& window) {
  if (models_.Empty()) {
    for (const BuiltInCarrier& carrier : kBuiltInCarriers)
      if (!models_.Append({carrier.displayName, texts_.Text(carrier.packageId)})) break;
  }
  for (int i = 0; i < models_.Count(); ++i) {
    int item = window.ComboAddString(kCarrierCombo, models_.At(i).displayName);
    window.ComboSetItemData(kCarrierCombo, item, i);
  }
  window.ComboSetSelection(kCarrierCombo, 0);
}

DialogResult CarrierPicker::ReadSelection(const Window& window) {
  selectedIndex_ = window.ComboGetSelection(kCarrierCombo);
  return selectedIndex_ == -1 ? DialogResult::Cancel : DialogResult::Ok;
}

}  // namespace pellumbra
