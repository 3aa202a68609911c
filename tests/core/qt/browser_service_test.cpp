#include "core/qt/browser_service.h"

#include <gtest/gtest.h>

#include <QEventLoop>
#include <QTimer>
#include <atomic>
#include <functional>
#include <string>
#include <thread>

#include "support/fake_web.h"
#include "support/password_proxy.h"
#include "support/patience.h"
#include "support/qt_application.h"
#include "support/refusing_port.h"
#include "support/worker_fixtures.h"

// Chromium inside Qt WebEngine frees some objects through a base of another size and keeps some
// for the process's life; AddressSanitizer reports both from inside the libraries. That check is
// off for this executable, and leaks from those libraries are not ours.
extern "C" const char* __asan_default_options() { return "new_delete_type_mismatch=0"; }
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libQt6WebEngineCore\nleak:libfontconfig\nleak:libudev\n";
}

namespace tuvaro::core {
namespace {

using testing::FakeAnswer;
using testing::FakeWeb;

constexpr char kScriptedPage[] =
    "<html><head><title>t</title></head><body><p id=x>before</p>"
    "<script>document.getElementById('x').textContent = 'written by script';</script>"
    "</body></html>";

// Chromium starts once per process, so every test shares the process's one application.
class TBrowserServiceTest : public ::testing::Test {
 protected:
  TBrowserServiceTest() { test_support::TestApplication(); }
};

TEST_F(TBrowserServiceTest, LoadsAPageWithItsScriptsOnTheGuiThread) {
  FakeWeb web;
  web.SetRoute(FakeWeb::kDefaultSite, "/", FakeAnswer::Html(kScriptedPage));
  TBrowserService service;
  ASSERT_EQ(BrowserPageLoader(), &service);
  std::string html;
  ASSERT_TRUE(
      service.LoadPage(web.Url("/"), html, test_support::kPatience, {}, TPageReach::kAnySite));
  EXPECT_NE(html.find("written by script"), std::string::npos) << html;
  ASSERT_FALSE(web.Requests().empty());
  EXPECT_EQ(web.Requests()[0].Header("User-Agent"),
            "Mozilla/4.0 (compatible; MSIE 5.5; Windows NT 5.0)");

  EXPECT_FALSE(service.LoadPage("file:///etc/passwd", html, std::chrono::seconds(5), {},
                                TPageReach::kAnySite));
  EXPECT_EQ(html, "");
}

TEST_F(TBrowserServiceTest, ServesAWorkerWhileTheGuiThreadPolls) {
  FakeWeb web;
  web.SetRoute(FakeWeb::kDefaultSite, "/", FakeAnswer::Html(kScriptedPage));
  TBrowserService service;
  std::string html;
  std::atomic<bool> done = false;
  bool loaded = false;
  std::thread worker([&] {
    loaded = BrowserPageLoader()->LoadPage(web.Url("/"), html, test_support::kPatience, {},
                                           TPageReach::kAnySite);
    done = true;
  });
  while (!done) {  // the owner's polling loop
    QEventLoop loop;
    QTimer::singleShot(10, &loop, &QEventLoop::quit);
    loop.exec();
  }
  worker.join();
  EXPECT_TRUE(loaded);
  EXPECT_NE(html.find("written by script"), std::string::npos);
}

TEST_F(TBrowserServiceTest, GivesUpAPageThatNeverFinishes) {
  FakeWeb web;
  web.SetRoute(FakeWeb::kDefaultSite, "/", {.body = "late", .delay = std::chrono::seconds(30)});
  TBrowserService service;
  std::string html;
  EXPECT_FALSE(service.LoadPage(web.Url("/"), html, std::chrono::milliseconds(500), {},
                                TPageReach::kAnySite));
  EXPECT_EQ(html, "");
}

// A directory page shows a banner of every listed site; the document is all that is read back, so
// pictures that are slow to come (or never come) must not hold the load until its time-out.
TEST_F(TBrowserServiceTest, PicturesOfAPageAreNotWaitedFor) {
  FakeWeb web;
  web.SetRoute(FakeWeb::kDefaultSite, "/",
               FakeAnswer::Html("<html><body><img src=\"/banner.gif\">listed</body></html>"));
  web.SetRoute(FakeWeb::kDefaultSite, "/banner.gif",
               {.body = "GIF89a", .delay = 2 * test_support::kPatience});
  TBrowserService service;
  std::string html;
  ASSERT_TRUE(
      service.LoadPage(web.Url("/"), html, test_support::kPatience, {}, TPageReach::kAnySite));
  EXPECT_NE(html.find("listed"), std::string::npos) << html;
  for (const auto& request : web.Requests())
    EXPECT_EQ(request.target.find("banner"), std::string::npos);
}

// Waits, serving the browser's events, until `done` holds or ten seconds have passed.
bool WaitFor(const std::function<bool()>& done) {
  const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!done() && std::chrono::steady_clock::now() < giveUp) {
    QEventLoop loop;
    QTimer::singleShot(20, &loop, &QEventLoop::quit);
    loop.exec();
  }
  return done();
}

bool Requested(FakeWeb& web, std::string_view path) {
  for (const auto& request : web.Requests()) {
    if (request.path == path) return true;
  }
  return false;
}

// A page bound to its own site reaches nothing elsewhere, whichever way it tries: its pictures,
// frames, style sheets, scripts, script requests, beacons, sockets and form posts to another port
// are refused before they leave the machine, while its own site's requests go out.
TEST_F(TBrowserServiceTest, APageBoundToItsSiteRequestsNothingElsewhere) {
  FakeWeb site;
  FakeWeb elsewhere;
  const std::string away = "http://127.0.0.1:" + std::to_string(elsewhere.Port());
  site.SetRoute(FakeWeb::kDefaultSite, "/done", FakeAnswer::Text(200, "ok"));
  site.SetRoute(FakeWeb::kDefaultSite, "/",
                FakeAnswer::Html("<html><head><link rel=stylesheet href=\"" + away +
                                 "/style.css\">"
                                 "<link rel=preload as=script href=\"" +
                                 away +
                                 "/preload.js\">"
                                 "<script src=\"" +
                                 away +
                                 "/script.js\"></script></head><body>"
                                 "<img src=\"" +
                                 away + "/picture.gif\"><iframe src=\"" + away +
                                 "/frame\"></iframe>"
                                 "<form id=f method=post action=\"" +
                                 away +
                                 "/form\"><input name=cmd value=reboot>"
                                 "</form><p>listed</p><script>"
                                 "fetch('" +
                                 away +
                                 "/fetch', {method: 'POST', body: 'cmd=reboot', mode: 'no-cors'})"
                                 ".catch(function() {});"
                                 "var x = new XMLHttpRequest(); x.open('GET', '" +
                                 away +
                                 "/xhr'); x.send();"
                                 "navigator.sendBeacon('" +
                                 away +
                                 "/beacon', 'cmd=reboot');"
                                 "try { new WebSocket('ws://127.0.0.1:" +
                                 std::to_string(elsewhere.Port()) +
                                 "/socket'); } catch (e) {}"
                                 "new Image().src = '" +
                                 away +
                                 "/image.gif';"
                                 "document.getElementById('f').submit();"
                                 "fetch('/done');"
                                 "</script></body></html>"));
  TBrowserService service;
  std::string html;
  // Whether the load counts as finished once the form leaves does not matter here.
  service.LoadPage(site.Url("/"), html, std::chrono::seconds(30), {}, TPageReach::kOwnSiteOnly);
  EXPECT_TRUE(WaitFor([&site] { return Requested(site, "/done"); }));
  for (const auto& request : elsewhere.Requests()) ADD_FAILURE() << "reached " << request.path;

  // The same page unbound reaches the other site in each of these ways: the page does try.
  service.LoadPage(site.Url("/"), html, std::chrono::seconds(30), {}, TPageReach::kAnySite);
  for (const char* path :
       {"/style.css", "/script.js", "/frame", "/fetch", "/xhr", "/beacon", "/socket", "/form"}) {
    EXPECT_TRUE(WaitFor([&elsewhere, path] { return Requested(elsewhere, path); })) << path;
  }
}

// A page that sends the browser elsewhere by a redirect, a refresh or a script is not read back
// from there: the load fails or keeps the site's own document, and the other site hears nothing.
TEST_F(TBrowserServiceTest, APageBoundToItsSiteIsNotFollowedElsewhere) {
  FakeWeb site;
  FakeWeb elsewhere;
  const std::string away = "http://127.0.0.1:" + std::to_string(elsewhere.Port()) + "/entries";
  elsewhere.SetRoute(FakeWeb::kDefaultSite, "/entries", FakeAnswer::Html("<p>foreign</p>"));
  struct Case {
    const char* path;
    FakeAnswer answer;
  };
  const Case cases[] = {
      {"/moved", FakeAnswer::Redirect(302, away)},
      {"/refresh", FakeAnswer::Html("<meta http-equiv=refresh content=\"0; url=" + away +
                                    "\"><p>refreshing</p>")},
      {"/scripted",
       FakeAnswer::Html("<script>location.href = '" + away + "';</script><p>leaving</p>")},
      {"/framed", FakeAnswer::Html("<script>window.open('" + away +
                                   "');</script>"
                                   "<iframe src=\"/moved\"></iframe><p>framed</p>")},
  };
  TBrowserService service;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    site.SetRoute(FakeWeb::kDefaultSite, c.path, c.answer);
    std::string html;
    service.LoadPage(site.Url(c.path), html, std::chrono::seconds(30), {},
                     TPageReach::kOwnSiteOnly);
    EXPECT_EQ(html.find("foreign"), std::string::npos) << html;
  }
  site.SetRoute(FakeWeb::kDefaultSite, "/done", FakeAnswer::Text(200, "ok"));
  std::string html;
  service.LoadPage(site.Url("/done"), html, std::chrono::seconds(30), {}, TPageReach::kOwnSiteOnly);
  for (const auto& request : elsewhere.Requests()) ADD_FAILURE() << "reached " << request.path;
}

