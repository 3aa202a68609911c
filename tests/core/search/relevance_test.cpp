/*
 * Checks how a page's score is built up from its keywords, mostly on one small site whose result
 * can be worked out by hand. The first tests run CalculateRelevance as a whole: the weighted sum,
 * excluded words, letter case in many scripts, the cap and the stop callback. The later ones take
 * its building blocks alone: ScoreSourceText, whose halving steps also appear in the worked
 * example, and RelevanceSourceText, whose cleaning lets a hyphenated word match a spaced one. A
 * keyword carries its frequency after a tilde, and 1 earns the most.
 */
#include "core/search/relevance.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

namespace tuvaro::core {
namespace {

using Strings = std::vector<std::string>;

// A page whose title is "Blue widgets", without META tags, with one paragraph.
TRelevanceInput BlueWidgetsSite() {
  // The URL holds neither keyword word and the keywords are empty, so only title, description and
  // page can score. The page contains the phrase twice, in its title element and in the paragraph,
  // which is where the 20 + 10 of the worked example comes from.
  return {.url = "http://www.partner-a.test/",
          .title = "Blue widgets",
          .keywords = "",
          .description = "Blue widgets",
          .page =
              "<html><head><title>Blue widgets</title></head>"
              "<body><p>blue widgets are great</p></body></html>"};
}

TEST(CalculateRelevanceTest, ScoresTheWorkedExample) {
  // Shares 6, 50, 6 and 38 of W = 80; title and description score 20, the page 20 + 10:
  // (10 + 1.2 + 11.4) * 2 = 45.2.
  EXPECT_EQ(CalculateRelevance(BlueWidgetsSite(), {"blue-widgets~1"}, {}), 45);
}

TEST(CalculateRelevanceTest, AnExcludedWordInThePageGivesZero) {
  // One matching excluded word is enough: "casino" is not in the page, but "GREAT" matches "great"
  // in the paragraph and turns 45 into 0.
  EXPECT_EQ(CalculateRelevance(BlueWidgetsSite(), {"blue widgets~1"}, {"casino", "GREAT"}), 0);
  EXPECT_EQ(CalculateRelevance(BlueWidgetsSite(), {"blue widgets~1"}, {"casino"}), 45);
}

TEST(CalculateRelevanceTest, KeywordsAndExcludedWordsMatchWithoutRegardToCaseInEveryScript) {
  struct Case {
    std::string_view What;
    std::string Keyword;
    std::string Page;
    std::string Excluded;
    bool Relevant;
  };
  const Case cases[] = {
      {"Russian", "москва", "<title>Фотостудия МОСКВА</title>", "", true},
      {"Russian upper-case keyword", "ПРИВЕТ", "<title>привет из Москвы</title>", "", true},
      {"German", "münchen", "<title>FOTOSTUDIO MÜNCHEN</title>", "", true},
      {"German sharp s", "straße", "<title>HAUPTSTRASSE 5</title>", "", true},
      {"Greek final sigma", "αθηνας", "<title>ΦΩΤΟΓΡΑΦΙΑ ΑΘΗΝΑΣ</title>", "", true},
      {"Polish", "łódź", "<title>Studio ŁÓDŹ</title>", "", true},
      {"Japanese", "東京", "<title>東京の写真スタジオ</title>", "", true},
      {"Arabic", "التصوير", "<title>استوديو التصوير</title>", "", true},
      {"Turkish dotted capital", "istanbul", "<title>İstanbul düğün fotoğrafçısı</title>", "",
       true},
      {"Turkish capitals", "istanbul", "<title>İSTANBUL FOTOĞRAF</title>", "", true},
      {"Turkish dotless keyword", "diyarbakır", "<title>DİYARBAKIR</title>", "", true},
      {"Greek capitals without accents", "αθήνα", "<title>ΦΩΤΟΓΡΑΦΟΣ ΑΘΗΝΑ</title>", "", true},
      {"Greek dialytika", "προϊόντα", "<title>ΠΡΟΪΟΝΤΑ</title>", "", true},
      {"Turkish excluded word", "foto", "<title>Foto</title><p>KUMARHANE İLANI</p>", "ilanı",
       false},
      {"Greek excluded word", "φωτο", "<title>φωτο</title><p>ΚΑΖΙΝΟ</p>", "καζίνο", false},
      {"another word", "москва", "<title>Фотостудия Киев</title>", "", false},
      {"Russian excluded word", "фото", "<title>Фото</title><p>Казино</p>", "казино", false},
      {"German excluded word", "fotos", "<title>Fotos</title><p>GLÜCKSSPIEL</p>", "glücksspiel",
       false},
  };
  for (const Case& c : cases) {
    // The same text serves as title and page, so a keyword can match in both while an excluded
    // word still meets the page. A case without an excluded word passes an empty list, not a list
    // holding an empty string.
    const int relevance = CalculateRelevance(
        {.url = "", .title = c.Page, .keywords = "", .description = "", .page = c.Page},
        {c.Keyword + "~1"},
        c.Excluded.empty() ? std::vector<std::string>{} : std::vector{c.Excluded});
    EXPECT_EQ(relevance > 0, c.Relevant) << c.What << ": " << relevance;
  }
}

TEST(CalculateRelevanceTest, CapsAtOneHundredAndGivesZeroWithoutMatches) {
  TRelevanceInput site = BlueWidgetsSite();
  // With the hyphen read as a blank, the URL now contains all three keywords too, as do the other
  // texts; together they take the sum to the cap.
  site.url = "http://www.blue-widgets.test/";
  site.keywords = "blue widgets";
  EXPECT_EQ(CalculateRelevance(site, {"blue widgets~1", "widgets~1", "blue~1"}, {}), 100);
  EXPECT_EQ(CalculateRelevance(site, {"red gadgets~1"}, {}), 0);
  EXPECT_EQ(CalculateRelevance(TRelevanceInput{}, {"blue~1"}, {}), 0);
}

TEST(CalculateRelevanceTest, GivesZeroWhenTerminated) {
  // The same site and keyword score 45 when nothing stops the calculation, so the 0 can only come
  // from the callback.
  EXPECT_EQ(CalculateRelevance(BlueWidgetsSite(), {"blue widgets~1"}, {}, [] { return true; }), 0);
}

struct ScoreCase {
  std::string text;
  Strings keywords;
  double expected;
};

// Shown by the test runner in place of the bytes of the case.
void PrintTo(const ScoreCase& c, std::ostream* out) { *out << c.text; }

class ScoreSourceTextTest : public ::testing::TestWithParam<ScoreCase> {};

TEST_P(ScoreSourceTextTest, HalvesTheIncrementAfterEachOccurrence) {
  EXPECT_DOUBLE_EQ(ScoreSourceText(GetParam().text, GetParam().keywords), GetParam().expected);
}

// The first hit earns 20, 5 or 1 for frequency 1, 2 or 3, and each further hit of that keyword
// half as much as the one before. A missing or unreadable frequency counts like 3. Every keyword
// starts afresh, so "blue-widgets~1" and "blue~2" give 20 + 5 on the same words, and a keyword
// with no text adds nothing.
INSTANTIATE_TEST_SUITE_P(
    Cases, ScoreSourceTextTest,
    ::testing::Values(ScoreCase{"Widgets, widgets, WIDGETS", {"widgets~2"}, 5 + 2.5 + 1.25},
                      ScoreCase{"widgets", {"widgets~3"}, 1}, ScoreCase{"widgets", {"widgets"}, 1},
                      ScoreCase{"widgets", {"widgets~x"}, 1},
                      // Overlapping occurrences count.
                      ScoreCase{"aaa", {"aa~1"}, 20 + 10},
                      ScoreCase{"blue widgets", {"blue-widgets~1", "blue~2"}, 20 + 5},
                      ScoreCase{"anything", {"~1", ""}, 0}));

TEST(RelevanceSourceTextTest, ReadsHyphensAsBlanksAndCollapsesWhitespace) {
  // Tags are removed and runs of blanks collapse, but an address keeps its other punctuation.
  EXPECT_EQ(RelevanceSourceText("http://www.blue-widgets.test/"), "http://www.blue widgets.test/");
  EXPECT_EQ(RelevanceSourceText("<p>blue -\n widgets</p>"), "blue widgets");
}

}  // namespace
}  // namespace tuvaro::core
