#pragma once

// The records of the key ranges of an index that filters walked lately, each kept with the
// index's edit count of its walk. A range's records lie on the leaves of the range, which an
// index of wide keys holds few to a page (eight of the partner table's status keys): a range of a
// sixth of a million records spans twenty thousand leaves, far more than the page cache keeps,
// and each is read again with a call of its own whenever the range is walked. A filter asked
// again takes the records from here instead, while its index has not changed since. Only a table
// no other process writes may be answered from here: another's change shows in no edit count.
// Held by the index file; used by its table's thread.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "engine/base/records_bitmap.h"

namespace tuvaro::engine {

class TIndexRangeMemo {
 public:
  // A range walked over at least this many leaves is kept: a shorter walk costs little more
  // than taking the kept records, which cover the whole table.
  static constexpr uint32_t kLeavesWorthKeeping = 32;

  // The records of `range` (the caller's description of its bounds) in index `slot`, kept when
  // the index's edit count was `edits`; nullptr when none are kept for that count.
  const TRecordsBitmap* Find(uint8_t slot, uint64_t edits, std::span<const uint8_t> range);
  // Keeps `records` of `range`, in place of the least recently used range when full.
  void Keep(uint8_t slot, uint64_t edits, std::span<const uint8_t> range,
            std::unique_ptr<TRecordsBitmap> records);
  void Clear() { entries_.clear(); }
  std::size_t Count() const { return entries_.size(); }

 private:
  // The few filters a user switches between: the partner list's status filters take seven ranges
  // of the status index.
  static constexpr std::size_t kMostRanges = 8;

  struct TEntry {
    uint8_t slot = 0;
    uint64_t edits = 0;
    std::vector<uint8_t> range;
    std::unique_ptr<TRecordsBitmap> records;
    uint64_t lastUse = 0;
  };
  // Edit counts only grow: a range kept at an older count of its index is never asked for again.
  void DropStale(uint8_t slot, uint64_t edits);

  std::vector<TEntry> entries_;
  uint64_t uses_ = 0;
};

}  // namespace tuvaro::engine
