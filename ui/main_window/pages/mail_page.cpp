// The e-mail page's composer: the mail templates, the variables filled from the focused partner,
// the recipient and status boxes, the validation before sending and the spam-filter check step.

#include "ui/main_window/pages/mail_page.h"

#include <QComboBox>
#include <QFont>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QTextCursor>
#include <QTextEdit>
#include <QVBoxLayout>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "core/base/constants.h"
#include "core/base/message_box.h"
#include "core/mail/mail_composing.h"
#include "core/mail/mail_message.h"
#include "core/options/options.h"
#include "core/project/file_utilities.h"
#include "core/project/folder_utilities.h"
#include "core/project/project.h"
#include "core/qt/qt_text.h"
#include "core/qt/shell_utilities.h"
#include "core/text/text_utilities.h"
#include "core/web/host_identity.h"
#include "core/web/url_rules.h"
#include "partners/partner_record.h"
#include "ui/dialogs/mail/email_message_check_form.h"
#include "ui/dialogs/mail/email_options_form.h"
#include "ui/link_directory/link_page_files.h"
#include "ui/main_window/pages/page_widgets.h"
#include "ui/main_window/pages/recipient_combo_boxes.h"
#include "ui/main_window/pages/record_editor.h"
#include "ui/main_window/session.h"
#include "ui/partners/partner_list.h"
#include "ui/partners/record_editor_texts.h"
#include "ui/support/combo_box_utilities.h"
#include "ui/support/edit_utilities.h"

namespace tuvaro::ui {
namespace {

constexpr std::string_view kNotEnoughMemoryForEmailOptions =
    "There is not enough memory to open the Email Options window.";
constexpr std::string_view kNotEnoughMemoryForEmailCheck =
    "There is not enough memory to perform the email check.";
// In characters: the recipient address box is never narrower.
constexpr int kTypicalAddressLength = 30;
constexpr std::string_view kUnknownVariable = "Unknown variable: ";
constexpr std::string_view kContactWrite = "contact";
constexpr std::string_view kContactNotSavedMessage =
    "The chosen contact could not be saved in the web site's record, so it will not be offered "
    "for this web site next time. The mail can still be sent.";
constexpr std::string_view kInvalidRecipientMessage =
    "You must enter a valid recipient email address.";

// Why the recipient box's text cannot be sent to; empty when it can. The box may hold several
// addresses: each must be plausible and hold nothing that would change the mail's envelope.
std::string RecipientAddressRefusal(std::string_view text) {
  const std::vector<std::string> addresses = core::SplitRecipientAddresses(text);
  if (addresses.empty()) return std::string(kInvalidRecipientMessage);
  for (const std::string& address : addresses) {
    try {
      core::RefuseUnsafeAddress(address, "recipient address");
    } catch (const core::EMailError& error) {
      return error.what();
    }
    if (!core::IsValidEmailAddress(address)) return std::string(kInvalidRecipientMessage);
  }
  return {};
}

// Indexes of the template variables (core::TemplateVariables, from 1).
enum TTemplateVariable {
  kLastEmailDateShort = 1,
  kLastEmailDateLong,
  kCategoryFileName,
  kDomain,
  kRecipientEmail,
  kCategory,
  kLinkDescription,
  kLinkText,
  kSubCategory,
  kRecipientName,
  kSiteTitle,
  kSubCategoryFileName,
  kRecipientURL,
};

// What the variables read from the focused partner.
// The position of the byte offset `offset` of `text` in Qt's units.
int QtPosition(std::string_view text, int offset) {
  return static_cast<int>(core::ToQString(text.substr(0, static_cast<std::size_t>(offset))).size());
}

// The page file name of the category or, with `subCategory`, of the sub-category, in the link
// directory whose index page is `indexPath`: the name the last run written there gave the page,
// or, for a page no run has written, the name a run of that category alone gives it.
std::string LinkDirectoryPageFileName(const std::string& indexPath, const std::string& category,
                                      const std::string* subCategory) {
  const std::size_t slash = indexPath.rfind('/');
  const std::string folder = indexPath.substr(0, slash + 1);
  const std::string indexFileName = indexPath.substr(slash + 1);
  const auto nameIn = [&](const TLinkPageNames& names) {
    return subCategory == nullptr ? names.FindCategory(category)
                                  : names.FindSubCategory(category, *subCategory);
  };
  const std::optional<TLinkPageNames> written =
      WrittenLinkPageNames(core::GetAppFolder(), folder, indexFileName);
  if (const std::string* name = written ? nameIn(*written) : nullptr) return *name;
  return *nameIn(TLinkPageNames::OfOneCategory(indexFileName, category,
                                               subCategory == nullptr ? "" : *subCategory));
}

// Records the last character typed into the message (MessageRichEditKeyPress).
class TMessageKeyWatcher : public QObject {
 public:
  TMessageKeyWatcher(QObject* parent, char& lastKey) : QObject(parent), lastKey_(lastKey) {}

  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::KeyPress) {
      const QString typed = static_cast<QKeyEvent*>(event)->text();
      lastKey_ = typed.isEmpty() ? '\0' : typed.back().toLatin1();
    }
    return false;
  }

