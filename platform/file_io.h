#pragma once

#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

// Whole-file reading and crash-safe whole-file saving.
namespace tuvaro::platform {

// A file could not be read or written; the message names the file and the system's reason.
class FileError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

enum class FileAccess {
  Normal,   // readable by others as the user's umask allows
  Private,  // owner only (mode 0600): files that hold passwords
  // The permission bits of the file it replaces (without set-id and sticky bits); Normal for a
  // new file. Files that arrive from outside take no rights the old file did not have.
  SameAsReplaced,
};

// The bytes of the file, or nothing when it does not exist. Raises FileError when it exists but
// cannot be read.
std::optional<std::string> ReadWholeFile(const std::string& path);

// Replaces the file with `contents` so that a crash leaves either the old or the new file whole:
// writes a new file in the same folder, flushes it to disk, then renames it over `path`. Raises
// FileError (leaving the old file untouched) when any step fails.
void SaveWholeFile(const std::string& path, std::string_view contents,
                   FileAccess access = FileAccess::Normal);

// Writes `contents` over the existing file at `path` in place and cuts it to that length, for a
// file that may be written in a folder that cannot take a new file beside it. Not crash-safe: a
// crash midway leaves the file part old, part new. Raises FileError (also when the file does not
// exist).
void OverwriteFile(const std::string& path, std::string_view contents);

// True when `path` is a regular file that this process may execute.
bool IsExecutableFile(const std::string& path);

}  // namespace tuvaro::platform
