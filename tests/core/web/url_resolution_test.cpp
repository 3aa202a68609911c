#include "core/web/url_resolution.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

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

TEST(DecodePercentEscapesTest, DecodesEveryEscapeAndLeavesTheRest) {
  EXPECT_EQ(DecodePercentEscapes("a%20b%3C%3e%C3%BC"), "a b<>\xC3\xBC");
  EXPECT_EQ(DecodePercentEscapes("100% %4 %zz %"), "100% %4 %zz %");
  EXPECT_EQ(DecodePercentEscapes("%2525"), "%25");  // decoded once
}

}  // namespace
}  // namespace tuvaro::core