 private:
  char& lastKey_;
};

}  // namespace

void TMailPage::LoadMailTemplates() {
  LoadMailTemplateFiles(MailTemplatesFolder(), MailTemplateLists());
  MSortMailTemplates();
  MFillTemplatePickEdit();
}

void TMailPage::MSortMailTemplates() { SortMailTemplates(MailTemplateLists()); }

void TMailPage::MFillTemplatePickEdit() {
  auto* pick = ReplaceMessageWithTemplatePickEdit;
  pick->clear();
  for (const std::string& file : MailTemplateFiles) pick->addItem(core::ToQString(file));
  pick->setMaxVisibleItems(std::max(1, pick->count()));
  pick->setCurrentIndex(-1);
}

TMailPage::TMailPage(TPartnerList& partners, TSession& session, QWidget* parent)
    : QWidget(parent), partners_(partners), session_(session) {
  CreateControls();
  ConnectControls();
}

TMailPage::~TMailPage() = default;

void TMailPage::CreateControls() {
  QLabel* labels[8];
  LayOutRows(
      this,
      {{labels[0] = MakeControl<QLabel>(this, "RecipientNameLabel", "Recipient &name:"),
        RecipientNameComboBox = MakeControl<QComboBox>(this, "RecipientNameComboBox"),
        labels[1] = MakeControl<QLabel>(this, "RecipientEmailLabel", "Recipient &e-mail:"),
        RecipientEmailComboBox = MakeControl<QComboBox>(this, "RecipientEmailComboBox"),
        RecipientEmailStatusLabel = MakeControl<QLabel>(this, "RecipientEmailStatusLabel", ""),
        VisitRecipientBitBtn = MakeControl<QPushButton>(this, "VisitRecipientBitBtn", "&Visit")},
       {labels[2] = EmailHistoryLabel =
            MakeControl<QLabel>(this, "EmailHistoryLabel", "Email &history:"),
        HistorydxDBBlobEdit = MakeControl<QPlainTextEdit>(this, "HistorydxDBBlobEdit")},
       {labels[3] = MakeControl<QLabel>(this, "SubjectLabel", "S&ubject:"),
        SubjectEdit = MakeControl<QLineEdit>(this, "SubjectEdit")},
       {labels[4] = MakeControl<QLabel>(this, "MessageLabel", "&Message:"),
        MessageRichEdit = MakeControl<QTextEdit>(this, "MessageRichEdit")},
       {labels[5] = MakeControl<QLabel>(this, "InsertVariableLabel", "Insert &variable:"),
        InsertVariablePickEdit = MakeControl<QComboBox>(this, "InsertVariablePickEdit"),
        labels[6] = MakeControl<QLabel>(this, "ReplaceMessageWithTemplateLabel", "&Template:"),
        ReplaceMessageWithTemplatePickEdit =
            MakeControl<QComboBox>(this, "ReplaceMessageWithTemplatePickEdit")},
       {labels[7] = MakeControl<QLabel>(this, "StatusLabel", "&Status after sending:"),
        StatusComboBox = MakeControl<QComboBox>(this, "StatusComboBox"),
        EditEmailOptionsButton =
            MakeControl<QPushButton>(this, "EditEmailOptionsButton", "E-mail &Options..."),
        EditMailTemplatesButton =
            MakeControl<QPushButton>(this, "EditMailTemplatesButton", "Edit Te&mplates..."),
        SendEmailMessageBitBtn =
            MakeControl<QPushButton>(this, "SendEmailMessageBitBtn", "Send Message (&F10)")}});
  SetBuddies(labels, {RecipientNameComboBox, RecipientEmailComboBox, HistorydxDBBlobEdit,
                      SubjectEdit, MessageRichEdit, InsertVariablePickEdit,
                      ReplaceMessageWithTemplatePickEdit, StatusComboBox});
  LayOutRecipientRow(labels[1]);
  TagPageControls(this);
}

