#include "core/search/get_links_thread.h"

#include <chrono>
#include <exception>

#include "core/base/constants.h"
#include "core/options/options.h"
#include "core/search/harvest_links.h"
#include "core/web/browser_page_loader.h"
#include "core/web/page_retrieval.h"
#include "core/web/url_resolution.h"
#include "core/web/url_rules.h"

namespace tuvaro::core {

GetLinksThread::GetLinksThread() : TWorkerThread(kHarvestReadTimeout) {
  HTTP().SetTotalDeadline(kResultPageDeadline);
}

GetLinksThread::~GetLinksThread() {
  Stop();
  WaitFor();
}

bool GetLinksThread::Prepare(const TProject* project, std::string_view url,
                             const TPageReach& reach) {
  if (project == nullptr || url.empty()) return false;
  url_ = url;
  reach_ = reach;
  // The client keeps the reach the browser has: a page bound to one site stays there.
  ApplyPageReach(HTTP(), reach);
  projectURL_ = project->URL;
  competitorURLs_ = project->C.Items();
  connectMode_ = GetSearchEngineConnectMode(GetDomainName(url));
  return true;
}

bool GetLinksThread::DownloadWithBrowser(std::string& page) {
  TBrowserPageLoader* browser = BrowserPageLoader();
  if (browser == nullptr) return false;
  try {
    // The browser waits as long as the owner lets the worker run; its Stop ends the wait.
    return browser->LoadPage(
        url_, page, std::chrono::milliseconds(kBrowserLoadTimeout), [this] { return Terminated(); },
        reach_);
  } catch (const std::exception&) {
    page.clear();
    return false;
  }
}

bool GetLinksThread::DownloadPage(std::string& page) {
  std::string mode = connectMode_;
  if (mode == kConnectDirectly) {
    if (DownloadWithRetry(
            HTTP(), url_, page, [this] { return Terminated(); }, &failureReason_,
            &pageOnLocalNetwork_))
      return true;
    if (Terminated()) return false;
    page.clear();
    mode = kUseInternalWebBrowser;
  }
  if (Terminated()) return false;
  // A search engine the user has switched off yields an empty page, so no links.
  if (mode != kUseInternalWebBrowser) return true;
  // The browser judges a page's place by its address's spelling.
  pageOnLocalNetwork_ = !reach_.FromPublicPage() && IsLocalNetworkURL(url_);
  return DownloadWithBrowser(page) && !Terminated();
}

void GetLinksThread::Execute() {
  links_.clear();
  pageRead_ = false;
  pageOnLocalNetwork_ = false;
  failureReason_.clear();
  std::string page;
  // A page bound to one site is read from an address on it only.
  if (Terminated() || url_.empty() || !reach_.MayStartAt(url_) || !DownloadPage(page)) {
    SetReturnValue(-1);
  } else {
    pageRead_ = true;
    failureReason_.clear();  // the browser read what the client could not
    links_ =
        HarvestLinks(page, url_, projectURL_, competitorURLs_, [this] { return Terminated(); });
    SetReturnValue(Terminated() ? -1 : 0);
  }
  Terminate();
}

}  // namespace tuvaro::core
