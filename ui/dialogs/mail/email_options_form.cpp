/*
 * Edits a project's mail account, composing options and message templates on three tab pages.
 * Setup takes the project and fills working lists from the caller's, FormShow loads the controls
 * on the first show, and OKBitBtnClick writes controls and lists back, so Setup must run before
 * the window is shown. Typing in a template changes the working lists and marks the entry in
 * states_; its file is written only on OK, while adding, renaming and removing act on the template
 * folder at once. UpdateControls derives what is enabled from the current selection and fields,
 * and the handlers call it after a change.
 */
#include "ui/dialogs/mail/email_options_form.h"

#include <fcntl.h>
#include <stdio.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QFontDialog>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QTabWidget>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <filesystem>
#include <system_error>

#include "core/base/assertion.h"
#include "core/base/constants.h"
#include "core/base/message_box.h"
#include "core/mail/mail_composing.h"
#include "core/mail/mail_transport.h"
#include "core/options/options.h"
#include "core/options/password_store.h"
#include "core/project/file_utilities.h"
#include "core/project/project.h"
#include "core/qt/help.h"
#include "core/qt/qt_text.h"
#include "core/qt/window_utilities.h"
#include "core/text/text_utilities.h"
#include "core/web/url_rules.h"
#include "ui/dialogs/mail/mail_status_label.h"
#include "ui/support/combo_box_utilities.h"
#include "ui/support/dialog_placement.h"
#include "ui/support/file_dialogs.h"
#include "ui/support/input_box.h"
#include "ui/support/list_view_utilities.h"
#include "ui/support/mnemonics.h"

