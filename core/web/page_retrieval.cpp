#include "core/web/page_retrieval.h"

#include <chrono>
#include <utility>

#include "core/options/options.h"
#include "core/text/text_utilities.h"
#include "core/web/browser_page_loader.h"
#include "core/web/host_identity.h"
#include "core/web/page_charset.h"
#include "core/web/url_resolution.h"
#include "platform/blocking_call.h"

namespace tuvaro::core {
namespace {

// Socket error numbers from here on name failures that a second request would meet again.
constexpr int kFirstSocketErrorNumber = 10000;

TProxySettings::Kind ProxyKindOf(std::string_view kind) {
  if (kind == "HTTP") return TProxySettings::Kind::kHttp;
  if (kind == "Socks4") return TProxySettings::Kind::kSocks4;
  if (kind == "Socks5") return TProxySettings::Kind::kSocks5;
  return TProxySettings::Kind::kNone;
}

// Whether the failure of a first request leaves a second one worth making; sets `code` to the
// failure's number (HTTP status or socket error), 0 when it has none.
bool RetryAfter(const THTTPResponse& response, int& code) {
  code = 0;
  switch (response.failure) {
    case THTTPFailure::kNone:
    case THTTPFailure::kClosedByPeer:
      return false;
    case THTTPFailure::kSocket:
    case THTTPFailure::kProtocol:
      code = response.errorCode;
      return true;
    case THTTPFailure::kOther:
      return true;
  }
  return true;
}

bool LoadInBrowser(std::string_view url, std::string& html, const std::function<bool()>& cancelled,
                   const TPageReach& reach) {
  TBrowserPageLoader* browser = BrowserPageLoader();
  html.clear();
  return browser != nullptr &&
         browser->LoadPage(url, html, std::chrono::milliseconds(kBrowserLoadTimeout), cancelled,
                           reach);
}

// The client part of GetHTMLSource: true when a page (or a 400/404 answer) came. Runs on
// whatever thread the blocking-call runner chooses, so it touches nothing but its client.
bool TransferWithClient(std::string_view url, std::string& html, const TPageReach& reach,
                        std::string& failureReason) {
  const std::unique_ptr<THTTPClient> client =
      CreateHTTPClient(kGetHTMLSourceReadTimeout, kDownloadDeadline);
  ApplyPageReach(*client, reach);
  THTTPResponse response = client->Get(url);
  if (response.failure == THTTPFailure::kNone) {
    html = ResponsePageText(response);
    return true;
  }
  const bool notThere = response.failure == THTTPFailure::kProtocol &&
                        (response.errorCode == 400 || response.errorCode == 404);
  if (notThere) return true;
  response = client->Get(url);
  html = ResponsePageText(response);
  if (response.failure == THTTPFailure::kNone || response.failure == THTTPFailure::kClosedByPeer)
    return true;
  failureReason = FetchFailureText(*client, response);
  return false;
}

// The client fetch goes through the blocking-call runner so that the window stays alive for the
// up to two read time-outs it may wait.
bool FetchWithClient(std::string_view url, std::string& html, const TPageReach& reach,
                     std::string& failureReason) {
  bool fetched = false;
  platform::RunBlockingCall([&] { fetched = TransferWithClient(url, html, reach, failureReason); });
  return fetched;
}

struct TStatusText {
  int code;
  std::string_view text;
};

constexpr TStatusText kStatusTexts[] = {
    {-1, "User abort."},
    {0, "No response."},
    {200, "OK"},
    {201, "Created"},
    {202, "Accepted"},
    {203, "Non-authoritative Information"},
    {204, "No Content"},
    {205, "Reset Content"},
    {206, "Partial Content"},
    {301, "Moved Permanently"},
    {302, "Moved Temporarily"},
    {303, "See Other"},
    {304, "Not Modified"},
    {305, "Use Proxy"},
    {400, "Bad Request"},
    {401, "Unauthorized"},
    {403, "Forbidden"},
    {404, "Not Found"},
    {405, "Method not allowed"},
    {406, "Not Acceptable"},
    {407, "Proxy Authentication Required"},
    {408, "Request Timeout"},
    {409, "Conflict"},
    {410, "Gone"},
    {411, "Length Required"},
    {412, "Precondition Failed"},
    {413, "Request Entity Too Long"},
    {414, "Request-URI Too Long. Maximum 256 Characters."},
    {415, "Unsupported Media Type"},
    {500, "Internal Server Error"},
    {501, "Not Implemented"},
    {502, "Bad Gateway"},
    {503, "Service Unavailable"},
    {504, "Gateway Timeout"},
    {505, "HTTP Version Not Supported"},
    {10038, "Connection Timed Out"},
    {10060, "Connection Timed Out"},
    {11001, "Host Not Found"},
    {11004, "Server Not Found"},
};

}  // namespace

std::string ResponsePageText(const THTTPResponse& response) {
  return PageTextAsUtf8(response.body, response.contentType);
}

TProxySettings ProxySettingsOfOptions() {
  TProxySettings proxy;
  if (!UseProxy || ProxyServer.empty()) return proxy;
  proxy.kind = ProxyKindOf(ProxyKind);
  proxy.server = ProxyServer;
  proxy.port = ProxyPort;
  // SOCKS 4 has no login; "Socks5" stays SOCKS 5 without one (no-authentication method) rather
  // than falling back to SOCKS 4, which SOCKS 5-only proxies refuse and which resolves names
  // locally.
  if (proxy.kind != TProxySettings::Kind::kSocks4) {
    proxy.username = ProxyUsername;
    proxy.password = ProxyPassword;
  }
  return proxy;
}

void ApplyProxySettings(THTTPClient& client) { client.SetProxy(ProxySettingsOfOptions()); }

std::unique_ptr<THTTPClient> CreateHTTPClient(int readTimeoutMs, int deadlineMs) {
  auto client = std::make_unique<THTTPClient>();
  ApplyProxySettings(*client);
  client->SetReadTimeout(readTimeoutMs);
  client->SetTotalDeadline(deadlineMs);
  return client;
}

void ApplyPageReach(THTTPClient& client, const TPageReach& reach) {
  switch (reach.kind) {
    case TPageReach::TKind::kUnseenPage:
      break;
    case TPageReach::TKind::kOneSite:
      client.SetRedirectsWithinSiteOnly();
      break;
    case TPageReach::TKind::kFoundOnPublicPage:
      client.SetFoundOnPublicPage();
      break;
  }
}

bool DownloadWithRetry(THTTPClient& client, std::string_view url, std::string& html,
                       const std::function<bool()>& terminated, std::string* failureReason,
                       bool* onLocalNetwork) {
  html.clear();
  THTTPResponse response;
  const auto get = [&] {
    response = client.Get(url);
    html = ResponsePageText(response);
    if (onLocalNetwork != nullptr) *onLocalNetwork = response.localNetwork;
  };
  get();
  int code = 0;
  const bool retry = RetryAfter(response, code);
  const auto failed = [&] {
    if (failureReason != nullptr) *failureReason = FetchFailureText(client, response);
    return false;
  };
  if (code == 400 || code == 404 || code >= kFirstSocketErrorNumber) return failed();
  if (!retry || (terminated && terminated())) return true;
  get();
  if (response.failure == THTTPFailure::kNone || response.failure == THTTPFailure::kClosedByPeer)
    return true;
  return failed();
}

std::string FetchFailureText(const THTTPClient& client, const THTTPResponse& response) {
  switch (response.refusal) {
    case THTTPRefusal::kAnotherSite:
      return "it redirects to another web site: " + URLForDisplay(response.refusedAddress);
    case THTTPRefusal::kLocalNetwork:
      return "it leads to an address on your local network (" +
             URLForDisplay(response.refusedAddress) + "), which a public web page may not reach";
    case THTTPRefusal::kNone:
      break;
  }
  const TProxySettings& proxy = client.Proxy();
  const bool viaProxy = proxy.kind != TProxySettings::Kind::kNone;
  switch (response.failure) {
    case THTTPFailure::kNone:
      return {};
    case THTTPFailure::kProtocol:
      return "the answer was " + std::to_string(response.errorCode) + " " +
             GetHTTPStatusText(response.errorCode);
    case THTTPFailure::kClosedByPeer:
      return "the server closed the connection without an answer";
    case THTTPFailure::kSocket:
    case THTTPFailure::kOther:
      break;
  }
  // Through a proxy every connection goes to the proxy: a socket failure is the proxy's.
  if (viaProxy && response.failure == THTTPFailure::kSocket) {
    return "the proxy server " + ProxyAddressText(proxy) +
           " could not be reached: " + response.errorText;
  }
  return response.errorText;
}

bool GetHTMLSource(std::string_view url, std::string& html, THTMLSourceMethod method,
                   const std::function<bool()>& cancelled, const TPageReach& reach,
                   std::string* failureReason) {
  html.clear();
  std::string reason;
  if (failureReason == nullptr) failureReason = &reason;
  failureReason->clear();
  // The address is read once, by the parser the client and the browser are then given its
  // serialisation by: a page bound to one site is fetched only from an address on it.
  if (!reach.MayStartAt(url)) return false;
  if (method == THTMLSourceMethod::kBrowserOnly) return LoadInBrowser(url, html, cancelled, reach);
  if (FetchWithClient(url, html, reach, *failureReason)) return true;
  if (cancelled && cancelled()) return false;
  LoadInBrowser(url, html, cancelled, reach);
  return false;  // the browser's page, if any, is in html; the client failed
}

std::string GetHTTPStatusText(int code) {
  for (const TStatusText& entry : kStatusTexts) {
    if (entry.code == code) return std::string(entry.text);
  }
  return ReplaceText("Unknown Error Code %0", "%0", std::to_string(code), false);
}

}  // namespace tuvaro::core
