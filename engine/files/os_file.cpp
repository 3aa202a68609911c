/*
 * Wraps the Linux calls for locking, reading, inspecting and syncing files, and turns their errno
 * values into engine codes. A failing step calls FailWithOSError, which keeps errno in a
 * per-thread copy, so later system calls cannot disturb it before RestoreLastOSError puts it back.
 * Locks are set and cleared through one helper, while queries use a separate probe that takes
 * nothing.
 */
#include "engine/files/os_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "engine/base/engine_error.h"

namespace tuvaro::engine {
namespace {

thread_local int lastOSError = 0;

// These locks belong to the open file description, not the process, so two separate opens conflict
// even within one process.
bool ApplyOFDLock(int fd, short type, off_t offset, off_t length) {
  struct flock lock {};
  lock.l_type = type;
  lock.l_whence = SEEK_SET;
  lock.l_start = offset;
  lock.l_len = length;
  // The kernel rejects an OFD lock request whose `l_pid` is not 0.
  lock.l_pid = 0;
  while (fcntl(fd, F_OFD_SETLK, &lock) != 0) {
    if (errno != EINTR) return false;
  }
  return true;
}

}  // namespace

uint16_t MapOSError(int error) {
  switch (error) {
    case ENOENT:
    case ENOTDIR:
    case ENAMETOOLONG:
      return VDB_OSENOENT;
    case EMFILE:
    case ENFILE:
      return VDB_OSEMFILE;
    // EAGAIN is here because a refused non-blocking lock reports it, so a sharing conflict comes
    // out as access refused.
    case EACCES:
    case EPERM:
    case EAGAIN:
    case EROFS:
    case EISDIR:
    case ETXTBSY:
    case EBUSY:
      return VDB_OSEACCES;
    case EBADF:
      return VDB_OSEBADF;
    case ENOMEM:
      return VDB_OSENOMEM;
    case ENODEV:
    case ENXIO:
      return VDB_OSENODEV;
    case EXDEV:
      return VDB_OSENOTSAM;
    default:
      return VDB_OSUNKNOWN;
  }
}

// Call it right after the failing call, before anything else can change errno. ENOENT, for
// example, returns -11010.
int32_t FailWithOSError() {
  lastOSError = errno;
  return -static_cast<int32_t>(MapOSError(lastOSError));
}

void RestoreLastOSError() { errno = lastOSError; }

void SetLastOSError(int error) { lastOSError = error; }

bool SetOFDLock(int fd, off_t offset, off_t length, bool exclusive) {
  return ApplyOFDLock(fd, exclusive ? F_WRLCK : F_RDLCK, offset, length);
}

bool ClearOFDLock(int fd, off_t offset, off_t length) {
  return ApplyOFDLock(fd, F_UNLCK, offset, length);
}

std::optional<bool> RangeLockedElsewhere(int fd, off_t offset, off_t length) {
  struct flock probe {};
  // Probing as a write lock finds read locks too, since a write lock conflicts with both kinds. If
  // nothing conflicts, the kernel sets `l_type` to F_UNLCK.
  probe.l_type = F_WRLCK;
  probe.l_whence = SEEK_SET;
  probe.l_start = offset;
  probe.l_len = length;
  probe.l_pid = 0;
  if (fcntl(fd, F_OFD_GETLK, &probe) != 0) return std::nullopt;
  return probe.l_type != F_UNLCK;
}

// A probe that fails counts as not held.
bool IsShareSentinelHeld(int fd) {
  return RangeLockedElsewhere(fd, kShareSentinelOffset, 1).value_or(false);
}

int64_t ReadFullyAt(int fd, void* buffer, int64_t count, int64_t offset) {
  auto* bytes = static_cast<char*>(buffer);
  int64_t done = 0;
  while (done < count) {
    // pread takes the offset as an argument and leaves the descriptor's own untouched, so handles
    // sharing it keep separate positions.
    const ssize_t n = pread(fd, bytes + done, static_cast<size_t>(count - done), offset + done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return -1;
    // End of file: 100 bytes asked at offset 80 of a 100-byte file return 20.
    if (n == 0) break;
    done += n;
  }
  return done;
}

bool IsWritableDescriptor(int fd) {
  const int flags = fcntl(fd, F_GETFL);
  return flags >= 0 && (flags & O_ACCMODE) != O_RDONLY;
}

int ReadOnlyAttributeOf(const std::string& name) {
  struct stat status {};
  if (stat(name.c_str(), &status) != 0) {
    FailWithOSError();
    return -1;
  }
  if (S_ISDIR(status.st_mode)) {
    // stat succeeded and left no error, so one is set by hand for the caller.
    errno = EISDIR;
    FailWithOSError();
    return -1;
  }
  // One write bit of the three is enough to clear the attribute: mode 0444 gives 1, 0644 gives 0.
  return (status.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0 ? 1 : 0;
}

bool DiskFileExists(const std::string& name) {
  struct stat status {};
  return stat(name.c_str(), &status) == 0 && !S_ISDIR(status.st_mode);
}

namespace {

bool SyncOpened(const std::string& path, int flags) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | flags);
  if (fd < 0) {
    FailWithOSError();
    return false;
  }
  const bool synced = fsync(fd) == 0;
  // Saved before close, which may change errno.
  if (!synced) FailWithOSError();
  close(fd);
  return synced;
}

}  // namespace

// Syncing a file does not by itself make its directory entry durable, hence the folder. "a.dat"
// gives ".", "/a.dat" gives "/", and "/x/a.dat" gives "/x".
bool SyncFolderOf(const std::string& name) {
  const std::size_t slash = name.find_last_of('/');
  const std::string folder = slash == std::string::npos ? "."
                             : slash == 0               ? "/"
                                                        : name.substr(0, slash);
  return SyncOpened(folder, O_DIRECTORY);
}

bool SyncFile(const std::string& name) { return SyncOpened(name, 0); }

}  // namespace tuvaro::engine