namespace tuvaro::ui {
namespace {

// Keeps the last status of a test mail readable for two seconds before it is cleared.
constexpr int kTestMailPauseMilliseconds = 2000;
constexpr std::string_view kTemplateExists =
    "A template with the name \"%0\" already exists. Please enter another template name.";

// Returns the widget it was given, with its own type, so that a control can be created, named and
// assigned in a single expression.
template <class T>
T* WithName(T* widget, const char* name) {
  widget->setObjectName(QString::fromUtf8(name));
  return widget;
}

// The buddy link makes the Alt letter in the caption move the focus to `buddy`, which a label
// cannot take itself.
QLabel* BuddyLabel(QWidget* parent, const char* name, const char* caption, QWidget* buddy) {
  auto* label = WithName(new QLabel(QString::fromUtf8(caption), parent), name);
  label->setBuddy(buddy);
  return label;
}

QLineEdit* PasswordEdit(QWidget* parent, const char* name) {
  auto* edit = WithName(new QLineEdit(parent), name);
  edit->setEchoMode(QLineEdit::Password);
  return edit;
}

std::string EditText(const QLineEdit* edit) { return edit->text().toStdString(); }

}  // namespace

// With CustomizeWindowHint only the hints listed here apply, so the title bar is asked for without
// a close button. The window is left through OK, Cancel or Escape.
TEmailOptionsForm::TEmailOptionsForm(QWidget* owner)
    : QDialog(owner, Qt::Dialog | Qt::WindowTitleHint | Qt::CustomizeWindowHint) {
  setObjectName("EmailOptionsForm");
  setWindowTitle("Email Options");
  pageControl1_ = WithName(new QTabWidget(this), "PageControl1");
  // The dialog is as wide as its whole tab row.
  pageControl1_->setUsesScrollButtons(false);
  // The order of these calls sets the tab indexes 0, 1 and 2, on which PageControl1Change relies.
  // A new page in between needs a change there too.
  CreateAccountPage();
  CreateComposingPage();
  CreateTemplatesPage();
  auto* help = WithName(new QPushButton("&Help", this), "HelpBitBtn");
  auto* cancel = WithName(new QPushButton("&Cancel", this), "CancelBitBtn");
  auto* ok = WithName(new QPushButton("&OK", this), "OKBitBtn");
  ok->setDefault(true);
  auto* buttons = new QHBoxLayout;
  buttons->addWidget(help);
  buttons->addStretch(1);
  buttons->addWidget(cancel);
  buttons->addWidget(ok);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(pageControl1_);
  layout->addLayout(buttons);
  connect(help, &QPushButton::clicked, this,
          [] { core::ShowHelpTopic("TheSendEmailMessagewindow"); });
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
  connect(ok, &QPushButton::clicked, this, &TEmailOptionsForm::OKBitBtnClick);
  // Must follow the three Create methods, since it connects the widgets they store in the members.
  ConnectControls();
  PlaceOnFirstShow(this, owner);
}

void TEmailOptionsForm::CreateAccountPage() {
  // Created without a parent: addTab at the end hands the page to the tab widget, which then owns
  // it and the controls on it.
  auto* page = WithName(new QWidget, "dxTabSheet5");
  auto* form = new QFormLayout(page);
  const auto row = [&](const char* labelName, const char* caption, QWidget* field) {
    form->addRow(BuddyLabel(page, labelName, caption, field), field);
  };
  row("YourNameLabel",
      "&Your name:", yourNameEdit_ = WithName(new QLineEdit(page), "YourNameEdit"));
  row("YourEmailLabel",
      "Y&our email address:", yourEmailEdit_ = WithName(new QLineEdit(page), "YourEmailEdit"));
  row("SMTPServerLabel",
      "&SMTP Server:", smtpServerEdit_ = WithName(new QLineEdit(page), "SMTPServerEdit"));
  row("SMTPServerPortLabel", "S&MTP Server Port:",
      smtpServerPortEdit_ = WithName(new QLineEdit(page), "SMTPServerPortEdit"));
  row("SMTPUserIDLabel",
      "&User ID (if required):", smtpUserIDEdit_ = WithName(new QLineEdit(page), "SMTPUserIDEdit"));
  row("SMTPPasswordLabel",
      "Pass&word (if required):", smtpPasswordEdit_ = PasswordEdit(page, "SMTPPasswordEdit"));
  smtpImplicitTlsCheckBox_ =
      WithName(new QCheckBox("SMTP server uses TLS from the start (usually port 465)", page),
               "SMTPImplicitTLSCheckBox");
  form->addRow(smtpImplicitTlsCheckBox_);
  popLoginCheckBox_ = WithName(new QCheckBox("Sen&ding emails requires POP login first:", page),
                               "SendingEmailsRequiresPOPLoginFirstCheckBox");
  form->addRow(popLoginCheckBox_);
  // Does the work of `row` and also records the label and field in popControls_, the set that
  // UpdateControls enables and disables with the POP login box.
  const auto popRow = [&](const char* labelName, const char* caption, QLineEdit* field) {
    QLabel* label = BuddyLabel(page, labelName, caption, field);
    form->addRow(label, field);
    popControls_ << label << field;
    return field;
  };
  popServerEdit_ =
      popRow("POPServerLabel", "&POP Server:", WithName(new QLineEdit(page), "POPServerEdit"));
  popServerPortEdit_ =
      popRow("POPServerPortLabel",
             "POP Se&rver Port:", WithName(new QLineEdit(page), "POPServerPortEdit"));
  popUserIDEdit_ =
      popRow("POPUserIDLabel", "POP User &ID:", WithName(new QLineEdit(page), "POPUserIDEdit"));
  popPasswordEdit_ =
      popRow("POPPasswordLabel", "POP P&assword:", PasswordEdit(page, "POPPasswordEdit"));
  popImplicitTlsCheckBox_ =
      WithName(new QCheckBox("POP server uses TLS from the start (usually port 995)", page),
               "POPImplicitTLSCheckBox");
  form->addRow(popImplicitTlsCheckBox_);
  // This box spans the row without a label, so it bypasses popRow and has to be recorded by hand;
  // otherwise it would stay enabled while POP login is off.
  popControls_ << popImplicitTlsCheckBox_;
  // One box serves both servers: SmtpServerFromEdits and PopServerFromEdits each read it. That is
  // why it is not among popControls_, and the same holds for the certificate file below.
  allowUnencryptedPasswordCheckBox_ =
      WithName(new QCheckBox("Allow sending my password u&nencrypted", page),
               "AllowUnencryptedPasswordCheckBox");
  allowUnencryptedPasswordCheckBox_->setToolTip(
      "Only for a server that offers no encryption: anyone on the way can then read the password.");
  form->addRow(allowUnencryptedPasswordCheckBox_);
  certificateFileEdit_ = WithName(new QLineEdit(page), "CertificateFileEdit");
  auto* selectCertificateFile =
      WithName(new QPushButton("...", page), "SelectCertificateFileButton");
  connect(selectCertificateFile, &QPushButton::clicked, this,
          &TEmailOptionsForm::SelectCertificateFileButtonClick);
  auto* certificateRow = new QHBoxLayout;
  certificateRow->addWidget(certificateFileEdit_, 1);
  certificateRow->addWidget(selectCertificateFile);
  form->addRow(
      BuddyLabel(page, "CertificateFileLabel",
                 "E&xtra CA/certificate file (for a private server):", certificateFileEdit_),
      certificateRow);
  sendTestMailButton_ = WithName(new QPushButton("Send &Test Mail...", page), "SendTestMailButton");
  testMailLabel_ = WithName(new QLabel(page), "TestMailLabel");
  testMailLabel_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  form->addRow(sendTestMailButton_, testMailLabel_);
  pageControl1_->addTab(page, "  Email Account  ");
}

void TEmailOptionsForm::CreateComposingPage() {
  auto* page = WithName(new QWidget, "dxTabSheet1");
  auto* layout = new QVBoxLayout(page);
  layout->addWidget(
      WithName(new QLabel("When you select a web site to write an email message:", page),
               "StartTemplateLabel"));
  // The two radio buttons exclude each other because they share the parent `page`; that they sit
  // in different layouts does not matter.
  blankMessageRadioButton_ = WithName(new QRadioButton("...start with a &blank message", page),
                                      "StartWithBlankMessageRadioButton");
  thisTemplateRadioButton_ = WithName(new QRadioButton("...start with this t&emplate:", page),
                                      "StartWithThisTemplateRadioButton");
  startTemplateComboBox_ = WithName(new QComboBox(page), "StartTemplateComboBox");
  layout->addWidget(blankMessageRadioButton_);
  auto* templateRow = new QHBoxLayout;
  templateRow->addWidget(thisTemplateRadioButton_);
  templateRow->addWidget(startTemplateComboBox_, 1);
  layout->addLayout(templateRow);
  playSoundCheckBox_ =
      WithName(new QCheckBox("P&lay sound after sending email message", page), "PlaySoundCheckBox");
  layout->addWidget(playSoundCheckBox_);
  wrapCheckBox_ = WithName(new QCheckBox("&Wrap email message at", page), "WrapCheckBox");
  wrapEdit_ = WithName(new QLineEdit(page), "WrapEdit");
  // Two characters limit a typed wrap position to 99.
  wrapEdit_->setMaxLength(2);
  auto* wrapRow = new QHBoxLayout;
  wrapRow->addWidget(wrapCheckBox_);
  wrapRow->addWidget(wrapEdit_);
  wrapRow->addWidget(WithName(new QLabel("characters per line", page), "WrapLabel"));
  wrapRow->addStretch(1);
  layout->addLayout(wrapRow);
  // Created without a caption; UpdateFontButton gives it one from the chosen font when the window
  // is first shown.
  changeFontButton_ = WithName(new QPushButton(page), "ChangeFontButton");
  layout->addWidget(
      BuddyLabel(page, "FontLabel", "&Font to compose your email messages:", changeFontButton_));
  layout->addWidget(changeFontButton_);
  copyToYourselfCheckBox_ =
      WithName(new QCheckBox("Send a &copy of all email messages to yourself", page),
               "SendEmailCopyToYourselfCheckBox");
  layout->addWidget(copyToYourselfCheckBox_);
  layout->addStretch(1);
  pageControl1_->addTab(page, "  Email Message Composing  ");
}

void TEmailOptionsForm::CreateTemplatesPage() {
  auto* page = WithName(new QWidget, "dxTabSheet2");
  auto* layout = new QVBoxLayout(page);
  auto* explanation = WithName(new QPlainTextEdit(page), "TemplatesExplanationMemo");
  explanation->setReadOnly(true);
  explanation->setFrameShape(QFrame::NoFrame);
  // Gives the text area the colour role of a button, so that the read-only explanation does not
  // look like a field to type in.
  explanation->viewport()->setBackgroundRole(QPalette::Button);
  explanation->setPlainText(
      "Template variables personalize your email messages: each variable is replaced by the\n"
      "recipient's data when you select a web site to write to. For example, write\n"
      "\"I have visited your web site <<recipient-URL>> and like it very much.\"\n"
      "Pick a variable from the list below to insert it into the template text.");
  connect(explanation, &QPlainTextEdit::selectionChanged, explanation, [explanation] {
    QTextCursor cursor = explanation->textCursor();
    // Clearing the selection emits selectionChanged again; this test ends that second call, which
    // would otherwise repeat without end.
    if (!cursor.hasSelection()) return;
    cursor.clearSelection();
    explanation->setTextCursor(cursor);
  });
  FitMemoToLines(explanation);
  layout->addWidget(explanation);
  templateListView_ = WithName(new QTreeWidget(page), "TemplateListView");
  templateListView_->setHeaderHidden(true);
  templateListView_->setRootIsDecorated(false);
  layout->addWidget(BuddyLabel(page, "TemplatesLabel", "&Templates:", templateListView_));
  auto* listRow = new QHBoxLayout;
  listRow->addWidget(templateListView_, 1);
  auto* commands = new QVBoxLayout;
  addButton_ = WithName(new QPushButton("&Add...", page), "AddButton");
  renameButton_ = WithName(new QPushButton("&Rename...", page), "RenameButton");
  removeButton_ = WithName(new QPushButton("Remo&ve", page), "RemoveButton");
  for (QPushButton* button : {addButton_, renameButton_, removeButton_}) {
    commands->addWidget(button);
  }
  commands->addStretch(1);
  listRow->addLayout(commands);
  layout->addLayout(listRow);
  templateSubjectEdit_ = WithName(new QLineEdit(page), "TemplateSubjectEdit");
  layout->addWidget(
      BuddyLabel(page, "TemplateSubjectLabel", "Template &Subject:", templateSubjectEdit_));
  layout->addWidget(templateSubjectEdit_);
  templateTextMemo_ = WithName(new QPlainTextEdit(page), "TemplateTextMemo");
  templateTextMemo_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  layout->addWidget(BuddyLabel(page, "TemplateTextLabel", "Template Te&xt:", templateTextMemo_));
  layout->addWidget(templateTextMemo_, 1);
  templateVariablePickEdit_ = WithName(new QComboBox(page), "TemplateVariablePickEdit");
  layout->addWidget(BuddyLabel(page, "InsertTemplateVariableLabel",
                               "&Insert Template Variable:", templateVariablePickEdit_));
  layout->addWidget(templateVariablePickEdit_);
  pageControl1_->addTab(page, "  Email Message Templates  ");
}

// Whether a signal also fires on changes made by code decides the choice of signals below, because
// FormShow and the Fill methods set the same controls that the user operates.
void TEmailOptionsForm::ConnectControls() {
  connect(pageControl1_, &QTabWidget::currentChanged, this,
          [this](int page) { PageControl1Change(page); });
  connect(sendTestMailButton_, &QPushButton::clicked, this,
          &TEmailOptionsForm::SendTestMailButtonClick);
  // toggled also fires for setChecked, so loading the project in FormShow brings the POP controls
  // into the matching state.
  connect(popLoginCheckBox_, &QCheckBox::toggled, this,
          [this] { SendingEmailsRequiresPOPLoginFirstCheckBoxClick(); });
  // These fields decide whether a test mail can be sent, or make an earlier test result stale;
  // UpdateControls deals with both at each keystroke.
  for (QLineEdit* edit : {smtpServerEdit_, smtpServerPortEdit_, smtpUserIDEdit_, smtpPasswordEdit_,
                          popServerEdit_, popServerPortEdit_, popUserIDEdit_, popPasswordEdit_}) {
    connect(edit, &QLineEdit::textChanged, this, [this] { UpdateControls(); });
  }
  connect(wrapCheckBox_, &QCheckBox::toggled, this, [this] { UpdateControls(); });
  connect(changeFontButton_, &QPushButton::clicked, this,
          &TEmailOptionsForm::ChangeFontButtonClick);
  // clicked fires for the user only, so the setChecked calls made while filling the page leave
  // startTemplate_ alone. An empty startTemplate_ stands for a blank message.
  connect(blankMessageRadioButton_, &QRadioButton::clicked, this,
          [this] { startTemplate_.clear(); });
  connect(thisTemplateRadioButton_, &QRadioButton::clicked, this,
          [this] { startTemplate_ = startTemplateComboBox_->currentText().toStdString(); });
  // activated, unlike currentIndexChanged, does not fire while the box is refilled, so
  // startTemplate_ is not overwritten by whichever entry is current in between. Picking a template
  // also implies the second radio button.
  connect(startTemplateComboBox_, &QComboBox::activated, this, [this] {
    startTemplate_ = startTemplateComboBox_->currentText().toStdString();
    thisTemplateRadioButton_->setChecked(true);
  });
  connect(templateListView_, &QTreeWidget::itemSelectionChanged, this,
          [this] { TemplateListViewChange(); });
  connect(templateListView_, &QTreeWidget::itemDoubleClicked, this,
          [this] { RenameButtonClick(); });
  connect(addButton_, &QPushButton::clicked, this, &TEmailOptionsForm::AddButtonClick);
  connect(renameButton_, &QPushButton::clicked, this, &TEmailOptionsForm::RenameButtonClick);
  connect(removeButton_, &QPushButton::clicked, this, &TEmailOptionsForm::RemoveButtonClick);
  // textEdited fires for typing but not for setText, so showing another template does not mark it
  // as changed.
  connect(templateSubjectEdit_, &QLineEdit::textEdited, this,
          [this] { TemplateSubjectEditChange(); });
  // QPlainTextEdit has no signal for user edits alone; textChanged fires for text set by code as
  // well. Code that loads or clears the memo therefore has to block its signals.
  connect(templateTextMemo_, &QPlainTextEdit::textChanged, this,
          [this] { TemplateTextMemoChange(); });
  connect(templateVariablePickEdit_, &QComboBox::activated, this,
          [this](int index) { TemplateVariablePickEditChange(index); });
}

// `project` must not be null, as its start template is read here. The working values fontName_,
// fontSize_, startTemplate_ and lists_ are what the dialog changes; their sources are written only
// by OK, so Cancel drops them.
bool TEmailOptionsForm::Setup(core::TProject* project, TEmailOptionsFocus focus,
                              const TMailTemplateLists& mainLists) {
  core::Assert(mainLists.States && mainLists.Files && mainLists.Subjects && mainLists.Texts,
               "TEmailOptionsForm::Setup needs the four template lists");
  project_ = project;
  mainLists_ = mainLists;
  lists_.Assign(mainLists);
  focus_ = focus;
  fontName_ = core::SendMailFontName;
  fontSize_ = core::SendMailFontSize;
  startTemplate_ = project->SendMailStartTemplate;
  return true;
}

// Show events come again when a hidden window is shown once more. shown_ limits the loading to the
// first, since a repeat would overwrite what the user has typed.
void TEmailOptionsForm::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  if (!shown_) FormShow();
}