void TMailPage::LayOutRecipientRow(QLabel* addressLabel) {
  // The recipient row shares no columns with the rows below: there the buttons would set the
  // address box's width. The note stands under the address box, so that at the window's first
  // width (886 pixels) neither a long address nor the longer note is cut off.
  auto* grid = static_cast<QGridLayout*>(layout());
  for (QWidget* control :
       {static_cast<QWidget*>(RecipientNameComboBox), static_cast<QWidget*>(addressLabel),
        static_cast<QWidget*>(RecipientEmailComboBox),
        static_cast<QWidget*>(RecipientEmailStatusLabel),
        static_cast<QWidget*>(VisitRecipientBitBtn)}) {
    grid->removeWidget(control);
  }
  auto* addressColumn = new QVBoxLayout;
  addressColumn->setSpacing(0);
  addressColumn->addWidget(RecipientEmailComboBox);
  addressColumn->addWidget(RecipientEmailStatusLabel);
  auto* row = new QHBoxLayout;
  row->addWidget(RecipientNameComboBox, 1, Qt::AlignTop);
  row->addWidget(addressLabel, 0, Qt::AlignTop);
  row->addLayout(addressColumn, 2);
  row->addWidget(VisitRecipientBitBtn, 0, Qt::AlignTop);
  grid->addLayout(row, 0, 1, 1, grid->columnCount() - 1);
  // Both labels stand level with the boxes, above the note.
  QWidget* nameLabel = grid->itemAtPosition(0, 0)->widget();
  for (QWidget* label : {nameLabel, static_cast<QWidget*>(addressLabel)}) {
    label->setMinimumHeight(RecipientEmailComboBox->sizeHint().height());
  }
  grid->setAlignment(nameLabel, Qt::AlignLeft | Qt::AlignTop);
  // Room for a typical address; the box grows with the window.
  RecipientEmailComboBox->setMinimumContentsLength(kTypicalAddressLength);
  RecipientEmailComboBox->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
}

void TMailPage::SetTemplateNameSource(std::function<std::string()> source) {
  templateName_ = std::move(source);
}

