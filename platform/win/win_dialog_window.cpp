#include "platform/win/win_dialog_window.h"

#include <commctrl.h>

#include <algorithm>

#include "platform/win/wide_text.h"
#include "platform/win/win_worker_thread.h"

namespace pellumbra {
namespace {

// Window texts longer than this are cut by every caller anyway.
constexpr int kTextBuffer = 1024;

std::string TextOf(HWND hwnd) {
  wchar_t buffer[kTextBuffer];
  int n = GetWindowTextW(hwnd, buffer, kTextBuffer);
  return Narrow(std::wstring_view(buffer, static_cast<size_t>(std::max(n, 0))));
}

RECT WorkAreaNear(HWND hwnd) {
  MONITORINFO info{};
  info.cbSize = sizeof info;
  GetMonitorInfoW(MonitorFromWindow(hwnd, MONITOR_DEFAULTTOPRIMARY), &info);
  return info.rcWork;
}

}  // namespace

HWND HwndOf(Window* window) {
  auto* dialog = dynamic_cast<WinDialogWindow*>(window);
  return dialog ? dialog->hwnd() : nullptr;
}

bool IsEnterWithoutCommand(HWND dialog, const MSG& msg) {
  if (msg.message != WM_KEYDOWN || msg.wParam != VK_RETURN) return false;
  if (msg.hwnd != dialog && !IsChild(dialog, msg.hwnd)) return false;
  const LRESULT defaultId = SendMessageW(dialog, DM_GETDEFID, 0, 0);
  const int command = HIWORD(defaultId) == DC_HASDEFID ? LOWORD(defaultId) : IDOK;
  HWND control = GetDlgItem(dialog, command);
  return !control || !IsWindowEnabled(control);
}

HWND WinDialogWindow::Control(int control) const {
  return control == kTitleControl ? hwnd_ : GetDlgItem(hwnd_, control);
}

std::string WinDialogWindow::GetText(int control) const { return TextOf(Control(control)); }

void WinDialogWindow::SetText(int control, const std::string& text) {
  SetWindowTextW(Control(control), Widen(text).c_str());
}

void WinDialogWindow::ShowControl(int control, bool shown) {
  ::ShowWindow(Control(control), shown ? SW_SHOW : SW_HIDE);
}

void WinDialogWindow::EnableControl(int control, bool enabled) {
  EnableWindow(Control(control), enabled);
}

bool WinDialogWindow::IsChecked(int control) const {
  return IsDlgButtonChecked(hwnd_, control) == BST_CHECKED;
}

int WinDialogWindow::ComboAddString(int control, const std::string& text) {
  std::wstring wide = Widen(text);
  return static_cast<int>(
      SendMessageW(Control(control), CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(wide.c_str())));
}

void WinDialogWindow::ComboSetItemData(int control, int index, intptr_t data) {
  SendMessageW(Control(control), CB_SETITEMDATA, static_cast<WPARAM>(index), data);
}

void WinDialogWindow::ComboSetSelection(int control, int index) {
  SendMessageW(Control(control), CB_SETCURSEL, static_cast<WPARAM>(index), 0);
}

int WinDialogWindow::ComboGetSelection(int control) const {
  LRESULT index = SendMessageW(Control(control), CB_GETCURSEL, 0, 0);
  return index == CB_ERR ? -1 : static_cast<int>(index);
}

void WinDialogWindow::SetProgressRange(int control, uint32_t maximum) {
  SendMessageW(Control(control), PBM_SETRANGE32, 0, static_cast<LPARAM>(maximum));
}

void WinDialogWindow::SetProgressPosition(int control, uint32_t position) {
  SendMessageW(Control(control), PBM_SETPOS, static_cast<WPARAM>(position), 0);
}

void WinDialogWindow::SetTimer(int id, unsigned milliseconds) {
  ::SetTimer(hwnd_, static_cast<UINT_PTR>(id), milliseconds, nullptr);
}

void WinDialogWindow::KillTimer(int id) { ::KillTimer(hwnd_, static_cast<UINT_PTR>(id)); }

void WinDialogWindow::PostCommand(int command) {
  PostMessageW(hwnd_, WM_COMMAND, MAKEWPARAM(command, 0), 0);
}

void WinDialogWindow::PostMessage(unsigned message, uintptr_t first, intptr_t second) {
  PostMessageW(hwnd_, message, first, second);
}

void WinDialogWindow::EndDialog(DialogResult result) {
  // The modal loop of the user interface ends on this, and destroys the
  // window once the current message has been handled.
  result_ = result;
  open_.store(false, std::memory_order_release);
  ::ShowWindow(hwnd_, SW_HIDE);
  PostMessageW(hwnd_, WM_NULL, 0, 0);  // wakes the loop
}

void WinDialogWindow::ShowWindow(bool visible) { ::ShowWindow(hwnd_, visible ? SW_SHOW : SW_HIDE); }

void WinDialogWindow::CentreOverOwner() {
  RECT area = WorkAreaNear(hwnd_);
  RECT centre = area;
  HWND owner = GetWindow(hwnd_, GW_OWNER);
  if (owner && IsWindowVisible(owner) && !IsIconic(owner)) GetWindowRect(owner, &centre);
  RECT own;
  GetWindowRect(hwnd_, &own);
  int width = own.right - own.left, height = own.bottom - own.top;
  int x = (centre.left + centre.right - width) / 2;
  int y = (centre.top + centre.bottom - height) / 2;
  x = std::max<int>(area.left, std::min<int>(x, area.right - width));
  y = std::max<int>(area.top, std::min<int>(y, area.bottom - height));
  SetWindowPos(hwnd_, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void WinDialogWindow::AddTopmostStyle() {
  // The style bit alone does not move a window into the topmost band; the
  // position call sets the bit and the band together.
  SetWindowPos(hwnd_, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
}

void WinDialogWindow::SetIcons(int iconResource) {
  HINSTANCE module = GetModuleHandleW(nullptr);
  auto load = [&](int widthMetric, int heightMetric) {
    return reinterpret_cast<LPARAM>(LoadImageW(module, MAKEINTRESOURCEW(iconResource), IMAGE_ICON,
                                               GetSystemMetrics(widthMetric),
                                               GetSystemMetrics(heightMetric), LR_DEFAULTCOLOR));
  };
  SendMessageW(hwnd_, WM_SETICON, ICON_BIG, load(SM_CXICON, SM_CYICON));
  SendMessageW(hwnd_, WM_SETICON, ICON_SMALL, load(SM_CXSMICON, SM_CYSMICON));
}

bool WinDialogWindow::WaitWhilePumping(const WorkerThread& thread) {
  auto* native = dynamic_cast<const WinWorkerThread*>(&thread);
  HANDLE handle = native ? static_cast<HANDLE>(native->handle()) : nullptr;
  for (;;) {
    if (thread.HasEnded()) return true;
    DWORD waited = handle ? MsgWaitForMultipleObjects(1, &handle, FALSE, INFINITE, QS_ALLINPUT)
                          : MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
    if (waited == WAIT_OBJECT_0 && handle) return true;
    if (waited == WAIT_FAILED) return false;
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
      if (msg.message == WM_QUIT) {
        PostQuitMessage(static_cast<int>(msg.wParam));
        return false;
      }
      if (!IsEnterWithoutCommand(hwnd_, msg) && !IsDialogMessageW(hwnd_, &msg)) {
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
      }
      if (thread.HasEnded()) return true;
    }
  }
}

}  // namespace pellumbra
