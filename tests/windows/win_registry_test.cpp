#include "platform/win/win_registry.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <string>

#include "platform/win/wide_text.h"

namespace pellumbra {
namespace {

constexpr wchar_t kKey[] = L"Software\\PellumbraRegistryTest";

class WinRegistryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, kKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                              &key_, nullptr),
              ERROR_SUCCESS);
  }
  void TearDown() override {
    RegCloseKey(key_);
    RegDeleteKeyW(HKEY_CURRENT_USER, kKey);
  }
  void SetString(const wchar_t* name, const std::wstring& value, DWORD type = REG_SZ) {
    RegSetValueExW(key_, name, 0, type, reinterpret_cast<const BYTE*>(value.c_str()),
                   static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
  }
  std::unique_ptr<RegistryKey> Open() {
    return registry_.OpenKey(RegistryHive::CurrentUser, Narrow(kKey));
  }

  HKEY key_ = nullptr;
  WinRegistry registry_;
};

TEST_F(WinRegistryTest, StringValueArrivesAsUtf8WithItsTerminator) {
  SetString(L"DeviceOemInfo", L"Gér\x00e4t \x2019X\x2019");
  auto key = Open();
  ASSERT_TRUE(key);
  uint8_t buffer[260];
  uint32_t type = 0, size = sizeof buffer;
  ASSERT_EQ(key->QueryValue("DeviceOemInfo", type, buffer, size), kRegSuccess);
  EXPECT_EQ(type, kRegString);
  std::string expected = "G\xC3\xA9r\xC3\xA4t \xE2\x80\x99X\xE2\x80\x99";
  ASSERT_EQ(size, expected.size() + 1);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer), size), expected + '\0');
}

TEST_F(WinRegistryTest, DefaultValueOfAKeyIsTheEmptyName) {
  SetString(nullptr, L"C:\\Program Files\\CEAPPMGR.EXE");
  uint8_t buffer[260];
  uint32_t type = 0, size = sizeof buffer;
  ASSERT_EQ(Open()->QueryValue("", type, buffer, size), kRegSuccess);
  EXPECT_STREQ(reinterpret_cast<char*>(buffer), "C:\\Program Files\\CEAPPMGR.EXE");
}

TEST_F(WinRegistryTest, TooSmallBufferReportsMoreDataAndTheSizeNeeded) {
  SetString(L"Long", std::wstring(300, L'x'), REG_EXPAND_SZ);
  uint8_t buffer[260];
  uint32_t type = 0, size = sizeof buffer;
  EXPECT_EQ(Open()->QueryValue("Long", type, buffer, size), kRegMoreData);
  EXPECT_EQ(size, 301u);
  EXPECT_EQ(type, kRegExpandString);
}

TEST_F(WinRegistryTest, NumberIsCopiedByteForByte) {
  DWORD number = 0x01020304;
  RegSetValueExW(key_, L"DeviceType", 0, REG_DWORD, reinterpret_cast<BYTE*>(&number), 4);
  uint8_t buffer[260];
  uint32_t type = 0, size = sizeof buffer;
  ASSERT_EQ(Open()->QueryValue("DeviceType", type, buffer, size), kRegSuccess);
  EXPECT_EQ(type, kRegDword);
  ASSERT_EQ(size, 4u);
  EXPECT_EQ(buffer[0], 4);
  EXPECT_EQ(buffer[3], 1);
}

TEST_F(WinRegistryTest, MissingValueAndMissingKey) {
  uint8_t buffer[4];
  uint32_t type = 0, size = sizeof buffer;
  EXPECT_EQ(Open()->QueryValue("Absent", type, buffer, size), kRegNotFound);
  EXPECT_FALSE(registry_.OpenKey(RegistryHive::CurrentUser, "Software\\PellumbraNoSuchKey"));
  EXPECT_FALSE(registry_.OpenKey(RegistryHive::LocalMachine,
                                 "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\App Paths\\"
                                 "PELLUMBRA-NONE.EXE"));
}

}  // namespace
}  // namespace pellumbra
