/*
 * Checks that ScrambleText undoes itself, the leading marker telling it which way to go, and that
 * its output bytes never change.
 */
#include "core/project/text_scrambler.h"

#include <gtest/gtest.h>

namespace tuvaro::core {
namespace {

TEST(ScrambleTextTest, ScramblingTwiceGivesTheTextBack) {
  std::string allBytes;
  // Starts at 2 because a text beginning with the marker, byte 1, would be unscrambled instead;
  // zero bytes have their own case below.
  for (int c = 2; c < 256; ++c) allBytes += static_cast<char>(c);
  const std::string texts[] = {"a", "http://www.example.test/search?q={keyword}&n=50\r\n",
                               std::string("\0\0\0", 3), allBytes + allBytes};
  for (const std::string& text : texts) {
    const std::string scrambled = ScrambleText(text);
    ASSERT_EQ(scrambled.size(), text.size() + 1);
    EXPECT_EQ(scrambled.front(), kScrambledTextMarker);
    EXPECT_NE(scrambled.substr(1), text);
    EXPECT_EQ(ScrambleText(scrambled), text);
  }
  EXPECT_EQ(ScrambleText(""), "");
  EXPECT_EQ(ScrambleText(std::string(1, kScrambledTextMarker)), "");
}

TEST(ScrambleTextTest, OffsetsAreFixed) {
  // Files already delivered depend on these exact bytes.
  EXPECT_EQ(ScrambleText("AAAAAAAAAAAAAAAAAAAAAA"),
            "\x01"
            "D<H?L4EJ;B9M>F7CI:G=D<");
}

}  // namespace
}  // namespace tuvaro::core
