#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "core/web/browser_page_loader.h"
#include "core/web/http_client.h"

// What every page fetch shares: the clients' proxy from the options, the download with one retry
// that the workers use, GetHTMLSource with its browser fallback, and the texts of HTTP and
// socket status codes.
namespace tuvaro::core {

// Read time-outs (milliseconds) of the clients of each user.
inline constexpr int kHarvestReadTimeout = 30000;
inline constexpr int kAnalysisReadTimeout = 30000;
inline constexpr int kSinglePageReadTimeout = 45000;
inline constexpr int kGetHTMLSourceReadTimeout = 60000;
inline constexpr int kLinkCheckReadTimeout = 90000;
// How long GetHTMLSource's browser may take to load a page before it is given up.
inline constexpr int kBrowserLoadTimeout = 90000;

// Total deadlines (milliseconds) of one request, by the kind of fetch: however steadily a server
// trickles its answer, a fetch ends within these. A page: a candidate site, a contact page, a
// single page or a checked link.
inline constexpr int kPageDeadline = 90000;
inline constexpr int kRobotsTxtDeadline = 20000;
inline constexpr int kResultPageDeadline = 60000;
// A file the program downloads on the user's command: the update check's files, an imported
// link directory.
inline constexpr int kDownloadDeadline = 120000;

// The page of an answer as the program's text (UTF-8), read as every page is read: in the charset
// its byte order mark, its Content-Type header or its META names, else the one guessed
// (PageTextAsUtf8).
std::string ResponsePageText(const THTTPResponse& response);

// The proxy of the options: none unless UseProxy is on and ProxyServer is set; "HTTP" an HTTP
// proxy, "Socks4" SOCKS 4 without login, "Socks5" SOCKS 5 (with user name and password when either
// is set; host names resolved by the proxy); any other kind none. Reads the option variables; any
// thread while the options stay unchanged.
TProxySettings ProxySettingsOfOptions();

// Gives the client the proxy of the options (ProxySettingsOfOptions).
void ApplyProxySettings(THTTPClient& client);

// A new client with the proxy of the options applied, the given read time-out and total deadline.
std::unique_ptr<THTTPClient> CreateHTTPClient(int readTimeoutMs, int deadlineMs = kPageDeadline);

// Gives the client the reach its browser would have: redirects on the site only for a page bound
// to one site, every request started on the public Internet for one found on a public page,
// nothing more for an unseen page. Before the client's first request.
void ApplyPageReach(THTTPClient& client, const TPageReach& reach);

// Fetches `url` into `html` with the client, and once more when the first request failed,
// except after a 400 or 404 answer, a socket error of 10000 and above, a connection closed by
// the peer (which counts as success with whatever arrived, usually nothing) or when `terminated`
// says the worker was stopped. Returns false when the second request failed too or when no
// retry was allowed after an error; callers treat an empty html as failure as well.
// `failureReason` (may be null) receives FetchFailureText of the last request when the result is
// false; `onLocalNetwork` (may be null) whether the last request started on the local network.
bool DownloadWithRetry(THTTPClient& client, std::string_view url, std::string& html,
                       const std::function<bool()>& terminated,
                       std::string* failureReason = nullptr, bool* onLocalNetwork = nullptr);

// Why a request of `client` failed, in words for the user ("the web server answered 404 Not
// Found", "the proxy server proxy.test:3128 could not be reached: Connection refused", "it
// redirects to another web site: ..."); empty when it did not fail.
std::string FetchFailureText(const THTTPClient& client, const THTTPResponse& response);

enum class THTMLSourceMethod { kClientThenBrowser = 0, kBrowserOnly = 1 };

// Fetches one page on the main thread. kClientThenBrowser: a client (read time-out 60 s, each
// request cut at kDownloadDeadline) with one more try after any failure but a 400 or 404 answer;
// when both tries fail the browser is asked and html may hold its page, yet the result stays
// false. kBrowserOnly: the browser alone, for
// at most kBrowserLoadTimeout. Network failures never escape; they give false or an empty html.
// The client's transfer runs through platform::RunBlockingCall, so the window stays alive; a
// browser load ends early (false) once `cancelled` (may be empty) says so. A reach bound to one
// site fetches nothing unless `url` lies on that site (SiteOfURL), and then neither the client
// nor the browser goes beyond it: the client follows redirects there only, and the browser loads
// nothing from elsewhere. `failureReason` (may be null) receives why the client failed
// (FetchFailureText), empty when it did not or was not asked.
bool GetHTMLSource(std::string_view url, std::string& html, THTMLSourceMethod method,
                   const std::function<bool()>& cancelled = {}, const TPageReach& reach = {},
                   std::string* failureReason = nullptr);

// A short English text for an HTTP status code or socket error number; "Unknown Error Code <n>"
// for others.
std::string GetHTTPStatusText(int code);

}  // namespace tuvaro::core
