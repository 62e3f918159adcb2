// The adaptive frequency models and slot tables of the Quantum format.
#pragma once

#include <array>
#include <bit>
#include <cstdint>

namespace cab {

constexpr uint32_t kQuantumMinWindowBits = 10;
constexpr uint32_t kQuantumMaxWindowBits = 21;

constexpr unsigned kQuantumSelectorSymbols = 7;
constexpr unsigned kQuantumLiteralSymbols = 64;
constexpr unsigned kQuantumLengthSymbols = 27;
constexpr unsigned kQuantumPositionSlots = 42;
// Selector symbols 0..3 are literals of the literal model of that number.
constexpr unsigned kQuantumSelectorMatch3 = 4;
constexpr unsigned kQuantumSelectorMatch4 = 5;
constexpr unsigned kQuantumSelectorLongMatch = 6;
constexpr unsigned kQuantumLongMatchMinimum = 5;

// Every decoded symbol adds this to its model's frequencies; a total above
// the limit rescales the model.
constexpr uint16_t kQuantumFrequencyStep = 8;
constexpr uint16_t kQuantumRescaleLimit = 3800;
// Rescales before the first reordering, then between reorderings.
constexpr uint16_t kQuantumFirstReorderCountdown = 4;
constexpr uint16_t kQuantumReorderInterval = 50;

struct QuantumSlotTable {
  std::array<uint8_t, kQuantumPositionSlots> extraBits;
  std::array<uint32_t, kQuantumPositionSlots> base;
};

constexpr QuantumSlotTable QuantumSlotsFromExtraBits(const uint8_t* extra, unsigned count) {
  QuantumSlotTable table{};
  uint32_t base = 0;
  for (unsigned s = 0; s < count; ++s) {
    table.extraBits[s] = extra[s];
    table.base[s] = base;
    base += uint32_t{1} << extra[s];
  }
  return table;
}

constexpr QuantumSlotTable QuantumPositionSlots() {
  uint8_t extra[kQuantumPositionSlots]{};
  for (unsigned s = 4; s < kQuantumPositionSlots; ++s) extra[s] = static_cast<uint8_t>((s - 2) / 2);
  return QuantumSlotsFromExtraBits(extra, kQuantumPositionSlots);
}

constexpr QuantumSlotTable QuantumLengthSlots() {
  uint8_t extra[kQuantumLengthSymbols]{};
  for (unsigned s = 6; s < kQuantumLengthSymbols - 1; ++s)
    extra[s] = static_cast<uint8_t>((s - 2) / 4);
  return QuantumSlotsFromExtraBits(extra, kQuantumLengthSymbols);
}

inline constexpr QuantumSlotTable kQuantumPositionSlotTable = QuantumPositionSlots();
inline constexpr QuantumSlotTable kQuantumLengthSlotTable = QuantumLengthSlots();

// The position slot of a match distance less one.
constexpr unsigned QuantumPositionSlot(uint32_t value) {
  if (value < 4) return value;
  // Above slot 3 the slots come in pairs: 2k and 2k + 1 start at 2^k and
  // 3 x 2^(k-1).
  const auto top = static_cast<unsigned>(std::bit_width(value) - 1);
  return 2 * top + ((value >> (top - 1)) & 1);
}

constexpr unsigned kQuantumLongMatchMaximum =
    kQuantumLongMatchMinimum + kQuantumLengthSlotTable.base[kQuantumLengthSymbols - 1];

// The length slot of a long match's length less kQuantumLongMatchMinimum.
inline constexpr auto kQuantumLengthSlotOf = [] {
  std::array<uint8_t, kQuantumLongMatchMaximum - kQuantumLongMatchMinimum + 1> slots{};
  unsigned slot = 0;
  for (uint32_t v = 0; v < slots.size(); ++v) {
    while (slot + 1 < kQuantumLengthSymbols && kQuantumLengthSlotTable.base[slot + 1] <= v) ++slot;
    slots[v] = static_cast<uint8_t>(slot);
  }
  return slots;
}();

// The slots of a position model whose base lies below the window size, at
// most `cap`.
constexpr unsigned QuantumPositionSlotCount(uint32_t windowBits, unsigned cap) {
  unsigned count = 0;
  while (count < cap && kQuantumPositionSlotTable.base[count] < (uint32_t{1} << windowBits))
    ++count;
  return count;
}
constexpr unsigned QuantumMatch3Slots(uint32_t windowBits) {
  return QuantumPositionSlotCount(windowBits, 24);
}
constexpr unsigned QuantumMatch4Slots(uint32_t windowBits) {
  return QuantumPositionSlotCount(windowBits, 36);
}
constexpr unsigned QuantumLongMatchSlots(uint32_t windowBits) {
  return QuantumPositionSlotCount(windowBits, kQuantumPositionSlots);
}

// Entries 0..symbolCount: cumulative[0] is the total, cumulative[symbolCount]
// is 0, and cumulative frequencies strictly decrease; entry i's symbol owns
// [cumulative[i + 1], cumulative[i]).
struct QuantumModel {
  uint16_t symbolCount;
  uint16_t reorderCountdown;
  // Room for every entry of the largest model and one more; entries past
  // symbolCount hold 0.
  uint16_t cumulative[kQuantumLiteralSymbols + 2];
  uint8_t symbol[kQuantumLiteralSymbols + 1];
};

void QuantumModelInit(QuantumModel& model, unsigned symbolCount);

// Halves the frequencies, or every so often re-sorts the entries by
// frequency, largest first.
void QuantumModelRescale(QuantumModel& model);

// The nine models of a decoder, for the position models' sizes of one window.
struct QuantumModels {
  QuantumModel selector;
  QuantumModel literal[4];
  QuantumModel match3Position;
  QuantumModel match4Position;
  QuantumModel longMatchPosition;
  QuantumModel length;
};

void QuantumModelsInit(QuantumModels& models, uint32_t windowBits);

// Counts a decoded symbol: entry `index` and all entries before it gain.
inline void QuantumModelUpdate(QuantumModel& model, unsigned index) {
  for (unsigned k = 0; k <= index; ++k) model.cumulative[k] += kQuantumFrequencyStep;
  if (model.cumulative[0] > kQuantumRescaleLimit) QuantumModelRescale(model);
}

}  // namespace cab