// The browser goes where the plain client goes: through the proxy the options name at the time
// of the load (a site only the fake web's proxy knows by name), and nowhere else once they name
// another.
TEST_F(TBrowserServiceTest, EveryLoadGoesThroughTheProxyOfTheOptionsAsTheyStandThen) {
  FakeWeb web;
  web.SetRoute("www.partner-a.test", "/links.htm", FakeAnswer::Html("<p>partner page</p>"));
  TBrowserService service;
  std::string html;
  {
    const testing::ProxyOptions proxy(true, "HTTP", "127.0.0.1", web.Port());
    ASSERT_TRUE(service.LoadPage("http://www.partner-a.test/links.htm", html,
                                 test_support::kPatience, {}, TPageReach::kAnySite));
    EXPECT_NE(html.find("partner page"), std::string::npos) << html;
    const auto requests = web.Requests();
    ASSERT_FALSE(requests.empty());
    EXPECT_TRUE(requests[0].viaProxy);
    EXPECT_EQ(requests[0].site, "www.partner-a.test");
  }
  web.ClearRequests();
  FakeWeb otherProxy;
  otherProxy.SetRoute("www.partner-a.test", "/links.htm", FakeAnswer::Html("<p>other way</p>"));
  {
    const testing::ProxyOptions proxy(true, "HTTP", "127.0.0.1", otherProxy.Port());
    ASSERT_TRUE(service.LoadPage("http://www.partner-a.test/links.htm", html,
                                 test_support::kPatience, {}, TPageReach::kAnySite));
    EXPECT_NE(html.find("other way"), std::string::npos) << html;
  }
  EXPECT_TRUE(web.Requests().empty());
  const size_t reachedOtherProxy = otherProxy.Requests().size();
  // A proxy that is not there fails the load at once, as it fails the plain client.
  const testing::RefusingPort refusing;
  const testing::ProxyOptions refusingProxy(true, "HTTP", "127.0.0.1", refusing.Port());
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(service.LoadPage("http://www.partner-a.test/links.htm", html,
                                test_support::kPatience, {}, TPageReach::kAnySite));
  EXPECT_LT(std::chrono::steady_clock::now() - start, test_support::kPatience / 2);
  EXPECT_EQ(otherProxy.Requests().size(), reachedOtherProxy);
}

