// What the user reads over the main window on a real X display, after the preview has shown a
// page: the window's web view draws with the GPU's interfaces (in software here), every other
// window with the CPU, and both must reach the screen.

#include <gtest/gtest.h>

#include <QDeadlineTimer>
#include <QProcess>
#include <QProcessEnvironment>
#include <filesystem>
#include <memory>
#include <string>

#include "support/fake_web.h"
#include "support/patience.h"
#include "support/temporary_folder.h"
#include "x_server.h"

namespace tuvaro::ui {
namespace {

// A page whose background (dodger blue, as the helper looks for) fills the preview, and text.
constexpr char kPage[] =
    "<html><head><title>Garden partners</title></head>"
    "<body style=\"background:#1e90ff;margin:0\"><h1>Garden partners</h1>"
    "<p>Seeds, bulbs and tools for every garden.</p></body></html>";

// Error boxes raised from inside a modal dialog (a clashing project name, a table that cannot be
// written), one owned by the main window while the dialog waits, and an input box (the test
// mail's recipient) are read back from the screen once painted: each shows what it draws, its
// text above all, never a black or empty window.
TEST(BoxesOnScreenTest, WindowsRaisedFromAModalDialogAfterThePreviewAreReadable) {
  QString display;
  const std::unique_ptr<QProcess> xvfb =
      StartXvfb(display, QDeadlineTimer(test_support::kPatience));
  if (xvfb == nullptr) GTEST_SKIP() << "Xvfb cannot start";
  testing::FakeWeb web;
  web.SetRoute(testing::FakeWeb::kDefaultSite, "/garden.html", testing::FakeAnswer::Html(kPage));
  test_support::TemporaryFolder home;
  const std::string dataFolder = home.File("data");
  std::filesystem::create_directories(dataFolder);

  QProcess helper;
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  environment.insert("QT_QPA_PLATFORM", "xcb");
  environment.insert("DISPLAY", display);
  // The web engine draws as it does for the user: through the (software) GL, not the tests'
  // CPU-only path.
  environment.insert("QTWEBENGINE_CHROMIUM_FLAGS",
                     "--disable-background-networking --disable-component-update");
  environment.insert("XDG_RUNTIME_DIR", QString::fromStdString(home.Path()));
  // In the sanitizer build: the software GL driver is unloaded before the leak check, so what it
  // keeps cannot be told apart by its library's name; the leaks this helper could show are the
  // window code's, which the other tests check.
  environment.insert("ASAN_OPTIONS", "detect_leaks=0");
  helper.setProcessEnvironment(environment);
  helper.setProcessChannelMode(QProcess::ForwardedErrorChannel);
  helper.start(TUVARO_BOXES_ON_SCREEN_HELPER, {QString::fromStdString(dataFolder),
                                               QString::fromStdString(web.Url("/garden.html"))});
  ASSERT_TRUE(helper.waitForFinished(test_support::kPatienceMs));
  const std::string lines = helper.readAllStandardOutput().toStdString();
  ASSERT_EQ(helper.exitStatus(), QProcess::NormalExit) << lines;
  EXPECT_EQ(lines,
            "message box owned by the dialog readable\n"
            "message box owned by the main window readable\n"
            "input box owned by the dialog readable\n");
  EXPECT_EQ(helper.exitCode(), 0);
}

}  // namespace
}  // namespace tuvaro::ui
