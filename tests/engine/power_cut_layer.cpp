// A file layer for the power-cut tests, linked into the crash helper in front of the C library's
// calls. Idle unless TUVARO_POWER_CUT_FOLDER names the folder of the table files: then each
// successful fsync or fdatasync of a file in that folder copies the file into the folder's
// "durable" subfolder as "i<inode>" (what the disk holds of that file once the sync returned), and
// each fsync of the folder itself writes the names it holds, with their files' inodes, into
// "durable/names" (what the disk holds of the folder). After ArmPowerCut the write, cut, sync,
// rename or unlink call numbered TUVARO_POWER_CUT_AFTER ends the process before it runs. The
// writes and cuts made since a file's last sync are logged beside its copy ("i<inode>.log": kind
// 'W' or 'C', offset, length, bytes), and the renames and unlinks made since the folder's last
// sync in "durable/moves" (one line each: "R <from> <to>" or "U <name>"), so that the test may let
// some of them survive, as the system's write-back may have stored any of them before the power
// went. A file whose name an unlink or a rename takes away keeps its copy under a name of its own
// ("gone<n>"), which "names" then points to, so that an inode used again does not overwrite it.
// The test then builds the folder from these (power_cut_state.h).

#include "power_cut_layer.h"

#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <stdio.h>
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
  int gone = 0;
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

int RealUnlink(const char* path) {
  static auto* const next = Next<int(const char*)>("unlink");
  return next(path);
}

int RealRename(const char* from, const char* to) {
  static auto* const next = Next<int(const char*, const char*)>("rename");
  return next(from, to);
}

// The power goes before the call that was due.
void CountCall() {
  TPowerCut& state = State();
  if (state.armed && state.callsLeft >= 0 && state.callsLeft-- == 0) _exit(0);
}

std::string PathOf(int fd) {
  char path[4096];
  const ssize_t length =
      readlink(("/proc/self/fd/" + std::to_string(fd)).c_str(), path, sizeof path - 1);
  return length > 0 ? std::string(path, static_cast<std::size_t>(length)) : std::string();
}

// `path` names an entry of the watched folder itself.
bool InWatchedFolder(const std::string& path) {
  const TPowerCut& state = State();
  const std::size_t slash = path.rfind('/');
  return !state.folder.empty() && slash != std::string::npos &&
         path.compare(0, slash, state.folder) == 0 && slash == state.folder.size();
}

// The inode of `fd` when it is a plain file of the watched folder; 0 otherwise.
ino_t WatchedInode(int fd) {
  if (!InWatchedFolder(PathOf(fd))) return 0;
  struct stat info {};
  if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) return 0;
  return info.st_ino;
}

std::string DurableCopy(const std::string& key) { return State().durable + "/" + key; }
std::string KeyOf(ino_t inode) { return "i" + std::to_string(inode); }

void WriteAll(int fd, const void* bytes, std::size_t count) {
  for (std::size_t done = 0; done < count;) {
    const ssize_t n = write(fd, static_cast<const char*>(bytes) + done, count - done);
    if (n <= 0) _exit(3);
    done += static_cast<std::size_t>(n);
  }
}

void Append(const std::string& path, const std::string& text) {
  const int out = open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  if (out < 0) _exit(3);
  WriteAll(out, text.data(), text.size());
  close(out);
}

std::string ReadAll(const std::string& path) {
  std::string bytes;
  const int in = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) return bytes;
  char block[65536];
  for (ssize_t got; (got = read(in, block, sizeof block)) > 0;) bytes.append(block, got);
  close(in);
  return bytes;
}

void Replace(const std::string& path, const std::string& bytes) {
  const std::string temporary = path + ".part";
  const int out = open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (out < 0) _exit(3);
  WriteAll(out, bytes.data(), bytes.size());
  close(out);
  if (RealRename(temporary.c_str(), path.c_str()) != 0) _exit(3);
}