// A proxy that wants a password gets the one of the options; a wrong one fails the load soon
// (the proxy's refusal is not read as the page) instead of being asked for without end.
TEST_F(TBrowserServiceTest, AProxyThatWantsAPasswordGetsTheOneOfTheOptions) {
  testing::PasswordProxy proxy("anna", "s3cret");
  TBrowserService service;
  std::string html;
  {
    const testing::ProxyOptions options(true, "HTTP", "127.0.0.1", proxy.Port(), "anna", "s3cret");
    ASSERT_TRUE(service.LoadPage("http://www.partner-b.test/links.htm", html,
                                 test_support::kPatience, {}, TPageReach::kAnySite));
    EXPECT_NE(html.find("http://www.partner-b.test/links.htm"), std::string::npos) << html;
    const auto requests = proxy.Requests();
    ASSERT_GE(requests.size(), 2u);
    EXPECT_EQ(requests.front().authorization, "");
    EXPECT_EQ(requests.back().authorization, "Basic YW5uYTpzM2NyZXQ=");
  }
  for (const char* password : {"wrong", ""}) {
    SCOPED_TRACE(password);
    testing::PasswordProxy refusing("anna", "s3cret");
    const testing::ProxyOptions options(true, "HTTP", "127.0.0.1", refusing.Port(),
                                        *password != '\0' ? "anna" : "", password);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(service.LoadPage("http://www.partner-c.test/", html, test_support::kPatience, {},
                                  TPageReach::kAnySite));
    EXPECT_EQ(html, "");
    EXPECT_LT(std::chrono::steady_clock::now() - start, test_support::kPatience / 2);
    // Asked once or twice per request (the page, perhaps its icon), not without end.
    EXPECT_LE(refusing.Requests().size(), 4u);
  }
}

