/*
 * Shows which email-filter warnings a message draws and hands back what the user decided as a
 * result code. The constructor builds and wires the widgets but leaves the report empty, so
 * CheckMessage has to run before the window is of use; it joins the warnings and the fixed tips
 * into one text, and then turns the heading tags into formatting. The three choice buttons pass
 * through CloseWith, which keeps the code for the caller. The check box is apart from that result:
 * it changes a global option at once, however the window is left.
 */
#include "ui/dialogs/mail/email_message_check_form.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QTextEdit>
#include <QVBoxLayout>
#include <iterator>
#include <string>

#include "core/base/assertion.h"
#include "core/base/message_box.h"
#include "core/mail/spam_filter_check.h"
#include "core/options/options.h"
#include "core/qt/help.h"
#include "core/qt/qt_text.h"
#include "core/qt/window_utilities.h"
#include "ui/support/dialog_placement.h"
#include "ui/support/edit_utilities.h"
#include "ui/support/widget_helpers.h"

namespace tuvaro::ui {
namespace {

constexpr std::string_view kMessageCheckExplanation =
    "TUVARO checks your email message against common email filters that prevent your email "
    "message from being read. Try to remove all warnings so that your email message will pass "
    "most email filters.";
constexpr std::string_view kNoWarnings =
    "Congratulations! Your email message has no characteristics of a spam email message.";
constexpr std::string_view kWarningsHeading = "Email Filter Warnings";
constexpr std::string_view kTipsHeading = "Golden Tips For A Successful Linking Campaign";
constexpr std::string_view kTips[] = {
    "* Personalize every link request email message as much as you can. If you want positive "
    "feedback, you must convince the webmaster that you've really visited their web site and "
    "that you know what their site is about.",
    "* Link to other web sites first and then tell potential link partners that you've linked to "
    "their site. Linking to other web sites first greatly increases your chance that other "
    "webmasters will link back to you.",
    "* Tell the webmasters where they can find the link to them on your site. The \"Insert "
    "variable\" popup menu in the \"Send Email Message\" panel can help you.",
    "* Make it easy for other people to link to your site. Offer a \"Link to us\" page on your "
    "site that contains sample HTML code that your link partners can copy and paste into their "
    "own web sites.",
    "* Make your link pages easy to find. Don't be surprised that no one wants to link to you if "
    "your link directory is hidden somewhere in your site and cannot be found by the average web "
    "surfer.",
    "* Only write to web sites that are related to your site. If you send email messages to "
    "unrelated web sites, then you will send spam messages which is prohibited by the software "
    "license of TUVARO.\r\n\r\nIn addition, noone will probably answer your email and if someone "
    "does, you will not get targeted traffic from those sites. If you send spam, the webmaster "
    "will write to your ISP to cancel your web space and your Internet account.",
};
constexpr std::string_view kCheckSwitchedOff =
    "Your email messages will not be checked anymore.\n\nYou can check your email messages "
    "again by \nselecting this option in the Options dialog \n(select \"Options...\" from the "
    "Edit menu).";
// Height in pixels that the window leaves free when the constructor enlarges it to the work area.
constexpr int kMessageCheckWorkAreaMargin = 60;

// The tags are still literal text here. CheckMessage puts them into the report as plain characters
// and has them turned into formatting afterwards.
std::string Underlined(std::string_view heading) {
  return "<b><u>" + std::string(heading) + "</u></b>";
}

// Joins the parts with CR LF pairs: one blank line follows each heading, and two blank lines part
// the warnings from the tips.
std::string ReportText(const std::string& warnings) {
  std::string text = Underlined(kWarningsHeading) + "\r\n\r\n" + warnings + "\r\n\r\n\r\n" +
                     Underlined(kTipsHeading) + "\r\n\r\n";
  for (std::size_t i = 0; i < std::size(kTips); ++i) {
    // The separator goes before every tip but the first, so six tips get five separators and the
    // report does not end in blank lines.
    if (i > 0) text.append("\r\n\r\n");
    text.append(kTips[i]);
  }
  return text;
}

}  // namespace

// Closing by the title bar does not pass through CloseWith, so resultCode_ then keeps its initial
// kResultClosed.
TEmailMessageCheckForm::TEmailMessageCheckForm(QWidget* owner)
    : QDialog(owner, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                         Qt::WindowCloseButtonHint) {
  setObjectName("EmailMessageCheckForm");
  setWindowTitle("Email Message Check");
  resize(560, 420);
  explanationLabel_ = new QLabel(core::ToQString(kMessageCheckExplanation), this);
  explanationLabel_->setObjectName("ExplanationLabel");
  explanationLabel_->setWordWrap(true);
  richEdit1_ = new QTextEdit(this);
  richEdit1_->setObjectName("RichEdit1");
  richEdit1_->setReadOnly(true);
  richEdit1_->setAcceptRichText(true);
  // A permanent scroll bar keeps the text width constant, so lines do not wrap anew when a long
  // report comes to need it.
  richEdit1_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  sendEmailMessageButton_ =
      NewDialogButton(this, "SendEmailMessageButton", "&Send Unchanged Email Message Now");
  editEmailMessageButton_ =
      NewDialogButton(this, "EditEmailMessageButton", "&Edit Email Message...");
  // Enter leads back to editing; sending the message unchanged takes a deliberate click or its Alt
  // letter.
  editEmailMessageButton_->setDefault(true);
  editMailTemplatesButton_ =
      NewDialogButton(this, "EditMailTemplatesButton", "&Edit Mail Templates...");
  helpButton_ = NewDialogButton(this, "HelpButton", "&Help");
  doNotCheckAnymoreCheckBox_ = new QCheckBox("&Do not check the email messages anymore", this);
  doNotCheckAnymoreCheckBox_->setObjectName("DoNotCheckAnymoreCheckBox");

  auto* layout = new QVBoxLayout(this);
  layout->addWidget(explanationLabel_);
  layout->addWidget(richEdit1_, 1);
  auto* buttons = new QHBoxLayout;
  for (QPushButton* button :
       {sendEmailMessageButton_, editEmailMessageButton_, editMailTemplatesButton_, helpButton_}) {
    buttons->addWidget(button);
  }
  layout->addLayout(buttons);
  layout->addWidget(doNotCheckAnymoreCheckBox_);

  connect(sendEmailMessageButton_, &QPushButton::clicked, this,
          &TEmailMessageCheckForm::SendEmailMessageButtonClick);
  connect(editEmailMessageButton_, &QPushButton::clicked, this,
          &TEmailMessageCheckForm::EditEmailMessageButtonClick);
  connect(editMailTemplatesButton_, &QPushButton::clicked, this,
          &TEmailMessageCheckForm::EditMailTemplatesButtonClick);
  connect(helpButton_, &QPushButton::clicked, this, &TEmailMessageCheckForm::HelpButtonClick);
  // Connected to clicked, not toggled, so that setting the box from code would neither show the
  // message nor save the options.
  connect(doNotCheckAnymoreCheckBox_, &QCheckBox::clicked, this,
          &TEmailMessageCheckForm::DoNotCheckAnymoreCheckBoxClick);
  // Direct, so it also runs inside CheckMessage, where setPlainText emits textChanged.
  connect(richEdit1_, &QTextEdit::textChanged, this,
          &TEmailMessageCheckForm::HideSelectionAndCaret);
  // Queued, so that a selection the mouse is making is dropped once the click is handled.
  connect(richEdit1_, &QTextEdit::selectionChanged, this,
          &TEmailMessageCheckForm::HideSelectionAndCaret, Qt::QueuedConnection);

  // This only ever enlarges the window. With a work area 1040 high, 420 is less than 980 and the
  // height becomes 980; with one 450 high, 420 is not less than 390 and the height stays.
  const int workAreaHeight = core::GetWorkAreaHeight();
  if (height() < workAreaHeight - kMessageCheckWorkAreaMargin)
    resize(width(), workAreaHeight - kMessageCheckWorkAreaMargin);
  PlaceOnFirstShow(this, owner);
}

// Each call replaces the whole report, so the return value and the text shown belong to the latest
// message.
bool TEmailMessageCheckForm::CheckMessage(core::TProject* project, std::string_view senderName,
                                          std::string_view senderAddress, std::string_view subject,
                                          std::string_view message) {
  core::Assert(project != nullptr, "CheckMessage needs a project");
  core::Assert(!message.empty(), "CheckMessage needs a message");
  project_ = project;
  std::string warnings =
      core::CheckEmailForSpamFilters(senderName, senderAddress, subject, message, true);
  // Taken before the congratulation replaces the empty warnings; later, the text would never be
  // empty and every message would count as suspicious.
  const bool found = !warnings.empty();
  if (!found) warnings = kNoWarnings;
  // setPlainText has to come first, since it replaces the document along with its formatting; the
  // tags can be converted only once they are in the widget.
  richEdit1_->setPlainText(core::ToQString(ReportText(warnings)));
  ui::ApplyBoldUnderlineTags(richEdit1_);
  ui::MoveRichEditCaretToStart(richEdit1_);
  HideSelectionAndCaret();
  return found;
}

void TEmailMessageCheckForm::SendEmailMessageButtonClick() { CloseWith(kResultSendUnchanged); }
void TEmailMessageCheckForm::EditEmailMessageButtonClick() { CloseWith(kResultEditMessage); }
void TEmailMessageCheckForm::EditMailTemplatesButtonClick() { CloseWith(kResultEditTemplates); }
void TEmailMessageCheckForm::HelpButtonClick() { core::ShowHelpContents(); }

// The box is the inverse of core::CheckEmail: ticked stores false. The click has already switched
// the box when this runs, so isChecked gives the new state. Unticking it before leaving turns the
// check on again and saves that too, without a message.
void TEmailMessageCheckForm::DoNotCheckAnymoreCheckBoxClick() {
  const bool checked = doNotCheckAnymoreCheckBox_->isChecked();
  if (checked) core::ShowMessageBox(this, kCheckSwitchedOff, 'i');
  core::CheckEmail = !checked;
  core::SaveOptions();
}

// Every choice accepts the dialog, so the value exec returns cannot tell them apart; the caller
// has to read GetResultCode. The code is stored first because accept ends the modal loop.
void TEmailMessageCheckForm::CloseWith(int resultCode) {
  resultCode_ = resultCode;
  accept();
}

void TEmailMessageCheckForm::HideSelectionAndCaret() {
  ui::UnselectRichEditAndHideCaret(richEdit1_);
}

}  // namespace tuvaro::ui
