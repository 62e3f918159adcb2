/*
 * Sets up adaptive frequency models and rescales them when their totals grow too large. All models
 * start with equal frequencies; a rescale either halves the cumulative values in place or rebuilds
 * them sorted by frequency. Both keep the cumulative values strictly decreasing to 0.
 */
#include "cab/quantum/quantum_model.h"

#include <algorithm>
#include <iterator>
#include <utility>

namespace cab {

void QuantumModelInit(QuantumModel& model, unsigned symbolCount) {
  model.symbolCount = static_cast<uint16_t>(symbolCount);
  model.reorderCountdown = kQuantumFirstReorderCountdown;
  std::fill(std::begin(model.cumulative), std::end(model.cumulative), uint16_t{0});
  for (unsigned i = 0; i <= symbolCount; ++i) {
    model.cumulative[i] = static_cast<uint16_t>(symbolCount - i);
    model.symbol[i] = static_cast<uint8_t>(i);
  }
}

void QuantumModelsInit(QuantumModels& models, uint32_t windowBits) {
  QuantumModelInit(models.selector, kQuantumSelectorSymbols);
  for (QuantumModel& model : models.literal) QuantumModelInit(model, kQuantumLiteralSymbols);
  QuantumModelInit(models.match3Position, QuantumMatch3Slots(windowBits));
  QuantumModelInit(models.match4Position, QuantumMatch4Slots(windowBits));
  QuantumModelInit(models.longMatchPosition, QuantumLongMatchSlots(windowBits));
  QuantumModelInit(models.length, kQuantumLengthSymbols);
}

void QuantumModelRescale(QuantumModel& model) {
  const unsigned n = model.symbolCount;
  uint16_t* cum = model.cumulative;
  // From 4, three calls halve and the fourth sorts.
  if (--model.reorderCountdown != 0) {
    for (unsigned k = n; k-- > 0;) {
      cum[k] = static_cast<uint16_t>(cum[k] / 2);
      // Halving can make neighbours equal, which would leave a symbol no range: 9, 8, 0 gives 4,
      // 4, 0, raised to 5, 4, 0.
      if (cum[k] <= cum[k + 1]) cum[k] = static_cast<uint16_t>(cum[k + 1] + 1);
    }
    return;
  }
  model.reorderCountdown = kQuantumReorderInterval;
  // The frequencies take the place of the cumulative ones while sorting.
  for (unsigned k = 0; k < n; ++k) cum[k] = static_cast<uint16_t>((cum[k] - cum[k + 1] + 1) / 2);
  for (unsigned k = 0; k + 1 < n; ++k) {
    for (unsigned m = k + 1; m < n; ++m) {
      // Ties stay put, but swaps are not stable: a2 b2 c3 becomes c3 b2 a2. Another sort could
      // change the symbol order.
      if (cum[m] > cum[k]) {
        std::swap(cum[m], cum[k]);
        std::swap(model.symbol[m], model.symbol[k]);
      }
    }
  }
  // Sums back up from the 0 at cum[n].
  for (unsigned k = n; k-- > 0;) cum[k] = static_cast<uint16_t>(cum[k] + cum[k + 1]);
}

}  // namespace cab
