/*
 * Checks the window shown during a search for link partners: its first texts, the connection list,
 * the count setters, the small animation, and the Stop, Minimize and Tips buttons. The fixture
 * points the global main window and help router at its own members before it creates the form, so
 * help requests end up in help_ where a test can read them. Choices in the list write straight to
 * the global connection option, which the fixture therefore saves and restores. Painting and
 * timing are tested against the live window, with events processed once after it is shown.
 */
#include "ui/progress/find_progress_form.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QMainWindow>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>
#include <memory>
#include <string>
#include <vector>

#include "core/options/options.h"
#include "core/qt/main_form_registry.h"
#include "core/qt/window_utilities.h"
#include "support/patience.h"
#include "support/qt_application.h"
#include "ui/recording_help_router.h"
#include "ui/status_window_checks.h"

namespace tuvaro::ui {
namespace {

// Listed as a base of the fixture so that it runs before the QMainWindow member is constructed; Qt
// widgets need the application first.
struct FindProgressFormTestApplication {
  FindProgressFormTestApplication() { test_support::TestApplication(); }
};

// The search's window over a main window, with the connection option at 4.
class FindProgressFormTest : public ::testing::Test, private FindProgressFormTestApplication {
 protected:
  FindProgressFormTest() {
    savedConnections_ = core::ConcurrentConnectionCount;
    core::ConcurrentConnectionCount = 4;
    core::MainForm = &mainForm_;
    core::MainFormHelpRouter = &help_;
    mainForm_.show();
    form_ = std::make_unique<TFindProgressForm>(&mainForm_);
    form_->show();
    QApplication::processEvents();
  }
  // Both global pointers refer to members of this fixture, so they are cleared before those
  // members die. The form is freed earlier still, while the pointers are valid.
  ~FindProgressFormTest() override {
    form_.reset();
    core::MainForm = nullptr;
    core::MainFormHelpRouter = nullptr;
    core::ConcurrentConnectionCount = savedConnections_;
  }

  // Acts as a user picking an entry. setCurrentIndex alone does not emit activated, which Qt keeps
  // for user choices, so the signal is sent by hand. A text that is not in the list gives index
  // -1.
  void ChooseConnections(const QString& text) {
    const int index = form_->ConnectionsComboBox->findText(text);
    form_->ConnectionsComboBox->setCurrentIndex(index);
    emit form_->ConnectionsComboBox->activated(index);
  }

