/*
 * Turns a file error from saving into a warning box and a false result; other exceptions pass
 * through to the caller.
 */
#include "ui/support/project_saving.h"

#include "core/base/message_box.h"
#include "core/project/project_file.h"
#include "platform/file_io.h"

namespace tuvaro::ui {

bool SaveProjectsTellingWhy(QWidget* owner) {
  try {
    core::SaveProjects();
    return true;
  } catch (const platform::FileError& error) {
    core::ShowMessageBox(owner, error.what(), '!');
    return false;
  }
}

}  // namespace tuvaro::ui
