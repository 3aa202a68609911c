#include "core/search/check_link_thread.h"

#include <chrono>
#include <cstddef>
#include <string>

#include "core/web/page_retrieval.h"
#include "core/web/url_rules.h"

namespace tuvaro::core {
namespace {

using TKind = TLinkRequestOutcome::TKind;
using Clock = std::chrono::steady_clock;

// Of the user's own page only the answer matters, not its content.
constexpr std::size_t kOwnSiteBodyBytes = 16 * 1024;

}  // namespace

TCheckLinkThread::TCheckLinkThread() : TWorkerThread(kLinkCheckReadTimeout) {}

TCheckLinkThread::~TCheckLinkThread() {
  Stop();
  WaitFor();
}

bool TCheckLinkThread::Prepare(std::string_view key, std::string_view url,
                               std::string_view fieldName, const TProject* project) {
  if (key.empty() || url.empty() || fieldName.empty() || project == nullptr) return false;
  key_ = key;
  url_ = LinkCheckURL(url);
  fieldName_ = fieldName;
  projectDomain_ = project->URL.empty() ? "" : GetDomainName(project->URL);
  ownSiteURL_ = project->URL.empty() ? "" : LinkCheckURL(project->URL);
  proxy_ = ProxyAddressText(HTTP().Proxy());
  return true;
}

TLinkRequestOutcome TCheckLinkThread::Request(const std::string& url) {
  const Clock::time_point start = Clock::now();
  THTTPResponse response = HTTP().Get(url);
  if (Terminated()) return {.kind = TKind::kStopped};
  switch (response.failure) {
    case THTTPFailure::kNone:
      // The link is looked for in the page as a browser reads it: a windows-1252 "ü" or a UTF-16
      // page is only the partner's address once decoded.
      return {.kind = TKind::kAnswered,
              .status = 200,
              .page = ResponsePageText(response),
              .finalURL = std::move(response.finalUrl)};
    case THTTPFailure::kProtocol:
      return {.kind = TKind::kAnswered, .status = response.errorCode};
    case THTTPFailure::kSocket:
      return {.kind = TKind::kNetworkError, .status = response.errorCode};
    case THTTPFailure::kClosedByPeer:
      // A link that answers nothing, or half a page, does not work.
      return {.kind = TKind::kNetworkError, .status = kConnectionReset};
    case THTTPFailure::kOther:
      break;
  }
  // The client reports a read time-out among its other failures; one that waited the whole
  // read time-out timed out.
  const auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);
  return {.kind = waited.count() >= HTTP().ReadTimeout() ? TKind::kTimedOut : TKind::kFailed};
}

void TCheckLinkThread::AskOwnSite() {
  HTTP().SetMaxBodyBytes(kOwnSiteBodyBytes);
  const THTTPResponse ownSite = HTTP().Get(ownSiteURL_);
  if (Terminated()) {
    result_ = {};
    return;
  }
  result_.unreachedSide = UnreachedSideOf(ownSite, HTTP().Proxy().kind);
  // A connection cut without an answer carries no socket error of its own: it reads as a reset,
  // as it does for a partner.
  if (result_.unreachedSide != TUnreachedSide::kNone) {
    result_.unreachedError = ownSite.errorCode != 0 ? ownSite.errorCode : kConnectionReset;
  }
}

void TCheckLinkThread::Execute() {
  result_ = CheckLink(
      url_, fieldName_, projectDomain_, [this](const std::string& url) { return Request(url); },
      [this] { return Terminated(); });
  if (result_.finished && result_.unanswered) AskOwnSite();
  SetReturnValue(result_.finished ? 0 : -1);
  Terminate();
}

}  // namespace tuvaro::core
