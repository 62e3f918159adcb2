#include "ui/texts.h"

namespace pellumbra {

std::string Texts::ProductCaption(uint16_t id) const {
  return FormatText(Text(id), {ProductName()});
}

void Texts::ApplyProductToTitle(Window& window) const {
  FormatControlText(window, kTitleControl, {ProductName()});
}

void Texts::FormatControlText(Window& window, int control,
                              std::initializer_list<FormatArg> args) const {
  std::string format = TruncateText(window.GetText(control), kWindowTextLimit);
  window.SetText(control, TruncateText(FormatText(format, args), kWindowTextLimit));
}

int Texts::ShowMessage(uint16_t textId, uint16_t captionId, uint32_t flags, Window* owner) const {
  return ui_.ShowMessageBox(owner, Text(textId), Text(captionId), flags);
}

int Texts::ShowMessageCaptioned(uint16_t textId, const std::string& caption, uint32_t flags,
                                Window* owner) const {
  return ui_.ShowMessageBox(owner, Text(textId), caption, flags);
}

int Texts::ShowMessageFormatted(uint16_t formatId, const std::string& caption, uint32_t flags,
                                Window* owner, std::initializer_list<FormatArg> args) const {
  return ui_.ShowMessageBox(owner, FormatText(Text(formatId), args), caption, flags);
}

int Texts::ShowMessageText(const std::string& text, const std::string& caption, uint32_t flags,
                           Window* owner) const {
  return ui_.ShowMessageBox(owner, text, caption, flags);
}

std::string Texts::SystemErrorText(uint32_t code) const {
  return code == 0 ? std::string() : system_.ErrorText(code);
}

}  // namespace pellumbra
