/*
 * Checks the steps that turn the user's keywords, competitors and template files into search
 * addresses. Keywords become encoded search terms, competitor addresses become domains, and the
 * lines of a sources file become templates sorted into a primary and a secondary list.
 * NextSourceURL then draws a list, a template and, where needed, a value to fill it with, while
 * TSearchQueryPool hands out the resulting queries without repeating one. The draws are passed in
 * as a function, so most tests script them and can name the exact address expected.
 */
#include "core/search/search_queries.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <initializer_list>
#include <optional>
#include <string>
#include <vector>

#include "core/text/text_utilities.h"

namespace tuvaro::core {
namespace {

TStringList SearchQueriesList(std::initializer_list<const char*> items) {
  TStringList list(true);
  for (const char* item : items) list.Add(item);
  return list;
}

// The initializer lists only point at their elements. Cases must therefore be written with braces
// directly in the array that holds them, which keeps those elements alive; a case copied out of
// its test would dangle.
struct SearchTermsCase {
  const char* name;
  std::initializer_list<const char*> keywords;
  std::initializer_list<const char*> terms;
};

// The frequency sets a keyword's role: 1 stands alone or starts a combination, 2 joins one
// frequency-1 form, and 3 only extends such a pair to a triple. Rounding comes first and a comma
// works as decimal mark, so "a~0.6" and "b~1,4" both count as 1. Any result outside 1 to 3 empties
// the whole output, not just that keyword's share. Characters are encoded byte by byte, which is
// why the two UTF-8 bytes of one letter become %C3%A4.
TEST(FillSearchTermsTest, TermsFromTheKeywordFrequencies) {
  const SearchTermsCase cases[] = {
      {"two frequency-1 keywords pair both ways", {"a~1", "b~1"}, {"a", "b", "a%20b", "b%20a"}},
      {"a phrase gives a quoted form as typed and one with dashes, and their pairs",
       {"red car~1"},
       {"\"red+car\"", "\"red%2Dcar\"", "\"red+car\"%20\"red%2Dcar\"",
        "\"red%2Dcar\"%20\"red+car\""}},
      {"frequency 2 joins a frequency-1 form, frequency 3 only a pair of them",
       {"a~1", "b~2", "c~3"},
       {"a", "a%20b", "a%20b%20c"}},
      {"no frequency-1 keyword gives nothing", {"b~2", "c~3"}, {}},
      {"the same keyword at two positions pairs with itself", {"a~1", "a~1.0"}, {"a", "a%20a"}},
      {"a triple needs three different texts", {"a~1", "b~2", "a~3"}, {"a", "a%20b"}},
      {"a pair needs two different texts", {"a~1", "a~2", "c~3"}, {"a"}},
      {"a frequency of 4 spoils the whole list", {"a~1", "b~4"}, {}},
      {"a missing frequency reads as 0 and spoils the whole list", {"a~1", "b"}, {}},
      {"a frequency is rounded", {"a~0.6", "b~1,4"}, {"a", "b", "a%20b", "b%20a"}},
      {"every character but letters, digits, comma and dot is encoded",
       {"100%,x.y/\xC3\xA4~1"},
       {"100%25,x.y%2F%C3%A4"}},
  };
  for (const SearchTermsCase& c : cases) {
    TStringList terms(true);
    // A leftover entry proves that the output list is replaced, also in the cases that expect no
    // terms at all.
    terms.Add("left from before");
    FillSearchTerms(SearchQueriesList(c.keywords), terms);
    EXPECT_EQ(terms, SearchQueriesList(c.terms)) << c.name;
  }
}

// The sum is 30 + 870 + 900 + 27000 = 28800 terms. Only frequency-1 pairs lose the 30 combinations
// of a keyword with itself, because words of different frequencies never share a text here.
TEST(FillSearchTermsTest, ManyKeywordsGiveEveryCombinationOnce) {
  TStringList keywords(true);
  for (int i = 0; i < 30; ++i) {
    for (int frequency = 1; frequency <= 3; ++frequency)
      keywords.Add("w" + std::to_string(frequency) + "x" + std::to_string(i) + "~" +
                   std::to_string(frequency));
  }
  TStringList terms(true);
  FillSearchTerms(keywords, terms);
  // 30 singles, 30 * 29 ordered pairs, 30 * 30 with frequency 2, 30 * 30 * 30 triples.
  EXPECT_EQ(terms.Count(), 30 + 30 * 29 + 30 * 30 + 30 * 30 * 30);
  EXPECT_GE(terms.IndexOf("w1x0%20w2x29%20w3x7"), 0);
  // A frequency-2 word is never a term by itself.
  EXPECT_EQ(terms.IndexOf("w2x0"), -1);
}

TEST(FillCompetitorDomainsTest, TakesEachRegistrableDomainOnce) {
  TStringList domains(true);
  domains.Add("old.test");
  // The first two addresses differ in host and letter case but share rival.co.uk, whose two-part
  // ending must not be cut to co.uk. The empty entry and the bare scheme yield no domain, and the
  // old entry is cleared.
  FillCompetitorDomains(SearchQueriesList({"http://www.Rival.co.uk/page.htm",
                                           "https://shop.rival.co.uk", "rival.com", "", "http://"}),
                        domains);
  EXPECT_EQ(domains, SearchQueriesList({"rival.co.uk", "rival.com"}));
}

struct SearchSourcesCase {
  const char* name;
  const char* text;
  std::initializer_list<const char*> primary;
  std::initializer_list<const char*> secondary;
  std::optional<std::string> refusedLine;
};

// The domains come out alphabetically, neither in file order nor by tag: yahoo.com stands first in
// the text and last in the result. The images host folds into google.com, and a tag with no
// address behind it adds nothing.
TEST(SearchEngineDomainsTest, EachEngineOnceInOrderWithoutTheTitleLine) {
  EXPECT_EQ(SearchEngineDomains("B:http://www.yahoo.com/?p=SEARCHTERM\r\n"
                                "TUVARO - Link Partner Manager\r\n"
                                "\r\n"
                                "A:http://www.google.com/search?q=SEARCHTERM\n"
                                "A:http://images.google.com/?q=OWN-DOMAIN\r"
                                "B:\r\n"
                                "C:http://search.msn.co.uk/?q=SEARCHTERM"),
            (std::vector<std::string>{"google.com", "msn.co.uk", "yahoo.com"}));
  EXPECT_TRUE(SearchEngineDomains("").empty());
}

// Only an upper-case "A:" leads to the primary list; B, C and even a lower-case "a:" go to the
// secondary one, and the tag is cut off. Placeholders and the title line, by contrast, match in
// any letter case. Reading stops at the first line without a placeholder and returns it, so in the
// last case the template r is never reached while q stays. No returned line means that the whole
// text was accepted.
TEST(FillSearchSourcesTest, SortsTemplatesByTagAndRefusesALineWithoutPlaceholder) {
  const SearchSourcesCase cases[] = {
      {"tags, line breaks of every kind, empty lines and a repeated template",
       "A:http://a.test/?q=SEARCHTERM\r\n\r\nB:http://b.test/?q=own-domain\nC:http://c.test/"
       "?l=COMPETITOR-DOMAIN\rA:http://a.test/?q=SEARCHTERM\na:http://d.test/"
       "?u=Full-Competitor-URL",
       {"http://a.test/?q=SEARCHTERM"},
       {"http://b.test/?q=own-domain", "http://c.test/?l=COMPETITOR-DOMAIN",
        "http://d.test/?u=Full-Competitor-URL"},
       std::nullopt},
      {"the first title line goes wherever it stands",
       "A:x=SEARCHTERM\r\ntuvaro - LINK partner manager\r\nB:y=SEARCHTERM\r\n",
       {"x=SEARCHTERM"},
       {"y=SEARCHTERM"},
       std::nullopt},
      {"only the title gives two empty lists",
       "TUVARO - Link Partner Manager\r\n",
       {},
       {},
       std::nullopt},
      {"a second title line is an ordinary line",
       "TUVARO - Link Partner Manager\nA:x=SEARCHTERM\nTUVARO - Link Partner "
       "Manager\nA:z=SEARCHTERM",
       {"x=SEARCHTERM"},
       {},
       "TUVARO - Link Partner Manager"},
      {"the lines before a refused one stay",
       "A:q=SEARCHTERM\r\nB:http://plain.test/\r\nA:r=OWN-DOMAIN\r\n",
       {"q=SEARCHTERM"},
       {},
       "B:http://plain.test/"},
  };
  for (const SearchSourcesCase& c : cases) {
    TStringList primary(true);
    TStringList secondary(true);
    primary.Add("left from before");
    secondary.Add("left from before");
    EXPECT_EQ(FillSearchSources(c.text, primary, secondary), c.refusedLine) << c.name;
    EXPECT_EQ(primary, SearchQueriesList(c.primary)) << c.name;
    EXPECT_EQ(secondary, SearchQueriesList(c.secondary)) << c.name;
  }
}

struct CompetitorSourcesCase {
  const char* name;
  const char* text;
  std::vector<std::string> templates;
  std::optional<std::string> refusedLine;
};

// Unlike the partner search's sources, these lines keep their tag, and a refused line leaves no
// templates at all, even if good ones came before it. The placeholder test comes before the
// comment test: a comment that mentions a competitor placeholder is dropped, while one that does
// not refuses the file. Blank lines and the title are exempt.
TEST(FillCompetitorSourcesTest, TakesWholeLinesOnceAndRefusesALineWithoutCompetitorPlaceholder) {
  const CompetitorSourcesCase cases[] = {
      {"whole lines, each once, comments and blank lines dropped",
       "http://a.test/?l=competitor-domain\r\n// about COMPETITOR-DOMAIN\r\n\r\nA:http://b.test/"
       "?u=FULL-COMPETITOR-URL\nhttp://a.test/?l=competitor-domain\r  // COMPETITOR-DOMAIN\r\n",
       {"http://a.test/?l=competitor-domain", "A:http://b.test/?u=FULL-COMPETITOR-URL"},
       std::nullopt},
      {"the title line is skipped",
       "TUVARO - Link Partner Manager\r\nhttp://a.test/?q=COMPETITOR-DOMAIN",
       {"http://a.test/?q=COMPETITOR-DOMAIN"},
       std::nullopt},
      {"a comment without placeholder refuses the file",
       "http://a.test/?q=COMPETITOR-DOMAIN\r\n// engines of 2026\r\n",
       {},
       "// engines of 2026"},
      {"the partner search's placeholders do not count",
       "http://a.test/?q=SEARCHTERM&s=OWN-DOMAIN",
       {},
       "http://a.test/?q=SEARCHTERM&s=OWN-DOMAIN"},
  };
  for (const CompetitorSourcesCase& c : cases) {
    std::vector<std::string> templates{"left from before"};
    EXPECT_EQ(FillCompetitorSources(c.text, templates), c.refusedLine) << c.name;
    EXPECT_EQ(templates, c.templates) << c.name;
  }
}

TEST(FillCompetitorTemplateTest, FillsBothPlaceholdersIgnoringCaseInOnePass) {
  EXPECT_EQ(
      FillCompetitorTemplate("http://e.test/?u=Full-Competitor-URL&d=competitor-DOMAIN&x="
                             "COMPETITOR-DOMAIN",
                             "http://www.full-competitor-url.test/", "competitor-domain.test"),
      "http://e.test/?u=http://www.full-competitor-url.test/&d=competitor-domain.test&x="
      "competitor-domain.test");
}

// Answers the draws in order; a draw outside the range asked for fails the test.
class ScriptedSearchQueryDraws {
 public:
  explicit ScriptedSearchQueryDraws(std::initializer_list<int> draws) : draws_(draws) {}
  int operator()(int low, int high) {
    if (draws_.empty()) {
      ADD_FAILURE() << "one draw too many";
      // The low end is a valid answer for the caller, so the test can run on and report its other
      // results after this failure.
      return low;
    }
    const int draw = draws_.front();
    draws_.pop_front();
    EXPECT_TRUE(draw >= low && draw <= high) << draw << " outside " << low << ".." << high;
    return draw;
  }
  // Catches the opposite mistake, a caller that makes fewer draws than the script expects.
  bool AllUsed() const { return draws_.empty(); }

