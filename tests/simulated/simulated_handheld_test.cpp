/*
 * Tests the text form of a handheld's profile. ParseHandheldProfile turns lines of Name=Value into
 * a profile, FormatHandheldProfile turns it back into text, and the Fill functions copy it into
 * the Windows-style records. Errors come back as a message that begins with the number of the
 * faulty line.
 */
#include "simulated/simulated_handheld.h"

#include <gtest/gtest.h>

#include "base/device_profile.h"

namespace pellumbra {
namespace {

TEST(HandheldProfileTest, ReadsEverySettingAndWritesItBack) {
  std::string error;
  // The text mixes line ends and has a comment and a blank line, and it gives numbers in
  // hexadecimal as well as decimal. Only the first equals sign divides a line, so DeviceOemInfo
  // keeps "Maker = Model" whole.
  auto profile = ParseHandheldProfile(
      "# comment\r\n\nOsVersion=5.1.1700\nPlatformId=3\nServicePack=AKU 2\n"
      "ProcessorArchitecture=0x5\nProcessorType=2577\nDeviceType=PocketPC\n"
      "DeviceOemInfo=Maker = Model\nRemoteApi=abandons\nInstalledFiles=/x/files\n",
      error);
  ASSERT_TRUE(profile) << error;
  EXPECT_EQ(profile->osMajor, 5u);
  EXPECT_EQ(profile->osMinor, 1u);
  EXPECT_EQ(profile->osBuild, 1700u);
  EXPECT_EQ(profile->processorArchitecture, 5);
  EXPECT_EQ(profile->deviceOemInfo, "Maker = Model");
  EXPECT_EQ(profile->remoteApi, RemoteApiStart::Abandons);

  auto again = ParseHandheldProfile(FormatHandheldProfile(*profile), error);
  ASSERT_TRUE(again) << error;
  // Compares the two texts, which covers each setting that the formatter writes without naming it
  // here.
  EXPECT_EQ(FormatHandheldProfile(*again), FormatHandheldProfile(*profile));

  OsVersionRecord version{};
  // 276 is the record's full size: five 4-byte fields and 128 characters of 2 bytes, 20 + 256. It
  // must still stand after the filling.
  version.dwOSVersionInfoSize = 276;
  FillVersionRecord(*profile, version);
  EXPECT_EQ(version.dwOSVersionInfoSize, 276u);
  EXPECT_EQ(version.dwBuildNumber, 1700u);
  EXPECT_EQ(std::u16string(version.szCSDVersion), u"AKU 2");
  SystemInfoRecord system{};
  FillSystemInfoRecord(*profile, system);
  EXPECT_EQ(system.dwProcessorType, 2577u);
}

TEST(HandheldProfileTest, LeftOutValuesStayUnset) {
  std::string error;
  auto profile = ParseHandheldProfile("OsVersion=4.20.1081\n", error);
  ASSERT_TRUE(profile);
  EXPECT_FALSE(profile->deviceType);
  EXPECT_FALSE(profile->deviceOemInfo);
  EXPECT_EQ(profile->remoteApi, RemoteApiStart::Starts);
}

class BadProfileTest : public ::testing::TestWithParam<const char*> {};

TEST_P(BadProfileTest, NamesTheLine) {
  std::string error;
  EXPECT_FALSE(ParseHandheldProfile(std::string("# ok\n") + GetParam() + "\n", error));
  EXPECT_EQ(error.rfind("line 2: ", 0), 0u) << error;
}

// OsVersion needs three numbers, so "4.20" is refused, and 70000 is beyond the 65535 that a 16-bit
// architecture can hold.
INSTANTIATE_TEST_SUITE_P(Lines, BadProfileTest,
                         ::testing::Values("OsVersion=4.20", "OsVersion=4.x.1", "Colour=blue",
                                           "ProcessorArchitecture=70000", "RemoteApi=maybe",
                                           "no equals sign", "InstalledFiles="));

}  // namespace
}  // namespace pellumbra
