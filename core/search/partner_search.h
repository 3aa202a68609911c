#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/search/analysed_site.h"
#include "core/search/harvest_origins.h"
#include "core/search/link_workers.h"
#include "core/text/string_list.h"

// The worker passes of the search for new link partners: harvesting result pages of search
// engines for candidate sites, dropping the known, competing and excluded ones, analysing the
// rest and handing every relevant site to the caller. No widgets: the main window drives the
// passes, shows the counts and stores the results. Main thread only.
namespace tuvaro::core {

class GetLinkInformationThread;
class GetLinksThread;
class TProject;

// The pause between two requests to one search-engine host: a harvest of a host starts no sooner
// than this after the last one of that host has ended, and never beside another. Engines block
// clients that ask faster.
inline constexpr std::uint64_t kSearchEnginePauseMs = 3000;

// A worker could not be created or prepared: the search cannot go on.
class EWorkerNotStarted : public std::runtime_error {
 public:
  EWorkerNotStarted() : std::runtime_error("A search worker could not be started") {}
};

// No search engine of the run could be reached: the last query of each failed to be read.
class ESearchEnginesUnreachable : public std::runtime_error {
 public:
  ESearchEnginesUnreachable() : std::runtime_error("No search engine could be reached") {}
};

// Removes from `foundURLs` every candidate whose registrable domain (of the lower-cased URL) is
// known or a competitor's, or that `project` excludes. The entries kept are unchanged.
void FilterFoundURLs(TStringList& foundURLs, const TStringList& knownDomains,
                     const TStringList& competitorDomains, const TProject& project);

// What the passes need from their owner.
struct TPartnerSearchHooks {
  // The next query URL of a search engine not asked before in this run; empty when none can be
  // built at this pass.
  std::function<std::string()> NextSourceURL;
  // True once NextSourceURL has given every query it can build.
  std::function<bool()> QueriesUsedUp;
  // Lets the window handle its pending messages.
  std::function<void()> ProcessMessages;
  // The most workers that may run at once; read at every pass.
  std::function<int()> MaxRunning;
};

// One run of the search over the owner's lists and worker list. Each pass first may start one
// worker (StartNextWorker), then collects the finished workers (CollectWorkers). The project's
// excluded sites grow with every site analysed as irrelevant. A site whose analysis failed is not
// analysed again in the run, and the requests to one search-engine host keep
// kSearchEnginePauseMs between them. A site is analysed by one worker at a time: its other
// candidates wait for that result, which mostly ends them (known, excluded or failed). All times
// are the owner's clock (GetTickCountNonZero). Each relevant analysed site goes to `results` as
// plain values; no worker leaves the search. A candidate is analysed with the reach of the page
// it was found on (THarvestOrigins): one found on a public page never leads to the local network.
class TPartnerSearch {
 public:
  TPartnerSearch(TProject& project, TStringList& knownDomains, const TStringList& competitorDomains,
                 TStringList& foundURLs, TLinkWorkers& workers, TPartnerSearchHooks hooks,
                 TAnalysedSiteSink& results, int maximumAdded);

  // Starts one worker at `now` when the pace allows: an analysis of the first candidate whose site
  // is not being analysed, else a
  // harvest of a query URL whose engine host may be asked at `now`, first of those drawn before
  // and held back for their host's pause, else of the next one. A query of a host that must wait
  // is held back (at most as many as workers may run). A pass without a worker lets the next pass
  // start at once; a URL of a search engine set to "Do not use this search engine" is dropped.
  // Raises EWorkerNotStarted when a worker cannot be prepared, std::bad_alloc when it cannot be
  // created.
  void StartNextWorker(std::uint64_t now);

  // The query templates of the run (search-source URLs): their hosts, but those of engines set to
  // "Do not use this search engine", are the engines a round of queries asks. Without them the
  // run never ends for want of an engine.
  void ExpectEngines(const std::vector<std::string>& sourceURLs);

  // Walks the workers from the last to the first at `now`: stops the overdue ones and takes the
  // results of the finished ones, which leave the list. Raises platform::EAbort once `maximumAdded`
  // partners were added (one when it is 0 or less). Raises ESearchEnginesUnreachable once the
  // last query of every expected engine could not be read (a round in which no engine was
  // reached: no network, no name service, a proxy that is down); the run cannot find anything
  // then, and would otherwise wait until the user stops it.
  void CollectWorkers(std::uint64_t now);

  int Running() const { return workers_.Count(); }
  int Added() const { return added_; }
  // True when the run has nothing left to do: every query has been asked, no query is held back,
  // no candidate waits and no worker runs.
  bool Complete() const;

 private:
  void StartAnalysis(std::uint64_t now);
  void StartHarvest(std::uint64_t now);
  // A query URL whose engine host may be asked at `now`, taken from the held-back ones or drawn;
  // empty when there is none at this pass.
  std::string NextQueryToAsk(std::uint64_t now);
  bool MayAskHost(const std::string& host, std::uint64_t now) const;
  // The first candidate whose site no running analysis reads; -1 when none.
  int NextCandidateToAnalyse() const;
  void DropCandidatesOfFailedSites();
  void Launch(std::unique_ptr<TWorkerThread> worker, bool prepared, std::uint64_t now);
  // Takes the results of the finished worker at `index`, or stops it when overdue; true when it
  // has finished.
  bool CollectWorker(int index, std::uint64_t now);
  void TakeAnalysis(GetLinkInformationThread& analysis);
  void TakeHarvest(TWorkerThread& worker);
  void NoteEngineAnswer(const GetLinksThread& harvest, std::uint64_t now);
  bool NoEngineReached() const;

  // The search-engine hosts asked in this run: whether a harvest of the host runs, and when the
  // last one ended.
  struct THostPace {
    bool asking = false;
    std::uint64_t lastEnd = 0;
  };

  TProject& project_;
  TStringList& knownDomains_;
  const TStringList& competitorDomains_;
  TStringList& foundURLs_;
  TLinkWorkers& workers_;
  TPartnerSearchHooks hooks_;
  TAnalysedSiteSink& results_;
  int maximumAdded_;
  std::int64_t lastStart_ = 0;
  int added_ = 0;
  TStringList failedSites_{true};     // registrable domains whose analysis failed
  TStringList analysingSites_{true};  // registrable domains an analysis runs for
  std::vector<std::string> heldBackQueries_;
  std::map<std::string, THostPace, std::less<>> hostPace_;
  std::set<std::string> engineHosts_;     // the hosts a round of queries asks
  std::set<std::string> unreachedHosts_;  // engine hosts whose last query could not be read
  THarvestOrigins origins_;               // where the candidates were found
};

}  // namespace tuvaro::core
