// Smoke tests of the local test servers, with libcurl as the client: each fixture starts, serves
// what a test scripts, and records what the client sent.
#include <curl/curl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

#include "support/fake_web.h"
#include "support/pop3_server.h"
#include "support/smtp_server.h"
#include "support/socks_server.h"

namespace tuvaro::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

// One deleter serves both curl types through its overloads. unique_ptr does not call it for a null
// pointer, so an empty list needs no special case.
struct CurlDeleter {
  void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
using CurlHandle = std::unique_ptr<CURL, CurlDeleter>;
using CurlList = std::unique_ptr<curl_slist, CurlDeleter>;

// curl_slist_append copies each string, so the items need not outlive the call. No items give a
// null list, which libcurl takes as nothing to add.
CurlList MakeList(const std::vector<std::string>& items) {
  curl_slist* list = nullptr;
  for (const std::string& item : items) list = curl_slist_append(list, item.c_str());
  return CurlList(list);
}

// Write callback of libcurl. The data has no closing NUL, hence the explicit length, and a return
// value other than the number of bytes offered would abort the transfer.
size_t AppendToString(char* data, size_t size, size_t count, void* target) {
  static_cast<std::string*>(target)->append(data, size * count);
  return size * count;
}

// Every field has a default, so a test names just those it needs. The time limit keeps a hanging
// server from blocking the run, and a maxFileSize of 0 means no limit.
struct FetchOptions {
  std::string proxy{};              // e.g. "http://127.0.0.1:1234" or "socks5h://127.0.0.1:1234"
  std::string proxyUserPassword{};  // "user:password"
  std::string caFile{};
  std::vector<std::string> resolve{};  // "host:port:127.0.0.1"
  std::vector<std::string> headers{};
  bool followRedirects = false;
  long timeoutMs = 10000;
  curl_off_t maxFileSize = 0;
};

// A transfer that fails before an answer arrives leaves status at 0, so tests of broken
// connections look at code.
struct Fetched {
  CURLcode code = CURLE_OK;
  long status = 0;
  std::string body;
  std::string finalUrl;
};

// Uses a fresh handle for each call, so no connection is reused from an earlier fetch. Transfer
// errors are returned in code and not raised, because several tests expect them.
Fetched Fetch(const std::string& url, const FetchOptions& options = {}) {
  CurlHandle curl(curl_easy_init());
  Fetched fetched;
  // libcurl keeps just the pointer to a list, so both lists must live until curl_easy_perform has
  // returned.
  CurlList resolve = MakeList(options.resolve);
  CurlList headers = MakeList(options.headers);
  curl_easy_setopt(curl.get(), CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl.get(), CURLOPT_PROXY, options.proxy.c_str());  // "" = no proxy at all
  if (!options.proxyUserPassword.empty()) {
    curl_easy_setopt(curl.get(), CURLOPT_PROXYUSERPWD, options.proxyUserPassword.c_str());
  }
  // Without a file libcurl keeps its default certificates, which the HTTPS test uses to get a
  // refusal.
  if (!options.caFile.empty()) curl_easy_setopt(curl.get(), CURLOPT_CAINFO, options.caFile.c_str());
  curl_easy_setopt(curl.get(), CURLOPT_RESOLVE, resolve.get());
  curl_easy_setopt(curl.get(), CURLOPT_HTTPHEADER, headers.get());
  curl_easy_setopt(curl.get(), CURLOPT_FOLLOWLOCATION, options.followRedirects ? 1L : 0L);
  curl_easy_setopt(curl.get(), CURLOPT_TIMEOUT_MS, options.timeoutMs);
  curl_easy_setopt(curl.get(), CURLOPT_MAXFILESIZE_LARGE, options.maxFileSize);
  curl_easy_setopt(curl.get(), CURLOPT_WRITEFUNCTION, AppendToString);
  curl_easy_setopt(curl.get(), CURLOPT_WRITEDATA, &fetched.body);
  fetched.code = curl_easy_perform(curl.get());
  curl_easy_getinfo(curl.get(), CURLINFO_RESPONSE_CODE, &fetched.status);
  // The string belongs to the curl handle and goes away with it, so it is copied. After redirects
  // it is the last URL reached.
  char* finalUrl = nullptr;
  curl_easy_getinfo(curl.get(), CURLINFO_EFFECTIVE_URL, &finalUrl);
  if (finalUrl != nullptr) fetched.finalUrl = finalUrl;
  return fetched;
}

// The fake web's sites, reached through it as an HTTP proxy.
FetchOptions ViaProxy(const FakeWeb& web) { return {.proxy = web.ProxyUrl()}; }

TEST(FakeWebTest, ServesASiteByHostThroughTheProxyAndDirectly) {
  FakeWeb web;
  web.SetRoute("www.partner-a.test", "/x", FakeAnswer::Html("partner a"));
  web.SetRoute(FakeWeb::kDefaultSite, "/x", FakeAnswer::Html("default site"));

  // Through a proxy the client sends the whole URL as request target; directly it sends the path,
  // and the Host header names the site.
  const Fetched proxied = Fetch("http://www.partner-a.test/x", ViaProxy(web));
  const Fetched direct = Fetch(web.Url("/x"), {.headers = {"Host: www.partner-a.test"}});
  // Here Host is the server's own address, which has no route of its own, so the default site
  // answers.
  const Fetched byAddress = Fetch(web.Url("/x"));

  EXPECT_EQ(proxied.body, "partner a");
  EXPECT_EQ(direct.body, "partner a");
  EXPECT_EQ(byAddress.body, "default site");
  const std::vector<RecordedRequest> requests = web.Requests();
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_EQ(requests[0].target, "http://www.partner-a.test/x");
  EXPECT_TRUE(requests[0].viaProxy);
  EXPECT_EQ(requests[1].target, "/x");
  EXPECT_EQ(requests[1].site, "www.partner-a.test");
  EXPECT_FALSE(requests[1].viaProxy);
  EXPECT_EQ(requests[2].site, FakeWeb::kDefaultSite);
}

TEST(FakeWebTest, AnswersUnknownPathsWith404AndUnknownHostsThroughTheProxyWith502) {
  FakeWeb web;
  web.SetRoute("www.partner-a.test", "/", FakeAnswer::Html("home"));

  EXPECT_EQ(Fetch("http://www.partner-a.test/missing", ViaProxy(web)).status, 404);
  // This host has no routes at all, unlike the known host above that just lacks the path.
  EXPECT_EQ(Fetch("http://www.nowhere.test/", ViaProxy(web)).status, 502);
}

TEST(FakeWebTest, AnswersAScriptedSequenceInOrderAndRepeatsTheLastAnswer) {
  FakeWeb web;
  web.SetRouteSequence("www.partner-a.test", "/flaky",
                       {FakeAnswer::Text(500, "broken"), FakeAnswer::Html("fine")});

  std::vector<long> statuses;
  // Three fetches meet two scripted answers, so the third has to repeat the second: 500, 200, 200.
  for (int i = 0; i < 3; ++i) {
    statuses.push_back(Fetch("http://www.partner-a.test/flaky", ViaProxy(web)).status);
  }

  EXPECT_THAT(statuses, ElementsAre(500, 200, 200));
}

TEST(FakeWebTest, RoutesMatchTheQueryExactlyOrAnyQueryWhenTheRouteHasNone) {
  FakeWeb web;
  web.SetRoute("search.test", "/find?q=blue", FakeAnswer::Html("blue results"));
  // This route is set last and would fit q=blue as well, yet the exact route wins, so the order of
  // setting does not decide.
  web.SetRoute("search.test", "/find", FakeAnswer::Html("other results"));

  EXPECT_EQ(Fetch("http://search.test/find?q=blue", ViaProxy(web)).body, "blue results");
  EXPECT_EQ(Fetch("http://search.test/find?q=red", ViaProxy(web)).body, "other results");
}

TEST(FakeWebTest, RedirectsToAnotherHostAndRelatively) {
  FakeWeb web;
  web.SetRoute("www.partner-a.test", "/old",
               FakeAnswer::Redirect(301, "http://www.partner-b.test/moved"));
  // The target has no host, so the client resolves it against partner-b, which sent it, and not
  // against partner-a, where the fetch began.
  web.SetRoute("www.partner-b.test", "/moved", FakeAnswer::Redirect(302, "/final"));
  web.SetRoute("www.partner-b.test", "/final", FakeAnswer::Html("arrived"));

  FetchOptions options = ViaProxy(web);
  options.followRedirects = true;
  const Fetched fetched = Fetch("http://www.partner-a.test/old", options);

  // The status is that of the last answer in the chain, not the 301 or 302 before it.
  EXPECT_EQ(fetched.status, 200);
  EXPECT_EQ(fetched.body, "arrived");
  EXPECT_EQ(fetched.finalUrl, "http://www.partner-b.test/final");
}

TEST(FakeWebTest, RecordsTheRequestHeadersAsSentInOrder) {
  FakeWeb web;
  web.SetRoute("www.partner-a.test", "/", FakeAnswer::Html("home"));

  Fetch("http://www.partner-a.test/",
        {.proxy = web.ProxyUrl(),
         .headers = {"User-Agent: Mozilla/4.0 (compatible; MSIE 5.5; Windows NT 5.0)",
                     "Referer: http://www.partner-a.test", "X-Second: 2"}});

  const std::vector<RecordedRequest> requests = web.Requests();
  ASSERT_EQ(requests.size(), 1u);
  // The header was sent as "User-Agent", so the lookup ignores case. A header that was not sent
  // gives nullopt and not an empty text.
  EXPECT_EQ(requests[0].Header("user-agent"), "Mozilla/4.0 (compatible; MSIE 5.5; Windows NT 5.0)");
  EXPECT_EQ(requests[0].Header("Referer"), "http://www.partner-a.test");
  EXPECT_EQ(requests[0].Header("Cookie"), std::nullopt);
  std::vector<std::string> names;
  for (const HttpHeader& header : requests[0].headers) names.push_back(header.name);
  const auto referer = std::ranges::find(names, "Referer");
  // Must hold before the iterator is advanced and read below.
  ASSERT_NE(referer, names.end());
  EXPECT_EQ(*std::next(referer), "X-Second");
  EXPECT_EQ(names.front(), "Host");
}

TEST(FakeWebTest, SlowAnswersRunIntoTheClientsTimeOut) {
  FakeWeb web;
  web.SetRoute(FakeWeb::kDefaultSite, "/late", {.body = "late", .delay = std::chrono::seconds(5)});
  // Ten bytes at one per 100 ms take about a second, well over the 300 ms limit used below. The
  // quick route sends pieces of 3, 3, 3 and 1 bytes a millisecond apart and so ends in time.
  web.SetRoute(
      FakeWeb::kDefaultSite, "/trickle",
      {.body = "0123456789", .trickleBytes = 1, .trickleInterval = std::chrono::milliseconds(100)});
  web.SetRoute(
      FakeWeb::kDefaultSite, "/quick-trickle",
      {.body = "0123456789", .trickleBytes = 3, .trickleInterval = std::chrono::milliseconds(1)});

  EXPECT_EQ(Fetch(web.Url("/late"), {.timeoutMs = 200}).code, CURLE_OPERATION_TIMEDOUT);
  const Fetched trickled = Fetch(web.Url("/trickle"), {.timeoutMs = 300});
  EXPECT_EQ(trickled.code, CURLE_OPERATION_TIMEDOUT);
  EXPECT_EQ(trickled.status, 200);  // the headers came at once; the body was too slow
  EXPECT_EQ(Fetch(web.Url("/quick-trickle")).body, "0123456789");
}

TEST(FakeWebTest, ClosesTheConnectionEarlyWhereScripted) {
  FakeWeb web;
  web.SetRoute(FakeWeb::kDefaultSite, "/nothing", {.close = FakeAnswer::Close::kBeforeHeaders});
  web.SetRoute(FakeWeb::kDefaultSite, "/half",
               {.body = std::string(1000, 'h'), .close = FakeAnswer::Close::kMidBody});

  // The connection closes without a single byte of an answer, which libcurl reports apart from a
  // refused connection.
  EXPECT_EQ(Fetch(web.Url("/nothing")).code, CURLE_GOT_NOTHING);
  const Fetched half = Fetch(web.Url("/half"));
  // Half of the 1000 bytes arrive before the close. libcurl sees that the body is shorter than
  // announced and still hands over what came.
  EXPECT_EQ(half.code, CURLE_PARTIAL_FILE);
  EXPECT_EQ(half.body.size(), 500u);
}

TEST(FakeWebTest, SendsALargeFillerBody) {
  // 3 MiB and 7 bytes, 3145735 in all, so the size is no multiple of a usual buffer and a lost
  // last piece would show.
  constexpr std::size_t kSize = 3 * 1024 * 1024 + 7;
  FakeWeb web;
  web.SetRoute(FakeWeb::kDefaultSite, "/large", {.fillerBytes = kSize});

  EXPECT_EQ(Fetch(web.Url("/large")).body.size(), kSize);
  // The limit of 1 MiB lies below the body size, so the client gives up.
  EXPECT_EQ(Fetch(web.Url("/large"), {.maxFileSize = 1024 * 1024}).code, CURLE_FILESIZE_EXCEEDED);
}

TEST(FakeWebTest, ServesHttpsWithTheTestCaDirectlyAndThroughConnect) {
  FakeWeb web({.tls = true, .tlsHosts = {"www.partner-a.test"}});
  web.SetRoute("www.partner-a.test", "/secure", FakeAnswer::Html("secret page"));
  const std::string directUrl =
      "https://www.partner-a.test:" + std::to_string(web.Port()) + "/secure";
  const std::string resolve = "www.partner-a.test:" + std::to_string(web.Port()) + ":127.0.0.1";

  const Fetched direct = Fetch(directUrl, {.caFile = web.CaFile(), .resolve = {resolve}});
  const Fetched proxied =
      Fetch("https://www.partner-a.test/secure", {.proxy = web.ProxyUrl(), .caFile = web.CaFile()});
  // The test CA is not given here, so the client breaks off in the handshake and sends no request.
  const Fetched untrusted = Fetch(directUrl, {.resolve = {resolve}});
  const Fetched plain = Fetch("http://www.partner-a.test/secure", ViaProxy(web));

  EXPECT_EQ(direct.body, "secret page");
  EXPECT_EQ(proxied.body, "secret page");
  EXPECT_EQ(untrusted.code, CURLE_PEER_FAILED_VERIFICATION);
  EXPECT_EQ(plain.body, "secret page");  // the same port still speaks plain HTTP
  const std::vector<RecordedRequest> requests = web.Requests();
  // Five fetches would be wrong to expect here: the direct one gives one entry, the proxied one
  // gives two (CONNECT and the request inside the tunnel), the untrusted one none and the plain
  // one the fourth.
  ASSERT_EQ(requests.size(), 4u);
  EXPECT_TRUE(requests[0].tls);
  EXPECT_FALSE(requests[0].viaProxy);
  EXPECT_EQ(requests[1].method, "CONNECT");
  EXPECT_EQ(requests[1].target, "www.partner-a.test:443");
  EXPECT_TRUE(requests[2].tls);
  EXPECT_TRUE(requests[2].viaProxy);
  EXPECT_EQ(requests[2].path, "/secure");
  EXPECT_FALSE(requests[3].tls);
}

TEST(FakeWebTest, CarriesAnyBytesInBodiesAndRecordedHeaders) {
  std::string everyByte;
  // The counter is an int because an unsigned char would wrap to 0 and never reach 256. The body
  // includes NUL, CR and LF, so it cannot be handled as a text that ends at one of them.
  for (int byte = 0; byte < 256; ++byte) everyByte += static_cast<char>(byte);
  FakeWeb web;
  web.SetRoute(FakeWeb::kDefaultSite, "/bytes", {.body = everyByte});

  // The value mixes a percent sign, an equals sign, a tab and non-ASCII bytes, which a careless
  // encoding of the record would change.
  const Fetched fetched = Fetch(web.Url("/bytes"), {.headers = {"X-Odd: 100% = a\tb \xC3\xA9"}});

  EXPECT_EQ(fetched.body, everyByte);
  const std::vector<RecordedRequest> requests = web.Requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].Header("X-Odd"), "100% = a\tb \xC3\xA9");
}

