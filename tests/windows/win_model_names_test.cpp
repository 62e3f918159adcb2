// Model names come from the model file in the system's ANSI code page; the
// model dialog on Windows shows them as the characters they are.
#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "catalogue/inf_file.h"
#include "platform/win/win_code_page.h"
#include "platform/win/win_file_system.h"
#include "platform/win/win_resources.h"
#include "platform/win/win_system.h"
#include "platform/win/win_user_interface.h"
#include "ui/model_dialog.h"
#include "window_finder.h"

namespace pellumbra {
namespace {

struct ModelNameCase {
  const char* name;
  uint32_t codePage;
  std::string fileBytes;
  std::wstring shown;
};

class WinModelNameTest : public ::testing::TestWithParam<ModelNameCase> {};

TEST_P(WinModelNameTest, TheModelDialogShowsTheNameInItsOwnCharacters) {
  WinFileSystem files;
  WinCodePage codePage(GetParam().codePage);
  InfFile inf(files, codePage);
  ASSERT_TRUE(inf.Parse("[Models]\r\n" + GetParam().fileBytes + "=http://x/\r\n"));
  ModelList models;
  ASSERT_TRUE(inf.CopySection("Models", models));

  WinSystem system;
  WinResources resources;
  WinUserInterface ui;
  Texts texts(resources, ui, system);
  ModelDialog dialog(models, texts);
  std::atomic<DWORD> threadId{GetCurrentThreadId()};
  std::wstring shown;
  std::thread reader([&] {
    HWND hwnd = testing::WaitForThreadWindow(threadId, L"#32770");
    if (hwnd == nullptr) return;
    wchar_t item[256] = {};
    SendDlgItemMessageW(hwnd, kCarrierCombo, CB_GETLBTEXT, 0, reinterpret_cast<LPARAM>(item));
    shown = item;
    PostMessageW(hwnd, WM_CLOSE, 0, 0);
  });
  EXPECT_EQ(ui.RunModal(dialog, nullptr), DialogResult::Cancel);
  reader.join();
  EXPECT_EQ(shown, GetParam().shown);
}

INSTANTIATE_TEST_SUITE_P(
    CodePages, WinModelNameTest,
    ::testing::Values(ModelNameCase{"Western", 1252, "T\xE9l\xE9phone A", L"T\u00E9l\u00E9phone A"},
                      // "Keitai" in katakana: the second byte of its long vowel mark is a '['.
                      ModelNameCase{"Japanese", 932, "\x83\x50\x81\x5B\x83\x5E\x83\x43",
                                    L"\u30B1\u30FC\u30BF\u30A4"}),
    [](const auto& paramInfo) { return std::string(paramInfo.param.name); });

}  // namespace
}  // namespace pellumbra
