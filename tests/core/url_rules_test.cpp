#include "core/url_rules.h"

#include <gtest/gtest.h>

#include "core/assertion.h"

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
  };
  for (const auto& [url, domain] : cases) EXPECT_EQ(GetDomainName(url), domain) << url;
  EXPECT_THROW(GetDomainName(""), EAssertionFailed);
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
  };
  for (const auto& [url, normal] : cases) EXPECT_EQ(NormalizeURL(url), normal) << url;
}

TEST(URLTestsTest, IsValidURLAndIsRootURL) {
  const std::pair<std::string, bool> valid[] = {
      {"a.b", false},
      {"x.test/", true},
      {"http://www.example", false},
      {" www.example.com ", true},
      {"https://x.test", true},
      {".com", false},
      {"", false},
  };
  for (const auto& [url, expected] : valid) EXPECT_EQ(IsValidURL(url), expected) << url;

  const std::pair<std::string, bool> root[] = {
      {"http://example.com", true}, {"http://example.com/", true}, {"http://example.com/a", false},
      {"example.com/", true},       {"example.com/a/", false},
  };
  for (const auto& [url, expected] : root) EXPECT_EQ(IsRootURL(url), expected) << url;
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
