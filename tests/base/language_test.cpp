#include "base/language.h"

#include <gtest/gtest.h>

#include "support/fake_platform.h"

namespace pellumbra {
namespace {

struct TagCase {
  uint16_t id;
  const char* withSublanguage;
  const char* without;
};

class LanguageTagTest : public ::testing::TestWithParam<TagCase> {};

TEST_P(LanguageTagTest, SplitsPrimaryAndSublanguage) {
  EXPECT_EQ(LanguageTag(GetParam().id, true), GetParam().withSublanguage);
  EXPECT_EQ(LanguageTag(GetParam().id, false), GetParam().without);
}

INSTANTIATE_TEST_SUITE_P(Languages, LanguageTagTest,
                         ::testing::Values(TagCase{1033, "LANGID 9 SUBLANGID 1", "LANGID 9"},
                                           TagCase{1031, "LANGID 7 SUBLANGID 1", "LANGID 7"},
                                           TagCase{1036, "LANGID 12 SUBLANGID 1", "LANGID 12"},
                                           TagCase{2055, "LANGID 7 SUBLANGID 2", "LANGID 7"},
                                           TagCase{0xFFFF, "LANGID 1023 SUBLANGID 63",
                                                   "LANGID 1023"}),
                         [](const auto& paramInfo) { return std::to_string(paramInfo.param.id); });

TEST(GetUiLanguage, NtFamilyUsesTheRegionalLanguage) {
  testing::FakeSystem system;
  system.langId = 2055;
  system.uiLanguage = 1033;
  EXPECT_EQ(GetUiLanguage(system), 2055);
  EXPECT_EQ(FormatLanguageTag(system, true), "LANGID 7 SUBLANGID 2");
}

TEST(GetUiLanguage, OtherSystemsPreferTheUiLanguage) {
  testing::FakeSystem system;
  system.platformId = 1;
  system.langId = 1031;
  system.uiLanguage = 1036;
  EXPECT_EQ(GetUiLanguage(system), 1036);
  system.uiLanguage.reset();  // no such function on this system
  EXPECT_EQ(GetUiLanguage(system), 1031);
  system.platformId.reset();  // the version query failed
  EXPECT_EQ(GetUiLanguage(system), 1031);
}

}  // namespace
}  // namespace pellumbra
