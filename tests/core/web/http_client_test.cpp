#include "core/web/http_client.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <clocale>
#include <ostream>
#include <string>
#include <thread>

#include "core/web/host_identity.h"
#include "core/web/page_retrieval.h"
#include "support/arrival_counter.h"
#include "support/fake_web.h"
#include "support/public_stand_in.h"
#include "support/refusing_port.h"
#include "support/socks_server.h"

namespace tuvaro::core {
namespace {

using testing::ArrivalCounter;
using testing::FakeAnswer;
using testing::FakeWeb;
using testing::PublicStandIn;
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
    EXPECT_EQ(response.refusal, THTTPRefusal::kAnotherSite);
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

std::string MachineName() {
  std::array<char, 256> name{};
  gethostname(name.data(), name.size() - 1);
  return name.data();
}

// A page on the public Internet may redirect anywhere, but a plain fetch that started there never
// connects to the user's machine or network: each address is judged where the connection is made,
// so names that resolve there are refused as literal addresses are, and nothing arrives.
TEST(THTTPClientReachTest, APublicAddressNeverLeadsToTheLocalNetwork) {
  PublicStandIn site;
  ArrivalCounter v4(AF_INET);
  ArrivalCounter v6(AF_INET6);
  struct Case {
    std::string location;
    bool resolves;  // the name resolves on every machine (literal addresses, localhost)
  };
  const Case cases[] = {
      {"http://127.0.0.1:" + v4.Port() + "/", true},
      {"http://[::1]:" + v6.Port() + "/", true},
      {"http://localhost:" + v4.Port() + "/", true},
      {"http://127.1:" + v4.Port() + "/", true},
      {"http://0x7f000001:" + v4.Port() + "/", true},
      {"http://0.0.0.0:" + v4.Port() + "/", true},
      {"http://[::ffff:127.0.0.1]:" + v4.Port() + "/", true},
      {"http://ip6-localhost:" + v6.Port() + "/", false},
      {"http://ip6-loopback:" + v6.Port() + "/", false},
      {"http://localhost.localdomain:" + v4.Port() + "/", false},
      {"http://" + MachineName() + ":" + v4.Port() + "/", false},
      {"http://" + MachineName() + ":" + v6.Port() + "/", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.location);
    site.web.SetRoute(FakeWeb::kDefaultSite, "/away", FakeAnswer::Redirect(302, c.location));
    THTTPClient client;
    client.SetReadTimeout(2000);
    const THTTPResponse response = client.Get(site.web.Url("/away"));
    EXPECT_NE(response.failure, THTTPFailure::kNone);
    EXPECT_TRUE(response.body.empty());
    if (c.resolves) {
      EXPECT_EQ(response.refusal, THTTPRefusal::kLocalNetwork) << response.errorText;
      EXPECT_NE(response.errorText.find("local network"), std::string::npos);
    }
    EXPECT_EQ(v4.Arrivals() + v6.Arrivals(), 0);
  }
}

// The user's own site on his network is his to fetch: a request that started on a local address
// may follow its redirects there (and the counters do see what arrives).
TEST(THTTPClientReachTest, ARequestThatStartedOnTheLocalNetworkMayStayThere) {
  FakeWeb local;
  ArrivalCounter v4(AF_INET);
  ArrivalCounter v6(AF_INET6);
  for (ArrivalCounter* counter : {&v4, &v6}) {
    const std::string host = counter == &v4 ? "127.0.0.1" : "[::1]";
    local.SetRoute(FakeWeb::kDefaultSite, "/away",
                   FakeAnswer::Redirect(302, "http://" + host + ":" + counter->Port() + "/"));
    THTTPClient client;
    client.SetReadTimeout(300);  // the counter never answers
    const THTTPResponse response = client.Get(local.Url("/away"));
    EXPECT_EQ(response.refusal, THTTPRefusal::kNone) << response.errorText;
    EXPECT_EQ(counter->Arrivals(), 1) << host;
  }
}

// Through a proxy the names are resolved there, so the client judges them by name before it asks:
// names and addresses that only the user's network answers are refused, from a public page only.
TEST(THTTPClientReachTest, ThroughAProxyLocalNamesAreRefusedByName) {
  FakeWeb web;
  web.SetRoute("www.partner-a.test", "/page", FakeAnswer::Html("public"));
  const std::string locations[] = {
      "http://127.0.0.1:" + std::to_string(web.Port()) + "/",
      "http://[::1]/",
      "http://localhost/",
      "http://ip6-localhost/",
      "http://ip6-loopback/",
      "http://" + MachineName() + "/",
      "http://localhost.localdomain/",
      "http://router/",
      "http://wpad/wpad.dat",
      "http://router.lan/cgi-bin/reboot",
      "http://printer.home.arpa/",
      "http://db.corp.internal/",
      "http://[fec0::1]/",
      "http://[fd00::1]/",
      "http://192.168.1.1/admin/links.html",
      "http://10.0.0.1/",
      "http://169.254.169.254/latest/meta-data/",
      "https://router.lan/",
  };
  for (const std::string& location : locations) {
    SCOPED_TRACE(location);
    web.SetRoute("www.partner-a.test", "/away", FakeAnswer::Redirect(302, location));
    web.ClearRequests();
    THTTPClient client;
    client.SetProxy(
        {.kind = TProxySettings::Kind::kHttp, .server = "127.0.0.1", .port = web.Port()});
    const THTTPResponse response = client.Get("http://www.partner-a.test/away");
    EXPECT_EQ(response.failure, THTTPFailure::kOther);
    EXPECT_EQ(response.refusal, THTTPRefusal::kLocalNetwork) << response.errorText;
    EXPECT_EQ(web.Requests().size(), 1u);  // the proxy was asked for the public page only
  }

  // A page on the user's network may send him on within it; a public one elsewhere in public.
  web.SetRoute("router.lan", "/away", FakeAnswer::Redirect(302, "http://printer.lan/"));
  web.SetRoute("printer.lan", "/", FakeAnswer::Html("printer"));
  web.SetRoute("www.partner-a.test", "/away",
               FakeAnswer::Redirect(302, "http://www.partner-a.test/page"));
  THTTPClient client;
  client.SetProxy({.kind = TProxySettings::Kind::kHttp, .server = "127.0.0.1", .port = web.Port()});
  EXPECT_EQ(client.Get("http://router.lan/away").body, "printer");
  EXPECT_EQ(client.Get("http://www.partner-a.test/away").body, "public");
}

// An address found on a public page is asked as that page was read: from the public Internet.
// Neither its spelling nor where its name resolves takes the request to the user's machine or
// network, from its first connection on, while a public address is fetched as before.
TEST(THTTPClientReachTest, AnAddressFoundOnAPublicPageNeverStartsOnTheLocalNetwork) {
  PublicStandIn site;
  site.web.SetRoute(FakeWeb::kDefaultSite, "/page", FakeAnswer::Html("public"));
  ArrivalCounter v4(AF_INET);
  ArrivalCounter v6(AF_INET6);
  const std::string addresses[] = {
      "http://127.0.0.1:" + v4.Port() + "/",
      "http://127.100.0.2:" + v4.Port() + "/index.htm",
      "http://[::1]:" + v6.Port() + "/",
      "http://localhost:" + v4.Port() + "/",
      "http://localhost:" + v6.Port() + "/",
      "http://[::ffff:127.0.0.1]:" + v4.Port() + "/",
      "http://" + MachineName() + ":" + v4.Port() + "/",
  };
  for (const std::string& address : addresses) {
    SCOPED_TRACE(address);
    THTTPClient client;
    client.SetFoundOnPublicPage();
    client.SetReadTimeout(2000);
    const THTTPResponse response = client.Get(address);
    EXPECT_EQ(response.failure, THTTPFailure::kOther);
    EXPECT_EQ(response.refusal, THTTPRefusal::kLocalNetwork) << response.errorText;
    EXPECT_NE(FetchFailureText(client, response).find("local network"), std::string::npos);
    EXPECT_FALSE(response.localNetwork);
    EXPECT_EQ(v4.Arrivals() + v6.Arrivals(), 0);
  }
  THTTPClient client;
  client.SetFoundOnPublicPage();
  EXPECT_EQ(client.Get(site.web.Url("/page")).body, "public");
}

// Through a proxy the address found on a public page is judged by its host before the proxy is
// asked for anything.
TEST(THTTPClientReachTest, ThroughAProxyAnAddressFoundOnAPublicPageOnTheLocalNetworkIsNotAsked) {
  FakeWeb web;
  web.SetRoute(FakeWeb::kDefaultSite, "/", FakeAnswer::Html("router"));
  web.SetRoute("www.partner-a.test", "/page", FakeAnswer::Html("public"));
  const std::string addresses[] = {
      "http://127.0.0.1:" + std::to_string(web.Port()) + "/",
      "http://localhost/",
      "http://[::1]/",
      "http://ip6-localhost/",
      "http://router.lan/",
      "http://192.168.1.1/",
      "http://printer.home.arpa/",
  };
  const TProxySettings proxy{
      .kind = TProxySettings::Kind::kHttp, .server = "127.0.0.1", .port = web.Port()};
  for (const std::string& address : addresses) {
    SCOPED_TRACE(address);
    THTTPClient client;
    client.SetProxy(proxy);
    client.SetFoundOnPublicPage();
    const THTTPResponse response = client.Get(address);
    EXPECT_EQ(response.failure, THTTPFailure::kOther);
    EXPECT_EQ(response.refusal, THTTPRefusal::kLocalNetwork) << response.errorText;
    EXPECT_EQ(FetchFailureText(client, response), "it leads to an address on your local network (" +
                                                      URLForDisplay(address) +
                                                      "), which a public web page may not reach");
    EXPECT_TRUE(web.Requests().empty());
  }
  THTTPClient client;
  client.SetProxy(proxy);
  client.SetFoundOnPublicPage();
  EXPECT_EQ(client.Get("http://www.partner-a.test/page").body, "public");
  // The user's own address keeps its reach.
  THTTPClient typed;
  typed.SetProxy(proxy);
  const THTTPResponse router = typed.Get("http://localhost/");
  EXPECT_EQ(router.body, "router");
  EXPECT_TRUE(router.localNetwork);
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
