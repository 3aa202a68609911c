#include "core/project/file_utilities.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <system_error>

#include "core/base/assertion.h"
#include "core/text/text_utilities.h"
#include "platform/private_temp_folder.h"

namespace tuvaro::core {
namespace {

[[noreturn]] void Fail(std::string_view what, const std::string& path, int error) {
  throw platform::FileError(std::string(what) + " \"" + path + "\": " + std::strerror(error));
}

bool StatRegularFile(const std::string& fileName, struct stat& info) {
  return ::stat(fileName.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

// The name with the extension of its last component replaced by ".bak" (added when it has none).
std::string BackupName(const std::string& fileName) {
  const size_t slash = fileName.rfind('/');
  const size_t dot = fileName.rfind('.');
  const bool hasExtension = dot != std::string::npos && (slash == std::string::npos || dot > slash);
  return (hasExtension ? fileName.substr(0, dot) : fileName) + ".bak";
}

// Copies the current file to its backup name; the copy is itself saved atomically, so the file
// and its backup are each whole at every moment.
void KeepBackup(const std::string& fileName, platform::FileAccess access) {
  platform::SaveWholeFile(BackupName(fileName), LoadStringFromFile(fileName), access);
}

void RestoreWriteTime(const std::string& fileName, const timespec& writeTime) {
  const timespec times[2] = {{0, UTIME_OMIT}, writeTime};
  if (::utimensat(AT_FDCWD, fileName.c_str(), times, 0) != 0) {
    Fail("Cannot keep the date of", fileName, errno);
  }
}

TDateTime LocalDateTimeOf(const timespec& moment) {
  tzset();
  std::tm local{};
  localtime_r(&moment.tv_sec, &local);
  const TDateTimeParts parts{local.tm_year + 1900,
                             local.tm_mon + 1,
                             local.tm_mday,
                             local.tm_hour,
                             local.tm_min,
                             std::min(local.tm_sec, 59),
                             static_cast<int>(moment.tv_nsec / 1000000)};
  return TryEncodeDateTime(parts).value_or(0);
}

// The private temporary folder of this process; removed with its contents at exit.
class ProcessTempFolder {
 public:
  ProcessTempFolder() : path_(platform::MakePrivateTempFolder()) {}
  ~ProcessTempFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  ProcessTempFolder(const ProcessTempFolder&) = delete;
  ProcessTempFolder& operator=(const ProcessTempFolder&) = delete;

  const std::string& Path() const { return path_; }

 private:
  std::string path_;
};

}  // namespace

void SaveStringToFile(const std::string& fileName, std::string_view text, bool makeBackup,
                      bool keepDate, platform::FileAccess access) {
  Assert(!fileName.empty(), "SaveStringToFile: the file name is empty");
  struct stat old {};
  const bool existed = StatRegularFile(fileName, old);
  if (makeBackup && existed) KeepBackup(fileName, access);
  platform::SaveWholeFile(fileName, text, access);
  if (keepDate && existed) RestoreWriteTime(fileName, old.st_mtim);
}

std::string LoadStringFromFile(const std::string& fileName) {
  return platform::ReadWholeFile(fileName).value_or(std::string());
}

bool AppendLineToFile(const std::string& fileName, std::string_view line) {
  Assert(!fileName.empty(), "AppendLineToFile: the file name is empty");
  const int fd = ::open(fileName.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
  if (fd < 0) return false;
  std::string record(line);
  record += "\r\n";
  std::string_view rest = record;
  bool written = true;
  while (written && !rest.empty()) {
    const ssize_t count = ::write(fd, rest.data(), rest.size());
    if (count < 0 && errno == EINTR) continue;
    written = count > 0;
    if (written) rest.remove_prefix(static_cast<size_t>(count));
  }
  return ::close(fd) == 0 && written;
}

bool DeleteFileForced(const std::string& fileName) {
  // Permission bits of the file itself do not stop its deletion here; the folder's do.
  struct stat info {};
  if (fileName.empty() || ::lstat(fileName.c_str(), &info) != 0 || S_ISDIR(info.st_mode)) {
    return false;
  }
  return ::unlink(fileName.c_str()) == 0;
}

TDateTime GetFileDateTime(const std::string& fileName) {
  struct stat info {};
  return StatRegularFile(fileName, info) ? LocalDateTimeOf(info.st_mtim) : 0;
}

std::int64_t GetFileSize64(const std::string& fileName) {
  struct stat info {};
  return StatRegularFile(fileName, info) ? static_cast<std::int64_t>(info.st_size) : 0;
}

std::string GetTempFolder() {
  static const ProcessTempFolder folder;
  return folder.Path();
}

std::string GetUniqueTempFileName(std::string_view prefix) {
  const std::string base = GetTempFolder() + std::string(prefix.empty() ? "TUVARO" : prefix) + "-";
  for (long counter = RandomRange(0, 99999);;) {
    std::string candidate = base + std::to_string(++counter);
    struct stat info {};
    if (::lstat(candidate.c_str(), &info) != 0) return candidate;
  }
}

std::string GetParentFolder(std::string_view path) {
  if (path.ends_with('/')) {
    const std::string_view inner = path.substr(0, path.size() - 1);
    const size_t slash = inner.rfind('/');
    if (slash == std::string_view::npos) return std::string(path);
    return std::string(inner.substr(0, slash + 1));
  }
  const size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? std::string() : std::string(path.substr(0, slash + 1));
}

}  // namespace tuvaro::core
