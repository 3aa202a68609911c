/*
 * Checks the email options dialog: the account fields, the mail templates and the test mail. The
 * fixture fills a project and four template lists, and Open() hands both to a new dialog through
 * Setup. Account edits stay in the dialog until OK copies them to the project, whereas adding,
 * renaming or removing a template changes the disk at once and the lists only with OK. Input boxes
 * are modal, so their answers are armed before the click that opens them. Test mails go to local
 * SMTP servers that record what they receive.
 */
#include "ui/dialogs/mail/email_options_form.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QTreeWidget>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/base/assertion.h"
#include "core/options/options.h"
#include "core/project/project.h"
#include "support/smtp_server.h"
#include "ui/mail_page_fixture.h"

namespace tuvaro::ui {
namespace {

// The dialog on a project of its own, with template lists standing in for the main window's.
class EmailOptionsFormTest : public MailPageTest {
 protected:
  void SetUp() override {
    MailPageTest::SetUp();
    // Values that differ from one another and from blank, so that a test can tell whether the
    // dialog showed, kept or cleared the right one. The draft and the start template are there for
    // OK to clear.
    project_.EmailSenderName = "Bob Own";
    project_.EmailSenderAddress = "bob@own-site.test";
    project_.EmailSMTPServer = "smtp.own-site.test";
    project_.EmailSMTPServerPort = 587;
    project_.EmailSMTPUserID = "bob";
    project_.EmailSMTPPassword = "s3cret";
    project_.LastMessageSubject = "draft subject";
    project_.LastMessageText = "draft text";
    project_.SendMailStartTemplate = "b.txt";
    SeedTemplate("b.txt", "Subject:Bee\r\nbee text");
    SeedTemplate("A.txt", "Subject:Ay\r\nay text");
    // The lists are read from the files just seeded and then sorted, which puts A.txt at index 0
    // and b.txt at index 1. Tests rely on this order.
    LoadMailTemplateFiles(TemplatesFolder(), mainLists_);
    SortMailTemplates(mainLists_);
  }
  void TearDown() override {
    // The dialog would otherwise live until the fixture's members are destroyed, which is after
    // the base's TearDown.
    dialog_.reset();
    MailPageTest::TearDown();
  }

  // Creates and shows the dialog as the e-mail page does.
  void Open(TEmailOptionsFocus focus = TEmailOptionsFocus::kYourName) {
    // A second call replaces the dialog, so a test may change the project and open it again. Setup
    // reads the project, so changes must be made before this call.
    dialog_ = std::make_unique<TEmailOptionsForm>(nullptr);
    ASSERT_TRUE(dialog_->Setup(&project_, focus, mainLists_));
    dialog_->show();
  }

  template <class T>
  T* Control(const char* name) const {
    // A wrong name or type is reported by name here, before the caller uses the null pointer.
    T* control = dialog_->findChild<T*>(name);
    EXPECT_NE(control, nullptr) << name;
    return control;
  }
  QLineEdit* Edit(const char* name) const { return Control<QLineEdit>(name); }
  // Looking the control up as QWidget lets one helper serve labels, edits and buttons alike.
  bool Enabled(const char* name) const { return Control<QWidget>(name)->isEnabled(); }

  QTreeWidget* TemplateList() const { return Control<QTreeWidget>("TemplateListView"); }
  std::vector<std::string> ListedTemplates() const {
    std::vector<std::string> names;
    for (int i = 0; i < TemplateList()->topLevelItemCount(); ++i) {
      names.push_back(TemplateList()->topLevelItem(i)->text(0).toStdString());
    }
    return names;
  }
  // Makes the named template current, as a click in the list would. With an unknown name the
  // selection stays as it was.
  void SelectTemplate(const char* name) {
    for (int i = 0; i < TemplateList()->topLevelItemCount(); ++i) {
      QTreeWidgetItem* item = TemplateList()->topLevelItem(i);
      if (item->text(0) == name) TemplateList()->setCurrentItem(item);
    }
  }

