#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "core/base/terminated_check.h"
#include "core/web/http_client.h"

// The check of one partner link, as the link check worker runs it on its own thread.
namespace tuvaro::core {

// The partner table field whose address is checked for a link back to the user's site.
inline constexpr std::string_view kLinksBackURLField = "LinksBackURL";
// Status of a link back page that does not link to the user's site.
inline constexpr int kLinkBackMissingStatus = 1;
// Status of a check that did not finish (stopped by its owner): its outcome is unknown.
inline constexpr int kLinkCheckStoppedStatus = -1;
// Status of a request whose answer did not come within the client's read time-out.
inline constexpr int kTimedOutStatus = kConnectionTimedOut;
// Status of a request that failed in another way than the network (no status of its own).
inline constexpr int kRequestFailedStatus = 500;

// The outcome of one request of a link check.
struct TLinkRequestOutcome {
  enum class TKind {
    kAnswered,      // an HTTP answer arrived: status, page and final address (after redirects)
    kTimedOut,      // no answer within the read time-out
    kNetworkError,  // no answer: status holds the socket error number (host not found, refused...)
    kFailed,        // another failure
    kStopped,       // the owner stopped the worker during the request
  };
  TKind kind = TKind::kFailed;
  int status = 0;
  std::string page{};
  std::string finalURL{};
};

// Makes one request with the worker's own client; never raises.
using TLinkRequester = std::function<TLinkRequestOutcome(const std::string& url)>;

// Where a check that got no answer at all failed, as a request for the user's own site tells.
enum class TUnreachedSide {
  kNone,     // the user's side works (or was not asked): the failure is the partner's
  kProxy,    // the proxy could not be reached, so no site could be
  kNetwork,  // not even the user's own site could be reached: no network, route or name service
};

struct TLinkCheckResult {
  bool finished = false;  // false: no URL or domain, or stopped; the outcome is unknown
  int status = kLinkCheckStoppedStatus;
  bool broken = false;
  // A link back page whose redirects or refreshes ended on another site than the one asked for
  // (the user's own above all): the address they ended at. Empty otherwise.
  std::string otherSiteURL{};
  // The last request got no answer at all (a socket failure or a time-out): the partner's site
  // may be down, or the user's own connection.
  bool unanswered = false;
  // Set by the worker for an unanswered check: kNone unless the user's side failed, and then the
  // outcome above is no verdict on the partner.
  TUnreachedSide unreachedSide = TUnreachedSide::kNone;
  int unreachedError = 0;  // the socket error number of the user's side's failure
};

// The address checked for a stored link: "http://" in front unless it begins with "http://" or
// "https://" (in any case).
std::string LinkCheckURL(std::string_view storedURL);

// Checks `url` (https as well as http). One more request follows a failed first one unless it was
// answered 400 or 404; the last request's outcome counts. For the field "LinksBackURL" a page read
// gives status 200 when it links to `projectDomain` and 1 (broken) when it does not, and an empty
// page 404 (broken); a page without the link that refreshes (META refresh) to another page of the
// partner's site is followed as a redirect is, up to THTTPClient::kMaxRedirects refreshes and never
// to a page read before; a link back counts only on the partner's own site, so a page whose
// redirects or refresh lead to another site (GetDomainName differs from `url`'s), or to the user's
// own, gives 1 and names that page in otherSiteURL; for other fields, and for a failed request of
// any field, the status is the HTTP status, the socket error number or 10060 for a time-out, broken
// from 400 up. A check that `terminated` stops is not finished.
TLinkCheckResult CheckLink(const std::string& url, std::string_view fieldName,
                           std::string_view projectDomain, const TLinkRequester& request,
                           const TTerminatedCheck& terminated = {});

// The address a META refresh of `page` (read from `pageURL`) sends the visitor to, resolved
// against `pageURL`; empty when the page has none or it names no web address.
std::string RefreshTarget(std::string_view page, std::string_view pageURL);

// Whose side failed when a request for the user's own site, made after a partner's check got no
// answer, ended as `ownSite`: a failure to connect at all (refused, no route, no name resolved, no
// connection within the time-out) is the user's side; any answer, or a failure after connecting,
// shows that side works. Through a proxy the client connects to the proxy alone, which resolves
// the names, so such a failure is the proxy's, and so is a connection it cut before any answer
// (a proxy that accepts and hangs up on everything); a SOCKS 4 proxy is given addresses resolved
// here, so a name that does not resolve is the network's.
TUnreachedSide UnreachedSideOf(const THTTPResponse& ownSite, TProxySettings::Kind proxy);

}  // namespace tuvaro::core
