// A controller-driven dialog from a real template: the binding of the
// controller's calls to the dialog's messages and controls.
#include "platform/win/win_dialog_window.h"

#include <commctrl.h>
#include <gtest/gtest.h>

#include <thread>

#include "platform/win/win_user_interface.h"
#include "base/text_format.h"
#include "window_finder.h"

namespace pellumbra {
namespace {

constexpr int kTemplate = 900;
constexpr int kHiddenTemplate = 901;
constexpr int kLine = 10, kCombo = 11, kBar = 12, kRadio = 13;
constexpr int kStartCommand = 32772;
constexpr unsigned kProgressMessage = 0x400 + 147;

// Starts a worker that talks to the dialog the way the download worker does,
// waits for it while pumping, and records what the dialog saw.
class WorkerDialog : public DialogController {
 public:
  explicit WorkerDialog(UserInterface& ui) : ui_(ui) {}
  int TemplateId() const override { return kTemplate; }

  void OnInit(Window& window) override {
    window.SetText(kTitleControl, FormatText(window.GetText(kTitleControl), {"Pellumbra(TM)"}));
    window.SetText(kLine, FormatText(window.GetText(kLine), {"Pellumbra(TM)", "Gerät"}));
    for (const char* name : {"Motorola Q", "Téléphone", "SmartPhone"}) {
      int index = window.ComboAddString(kCombo, name);
      window.ComboSetItemData(kCombo, index, 100 + index);
    }
    window.ComboSetSelection(kCombo, 1);
    selection = window.ComboGetSelection(kCombo);
    radioChecked = window.IsChecked(kRadio);
    window.CentreOverOwner();
    window.AddTopmostStyle();
    window.SetIcons(101);
    hwnd = HwndOf(&window);
    activeWasThis = false;
    window.PostCommand(kStartCommand);
  }

  void OnCommand(Window& window, int command, int) override {
    if (command == kIdCancel) {
      window.EndDialog(DialogResult::Cancel);
      return;
    }
    if (command != kStartCommand) return;
    activeWasThis = ui_.ActiveWindow() == &window;
    auto worker = ui_.CreateWorkerThread();
    ASSERT_TRUE(worker->Start([&] {
      window.SetProgressRange(kBar, 1000);  // answered only while the dialog pumps
      window.PostMessage(kProgressMessage, 500, 1000);
      ui_.PostToUiThread([this] { taskRan = true; });
      Sleep(50);
      return 7;
    }));
    pumped = window.WaitWhilePumping(*worker);
    workerExit = worker->ExitCode();
    // Messages posted before the end may still wait in the queue.
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
    position = static_cast<int>(SendDlgItemMessageW(hwnd, kBar, PBM_GETPOS, 0, 0));
    rangeMaximum = static_cast<int>(SendDlgItemMessageW(hwnd, kBar, PBM_GETRANGE, FALSE, 0));
    title = testing::WindowText(hwnd);
    line = testing::WindowText(GetDlgItem(hwnd, kLine));
    topmost = (GetWindowLongW(hwnd, GWL_EXSTYLE) & WS_EX_TOPMOST) != 0;
    hasIcons = SendMessageW(hwnd, WM_GETICON, ICON_BIG, 0) &&
               SendMessageW(hwnd, WM_GETICON, ICON_SMALL, 0);
    window.EndDialog(ResultOfButton(42));
    openAfterEnd = window.IsOpen();
  }

  void OnMessage(Window& window, unsigned message, uintptr_t first, intptr_t) override {
    if (message == kProgressMessage) window.SetProgressPosition(kBar, static_cast<uint32_t>(first));
  }

  UserInterface& ui_;
  HWND hwnd = nullptr;
  int selection = -2, position = 0, rangeMaximum = 0, workerExit = 0;
  bool radioChecked = true, pumped = false, taskRan = false, topmost = false, hasIcons = false;
  bool openAfterEnd = true, activeWasThis = false;
  std::string title, line;
};

TEST(WinDialogWindowTest, ControllerDrivesTheTemplateAndWaitsForItsWorker) {
  WinUserInterface ui;
  WorkerDialog dialog(ui);
  EXPECT_EQ(ui.RunModal(dialog, nullptr), ResultOfButton(42));
  EXPECT_EQ(dialog.title, "Pellumbra(TM) Test");
  EXPECT_EQ(dialog.line, "Line Pellumbra(TM) for Gerät");
  EXPECT_EQ(dialog.selection, 1);
  EXPECT_FALSE(dialog.radioChecked);
  EXPECT_TRUE(dialog.pumped);
  EXPECT_EQ(dialog.workerExit, 7);
  EXPECT_EQ(dialog.rangeMaximum, 1000);
  EXPECT_EQ(dialog.position, 500);
  EXPECT_TRUE(dialog.taskRan);
  EXPECT_TRUE(dialog.topmost);
  EXPECT_TRUE(dialog.hasIcons);
  EXPECT_FALSE(dialog.openAfterEnd);
  EXPECT_TRUE(dialog.activeWasThis);
}

// Ends at once on Cancel; a timer that fires once ends it otherwise.
class CloseDialog : public DialogController {
 public:
  int TemplateId() const override { return useTimer ? kHiddenTemplate : kTemplate; }
  void OnInit(Window& window) override {
    threadId = GetCurrentThreadId();
    if (useTimer) window.SetTimer(4, 30);
  }
  void OnCommand(Window& window, int command, int notifyCode) override {
    if (command == kIdCancel && notifyCode == kButtonClicked)
      window.EndDialog(DialogResult::Cancel);
  }
  void OnTimer(Window& window, int id) override {
    visibleAtTimer = IsWindowVisible(HwndOf(&window));
    window.KillTimer(id);
    window.EndDialog(ResultOfButton(100 + id));
  }
  bool useTimer = false;
  bool visibleAtTimer = true;
  std::atomic<DWORD> threadId{0};
};

TEST(WinDialogWindowTest, CloseBoxAndEscapeAreTheCancelCommand) {
  for (UINT message : {WM_CLOSE, WM_KEYDOWN}) {
    WinUserInterface ui;
    CloseDialog dialog;
    std::thread closer([&] {
      while (!dialog.threadId) Sleep(5);
      HWND hwnd = testing::WaitForThreadWindow(dialog.threadId, L"#32770");
      if (message == WM_CLOSE) {
        PostMessageW(hwnd, WM_CLOSE, 0, 0);
      } else {
        PostMessageW(GetDlgItem(hwnd, IDOK), WM_KEYDOWN, VK_ESCAPE, 0);
      }
    });
    EXPECT_EQ(ui.RunModal(dialog, nullptr), DialogResult::Cancel) << message;
    closer.join();
  }
}

TEST(WinDialogWindowTest, TimerReachesTheControllerOfADialogThatStaysHidden) {
  WinUserInterface ui;
  CloseDialog dialog;
  dialog.useTimer = true;
  EXPECT_EQ(ui.RunModal(dialog, nullptr), ResultOfButton(104));
  EXPECT_FALSE(dialog.visibleAtTimer);
}

}  // namespace
}  // namespace pellumbra
