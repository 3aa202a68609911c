#pragma once

#include <string>
#include <string_view>

#include "core/text/date_time.h"

// The project file "Profiles.txt" in the program folder, with its backup "Profiles.bak". The
// projects' mail passwords are kept in the keyring where one runs, the files keeping only
// references; else the files hold them. Either way the files are readable by their owner only.
// Main thread only.
namespace tuvaro::core {

inline constexpr std::string_view kProjectFileName = "Profiles.txt";
inline constexpr std::string_view kProjectBackupFileName = "Profiles.bak";

inline constexpr std::string_view kNoMemoryForProjectsMessage =
    "There is not enough memory to load project information.";
// "%0" is the earlier project, "%1" the later one, "%2" the table file they share and "%3" the
// free name offered for the later one.
inline constexpr std::string_view kProjectCollisionMessage =
    "The projects \"%0\" and \"%1\" in the file with the project information have the same "
    "name or would share one partner table (\"%2\").\n\nDo you want to load \"%1\" as \"%3\"? "
    "You can give it another name afterwards with Edit Project.\n\nIf you answer No, \"%1\" is "
    "not loaded now, but it stays in the file with the project information as it is.";
inline constexpr std::string_view kProjectFileRestoredMessage =
    "The file with the project information seems to be damaged, or it has been deleted. The "
    "backup file will be used instead.";

// Reads the project file into Projects(), appending to what is there. A missing or empty file
// is first replaced by its backup, with a message. Empty lines, lines beginning with "*", key lines
// before the first project and unknown keys are skipped; lines may end with CR LF or LF. For a
// project whose name or table file name a project before it has (a hand-edited file), the user is
// asked (kProjectCollisionMessage) whether to load it under a free name; otherwise its block is
// held back unread and written out again by every SaveProjects, so that nothing of the file is
// lost; so is a block whose "#" line names no project. No table file is touched. Forgets the
// blocks held back by an earlier call. False, after a message, when the program cannot go on (the
// file cannot be read, or memory ran out); the projects read so far stay in the list. Passwords
// kept in the keyring are read from it.
bool LoadProjects();

// Writes every project of Projects(), then the blocks LoadProjects held back, to the project file
// (the previous file becomes the backup) atomically, first putting the mail passwords into the
// keyring where one runs. When a password has just left the file for the keyring, the backup is
// rewritten too, so that no copy of it stays behind. Raises platform::FileError when it cannot be
// written; the previous file and backup then stay as they were.
void SaveProjects();

// The whole text SaveProjects writes, with `savedAt` in its header.
std::string ProjectFileText(TDateTime savedAt);

}  // namespace tuvaro::core
