/*
 * Checks how a page is fetched, from the proxy options to the fall-back on a browser.
 * CreateHTTPClient builds a client from the current options, DownloadWithRetry decides whether a
 * second request is worthwhile, and GetHTMLSource turns to the registered browser loader when the
 * client gets no usable page. A FakeWeb answers on the local machine and records its requests, so
 * tests can check how often and by which way it was asked. The result and the page text are
 * checked separately, because a call can return true with an empty page.
 */
#include "core/web/page_retrieval.h"

#include <gtest/gtest.h>

#include <QTimer>
#include <chrono>
#include <string>
#include <vector>

#include "core/options/options.h"
#include "core/web/browser_page_loader.h"
#include "platform/blocking_call.h"
#include "platform/qt/qt_blocking_call.h"
#include "support/fake_web.h"
#include "support/qt_application.h"
#include "support/socks_server.h"
#include "support/worker_fixtures.h"

namespace tuvaro::core {
namespace {

using testing::FakeAnswer;
using testing::FakeWeb;
using testing::ProxyOptions;

TEST(ApplyProxySettingsTest, TakesTheProxyOfTheOptions) {
  using Kind = TProxySettings::Kind;
  struct Case {
    bool use;
    std::string kind, server, user, password;
    Kind expectedKind;
    std::string expectedUser;
  };
  // Without the use flag, without a server or with an unknown kind the client goes direct. The
  // Socks4 row has a login in the options, yet the client's user name must stay empty. Matching is
  // exact, so "socks5" in small letters means no proxy.
  const Case cases[] = {
      {false, "HTTP", "proxy.test", "", "", Kind::kNone, ""},
      {true, "HTTP", "", "", "", Kind::kNone, ""},
      {true, "HTTP", "proxy.test", "u", "p", Kind::kHttp, "u"},
      {true, "Socks4", "proxy.test", "u", "p", Kind::kSocks4, ""},
      {true, "Socks5", "proxy.test", "", "", Kind::kSocks5, ""},  // stays SOCKS 5
      {true, "Socks5", "proxy.test", "u", "p", Kind::kSocks5, "u"},
      {true, "socks5", "proxy.test", "", "", Kind::kNone, ""},  // kinds compare exactly
  };
  for (const Case& c : cases) {
    // The client is handed nothing but a timeout and finds the proxy through the options, so these
    // must be set before it is created.
    const ProxyOptions options(c.use, c.kind, c.server, 1080, c.user, c.password);
    const auto client = CreateHTTPClient(kAnalysisReadTimeout);
    EXPECT_EQ(client->Proxy().kind, c.expectedKind) << c.kind << " " << c.server;
    EXPECT_EQ(client->Proxy().username, c.expectedUser) << c.kind;
    EXPECT_EQ(client->ReadTimeout(), kAnalysisReadTimeout);
  }
}

TEST(ApplyProxySettingsTest, ReachesTheFakeWebThroughTheHttpProxyOption) {
  FakeWeb web;
  web.SetRoute("www.partner-a.test", "/", FakeAnswer::Html("partner a"));
  const ProxyOptions options(true, "HTTP", "127.0.0.1", web.Port());
  const auto client = CreateHTTPClient(kAnalysisReadTimeout);
  std::string html;
  EXPECT_TRUE(DownloadWithRetry(*client, "http://www.partner-a.test/", html, {}));
  EXPECT_EQ(html, "partner a");
  // ASSERT, because the next line reads the first request and must not run on an empty list.
  ASSERT_EQ(web.Requests().size(), 1u);
  EXPECT_TRUE(web.Requests()[0].viaProxy);
}

TEST(ApplyProxySettingsTest, ReachesTheFakeWebThroughTheSocks5OptionWithoutLogin) {
  FakeWeb web;
  web.SetRoute(FakeWeb::kDefaultSite, "/", FakeAnswer::Html("via socks 5"));
  // microsocks speaks SOCKS 5 only: a fall-back to SOCKS 4 would fail here.
  testing::SocksServer socks({.kind = testing::SocksServerOptions::Kind::kMicrosocks});
  const ProxyOptions options(true, "Socks5", "127.0.0.1", socks.Port());
  const auto client = CreateHTTPClient(kAnalysisReadTimeout);
  std::string html;
  // Here the address carries the real port of the FakeWeb, as the SOCKS server opens a connection
  // to exactly the host and port it is given.
  EXPECT_TRUE(
      DownloadWithRetry(*client, "http://localhost:" + std::to_string(web.Port()) + "/", html, {}));
  EXPECT_EQ(html, "via socks 5");
}

TEST(DownloadWithRetryTest, RetriesOnceExceptAfterAnswersThatWouldRepeat) {
  struct Case {
    std::string name;
    std::vector<FakeAnswer> answers;
    bool result;
    std::string html;
    std::size_t requests;
  };
  // The last answer of a sequence repeats: "500 twice" lists one answer and still expects two
  // requests. A 400 or 404 is final, also as the second answer. A connection closed before the
  // headers counts as true with an empty page and brings no further request, so callers have to
  // look at html as well as at the result.
  const Case cases[] = {
      {"ok", {FakeAnswer::Html("page")}, true, "page", 1},
      {"404", {FakeAnswer::Text(404, "gone")}, false, "", 1},
      {"400", {FakeAnswer::Text(400, "bad")}, false, "", 1},
      {"500 then ok", {FakeAnswer::Text(500, "x"), FakeAnswer::Html("page")}, true, "page", 2},
      {"500 twice", {FakeAnswer::Text(500, "x")}, false, "", 2},
      {"503 then 404", {FakeAnswer::Text(503, "x"), FakeAnswer::Text(404, "x")}, false, "", 2},
      {"closed", {{.close = FakeAnswer::Close::kBeforeHeaders}}, true, "", 1},
      {"500 then closed",
       {FakeAnswer::Text(500, "x"), {.close = FakeAnswer::Close::kBeforeHeaders}},
       true,
       "",
       2},
  };
  for (const Case& c : cases) {
    // A new FakeWeb for each case lets the count of requests start from zero.
    FakeWeb web;
    web.SetRouteSequence(FakeWeb::kDefaultSite, "/p", c.answers);
    THTTPClient client;
    // The old content shows that html is overwritten on failure too; a caller must not find the
    // page of an earlier download in it.
    std::string html = "stale";
    EXPECT_EQ(DownloadWithRetry(client, web.Url("/p"), html, {}), c.result) << c.name;
    EXPECT_EQ(html, c.html) << c.name;
    EXPECT_EQ(web.Requests().size(), c.requests) << c.name;
  }
}

TEST(DownloadWithRetryTest, MakesNoSecondRequestAfterASocketErrorOrForAStoppedWorker) {
  // The temporary FakeWeb is gone at the end of this statement, which leaves a port number where
  // nothing listens.
  const int closedPort = FakeWeb().Port();
  THTTPClient client;
  std::string html;
  EXPECT_FALSE(DownloadWithRetry(client, "http://127.0.0.1:" + std::to_string(closedPort) + "/",
                                 html, [] { return false; }));

  FakeWeb web;
  web.SetRoute(FakeWeb::kDefaultSite, "/p", FakeAnswer::Text(500, "x"));
  // The 500 would normally bring a second request. A worker told to stop gets true instead, after
  // the one request counted below.
  EXPECT_TRUE(DownloadWithRetry(client, web.Url("/p"), html, [] { return true; }));
  EXPECT_EQ(html, "");  // an empty page: the caller counts it as failure
  EXPECT_EQ(web.Requests().size(), 1u);
}

// Stands in for the off-screen browser: answers every load with a fixed page.
class TFixedBrowser : public TBrowserPageLoader {
 public:
  // Sets html even when it reports failure, and notes the address first, so a test can see that
  // the browser was asked whatever came of it. The time limit and the callbacks play no part.
  bool LoadPage(std::string_view url, std::string& html, std::chrono::milliseconds,
                const std::function<bool()>&, const TPageReach&) override {
    loaded.emplace_back(url);
    html = page;
    return !page.empty();
  }
  // Empty until a test fills it, and an empty page makes LoadPage fail.
  std::string page;
  std::vector<std::string> loaded;
};

class GetHTMLSourceTest : public ::testing::Test {
 protected:
  // The loader is registered for the whole program as a bare pointer to a member of this fixture.
  // TearDown has to take it back before the fixture is destroyed, or later tests would call a dead
  // object.
  void SetUp() override { SetBrowserPageLoader(&browser_); }
  void TearDown() override { SetBrowserPageLoader(nullptr); }
  TFixedBrowser browser_;
};

TEST_F(GetHTMLSourceTest, FallsBackToTheBrowserOnlyWhenTheClientFails) {
  FakeWeb web;
  web.SetRoute(FakeWeb::kDefaultSite, "/ok", FakeAnswer::Html("client page"));
  web.SetRoute(FakeWeb::kDefaultSite, "/gone", FakeAnswer::Text(404, "x"));
  web.SetRoute(FakeWeb::kDefaultSite, "/refuses", FakeAnswer::Text(403, "no robots"));
  browser_.page = "browser page";
  std::string html;

  EXPECT_TRUE(GetHTMLSource(web.Url("/ok"), html, THTMLSourceMethod::kClientThenBrowser));
  EXPECT_EQ(html, "client page");
  // A 404 is an answer, not a failure of the client: the result is true, the page is empty and the
  // browser is left alone. DownloadWithRetry itself reports false for the same status.
  EXPECT_TRUE(GetHTMLSource(web.Url("/gone"), html, THTMLSourceMethod::kClientThenBrowser));
  EXPECT_EQ(html, "");
  EXPECT_TRUE(browser_.loaded.empty());

  // The result stays false although the browser delivered a page, so in this mode false does not
  // mean that html is empty.
  EXPECT_FALSE(GetHTMLSource(web.Url("/refuses"), html, THTMLSourceMethod::kClientThenBrowser));
  EXPECT_EQ(html, "browser page");
  EXPECT_EQ(browser_.loaded, std::vector<std::string>{web.Url("/refuses")});
  // One request for /ok, one for /gone and two for /refuses, as a 403 is tried again before the
  // browser takes over.
  EXPECT_EQ(web.Requests().size(), 4u);  // /refuses twice
}

TEST_F(GetHTMLSourceTest, KeepsHandlingEventsWhileASlowPageComes) {
  test_support::TestApplication();  // the process's one application
  // Installs the runner that lets Qt handle events during a blocking call. It is set for the whole
  // process, hence its removal further down.
  platform::InstallQtBlockingCalls();
  FakeWeb web;
  web.SetRoute(FakeWeb::kDefaultSite, "/slow",
               {.body = "slow page", .delay = std::chrono::milliseconds(500)});
  bool fetching = false;
  bool eventHandledWhileFetching = false;
  const QObject timerOwner;  // takes the timer away should it not fire within this test
  // Fires after 50 ms while the answer takes 500 ms. The lambda copies the flag rather than
  // setting true, so a timer that runs after the fetch does not count.
  QTimer::singleShot(50, &timerOwner, [&] { eventHandledWhileFetching = fetching; });
  std::string html;

  fetching = true;
  const bool fetched = GetHTMLSource(web.Url("/slow"), html, THTMLSourceMethod::kClientThenBrowser);
  fetching = false;

  // Removed before the checks, so the runner is gone for later tests whatever the outcome here.
  platform::SetBlockingCallRunner({});
  EXPECT_TRUE(fetched);
  EXPECT_EQ(html, "slow page");
  EXPECT_TRUE(eventHandledWhileFetching);
}

TEST_F(GetHTMLSourceTest, BrowserOnlyReportsAPageThatDidNotLoad) {
  std::string html;
  browser_.page = "browser page";
  EXPECT_TRUE(GetHTMLSource("http://www.partner-a.test/", html, THTMLSourceMethod::kBrowserOnly));
  EXPECT_EQ(html, "browser page");
  browser_.page.clear();
  EXPECT_FALSE(GetHTMLSource("http://www.partner-a.test/", html, THTMLSourceMethod::kBrowserOnly));
  // With no loader registered the call must return false rather than use a null pointer. TearDown
  // sets null once more, which changes nothing.
  SetBrowserPageLoader(nullptr);
  EXPECT_FALSE(GetHTMLSource("http://www.partner-a.test/", html, THTMLSourceMethod::kBrowserOnly));
}

// The table mixes HTTP codes with -1 and 0 for requests that got no answer, and with Winsock
// numbers such as 10060. Codes outside it, even a genuine one like 402, give a text that ends in
// the number.
TEST(GetHTTPStatusTextTest, NamesKnownCodesOnly) {
  EXPECT_EQ(GetHTTPStatusText(200), "OK");
  EXPECT_EQ(GetHTTPStatusText(-1), "User abort.");
  EXPECT_EQ(GetHTTPStatusText(0), "No response.");
  EXPECT_EQ(GetHTTPStatusText(414), "Request-URI Too Long. Maximum 256 Characters.");
  EXPECT_EQ(GetHTTPStatusText(10060), "Connection Timed Out");
  EXPECT_EQ(GetHTTPStatusText(11001), "Host Not Found");
  EXPECT_EQ(GetHTTPStatusText(402), "Unknown Error Code 402");
  EXPECT_EQ(GetHTTPStatusText(10061), "Unknown Error Code 10061");
}

}  // namespace
}  // namespace tuvaro::core