TEST(FakeWebTest, ReportsARefusedCommandAsAnError) {
  FakeWeb web;

  // An empty sequence leaves nothing to answer with and is refused. The fetch below shows that the
  // server goes on working after the refusal.
  EXPECT_THROW(web.SetRouteSequence("www.partner-a.test", "/", {}), std::runtime_error);
  web.SetRoute("www.partner-a.test", "/", FakeAnswer::Html("still serving"));
  EXPECT_EQ(Fetch("http://www.partner-a.test/", ViaProxy(web)).body, "still serving");
}

TEST(FakeWebTest, StopsServingWhenDestroyed) {
  std::string url;
  {
    FakeWeb web;
    // Kept outside the block because the address is needed after the server is gone.
    url = web.Url("/");
    // A 404 is enough to prove that the server was answering before it was destroyed.
    ASSERT_EQ(Fetch(url).status, 404);
  }
  EXPECT_EQ(Fetch(url).code, CURLE_COULDNT_CONNECT);
}

// One proxy setup with the client settings that fit it. An empty proxyUserPassword means that no
// login is sent.
struct SocksCase {
  const char* name;
  SocksServerOptions server;
  const char* scheme;
  const char* proxyUserPassword;
  const char* host;  // localhost: resolved by the proxy with socks4a and socks5h
};

