/*
 * Checks how text is broken into index words and how character sets and simple tokens behave.
 * Split runs the extraction with the default parameters and flattens the resulting list into
 * pairs, which the tests compare as plain values. The number in a pair is a count when occurrences
 * are counted, and otherwise the zero-based byte offset of the word.
 */
#include "engine/base/text_words.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace tuvaro::engine {
namespace {

using TWords = std::vector<std::pair<std::string, uint32_t>>;

// Counting uses a sorted list, so its words come back in order without regard to case (b before
// Link); otherwise they keep the order of the text.
TWords Split(std::string_view text, bool countOccurrences, bool allowWildcard = false) {
  TLanguageStringList stopWords;
  TCharSet spaces, include;
  GetDefaultTextIndexParams(stopWords, spaces, include);
  TLanguageStringList list;
  list.SetSorted(countOccurrences);
  // This entry must be gone from the result, which shows that the extraction empties the list it
  // is given.
  list.Add("stale");
  ExtractTextWords(text, list, allowWildcard, countOccurrences, include, spaces);
  TWords words;
  for (const auto& item : list.Items()) words.emplace_back(item.Text, item.Number);
  return words;
}

TEST(TextWordsTest, SplitsWordsAtSpacesAndSkipsOtherBytes) {
  const std::string seventy(70, 'x');
  // Offsets count bytes, not characters: the first word of the German case takes seven bytes, and
  // with the space after it the second starts at 8. The text of 70 letters yields one word of 60;
  // its other ten letters do not start a new word.
  const struct {
    std::string text;
    bool countOccurrences;
    bool allowWildcard;
    TWords words;
  } cases[] = {
      {"to be or not to be", true, false, {{"be", 2}, {"not", 1}, {"or", 1}, {"to", 2}}},
      // Counted words that differ in case only are one, spelt as first met.
      {"Link b link LINK", true, false, {{"b", 1}, {"Link", 3}}},
      {"to be, or", false, false, {{"to", 0}, {"be", 3}, {"or", 7}}},
      {seventy, false, false, {{std::string(60, 'x'), 0}}},
      {"foo* bar", false, false, {{"foo", 0}, {"bar", 5}}},
      {"foo* bar", false, true, {{"foo*", 0}, {"bar", 5}}},
      {"it's (new)", false, false, {{"its", 0}, {"new", 6}}},  // ' and ( are skipped
      {"gr\xC3\xBC\xC3\x9F"
       "e M\xC3\xBCller",
       false,
       false,
       {{"gr\xC3\xBC\xC3\x9F"
         "e",
         0},
        {"M\xC3\xBCller", 8}}},
      {"a-b/c:d", false, false, {{"a", 0}, {"b", 2}, {"c", 4}, {"d", 6}}},
      {"", true, false, {}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Split(c.text, c.countOccurrences, c.allowWildcard), c.words) << c.text;
  }
}

TEST(TextWordsTest, LongWordsAreCutOnCharacterBoundaries) {
  // 59 letters leave one byte below the limit of 60, too little for a two-byte ü, so the word ends
  // at 59.
  std::string text(59, 'a');
  text += "\xC3\xBC\xC3\xBC";  // ü at bytes 60-61 would be cut in half
  const TWords words = Split(text, false);
  ASSERT_EQ(words.size(), 1u);
  EXPECT_EQ(words[0].first, std::string(59, 'a'));
}

TEST(TextWordsTest, DefaultParametersAndCharSets) {
  TLanguageStringList stopWords;
  TCharSet spaces, include;
  GetDefaultTextIndexParams(stopWords, spaces, include);
  ASSERT_EQ(stopWords.Count(), 22u);
  EXPECT_EQ(stopWords[0].Text, "A");
  EXPECT_EQ(stopWords[21].Text, "WILL");
  EXPECT_EQ(CharSetToString(spaces).size(), 32u + 13u);
  EXPECT_TRUE(include.Contains(0xFE));
  EXPECT_FALSE(include.Contains(0xFF));
  EXPECT_FALSE(include.Contains('-'));
  EXPECT_EQ(StringToCharSet(CharSetToString(include)), include);
  EXPECT_TRUE(IsDefaultSpaceChar('`'));
  // The predicate refuses a blank although the extraction splits words there, so the two are not
  // interchangeable.
  EXPECT_FALSE(IsDefaultSpaceChar(' '));
  EXPECT_TRUE(IsIdentStartChar(0x80));
  EXPECT_FALSE(IsIdentStartChar('1'));
  EXPECT_TRUE(IsIdentExtraChar('@'));
}

TEST(TextWordsTest, SplitsTokens) {
  // Two spaces in a row enclose an empty token, which is kept.
  EXPECT_EQ(SplitAtSpaces("a  b"), (std::vector<std::string>{"a", "", "b"}));
  std::string text = "key=value=x";
  // The cut is at the first separator only, and the argument is left holding the rest. Without a
  // separator the whole text is returned and the argument becomes empty, so a loop over tokens can
  // stop on empty text.
  EXPECT_EQ(SplitFirstToken(text, '='), "key");
  EXPECT_EQ(text, "value=x");
  text = "alone";
  EXPECT_EQ(SplitFirstToken(text, '='), "alone");
  EXPECT_EQ(text, "");
}

}  // namespace
}  // namespace tuvaro::engine