// The signals are connected already, so the setters below run handlers such as UpdateControls
// while the page is half filled. That works because the template list is still empty, which makes
// SelectedTemplate return -1.
void TEmailOptionsForm::FormShow() {
  shown_ = true;
  UpdateFontButton();
  const core::TProject& project = *project_;
  yourNameEdit_->setText(core::ToQString(project.EmailSenderName));
  yourEmailEdit_->setText(core::ToQString(project.EmailSenderAddress));
  smtpServerEdit_->setText(core::ToQString(project.EmailSMTPServer));
  smtpServerPortEdit_->setText(QString::number(project.EmailSMTPServerPort));
  smtpUserIDEdit_->setText(core::ToQString(project.EmailSMTPUserID));
  smtpPasswordEdit_->setText(core::ToQString(project.EmailSMTPPassword));
  smtpImplicitTlsCheckBox_->setChecked(project.EmailSMTPImplicitTLS);
  popLoginCheckBox_->setChecked(project.EmailSMTPServerRequiresPOPLogin);
  popServerEdit_->setText(core::ToQString(project.EmailPOPServer));
  popServerPortEdit_->setText(QString::number(project.EmailPOPServerPort));
  popUserIDEdit_->setText(core::ToQString(project.EmailPOPUserID));
  popPasswordEdit_->setText(core::ToQString(project.EmailPOPPassword));
  popImplicitTlsCheckBox_->setChecked(project.EmailPOPImplicitTLS);
  allowUnencryptedPasswordCheckBox_->setChecked(project.EmailAllowUnencryptedPassword);
  certificateFileEdit_->setText(core::ToQString(project.EmailCertificateFile));
  testMailLabel_->clear();
  copyToYourselfCheckBox_->setChecked(project.SendEmailCopyToYourself);
  playSoundCheckBox_->setChecked(project.PlaySoundAfterSendingEmailMessage);
  wrapCheckBox_->setChecked(project.EmailWrapEmailMessage);
  wrapEdit_->setText(QString::number(project.EmailWrapPosition));
  templateSubjectEdit_->clear();
  templateVariablePickEdit_->clear();
  for (std::string_view variable : core::TemplateVariables) {
    templateVariablePickEdit_->addItem(core::ToQString(variable));
  }
  // Makes the drop-down tall enough for the whole list of variables, so that it opens without
  // scrolling.
  templateVariablePickEdit_->setMaxVisibleItems(templateVariablePickEdit_->count());
  // The first item added became current by itself; -1 leaves the box without a choice until the
  // user picks a variable.
  templateVariablePickEdit_->setCurrentIndex(-1);
  {
    const QSignalBlocker blocker(templateTextMemo_);
    templateTextMemo_->clear();
  }
  // Sorting comes before both fills, since each of them takes over the order of files_ as it
  // stands.
  SortMailTemplates(lists_);
  FillTemplateListView();
  FillStartTemplateComboBox();
  if (startTemplate_.empty()) {
    blankMessageRadioButton_->setChecked(true);
  } else {
    ui::SelectComboItem(startTemplateComboBox_, startTemplate_);
    thisTemplateRadioButton_->setChecked(true);
  }
  UpdateControls();
  // The focus is set last, because switching the page runs PageControl1Change, which focuses that
  // page's first control. For kAddTemplate the list gets the focus for a moment and then the Add
  // button.
  QWidget* control = FocusControl();
  pageControl1_->setCurrentIndex(PageOf(control));
  control->setFocus();
}

