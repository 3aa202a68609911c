// The composer of the e-mail page: templates, variables, recipient and status boxes, validation.

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QInputDialog>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTextCursor>
#include <QTextEdit>
#include <QTreeWidget>
#include <filesystem>
#include <string>
#include <vector>

#include "core/options/options.h"
#include "core/qt/main_form_registry.h"
#include "ui/dialogs/mail/email_options_form.h"
#include "ui/mail_page_fixture.h"
#include "ui/main_window/pages/mail_page.h"
#include "ui/mnemonic_checks.h"

namespace tuvaro::ui {
namespace {

// Returns the rows in the order shown, so comparing the result checks the sorting as well as the
// contents. It does not touch the current row, which has a meaning of its own in these boxes.
std::vector<std::string> ComposerPickItems(QComboBox* combo) {
  std::vector<std::string> items;
  for (int i = 0; i < combo->count(); ++i) items.push_back(combo->itemText(i).toStdString());
  return items;
}

using MailComposerTest = MailPageTest;

// Three of the six entries are offered. The file c.txt is listed although it has no subject line;
// an empty file, another extension and a folder are left out.
TEST_F(MailComposerTest, TemplatesLoadSortedWithoutRegardToCaseAndSkipWhatIsNoTemplate) {
  SeedTemplate("b.txt", "Subject:B\r\nbee");
  SeedTemplate("A.txt", "Subject:A\r\nay");
  SeedTemplate("c.txt", "no subject line");
  SeedTemplate("empty.txt", "");
  SeedTemplate("notes.doc", "Subject:x\r\ny");
  // A folder whose name ends in .txt shows that the extension alone does not make a template.
  std::filesystem::create_directories(TemplatesFolder() + "folder.txt");
  StartWithMailProject();

  EXPECT_EQ(ComposerPickItems(Combo("ReplaceMessageWithTemplatePickEdit")),
            (std::vector<std::string>{"A.txt", "b.txt", "c.txt"}));
  Pick("ReplaceMessageWithTemplatePickEdit", "c.txt");
  EXPECT_EQ(Subject()->text(), "No subject");
  EXPECT_EQ(Message()->toPlainText(), "no subject line");
  EXPECT_EQ(Combo("ReplaceMessageWithTemplatePickEdit")->currentIndex(), -1)
      << "the same template can be picked again";
}

// At the width the window first opens with on a 1024 x 768 screen (886 pixels), a long found
// address and its note show whole.
TEST_F(MailComposerTest, ALongRecipientAddressAndItsNoteShowWholeAtTheStartWidth) {
  StartWithMailProject();
  const std::string address = "info@site104029-238.example";
  // The same address is stored as the partner's contact and typed below; that match is what brings
  // up the longer note checked further down.
  SetPartnerFields({{"Domain", "site104029-238.example"}, {"Contact", address}});
  TypeInto("RecipientEmailComboBox", address);
  const core::TWindowSize start = core::DefaultMainWindowSize(
      1024, 768, core::kMainFormMinimumWidth, core::kMainFormMinimumHeight);
  // The checks below mean something only at this width, so the test stops here if the default size
  // ever changes.
  ASSERT_EQ(start.width, 886);
  form_->resize(start.width, start.height);
  form_->show();
  // Controls on a page that is not shown may not have their final sizes yet, so the page is
  // brought to the front and events are run before anything is measured.
  Find<QTabWidget>("PageControl1")->setCurrentIndex(kSendEmailPage);
  QCoreApplication::processEvents();
  QComboBox* box = Combo("RecipientEmailComboBox");
  ASSERT_EQ(box->currentText().toStdString(), address);
  EXPECT_GE(box->width(), WholeTextWidth(*box)) << "the address is cut off";
  auto* note = Find<QLabel>("RecipientEmailStatusLabel");
  EXPECT_EQ(note->text(), "(email was on recipient's site)");
  const QWidget& page = *Find<QTabWidget>("PageControl1")->widget(kSendEmailPage);
  // Both helpers return the offending controls, so a failure prints which texts are cut off or
  // overlap instead of a bare false.
  EXPECT_EQ(CutOffShownTexts(page), std::vector<std::string>());
  EXPECT_EQ(OverlappingControls(page), std::vector<std::string>());
}

TEST_F(MailComposerTest, AMissingTemplatesFolderLeavesThePickListEmpty) {
  StartWithMailProject();
  // Only the template list depends on the folder. The variables and the statuses must be there in
  // full without it; a new variable or status changes the counts below.
  EXPECT_EQ(Combo("ReplaceMessageWithTemplatePickEdit")->count(), 0);
  EXPECT_EQ(Combo("InsertVariablePickEdit")->count(), 18);
  EXPECT_EQ(Combo("StatusComboBox")->count(), 17);
}

TEST_F(MailComposerTest, APickedTemplateHasItsVariablesFilledFromTheFocusedPartner) {
  // The variable in the subject is in capitals and is still filled, so names are matched without
  // regard to case. Unlike a file name variable, the date has no text to fall back on here and
  // leaves nothing before the full stop.
  SeedTemplate("Request.txt",
               "Subject:Link for <<RECIPIENT-SITE-TITLE>>\r\n"
               "Dear <<recipient-name>>,\r\nI saw <<recipient-URL>> (<<recipient-domain>>) in "
               "<<recipient-category-file-name>>/<<recipient-sub-category-file-name>>.\r\n"
               "Last mail: <<date-of-last-email-to-recipient-short>>.");
  StartWithMailProject();
  // The name has to be entered before the template is picked, because the variables are filled at
  // the moment of picking.
  TypeInto("RecipientNameComboBox", "Ann Partner");

  Pick("ReplaceMessageWithTemplatePickEdit", "Request.txt");
  EXPECT_EQ(Subject()->text(), "Link for Partner Roses");
  // No link-page template is selected, so the page names are the category texts; a partner
  // never mailed has no date.
  EXPECT_EQ(Message()->toPlainText().toStdString(),
            "Dear Ann Partner,\nI saw www.partner.test (partner.test) in Gardens/Roses.\n"
            "Last mail: .");
}

TEST_F(MailComposerTest, TheStartTemplateHasItsVariablesFilledForEachFocusedPartner) {
  SeedTemplate("Start.txt",
               "Subject:Link for <<recipient-site-title>>\r\n"
               "Dear <<recipient-name>>,\r\nI saw <<recipient-URL>>.");
  // The start template is named in the project before the window opens, so no pick from the list
  // is involved in this test.
  StartWithMailProject(
      25, [](core::TProject& project) { project.SendMailStartTemplate = "Start.txt"; });
  // Filling the page for the focused partner is what loads the start template. No name has been
  // entered, so the greeting comes out as "Webmaster".
  form_->findChild<TMailPage*>()->FollowFocusedPartner();
  EXPECT_EQ(Subject()->text(), "Link for Partner Roses");
  EXPECT_EQ(Message()->toPlainText().toStdString(), "Dear Webmaster,\nI saw www.partner.test.");
}

TEST_F(MailComposerTest, PageFileNamesFollowTheSelectedLinkDirectoryTemplate) {
  std::filesystem::create_directories(DataFile("Link Directory Templates"));
  // The template file has no extension of its own. The page names end in .html because its
  // File-Name tag names partners.html.
  WriteMainFormTestFile(DataFile("Link Directory Templates/Plain"),
                        "[T-File-Name:partners.html]<html>[T-Categories]</html>");
  StartWithMailProject();
  // The "&" and the apostrophe do not reach the file names: "Arts & Crafts" gives Arts-Crafts and
  // "Kids' Toys" gives Kids-Toys. The sub category page joins the two with a hyphen.
  SetPartnerFields(
      {{"LinksPageCategory", "Arts & Crafts"}, {"LinksPageSubCategory", "Kids' Toys"}});
  Find<QTabWidget>("PageControl1")
      ->setCurrentIndex(kCreateLinkPagesPage);  // refills the template list
  auto* templates = Find<QTreeWidget>("TemplateListView");
  ASSERT_EQ(templates->topLevelItemCount(), 1);
  // The names follow the row selected in the list, so the template has to be selected before the
  // variables are entered.
  templates->setCurrentItem(templates->topLevelItem(0));

  Subject()->setText("<<recipient-category-file-name>>");
  Message()->setFocus();
  // The message must have the focus and get its text typed, since the replacement is expected to
  // happen during typing without any further command.
  TypeIntoMessage("<<recipient-sub-category-file-name>>");
  EXPECT_EQ(Subject()->text(), "Arts-Crafts.html");
  EXPECT_EQ(Message()->toPlainText(), "Arts-Crafts-Kids-Toys.html");
}

TEST_F(MailComposerTest, AVariableTypedIntoTheMessageIsReplacedWhenItsLastBracketIsTyped) {
  StartWithMailProject();
  Message()->setFocus();
  // With a single closing bracket the variable is not complete, so the text must stay exactly as
  // typed.
  TypeIntoMessage("See <<recipient-domain>");
  EXPECT_EQ(Message()->toPlainText(), "See <<recipient-domain>");
  // The first character here completes the variable, and the rest is typed after the replacement.
  // It has to land behind the value, which is shorter than the variable, so the cursor must have
  // moved along with the text.
  TypeIntoMessage(">, thanks");
  EXPECT_EQ(Message()->toPlainText(), "See partner.test, thanks");
  EXPECT_EQ(Message()->textCursor().position(), Message()->toPlainText().size())
      << "typing goes on where it was";
}

TEST_F(MailComposerTest, AValueThatHoldsAVariableIsReplacedOnceAndDoesNotLoop) {
  StartWithMailProject();
  // The title contains its own variable. Replacing again in the text just inserted would find the
  // variable anew every time and never end; one pass leaves "<<recipient-site-title>> and more".
  SetPartnerFields({{"Title", "<<recipient-site-title>> and more"}});
  Message()->setFocus();
  TypeIntoMessage("<<recipient-site-title>>");
  EXPECT_EQ(Message()->toPlainText(), "<<recipient-site-title>> and more");
}

// The row as it reads in the variable box, and the text that picking it must put into the message.
struct InsertedValueCase {
  const char* label;
  const char* inserted;
};

TEST_F(MailComposerTest, InsertVariableTypesTheValueOfEachLabel) {
  StartWithMailProject();
  // The empty link page address makes "recipient URL" fall back to the site's own address. The
  // Domain field is left alone, which is why "recipient domain" still gives partner.test.
  SetPartnerFields({{"URL", "http://www.example.co.uk/"}, {"LinksPageLink", ""}});
  // The name after the address: a new address also sets the name made from it.
  TypeInto("RecipientEmailComboBox", "ann@example.co.uk");
  TypeInto("RecipientNameComboBox", "Ann Mary Partner");
  // The full name is split at its last blank: "Ann Mary Partner" gives the first name "Ann Mary"
  // and the last name "Partner". Without its top level domain example.co.uk becomes "example", so
  // both parts of co.uk are dropped.
  const InsertedValueCase cases[] = {
      {"recipient category", "Gardens"},
      {"recipient category file name", "Gardens"},
      {"recipient domain", "partner.test"},
      {"recipient domain without top level domain", "example"},
      {"recipient email address", "ann@example.co.uk"},
      {"recipient first name", "Ann Mary"},
      {"recipient full name", "Ann Mary Partner"},
      {"recipient last name", "Partner"},
      {"recipient sub category file name", "Roses"},
      {"recipient URL", "http://www.example.co.uk/"},
      {"your company/organization name", "Own Gardens Ltd"},
      {"your domain", "own-site.test"},
      {"your email address", "bob@own-site.test"},
      {"your first name", "Bob"},
      {"your last name", "Own"},
      {"your URL", "http://www.own-site.test/"},
  };
  for (const auto& c : cases) {
    // Starting from an empty message, the text afterwards is the inserted value and nothing else.
    Message()->clear();
    Pick("InsertVariablePickEdit", c.label);
    EXPECT_EQ(Message()->toPlainText().toStdString(), c.inserted) << c.label;
    // The box goes back to no selection, so the same variable can be picked twice in a row.
    EXPECT_EQ(Combo("InsertVariablePickEdit")->currentIndex(), -1);
  }
  // Once the partner has a link page address, "recipient URL" gives that address instead of the
  // site's.
  SetPartnerFields({{"LinksPageLink", "http://www.example.co.uk/links.htm"}});
  Message()->clear();
  Pick("InsertVariablePickEdit", "recipient URL");
  EXPECT_EQ(Message()->toPlainText(), "http://www.example.co.uk/links.htm");
}

TEST_F(MailComposerTest, AnInsertedValueReplacesTheSelectionAndKeepsItsTrailingBlank) {
  StartWithMailProject();
  Message()->setPlainText("Hello NAME here");
  QTextCursor cursor = Message()->textCursor();
  // "Hello " takes up positions 0 to 5, so 6 to 11 selects the four letters and the blank behind
  // them. The blank must survive the replacement, or the result would read "partner.testhere".
  cursor.setPosition(6);
  cursor.setPosition(11, QTextCursor::KeepAnchor);  // "NAME "
  Message()->setTextCursor(cursor);
  Pick("InsertVariablePickEdit", "recipient domain");
  EXPECT_EQ(Message()->toPlainText(), "Hello partner.test here");
}

TEST_F(MailComposerTest, APastedMailtoLinkLeavesTheAddressAndGivesTheSubject) {
  StartWithMailProject();
  // The box keeps only the address between "mailto:" and the question mark. The subject is taken
  // over as written, with %20 left undecoded, and the cc part shows up in neither field.
  TypeInto("RecipientEmailComboBox", "mailto:ann@partner.test?subject=Your%20roses&cc=x@y.test");
  EXPECT_EQ(Combo("RecipientEmailComboBox")->currentText(), "ann@partner.test");
  EXPECT_EQ(Subject()->text(), "Your%20roses");
  // The cleaned address, not the pasted link, is what must be stored in the partner's record.
  EXPECT_EQ(Field("SelectedContactEmail"), "ann@partner.test");
  EXPECT_EQ(Find<QLabel>("RecipientEmailStatusLabel")->text(), "(email is unverified)");

  TypeInto("RecipientNameComboBox", "Ann");
  EXPECT_EQ(Field("SelectedContactName"), "Ann");
}

// Key by key, as the user types: every key is a change of its own.
TEST_F(MailComposerTest, TheNameBoxFollowsTheAddressUntilTheUserTypesAName) {
  StartWithMailProject();
  // Sends one key press per character. The key code is 0 because a line edit takes the characters
  // to insert from the text of the event. Clearing the box first is a change as well, as when a
  // user empties it before typing.
  const auto typeKeys = [this](const char* comboName, const std::string& text) {
    QLineEdit* edit = Combo(comboName)->lineEdit();
    edit->clear();
    for (const QChar c : QString::fromStdString(text)) {
      QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
      QApplication::sendEvent(edit, &press);
    }
  };
  // The name is made from the part before the @: "jane.doe" is split at the dot and capitalised to
  // "Jane Doe".
  typeKeys("RecipientEmailComboBox", "jane.doe@partner.test");
  EXPECT_EQ(Combo("RecipientNameComboBox")->currentText(), "Jane Doe");

  typeKeys("RecipientNameComboBox", "Ann Partner");
  // "Ann Partner" was typed by hand, so a new address may no longer change the name, neither in
  // the box nor in the record.
  typeKeys("RecipientEmailComboBox", "ann@partner.test");
  EXPECT_EQ(Combo("RecipientNameComboBox")->currentText(), "Ann Partner");
  EXPECT_EQ(Field("SelectedContactName"), "Ann Partner");
  EXPECT_EQ(Field("SelectedContactEmail"), "ann@partner.test");

  // Filled anew from the record: a stored name is the user's choice too; without one the name
  // follows the address again.
  auto* page = form_->findChild<TMailPage*>();
  page->FollowFocusedPartner();
  typeKeys("RecipientEmailComboBox", "bo.k@partner.test");
  EXPECT_EQ(Combo("RecipientNameComboBox")->currentText(), "Ann Partner");
  // Clearing the stored name alone does not change the page; the call below has to fill it from
  // the record again.
  SetPartnerFields({{"SelectedContactName", ""}});
  page->FollowFocusedPartner();
  typeKeys("RecipientEmailComboBox", "bo.k@partner.test");
  // A part of a single letter is taken as an initial and gets a full stop, so "bo.k" gives "Bo
  // K.".
  EXPECT_EQ(Combo("RecipientNameComboBox")->currentText(), "Bo K.");
}

TEST_F(MailComposerTest, TheRecipientRowShowsItsAddressAndNoteWholeOnA1024PixelScreen) {
  StartWithMailProject();
  const std::string address = "webmaster.relations@www.rose-growers.org";
  // The stored contact has blanks around it and must still match the address, otherwise the note
  // checked below would be a different one.
  SetPartnerFields({{"SelectedContactEmail", address}, {"Contact", " " + address + " "}});
  form_->setGeometry(0, 0, 1024, 768);
  form_->show();
  Find<QTabWidget>("PageControl1")->setCurrentIndex(kSendEmailPage);
  form_->findChild<TMailPage*>()->FollowFocusedPartner();
  QApplication::processEvents();

  EXPECT_EQ(Find<QLabel>("RecipientEmailStatusLabel")->text(), "(email was on recipient's site)");
  QLineEdit* edit = Combo("RecipientEmailComboBox")->lineEdit();
  EXPECT_EQ(edit->text().toStdString(), address);
  // Measures the text in the font the box really uses and asks for four pixels to spare, so the
  // last character is not flush with the edge.
  EXPECT_GE(edit->width(), edit->fontMetrics().horizontalAdvance(edit->text()) + 4)
      << "the address is cut off";
  EXPECT_EQ(CutOffShownTexts(*form_->findChild<TMailPage*>()), std::vector<std::string>());
}

TEST_F(MailComposerTest, TheSeparatorRowOfTheStatusBoxMeansUndecided) {
  StartWithMailProject();
  QComboBox* status = Combo("StatusComboBox");
  // Row 1 is the empty separator. Setting it from code does not emit activated, which Qt sends
  // only for a choice by the user, so the test emits the signal itself.
  status->setCurrentIndex(1);
  ASSERT_TRUE(status->currentText().isEmpty());
  emit status->activated(1);
  EXPECT_EQ(status->currentText().toStdString(), core::kStatusUndecided);
}

// One way to make a complete page unfit for sending, with the message, the focus and the selection
// that must follow. The name only labels failures.
struct ValidationCase {
  const char* name;
  std::function<void(MailComposerTest&)> spoil;
  const char* message;
  const char* focused;   // the control that gets the focus
  const char* selected;  // the text selected in it, or null
};

TEST_F(MailComposerTest, ValidationRefusesTheFirstFaultWithItsMessageAndFocus) {
  StartWithMailProject();
  // Each case breaks one thing. Where a variable or bracketed word is left over, the selection
  // ends at its own closing bracket: in "For <<your-name>> now >>" the stray one at the end is not
  // included. The marker is refused in capitals too, though the message spells it "~Name:".
  const ValidationCase cases[] = {
      {"no recipient", [](auto& t) { t.TypeInto("RecipientEmailComboBox", ""); },
       "You must enter the recipient's email address.", "RecipientEmailComboBox", nullptr},
      {"bad recipient", [](auto& t) { t.TypeInto("RecipientEmailComboBox", "ann@partner"); },
       "You must enter a valid recipient email address.", "RecipientEmailComboBox", nullptr},
      {"bad second recipient",
       [](auto& t) { t.TypeInto("RecipientEmailComboBox", "ann@partner.test, bob@partner"); },
       "You must enter a valid recipient email address.", "RecipientEmailComboBox", nullptr},
      {"envelope parameter",
       [](auto& t) { t.TypeInto("RecipientEmailComboBox", "ann@partner.test> NOTIFY=SUCCESS"); },
       "The recipient address \"ann@partner.test> NOTIFY=SUCCESS\" cannot be used, because an "
       "email address cannot contain \">\". Separate several addresses with commas.",
       "RecipientEmailComboBox", nullptr},
      {"no subject", [](auto& t) { t.Subject()->clear(); },
       "You must enter a subject for the email message.", "SubjectEdit", nullptr},
      {"subject variable", [](auto& t) { t.Subject()->setText("For <<your-name>> now >>"); },
       "You must replace the text \"<<your-name>>\" in the subject.", "SubjectEdit",
       "<<your-name>>"},
      {"subject brackets", [](auto& t) { t.Subject()->setText("For [name] now ]"); },
       "You must replace the text \"[name]\" in the subject.", "SubjectEdit", "[name]"},
      {"no message", [](auto& t) { t.Message()->clear(); }, "You must enter the email message.",
       "MessageRichEdit", nullptr},
      {"name marker", [](auto& t) { t.Message()->setPlainText("Hi ~NAME: Ann"); },
       "For technical reasons, you may not use \"~Name:\" in the email message.", "MessageRichEdit",
       nullptr},
      {"message variable", [](auto& t) { t.Message()->setPlainText("Dear\n<<name>>, hi"); },
       "You must replace the text \"<<name>>\" in the email message.", "MessageRichEdit",
       "<<name>>"},
      {"undecided", [](auto& t) { t.Pick("StatusComboBox", std::string(core::kStatusUndecided)); },
       "You must choose the web site's status.", "StatusComboBox", nullptr},
  };
  for (const auto& c : cases) {
    // Fills the page completely before every case, so the damage done by the case before is gone
    // and the new fault is the only one.
    FillSendablePage();
    c.spoil(*this);
    const std::size_t before = boxes_.Boxes().size();
    Find<QPushButton>("SendEmailMessageBitBtn")->click();
    // Exactly one box: checking must stop at the first fault and not go on to report others.
    ASSERT_EQ(boxes_.Boxes().size(), before + 1) << c.name;
    EXPECT_EQ(boxes_.Boxes().back().text, c.message) << c.name;
    EXPECT_EQ(QApplication::focusWidget(), Find<QWidget>(c.focused)) << c.name;
    // Cases without an expected text end here; the rest also check that the user finds the
    // offending part already marked.
    if (c.selected == nullptr) continue;
    // A line edit and a text edit give out their selection in different ways, so the control named
    // in the case decides which one is asked.
    const QString selected = std::string(c.focused) == "SubjectEdit"
                                 ? Subject()->selectedText()
                                 : Message()->textCursor().selectedText();
    EXPECT_EQ(selected.toStdString(), c.selected) << c.name;
  }
}

TEST_F(MailComposerTest, AMissingAccountOpensTheEmailOptionsAtTheFieldConcerned) {
  // Each case pairs a change to the project's mail account with the message and the field that
  // must have the focus in the options window.
  const std::pair<std::function<void(core::TProject&)>, std::pair<const char*, const char*>>
      cases[] = {
          {[](core::TProject& p) { p.EmailSenderAddress = ""; },
           {"You must enter your email address.", "YourEmailEdit"}},
          {[](core::TProject& p) { p.EmailSenderAddress = "bob"; },
           {"You must enter a valid email address.", "YourEmailEdit"}},
          {[](core::TProject& p) { p.EmailSMTPServer = ""; },
           {"You must enter the SMTP server for sending the mail.", "SMTPServerEdit"}},
      };
  StartWithMailProject();
  for (const auto& [spoil, expected] : cases) {
    // Keeps a full copy, because the case changes the open project itself and its change must not
    // carry over to the next one.
    const core::TProject saved = Project();
    spoil(Project());
    // The page is complete, so the account is the only thing left to refuse.
    FillSendablePage();
    QString focused;
    // The answer must be set up before the click, which does not return until the options window
    // is closed. Rejecting it leaves the account as the case made it.
    AnswerNextModal([&focused](QWidget* dialog) {
      if (QWidget* focus = dialog->focusWidget()) focused = focus->objectName();
      qobject_cast<QDialog*>(dialog)->reject();
    });
    const std::size_t before = boxes_.Boxes().size();
    Find<QPushButton>("SendEmailMessageBitBtn")->click();
    ASSERT_EQ(boxes_.Boxes().size(), before + 1);
    EXPECT_EQ(boxes_.Boxes().back().text, expected.first);
    EXPECT_EQ(focused.toStdString(), expected.second);
    Project() = saved;
  }
}

TEST_F(MailComposerTest, ConfirmedEmailOptionsReachThePageAndAreSaved) {
  SeedTemplate("Old.txt", "Subject:Old\r\nold");
  StartWithMailProject();
  // Two windows are answered, one inside the other: the options window, and the box opened from it
  // that asks for the new template's name.
  AnswerNextModal([](QWidget* window) {
    auto* dialog = qobject_cast<TEmailOptionsForm*>(window);
    ASSERT_NE(dialog, nullptr);
    // Opened from the button for editing templates, the window starts at the control for adding
    // one, not at the account fields.
    EXPECT_EQ(dialog->focusWidget()->objectName(), "AddButton");
    dialog->findChild<QLineEdit*>("YourNameEdit")->setText("Robert Own");
    // Set up before AddButtonClick, since that call waits for the name to be entered. By the time
    // the options are confirmed, the new template is part of them.
    AnswerNextModal([](QWidget* input) {
      qobject_cast<QInputDialog*>(input)->setTextValue("New");
      qobject_cast<QInputDialog*>(input)->accept();
    });
    dialog->AddButtonClick();
    dialog->OKBitBtnClick();
  });
  Find<QPushButton>("EditMailTemplatesButton")->click();
  EXPECT_EQ(Project().EmailSenderName, "Robert Own");
  // In the project file at once: a killed program keeps them.
  EXPECT_NE(ReadMainFormTestFile(DataFile("Profiles.txt")).find("Robert Own"), std::string::npos);
  // The name "New" was entered without an extension and appears as New.txt. The pick list on the
  // page is filled again without restarting the window.
  EXPECT_EQ(ComposerPickItems(Combo("ReplaceMessageWithTemplatePickEdit")),
            (std::vector<std::string>{"New.txt", "Old.txt"}));
  // The mail font goes to the program's options rather than the project, so confirming has to
  // write this second file too.
  EXPECT_NE(ReadMainFormTestFile(DataFile("Options.ini")).find("SendMailFontName="),
            std::string::npos);
}

}  // namespace
}  // namespace tuvaro::ui
