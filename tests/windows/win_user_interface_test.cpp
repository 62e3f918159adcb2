#include "platform/win/win_user_interface.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <atomic>
#include <thread>
#include <vector>

#include "download/download_dialog.h"
#include "platform/win/win_dialog_window.h"
#include "ui/licence_dialog.h"
#include "ui/texts.h"
#include "window_finder.h"

namespace pellumbra {
namespace {

using testing::StaticTexts;
using testing::WaitForThreadWindow;
using testing::WindowText;

BOOL CALLBACK CloseEachWindow(HWND hwnd, LPARAM) {
  PostMessageW(hwnd, WM_CLOSE, 0, 0);
  return TRUE;
}

// Shows a box on a thread of its own, so the test can find and answer it.
struct BoxOnThread {
  BoxOnThread(WinUserInterface& ui, std::string text, std::string caption, uint32_t flags)
      : thread([&ui, this, text, caption, flags] {
          threadId = GetCurrentThreadId();
          result = ui.ShowMessageBox(nullptr, text, caption, flags);
        }) {}
  ~BoxOnThread() {
    // A box the test did not answer is closed, so the thread can end.
    if (thread.joinable() && threadId) {
      EnumThreadWindows(threadId, &CloseEachWindow, 0);
    }
    Join();
  }
  void Join() {
    if (thread.joinable()) thread.join();
  }
  HWND Find() {
    while (threadId == 0) Sleep(1);
    return WaitForThreadWindow(threadId, L"#32770");
  }
  std::atomic<DWORD> threadId{0};
  std::atomic<int> result{0};
  std::thread thread;
};

struct BoxCase {
  const char* name;
  uint32_t flags;
  int button;  // the one clicked
};

class MessageBoxTest : public ::testing::TestWithParam<BoxCase> {};

TEST_P(MessageBoxTest, ShowsTheExactTextsAndButtonsAndReturnsTheButtonPressed) {
  WinUserInterface ui;
  const std::string text = "Rapi.dll kann nicht geladen werden. Überprüfen Sie… d’accès";
  BoxOnThread box(ui, text, "Pellumbra(TM)-Setupfehler", GetParam().flags);
  HWND window = box.Find();
  ASSERT_TRUE(window);
  EXPECT_EQ(WindowText(window), "Pellumbra(TM)-Setupfehler");
  EXPECT_NE(StaticTexts(window).find(text), std::string::npos) << StaticTexts(window);
  const bool yesNo = (GetParam().flags & MB_TYPEMASK) == MB_YESNO;
  EXPECT_EQ(GetDlgItem(window, IDYES) != nullptr, yesNo);
  EXPECT_EQ(GetDlgItem(window, IDOK) != nullptr, !yesNo);
  HWND button = GetDlgItem(window, GetParam().button);
  ASSERT_TRUE(button);
  PostMessageW(button, BM_CLICK, 0, 0);
  box.Join();
  EXPECT_EQ(box.result, GetParam().button);
}

INSTANTIATE_TEST_SUITE_P(Flags, MessageBoxTest,
                         ::testing::Values(BoxCase{"Error", kErrorFlags, kIdOk},
                                           BoxCase{"Warning", kWarningFlags, kIdOk},
                                           BoxCase{"ConfirmYes", kConfirmFlags, kIdYes},
                                           BoxCase{"ConfirmNo", kConfirmFlags, kIdNo}),
                         [](const auto& paramInfo) { return std::string(paramInfo.param.name); });

// Whether upper lies above lower among the top-level windows.
bool IsAbove(HWND upper, HWND lower) {
  for (HWND above = GetWindow(lower, GW_HWNDPREV); above; above = GetWindow(above, GW_HWNDPREV))
    if (above == upper) return true;
  return false;
}

TEST(WinUserInterfaceTest, ATopmostBoxStaysAboveATopmostWindowShownAfterIt) {
  WinUserInterface ui;
  BoxOnThread box(ui, "Another Setup is already running.", "Setup Error", kErrorFlags);
  HWND shown = box.Find();
  ASSERT_TRUE(shown);
  // Another program's always-on-top dialog, shown after the box.
  HWND later = CreateWindowExW(WS_EX_TOPMOST, L"Static", L"later", WS_POPUP | WS_VISIBLE, 0, 0, 400,
                               300, nullptr, nullptr, nullptr, nullptr);
  ASSERT_TRUE(later);
  SetWindowPos(later, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
  bool inFront = false;
  for (int i = 0; i < 200 && !inFront; ++i) {
    Sleep(10);
    inFront = IsAbove(shown, later);
  }
  EXPECT_TRUE(inFront);
  DestroyWindow(later);
}

// Presses Enter in a dialog of the program's templates (the dialog itself
// has the focus) and records the commands it gets.
struct EnterPresser : DialogController {
  explicit EnterPresser(int dialogTemplate) : templateId(dialogTemplate) {}
  int TemplateId() const override { return templateId; }
  void OnInit(Window& window) override {
    HWND dialog = HwndOf(&window);
    PostMessageW(dialog, WM_KEYDOWN, VK_RETURN, 0);
    window.PostCommand(kEnd);
  }
  void OnCommand(Window& window, int command, int notifyCode) override {
    if (command == kEnd) {
      window.EndDialog(ResultOfButton(0));
    } else if (notifyCode == 0) {  // a button's (or Enter's); not the edit box's notices
      commands.push_back(command);
    }
  }
  static constexpr int kEnd = 32990;
  int templateId;
  std::vector<int> commands;
};

TEST(WinUserInterfaceTest, EnterSendsOnlyACommandThatAButtonStandsFor) {
  WinUserInterface ui;
  EnterPresser download(kDownloadTemplate);  // Cancel only: no default button
  ui.RunModal(download, nullptr);
  for (int command : download.commands) EXPECT_NE(command, kIdOk);
  EnterPresser licence(kLicenceTemplate);  // "I Accept" is the default button
  ui.RunModal(licence, nullptr);
  EXPECT_EQ(licence.commands, std::vector<int>{kIdOk});
}

TEST(WinUserInterfaceTest, MissingTemplateCannotBeShown) {
  struct Missing : DialogController {
    int TemplateId() const override { return 4321; }
    void OnInit(Window&) override {}
    void OnCommand(Window&, int, int) override {}
  } dialog;
  WinUserInterface ui;
  EXPECT_EQ(ui.RunModal(dialog, nullptr), DialogResult::NotShown);
  EXPECT_EQ(ui.ActiveWindow(), nullptr);
}

}  // namespace
}  // namespace pellumbra