// The switch has no default, so a compiler that warns about unhandled enumerators points here when
// a focus value is added. kYourName leaves the switch and gets the name field.
QWidget* TEmailOptionsForm::FocusControl() const {
  switch (focus_) {
    case TEmailOptionsFocus::kYourEmail:
      return yourEmailEdit_;
    case TEmailOptionsFocus::kSMTPServer:
      return smtpServerEdit_;
    case TEmailOptionsFocus::kAddTemplate:
      return addButton_;
    case TEmailOptionsFocus::kYourName:
      break;
  }
  return yourNameEdit_;
}

// Finds the page by ancestry, so a control may be nested at any depth and may move to another page
// without a change here. A control on none of the pages gives 0.
int TEmailOptionsForm::PageOf(const QWidget* control) const {
  for (int page = 0; page < pageControl1_->count(); ++page) {
    if (pageControl1_->widget(page)->isAncestorOf(control)) return page;
  }
  return 0;
}

// With the font Arial and size 10 the caption becomes C&hange "Arial, 10"... before the Alt
// letters are spread. The template text is shown in the same font.
void TEmailOptionsForm::UpdateFontButton() {
  changeFontButton_->setText(core::ToQString(
      core::ReplaceText(core::ReplaceText("C&hange \"%0, %1\"...", "%0", fontName_, false), "%1",
                        std::to_string(fontSize_), false)));
  // The new caption brings its own Alt letter, which may be another control's.
  SpreadMnemonics(this);
  templateTextMemo_->setFont(QFont(core::ToQString(fontName_), fontSize_));
}

