// Drives a Windows program as a person would: starts it, waits for its
// dialogs and message boxes, reads their texts, presses their buttons, and
// checks its exit code. A script of one command per line (UTF-8):
//   window TITLE          wait for a visible top-level window with this title
//                         (or one of several: "A|B|C")
//   anywindow TITLE       the same for a window of any program (one the
//                         program started)
//   running               the program has not ended yet
//   text ID TEXT          a control of that window has exactly this text
//   shows TEXT            one of its static texts contains TEXT
//   hidden ID             the control is hidden
//   items ID A|B|C        the drop-down list holds exactly these items
//   select ID INDEX       choose an item as the user does (selection change)
//   click ID              press a button
//   key escape|enter      press a key in the window's focused control
//   attop ID              the edit box shows its first line, nothing selected
//   progress ID MINIMUM   wait until the progress bar has reached MINIMUM
//   gone                  wait until the window has closed
//   shot NAME             when PELLUMBRA_SHOTS names a folder, save a picture
//                         of the window there as NAME-LL.bmp (LL: the
//                         language of LANG, "en" for C)
//   sleep MILLISECONDS
//   exit CODE [MS]        wait for the program's end (at most MS milliseconds);
//                         its exit code is CODE
// Lines starting with # are comments. Prints each step; exit code 0 when
// every step held, 1 at the first that did not.
#include <windows.h>
#include <commctrl.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/win/wide_text.h"

