#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "core/text/date_time.h"
#include "platform/file_io.h"

// Whole-file text reading and writing, forced deletion, file facts and temporary files. Paths use
// '/'; folder paths that these routines return end with one '/'. Main thread, except where a
// routine says otherwise.
namespace tuvaro::core {

// Replaces the file with `text` so that a crash or a failed write never leaves it half written:
// the text goes to a new file in the same folder, is flushed and then renamed over `fileName`.
// With `makeBackup` an existing file is first kept as its name with the extension ".bak" (an
// older backup is replaced). With `keepDate` the new file gets the old file's last-write time.
// A read-only file is replaced like any other. Private access gives the file and its backup mode
// 0600. Raises FileError when the text cannot be saved; the previous file is then left whole.
void SaveStringToFile(const std::string& fileName, std::string_view text, bool makeBackup,
                      bool keepDate, platform::FileAccess access = platform::FileAccess::Normal);

// The whole file, byte for byte; the empty text when the file does not exist. Raises FileError
// when the file exists but cannot be opened or read.
std::string LoadStringFromFile(const std::string& fileName);

// Appends `line` and CR LF to the file, creating it when missing. False when any step fails.
// Raises EAssertionFailed for an empty file name.
bool AppendLineToFile(const std::string& fileName, std::string_view line);

// Deletes the file whatever its permission bits. True when a file was deleted; false when there
// was none to delete (or it is a folder) or the deletion failed.
bool DeleteFileForced(const std::string& fileName);

// The file's last-write time as a local date value; 0 when the file does not exist.
TDateTime GetFileDateTime(const std::string& fileName);

// The file's size in bytes; 0 when it does not exist.
std::int64_t GetFileSize64(const std::string& fileName);

// The process's private folder for temporary files (platform::MakePrivateTempFolder on first use,
// removed with its contents when the process ends). Any thread. Raises FileError when it cannot be
// created.
std::string GetTempFolder();

// A name in GetTempFolder() of the form Prefix + "-" + a number that no file has yet ("TUVARO"
// when `prefix` is empty). No file is made: create it with O_EXCL. Any thread.
std::string GetUniqueTempFileName(std::string_view prefix);

// For a path ending with '/': the folder above it (the path itself when it holds no other '/').
// Otherwise the folder part of the path, up to and including its last '/'; empty when it has none.
std::string GetParentFolder(std::string_view path);

}  // namespace tuvaro::core