  int savedConnections_ = 0;
  QMainWindow mainForm_;
  RecordingHelpRouter help_;
  std::unique_ptr<TFindProgressForm> form_;
};

TEST_F(FindProgressFormTest, CreationReplacesTheDesignTextsAndShowsTheOption) {
  EXPECT_EQ(form_->windowTitle(), "Find More Link Partners");
  EXPECT_EQ(form_->StatusLabel->text(), "Initializing...");
  EXPECT_EQ(form_->EvaluatingLinksLabel->text(), "0");
  EXPECT_EQ(form_->TotalLinksLabel->text(), "0");
  EXPECT_EQ(form_->NewLinksLabel->text(), "0");
  status_window_checks::ExpectFreshConnectionSetting(*form_, "4");
  EXPECT_TRUE(form_->ExplanationMemo->isReadOnly());
  EXPECT_TRUE(form_->ExplanationMemo->toPlainText().startsWith("TUVARO is quering"));
  // One paragraph that wraps at the window's width, not lines broken mid-sentence.
  EXPECT_EQ(form_->ExplanationMemo->document()->blockCount(), 1);
  EXPECT_EQ(form_->ExplanationMemo->lineWrapMode(), QPlainTextEdit::WidgetWidth);
}

TEST_F(FindProgressFormTest, AnOptionOutsideTheListSelectsNothingAndAChoiceOverwritesIt) {
  core::ConcurrentConnectionCount = 7;
  // A second window is needed because form_ was built while the option was 4. The choices further
  // down go to form_, not to this one, and take the option from 7 to 16 and then to 1.
  TFindProgressForm form(&mainForm_);
  EXPECT_EQ(form.ConnectionsComboBox->currentIndex(), -1);
  EXPECT_EQ(core::ConcurrentConnectionCount, 7) << "showing the window changes nothing";

  ChooseConnections("16");
  EXPECT_EQ(core::ConcurrentConnectionCount, 16);
  ChooseConnections("1");
  EXPECT_EQ(core::ConcurrentConnectionCount, 1);
}

TEST_F(FindProgressFormTest, SettersWriteTheirLabelAndRepaintOnlyOnAChange) {
  std::vector<status_window_checks::LabelCase> cases =
      status_window_checks::StatusAndConnectionCases(*form_);
  cases.insert(
      cases.end(),
      {{"total", [&] { form_->SetTotalLinks(100000); }, form_->TotalLinksLabel, "100,000"},
       {"new", [&] { form_->SetNewLinks(1234567); }, form_->NewLinksLabel, "1,234,567"},
       {"examined", [&] { form_->SetExaminedLinks(12); }, form_->EvaluatingLinksLabel, "12"}});
  status_window_checks::ExpectLabelsSetAndRepaintedOnlyOnAChange(cases);
  // The cases above leave 100,000 in the label, so 100001 is a real change. No events are
  // processed after the setter, so the one paint counted must have happened inside the call.
  status_window_checks::PaintCounter paints(form_->TotalLinksLabel);
  form_->SetTotalLinks(100001);
  EXPECT_EQ(paints.count, 1) << "a new value is repainted at once";
}

TEST_F(FindProgressFormTest, StopDisablesTheSettingAndStopWhileTheAnimationRunsOn) {
  status_window_checks::ExpectStopDisablesTheSettingAndStop(form_, &mainForm_);
  // The frame is read only after Stop, so a later change shows that the timer still runs. The loop
  // handles events for one animation interval at a time and gives up after kPatienceMs; the check
  // behind it then tells a moved frame from a timeout.
  const int frame = form_->AnimationPaintBox->FrameIndex();
  QElapsedTimer clock;
  clock.start();
  while (form_->AnimationPaintBox->FrameIndex() == frame &&
         clock.elapsed() < test_support::kPatienceMs) {
    core::ProcessMessagesAndSleep(TStatusAnimation::kIntervalMs);
  }
  EXPECT_NE(form_->AnimationPaintBox->FrameIndex(), frame);
}

TEST_F(FindProgressFormTest, TheAnimationWrapsAfterItsLastFrameAndPaintsItsWholeBox) {
  TStatusAnimation* animation = form_->AnimationPaintBox;
  // With a single frame the last and the first would be the same picture, and the comparison below
  // could not hold.
  ASSERT_GT(animation->FrameCount(), 1);
  // The window's running timer may have moved on while it was shown: start from the first frame.
  while (animation->FrameIndex() != 0) animation->AnimationTimerTimer();
  const QImage first = animation->Frame().toImage();
  // Ticks are made by direct calls, and no events are processed here, so the real timer cannot add
  // one. With 4 frames, for example, three ticks lead from frame 0 to frame 3, and the fourth
  // wraps to 0.
  for (int i = 0; i < animation->FrameCount() - 1; ++i) animation->AnimationTimerTimer();
  EXPECT_NE(animation->Frame().toImage(), first);
  animation->AnimationTimerTimer();
  EXPECT_EQ(animation->FrameIndex(), 0);
  EXPECT_EQ(animation->Frame().toImage(), first);
  // This attribute tells Qt not to clear the background before a paint, so the widget has to fill
  // its whole area itself or old pixels would stay.
  EXPECT_TRUE(animation->testAttribute(Qt::WA_OpaquePaintEvent));
  EXPECT_EQ(animation->Frame().size(), QSize(16, 16));
  // An alpha channel alone is accepted; the check fails only if the corner pixel is also less than
  // fully opaque.
  EXPECT_FALSE(animation->Frame().hasAlphaChannel() &&
               animation->Frame().toImage().pixelColor(0, 0).alpha() < 255)
      << "the frame lies on the button face, not on a hole";
}

TEST_F(FindProgressFormTest, MinimizeHidesEveryWindowAndGivesTheOthersBack) {
  ASSERT_FALSE(mainForm_.isEnabled());
  // The status window is hidden, not minimized, while the main window is minimized and enabled
  // again. If it stayed disabled, the user could not work with it after restoring it.
  form_->MinimizeBitBtn->click();
  QApplication::processEvents();
  EXPECT_FALSE(form_->isVisible());
  EXPECT_TRUE(mainForm_.isMinimized());
  EXPECT_TRUE(mainForm_.isEnabled()) << "a hidden status window leaves no window disabled";

  form_->show();  // brought back from the task bar
  EXPECT_FALSE(mainForm_.isEnabled());
}

TEST_F(FindProgressFormTest, TipsOpensTheSearchQualityTopic) {
  form_->TipsBitBtn->click();
  // Comparing the whole list also shows that one click asks for exactly one topic.
  EXPECT_EQ(help_.topics, std::vector<std::string>{"HowdoIimprovethequalityo"});
}

TEST_F(FindProgressFormTest, ClickingTheExplanationLeavesNoSelectionAndNoCaret) {
  // No events are processed between this call and the check, so the memo has to drop the selection
  // at once. A cursor width of 0 keeps the caret from being drawn.
  form_->ExplanationMemo->selectAll();
  EXPECT_FALSE(form_->ExplanationMemo->textCursor().hasSelection());
  EXPECT_EQ(form_->ExplanationMemo->cursorWidth(), 0);
}

}  // namespace
}  // namespace tuvaro::ui
