#include "base/text_format.h"

#include <gtest/gtest.h>

namespace pellumbra {
namespace {

TEST(FormatText, FillsConversionsInOrder) {
  EXPECT_EQ(FormatText("%s. Error %d. %s", {"Failed", 12029, "refused\r\n"}),
            "Failed. Error 12029. refused\r\n");
  EXPECT_EQ(FormatText("Fehler %x.", {255}), "Fehler ff.");
  EXPECT_EQ(FormatText("%u%%", {4294967295u}), "4294967295%");
  EXPECT_EQ(FormatText("%d", {0xFFFFFFFFu}), "-1");  // 32-bit signed, as the system shows it
}

TEST(FormatText, OutsideTextIsNeverInterpreted) {
  // A URL or page text with conversions in it passes through unchanged.
  EXPECT_EQ(FormatText("Downloading from %s", {"http://h/%s%n%d"}),
            "Downloading from http://h/%s%n%d");
}

TEST(FormatText, MissingArgumentsAreEmptyOrZero) {
  EXPECT_EQ(FormatText("%s|%d|%x", {}), "|0|0");
  EXPECT_EQ(FormatText("%s", {42}), "");          // a number where text is due
  EXPECT_EQ(FormatText("a%", {}), "a%");          // a lone percent at the end
  EXPECT_EQ(FormatText("%q %s", {"x"}), "%q x");  // unknown conversion stays
}

TEST(TruncateText, NeverSplitsACharacter) {
  EXPECT_EQ(TruncateText("abc", 5), "abc");
  EXPECT_EQ(TruncateText("abcdef", 3), "abc");
  EXPECT_EQ(TruncateText("a\xC3\xA9", 2), "a");  // é is two bytes
}

}  // namespace
}  // namespace pellumbra
