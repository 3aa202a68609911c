#include "core/web/browser_page_loader.h"

#include <gtest/gtest.h>

#include <string>

#include "core/web/url_resolution.h"

namespace tuvaro::core {
namespace {

// The rule a browser's request check applies, per kind of load: whether a request (or the
// page's final address) for each address may go out.
TEST(LoadScopeTest, EachKindOfLoadReachesOnlyItsAddresses) {
  struct Case {
    const char* target;
    bool fromPublicPage;  // an unseen page on a public host
    bool fromLocalPage;   // an unseen page that is itself on the local network
    bool fromOneSite;     // a load bound to http://dir.test:8080
  };
  const Case cases[] = {
      {"http://www.cdn.test/lib.js", true, true, false},
      {"https://fonts.example.test/a.css", true, true, false},
      {"http://dir.test:8080/links/a.html", true, true, true},
      {"HTTP://DIR.test:8080\\links\\b.html", true, true, true},
      {"http://dir.test/links/a.html", true, true, false},
      {"https://dir.test:8080/", true, true, false},
      {"ws://dir.test:8080/socket", true, true, false},
      {"http://dir.test:8080\\@127.0.0.1:631/admin", true, true, true},  // stays on dir.test
      {"http://dir.test:8080@127.0.0.1:631/admin", false, false, false},
      {"http://u@dir.test:8080/", false, false, false},
      {"http://127.0.0.1:631/admin", false, true, false},
      {"http://2130706433:631/admin", false, true, false},
      {"http://localhost/", false, true, false},
      {"http://router.localhost/", false, true, false},
      {"http://printer.local/", false, true, false},
      {"http://192.168.1.1/cgi-bin/reboot", false, true, false},
      {"http://10.0.0.1/", false, true, false},
      {"http://169.254.169.254/latest/", false, true, false},
      {"http://[::1]:8080/", false, true, false},
      {"http://[fd00::1]/", false, true, false},
      {"ws://127.0.0.1:9000/", false, true, false},
      {"data:text/html,x", true, true, true},
      {"blob:http://dir.test:8080/1234", true, true, true},
      {"about:blank", true, true, true},
      {"file:///etc/passwd", false, false, false},
      {"ftp://www.cdn.test/x", false, false, false},
  };
  const TLoadScope publicPage({}, "http://www.search.test/find?q=x");
  const TLoadScope localPage({}, "http://127.0.0.1:8080/");
  // A page whose address a public page gave has a public page's reach, wherever it is.
  const TLoadScope foundOnPublicPage(TPageReach::FoundOnPublicPage(), "http://127.0.0.1:8080/");
  const TLoadScope oneSite(TPageReach::OneSite(SiteOfURL("http://dir.test:8080/links/")),
                           "http://dir.test:8080/links/index.html");
  for (const Case& c : cases) {
    EXPECT_EQ(publicPage.Allows(c.target), c.fromPublicPage) << c.target;
    EXPECT_EQ(localPage.Allows(c.target), c.fromLocalPage) << c.target;
    EXPECT_EQ(foundOnPublicPage.Allows(c.target), c.fromPublicPage) << c.target;
    EXPECT_EQ(oneSite.Allows(c.target), c.fromOneSite) << c.target;
  }
  // A load bound to a site it could not work out (an address naming a user) reaches nothing.
  const TLoadScope noSite(TPageReach::OneSite(""), "http://dir.test:8080/");
  EXPECT_FALSE(noSite.Allows("http://dir.test:8080/"));
  // Loads under one rule share a key; loads under different rules do not.
  EXPECT_EQ(publicPage.Key(), TLoadScope({}, "https://other.test/").Key());
  EXPECT_NE(publicPage.Key(), localPage.Key());
  EXPECT_EQ(publicPage.Key(), foundOnPublicPage.Key());
  EXPECT_FALSE(foundOnPublicPage.LocalNetwork());
  EXPECT_NE(oneSite.Key(), TLoadScope(TPageReach::OneSite("http://dir.test:80"), "").Key());
}

// Where a load may start, per kind: an address found on a public page starts nowhere on the
// local network, as spelled; an unseen page anywhere; a load bound to a site on it only.
TEST(PageReachTest, ALoadStartsOnlyWhereItsReachAllows) {
  struct Case {
    const char* url;
    bool unseen;
    bool foundOnPublicPage;
    bool oneSite;  // bound to http://dir.test:8080
  };
  const Case cases[] = {
      {"http://www.partner-a.test/", true, true, false},
      {"http://dir.test:8080/links.html", true, true, true},
      {"http://127.0.0.1:8080/", true, false, false},
      {"http://localhost/", true, false, false},
      {"http://router/", true, false, false},
      {"http://router.lan/", true, false, false},
      {"http://192.168.1.1/", true, false, false},
      {"http://[::1]/", true, false, false},
      {"http://0x7f000001/", true, false, false},
  };
  const TPageReach oneSite = TPageReach::OneSite(SiteOfURL("http://dir.test:8080/"));
  for (const Case& c : cases) {
    EXPECT_EQ(TPageReach{}.MayStartAt(c.url), c.unseen) << c.url;
    EXPECT_EQ(TPageReach::FoundOnPublicPage().MayStartAt(c.url), c.foundOnPublicPage) << c.url;
    EXPECT_EQ(oneSite.MayStartAt(c.url), c.oneSite) << c.url;
  }
}

}  // namespace
}  // namespace tuvaro::core
