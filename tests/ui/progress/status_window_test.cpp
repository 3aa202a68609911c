/*
 * Checks the base class of the status windows and the text functions beside it. Showing a status
 * window disables the other windows without making it modal, so the running operation keeps
 * control; hiding or freeing it enables them again, and hiding also reactivates the window that
 * was active before. The fixture sets up two ordinary windows and creates the status window
 * without showing it, so a test can change the others first. Events are processed after each show
 * and close, because activation reaches the application through them.
 */
#include "ui/progress/status_window.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QPlainTextEdit>
#include <QPointer>
#include <memory>

#include "core/options/options.h"
#include "support/qt_application.h"
#include "ui/status_window_checks.h"

namespace tuvaro::ui {
namespace {

// The fixture's QMainWindow is constructed after this base, and so after the application.
struct StatusWindowTestApplication {
  StatusWindowTestApplication() { test_support::TestApplication(); }
};

// Adds only a name and a size, so the tests see the behaviour of TStatusWindow itself.
class SampleStatusWindow : public TStatusWindow {
 public:
  explicit SampleStatusWindow(QWidget* owner) : TStatusWindow(owner) {
    setObjectName("SampleStatusWindow");
    resize(200, 100);
  }
};

// A main window with a line edit, a second window the user was working in, and a status window
// owned by the main window.
class StatusWindowTest : public ::testing::Test, private StatusWindowTestApplication {
 protected:
  StatusWindowTest() {
    mainForm_.setObjectName("StatusWindowTestMain");
    edit_ = new QLineEdit(&mainForm_);
    mainForm_.setCentralWidget(edit_);
    mainForm_.setGeometry(100, 100, 600, 400);
    mainForm_.show();
    other_ = std::make_unique<QWidget>();
    other_->setWindowTitle("Other");
    other_->show();
    // Makes other_, and not the owner, the active window, so that a test can tell a return to the
    // previous window from a return to the owner.
    other_->activateWindow();
    QApplication::processEvents();
    status_ = std::make_unique<SampleStatusWindow>(&mainForm_);
  }

  void ShowStatus() {
    status_->show();
    QApplication::processEvents();
  }
  void HideStatus() {
    status_->close();
    QApplication::processEvents();
  }

  QMainWindow mainForm_;
  // Owned by mainForm_, which took it as its central widget. status_ is declared last and is
  // therefore destroyed first, while the windows it may have disabled still exist.
  QLineEdit* edit_;
  std::unique_ptr<QWidget> other_;
  std::unique_ptr<SampleStatusWindow> status_;
};

TEST_F(StatusWindowTest, WhileShownOnlyTheStatusWindowTakesInput) {
  ASSERT_EQ(QApplication::activeWindow(), other_.get());
  ShowStatus();
  EXPECT_FALSE(mainForm_.isEnabled());
  EXPECT_FALSE(other_->isEnabled());
  EXPECT_TRUE(status_->isEnabled()) << "usable though its owner is disabled";
  EXPECT_FALSE(status_->isModal()) << "the operation's loop goes on";

  // Disabling mainForm_ also disables the edit inside it, and a disabled widget takes no keys. The
  // same event is sent again after the hide, when its "a" must arrive.
  QKeyEvent press(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, "a");
  QApplication::sendEvent(edit_, &press);
  EXPECT_EQ(edit_->text(), "");

  HideStatus();
  EXPECT_TRUE(mainForm_.isEnabled());
  EXPECT_TRUE(edit_->isEnabled());
  EXPECT_TRUE(other_->isEnabled());
  QApplication::sendEvent(edit_, &press);
  EXPECT_EQ(edit_->text(), "a");
}

TEST_F(StatusWindowTest, FreedWhileShownItLeavesNoWindowDisabled) {
  ShowStatus();
  ASSERT_FALSE(mainForm_.isEnabled());
  // No close comes first here, so the destructor has to give the windows back.
  status_.reset();
  EXPECT_TRUE(mainForm_.isEnabled());
  EXPECT_TRUE(other_->isEnabled());
}

TEST_F(StatusWindowTest, HidingActivatesTheWindowActiveBefore) {
  ShowStatus();
  // The status window has to be active itself before it hides, or other_ would simply have stayed
  // active and the test would prove nothing.
  status_->activateWindow();
  QApplication::processEvents();
  ASSERT_EQ(QApplication::activeWindow(), status_.get());
  HideStatus();
  EXPECT_EQ(QApplication::activeWindow(), other_.get());
}

TEST_F(StatusWindowTest, AWindowDisabledBeforeStaysDisabledAndAFreedOneIsSkipped) {
  // other_ was disabled before the show and must stay so, which means that hiding enables only
  // what showing disabled. third is disabled by the show and then freed, so the hide must not
  // touch it through a stale pointer.
  other_->setEnabled(false);
  auto third = std::make_unique<QWidget>();
  third->show();
  ShowStatus();
  third.reset();
  HideStatus();
  EXPECT_FALSE(other_->isEnabled());
  EXPECT_TRUE(mainForm_.isEnabled());
}

TEST_F(StatusWindowTest, ShownAgainAfterAMinimizeItDisablesTheOthersAgain) {
  ShowStatus();
  HideStatus();
  // The list of windows to give back has to be built anew for this second show, as the hide before
  // has already used it up.
  ShowStatus();
  EXPECT_FALSE(mainForm_.isEnabled());
  EXPECT_FALSE(other_->isEnabled());
  HideStatus();
  EXPECT_TRUE(mainForm_.isEnabled());
}

TEST_F(StatusWindowTest, IsCentredOnItsOwner) {
  ShowStatus();
  const QPoint owner = mainForm_.frameGeometry().center();
  const QPoint centre = status_->frameGeometry().center();
  // Centres are whole pixels and may be rounded, so one pixel off in both directions, 1 + 1 = 2,
  // still passes.
  EXPECT_LE((owner - centre).manhattanLength(), 2);
}

TEST(StatusWindowTexts, LabelSetterWritesAndRepaintsOnlyOnAChange) {
  // A plain TEST has no fixture to set up the application, and the label needs it.
  test_support::TestApplication();
  QLabel label("0");
  label.show();
  QApplication::processEvents();
  status_window_checks::PaintCounter paints(&label);
  SetLabelTextNow(&label, "0");
  EXPECT_EQ(paints.count, 0);
  SetLabelTextNow(&label, "1");
  EXPECT_EQ(label.text(), "1");
  EXPECT_EQ(paints.count, 1) << "repainted at once, not at the next paint cycle";
}

TEST(StatusWindowTexts, CountsAndConnections) {
  EXPECT_EQ(FormatCount(0), "0");
  EXPECT_EQ(FormatCount(999), "999");
  EXPECT_EQ(FormatCount(100000), "100,000");
  // This value does not fit in 32 bits, so the count must be passed in a wider type.
  EXPECT_EQ(FormatCount(1234567890123), "1,234,567,890,123");
  EXPECT_EQ(ConnectionsText(0), "no connections");
  EXPECT_EQ(ConnectionsText(1), "one connection");
  EXPECT_EQ(ConnectionsText(2), "2 concurrent connections");
  // The number of connections is not grouped: 12000 has no comma here, while FormatCount would
  // write 12,000.
  EXPECT_EQ(ConnectionsText(12000), "12000 concurrent connections");
}

}  // namespace
}  // namespace tuvaro::ui
