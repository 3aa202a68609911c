#pragma once

namespace tuvaro::platform {

// Installs the QMessageBox-based message box hook, which shows every text as plain text (no markup,
// no links). Call once on the GUI thread after the QApplication exists.
void InstallQtMessageBox();

}  // namespace tuvaro::platform
