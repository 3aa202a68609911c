/*
 * Feeds raw page texts to the title, keyword and description cleaners and compares the exact
 * result. Titles and keywords run once per TextCase as parameterised tests, while descriptions
 * have a plain test because they take a second text as fallback. The cases fix how blanks, quotes
 * and line breaks are treated and what comes back when nothing is left.
 */
#include "core/search/site_texts.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace tuvaro::core {
namespace {

struct TextCase {
  std::string input;
  std::string expected;
};

// Shown by the test runner in place of the bytes of the case.
void PrintTo(const TextCase& c, std::ostream* out) { *out << c.input; }

class CleanSiteTitleTest : public ::testing::TestWithParam<TextCase> {};

TEST_P(CleanSiteTitleTest, Cleans) {
  // The domain stands in for an empty or blank title. A title of quotes alone is not blank at
  // first and ends as "<no text>" instead.
  EXPECT_EQ(CleanSiteTitle(GetParam().input, "partner-a.test"), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CleanSiteTitleTest,
    ::testing::Values(TextCase{"  Blue widgets \r\n", "Blue widgets"},
                      TextCase{"", "partner-a.test"}, TextCase{" \t ", "partner-a.test"},
                      TextCase{"Bob's \"best\"\r\nwidgets", "Bob s best widgets"},
                      TextCase{"a\r\n\r\nb", "a b"},
                      // Halving double blanks runs once: four blanks leave two.
                      TextCase{"a    b", "a  b"}, TextCase{"\"\"", "<no text>"}));

class CleanSiteKeywordsTest : public ::testing::TestWithParam<TextCase> {};

TEST_P(CleanSiteKeywordsTest, Cleans) {
  EXPECT_EQ(CleanSiteKeywords(GetParam().input), GetParam().expected);
}

// Blanks separate keywords where the text has no comma, so "a b c" gives "a,b,c", but "red
// widgets" in a comma list stays one entry. A line break becomes a blank without starting a new
// keyword, and blanks left by removed quotes stay beside the comma.
INSTANTIATE_TEST_SUITE_P(Cases, CleanSiteKeywordsTest,
                         ::testing::Values(TextCase{"a b c", "a,b,c"},
                                           TextCase{"blue widgets , red  widgets, green",
                                                    "blue widgets,red widgets,green"},
                                           TextCase{"\"a\",'b'", "a , b"},
                                           TextCase{"x\r\ny", "x y"}, TextCase{"", ""}));

TEST(CleanSiteDescriptionTest, CleansOrFallsBackToTheTitle) {
  EXPECT_EQ(CleanSiteDescription("  The \"best\"\nwidgets  ", "T"), "The best widgets");
  EXPECT_EQ(CleanSiteDescription(" \r\n ", "Blue widgets"), "Blue widgets");
  EXPECT_EQ(CleanSiteDescription("", "Blue widgets"), "Blue widgets");
}

}  // namespace
}  // namespace tuvaro::core