  // Answers the next input boxes with these texts in turn (null: Cancel).
  static void AnswerInputs(std::vector<const char*> answers) {
    // Ends the recursion: each handler arms the next with one answer fewer, until none is left.
    if (answers.empty()) return;
    // The answers are captured by value, because the handler runs later, when this call has
    // already returned.
    AnswerNextModal([answers](QWidget* modal) {
      auto* input = qobject_cast<QInputDialog*>(modal);
      ASSERT_NE(input, nullptr);
      const std::vector<const char*> rest(answers.begin() + 1, answers.end());
      // The next handler has to be armed before this box closes, since closing it may open the
      // next box immediately. With {"b", nullptr}, the handler for Cancel is waiting before "b" is
      // accepted.
      AnswerInputs(rest);
      if (answers.front() == nullptr) {
        input->reject();
      } else {
        input->setTextValue(answers.front());
        input->accept();
      }
    });
  }

  std::string TemplateFile(const char* name) const {
    return ReadMainFormTestFile(TemplatesFolder() + name);
  }

  core::TProject project_{"Options"};
  core::TStringList states_{false};
  core::TStringList files_{false};
  core::TStringList subjects_{false};
  core::TStringList texts_{false};
  // Holds pointers to the four lists above, in which one index stands for one template. The dialog
  // is declared after them and so is destroyed before them.
  TMailTemplateLists mainLists_{&states_, &files_, &subjects_, &texts_};
  std::unique_ptr<TEmailOptionsForm> dialog_;
};

TEST_F(EmailOptionsFormTest, ShowsTheAccountWithHiddenPasswordsAndTheTemplatesSorted) {
  Open();
  EXPECT_EQ(dialog_->windowTitle(), "Email Options");
  EXPECT_EQ(Edit("YourNameEdit")->text(), "Bob Own");
  EXPECT_EQ(Edit("SMTPServerPortEdit")->text(), "587");
  // SetUp sets no POP port, so 110 is the project's own default.
  EXPECT_EQ(Edit("POPServerPortEdit")->text(), "110");
  for (const char* password : {"SMTPPasswordEdit", "POPPasswordEdit"}) {
    EXPECT_EQ(Edit(password)->echoMode(), QLineEdit::Password) << password;
  }
  // displayText() is what the field draws, so this catches a password that is readable on the
  // screen even if the echo mode looks right.
  EXPECT_EQ(Edit("SMTPPasswordEdit")->displayText().toStdString().find("s3cret"),
            std::string::npos);
  EXPECT_EQ(ListedTemplates(), (std::vector<std::string>{"A.txt", "b.txt"}));
  // The first template in the list is selected, not the start template, which is b.txt.
  EXPECT_EQ(TemplateList()->selectedItems().first()->text(0), "A.txt");
  EXPECT_EQ(Edit("TemplateSubjectEdit")->text(), "Ay");
  EXPECT_TRUE(Control<QRadioButton>("StartWithThisTemplateRadioButton")->isChecked());
  EXPECT_EQ(Control<QComboBox>("StartTemplateComboBox")->currentText(), "b.txt");
  // The caption's words; its Alt letter is one the Help button and the page leave free.
  EXPECT_EQ(Control<QPushButton>("ChangeFontButton")->text().remove('&').toStdString(),
            "Change \"" + core::SendMailFontName + ", " + std::to_string(core::SendMailFontSize) +
                "\"...");
  EXPECT_EQ(Control<QTabWidget>("PageControl1")->currentIndex(), 0);
}

TEST_F(EmailOptionsFormTest, TheControlAskedForOpensItsPage) {
  // The focus argument chooses both the page and the control: for kAddTemplate the third page,
  // index 2, with the Add button focused.
  Open(TEmailOptionsFocus::kAddTemplate);
  EXPECT_EQ(Control<QTabWidget>("PageControl1")->currentIndex(), 2);
  EXPECT_EQ(dialog_->focusWidget(), Control<QWidget>("AddButton"));
  TEmailOptionsForm unprepared(nullptr);
  // The first of the four lists is null here; Setup must refuse an incomplete set with an
  // assertion failure.
  EXPECT_THROW(unprepared.Setup(&project_, TEmailOptionsFocus::kYourName,
                                {nullptr, &files_, &subjects_, &texts_}),
               core::EAssertionFailed);
}

// One state of the account fields and whether a test mail may then be sent. Empty strings are
// fields left blank.
struct TestMailEnablingCase {
  const char* name;
  const char* smtpServer;
  bool popLogin;
  const char* popServer;
  const char* popUser;
  const char* popPassword;
  bool enabled;
};

TEST_F(EmailOptionsFormTest, SendTestMailNeedsTheServersItWillUse) {
  Open();
  // The POP fields count only when a POP login is required: the first row leaves them blank and
  // the button is still enabled, while the last two rows each miss one field and disable it.
  const TestMailEnablingCase cases[] = {
      {"SMTP only", "smtp.test", false, "", "", "", true},
      {"no SMTP server", "", false, "", "", "", false},
      {"POP login complete", "smtp.test", true, "pop.test", "bob", "pw", true},
      {"POP login without password", "smtp.test", true, "pop.test", "bob", "", false},
      {"POP login without server", "smtp.test", true, "", "bob", "pw", false},
  };
  for (const auto& c : cases) {
    Edit("SMTPServerEdit")->setText(c.smtpServer);
    Control<QCheckBox>("SendingEmailsRequiresPOPLoginFirstCheckBox")->setChecked(c.popLogin);
    Edit("POPServerEdit")->setText(c.popServer);
    Edit("POPUserIDEdit")->setText(c.popUser);
    Edit("POPPasswordEdit")->setText(c.popPassword);
    EXPECT_EQ(Enabled("SendTestMailButton"), c.enabled) << c.name;
    // The POP controls follow the check box alone, whatever the other fields hold.
    EXPECT_EQ(Enabled("POPServerEdit"), c.popLogin) << c.name;
    EXPECT_EQ(Enabled("POPPasswordLabel"), c.popLogin) << c.name;
  }
  Control<QCheckBox>("WrapCheckBox")->setChecked(false);
  EXPECT_FALSE(Enabled("WrapEdit"));
  Control<QCheckBox>("WrapCheckBox")->setChecked(true);
  EXPECT_TRUE(Enabled("WrapEdit"));
}

TEST_F(EmailOptionsFormTest, OKWritesTheAccountLenientNumbersAndOnlyTheChangedTemplates) {
  Open();
  // Numbers are read leniently: "2525.6" rounds to 2526, "pop" gives 0, and "6x" gives 6 from its
  // leading digit.
  Edit("SMTPServerPortEdit")->setText("2525.6");
  Edit("POPServerPortEdit")->setText("pop");
  Control<QLineEdit>("WrapEdit")->setText("6x");
  // Starting with a blank message makes OK drop the stored draft and the start template, both of
  // which SetUp had filled.
  Control<QRadioButton>("StartWithBlankMessageRadioButton")->click();
  SelectTemplate("b.txt");
  Edit("TemplateSubjectEdit")->setText("Bee changed");
  // setText() emits textChanged but not textEdited, which Qt reserves for typing by the user. The
  // signal is emitted by hand so that the dialog sees an edit.
  emit Edit("TemplateSubjectEdit")->textEdited("Bee changed");
  // A file changed on disk meanwhile: OK must not write the template it did not change.
  WriteMainFormTestFile(TemplatesFolder() + "A.txt", "Subject:Ay\r\nchanged elsewhere");

  dialog_->OKBitBtnClick();
  EXPECT_EQ(project_.EmailSMTPServerPort, 2526);
  EXPECT_EQ(project_.EmailPOPServerPort, 0);
  EXPECT_EQ(project_.EmailWrapPosition, 6);
  // The password field was not touched, so OK must write back the real password and not its masked
  // form.
  EXPECT_EQ(project_.EmailSMTPPassword, "s3cret");
  EXPECT_EQ(project_.LastMessageSubject, "");
  EXPECT_EQ(project_.LastMessageText, "");
  EXPECT_EQ(project_.SendMailStartTemplate, "");
  EXPECT_EQ(TemplateFile("b.txt"), "Subject:Bee changed\r\nbee text");
  EXPECT_EQ(TemplateFile("A.txt"), "Subject:Ay\r\nchanged elsewhere");
  // OK also updates the main window's lists, through the pointers in mainLists_.
  EXPECT_EQ(subjects_.Items(), (std::vector<std::string>{"Ay", "Bee changed"}));
}

TEST_F(EmailOptionsFormTest, AddedTemplatesLoseUnsafeCharactersAndNeverReplaceAFile) {
  Open(TEmailOptionsFocus::kAddTemplate);
  // The colon and both slashes are dropped, the dots stay and ".txt" is added: "first:
  // contact/../letter" becomes "first contact..letter.txt", a single file name in the templates
  // folder.
  AnswerInputs({"first: contact/../letter"});
  dialog_->AddButtonClick();
  // A new template starts with no subject and no text, which is stored as one line break.
  EXPECT_EQ(TemplateFile("first contact..letter.txt"), "\r\n");
  EXPECT_EQ(ListedTemplates(),
            (std::vector<std::string>{"A.txt", "b.txt", "first contact..letter.txt"}));
  EXPECT_EQ(TemplateList()->selectedItems().first()->text(0), "first contact..letter.txt");

  // "b" becomes "b.txt", which exists, so the dialog explains this and asks again. The null answer
  // cancels that second box; without it the test would wait there.
  AnswerInputs({"b", nullptr});
  dialog_->AddButtonClick();
  ASSERT_EQ(boxes_.Boxes().size(), 1u);
  EXPECT_EQ(boxes_.Boxes()[0].text,
            "A template with the name \"b.txt\" already exists. Please enter another template "
            "name.");
  EXPECT_EQ(TemplateFile("b.txt"), "Subject:Bee\r\nbee text");
  EXPECT_EQ(ListedTemplates().size(), 3u);
}

TEST_F(EmailOptionsFormTest, RenameAndRemoveActOnDiskAtOnceButTheListsOnlyWithOK) {
  Open();
  SelectTemplate("b.txt");
  AnswerInputs({"b.txt", nullptr});  // the same name exists
  dialog_->RenameButtonClick();
  ASSERT_EQ(boxes_.Boxes().size(), 1u);
  // The extension is added here too, so "Bee" renames the file to "Bee.txt" with its contents
  // unchanged.
  AnswerInputs({"Bee"});
  dialog_->RenameButtonClick();
  EXPECT_FALSE(std::filesystem::exists(TemplatesFolder() + "b.txt"));
  EXPECT_EQ(TemplateFile("Bee.txt"), "Subject:Bee\r\nbee text");
  EXPECT_EQ(ListedTemplates(), (std::vector<std::string>{"A.txt", "Bee.txt"}));

  SelectTemplate("A.txt");
  // The removal asks first, and the recorder has to answer Yes for the file to be deleted.
  boxes_.SetAnswer(platform::kButtonYes);
  dialog_->RemoveButtonClick();
  EXPECT_EQ(boxes_.Boxes().back().text, "Do you really want to remove the template \"A.txt\"?");
  EXPECT_FALSE(std::filesystem::exists(TemplatesFolder() + "A.txt"));
  EXPECT_EQ(ListedTemplates(), (std::vector<std::string>{"Bee.txt"}));

  // Cancel cannot bring the files back: b.txt is renamed and A.txt deleted on disk, yet the main
  // window's lists still name both.
  dialog_->reject();
  EXPECT_EQ(files_.Items(), (std::vector<std::string>{"A.txt", "b.txt"}))
      << "Cancel leaves the main window's lists as they were";
}

TEST_F(EmailOptionsFormTest, ATestMailGoesThroughTheEditedUnsavedAccount) {
  testing::SmtpServer server;
  Open();
  // These edits change the dialog but not the project, which still names smtp.own-site.test. The
  // mail can reach the local server only if the dialog's own fields are used.
  Edit("SMTPServerEdit")->setText("127.0.0.1");
  Edit("SMTPServerPortEdit")->setText(QString::number(server.Port()));
  Edit("SMTPUserIDEdit")->clear();

  // Only one answer is armed, so a bad address must end the attempt with a message instead of
  // asking again.
  AnswerInputs({"not-an-address"});
  dialog_->SendTestMailButtonClick();
  ASSERT_EQ(boxes_.Boxes().size(), 1u);
  EXPECT_EQ(boxes_.Boxes()[0].text, "\"not-an-address\" is not a valid email address.");

  AnswerInputs({"tester@own-site.test"});
  dialog_->SendTestMailButtonClick();
  // The one box is still that of the rejected address; a failed delivery would have added a
  // second.
  EXPECT_EQ(boxes_.Boxes().size(), 1u) << "no failure";
  const auto mails = server.Messages();
  ASSERT_EQ(mails.size(), 1u);
  EXPECT_EQ(mails[0].recipients, std::vector<std::string>{"tester@own-site.test"});
  EXPECT_EQ(mails[0].decodedSubject, "TUVARO - Link Partner Manager Test Mail");
  EXPECT_EQ(mails[0].decodedText, "This is a test mail from TUVARO - Link Partner Manager.\n");
  // After sending, the progress text is gone and the pages can be used again.
  EXPECT_EQ(Control<QLabel>("TestMailLabel")->text(), "");
  EXPECT_TRUE(Control<QTabWidget>("PageControl1")->isEnabled());
  EXPECT_EQ(project_.EmailSMTPServer, "smtp.own-site.test") << "nothing saved";
}

// The account's TLS choices show as they are stored and OK stores what the user set.
TEST_F(EmailOptionsFormTest, ShowsAndWritesTheAccountsEncryptionChoices) {
  // Only one of the choices is switched on, so that a check box wired to the wrong option would
  // show.
  project_.EmailSMTPImplicitTLS = true;
  project_.EmailCertificateFile = "/home/bob/private-ca.pem";
  Open();
  EXPECT_TRUE(Control<QCheckBox>("SMTPImplicitTLSCheckBox")->isChecked());
  EXPECT_FALSE(Control<QCheckBox>("POPImplicitTLSCheckBox")->isChecked());
  EXPECT_FALSE(Control<QCheckBox>("AllowUnencryptedPasswordCheckBox")->isChecked());
  EXPECT_EQ(Edit("CertificateFileEdit")->text(), "/home/bob/private-ca.pem");

  // Each choice is set to the opposite of what was shown, so OK has to write all four fields to
  // pass.
  Control<QCheckBox>("SMTPImplicitTLSCheckBox")->setChecked(false);
  Control<QCheckBox>("POPImplicitTLSCheckBox")->setChecked(true);
  Control<QCheckBox>("AllowUnencryptedPasswordCheckBox")->setChecked(true);
  Edit("CertificateFileEdit")->clear();
  dialog_->OKBitBtnClick();

  EXPECT_FALSE(project_.EmailSMTPImplicitTLS);
  EXPECT_TRUE(project_.EmailPOPImplicitTLS);
  EXPECT_TRUE(project_.EmailAllowUnencryptedPassword);
  EXPECT_EQ(project_.EmailCertificateFile, "");
}

// The certificate chooser opens in the stored file's folder, or the nearest one left above it (a
// file stored in a home that no longer exists), and at home with nothing stored: never in the
// working directory.
TEST_F(EmailOptionsFormTest, TheCertificateChooserStartsInTheStoredFoldersNearestOrAtHome) {
  const std::string data = DataFile("");
  // The folder is compared with absolutePath(), which has no trailing slash, hence chopped(1). The
  // "gone" folder does not exist, so its parent is expected. In the third case nothing but the
  // root is left above the file, and the home folder is expected instead.
  const struct {
    std::string stored;
    QString folder;
  } cases[] = {
      {data + "private-ca.pem", QString::fromStdString(data).chopped(1)},
      {data + "gone/private-ca.pem", QString::fromStdString(data).chopped(1)},
      {"/no-such-home-68/bob/private-ca.pem", QDir::homePath()},
      {"", QDir::homePath()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.stored);
    project_.EmailCertificateFile = c.stored;
    Open();
    QString folder;
    // Armed before the click, because the chooser is modal and click() returns only after it has
    // closed. By then the handler has filled the local variable that it captured by reference.
    AnswerNextModal([&folder](QWidget* modal) {
      auto* chooser = qobject_cast<QFileDialog*>(modal);
      ASSERT_NE(chooser, nullptr);
      folder = chooser->directory().absolutePath();
      chooser->reject();
    });
    Control<QPushButton>("SelectCertificateFileButton")->click();
    EXPECT_EQ(folder, c.folder);
    // Cancelling the chooser must leave the stored path in the field, even when that file does not
    // exist.
    EXPECT_EQ(Edit("CertificateFileEdit")->text().toStdString(), c.stored);
  }
}

// A test mail obeys the account's encryption choices as edited: no password to a server without
// TLS unless allowed, and the named certificate file lets a private server prove itself.
TEST_F(EmailOptionsFormTest, ATestMailSendsThePasswordOnlyAsTheEditedAccountAllows) {
  // Both servers offer LOGIN, but only the second can switch to TLS, so the account's settings
  // decide whether a password may be sent.
  testing::SmtpServer plain({.authMechanisms = {"LOGIN"}});
  testing::SmtpServer secured({.authMechanisms = {"LOGIN"}, .startTls = true});
  Open();
  Edit("SMTPServerEdit")->setText("127.0.0.1");
  Edit("SMTPUserIDEdit")->setText("tester");
  Edit("SMTPPasswordEdit")->setText("secret");
  // Changes only the port, so the other edits carry over from one mail to the next.
  const auto sendTestMail = [&](const testing::SmtpServer& server) {
    Edit("SMTPServerPortEdit")->setText(QString::number(server.Port()));
    AnswerInputs({"tester@own-site.test"});
    dialog_->SendTestMailButtonClick();
  };

  sendTestMail(plain);
  ASSERT_EQ(boxes_.Boxes().size(), 1u);
  EXPECT_NE(boxes_.Boxes()[0].text.find("SMTP server \"127.0.0.1\""), std::string::npos);
  // The failure must come before the login: the server has seen no attempt, so the password never
  // left the program.
  EXPECT_TRUE(plain.AuthAttempts().empty());

  // The server's certificate comes from its own authority, so the connection can be verified only
  // with this file named in the account.
  Edit("CertificateFileEdit")->setText(QString::fromStdString(secured.CaFile()));
  sendTestMail(secured);
  EXPECT_EQ(boxes_.Boxes().size(), 1u) << "no failure";
  ASSERT_EQ(secured.Messages().size(), 1u);
  EXPECT_TRUE(secured.Messages()[0].tls);

  // The same server that was refused above now gets the login, without TLS, because the edited
  // account permits it.
  Control<QCheckBox>("AllowUnencryptedPasswordCheckBox")->setChecked(true);
  sendTestMail(plain);
  EXPECT_EQ(boxes_.Boxes().size(), 1u) << "no failure";
  ASSERT_EQ(plain.AuthAttempts().size(), 1u);
  EXPECT_FALSE(plain.AuthAttempts()[0].tls);
}

}  // namespace
}  // namespace tuvaro::ui
