#pragma once

#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>

#include "core/search/link_workers.h"
#include "core/text/string_list.h"

// The worker passes of the search for new link partners: harvesting result pages of search
// engines for candidate sites, dropping the known, competing and excluded ones, analysing the
// rest and handing every relevant site to the caller. No widgets: the main window drives the
// passes, shows the counts and stores the results. Main thread only.
namespace tuvaro::core {

class GetLinkInformationThread;
class TProject;

// A worker could not be created or prepared: the search cannot go on.
class EWorkerNotStarted : public std::runtime_error {
 public:
  EWorkerNotStarted() : std::runtime_error("A search worker could not be started") {}
};

// Removes from `foundURLs` every candidate whose registrable domain (of the lower-cased URL) is
// known or a competitor's, or that `project` excludes. The entries kept are unchanged.
void FilterFoundURLs(TStringList& foundURLs, const TStringList& knownDomains,
                     const TStringList& competitorDomains, const TProject& project);

// What the passes need from their owner.
struct TPartnerSearchHooks {
  // The next query URL of a search engine; empty when none can be built.
  std::function<std::string()> NextSourceURL;
  // Stores an analysed relevant site; true when it was added as a new partner.
  std::function<bool(GetLinkInformationThread&)> AddResult;
  // Lets the window handle its pending messages.
  std::function<void()> ProcessMessages;
  // The most workers that may run at once; read at every pass.
  std::function<int()> MaxRunning;
};

// One run of the search over the owner's lists and worker list. Each pass first may start one
// worker (StartNextWorker), then collects the finished workers (CollectWorkers). The project's
// excluded sites grow with every site analysed as irrelevant.
class TPartnerSearch {
 public:
  TPartnerSearch(TProject& project, TStringList& knownDomains, const TStringList& competitorDomains,
                 TStringList& foundURLs, TLinkWorkers& workers, TPartnerSearchHooks hooks,
                 int maximumAdded);

  // Starts one worker at `now` when the pace allows: an analysis of the first candidate, else a
  // harvest of the next query URL. A pass without a URL lets the next pass start at once; a URL of
  // a search engine set to "Do not use this search engine" is dropped. Raises EWorkerNotStarted
  // when a worker cannot be prepared, std::bad_alloc when it cannot be created.
  void StartNextWorker(std::uint64_t now);

  // Walks the workers from the last to the first at `now`: stops the overdue ones and takes the
  // results of the finished ones, which leave the list. Raises EAbort once `maximumAdded`
  // partners were added (one when it is 0 or less).
  void CollectWorkers(std::uint64_t now);

  int Running() const { return workers_.Count(); }
  int Added() const { return added_; }

 private:
  void StartAnalysis(std::uint64_t now);
  void StartHarvest(std::uint64_t now);
  void Launch(std::unique_ptr<TWorkerThread> worker, bool prepared, std::uint64_t now);
  // Takes the results of the finished worker at `index`, or stops it when overdue; true when it
  // has finished.
  bool CollectWorker(int index, std::uint64_t now);
  void TakeAnalysis(GetLinkInformationThread& analysis);

  TProject& project_;
  TStringList& knownDomains_;
  const TStringList& competitorDomains_;
  TStringList& foundURLs_;
  TLinkWorkers& workers_;
  TPartnerSearchHooks hooks_;
  int maximumAdded_;
  std::int64_t lastStart_ = 0;
  int added_ = 0;
};

}  // namespace tuvaro::core
