/*
 * Checks language-dependent text handling from the bottom up: the language list and its ids,
 * comparison and case mapping, the byte maps derived from collation, and the string list that
 * searches and sorts with it. Language 0 stands apart throughout, as it compares by bytes. For the
 * other languages a sort id selects a variant, such as the German phone book order.
 */
#include "engine/base/locale_compare.h"

#include <gtest/gtest.h>

#include <string>

#include "engine/base/engine_languages.h"
#include "engine/base/language_char_maps.h"
#include "engine/base/language_string_list.h"

namespace tuvaro::engine {
namespace {

constexpr uint16_t kGerman = 0x0407;
constexpr uint16_t kEnglish = 0x0409;

// Puts the two strings next to each other and gives defaults to the rest. A length of 0 compares
// whole strings, any other value only the beginning.
int Compare(uint16_t language, uint16_t sort, std::string_view a, std::string_view b,
            bool ignoreCase = false, std::size_t length = 0) {
  return LocaleCompareStrings(language, sort, a, b, length, ignoreCase);
}

TEST(EngineLanguagesTest, ListHoldsTheNinetyNineLanguagesInOrder) {
  const auto& languages = EngineLanguageList();
  ASSERT_EQ(languages.size(), 99u);
  EXPECT_STREQ(languages[0].Name, "ANSI Standard");
  EXPECT_STREQ(languages[48].Name, "German (Standard)");
  EXPECT_STREQ(languages[52].Name, "German (Liechtenstein)");
  EXPECT_STREQ(languages[98].Name, "Vietnamese");
  for (std::size_t i = 1; i < languages.size(); ++i) {
    // Getting i back for each id also proves that no two of these entries share an id, since a
    // lookup could give only one of their positions.
    EXPECT_EQ(LanguagePosition(languages[i].Id), static_cast<int>(i)) << languages[i].Name;
    EXPECT_TRUE(IsValidLocaleId(MakeLocaleId(languages[i].Id, 0))) << languages[i].Name;
  }
}

TEST(EngineLanguagesTest, NamesAndSortOrdersResolveIgnoringCase) {
  EXPECT_EQ(LanguageIdOf("english (usa)"), 0x0409);
  // An unknown name gives 0, which is also the id used for byte order below, so the result alone
  // does not show whether the name exists.
  EXPECT_EQ(LanguageIdOf("Klingon"), 0);
  EXPECT_TRUE(LanguageExists("ANSI STANDARD"));
  EXPECT_EQ(LanguageIdOf("Spanish (Modern)"), 0x0C0A);
  EXPECT_EQ(LanguageIdOf("Serbian (Cyrillic)"), 0x0C1A);
  EXPECT_EQ(SortIdOf(kGerman, "German Phone Book Order"), 1);
  // A sort order the language does not have falls back to id 0, and SortOrderExists tells the two
  // cases apart.
  EXPECT_EQ(SortIdOf(kEnglish, "German Phone Book Order"), 0);
  EXPECT_FALSE(SortOrderExists(kEnglish, "German Phone Book Order"));
  EXPECT_TRUE(SortOrderExists(0x1407, "german phone book order"));
  // Even an id outside the list has the default order, though it makes no valid locale id.
  EXPECT_TRUE(SortOrderExists(0x1234, "Default Order"));
  // The second argument sits above the low ten bits: 2 << 10 is 0x0800, plus 0x07 gives 0x0807.
  EXPECT_EQ(MakeLanguageId(0x07, 2), 0x0807);
  // The sort id goes above the 16 bits of the language: 1 << 16 plus 0x0407 gives 0x10407.
  EXPECT_EQ(MakeLocaleId(kGerman, 1), 0x10407u);
  EXPECT_TRUE(IsValidLocaleId(MakeLocaleId(kGerman, 1)));
  EXPECT_FALSE(IsValidLocaleId(MakeLocaleId(kEnglish, 1)));
  EXPECT_FALSE(IsValidLocaleId(0x1234));
}

TEST(LocaleCompareTest, LanguageZeroIsByteOrder) {
  EXPECT_EQ(Compare(0, 0, "ABC", "abc"), -1);
  EXPECT_EQ(Compare(0, 0, "abc", "ABC", true), 0);
  EXPECT_EQ(Compare(0, 0, "ab", "abc"), -1);
  // The bytes must compare as unsigned. As a signed char 0xC3 would be -61 and come before 'Z',
  // which is 90.
  EXPECT_EQ(Compare(0, 0, "Z", "\xC3\x84"), -1);  // "Z" before "Ä": code-point order
  // The strings differ only in the fourth byte, beyond the length of 3.
  EXPECT_EQ(Compare(0, 0, "abcX", "abcY", false, 3), 0);
  EXPECT_EQ(Compare(0, 0, "m\xC3\xBCller", "M\xC3\x9CLLER", true), 0);  // müller, MÜLLER
  EXPECT_EQ(Compare(0, 0,
                    "stra\xC3\x9F"
                    "e",
                    "STRASSE", true),
            1);                                         // ß stays ß
  EXPECT_EQ(Compare(0, 0, "a\xFF", "A\xFF", true), 0);  // stray bytes stay
}

TEST(LocaleCompareTest, GermanPhoneBookOrderDiffersFromDefault) {
  const std::string mueller = "M\xC3\xBCller";
  EXPECT_EQ(Compare(kGerman, 0, mueller, "Muff"), 1);   // ü as u: "Mul" after "Muf"
  EXPECT_EQ(Compare(kGerman, 1, mueller, "Muff"), -1);  // ü as ue: "Mue" before "Muf"
  EXPECT_EQ(Compare(0, 0, mueller, "Muff"), 1);
}

TEST(LocaleCompareTest, RealLanguagesIgnoreAccentsAndHonourCaseWhenAsked) {
  EXPECT_EQ(Compare(kEnglish, 0, "abc", "ABC", true), 0);
  EXPECT_NE(Compare(kEnglish, 0, "abc", "ABC", false), 0);
  EXPECT_EQ(Compare(kEnglish, 0, "caf\xC3\xA9", "cafe"), 0);  // café
  EXPECT_EQ(Compare(kEnglish, 0, "apple", "Banana"), -1);
  EXPECT_EQ(LocaleCompareChars(kEnglish, 0, "\xC3\xA9", "e"), 0);
  EXPECT_NE(LocaleCompareChars(kEnglish, 0, "a", "A"), 0);
  // Under language 0 the character comparison ignores case, unlike the string comparison, which
  // does so only on request.
  EXPECT_EQ(LocaleCompareChars(0, 0, "a", "A"), 0);
}

// The mapping works in place, so a character whose counterpart has another byte length stays as it
// is.
TEST(LocaleCompareTest, CaseMappingKeepsByteLengths) {
  const struct {
    uint16_t language;
    std::string text, upper, lower;
  } cases[] = {
      {0, "abc xyz", "ABC XYZ", "abc xyz"},
      {0, "m\xC3\xBCller", "M\xC3\x9CLLER", "m\xC3\xBCller"},
      {0,
       "stra\xC3\x9F"
       "e",
       "STRA\xC3\x9F"
       "E",
       "stra\xC3\x9F"
       "e"},                                       // ß has no 2-byte capital
      {0, "\xFF\x80z", "\xFF\x80Z", "\xFF\x80z"},  // stray bytes stay
      {0x041F, "ist", "iST", "ist"},               // Turkish i would become the 2-byte İ: it stays
      {0x0419, "\xD0\xBC\xD0\xB8\xD1\x80", "\xD0\x9C\xD0\x98\xD0\xA0", "\xD0\xBC\xD0\xB8\xD1\x80"},
  };
  for (const auto& c : cases) {
    std::string upper = c.text;
    LocaleUpperCase(c.language, 0, upper);
    EXPECT_EQ(upper, c.upper);
    // Lowering starts from the expected capitals, not from the original, so characters that were
    // left alone must also survive the way back.
    std::string lower = c.upper;
    LocaleLowerCase(c.language, 0, lower);
    EXPECT_EQ(lower, c.lower);
  }
}

TEST(LanguageCharMapsTest, MapsAreCachedAndDeterministic) {
  const TCollationMap identity = GetLanguageCharMap(0, 0);
  for (int i = 0; i < 256; ++i) EXPECT_EQ(identity[i], i);
  const TCollationMap german = GetLanguageCharMap(kGerman, 0);
  // Counted once the German map has been fetched, so fetching it again must not add an entry.
  const std::size_t cached = CachedLanguageCharMapCount();
  EXPECT_EQ(GetLanguageCharMap(kGerman, 0), german);
  EXPECT_EQ(CachedLanguageCharMapCount(), cached);

  // The map holds bytes in collating order, indexed by rank, so the rank of a byte is found by
  // searching for it.
  const auto positionOf = [&german](uint8_t c) {
    return std::find(german.begin(), german.end(), c) - german.begin();
  };
  EXPECT_LT(positionOf('a'), positionOf('B'));  // letters in alphabetical order
  EXPECT_LT(positionOf('B'), positionOf('c'));
  EXPECT_LT(positionOf('1'), positionOf('a'));
  // Bytes that collate alike (stray UTF-8 bytes) follow byte order.
  EXPECT_LT(positionOf(0x80), positionOf(0x81));
  EXPECT_LT(positionOf(0xFE), positionOf(0xFF));
}

TEST(LanguageStringListTest, FindsAndSortsUnderItsLanguageIgnoringCase) {
  TLanguageStringList list(kGerman, 0);
  // Set before the first Add, so each word goes to its sorted place and an equal one is dropped.
  list.SetSorted(true);
  for (const char* word : {"zebra", "Apfel", "\xC3\x84pfel", "birne", "APFEL"}) list.Add(word);
  ASSERT_EQ(list.Count(), 3u);  // Äpfel equals Apfel without accents; APFEL without case
  EXPECT_EQ(list[0].Text, "Apfel");
  EXPECT_EQ(list[2].Text, "zebra");
  std::size_t index = 0;
  EXPECT_TRUE(list.Find("BIRNE", index));
  EXPECT_EQ(index, 1u);
  EXPECT_FALSE(list.Find("kiwi", index));
  // A failed search leaves the place where the word would go: "kiwi" belongs after "birne" at 1
  // and before "zebra" at 2.
  EXPECT_EQ(index, 2u);
  index = 1;
  // Searches onward from index 1 and compares three characters, so "zeb" finds "zebra".
  EXPECT_TRUE(list.FindFrom("zeb", index, 3));
  EXPECT_EQ(index, 2u);

  TLanguageStringList duplicates;
  duplicates.SetAcceptDuplicates(true);
  duplicates.SetSorted(true);
  for (const char* word : {"b", "a", "B", "b"}) duplicates.Add(word);
  // With duplicates accepted, both "b" and the "B" that equals them stay in the list.
  EXPECT_EQ(duplicates.Count(), 4u);

  TLanguageStringList copy;
  CopyListItems(list, copy);
  EXPECT_TRUE(SameStringLists(kGerman, 0, &list, &copy));
  // Differs from the original only in case, which the list comparison ignores.
  copy[1].Text = "BIRNE";
  EXPECT_TRUE(SameStringLists(kGerman, 0, &list, &copy));
  copy.Delete(1);
  EXPECT_FALSE(SameStringLists(kGerman, 0, &list, &copy));
  // Two null lists count as the same, but a null list and an existing one do not.
  EXPECT_TRUE(SameStringLists(0, 0, nullptr, nullptr));
  EXPECT_FALSE(SameStringLists(0, 0, &list, nullptr));
}

}  // namespace
}  // namespace tuvaro::engine
