/*
 * Matches record bitmaps by index slot and exact range bytes in a linear search; finding and
 * keeping both first discard the slot's outdated entries, and a shared use counter orders
 * eviction.
 */
#include "engine/storage/index_range_memo.h"

#include <algorithm>
#include <utility>

namespace tuvaro::engine {

void TIndexRangeMemo::DropStale(uint8_t slot, uint64_t edits) {
  std::erase_if(entries_,
                [&](const TEntry& entry) { return entry.slot == slot && entry.edits != edits; });
}

const TRecordsBitmap* TIndexRangeMemo::Find(uint8_t slot, uint64_t edits,
                                            std::span<const uint8_t> range) {
  DropStale(slot, edits);
  for (TEntry& entry : entries_) {
    if (entry.slot == slot && std::ranges::equal(entry.range, range)) {
      entry.lastUse = ++uses_;
      // The entry still owns the bitmap, so the pointer lasts only until a later call drops or
      // evicts the entry.
      return entry.records.get();
    }
  }
  return nullptr;
}

void TIndexRangeMemo::Keep(uint8_t slot, uint64_t edits, std::span<const uint8_t> range,
                           std::unique_ptr<TRecordsBitmap> records) {
  DropStale(slot, edits);
  std::erase_if(entries_, [&](const TEntry& entry) {
    return entry.slot == slot && std::ranges::equal(entry.range, range);
  });
  // Checked after both removals, so nothing is evicted while they leave room; of eight last uses 3
  // to 10, the 3 goes.
  if (entries_.size() >= kMostRanges) {
    entries_.erase(std::ranges::min_element(entries_, {}, &TEntry::lastUse));
  }
  entries_.push_back(
      {slot, edits, std::vector<uint8_t>(range.begin(), range.end()), std::move(records), ++uses_});
}

}  // namespace tuvaro::engine
