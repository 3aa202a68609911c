/*
 * Checks a general progress window with a bar, a status text and a Cancel button. The code that
 * runs the operation moves the bar and the text through the form's methods and reads Canceled(),
 * while the user can only set that flag; closing the window is left to the operation. The fixture
 * shows the form with its bar in the middle of the range, so that moves in both directions can be
 * seen. Several tests count paints without processing events, which proves that the repaint
 * happens inside the call.
 */
#include "ui/progress/my_progress_form.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QMainWindow>
#include <QProgressBar>
#include <QPushButton>
#include <memory>

#include "support/qt_application.h"
#include "ui/status_window_checks.h"

namespace tuvaro::ui {
namespace {

// Runs ahead of the fixture's members, because owner_ is a widget and needs the application.
struct MyProgressFormTestApplication {
  MyProgressFormTestApplication() { test_support::TestApplication(); }
};

// A shown progress window over an owner window, its bar at 5 of 0..10.
class MyProgressFormTest : public ::testing::Test, private MyProgressFormTestApplication {
 protected:
  MyProgressFormTest() {
    owner_.show();
    form_ = std::make_unique<TMyProgressForm>(&owner_);
    form_->ProgressBar1->setRange(0, 10);
    form_->ProgressBar1->setValue(5);
    form_->show();
    QApplication::processEvents();
  }

  // Sends the key straight to the Cancel button and returns when it has been handled, so the
  // result does not depend on which window has the focus.
  void PressKey(int key) {
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
    QApplication::sendEvent(form_->CancelButton, &press);
  }

