#include "core/qt/browser_service.h"

#include <gtest/gtest.h>

#include <QEventLoop>
#include <QTimer>
#include <QUrl>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <algorithm>
#include <atomic>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "core/web/url_resolution.h"
#include "support/counting_listeners.h"
#include "support/fake_web.h"
#include "support/password_proxy.h"
#include "support/patience.h"
#include "support/qt_application.h"
#include "support/refusing_port.h"
#include "support/web_engine_sanitizer_options.h"
#include "support/worker_fixtures.h"

namespace tuvaro::core {
namespace {

using testing::FakeAnswer;
using testing::FakeWeb;

constexpr char kScriptedPage[] =
    "<html><head><title>t</title></head><body><p id=x>before</p>"
    "<script>document.getElementById('x').textContent = 'written by script';</script>"
    "</body></html>";

// A page loaded unseen (search results, a competitor's page): the lighter binding.
const TPageReach kUnseenPage;

// Bound to the site of the fake web's default site.
TPageReach OwnSite(FakeWeb& site) { return TPageReach::OneSite(SiteOfURL(site.Url("/"))); }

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
  ASSERT_TRUE(service.LoadPage(web.Url("/"), html, test_support::kPatience, {}, kUnseenPage));
  EXPECT_NE(html.find("written by script"), std::string::npos) << html;
  ASSERT_FALSE(web.Requests().empty());
  EXPECT_EQ(web.Requests()[0].Header("User-Agent"),
            "Mozilla/4.0 (compatible; MSIE 5.5; Windows NT 5.0)");

  EXPECT_FALSE(
      service.LoadPage("file:///etc/passwd", html, std::chrono::seconds(5), {}, kUnseenPage));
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
    loaded =
        BrowserPageLoader()->LoadPage(web.Url("/"), html, test_support::kPatience, {}, kUnseenPage);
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
  EXPECT_FALSE(
      service.LoadPage(web.Url("/"), html, std::chrono::milliseconds(500), {}, kUnseenPage));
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
  ASSERT_TRUE(service.LoadPage(web.Url("/"), html, test_support::kPatience, {}, kUnseenPage));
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
// frames, style sheets and scripts on another port are refused before they leave the machine,
// while its own site's requests go out; its scripts (which would post forms, send beacons, open
// sockets) do not run at all.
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
                                 "fetch('/scripted');"
                                 "</script><iframe src=\"/done\"></iframe></body></html>"));
  TBrowserService service;
  std::string html;
  // Whether the load counts as finished once the form leaves does not matter here.
  service.LoadPage(site.Url("/"), html, std::chrono::seconds(30), {}, OwnSite(site));
  EXPECT_TRUE(WaitFor([&site] { return Requested(site, "/done"); }));
  EXPECT_FALSE(Requested(site, "/scripted"));
  for (const auto& request : elsewhere.Requests()) ADD_FAILURE() << "reached " << request.path;

  // The same page loaded unseen from the loopback (which may reach the loopback) reaches the other
  // site in each of these ways: the page does try.
  service.LoadPage(site.Url("/"), html, std::chrono::seconds(30), {}, kUnseenPage);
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
    service.LoadPage(site.Url(c.path), html, std::chrono::seconds(30), {}, OwnSite(site));
    EXPECT_EQ(html.find("foreign"), std::string::npos) << html;
  }
  site.SetRoute(FakeWeb::kDefaultSite, "/done", FakeAnswer::Text(200, "ok"));
  std::string html;
  service.LoadPage(site.Url("/done"), html, std::chrono::seconds(30), {}, OwnSite(site));
  for (const auto& request : elsewhere.Requests()) ADD_FAILURE() << "reached " << request.path;
}

// A page whose scripts open WebRTC connections to STUN and TURN servers (by UDP and by TCP) and a
// WebTransport session on `listeners`, from the page itself and from a frame it makes, then asks
// its own site for /done.
std::string PeerConnectingPage(const testing::CountingListeners& listeners) {
  const std::string udp = std::to_string(listeners.UdpPort());
  const std::string tcp = std::to_string(listeners.TcpPort());
  return "<html><body><p>peers</p><iframe></iframe><script>"
         "function connect(w) {"
         "  try {"
         "    var Peer = w.RTCPeerConnection || w.webkitRTCPeerConnection;"
         "    var pc = new Peer({iceServers: ["
         "      {urls: 'stun:127.0.0.1:" +
         udp +
         "'},"
         "      {urls: 'turn:127.0.0.1:" +
         tcp +
         "?transport=tcp', username: 'u', credential: 'p'}]});"
         "    pc.createDataChannel('x');"
         "    pc.createOffer().then(function (o) { return pc.setLocalDescription(o); })"
         "      .catch(function () {});"
         "  } catch (e) {}"
         "  try { new w.WebTransport('https://127.0.0.1:" +
         udp +
         "/'); } catch (e) {}"
         "}"
         "connect(window);"
         "connect(window[0]);"  // a frame of the markup, reached before it loads
         "var made = document.createElement('iframe');"
         "document.body.appendChild(made);"
         "connect(made.contentWindow);"
         "document.body.insertAdjacentHTML('beforeend', '<iframe></iframe>');"
         "connect(window[2]);"
         "var inner = window[2].document.createElement('iframe');"
         "window[2].Node.prototype.appendChild.call(document.body, inner);"
         "connect(window[3]);"
         "fetch('/done');"
         "</script></body></html>";
}

