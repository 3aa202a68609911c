/*
 * Drives the link-checking window through its methods and child widgets and compares what it and
 * the main window then show. The fixture opens the window over a visible main window, after
 * setting the global connection count and main-form pointer; its destructor restores the count and
 * clears the pointer. The tests supply counts and status texts themselves instead of running a
 * check.
 */
#include "ui/checking_links_form.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QKeyEvent>
#include <QLabel>
#include <QMainWindow>
#include <QProgressBar>
#include <QPushButton>
#include <memory>

#include "core/options.h"
#include "core/qt/main_form_registry.h"
#include "support/qt_application.h"

namespace tuvaro::ui {
namespace {

// As a base class of the fixture this is constructed before the fixture's members, so
// TestApplication() has run by the time mainForm_, a widget that needs a QApplication, is built.
struct CheckingLinksFormTestApplication {
  CheckingLinksFormTestApplication() { test_support::TestApplication(); }
};

// The run's window over a main window, with the connection option at 6.
class CheckingLinksFormTest : public ::testing::Test, private CheckingLinksFormTestApplication {
 protected:
  CheckingLinksFormTest() : savedConnections_(core::ConcurrentConnectionCount) {
    core::ConcurrentConnectionCount = 6;
    core::MainForm = &mainForm_;
    mainForm_.show();
    form_ = std::make_unique<TCheckingLinksForm>(&mainForm_);
    form_->show();
    QApplication::processEvents();
  }
  ~CheckingLinksFormTest() override {
    // Frees the window while core::MainForm still points to a live main window.
    form_.reset();
    core::MainForm = nullptr;
    core::ConcurrentConnectionCount = savedConnections_;
  }

  int savedConnections_;
  QMainWindow mainForm_;
  std::unique_ptr<TCheckingLinksForm> form_;
};

TEST_F(CheckingLinksFormTest, CreationShowsNothingCheckedYetAndTheConnectionSetting) {
  EXPECT_EQ(form_->windowTitle(), "Checking Links");
  EXPECT_EQ(form_->StatusLabel->text(), "Initializing...");
  EXPECT_EQ(form_->CheckedLinksLabel->text(), "0");
  EXPECT_EQ(form_->RemainingLinksLabel->text(), "0");
  EXPECT_EQ(form_->ConnectionsLabel->text(), "no connections");
  // With minimum and maximum both 0, a QProgressBar shows a busy indicator instead of a share
  // done.
  EXPECT_EQ(form_->ProgressBar1->minimum(), 0);
  EXPECT_EQ(form_->ProgressBar1->maximum(), 0);
  EXPECT_EQ(form_->ProgressBar1->value(), 0);
  EXPECT_EQ(form_->ConnectionsComboBox->currentText(), "6");
  EXPECT_TRUE(form_->ExplanationLabel->wordWrap());
  EXPECT_TRUE(form_->ExplanationLabel->text().startsWith("TUVARO is now checking the links"));
  EXPECT_FALSE(mainForm_.isEnabled()) << "the other windows wait while the run goes on";
  EXPECT_FALSE(form_->IsStopped());
}

TEST_F(CheckingLinksFormTest, CountsAreGroupedByThousandsAndConnectionsWorded) {
  form_->SetCheckedLinks(1234);
  form_->SetRemainingLinks(1000000);
  EXPECT_EQ(form_->CheckedLinksLabel->text(), "1,234");
  EXPECT_EQ(form_->RemainingLinksLabel->text(), "1,000,000");
  // One connection is spelled out and 12 keeps its digits; the creation test covers the wording
  // before any count is set.
  form_->SetConnections(1);
  EXPECT_EQ(form_->ConnectionsLabel->text(), "one connection");
  form_->SetConnections(12);
  EXPECT_EQ(form_->ConnectionsLabel->text(), "12 concurrent connections");
  form_->SetStatus("Checking links...");
  EXPECT_EQ(form_->StatusLabel->text(), "Checking links...");
}

TEST_F(CheckingLinksFormTest, StopAndEscapeStopTheRunAndDisableTheSettingAndStop) {
  for (bool byEscape : {false, true}) {
    // The new window is built before the assignment frees the previous one, so the two exist
    // together for a moment; show() follows once the old one is gone.
    form_ = std::make_unique<TCheckingLinksForm>(&mainForm_);
    form_->show();
    if (byEscape) {
      QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
      // The key goes to the combo box, not to the window, so Escape must work from a child control
      // too. sendEvent returns after delivery, so the checks can follow at once.
      QApplication::sendEvent(form_->ConnectionsComboBox, &escape);
    } else {
      form_->StopBitBtn->click();
    }
    EXPECT_TRUE(form_->IsStopped()) << byEscape;
    EXPECT_FALSE(form_->StopBitBtn->isEnabled()) << byEscape;
    EXPECT_FALSE(form_->ConnectionsComboBox->isEnabled()) << byEscape;
    EXPECT_FALSE(form_->MaxConnectionsLabel->isEnabled()) << byEscape;
    // Stopping does not close the window: it stays visible and can still be minimised.
    EXPECT_TRUE(form_->MinimizeBitBtn->isEnabled()) << byEscape;
    EXPECT_TRUE(form_->isVisible()) << byEscape;
  }
  form_.reset();
  EXPECT_TRUE(mainForm_.isEnabled()) << "freed while shown, the window gives the others back";
}

}  // namespace
}  // namespace tuvaro::ui
