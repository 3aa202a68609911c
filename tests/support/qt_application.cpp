#include "support/qt_application.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <memory>

namespace tuvaro::test_support {
namespace {

// Ends the application when the tests end, before the static objects that Qt relies on go.
class QtApplicationEnvironment : public ::testing::Environment {
 public:
  QApplication& Application() {
    if (!application_) {
      static int argc = 1;
      static char name[] = "tuvaro_tests";
      static char* argv[] = {name, nullptr};
      application_ = std::make_unique<QApplication>(argc, argv);
    }
    return *application_;
  }
  void TearDown() override { application_.reset(); }

 private:
  std::unique_ptr<QApplication> application_;
};

}  // namespace

QApplication& TestApplication() {
  // Google Test owns and deletes the environment.
  static QtApplicationEnvironment* environment = static_cast<QtApplicationEnvironment*>(
      ::testing::AddGlobalTestEnvironment(new QtApplicationEnvironment));
  return environment->Application();
}

}  // namespace tuvaro::test_support
