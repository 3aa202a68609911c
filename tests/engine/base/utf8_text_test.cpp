#include "engine/base/utf8_text.h"

#include <gtest/gtest.h>

namespace tuvaro::engine {
namespace {

TEST(Utf8TextTest, TellsWellFormedTextAndCutsOnCharacterBoundaries) {
  EXPECT_TRUE(IsWellFormedUtf8(""));
  EXPECT_TRUE(IsWellFormedUtf8("m\xC3\xBCller \xE2\x82\xAC"));
  EXPECT_FALSE(IsWellFormedUtf8("\xC3"));      // a lead byte alone
  EXPECT_FALSE(IsWellFormedUtf8("a\xA9"));     // a continuation byte alone
  EXPECT_FALSE(IsWellFormedUtf8("\xE2\x82"));  // a character cut short
  EXPECT_FALSE(IsWellFormedUtf8("\xC0\xAF"));  // an overlong form
  EXPECT_EQ(Utf8Prefix("m\xC3\xBCller", 2), "m");
  EXPECT_EQ(Utf8Prefix("m\xC3\xBCller", 3), "m\xC3\xBC");
  EXPECT_EQ(Utf8CharLength("\xE2\x82\xAC", 0), 3u);
  EXPECT_EQ(Utf8CharLength("\xFF", 0), 1u);
}

TEST(Utf8TextTest, CountsAndStepsOverCharacters) {
  const std::string_view text = "B\xC3\xA9\xE2\x82\xAC!";  // B, e acute, euro sign, !
  EXPECT_EQ(Utf8CharCount(text), 4u);
  EXPECT_EQ(Utf8CharCount(""), 0u);
  EXPECT_EQ(Utf8CharCount("\xE2\x82"), 2u);  // each stray byte counts as one
  EXPECT_EQ(Utf8Advance(text, 0, 2), 3u);
  EXPECT_EQ(Utf8Advance(text, 1, 2), 6u);
  EXPECT_EQ(Utf8Advance(text, 3, 0), 3u);
  EXPECT_EQ(Utf8Advance(text, 0, 9), text.size());
}

}  // namespace
}  // namespace tuvaro::engine