TEST_F(TBrowserServiceTest, MayBeDestroyedWhileAPageStillLoads) {
  FakeWeb web;
  web.SetRoute(FakeWeb::kDefaultSite, "/", {.body = "late", .delay = std::chrono::seconds(30)});
  // Qt reports a page that outlives its profile with a warning and then uses freed memory.
  static std::atomic<bool> pageOutlivedProfile = false;
  const QtMessageHandler previous =
      qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString& message) {
        if (message.contains("still not deleted")) pageOutlivedProfile = true;
      });
  std::string html;
  {
    TBrowserService service;
    EXPECT_FALSE(service.LoadPage(
        web.Url("/"), html, std::chrono::seconds(30), [] { return true; }, TPageReach::kAnySite));
  }
  qInstallMessageHandler(previous);
  EXPECT_FALSE(pageOutlivedProfile);
  EXPECT_EQ(BrowserPageLoader(), nullptr);
  TBrowserService again;  // the browser still works afterwards
  web.SetRoute(FakeWeb::kDefaultSite, "/", FakeAnswer::Html(kScriptedPage));
  EXPECT_TRUE(
      again.LoadPage(web.Url("/"), html, test_support::kPatience, {}, TPageReach::kAnySite));
}

}  // namespace
}  // namespace tuvaro::core
