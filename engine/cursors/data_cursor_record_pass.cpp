// A pass that reads fields of every record in view, in record order: the records come in long
// runs (or through the table's read-only mapping) instead of one by one in key order, and the
// view's bitmap is used as it stands instead of a clone evaluating the filters again.

#include <algorithm>
#include <cstdint>
#include <vector>

#include "engine/cursors/data_cursor.h"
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

}  // namespace

bool TDataCursor::VisitStoredRecordsInView(const TStoredRecordVisitor& visit) {
  // Only an exclusive table is sure to stay as it is between the runs; a cursor with calculated
  // fields needs images that hold them.
  if (remote_ || !exclusive_ || hasCalculatedFields_) return false;
  return InOperation([&] {
    if (!recordOrder_ && rangeActive_) return false;
    const uint32_t slots = GetPhysicalRecordCount();
    if (slots == 0) return true;
    if (recordOrder_ && ResultBitmap().Size() != static_cast<int32_t>(slots)) RebuildFilters();
    const TRecordsBitmap* view = recordOrder_ ? &ResultBitmap() : nullptr;
    const uint16_t size = Data().GetRecordSize();
    const uint32_t mostPerRead = Data().ScanReadCount();
    std::vector<uint8_t> readImages;
    const bool filling = PassesEveryRecord(view);
    const uint64_t generation = Data().StoredImagesGeneration();
    // The cursor's own descriptors place its stored fields as the stored image does.
    if (filling) fixedFields_.BeginFill(fields_, slots);
    Data().BeginScanPass();
    int32_t record = NextInView(view, slots, 0);
    while (record != 0) {
      const auto start = static_cast<uint32_t>(record);
      uint32_t count = std::min(Data().MappedRunCount(), slots - start + 1);
      const uint8_t* images = nullptr;
      while (!Data().MappedRecordImages(this, start, count, images)) {
      }
      if (images == nullptr) {
        count = 1;
        while (count < mostPerRead && start + count <= slots &&
               InView(view, static_cast<int32_t>(start + count))) {
          ++count;
        }
        readImages.resize(std::size_t{mostPerRead} * size);
        while (!Data().ReadRecordImages(this, start, count, readImages)) {
        }
        images = readImages.data();
      }
      const int64_t end = int64_t{start} + count;
      for (; record != 0 && record < end; record = NextInView(view, slots, record)) {
        const uint8_t* image = images + std::size_t(static_cast<uint32_t>(record) - start) * size;
        // Without the view's bitmap the slots of deleted records come along.
        if (view == nullptr && image[data_file_format::kRecordStatus] != 0) continue;
        if (filling) fixedFields_.Take(static_cast<uint32_t>(record), image);
        visit(static_cast<uint32_t>(record), image);
      }
      Data().CheckMappedReads();
    }
    if (filling) fixedFields_.EndFill(generation, Data().StoredImagesGeneration());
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
