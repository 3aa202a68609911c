// A pass that reads fields of every record in view, in record order: the records come in long
// runs (or through the table's read-only mapping) instead of one by one in key order, and the
// view's bitmap is used as it stands instead of a clone evaluating the filters again.

#include <algorithm>
#include <array>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <span>
#include <thread>
#include <utility>
#include <vector>

#include "engine/cursors/data_cursor.h"
#include "engine/storage/data_file.h"
#include "engine/storage/data_file_format.h"
#include "engine/storage/large_buffer.h"

namespace tuvaro::engine {
namespace {

// The record in view after `record` (0: before the first), or 0 when none follows. Without a
// bitmap every slot is in view; the caller skips the deleted ones.
int32_t NextInView(const TRecordsBitmap* view, uint32_t slots, int32_t record) {
  if (view == nullptr) return static_cast<uint32_t>(record) < slots ? record + 1 : 0;
  int32_t passed = 0;
  return view->FindNext(record, 1, passed) ? record : 0;
}

bool InView(const TRecordsBitmap* view, int32_t record) {
  return view == nullptr || view->GetBit(record);
}

// The slots in view from `start` (in view) on, at most `most`: one read's run.
uint32_t RunLength(const TRecordsBitmap* view, uint32_t slots, uint32_t start, uint32_t most) {
  uint32_t count = 1;
  while (count < most && start + count <= slots &&
         InView(view, static_cast<int32_t>(start + count))) {
    ++count;
  }
  return count;
}

// The first slot in view after the run of `count` slots from `start` on; 0 when none is left.
uint32_t AfterRun(const TRecordsBitmap* view, uint32_t slots, uint32_t start, uint32_t count) {
  return static_cast<uint32_t>(NextInView(view, slots, static_cast<int32_t>(start + count - 1)));
}

// Reads the runs of a pass ahead of its visit on worker threads, in a ring of buffers: the
// system's copy of the file's pages into ours is most of a pass over records not mapped, and
// several threads copy faster than one. The runs are handed back in the order they were queued.
class TRunReadAhead {
 public:
  struct TRun {
    uint32_t Start = 0;
    uint32_t Count = 0;
    bool Done = false;
    bool Read = false;
    uint8_t* Images = nullptr;
  };

  // Runs of up to `runBytes` each. The ring is one block of whole huge pages, left as it is until
  // a run is read into it: zeroing it first, and the page faults that go with that, would fall on
  // the visit's thread while the workers wait for their first runs.
  TRunReadAhead(const TDataFile& data, std::size_t workers, std::size_t runBytes) : data_(data) {
    ringImages_.Grow(std::max(kRing * runBytes, kHugePageSize), 0);
    for (std::size_t at = 0; at < kRing; ++at)
      ring_[at].Images = ringImages_.data() + at * runBytes;
    for (std::size_t worker = 0; worker < workers; ++worker)
      workers_.emplace_back([this] { Work(); });
  }
  ~TRunReadAhead() {
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    queuedOrStopping_.notify_all();
    for (std::thread& worker : workers_) worker.join();
  }
  TRunReadAhead(const TRunReadAhead&) = delete;
  TRunReadAhead& operator=(const TRunReadAhead&) = delete;