// Looks the row up by its file name instead of its position, so the result is an index for files_,
// subjects_, texts_ and states_ alike. Without a selection it is -1, which callers must test
// before using it.
int TEmailOptionsForm::SelectedTemplate() const {
  const QList<QTreeWidgetItem*> selected = templateListView_->selectedItems();
  if (selected.isEmpty()) return -1;
  return files_.IndexOf(selected.first()->text(0).toStdString());
}

void TEmailOptionsForm::UpdateControls() {
  const bool selected = SelectedTemplate() >= 0;
  for (QWidget* control :
       std::initializer_list<QWidget*>{renameButton_, removeButton_, templateSubjectEdit_,
                                       templateVariablePickEdit_, templateTextMemo_}) {
    control->setEnabled(selected);
  }
  // Without a selection the edits must not go on showing a template that is no longer chosen. The
  // blockers keep this clearing from reaching the change handlers.
  if (!selected) {
    const QSignalBlocker subjectBlocker(templateSubjectEdit_);
    const QSignalBlocker textBlocker(templateTextMemo_);
    templateSubjectEdit_->clear();
    templateTextMemo_->clear();
  }
  const bool popLogin = popLoginCheckBox_->isChecked();
  popLoginCheckBox_->setEnabled(true);
  for (QWidget* control : popControls_) control->setEnabled(popLogin);
  // SMTP needs only a server name here, as its user ID and password are optional. With POP login
  // ticked, the POP server, user ID and password must all be filled too: a missing POP password
  // alone disables the button. Ports are not looked at.
  sendTestMailButton_->setEnabled(
      !smtpServerEdit_->text().isEmpty() &&
      (!popLogin || (!popServerEdit_->text().isEmpty() && !popUserIDEdit_->text().isEmpty() &&
                     !popPasswordEdit_->text().isEmpty())));
  // A status left from an earlier test may not fit the settings any more, so each update removes
  // it.
  testMailLabel_->clear();
  wrapEdit_->setEnabled(wrapCheckBox_->isChecked());
}

void TEmailOptionsForm::FillTemplateListView() {
  const QList<QTreeWidgetItem*> selected = templateListView_->selectedItems();
  const QString remembered = selected.isEmpty() ? QString() : selected.first()->text(0);
  {
    // Clearing the list would otherwise emit selection changes, and TemplateListViewChange would
    // run against a list that is only partly rebuilt.
    const QSignalBlocker blocker(templateListView_);
    templateListView_->clear();
    for (const std::string& file : files_) {
      // The item is owned by the tree widget given as its parent, which adds it at the end and
      // deletes it on clear.
      new QTreeWidgetItem(templateListView_, QStringList{core::ToQString(file)});
    }
  }
  if (!remembered.isEmpty()) ui::SelectListItem(templateListView_, remembered.toStdString());
  // A list with entries is not left without a selection: if none was restored, the first row is
  // taken, as happens after a template is removed.
  if (templateListView_->selectedItems().isEmpty() && templateListView_->topLevelItemCount() > 0) {
    templateListView_->topLevelItem(0)->setSelected(true);
    templateListView_->setCurrentItem(templateListView_->topLevelItem(0));
  }
  // Called directly because an empty list brings no selection signal; the edits would then stay
  // enabled with the text of a removed template.
  TemplateListViewChange();
}

