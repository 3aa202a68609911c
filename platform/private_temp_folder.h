#pragma once

#include <string>

// The one routine that makes a private temporary folder, for the engine's temporary tables and
// sort runs as for the program's own temporary files.
namespace tuvaro::platform {

// Makes a new folder "tuvaro-" + six random characters that only the calling user may enter
// (mode 0700, made by mkdtemp, so no other user can see or plant files in it), under $TMPDIR when
// that is an absolute path where such a folder can be made, else under /tmp. Returns its path with
// a trailing '/'; the caller removes it. Raises FileError naming the folder and the system's reason
// when it cannot be made under /tmp either. Any thread.
std::string MakePrivateTempFolder();

}  // namespace tuvaro::platform
