#include "core/web/url_rules.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>

#include "core/base/assertion.h"
#include "core/search/email_discovery.h"
#include "core/search/link_back.h"
#include "core/web/url_resolution.h"
#include "support/fake_site.h"

namespace tuvaro::core {
namespace {

using Cases = std::vector<std::pair<std::string, std::string>>;

TEST(GetRootURLTest, Cases) {
  const Cases withScheme = {
      {"HTTP://WWW.EXAMPLE.COM:8080/Path/Page.htm", "http://www.example.com/"},
      {"https://Shop.Example.com/a?b", "https://shop.example.com/"},
      {"http://example.com", "http://example.com/"},
      {"ftp://example.com/x", "ftp://example.com/x"},
      {"www.example.com/x", "www.example.com/x"},
      {" http://example.com/x\t", "http://example.com/"},
  };
  for (const auto& [url, root] : withScheme) EXPECT_EQ(GetRootURL(url, true), root) << url;
  EXPECT_EQ(GetRootURL("HTTP://WWW.EXAMPLE.COM:8080/Path", false), "www.example.com/");
  EXPECT_THROW(GetRootURL("", true), EAssertionFailed);
}

TEST(GetDomainNameTest, RegistrableDomainAcrossSuffixKinds) {
  const Cases cases = {
      // One-label suffixes; scheme, port, path and letter case never matter.
      {"www.example.com", "example.com"},
      {"www.company.com", "company.com"},
      {"HTTPS://Shop.Example.COM:8443/Page?x=1", "example.com"},
      {"http://www.partner-a.test/links.htm", "partner-a.test"},
      // Multi-level suffixes.
      {"www.example.co.uk", "example.co.uk"},
      {"x.org.uk", "x.org.uk"},
      {"a.b.shop.com.au", "shop.com.au"},
      // A wildcard rule (*.ck) and its exception (!www.ck).
      {"a.b.ck", "a.b.ck"},
      {"www.ck", "www.ck"},
      // Bare public suffixes and single labels stay whole.
      {"co.uk", "co.uk"},
      {"http://com/", "com"},
      {"localhost", "localhost"},
      // IP addresses stay whole.
      {"192.168.0.1:8080", "192.168.0.1"},
      {"http://10.1.2.3/index.htm", "10.1.2.3"},
      {"http://[::1]:8080/x", "[::1]"},
      {"http:///nohost", ""},
      {"http://www.example.com \r\n", "example.com"},
  };
  for (const auto& [url, domain] : cases) EXPECT_EQ(GetDomainName(url), domain) << url;
  EXPECT_THROW(GetDomainName(""), EAssertionFailed);
}

TEST(NamesDomainTest, TheHostOrAWholeNameInThePathNamesADomain) {
  const struct {
    const char* url;
    const char* domain;
    bool named;
  } cases[] = {
      {"http://pots.com/", "pots.com", true},
      {"HTTP://WWW.Pots.COM./x", "pots.com", true},
      {"https://a.b.pots.com:8080/", "pots.com", true},
      {"http://www.xn--mller-kva.test/", "xn--mller-kva.test", true},
      {"http://www.m\xC3\xBCller.test/", "xn--mller-kva.test", true},
      {"http://www.m%C3%BCller.test/", "xn--mller-kva.test", true},
      {"http://x.test/go?u=http://www.pots.com/&r=1", "pots.com", true},
      {"http://x.test/go?site=pots.com", "pots.com", true},
      {"http://x.test/a/pots.com:80/", "pots.com", true},
      {"http://x.test/a\\pots.com", "pots.com", true},
      {"http://x.test/~me@Pots.Com#top", "pots.com", true},
      {"http://pots.com:99999/", "pots.com", true},
      {"http://teapots.com/", "pots.com", false},
      {"http://my-pots.com/", "pots.com", false},
      {"http://pots.com.shop.test/", "pots.com", false},
      {"http://pots.community/", "pots.com", false},
      {"http://x.test/teapots.com/", "pots.com", false},
      {"http://x.test/pots.com.htm", "pots.com", false},
      {"http://x.test/?pots.com", "pots.com", false},
      // The host a browser visits, not one a careless reader sees; a name in the path still counts.
      {"http://pots.com@evil.test/", "pots.com", false},
      {"http://evil.test\\.pots.com/", "pots.com", true},
      {"not an address", "pots.com", false},
  };
  for (const auto& c : cases) {
    const std::string domain = c.domain;
    EXPECT_EQ(NamesDomain(c.url, {&domain, 1}), c.named) << c.url;
  }
}

// The rules read an address's host as the fetch does (ParseWebURL): a site is compared, excluded
// and stored under the host the program would connect to, or under none when no browser would go.
TEST(SiteRulesTest, TheHostIsReadAsTheFetchReadsIt) {
  const struct {
    const char* url;
    const char* domain;  // empty: no site
    const char* normal;
  } cases[] = {
      {"http://0x7F.0.0.1/A", "127.0.0.1", "http://127.0.0.1/A"},
      {"http://0177.0.0.1/", "127.0.0.1", "http://127.0.0.1/"},
      {"http://2130706433:8080/", "127.0.0.1", "http://127.0.0.1:8080/"},
      {"http://[0:0::1]/", "[::1]", "http://[::1]/"},
      {"HTTP:\\\\Evil.test\\mysite.com/", "evil.test", "http://evil.test/mysite.com/"},
      {"https:/\\www.Evil.test/", "evil.test", "https://www.evil.test/"},
      {"http://www.mysite%2Ecom/", "mysite.com", "http://www.mysite.com/"},
      {"http:mysite.com/", "", ""},
      {"http:///mysite.com/", "", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(GetDomainName(c.url), c.domain) << c.url;
    EXPECT_EQ(NormalizeURL(c.url), c.normal) << c.url;
    if (*c.domain == '\0') {
      EXPECT_FALSE(IsValidURL(c.url)) << c.url;
      continue;
    }
    const std::optional<TWebURL> fetched = ParseWebURL(c.url);
    ASSERT_TRUE(fetched) << c.url;
    EXPECT_EQ(GetDomainName(fetched->host), c.domain) << c.url;
  }
}

// A host no browser goes to is never a valid site address, though it keeps the domain it was
// always compared by.
TEST(SiteRulesTest, AHostNoBrowserReadsIsNoValidSite) {
  for (const char* url :
       {"http://evil.test%2F.mysite.com/", "http://www.a>b.test/", "http://1.2.3.456/",
        "http://www.x^y.test/", "http://mysite.com%00.evil.test/"}) {
    EXPECT_FALSE(IsValidURL(url)) << url;
    EXPECT_FALSE(ParseWebURL(url)) << url;
  }
}

TEST(GetURLFileNameTest, Cases) {
  const Cases cases = {
      {"http://example.com/dir/page.php?id=1", "page.php?id=1"},
      {"https://example.com/dir/", ""},
      {"http://example.com", "/"},
  };
  for (const auto& [url, name] : cases) EXPECT_EQ(GetURLFileName(url), name) << url;
}

TEST(NormalizeURLTest, Cases) {
  const Cases cases = {
      {"HTTP://WWW.EXAMPLE.COM", "http://www.example.com/"},
      {"http://Example.com:80/A/B.htm?Q=1#F", "http://example.com/A/B.htm?Q=1#F"},
      {"http://example.com:8080/x", "http://example.com:8080/x"},
      {"http://example.com:abc/x", "http://example.com/x"},
      {"HTTPS://Example.com:443/Path", "https://example.com/Path"},
      {"https://example.com:80/", "https://example.com:80/"},
      {"www.Example.com/X", "www.Example.com/X"},
      {"ftp://Example.com/", "ftp://Example.com/"},
      {"http://[::1]:80/x", "http://[::1]/x"},
      {"http://[::1]:8080", "http://[::1]:8080/"},
      {"http://[FE80::1]/", "http://[fe80::1]/"},
      {"\thttp://Example.com/x ", "http://example.com/x"},
  };
  for (const auto& [url, normal] : cases) EXPECT_EQ(NormalizeURL(url), normal) << url;
}

// Addresses that name one host to a browser and seemed to name another to a careless reader.
struct HostCase {
  std::string name;
  std::string url;
  std::string host;  // empty: the address is invalid
  std::string domain;
  std::string normal;
  std::string root;
};

// Shown by the test runner in place of the bytes of the case.
void PrintTo(const HostCase& c, std::ostream* out) { *out << c.name; }

constexpr char kMySite[] = "mysite.com";

class HostTest : public ::testing::TestWithParam<HostCase> {};

TEST_P(HostTest, EveryRuleFindsTheHostABrowserVisits) {
  const HostCase& c = GetParam();
  const TAuthority authority = ReadAuthority(std::string_view(c.url).substr(c.url.find("://") + 3));
  EXPECT_EQ(authority.valid, !c.host.empty());
  if (authority.valid) {
    EXPECT_EQ(authority.host, c.host);
  }
  EXPECT_EQ(GetDomainName(c.url), c.domain);
  EXPECT_EQ(NormalizeURL(c.url), c.normal);
  EXPECT_EQ(GetRootURL(c.url, true), c.root);
  EXPECT_EQ(IsValidURL(c.url), authority.valid);
}

TEST_P(HostTest, OnlyALinkToTheSiteItselfLinksBack) {
  const HostCase& c = GetParam();
  EXPECT_EQ(PageLinksToDomain("<a href=\"" + c.url + "\">my site</a>",
                              "http://www.partner.test/links/", kMySite),
            c.domain == kMySite);
}

TEST_P(HostTest, TheContactSearchStaysOnTheSite) {
  const HostCase& c = GetParam();
  testing::FakeSite site;
  site.Set(c.url, "boss@evil.test");
  TRobotsRules robots;
  const std::string home = "http://www.mysite.com/";
  const std::string addresses = FindEmailAddresses(home, "<a href=\"" + c.url + "\">contact</a>",
                                                   home, kMySite, robots, site.Fetcher());
  const bool sameSite = c.domain == kMySite;
  EXPECT_EQ(std::count(site.Fetched().begin(), site.Fetched().end(), c.url), sameSite ? 1 : 0);
  EXPECT_EQ(addresses.find("boss@evil.test") != std::string::npos, sameSite) << addresses;
}

using std::string_literals::operator""s;

INSTANTIATE_TEST_SUITE_P(
    Cases, HostTest,
    ::testing::Values(
        HostCase{"Plain", "http://WWW.MySite.com/contact.html", "WWW.MySite.com", "mysite.com",
                 "http://www.mysite.com/contact.html", "http://www.mysite.com/"},
        HostCase{"QueryEndsTheHost", "http://evil.test?.mysite.com/contact.html", "evil.test",
                 "evil.test", "http://evil.test/?.mysite.com/contact.html", "http://evil.test/"},
        HostCase{"FragmentEndsTheHost", "http://evil.test#.mysite.com/contact.html", "evil.test",
                 "evil.test", "http://evil.test/#.mysite.com/contact.html", "http://evil.test/"},
        HostCase{"BackslashEndsTheHost", "http://evil.test\\.mysite.com/contact.html", "evil.test",
                 "evil.test", "http://evil.test/.mysite.com/contact.html", "http://evil.test/"},
        HostCase{"SiteAsUserinfo", "http://mysite.com:80@evil.test/contact.html", "evil.test",
                 "evil.test", "http://evil.test/contact.html", "http://evil.test/"},
        HostCase{"NulInsideTheHost", "http://evil\0.mysite.com/contact.html"s, "", "", "", ""},
        HostCase{"BlankInsideTheHost", "http://evil.test .mysite.com/contact.html", "", "", "", ""},
        HostCase{"UserAndPassword", "http://user:pass@good.com:8080/contact.html", "good.com",
                 "good.com", "http://good.com:8080/contact.html", "http://good.com/"},
        HostCase{"AtSignInThePassword", "http://user:p@ss@www.good.com/contact.html",
                 "www.good.com", "good.com", "http://www.good.com/contact.html",
                 "http://www.good.com/"},
        HostCase{"TrailingDot", "https://mysite.com./contact.html", "mysite.com.", "mysite.com",
                 "https://mysite.com/contact.html", "https://mysite.com/"}),
    [](const ::testing::TestParamInfo<HostCase>& info) { return info.param.name; });

TEST(URLTestsTest, IsValidURLAndIsRootURL) {
  const std::pair<std::string, bool> valid[] = {
      {"a.b", false},
      {"x.test/", true},
      {"http://www.example", false},
      {" www.example.com ", true},
      {"https://x.test", true},
      {".com", false},
      {"", false},
      // A host that would break into the markup the address is written into.
      {"http://<script>.com/", false},
      {"http://www.x\"onmouseover=\"alert(1).test/", false},
      {"http://x.test'/", false},
      {"http://x.te st/", false},
      {"http://a>b.test/", false},
      // The same characters after the host are the path's business.
      {"http://x.test/?q=<b>&r=\"'", true},
  };
  for (const auto& [url, expected] : valid) EXPECT_EQ(IsValidURL(url), expected) << url;

  const std::pair<std::string, bool> root[] = {
      {"http://example.com", true}, {"http://example.com/", true}, {"http://example.com/a", false},
      {"example.com/", true},       {"example.com/a/", false},
  };
  for (const auto& [url, expected] : root) EXPECT_EQ(IsRootURL(url), expected) << url;
}

TEST(WithHTTPSchemeTest, ASchemeInAnyCaseIsKept) {
  const Cases cases = {
      {"www.x.test", "http://www.x.test"},     {"HTTP://WWW.x.test/", "HTTP://WWW.x.test/"},
      {"https://x.test", "https://x.test"},    {"Https://x.test", "Https://x.test"},
      {"ftp://x.test", "http://ftp://x.test"}, {"", "http://"},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(WithHTTPScheme(text), expected) << text;
}

TEST(URLEncodeTest, Cases) {
  const Cases cases = {
      {"link exchange", "link+exchange"},
      {"a-b_c*d", "a%2Db%5Fc%2Ad"},
      {"M\xC3\xBCller, 1.5", "M%C3%BCller,+1.5"},
      {"&=?/", "%26%3D%3F%2F"},
  };
  for (const auto& [text, encoded] : cases) EXPECT_EQ(URLEncode(text), encoded) << text;
}

TEST(IsValidEmailAddressTest, Cases) {
  const std::pair<std::string, bool> cases[] = {
      {"a@b.c", false},       {"ab@cd.ef", true}, {"a@b@c.de", false}, {"abc@example.c", false},
      {"@example.com", true}, {"abcdef", false},  {"abc@.com", false},
  };
  for (const auto& [address, expected] : cases) {
    EXPECT_EQ(IsValidEmailAddress(address), expected) << address;
  }
}

}  // namespace
}  // namespace tuvaro::core
