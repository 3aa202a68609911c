#include "core/search/email_discovery.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "core/web/url_rules.h"
#include "support/fake_site.h"

namespace tuvaro::core {
namespace {

using ::testing::ElementsAre;

struct AddressCase {
  std::string name;
  std::string page;
  std::string expected;
};

// Shown by the test runner in place of the bytes of the case.
void PrintTo(const AddressCase& c, std::ostream* out) { *out << c.name; }

class CollectEmailAddressesTest : public ::testing::TestWithParam<AddressCase> {};

TEST_P(CollectEmailAddressesTest, FindsTheAddressesOfAPage) {
  std::string addresses;
  CollectEmailAddresses(GetParam().page, addresses);
  EXPECT_EQ(addresses, GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CollectEmailAddressesTest,
    ::testing::Values(
        AddressCase{"Plain",
                    "Write to <a href=\"mailto:info@partner-a.test\">info@partner-a.test</a>.",
                    "info@partner-a.test"},
        AddressCase{"NumericEntity", "sales&#64;partner-a.test", "sales@partner-a.test"},
        AddressCase{"HexAndNamedEntities", "a&#X40;b.test c&commat;d.test", "a@b.test,c@d.test"},
        AddressCase{"PercentEncoded", "mailto:x%40y.test?subject=Hi%20there", "x@y.test"},
        AddressCase{"InOrderEachOnce", "b@z.test a@z.test B@Z.TEST b@z.test", "b@z.test,a@z.test"},
        AddressCase{"SentenceDotDropped", "Mail joe@partner-a.test.", "joe@partner-a.test"},
        AddressCase{"PlaceholderSkipped", "you@EXAMPLE.com real@partner-a.test",
                    "real@partner-a.test"},
        AddressCase{"ReservedDomainsSkipped",
                    "name@example.com info@mail.example.org a@EXAMPLE.NET b@shop.example "
                    "c@x.invalid d@localhost e@site.localhost real@partner-a.test",
                    "real@partner-a.test"},
        AddressCase{"NamesThatOnlyLookReservedKept",
                    "a@myexample.com b@example.com.partner-a.test c@example.co d@invalid.test",
                    "a@myexample.com,b@example.com.partner-a.test,c@example.co,d@invalid.test"},
        AddressCase{"ImplausibleSkipped", "a@b.c x@@y.test @ name@host", ""},
        AddressCase{"BracketsAndEntitiesEndAnAddress", "&lt;joe@a.test&gt; (ann@b.test)",
                    "joe@a.test,ann@b.test"},
        // A domain of an internationalised name is kept as written; a local part outside ASCII
        // reaches only servers that take UTF-8 and is left out.
        AddressCase{"InternationalisedDomains",
                    "post@müller-fotos.test иван@пример.рф info@пример.рф "
                    "<a href=\"mailto:post@m%C3%BCller-fotos.test\">x</a> a@b\xE2\x80\xAE.test",
                    "post@müller-fotos.test,info@пример.рф"},
        // Every escape of a mailto link is decoded before the address is taken out of it.
        AddressCase{"MailtoWithADisplayName",
                    "<a href=\"mailto:Photo%20Desk%20%3Cphotos@site.test%3E\">Write</a> "
                    "<a href='MAILTO:%22Ann%22%20%3cann%40site.test%3e?subject=Hi'>Ann</a>",
                    "photos@site.test,ann@site.test"},
        AddressCase{"DotAtomLocalPartAndHostNameOnly",
                    "a\x7F"
                    "b@c.test [q]@w.test x..y@z.test .x@z.test j\xC3\xB6@z.test "
                    "joe@exa_mple.test ann@-x.test bob@x-.test {x}|~@y.test",
                    "{x}|~@y.test"}),
    [](const ::testing::TestParamInfo<AddressCase>& info) { return info.param.name; });

TEST(CollectEmailAddressesTest, NeverRepeatsAnAddressAlreadyListed) {
  std::string addresses = "joe@a.test";
  CollectEmailAddresses("joe@a.test ann@a.test", addresses);
  EXPECT_EQ(addresses, "joe@a.test,ann@a.test");
  // "ann@a.test" is part of "joann@a.test" but is another address.
  CollectEmailAddresses("joann@a.test", addresses);
  EXPECT_EQ(addresses, "joe@a.test,ann@a.test,joann@a.test");
}

// A page of one long run of address bytes stays a single candidate, however many '@' it holds.
TEST(CollectEmailAddressesTest, ReadsALongRunOfAtSignsOnce) {
  std::string addresses;
  CollectEmailAddresses(std::string(400000, '@') + " joe@a.test", addresses);
  EXPECT_EQ(addresses, "joe@a.test");
}

using testing::FakeSite;

constexpr char kHome[] = "http://www.partner-a.test/";
constexpr char kDomain[] = "partner-a.test";

std::string Search(FakeSite& site, const std::string& url, const std::string& page,
                   TRobotsRules& robots) {
  return FindEmailAddresses(url, page, url, kDomain, robots, site.Fetcher());
}

TEST(FindEmailAddressesTest, FollowsContactLinksUntilAnAddressOfTheSiteIsFound) {
  FakeSite site;
  site.Set("http://www.partner-a.test/contact.htm", "Mail us: team@partner-a.test");
  site.Set("http://www.partner-a.test/about.htm", "About us");
  TRobotsRules robots;

  const std::string addresses =
      Search(site, kHome,
             "webmaster@hosting.test <a href=\"contact.htm\"> <a href=\"prices.htm\"> "
             "<a href=\"http://www.partner-a.test/about.htm\">",
             robots);

  EXPECT_EQ(addresses, "webmaster@hosting.test,team@partner-a.test");
  // Contact-like links are visited in alphabetical order; "prices" is not contact-like.
  EXPECT_THAT(site.Fetched(), ElementsAre("http://www.partner-a.test/robots.txt",
                                          "http://www.partner-a.test/about.htm",
                                          "http://www.partner-a.test/contact.htm"));
}

TEST(FindEmailAddressesTest, StopsAtOnceWhenThePageHoldsAnAddressOfTheSite) {
  FakeSite site;
  TRobotsRules robots;
  EXPECT_EQ(Search(site, kHome, "info@partner-a.test <a href=\"contact.htm\">", robots),
            "info@partner-a.test");
  EXPECT_TRUE(site.Fetched().empty());
}

TEST(FindEmailAddressesTest, AnAddressOfTheSiteInAnySpellingEndsTheSearch) {
  FakeSite site;
  TRobotsRules robots;
  const std::string url = "http://www.xn--mller-fotos-thb.test/";
  EXPECT_EQ(FindEmailAddresses(url, "Post: post@MÜLLER-fotos.test <a href=\"contact.htm\">", url,
                               GetDomainName(url), robots, site.Fetcher()),
            "post@MÜLLER-fotos.test");
  EXPECT_TRUE(site.Fetched().empty());
}

TEST(FindEmailAddressesTest, ADeepAddressFirstVisitsTheSiteRoot) {
  FakeSite site;
  site.Set(kHome, "<a href=\"/help.htm\">help</a>");
  site.Set("http://www.partner-a.test/help.htm", "help@partner-a.test");
  TRobotsRules robots;

  EXPECT_EQ(
      Search(site, "http://www.partner-a.test/deep/page.htm", "<a href=\"contact.htm\">", robots),
      "help@partner-a.test");
  EXPECT_THAT(site.Fetched(), ElementsAre("http://www.partner-a.test/robots.txt", kHome,
                                          "http://www.partner-a.test/help.htm"));
}

TEST(FindEmailAddressesTest, NeverLeavesTheSitesRegistrableDomain) {
  FakeSite site;
  site.Set("https://shop.partner-a.test/contact.htm", "shop@partner-a.test");
  TRobotsRules robots;

  const std::string addresses =
      Search(site, kHome,
             "<a href=\"http://evil.test/partner-a.test/contact.htm\"> "
             "<a href=\"http://www.partner-a.test.evil.test/contact.htm\"> "
             "<a href=\"https://shop.partner-a.test/contact.htm\">",
             robots);

  EXPECT_EQ(addresses, "shop@partner-a.test");
  EXPECT_THAT(site.Fetched(), ElementsAre("https://shop.partner-a.test/robots.txt",
                                          "https://shop.partner-a.test/contact.htm"));
}

TEST(FindEmailAddressesTest, HonoursTheRobotsRulesOfEachHost) {
  FakeSite site;
  site.Set("http://www.partner-a.test/robots.txt", "User-agent: *\nDisallow: /private\n");
  site.Set("http://www.partner-a.test/private/contact.htm", "secret@partner-a.test");
  site.Set("http://www.partner-a.test/public/private-contact.htm", "open@hosting.test");
  TRobotsRules robots;

  EXPECT_EQ(
      Search(site, kHome,
             "<a href=\"/private/contact.htm\"> <a href=\"/public/private-contact.htm\">", robots),
      "open@hosting.test");
  EXPECT_THAT(site.Fetched(), ElementsAre("http://www.partner-a.test/robots.txt",
                                          "http://www.partner-a.test/public/private-contact.htm"));
}

TEST(FindEmailAddressesTest, VisitsEachPageOnceAndEndsWhenNoneIsLeft) {
  FakeSite site;
  site.Set("http://www.partner-a.test/contact.htm", "<a href=\"index.htm\"> a@other.test");
  site.Set("http://www.partner-a.test/index.htm", "<a href=\"contact.htm\"> b@other.test");
  TRobotsRules robots;

  EXPECT_EQ(Search(site, kHome, "<a href=\"contact.htm\">", robots), "a@other.test,b@other.test");
  EXPECT_THAT(site.Fetched(), ElementsAre("http://www.partner-a.test/robots.txt",
                                          "http://www.partner-a.test/contact.htm",
                                          "http://www.partner-a.test/index.htm"));
}

TEST(FindEmailAddressesTest, EndsQuietlyWhenTerminated) {
  FakeSite site;
  TRobotsRules robots;
  EXPECT_EQ(FindEmailAddresses(kHome, "joe@partner-a.test", kHome, kDomain, robots, site.Fetcher(),
                               [] { return true; }),
            "");
}

// A site whose pages are endless contact-like links on ever new hosts of its domain: the crawl
// reads at most its page limit, and the robots.txt only of the hosts it visits, each once.
TEST(FindEmailAddressesTest, ReadsAtMostItsPageLimitAndEachHostsRobotsOnce) {
  FakeSite site;
  std::string links;
  for (int link = 0; link < 3000; ++link) {
    links += "<a href=\"http://h" + std::to_string(link % 40) + ".partner-a.test/contact-" +
             std::to_string(link) + ".htm\">c</a>";
  }
  TRobotsRules robots;

  Search(site, kHome, links, robots);

  std::vector<std::string> pages;
  std::set<std::string> robotsHosts;
  std::vector<std::string> robotsRead;
  for (const std::string& url : site.Fetched()) {
    if (url.ends_with("/robots.txt")) {
      robotsRead.push_back(url);
    } else {
      pages.push_back(url);
      robotsHosts.insert(url.substr(0, url.find('/', 7)) + "/robots.txt");
    }
  }
  EXPECT_EQ(pages.size(), static_cast<size_t>(kContactPagesPerSite));
  std::sort(robotsRead.begin(), robotsRead.end());
  EXPECT_EQ(robotsRead, std::vector<std::string>(robotsHosts.begin(), robotsHosts.end()));
}

}  // namespace
}  // namespace tuvaro::core
