/*
 * Keeps a file's bytes in one heap block and serves reads and writes at each handle's own
 * position. `size_` is the file's length and may be smaller than the block, so bytes beyond it are
 * leftovers that must not be read. The public methods that touch the data hold the file's critical
 * section, and ZeroFillTo relies on Write holding it.
 */
#include "engine/files/memory_file.h"

#include <cstring>
#include <utility>

namespace tuvaro::engine {

int64_t TMemoryFile::GetSize() {
  TCriticalSectionGuard guard(CriticalSection());
  return size_;
}

int32_t TMemoryFile::CreateHandle() {
  TCriticalSectionGuard guard(CriticalSection());
  data_.Free();
  size_ = 0;
  readOnly_ = false;
  readOnlyAttribute_ = false;
  return AddHandle();
}

int32_t TMemoryFile::Rename(const std::string& newName) {
  TCriticalSectionGuard guard(CriticalSection());
  SetFileName(newName);
  return 0;
}

int32_t TMemoryFile::Delete() {
  TCriticalSectionGuard guard(CriticalSection());
  data_.Free();
  size_ = 0;
  return 0;
}

int64_t TMemoryFile::Read(int32_t handle, void* buffer, int64_t count) {
  TCriticalSectionGuard guard(CriticalSection());
  THandleRecord* record = FindHandle(handle);
  if (record == nullptr || count < 0) return -1;
  // With size 100, a read of 20 at position 90 gets 10 bytes; at position 120 it gets 0, not an
  // error.
  const int64_t available = record->Position < size_ ? size_ - record->Position : 0;
  const int64_t n = count < available ? count : available;
  if (n > 0) std::memcpy(buffer, data_.Data() + record->Position, static_cast<std::size_t>(n));
  record->Position += n;
  return n;
}

int64_t TMemoryFile::Write(int32_t handle, const void* buffer, int64_t count) {
  TCriticalSectionGuard guard(CriticalSection());
  THandleRecord* record = FindHandle(handle);
  if (record == nullptr || count < 0) return -1;
  // A write of no bytes sets the file's end at the position: from size 100 at position 40, the
  // size becomes 40.
  if (count == 0) {
    // A cut past the end lengthens the file with zeros, as on disk.
    if (record->Position > size_) ZeroFillTo(record->Position);
    size_ = record->Position;
    if (size_ == 0) data_.Free();
    return 0;
  }
  const int64_t end = record->Position + count;
  // Must run while `size_` is still the old end: with size 10, a write of 5 at position 20 first
  // zeroes bytes 10 to 19, then ends the file at 25.
  if (record->Position > size_) ZeroFillTo(record->Position);
  data_.Realloc(end, kGrowthStep);
  std::memcpy(data_.Data() + record->Position, buffer, static_cast<std::size_t>(count));
  if (end > size_) size_ = end;
  record->Position = end;
  return count;
}

void TMemoryFile::ZeroFillTo(int64_t position) {
  data_.Realloc(position, kGrowthStep);
  // A cut leaves old bytes in the block; the gap must read as zeros all the same.
  std::memset(data_.Data() + size_, 0, static_cast<std::size_t>(position - size_));
}

}  // namespace tuvaro::engine
