#include "core/web/url_resolution.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <utility>

namespace tuvaro::core {
namespace {

struct ResolveCase {
  std::string base;
  std::string link;
  std::string expected;
};

// Shown by the test runner in place of the bytes of the case.
void PrintTo(const ResolveCase& c, std::ostream* out) { *out << c.base + " + " + c.link; }

class ResolveURLTest : public ::testing::TestWithParam<ResolveCase> {};

TEST_P(ResolveURLTest, ResolvesLikeABrowser) {
  EXPECT_EQ(ResolveURL(GetParam().base, GetParam().link), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ResolveURLTest,
    ::testing::Values(
        ResolveCase{"http://www.a.test/dir/page.htm", "https://b.test/x", "https://b.test/x"},
        ResolveCase{"http://www.a.test/dir/page.htm", "contact.htm",
                    "http://www.a.test/dir/contact.htm"},
        ResolveCase{"https://www.a.test/dir/", "/about.html", "https://www.a.test/about.html"},
        ResolveCase{"https://www.a.test:8443/dir/", "../info.php",
                    "https://www.a.test:8443/info.php"},
        ResolveCase{"http://www.a.test", "help.htm", "http://www.a.test/help.htm"},
        ResolveCase{"http://www.a.test/a/b/c", "./d/../e.htm", "http://www.a.test/a/b/e.htm"},
        ResolveCase{"http://www.a.test/a/", "../../../x.htm", "http://www.a.test/x.htm"},
        ResolveCase{"https://www.a.test/a/", "//cdn.b.test/x.htm", "https://cdn.b.test/x.htm"},
        ResolveCase{"http://www.a.test/q?x=/y/z", "p.htm", "http://www.a.test/p.htm"},
        // A page address without a scheme cannot anchor a relative link.
        ResolveCase{"www.a.test/dir/", "x.htm", ""}));

TEST(URLPartsTest, SplitsAbsoluteAddressesOnly) {
  const auto parts = SplitURL("HTTPS://WWW.A.test:81/P?q");
  ASSERT_TRUE(parts.has_value());
  EXPECT_EQ(parts->scheme, "HTTPS");
  EXPECT_EQ(parts->authority, "WWW.A.test:81");
  EXPECT_EQ(parts->path, "/P?q");
  EXPECT_EQ(OriginOfURL("HTTPS://WWW.A.test:81/P?q"), "https://www.a.test:81");
  EXPECT_FALSE(SplitURL("www.a.test/x").has_value());
  EXPECT_FALSE(SplitURL("http:///x").has_value());
  EXPECT_FALSE(HasScheme("1http://x"));
  EXPECT_EQ(OriginOfURL("mailto:x@a.test"), "");
}

// The links the program takes in and writes into pages: absolute http and https addresses only,
// read as a browser reads an href, whatever a hostile page wrote.
TEST(WebLinkURLTest, KeepsOnlyAbsoluteWebAddresses) {
  struct Case {
    std::string_view URL;
    std::string_view Link;
  };
  const Case cases[] = {
      {"http://www.a.test/x?y=1&z=2#f", "http://www.a.test/x?y=1&z=2#f"},
      {"HTTPS://A.test", "HTTPS://A.test"},
      {" \x01http://a.test/\x1F ", "http://a.test/"},
      {"http://a.test/pa\tth\r\n", "http://a.test/path"},
      {"ht\ntp://a.test/", "http://a.test/"},
      {"http://a.test/a b", "http://a.test/a b"},
      {"javascript&#58;document.body.innerHTML=1//www.nice-site2.example", ""},
      {"javascript:alert(1)//http://a.test/", ""},
      {"JaVaScRiPt:alert(1)", ""},
      {"java\tscript:alert(1)", ""},
      {" data:text/html,<script>alert(1)</script>", ""},
      {"vbscript:msgbox(1)", ""},
      {"//evil.test/x", ""},
      {"www.a.test/x", ""},
      {"http:/a.test/", ""},
      {"http:///x", ""},
      {"http://a b.test/", ""},
      {std::string_view("http://a.test/\0x", 16), ""},
      {"http://a.test/\x1B[0m", ""},
      {"", ""},
      // Hidden layout controls and C1 controls are refused like other control characters: a
      // right-to-left override makes "http://www.moc.test/gpj.exe" read otherwise.
      {"http://www.a.test/\xE2\x80\xAEgpj.exe", ""},
      {"http://www.a\xE2\x81\xA6.test/", ""},
      {"http://www.a.test/x\xE2\x80\xA8y", ""},
      {"http://www.a.test/\xC2\x85", ""},
      {"http://www.müller-fotos.test/\xD7\xA9\xE2\x80\x8F",
       "http://www.müller-fotos.test/\xD7\xA9\xE2\x80\x8F"},
  };
  for (const Case& c : cases) EXPECT_EQ(WebLinkURL(c.URL), c.Link) << c.URL;
}

// Every spelling of an address is read as a browser reads it (the URL Standard), so that the site
// a check sees is the one a client or browser given the serialised address connects to.
TEST(ParseWebURLTest, ReadsEverySpellingAsABrowserDoes) {
  struct Case {
    const char* url;
    const char* serialized;  // empty: refused
    bool userInfo = false;
  };
  const Case cases[] = {
      {"http://dir.localhost:47703\\@127.0.0.1:49351/links/evil.html",
       "http://dir.localhost:47703/@127.0.0.1:49351/links/evil.html"},
      {"http://dir.localhost:47703@127.0.0.1:49351/links/evil.html",
       "http://127.0.0.1:49351/links/evil.html", true},
      {"http://user:pw@a.test/", "http://a.test/", true},
      {"http://@a.test/", "http://a.test/", true},
      {"http:\\\\a.test\\links\\x.html", "http://a.test/links/x.html"},
      {"http:/a.test/x", "http://a.test/x"},
      {"http:a.test", "http://a.test/"},
      {"HTTP://A.Test:80/X?Q=1#frag", "http://a.test/X?Q=1"},
      {"https://a.test:443", "https://a.test/"},
      {"http://a.test:/x", "http://a.test/x"},
      {"http://a.test:0080/", "http://a.test/"},
      {"http://a.test:8080/", "http://a.test:8080/"},
      {"  http://a.\ttest/\nx  ", "http://a.test/x"},
      {"http://a.test/a b/\"<>`{}", "http://a.test/a%20b/%22%3C%3E%60%7B%7D"},
      {"http://a.test/x/../y/./z", "http://a.test/y/z"},
      {"http://a.test?q", "http://a.test/?q"},
      {"http://2130706433/", "http://127.0.0.1/"},
      {"http://0x7f.1/", "http://127.0.0.1/"},
      {"http://0177.0.0.1/", "http://127.0.0.1/"},
      {"http://127.1/", "http://127.0.0.1/"},
      {"http://127.0.0.1./", "http://127.0.0.1/"},
      {"http://%31%32%37.0.0.1/", "http://127.0.0.1/"},
      {"http://%6c%6f%63%61%6c%68%6f%73%74/", "http://localhost/"},
      {"http://\xEF\xBC\xAC\xEF\xBC\xAF\xEF\xBC\xA3\xEF\xBC\xA1\xEF\xBC\xAC\xEF\xBD\x88ost/",
       "http://localhost/"},  // full-width letters
      {"http://m\xC3\xBC"
       "ller.test/",
       "http://xn--mller-kva.test/"},
      {"http://[::1]:8080/", "http://[::1]:8080/"},
      {"http://[0:0:0:0:0:ffff:7f00:1]/", "http://[::ffff:7f00:1]/"},
      {"http://[::ffff:127.0.0.1]/", "http://[::ffff:7f00:1]/"},
      {"http://[1:0:0:2:0:0:0:3]/", "http://[1:0:0:2::3]/"},
      {"ws://a.test/s", "ws://a.test/s"},
      {"http://256.0.0.1/", ""},
      {"http://1.2.3.4.5/", ""},
      {"http://0x100000000/", ""},
      {"http://a.test:65536/", ""},
      {"http://a.test:8o/", ""},
      {"http://a b.test/", ""},
      {"http://a%20b.test/", ""},
      {"http://a<b.test/", ""},
      {"http://[::1/", ""},
      {"http://[fe80::1%25eth0]/", ""},
      {"http://", ""},
      {"http://user@/", ""},
      {"ftp://a.test/", ""},
      {"javascript:alert(1)", ""},
      {"/links/x.html", ""},
      {"", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    const std::optional<TWebURL> parsed = ParseWebURL(c.url);
    ASSERT_EQ(parsed.has_value(), *c.serialized != 0);
    if (!parsed) continue;
    EXPECT_EQ(parsed->Serialized(), c.serialized);
    EXPECT_EQ(parsed->userInfo, c.userInfo);
    // What was serialised reads back the same: no client or browser finds another host in it.
    const std::optional<TWebURL> again = ParseWebURL(parsed->Serialized());
    ASSERT_TRUE(again.has_value());
    EXPECT_EQ(again->Serialized(), c.serialized);
  }
}

TEST(ParseWebURLTest, SitesAndFetchableAddressesRefuseUsers) {
  EXPECT_EQ(SiteOfURL("http://dir.localhost:47703\\@127.0.0.1:49351/links/evil.html"),
            "http://dir.localhost:47703");
  EXPECT_EQ(SiteOfURL("HTTPS://A.test/x"), "https://a.test:443");
  EXPECT_EQ(SiteOfURL("http://a.test/"), SiteOfURL("http://A.TEST:80/other"));
  EXPECT_EQ(SiteOfURL("http://dir.localhost:47703@127.0.0.1:49351/"), "");
  EXPECT_EQ(SiteOfURL("http://127.0.0.1:49351@dir.localhost:47703/"), "");
  EXPECT_EQ(SiteOfURL("ws://a.test/"), "");
  EXPECT_EQ(FetchableURL("http://a.test\\x"), "http://a.test/x");
  EXPECT_EQ(FetchableURL("http://u:p@a.test/"), "");
  EXPECT_EQ(FetchableURL("wss://a.test/"), "");
}

TEST(IsLocalNetworkHostTest, KnowsTheAddressesThatNeverLeaveTheUsersNetwork) {
  const std::pair<const char*, bool> cases[] = {
      {"localhost", true},
      {"router.localhost", true},
      {"printer.local", true},
      {"localhost.", true},
      {"127.0.0.1", true},
      {"127.255.3.4", true},
      {"0.0.0.0", true},
      {"10.1.2.3", true},
      {"172.16.0.1", true},
      {"172.31.255.255", true},
      {"192.168.1.1", true},
      {"169.254.169.254", true},
      {"100.64.0.1", true},
      {"[::1]", true},
      {"[::]", true},
      {"[fc00::1]", true},
      {"[fd12:3456::1]", true},
      {"[fe80::1]", true},
      {"[::ffff:7f00:1]", true},
      {"[::ffff:c0a8:101]", true},
      {"172.32.0.1", false},
      {"172.15.255.255", false},
      {"8.8.8.8", false},
      {"100.128.0.1", false},
      {"[2001:db8::1]", false},
      {"[::ffff:808:808]", false},
      {"[fec0::1]", true},
      {"[feff::1]", true},
      {"[::ffff:a00:1]", true},
      {"www.example.test", false},
      {"localhost.example", false},
      {"[ff02::1:2]", false},
      {"[fbff::1]", false},
  };
  for (const auto& [host, local] : cases) EXPECT_EQ(IsLocalNetworkHost(host), local) << host;
}

// Names that mean the user's machine or home network wherever they are resolved, so that a
// request through a proxy (which resolves them) can be refused by the name alone.
TEST(IsLocalOnlyHostNameTest, KnowsTheNamesThatOnlyTheUsersNetworkAnswers) {
  std::array<char, 256> machine{};
  ASSERT_EQ(gethostname(machine.data(), machine.size() - 1), 0);
  const std::pair<std::string, bool> cases[] = {
      {"localhost", true},
      {"LOCALHOST.", true},
      {"ip6-localhost", true},
      {"ip6-loopback", true},
      {"localhost.localdomain", true},
      {"router", true},
      {"wpad", true},
      {"router.lan", true},
      {"printer.home.arpa", true},
      {"home.arpa", true},
      {"db.corp.internal", true},
      {"nas.local", true},
      {"app.localhost", true},
      {machine.data(), true},
      {"www.example.test", false},
      {"127.0.0.1.nip.io", false},  // resolved by public name servers: judged by its address
      {"lan.example.com", false},
      {"internal.example.com", false},
      {"mylan", true},
      {"example.lan.test", false},
      {"127.0.0.1", false},  // addresses are not names
      {"10.0.0.1", false},
      {"[::1]", false},
  };
  for (const auto& [host, local] : cases) EXPECT_EQ(IsLocalOnlyHostName(host), local) << host;
  for (const auto& [host, local] : cases) {
    if (local) {
      EXPECT_TRUE(IsLocalNetworkHost(host)) << host;
    }
  }
}

// Where the client connects it judges the address a name resolved to, in the same ranges.
TEST(IsLocalNetworkAddressTest, JudgesResolvedAddressesByTheSameRanges) {
  const std::pair<const char*, bool> cases[] = {
      {"127.0.0.1", true},
      {"127.0.1.1", true},
      {"10.9.8.7", true},
      {"192.168.1.1", true},
      {"172.20.0.1", true},
      {"169.254.169.254", true},
      {"100.100.0.1", true},
      {"0.0.0.0", true},
      {"::1", true},
      {"::", true},
      {"fd00::1", true},
      {"fe80::1", true},
      {"fec0::1", true},
      {"::ffff:127.0.0.1", true},
      {"::ffff:192.168.0.1", true},
      {"93.184.216.34", false},
      {"2001:db8::1", false},
      {"::ffff:8.8.8.8", false},
  };
  for (const auto& [text, local] : cases) {
    sockaddr_storage storage{};
    if (std::string_view(text).find(':') != std::string_view::npos) {
      auto* in6 = reinterpret_cast<sockaddr_in6*>(&storage);
      in6->sin6_family = AF_INET6;
      ASSERT_EQ(inet_pton(AF_INET6, text, &in6->sin6_addr), 1) << text;
    } else {
      auto* in = reinterpret_cast<sockaddr_in*>(&storage);
      in->sin_family = AF_INET;
      ASSERT_EQ(inet_pton(AF_INET, text, &in->sin_addr), 1) << text;
    }
    EXPECT_EQ(IsLocalNetworkAddress(reinterpret_cast<const sockaddr*>(&storage)), local) << text;
  }
}

TEST(DecodePercentEscapesTest, DecodesEveryEscapeAndLeavesTheRest) {
  EXPECT_EQ(DecodePercentEscapes("a%20b%3C%3e%C3%BC"), "a b<>\xC3\xBC");
  EXPECT_EQ(DecodePercentEscapes("100% %4 %zz %"), "100% %4 %zz %");
  EXPECT_EQ(DecodePercentEscapes("%2525"), "%25");  // decoded once
}

}  // namespace
}  // namespace tuvaro::core