void TMailPage::ConnectControls() {
  auto* nameBox = RecipientNameComboBox;
  auto* addressBox = RecipientEmailComboBox;
  auto* message = MessageRichEdit;
  nameBox->setEditable(true);
  addressBox->setEditable(true);
  message->setAcceptRichText(false);
  HistorydxDBBlobEdit->setProperty("readOnly", true);
  message->installEventFilter(new TMessageKeyWatcher(this, LastMessageKey));

  // Only what the user does counts as a change: the record editor fills the boxes itself.
  connect(nameBox->lineEdit(), &QLineEdit::textEdited, this,
          [this] { RecipientNameComboBoxChange(); });
  connect(nameBox, &QComboBox::activated, this, [this] { RecipientNameComboBoxChange(); });
  connect(addressBox->lineEdit(), &QLineEdit::textEdited, this,
          [this] { RecipientEmailComboBoxChange(); });
  connect(addressBox, &QComboBox::activated, this, [this] { RecipientEmailComboBoxChange(); });
  connect(InsertVariablePickEdit, &QComboBox::activated, this,
          [this](int index) { InsertVariablePickEditChange(index); });
  connect(ReplaceMessageWithTemplatePickEdit, &QComboBox::activated, this,
          [this](int index) { ReplaceMessageWithTemplatePickEditChange(index); });
  connect(StatusComboBox, &QComboBox::activated, this,
          [this](int index) { StatusComboBoxChange(index); });
  connect(message, &QTextEdit::textChanged, this, [this] { MessageRichEditChange(); });
  connect(VisitRecipientBitBtn, &QPushButton::clicked, this,
          [this] { VisitRecipientBitBtnClick(); });
  connect(EditEmailOptionsButton, &QPushButton::clicked, this,
          [this] { EditEmailOptionsButtonClick(); });
  connect(EditMailTemplatesButton, &QPushButton::clicked, this,
          [this] { EditMailTemplatesButtonClick(); });
  connect(SendEmailMessageBitBtn, &QPushButton::clicked, this, [this] { MSendEmailMessage(); });
}

void TMailPage::FillMailPagePickLists() {
  auto* variables = InsertVariablePickEdit;
  variables->clear();
  for (std::string_view label : core::TextVariableNames) variables->addItem(core::ToQString(label));
  variables->setMaxVisibleItems(variables->count());
  variables->setCurrentIndex(-1);
  auto* status = StatusComboBox;
  status->clear();
  for (std::string_view text : core::PartnerStatusTexts) status->addItem(core::ToQString(text));
  status->setMaxVisibleItems(status->count());
}

void TMailPage::ApplyMessageFont() {
  MessageRichEdit->setFont(QFont(core::ToQString(core::SendMailFontName), core::SendMailFontSize));
}

void TMailPage::ForgetMailTemplates() {
  for (core::TStringList* list :
       {&MailTemplateStates, &MailTemplateFiles, &MailTemplateSubjects, &MailTemplateTexts}) {
    list->Clear();
  }
}

void TMailPage::UpdateControls(const TControlState& state) {
  SetPageControlsEnabled(this, state.HasPartners && state.Focused, true);
}

// --- The focused partner

void TMailPage::FollowFocusedPartner() {
  const partners::TPartnerRecord partner = partners_.Table().FocusedPartnerOrNone();
  RecipientNameChosen = !partner.SelectedContactName.empty();
  try {
    FillRecipientComboBoxes(RecipientNameComboBox, RecipientEmailComboBox,
                            partner.SelectedContactName, partner.SelectedContactEmail,
                            core::HostForDisplay(partner.Domain), partner.Contact,
                            RecipientEmailStatusLabel);
  } catch (const std::exception&) {
    // The recipient boxes keep what they showed.
  }
  PrepareMailPage();
  const QString history = partner.EmailHistory.empty() ? "Email &history:" : "Email &history...:";
  if (EmailHistoryLabel->text() != history) EmailHistoryLabel->setText(history);
  try {
    PreselectStatusAfterSending(partner.Status);
  } catch (const std::exception&) {
    // The status after sending stays as it was.
  }
}

void TMailPage::PrepareMailPage() {
  SubjectEdit->clear();
  MessageRichEdit->clear();
  if (session_.CurrentProject() == nullptr) return;
  const int found = MailTemplateFiles.IndexOf(session_.CurrentProject()->SendMailStartTemplate);
  if (found < 0 || found >= MailTemplateSubjects.Count() || found >= MailTemplateTexts.Count())
    return;
  SubjectEdit->setText(core::ToQString(MailTemplateSubjects[found]));
  {
    // The template's variables are filled below, once, for the partner now focused.
    const QSignalBlocker blocker(MessageRichEdit);
    SetMessageText(MailTemplateTexts[found]);
  }
  MReplaceEmailVariables();
  ui::MoveRichEditCaretToStart(MessageRichEdit);
}

