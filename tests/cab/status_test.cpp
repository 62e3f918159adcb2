#include "cab/status.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace {

// The tool shows these texts: a code added without one would read "unknown
// error", and two codes sharing one could not be told apart.
TEST(CabStatus, EveryCodeHasATextOfItsOwn) {
  std::set<std::string> texts;
  for (int code = cab::CAB_ERROR_NONE; code <= cab::CAB_ERROR_WRITER_STOPPED; ++code) {
    const std::string text = cab::CabErrorText(code);
    EXPECT_NE(text, cab::CabErrorText(-1)) << "code " << code;
    EXPECT_TRUE(texts.insert(text).second) << "code " << code << " shares \"" << text << "\"";
  }
}

TEST(CabStatus, CarriesItsCodeWithTheCodesTextOrItsOwn) {
  const cab::Status success;
  EXPECT_TRUE(success.ok());
  EXPECT_EQ(success.text(), "");
  const cab::Status damaged(cab::CAB_ERROR_CORRUPT);
  EXPECT_FALSE(damaged.ok());
  EXPECT_EQ(damaged.code(), cab::CAB_ERROR_CORRUPT);
  EXPECT_EQ(damaged.text(), "the cabinet is damaged");
  const cab::Status unread(cab::CAB_ERROR_SOURCE_FILE, "a.txt: cannot be read: I/O error");
  EXPECT_EQ(unread.code(), cab::CAB_ERROR_SOURCE_FILE);
  EXPECT_EQ(unread.text(), "a.txt: cannot be read: I/O error");
}

}  // namespace
