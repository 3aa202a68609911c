/*
 * Runs the mail page against a seeded partner table and a local SMTP server, and checks what it
 * shows, what it refuses and what it writes back. A test focuses a partner, which fills the
 * recipient fields, then overwrites them with Compose and sends. The outcome is read from three
 * places: the recorded message boxes, the server's messages and the partner's record. The list's
 * current record is shared by the page and the fixture's helpers, so the order of calls matters.
 */
#include "ui/main_window/pages/mail_page.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QTextEdit>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/base/constants.h"
#include "core/options/options.h"
#include "core/project/project.h"
#include "dataset/data_source.h"
#include "dataset/dataset.h"
#include "dataset/field.h"
#include "support/smtp_server.h"
#include "ui/find_child.h"
#include "ui/main_form_fixture.h"
#include "ui/main_window/session.h"
#include "ui/partners/partner_list.h"

namespace tuvaro::ui {
namespace {

// Ann is given a contact and an email history in SetUp; Bob stays as seeded and serves as the
// contrast.
constexpr char kAnnURL[] = "http://www.ann.test/";
constexpr char kBobURL[] = "http://www.bob.test/";

// The mail page on its own, without the main window: a partner list over a seeded table and a
// project whose mail account is a real SMTP server on 127.0.0.1.
class MailPageOnItsOwnTest : public MainFormTest {
 protected:
  void SetUp() override {
    MainFormTest::SetUp();
    SeedPartners("My Site", {kAnnURL, kBobURL});
    project_.DatabaseFileName = core::DatabaseFileNameFor("My Site");
    project_.EmailSenderName = "Own Site";
    project_.EmailSenderAddress = "me@own-site.test";
    project_.EmailSMTPServer = "127.0.0.1";
    project_.EmailSMTPServerPort = server_.Port();
    // With the copy switched off, one send must arrive as exactly one message, which the sending
    // test counts.
    project_.SendEmailCopyToYourself = false;
    list_ = std::make_unique<TPartnerList>(nullptr);
    ASSERT_TRUE(list_->ConnectTo(DataFile(project_.DatabaseFileName)));
    list_->OpenListTable();
    SetFields(kAnnURL, {{"SelectedContactName", "Ann Rose"},
                        {"SelectedContactEmail", "ann@ann.test"},
                        {"EmailHistory", "Date: an earlier request"}});
    session_.SetCurrentProject(&project_);
    page_ = std::make_unique<TMailPage>(*list_, session_);
    page_->FillMailPagePickLists();
    // This flag is global and outlives the fixture, so TearDown sets it to true again for the
    // tests that follow.
    core::CheckEmail = false;
  }

  void TearDown() override {
    core::CheckEmail = true;
    page_.reset();
    list_.reset();
    MainFormTest::TearDown();
  }

  // Moves the list to the partner and leaves it there. The values are written between Edit and
  // Post, so they are stored as one change to the record.
  void SetFields(const char* url, const std::vector<std::pair<const char*, std::string>>& values) {
    list_->LocatePartner(url);
    dataset::TDataSet& record = *list_->ListDataSource()->DataSet();
    record.Edit();
    for (const auto& [name, value] : values) record.FieldByName(name).SetAsString(value);
    record.Post();
  }

  // The grid's focus moves to the partner at `url`.
  void Focus(const char* url) {
    // Moving the list comes first, because the page reads whichever partner is then current; the
    // tests make the second call themselves, with no main window to do it.
    list_->LocatePartner(url);
    page_->FollowFocusedPartner();
  }

  // Reading moves the list's current record too, without telling the page. Call Focus again before
  // any further step that depends on the focused partner.
  std::string Field(const char* url, const char* name) {
    list_->LocatePartner(url);
    return list_->ListDataSource()->DataSet()->FieldByName(name).AsString();
  }

  // Has to follow Focus, which fills in the partner's own address and would replace the one typed
  // here.
  void Compose(const std::string& address) {
    FindChild<QComboBox>(*page_, "RecipientEmailComboBox")
        ->setEditText(QString::fromStdString(address));
    FindChild<QLineEdit>(*page_, "SubjectEdit")->setText("About your roses");
    FindChild<QTextEdit>(*page_, "MessageRichEdit")->setPlainText("Dear Ann,\nshall we link?");
  }

