#pragma once

#include <string>

namespace tuvaro::platform {

// The per-user folder that holds every data file of the program: $XDG_DATA_HOME/TUVARO, or
// ~/.local/share/TUVARO when XDG_DATA_HOME is unset or not absolute. Created (mode 0700) when
// missing. The result ends with '/'. Raises FileError when the folder cannot be found or created.
std::string UserDataFolder();

// Makes UserDataFolder return `folder` (created when missing) instead; an empty text restores
// the normal folder. For tests; call before other threads use the folder.
void SetUserDataFolderOverride(const std::string& folder);

}  // namespace tuvaro::platform
