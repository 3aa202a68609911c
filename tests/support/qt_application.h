#pragma once

class QApplication;

namespace tuvaro::test_support {

// The test process's one QApplication, created on first use (tests run with
// QT_QPA_PLATFORM=offscreen). GUI thread only.
QApplication& TestApplication();

}  // namespace tuvaro::test_support
