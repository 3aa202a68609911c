#include "core/web/http_client.h"

#include <gtest/gtest.h>

#include <chrono>
#include <clocale>
#include <ostream>
#include <string>
#include <thread>

#include "support/fake_web.h"
#include "support/refusing_port.h"
#include "support/socks_server.h"

namespace tuvaro::core {
namespace {

using testing::FakeAnswer;
using testing::FakeWeb;
using testing::RefusingPort;
using testing::SocksServer;
using testing::SocksServerOptions;
using Clock = std::chrono::steady_clock;

TEST(THTTPClientTest, SendsTheFixedHeadersAndFollowsRedirects) {
  FakeWeb web;
  web.SetRoute("www.partner-a.test", "/old", FakeAnswer::Redirect(301, "/new/page.html"));
  web.SetRoute("www.partner-a.test", "/new/page.html", FakeAnswer::Html("moved here"));
  THTTPClient client;
  client.SetProxy({.kind = TProxySettings::Kind::kHttp, .server = "127.0.0.1", .port = web.Port()});

  const THTTPResponse response = client.Get("http://WWW.Partner-A.test/old");

  EXPECT_EQ(response.failure, THTTPFailure::kNone) << response.errorText;
  EXPECT_EQ(response.body, "moved here");
  // The address is fetched as a browser reads it, its host in lower case.
  EXPECT_EQ(response.finalUrl, "http://www.partner-a.test/new/page.html");
  const auto requests = web.Requests();
  ASSERT_EQ(requests.size(), 2u);
  for (const auto& request : requests) {
    EXPECT_EQ(request.Header("User-Agent"), "Mozilla/4.0 (compatible; MSIE 5.5; Windows NT 5.0)");
    EXPECT_EQ(request.Header("Referer"), "http://www.partner-a.test/");
  }
}

// A client bound to its site follows redirects there and nowhere else: a redirect to another
// port, host, scheme or a userinfo that hides another host is refused before any byte goes
// there, and the request fails.
TEST(THTTPClientTest, RedirectsWithinSiteOnlyNeverLeaveTheSite) {
  FakeWeb site;
  FakeWeb elsewhere;
  const std::string port = std::to_string(site.Port());
  const std::string otherPort = std::to_string(elsewhere.Port());
  site.SetRoute(FakeWeb::kDefaultSite, "/page", FakeAnswer::Html("on the site"));
  site.SetRoute(FakeWeb::kDefaultSite, "/same", FakeAnswer::Redirect(302, "/page"));
  site.SetRoute(FakeWeb::kDefaultSite, "/chain",
                FakeAnswer::Redirect(301, "http://127.0.0.1:" + port + "/same"));
  site.SetRoute(FakeWeb::kDefaultSite, "/loop", FakeAnswer::Redirect(302, "/loop"));
  struct Case {
    std::string location;  // where "/away" sends the client
  };
  const Case away[] = {
      {elsewhere.Url("/x")},
      {"http://localhost:" + port + "/x"},
      {"https://127.0.0.1:" + port + "/x"},
      {"http://127.0.0.1:" + port + "@127.0.0.1:" + otherPort + "/x"},
      {"//127.0.0.1:" + otherPort + "/x"},
  };
  for (const Case& c : away) {
    SCOPED_TRACE(c.location);
    site.SetRoute(FakeWeb::kDefaultSite, "/away", FakeAnswer::Redirect(302, c.location));
    site.ClearRequests();
    THTTPClient client;
    client.SetRedirectsWithinSiteOnly();
    const THTTPResponse response = client.Get(site.Url("/away"));
    EXPECT_EQ(response.failure, THTTPFailure::kOther);
    EXPECT_NE(response.errorText.find("another site"), std::string::npos) << response.errorText;
    EXPECT_TRUE(response.body.empty());
    EXPECT_EQ(site.Requests().size(), 1u);
  }
  EXPECT_TRUE(elsewhere.Requests().empty());

  THTTPClient client;
  client.SetRedirectsWithinSiteOnly();
  const THTTPResponse followed = client.Get(site.Url("/chain"));
  EXPECT_EQ(followed.failure, THTTPFailure::kNone) << followed.errorText;
  EXPECT_EQ(followed.body, "on the site");
  EXPECT_EQ(followed.finalUrl, site.Url("/page"));
  EXPECT_EQ(client.Get(site.Url("/loop")).failure, THTTPFailure::kOther);
}

// The site a redirect is checked against is read without regard to the user's locale: under a
// Turkish one the C library's lower case of "I" is "I", which refused redirects within the site.
TEST(THTTPClientTest, RedirectsWithinSiteFindTheSiteInAnyLetterCaseUnderEveryLocale) {
  const std::string previous = setlocale(LC_ALL, nullptr);
  if (setlocale(LC_ALL, "tr_TR.UTF-8") == nullptr) {
    GTEST_SKIP() << "locale not generated here (tools/setup.sh generates it): tr_TR.UTF-8";
  }
  FakeWeb web;
  web.SetRoute("www.links-index.test", "/page", FakeAnswer::Html("on the site"));
  const char* const spellings[] = {
      "http://WWW.LINKS-INDEX.TEST/page",
      "HTTP://www.Links-Index.test:80/page",
      "http://www.links-INDEX.test/page",
  };
  for (const char* spelling : spellings) {
    SCOPED_TRACE(spelling);
    web.SetRoute("www.links-index.test", "/away", FakeAnswer::Redirect(302, spelling));
    THTTPClient client;
    client.SetProxy(
        {.kind = TProxySettings::Kind::kHttp, .server = "127.0.0.1", .port = web.Port()});
    client.SetRedirectsWithinSiteOnly();
    const THTTPResponse response = client.Get("http://www.links-index.test/away");
    EXPECT_EQ(response.failure, THTTPFailure::kNone) << response.errorText;
    EXPECT_EQ(response.body, "on the site");
  }
  setlocale(LC_ALL, previous.c_str());
}

TEST(THTTPClientTest, ClassifiesFailures) {
  FakeWeb web;
  web.SetRoute(FakeWeb::kDefaultSite, "/error", FakeAnswer::Text(500, "broken"));
  web.SetRoute(FakeWeb::kDefaultSite, "/nothing", {.close = FakeAnswer::Close::kBeforeHeaders});
  web.SetRoute(FakeWeb::kDefaultSite, "/ftp", FakeAnswer::Redirect(302, "ftp://127.0.0.1/x"));
  web.SetRoute(FakeWeb::kDefaultSite, "/reset", {.close = FakeAnswer::Close::kReset});
  const RefusingPort closed;
  struct Case {
    std::string url;
    THTTPFailure failure;
    int code;
    std::string_view socketError;  // the words a socket failure is told in
  };
  const Case cases[] = {
      {web.Url("/missing"), THTTPFailure::kProtocol, 404, ""},
      {web.Url("/error"), THTTPFailure::kProtocol, 500, ""},
      {web.Url("/nothing"), THTTPFailure::kClosedByPeer, 0, ""},
      {web.Url("/reset"), THTTPFailure::kSocket, 10054, "Connection reset by peer"},
      {"http://127.0.0.1:" + std::to_string(closed.Port()) + "/", THTTPFailure::kSocket, 10061,
       "Connection refused"},
      {"http://no-such-host.invalid/", THTTPFailure::kSocket, 11001, "Host not found"},
      {web.Url("/ftp"), THTTPFailure::kOther, 0, ""},  // redirects stay on http and https
      {"ftp://127.0.0.1/", THTTPFailure::kOther, 0, ""},
      {"", THTTPFailure::kOther, 0, ""},
  };
  THTTPClient client;
  for (const Case& c : cases) {
    const THTTPResponse response = client.Get(c.url);
    EXPECT_EQ(response.failure, c.failure) << c.url << ": " << response.errorText;
    EXPECT_EQ(response.errorCode, c.code) << c.url;
    EXPECT_TRUE(response.body.empty()) << c.url;
    if (!c.socketError.empty()) {
      EXPECT_EQ(response.errorText, c.socketError) << c.url;
    }
    EXPECT_EQ(SocketErrorText(response.errorCode), c.socketError) << c.url;
  }
}

TEST(THTTPClientTest, ReadTimeOutEndsASilentServer) {
  FakeWeb web;
  web.SetRoute(FakeWeb::kDefaultSite, "/late", {.body = "late", .delay = std::chrono::seconds(20)});
  THTTPClient client;
  client.SetReadTimeout(300);
  const auto start = Clock::now();
  const THTTPResponse response = client.Get(web.Url("/late"));
  EXPECT_EQ(response.failure, THTTPFailure::kOther);
  EXPECT_EQ(response.errorText, "Read timed out.");
  EXPECT_LT(Clock::now() - start, std::chrono::seconds(5));
}

// A server that sends one byte just within every read time-out would keep a fetch alive for
// ever; the total deadline ends it, whatever kind of answer trickles.
TEST(THTTPClientTest, TheTotalDeadlineEndsATricklingServer) {
  FakeWeb web;
  const FakeAnswer trickle{.body = std::string(200, 'x'),
                           .trickleBytes = 1,
                           .trickleInterval = std::chrono::milliseconds(100)};
  web.SetRoute(FakeWeb::kDefaultSite, "/trickle", trickle);
  web.SetRoute(FakeWeb::kDefaultSite, "/moved", FakeAnswer::Redirect(302, "/trickle"));
  for (const char* path : {"/trickle", "/moved"}) {
    SCOPED_TRACE(path);
    THTTPClient client;
    client.SetReadTimeout(1000);  // every byte comes well within it
    client.SetTotalDeadline(800);
    const auto start = Clock::now();
    const THTTPResponse response = client.Get(web.Url(path));
    EXPECT_EQ(response.failure, THTTPFailure::kOther);
    EXPECT_EQ(response.errorText, "The transfer took longer than allowed.");
    EXPECT_TRUE(response.body.empty());
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(5));  // the trickle lasts 20 s
  }
}

TEST(THTTPClientTest, AbortStopsTheRunningTransferAndEveryLaterOne) {
  FakeWeb web;
  web.SetRoute(FakeWeb::kDefaultSite, "/slow",
               {.body = std::string(100, 'x'),
                .trickleBytes = 1,
                .trickleInterval = std::chrono::milliseconds(500)});
  THTTPClient client;
  client.SetReadTimeout(60000);
  std::thread stopper([&client] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    client.AbortTransfers();
  });
  const auto start = Clock::now();
  const THTTPResponse response = client.Get(web.Url("/slow"));
  const auto took = Clock::now() - start;
  stopper.join();

