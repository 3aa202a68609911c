#include "support/qt_application.h"

#include <QApplication>

namespace tuvaro::test_support {

QApplication& TestApplication() {
  static int argc = 1;
  static char name[] = "tuvaro_tests";
  static char* argv[] = {name, nullptr};
  static QApplication application(argc, argv);
  return application;
}

}  // namespace tuvaro::test_support
