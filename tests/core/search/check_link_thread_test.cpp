/*
 * Runs link-check workers against a fake web and asserts the status, the verdict and the number of
 * page requests they end with. The fixture's constructor sets up a partner site and sends traffic
 * through the fake web as a proxy; tests add routes or change the project's home page, then start
 * a check. Check() clears the request log, prepares a worker, runs it to its end and gathers the
 * results, so its counts cover one check. Tests that need another time-out, no proxy or a stopped
 * run drive a worker themselves: Prepare first, then RunAsOwner, then the getters.
 */
#include "core/search/check_link_thread.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "core/web/page_retrieval.h"
#include "support/arrival_counter.h"
#include "support/fake_web.h"
#include "support/public_stand_in.h"
#include "support/refusing_port.h"
#include "support/worker_fixtures.h"

namespace tuvaro::core {
namespace {

using testing::FakeAnswer;
using testing::FakeWeb;
using testing::FakeWebOptions;
using testing::ProxyThroughFakeWeb;
using testing::RunAsOwner;
using namespace std::chrono_literals;

// The case tables spell this host out in their addresses, so a change here must be made there too,
// or the checks ask for a host without routes.
constexpr char kPartner[] = "www.partner-a.test";

// A link check whose client waits `readTimeoutMs` for an answer and trusts the fake web's test
// authority, so that time-outs and https pages can be tested quickly.
class TTestCheckLinkThread : public TCheckLinkThread {
 public:
  // Both settings are made on the worker's own client before Prepare and the run. A test without
  // https pages may pass an empty path, as the redirect test below does.
  TTestCheckLinkThread(int readTimeoutMs, const std::string& caFile) {
    HTTP().SetReadTimeout(readTimeoutMs);
    HTTP().SetCertificateAuthorityFile(caFile);
  }
};

// GoogleTest builds a new fixture for each test, so routes, answer sequences and the project's
// address start afresh there. Within one test they persist from one Check to the next.
class CheckLinkThreadTest : public ::testing::Test {
 protected:
  // Only the partner is listed as a TLS host, so the https cases stay on that name. The proxy is
  // built from the web and needs it constructed first.
  CheckLinkThreadTest() : web_(FakeWebOptions{.tls = true, .tlsHosts = {kPartner}}), proxy_(web_) {
    project_.URL = "http://www.mysite.test/";
    // The link spells the host with capitals while the project's address is in lower case, so the
    // 200 expected for this page also shows that the comparison ignores case.
    web_.SetRoute(kPartner, "/links-back.htm",
                  FakeAnswer::Html("<a href=\"http://www.MySite.test/\">Widgets</a>"));
    web_.SetRoute(kPartner, "/mention.htm", FakeAnswer::Html("<p>See www.mysite.test</p>"));
    web_.SetRoute(kPartner, "/gone.htm", FakeAnswer::Text(404, "gone"));
    web_.SetRoute(kPartner, "/broken.htm", FakeAnswer::Text(500, "broken"));
    // The first request gets 503 and the next one the page. A check that succeeds here with two
    // requests has therefore tried again after a server error.
    web_.SetRouteSequence(kPartner, "/flaky.htm",
                          {FakeAnswer::Text(503, "busy"), FakeAnswer::Html("fine")});
    // The delay must stay well above the 1000 ms that Check() lets its worker wait, or the
    // time-out case would receive the page. The test of a stopped check relies on the same delay.
    web_.SetRoute(kPartner, "/slow.htm", {.body = "late", .delay = 5s});
    web_.SetRoute(kPartner, "/old.htm", FakeAnswer::Redirect(301, "/new.htm"));
    web_.SetRoute(kPartner, "/new.htm", FakeAnswer::Html("moved"));
  }

  // `status` holds an HTTP status, 1 for a page that was read but does not count as linking back,
  // or a connection error number such as 10060 for a time-out.
  struct Outcome {
    bool succeeded;
    int status;
    bool broken;
    size_t requests;
  };

