// A running dialog of the resource templates, as the controllers see it.
#pragma once

#include <windows.h>

#include <atomic>

#include "platform/user_interface.h"

namespace pellumbra {

class WinDialogWindow : public Window {
 public:
  explicit WinDialogWindow(HWND hwnd) : hwnd_(hwnd) {}

  HWND hwnd() const { return hwnd_; }

  std::string GetText(int control) const override;
  void SetText(int control, const std::string& text) override;
  void ShowControl(int control, bool shown) override;
  void EnableControl(int control, bool enabled) override;
  bool IsChecked(int control) const override;

  int ComboAddString(int control, const std::string& text) override;
  void ComboSetItemData(int control, int index, intptr_t data) override;
  void ComboSetSelection(int control, int index) override;
  int ComboGetSelection(int control) const override;

  void SetProgressRange(int control, uint32_t maximum) override;
  void SetProgressPosition(int control, uint32_t position) override;

  void SetTimer(int id, unsigned milliseconds) override;
  void KillTimer(int id) override;

  void PostCommand(int command) override;
  void PostMessage(unsigned message, uintptr_t first, intptr_t second) override;
  bool IsOpen() const override { return open_.load(std::memory_order_acquire); }
  // The result EndDialog was given.
  DialogResult result() const { return result_; }

  void EndDialog(DialogResult result) override;
  void ShowWindow(bool visible) override;
  void CentreOverOwner() override;
  void AddTopmostStyle() override;
  void SetIcons(int iconResource) override;

  bool WaitWhilePumping(const WorkerThread& thread) override;

 private:
  HWND Control(int control) const;

  HWND hwnd_;
  std::atomic<bool> open_{true};
  DialogResult result_ = DialogResult::NotShown;
};

// The window behind a core window of this layer, or nullptr.
HWND HwndOf(Window* window);

// Whether msg is the Enter key in dialog whose command (that of the default
// or focused push button, else IDOK) no enabled control stands for: the
// dialog manager would send it all the same, and a dialog without an OK
// button (the download's) would take it for another sender's command. The
// modal loops drop such a key.
bool IsEnterWithoutCommand(HWND dialog, const MSG& msg);

}  // namespace pellumbra
