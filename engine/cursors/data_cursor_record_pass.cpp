// A pass that reads fields of every record in view, in record order: the records come in long
// runs (or through the table's read-only mapping) instead of one by one in key order, and the
// view's bitmap is used as it stands instead of a clone evaluating the filters again.

#include <algorithm>
#include <cstdint>
#include <span>
#include <utility>
#include <vector>

#include "engine/cursors/data_cursor.h"
#include "engine/cursors/run_read_ahead.h"
#include "engine/storage/data_file.h"
#include "engine/storage/data_file_format.h"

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

// Asks for the lines of the stored image at `image` ahead of their use. The images of runs read
// ahead were written by other cores: each field a visit reads would wait for its line to come
// over, which took half of opening the partner list; asked for two records ahead, they come
// while the records before them are visited.
void PrefetchImage(const uint8_t* image, uint16_t size) {
  constexpr std::size_t kCacheLine = 64;
  for (std::size_t at = 0; at < size; at += kCacheLine) __builtin_prefetch(image + at);
}

// Reads the runs of the rest of a pass, from `start` (in view) on, ahead of their visit, and
// visits them; false, with nothing read, when the table may not be read so or the rest is too
// short to pay for the workers.
template <class TVisitRun>
bool ReadRunsAhead(TDataFile& data, TTableFileCursor* cursor, const TRecordsBitmap* view,
                   uint32_t slots, uint32_t start, const TVisitRun& visitRun) {
  const uint32_t mostPerRead = data.ScanReadCount();
  const std::size_t workers = TRunReadAhead::Workers();
  if (workers == 0 || slots - start + 1 < TRunReadAhead::kLeastRuns * mostPerRead ||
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
    if (!run.Read || !data.AcceptDirectImages(cursor, run.Start, run.Count, run.Nanoseconds)) {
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
    ResultBitmap().VisitSetRecords(visit);
    return true;
  });
}

}  // namespace tuvaro::engine
