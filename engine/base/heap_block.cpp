/*
 * Keeps a byte buffer whose size grows in whole steps.
 */
#include "engine/base/heap_block.h"

namespace tuvaro::engine {

void THeapBlock::Realloc(int64_t newSize, uint32_t step) {
  if (newSize <= 0) {
    Free();
    return;
  }
  // `step` must not be 0; size 10 with step 8 gives 16.
  const uint64_t rounded = (static_cast<uint64_t>(newSize) + step - 1) / step * step;
  if (rounded > bytes_.size()) bytes_.resize(rounded, 0);
}

void THeapBlock::Free() {
  bytes_.clear();
  bytes_.shrink_to_fit();
}

}  // namespace tuvaro::engine
