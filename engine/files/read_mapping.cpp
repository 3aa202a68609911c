/*
 * Keeps at most one read-only mapping of a file and replaces it when a caller needs bytes beyond
 * its end. Each mapping is registered with the bus-error guard before it is used and unregistered
 * before it is unmapped.
 */
#include "engine/files/read_mapping.h"

#include <sys/mman.h>

#include "engine/files/guarded_mapping.h"

namespace tuvaro::engine {
namespace {

// The mapping reaches this far past the file's end, so that appends do not map it anew each time.
constexpr int64_t kHeadroom = 16 * 1024 * 1024;

}  // namespace

bool TReadMapping::MapAtLeast(int descriptor, int64_t end, int64_t fileSize) {
  // A 1 MiB file gets a 17 MiB mapping, which then serves any end up to 17 MiB.
  if (start_ != nullptr && static_cast<int64_t>(length_) >= end) return true;
  Drop();
  if (descriptor < 0) return false;
  const auto bytes = static_cast<std::size_t>(fileSize + kHeadroom);
  void* mapped = mmap(nullptr, bytes, PROT_READ, MAP_SHARED, descriptor, 0);
  if (mapped == MAP_FAILED) return false;
  guard_ = GuardMappedRange(static_cast<uint8_t*>(mapped), static_cast<int64_t>(bytes), PROT_READ);
  if (guard_ < 0) {
    munmap(mapped, bytes);
    return false;
  }
  start_ = static_cast<const uint8_t*>(mapped);
  length_ = bytes;
  ++maps_;
  return true;
}

bool TReadMapping::Faulted() const { return start_ != nullptr && MappedRangeFaulted(guard_); }

void TReadMapping::Drop() {
  if (start_ == nullptr) return;
  // Unregister first: once unmapped, these addresses may belong to a new mapping.
  UnguardMappedRange(guard_);
  munmap(const_cast<uint8_t*>(start_), length_);
  start_ = nullptr;
  length_ = 0;
  guard_ = -1;
}

}  // namespace tuvaro::engine
