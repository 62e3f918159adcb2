// The dialog templates as the portable build holds them, generated from
// dialogs.tsv (the Windows build gets the same templates as DIALOGEX
// resources). Geometry is in dialog units, per language slot.
#pragma once

#include <cstdint>
#include <span>

#include "resources/resource_data.h"

namespace pellumbra {

enum class ControlKind : uint8_t {
  Static,
  GroupBox,
  RadioButton,  // automatic: a click checks it and unchecks its group
  PushButton,
  DefaultPushButton,
  ComboBox,  // drop-down list, unsorted
  Edit,
  ProgressBar,
  Icon,  // texts hold the icon resource id
};

// Style bits of a control (ControlTemplate::style).
constexpr uint32_t kStyleHidden = 1u << 0;
constexpr uint32_t kStyleDisabled = 1u << 1;
constexpr uint32_t kStyleGroup = 1u << 2;  // first control of a group (radio buttons)
constexpr uint32_t kStyleTabStop = 1u << 3;
constexpr uint32_t kStyleVScroll = 1u << 4;
constexpr uint32_t kStyleBorder = 1u << 5;
constexpr uint32_t kStyleReadOnly = 1u << 6;
constexpr uint32_t kStyleMultiline = 1u << 7;
constexpr uint32_t kStyleSmooth = 1u << 8;

// Style bits of a dialog (DialogTemplate::style).
constexpr uint32_t kDialogVisible = 1u << 0;  // shown as soon as it is created
constexpr uint32_t kDialogSysMenu = 1u << 1;  // close box
constexpr uint32_t kDialogMinimizeBox = 1u << 2;
constexpr uint32_t kDialogCenter = 1u << 3;
constexpr uint32_t kDialogSetForeground = 1u << 4;

// Controls the program never addresses (static texts, group boxes, icons).
constexpr int kNoControlId = -1;

struct DialogRect {
  int16_t x, y, width, height;
};

struct ControlTemplate {
  int id;
  ControlKind kind;
  uint32_t style;                         // kStyle... bits
  DialogRect rects[kLanguageSlotCount];   // per LanguageSlot
  const char* texts[kLanguageSlotCount];  // UTF-8
};

struct DialogTemplate {
  int id;
  uint32_t style;                        // kDialog... bits
  DialogRect rects[kLanguageSlotCount];  // x and y are 0
  const char* fontName;
  int fontPoints;
  const char* titles[kLanguageSlotCount];
  std::span<const ControlTemplate> controls;  // in tab order
};

std::span<const DialogTemplate> DialogTemplates();
// nullptr for an id that has no template.
const DialogTemplate* FindDialogTemplate(int id);

}  // namespace pellumbra
