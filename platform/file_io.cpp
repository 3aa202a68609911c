/*
 * Reads and writes whole files with POSIX calls and turns their failures into FileError. A save
 * passes through a temporary file beside the target in a fixed order: create, set the mode, write,
 * flush, close, rename, flush the folder. The contents must be on disk before the name points to
 * them, or a crash could leave the name on an incomplete file. Overwriting in place skips the
 * temporary file and cuts the length last.
 */
#include "platform/file_io.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <random>

namespace tuvaro::platform {
namespace {

// The error number is passed as a value taken at the call, since building the message may itself
// change errno.
[[noreturn]] void Fail(std::string_view what, const std::string& path, int error) {
  throw FileError(std::string(what) + " \"" + path + "\": " + std::strerror(error));
}

// Closes the descriptor when it goes out of scope.
class FileDescriptor {
 public:
  // Takes over the descriptor. A negative one from a failed open is allowed and is never closed.
  explicit FileDescriptor(int fd) : fd_(fd) {}
  ~FileDescriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  int Get() const { return fd_; }
  // Closes now and returns the error number of close, 0 on success.
  int Close() {
    const int result = ::close(fd_);
    // Forgotten even when close fails: the number may already belong to another file, which the
    // destructor would then close.
    fd_ = -1;
    return result == 0 ? 0 : errno;
  }

 private:
  int fd_;
};

// "a.txt" gives ".", "/a.txt" gives "/", and "/etc/x/a.txt" gives "/etc/x".
std::string FolderOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

// One engine for each thread, so no lock is needed. Both bounds of the distribution are included,
// matching the 36 characters.
std::string RandomSuffix() {
  thread_local std::mt19937 engine{std::random_device{}()};
  std::uniform_int_distribution<unsigned> digit(0, 35);
  std::string suffix;
  for (int i = 0; i < 8; ++i) suffix += "0123456789abcdefghijklmnopqrstuvwxyz"[digit(engine)];
  return suffix;
}

// Creates a new, unique file beside `path`; returns its name and descriptor.
std::pair<std::string, int> CreateTemporarySibling(const std::string& path, FileAccess access) {
  // Private files are closed to others from their creation, not just from the later fchmod.
  const mode_t mode = access == FileAccess::Private ? 0600 : 0666;
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string name = path + ".tmp-" + RandomSuffix();
    // O_EXCL makes open fail on a name that exists, so another file is never written to. Only that
    // error is worth a new name; any other ends the save at once.
    const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    if (fd >= 0) return {std::move(name), fd};
    if (errno != EEXIST) Fail("Cannot create a temporary file beside", path, errno);
  }
  Fail("Cannot create a temporary file beside", path, EEXIST);
}

void WriteAll(int fd, std::string_view contents, const std::string& path) {
  while (!contents.empty()) {
    const ssize_t written = ::write(fd, contents.data(), contents.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      Fail("Cannot write", path, errno);
    }
    // write may take less than it was given: if 4 of 10 bytes went out, the next round sends the
    // other 6.
    contents.remove_prefix(static_cast<size_t>(written));
  }
}

// The mode the new file of `path` gets; nothing for the umask's default.
std::optional<mode_t> SavedFileMode(const std::string& path, FileAccess access) {
  if (access == FileAccess::Private) return 0600;  // whatever the umask allowed
  struct stat old {};
  if (access == FileAccess::SameAsReplaced && ::stat(path.c_str(), &old) == 0) {
    // The mask keeps only the rwx bits: 04755 becomes 0755.
    return old.st_mode & 0777;
  }
  return std::nullopt;
}

void WriteTemporary(int fd, std::string_view contents, const std::string& path, FileAccess access) {
  // Set through fchmod because the umask also trims the mode given to open, and before any
  // contents are written.
  if (const std::optional<mode_t> mode = SavedFileMode(path, access);
      mode && ::fchmod(fd, *mode) != 0) {
    Fail("Cannot protect", path, errno);
  }
  WriteAll(fd, contents, path);
  if (::fsync(fd) != 0) Fail("Cannot flush", path, errno);
}

// Makes the rename itself durable; a folder that cannot be flushed does not undo the save.
void SyncFolder(const std::string& folder) {
  FileDescriptor fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (fd.Get() >= 0) ::fsync(fd.Get());
}

}  // namespace

std::optional<std::string> ReadWholeFile(const std::string& path) {
  FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.Get() < 0) {
    // An empty file gives an empty string, so callers can tell it from a missing one.
    if (errno == ENOENT) return std::nullopt;
    Fail("Cannot open", path, errno);
  }
  std::string contents;
  char buffer[65536];
  for (;;) {
    const ssize_t count = ::read(fd.Get(), buffer, sizeof buffer);
    // Reading goes on until read returns 0, so the size need not be known beforehand.
    if (count == 0) break;
    if (count < 0) {
      if (errno == EINTR) continue;
      Fail("Cannot read", path, errno);
    }
    contents.append(buffer, static_cast<size_t>(count));
  }
  return contents;
}

void SaveWholeFile(const std::string& path, std::string_view contents, FileAccess access) {
  auto [temporary, rawFd] = CreateTemporarySibling(path, access);
  FileDescriptor fd(rawFd);
  try {
    WriteTemporary(fd.Get(), contents, path, access);
    // Closed by hand before the rename, because close can still report a write error, which the
    // destructor would drop.
    if (const int error = fd.Close(); error != 0) Fail("Cannot write", path, error);
    if (::rename(temporary.c_str(), path.c_str()) != 0) Fail("Cannot replace", path, errno);
  } catch (...) {
    ::unlink(temporary.c_str());
    throw;
  }
  // Outside the try block, since after the rename there is no temporary file left to remove.
  SyncFolder(FolderOf(path));
}

void OverwriteFile(const std::string& path, std::string_view contents) {
  // Without O_CREAT a missing file is an error, and without O_TRUNC the old bytes stay until they
  // are written over.
  FileDescriptor fd(::open(path.c_str(), O_WRONLY | O_CLOEXEC));
  if (fd.Get() < 0) Fail("Cannot open", path, errno);
  WriteAll(fd.Get(), contents, path);
  // Writing 40 bytes over a file of 100 leaves 60 old ones at the end, which this removes.
  if (::ftruncate(fd.Get(), static_cast<off_t>(contents.size())) != 0)
    Fail("Cannot cut", path, errno);
  if (::fsync(fd.Get()) != 0) Fail("Cannot flush", path, errno);
  if (const int error = fd.Close(); error != 0) Fail("Cannot write", path, error);
}

// The check for a regular file is needed because folders can pass X_OK too, where it means the
// right to search them.
bool IsExecutableFile(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
         ::access(path.c_str(), X_OK) == 0;
}

}  // namespace tuvaro::platform
