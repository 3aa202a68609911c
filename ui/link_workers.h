#pragma once

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <vector>

#include "core/worker_thread.h"

// The worker loops of the links-page import, the competitor search and the adding of found pages:
// they start network workers one by one, collect the finished ones and stop the overdue ones, all
// on the main thread. The workers run on their own threads; a worker's results are read only after
// it has finished and has been waited for.
namespace tuvaro::ui {

// Two worker starts lie more than this apart.
inline constexpr std::int64_t kWorkerStartSpacingMs = 250;

// The running workers of one loop, in the order of their start.
using TLinkWorkers = std::vector<std::unique_ptr<core::TWorkerThread>>;

// A worker could not be created or prepared: the loop ends with its out-of-memory message.
class EWorkerStartFailure : public std::exception {
 public:
  const char* what() const noexcept override { return "A worker could not be started"; }
};

// The loop's clock: milliseconds, never wrapping.
std::int64_t WorkerTicks();

// True when fewer workers run than ConcurrentConnectionCount and more than kWorkerStartSpacingMs
// have passed since `lastStart`.
bool MayStartWorker(const TLinkWorkers& workers, std::int64_t now, std::int64_t lastStart);

// Notes `now` as the worker's start, appends it and resumes it. A worker whose preparation failed
// (`prepared` false) is freed instead and EWorkerStartFailure raised.
void StartWorker(TLinkWorkers& workers, std::unique_ptr<core::TWorkerThread> worker, bool prepared,
                 std::int64_t now);

// Walks the workers from the last to the first, handling waiting events after each: a finished
// one is waited for, handed to `take`, freed and removed; an unfinished one that has run longer
// than `limitOf` it (milliseconds) is stopped and collected at a later walk.
void CollectWorkers(TLinkWorkers& workers, std::int64_t now,
                    const std::function<std::int64_t(const core::TWorkerThread&)>& limitOf,
                    const std::function<void(core::TWorkerThread&)>& take);

// Stops every worker and frees each once it has finished: walks them from the last to the first
// until none is left, telling `showLeft` the number left after each entry and handling waiting
// events after each walk.
void CancelWorkers(TLinkWorkers& workers, const std::function<void(int left)>& showLeft);

}  // namespace tuvaro::ui
