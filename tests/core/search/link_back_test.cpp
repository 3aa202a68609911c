/*
 * Checks whether a page counts as linking back to a given domain, one small page per case. Each
 * case carries its HTML and the expected answer, and a single test body runs them all against the
 * same partner address and domain. The cases mark the border between real links and mere mentions
 * of the domain.
 */
#include "core/search/link_back.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace tuvaro::core {
namespace {

struct LinkBackCase {
  // Also becomes part of the test's name, so it must be unique and made of letters, digits or
  // underscores.
  std::string name;
  std::string page;
  bool linksBack;
};

// Shown by the test runner in place of the bytes of the case.
void PrintTo(const LinkBackCase& c, std::ostream* out) { *out << c.name; }

class PageLinksToDomainTest : public ::testing::TestWithParam<LinkBackCase> {};

TEST_P(PageLinksToDomainTest, CountsRealLinksToTheSiteOnly) {
  EXPECT_EQ(PageLinksToDomain(GetParam().page, "http://www.partner-a.test/links/", "mysite.test"),
            GetParam().linksBack);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PageLinksToDomainTest,
    ::testing::Values(
        LinkBackCase{"QuotedLink", "<a href=\"http://www.mysite.test/\">My site</a>", true},
        LinkBackCase{"AnyLetterCase", "<A HREF='HTTPS://WWW.MYSITE.TEST/widgets.htm'>x</A>", true},
        LinkBackCase{"UnquotedWithBlanksAroundEquals",
                     "<a class=x href = http://shop.mysite.test/a>x</a>", true},
        LinkBackCase{"AreaOfAnImageMap", "<area shape=rect href=\"http://mysite.test\">", true},
        LinkBackCase{"AreaInMixedCase", "<ArEa HrEf=http://mysite.test/>", true},
        LinkBackCase{"HrefOnlyInAnotherAttributesValue",
                     "<a title=\"href=http://mysite.test/\">x</a>", false},
        LinkBackCase{"DomainInTextOnly", "<p>We like www.mysite.test a lot</p>", false},
        LinkBackCase{"DomainInAnotherSitesAddress",
                     "<a href=\"http://evil.test/?u=mysite.test\">x</a>"
                     "<a href=\"http://www.mysite.test.evil.test/\">y</a>",
                     false},
        LinkBackCase{"DomainInAScript",
                     "<script>document.write('<a href=\"http://mysite.test\">')</script>", false},
        LinkBackCase{"RelativeLinkStaysOnThePartnersSite", "<a href=\"/mysite.test\">x</a>", false},
        LinkBackCase{"ImageSourceIsNoLink", "<img src=\"http://www.mysite.test/logo.png\">", false},
        LinkBackCase{"AfterACommentWithAnApostrophe",
                     "<p><!-- don't --><a href=\"http://www.mysite.test/\">x</a></p>", true},
        LinkBackCase{"Empty", "", false}),
    [](const ::testing::TestParamInfo<LinkBackCase>& info) { return info.param.name; });

}  // namespace
}  // namespace tuvaro::core
