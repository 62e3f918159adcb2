#include "platform/win/win_user_interface.h"

#include <commctrl.h>

#include <memory>

#include "platform/win/wide_text.h"
#include "platform/win/win_worker_thread.h"

namespace pellumbra {
namespace {

constexpr UINT kRunTask = WM_APP + 1;
constexpr wchar_t kTaskWindowClass[] = L"PellumbraSetupTasks";
// The dialog manager's own messages (DM_GETDEFID, DM_SETDEFID, DM_REPOSITION)
// open the WM_USER range; answered here, the dialog would report no default
// button and Enter would do nothing. The controllers' messages come after.
constexpr UINT kFirstControllerMessage = DM_REPOSITION + 1;

// A read-only edit box is for reading: without this, the dialog manager
// selects all of its text whenever it takes the focus, and the caret at the
// end scrolls it to its last line.
LRESULT CALLBACK ReadingEditProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR,
                                 DWORD_PTR) {
  LRESULT result = DefSubclassProc(hwnd, message, wParam, lParam);
  if (message == WM_GETDLGCODE) result &= ~static_cast<LRESULT>(DLGC_HASSETSEL);
  return result;
}

BOOL CALLBACK KeepReadOnlyEditsUnselected(HWND child, LPARAM) {
  wchar_t name[16] = {};
  GetClassNameW(child, name, 16);
  if (lstrcmpiW(name, L"Edit") == 0 && (GetWindowLongW(child, GWL_STYLE) & ES_READONLY))
    SetWindowSubclass(child, &ReadingEditProc, 0, 0);
  return TRUE;
}

// A topmost box keeps itself above windows that enter the topmost band after
// it: a first run's dialog that appears while a second run says it is
// already running would otherwise cover it.
constexpr UINT_PTR kKeepInFrontTimer = 1;
constexpr UINT kKeepInFrontMilliseconds = 250;
thread_local HHOOK boxHook = nullptr;
thread_local HWND shownBox = nullptr;

void CALLBACK KeepInFront(HWND box, UINT, UINT_PTR, DWORD) {
  HWND above = GetWindow(box, GW_HWNDPREV);
  while (above && !IsWindowVisible(above)) above = GetWindow(above, GW_HWNDPREV);
  if (above) SetWindowPos(box, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
}

// The first window activated while the box is being shown is the box.
LRESULT CALLBACK WatchForTheBox(int code, WPARAM wParam, LPARAM lParam) {
  if (code == HCBT_ACTIVATE && !shownBox) {
    shownBox = reinterpret_cast<HWND>(wParam);
    SetTimer(shownBox, kKeepInFrontTimer, kKeepInFrontMilliseconds, &KeepInFront);
  }
  return CallNextHookEx(boxHook, code, wParam, lParam);
}

// Everything a running dialog's procedure needs.
struct DialogBinding {
  DialogController& controller;
  std::unique_ptr<WinDialogWindow> window;
  std::vector<WinDialogWindow*>& running;
};

}  // namespace

WinUserInterface::WinUserInterface() {
  WNDCLASSW windowClass{};
  windowClass.lpfnWndProc = &WinUserInterface::TaskWindowProc;
  windowClass.hInstance = GetModuleHandleW(nullptr);
  windowClass.lpszClassName = kTaskWindowClass;
  RegisterClassW(&windowClass);
  taskWindow_ = CreateWindowExW(0, kTaskWindowClass, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                windowClass.hInstance, nullptr);
}

WinUserInterface::~WinUserInterface() {
  if (!taskWindow_) return;
  // Tasks still queued are dropped with their window.
  MSG msg;
  while (PeekMessageW(&msg, taskWindow_, kRunTask, kRunTask, PM_REMOVE))
    delete reinterpret_cast<std::function<void()>*>(msg.lParam);
  DestroyWindow(taskWindow_);
}

LRESULT CALLBACK WinUserInterface::TaskWindowProc(HWND hwnd, UINT message, WPARAM wParam,
                                                  LPARAM lParam) {
  if (message == kRunTask) {
    std::unique_ptr<std::function<void()>> task(reinterpret_cast<std::function<void()>*>(lParam));
    (*task)();
    return 0;
  }
  return DefWindowProcW(hwnd, message, wParam, lParam);
}

void WinUserInterface::PostToUiThread(std::function<void()> task) {
  auto* posted = new std::function<void()>(std::move(task));
  if (!PostMessageW(taskWindow_, kRunTask, 0, reinterpret_cast<LPARAM>(posted))) delete posted;
}

INT_PTR CALLBACK WinUserInterface::DialogProc(HWND hwnd, UINT message, WPARAM wParam,
                                              LPARAM lParam) {
  if (message == WM_INITDIALOG) {
    auto* binding = reinterpret_cast<DialogBinding*>(lParam);
    SetWindowLongPtrW(hwnd, DWLP_USER, lParam);
    binding->window = std::make_unique<WinDialogWindow>(hwnd);
    binding->running.push_back(binding->window.get());
    EnumChildWindows(hwnd, &KeepReadOnlyEditsUnselected, 0);
    binding->controller.OnInit(*binding->window);
    return TRUE;
  }
  auto* binding = reinterpret_cast<DialogBinding*>(GetWindowLongPtrW(hwnd, DWLP_USER));
  if (!binding || !binding->window) return FALSE;
  switch (message) {
    case WM_COMMAND:
      binding->controller.OnCommand(*binding->window, LOWORD(wParam), HIWORD(wParam));
      return TRUE;
    case WM_TIMER:
      binding->controller.OnTimer(*binding->window, static_cast<int>(wParam));
      return TRUE;
    default:
      if (message >= kFirstControllerMessage && message < WM_APP) {
        binding->controller.OnMessage(*binding->window, message, wParam, lParam);
        return TRUE;
      }
      return FALSE;
  }
}

DialogResult WinUserInterface::RunModal(DialogController& dialog, Window* owner) {
  // A modal loop of our own: the system's dialog loop shows every dialog once
  // its queue first runs empty, while a dialog whose template is not visible
  // (the wait for the handheld) shows itself only when it decides to.
  DialogBinding binding{dialog, nullptr, running_};
  HWND ownerWindow = HwndOf(owner);
  HWND hwnd = CreateDialogParamW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(dialog.TemplateId()),
                                 ownerWindow, &WinUserInterface::DialogProc,
                                 reinterpret_cast<LPARAM>(&binding));
  if (!hwnd || !binding.window) return DialogResult::NotShown;
  const bool disableOwner = ownerWindow && IsWindowEnabled(ownerWindow);
  if (disableOwner) EnableWindow(ownerWindow, FALSE);
  MSG msg;
  while (binding.window->IsOpen()) {
    BOOL got = GetMessageW(&msg, nullptr, 0, 0);
    if (got == 0) {
      PostQuitMessage(static_cast<int>(msg.wParam));  // for the loop outside
      break;
    }
    if (got == -1) break;
    if (IsEnterWithoutCommand(hwnd, msg)) continue;
    if (!IsDialogMessageW(hwnd, &msg)) {
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
    }
  }
  if (disableOwner) EnableWindow(ownerWindow, TRUE);
  running_.pop_back();
  DestroyWindow(hwnd);
  return binding.window->IsOpen() ? DialogResult::NotShown : binding.window->result();
}

Window* WinUserInterface::ActiveWindow() {
  HWND active = GetActiveWindow();
  for (WinDialogWindow* window : running_)
    if (window->hwnd() == active) return window;
  return nullptr;
}

int WinUserInterface::ShowMessageBox(Window* owner, const std::string& text,
                                     const std::string& caption, uint32_t flags) {
  const bool keepInFront = (flags & MB_TOPMOST) && !boxHook;  // not again in a nested box
  if (keepInFront) {
    shownBox = nullptr;
    boxHook = SetWindowsHookExW(WH_CBT, &WatchForTheBox, nullptr, GetCurrentThreadId());
  }
  const int button = MessageBoxW(HwndOf(owner), Widen(text).c_str(), Widen(caption).c_str(), flags);
  if (keepInFront && boxHook) {
    UnhookWindowsHookEx(boxHook);
    boxHook = nullptr;
  }
  return button;
}

std::unique_ptr<WorkerThread> WinUserInterface::CreateWorkerThread() {
  return std::make_unique<WinWorkerThread>();
}

uint32_t WinUserInterface::TickCount() { return GetTickCount(); }

}  // namespace pellumbra
