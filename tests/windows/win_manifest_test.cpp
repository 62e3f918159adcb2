// The application manifest that the programs carry (this test program has
// the setup program's resources): Windows finds it, and it brings common
// controls 6, DPI awareness and the run level. (Wine 8 does not report the
// supported systems back.)
#undef _WIN32_WINNT
#define _WIN32_WINNT 0x0601  // the activation context queries of Windows 7
#include <windows.h>
#include <commctrl.h>

#include <gtest/gtest.h>

namespace pellumbra {
namespace {

TEST(WinManifestTest, TheControlsComeFromCommonControls6) {
  INITCOMMONCONTROLSEX controls{sizeof controls, ICC_STANDARD_CLASSES};
  ASSERT_TRUE(InitCommonControlsEx(&controls));
  // Only version 6's buttons (themed, in comctl32) know their ideal size;
  // the system's own (in user32) answer nothing.
  HWND button = CreateWindowExW(0, L"Button", L"Cancel", BS_PUSHBUTTON, 0, 0, 10, 10, HWND_MESSAGE,
                                nullptr, nullptr, nullptr);
  ASSERT_NE(button, nullptr);
  SIZE ideal{};
  EXPECT_TRUE(SendMessageW(button, BCM_GETIDEALSIZE, 0, reinterpret_cast<LPARAM>(&ideal)));
  EXPECT_GT(ideal.cx, 0);
  DestroyWindow(button);
}

// The activation context that Windows made of the manifest at the start.
HANDLE ProgramContext() {
  HANDLE context = nullptr;
  EXPECT_TRUE(GetCurrentActCtx(&context));
  return context;
}

TEST(WinManifestTest, TheProcessIsDpiAware) {
  // Looked up: the function is Vista's, and Windows XP does not scale.
  auto isAware = reinterpret_cast<BOOL(WINAPI*)()>(reinterpret_cast<void*>(
      GetProcAddress(GetModuleHandleW(L"user32.dll"), "IsProcessDPIAware")));
  if (!isAware) GTEST_SKIP() << "a system before Vista";
  EXPECT_TRUE(isAware());
}

TEST(WinManifestTest, TheRunStaysInTheUsersAccount) {
  ACTIVATION_CONTEXT_RUN_LEVEL_INFORMATION level{};
  HANDLE context = ProgramContext();
  ASSERT_TRUE(QueryActCtxW(0, context, nullptr, RunlevelInformationInActivationContext, &level,
                           sizeof level, nullptr));
  ReleaseActCtx(context);
  EXPECT_EQ(level.RunLevel, ACTCTX_RUN_LEVEL_AS_INVOKER);
  EXPECT_FALSE(level.UiAccess);
}

}  // namespace
}  // namespace pellumbra
