#include "window_finder.h"

#include "platform/win/wide_text.h"

namespace pellumbra::testing {
namespace {

struct Search {
  const wchar_t* className;
  HWND found;
};

BOOL CALLBACK MatchWindow(HWND hwnd, LPARAM param) {
  auto* search = reinterpret_cast<Search*>(param);
  wchar_t name[64];
  GetClassNameW(hwnd, name, 64);
  if (IsWindowVisible(hwnd) && lstrcmpW(name, search->className) == 0) {
    search->found = hwnd;
    return FALSE;
  }
  return TRUE;
}

BOOL CALLBACK CollectStatic(HWND hwnd, LPARAM param) {
  wchar_t name[64];
  GetClassNameW(hwnd, name, 64);
  if (lstrcmpiW(name, L"Static") == 0) {
    std::string text = WindowText(hwnd);
    if (!text.empty()) {
      auto* all = reinterpret_cast<std::string*>(param);
      if (!all->empty()) *all += '\n';
      *all += text;
    }
  }
  return TRUE;
}

}  // namespace

HWND WaitForThreadWindow(DWORD threadId, const wchar_t* className, int timeoutMs) {
  for (int waited = 0; waited < timeoutMs; waited += 20) {
    Search search{className, nullptr};
    EnumThreadWindows(threadId, &MatchWindow, reinterpret_cast<LPARAM>(&search));
    if (search.found) return search.found;
    Sleep(20);
  }
  return nullptr;
}

std::string WindowText(HWND hwnd) {
  wchar_t buffer[2048];
  int n = GetWindowTextW(hwnd, buffer, 2048);
  return Narrow(std::wstring_view(buffer, n > 0 ? static_cast<size_t>(n) : 0));
}

std::string StaticTexts(HWND hwnd) {
  std::string all;
  EnumChildWindows(hwnd, &CollectStatic, reinterpret_cast<LPARAM>(&all));
  return all;
}

}  // namespace pellumbra::testing