void PrintTo(const SocksCase& socksCase, std::ostream* out) { *out << socksCase.name; }

class SocksServerTest : public ::testing::TestWithParam<SocksCase> {};

TEST_P(SocksServerTest, CarriesAFetchToTheFakeWeb) {
  const SocksCase& socksCase = GetParam();
  FakeWeb web;
  web.SetRoute(FakeWeb::kDefaultSite, "/page", FakeAnswer::Html("through socks"));
  // A server of its own beside the fake web; the fetch below names the web's port in the URL and
  // this one as proxy.
  SocksServer socks(socksCase.server);

  const Fetched fetched = Fetch(
      "http://" + std::string(socksCase.host) + ":" + std::to_string(web.Port()) + "/page",
      {.proxy = socks.Url(socksCase.scheme), .proxyUserPassword = socksCase.proxyUserPassword});

  EXPECT_EQ(fetched.code, CURLE_OK) << curl_easy_strerror(fetched.code);
  EXPECT_EQ(fetched.body, "through socks");
  const std::vector<RecordedRequest> requests = web.Requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_FALSE(requests[0].viaProxy);  // SOCKS is invisible to the web server
}

using Kind = SocksServerOptions::Kind;
// The last argument names each run after its case. GoogleTest accepts letters, digits and
// underscores there and needs the names to be unique.
INSTANTIATE_TEST_SUITE_P(
    Kinds, SocksServerTest,
    ::testing::Values(
        SocksCase{"MicrosocksSocks5h", {.kind = Kind::kMicrosocks}, "socks5h", "", "localhost"},
        SocksCase{"MicrosocksWithLogin",
                  {.kind = Kind::kMicrosocks, .user = "proxyuser", .password = "proxypass"},
                  "socks5",
                  "proxyuser:proxypass",
                  "127.0.0.1"},
        SocksCase{"DanteSocks4", {.kind = Kind::kDante}, "socks4", "", "127.0.0.1"},
        SocksCase{"DanteSocks5", {.kind = Kind::kDante}, "socks5", "", "127.0.0.1"},
        SocksCase{"Socks4a", {.kind = Kind::kSocks4a}, "socks4a", "", "localhost"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(SocksServerLoginTest, MicrosocksRefusesAWrongPassword) {
  FakeWeb web;
  SocksServer socks({.kind = Kind::kMicrosocks, .user = "proxyuser", .password = "proxypass"});

  const Fetched fetched =
      Fetch(web.Url("/"), {.proxy = socks.Url("socks5"), .proxyUserPassword = "proxyuser:wrong"});

  EXPECT_NE(fetched.code, CURLE_OK);
  // The login fails at the proxy, so the request must not have reached the web server.
  EXPECT_TRUE(web.Requests().empty());
}

// An empty user means no login. Without loginOptions libcurl chooses among the mechanisms the
// server offers.
struct MailOptions {
  std::string user{};
  std::string password{};
  std::string loginOptions{};  // e.g. "AUTH=LOGIN"
  bool startTls = false;
  std::string caFile{};
};

// Read callback of libcurl. It moves the caller's view forward by what it copied, and the 0 it
// returns at the end tells libcurl that the message is complete. Ten bytes left and a buffer of
// four give 4, 4, 2 and then 0.
size_t ReadFromString(char* buffer, size_t size, size_t count, void* source) {
  std::string_view& rest = *static_cast<std::string_view*>(source);
  const size_t taken = std::min(rest.size(), size * count);
  std::copy_n(rest.data(), taken, buffer);
  rest.remove_prefix(taken);
  return taken;
}

// Lines end in CRLF as mail requires, and the empty line separates the headers from the body.
constexpr std::string_view kMessage =
    "From: Tester <tester@my-site.test>\r\n"
    "To: Partner <info@partner-a.test>\r\n"
    "Subject: Link exchange\r\n"
    "\r\n"
    "Hello partner.\r\n";

// Sends kMessage to recipients given in angle brackets and returns libcurl's code unchecked, since
// some tests expect a refusal.
CURLcode SendMail(const SmtpServer& smtp, const std::vector<std::string>& recipients,
                  const MailOptions& options = {}) {
  CurlHandle curl(curl_easy_init());
  CurlList to = MakeList(recipients);
  // A copy of the view, because ReadFromString uses it up; kMessage itself stays whole for the
  // next mail.
  std::string_view rest = kMessage;
  curl_easy_setopt(curl.get(), CURLOPT_URL, smtp.Url().c_str());
  curl_easy_setopt(curl.get(), CURLOPT_PROXY, "");
  curl_easy_setopt(curl.get(), CURLOPT_MAIL_FROM, "<tester@my-site.test>");
  curl_easy_setopt(curl.get(), CURLOPT_MAIL_RCPT, to.get());
  // Makes libcurl send a message; without it the recipients would be used for another SMTP
  // command.
  curl_easy_setopt(curl.get(), CURLOPT_UPLOAD, 1L);
  curl_easy_setopt(curl.get(), CURLOPT_READFUNCTION, ReadFromString);
  curl_easy_setopt(curl.get(), CURLOPT_READDATA, &rest);
  curl_easy_setopt(curl.get(), CURLOPT_TIMEOUT_MS, 10000L);
  if (!options.user.empty()) {
    curl_easy_setopt(curl.get(), CURLOPT_USERNAME, options.user.c_str());
    curl_easy_setopt(curl.get(), CURLOPT_PASSWORD, options.password.c_str());
  }
  if (!options.loginOptions.empty()) {
    curl_easy_setopt(curl.get(), CURLOPT_LOGIN_OPTIONS, options.loginOptions.c_str());
  }
  if (options.startTls) {
    // Demands TLS: if the server does not offer it, the transfer fails and does not go on in plain
    // text. The cast is needed because curl_easy_setopt reads a long from its variable arguments.
    curl_easy_setopt(curl.get(), CURLOPT_USE_SSL, static_cast<long>(CURLUSESSL_ALL));
    curl_easy_setopt(curl.get(), CURLOPT_CAINFO, options.caFile.c_str());
  }
  return curl_easy_perform(curl.get());
}

TEST(SmtpServerTest, ReceivesAMessageWithoutAuth) {
  SmtpServer smtp;

  ASSERT_EQ(SendMail(smtp, {"<info@partner-a.test>"}), CURLE_OK);

  const std::vector<ReceivedMail> messages = smtp.Messages();
  ASSERT_EQ(messages.size(), 1u);
  // The sender is recorded without the angle brackets it was sent with.
  EXPECT_EQ(messages[0].sender, "tester@my-site.test");
  EXPECT_THAT(messages[0].recipients, ElementsAre("info@partner-a.test"));
  EXPECT_THAT(messages[0].data, HasSubstr("Subject: Link exchange\r\n"));
  EXPECT_EQ(messages[0].authMechanism, "");
  EXPECT_FALSE(messages[0].tls);
}

TEST(SmtpServerTest, ReceivesAMessageAfterAuthLogin) {
  SmtpServer smtp({.authMechanisms = {"LOGIN", "PLAIN"}, .user = "mailer", .password = "pw"});

  ASSERT_EQ(SendMail(smtp, {"<info@partner-a.test>"},
                     {.user = "mailer", .password = "pw", .loginOptions = "AUTH=LOGIN"}),
            CURLE_OK);
  // The refused login must leave no message behind, which is why one message is expected below and
  // not two.
  EXPECT_EQ(SendMail(smtp, {"<info@partner-a.test>"},
                     {.user = "mailer", .password = "wrong", .loginOptions = "AUTH=LOGIN"}),
            CURLE_LOGIN_DENIED);

  const std::vector<ReceivedMail> messages = smtp.Messages();
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0].authMechanism, "LOGIN");
  EXPECT_EQ(messages[0].authUser, "mailer");
}

TEST(SmtpServerTest, OffersOnlyTheChosenMechanisms) {
  SmtpServer smtp({.authMechanisms = {"PLAIN"}, .user = "mailer", .password = "pw"});
  const MailOptions login = {.user = "mailer", .password = "pw", .loginOptions = "AUTH=LOGIN"};

  // libcurl gives up when the mechanism it was told to use is not offered.
  EXPECT_EQ(SendMail(smtp, {"<info@partner-a.test>"}, login), CURLE_LOGIN_DENIED);
  // No mechanism is forced this time, so libcurl takes the offered PLAIN.
  ASSERT_EQ(SendMail(smtp, {"<info@partner-a.test>"}, {.user = "mailer", .password = "pw"}),
            CURLE_OK);

  const std::vector<ReceivedMail> messages = smtp.Messages();
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0].authMechanism, "PLAIN");
}