void TEmailOptionsForm::FillStartTemplateComboBox() {
  const QString remembered = startTemplateComboBox_->currentText();
  startTemplateComboBox_->clear();
  for (const std::string& file : files_) startTemplateComboBox_->addItem(core::ToQString(file));
  // At least 1, so that an empty template list does not ask for a drop-down with no visible rows.
  startTemplateComboBox_->setMaxVisibleItems(std::max(1, startTemplateComboBox_->count()));
  ui::FitComboDropDownWidth(startTemplateComboBox_, -1);
  // On the first fill the box was empty before, so nothing is remembered and the choice between
  // the radio buttons is left to FormShow.
  if (remembered.isEmpty()) return;
  ui::SelectComboItem(startTemplateComboBox_, remembered.toStdString());
  if (startTemplateComboBox_->currentIndex() < 0 && startTemplateComboBox_->count() > 0) {
    startTemplateComboBox_->setCurrentIndex(0);
  }
  thisTemplateRadioButton_->setChecked(true);
}

void TEmailOptionsForm::SendingEmailsRequiresPOPLoginFirstCheckBoxClick() {
  if (popLoginCheckBox_->isChecked() && isVisible()) {
    // A disabled widget does not take the focus, and UpdateControls, which would enable this one,
    // runs only afterwards.
    popServerEdit_->setEnabled(true);
    popServerEdit_->setFocus();
  }
  UpdateControls();
}

// The array follows the order in which the constructor creates the pages. The range test also
// covers -1, which Qt reports when there is no current page.
void TEmailOptionsForm::PageControl1Change(int page) {
  QWidget* const first[] = {yourNameEdit_, changeFontButton_, templateListView_};
  if (page >= 0 && page < 3) first[page]->setFocus();
}

void TEmailOptionsForm::TemplateListViewChange() {
  const int index = SelectedTemplate();
  if (index >= 0) {
    // Loading a template is not an edit. Unblocked, setPlainText would reach
    // TemplateTextMemoChange and mark each template the user merely looks at as changed, so that
    // OK would rewrite its file.
    const QSignalBlocker subjectBlocker(templateSubjectEdit_);
    const QSignalBlocker textBlocker(templateTextMemo_);
    templateSubjectEdit_->setText(core::ToQString(subjects_[index]));
    templateTextMemo_->setPlainText(core::ToQString(texts_[index]));
  }
  UpdateControls();
}

namespace {

// The memo separates lines with a single LF, whatever was loaded into it, while the template texts
// are kept with CR LF: "a\nb" becomes "a\r\nb".
std::string MemoText(const QPlainTextEdit* memo) {
  return core::ReplaceText(memo->toPlainText().toStdString(), "\n", "\r\n", true);
}

}  // namespace

// Stores the subject at each keystroke, so selecting another template loses nothing. The mark in
// states_ is what makes WriteChangedTemplates write this entry.
void TEmailOptionsForm::TemplateSubjectEditChange() {
  const int index = SelectedTemplate();
  if (index < 0) return;
  states_.Put(index, kTemplateChanged);
  subjects_.Put(index, EditText(templateSubjectEdit_));
}

// Also runs when TemplateVariablePickEditChange inserts a variable, which is how that insertion
// gets into texts_.
void TEmailOptionsForm::TemplateTextMemoChange() {
  const int index = SelectedTemplate();
  if (index < 0) return;
  states_.Put(index, kTemplateChanged);
  texts_.Put(index, MemoText(templateTextMemo_));
}

void TEmailOptionsForm::TemplateVariablePickEditChange(int index) {
  if (index < 0) return;
  // Inserts at the cursor and replaces selected text. The signals are left unblocked on purpose:
  // textChanged has to record the new text.
  templateTextMemo_->insertPlainText(templateVariablePickEdit_->itemText(index));
  templateTextMemo_->setFocus();
  // Back to no choice, so the box is ready for the next pick. This does not emit activated, so the
  // handler is not entered again.
  templateVariablePickEdit_->setCurrentIndex(-1);
}

// Asks until the name is free. An empty result means either that the user cancelled or that no
// file name could be made from the input; callers give up silently in both cases. `typed` lives
// outside the loop, so the question after a refusal starts from it and not from `start`.
std::string TEmailOptionsForm::AskTemplateFileName(const char* title, const char* prompt,
                                                   const QString& start) {
  std::string typed = start.toStdString();
  while (true) {
    if (!InputQuery(this, title, prompt, typed)) return {};
    const std::string name = core::MailTemplateFileName(typed);
    if (name.empty()) return {};
    // Tests the folder and not files_, so a file that is missing from the list is protected as
    // well. The folder and name are simply joined, which relies on MailTemplatesFolder ending in a
    // separator. Confirming an existing template's own name in a rename is refused too.
    if (!std::filesystem::exists(MailTemplatesFolder() + name)) return name;
    core::ShowMessageBox(this, core::ReplaceText(kTemplateExists, "%0", name, false), 'i');
  }
}

