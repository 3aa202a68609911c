#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/project/project.h"
#include "core/search/worker_thread.h"
#include "core/web/browser_page_loader.h"
#include "core/web/link_extraction.h"

namespace tuvaro::core {

// Fetches one search-engine or back-link result page on a worker thread and harvests the addresses
// of other sites on it (HarvestLinks). The partner search and the competitor search own it and
// follow the protocol of TWorkerThread. The search engine's connect mode decides how the page is
// read: with the worker's client (falling back to the off-screen browser when that fails), with
// the browser alone, or not at all. The project's address and competitors are copied in Prepare.
class GetLinksThread : public TWorkerThread {
 public:
  GetLinksThread();
  ~GetLinksThread() override;

  // Stores the job: the result page address, the project's address and competitor list (copied)
  // and the connect mode of the page's search engine. False when the project or address is
  // missing. `reach` binds the client and the browser that may read the page (a links page the
  // user imports is bound to its own site, and not read unless it lies there; a result page is an
  // unseen page).
  bool Prepare(const TProject* project, std::string_view url, const TPageReach& reach = {});

  // The result page address given to Prepare.
  const std::string& GetURL() const { return url_; }

  // The harvested addresses, sorted without regard to case; valid after the owner has waited for
  // the worker, for as long as the worker lives.
  const TLinkList& GetLinks() const { return links_; }
  // True when the result page was read, so its search engine could be reached (an answer that
  // carries no links counts); valid after the owner has waited for the worker.
  bool PageRead() const { return pageRead_; }
  // True when the result page read was itself on the local network (its request started there,
  // or the browser's address is spelled as one there): its links may lead there too. Valid after
  // the owner has waited for the worker.
  bool PageOnLocalNetwork() const { return pageRead_ && pageOnLocalNetwork_; }
  // Why the page could not be read, in words for the user (FetchFailureText); empty when it was
  // read or no reason is known. Valid after the owner has waited for the worker.
  const std::string& FailureReason() const { return failureReason_; }

 protected:
  void Execute() override;

 private:
  // Reads the result page by the connect mode; false when it could not be read.
  bool DownloadPage(std::string& page);
  bool DownloadWithBrowser(std::string& page);

  std::string url_;
  TPageReach reach_;
  std::string connectMode_;
  std::string projectURL_;
  std::vector<std::string> competitorURLs_;
  TLinkList links_;
  bool pageRead_ = false;
  bool pageOnLocalNetwork_ = false;
  std::string failureReason_;
};

}  // namespace tuvaro::core
