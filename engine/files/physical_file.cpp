#include "engine/files/physical_file.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <vector>

#include "engine/base/engine_error.h"
#include "engine/files/guarded_mapping.h"
#include "engine/files/os_file.h"

namespace tuvaro::engine {
namespace {

constexpr mode_t kNewFileMode = 0666;

int32_t FailWith(int error) {
  errno = error;
  return FailWithOSError();
}

// The room a mapping is made with: twice what the file needs, in steps of 1 GB of address space
// (which costs nothing until used), so that a growing file is seldom mapped afresh: every page
// of a new mapping costs a fault on its first store.
int64_t MappingLength(int64_t end) {
  constexpr int64_t kStep = int64_t{1} << 30;
  return (2 * end + kStep - 1) / kStep * kStep;
}

}  // namespace

TPhysicalFile::~TPhysicalFile() {
  const bool remove = deleteOnClose_ && osHandle_ >= 0;
  CloseDescriptor();
  if (remove) unlink(FileName().c_str());
}

int64_t TPhysicalFile::GetSize() {
  TCriticalSectionGuard guard(CriticalSection());
  if (osHandle_ < 0) {
    FailWith(EBADF);
    return -1;
  }
  return StoredSize();
}

bool TPhysicalFile::HeldAlone() const { return exclusive_ && writable_; }

int64_t TPhysicalFile::StoredSize() {
  if (knownSize_ >= 0) return knownSize_;
  struct stat status {};
  if (fstat(osHandle_, &status) != 0) {
    FailWithOSError();
    return -1;
  }
  if (HeldAlone()) knownSize_ = status.st_size;
  return status.st_size;
}

void TPhysicalFile::NoteWritten(int64_t offset, int64_t count, bool whole) {
  if (!HeldAlone()) return;
  if (!whole) {
    ForgetSize();
    return;
  }
  if (offset <= solidEnd_) solidEnd_ = std::max(solidEnd_, offset + count);
  if (knownSize_ >= 0) knownSize_ = std::max(knownSize_, offset + count);
}

void TPhysicalFile::NoteCut(int64_t end) {
  if (!HeldAlone()) return;
  solidEnd_ = std::min(solidEnd_, end);
  if (knownSize_ >= 0) knownSize_ = end;
}

void TPhysicalFile::ForgetSize() {
  knownSize_ = -1;
  solidEnd_ = 0;
}

bool TPhysicalFile::SolidBelow(int64_t end) {
  if (solidEnd_ >= end) return true;
  const off_t hole = lseek(osHandle_, 0, SEEK_HOLE);
  if (hole < 0) return false;
  if (HeldAlone()) solidEnd_ = hole;
  return hole >= end;
}

int32_t TPhysicalFile::CreateHandle() {
  TCriticalSectionGuard guard(CriticalSection());
  if (HandleCount() > 0) return FailWith(EACCES);
  // Like the Windows attribute, a read-only file refuses to be replaced, whoever asks.
  if (ReadOnlyAttributeOf(FileName()) == 1) return FailWith(EACCES);
  int flags = O_RDWR | O_CREAT | O_CLOEXEC;
  // A temporary file gets a fresh name in the private folder; meeting an existing file there
  // means someone else planted it.
  if (temporary_) flags |= O_EXCL;
  osHandle_ = open(FileName().c_str(), flags, kNewFileMode);
  if (osHandle_ < 0) return FailWithOSError();
  writable_ = true;
  // The share lock comes before the file is cut, so a file another process holds open is refused
  // whole rather than emptied under it.
  if (const int32_t refused = TakeShareLock(); refused < 0) return refused;
  if (ftruncate(osHandle_, 0) != 0) {
    const int32_t failure = FailWithOSError();
    CloseDescriptor();
    return failure;
  }
  NoteCut(0);
  readOnly_ = false;
  readOnlyAttribute_ = false;
  deleteOnClose_ = false;
  return AddHandle();
}

int32_t TPhysicalFile::OpenHandle() {
  TCriticalSectionGuard guard(CriticalSection());
  if (HandleCount() == 0) {
    readOnlyAttribute_ = false;
    const int attribute = ReadOnlyAttributeOf(FileName());
    if (attribute < 0) return -static_cast<int32_t>(MapOSError(errno));
    readOnly_ = attribute == 1;
    readOnlyAttribute_ = readOnly_;
    if (const int32_t failure = OpenDescriptor(); failure < 0) return failure;
    deleteOnClose_ = temporary_;
  }
  return AddHandle();
}

int32_t TPhysicalFile::CloseHandle(int32_t handle) {
  TCriticalSectionGuard guard(CriticalSection());
  if (const int32_t failure = TAbstractFile::CloseHandle(handle); failure < 0) return failure;
  if (HandleCount() == 0) {
    CloseDescriptor();
    if (deleteOnClose_) unlink(FileName().c_str());
    deleteOnClose_ = false;
  }
  return 0;
}

int32_t TPhysicalFile::Rename(const std::string& newName) {
  TCriticalSectionGuard guard(CriticalSection());
  if (const int32_t refused = CheckNotOpenElsewhere(); refused < 0) return refused;
  if (renameat2(AT_FDCWD, FileName().c_str(), AT_FDCWD, newName.c_str(), RENAME_NOREPLACE) != 0) {
    return FailWithOSError();
  }
  SetFileName(newName);
  return 0;
}

int32_t TPhysicalFile::Delete() {
  TCriticalSectionGuard guard(CriticalSection());
  if (const int32_t refused = CheckNotOpenElsewhere(); refused < 0) return refused;
  if (unlink(FileName().c_str()) != 0) return FailWithOSError();
  return 0;
}

int64_t TPhysicalFile::Read(int32_t handle, void* buffer, int64_t count) {
  TCriticalSectionGuard guard(CriticalSection());
  THandleRecord* record = FindHandle(handle);
  if (record == nullptr || osHandle_ < 0 || count < 0) {
    FailWith(EBADF);
    return -1;
  }
  const int64_t done = ReadFullyAt(osHandle_, buffer, count, record->Position);
  if (done < 0) {
    FailWithOSError();
    return -1;
  }
  record->Position += done;
  return done;
}

int64_t TPhysicalFile::Write(int32_t handle, const void* buffer, int64_t count) {
  TCriticalSectionGuard guard(CriticalSection());
  THandleRecord* record = FindHandle(handle);
  if (record == nullptr || osHandle_ < 0 || count < 0) {
    FailWith(EBADF);
    return -1;
  }
  if (count == 0) {
    if (ftruncate(osHandle_, record->Position) != 0) {
      ForgetSize();
      FailWithOSError();
      return -1;
    }
    NoteCut(record->Position);
    return 0;
  }
  const auto* bytes = static_cast<const char*>(buffer);
  int64_t done = 0;
  while (done < count) {
    const ssize_t n =
        pwrite(osHandle_, bytes + done, static_cast<size_t>(count - done), record->Position + done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      FailWithOSError();
      break;
    }
    done += n;
  }
  NoteWritten(record->Position, done, done == count);
  record->Position += done;
  return done;
}

// The data and what reading it back needs (its size) reach the disk; times of access and change
// need not, which spares a journal write of the file system for a file overwritten in place.
int64_t TPhysicalFile::WriteVector(int32_t handle, const iovec* parts, int count) {
  TCriticalSectionGuard guard(CriticalSection());
  THandleRecord* record = FindHandle(handle);
  if (record == nullptr || osHandle_ < 0 || count < 0) {
    FailWith(EBADF);
    return -1;
  }
  std::vector<iovec> left(parts, parts + count);
  std::size_t first = 0;
  int64_t done = 0;
  while (first < left.size()) {
    const int batch = static_cast<int>(std::min<std::size_t>(left.size() - first, IOV_MAX));
    const ssize_t n = pwritev(osHandle_, left.data() + first, batch, record->Position + done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      FailWithOSError();
      break;
    }
    done += n;
    // Steps past what was written; a part written in part goes on from where it stopped.
    for (std::size_t written = static_cast<std::size_t>(n); written > 0;) {
      const std::size_t step = std::min(written, left[first].iov_len);
      left[first].iov_base = static_cast<char*>(left[first].iov_base) + step;
      left[first].iov_len -= step;
      written -= step;
      if (left[first].iov_len == 0) ++first;
    }
  }
  NoteWritten(record->Position, done, first == left.size());
  record->Position += done;
  return done;
}

bool TPhysicalFile::Flush() {
  TCriticalSectionGuard guard(CriticalSection());
  if (osHandle_ < 0) return false;
  if (fdatasync(osHandle_) == 0) return true;
  FailWithOSError();
  return false;
}

// A failure here changes nothing: the Flush that follows writes the file through and reports it.
void TPhysicalFile::StartFlush() {
  TCriticalSectionGuard guard(CriticalSection());
  if (osHandle_ >= 0) sync_file_range(osHandle_, 0, 0, SYNC_FILE_RANGE_WRITE);
}

bool TPhysicalFile::PrepareOverwrites(int64_t end) {
  TCriticalSectionGuard guard(CriticalSection());
  // Another process that shares the file could cut it under the mapping at any time.
  if (osHandle_ < 0 || !HeldAlone() || end <= 0) return false;
  DropFaultedMapping();
  // A store into a hole needs a new block, which a full disk refuses with SIGBUS; a write call
  // reports it.
  if (StoredSize() < end || !SolidBelow(end)) return false;
  if (mappedLength_ >= end) return true;
  DropMapping();
  const int64_t length = MappingLength(end);
  void* mapping = mmap(nullptr, static_cast<std::size_t>(length), PROT_READ | PROT_WRITE,
                       MAP_SHARED, osHandle_, 0);
  if (mapping == MAP_FAILED) return false;
  mappingSlot_ = GuardMappedRange(static_cast<uint8_t*>(mapping), length, PROT_READ | PROT_WRITE);
  if (mappingSlot_ < 0) {
    munmap(mapping, static_cast<std::size_t>(length));
    return false;
  }
  mapping_ = static_cast<uint8_t*>(mapping);
  mappedLength_ = length;
  return true;
}

bool TPhysicalFile::Overwrite(int64_t offset, const void* data, int64_t count) {
  TCriticalSectionGuard guard(CriticalSection());
  if (mapping_ == nullptr || offset < 0 || count < 0 || offset + count > mappedLength_) {
    return false;
  }
  std::memcpy(mapping_ + offset, data, static_cast<std::size_t>(count));
  return !DropFaultedMapping();
}

const uint8_t* TPhysicalFile::MappedBytes(int64_t offset, int64_t count) {
  TCriticalSectionGuard guard(CriticalSection());
  if (mapping_ == nullptr || offset < 0 || count < 0 || offset + count > mappedLength_) {
    return nullptr;
  }
  return mapping_ + offset;
}

bool TPhysicalFile::MappingIntact() {
  TCriticalSectionGuard guard(CriticalSection());
  return mapping_ != nullptr && !MappingFaulted();
}

bool TPhysicalFile::MappingFaulted() const {
  return mapping_ != nullptr && MappedRangeFaulted(mappingSlot_);
}

// A fault means another program cut the file: what is known of its size and holes is void too.
bool TPhysicalFile::DropFaultedMapping() {
  if (!MappingFaulted()) return false;
  DropMapping();
  ForgetSize();
  return true;
}

void TPhysicalFile::DropMapping() {
  if (mapping_ == nullptr) return;
  munmap(mapping_, static_cast<std::size_t>(mappedLength_));
  UnguardMappedRange(mappingSlot_);
  mapping_ = nullptr;
  mappedLength_ = 0;
  mappingSlot_ = -1;
}

bool TPhysicalFile::LockRange(int64_t offset, int64_t length) {
  TCriticalSectionGuard guard(CriticalSection());
  if (osHandle_ < 0 || !AddLockRecord(offset, length)) return false;
  if (SetOFDLock(osHandle_, offset, length, writable_)) return true;
  FailWithOSError();
  RemoveLockRecord(offset, length);
  return false;
}

bool TPhysicalFile::UnlockRange(int64_t offset, int64_t length) {
  TCriticalSectionGuard guard(CriticalSection());
  if (osHandle_ < 0 || !RemoveLockRecord(offset, length)) return false;
  return ClearOFDLock(osHandle_, offset, length);
}

bool TPhysicalFile::RangeLocked(int64_t offset, int64_t length) {
  TCriticalSectionGuard guard(CriticalSection());
  return osHandle_ < 0 || OverlapsLockRecord(offset, length) ||
         RangeLockedElsewhere(osHandle_, offset, length).value_or(true);
}

int32_t TPhysicalFile::OpenDescriptor() {
  if (!readOnly_) {
    osHandle_ = open(FileName().c_str(), O_RDWR | O_CLOEXEC);
    writable_ = osHandle_ >= 0;
  }
  if (osHandle_ < 0) {
    // A file that cannot be opened for writing is opened read-only; its writes then fail.
    osHandle_ = open(FileName().c_str(), O_RDONLY | O_CLOEXEC);
    if (osHandle_ < 0) return FailWithOSError();
    readOnly_ = true;
    writable_ = false;
  }
  return TakeShareLock();
}

int32_t TPhysicalFile::TakeShareLock() {
  if (SetOFDLock(osHandle_, kShareSentinelOffset, 1, exclusive_ && writable_)) return 0;
  const int32_t failure = FailWithOSError();
  CloseDescriptor();
  return failure;
}

void TPhysicalFile::CloseDescriptor() {
  DropMapping();
  ForgetSize();
  if (osHandle_ >= 0) close(osHandle_);
  osHandle_ = -1;
  writable_ = false;
}

int32_t TPhysicalFile::CheckNotOpenElsewhere() {
  const int probe = open(FileName().c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (probe < 0) return 0;
  const bool held = IsShareSentinelHeld(probe);
  close(probe);
  return held ? FailWith(EBUSY) : 0;
}

}  // namespace tuvaro::engine
