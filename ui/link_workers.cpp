/*
 * Steps of a main-thread loop over a list of workers: check whether one may start, start it, then
 * collect or cancel. The list owns the workers, and one leaves it only after IsFinished and
 * WaitFor. Stop merely asks a worker to end, so an overdue one stays in the list until a later
 * walk.
 */
#include "ui/link_workers.h"

#include <utility>

#include "core/options.h"
#include "core/qt/window_utilities.h"
#include "core/text_utilities.h"

namespace tuvaro::ui {

std::int64_t WorkerTicks() { return static_cast<std::int64_t>(core::GetTickCountNonZero()); }

bool MayStartWorker(const TLinkWorkers& workers, std::int64_t now, std::int64_t lastStart) {
  // The spacing is exclusive: after a start at 1000, 1250 is too early and 1251 will do.
  return static_cast<int>(workers.size()) < core::ConcurrentConnectionCount &&
         now - lastStart > kWorkerStartSpacingMs;
}

void StartWorker(TLinkWorkers& workers, std::unique_ptr<core::TWorkerThread> worker, bool prepared,
                 std::int64_t now) {
  // A worker that never ran is freed at once; its destructor finds nothing to wait for.
  if (!prepared) throw EWorkerStartFailure();
  worker->SetStartTicks(static_cast<std::uint64_t>(now));
  workers.push_back(std::move(worker));
  workers.back()->Resume();
}

void CollectWorkers(TLinkWorkers& workers, std::int64_t now,
                    const std::function<std::int64_t(const core::TWorkerThread&)>& limitOf,
                    const std::function<void(core::TWorkerThread&)>& take) {
  // Going backwards, erasing an entry shifts only those already visited.
  for (auto index = static_cast<std::ptrdiff_t>(workers.size()) - 1; index >= 0; --index) {
    core::TWorkerThread& worker = *workers[static_cast<std::size_t>(index)];
    if (worker.IsFinished()) {
      worker.WaitFor();
      take(worker);
      workers.erase(workers.begin() + index);
    } else if (static_cast<std::int64_t>(worker.GetStartTicks()) + limitOf(worker) < now) {
      worker.Stop();
    }
    core::ProcessMessagesAndSleep(0);
  }
}

void CancelWorkers(TLinkWorkers& workers, const std::function<void(int left)>& showLeft) {
  while (!workers.empty()) {
    for (auto index = static_cast<std::ptrdiff_t>(workers.size()) - 1; index >= 0; --index) {
      core::TWorkerThread& worker = *workers[static_cast<std::size_t>(index)];
      if (worker.IsFinished()) {
        worker.WaitFor();
        workers.erase(workers.begin() + index);
      } else {
        worker.Stop();
      }
      showLeft(static_cast<int>(workers.size()));
    }
    // Handles events between walks, so the window stays responsive while workers wind down.
    core::ProcessMessagesAndSleep(0);
  }
}

}  // namespace tuvaro::ui
