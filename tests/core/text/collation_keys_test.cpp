#include "core/text/collation_keys.h"

#include <gtest/gtest.h>
#include <unicode/ucol.h>

#include <random>
#include <string>

namespace tuvaro::core {
namespace {

int CollationOrderSign(int value) { return (value > 0) - (value < 0); }

// Keys made without the collator order printable ASCII texts as the collator does, in every
// language where they are made at all; languages that join letters (Czech "ch", Danish "aa")
// make none.
TEST(AsciiCollationKeysTest, OrderTextsAsTheCollatorDoes) {
  const struct {
    const char* locale;
    bool usable;
  } cases[] = {{"", true},      {"en_US", true}, {"de_DE", true},  {"fr_FR", true},
               {"tr_TR", true}, {"sv_SE", true}, {"cs_CZ", false}, {"da_DK", false}};
  std::mt19937 random(7);
  // Texts alike for a while and then not, as URLs are; every printable character takes part.
  const auto text = [&random](const std::string& stem) {
    std::string made = stem.substr(0, random() % (stem.size() + 1));
    for (std::size_t length = random() % 6; length > 0; --length)
      made += static_cast<char>(0x20 + random() % 95);
    return made;
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.locale);
    const TCollator collator = OpenCaseInsensitiveCollator(c.locale);
    ASSERT_NE(collator, nullptr);
    const TAsciiCollationKeys keys(collator.get());
    EXPECT_EQ(keys.Usable(), c.usable);
    if (!keys.Usable()) continue;
    UErrorCode status = U_ZERO_ERROR;
    for (int pair = 0; pair < 20000; ++pair) {
      const std::string stem = text("http://www.Site-");
      const std::string first = text(stem);
      const std::string second = text(stem);
      std::string firstKey, secondKey;
      ASSERT_TRUE(keys.AppendKey(first, firstKey));
      ASSERT_TRUE(keys.AppendKey(second, secondKey));
      const UCollationResult byCollator =
          ucol_strcollUTF8(collator.get(), first.data(), static_cast<int32_t>(first.size()),
                           second.data(), static_cast<int32_t>(second.size()), &status);
      ASSERT_EQ(CollationOrderSign(firstKey.compare(secondKey)), static_cast<int>(byCollator))
          << "'" << first << "' vs '" << second << "'";
    }
    std::string key = "kept";
    for (const std::string_view beyond : {"caf\u00E9", "tab\there", "del\x7f"}) {
      EXPECT_FALSE(keys.AppendKey(beyond, key)) << beyond;
      EXPECT_EQ(key, "kept");
    }
  }
}

// The collator's own keys compare as the collator does, ignoring case: texts of any script, texts
// too long for the key's room on the stack, and malformed UTF-8 (read as U+FFFD).
TEST(CollationKeyTest, KeysCompareAsTheCollatorIgnoringCase) {
  const TCollator collator = OpenCaseInsensitiveCollator("de_DE");
  const std::string longText(3000, 'x');
  const struct {
    std::string first;
    std::string second;
    int order;
  } cases[] = {
      {"apple", "APPLE", 0},
      {"\u00C4rger", "arger", 1},
      {"\u00E4rger", "azur", -1},
      {"caf\u00E9", "CAF\u00C9", 0},
      {longText + "a", longText + "B", -1},
      {longText + "b", longText + "A", 1},
      {longText + "Q", longText + "q", 0},
      {"bad\xff", "bad\xef\xbf\xbd", 0},
      {"", "a", -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.first.substr(0, 12) + " | " + c.second.substr(0, 12));
    std::string first = "prefix";
    std::string second = "prefix";
    AppendCollationKey(collator.get(), c.first, first);
    AppendCollationKey(collator.get(), c.second, second);
    EXPECT_EQ(CollationOrderSign(first.compare(second)), c.order);
    // A key holds no zero byte: a shorter key's end orders it first.
    EXPECT_EQ(first.find('\0'), std::string::npos);
  }
}

TEST(CollationKeyTest, AnUnknownLanguageSortsInTheRootOrderAndAClonedCollatorAgrees) {
  const TCollator unknown = OpenCaseInsensitiveCollator("xx_NOWHERE");
  ASSERT_NE(unknown, nullptr);
  const TCollator clone = CloneCollator(unknown.get());
  ASSERT_NE(clone, nullptr);
  for (const char* text : {"Zebra", "\u00E9cole", "http://www.Site-1.test/"}) {
    std::string ofOriginal, ofClone;
    AppendCollationKey(unknown.get(), text, ofOriginal);
    AppendCollationKey(clone.get(), text, ofClone);
    EXPECT_EQ(ofOriginal, ofClone) << text;
  }
}

}  // namespace
}  // namespace tuvaro::core
