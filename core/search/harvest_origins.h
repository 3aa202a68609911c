#pragma once

#include <string_view>

#include "core/text/string_list.h"
#include "core/web/browser_page_loader.h"

namespace tuvaro::core {

class GetLinksThread;

// Where the candidate addresses of one run were harvested, for the reach of their analysis. An
// address found on a public page (a search result, a link on a competitor's page) is fetched as
// the job that found it started: on the public Internet, so a hostile page cannot send the
// program to the user's router by listing it. Only an address found on a result page that was
// itself on the local network (a search engine of the user's own network) keeps the reach of its
// own address; an address found on both kinds counts as found on a public page, and one never
// noted as well. Owned by the run; main thread.
class THarvestOrigins {
 public:
  // Notes every link of a finished harvest.
  void NoteHarvest(const GetLinksThread& harvest);
  // Notes `url`, found on the page `harvest` read (as its owner keeps the address).
  void NoteFind(std::string_view url, const GetLinksThread& harvest);
  // The reach of a fetch of `url`: its own for a local page's link, else one found on a public
  // page.
  TPageReach ReachOf(std::string_view url) const;
  void Clear();

 private:
  TStringList localFinds_{true};   // found on result pages on the local network
  TStringList publicFinds_{true};  // found on other pages
};

}  // namespace tuvaro::core
