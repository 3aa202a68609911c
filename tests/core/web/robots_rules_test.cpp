#include "core/web/robots_rules.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

namespace tuvaro::core {
namespace {

using Paths = std::vector<std::string>;

struct RobotsCase {
  std::string name;
  std::string text;
  Paths expected;
};

// Shown by the test runner in place of the bytes of the case.
void PrintTo(const RobotsCase& c, std::ostream* out) { *out << c.name; }

class ParseRobotsTxtTest : public ::testing::TestWithParam<RobotsCase> {};

TEST_P(ParseRobotsTxtTest, ReadsTheDisallowedPathsForAllRobots) {
  EXPECT_EQ(ParseRobotsTxt(GetParam().text), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ParseRobotsTxtTest,
    ::testing::Values(
        RobotsCase{"SectionForAll",
                   "User-agent: *\r\nDisallow: /private\r\nDisallow: /tmp/\r\n",
                   {"/private", "/tmp/"}},
        RobotsCase{"OtherRobotsOnly", "User-agent: BadBot\nDisallow: /\n", {}},
        RobotsCase{"SectionClosedByAnotherAgent",
                   "User-agent: *\nDisallow: /a\nUser-agent: BadBot\nDisallow: /b\n",
                   {"/a"}},
        RobotsCase{"StarRightAfterTheColon", "USER-AGENT:*\nDISALLOW:/c # private\n", {"/c"}},
        RobotsCase{"EmptyPathAllowsAll", "User-agent: *\nDisallow:\nDisallow:   \n", {}},
        RobotsCase{"CommentsAndBlankLinesSkipped",
                   "# robots\n\nUser-agent: *\n# Disallow: /x\nDisallow: /y\n",
                   {"/y"}},
        RobotsCase{"CarriageReturnsOnly", "User-agent: *\rDisallow: /cr\r", {"/cr"}},
        RobotsCase{"StarTooFarRight", "User-agent:   *\nDisallow: /z\n", {}},
        RobotsCase{"Empty", "", {}}),
    [](const ::testing::TestParamInfo<RobotsCase>& info) { return info.param.name; });

TEST(ParseRobotsTxtTest, StopsWhenTerminated) {
  EXPECT_EQ(ParseRobotsTxt("User-agent: *\nDisallow: /a\n", [] { return true; }), Paths{});
}

TEST(RobotsRulesTest, BarsPathPrefixesOfTheirOwnSiteOnly) {
  TRobotsRules rules;
  rules.SetRules("http://www.partner-a.test/", {"/private", "/cgi/"});

  EXPECT_TRUE(rules.Knows("HTTP://WWW.Partner-A.test/anything"));
  EXPECT_FALSE(rules.Knows("https://www.partner-a.test/"));
  EXPECT_FALSE(rules.IsAllowed("http://www.partner-a.test/private"));
  EXPECT_FALSE(rules.IsAllowed("http://WWW.PARTNER-A.TEST/private/contact.htm"));
  EXPECT_FALSE(rules.IsAllowed("http://www.partner-a.test/privately.htm"));
  EXPECT_TRUE(rules.IsAllowed("http://www.partner-a.test/about/private"));
  EXPECT_TRUE(rules.IsAllowed("http://www.partner-a.test/Private"));
  EXPECT_TRUE(rules.IsAllowed("http://www.partner-a.test/cgi"));
  // Rules of one host say nothing about another host or scheme of the same domain.
  EXPECT_TRUE(rules.IsAllowed("http://shop.partner-a.test/private"));
  EXPECT_TRUE(rules.IsAllowed("https://www.partner-a.test/private"));
}

TEST(RobotsRulesTest, DisallowingTheRootBarsTheWholeSite) {
  TRobotsRules rules;
  rules.SetRules("https://b.test", {"/"});
  EXPECT_FALSE(rules.IsAllowed("https://b.test"));
  EXPECT_FALSE(rules.IsAllowed("https://b.test/contact.htm"));
}

}  // namespace
}  // namespace tuvaro::core
