/*
 * Checks the dialog that judges an outgoing email for spam traits and lets the user edit it,
 * change templates or send it anyway. The fixture starts the main window with one project and one
 * partner, then creates the dialog on it. CheckMessage fills the report and returns whether there
 * are warnings; the buttons set a result code and close the dialog. The check box writes the
 * global CheckEmail option, which the fixture switches back on at the end.
 */
#include "ui/dialogs/mail/email_message_check_form.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QPushButton>
#include <QTextCursor>
#include <QTextEdit>
#include <memory>
#include <string>

#include "core/base/assertion.h"
#include "core/mail/spam_filter_check.h"
#include "core/options/options.h"
#include "core/text/text_utilities.h"
#include "ui/main_form_fixture.h"

namespace tuvaro::ui {
namespace {

// These texts are chosen for their effect on the filter check: the subject and text here must give
// warnings, the personal text below none. The tests assert both first, so a change to the filter
// rules shows up there and not as a puzzling report.
constexpr const char* kCheckFormSpamSubject = "FREE MONEY!!! ACT NOW!!!";
constexpr const char* kCheckFormSpamText = "Dear friend, click here to earn $$$ fast!!!";
constexpr const char* kCheckFormPersonalText =
    "Hello Ann,\r\n\r\nI read your article about roses and linked to it from my garden pages.\r\n"
    "Would you consider a link back?\r\n\r\nKind regards,\r\nBob";

class EmailMessageCheckFormTest : public MainFormTest {
 protected:
  // The order matters: the base prepares the environment, the seeds must exist before Start()
  // loads them, and form_ is needed to build the dialog. If Start() fails, the test body is
  // skipped but TearDown still runs, with check_ null.
  void SetUp() override {
    MainFormTest::SetUp();
    SeedProjects({"My Site"});
    SeedPartners("My Site", {"http://www.partner.test/"});
    ASSERT_TRUE(Start());
    check_ = std::make_unique<TEmailMessageCheckForm>(form_.get());
  }
  void TearDown() override {
    // The dialog was built on form_, so it goes before the base takes the main window down.
    check_.reset();
    core::CheckEmail = true;
    MainFormTest::TearDown();
  }

  // Found by object name, so renaming the control in the dialog makes this null and ReportText()
  // fails on it.
  QTextEdit* Report() const { return check_->findChild<QTextEdit*>("RichEdit1"); }
  std::string ReportText() const { return Report()->toPlainText().toStdString(); }