void TMailPage::PreselectStatusAfterSending(const std::string& status) {
  const std::string after = StatusAfterSending(status);
  if (after.empty()) return;
  const int index = StatusComboBox->findText(core::ToQString(after));
  if (index >= 0) StatusComboBox->setCurrentIndex(index);
}

// --- The composer

std::string TMailPage::MessageText() const {
  const std::string text = MessageRichEdit->toPlainText().toStdString();
  return core::ReplaceText(text, "\n", "\r\n", true);
}

void TMailPage::SetMessageText(std::string_view text) {
  MessageRichEdit->setPlainText(core::ToQString(core::ReplaceText(text, "\r\n", "\n", true)));
}

void TMailPage::ReplaceMessageWithTemplatePickEditChange(int index) {
  auto* pick = ReplaceMessageWithTemplatePickEdit;
  if (index < 0 || index >= MailTemplateFiles.Count()) return;
  SubjectEdit->setText(core::ToQString(MailTemplateSubjects[index]));
  {
    // The template's own variables are replaced below, once.
    const QSignalBlocker blocker(MessageRichEdit);
    SetMessageText(MailTemplateTexts[index]);
  }
  MReplaceEmailVariables();
  MessageRichEdit->setFocus();
  pick->setCurrentIndex(-1);
}

void TMailPage::MReplaceEmailVariables() {
  auto* subjectEdit = SubjectEdit;
  auto* messageEdit = MessageRichEdit;
  try {
    const std::string subject = subjectEdit->text().toStdString();
    const std::string message = messageEdit->toPlainText().toStdString();
    std::string pageURL;
    for (std::string_view variable :
         {core::kCategoryFileNameVariable, core::kSubCategoryFileNameVariable}) {
      if (core::FindPos(subject, variable, false) > 0 ||
          core::FindPos(message, variable, false) > 0) {
        MGetCategoryPageURL(pageURL);
        break;
      }
    }
    const partners::TPartnerRecord fields = partners_.Table().FocusedPartner();
    const auto valueOf = [&](int index) -> std::string {
      switch (index) {
        case kLastEmailDateShort:
        case kLastEmailDateLong:
          return core::TimestampToDisplayDate(fields.LastEmailDate, index == kLastEmailDateShort,
                                              true);
        case kCategoryFileName:
        case kSubCategoryFileName:
          if (pageURL.empty()) {
            return index == kCategoryFileName ? fields.LinksPageCategory
                                              : fields.LinksPageSubCategory;
          }
          return LinkDirectoryPageFileName(
              pageURL, fields.LinksPageCategory,
              index == kSubCategoryFileName ? &fields.LinksPageSubCategory : nullptr);
        case kDomain:
          return core::HostForDisplay(fields.Domain);
        case kRecipientEmail:
          return RecipientEmailComboBox->currentText().toStdString();
        case kCategory:
          return fields.LinksPageCategory;
        case kLinkDescription:
          return fields.LinksPageDescription;
        case kLinkText:
          return fields.LinksPageLinkText;
        case kSubCategory:
          return fields.LinksPageSubCategory;
        case kRecipientName:
          return RecipientNameComboBox->currentText().toStdString();
        case kSiteTitle:
          return fields.Title;
        default:
          return core::GetShortURL(core::URLForDisplay(fields.URL));
      }
    };
    const std::string newSubject = core::ReplaceTemplateVariables(subject, valueOf);
    if (newSubject != subject) {
      const int caret = subjectEdit->cursorPosition();
      subjectEdit->setText(core::ToQString(newSubject));
      subjectEdit->setCursorPosition(caret);
    }
    const std::string newMessage = core::ReplaceTemplateVariables(message, valueOf);
    if (newMessage != message) {
      const int caret = messageEdit->textCursor().position();
      {
        // A value that itself holds a variable must not start another replacement.
        const QSignalBlocker blocker(messageEdit);
        messageEdit->setPlainText(core::ToQString(newMessage));
      }
      QTextCursor cursor = messageEdit->textCursor();
      cursor.setPosition(
          std::min(caret, static_cast<int>(messageEdit->document()->characterCount()) - 1));
      messageEdit->setTextCursor(cursor);
    }
  } catch (const std::exception&) {
    // Reading the record failed: the texts stay as they were.
  }
}

