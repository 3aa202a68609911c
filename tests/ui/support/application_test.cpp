#include "ui/support/application.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QEvent>
#include <QObject>
#include <stdexcept>
#include <string>

#include "platform/abort.h"
#include "platform/exception_log.h"
#include "platform/file_io.h"
#include "support/message_box_recorder.h"
#include "support/qt_application.h"
#include "support/temporary_folder.h"
#include "ui/support/exception_log.h"

// Outside the anonymous namespace and not inlined, so that the handler's name stands in the
// program's symbol table and in the logged call stack.
namespace tuvaro::ui::application_test {

[[gnu::noinline]] void SendButtonClick(bool abort) {
  if (abort) throw platform::EAbort();
  throw std::runtime_error("The partner list is busy.");
}

// A control whose handler raises on every event it receives.
class TFailingControl : public QObject {
 public:
  explicit TFailingControl(bool abort) : abort_(abort) {}
  bool event(QEvent*) override {
    SendButtonClick(abort_);
    return true;
  }

 private:
  bool abort_;
};

}  // namespace tuvaro::ui::application_test

namespace tuvaro::ui {
namespace {

class ApplicationTest : public ::testing::Test {
 protected:
  void SetUp() override {
    test_support::TestApplication();
    InstallExceptionLog(logPath_);
  }
  void TearDown() override { platform::SetExceptionLogHook(nullptr); }

  // Sends an event to a control whose handler raises, delivered as the application delivers
  // events.
  bool SendToFailingControl(bool abort) {
    application_test::TFailingControl control(abort);
    QEvent click(QEvent::User);
    return DeliverGuarded([&] { return QCoreApplication::sendEvent(&control, &click); });
  }

  std::string Log() const { return platform::ReadWholeFile(logPath_).value_or(""); }

  test_support::TemporaryFolder folder_;
  std::string logPath_ = folder_.File(std::string(kExceptionLogFileName));
  test_support::MessageBoxRecorder boxes_;
};

TEST_F(ApplicationTest, AHandlersExceptionIsLoggedWithTheHandlerAndShown) {
  EXPECT_FALSE(SendToFailingControl(false));
  const std::string log = Log();
  EXPECT_NE(log.find("Type: std::runtime_error\n"), std::string::npos) << log;
  EXPECT_NE(log.find("Message: The partner list is busy.\n"), std::string::npos) << log;
  EXPECT_NE(log.find("tuvaro::ui::application_test::SendButtonClick(bool)"), std::string::npos)
      << log;
  ASSERT_EQ(boxes_.Boxes().size(), 1u);
  EXPECT_EQ(boxes_.Boxes()[0].text, "The partner list is busy.");

  // The program goes on: the next event is delivered, and its failure is logged before the first.
  EXPECT_TRUE(DeliverGuarded([] { return true; }));
  EXPECT_FALSE(SendToFailingControl(false));
  EXPECT_EQ(boxes_.Boxes().size(), 2u);
  EXPECT_EQ(Log().find(log), Log().size() - log.size());
}

TEST_F(ApplicationTest, TheSilentAbortIsNeitherLoggedNorShown) {
  EXPECT_FALSE(SendToFailingControl(true));
  EXPECT_EQ(Log(), "");
  EXPECT_TRUE(boxes_.Boxes().empty());
}

}  // namespace
}  // namespace tuvaro::ui