  QMainWindow owner_;
  std::unique_ptr<TMyProgressForm> form_;
};

TEST_F(MyProgressFormTest, StartsHiddenNotCanceledWithItsCaptionAndCancelFocused) {
  // This second form is never shown and so cannot hold the focus; the focus check at the end
  // therefore looks at form_, which the fixture has shown.
  TMyProgressForm fresh(&owner_);
  EXPECT_FALSE(fresh.isVisible());
  EXPECT_FALSE(fresh.Canceled());
  EXPECT_EQ(fresh.windowTitle(), "Progress");
  EXPECT_EQ(fresh.StatusHeaderLabel->text(), "Status:");
  EXPECT_EQ(fresh.CancelButton->text(), "&Cancel");
  EXPECT_FALSE(fresh.windowFlags().testFlag(Qt::WindowCloseButtonHint));
  EXPECT_EQ(QApplication::focusWidget(), form_->CancelButton);
}

TEST_F(MyProgressFormTest, SetPositionMovesOnlyWithinTheRangeAndRepaintsOnlyOnAMove) {
  struct Case {
    int position;
    int expected;
    bool repainted;
  };
  // Positions outside 0 to 10 are ignored, not clamped: -1 and 11 both leave the bar at 5. The
  // limits 0 and 10 themselves are accepted, and setting 5 again paints nothing.
  for (const Case& c : {Case{-1, 5, false}, Case{11, 5, false}, Case{5, 5, false}, Case{0, 0, true},
                        Case{10, 10, true}}) {
    form_->ProgressBar1->setValue(5);
    // Lets paints left over from the move back to 5 finish before the counter starts; otherwise
    // they could be counted for this case.
    QApplication::processEvents();
    status_window_checks::PaintCounter paints(form_->ProgressBar1);
    form_->SetPosition(c.position);
    EXPECT_EQ(form_->ProgressBar1->value(), c.expected) << c.position;
    EXPECT_EQ(paints.count > 0, c.repainted) << c.position;
  }
}

TEST_F(MyProgressFormTest, StepByAddsWithinTheRangeAndRepaintsAtOnceWhenAsked) {
  // Unlike SetPosition, StepBy stops at the limits: 5 + 2 gives 7, 7 + 100 ends at 10, and 10 -
  // 100 ends at 0.
  form_->StepBy(2, false);
  EXPECT_EQ(form_->ProgressBar1->value(), 7);
  form_->StepBy(100, false);
  EXPECT_EQ(form_->ProgressBar1->value(), 10);
  form_->StepBy(-100, false);
  EXPECT_EQ(form_->ProgressBar1->value(), 0);

  // A step too small to change a pixel is still painted at once when asked.
  form_->ProgressBar1->setRange(0, 1000000);
  // One step in a million changes nothing visible, and QProgressBar skips the repaint in such a
  // case, so the true argument has to force one.
  form_->ProgressBar1->setValue(0);
  QApplication::processEvents();
  status_window_checks::PaintCounter paints(form_->ProgressBar1);
  form_->StepBy(1, true);
  EXPECT_EQ(form_->ProgressBar1->value(), 1);
  EXPECT_GT(paints.count, 0);

  // A bar whose range was just set counts from its minimum.
  form_->ProgressBar1->setRange(3, 9);
  // QProgressBar's reset puts the value one below the minimum, here at 2. Adding 2 to that would
  // give 4; the expected 5 shows that StepBy starts from 3.
  form_->ProgressBar1->reset();
  form_->StepBy(2, false);
  EXPECT_EQ(form_->ProgressBar1->value(), 5);
}

TEST_F(MyProgressFormTest, ResetLeavesMinimumPositionAndMaximumAtZero) {
  form_->ProgressBar1->setRange(4, 40);
  form_->ProgressBar1->setValue(20);
  // The old range of 4 to 40 must not survive, nor may the value be left at -1, as QProgressBar's
  // own reset would leave it for a minimum of 0.
  form_->Reset();
  EXPECT_EQ(form_->ProgressBar1->minimum(), 0);
  EXPECT_EQ(form_->ProgressBar1->maximum(), 0);
  EXPECT_EQ(form_->ProgressBar1->value(), 0);
}

TEST_F(MyProgressFormTest, SetStatusShowsTheTextAndRepaintsOnlyWhenItChanges) {
  // The three bytes are the UTF-8 form of one character, U+2026. A conversion byte by byte would
  // give three characters and fail the comparison.
  form_->SetStatus("Reading www.partner-a.test \xE2\x80\xA6");
  EXPECT_EQ(form_->StatusLabel->text(), QString::fromUtf8("Reading www.partner-a.test \u2026"));
  status_window_checks::PaintCounter paints(form_->StatusLabel);
  form_->SetStatus("Reading www.partner-a.test \xE2\x80\xA6");
  EXPECT_EQ(paints.count, 0);
  form_->SetStatus("Writing");
  EXPECT_GT(paints.count, 0);
}

TEST_F(MyProgressFormTest, CancelByButtonEscapeOrEnterSetsTheFlagAndDisablesTheButton) {
  for (int key : {0, int(Qt::Key_Escape), int(Qt::Key_Return)}) {
    // A new form for each round, because the last one is already canceled and its button disabled.
    // Key 0 stands for a click on the button.
    form_ = std::make_unique<TMyProgressForm>(&owner_);
    form_->show();
    QApplication::processEvents();
    if (key == 0) {
      form_->CancelButton->click();
    } else {
      PressKey(key);
    }
    EXPECT_TRUE(form_->Canceled()) << key;
    EXPECT_FALSE(form_->CancelButton->isEnabled()) << key;
    EXPECT_TRUE(form_->isVisible()) << "the operation closes the window, not the key " << key;
  }
  // Escape once more: still canceled, still shown.
  PressKey(Qt::Key_Escape);
  EXPECT_TRUE(form_->Canceled());
  EXPECT_TRUE(form_->isVisible());
}

TEST_F(MyProgressFormTest, TheOperationsCloseIsNotACancel) {
  // close() is the path the operation takes when it has finished, so it hides the window without
  // setting the flag that Escape and the button set.
  form_->close();
  EXPECT_FALSE(form_->isVisible());
  EXPECT_FALSE(form_->Canceled());
}

}  // namespace
}  // namespace tuvaro::ui
