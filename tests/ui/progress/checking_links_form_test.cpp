/*
 * Checks the window shown during a link-checking run: its texts and bar when new, its setters, and
 * what Stop and freeing the window do. The fixture sets the connection option and the global main
 * window pointer before it builds and shows the form, so a test starts with a visible form and a
 * disabled main window. The label and Stop checks run through helpers in status_window_checks.
 */
#include "ui/progress/checking_links_form.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QMainWindow>
#include <QProgressBar>
#include <QPushButton>
#include <memory>
#include <vector>

#include "core/options/options.h"
#include "core/qt/main_form_registry.h"
#include "support/qt_application.h"
#include "ui/status_window_checks.h"

namespace tuvaro::ui {
namespace {

// Base classes are constructed before members, so the application is set up before mainForm_, as
// Qt demands for a widget.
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
  // The form goes first, while the main window and the global pointer to it still stand. The
  // option is put back last, so the 6 does not leak into later tests.
  ~CheckingLinksFormTest() override {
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
  status_window_checks::ExpectFreshConnectionSetting(*form_, "6");
  // With minimum and maximum both 0, QProgressBar shows a busy indicator instead of a percentage.
  // A new bar has the range 0 to 100 and the value -1, so these zeros have to be set by the form.
  EXPECT_EQ(form_->ProgressBar1->minimum(), 0);
  EXPECT_EQ(form_->ProgressBar1->maximum(), 0);
  EXPECT_EQ(form_->ProgressBar1->value(), 0);
  EXPECT_TRUE(form_->ExplanationLabel->wordWrap());
  EXPECT_TRUE(form_->ExplanationLabel->text().startsWith("TUVARO is now checking the links"));
  EXPECT_FALSE(mainForm_.isEnabled()) << "the other windows wait while the run goes on";
}

TEST_F(CheckingLinksFormTest, CountsAreGroupedByThousandsAndConnectionsWorded) {
  std::vector<status_window_checks::LabelCase> cases =
      status_window_checks::StatusAndConnectionCases(*form_);
  cases.insert(cases.end(), {{"checked", [&] { form_->SetCheckedLinks(1234); },
                              form_->CheckedLinksLabel, "1,234"},
                             {"remaining", [&] { form_->SetRemainingLinks(1000000); },
                              form_->RemainingLinksLabel, "1,000,000"}});
  status_window_checks::ExpectLabelsSetAndRepaintedOnlyOnAChange(cases);
}

TEST_F(CheckingLinksFormTest, StopAndEscapeStopTheRunAndDisableTheSettingAndStop) {
  status_window_checks::ExpectStopDisablesTheSettingAndStop(form_, &mainForm_);
  // The fixture's destructor resets form_ again, which does nothing on an empty pointer.
  form_.reset();
  EXPECT_TRUE(mainForm_.isEnabled()) << "freed while shown, the window gives the others back";
}

}  // namespace
}  // namespace tuvaro::ui
