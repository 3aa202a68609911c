/*
 * Copies runs of stored images into a ring of buffers on worker threads, while one visiting thread
 * queues, waits for and releases them in order. Three running counts, taken modulo the ring size,
 * pick the slots to fill, read and hand back. The mutex guards taking and finishing a run; the
 * copying itself goes on outside it.
 */
#include "engine/cursors/run_read_ahead.h"

#include <sched.h>

#include <algorithm>
#include <chrono>

#include "engine/storage/data_file.h"

namespace tuvaro::engine {

TRunReadAhead::TRunReadAhead(const TDataFile& data, std::size_t workers, std::size_t runBytes)
    : data_(data) {
  ringImages_.Grow(std::max(kRing * runBytes, kHugePageSize), 0);
  for (std::size_t at = 0; at < kRing; ++at) ring_[at].Images = ringImages_.data() + at * runBytes;
  for (std::size_t worker = 0; worker < workers; ++worker)
    workers_.emplace_back([this] { Work(); });
}

TRunReadAhead::~TRunReadAhead() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  queuedOrStopping_.notify_all();
  for (std::thread& worker : workers_) worker.join();
}

void TRunReadAhead::Queue(uint32_t start, uint32_t count) {
  // The caller queues only while the ring is not full: with four slots, run 4 reuses slot 0, which
  // run 0 must have released. The fields are set before the lock because no worker takes the slot
  // until queued_ counts it.
  TRun& run = ring_[queued_ % kRing];
  run.Start = start;
  run.Count = count;
  run.Done = false;
  {
    std::lock_guard lock(mutex_);
    ++queued_;
  }
  queuedOrStopping_.notify_one();
}

TRunReadAhead::TRun& TRunReadAhead::WaitOldest() {
  std::unique_lock lock(mutex_);
  TRun& run = ring_[released_ % kRing];
  while (!run.Done) {
    // A visit that would wait reads a run queued behind, as a worker: on two cores the copies of
    // the visit's thread and of one worker go side by side.
    if (handedOut_ < queued_) {
      ReadNext(lock);
    } else {
      done_.wait(lock);
    }
  }
  return run;
}

std::size_t TRunReadAhead::Workers() {
  constexpr std::size_t kMostWorkers = 2;
  static const std::size_t cores = [] {
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    return sched_getaffinity(0, sizeof allowed, &allowed) == 0
               ? static_cast<std::size_t>(CPU_COUNT(&allowed))
               : std::size_t{std::thread::hardware_concurrency()};
  }();
  return cores < 2 ? 0 : std::min(kMostWorkers, cores - 1);
}

void TRunReadAhead::Work() {
  std::unique_lock lock(mutex_);
  for (;;) {
    queuedOrStopping_.wait(lock, [this] { return stopping_ || handedOut_ < queued_; });
    // Stopping goes before queued runs, so the destructor waits only for reads already begun.
    if (stopping_) return;
    ReadNext(lock);
  }
}

void TRunReadAhead::ReadNext(std::unique_lock<std::mutex>& lock) {
  TRun& run = ring_[handedOut_++ % kRing];
  lock.unlock();
  const auto started = std::chrono::steady_clock::now();
  const bool read = data_.ReadStoredImagesDirectly(run.Start, run.Count, run.Images);
  const auto took = std::chrono::steady_clock::now() - started;
  lock.lock();
  run.Read = read;
  run.Nanoseconds = std::chrono::duration_cast<std::chrono::nanoseconds>(took).count();
  // Done is set for a failed read too, so the visit must look at Read before using the images.
  run.Done = true;
  done_.notify_one();
}

}  // namespace tuvaro::engine
