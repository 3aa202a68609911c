/*
 * Checks the routines that pull single facts out of a page's HTML: the text of an element, the
 * title, the content of a META tag and the list of keywords. Each table gives small pages with the
 * exact result, including unclosed tags, missing attributes and empty input. Two further tests
 * read pages of the corpus and are skipped where it is absent.
 */
#include "core/web/html_extraction.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/page_corpus.h"

namespace tuvaro::core {
namespace {

using Strings = std::vector<std::string>;

using testing::PageCorpusFile;

// The tag name matches in either case, and blanks around the content stay. A start tag without its
// end tag gives "", not the rest of the page.
TEST(GetTagContentTest, TakesTheTextBetweenTheFirstStartAndEndTag) {
  struct Case {
    std::string html;
    bool decode;
    std::string expected;
  };
  // In the row of broken starts, each '<' must begin a new match, or the whole "<TiTlE" after
  // "<titl" would be missed. The same holds at the end: "</titl" fails and stays in the text, then
  // "</tItLe" ends it. Decoding turns only the "&lt;" into '<', which gives "x<</titl".
  const Case cases[] = {
      {"<html><TITLE lang=en> A &amp; B </title>", true, " A & B "},
      {"<title>A &amp; B</title>", false, "A &amp; B"},
      {"<title>x</title><title>y</title>", true, "x"},
      // The first "<title" of the page counts, even in a comment, and only a whole one.
      {"<!-- <title>old</title> --><title>new</title>", true, "old"},
      {"<t<ti<tit<titl<TiTlE>x&lt;</titl</tItLe>", true, "x<</titl"},
      {"<title></title>", true, ""},
      {"<title>never closed", true, ""},
      {"<title", true, ""},
      {"no title", true, ""},
      {"", true, ""},
  };
  for (const Case& c : cases) EXPECT_EQ(GetTagContent(c.html, "title", c.decode), c.expected);
}

TEST(GetHTMLTitleTest, ReadsCorpusTitles) {
  TUVARO_SKIP_WITHOUT_PAGE_CORPUS();
  // The dash is expected as U+2013 in UTF-8, the bytes E2 80 93.
  EXPECT_EQ(GetHTMLTitle(PageCorpusFile("title-en-dash.html")),
            "Lorem ipsum dolor sit amet \xE2\x80\x93 My website");
  EXPECT_EQ(GetHTMLTitle(PageCorpusFile("003-metadata-preferred.html")), "Title Element");
}

TEST(GetMetaContentTest, FindsContentByNameOrHttpEquiv) {
  struct Case {
    std::string name;
    std::string html;
    std::string expected;
  };
  // The order of the attributes does not matter, and the contents of several matching tags are
  // joined by a blank: "a,b" and "c" give "a,b c". A missing tag, a tag without CONTENT and a
  // blank content all give "", so a caller cannot tell them apart here.
  const Case cases[] = {
      {"keywords", "<meta name=keywords content=a,b>", "a,b"},
      {"keywords", "<META NAME=\"keywords\" CONTENT=\"a,b\">", "a,b"},
      {"keywords", "<Meta Name = 'keywords'\n Content = 'a, b' >", "a, b"},
      {"keywords", "<meta content=\"a b\" name=\"keywords\">", "a b"},
      {"keywords", "<meta name=keywords content=a,b><meta name='keywords' content=\"c\">", "a,b c"},
      {"keywords", "<meta name=keywords content=\"x>y\">", "x>y"},         // '>' inside quotes
      {"keywords", "<meta name=keywords content=\"unclosed", "unclosed"},  // to the end
      {"keywords", "<meta name=keywords content= \"  \">", ""},
      {"keywords", "<meta name=description content=x>", ""},
      {"keywords", "<meta name=keywords>", ""},  // no CONTENT
      {"keywords", "<meta n=x>", ""},            // shorter than 12
      {"refresh", "<meta http-equiv=\"refresh\" content=\"5; url=/\">", "5; url=/"},
  };
  for (const Case& c : cases) EXPECT_EQ(GetMetaContent(c.name, c.html), c.expected) << c.html;
}

TEST(GetMetaContentTest, ReadsACorpusDescription) {
  TUVARO_SKIP_WITHOUT_PAGE_CORPUS();
  EXPECT_EQ(GetMetaContent("description", PageCorpusFile("ars-1.html")),
            "Two-year-old bug exposes thousands of servers to crippling attack.");
}

TEST(GetMetaKeywordListTest, SplitsSortsAndDropsDuplicates) {
  struct Case {
    // Goes between double quotes in the page built below, so a row must not hold a '"' itself.
    std::string content;
    Strings expected;
  };
  // Fields lose their outer blanks and entities are decoded. "green   tea" gives the fields
  // "green" and "tea" and the phrase "green tea" with its blanks collapsed; the phrase is sorted
  // in among the fields, not put at the end.
  const Case cases[] = {
      // Comma-separated keywords are offered as written, each once, and never joined.
      {"x,y", {"x", "y"}},
      {"d, c,b ,a", {"a", "b", "c", "d"}},
      {"green tea, tea shop, green tea", {"green tea", "tea shop"}},
      {"caf&eacute;,tea", {"caf\xC3\xA9", "tea"}},
      // Without commas blanks delimit, and a short text is offered as one phrase too.
      {"b A a", {"A", "b", "b A a"}},  // "a" repeats "A"
      {"green   tea", {"green", "green tea", "tea"}},
      {"one", {"one"}},  // the whole text repeats the single field
  };
  for (const Case& c : cases) {
    const auto list = GetMetaKeywordList("<meta name=\"keywords\" content=\"" + c.content + "\">");
    // ASSERT rather than EXPECT, as the next line dereferences the optional; a failure here also
    // leaves the remaining rows unchecked.
    ASSERT_TRUE(list.has_value()) << c.content;
    EXPECT_EQ(*list, c.expected) << c.content;
  }
  // Without a keywords META there is no list at all, which differs from a list without entries.
  EXPECT_FALSE(GetMetaKeywordList("<meta name=description content=x>").has_value());
}

}  // namespace
}  // namespace tuvaro::core