TEST(SmtpServerTest, RefusesTheChosenRecipient) {
  SmtpServer smtp({.refusedRecipient = "nobody@partner-a.test"});

  // The one recipient is refused, so no one is left to deliver to and the transfer fails before
  // the message is stored.
  EXPECT_NE(SendMail(smtp, {"<nobody@partner-a.test>"}), CURLE_OK);
  EXPECT_TRUE(smtp.Messages().empty());
}

TEST(SmtpServerTest, ReceivesAMessageOverStartTls) {
  SmtpServer smtp({.startTls = true});

  // The server's own CA file is needed, as its certificate is not among the default ones.
  ASSERT_EQ(SendMail(smtp, {"<info@partner-a.test>"}, {.startTls = true, .caFile = smtp.CaFile()}),
            CURLE_OK);

  const std::vector<ReceivedMail> messages = smtp.Messages();
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_TRUE(messages[0].tls);
}

// Asks for the mailbox listing, which a POP3 server gives after a login, so the returned code
// tells whether the login was accepted. The listing is collected just to keep libcurl from writing
// it to standard output.
CURLcode LoginToPop3(const Pop3Server& pop3, const std::string& user, const std::string& password) {
  CurlHandle curl(curl_easy_init());
  std::string listing;
  curl_easy_setopt(curl.get(), CURLOPT_URL, (pop3.Url() + "/").c_str());
  curl_easy_setopt(curl.get(), CURLOPT_PROXY, "");
  curl_easy_setopt(curl.get(), CURLOPT_USERNAME, user.c_str());
  curl_easy_setopt(curl.get(), CURLOPT_PASSWORD, password.c_str());
  curl_easy_setopt(curl.get(), CURLOPT_TIMEOUT_MS, 10000L);
  curl_easy_setopt(curl.get(), CURLOPT_WRITEFUNCTION, AppendToString);
  curl_easy_setopt(curl.get(), CURLOPT_WRITEDATA, &listing);
  return curl_easy_perform(curl.get());
}

