#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "core/search/worker_thread.h"

// The workers of a polling loop on the main thread (partner search, links-page import,
// competitor search, link check): the list they run in, their time limits and the pace of their
// starts.
namespace tuvaro::core {

// How long a worker may run before its owner stops it, from its start ticks.
inline constexpr std::uint64_t kHarvestTimeLimitMs = 90000;
inline constexpr std::uint64_t kAnalysisTimeLimitMs = 120000;
// Two worker starts are more than this apart.
inline constexpr std::int64_t kWorkerStartGapMs = 250;
// The wait between two walks of CancelAll while stopped workers finish their job, so that the
// owner serves its window instead of spinning.
inline constexpr int kCancelWalkPauseMs = 10;

// True when another worker may start at `now`: fewer than `maxRunning` run and more than `gapMs`
// have passed since `lastStart` (which may lie before the clock's zero, so that the next pass may
// start at once).
bool MayStartWorker(int running, int maxRunning, std::uint64_t now, std::int64_t lastStart,
                    std::int64_t gapMs = kWorkerStartGapMs);

// True when a worker started at `startTicks` has run longer than `limitMs` at `now`.
bool IsOverdue(std::uint64_t startTicks, std::uint64_t limitMs, std::uint64_t now);

// The running workers of one owner, of any class, in the order of their start. The owner polls
// them from the last to the first; a worker is freed (after its thread has ended) when it leaves
// the list. Owner's thread only.
class TLinkWorkers {
 public:
  TLinkWorkers() = default;
  TLinkWorkers(const TLinkWorkers&) = delete;
  TLinkWorkers& operator=(const TLinkWorkers&) = delete;

  int Count() const { return static_cast<int>(workers_.size()); }
  TWorkerThread& operator[](int index) const { return *workers_.at(static_cast<size_t>(index)); }

  // Notes `startTicks` as the worker's start, appends it and resumes it.
  void Start(std::unique_ptr<TWorkerThread> worker, std::uint64_t startTicks);
  // Waits for the worker at `index`, frees it and removes it.
  void Remove(int index);

  // Walks the list from the last worker to the first until it is empty: a finished worker is
  // waited for, freed and removed, a running one is stopped (and leaves at a later walk).
  // `afterEntry` gets the number of workers left after each entry, `afterWalk` runs after each
  // walk that leaves workers (it should wait about kCancelWalkPauseMs); both may be empty, an
  // empty `afterWalk` sleeps that long.
  void CancelAll(const std::function<void(int left)>& afterEntry,
                 const std::function<void()>& afterWalk);

 private:
  std::vector<std::unique_ptr<TWorkerThread>> workers_;
};

}  // namespace tuvaro::core
