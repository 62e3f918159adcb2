// Runs once per language (the locale chooses the resource language); the
// expected language comes from PELLUMBRA_EXPECTED_LANGUAGE.
#include "platform/win/win_resources.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "resources/resource_data.h"

namespace pellumbra {
namespace {

LanguageSlot ExpectedSlot() {
  const char* name = std::getenv("PELLUMBRA_EXPECTED_LANGUAGE");
  if (name && std::strcmp(name, "German") == 0) return LanguageSlot::German;
  if (name && std::strcmp(name, "French") == 0) return LanguageSlot::French;
  return LanguageSlot::English;
}

TEST(WinResourcesTest, EveryStringIsTheTablesTextInTheChosenLanguage) {
  WinResources resources;
  int slot = static_cast<int>(ExpectedSlot());
  for (const StringRow& row : StringRows())
    EXPECT_EQ(resources.String(row.id), row.texts[slot]) << "string " << row.id;
}

TEST(WinResourcesTest, UnknownIdIsEmpty) {
  WinResources resources;
  EXPECT_EQ(resources.String(5), "");
}

TEST(WinResourcesTest, LicenceIsPresentInEachLanguageWithExactlyItsBytes) {
  WinResources resources;
  for (uint16_t language : {1031, 1033, 1036}) {
    auto licence = resources.FindLicence(language);
    ASSERT_TRUE(licence) << language;
    EXPECT_EQ(*licence, LicenceText());
  }
  EXPECT_FALSE(resources.FindLicence(2055));
  EXPECT_EQ(resources.FindLicenceDefault(), LicenceText());
}

}  // namespace
}  // namespace pellumbra
