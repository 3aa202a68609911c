#pragma once

// Operating-system routines of the engine's disk files: error mapping, the OFD locks that stand in
// for share modes and byte-range locks, and the read-only attribute. Stateless and thread-safe,
// except that the last OS error is kept per thread.

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>

namespace tuvaro::engine {

// The share-mode lock sits on one byte above every byte-range lock any table file takes, so that
// it never meets a record, page or semaphore lock.
inline constexpr off_t kShareSentinelOffset = 0x7FFFFFFFFFFFFFFE;

// The engine code of an errno value: 11010 missing, 11012 too many files, 11013 access or
// sharing refused, 11014 bad descriptor, 11016 no memory, 11023 no device, 11025 another device,
// 11047 anything else.
uint16_t MapOSError(int error);

// Saves errno at once as this thread's last OS error and returns its engine code negated, the
// form in which the file layer reports failures upward.
int32_t FailWithOSError();
// Puts this thread's last OS error back into errno, so that the engine error signalled next
// carries it.
void RestoreLastOSError();
// Records `error` as this thread's last OS error.
void SetLastOSError(int error);

// A non-blocking OFD lock (F_OFD_SETLK) of `length` bytes at `offset`: a write lock when
// `exclusive`, else a read lock. False when another open file description holds a conflicting
// lock or the call fails (errno set).
bool SetOFDLock(int fd, off_t offset, off_t length, bool exclusive);
// Releases an OFD lock taken with SetOFDLock.
bool ClearOFDLock(int fd, off_t offset, off_t length);
// Whether another open file description holds any lock that overlaps the `length` bytes at
// `offset` of `fd`'s file (F_OFD_GETLK); nothing when the call fails.
std::optional<bool> RangeLockedElsewhere(int fd, off_t offset, off_t length);
// True when another open file description holds any lock on the share sentinel of `fd`'s file.
bool IsShareSentinelHeld(int fd);

// Reads `count` bytes at `offset` of `fd`'s file into `buffer`, again after interrupted and short
// reads, fewer only where the file ends; the bytes read, or -1 with errno set.
int64_t ReadFullyAt(int fd, void* buffer, int64_t count, int64_t offset);

// True when the descriptor was opened for writing.
bool IsWritableDescriptor(int fd);

// The read-only attribute: the file grants write permission to nobody. It is a property of the
// file, so it reads the same for every user, root included. Returns -1 with the OS error saved when
// the file is missing or a directory, else 0 or 1.
int ReadOnlyAttributeOf(const std::string& name);

// True when `name` names an existing file that is not a directory.
bool DiskFileExists(const std::string& name);

// Writes the folder that holds file `name` through to the disk, so that the file's name there
// survives a crash of the machine. False with the OS error saved when that fails.
bool SyncFolderOf(const std::string& name);

// Writes the contents of file `name` through to the disk, whoever holds it open. False with the
// OS error saved when that fails.
bool SyncFile(const std::string& name);

}  // namespace tuvaro::engine
