// Finding the windows a test's own threads opened, and reading them.
#pragma once

#include <windows.h>

#include <string>

namespace pellumbra::testing {

// Waits up to timeoutMs for a visible top-level window of the thread whose
// class is className (a dialog or message box: "#32770"); nullptr if none.
HWND WaitForThreadWindow(DWORD threadId, const wchar_t* className, int timeoutMs = 10000);

// The window's text as UTF-8.
std::string WindowText(HWND hwnd);

// The texts of the window's static children, joined by line breaks.
std::string StaticTexts(HWND hwnd);

}  // namespace pellumbra::testing