  bool Full() const { return queued_ - released_ == kRing; }
  bool Empty() const { return queued_ == released_; }
  void Queue(uint32_t start, uint32_t count) {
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
  // The oldest run queued and not released, once read.
  TRun& WaitOldest() {
    std::unique_lock lock(mutex_);
    TRun& run = ring_[released_ % kRing];
    done_.wait(lock, [&] { return run.Done; });
    return run;
  }
  void ReleaseOldest() { ++released_; }

  static constexpr uint64_t kRing = 4;

 private:
  void Work() {
    for (;;) {
      std::unique_lock lock(mutex_);
      queuedOrStopping_.wait(lock, [this] { return stopping_ || handedOut_ < queued_; });
      if (stopping_) return;
      TRun& run = ring_[handedOut_++ % kRing];
      lock.unlock();
      const bool read = data_.ReadStoredImagesDirectly(run.Start, run.Count, run.Images);
      lock.lock();
      run.Read = read;
      run.Done = true;
      done_.notify_one();
    }
  }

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

// Asks for the lines of the stored image at `image` ahead of their use. The images of runs read
// ahead were written by other cores: each field a visit reads would wait for its line to come
// over, which took half of opening the partner list; asked for two records ahead, they come
// while the records before them are visited.
void PrefetchImage(const uint8_t* image, uint16_t size) {
  constexpr std::size_t kCacheLine = 64;
  for (std::size_t at = 0; at < size; at += kCacheLine) __builtin_prefetch(image + at);
}

// Threads that read ahead, the visit's own thread looking at what they read.
std::size_t ReadAheadWorkers() {
  constexpr std::size_t kMostWorkers = 2;
  static const std::size_t cores = std::thread::hardware_concurrency();
  return cores < 2 ? 0 : std::min(kMostWorkers, cores - 1);
}

// Reads the runs of the rest of a pass, from `start` (in view) on, ahead of their visit, and
// visits them; false, with nothing read, when the table may not be read so or the rest is too
// short to pay for the workers.
template <class TVisitRun>
bool ReadRunsAhead(TDataFile& data, TTableFileCursor* cursor, const TRecordsBitmap* view,
                   uint32_t slots, uint32_t start, const TVisitRun& visitRun) {
  constexpr uint32_t kLeastRuns = 8;
  const uint32_t mostPerRead = data.ScanReadCount();
  const std::size_t workers = ReadAheadWorkers();
  if (workers == 0 || slots - start + 1 < kLeastRuns * mostPerRead ||
      !data.StoredImagesDirectlyReadable()) {
    return false;
  }
  const std::size_t runBytes = std::size_t{mostPerRead} * data.GetRecordSize();
  TRunReadAhead ahead(data, workers, runBytes);
  while (start != 0 || !ahead.Empty()) {
    if (start != 0 && !ahead.Full()) {
      const uint32_t count = RunLength(view, slots, start, mostPerRead);
      ahead.Queue(start, count);
      start = AfterRun(view, slots, start, count);
      continue;
    }
    TRunReadAhead::TRun& run = ahead.WaitOldest();
    if (!run.Read || !data.AcceptDirectImages(cursor, run.Start, run.Count)) {
      while (
          !data.ReadRecordImages(cursor, run.Start, run.Count, std::span(run.Images, runBytes))) {
      }
    }
    visitRun(run.Start, run.Count, run.Images);
    ahead.ReleaseOldest();
  }
  return true;
}

}  // namespace

// Only an exclusive table is sure to stay as it is between the runs; a cursor with calculated
// fields needs images that hold them.
bool TDataCursor::ServesStoredImages() const {
  return !remote_ && exclusive_ && !hasCalculatedFields_;
}

bool TDataCursor::VisitStoredRecordsInView(const TStoredRecordVisitor& visit) {
  if (!ServesStoredImages()) return false;
  return InOperation([&] {
    if (!recordOrder_ && rangeActive_) return false;
    const uint32_t slots = GetPhysicalRecordCount();
    if (slots == 0) return true;
    if (recordOrder_ && ResultBitmap().Size() != static_cast<int32_t>(slots)) RebuildFilters();
    const TRecordsBitmap* view = recordOrder_ ? &ResultBitmap() : nullptr;
    const uint16_t size = Data().GetRecordSize();
    const uint32_t mostPerRead = Data().ScanReadCount();
    const bool filling = PassesEveryRecord(view);
    const uint64_t generation = Data().StoredImagesGeneration();
    // The cursor's own descriptors place its stored fields as the stored image does.
    if (filling) fixedFields_.BeginFill(fields_, slots);
    Data().BeginScanPass();
    constexpr int32_t kPrefetchedAhead = 2;
    // Visits the records in view of the run of `count` slots from `start` (in view) on.
    const auto visitRun = [&](uint32_t start, uint32_t count, const uint8_t* images) {
      const int64_t end = int64_t{start} + count;
      for (auto record = static_cast<int32_t>(start); record != 0 && record < end;
           record = NextInView(view, slots, record)) {
        const uint8_t* image = images + std::size_t(static_cast<uint32_t>(record) - start) * size;
        if (record + kPrefetchedAhead < end) PrefetchImage(image + kPrefetchedAhead * size, size);
        // Without the view's bitmap the slots of deleted records come along.
        if (view == nullptr && image[data_file_format::kRecordStatus] != 0) continue;
        if (filling) fixedFields_.Take(static_cast<uint32_t>(record), image);
        visit(static_cast<uint32_t>(record), image);
      }
    };
    std::vector<uint8_t> readImages;
    // The first run not mapped decides whether the rest is read ahead.
    bool mayReadAhead = true;
    auto start = static_cast<uint32_t>(NextInView(view, slots, 0));
    while (start != 0) {
      uint32_t count = std::min(Data().MappedRunCount(), slots - start + 1);
      const uint8_t* images = nullptr;
      while (!Data().MappedRecordImages(this, start, count, images)) {
      }
      if (images == nullptr) {
        // Not mapped: the rest of the pass is read ahead when it is long enough to pay for the
        // workers.
        if (std::exchange(mayReadAhead, false) &&
            ReadRunsAhead(Data(), this, view, slots, start, visitRun)) {
          break;
        }
        count = RunLength(view, slots, start, mostPerRead);
        readImages.resize(std::size_t{mostPerRead} * size);
        while (!Data().ReadRecordImages(this, start, count, readImages)) {
        }
        images = readImages.data();
      }
      visitRun(start, count, images);
      Data().CheckMappedReads();
      start = AfterRun(view, slots, start, count);
    }
    if (filling) fixedFields_.EndFill(generation, Data().StoredImagesGeneration());
    return true;
  });
}

bool TDataCursor::VisitStoredRecords(std::span<const uint32_t> records,
                                     const TStoredRecordVisitor& visit) {
  if (!ServesStoredImages()) return false;
  return InOperation([&] {
    const uint32_t slots = GetPhysicalRecordCount();
    std::vector<uint8_t> image(Data().GetRecordSize());
    for (const uint32_t record : records) {
      if (record == 0 || record > slots) continue;
      while (!Data().ReadRecordImages(this, record, 1, image)) {
      }
      if (image[data_file_format::kRecordStatus] == 0) visit(record, image.data());
    }
    return true;
  });
}

bool TDataCursor::PassesEveryRecord(const TRecordsBitmap* view) const {
  return view == nullptr || (!HasActiveFilter() && !RangeBitmapInForce());
}

bool TDataCursor::VisitRecordNumbersInView(const std::function<void(uint32_t record)>& visit) {
  if (remote_ || !exclusive_ || !recordOrder_) return false;
  return InOperation([&] {
    const uint32_t slots = GetPhysicalRecordCount();
    if (ResultBitmap().Size() != static_cast<int32_t>(slots)) RebuildFilters();
    const TRecordsBitmap& view = ResultBitmap();
    for (int32_t record = NextInView(&view, slots, 0); record != 0;
         record = NextInView(&view, slots, record)) {
      visit(static_cast<uint32_t>(record));
    }
    return true;
  });
}

}  // namespace tuvaro::engine