  EXPECT_EQ(response.failure, THTTPFailure::kOther);
  EXPECT_LT(took, std::chrono::seconds(2));  // well within the trickle's 50 s
  EXPECT_EQ(client.Get(web.Url("/slow")).failure, THTTPFailure::kOther);
  EXPECT_EQ(web.Requests().size(), 1u);  // the later request never went out
}

TEST(THTTPClientTest, CutsABodyBeyondTheCap) {
  FakeWeb web;
  web.SetRoute(FakeWeb::kDefaultSite, "/huge", {.fillerBytes = THTTPClient::kMaxBodyBytes + 4096});
  THTTPClient client;
  const THTTPResponse response = client.Get(web.Url("/huge"));
  EXPECT_EQ(response.failure, THTTPFailure::kNone) << response.errorText;
  EXPECT_TRUE(response.truncated);
  EXPECT_EQ(response.body.size(), THTTPClient::kMaxBodyBytes);
}

TEST(THTTPClientTest, ChecksCertificatesOnHttps) {
  FakeWeb web({.tls = true, .tlsHosts = {"www.partner-a.test"}});
  web.SetRoute(FakeWeb::kDefaultSite, "/secure", FakeAnswer::Html("secret"));
  THTTPClient client;
  EXPECT_EQ(client.Get(web.Url("/secure", "https")).failure, THTTPFailure::kOther);

  client.SetCertificateAuthorityFile(web.CaFile());
  const THTTPResponse response = client.Get(web.Url("/secure", "https"));
  EXPECT_EQ(response.failure, THTTPFailure::kNone) << response.errorText;
  EXPECT_EQ(response.body, "secret");
}

