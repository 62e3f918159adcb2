// Every text of every dialog, in German, English and French, measured in the
// dialog's own font against the rectangle of the control that shows it: a
// text the control cannot hold is cut off on the user's screen.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "base/text_format.h"
#include "platform/win/wide_text.h"
#include "resources/dialog_templates.h"
#include "ui/string_ids.h"

namespace pellumbra {
namespace {

constexpr WORD kLanguageIds[kLanguageSlotCount] = {1033, 1031, 1036};
constexpr const char* kSlotNames[kLanguageSlotCount] = {"English", "German", "French"};

// Manufacturer texts as handhelds report them; the second is as long as the
// longest seen in practice.
constexpr const char* kDeviceLabels[] = {"Vendor WM5 Pocket PC",
                                         "Vendor Windows Mobile 5.0 Pocket PC Phone Edition"};

constexpr int kDownloadTemplate = 106;
constexpr int kDeviceLine = 1008, kSourceLine = 1006, kTimeLine = 1007;

std::string Text(int id, LanguageSlot slot) {
  for (const StringRow& row : StringRows())
    if (row.id == id) return row.texts[static_cast<int>(slot)];
  return {};
}

// What the program puts into a control, beside or in place of its template text.
std::vector<std::string> ShownTexts(int templateId, const ControlTemplate& control,
                                    LanguageSlot slot) {
  const std::string product = Text(kStrProductName, slot);
  const std::string text = control.texts[static_cast<int>(slot)];
  if (templateId != kDownloadTemplate) return {FormatText(text, {product})};
  switch (control.id) {
    case kDeviceLine: {
      std::vector<std::string> shown;
      for (const char* label : kDeviceLabels) shown.push_back(FormatText(text, {product, label}));
      for (int id : {kStrPocketPcLabel, kStrSmartphoneLabel})
        shown.push_back(FormatText(text, {product, Text(id, slot)}));
      return shown;
    }
    case kSourceLine: {
      std::vector<std::string> shown;
      const std::string format = Text(kStrDownloadingFrom, slot);
      for (const StringRow& row : StringRows())
        if (row.id == kStrModelPackageUrl || (row.id >= 80 && row.id <= 100))
          shown.push_back(FormatText(format, {row.texts[static_cast<int>(slot)]}));
      return shown;
    }
    case kTimeLine:
      return {FormatText(Text(kStrTimeLeftMinutes, slot), {59, 59}),
              FormatText(Text(kStrTimeLeftSeconds, slot), {60})};
    default:
      return {text};
  }
}

struct TextsCase {
  int templateId;
  LanguageSlot slot;
};

class DialogTextsTest : public ::testing::TestWithParam<TextsCase> {};

// The template as a hidden dialog, so that measuring shows nothing.
INT_PTR CALLBACK IgnoreMessages(HWND, UINT, WPARAM, LPARAM) { return FALSE; }

HWND CreateHidden(int templateId, WORD language) {
  HRSRC found = FindResourceExW(nullptr, MAKEINTRESOURCEW(5) /* RT_DIALOG */,
                                MAKEINTRESOURCEW(templateId), language);
  if (!found) return nullptr;
  const auto* bytes = static_cast<const BYTE*>(LockResource(LoadResource(nullptr, found)));
  std::vector<BYTE> copy(bytes, bytes + SizeofResource(nullptr, found));
  DWORD style;  // DLGTEMPLATEEX: version, signature, help id, extended style, style
  std::memcpy(&style, copy.data() + 12, sizeof style);
  style &= ~static_cast<DWORD>(WS_VISIBLE);
  std::memcpy(copy.data() + 12, &style, sizeof style);
  return CreateDialogIndirectParamW(nullptr, reinterpret_cast<const DLGTEMPLATE*>(copy.data()),
                                    nullptr, &IgnoreMessages, 0);
}

// The room a text leaves beside it: a radio button's circle, a group box's
// frame, a push button's edges.
int ReservedWidth(ControlKind kind) {
  switch (kind) {
    case ControlKind::RadioButton:
      return GetSystemMetrics(SM_CXMENUCHECK) + 4;
    case ControlKind::GroupBox:
      return 16;
    case ControlKind::PushButton:
    case ControlKind::DefaultPushButton:
      return 2 * GetSystemMetrics(SM_CXEDGE) + 4;
    default:
      return 0;
  }
}

bool IsMeasured(ControlKind kind) {
  return kind == ControlKind::Static || kind == ControlKind::RadioButton ||
         kind == ControlKind::GroupBox || kind == ControlKind::PushButton ||
         kind == ControlKind::DefaultPushButton;
}

TEST_P(DialogTextsTest, EveryTextFitsItsControl) {
  const TextsCase& c = GetParam();
  const DialogTemplate* dialog = FindDialogTemplate(c.templateId);
  ASSERT_NE(dialog, nullptr);
  HWND hwnd = CreateHidden(c.templateId, kLanguageIds[static_cast<int>(c.slot)]);
  ASSERT_NE(hwnd, nullptr);
  // The children come in template order.
  HWND child = GetWindow(hwnd, GW_CHILD);
  for (const ControlTemplate& control : dialog->controls) {
    ASSERT_NE(child, nullptr);
    if (IsMeasured(control.kind)) {
      RECT client;
      GetClientRect(child, &client);
      const int roomWidth = client.right - ReservedWidth(control.kind);
      HDC dc = GetDC(child);
      HGDIOBJ old =
          SelectObject(dc, reinterpret_cast<HFONT>(SendMessageW(child, WM_GETFONT, 0, 0)));
      for (const std::string& text : ShownTexts(c.templateId, control, c.slot)) {
        std::wstring wide = Widen(text);
        RECT needed{0, 0, roomWidth, 0};
        const bool wraps = control.kind == ControlKind::Static;
        DrawTextW(dc, wide.c_str(), static_cast<int>(wide.size()), &needed,
                  DT_CALCRECT | DT_EXPANDTABS | (wraps ? DT_WORDBREAK : DT_SINGLELINE));
        EXPECT_LE(needed.right, roomWidth)
            << "\"" << text << "\" is too wide for control " << control.id;
        if (wraps) {
          EXPECT_LE(needed.bottom, client.bottom)
              << "\"" << text << "\" needs " << needed.bottom << " pixels of height, control "
              << control.id << " has " << client.bottom;
        }
      }
      SelectObject(dc, old);
      ReleaseDC(child, dc);
    }
    child = GetWindow(child, GW_HWNDNEXT);
  }
  DestroyWindow(hwnd);
}

std::vector<TextsCase> AllDialogsInAllLanguages() {
  std::vector<TextsCase> cases;
  for (const DialogTemplate& dialog : DialogTemplates())
    for (int slot = 0; slot < kLanguageSlotCount; ++slot)
      cases.push_back({dialog.id, static_cast<LanguageSlot>(slot)});
  return cases;
}

INSTANTIATE_TEST_SUITE_P(Dialogs, DialogTextsTest, ::testing::ValuesIn(AllDialogsInAllLanguages()),
                         [](const auto& paramInfo) {
                           return "Template" + std::to_string(paramInfo.param.templateId) + "_" +
                                  kSlotNames[static_cast<int>(paramInfo.param.slot)];
                         });

}  // namespace
}  // namespace pellumbra
