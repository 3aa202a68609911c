/*
 * Starts, collects and cancels the workers in a list the caller owns, keeping no state between
 * calls. A collecting walk does not wait for unfinished workers, so it has to be repeated until
 * the list is empty.
 */
#include "ui/support/worker_loop.h"

#include <utility>

#include "core/qt/window_utilities.h"
#include "core/search/partner_search.h"

namespace tuvaro::ui {

void StartWorker(core::TLinkWorkers& workers, std::unique_ptr<core::TWorkerThread> worker,
                 bool prepared, std::uint64_t now) {
  // A worker that never ran is freed at once; its destructor finds nothing to wait for.
  if (!prepared) throw core::EWorkerNotStarted();
  workers.Start(std::move(worker), now);
}

void CollectWorkers(core::TLinkWorkers& workers, std::uint64_t now,
                    const std::function<std::uint64_t(const core::TWorkerThread&)>& limitOf,
                    const std::function<void(core::TWorkerThread&)>& take) {
  // Removing an entry shifts only those above it, already visited: with four workers, removing 2
  // moves 3 down and leaves 1 and 0 in place.
  for (int index = workers.Count() - 1; index >= 0; --index) {
    core::TWorkerThread& worker = workers[index];
    if (worker.IsFinished()) {
      worker.WaitFor();
      take(worker);
      workers.Remove(index);
    } else if (core::IsOverdue(worker.GetStartTicks(), limitOf(worker), now)) {
      // `now` stays fixed during the walk, so time spent in `take` counts towards a limit only at
      // a later one.
      worker.Stop();
    }
    core::ProcessMessagesAndSleep(0);
  }
}

void CancelWorkers(core::TLinkWorkers& workers, const std::function<void(int left)>& showLeft,
                   int walkPauseMs) {
  workers.CancelAll(showLeft, [walkPauseMs] { core::ProcessMessagesAndSleep(walkPauseMs); });
}

}  // namespace tuvaro::ui