 private:
  std::deque<int> draws_;
};

struct NextSourceURLCase {
  const char* name;
  std::initializer_list<const char*> primary;
  std::initializer_list<const char*> secondary;
  std::initializer_list<const char*> competitors;
  std::initializer_list<const char*> terms;
  std::initializer_list<int> draws;
  const char* url;
};

// Draws come in a fixed order: list, template, then a competitor or term if the template needs
// one. Positions count from 1 in the list's own order, not the order typed, so {1, 3, 1} gives
// template c and "blue" although "red" was added first. OWN-DOMAIN needs no third draw and goes
// before SEARCHTERM, as do the competitor placeholders; what is passed over stays as text. A
// missing list or value ends the drawing early with an empty address.
TEST(NextSourceURLTest, FillsTheFirstKindOfPlaceholderOfTheDrawnTemplate) {
  const NextSourceURLCase cases[] = {
      {"65 draws the primary list, the home page gives its root",
       {"p?s=OWN-DOMAIN"},
       {"s?s=OWN-DOMAIN"},
       {},
       {},
       {65, 1},
       "p?s=https://www.mysite.test/"},
      {"66 draws the secondary list",
       {"p?s=OWN-DOMAIN"},
       {"s?s=own-domain&t=OWN-DOMAIN"},
       {},
       {},
       {66, 1},
       "s?s=https://www.mysite.test/&t=https://www.mysite.test/"},
      {"an empty list drawn gives nothing", {}, {"s?s=OWN-DOMAIN"}, {}, {}, {1}, ""},
      {"the template at the drawn position",
       {"a?q=SEARCHTERM", "b?q=SEARCHTERM", "c?q=SEARCHTERM"},
       {},
       {},
       {"red", "blue"},
       {1, 3, 1},
       "c?q=blue"},
      {"a second kind of placeholder stays as text",
       {"q=SEARCHTERM+link:OWN-DOMAIN"},
       {},
       {},
       {"red"},
       {1, 1},
       "q=SEARCHTERM+link:https://www.mysite.test/"},
      {"both competitor placeholders from one drawn competitor",
       {"q=link:COMPETITOR-DOMAIN&u=full-competitor-url"},
       {},
       {"other.test", "http://www.Rival.test/shop/"},
       {},
       {1, 1, 1},
       "q=link:http://www.rival.test&u=http://www.Rival.test/shop/"},
      {"a bare competitor domain fills both the same",
       {"q=COMPETITOR-DOMAIN&u=FULL-COMPETITOR-URL+SEARCHTERM"},
       {},
       {"rival.test"},
       {"red"},
       {1, 1, 1},
       "q=rival.test&u=rival.test+SEARCHTERM"},
      {"a competitor's own text is never filled again",
       {"u=FULL-COMPETITOR-URL"},
       {},
       {"competitor-domain.test"},
       {},
       {1, 1, 1},
       "u=competitor-domain.test"},
      {"no competitors give nothing", {"q=link:COMPETITOR-DOMAIN"}, {}, {}, {"red"}, {1, 1}, ""},
      {"no search terms give nothing", {"q=SEARCHTERM"}, {}, {"rival.test"}, {}, {1, 1}, ""},
  };
  for (const NextSourceURLCase& c : cases) {
    const TStringList primary = SearchQueriesList(c.primary);
    const TStringList secondary = SearchQueriesList(c.secondary);
    const TStringList competitors = SearchQueriesList(c.competitors);
    const TStringList terms = SearchQueriesList(c.terms);
    ScriptedSearchQueryDraws draws(c.draws);
    // The home page is reduced to scheme and host in lower case, so port, path and query must not
    // show up in the result. The lambda refers to the script instead of holding a copy, which lets
    // AllUsed see what was consumed.
    EXPECT_EQ(NextSourceURL({primary, secondary, competitors, terms},
                            "HTTPS://WWW.MySite.test:8080/deep/page.htm?x=1",
                            [&draws](int low, int high) { return draws(low, high); }),
              c.url)
        << c.name;
    EXPECT_TRUE(draws.AllUsed()) << c.name;
  }
}

TEST(NextSourceURLTest, AnEmptyHomePageGivesAnEmptyRoot) {
  const TStringList primary = SearchQueriesList({"q=OWN-DOMAIN"});
  const TStringList none(true);
  // The same list is passed as primary and secondary, so the outcome does not depend on which one
  // is drawn.
  EXPECT_EQ(NextSourceURL({primary, primary, none, none}, "", [](int low, int) { return low; }),
            "q=");
}

// A run draws its queries from the pool until it is used up: each query once, also when two
// templates build the same address, and none from a template that lacks its values.
TEST(TSearchQueryPoolTest, GivesEveryQueryOnceThenIsUsedUp) {
  // Five queries are possible: p and d with two terms each, and o once. The secondary d builds the
  // same two addresses again, and c has no competitor to fill it.
  const TStringList primary =
      SearchQueriesList({"p?q=SEARCHTERM", "o?s=OWN-DOMAIN", "d?q=SEARCHTERM"});
  const TStringList secondary = SearchQueriesList({"d?q=SEARCHTERM", "c?u=COMPETITOR-DOMAIN"});
  const TStringList noCompetitors(true);
  const TStringList terms = SearchQueriesList({"red", "blue"});
  TSearchQueryPool pool({primary, secondary, noCompetitors, terms}, "http://www.mysite.test/x");

  std::vector<std::string> given;
  // Next may return an empty address before the pool is used up, so only UsedUp ends the run; the
  // bound of 1000 keeps a pool that never finishes from hanging the test.
  for (int draw = 0; draw < 1000 && !pool.UsedUp(); ++draw) {
    std::string url = pool.Next(RandomRange);
    if (!url.empty()) given.push_back(std::move(url));
  }
  ASSERT_TRUE(pool.UsedUp());
  // The order depends on the draws, so it is evened out before comparing. A query given twice
  // would still show up as an extra entry.
  std::sort(given.begin(), given.end());
  EXPECT_EQ(given, (std::vector<std::string>{"d?q=blue", "d?q=red", "o?s=http://www.mysite.test/",
                                             "p?q=blue", "p?q=red"}));
  EXPECT_EQ(pool.Next(RandomRange), "");
}

}  // namespace
}  // namespace tuvaro::core
