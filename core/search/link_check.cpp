#include "core/search/link_check.h"

#include <set>
#include <utility>

#include "core/search/link_back.h"
#include "core/text/ascii_text.h"
#include "core/web/html_entities.h"
#include "core/web/html_extraction.h"
#include "core/web/url_resolution.h"
#include "core/web/url_rules.h"
#include "platform/ascii_case.h"

namespace tuvaro::core {
namespace {

using TKind = TLinkRequestOutcome::TKind;

constexpr int kOKStatus = 200;
constexpr int kNotFoundStatus = 404;
constexpr int kBadRequestStatus = 400;
constexpr int kFirstErrorStatus = 400;

bool IsSuccess(const TLinkRequestOutcome& outcome) {
  return outcome.kind == TKind::kAnswered && outcome.status < kFirstErrorStatus;
}

// A request is repeated unless it worked or the server said plainly that the page is not there.
bool DeservesRetry(const TLinkRequestOutcome& outcome) {
  if (IsSuccess(outcome)) return false;
  return !(outcome.kind == TKind::kAnswered &&
           (outcome.status == kNotFoundStatus || outcome.status == kBadRequestStatus));
}

int StatusOf(const TLinkRequestOutcome& outcome) {
  switch (outcome.kind) {
    case TKind::kAnswered:
    case TKind::kNetworkError:
      return outcome.status;
    case TKind::kTimedOut:
      return kTimedOutStatus;
    case TKind::kFailed:
    case TKind::kStopped:
      break;
  }
  return kRequestFailedStatus;
}

// Whether the page a link back check read, or is sent to, is one of the partner's: its redirects,
// followed as a browser follows them, stayed on the site asked for. A partner whose page sends
// visitors on to the user's own home page (which links to itself) would otherwise fake its link
// back.
bool IsOnPartnersSite(const std::string& url, const std::string& finalURL,
                      std::string_view projectDomain) {
  if (finalURL.empty()) return true;
  const std::string finalDomain = GetDomainName(finalURL);
  return finalDomain == GetDomainName(url) && !platform::EqualsNoCase(finalDomain, projectDomain);
}

bool NoAnswer(const TLinkRequestOutcome& outcome) {
  return outcome.kind == TKind::kNetworkError || outcome.kind == TKind::kTimedOut;
}

bool Ended(const TLinkRequestOutcome& outcome, const TTerminatedCheck& terminated) {
  return outcome.kind == TKind::kStopped || IsTerminated(terminated);
}

TLinkRequestOutcome RequestWithRetry(const std::string& url, const TLinkRequester& request,
                                     const TTerminatedCheck& terminated) {
  TLinkRequestOutcome outcome = request(url);
  if (DeservesRetry(outcome) && !Ended(outcome, terminated)) outcome = request(url);
  return outcome;
}

TLinkCheckResult Evaluate(const TLinkRequestOutcome& outcome) {
  TLinkCheckResult result{.finished = true, .status = StatusOf(outcome)};
  result.broken = result.status >= kFirstErrorStatus;
  result.unanswered = NoAnswer(outcome);
  return result;
}

TLinkCheckResult LinkBackResult(int status, std::string otherSiteURL = {}) {
  return {.finished = true,
          .status = status,
          .broken = status != kOKStatus,
          .otherSiteURL = std::move(otherSiteURL)};
}

// Judges the page a link back check read and, while it lacks the link, the pages of the partner's
// site its refreshes lead to: a visitor sees the page a refresh shows, as with a redirect. Each
// address is read once, so a loop of refreshes ends; their number is bounded like redirects.
TLinkCheckResult EvaluateLinkBack(const std::string& url, TLinkRequestOutcome outcome,
                                  std::string_view projectDomain, const TLinkRequester& request,
                                  const TTerminatedCheck& terminated) {
  std::set<std::string> read;
  for (int refreshes = 0;; ++refreshes) {
    if (!IsSuccess(outcome)) return Evaluate(outcome);
    if (!IsOnPartnersSite(url, outcome.finalURL, projectDomain)) {
      return LinkBackResult(kLinkBackMissingStatus, outcome.finalURL);
    }
    if (outcome.page.empty()) return LinkBackResult(kNotFoundStatus);
    const std::string pageURL = outcome.finalURL.empty() ? url : outcome.finalURL;
    if (PageLinksToDomain(outcome.page, pageURL, projectDomain)) return LinkBackResult(kOKStatus);
    read.insert(pageURL);
    std::string target =
        refreshes < THTTPClient::kMaxRedirects ? RefreshTarget(outcome.page, pageURL) : "";
    if (target.empty() || read.count(target) > 0) return LinkBackResult(kLinkBackMissingStatus);
    if (!IsOnPartnersSite(url, target, projectDomain)) {
      return LinkBackResult(kLinkBackMissingStatus, std::move(target));
    }
    outcome = RequestWithRetry(target, request, terminated);
    if (Ended(outcome, terminated)) return {};
    if (outcome.finalURL.empty()) outcome.finalURL = std::move(target);
  }
}

// The CONTENT of a refresh: a delay, then after ';' or ',' the address, with or without "URL=",
// perhaps quoted. Several refreshes come joined by blanks; the first counts.
std::string_view RefreshAddress(std::string_view content) {
  const size_t separator = content.find_first_of(";,");
  if (separator == std::string_view::npos) return {};
  std::string_view rest = TrimBlanks(content.substr(separator + 1));
  if (platform::StartsWithNoCase(rest, "url")) {
    const std::string_view afterName = TrimBlanks(rest.substr(3));
    if (!afterName.empty() && afterName.front() == '=') rest = TrimBlanks(afterName.substr(1));
  }
  if (!rest.empty() && (rest.front() == '\'' || rest.front() == '"')) {
    const size_t close = rest.find(rest.front(), 1);
    return rest.substr(1, close == std::string_view::npos ? std::string_view::npos : close - 1);
  }
  return rest.substr(0, rest.find(' '));
}

bool IsConnectFailure(const THTTPResponse& response) {
  if (response.failure != THTTPFailure::kSocket) return false;
  return response.errorCode == kConnectionRefused || response.errorCode == kHostNotFound ||
         response.errorCode == kConnectionTimedOut;
}

// A connection cut before any answer came.
bool IsHangUp(const THTTPResponse& response) {
  return response.failure == THTTPFailure::kClosedByPeer ||
         (response.failure == THTTPFailure::kSocket && response.errorCode == kConnectionReset);
}

}  // namespace

std::string LinkCheckURL(std::string_view storedURL) {
  if (IsWebAddress(storedURL)) return std::string(storedURL);
  return "http://" + std::string(storedURL);
}

TLinkCheckResult CheckLink(const std::string& url, std::string_view fieldName,
                           std::string_view projectDomain, const TLinkRequester& request,
                           const TTerminatedCheck& terminated) {
  if (url.empty() || projectDomain.empty() || IsTerminated(terminated)) return {};
  TLinkRequestOutcome outcome = RequestWithRetry(url, request, terminated);
  if (Ended(outcome, terminated)) return {};
  if (fieldName == kLinksBackURLField) {
    return EvaluateLinkBack(url, std::move(outcome), projectDomain, request, terminated);
  }
  return Evaluate(outcome);
}

std::string RefreshTarget(std::string_view page, std::string_view pageURL) {
  const std::string content = GetMetaContent("refresh", page);
  const std::string_view address = RefreshAddress(content);
  if (address.empty()) return {};
  std::string target = ResolveURL(pageURL, DecodeHTMLEntities(address));
  return IsWebAddress(target) ? target : std::string();
}

TUnreachedSide UnreachedSideOf(const THTTPResponse& ownSite, TProxySettings::Kind proxy) {
  if (proxy != TProxySettings::Kind::kNone && IsHangUp(ownSite)) return TUnreachedSide::kProxy;
  if (!IsConnectFailure(ownSite)) return TUnreachedSide::kNone;
  if (proxy == TProxySettings::Kind::kNone) return TUnreachedSide::kNetwork;
  if (proxy == TProxySettings::Kind::kSocks4 && ownSite.errorCode == kHostNotFound) {
    return TUnreachedSide::kNetwork;
  }
  return TUnreachedSide::kProxy;
}

}  // namespace tuvaro::core
