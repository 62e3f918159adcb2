// The Windows user interface: modal dialogs from the executable's templates
// driven by the controllers, system message boxes, and work posted to the
// user-interface thread through a message-only window that every modal loop
// serves.
#pragma once

#include <windows.h>

#include <vector>

#include "platform/user_interface.h"
#include "platform/win/win_dialog_window.h"

namespace pellumbra {

class WinUserInterface : public UserInterface {
 public:
  // Call on the user-interface thread.
  WinUserInterface();
  ~WinUserInterface() override;

  DialogResult RunModal(DialogController& dialog, Window* owner) override;
  Window* ActiveWindow() override;
  int ShowMessageBox(Window* owner, const std::string& text, const std::string& caption,
                     uint32_t flags) override;
  std::unique_ptr<WorkerThread> CreateWorkerThread() override;
  uint32_t TickCount() override;
  void PostToUiThread(std::function<void()> task) override;

 private:
  static INT_PTR CALLBACK DialogProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
  static LRESULT CALLBACK TaskWindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);

  HWND taskWindow_ = nullptr;
  std::vector<WinDialogWindow*> running_;  // innermost last
};

}  // namespace pellumbra
