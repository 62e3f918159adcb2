#include "ui/licence_dialog.h"

#include <string_view>

#include "base/language.h"

namespace pellumbra {
namespace {

// The agreement text still carries the product's former name.
constexpr std::string_view kFormerProductName = "Corvastel";

std::string ReplaceAll(std::string text, std::string_view from, const std::string& to) {
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
  return text;
}

}  // namespace

std::string LicenceText(const Texts& texts) {
  Resources& resources = texts.resources();
  std::optional<std::string> licence = resources.FindLicence(GetUiLanguage(texts.system()));
  if (!licence) licence = resources.FindLicenceDefault();
  if (!licence) return {};
  return ReplaceAll(std::move(*licence), kFormerProductName, texts.ProductName());
}

void LicenceDialog::OnInit(Window& window) {
  window.CentreOverOwner();
  window.AddTopmostStyle();
  texts_.ApplyProductToTitle(window);
  std::string licence = LicenceText(texts_);
  if (!licence.empty()) window.SetText(kLicenceTextControl, licence);
}

void LicenceDialog::OnCommand(Window& window, int command, int notifyCode) {
  (void)notifyCode;
  if (command == kIdOk || command == kIdCancel) window.EndDialog(ResultOfButton(command));
}

}  // namespace pellumbra
