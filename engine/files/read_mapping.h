#pragma once

// A read-only shared mapping of a file's first bytes, which reaches past the file's end so that a
// growing file is seldom mapped afresh; only bytes the file holds may be read through it. The page
// cache is one for every process, so the mapping shows another process's writes as soon as they
// are made: its owner reads through it only where no other process writes (under the table's
// lock, on a file held alone) or checks after the copy that none did. A page another program cut
// from under it reads as zeros and marks the mapping faulted (guarded_mapping.h); the owner then
// drops it and reads with a system call, which reports the short file. Used on its owner's thread.

#include <cstddef>
#include <cstdint>

namespace tuvaro::engine {

class TReadMapping {
 public:
  TReadMapping() = default;
  ~TReadMapping() { Drop(); }
  TReadMapping(const TReadMapping&) = delete;
  TReadMapping& operator=(const TReadMapping&) = delete;

  // Maps the file of `descriptor` afresh, its `fileSize` bytes and room for appends past them,
  // unless the mapping reaches `end` already; false when it cannot be mapped (then there is none).
  bool MapAtLeast(int descriptor, int64_t end, int64_t fileSize);
  // The first mapped byte; nullptr without a mapping.
  const uint8_t* Start() const { return start_; }
  // An access to the mapping hit a page the file no longer holds since it was made.
  bool Faulted() const;
  void Drop();
  // Mappings made so far: a new count, a new mapping whose pages are all untouched.
  uint64_t Maps() const { return maps_; }

 private:
  const uint8_t* start_ = nullptr;
  std::size_t length_ = 0;
  // The mapping's place among the ranges the bus-error guard knows.
  int guard_ = -1;
  uint64_t maps_ = 0;
};

}  // namespace tuvaro::engine
