// The entry of every test executable: it sets the environment the tests rely on before anything
// can read it, then runs GoogleTest.

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

// Undefined behaviour stops the test at once (the build does not recover from it) and says
// where it came from.
extern "C" const char* __ubsan_default_options() { return "print_stacktrace=1:halt_on_error=1"; }

namespace {

// Widgets draw off-screen, and Chromium reaches for no outside host. Chromium's sandbox cannot
// run as root, so it is switched off there only (the program itself never does this).
void PrepareTestEnvironment() {
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  setenv("QTWEBENGINE_CHROMIUM_FLAGS",
         "--disable-gpu --disable-background-networking --disable-component-update", 1);
  if (geteuid() == 0) setenv("QTWEBENGINE_DISABLE_SANDBOX", "1", 1);
  // No test reaches the user's own keyring: the session bus is one that does not exist, unless
  // the test runs inside a private session with a keyring of its own.
  if (getenv("TUVARO_TEST_PRIVATE_KEYRING") == nullptr) {
    setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/tuvaro-test-session-bus", 1);
  }
}

// CTest names the code (TUVARO_TEST_SKIP_CODE) by which a process whose tests passed but some
// skipped says so; run by hand, such a process passes.
int SkippedOrPassed(int result) {
  const char* skipCode = getenv("TUVARO_TEST_SKIP_CODE");
  if (result != 0 || skipCode == nullptr) return result;
  return testing::UnitTest::GetInstance()->skipped_test_count() > 0 ? atoi(skipCode) : 0;
}

}  // namespace

int main(int argc, char** argv) {
  PrepareTestEnvironment();
  testing::InitGoogleTest(&argc, argv);
  return SkippedOrPassed(RUN_ALL_TESTS());
}
