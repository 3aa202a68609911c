#pragma once

#include <array>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

#include "engine/storage/large_buffer.h"

namespace tuvaro::engine {

class TDataFile;

// Reads the runs of a pass ahead of its visit on worker threads, in a ring of buffers: the
// system's copy of the file's pages into ours is most of a pass over records not mapped, and
// several threads copy faster than one, the visit's own among them whenever it would wait. The
// runs are handed back in the order they were queued.
// Only for a table whose stored images may be read directly (StoredImagesDirectlyReadable).
class TRunReadAhead {
 public:
  struct TRun {
    uint32_t Start = 0;
    uint32_t Count = 0;
    bool Done = false;
    bool Read = false;
    // The time the worker's read took, for the judgement of the table's mapping.
    int64_t Nanoseconds = 0;
    uint8_t* Images = nullptr;
  };

  // Runs of up to `runBytes` each. The ring is one block of whole huge pages, left as it is until
  // a run is read into it: zeroing it first, and the page faults that go with that, would fall on
  // the visit's thread while the workers wait for their first runs.
  TRunReadAhead(const TDataFile& data, std::size_t workers, std::size_t runBytes);
  ~TRunReadAhead();
  TRunReadAhead(const TRunReadAhead&) = delete;
  TRunReadAhead& operator=(const TRunReadAhead&) = delete;

  bool Full() const { return queued_ - released_ == kRing; }
  bool Empty() const { return queued_ == released_; }
  void Queue(uint32_t start, uint32_t count);
  // The oldest run queued and not released, once read.
  TRun& WaitOldest();
  void ReleaseOldest() { ++released_; }

  // Threads that read ahead besides the visit's own: one fewer than the cores this process may
  // run on (two at most), 0 on one core.
  static std::size_t Workers();

  static constexpr uint64_t kRing = 4;
  // Runs of the most slots a read takes that a pass must have left to pay for the workers.
  static constexpr uint32_t kLeastRuns = 8;

 private:
  void Work();
  // Reads the first run queued and not yet taken; `lock` holds the mutex before and after.
  void ReadNext(std::unique_lock<std::mutex>& lock);

  const TDataFile& data_;
  TLargeBuffer ringImages_;
  std::array<TRun, kRing> ring_;
  // Runs queued, taken by a worker and released by the visit since the pass began.
  uint64_t queued_ = 0;
  uint64_t handedOut_ = 0;
  uint64_t released_ = 0;
  bool stopping_ = false;
  std::mutex mutex_;
  std::condition_variable queuedOrStopping_;
  std::condition_variable done_;
  std::vector<std::thread> workers_;
};

}  // namespace tuvaro::engine
