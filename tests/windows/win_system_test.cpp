#include "platform/win/win_system.h"

#include <gtest/gtest.h>
#include <windows.h>

namespace pellumbra {
namespace {

TEST(WinSystemTest, ErrorTextIsTheSystemsOwnWithItsLineBreak) {
  WinSystem system;
  std::string text = system.ErrorText(ERROR_FILE_NOT_FOUND);
  ASSERT_GE(text.size(), 2u);
  EXPECT_EQ(text.substr(text.size() - 2), "\r\n");
  EXPECT_TRUE(system.ErrorText(0xDEADu).empty());
}

TEST(WinSystemTest, TheVersionQueryReportsTheNtFamily) {
  WinSystem system;
  EXPECT_EQ(system.VersionPlatformId(), kPlatformIdNt);
}

TEST(WinSystemTest, LanguagesAreTheSystemsOwn) {
  WinSystem system;
  EXPECT_EQ(system.UserDefaultLangId(), GetUserDefaultLangID());
  EXPECT_EQ(system.UserDefaultUiLanguage(), GetUserDefaultUILanguage());
}

TEST(WinSystemTest, ModuleMessageTextReadsAModulesTable) {
  // WinInet keeps its own texts: 12029 is a refused connection.
  HMODULE wininet = LoadLibraryW(L"wininet.dll");
  ASSERT_TRUE(wininet);
  EXPECT_FALSE(
      ModuleMessageText(wininet, 12029, MAKELANGID(LANG_NEUTRAL, SUBLANG_SYS_DEFAULT)).empty());
  EXPECT_TRUE(
      ModuleMessageText(wininet, 12345, MAKELANGID(LANG_NEUTRAL, SUBLANG_SYS_DEFAULT)).empty());
  FreeLibrary(wininet);
}

}  // namespace
}  // namespace pellumbra