  // Runs one complete check of `url`. What `field` names decides how the page is judged: for
  // "LinksBackURL" it must contain the link to the project's site, while for "LinksPageLink" it is
  // enough that the address answers.
  Outcome Check(const std::string& url, const std::string& field) {
    // Without this the requests of earlier checks in the same test would be counted again.
    web_.ClearRequests();
    TTestCheckLinkThread worker(1000, web_.CaFile());
    // EXPECT rather than ASSERT, because GoogleTest's ASSERT macros return without a value and
    // cannot be used in a function that returns an Outcome.
    EXPECT_TRUE(worker.Prepare("17", url, field, &project_));
    RunAsOwner(worker, 20s);
    EXPECT_EQ(worker.GetKey(), "17");
    EXPECT_EQ(worker.GetFieldName(), field);
    // Kept in the fixture because the worker ends with this function. It holds the last check's
    // value only, so a test must compare it before it calls Check again.
    otherSiteURL_ = worker.GetOtherSiteURL();
    return {worker.Succeeded(), worker.GetStatus(), worker.IsBroken(), PageRequests()};
  }

  // Requests for pages, without the CONNECTs that open https tunnels through the proxy.
  size_t PageRequests() {
    // The local copy gives begin() and end() the same container. Requests to the user's own site
    // are in it as well, so they add to the count.
    const std::vector<testing::RecordedRequest> requests = web_.Requests();
    return std::count_if(requests.begin(), requests.end(),
                         [](const testing::RecordedRequest& r) { return r.method == "GET"; });
  }

