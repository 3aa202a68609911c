/*
 * Runs pages through two link extractors and compares the resulting lists, order included.
 * ExtractLinks gives lower-case hosts, cuts queries and fragments and drops unwanted addresses,
 * while ExtractPageLinks leaves an address spelled as the page has it. Small helpers start from an
 * empty list and return a plain vector; tests about old entries or early stopping call the
 * extractors directly, because there the list's earlier content or the stop callback matters. The
 * corpus test skips itself when the real pages are not at hand.
 */
#include "core/web/link_extraction.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "core/base/constants.h"
#include "core/text/ascii_text.h"
#include "support/page_corpus.h"

namespace tuvaro::core {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using Strings = std::vector<std::string>;

constexpr char kResultPage[] = "http://search.test/find?q=widgets";

// Starts from an empty list, so it cannot show what happens to earlier entries. The copy keeps the
// list's own order, which the matchers then compare.
Strings Harvested(const std::string& page, const std::string& pageURL = kResultPage) {
  TLinkList links;
  ExtractLinks(links, page, pageURL);
  return {links.begin(), links.end()};
}

// Takes the page address without a default, since contact links are resolved against the site
// being read rather than a result page.
Strings PageLinks(const std::string& page, const std::string& pageURL) {
  TLinkList links;
  ExtractPageLinks(links, page, pageURL);
  return {links.begin(), links.end()};
}

// The name becomes part of the test's name, so it must be unique and made of letters and digits.
// The expected addresses stand in the order of the finished list, not in that of the page.
struct LinkCase {
  std::string name;
  std::string page;
  Strings expected;
};

// Shown by the test runner in place of the bytes of the case.
void PrintTo(const LinkCase& c, std::ostream* out) { *out << c.name; }

// The table's tests are registered under the prefix Cases, so the plain tests below can use the
// same suite name without a clash.
class ExtractLinksTest : public ::testing::TestWithParam<LinkCase> {};

// ElementsAreArray compares count and order as well as content, so an extra, missing or misplaced
// address fails the case.
TEST_P(ExtractLinksTest, FindsTheAddressesOfAPage) {
  EXPECT_THAT(Harvested(GetParam().page), ElementsAreArray(GetParam().expected));
}

// The comma cases need care when changed, as a comma may end an address or belong to it. For
// pages/0,3417,en_1,00.html both the part before the first comma and the whole are expected. For
// a.htm,b.htm,c.htm the first two pieces are joined once; the third is not added to that result
// but read as a relative link of the result page. Where a full address follows the comma, the two
// stay separate. A script block is skipped if its tag has attributes and is searched if it has
// none.
INSTANTIATE_TEST_SUITE_P(
    Cases, ExtractLinksTest,
    ::testing::Values(
        LinkCase{"QuotedLinkInNormalForm",
                 "<a href=\"HTTP://WWW.Partner-A.test\">A</a>",
                 {"http://www.partner-a.test/"}},
        LinkCase{"PathKeepsItsCase",
                 "<a href='http://b.test/Deep/Page.HTML'>",
                 {"http://b.test/Deep/Page.HTML"}},
        LinkCase{"QueryAndFragmentCutOff",
                 "<a href=\"http://b.test/list.php?id=3\">x</a> http://c.test/p.htm#top",
                 {"http://b.test/list.php", "http://c.test/p.htm"}},
        LinkCase{"HttpsKeptLikeHttp",
                 "<a href=\"https://secure.test/shop/\">s</a>",
                 {"https://secure.test/shop/"}},
        LinkCase{"OtherSchemesDropped", "ftp://files.test/x.htm mailto:me@b.test", {}},
        LinkCase{"StyleSheetsImagesAndScriptsDropped",
                 "http://b.test/a.css http://b.test/p.gif http://b.test/cgi-bin/x.pl "
                 "http://b.test/run.js http://b.test/more...",
                 {}},
        LinkCase{"PortalsDropped", "http://www.google.test/ http://dmoz.test/x", {}},
        LinkCase{"TextAddressesFound",
                 "Visit http://www.partner-b.test/widgets.htm, or else.",
                 {"http://www.partner-b.test/widgets.htm"}},
        LinkCase{"DuplicatesInAnyCaseOnce",
                 "http://b.test/x.htm http://b.test/x.htm HTTP://B.TEST/x.htm",
                 {"http://b.test/x.htm"}},
        LinkCase{"ExcludedFragmentsInAnyCase",
                 "http://b.test/IMG.GIF http://WWW.GOOGLE.test/ http://b.test/CGI-BIN/x.htm",
                 {}},
        LinkCase{"SortedWithoutRegardToCase",
                 "http://c.test/ http://B.test/ http://a.test/",
                 {"http://a.test/", "http://b.test/", "http://c.test/"}},
        LinkCase{"ScriptWithAttributesSkipped",
                 "<script type=\"x\">w('http://hidden.test/')</script>http://shown.test/",
                 {"http://shown.test/"}},
        LinkCase{"ScriptWithoutAttributesKept",
                 "<script>w('http://bare.test/')</script>",
                 {"http://bare.test/"}},
        LinkCase{"UnclosedScriptCutsTheRest",
                 "http://a.test/ <script src=x>http://b.test/",
                 {"http://a.test/"}},
        LinkCase{"AddressesSeparatedByCommasAlone",
                 "http://a.test/,http://b.test/(http://c.test/)",
                 {"http://a.test/", "http://b.test/", "http://c.test/"}},
        LinkCase{
            "PathWithCommasFoundWhole",
            "<a href=\"http://www.oecd.test/pages/0,3417,en_1,00.html\">",
            {"http://www.oecd.test/pages/0", "http://www.oecd.test/pages/0,3417,en_1,00.html"}},
        LinkCase{"AJoinedAddressIsNotJoinedAgain",
                 "http://x.test/a.htm,b.htm,c.htm",
                 {"http://search.test/c.htm", "http://x.test/a.htm", "http://x.test/a.htm,b.htm"}},
        LinkCase{"Empty", "", {}}),
    [](const ::testing::TestParamInfo<LinkCase>& info) { return info.param.name; });

// next.htm replaces the last part of /dir/page.htm, whereas /about.php starts at the root of the
// host. Both take https from the page's address.
TEST(ExtractLinksTest, ResolvesRelativeLinksAgainstThePageItself) {
  EXPECT_THAT(Harvested("<a href=\"next.htm\">2</a> <a href=\"/about.php\">",
                        "https://www.partner-a.test/dir/page.htm"),
              ElementsAre("https://www.partner-a.test/about.php",
                          "https://www.partner-a.test/dir/next.htm"));
}

TEST(ExtractLinksTest, AddressesStrungTogetherStayApart) {
  // The piece has 13 characters, so the loop ends after 7693 copies, at 100009 characters. Joining
  // neighbours across the bracket would add longer addresses to the list, or make the work grow
  // with the length of the page.
  std::string page;
  while (page.size() < 100'000) page += "http://a.com(";
  EXPECT_THAT(Harvested(page), ElementsAre("http://a.com/"));
}

// Stopping leaves nothing behind: neither the old entry nor addresses found before the stop may
// remain, so a caller can't mistake a partial list for a full one.
TEST(ExtractLinksTest, EndsAndClearsTheListOnceTerminated) {
  TLinkList links{"http://old.test/"};
  int checks = 0;
  // The callback answers true on its third call. The count must still be 3 afterwards, which shows
  // that the extractor does not ask again once told to stop.
  ExtractLinks(links, "http://a.test/ http://b.test/ http://c.test/ http://d.test/", kResultPage,
               [&] { return ++checks == 3; });
  EXPECT_TRUE(links.empty());
  EXPECT_EQ(checks, 3);
}

// The old entry makes the test fail if an empty page led to a return before the list was cleared.
TEST(ExtractLinksTest, AnEmptyPageClearsTheList) {
  TLinkList links{"http://old.test/"};
  ExtractLinks(links, "", kResultPage);
  EXPECT_TRUE(links.empty());
}

// Neither the upper-case scheme nor the comma changes here, and the relative link keeps its
// brackets and plus sign. ExtractLinks would lower the host and split at the comma.
TEST(ExtractPageLinksTest, KeepsBracketsAndPlusAndIsNotNormalised) {
  EXPECT_THAT(
      PageLinks("<a href=\"Contact(us)+More.htm\"> HTTP://Other.test/a,b.htm",
                "http://www.partner-a.test/"),
      ElementsAre("HTTP://Other.test/a,b.htm", "http://www.partner-a.test/Contact(us)+More.htm"));
}

// Contact links keep their spelling, so which of an address's spellings stays shows.
TEST(ExtractPageLinksTest, TheFirstSpellingOfAnAddressStays) {
  EXPECT_THAT(
      PageLinks("http://b.test/X.htm HTTP://B.TEST/x.htm http://a.test/ http://B.test/x.HTM",
                "http://a.test/"),
      ElementsAre("http://a.test/", "http://b.test/X.htm"));
  // An entry already in the list survives a normal run and wins over the page's spelling of the
  // same address. Its place between a.test and c.test also shows that sorting ignores case, since
  // by bytes the capital H would come first.
  TLinkList links{"HTTP://B.test/x.htm"};
  ExtractPageLinks(links, "http://c.test/ http://b.test/X.htm http://a.test/", "http://a.test/");
  EXPECT_THAT(links, ElementsAre("http://a.test/", "HTTP://B.test/x.htm", "http://c.test/"));
}

// Real pages: a page said twice yields the same list as once, and nothing harvested holds an
// excluded fragment in any case.
TEST(ExtractLinksTest, CorpusPagesGiveEachAddressOnce) {
  TUVARO_SKIP_WITHOUT_PAGE_CORPUS();
  for (const auto& file : std::filesystem::directory_iterator(testing::PageCorpusFolder())) {
    const std::string name = file.path().filename().string();
    const std::string page = testing::PageCorpusFile(name);
    const Strings once = Harvested(page);
    // The line break keeps the last address of the first copy from running into the start of the
    // second.
    EXPECT_EQ(Harvested(page + "\n" + page), once) << name;
    for (const std::string& link : once) {
      // Checks the finished links rather than the page, so a fragment that appears only after
      // normalising would be caught too.
      for (std::string_view fragment : ExcludedURLFragments) {
        EXPECT_FALSE(ContainsNoCase(link, fragment)) << name << ": " << link;
      }
    }
  }
}

// Unlike a normal run, which keeps earlier entries, a stopped one drops them as well.
TEST(ExtractPageLinksTest, ClearsTheListWhenTerminated) {
  TLinkList links{"http://old.test/"};
  ExtractPageLinks(links, "http://a.test/", "http://a.test/", [] { return true; });
  EXPECT_TRUE(links.empty());
}

}  // namespace
}  // namespace tuvaro::core