namespace {

using pellumbra::Narrow;
using pellumbra::Widen;

constexpr DWORD kTimeoutMs = 30000;

DWORD processId = 0;
HANDLE process = nullptr;
HWND current = nullptr;

std::string TextOf(HWND hwnd) {
  wchar_t buffer[4096] = {};
  DWORD_PTR length = 0;
  if (!SendMessageTimeoutW(hwnd, WM_GETTEXT, 4096, reinterpret_cast<LPARAM>(buffer), SMTO_BLOCK,
                           5000, &length))
    return {};
  return Narrow(std::wstring_view(buffer, length));
}

std::string ClassOf(HWND hwnd) {
  wchar_t name[64] = {};
  GetClassNameW(hwnd, name, 64);
  return Narrow(name);
}

struct Found {
  bool anyProgram = false;
  std::vector<HWND> all;
};

BOOL CALLBACK CollectTopLevel(HWND hwnd, LPARAM param) {
  auto* found = reinterpret_cast<Found*>(param);
  DWORD owner = 0;
  GetWindowThreadProcessId(hwnd, &owner);
  if ((found->anyProgram || owner == processId) && IsWindowVisible(hwnd))
    found->all.push_back(hwnd);
  return TRUE;
}

BOOL CALLBACK CollectChildren(HWND hwnd, LPARAM param) {
  reinterpret_cast<std::vector<HWND>*>(param)->push_back(hwnd);
  return TRUE;
}

std::vector<HWND> Children(HWND hwnd) {
  std::vector<HWND> children;
  EnumChildWindows(hwnd, &CollectChildren, reinterpret_cast<LPARAM>(&children));
  return children;
}

void Dump() {
  Found found;
  EnumWindows(&CollectTopLevel, reinterpret_cast<LPARAM>(&found));
  for (HWND top : found.all) {
    std::printf("  [%s] \"%s\"\n", ClassOf(top).c_str(), TextOf(top).c_str());
    for (HWND child : Children(top))
      std::printf("    %d %s%s \"%s\"\n", GetDlgCtrlID(child), ClassOf(child).c_str(),
                  IsWindowVisible(child) ? "" : " (hidden)", TextOf(child).c_str());
  }
}

bool Fail(const std::string& what) {
  std::printf("FAILED: %s\n", what.c_str());
  std::printf("windows of the program:\n");
  Dump();
  std::fflush(stdout);
  return false;
}

template <typename Condition>
bool WaitFor(Condition condition) {
  for (DWORD waited = 0; waited < kTimeoutMs; waited += 25) {
    if (condition()) return true;
    Sleep(25);
  }
  return false;
}

HWND Control(int id) { return GetDlgItem(current, id); }

// Whether text is one of the choices "A|B|C".
bool OneOf(const std::string& text, const std::string& choices) {
  size_t start = 0;
  for (;;) {
    size_t end = choices.find('|', start);
    if (choices.compare(start, end - start, text) == 0) return true;
    if (end == std::string::npos) return false;
    start = end + 1;
  }
}

bool SaveShot(const std::string& file) {
  RECT rect;
  GetWindowRect(current, &rect);
  int width = rect.right - rect.left, height = rect.bottom - rect.top;
  HDC screen = GetDC(nullptr);
  HDC memory = CreateCompatibleDC(screen);
  HBITMAP bitmap = CreateCompatibleBitmap(screen, width, height);
  HGDIOBJ old = SelectObject(memory, bitmap);
  BitBlt(memory, 0, 0, width, height, screen, rect.left, rect.top, SRCCOPY);
  SelectObject(memory, old);
  BITMAPINFOHEADER header{};
  header.biSize = sizeof header;
  header.biWidth = width;
  header.biHeight = height;
  header.biPlanes = 1;
  header.biBitCount = 24;
  DWORD rowBytes = ((width * 3 + 3) / 4) * 4;
  std::vector<char> pixels(rowBytes * height);
  GetDIBits(memory, bitmap, 0, height, pixels.data(), reinterpret_cast<BITMAPINFO*>(&header),
            DIB_RGB_COLORS);
  DeleteObject(bitmap);
  DeleteDC(memory);
  ReleaseDC(nullptr, screen);
  BITMAPFILEHEADER fileHeader{};
  fileHeader.bfType = 0x4D42;
  fileHeader.bfOffBits = sizeof fileHeader + sizeof header;
  fileHeader.bfSize = fileHeader.bfOffBits + static_cast<DWORD>(pixels.size());
  std::ofstream out(Widen(file).c_str(), std::ios::binary);
  out.write(reinterpret_cast<char*>(&fileHeader), sizeof fileHeader);
  out.write(reinterpret_cast<char*>(&header), sizeof header);
  out.write(pixels.data(), static_cast<std::streamsize>(pixels.size()));
  return static_cast<bool>(out);
}

bool Step(const std::string& command, const std::string& rest) {
  std::istringstream args(rest);
  int id = 0;
  std::string text;
  auto idThenText = [&] {
    args >> id;
    std::getline(args >> std::ws, text);
  };
  if (command == "window" || command == "anywindow") {
    HWND found = nullptr;
    bool ok = WaitFor([&] {
      Found all;
      all.anyProgram = command == "anywindow";
      EnumWindows(&CollectTopLevel, reinterpret_cast<LPARAM>(&all));
      for (HWND top : all.all)
        if (OneOf(TextOf(top), rest)) found = top;
      return found != nullptr;
    });
    if (!ok) return Fail("no window titled \"" + rest + "\"");
    current = found;
    Sleep(100);  // let it finish painting and initialising
    return true;
  }
  if (command == "text") {
    idThenText();
    std::string actual = TextOf(Control(id));
    return actual == text || Fail("control " + std::to_string(id) + " shows \"" + actual + "\"");
  }
  if (command == "shows") {
    for (HWND child : Children(current))
      if (ClassOf(child) == "Static" && TextOf(child).find(rest) != std::string::npos) return true;
    return Fail("no static text contains \"" + rest + "\"");
  }
  if (command == "hidden") {
    args >> id;
    return !IsWindowVisible(Control(id)) || Fail("control " + std::to_string(id) + " is shown");
  }
  if (command == "items") {
    idThenText();
    HWND combo = Control(id);
    std::string all;
    LRESULT count = SendMessageW(combo, CB_GETCOUNT, 0, 0);
    for (LRESULT i = 0; i < count; ++i) {
      wchar_t item[512] = {};
      SendMessageW(combo, CB_GETLBTEXT, i, reinterpret_cast<LPARAM>(item));
      if (i) all += '|';
      all += Narrow(item);
    }
    return all == text || Fail("list " + std::to_string(id) + " holds \"" + all + "\"");
  }
  if (command == "select") {
    int index = 0;
    args >> id >> index;
    HWND combo = Control(id);
    SendMessageW(combo, CB_SETCURSEL, index, 0);
    SendMessageW(current, WM_COMMAND, MAKEWPARAM(id, CBN_SELCHANGE),
                 reinterpret_cast<LPARAM>(combo));
    return true;
  }
  if (command == "click") {
    args >> id;
    HWND button = Control(id);
    if (!button) return Fail("no button " + std::to_string(id));
    PostMessageW(button, BM_CLICK, 0, 0);
    return true;
  }
  if (command == "key") {
    WPARAM key = rest == "escape" ? VK_ESCAPE : VK_RETURN;
    GUITHREADINFO gui{};
    gui.cbSize = sizeof gui;
    HWND focus = GetGUIThreadInfo(GetWindowThreadProcessId(current, nullptr), &gui) && gui.hwndFocus
                     ? gui.hwndFocus
                     : current;
    PostMessageW(focus, WM_KEYDOWN, key, 0);
    PostMessageW(focus, WM_KEYUP, key, 0);
    return true;
  }
  if (command == "attop") {
    args >> id;
    DWORD start = 0, end = 0;
    SendMessageW(Control(id), EM_GETSEL, reinterpret_cast<WPARAM>(&start),
                 reinterpret_cast<LPARAM>(&end));
    LRESULT first = SendMessageW(Control(id), EM_GETFIRSTVISIBLELINE, 0, 0);
    return (start == end && first == 0) ||
           Fail("edit " + std::to_string(id) + " selects " + std::to_string(start) + ".." +
                std::to_string(end) + " and shows line " + std::to_string(first) + " first");
  }
  if (command == "progress") {
    unsigned minimum = 0;
    args >> id >> minimum;
    HWND bar = Control(id);
    return WaitFor([&] {
             return SendMessageW(bar, PBM_GETPOS, 0, 0) >= static_cast<LRESULT>(minimum);
           }) ||
           Fail("progress bar stays at " + std::to_string(SendMessageW(bar, PBM_GETPOS, 0, 0)));
  }
  if (command == "gone") {
    HWND window = current;
    return WaitFor([&] { return !IsWindow(window) || !IsWindowVisible(window); }) ||
           Fail("the window stays open");
  }
  if (command == "shot") {
    const char* folder = std::getenv("PELLUMBRA_SHOTS");
    if (!folder || !*folder) return true;
    const char* lang = std::getenv("LANG");
    std::string language =
        lang && std::strlen(lang) >= 2 && lang[0] != 'C' ? std::string(lang, 2) : "en";
    std::string file = std::string(folder) + "\\" + rest + "-" + language + ".bmp";
    return SaveShot(file) || Fail("cannot write " + file);
  }
  if (command == "sleep") {
    Sleep(static_cast<DWORD>(std::stoul(rest)));
    return true;
  }
  if (command == "running")
    return WaitForSingleObject(process, 0) == WAIT_TIMEOUT || Fail("the program has ended");
  if (command == "exit") {
    char* end = nullptr;
    const int expected = static_cast<int>(std::strtol(rest.c_str(), &end, 10));
    const long within = std::strtol(end, nullptr, 10);
    if (WaitForSingleObject(process, within > 0 ? static_cast<DWORD>(within) : kTimeoutMs) !=
        WAIT_OBJECT_0)
      return Fail("the program runs on");
    DWORD code = 0;
    GetExitCodeProcess(process, &code);
    return static_cast<int>(code) == expected ||
           Fail("exit code " + std::to_string(static_cast<int>(code)));
  }
  return Fail("unknown command " + command);
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: setup_driver SCRIPT PROGRAM [ARGS...]\n");
    return 2;
  }
  std::ifstream script(argv[1]);
  if (!script) {
    std::fprintf(stderr, "cannot read %s\n", Narrow(argv[1]).c_str());
    return 2;
  }
  std::wstring line = L"\"" + std::wstring(argv[2]) + L"\"";
  for (int i = 3; i < argc; ++i) line += L" \"" + std::wstring(argv[i]) + L"\"";
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION info{};
  if (!CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                      &info)) {
    std::fprintf(stderr, "cannot start %s: error %lu\n", Narrow(argv[2]).c_str(), GetLastError());
    return 2;
  }
  CloseHandle(info.hThread);
  process = info.hProcess;
  processId = info.dwProcessId;
  bool ok = true;
  std::string text;
  while (ok && std::getline(script, text)) {
    if (!text.empty() && text.back() == '\r') text.pop_back();
    if (text.empty() || text[0] == '#') continue;
    size_t space = text.find(' ');
    std::string command = text.substr(0, space);
    std::string rest = space == std::string::npos ? "" : text.substr(space + 1);
    std::printf("> %s\n", text.c_str());
    std::fflush(stdout);
    ok = Step(command, rest);
  }
  if (!ok) TerminateProcess(process, 3);
  CloseHandle(process);
  return ok ? 0 : 1;
}
