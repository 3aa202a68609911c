/*
 * Runs the search as a loop between two kinds of worker that share one candidate list. A harvest
 * reads a search-engine page and adds its links to foundURLs_; after filtering, an analysis takes
 * one candidate from that list and its result goes to results_ or rules the site out.
 * StartNextWorker prefers waiting candidates to new queries, and CollectWorkers feeds finished
 * results back, which also frees the sites and engine hosts marked as busy at the start. Both must
 * therefore be called in turn, with times from the same clock.
 */
#include "core/search/partner_search.h"

#include <optional>
#include <utility>

#include "core/base/constants.h"
#include "core/options/options.h"
#include "core/project/project.h"
#include "core/search/get_link_information_thread.h"
#include "core/search/get_links_thread.h"
#include "core/web/url_resolution.h"
#include "core/web/url_rules.h"
#include "platform/abort.h"
#include "platform/ascii_case.h"

namespace tuvaro::core {
namespace {

// The registrable domain of a candidate, in lower case, as the candidate lists keep sites.
std::string SiteOf(std::string_view url) {
  return url.empty() ? std::string() : GetDomainName(platform::AsciiLowerCase(url));
}

// The search-engine host a query asks, in lower case (the whole address when it has none).
std::string EngineHostOf(std::string_view url) {
  const std::optional<TURLParts> parts = SplitURL(url);
  return platform::AsciiLowerCase(parts ? parts->host : url);
}

}  // namespace

void FilterFoundURLs(TStringList& foundURLs, const TStringList& knownDomains,
                     const TStringList& competitorDomains, const TProject& project) {
  // Backwards, because Delete shifts the entries behind the deleted one, and those have already
  // been checked.
  for (int index = foundURLs.Count() - 1; index >= 0; --index) {
    const std::string url = platform::AsciiLowerCase(foundURLs[index]);
    const std::string domain = SiteOf(url);
    if (knownDomains.IndexOf(domain) >= 0 || competitorDomains.IndexOf(domain) >= 0 ||
        project.IsExcludedURL(url)) {
      foundURLs.Delete(index);
    }
  }
}

TPartnerSearch::TPartnerSearch(TProject& project, TStringList& knownDomains,
                               const TStringList& competitorDomains, TStringList& foundURLs,
                               TLinkWorkers& workers, TPartnerSearchHooks hooks,
                               TAnalysedSiteSink& results, int maximumAdded)
    : project_(project),
      knownDomains_(knownDomains),
      competitorDomains_(competitorDomains),
      foundURLs_(foundURLs),
      workers_(workers),
      hooks_(std::move(hooks)),
      results_(results),
      maximumAdded_(maximumAdded) {}

void TPartnerSearch::StartNextWorker(std::uint64_t now) {
  if (!MayStartWorker(Running(), hooks_.MaxRunning(), now, lastStart_)) return;
  // While every waiting candidate's site is being analysed, the pass harvests instead.
  if (NextCandidateToAnalyse() >= 0) return StartAnalysis(now);
  StartHarvest(now);
}

// Builds the set anew. Several templates on one host count once, so NoEngineReached judges hosts,
// not templates.
void TPartnerSearch::ExpectEngines(const std::vector<std::string>& sourceURLs) {
  engineHosts_.clear();
  for (const std::string& url : sourceURLs) {
    if (GetSearchEngineConnectMode(GetDomainName(url)) == kDoNotUseSearchEngine) continue;
    engineHosts_.insert(EngineHostOf(url));
  }
}

// Running() still counts a finished worker until CollectWorkers has removed it, so the run is not
// complete while a result waits to be taken.
bool TPartnerSearch::Complete() const {
  return hooks_.QueriesUsedUp() && heldBackQueries_.empty() && foundURLs_.Count() == 0 &&
         Running() == 0;
}

int TPartnerSearch::NextCandidateToAnalyse() const {
  for (int index = 0; index < foundURLs_.Count(); ++index) {
    if (analysingSites_.IndexOf(SiteOf(foundURLs_[index])) < 0) return index;
  }
  return -1;
}

// Needs a candidate that is free to analyse: the index is used unchecked, and StartNextWorker has
// made sure that it is not -1.
void TPartnerSearch::StartAnalysis(std::uint64_t now) {
  const int index = NextCandidateToAnalyse();
  auto worker = std::make_unique<GetLinkInformationThread>();
  const bool prepared = worker->Prepare(&project_, foundURLs_[index], false, false,
                                        origins_.ReachOf(foundURLs_[index]));
  // Worked out before the Delete, after which this index no longer stands for the candidate.
  const std::string site = SiteOf(foundURLs_[index]);
  foundURLs_.Delete(index);
  Launch(std::move(worker), prepared, now);
  // Marked after Launch, so a worker that could not be prepared leaves no site marked as being
  // analysed.
  analysingSites_.Add(site);
}

void TPartnerSearch::StartHarvest(std::uint64_t now) {
  const std::string url = NextQueryToAsk(now);
  if (url.empty()) {
    // Sets the last start back to 251 ms before now, just over the gap of 250, so the next pass
    // need not wait although nothing was started.
    lastStart_ = static_cast<std::int64_t>(now) - (kWorkerStartGapMs + 1);
    return;
  }
  auto worker = std::make_unique<GetLinksThread>();
  const bool prepared = worker->Prepare(&project_, url);
  Launch(std::move(worker), prepared, now);
  hostPace_[EngineHostOf(url)].asking = true;
}

std::string TPartnerSearch::NextQueryToAsk(std::uint64_t now) {
  // Held-back queries are tried oldest first, but one whose host must still wait does not block a
  // later one for another host.
  for (auto held = heldBackQueries_.begin(); held != heldBackQueries_.end(); ++held) {
    if (!MayAskHost(EngineHostOf(*held), now)) continue;
    std::string url = std::move(*held);
    heldBackQueries_.erase(held);
    return url;
  }
  // With as many queries held back as workers may run, no new one is drawn; otherwise a single
  // slow host could pile up queries without limit.
  if (static_cast<int>(heldBackQueries_.size()) >= hooks_.MaxRunning()) return {};
  std::string url = hooks_.NextSourceURL();
  if (url.empty() || GetSearchEngineConnectMode(GetDomainName(url)) == kDoNotUseSearchEngine) {
    return {};
  }
  if (MayAskHost(EngineHostOf(url), now)) return url;
  // Kept here because the hook does not give the same query twice; dropping it would lose it for
  // the run.
  heldBackQueries_.push_back(std::move(url));
  return {};
}

bool TPartnerSearch::MayAskHost(const std::string& host, std::uint64_t now) const {
  const auto pace = hostPace_.find(host);
  // A host without an entry has not been asked yet and needs no pause.
  if (pace == hostPace_.end()) return true;
  // With a pause of 3000, a host whose last harvest was noted at 10000 may be asked again from
  // 13000 on, unless a harvest of it is running.
  return !pace->second.asking && pace->second.lastEnd + kSearchEnginePauseMs <= now;
}

void TPartnerSearch::Launch(std::unique_ptr<TWorkerThread> worker, bool prepared,
                            std::uint64_t now) {
  // The unstarted worker is freed on the way out; its thread never ran.
  if (!prepared) throw EWorkerNotStarted();
  workers_.Start(std::move(worker), now);
  // Set after a real start, so a failed preparation does not move the pace.
  lastStart_ = static_cast<std::int64_t>(now);
}

void TPartnerSearch::CollectWorkers(std::uint64_t now) {
  for (int index = workers_.Count() - 1; index >= 0; --index) {
    if (CollectWorker(index, now)) workers_.Remove(index);
    hooks_.ProcessMessages();
    // Checked after each worker, so the walk ends at the limit and workers not yet visited stay in
    // the list for the owner.
    if (added_ > 0 && added_ >= maximumAdded_) throw platform::EAbort();
  }
  if (NoEngineReached()) throw ESearchEnginesUnreachable();
}

bool TPartnerSearch::CollectWorker(int index, std::uint64_t now) {
  TWorkerThread& worker = workers_[index];
  auto* analysis = dynamic_cast<GetLinkInformationThread*>(&worker);
  if (!worker.IsFinished()) {
    const std::uint64_t limit = analysis != nullptr ? kAnalysisTimeLimitMs : kHarvestTimeLimitMs;
    // Stopping does not remove the worker: it stays listed and is collected by a later pass once
    // it has finished. A harvest started at 10000 is overdue from 100001 on.
    if (IsOverdue(worker.GetStartTicks(), limit, now)) worker.Stop();
    return false;
  }
  worker.WaitFor();
  if (analysis == nullptr) {
    // Noted for failed harvests too; otherwise the host would stay marked as asking and its
    // queries would be held back for the rest of the run.
    NoteEngineAnswer(static_cast<GetLinksThread&>(worker), now);
    if (worker.Succeeded()) TakeHarvest(worker);
    return true;
  }
  const int analysing = analysingSites_.IndexOf(SiteOf(analysis->GetURL()));
  // Released whether the analysis succeeded or not, so that other candidates of the site are no
  // longer passed over.
  if (analysing >= 0) analysingSites_.Delete(analysing);
  if (worker.Succeeded()) {
    TakeAnalysis(*analysis);
    // The candidates that waited for this site are now known or excluded.
    FilterFoundURLs(foundURLs_, knownDomains_, competitorDomains_, project_);
  } else {
    // A site that failed once (no answer, an error, too slow) would fail again: asking it again
    // in the same run only loads a site that is down or hostile.
    failedSites_.Add(platform::AsciiLowerCase(analysis->GetDomain()));
    DropCandidatesOfFailedSites();
  }
  return true;
}

void TPartnerSearch::NoteEngineAnswer(const GetLinksThread& harvest, std::uint64_t now) {
  const std::string host = EngineHostOf(harvest.GetURL());
  THostPace& pace = hostPace_[host];
  pace.asking = false;
  // The pause counts from the pass that collects the harvest, which may be a little later than the
  // end of its thread.
  pace.lastEnd = now;
  if (harvest.PageRead()) {
    // One page read clears the host's earlier failure, so the set reflects the latest harvest of
    // each host.
    unreachedHosts_.erase(host);
  } else {
    unreachedHosts_.insert(host);
  }
}

bool TPartnerSearch::NoEngineReached() const {
  // Without this, an empty set would pass the loop below and end the run as if all engines had
  // failed.
  if (engineHosts_.empty()) return false;
  for (const std::string& host : engineHosts_) {
    if (unreachedHosts_.count(host) == 0) return false;
  }
  return true;
}

void TPartnerSearch::TakeHarvest(TWorkerThread& worker) {
  const auto& harvest = static_cast<GetLinksThread&>(worker);
  const auto& links = harvest.GetLinks();
  // The origin is recorded while the harvest still exists; StartAnalysis later asks origins_ for
  // the reach of each candidate.
  origins_.NoteHarvest(harvest);
  foundURLs_.AddItems({links.begin(), links.end()});
  hooks_.ProcessMessages();
  FilterFoundURLs(foundURLs_, knownDomains_, competitorDomains_, project_);
  DropCandidatesOfFailedSites();
  hooks_.ProcessMessages();
}

void TPartnerSearch::DropCandidatesOfFailedSites() {
  if (failedSites_.Count() == 0) return;
  for (int index = foundURLs_.Count() - 1; index >= 0; --index) {
    if (failedSites_.IndexOf(SiteOf(foundURLs_[index])) >= 0) {
      foundURLs_.Delete(index);
    }
  }
}

void TPartnerSearch::TakeAnalysis(GetLinkInformationThread& analysis) {
  // A relevance of 0 ends here: the site is not handed to results_ and does not count towards the
  // maximum.
  if (analysis.GetRelevance() == 0) {
    project_.UE.Add(platform::AsciiLowerCase(analysis.GetURL()));
    return;
  }
  knownDomains_.Add(analysis.GetDomain());
  hooks_.ProcessMessages();
  // Counts just the sites the sink accepts, so a refused one does not bring the run closer to its
  // limit.
  if (results_.AddAnalysedSite(analysis.Site())) ++added_;
}

}  // namespace tuvaro::core
