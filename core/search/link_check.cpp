#include "core/search/link_check.h"

#include "core/search/link_back.h"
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

// Whether the page a link back check read is one of the partner's: its redirects, followed as a
// browser follows them, stayed on the site asked for. A partner whose page sends visitors on to
// the user's own home page (which links to itself) would otherwise fake its link back.
bool IsOnPartnersSite(const std::string& url, const std::string& finalURL,
                      std::string_view projectDomain) {
  if (finalURL.empty()) return true;
  const std::string finalDomain = GetDomainName(finalURL);
  return finalDomain == GetDomainName(url) && !platform::EqualsNoCase(finalDomain, projectDomain);
}

TLinkCheckResult Evaluate(const std::string& url, const TLinkRequestOutcome& outcome,
                          std::string_view fieldName, std::string_view projectDomain) {
  TLinkCheckResult result{.finished = true, .status = StatusOf(outcome)};
  if (fieldName == kLinksBackURLField && IsSuccess(outcome)) {
    if (!IsOnPartnersSite(url, outcome.finalURL, projectDomain)) {
      result.status = kLinkBackMissingStatus;
      result.otherSiteURL = outcome.finalURL;
    } else if (outcome.page.empty()) {
      result.status = kNotFoundStatus;
    } else {
      const bool linksBack = PageLinksToDomain(outcome.page, outcome.finalURL, projectDomain);
      result.status = linksBack ? kOKStatus : kLinkBackMissingStatus;
    }
    result.broken = result.status != kOKStatus;
    return result;
  }
  result.broken = result.status >= kFirstErrorStatus;
  return result;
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
  TLinkRequestOutcome outcome = request(url);
  if (DeservesRetry(outcome) && outcome.kind != TKind::kStopped && !IsTerminated(terminated)) {
    outcome = request(url);
  }
  if (outcome.kind == TKind::kStopped || IsTerminated(terminated)) return {};
  return Evaluate(url, outcome, fieldName, projectDomain);
}

}  // namespace tuvaro::core