struct ProxyCase {
  const char* name;
  SocksServerOptions server;
  TProxySettings::Kind kind;
  const char* user;
  const char* password;
};

void PrintTo(const ProxyCase& proxyCase, std::ostream* out) { *out << proxyCase.name; }

class THTTPClientSocksTest : public ::testing::TestWithParam<ProxyCase> {};

TEST_P(THTTPClientSocksTest, FetchesThePageThroughTheProxy) {
  const ProxyCase& proxyCase = GetParam();
  FakeWeb web;
  web.SetRoute(FakeWeb::kDefaultSite, "/page", FakeAnswer::Html("through socks"));
  SocksServer socks(proxyCase.server);
  THTTPClient client;
  client.SetProxy({.kind = proxyCase.kind,
                   .server = "127.0.0.1",
                   .port = socks.Port(),
                   .username = proxyCase.user,
                   .password = proxyCase.password});

  // "localhost" resolves at the proxy for SOCKS 5; SOCKS 4 needs an address.
  const std::string host =
      proxyCase.kind == TProxySettings::Kind::kSocks5 ? "localhost" : "127.0.0.1";
  const THTTPResponse response =
      client.Get("http://" + host + ":" + std::to_string(web.Port()) + "/page");

  EXPECT_EQ(response.failure, THTTPFailure::kNone) << response.errorText;
  EXPECT_EQ(response.body, "through socks");
}

using Kind = SocksServerOptions::Kind;
INSTANTIATE_TEST_SUITE_P(
    Kinds, THTTPClientSocksTest,
    ::testing::Values(
        ProxyCase{"Socks4", {.kind = Kind::kDante}, TProxySettings::Kind::kSocks4, "", ""},
        ProxyCase{"Socks5WithoutLogin",
                  {.kind = Kind::kMicrosocks},
                  TProxySettings::Kind::kSocks5,
                  "",
                  ""},
        ProxyCase{"Socks5WithLogin",
                  {.kind = Kind::kMicrosocks, .user = "proxyuser", .password = "proxypass"},
                  TProxySettings::Kind::kSocks5,
                  "proxyuser",
                  "proxypass"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tuvaro::core
