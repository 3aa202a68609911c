#pragma once

namespace tuvaro::platform {

// Installs the blocking-call runner (platform/blocking_call.h) that does the work on a helper
// thread while the calling thread keeps handling Qt events. Call once on the GUI thread after the
// QApplication exists.
void InstallQtBlockingCalls();

}  // namespace tuvaro::platform
