#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace tuvaro::engine {

// A growable, zero-filled block of bytes, as used by record bitmaps and memory files. It grows in
// steps and never shrinks until it is freed. Owned by one object; no lock of its own.
class THeapBlock {
 public:
  // Grows the block to `newSize` rounded up to a multiple of `step`; bytes added are zero. A
  // smaller size changes nothing; a size of 0 or less frees the block (capacity 0).
  void Realloc(int64_t newSize, uint32_t step);
  void Free();

  uint8_t* Data() { return bytes_.data(); }
  const uint8_t* Data() const { return bytes_.data(); }
  std::size_t Capacity() const { return bytes_.size(); }

 private:
  std::vector<uint8_t> bytes_;
};

}  // namespace tuvaro::engine
