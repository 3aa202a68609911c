// A file layer for the power-cut test, linked into the crash helper in front of the C library's
// calls. Idle unless TUVARO_POWER_CUT_FOLDER names the folder of the table files: then each
// successful fsync or fdatasync of a file in that folder copies the file into the folder's
// "durable" subfolder (what the disk holds once the sync returned), and after ArmPowerCut the
// write, cut or sync call numbered TUVARO_POWER_CUT_AFTER ends the process before it runs. The
// test then puts the durable copies back and removes the files that never reached them: every
// write not synced is lost, as a power cut loses it. The writes and cuts made since a file's last
// sync are logged beside its copy ("<name>.log": kind 'W' or 'C', offset, length, bytes), so
// that the test may let some of them survive, as the system's own write-back may have stored any
// of them before the power went.

#include "power_cut_layer.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

struct TPowerCut {
  std::string folder;
  std::string durable;
  long callsLeft = -1;
  bool armed = false;
};

TPowerCut& State() {
  static TPowerCut state = [] {
    TPowerCut loaded;
    if (const char* folder = std::getenv("TUVARO_POWER_CUT_FOLDER")) {
      loaded.folder = folder;
      loaded.durable = loaded.folder + "/durable";
    }
    if (const char* after = std::getenv("TUVARO_POWER_CUT_AFTER")) {
      loaded.callsLeft = std::atol(after);
    }
    return loaded;
  }();
  return state;
}

template <class TFunction>
TFunction* Next(const char* name) {
  return reinterpret_cast<TFunction*>(dlsym(RTLD_NEXT, name));
}

// The power goes before the call that was due.
void CountCall() {
  TPowerCut& state = State();
  if (state.armed && state.callsLeft >= 0 && state.callsLeft-- == 0) _exit(0);
}

// The path of `fd` when it is a plain file of the watched folder; empty otherwise.
std::string WatchedPath(int fd) {
  const TPowerCut& state = State();
  if (state.folder.empty()) return {};
  char path[4096];
  const ssize_t length =
      readlink(("/proc/self/fd/" + std::to_string(fd)).c_str(), path, sizeof path - 1);
  if (length <= 0) return {};
  const std::string name(path, static_cast<std::size_t>(length));
  const std::size_t slash = name.rfind('/');
  if (slash == std::string::npos || name.substr(0, slash) != state.folder) return {};
  struct stat info {};
  if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) return {};
  return name;
}

std::string DurableCopyOf(const std::string& path) {
  return State().durable + path.substr(path.rfind('/'));
}

void WriteAll(int fd, const void* bytes, std::size_t count) {
  for (std::size_t done = 0; done < count;) {
    const ssize_t n = write(fd, static_cast<const char*>(bytes) + done, count - done);
    if (n <= 0) _exit(3);
    done += static_cast<std::size_t>(n);
  }
}

// Logs a write (or with `kind` 'C' a cut at `offset`) not yet synced.
void LogUnsynced(int fd, char kind, off_t offset, const void* bytes, std::size_t count) {
  if (!State().armed) return;
  const std::string path = WatchedPath(fd);
  if (path.empty()) return;
  const int log =
      open((DurableCopyOf(path) + ".log").c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  if (log < 0) _exit(3);
  const int64_t at = offset;
  const uint64_t length = count;
  WriteAll(log, &kind, 1);
  WriteAll(log, &at, sizeof at);
  WriteAll(log, &length, sizeof length);
  WriteAll(log, bytes, count);
  close(log);
}

// What the synced file holds now is what the disk holds.
void KeepDurable(int fd) {
  const std::string path = WatchedPath(fd);
  if (path.empty()) return;
  static auto* const readAt = Next<ssize_t(int, void*, size_t, off_t)>("pread");
  std::vector<char> bytes;
  char block[65536];
  for (off_t at = 0;;) {
    const ssize_t got = readAt(fd, block, sizeof block, at);
    if (got <= 0) break;
    bytes.insert(bytes.end(), block, block + got);
    at += got;
  }
  const std::string copy = DurableCopyOf(path);
  const std::string temporary = copy + ".part";
  const int out = open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (out < 0) _exit(3);
  WriteAll(out, bytes.data(), bytes.size());
  close(out);
  if (rename(temporary.c_str(), copy.c_str()) != 0) _exit(3);
  unlink((copy + ".log").c_str());
}

void LogVector(int fd, const iovec* parts, int count, off_t offset, ssize_t written) {
  for (int i = 0; i < count && written > 0; ++i) {
    const auto length = std::min(parts[i].iov_len, static_cast<std::size_t>(written));
    LogUnsynced(fd, 'W', offset, parts[i].iov_base, length);
    offset += static_cast<off_t>(length);
    written -= static_cast<ssize_t>(length);
  }
}

}  // namespace

namespace tuvaro::engine::testing {

void ArmPowerCut() { State().armed = !State().folder.empty(); }

}  // namespace tuvaro::engine::testing

extern "C" {

ssize_t pwrite(int fd, const void* buffer, size_t count, off_t offset) {
  CountCall();
  static auto* const next = Next<ssize_t(int, const void*, size_t, off_t)>("pwrite");
  const ssize_t written = next(fd, buffer, count, offset);
  if (written > 0) LogUnsynced(fd, 'W', offset, buffer, static_cast<std::size_t>(written));
  return written;
}

ssize_t pwrite64(int fd, const void* buffer, size_t count, off_t offset) {
  CountCall();
  static auto* const next = Next<ssize_t(int, const void*, size_t, off_t)>("pwrite64");
  const ssize_t written = next(fd, buffer, count, offset);
  if (written > 0) LogUnsynced(fd, 'W', offset, buffer, static_cast<std::size_t>(written));
  return written;
}

ssize_t pwritev(int fd, const iovec* parts, int count, off_t offset) {
  CountCall();
  static auto* const next = Next<ssize_t(int, const iovec*, int, off_t)>("pwritev");
  const ssize_t written = next(fd, parts, count, offset);
  LogVector(fd, parts, count, offset, written);
  return written;
}

ssize_t pwritev64(int fd, const iovec* parts, int count, off_t offset) {
  CountCall();
  static auto* const next = Next<ssize_t(int, const iovec*, int, off_t)>("pwritev64");
  const ssize_t written = next(fd, parts, count, offset);
  LogVector(fd, parts, count, offset, written);
  return written;
}

int ftruncate(int fd, off_t length) {
  CountCall();
  static auto* const next = Next<int(int, off_t)>("ftruncate");
  const int result = next(fd, length);
  if (result == 0) LogUnsynced(fd, 'C', length, nullptr, 0);
  return result;
}

int ftruncate64(int fd, off_t length) {
  CountCall();
  static auto* const next = Next<int(int, off_t)>("ftruncate64");
  const int result = next(fd, length);
  if (result == 0) LogUnsynced(fd, 'C', length, nullptr, 0);
  return result;
}

int fdatasync(int fd) {
  CountCall();
  static auto* const next = Next<int(int)>("fdatasync");
  const int result = next(fd);
  if (result == 0) KeepDurable(fd);
  return result;
}

int fsync(int fd) {
  CountCall();
  static auto* const next = Next<int(int)>("fsync");
  const int result = next(fd);
  if (result == 0) KeepDurable(fd);
  return result;
}

}  // extern "C"