  std::unique_ptr<TEmailMessageCheckForm> check_;
};

TEST_F(EmailMessageCheckFormTest, WarningsAreReportedWithHeadingsInBoldAndTheTips) {
  // The expected warnings come from the filter check itself, called with the same sender and
  // message, so the test does not depend on their wording.
  const std::string warnings = core::CheckEmailForSpamFilters(
      "Bob", "bob@own.test", kCheckFormSpamSubject, kCheckFormSpamText, true);
  ASSERT_FALSE(warnings.empty());

  EXPECT_TRUE(check_->CheckMessage(core::Projects().front().get(), "Bob", "bob@own.test",
                                   kCheckFormSpamSubject, kCheckFormSpamText));
  const std::string report = ReportText();
  EXPECT_EQ(report.find("<b>"), std::string::npos) << "the tags became formatting";
  // rfind() with position 0 can match only at the start, so this tests that the report begins with
  // the heading.
  EXPECT_EQ(report.rfind("Email Filter Warnings\n\n", 0), 0u) << report;
  // toPlainText() separates lines with "\n", while the warnings use "\r\n"; unconverted, a text of
  // several lines would never be found.
  const std::string warningsAsShown = core::ReplaceText(warnings, "\r\n", "\n", true);
  EXPECT_NE(report.find(warningsAsShown), std::string::npos);
  EXPECT_NE(report.find("Golden Tips For A Successful Linking Campaign"), std::string::npos);
  EXPECT_NE(report.find("* Personalize every link request email message"), std::string::npos);
  EXPECT_TRUE(report.ends_with("cancel your web space and your Internet account."));

  QTextCursor heading(Report()->document());
  // charFormat() describes the character before the cursor, so position 2 looks at the second
  // letter of the heading.
  heading.setPosition(2);
  EXPECT_TRUE(heading.charFormat().font().bold());
  EXPECT_TRUE(heading.charFormat().font().underline());
  EXPECT_FALSE(Report()->textCursor().hasSelection());
}

TEST_F(EmailMessageCheckFormTest, AMessageWithoutWarningsIsCongratulated) {
  ASSERT_TRUE(core::CheckEmailForSpamFilters("Bob Own", "bob@own.test", "Your rose article",
                                             kCheckFormPersonalText, true)
                  .empty());
  // False means that there was nothing to warn about; the report then holds the congratulation.
  EXPECT_FALSE(check_->CheckMessage(core::Projects().front().get(), "Bob Own", "bob@own.test",
                                    "Your rose article", kCheckFormPersonalText));
  EXPECT_NE(ReportText().find("Congratulations! Your email message has no characteristics of a "
                              "spam email message."),
            std::string::npos);
}

TEST_F(EmailMessageCheckFormTest, AnEmptyMessageOrNoProjectIsAProgrammingError) {
  // An empty text and a missing project each raise an assertion failure instead of giving a
  // report.
  EXPECT_THROW(
      check_->CheckMessage(core::Projects().front().get(), "Bob", "bob@own.test", "Hi", ""),
      core::EAssertionFailed);
  EXPECT_THROW(check_->CheckMessage(nullptr, "Bob", "bob@own.test", "Hi", "Text"),
               core::EAssertionFailed);
}

TEST_F(EmailMessageCheckFormTest, EachButtonClosesWithItsResultAndClosingOtherwiseGivesZero) {
  const std::pair<const char*, int> buttons[] = {
      {"EditEmailMessageButton", TEmailMessageCheckForm::kResultEditMessage},
      {"EditMailTemplatesButton", TEmailMessageCheckForm::kResultEditTemplates},
      {"SendEmailMessageButton", TEmailMessageCheckForm::kResultSendUnchanged},
  };
  for (const auto& [name, result] : buttons) {
    // A new dialog for each button, so that a result code left by the previous click cannot make
    // the next check pass.
    TEmailMessageCheckForm check(form_.get());
    check.show();
    check.findChild<QPushButton*>(name)->click();
    EXPECT_EQ(check.GetResultCode(), result) << name;
    EXPECT_FALSE(check.isVisible()) << name;
  }
  TEmailMessageCheckForm closed(form_.get());
  EXPECT_EQ(closed.windowTitle(), "Email Message Check");
  EXPECT_TRUE(closed.findChild<QPushButton*>("EditEmailMessageButton")->isDefault());
  closed.show();
  // Closed without a button, the dialog must give kResultClosed, which callers can tell from the
  // three button results.
  closed.close();
  EXPECT_EQ(closed.GetResultCode(), TEmailMessageCheckForm::kResultClosed);
}

TEST_F(EmailMessageCheckFormTest, SwitchingTheCheckOffAndOnAgainSavesTheOptionEachTime) {
  auto* box = check_->findChild<QCheckBox*>("DoNotCheckAnymoreCheckBox");
  // The first click turns the check off, which tells the user how to get it back. Options.ini is
  // read straight afterwards, so the option must be saved by the click and not when the dialog
  // closes.
  box->click();
  EXPECT_FALSE(core::CheckEmail);
  ASSERT_EQ(boxes_.Boxes().size(), 1u);
  EXPECT_EQ(boxes_.Boxes()[0].text,
            "Your email messages will not be checked anymore.\n\nYou can check your email "
            "messages again by \nselecting this option in the Options dialog \n(select "
            "\"Options...\" from the Edit menu).");
  EXPECT_NE(ReadMainFormTestFile(DataFile("Options.ini")).find("CheckEmail=false"),
            std::string::npos);

  // The second click reverses the option and saves it again, but the number of message boxes must
  // stay at one.
  box->click();
  EXPECT_TRUE(core::CheckEmail);
  EXPECT_EQ(boxes_.Boxes().size(), 1u) << "no message when the check comes back";
  EXPECT_NE(ReadMainFormTestFile(DataFile("Options.ini")).find("CheckEmail=true"),
            std::string::npos);
}

}  // namespace
}  // namespace tuvaro::ui
