/*
 * Exercises ShowMessageBox and ShowFailureMessageBox without a user at the screen. Most tests
 * create a MessageBoxRecorder first, call the function, then read the requests back from Boxes()
 * or compare the returned button. One test creates no recorder and reads what went to stderr
 * instead, and the last one adds a hook on the exception log to see which failures arrive there.
 */
#include "core/base/message_box.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "core/base/constants.h"
#include "platform/exception_log.h"
#include "support/message_box_recorder.h"

namespace tuvaro::core {
namespace {

using platform::MessageBoxButtons;
using platform::MessageBoxIcon;
using platform::MessageBoxSound;

TEST(ShowMessageBoxTest, KindChoosesButtonsIconAndSound) {
  struct Case {
    char kind;
    MessageBoxButtons buttons;
    MessageBoxIcon icon;
    MessageBoxSound sound;
  };
  // Letters count in either case, and 'x' gets the same box as 'i', so a kind without a look of
  // its own still shows as plain information.
  const Case cases[] = {
      {'S', MessageBoxButtons::Ok, MessageBoxIcon::Stop, MessageBoxSound::Stop},
      {'s', MessageBoxButtons::Ok, MessageBoxIcon::Stop, MessageBoxSound::Stop},
      {'!', MessageBoxButtons::Ok, MessageBoxIcon::Exclamation, MessageBoxSound::Exclamation},
      {'?', MessageBoxButtons::YesNo, MessageBoxIcon::Question, MessageBoxSound::Question},
      {'D', MessageBoxButtons::YesNo, MessageBoxIcon::Exclamation, MessageBoxSound::SimpleBeep},
      {'d', MessageBoxButtons::YesNo, MessageBoxIcon::Exclamation, MessageBoxSound::SimpleBeep},
      {'i', MessageBoxButtons::Ok, MessageBoxIcon::Information, MessageBoxSound::Default},
      {'x', MessageBoxButtons::Ok, MessageBoxIcon::Information, MessageBoxSound::Default},
  };
  test_support::MessageBoxRecorder recorder;
  for (const Case& c : cases) {
    ShowMessageBox(nullptr, "text", c.kind, "caption");
    // One recorder serves the whole loop and keeps earlier boxes, so only the last entry belongs
    // to this case.
    const platform::MessageBoxRequest& box = recorder.Boxes().back();
    EXPECT_EQ(box.buttons, c.buttons) << c.kind;
    EXPECT_EQ(box.icon, c.icon) << c.kind;
    EXPECT_EQ(box.sound, c.sound) << c.kind;
  }
}

TEST(ShowMessageBoxTest, ReturnsTheButtonPressed) {
  test_support::MessageBoxRecorder recorder(platform::kButtonNo);
  EXPECT_EQ(ShowMessageBox(nullptr, "Delete?", '?'), 7);
  recorder.SetAnswer(platform::kButtonYes);
  EXPECT_EQ(ShowMessageBox(nullptr, "Delete?", '?'), 6);
  // The recorder is still set to answer Yes, yet the result is 1 and not 6: a box with only an OK
  // button cannot return Yes.
  EXPECT_EQ(ShowMessageBox(nullptr, "Done.", 'i'), 1);
}

TEST(ShowMessageBoxTest, EmptyCaptionBecomesTheProductTitle) {
  test_support::MessageBoxRecorder recorder;
  ShowMessageBox(nullptr, "File a.txt not found", '!');
  ShowMessageBox(nullptr, "text", '!', "Own caption");
  ASSERT_EQ(recorder.Boxes().size(), 2u);
  EXPECT_EQ(recorder.Boxes()[0].caption, kProductTitle);
  EXPECT_EQ(recorder.Boxes()[0].text, "File a.txt not found");
  EXPECT_EQ(recorder.Boxes()[1].caption, "Own caption");
}

TEST(ShowMessageBoxTest, WithoutAHookAnswersTheFirstButton) {
  ::testing::internal::CaptureStderr();
  // No recorder may be alive here. Caption and text then go to stderr as one "caption: text" line
  // per box, and the answer is Yes for the YesNo box and Ok for the other.
  EXPECT_EQ(ShowMessageBox(nullptr, "Continue?", '?', "Question"), platform::kButtonYes);
  EXPECT_EQ(ShowMessageBox(nullptr, "Note", 'i', "Info"), platform::kButtonOk);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "Question: Continue?\nInfo: Note\n");
}

// Collects what reaches the exception log while it lives.
class LoggedFailures {
 public:
  LoggedFailures() {
    platform::SetExceptionLogHook(
        [this](const std::exception& failure) { messages_.push_back(failure.what()); });
  }
  // The hook holds a pointer to this object, so it has to be cleared before the messages it writes
  // to are destroyed.
  ~LoggedFailures() { platform::SetExceptionLogHook({}); }
  const std::vector<std::string>& Messages() const { return messages_; }

 private:
  std::vector<std::string> messages_;
};

// A failure the user is told of in a box is in the exception log, once, whether the box tells
// the exception being handled (its handler may log it as well) or a failure found without one.
TEST(ShowMessageBoxTest, AFailureToldInABoxReachesTheExceptionLogOnce) {
  test_support::MessageBoxRecorder recorder;
  LoggedFailures log;
  ShowMessageBox(nullptr, "a question, no failure", '?');
  EXPECT_TRUE(log.Messages().empty());
  try {
    throw std::runtime_error("table is read-only");
  } catch (const std::exception& error) {
    // The handler logs the exception itself and then shows two boxes while it is still being
    // handled; three chances to log must leave one entry.
    platform::LogCaughtException(error);
    ShowMessageBox(nullptr, error.what(), '!');
    ShowMessageBox(nullptr, "and a second box about it", 'i');
  }
  EXPECT_EQ(log.Messages(), std::vector<std::string>{"table is read-only"});
  // No exception is being handled any more, so the box's own text becomes the log entry.
  ShowFailureMessageBox(nullptr, "folder cannot be written", '!');
  EXPECT_EQ(log.Messages(),
            (std::vector<std::string>{"table is read-only", "folder cannot be written"}));
  ASSERT_EQ(recorder.Boxes().size(), 4u);
  EXPECT_EQ(recorder.Boxes().back().text, "folder cannot be written");
}

}  // namespace
}  // namespace tuvaro::core