// Common end of adding, renaming and removing. `fileToSelect` is the entry to show afterwards;
// when empty, the first row chosen by FillTemplateListView stays selected.
void TEmailOptionsForm::RefillAfterTemplateCommand(const std::string& fileToSelect) {
  SortMailTemplates(lists_);
  {
    // The old selection is dropped so that FillTemplateListView does not look for a name that was
    // just renamed or removed. It is blocked because the edits are brought up to date by the fill
    // itself.
    const QSignalBlocker blocker(templateListView_);
    templateListView_->clearSelection();
  }
  FillTemplateListView();
  FillStartTemplateComboBox();
  if (!fileToSelect.empty()) {
    ui::SelectListItem(templateListView_, fileToSelect);
    templateListView_->setFocus();
  }
  UpdateControls();
}

// The file is made at once, which reserves the name on disk for later checks. If that fails, the
// list stays as it was, so it gains no entry without a file.
void TEmailOptionsForm::AddButtonClick() {
  const std::string name = AskTemplateFileName("Add Template", "Enter the template name:", {});
  if (name.empty()) return;
  try {
    std::filesystem::create_directories(MailTemplatesFolder());
    core::SaveStringToFile(MailTemplatesFolder() + name, "\r\n", false, false);
  } catch (const std::exception& error) {
    core::ShowMessageBox(this, error.what(), 'i');
    return;
  }
  // Marked as changed from the start, so that OK replaces the placeholder line in the file with a
  // proper template text even if nothing is typed.
  lists_.Append(kTemplateChanged, name, "", "");
  RefillAfterTemplateCommand(name);
}

void TEmailOptionsForm::RenameButtonClick() {
  const int index = SelectedTemplate();
  if (index < 0) return;
  const std::string name = AskTemplateFileName(
      "Rename Template", "Enter the new template name:", core::ToQString(files_[index]));
  if (name.empty()) return;
  // Both paths are built before files_ is changed, since the old name is gone from the list after
  // Put.
  const std::string from = MailTemplatesFolder() + files_[index];
  const std::string to = MailTemplatesFolder() + name;
  // Never over a file that appeared since the name was checked.
  if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) != 0) {
    core::ShowMessageBox(this, "The template file could not be renamed.", 'i');
    return;
  }
  // Only the name changes. Subject, text and state keep their index until the sort, and edits not
  // yet saved go to the new file on OK.
  files_.Put(index, name);
  RefillAfterTemplateCommand(name);
}

// The file goes first and the entry second, because the path is taken from files_[index], which
// Delete removes. Any answer but the one tested for leaves both alone.
void TEmailOptionsForm::RemoveButtonClick() {
  const int index = SelectedTemplate();
  if (index < 0) return;
  const std::string question = core::ReplaceText(
      "Do you really want to remove the template \"%0\"?", "%0", files_[index], false);
  if (core::ShowMessageBox(this, question, '?') != 6) return;
  core::DeleteFileForced(MailTemplatesFolder() + files_[index]);
  lists_.Delete(index);
  RefillAfterTemplateCommand({});
}

// Changes only the working values and their display; the global font options are set in
// OKBitBtnClick.
void TEmailOptionsForm::ChangeFontButtonClick() {
  bool ok = false;
  const QFont font = QFontDialog::getFont(&ok, QFont(core::ToQString(fontName_), fontSize_), this);
  if (!ok) return;
  fontName_ = font.family().toStdString();
  fontSize_ = font.pointSize();
  UpdateFontButton();
}

// Sends with the settings as they stand in the fields, so an account can be tried before OK stores
// it. The user's own address is offered as recipient and may be changed.
void TEmailOptionsForm::SendTestMailButtonClick() {
  std::string address = yourEmailEdit_->text().toStdString();
  if (!InputQuery(this, "Send Test Mail", "Enter the recipient's email address:", address)) return;
  if (!core::IsValidEmailAddress(address)) {
    core::ShowMessageBox(
        this, core::ReplaceText("\"%0\" is not a valid email address.", "%0", address, false), 'i');
    return;
  }
  QWidget* page = pageControl1_->currentWidget();
  // Only direct children are taken, which covers the controls of the page because each was created
  // with the page as its parent. Disabling them keeps a second test from being started while
  // messages are processed below.
  const QList<QWidget*> controls = page->findChildren<QWidget*>(Qt::FindDirectChildrenOnly);
  for (QWidget* control : controls) control->setEnabled(false);
  pageControl1_->setEnabled(false);
  testMailLabel_->setEnabled(true);
  QApplication::setOverrideCursor(Qt::WaitCursor);

  const std::string title(core::kProductTitle);
  const core::TOutgoingMail mail{
      title,
      address,
      title,
      address,
      title + " Test Mail",
      core::ReplaceText("This is a test mail from %0.", "%0", title, false)};
  core::SendEmail(mail, SmtpServerFromEdits(), popLoginCheckBox_->isChecked(), PopServerFromEdits(),
                  MailStatusLabel(testMailLabel_), {});
  if (playSoundCheckBox_->isChecked()) QApplication::beep();
  // Goes on handling window messages during the pause, so the status is painted and the window
  // does not appear frozen.
  core::ProcessMessagesAndSleep(kTestMailPauseMilliseconds);
  testMailLabel_->clear();

  QApplication::restoreOverrideCursor();
  // Enables everything without regard to its earlier state, so UpdateControls has to follow: it
  // disables the POP fields again when POP login is off.
  for (QWidget* control : controls) control->setEnabled(true);
  pageControl1_->setEnabled(true);
  UpdateControls();
}

