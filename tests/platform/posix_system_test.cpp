#include "platform/posix/posix_system.h"

#include <gtest/gtest.h>

#include "platform/posix/posix_resources.h"

namespace pellumbra {
namespace {

struct LocaleCase {
  const char* locale;
  uint16_t id;
  LanguageSlot slot;
};

class LocaleTest : public ::testing::TestWithParam<LocaleCase> {};

TEST_P(LocaleTest, GivesTheWindowsLanguageAndTheTable) {
  EXPECT_EQ(LanguageIdOfLocale(GetParam().locale), GetParam().id);
  EXPECT_EQ(SlotOfLanguage(GetParam().id), GetParam().slot);
}

INSTANTIATE_TEST_SUITE_P(Locales, LocaleTest,
                         ::testing::Values(LocaleCase{"de_DE.UTF-8", 1031, LanguageSlot::German},
                                           LocaleCase{"de_CH.UTF-8", 2055, LanguageSlot::German},
                                           LocaleCase{"en_US.UTF-8", 1033, LanguageSlot::English},
                                           LocaleCase{"fr_FR", 1036, LanguageSlot::French},
                                           LocaleCase{"fr_CA.UTF-8", 3084, LanguageSlot::French},
                                           LocaleCase{"es_ES.UTF-8", 3082, LanguageSlot::English},
                                           LocaleCase{"C", 1033, LanguageSlot::English},
                                           LocaleCase{"deutsch", 1033, LanguageSlot::English}),
                         [](const auto& paramInfo) {
                           std::string name = paramInfo.param.locale;
                           for (char& c : name)
                             if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                           return name;
                         });

TEST(PosixSystem, ErrorTextsComeFromTheSystem) {
  PosixSystem system;
  EXPECT_FALSE(system.ErrorText(2).empty());
  EXPECT_EQ(system.ErrorText(2).substr(system.ErrorText(2).size() - 2), "\r\n");
  EXPECT_EQ(system.ErrorText(12029), "");  // not a number the system has a text for
}

}  // namespace
}  // namespace pellumbra
