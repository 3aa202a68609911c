#pragma once

// Key upkeep and lookups in one index tree of an index file: the descents from the root that
// the cursor's key operations run (insert and remove a key with the key counts on the path,
// exact lookup, the ordinal range of a key interval from the counted branch pages). The
// context's active index selects the tree; its page path is left at the leaf reached.
//
// Used by the thread that holds the table's locks; edits need the write lock.

#include <cstdint>

#include "engine/storage/index_context.h"
#include "engine/storage/index_file.h"

namespace tuvaro::engine {

// Inserts (key, record). The file is checked for room first: a full file raises VDB_TABLEFULL
// and changes nothing.
void InsertIndexKey(TIndexFile& file, TIndexContext& context, const uint8_t* key, uint32_t record);

// Removes the entry with exactly `key`; VDB_INDEXCORRUPT when there is none (nothing changed).
void RemoveIndexKey(TIndexFile& file, TIndexContext& context, const uint8_t* key);

// True when the tree holds exactly `key`; its record number goes to `record` when given.
bool FindExactIndexKey(TIndexFile& file, TIndexContext& context, const uint8_t* key,
                       uint32_t* record = nullptr);

// 1-based ordinals of the first and the last entry with startKey <= key <= endKey; both 0 when
// no entry lies in between. A missing (null) bound leaves its side open. Counts come from the
// branch pages, so no leaf is walked.
struct TIndexOrdinalRange {
  uint32_t First = 0;
  uint32_t Last = 0;
  uint32_t Count() const { return First >= 1 && Last >= First ? Last - First + 1 : 0; }
};
TIndexOrdinalRange FindIndexKeyRange(TIndexFile& file, TIndexContext& context,
                                     const uint8_t* startKey, const uint8_t* endKey);

}  // namespace tuvaro::engine
