/*
 * Judges where an unseen page load may start and what it may request, and holds the pointer to the
 * installed browser. MayStartAt looks at the starting address alone, while a TLoadScope is built
 * from a reach and a page address and judges single requests.
 */
#include "core/web/browser_page_loader.h"

#include <optional>

#include "core/web/url_resolution.h"
#include "platform/ascii_case.h"

namespace tuvaro::core {
namespace {

TBrowserPageLoader* installedLoader = nullptr;

bool NeedsNoNetwork(std::string_view url) {
  const std::string scheme = platform::AsciiLowerCase(url.substr(0, url.find(':')));
  return scheme == "data" || scheme == "blob" || scheme == "about";
}

}  // namespace

bool TPageReach::MayStartAt(std::string_view url) const {
  switch (kind) {
    case TKind::kUnseenPage:
      return true;
    case TKind::kOneSite:
      return !site.empty() && SiteOfURL(url) == site;
    case TKind::kFoundOnPublicPage:
      return !IsLocalNetworkURL(url);
  }
  return false;
}

TLoadScope::TLoadScope(const TPageReach& reach, std::string_view pageURL)
    : site_(reach.site),
      oneSite_(reach.BoundToOneSite()),
      localNetwork_(reach.kind == TPageReach::TKind::kUnseenPage && IsLocalNetworkURL(pageURL)) {
  // Set here and not in the initializer list: key_ is declared first, so it would be initialized
  // before the fields it reads.
  key_ = oneSite_ ? "site " + site_ : localNetwork_ ? "local network" : "public";
}

bool TLoadScope::Allows(std::string_view url) const {
  if (NeedsNoNetwork(url)) return true;
  const std::optional<TWebURL> parsed = ParseWebURL(url);
  // Refused even on the bound site or for a page on the local network.
  if (!parsed || parsed->userInfo) return false;
  if (oneSite_) return !site_.empty() && parsed->Site() == site_;
  return localNetwork_ || !IsLocalNetworkHost(parsed->host);
}

TBrowserPageLoader* BrowserPageLoader() { return installedLoader; }

void SetBrowserPageLoader(TBrowserPageLoader* loader) { installedLoader = loader; }

}  // namespace tuvaro::core
