#include "platform/win/win_resources.h"

#include <windows.h>

#include "platform/win/wide_text.h"

namespace pellumbra {
namespace {

std::optional<std::string> LoadText(HRSRC found) {
  if (!found) return std::nullopt;
  HGLOBAL loaded = LoadResource(nullptr, found);
  const void* bytes = loaded ? LockResource(loaded) : nullptr;
  if (!bytes) return std::nullopt;
  return std::string(static_cast<const char*>(bytes), SizeofResource(nullptr, found));
}

}  // namespace

std::string WinResources::String(uint16_t id) {
  const wchar_t* text = nullptr;
  // With a length of 0 the call hands out the resource's own text, which
  // carries no terminator.
  int n = LoadStringW(GetModuleHandleW(nullptr), id, reinterpret_cast<wchar_t*>(&text), 0);
  if (n <= 0 || !text) return {};
  return Narrow(std::wstring_view(text, static_cast<size_t>(n)));
}

std::optional<std::string> WinResources::FindLicence(uint16_t languageId) {
  return LoadText(FindResourceExW(nullptr, L"TEXT", L"LICENSE", languageId));
}

std::optional<std::string> WinResources::FindLicenceDefault() {
  return LoadText(FindResourceW(nullptr, L"LICENSE", L"TEXT"));
}

}  // namespace pellumbra