bool Reached(const testing::CountingListeners& listeners) {
  return listeners.Datagrams() > 0 || listeners.Connections() > 0;
}

// WebRTC and WebTransport connections go out beside every request check, so no page loaded unseen
// may open one: neither one bound to its site nor one loaded unseen from the loopback (which may
// reach the loopback by request). A normal browser (as the preview is) given the same page does
// reach the listeners: the page does try, and it has had the time to.
TEST_F(TBrowserServiceTest, NoPageLoadedUnseenOpensPeerConnections) {
  FakeWeb site;
  testing::CountingListeners boundTargets;
  testing::CountingListeners unseenTargets;
  testing::CountingListeners controlTargets;
  site.SetRoute(FakeWeb::kDefaultSite, "/bound",
                FakeAnswer::Html(PeerConnectingPage(boundTargets)));
  site.SetRoute(FakeWeb::kDefaultSite, "/unseen",
                FakeAnswer::Html(PeerConnectingPage(unseenTargets)));
  site.SetRoute(FakeWeb::kDefaultSite, "/control",
                FakeAnswer::Html(PeerConnectingPage(controlTargets)));
  site.SetRoute(FakeWeb::kDefaultSite, "/done", FakeAnswer::Text(200, "ok"));
  TBrowserService service;
  std::string html;
  ASSERT_TRUE(
      service.LoadPage(site.Url("/bound"), html, test_support::kPatience, {}, OwnSite(site)));
  ASSERT_TRUE(
      service.LoadPage(site.Url("/unseen"), html, test_support::kPatience, {}, kUnseenPage));
  EXPECT_NE(html.find("peers"), std::string::npos);

  QWebEngineProfile normalProfile;
  QWebEnginePage normalBrowser(&normalProfile);
  normalBrowser.load(QUrl(QString::fromStdString(site.Url("/control"))));
  EXPECT_TRUE(WaitFor([&controlTargets] { return Reached(controlTargets); }));
  EXPECT_EQ(boundTargets.Datagrams(), 0);
  EXPECT_EQ(boundTargets.Connections(), 0);
  EXPECT_EQ(unseenTargets.Datagrams(), 0);
  EXPECT_EQ(unseenTargets.Connections(), 0);
}

// The load of a page bound to a site goes to that site (handed in, worked out from the address the
// user gave) whatever the address asked for says: an address that reads another host into itself
// through a backslash or a user name reaches nothing elsewhere, and one off the site is not loaded.
TEST_F(TBrowserServiceTest, APageBoundToASiteIsLoadedFromThatSiteOnly) {
  FakeWeb site;
  FakeWeb elsewhere;
  const std::string sitePort = std::to_string(site.Port());
  const std::string awayPort = std::to_string(elsewhere.Port());
  site.SetRoute(FakeWeb::kDefaultSite, "/@127.0.0.1:" + awayPort + "/links/entries.html",
                FakeAnswer::Html("<p>own</p>"));
  elsewhere.SetRoute(FakeWeb::kDefaultSite, "/links/entries.html", FakeAnswer::Html("foreign"));
  TBrowserService service;
  std::string html;
  EXPECT_TRUE(service.LoadPage(
      "http://127.0.0.1:" + sitePort + "\\@127.0.0.1:" + awayPort + "/links/entries.html", html,
      test_support::kPatience, {}, OwnSite(site)));
  EXPECT_NE(html.find("own"), std::string::npos) << html;
  for (const std::string& url :
       {"http://127.0.0.1:" + sitePort + "@127.0.0.1:" + awayPort + "/links/entries.html",
        "http://127.0.0.1:" + awayPort + "@127.0.0.1:" + sitePort + "/links/entries.html",
        elsewhere.Url("/links/entries.html")}) {
    EXPECT_FALSE(service.LoadPage(url, html, test_support::kPatience, {}, OwnSite(site))) << url;
    EXPECT_EQ(html, "");
  }
  EXPECT_FALSE(
      service.LoadPage(site.Url("/"), html, test_support::kPatience, {}, TPageReach::OneSite("")));
  EXPECT_TRUE(elsewhere.Requests().empty());
}

