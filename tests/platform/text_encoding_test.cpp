#include "platform/text_encoding.h"

#include <gtest/gtest.h>

namespace tuvaro::platform {
namespace {

TEST(TextEncodingTest, MeasuresUtf8Sequences) {
  struct Case {
    std::string text;
    size_t expected;
  };
  const Case cases[] = {
      {"a", 1},
      {"\xC3\xBC", 2},
      {"\xE2\x82\xAC", 3},
      {"\xF0\x9F\x98\x80", 4},
      {"\xC3", 0},
      {"\x80", 0},
      {"\xC0\xAF", 0},
      {"\xE0\x80\xAF", 0},
      {"\xED\xA0\x80", 0},
      {"\xF4\x90\x80\x80", 0},
      {"\xFF", 0},
      {"\xE2\x82", 0},
  };
  for (const Case& c : cases) EXPECT_EQ(Utf8SequenceLength(c.text, 0), c.expected);
  EXPECT_EQ(Utf8SequenceLength("a", 1), 0u);
}

TEST(TextEncodingTest, ReadsFileBytes) {
  EXPECT_EQ(TextFromFileBytes("\xEF\xBB\xBFplain \xC3\xBC"), "plain \xC3\xBC");
  EXPECT_EQ(TextFromFileBytes("M\xFCller \x80 \x93q\x94 \x81"),
            "M\xC3\xBCller \xE2\x82\xAC \xE2\x80\x9Cq\xE2\x80\x9D \xC2\x81");
  EXPECT_EQ(TextFromFileBytes(""), "");
}

TEST(TextEncodingTest, CodePointsRoundTripThroughUtf8) {
  for (const std::uint32_t codePoint : {0x41u, 0xFCu, 0x20ACu, 0x1F600u, 0x10FFFFu}) {
    std::string text;
    AppendUtf8(text, codePoint);
    const size_t length = Utf8SequenceLength(text, 0);
    ASSERT_EQ(length, text.size()) << codePoint;
    EXPECT_EQ(Utf8CodePoint(text, 0, length), codePoint);
  }
}

TEST(TextEncodingTest, MapsWindows1252BothWays) {
  EXPECT_EQ(Windows1252CodePoint(0x41), 0x41u);
  EXPECT_EQ(Windows1252CodePoint(0x80), 0x20ACu);
  EXPECT_EQ(Windows1252CodePoint(0x9F), 0x178u);
  EXPECT_EQ(Windows1252CodePoint(0xE9), 0xE9u);
  for (unsigned byte = 0; byte <= 0xFF; ++byte) {
    EXPECT_EQ(Windows1252Byte(Windows1252CodePoint(static_cast<unsigned char>(byte))), byte);
  }
  EXPECT_EQ(Windows1252Byte(0x0141), std::nullopt);  // not in the code page
}

// Text from strangers' pages: whatever the bytes, the result is UTF-8 that tables and XML carry.
TEST(TextEncodingTest, CleansTextForTablesAndXML) {
  struct Case {
    std::string_view Bytes;
    std::string_view Clean;
  };
  const Case cases[] = {
      {"plain\ttext\r\n", "plain\ttext\r\n"},
      {"M\xC3\xBCller \xE2\x82\xAC", "M\xC3\xBCller \xE2\x82\xAC"},
      {std::string_view("a\0b\x1B[31mc\x7F", 10), "ab[31mc"},
      {"cut \xC3", "cut \xEF\xBF\xBD"},
      {"stray \x80\xBF end", "stray \xEF\xBF\xBD\xEF\xBF\xBD end"},
      {"overlong \xC0\xAF", "overlong \xEF\xBF\xBD\xEF\xBF\xBD"},
      {"surrogate \xED\xA0\x80", "surrogate \xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"C1 \xC2\x85 and \xEF\xBF\xBE\xEF\xBF\xBF gone", "C1  and  gone"},
      {"emoji \xF0\x9F\x98\x80", "emoji \xF0\x9F\x98\x80"},
  };
  for (const Case& c : cases) {
    const std::string clean = CleanUtf8Text(c.Bytes);
    EXPECT_EQ(clean, c.Clean) << c.Bytes;
    EXPECT_TRUE(IsValidUtf8(clean)) << c.Bytes;
    EXPECT_EQ(CleanUtf8Text(clean), clean) << c.Bytes;
  }
}

TEST(TextEncodingTest, HiddenLayoutControlsGoAndTheRestStays) {
  // U+202E (right-to-left override), U+2066 (isolate), U+2028 (line separator) go; Hebrew and
  // Arabic letters and the right-to-left mark U+200F, which real pages use, stay.
  const std::string text =
      "a\xE2\x80\xAE"
      "b\xE2\x81\xA6"
      "c\xE2\x80\xA8"
      "\xD7\xA9\xD9\x85\xE2\x80\x8F\xFF";
  EXPECT_EQ(WithoutHiddenLayoutControls(text), "abc\xD7\xA9\xD9\x85\xE2\x80\x8F\xFF");
}

}  // namespace
}  // namespace tuvaro::platform
