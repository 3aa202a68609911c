#include "platform/ascii_case.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <set>
#include <string>
#include <string_view>

namespace tuvaro::platform {
namespace {

struct TCharCase {
  char c;
  bool letter;
  bool digit;
  bool ascii;
  char lower;
  char upper;
  int hex;  // AsciiHexDigitValue(c)
};

// The neighbours of the letter ranges ('@' before 'A', '[' after 'Z', '`' before 'a', '{' after
// 'z') are 32 apart as the letters are, and the bytes of UTF-8 sequences (0x80 and up, negative
// as char) carry letters' bit patterns in their low bits: none of them has a case.
TEST(AsciiCaseTest, OnlyTheTwentySixLettersHaveACase) {
  const TCharCase cases[] = {
      {'A', true, false, true, 'a', 'A', 10},
      {'Z', true, false, true, 'z', 'Z', -1},
      {'a', true, false, true, 'a', 'A', 10},
      {'z', true, false, true, 'z', 'Z', -1},
      {'m', true, false, true, 'm', 'M', -1},
      {'F', true, false, true, 'f', 'F', 15},
      {'G', true, false, true, 'g', 'G', -1},
      {'f', true, false, true, 'f', 'F', 15},
      {'g', true, false, true, 'g', 'G', -1},
      {'@', false, false, true, '@', '@', -1},
      {'[', false, false, true, '[', '[', -1},
      {'`', false, false, true, '`', '`', -1},
      {'{', false, false, true, '{', '{', -1},
      {'0', false, true, true, '0', '0', 0},
      {'9', false, true, true, '9', '9', 9},
      {'/', false, false, true, '/', '/', -1},
      {':', false, false, true, ':', ':', -1},
      {'\0', false, false, true, '\0', '\0', -1},
      {'\x7F', false, false, true, '\x7F', '\x7F', -1},
      {'\x80', false, false, false, '\x80', '\x80', -1},
      {'\xC1', false, false, false, '\xC1', '\xC1', -1},
      {'\xE1', false, false, false, '\xE1', '\xE1', -1},
      {'\xFF', false, false, false, '\xFF', '\xFF', -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(static_cast<unsigned char>(c.c)));
    EXPECT_EQ(IsAsciiLetter(c.c), c.letter);
    EXPECT_EQ(IsAsciiDigit(c.c), c.digit);
    EXPECT_EQ(IsAsciiLetterOrDigit(c.c), c.letter || c.digit);
    EXPECT_EQ(IsAscii(c.c), c.ascii);
    EXPECT_EQ(AsciiLower(c.c), c.lower);
    EXPECT_EQ(AsciiUpper(c.c), c.upper);
    EXPECT_EQ(AsciiHexDigitValue(c.c), c.hex);
  }
}

TEST(AsciiCaseTest, WholeTextsFoldTheirLettersOnly) {
  const std::string_view mixed = "Gr\xC3\xBC\xC3\x9F Gott @[`{ 42";
  EXPECT_EQ(AsciiLowerCase(mixed), "gr\xC3\xBC\xC3\x9F gott @[`{ 42");
  EXPECT_EQ(AsciiUpperCase(mixed), "GR\xC3\xBC\xC3\x9F GOTT @[`{ 42");
  EXPECT_EQ(AsciiLowerCase(""), "");
  EXPECT_TRUE(IsAsciiText(""));
  EXPECT_TRUE(IsAsciiText("plain \x7F text"));
  EXPECT_FALSE(IsAsciiText("caf\xC3\xA9"));
}

struct TPairCase {
  std::string_view a;
  std::string_view b;
  int order;        // CompareNoCase(a, b)
  bool startsWith;  // StartsWithNoCase(a, b)
};

// Equality, prefix and order of two texts agree with each other: folding happens before the
// comparison, and a byte without case compares by its unsigned value, so the bytes of UTF-8
// sequences sort after every ASCII byte.
TEST(AsciiCaseTest, ComparisonsFoldLettersAndCompareBytesUnsigned) {
  const TPairCase cases[] = {
      {"Sys Text", "SYS TEXT", 0, true},
      {"abc", "abcd", -1, false},
      {"ABCD", "abc", 1, true},
      {"", "", 0, true},
      {"x", "", 1, true},
      {"@", "`", -1, false},
      {"[", "{", -1, false},
      // '_' lies between the upper and the lower case letters; folded to lower case, both sort
      // after it.
      {"_", "a", -1, false},
      {"_", "A", -1, false},
      {"\xC3\xA4", "\xC3\x84", 1, false},
      {"\xC3\xA4", "z", 1, false},
      {"Zeta", "\xC3\x84rger", -1, false},
      {"http://Example.ORG/", "HTTP://", 1, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.a) + " / " + std::string(c.b));
    EXPECT_EQ(CompareNoCase(c.a, c.b), c.order);
    EXPECT_EQ(CompareNoCase(c.b, c.a), -c.order);
    EXPECT_EQ(EqualsNoCase(c.a, c.b), c.order == 0);
    EXPECT_EQ(TCaseInsensitiveLess()(c.a, c.b), c.order < 0);
    EXPECT_EQ(StartsWithNoCase(c.a, c.b), c.startsWith);
  }
}

TEST(AsciiCaseTest, OrderServesSortedContainersAndCompileTimeSorts) {
  const std::set<std::string, TCaseInsensitiveLess> links = {"b.example", "A.example", "a.EXAMPLE"};
  EXPECT_EQ(links.size(), 2u);
  EXPECT_EQ(*links.begin(), "A.example");
  EXPECT_NE(links.find(std::string_view("B.EXAMPLE")), links.end());

  constexpr auto sorted = [] {
    std::array<std::string_view, 4> words = {"yahoo.", "AOL.", "Gmx.net", "gmail."};
    std::sort(words.begin(), words.end(), TCaseInsensitiveLess());
    return words;
  }();
  static_assert(sorted[0] == "AOL." && sorted[1] == "gmail." && sorted[3] == "yahoo.");
  static_assert(EqualsNoCase("STARTTLS", "StartTls") && !StartsWithNoCase("AUT", "AUTH"));
}

// The search compares sixteen places at a time where it can and the rest one by one: a part must
// be found at every place, at the ends, across those sixteen-byte steps, beside the neighbours of
// the letters and the bytes of UTF-8 sequences, which have no case.
TEST(AsciiCaseTest, TheSearchFindsAPartAtEveryPlaceOfATextInEitherCase) {
  const auto reference = [](std::string_view text, std::string_view part) {
    for (std::size_t at = 0; at + part.size() <= text.size(); ++at) {
      if (EqualsNoCase(text.substr(at, part.size()), part)) return true;
    }
    return part.empty();
  };
  const std::string_view filler = "@[`{ z\xC3\xA9Z0\x80\xFF-ax";
  const std::string_view parts[] = {"travel", "TRAVEL",   "tR",       "a",  "Z",  "@",  "`",
                                    "xn--",   "\xC3\xA9", "\xC3\x89", "[a", "{A", "ax", "za"};
  for (const std::string_view part : parts) {
    for (std::size_t length = 0; length <= 40; ++length) {
      std::string text;
      while (text.size() < length) text += filler;
      text.resize(length);
      EXPECT_EQ(ContainsAsciiNoCase(text, part), reference(text, part)) << part << " in " << text;
      for (std::size_t at = 0; at + part.size() <= length; ++at) {
        std::string holding = text;
        holding.replace(at, part.size(), at % 2 == 0 ? AsciiUpperCase(part) : AsciiLowerCase(part));
        EXPECT_TRUE(ContainsAsciiNoCase(holding, part)) << part << " in " << holding;
      }
    }
  }
  EXPECT_TRUE(ContainsAsciiNoCase("", ""));
  EXPECT_FALSE(ContainsAsciiNoCase("tra", "travel"));
}

// Whether a text is ASCII is tested eight bytes at a time: a byte of 0x80 or more is seen wherever
// it stands.
TEST(AsciiCaseTest, AByteBeyondAsciiIsSeenWhereverItStands) {
  for (std::size_t length = 0; length <= 40; ++length) {
    const std::string plain(length, '\x7F');
    EXPECT_TRUE(IsAsciiText(plain)) << length;
    for (std::size_t at = 0; at < length; ++at) {
      for (const char high : {'\x80', '\xC3', '\xFF'}) {
        std::string text = plain;
        text[at] = high;
        EXPECT_FALSE(IsAsciiText(text)) << length << " at " << at;
      }
    }
  }
  static_assert(IsAsciiText("compile time") && !IsAsciiText("caf\xC3\xA9"));
}

}  // namespace
}  // namespace tuvaro::platform
