#include "ui/support/input_box.h"

#include <gtest/gtest.h>

#include <QFontMetrics>
#include <QInputDialog>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "core/options/options.h"
#include "core/project/project.h"
#include "support/message_box_recorder.h"
#include "support/qt_application.h"
#include "ui/dialogs/web_sites/edit_categories_form.h"
#include "ui/main_window/commands/web_site_information_command.h"
#include "ui/main_window/session.h"
#include "ui/modal_answer.h"

namespace tuvaro::ui {
namespace {

// What the window manager needs beside the title: the window menu and three buttons.
constexpr int kFrameButtonsWidth = 100;

// An input box as it was shown, and then answered.
struct TShownInputBox {
  std::string title;
  int width = 0;
  int titleWidth = 0;  // the title in the bold face of a title bar, with the frame's buttons
};

// Answers the next input box with `answer` (nullopt: Cancel) after taking its measure.
void AnswerInputBox(std::optional<std::string> answer, TShownInputBox& shown) {
  AnswerModal<QInputDialog>([answer, &shown](QInputDialog* box) {
    QFont titleFont = box->font();
    titleFont.setBold(true);
    shown = {box->windowTitle().toStdString(), box->width(),
             QFontMetrics(titleFont).horizontalAdvance(box->windowTitle()) + kFrameButtonsWidth};
    if (!answer) return box->reject();
    box->setTextValue(QString::fromStdString(*answer));
    box->accept();
  });
}

class InputBoxTest : public ::testing::Test {
 protected:
  void SetUp() override {
    test_support::TestApplication();
    owner_ = std::make_unique<QWidget>();
  }
  void TearDown() override { CancelPendingModalAnswers(); }

  std::unique_ptr<QWidget> owner_;
  test_support::MessageBoxRecorder boxes_;
};

TEST_F(InputBoxTest, TheBoxIsWideEnoughForItsWholeTitle) {
  for (const char* title :
       {"Get Web Site Information", "Send Test Mail", "Add Category", "Add Sub Category",
        "Add Exclusion Word/Phrase", "Find",
        "A title far longer than any prompt or answer of the box would make it be"}) {
    TShownInputBox shown;
    AnswerInputBox(std::nullopt, shown);
    std::string value = "kept";
    EXPECT_FALSE(InputQuery(owner_.get(), title, "Enter:", value)) << title;
    EXPECT_EQ(value, "kept") << "Cancel leaves the value";
    EXPECT_EQ(shown.title, title);
    EXPECT_GE(shown.width, shown.titleWidth) << title;
  }
}

TEST_F(InputBoxTest, OKGivesWhatWasTyped) {
  TShownInputBox shown;
  AnswerInputBox("typed text", shown);
  std::string value = "start";
  EXPECT_TRUE(InputQuery(owner_.get(), "Add Template", "Enter the template name:", value));
  EXPECT_EQ(value, "typed text");
}

// The commands ask through the same box, each with its own title.
TEST_F(InputBoxTest, TheCommandsBoxesShowTheirWholeTitles) {
  core::TProject project("Box");
  TSession session;
  session.SetCurrentProject(&project);
  TWebSiteInformationCommand information(session, owner_.get());
  const struct {
    const char* title;
    std::function<void()> ask;
  } commands[] = {
      {"Get Web Site Information", [&] { information.MenuToolsGetWebSiteInformationClick(); }},
      {"Add Category",
       [&] {
         InputCategoryName(owner_.get(), "Add Category", "Enter the new category name:", "");
       }},
  };
  for (const auto& command : commands) {
    TShownInputBox shown;
    AnswerInputBox(std::nullopt, shown);
    command.ask();
    EXPECT_EQ(shown.title, command.title);
    EXPECT_GE(shown.width, shown.titleWidth) << command.title;
  }
  EXPECT_TRUE(boxes_.Boxes().empty());
}

}  // namespace
}  // namespace tuvaro::ui