bool TMailPage::MGetCategoryPageURL(std::string& pageURL) {
  pageURL.clear();
  const std::string templateName = templateName_ ? templateName_() : std::string();
  if (templateName.empty() || session_.CurrentProject() == nullptr) return false;
  std::string content;
  try {
    content = core::LoadStringFromFile(core::GetAppFolder() +
                                       std::string(core::kLinkDirectoryTemplatesFolder) + "/" +
                                       templateName);
  } catch (const std::exception&) {
    return false;
  }
  if (content.empty()) return false;
  pageURL = session_.CurrentProject()->LDSaveDirectory;
  if (!pageURL.ends_with('/')) pageURL += '/';
  pageURL += ParseLinkPageTemplate(std::move(content)).IndexFileName;
  return true;
}

void TMailPage::InsertVariablePickEditChange(int index) {
  auto* pick = InsertVariablePickEdit;
  if (index < 0 || index >= pick->count()) return;
  const std::string label = pick->itemText(index).toStdString();
  std::string value = label;
  try {
    value = InsertableValue(label);
  } catch (const std::exception&) {
    // The value stays what it held (the label) and is inserted as it is.
  }
  if (!value.empty()) {
    auto* message = MessageRichEdit;
    QTextCursor cursor = message->textCursor();
    const bool blankAfter = cursor.selectedText().endsWith(' ');
    cursor.insertText(core::ToQString(value) + (blankAfter ? " " : ""));
    message->setTextCursor(cursor);
  }
  MessageRichEdit->setFocus();
  pick->setCurrentIndex(-1);
}

std::string TMailPage::InsertableValue(const std::string& label) {
  const partners::TPartnerRecord partner = partners_.Table().FocusedPartner();
  const auto box = [](const QComboBox* box) { return box->currentText().toStdString(); };
  const auto project = [&]() -> const core::TProject& {
    if (session_.CurrentProject() == nullptr) throw std::runtime_error("no project");
    return *session_.CurrentProject();
  };
  const auto pageFileName = [&](bool subCategory) {
    std::string pageURL;
    const std::string& category = partner.LinksPageCategory;
    const std::string& subCategoryName = partner.LinksPageSubCategory;
    if (!MGetCategoryPageURL(pageURL)) return subCategory ? subCategoryName : category;
    return LinkDirectoryPageFileName(pageURL, category, subCategory ? &subCategoryName : nullptr);
  };
  const auto& labels = core::TextVariableNames;
  if (label == labels[1]) return partner.LinksPageCategory;
  if (label == labels[2]) return pageFileName(false);
  if (label == labels[3]) return core::HostForDisplay(partner.Domain);
  if (label == labels[4]) return core::GetDomainWithoutTopLevelDomain(partner.URL);
  if (label == labels[5]) return box(RecipientEmailComboBox);
  if (label == labels[6]) return core::GetFirstName(box(RecipientNameComboBox));
  if (label == labels[7]) return box(RecipientNameComboBox);
  if (label == labels[8]) return core::GetLastName(box(RecipientNameComboBox));
  if (label == labels[9]) return partner.LinksPageSubCategory;
  if (label == labels[10]) return pageFileName(true);
  if (label == labels[11]) {
    return partner.LinksPageLink.empty() ? partner.URL : partner.LinksPageLink;
  }
  if (label == labels[12]) return project().CompanyOrganizationName;
  if (label == labels[13]) {
    return project().URL.empty() ? std::string()
                                 : core::HostForDisplay(core::GetDomainName(project().URL));
  }
  if (label == labels[14]) return project().EmailSenderAddress;
  if (label == labels[15]) return core::GetFirstName(project().EmailSenderName);
  if (label == labels[16]) return project().EmailSenderName;
  if (label == labels[17]) return core::GetLastName(project().EmailSenderName);
  if (label == labels[18]) return project().URL;
  core::ShowMessageBox(this, std::string(kUnknownVariable) + label, '!');
  return {};
}

