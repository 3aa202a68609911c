#pragma once

// What the index pages and the index file need from the cursor and its table: the active index,
// the page path of the current descent, the key comparison of the active index, a check for
// changes by other sessions and the names used in error messages. The cursor owns one and
// passes it to every page and index-file operation; used by the cursor's thread only.

#include <array>
#include <cstdint>
#include <string>

#include "engine/base/engine_error.h"
#include "engine/base/sortable_keys.h"
#include "engine/storage/index_file_format.h"

namespace tuvaro::engine {

class TIndexContext {
 public:
  virtual ~TIndexContext() = default;

  // -1, 0 or 1 for key a against key b over `length` bytes under the active index's rules. This
  // default compares unsigned bytes, reversed for a descending index.
  virtual int CompareKeys(const uint8_t* a, const uint8_t* b, uint16_t length) const {
    return CompareBuffers(a, b, length, Descending);
  }

  // True when another session changed the table and the caches were dropped, so that the
  // running operation must restart from the root. Called on page-cache misses.
  virtual bool CheckForChanges() { return false; }

  // Engine error `code` naming this context's table, directory and active index.
  [[noreturn]] void Fail(uint16_t code) const {
    SignalEngineError(code, {.Database = Directory, .Table = TableName, .Index = IndexName});
  }

  uint8_t ActiveIndex = kNoActiveIndex;
  bool Descending = false;

  // The page path: Level is the current level (1 = the root); ParentPage[l] is the number of
  // the page above level l (0 at level 1) and Position[l] the entry position at level l.
  uint8_t Level = 1;
  std::array<uint32_t, kMaxTreeDepth + 1> ParentPage{};
  std::array<uint16_t, kMaxTreeDepth + 1> Position{};

  std::string TableName;
  std::string Directory;
  std::string IndexName;
};

}  // namespace tuvaro::engine
