/*
 * Checks the harvest of foreign site addresses from the text of a page, with no network or thread
 * involved. HarvestLinks gets the page, its address, the user's own site and the competitors, and
 * returns the addresses left once unwanted ones are dropped. The tests cover the clean-up and
 * order of the result, and then what counts as one of the unwanted domains.
 */
#include "core/search/harvest_links.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tuvaro::core {
namespace {

using ::testing::ElementsAre;

// A search-engine result page as the fake web serves it in the worker tests.
constexpr char kHarvestedResultPage[] = R"(<html><head><title>Results</title>
<link rel="stylesheet" href="http://search.test/style.css"></head><body>
<a href="/find?q=widgets&page=2">Next</a> <a href="settings.htm">Settings</a>
<div class="r"><a href="http://www.partner-b.test/widgets.htm?ref=search">Widgets B</a>
  <cite>www.partner-b.test/widgets.htm</cite></div>
<div class="r"><a href="https://www.partner-a.test">Partner A</a></div>
<div class="r"><a href="http://www.mysite.test/">My own site</a></div>
<div class="r"><a href="http://blog.rival.test/post.htm">A competitor</a></div>
<div class="r"><a href="http://www.partner-c.test/links.php?u=http://www.mysite.test/">Mentions us</a></div>
<div class="r"><a href="http://www.partner-d.test/logo.gif">Image</a></div>
<div class="r"><a href="http://www.partner-b.test/widgets.htm">Again</a></div>
<div class="r"><a href="http://www.dmoz.test/Shopping/">Directory</a></div>
<div class="r"><a href="HTTP://WWW.PARTNER-E.TEST">Partner E</a></div>
</body></html>)";

// The result is sorted by address, not by place on the page: partner-a comes second there but last
// here, as "https" sorts after "http:". Queries are cut off, which turns the two partner-b links
// into one, and names are put in lower case. The own site in partner-c's query does not drop that
// link, and the empty competitor entry drops nothing.
TEST(HarvestLinksTest, ReturnsTheOtherSitesOfAResultPageInOrder) {
  EXPECT_THAT(
      HarvestLinks(kHarvestedResultPage, "http://search.test/find?q=widgets",
                   "http://www.mysite.test/", {"http://www.rival.test/", ""}),
      ElementsAre("http://www.partner-b.test/widgets.htm", "http://www.partner-c.test/links.php",
                  "http://www.partner-e.test/", "https://www.partner-a.test/"));
}

// The addresses stand in plain text, so no link tag is needed. The first one goes because the own
// domain is a whole part of its path.
TEST(HarvestLinksTest, DropsOwnAndCompetitorDomainsAlsoInOtherSitesPaths) {
  EXPECT_THAT(HarvestLinks("http://www.x.test/about/mysite.test/ http://www.y.test/",
                           "http://search.test/", "http://mysite.test", {}),
              ElementsAre("http://www.y.test/"));
}

// A site is dropped for being the user's or a competitor's, never for a name that merely contains
// one of their domains.
TEST(HarvestLinksTest, DropsADomainOnlyAsAWholeName) {
  // A domain matches with a subdomain in front, or in a path between marks such as a slash, @ or
  // colon. A hyphen in front or a further name part behind, as in teapot-corner.test.htm, makes it
  // another name.
  const struct {
    const char* link;
    bool dropped;
  } cases[] = {
      {"http://teapot-corner.test/", true},
      {"http://www.teapot-corner.test/links.htm", true},
      {"http://shop.rival-teapots.test/", true},
      {"http://www.xn--kaffeekanne-mller-f3b.test/", true},
      {"http://KAFFEEKANNE-M\xC3\x9cLLER.test/", true},
      {"http://www.x.test/about/teapot-corner.test/", true},
      {"http://www.x.test/out/www.rival-teapots.test", true},
      {"http://www.x.test/~me@teapot-corner.test:80/", true},
      {"http://my-teapot-corner.test/", false},
      {"http://nonrival-teapots.test/", false},
      {"http://best-rival-teapots.test/", false},
      {"http://teapot-corner.test.shop.test/", false},
      {"http://www.x.test/about/my-teapot-corner.test/", false},
      {"http://www.x.test/teapot-corner.test.htm", false},
  };
  // The second name is written with a small u umlaut in UTF-8; it has to match both its xn-- form
  // and the capital letters used in the table.
  const std::vector<std::string> competitors = {"http://www.rival-teapots.test/",
                                                "http://kaffeekanne-m\xC3\xBCller.test/"};
  // Each link is harvested from a page of its own, so an empty result means that this very link
  // was dropped.
  for (const auto& c : cases) {
    const TLinkList links =
        HarvestLinks(std::string("<a href=\"") + c.link + "\">x</a>", "http://search.test/",
                     "http://teapot-corner.test/", competitors);
    EXPECT_EQ(links.empty(), c.dropped) << c.link;
  }
}

}  // namespace
}  // namespace tuvaro::core