void TMailPage::RecipientNameComboBoxChange() {
  RecipientNameChosen = true;
  WriteChosenContact(partners::kSelectedContactNameField,
                     RecipientNameComboBox->currentText().toStdString());
}

void TMailPage::WriteChosenContact(std::string_view fieldName, const std::string& value) {
  try {
    partners_.Table().SetFocusedText(fieldName, value);
    partners_.WriteSucceeded(kContactWrite);
  } catch (const std::exception& error) {
    // Told once, not at every keystroke in the box; the mail can still be sent.
    partners_.TellWriteFailure(kContactWrite, kContactNotSavedMessage, error);
  }
}

void TMailPage::RecipientEmailComboBoxChange() {
  auto* addressBox = RecipientEmailComboBox;
  const std::string typed = addressBox->currentText().toStdString();
  // The record keeps the address itself, not a pasted "mailto:" link around it.
  const core::TMailtoParts link = core::SplitMailtoLink(typed);
  WriteChosenContact(partners::kSelectedContactEmailField, link.address);
  if (!link.subject.empty()) {
    SubjectEdit->setText(core::ToQString(link.subject));
  }
  if (link.address != typed) addressBox->setEditText(core::ToQString(link.address));
  // The note update also makes a name from the address; a name the user chose stays.
  const QString chosenName = RecipientNameComboBox->currentText();
  try {
    UpdateRecipientEmailNote(RecipientNameComboBox, addressBox,
                             partners_.Table().FocusedPartner().Contact, RecipientEmailStatusLabel);
  } catch (const std::exception&) {
    // The note and the name keep what they showed.
  }
  if (RecipientNameChosen && RecipientNameComboBox->currentText() != chosenName)
    RecipientNameComboBox->setCurrentText(chosenName);
}

void TMailPage::StatusComboBoxChange(int index) {
  auto* status = StatusComboBox;
  if (index >= 0 && status->itemText(index).isEmpty()) {
    ui::SelectComboItem(status, core::kStatusUndecided);
  }
}

void TMailPage::VisitRecipientBitBtnClick() {
  try {
    core::OpenWebAddress(partners_.Table().FocusedText(partners::kURLField), core::WebBrowserPath);
  } catch (const std::exception&) {
    // Nothing to open.
  }
}

void TMailPage::MessageRichEditChange() {
  if (LastMessageKey == '>') MReplaceEmailVariables();
}

void TMailPage::EditEmailOptionsButtonClick() { MShowEmailOptions(TEmailOptionsFocus::kYourName); }

void TMailPage::EditMailTemplatesButtonClick() {
  MShowEmailOptions(TEmailOptionsFocus::kAddTemplate);
}

void TMailPage::MShowEmailOptions(TEmailOptionsFocus focus) {
  if (session_.CurrentProject() == nullptr) return;
  {
    const std::unique_ptr<TEmailOptionsForm> dialog = std::make_unique<TEmailOptionsForm>(this);
    if (dialog->Setup(session_.CurrentProject(), focus, MailTemplateLists())) {
      // The account and composing settings reach the project file at once, not only at exit.
      if (dialog->exec() == QDialog::Accepted) emit ProjectSettingsChanged();
    } else {
      core::ShowMessageBox(this, kNotEnoughMemoryForEmailOptions, '!');
    }
  }
  ApplyMessageFont();
  MFillTemplatePickEdit();
  core::SaveOptions();
}

void TMailPage::BindHistory(TRecordEditor& editor) {
  editor.BindEditor(HistorydxDBBlobEdit, partners::kEmailHistoryField);
}

void TMailPage::AttachCopyPasteMenu(QMenu* menu) {
  ShareCopyPasteMenu(menu, {RecipientNameComboBox, RecipientEmailComboBox, HistorydxDBBlobEdit,
                            SubjectEdit, MessageRichEdit});
}

