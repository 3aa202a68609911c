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

}  // namespace
}  // namespace tuvaro::core
