#include "platform/win/win_system.h"

#include <windows.h>

#include "platform/win/wide_text.h"

namespace pellumbra {

std::string ModuleMessageText(void* module, uint32_t code, uint16_t languageId) {
  DWORD flags = FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_IGNORE_INSERTS |
                (module ? FORMAT_MESSAGE_FROM_HMODULE : FORMAT_MESSAGE_FROM_SYSTEM);
  wchar_t* text = nullptr;
  DWORD n = FormatMessageW(flags, module, code, languageId, reinterpret_cast<wchar_t*>(&text), 0,
                           nullptr);
  std::string result = n ? Narrow(std::wstring_view(text, n)) : std::string();
  if (text) LocalFree(text);
  return result;
}

std::string WinSystem::ErrorText(uint32_t code) {
  return ModuleMessageText(nullptr, code, LANG_USER_DEFAULT);
}

std::optional<uint32_t> WinSystem::VersionPlatformId() {
  OSVERSIONINFOW version{};
  version.dwOSVersionInfoSize = sizeof version;
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
  if (!GetVersionExW(&version)) return std::nullopt;
#pragma GCC diagnostic pop
  return version.dwPlatformId;
}

uint16_t WinSystem::UserDefaultLangId() { return GetUserDefaultLangID(); }

std::optional<uint16_t> WinSystem::UserDefaultUiLanguage() {
  using Function = LANGID(WINAPI*)();
  HMODULE kernel = GetModuleHandleW(L"Kernel32.dll");
  if (!kernel) return std::nullopt;
  auto function = reinterpret_cast<Function>(
      reinterpret_cast<void*>(GetProcAddress(kernel, "GetUserDefaultUILanguage")));
  if (!function) return std::nullopt;
  return function();
}

}  // namespace pellumbra
