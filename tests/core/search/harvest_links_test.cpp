#include "core/search/harvest_links.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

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

TEST(HarvestLinksTest, ReturnsTheOtherSitesOfAResultPageInOrder) {
  EXPECT_THAT(
      HarvestLinks(kHarvestedResultPage, "http://search.test/find?q=widgets",
                   "http://www.mysite.test/", {"http://www.rival.test/", ""}),
      ElementsAre("http://www.partner-b.test/widgets.htm", "http://www.partner-c.test/links.php",
                  "http://www.partner-e.test/", "https://www.partner-a.test/"));
}

TEST(HarvestLinksTest, DropsOwnAndCompetitorDomainsAlsoInOtherSitesPaths) {
  EXPECT_THAT(HarvestLinks("http://www.x.test/about/mysite.test/ http://www.y.test/",
                           "http://search.test/", "http://mysite.test", {}),
              ElementsAre("http://www.y.test/"));
}

}  // namespace
}  // namespace tuvaro::core
