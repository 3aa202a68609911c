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

// Every invisible format character goes from a name that must read as written; letters of every
// script and visible marks stay.
TEST(TextEncodingTest, InvisibleCharactersGoFromANameAndLettersStay) {
  const struct {
    std::string written;
    std::string kept;
  } cases[] = {
      {"Photo\u200E Desk\u200F", "Photo Desk"},                        // LRM, RLM
      {"\u061C\u0645\u0643\u062A\u0628", "\u0645\u0643\u062A\u0628"},  // Arabic letter mark
      {"ad\u200Bmin\u200C\u200D\u2060", "admin"},                      // zero-width characters
      {"\uFEFFSales", "Sales"},                                        // a byte order mark inside
      {"Desk\U000E0001\U000E0041\U000E007F", "Desk"},                  // tag characters
      {"gro\u00ADup \u202Egnp.exe", "group gnp.exe"},                  // soft hyphen, override
      {"Zoë Ærø \u0418\u0432\u0430\u043D \u05E9\u05DC\u05D5\u05DD \u4E2D",
       "Zoë Ærø \u0418\u0432\u0430\u043D \u05E9\u05DC\u05D5\u05DD \u4E2D"},
      {"e\u0301", "e\u0301"},  // a combining mark shows
  };
  for (const auto& c : cases) EXPECT_EQ(WithoutInvisibleCharacters(c.written), c.kept) << c.written;
}

// A mail server's reply is quoted to the user: escape sequences go whole, other controls and
// invisible characters go, line breaks and the server's words stay.
TEST(TextEncodingTest, AForeignReplyShowsOnlyItsVisibleText) {
  const struct {
    std::string said;
    std::string shown;
  } cases[] = {
      {"550 5.1.1 No such user here", "550 5.1.1 No such user here"},
      {"550 \x1B[31;1mDENIED\x1B[0m\a", "550 DENIED"},
      {"550 \x1B]0;owned\a title", "550  title"},            // a window title set by OSC, BEL
      {"550 \x1B]8;;http://x.test/\x1B\\link", "550 link"},  // OSC ended by ST
      {"550 \x1BPq#0;2;0;0;0\x1B\\ end", "550  end"},        // a device control string
      {"550 \x1B(Bplain \x1B"
       "7saved",
       "550 plain saved"},  // ESC, intermediate, final
      {"550 \xC2\x9B"
       "2Jclear",
       "550 clear"},  // the one-character CSI
      {"550 \u202Eresu on\u202C here", "550 resu on here"},
      {"550 a\u200Bb\uFEFF", "550 ab"},
      {"550 first\r\nsecond\tthird", "550 first\r\nsecond\tthird"},
      {"550 cut \x1B[", "550 cut "},
      {"550 lone \x1B", "550 lone "},
      {"550 bad \xFF byte", "550 bad \uFFFD byte"},
  };
  for (const auto& c : cases) EXPECT_EQ(ForeignTextForDisplay(c.said), c.shown) << c.said;
}

}  // namespace
}  // namespace tuvaro::platform
