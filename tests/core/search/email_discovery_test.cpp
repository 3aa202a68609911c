#include "core/search/email_discovery.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "core/web/url_rules.h"
#include "support/fake_site.h"

namespace tuvaro::core {
namespace {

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
        // A domain of an internationalised name is kept as written, and so is a local part
        // outside ASCII (RFC 6531), which sending offers only to servers that take UTF-8.
        AddressCase{"InternationalisedDomains",
                    "post@müller-fotos.test иван@пример.рф info@пример.рф "
                    "<a href=\"mailto:post@m%C3%BCller-fotos.test\">x</a> a@b\xE2\x80\xAE.test",
                    "post@müller-fotos.test,иван@пример.рф,info@пример.рф"},
        // Letters, digits and marks reach on beyond ASCII; signs, blanks and quote marks do not.
        AddressCase{"InternationalisedMailboxes",
                    "<a href=\"mailto:%D0%B8%D0%B2%D0%B0%D0%BD@%D0%BF%D1%80%D0%B8%D0%BC%D0%B5%D1%80"
                    ".test\">Иван</a> Пишите:\u00A0ольга@пример.test — ответим. "
                    "«γιάννης@παράδειγμα.test» 山田@例え.test。",
                    "иван@пример.test,ольга@пример.test,γιάννης@παράδειγμα.test,山田@例え.test"},
        // Every escape of a mailto link is decoded before the address is taken out of it, and
        // the name the link gives the address goes with it.
        AddressCase{"MailtoWithADisplayName",
                    "<a href=\"mailto:Photo%20Desk%20%3Cphotos@site.test%3E\">Write</a> "
                    "<a href='MAILTO:%22Ann%22%20%3cann%40site.test%3e?subject=Hi'>Ann</a> "
                    "photos@site.test",
                    "Photo Desk <photos@site.test>,Ann <ann@site.test>"},
        // A name that would split the list, read as an address or fill the box is left out.
        AddressCase{"MailtoNamesThatCannotStand",
                    "mailto:%22Doe,%20John%22%20%3Cj@a.test%3E "
                    "mailto:a%40b%20%3Ck@a.test%3E mailto:%20%3Cl@a.test%3E "
                    "mailto:" +
                        std::string(70, 'N') + "%20%3Cm@a.test%3E",
                    "j@a.test,k@a.test,l@a.test,m@a.test"},
        // A name is cleaned as a site's title is: the bidi controls that would make it read
        // backwards and other control characters go, line breaks become blanks.
        AddressCase{"MailtoNamesLoseHiddenControls",
                    "mailto:%E2%80%AEgpj.exe%E2%80%AC%20Desk%20%3Ca@s.test%3E "
                    "mailto:Photo%0D%0ADesk%20%3Cb@s.test%3E "
                    "mailto:%E2%81%A6Ann%E2%81%A9%20%3Cc@s.test%3E "
                    "mailto:Bo%C2%85b%20%3Cd@s.test%3E",
                    "gpj.exe Desk <a@s.test>,Photo Desk <b@s.test>,Ann <c@s.test>,Bob <d@s.test>"},
        // Every invisible format character goes too: marks, zero-width characters, a byte
        // order mark, the Arabic letter mark and tag characters could hide part of a name.
        AddressCase{"MailtoNamesLoseInvisibleCharacters",
                    "mailto:Photo%E2%80%8E%20Desk%E2%80%8F%20%3Ca@s.test%3E "
                    "mailto:ad%E2%80%8Bmin%E2%80%8D%20%3Cb@s.test%3E "
                    "mailto:%EF%BB%BFSales%D8%9C%20%3Cc@s.test%3E "
                    "mailto:Bob%F3%A0%80%81%F3%A0%81%81%20%3Cd@s.test%3E "
                    "mailto:%D7%A9%D7%9C%D7%95%D7%9D%20%3Ce@s.test%3E",
                    "Photo Desk <a@s.test>,admin <b@s.test>,Sales <c@s.test>,Bob <d@s.test>,"
                    "\xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D <e@s.test>"},
        AddressCase{"DotAtomLocalPartAndHostNameOnly",
                    "a\x7F"
                    "b@c.test [q]@w.test x..y@z.test .x@z.test j\xC3\xB6@z.test "
                    "joe@exa_mple.test ann@-x.test bob@x-.test {x}|~@y.test",
                    "jö@z.test,{x}|~@y.test"}),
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

// The crawl from a partner's page: which pages it reads, in which order, and the addresses it
// returns.
TEST(FindEmailAddressesTest, CrawlsTheSitesContactPagesUntilAnAddressOfTheSite) {
  struct TCrawlCase {
    const char* name;
    std::vector<std::pair<std::string, std::string>> pages;  // the site besides the start page
    std::string start;
    std::string startPage;
    std::string addresses;
    std::vector<std::string> fetched;
  };
  const TCrawlCase cases[] = {
      // Contact-like links are visited in alphabetical order; "prices" is not contact-like.
      {"follows contact links until an address of the site is found",
       {{"http://www.partner-a.test/contact.htm", "Mail us: team@partner-a.test"},
        {"http://www.partner-a.test/about.htm", "About us"}},
       kHome,
       "webmaster@hosting.test <a href=\"contact.htm\"> <a href=\"prices.htm\"> "
       "<a href=\"http://www.partner-a.test/about.htm\">",
       "webmaster@hosting.test,team@partner-a.test",
       {"http://www.partner-a.test/robots.txt", "http://www.partner-a.test/about.htm",
        "http://www.partner-a.test/contact.htm"}},
      {"stops at once when the page holds an address of the site",
       {},
       kHome,
       "info@partner-a.test <a href=\"contact.htm\">",
       "info@partner-a.test",
       {}},
      {"an address of the site in any spelling ends the search",
       {},
       "http://www.xn--mller-fotos-thb.test/",
       "Post: post@MÜLLER-fotos.test <a href=\"contact.htm\">",
       "post@MÜLLER-fotos.test",
       {}},
      {"a deep address first visits the site root",
       {{kHome, "<a href=\"/help.htm\">help</a>"},
        {"http://www.partner-a.test/help.htm", "help@partner-a.test"}},
       "http://www.partner-a.test/deep/page.htm",
       "<a href=\"contact.htm\">",
       "help@partner-a.test",
       {"http://www.partner-a.test/robots.txt", kHome, "http://www.partner-a.test/help.htm"}},
      {"never leaves the site's registrable domain",
       {{"https://shop.partner-a.test/contact.htm", "shop@partner-a.test"}},
       kHome,
       "<a href=\"http://evil.test/partner-a.test/contact.htm\"> "
       "<a href=\"http://www.partner-a.test.evil.test/contact.htm\"> "
       "<a href=\"https://shop.partner-a.test/contact.htm\">",
       "shop@partner-a.test",
       {"https://shop.partner-a.test/robots.txt", "https://shop.partner-a.test/contact.htm"}},
      {"honours the robots rules of each host",
       {{"http://www.partner-a.test/robots.txt", "User-agent: *\nDisallow: /private\n"},
        {"http://www.partner-a.test/private/contact.htm", "secret@partner-a.test"},
        {"http://www.partner-a.test/public/private-contact.htm", "open@hosting.test"}},
       kHome,
       "<a href=\"/private/contact.htm\"> <a href=\"/public/private-contact.htm\">",
       "open@hosting.test",
       {"http://www.partner-a.test/robots.txt",
        "http://www.partner-a.test/public/private-contact.htm"}},
      {"visits each page once and ends when none is left",
       {{"http://www.partner-a.test/contact.htm", "<a href=\"index.htm\"> a@other.test"},
        {"http://www.partner-a.test/index.htm", "<a href=\"contact.htm\"> b@other.test"}},
       kHome,
       "<a href=\"contact.htm\">",
       "a@other.test,b@other.test",
       {"http://www.partner-a.test/robots.txt", "http://www.partner-a.test/contact.htm",
        "http://www.partner-a.test/index.htm"}},
  };
  for (const TCrawlCase& c : cases) {
    SCOPED_TRACE(c.name);
    FakeSite site;
    for (const auto& [url, page] : c.pages) site.Set(url, page);
    TRobotsRules robots;
    EXPECT_EQ(FindEmailAddresses(c.start, c.startPage, c.start, GetDomainName(c.start), robots,
                                 site.Fetcher()),
              c.addresses);
    EXPECT_EQ(site.Fetched(), c.fetched);
  }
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