// A page loaded unseen from a public host (here through the program's proxy) may use other public
// hosts, but reaches no address on the user's own machine or network, by any kind of request.
TEST_F(TBrowserServiceTest, AnUnseenPublicPageReachesNoLocalAddress) {
  FakeWeb web;
  FakeWeb local;
  const std::string away = "http://127.0.0.1:" + std::to_string(local.Port());
  const std::string router = "http://router.localhost:" + std::to_string(local.Port());
  web.SetRoute("www.cdn.test", "/lib.js", FakeAnswer::Text(200, "var lib = 1;"));
  web.SetRoute("www.search.test", "/find",
               FakeAnswer::Html("<html><body><p>results</p><img src=\"" + away +
                                "/picture.gif\"><iframe src=\"" + router +
                                "/frame\"></iframe><script src=\"http://www.cdn.test/lib.js\">"
                                "</script><script>"
                                "fetch('" +
                                away +
                                "/cgi-bin/admin', {method: 'POST', body: 'cmd=reboot',"
                                " mode: 'no-cors'}).catch(function() {});"
                                "navigator.sendBeacon('" +
                                router +
                                "/beacon', 'cmd=reboot');"
                                "try { new WebSocket('ws://127.0.0.1:" +
                                std::to_string(local.Port()) +
                                "/socket'); } catch (e) {}"
                                "fetch('/done');"
                                "</script></body></html>"));
  web.SetRoute("www.search.test", "/done", FakeAnswer::Text(200, "ok"));
  {
    const testing::ProxyOptions proxy(true, "HTTP", "127.0.0.1", web.Port());
    TBrowserService service;
    std::string html;
    EXPECT_TRUE(service.LoadPage("http://www.search.test/find", html, test_support::kPatience, {},
                                 kUnseenPage));
    EXPECT_NE(html.find("results"), std::string::npos) << html;
    EXPECT_TRUE(WaitFor([&web] { return Requested(web, "/done"); }));
    EXPECT_TRUE(Requested(web, "/lib.js"));
  }
  for (const auto& request : local.Requests()) ADD_FAILURE() << "reached " << request.path;
}

// The requests for the partner's page that reached `web`; a page's own later requests (its icon)
// may still arrive through the proxy it was loaded by after the load has ended.
size_t PageRequests(FakeWeb& web) {
  size_t count = 0;
  for (const auto& request : web.Requests()) count += request.path == "/links.htm" ? 1 : 0;
  return count;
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
                                 test_support::kPatience, {}, kUnseenPage));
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
                                 test_support::kPatience, {}, kUnseenPage));
    EXPECT_NE(html.find("other way"), std::string::npos) << html;
  }
  EXPECT_EQ(PageRequests(web), 0u);
  const size_t reachedOtherProxy = PageRequests(otherProxy);
  // A proxy that is not there fails the load at once, as it fails the plain client.
  const testing::RefusingPort refusing;
  const testing::ProxyOptions refusingProxy(true, "HTTP", "127.0.0.1", refusing.Port());
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(service.LoadPage("http://www.partner-a.test/links.htm", html,
                                test_support::kPatience, {}, kUnseenPage));
  EXPECT_LT(std::chrono::steady_clock::now() - start, test_support::kPatience / 2);
  EXPECT_EQ(PageRequests(otherProxy), reachedOtherProxy);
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
                                 test_support::kPatience, {}, kUnseenPage));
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
                                  kUnseenPage));
    EXPECT_EQ(html, "");
    EXPECT_LT(std::chrono::steady_clock::now() - start, test_support::kPatience / 2);
    // Asked once or twice per request (the page, perhaps its icon), not without end.
    EXPECT_LE(refusing.Requests().size(), 4u);
  }
}

// A user name or password changed in the options is the one the proxy gets from the next load
// on, not the one the web engine kept from an earlier load through the same proxy.
TEST_F(TBrowserServiceTest, AChangedProxyPasswordIsUsedAtOnce) {
  testing::PasswordProxy proxy("anna", "s3cret");
  TBrowserService service;
  std::string html;
  {
    const testing::ProxyOptions options(true, "HTTP", "127.0.0.1", proxy.Port(), "anna", "s3cret");
    ASSERT_TRUE(service.LoadPage("http://www.partner-b.test/", html, test_support::kPatience, {},
                                 kUnseenPage));
  }
  const testing::ProxyOptions changed(true, "HTTP", "127.0.0.1", proxy.Port(), "anna", "changed");
  EXPECT_FALSE(service.LoadPage("http://www.partner-c.test/", html, test_support::kPatience, {},
                                kUnseenPage));
  // The page's own requests: the first page's icon may still arrive with the old login.
  std::vector<std::string> logins;
  for (const auto& request : proxy.Requests()) {
    if (request.target == "http://www.partner-c.test/") logins.push_back(request.authorization);
  }
  EXPECT_EQ(std::count(logins.begin(), logins.end(), "Basic YW5uYTpzM2NyZXQ="), 0);
  EXPECT_GE(std::count(logins.begin(), logins.end(), "Basic YW5uYTpjaGFuZ2Vk"), 1);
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
        web.Url("/"), html, std::chrono::seconds(30), [] { return true; }, kUnseenPage));
  }
  qInstallMessageHandler(previous);
  EXPECT_FALSE(pageOutlivedProfile);
  EXPECT_EQ(BrowserPageLoader(), nullptr);
  TBrowserService again;  // the browser still works afterwards
  web.SetRoute(FakeWeb::kDefaultSite, "/", FakeAnswer::Html(kScriptedPage));
  EXPECT_TRUE(again.LoadPage(web.Url("/"), html, test_support::kPatience, {}, kUnseenPage));
}

}  // namespace
}  // namespace tuvaro::core
