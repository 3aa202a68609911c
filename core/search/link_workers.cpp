/*
 * Paces worker starts and keeps the list that owns the running workers. Start records the ticks
 * that IsOverdue later judges, and Remove waits for a worker's thread before freeing it. CancelAll
 * repeats its walk until the list is empty.
 */
#include "core/search/link_workers.h"

#include <chrono>
#include <thread>
#include <utility>

namespace tuvaro::core {

bool MayStartWorker(int running, int maxRunning, std::uint64_t now, std::int64_t lastStart,
                    std::int64_t gapMs) {
  // The signed comparison lets lastStart be negative. With a gap of 250 and a last start at 1000,
  // 1250 is still too early and 1251 may start.
  return running < maxRunning && (static_cast<std::int64_t>(now) - lastStart > gapMs);
}

bool IsOverdue(std::uint64_t startTicks, std::uint64_t limitMs, std::uint64_t now) {
  return startTicks + limitMs < now;
}

void TLinkWorkers::Start(std::unique_ptr<TWorkerThread> worker, std::uint64_t startTicks) {
  worker->SetStartTicks(startTicks);
  workers_.push_back(std::move(worker));
  workers_.back()->Resume();
}

void TLinkWorkers::Remove(int index) {
  const auto at = workers_.begin() + index;
  (*at)->WaitFor();
  workers_.erase(at);
}

void TLinkWorkers::CancelAll(const std::function<void(int left)>& afterEntry,
                             const std::function<void()>& afterWalk) {
  while (!workers_.empty()) {
    // Walking backwards keeps the indexes still to be visited valid after a removal.
    for (int index = Count() - 1; index >= 0; --index) {
      TWorkerThread& worker = (*this)[index];
      if (worker.IsFinished()) {
        Remove(index);
      } else {
        worker.Stop();
      }
      if (afterEntry) afterEntry(Count());
    }
    if (workers_.empty()) break;
    if (afterWalk) {
      afterWalk();
    } else {
      std::this_thread::sleep_for(std::chrono::milliseconds(kCancelWalkPauseMs));
    }
  }
}

}  // namespace tuvaro::core
