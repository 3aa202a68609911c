/*
 * Finds out whether a folder can be written by really creating a temporary file in it, then turns
 * a failure, or else a read-only partner table, into a message for the user.
 */
#include "ui/main_window/data_kept_check.h"

#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "core/base/constants.h"
#include "core/base/message_box.h"
#include "core/project/project.h"
#include "core/text/text_utilities.h"

namespace tuvaro::ui {

std::optional<std::string> FolderWriteFailure(const std::string& folder) {
  std::string probe = folder;
  // "/data" gives "/data/.write-check-XXXXXX"; mkstemp replaces the X's in place, so unlink below
  // gets the real name.
  if (!probe.empty() && probe.back() != '/') probe += '/';
  probe += ".write-check-XXXXXX";
  const int file = mkstemp(probe.data());
  if (file < 0) return std::string(std::strerror(errno));
  close(file);
  unlink(probe.c_str());
  return std::nullopt;
}

void TellIfChangesCannotBeKept(QWidget* owner, const std::string& dataFolder,
                               const core::TProject* project, bool tableReadOnly) {
  if (const std::optional<std::string> failure = FolderWriteFailure(dataFolder)) {
    core::ShowFailureMessageBox(
        owner,
        core::ReplaceText(
            core::ReplaceText(core::kDataFolderReadOnlyMessage, "%0", dataFolder, false), "%1",
            *failure, false),
        '!');
    // One message is enough, so a read-only table is not mentioned as well.
    return;
  }
  if (project != nullptr && tableReadOnly) {
    core::ShowFailureMessageBox(
        owner, core::ReplaceText(core::kProjectTableReadOnlyMessage, "%0", project->Name, false),
        '!');
  }
}

}  // namespace tuvaro::ui