  // Declared before proxy_, which refers to it: members are built in this order and destroyed in
  // the reverse one, so the proxy setting goes before the web it points to.
  FakeWeb web_;
  ProxyThroughFakeWeb proxy_;
  // Workers receive a pointer to this object, so tests change its URL before they prepare a
  // worker.
  TProject project_{"Widgets"};
  std::string otherSiteURL_;  // of the last check
};

TEST_F(CheckLinkThreadTest, ReportsEachOutcome) {
  struct Case {
    std::string url;
    std::string field;
    int status;
    bool broken;
    size_t requests;
  };
  // The counts show when a check tries again: 404 is final after one request, while 500 and 502
  // are asked twice. The slow page makes three, two for the partner and one for the user's own
  // site. The redirect makes two, one for each address. The page that only mentions the site as
  // text gives 1, as it has no link.
  const Case cases[] = {
      {"http://www.partner-a.test/links-back.htm", "LinksBackURL", 200, false, 1},
      {"https://www.partner-a.test/links-back.htm", "LinksBackURL", 200, false, 1},
      {"http://www.partner-a.test/mention.htm", "LinksBackURL", 1, true, 1},
      {"http://www.partner-a.test/gone.htm", "LinksBackURL", 404, true, 1},
      {"http://www.partner-a.test/broken.htm", "LinksPageBannerURL", 500, true, 2},
      {"http://www.partner-a.test/broken.htm", "LinksBackURL", 500, true, 2},
      {"http://www.partner-a.test/flaky.htm", "LinksPageLink", 200, false, 2},
      // Without an answer the user's own site is asked too: it answers, so the partner is slow.
      {"http://www.partner-a.test/slow.htm", "LinksPageLink", 10060, true, 3},
      {"http://www.partner-a.test/old.htm", "LinksPageLink", 200, false, 2},
      {"https://www.partner-a.test/gone.htm", "LinksPageLink", 404, true, 1},
      {"http://www.nowhere.test/", "LinksPageLink", 502, true, 2},
  };
  // A check that finds a broken link has still succeeded: Succeeded() tells that there is a
  // result, IsBroken() what the result is.
  for (const Case& c : cases) {
    const Outcome outcome = Check(c.url, c.field);
    EXPECT_TRUE(outcome.succeeded) << c.url;
    EXPECT_EQ(outcome.status, c.status) << c.url << " " << c.field;
    EXPECT_EQ(outcome.broken, c.broken) << c.url << " " << c.field;
    EXPECT_EQ(outcome.requests, c.requests) << c.url << " " << c.field;
  }
}

// A partner's page that redirects to the user's own machine is no working link, even when what
// waits there links back: through a proxy the local address is refused by name, without one
// where the client connects, and nothing arrives.
TEST_F(CheckLinkThreadTest, ARedirectToTheUsersMachineIsNoWorkingLink) {
  // The page on the local machine does hold a valid link back, so following the redirect would
  // give 200. The test can fail only because of where the page lies, not for want of a link.
  web_.SetRoute(FakeWeb::kDefaultSite, "/links-back.htm",
                FakeAnswer::Html("<a href=\"http://www.mysite.test/\">Widgets</a>"));
  web_.SetRoute(kPartner, "/to-loopback.htm",
                FakeAnswer::Redirect(
                    302, "http://127.0.0.1:" + std::to_string(web_.Port()) + "/links-back.htm"));
  const Outcome outcome = Check("http://www.partner-a.test/to-loopback.htm", "LinksBackURL");
  EXPECT_NE(outcome.status, 200);
  EXPECT_TRUE(outcome.broken);
  // The log still holds the last check's requests. One for another site would mean that the
  // redirect had been followed to the local address.
  for (const auto& request : web_.Requests()) EXPECT_EQ(request.site, kPartner) << request.path;

  // The first argument switches the proxy off, so from here on the client connects by itself and
  // the second half of the test covers the direct path.
  testing::ProxyOptions direct(false, "", "", 0);
  testing::PublicStandIn partner;
  // Listens on the IPv6 loopback address and counts connections, so even an attempt that is
  // dropped before a request is sent would show.
  testing::ArrivalCounter v6(AF_INET6);
  partner.web.SetRoute(FakeWeb::kDefaultSite, "/to-loopback.htm",
                       FakeAnswer::Redirect(302, "http://[::1]:" + v6.Port() + "/links-back.htm"));
  TTestCheckLinkThread worker(1000, "");
  ASSERT_TRUE(worker.Prepare("17", partner.web.Url("/to-loopback.htm"), "LinksBackURL", &project_));
  RunAsOwner(worker, 20s);
  EXPECT_NE(worker.GetStatus(), 200);
  EXPECT_TRUE(worker.IsBroken());
  EXPECT_EQ(v6.Arrivals(), 0);
}

TEST_F(CheckLinkThreadTest, ALinkBackCountsInEverySpellingOfTheHomePagesHost) {
  // What site builders and people write for one internationalised host; the home page is given in
  // either form. A look-alike host is no link back.
  const std::string spellings[] = {
      "http://xn--mller-fotos-thb.test/", "http://müller-fotos.test/",
      "http://MÜLLER-FOTOS.TEST/",        "http://m%C3%BCller-fotos.test/",
      "http://m&uuml;ller-fotos.test/",   "HTTP://www.Xn--Mller-Fotos-THB.test/galerie",
      "http://m&#xFC;ller-fotos.test./x",
  };
  for (const char* home : {"http://müller-fotos.test/", "http://www.xn--mller-fotos-thb.test/"}) {
    project_.URL = home;
    for (size_t k = 0; k < std::size(spellings); ++k) {
      const std::string path = "/spelling" + std::to_string(k) + ".htm";
      // The address goes into the page exactly as listed, so percent escapes and HTML entities
      // have to be decoded by the check before hosts can be compared.
      web_.SetRoute(kPartner, path, FakeAnswer::Html("<a href=\"" + spellings[k] + "\">Fotos</a>"));
      const Outcome outcome = Check("http://www.partner-a.test" + path, "LinksBackURL");
      EXPECT_EQ(outcome.status, 200) << home << " " << spellings[k];
      EXPECT_FALSE(outcome.broken) << home << " " << spellings[k];
    }
    // The host has a plain "u" where the home page has "ü". They are different domains, so a
    // comparison that drops accents would wrongly find a link back here.
    web_.SetRoute(kPartner, "/lookalike.htm",
                  FakeAnswer::Html("<a href=\"http://muller-fotos.test/\">Fotos</a>"));
    EXPECT_TRUE(Check("http://www.partner-a.test/lookalike.htm", "LinksBackURL").broken) << home;
  }
}

// `text` (UTF-8) in UTF-16 of the given byte order, behind its byte order mark.
std::string Utf16WithByteOrderMark(std::string_view text, bool bigEndian) {
  const icu::UnicodeString unicode = icu::UnicodeString::fromUTF8(
      icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
  std::string bytes;
  // Starts at -1 so that the byte order mark passes through the same byte swapping as the text.
  // length() counts UTF-16 units, so a character outside the basic plane is written as its two
  // surrogates.
  for (int32_t k = -1; k < unicode.length(); ++k) {
    const char16_t unit = k < 0 ? u'\uFEFF' : unicode.charAt(k);
    const char high = static_cast<char>(unit >> 8);
    const char low = static_cast<char>(unit & 0xFF);
    // For "ü", U+00FC, big endian gives the bytes 00 FC and little endian FC 00. The mark U+FEFF
    // becomes FE FF or FF FE, which tells a reader the order.
    bytes += bigEndian ? high : low;
    bytes += bigEndian ? low : high;
  }
  return bytes;
}

TEST_F(CheckLinkThreadTest, APageThatLinksBackIsFoundInWhateverCharsetItIsWrittenIn) {
  project_.URL = "http://müller-fotos.test/";
  const std::string link = "<p>Unsere Partner: <a href=\"http://müller-fotos.test/\">Fotos</a></p>";
  // The single byte FC is "ü" in windows-1252 and ISO-8859-1 but is not valid UTF-8, so the host
  // is recognised only if the page is decoded properly. The escape ends at the "l", which is no
  // hex digit.
  const std::string latin1Link =
      "<p>Unsere Partner: <a href=\"http://m\xFCller-fotos.test/\">Fotos M\xFCller</a></p>";
  const std::string latin1Mention = "<p>Fotos M\xFCller, m\xFCller-fotos.test</p>";
  struct Case {
    std::string name;
    std::string contentType;
    std::string body;
    int status;
  };
  // The charset may come from the header, from either META form or from a byte order mark, and the
  // mark wins over a header that says otherwise. With none of them the single-byte text must still
  // be understood. The last two cases hold the host as text only and give 1, so decoding alone
  // does not make a link.
  const Case cases[] = {
      {"windows-1252 in the header", "text/html; charset=windows-1252", latin1Link, 200},
      {"ISO-8859-1 in the header", "text/html; charset=ISO-8859-1", latin1Link, 200},
      {"quoted latin1 in the header", "text/html; charset=\"latin1\"", latin1Link, 200},
      {"META charset", "text/html", "<meta charset=\"windows-1252\">" + latin1Link, 200},
      {"META http-equiv", "text/html",
       "<meta http-equiv=\"Content-Type\" content=\"text/html; charset=iso-8859-1\">" + latin1Link,
       200},
      {"named nowhere", "text/html", latin1Link, 200},
      {"named nowhere, no header", "", latin1Link, 200},
      {"UTF-16LE with its mark", "text/html", Utf16WithByteOrderMark(link, false), 200},
      {"UTF-16BE with its mark", "text/html", Utf16WithByteOrderMark(link, true), 200},
      {"UTF-16LE against the header", "text/html; charset=windows-1252",
       Utf16WithByteOrderMark(link, false), 200},
      {"UTF-16 without a link", "text/html",
       Utf16WithByteOrderMark("<p>müller-fotos.test</p>", false), 1},
      {"windows-1252 without a link", "text/html; charset=windows-1252", latin1Mention, 1},
  };
  for (size_t k = 0; k < std::size(cases); ++k) {
    const Case& c = cases[k];
    const std::string path = "/charset" + std::to_string(k) + ".htm";
    FakeAnswer answer{.body = c.body};
    // An empty type leaves the answer's headers untouched, which sets the case without a header
    // apart from the one whose header names no charset.
    if (!c.contentType.empty()) answer.headers = {{"Content-Type", c.contentType}};
    web_.SetRoute(kPartner, path, answer);
    const Outcome outcome = Check("http://www.partner-a.test" + path, "LinksBackURL");
    EXPECT_EQ(outcome.status, c.status) << c.name;
    EXPECT_EQ(outcome.broken, c.status != 200) << c.name;
  }
}

TEST_F(CheckLinkThreadTest, ALinkBackCountsOnlyOnAPageOfThePartnersOwnSite) {
  // The user's home page links to itself with a relative link: read as the partner's page it
  // would look like a link back.
  web_.SetRoute("www.mysite.test", "/", FakeAnswer::Html("<a href=\"/\">Home</a>"));
  web_.SetRoute("www.mysite.test", "/links.htm",
                FakeAnswer::Html("<a href=\"http://www.mysite.test/\">Home</a>"));
  web_.SetRoute(kPartner, "/to-your-home.htm",
                FakeAnswer::Redirect(302, "http://www.mysite.test/"));
  web_.SetRoute(kPartner, "/via-other.htm", FakeAnswer::Redirect(301, "http://www.other.test/x"));
  web_.SetRoute("www.other.test", "/x", FakeAnswer::Redirect(302, "http://mysite.test/links.htm"));
  web_.SetRoute("mysite.test", "/links.htm",
                FakeAnswer::Html("<a href=\"http://www.mysite.test/\">Home</a>"));
  // Within the partner's site, with or without "www." and in the host's other spelling.
  web_.SetRoute(kPartner, "/moved.htm", FakeAnswer::Redirect(302, "http://partner-a.test/new.htm"));
  web_.SetRoute("partner-a.test", "/new.htm",
                FakeAnswer::Html("<a href=\"http://www.mysite.test/\">Widgets</a>"));
  web_.SetRoute("www.xn--mller-fotos-thb.test", "/links.htm",
                FakeAnswer::Redirect(302, "http://XN--MLLER-FOTOS-THB.test/links2.htm"));
  web_.SetRoute("xn--mller-fotos-thb.test", "/links2.htm",
                FakeAnswer::Html("<a href=\"http://www.mysite.test/\">Widgets</a>"));

  struct Case {
    std::string url;
    int status;
    std::string otherSite;
  };
  const Case cases[] = {
      {"http://www.partner-a.test/to-your-home.htm", 1, "http://www.mysite.test/"},
      {"http://www.partner-a.test/via-other.htm", 1, "http://mysite.test/links.htm"},
      {"http://www.partner-a.test/moved.htm", 200, ""},
      {"http://www.xn--mller-fotos-thb.test/links.htm", 200, ""},
      // A page the partner named on the user's own site is none of the partner's.
      {"http://www.mysite.test/links.htm", 1, "http://www.mysite.test/links.htm"},
  };
  for (const Case& c : cases) {
    const Outcome outcome = Check(c.url, "LinksBackURL");
    EXPECT_TRUE(outcome.succeeded) << c.url;
    EXPECT_EQ(outcome.status, c.status) << c.url;
    EXPECT_EQ(outcome.broken, c.status != 200) << c.url;
    // The other site's address is filled only when the check ended outside the partner's site. It
    // stays empty for a link back that was found.
    EXPECT_EQ(otherSiteURL_, c.otherSite) << c.url;
  }
}

// A link back page without the link that refreshes (META refresh) to another page of the
// partner's site is judged by that page, as a redirect's target is; a refresh elsewhere is no link
// back, and refreshes end at a page read before or at the redirects' limit.
TEST_F(CheckLinkThreadTest, ARefreshIsFollowedWithinThePartnersSiteOnly) {
  const auto html = FakeAnswer::Html;
  const auto refresh = [](const std::string& content) {
    return FakeAnswer::Html("<html><head><meta http-equiv=\"refresh\" content=\"" + content +
                            "\"></head><body>Moved</body></html>");
  };
  const std::string link = "<a href=\"http://www.mysite.test/\">Widgets</a>";
  web_.SetRoute(kPartner, "/links.html", refresh("0; url=/links2.html"));
  web_.SetRoute(kPartner, "/links2.html", html(link));
  // Tests a loosely written refresh: capitals, an unquoted attribute, blanks around the equals
  // sign, a quoted relative address and an entity in its query. The two requests expected show
  // that the address was still resolved and read.
  web_.SetRoute(kPartner, "/spelled.html",
                html("<META HTTP-EQUIV=Refresh CONTENT=\"5;URL = 'links2.html?a=1&amp;b=2'\">"));
  web_.SetRoute(kPartner, "/bare.html", refresh("0,http://partner-a.test/links3.html"));
  web_.SetRoute("partner-a.test", "/links3.html", html(link));
  web_.SetRoute(kPartner, "/to-other.html", refresh("0; url=http://www.other.test/links.htm"));
  web_.SetRoute("www.other.test", "/links.htm", html(link));
  web_.SetRoute(kPartner, "/to-yours.html", refresh("0; url=http://www.mysite.test/"));
  web_.SetRoute("www.mysite.test", "/", html("<a href=\"/\">Home</a>"));
  web_.SetRoute(kPartner, "/loop-a.html", refresh("1; url=/loop-b.html"));
  web_.SetRoute(kPartner, "/loop-b.html", refresh("1; url=/loop-a.html"));
  // Only a delay and no address, so the page would reload itself. It is read once and judged as it
  // stands.
  web_.SetRoute(kPartner, "/itself.html", refresh("30"));
  web_.SetRoute(kPartner, "/to-missing.html", refresh("0; url=/missing.html"));
  // A chain of 16 refreshes, one more than a redirect chain may have, to the page with the link.
  constexpr int kChain = 16;
  for (int k = 0; k < kChain; ++k) {
    web_.SetRoute(kPartner, "/chain" + std::to_string(k) + ".html",
                  refresh("0; url=/chain" + std::to_string(k + 1) + ".html"));
  }
  web_.SetRoute(kPartner, "/chain" + std::to_string(kChain) + ".html", html(link));

  struct Case {
    std::string path;
    int status;
    std::string otherSite;
    size_t requests;
  };
  // A refresh to another site is reported but not requested, hence one request. The loop stops
  // after two, when it would return to its first page. From chain1 it takes 15 refreshes and 16
  // requests to reach the link on chain16. From chain0 the 16 requests end at chain15, which has
  // no link, so the result is 1.
  const Case cases[] = {
      {"/links.html", 200, "", 2},
      {"/spelled.html", 200, "", 2},
      {"/bare.html", 200, "", 2},
      {"/to-other.html", 1, "http://www.other.test/links.htm", 1},
      {"/to-yours.html", 1, "http://www.mysite.test/", 1},
      {"/loop-a.html", 1, "", 2},
      {"/itself.html", 1, "", 1},
      {"/to-missing.html", 404, "", 2},
      {"/chain1.html", 200, "", 16},
      {"/chain0.html", 1, "", 16},
  };
  for (const Case& c : cases) {
    const Outcome outcome = Check("http://www.partner-a.test" + c.path, "LinksBackURL");
    EXPECT_TRUE(outcome.succeeded) << c.path;
    EXPECT_EQ(outcome.status, c.status) << c.path;
    EXPECT_EQ(outcome.broken, c.status != 200) << c.path;
    EXPECT_EQ(otherSiteURL_, c.otherSite) << c.path;
    EXPECT_EQ(outcome.requests, c.requests) << c.path;
  }
  // The user's own link on a refreshing page is the address answering; nothing is followed.
  const Outcome ownLink = Check("http://www.partner-a.test/links.html", "LinksPageLink");
  EXPECT_EQ(ownLink.status, 200);
  EXPECT_EQ(ownLink.requests, 1u);
}

// A check that gets no answer asks the user's own site: when that fails to connect as well, the
// user's side is down (the proxy, or the network and its name service), and the check is no
// verdict on the partner. A partner that fails on its own, beside a working connection, is one.
TEST_F(CheckLinkThreadTest, ACheckWithoutAnAnswerTellsWhetherTheUsersSideFailed) {
  const testing::RefusingPort refusing;
  // A second refusing port, so that the user's own site and the partner can both be down at
  // different addresses.
  const testing::RefusingPort ownSiteDown;
  const std::string refusingProxy = "127.0.0.1:" + std::to_string(refusing.Port());
  // The same port serves as the refusing proxy in some cases and as the refusing partner in those
  // without a proxy.
  const std::string refusingSite = "http://" + refusingProxy + "/links.htm";
  web_.SetRoute(kPartner, "/reset.htm", {.close = FakeAnswer::Close::kReset});
  web_.SetRoute(FakeWeb::kDefaultSite, "/", FakeAnswer::Html("my home"));
  web_.SetRoute("www.hung-up.test", "/", {.close = FakeAnswer::Close::kReset});
  web_.SetRoute("www.cut-short.test", "/", {.close = FakeAnswer::Close::kBeforeHeaders});
  web_.SetRoute(FakeWeb::kDefaultSite, "/hang-up", {.close = FakeAnswer::Close::kReset});
  struct Case {
    std::string name;
    std::string proxyKind;  // empty: no proxy
    int proxyPort;
    std::string ownSite;
    std::string url;
    int status;
    TUnreachedSide side;
    std::string proxy;
  };
  // The side is judged by how the own site fares. If it answers, the failure is the partner's and
  // the side is kNone, even behind a proxy. If it fails too, the proxy is named when one is set,
  // and the network when there is none and the connection is refused. Without a proxy, an own site
  // that hangs up was still reached, so the last case gives kNone.
  const Case cases[] = {
      {"HTTP proxy refuses", "HTTP", refusing.Port(), "http://www.mysite.test/",
       "http://www.partner-a.test/links-back.htm", 10061, TUnreachedSide::kProxy, refusingProxy},
      {"SOCKS5 proxy refuses", "Socks5", refusing.Port(), "http://www.mysite.test/",
       "http://www.partner-a.test/links-back.htm", 10061, TUnreachedSide::kProxy, refusingProxy},
      {"the partner refuses", "", 0, web_.Url("/"), refusingSite, 10061, TUnreachedSide::kNone, ""},
      {"the partner's name is unknown", "", 0, web_.Url("/"), "http://www.partner.invalid/", 11001,
       TUnreachedSide::kNone, ""},
      {"nothing answers", "", 0, "http://127.0.0.1:" + std::to_string(ownSiteDown.Port()) + "/",
       refusingSite, 10061, TUnreachedSide::kNetwork, ""},
      {"the partner hangs up behind a working proxy", "HTTP", web_.Port(),
       "http://www.mysite.test/", "http://www.partner-a.test/reset.htm", 10054,
       TUnreachedSide::kNone, "127.0.0.1:" + std::to_string(web_.Port())},
      // A proxy that accepts every connection and hangs up on it: the own site fares as the
      // partner did.
      {"the proxy hangs up on the partner and on the own site", "HTTP", web_.Port(),
       "http://www.hung-up.test/", "http://www.partner-a.test/reset.htm", 10054,
       TUnreachedSide::kProxy, "127.0.0.1:" + std::to_string(web_.Port())},
      {"the proxy closes without an answer", "HTTP", web_.Port(), "http://www.cut-short.test/",
       "http://www.partner-a.test/reset.htm", 10054, TUnreachedSide::kProxy,
       "127.0.0.1:" + std::to_string(web_.Port())},
      {"both hang up without a proxy", "", 0, web_.Url("/hang-up"), web_.Url("/hang-up"), 10054,
       TUnreachedSide::kNone, ""},
  };
  for (const Case& c : cases) {
    // Replaces the fixture's proxy for one pass of the loop. An empty kind makes the first
    // argument false, which means a direct connection.
    const testing::ProxyOptions proxy(!c.proxyKind.empty(), c.proxyKind, "127.0.0.1", c.proxyPort);
    project_.URL = c.ownSite;
    // Waits longer than the workers in Check(): no case here expects a time-out, and one would put
    // 10060 in place of the expected status.
    TTestCheckLinkThread worker(5000, web_.CaFile());
    ASSERT_TRUE(worker.Prepare("1", c.url, "LinksBackURL", &project_));
    RunAsOwner(worker, 30s);
    EXPECT_TRUE(worker.Succeeded()) << c.name;
    EXPECT_EQ(worker.GetStatus(), c.status) << c.name;
    EXPECT_EQ(worker.GetUnreachedSide(), c.side) << c.name;
    // The error is given only together with a side that failed. A partner that refuses by itself
    // has status 10061 but an unreached error of 0.
    EXPECT_EQ(worker.GetUnreachedError(), c.side == TUnreachedSide::kNone ? 0 : c.status) << c.name;
    EXPECT_EQ(worker.GetProxy(), c.proxy) << c.name;
  }
}

TEST_F(CheckLinkThreadTest, AnAddressWithoutSchemeIsCheckedOverHttp) {
  TCheckLinkThread worker;
  ASSERT_TRUE(worker.Prepare("1", "www.partner-a.test/links-back.htm", "LinksBackURL", &project_));
  // The scheme is added by Prepare, so the full address can be read before the check has run.
  EXPECT_EQ(worker.GetURL(), "http://www.partner-a.test/links-back.htm");
  RunAsOwner(worker, 10s);
  EXPECT_EQ(worker.GetStatus(), 200);
  EXPECT_EQ(web_.Requests().at(0).site, kPartner);
}

TEST_F(CheckLinkThreadTest, AStoppedCheckIsNoResult) {
  TCheckLinkThread worker;
  ASSERT_TRUE(
      worker.Prepare("1", "http://www.partner-a.test/slow.htm", "LinksPageLink", &project_));

  // The worker is stopped after 200 ms while the page would take 5 s. The bound of 4 s shows that
  // stopping breaks off the wait instead of sitting it out.
  EXPECT_LT(RunAsOwner(worker, 200ms), 4s);
  EXPECT_FALSE(worker.Succeeded());
  // -1 is the status of a check without a result. It must not count as broken, or stopping a run
  // would mark good partners as bad.
  EXPECT_EQ(worker.GetStatus(), -1);
  EXPECT_FALSE(worker.IsBroken());
}

// Each call leaves out one part and gives the other three, so a refusal can come only from the
// missing one.
TEST_F(CheckLinkThreadTest, PrepareNeedsAllFourParts) {
  TCheckLinkThread worker;
  EXPECT_FALSE(worker.Prepare("", "http://a.test/", "LinksPageLink", &project_));
  EXPECT_FALSE(worker.Prepare("1", "", "LinksPageLink", &project_));
  EXPECT_FALSE(worker.Prepare("1", "http://a.test/", "", &project_));
  EXPECT_FALSE(worker.Prepare("1", "http://a.test/", "LinksPageLink", nullptr));
}

}  // namespace
}  // namespace tuvaro::core