  testing::SmtpServer server_;
  core::TProject project_{"My Site"};
  TSession session_;
  std::unique_ptr<TPartnerList> list_;
  std::unique_ptr<TMailPage> page_;
};

TEST_F(MailPageOnItsOwnTest, TheRecipientAndHistoryFollowTheFocusedPartner) {
  Focus(kAnnURL);
  EXPECT_EQ(FindChild<QComboBox>(*page_, "RecipientNameComboBox")->currentText(), "Ann Rose");
  EXPECT_EQ(FindChild<QComboBox>(*page_, "RecipientEmailComboBox")->currentText(), "ann@ann.test");
  // The dots appear for a partner with stored history; Bob's label below lacks them.
  EXPECT_EQ(FindChild<QLabel>(*page_, "EmailHistoryLabel")->text(), "Email &history...:");
  EXPECT_EQ(FindChild<QComboBox>(*page_, "StatusComboBox")->currentText().toStdString(),
            core::kStatusWaitingForAnswer)
      << "an undecided partner is waiting for an answer once asked";

  Focus(kBobURL);
  EXPECT_NE(FindChild<QComboBox>(*page_, "RecipientNameComboBox")->currentText(), "Ann Rose");
  EXPECT_NE(FindChild<QComboBox>(*page_, "RecipientEmailComboBox")->currentText(), "ann@ann.test")
      << "another partner's recipient must not be offered for this one";
  EXPECT_EQ(FindChild<QLabel>(*page_, "EmailHistoryLabel")->text(), "Email &history:");

  // Without a project the page still follows the focus and shows Ann's address, but sending
  // returns without a message box.
  session_.SetCurrentProject(nullptr);
  Focus(kAnnURL);
  EXPECT_EQ(FindChild<QComboBox>(*page_, "RecipientEmailComboBox")->currentText(), "ann@ann.test");
  page_->MSendEmailMessage();
  EXPECT_TRUE(boxes_.Boxes().empty()) << "without a project nothing is sent or asked";
}

TEST_F(MailPageOnItsOwnTest, SendingRefusesAMissingOrInvalidRecipientAndChangesNothing) {
  // Three blanks count as an invalid address, not as a missing one, so they get the second
  // message.
  const struct {
    const char* address;
    const char* message;
  } cases[] = {
      {"", "You must enter the recipient's email address."},
      {"   ", "You must enter a valid recipient email address."},
      {"ann-at-ann.test", "You must enter a valid recipient email address."},
  };
  for (const auto& each : cases) {
    SCOPED_TRACE(each.address);
    // Boxes pile up over the loop, so each pass compares with its own starting count: if the first
    // starts at 0, the third goes from 2 to 3.
    const std::size_t told = boxes_.Boxes().size();
    Focus(kAnnURL);
    Compose(each.address);
    page_->MSendEmailMessage();
    ASSERT_EQ(boxes_.Boxes().size(), told + 1);
    EXPECT_EQ(boxes_.Boxes().back().text, each.message);
  }
  // Checked once after the loop, so this covers all three refusals: nothing reached the server,
  // and Ann's date and status are as they were.
  EXPECT_TRUE(server_.Messages().empty());
  EXPECT_EQ(Field(kAnnURL, "LastEmailDate"), "00000000000000");
  EXPECT_EQ(Field(kAnnURL, "Status"), core::kStatusUndecided);
}

TEST_F(MailPageOnItsOwnTest, ASentRequestGoesOutOverSmtpAndIsWrittenIntoTheFocusedPartner) {
  // Visiting Bob first shows that the send goes by the latest focus; Bob's date is checked at the
  // end for that reason.
  Focus(kBobURL);
  Focus(kAnnURL);
  Compose("ann@ann.test");
  page_->MSendEmailMessage();
  EXPECT_TRUE(boxes_.Boxes().empty());
  const auto mails = server_.Messages();
  ASSERT_EQ(mails.size(), 1u);
  EXPECT_EQ(mails[0].recipients, std::vector<std::string>{"ann@ann.test"});
  EXPECT_EQ(mails[0].decodedSubject, "About your roses");

  EXPECT_NE(Field(kAnnURL, "LastEmailDate"), "00000000000000");
  EXPECT_EQ(Field(kAnnURL, "Status"), core::kStatusWaitingForAnswer);
  // The new entry goes in front of the older history, so the earlier text must still close the
  // field.
  EXPECT_TRUE(Field(kAnnURL, "EmailHistory").ends_with("Date: an earlier request"));
  EXPECT_EQ(Field(kBobURL, "LastEmailDate"), "00000000000000") << "only the focused partner";
}

}  // namespace
}  // namespace tuvaro::ui
