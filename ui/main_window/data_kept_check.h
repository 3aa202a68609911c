#pragma once

#include <optional>
#include <string>

class QWidget;

namespace tuvaro::core {
class TProject;
}  // namespace tuvaro::core

// The start-up's check that what the user changes can be kept: a data folder on a read-only mount
// or without write permission, or a partner table the engine could open only read-only, would
// otherwise let the user work for a whole session before the exit says nothing was saved. Main
// thread only.
namespace tuvaro::ui {

// Why no file can be created in `folder` (the system's words); nothing when one can. Leaves no
// file behind.
std::optional<std::string> FolderWriteFailure(const std::string& folder);

// Shows one message over `owner` when changes cannot be kept: the data folder cannot be written,
// or else the table of `project` (may be null) is open read-only (`tableReadOnly`). Says nothing
// otherwise.
void TellIfChangesCannotBeKept(QWidget* owner, const std::string& dataFolder,
                               const core::TProject* project, bool tableReadOnly);

}  // namespace tuvaro::ui
