// Texts in the user's language and the message boxes built from them.
// Every user-visible text passes through here.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>

#include "platform/resources.h"
#include "platform/system.h"
#include "platform/user_interface.h"
#include "ui/string_ids.h"
#include "base/text_format.h"

namespace pellumbra {

// Message box styles: topmost, brought to the foreground, icon, buttons.
constexpr uint32_t kErrorFlags = 0x50010;    // error icon, OK
constexpr uint32_t kWarningFlags = 0x50030;  // exclamation icon, OK
constexpr uint32_t kConfirmFlags = 0x50034;  // exclamation icon, Yes and No

// Window texts are held in buffers of this many characters plus the zero.
constexpr size_t kWindowTextLimit = 259;

class Texts {
 public:
  Texts(Resources& resources, UserInterface& ui, SystemInfo& system)
      : resources_(resources), ui_(ui), system_(system) {}

  // The text of id in the user's language; empty when the row has none.
  std::string Text(uint16_t id) const { return resources_.String(id); }
  std::string ProductName() const { return Text(kStrProductName); }
  // The text of id used as a format with the product name.
  std::string ProductCaption(uint16_t id) const;
  // The window's title used as a format with the product name.
  void ApplyProductToTitle(Window& window) const;
  // Fills the placeholders of a control's template text with the arguments.
  void FormatControlText(Window& window, int control, std::initializer_list<FormatArg> args) const;

  int ShowMessage(uint16_t textId, uint16_t captionId, uint32_t flags, Window* owner) const;
  int ShowMessageCaptioned(uint16_t textId, const std::string& caption, uint32_t flags,
                           Window* owner) const;
  int ShowMessageFormatted(uint16_t formatId, const std::string& caption, uint32_t flags,
                           Window* owner, std::initializer_list<FormatArg> args) const;
  // For texts that come from outside the string table (a server's page).
  int ShowMessageText(const std::string& text, const std::string& caption, uint32_t flags,
                      Window* owner) const;

  std::string SystemErrorText(uint32_t code) const;

  Resources& resources() const { return resources_; }
  UserInterface& ui() const { return ui_; }
  SystemInfo& system() const { return system_; }

 private:
  Resources& resources_;
  UserInterface& ui_;
  SystemInfo& system_;
};

}  // namespace pellumbra
