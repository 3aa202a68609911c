#pragma once

namespace tuvaro::platform {

// Installs the QMessageBox-based message box hook. Call once on the GUI thread after the
// QApplication exists.
void InstallQtMessageBox();

}  // namespace tuvaro::platform
