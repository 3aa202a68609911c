/*
 * Keeps the bookkeeping of an open file: its handles with their positions, and its locked byte
 * ranges. The public methods for handles, seeking and locks enter the critical section and then
 * work on the shared lists, partly through helpers that take no guard themselves and need the
 * caller to hold it. WriteVector sits on top of Write and touches neither list directly.
 */
#include "engine/files/abstract_file.h"

#include <algorithm>
#include <utility>

#include "engine/base/engine_error.h"

namespace tuvaro::engine {

TAbstractFile::TAbstractFile(std::string fileName) : fileName_(std::move(fileName)) {}

int32_t TAbstractFile::OpenHandle() {
  TCriticalSectionGuard guard(criticalSection_);
  return AddHandle();
}

// Removes only the handle's record. Locks are not tied to a handle, so they stay until UnlockRange
// removes them.
int32_t TAbstractFile::CloseHandle(int32_t handle) {
  TCriticalSectionGuard guard(criticalSection_);
  const auto found = std::find_if(handles_.begin(), handles_.end(),
                                  [handle](const THandleRecord& r) { return r.Handle == handle; });
  if (found == handles_.end()) return -static_cast<int32_t>(VDB_OSENOENT);
  handles_.erase(found);
  return 0;
}

int64_t TAbstractFile::Seek(int32_t handle, TSeekOrigin origin, int64_t offset) {
  TCriticalSectionGuard guard(criticalSection_);
  THandleRecord* record = FindHandle(handle);
  if (record == nullptr) return -1;
  int64_t base = 0;
  switch (origin) {
    case kSeekFromStart:
      break;
    case kSeekFromCurrent:
      base = record->Position;
      break;
    case kSeekFromEnd:
      base = GetSize();
      if (base < 0) return -1;
      break;
    default:
      return -1;
  }
  // Compares without forming the sum, which could overflow. From position 100 an offset of -150
  // gives -1 and leaves the position at 100; a position past the end is allowed.
  if ((offset < 0 && base < -offset) || (offset > 0 && base > INT64_MAX - offset)) return -1;
  record->Position = base + offset;
  return record->Position;
}

bool TAbstractFile::LockRange(int64_t offset, int64_t length) {
  TCriticalSectionGuard guard(criticalSection_);
  return AddLockRecord(offset, length);
}

bool TAbstractFile::UnlockRange(int64_t offset, int64_t length) {
  TCriticalSectionGuard guard(criticalSection_);
  return RemoveLockRecord(offset, length);
}

bool TAbstractFile::RangeLocked(int64_t offset, int64_t length) {
  TCriticalSectionGuard guard(criticalSection_);
  return OverlapsLockRecord(offset, length);
}

// The pointer is good only while the guard is held, since CloseHandle may erase the record.
TAbstractFile::THandleRecord* TAbstractFile::FindHandle(int32_t handle) {
  for (THandleRecord& record : handles_) {
    if (record.Handle == handle) return &record;
  }
  return nullptr;
}

int64_t TAbstractFile::WriteVector(int32_t handle, const iovec* parts, int count) {
  int64_t done = 0;
  for (int i = 0; i < count; ++i) {
    const auto size = static_cast<int64_t>(parts[i].iov_len);
    const int64_t written = Write(handle, parts[i].iov_base, size);
    // An error gives -1 even if earlier parts were written.
    if (written < 0) return -1;
    done += written;
    // A short write ends the loop so that no later part follows a gap: parts of 10 and 20 bytes
    // with 5 written of the second return 15.
    if (written < size) break;
  }
  return done;
}

int32_t TAbstractFile::AddHandle() {
  // The counter only goes up, so closing a handle does not free its number for reuse.
  handles_.push_back({++lastHandle_, 0});
  return lastHandle_;
}

bool TAbstractFile::AddLockRecord(int64_t offset, int64_t length) {
  if (length <= 0 || offset < 0 || OverlapsLockRecord(offset, length)) return false;
  // The stored end is inclusive: offset 100 with length 10 covers 100 to 109, and a lock at 110 is
  // still free.
  locks_.push_back({offset, offset + length - 1, length});
  return true;
}

bool TAbstractFile::OverlapsLockRecord(int64_t offset, int64_t length) const {
  const int64_t end = offset + length - 1;
  // Against a held 100 to 109, a request for 105 to 120 starts inside, one for 90 to 104 covers
  // the start, and one for 90 to 99 does neither.
  return std::any_of(locks_.begin(), locks_.end(), [offset, end](const TLockRecord& held) {
    const bool startsInside = held.Start <= offset && offset <= held.End;
    const bool coversStart = offset <= held.Start && held.Start <= end;
    return startsInside || coversStart;
  });
}

// Needs the exact offset and length of the lock; part of a range cannot be released.
bool TAbstractFile::RemoveLockRecord(int64_t offset, int64_t length) {
  const auto found = std::find_if(
      locks_.begin(), locks_.end(),
      [offset, length](const TLockRecord& r) { return r.Start == offset && r.Length == length; });
  if (found == locks_.end()) return false;
  locks_.erase(found);
  return true;
}

}  // namespace tuvaro::engine