TEST(Pop3ServerTest, LogsAcceptedAndRefusedLogins) {
  Pop3Server pop3({.user = "popper", .password = "poppw"});

  // The refused attempt comes first, and the entries below are expected in the order of the calls.
  EXPECT_EQ(LoginToPop3(pop3, "popper", "wrong"), CURLE_LOGIN_DENIED);
  EXPECT_EQ(LoginToPop3(pop3, "popper", "poppw"), CURLE_OK);

  const std::vector<Pop3Login> logins = pop3.Logins();
  ASSERT_EQ(logins.size(), 2u);
  EXPECT_EQ(logins[0].user, "popper");
  EXPECT_FALSE(logins[0].accepted);
  EXPECT_TRUE(logins[1].accepted);
}

TEST(Pop3ServerTest, TellsThatPopLoginCameBeforeSmtp) {
  Pop3Server pop3;
  SmtpServer smtp;
  // Taken from the steady clock so that it can be compared with the times the two servers record.
  const auto start = std::chrono::steady_clock::now();

  // The login must be complete before the mail is sent, as the comparisons below expect start,
  // login and SMTP connection in this order.
  ASSERT_EQ(LoginToPop3(pop3, "tester", "secret"), CURLE_OK);
  ASSERT_EQ(SendMail(smtp, {"<info@partner-a.test>"}), CURLE_OK);

  const std::vector<Pop3Login> logins = pop3.Logins();
  const std::vector<ReceivedMail> messages = smtp.Messages();
  ASSERT_EQ(logins.size(), 1u);
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_LT(start, logins[0].at);
  // Compares with the time of the connection, not of the message, so the login has to precede the
  // whole SMTP session.
  EXPECT_LT(logins[0].at, messages[0].connectedAt);
}

}  // namespace
}  // namespace tuvaro::testing
