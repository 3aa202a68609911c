#pragma once

// The change counter a table file keeps at the start of its header, read through a read-only
// shared mapping of the file's first page: the page cache is one for every process, so the
// mapping shows what another process wrote as soon as it wrote it, and the per-statement change
// check of a shared table needs no read while nothing changed. A file without a descriptor of
// its own (an in-memory table) is not mapped, nor is one cut shorter than its header: their
// checks take the header read.

#include <cstdint>

#include "engine/files/file_handler.h"

namespace tuvaro::engine {

class TStoredCounterView {
 public:
  TStoredCounterView() = default;
  ~TStoredCounterView() { Forget(); }
  TStoredCounterView(const TStoredCounterView&) = delete;
  TStoredCounterView& operator=(const TStoredCounterView&) = delete;

  // The counter the open file stores at byte 0; false when it cannot be mapped (the caller then
  // reads the header). The mapping is made on first use and follows the file's descriptor.
  bool Read(const TFileHandler& file, uint32_t& counter);
  // Unmaps; called whenever the file closes, since a reopened file may be another one.
  void Forget();

 private:
  bool Map(int descriptor);

  const uint8_t* page_ = nullptr;
  int descriptor_ = -1;
  // The view's place among the pages the bus-error handler knows.
  int slot_ = -1;
};

}  // namespace tuvaro::engine
