#include "device/device_interrogation.h"

#include <gtest/gtest.h>

#include "fake_device_link.h"
#include "fake_registry.h"

namespace pellumbra {
namespace {

using testing::DwordValue;
using testing::FakeDeviceLink;
using testing::FakeRegistry;
using testing::FakeValue;
using testing::StringValue;

struct ProfileCase {
  const char* name;
  std::optional<std::map<std::string, FakeValue>> key;
  bool read;
  DevicePlatform platform;
  std::string oemText;
};

std::string Letters(size_t count) {
  std::string text;
  for (size_t i = 0; i < count; ++i) text += static_cast<char>('a' + i % 26);
  return text;
}

FakeValue Unterminated(size_t count) {
  std::string text = Letters(count);
  return {kRegString, std::vector<uint8_t>(text.begin(), text.end())};
}

class ReadDeviceProfileTest : public ::testing::TestWithParam<ProfileCase> {};

TEST_P(ReadDeviceProfileTest, FillsTheProfileFromActiveSyncsValues) {
  OsVersionRecord version{};
  version.dwOSVersionInfoSize = 276;
  version.dwMajorVersion = 5;
  version.szCSDVersion[0] = u'X';
  SystemInfoRecord system{};
  system.wProcessorArchitecture = kArchitectureArm;
  system.wReserved = 0xBEEF;
  system.wProcessorRevision = 7;

  FakeRegistry registry;
  registry.key = GetParam().key;
  DeviceProfile profile;
  profile.platform = DevicePlatform::Smartphone;  // what a failed read leaves alone
  profile.oemText = "before";
  EXPECT_EQ(ReadDeviceProfile(registry, version, system, profile), GetParam().read);
  EXPECT_EQ(registry.opened, std::vector<std::string>{"Software\\Microsoft\\Windows CE Services"});
  EXPECT_EQ(std::memcmp(&profile.osVersion, &version, sizeof version), 0);
  EXPECT_EQ(std::memcmp(&profile.systemInfo, &system, sizeof system), 0);
  EXPECT_EQ(profile.platform, GetParam().platform);
  EXPECT_EQ(profile.oemText, GetParam().oemText);
}

using Values = std::map<std::string, FakeValue>;

INSTANTIATE_TEST_SUITE_P(
    RegistryStates, ReadDeviceProfileTest,
    ::testing::Values(
        ProfileCase{"KeyMissing", std::nullopt, false, DevicePlatform::Smartphone, "before"},
        ProfileCase{"NoValues", Values{}, true, DevicePlatform::Unknown, ""},
        ProfileCase{"PocketPc",
                    Values{{"DeviceType", StringValue("PocketPC")},
                           {"DeviceOemInfo", StringValue("Vendor Model 3")}},
                    true, DevicePlatform::PocketPc, "Vendor Model 3"},
        ProfileCase{"PocketPcLowerCase", Values{{"DeviceType", StringValue("pocketpc")}}, true,
                    DevicePlatform::PocketPc, ""},
        ProfileCase{"SmartphoneUpperCase", Values{{"DeviceType", StringValue("SMARTPHONE")}}, true,
                    DevicePlatform::Smartphone, ""},
        ProfileCase{"TrailingBlank", Values{{"DeviceType", StringValue("SmartPhone ")}}, true,
                    DevicePlatform::Unknown, ""},
        ProfileCase{"LongerText", Values{{"DeviceType", StringValue("PocketPC2003")}}, true,
                    DevicePlatform::Unknown, ""},
        ProfileCase{"OtherType", Values{{"DeviceType", StringValue("Portable Media Center")}}, true,
                    DevicePlatform::Unknown, ""},
        ProfileCase{"ExpandableStringsUnexpanded",
                    Values{{"DeviceType", StringValue("PocketPC", kRegExpandString)},
                           {"DeviceOemInfo", StringValue("%OEM% 2", kRegExpandString)}},
                    true, DevicePlatform::PocketPc, "%OEM% 2"},
        ProfileCase{
            "NumbersReadAsEmpty",
            Values{{"DeviceType", DwordValue(0)}, {"DeviceOemInfo", DwordValue(0x41414141)}}, true,
            DevicePlatform::Unknown, ""},
        ProfileCase{
            "BinaryReadsAsEmpty",
            Values{{"DeviceType", {kRegBinary, {'P', 'o', 'c', 'k', 'e', 't', 'P', 'C', 0}}}}, true,
            DevicePlatform::Unknown, ""},
        ProfileCase{"OemText259Characters", Values{{"DeviceOemInfo", StringValue(Letters(259))}},
                    true, DevicePlatform::Unknown, Letters(259)},
        ProfileCase{"OemText260Characters", Values{{"DeviceOemInfo", StringValue(Letters(260))}},
                    true, DevicePlatform::Unknown, ""},
        ProfileCase{"Unterminated260Bytes", Values{{"DeviceOemInfo", Unterminated(260)}}, true,
                    DevicePlatform::Unknown, ""},
        ProfileCase{"UnterminatedShortText", Values{{"DeviceOemInfo", Unterminated(5)}}, true,
                    DevicePlatform::Unknown, "abcde"},
        ProfileCase{"EmptyText", Values{{"DeviceType", StringValue("")}}, true,
                    DevicePlatform::Unknown, ""}),
    [](const auto& paramInfo) { return std::string(paramInfo.param.name); });

TEST(CaptureDeviceRecordsTest, ClearsBothRecordsAndAsksTheHandheld) {
  FakeDeviceLink link;
  link.system.wProcessorArchitecture = kArchitectureMips;
  link.version.dwMajorVersion = 3;
  link.version.dwOSVersionInfoSize = 276;
  auto library = link.OpenLibrary(kRemoteApiLibrary);
  RapiFunctions functions;
  ASSERT_TRUE(ResolveRapiFunctions(*library, functions));

  OsVersionRecord version;
  SystemInfoRecord system;
  std::memset(&version, 0xAB, sizeof version);
  std::memset(&system, 0xAB, sizeof system);
  link.log.clear();
  CaptureDeviceRecords(functions, version, system);
  EXPECT_EQ(link.log, (std::vector<std::string>{"CeGetSystemInfo", "CeGetVersionEx size 276"}));
  EXPECT_EQ(system.wProcessorArchitecture, kArchitectureMips);
  EXPECT_EQ(version.dwMajorVersion, 3u);
}

// A handheld that fills nothing leaves both records zero but for the size.
HResult PELLUMBRA_STDCALL NoResult() { return kSOk; }
void PELLUMBRA_STDCALL IgnoreSystem(SystemInfoRecord*) {}
int32_t PELLUMBRA_STDCALL IgnoreVersion(OsVersionRecord*) { return 0; }

TEST(CaptureDeviceRecordsTest, WhatTheHandheldDoesNotFillStaysZero) {
  RapiFunctions functions;
  functions.CeRapiUninit = &NoResult;
  functions.CeGetSystemInfo = &IgnoreSystem;
  functions.CeGetVersionEx = &IgnoreVersion;
  OsVersionRecord version;
  SystemInfoRecord system;
  std::memset(&version, 0xAB, sizeof version);
  std::memset(&system, 0xAB, sizeof system);
  CaptureDeviceRecords(functions, version, system);
  OsVersionRecord zeroVersion{};
  zeroVersion.dwOSVersionInfoSize = 276;
  EXPECT_EQ(std::memcmp(&version, &zeroVersion, sizeof version), 0);
  const SystemInfoRecord zeroSystem{};
  EXPECT_EQ(std::memcmp(&system, &zeroSystem, sizeof system), 0);
}

TEST(ResolveRapiFunctionsTest, AMissingNameLeavesNothingResolved) {
  FakeDeviceLink link;
  link.missingEntryPoints = {"CeGetVersionEx"};
  auto library = link.OpenLibrary(kRemoteApiLibrary);
  RapiFunctions functions;
  EXPECT_FALSE(ResolveRapiFunctions(*library, functions));
  EXPECT_EQ(functions.CeRapiInitEx, nullptr);
  EXPECT_EQ(functions.CeRapiUninit, nullptr);
  EXPECT_EQ(functions.CeGetSystemInfo, nullptr);
  EXPECT_EQ(functions.CeGetLastError, nullptr);
}

}  // namespace
}  // namespace pellumbra