// Logs a write (or with `kind` 'C' a cut at `offset`) not yet synced.
void LogUnsynced(int fd, char kind, off_t offset, const void* bytes, std::size_t count) {
  if (!State().armed) return;
  const ino_t inode = WatchedInode(fd);
  if (inode == 0) return;
  const int log = open((DurableCopy(KeyOf(inode)) + ".log").c_str(),
                       O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  if (log < 0) _exit(3);
  const int64_t at = offset;
  const uint64_t length = count;
  WriteAll(log, &kind, 1);
  WriteAll(log, &at, sizeof at);
  WriteAll(log, &length, sizeof length);
  WriteAll(log, bytes, count);
  close(log);
}

// What the folder holds now is what the disk holds of it: its names and their files' inodes.
void KeepFolderDurable() {
  const TPowerCut& state = State();
  DIR* folder = opendir(state.folder.c_str());
  if (folder == nullptr) _exit(3);
  std::string names;
  while (const dirent* entry = readdir(folder)) {
    struct stat info {};
    const std::string name = entry->d_name;
    if (lstat((state.folder + "/" + name).c_str(), &info) != 0 || !S_ISREG(info.st_mode)) continue;
    names += KeyOf(info.st_ino) + "\t" + name + "\n";
  }
  closedir(folder);
  Replace(DurableCopy("names"), names);
  RealUnlink(DurableCopy("moves").c_str());
}

// What the synced file holds now is what the disk holds.
void KeepDurable(int fd) {
  if (!State().folder.empty() && PathOf(fd) == State().folder) return KeepFolderDurable();
  const ino_t inode = WatchedInode(fd);
  if (inode == 0) return;
  static auto* const readAt = Next<ssize_t(int, void*, size_t, off_t)>("pread");
  std::string bytes;
  char block[65536];
  for (off_t at = 0;;) {
    const ssize_t got = readAt(fd, block, sizeof block, at);
    if (got <= 0) break;
    bytes.append(block, static_cast<std::size_t>(got));
    at += got;
  }
  const std::string copy = DurableCopy(KeyOf(inode));
  Replace(copy, bytes);
  RealUnlink((copy + ".log").c_str());
}

// The file of `inode` lost its name: its copy and log move to a name of their own, which the
// folder's durable names now point to, before the inode can be used again.
void Detach(ino_t inode) {
  const std::string key = KeyOf(inode);
  if (access(DurableCopy("names").c_str(), F_OK) != 0) return;
  std::string names = ReadAll(DurableCopy("names"));
  const std::string gone = "gone" + std::to_string(++State().gone) + "-" + std::to_string(getpid());
  const std::string copy = DurableCopy(key);
  RealRename(copy.c_str(), DurableCopy(gone).c_str());
  RealRename((copy + ".log").c_str(), (DurableCopy(gone) + ".log").c_str());
  for (std::size_t at = 0; (at = names.find(key + "\t", at)) != std::string::npos;) {
    if (at == 0 || names[at - 1] == '\n') names.replace(at, key.size(), gone);
    at += 1;
  }
  Replace(DurableCopy("names"), names);
}

ino_t InodeOf(const char* path) {
  struct stat info {};
  return lstat(path, &info) == 0 && S_ISREG(info.st_mode) ? info.st_ino : 0;
}

std::string NameOf(const std::string& path) { return path.substr(path.rfind('/') + 1); }

void LogVector(int fd, const iovec* parts, int count, off_t offset, ssize_t written) {
  for (int i = 0; i < count && written > 0; ++i) {
    const auto length = std::min(parts[i].iov_len, static_cast<std::size_t>(written));
    LogUnsynced(fd, 'W', offset, parts[i].iov_base, length);
    offset += static_cast<off_t>(length);
    written -= static_cast<ssize_t>(length);
  }
}

// A rename within the watched folder, logged once made; `rename` makes it.
template <class TRename>
int RenameWatched(const char* from, const char* to, TRename rename) {
  if (!InWatchedFolder(from) || !InWatchedFolder(to)) return rename();
  CountCall();
  const ino_t moved = InodeOf(from);
  const ino_t replaced = InodeOf(to);
  const int result = rename();
  if (result != 0) return result;
  if (replaced != 0 && replaced != moved) Detach(replaced);
  Append(DurableCopy("moves"), "R " + KeyOf(moved) + " " + NameOf(from) + "\t" + NameOf(to) + "\n");
  return result;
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

int unlink(const char* path) {
  if (!InWatchedFolder(path)) return RealUnlink(path);
  CountCall();
  const ino_t removed = InodeOf(path);
  const int result = RealUnlink(path);
  if (result != 0) return result;
  if (removed != 0) Detach(removed);
  Append(DurableCopy("moves"), "U " + NameOf(path) + "\n");
  return result;
}

int rename(const char* from, const char* to) {
  return RenameWatched(from, to, [&] { return RealRename(from, to); });
}

int renameat2(int fromFolder, const char* from, int toFolder, const char* to, unsigned flags) {
  static auto* const next = Next<int(int, const char*, int, const char*, unsigned)>("renameat2");
  return RenameWatched(from, to, [&] { return next(fromFolder, from, toFolder, to, flags); });
}

}  // extern "C"
