// The user interface as the core sees it: modal dialogs driven by controllers
// over an abstract window, message boxes, and the worker thread a dialog may
// wait for. The Windows layer binds these to real dialogs from the resource
// templates; the terminal layer renders them; tests use a fake window.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace pellumbra {

// Control id that addresses the window's own title in GetText/SetText.
constexpr int kTitleControl = -1;

// Command notification code of a button click.
constexpr int kButtonClicked = 0;

// Button ids, also the answers of message boxes.
constexpr int kIdOk = 1;
constexpr int kIdCancel = 2;
constexpr int kIdYes = 6;
constexpr int kIdNo = 7;

// How a modal dialog ended: the id of the button (or command) that ended it,
// or NotShown when it could not be shown at all.
enum class DialogResult : int { NotShown = -1, Ok = kIdOk, Cancel = kIdCancel };

// The result of a dialog that the button or command `id` ended.
constexpr DialogResult ResultOfButton(int id) { return static_cast<DialogResult>(id); }

// A second thread that runs one body to its end and keeps its exit code.
class WorkerThread {
 public:
  virtual ~WorkerThread() = default;
  // Starts the body; false when the thread cannot be started.
  virtual bool Start(std::function<int()> body) = 0;
  virtual bool HasEnded() const = 0;
  // Valid once HasEnded() is true.
  virtual int ExitCode() const = 0;
};

// A running dialog. Unless noted, calls are made on the user-interface thread.
class Window {
 public:
  virtual ~Window() = default;

  virtual std::string GetText(int control) const = 0;
  virtual void SetText(int control, const std::string& text) = 0;
  virtual void ShowControl(int control, bool shown) = 0;
  virtual void EnableControl(int control, bool enabled) = 0;
  virtual bool IsChecked(int control) const = 0;

  // Drop-down list: returns the new item's index.
  virtual int ComboAddString(int control, const std::string& text) = 0;
  virtual void ComboSetItemData(int control, int index, intptr_t data) = 0;
  virtual void ComboSetSelection(int control, int index) = 0;
  // -1 when nothing is selected.
  virtual int ComboGetSelection(int control) const = 0;

  // May be called from a worker thread; returns once the bar has the range.
  virtual void SetProgressRange(int control, uint32_t maximum) = 0;
  virtual void SetProgressPosition(int control, uint32_t position) = 0;

  // One-shot or repeating until killed, as the platform's window timers.
  virtual void SetTimer(int id, unsigned milliseconds) = 0;
  virtual void KillTimer(int id) = 0;

  // Thread-safe: queue a command or a private message for the dialog.
  virtual void PostCommand(int command) = 0;
  virtual void PostMessage(unsigned message, uintptr_t first, intptr_t second) = 0;
  // Thread-safe: false once EndDialog has been called.
  virtual bool IsOpen() const = 0;

  virtual void EndDialog(DialogResult result) = 0;
  virtual void ShowWindow(bool visible) = 0;
  // Over the owner when it is visible and not minimised, otherwise over the
  // work area of the screen; always kept inside the work area.
  virtual void CentreOverOwner() = 0;
  virtual void AddTopmostStyle() = 0;
  // Large and small icon of the window from an icon resource.
  virtual void SetIcons(int iconResource) = 0;

  // Waits until the thread has ended, handling this thread's messages in the
  // meantime (so posted and synchronous calls from the worker are served).
  virtual bool WaitWhilePumping(const WorkerThread& thread) = 0;
};

// The behaviour of one dialog template, independent of how it is shown.
class DialogController {
 public:
  virtual ~DialogController() = default;
  virtual int TemplateId() const = 0;
  virtual void OnInit(Window& window) = 0;
  // Buttons and the Escape key / close box (command kIdCancel).
  virtual void OnCommand(Window& window, int command, int notifyCode) = 0;
  virtual void OnTimer(Window& window, int id) { (void)window, (void)id; }
  virtual void OnMessage(Window& window, unsigned message, uintptr_t first, intptr_t second) {
    (void)window, (void)message, (void)first, (void)second;
  }
};

class UserInterface {
 public:
  virtual ~UserInterface() = default;
  // Runs the dialog modally; its result, or NotShown when it cannot be shown.
  virtual DialogResult RunModal(DialogController& dialog, Window* owner) = 0;
  // The thread's active window, or nullptr.
  virtual Window* ActiveWindow() = 0;
  // May be called from any thread; returns the button pressed.
  virtual int ShowMessageBox(Window* owner, const std::string& text, const std::string& caption,
                             uint32_t flags) = 0;
  virtual std::unique_ptr<WorkerThread> CreateWorkerThread() = 0;
  // Milliseconds since some fixed moment, wrapping at 2^32.
  virtual uint32_t TickCount() = 0;
  // Thread-safe: runs task on the user-interface thread, from whichever modal
  // loop is running (as COM delivers a connection manager's notifications).
  virtual void PostToUiThread(std::function<void()> task) = 0;
};

}  // namespace pellumbra
