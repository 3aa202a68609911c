#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "engine/base/heap_block.h"

namespace tuvaro::engine {

// A set of record numbers 1..Size, one bit each: record n is bit (n - 1) mod 32 of 32-bit word
// (n - 1) div 32. Holds locked records, filter results and index ranges. No lock of its own: its
// owner (table, filter, cursor) serialises access.
class TRecordsBitmap {
 public:
  // Covers records 1..n. Existing bits stay; new bytes are zero; the block grows in 256-byte steps
  // and never shrinks, except that 0 frees it.
  void SetSize(int32_t n);

  int32_t Size() const { return size_; }
  int64_t BitCount() const { return bitCount_; }
  int32_t WordCount() const { return static_cast<int32_t>(bitCount_ / 32); }
  std::size_t Capacity() const { return bits_.Capacity(); }

  // For n outside 1..Size GetBit reads false and SetBit and ClearBit change nothing.
  bool GetBit(int32_t n) const;
  void SetBit(int32_t n);
  void ClearBit(int32_t n);

  // Set records among 1..Size.
  int32_t Count() const;
  // Set records among 1..n - 1.
  int32_t CountBefore(int32_t n) const;

  // Moves n forward to the k-th set record after it, adding 1 to position for each set record
  // passed (the final one included). False when fewer than k follow; n then rests on the last set
  // record passed (unchanged when none was).
  bool FindNext(int32_t& n, int32_t k, int32_t& position) const;
  // The same backwards, subtracting from position.
  bool FindPrior(int32_t& n, int32_t k, int32_t& position) const;
  // Calls `visit` with each set record among 1..Size in ascending order, looking at a word at a
  // time rather than searching afresh for each record; the bitmap must not change meanwhile.
  void VisitSetRecords(const std::function<void(uint32_t n)>& visit) const;

  // Word by word over this bitmap's words; both bitmaps must have the same size.
  void AndWith(const TRecordsBitmap& other);
  void OrWith(const TRecordsBitmap& other);
  // These three change the spare bits after Size too; counting and searching ignore them.
  void Invert();
  void ClearAll();
  void SetAll();

  void Assign(const TRecordsBitmap& other);

  // The bits of records 32 * index + 1 .. 32 * index + 32 (index < WordCount()), the lowest bit
  // the first record: for walking a bitmap a word at a time. The bits past Size are spare.
  uint32_t WordAt(int32_t index) const;
  void SetWordAt(int32_t index, uint32_t bits);

 private:
  bool Covers(int32_t n) const;
  // Set records among 1..records.
  int32_t CountFirst(int32_t records) const;

  THeapBlock bits_;
  int32_t size_ = 0;
  int64_t bitCount_ = 0;
};

// Takes a bitmap from the process-wide pool (cleared, keeping its size) or makes an empty one.
std::unique_ptr<TRecordsBitmap> NewRecordsBitmap();
// Gives a bitmap back to the pool (which keeps at most 64) and leaves `bitmap` empty.
void ReleaseRecordsBitmap(std::unique_ptr<TRecordsBitmap>& bitmap);
// Idle bitmaps in the pool.
std::size_t IdleRecordsBitmapCount();

}  // namespace tuvaro::engine
