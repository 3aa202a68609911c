#include "engine/storage/stored_counter_view.h"

#include <sys/mman.h>

#include "engine/base/little_endian.h"
#include "engine/files/guarded_mapping.h"

namespace tuvaro::engine {
namespace {

// Every header keeps its counter in its first four bytes, and a sound table file is never
// shorter than its header.
constexpr std::size_t kMappedBytes = 4096;

}  // namespace

bool TStoredCounterView::Read(const TFileHandler& file, uint32_t& counter) {
  const int descriptor = file.IsOpen() && !file.InMemory() ? file.OsDescriptor() : -1;
  if (descriptor < 0) return false;
  if (page_ != nullptr && (descriptor != descriptor_ || MappedRangeFaulted(slot_))) {
    Forget();
  }
  if (page_ == nullptr && !Map(descriptor)) return false;
  // A writer stores the header while it holds the write lock, which a caller's read lock keeps
  // out; a caller without one may see the four bytes half-written (TDataTable's check allows).
  uint8_t bytes[4];
  for (int i = 0; i < 4; ++i) bytes[i] = __atomic_load_n(page_ + i, __ATOMIC_ACQUIRE);
  if (MappedRangeFaulted(slot_)) {
    return false;
  }
  counter = LoadUInt32(bytes);
  return true;
}

bool TStoredCounterView::Map(int descriptor) {
  void* mapped = mmap(nullptr, kMappedBytes, PROT_READ, MAP_SHARED, descriptor, 0);
  if (mapped == MAP_FAILED) return false;
  const int slot = GuardMappedRange(static_cast<uint8_t*>(mapped), kMappedBytes, PROT_READ);
  if (slot < 0) {
    munmap(mapped, kMappedBytes);
    return false;
  }
  page_ = static_cast<const uint8_t*>(mapped);
  descriptor_ = descriptor;
  slot_ = slot;
  return true;
}

void TStoredCounterView::Forget() {
  if (page_ == nullptr) return;
  UnguardMappedRange(slot_);
  munmap(const_cast<uint8_t*>(page_), kMappedBytes);
  page_ = nullptr;
  descriptor_ = -1;
  slot_ = -1;
}

}  // namespace tuvaro::engine