bool TMailPage::MIsEmailMessageValid() {
  const core::TProject& project = *session_.CurrentProject();
  auto* addressBox = RecipientEmailComboBox;
  auto* subjectEdit = SubjectEdit;
  auto* messageEdit = MessageRichEdit;
  const std::string address = addressBox->currentText().toStdString();
  const std::string subject = subjectEdit->text().toStdString();
  const std::string message = messageEdit->toPlainText().toStdString();
  const auto refuse = [&](std::string_view text) {
    core::ShowMessageBox(this, text, 'i');
    return false;
  };
  const auto refuseAndFocus = [&](std::string_view text, QWidget* control) {
    refuse(text);
    control->setFocus();
    return false;
  };
  if (project.EmailSenderAddress.empty()) {
    refuse("You must enter your email address.");
    MShowEmailOptions(TEmailOptionsFocus::kYourEmail);
    return false;
  }
  if (!core::IsValidEmailAddress(project.EmailSenderAddress)) {
    refuse("You must enter a valid email address.");
    MShowEmailOptions(TEmailOptionsFocus::kYourEmail);
    return false;
  }
  if (address.empty())
    return refuseAndFocus("You must enter the recipient's email address.", addressBox);
  if (const std::string refusal = RecipientAddressRefusal(address); !refusal.empty()) {
    return refuseAndFocus(refusal, addressBox);
  }
  if (subject.empty())
    return refuseAndFocus("You must enter a subject for the email message.", subjectEdit);
  int start = 0;
  int length = 0;
  for (auto [open, close] : {std::pair{"<<", ">>"}, std::pair{"[", "]"}}) {
    if (core::FindPlaceholder(subject, open, close, start, length)) {
      refuse(core::ReplaceText("You must replace the text \"%0\" in the subject.", "%0",
                               subject.substr(start, length), false));
      subjectEdit->setSelection(QtPosition(subject, start),
                                QtPosition(subject, start + length) - QtPosition(subject, start));
      subjectEdit->setFocus();
      return false;
    }
  }
  if (message.empty()) return refuseAndFocus("You must enter the email message.", messageEdit);
  if (core::FindPos(message, "~Name:", false) > 0) {
    return refuseAndFocus("For technical reasons, you may not use \"~Name:\" in the email message.",
                          messageEdit);
  }
  for (auto [open, close] : {std::pair{"<<", ">>"}, std::pair{"[", "]"}}) {
    if (core::FindPlaceholder(message, open, close, start, length)) {
      refuse(core::ReplaceText("You must replace the text \"%0\" in the email message.", "%0",
                               message.substr(start, length), false));
      QTextCursor cursor = messageEdit->textCursor();
      cursor.setPosition(QtPosition(message, start));
      cursor.setPosition(QtPosition(message, start + length), QTextCursor::KeepAnchor);
      messageEdit->setTextCursor(cursor);
      messageEdit->setFocus();
      return false;
    }
  }
  auto* status = StatusComboBox;
  if (status->currentText().toStdString() == core::kStatusUndecided) {
    return refuseAndFocus("You must choose the web site's status.", status);
  }
  if (project.EmailSMTPServer.empty()) {
    refuse("You must enter the SMTP server for sending the mail.");
    MShowEmailOptions(TEmailOptionsFocus::kSMTPServer);
    return false;
  }
  return true;
}

int TMailPage::MCheckEmailMessage() {
  std::unique_ptr<TEmailMessageCheckForm> check;
  try {
    check = std::make_unique<TEmailMessageCheckForm>(this);
  } catch (const std::bad_alloc&) {
    core::ShowMessageBox(this, kNotEnoughMemoryForEmailCheck, '!');
    return TEmailMessageCheckForm::kResultClosed;
  }
  const bool warned =
      check->CheckMessage(session_.CurrentProject(), session_.CurrentProject()->EmailSenderName,
                          session_.CurrentProject()->EmailSenderAddress,
                          SubjectEdit->text().toStdString(), MessageText());
  if (!warned) return TEmailMessageCheckForm::kResultSendUnchanged;
  check->exec();
  return check->GetResultCode();
}

}  // namespace tuvaro::ui