// Reads the fields, not the project. The port goes through the same text conversion as in
// OKBitBtnClick, so a test uses the number that OK would store.
core::TMailServer TEmailOptionsForm::SmtpServerFromEdits() const {
  return {.host = EditText(smtpServerEdit_),
          .port = core::ReadInteger(EditText(smtpServerPortEdit_)),
          .userName = EditText(smtpUserIDEdit_),
          .password = EditText(smtpPasswordEdit_),
          .caFile = EditText(certificateFileEdit_),
          .implicitTls = smtpImplicitTlsCheckBox_->isChecked(),
          .allowUnencryptedPassword = allowUnencryptedPasswordCheckBox_->isChecked()};
}

// Filled even when POP login is off; the separate flag passed to SendEmail tells whether the login
// is wanted. The certificate file and the permission for unencrypted passwords are the same as for
// SMTP.
core::TMailServer TEmailOptionsForm::PopServerFromEdits() const {
  return {.host = EditText(popServerEdit_),
          .port = core::ReadInteger(EditText(popServerPortEdit_)),
          .userName = EditText(popUserIDEdit_),
          .password = EditText(popPasswordEdit_),
          .caFile = EditText(certificateFileEdit_),
          .implicitTls = popImplicitTlsCheckBox_->isChecked(),
          .allowUnencryptedPassword = allowUnencryptedPasswordCheckBox_->isChecked()};
}

void TEmailOptionsForm::SelectCertificateFileButtonClick() {
  // In the stored file's folder (or the nearest one left), else at home: never in the working
  // directory.
  const std::filesystem::path stored(EditText(certificateFileEdit_));
  // Joining the folder with the stored file name lets the dialog open with that file proposed.
  // With no file stored, only the folder remains.
  const QString start = QDir(DialogStartFolder(stored.parent_path().string()))
                            .filePath(QString::fromStdString(stored.filename().string()));
  const QString file = QFileDialog::getOpenFileName(
      this, "Extra CA/certificate file", start, "Certificates (*.pem *.crt *.cer);;All files (*)");
  // Cancelling gives an empty string, which must not erase the path already entered.
  if (!file.isEmpty()) certificateFileEdit_->setText(file);
}

void TEmailOptionsForm::OKBitBtnClick() {
  core::TProject& project = *project_;
  // Has to be worked out before the assignments below overwrite the stored passwords. A password
  // counts as new only if it is not empty and differs: with "abc" stored, "abc" and an emptied
  // field do not count, "abcd" does.
  const bool newPassword = (!smtpPasswordEdit_->text().isEmpty() &&
                            EditText(smtpPasswordEdit_) != project.EmailSMTPPassword) ||
                           (!popPasswordEdit_->text().isEmpty() &&
                            EditText(popPasswordEdit_) != project.EmailPOPPassword);
  if (newPassword) core::SayOnceWhenPasswordsStayInFiles(this);
  project.EmailSenderName = EditText(yourNameEdit_);
  project.EmailSenderAddress = EditText(yourEmailEdit_);
  project.EmailSMTPServer = EditText(smtpServerEdit_);
  project.EmailSMTPServerPort = core::ReadInteger(EditText(smtpServerPortEdit_));
  project.EmailSMTPUserID = EditText(smtpUserIDEdit_);
  project.EmailSMTPPassword = EditText(smtpPasswordEdit_);
  project.EmailSMTPImplicitTLS = smtpImplicitTlsCheckBox_->isChecked();
  project.EmailSMTPServerRequiresPOPLogin = popLoginCheckBox_->isChecked();
  project.EmailPOPServer = EditText(popServerEdit_);
  project.EmailPOPServerPort = core::ReadInteger(EditText(popServerPortEdit_));
  project.EmailPOPUserID = EditText(popUserIDEdit_);
  project.EmailPOPPassword = EditText(popPasswordEdit_);
  project.EmailPOPImplicitTLS = popImplicitTlsCheckBox_->isChecked();
  project.EmailAllowUnencryptedPassword = allowUnencryptedPasswordCheckBox_->isChecked();
  project.EmailCertificateFile = EditText(certificateFileEdit_);
  project.EmailWrapEmailMessage = wrapCheckBox_->isChecked();
  project.EmailWrapPosition = core::ReadInteger(EditText(wrapEdit_));
  project.LastMessageSubject.clear();
  project.LastMessageText.clear();
  project.PlaySoundAfterSendingEmailMessage = playSoundCheckBox_->isChecked();
  project.SendEmailCopyToYourself = copyToYourselfCheckBox_->isChecked();
  // The font belongs to the program's options and not to the project, so it applies to other
  // projects as well.
  core::SendMailFontName = fontName_;
  core::SendMailFontSize = fontSize_;
  project.SendMailStartTemplate = startTemplate_;
  // The caller's lists are updated before any file is written, so an edited template stays
  // available there even if saving its file fails.
  mainLists_.Assign(lists_);
  WriteChangedTemplates();
  accept();
}

// Writes the templates whose state is not empty, which includes marks that came in with the
// caller's lists. One index addresses all four lists, so they must stay equally long.
void TEmailOptionsForm::WriteChangedTemplates() {
  for (int i = 0; i < lists_.Count(); ++i) {
    if (states_[i].empty()) continue;
    // The try block is inside the loop so that one failure ends only its own round.
    try {
      core::SaveStringToFile(MailTemplatesFolder() + files_[i],
                             core::MailTemplateFileText(subjects_[i], texts_[i]), false, false);
    } catch (const std::exception& error) {
      // The other templates are still written; the user learns which one was not.
      core::ShowMessageBox(this, error.what(), '!');
    }
  }
}

}  // namespace tuvaro::ui
