// The record pages (Edit Site, Edit Link, Edit Reciprocal Link): their editors bound to the
// focused partner, the rules that go with a chosen status or a ticked Links Back, the pages'
// share of a row change, and how an edited record is written.

#include <QCheckBox>
#include <QComboBox>
#include <QFocusEvent>
#include <QFont>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTableView>
#include <QTextEdit>
#include <exception>

#include "core/base/constants.h"
#include "core/base/message_box.h"
#include "core/options/options.h"
#include "core/project/project.h"
#include "core/qt/edit_utilities.h"
#include "core/qt/qt_text.h"
#include "core/qt/recipient_combo_boxes.h"
#include "core/qt/shell_utilities.h"
#include "core/text/text_utilities.h"
#include "core/web/url_rules.h"
#include "dataset/data_source.h"
#include "dataset/dataset.h"
#include "dataset/field.h"
#include "dataset/vdb_table.h"
#include "ui/main_window/main_form.h"
#include "ui/partners/field_editor_link.h"
#include "ui/partners/partner_grid_model.h"
#include "ui/partners/partner_grid_view.h"
#include "ui/partners/partner_list.h"
#include "ui/partners/record_editor_texts.h"
#include "ui/support/event_relay.h"
#include "ui/support/shared_texts.h"

namespace tuvaro::ui {
namespace {

constexpr std::string_view kURLRequiredMessage = "You must enter the URL for the web site.";
constexpr int kMinimumRelevance = 1;

struct TEditorBinding {
  const char* Editor;
  const char* Field;
};

// The data-aware editors of the record pages and the mail page's history.
constexpr TEditorBinding kEditorBindings[] = {
    {"URLEdit", "URL"},
    {"RelevanceSpinEdit", "Relevance"},
    {"StatusPickEdit", "Status"},
    {"NotesMemo", "Notes"},
    {"IncludeLinkPartnerCheckEdit", "IncludeInDirectory"},
    {"CategoryPickEdit", "LinksPageCategory"},
    {"SubCategoryPickEdit", "LinksPageSubCategory"},
    {"LinkTextEdit", "LinksPageLinkText"},
    {"URLToLinkPartnerEdit", "LinksPageLink"},
    {"DescriptionMemo", "LinksPageDescription"},
    {"PictureURLEdit", "LinksPageBannerURL"},
    {"LinksBackCheckEdit", "LinksBack"},
    {"ReciprocalLinkEdit", "LinksBackURL"},
    {"HistorydxDBBlobEdit", "EmailHistory"},
};

struct TButtonHint {
  const char* Button;
  const char* Hint;
};
constexpr TButtonHint kButtonHints[] = {
    {"ViewPageBitBtn", "View web page in preview browser"},
    {"URLBitBtn", "Open web page in browser application"},
    {"TestURLToLinkPartnerBitBtn", "Open URL to the link partner web site in browser application"},
    {"TestPictureURLBitBtn", "Open picture/banner URL in browser application"},
    {"ReciprocalLinkBitBtn",
     "Open the web page that links to your web site in browser application"},
};

// Labels and the editors their mnemonics lead to.
constexpr std::pair<const char*, const char*> kLabelBuddies[] = {
    {"URLLabel", "URLEdit"},
    {"RelevanceLabel", "RelevanceSpinEdit"},
    {"EditStatusLabel", "StatusPickEdit"},
    {"NotesLabel", "NotesMemo"},
    {"CategoryLabel", "CategoryPickEdit"},
    {"SubCategoryLabel", "SubCategoryPickEdit"},
    {"LinkTextLabel", "LinkTextEdit"},
    {"URLToLinkPartnerLabel", "URLToLinkPartnerEdit"},
    {"DescriptionLabel", "DescriptionMemo"},
    {"PictureURLLabel", "PictureURLEdit"},
    {"ReciprocalLinkLabel", "ReciprocalLinkEdit"},
};

// The address typed into URLEdit as it is stored: refused when empty or no address, with
// "http://" in front when it names no scheme.
std::optional<std::string> AcceptedURL(const std::string& text) {
  if (text.empty() || !core::IsValidURL(text)) return std::nullopt;
  if (text.find("://") == std::string::npos) return "http://" + text;
  return text;
}

bool HasNoRecord(const dataset::TDataSet* dataSet) {
  return dataSet == nullptr || !dataSet->Active() || dataSet->IsEmpty();
}

std::string RecordFieldText(const dataset::TDataSet* dataSet, const char* name) {
  if (HasNoRecord(dataSet)) return {};
  const dataset::TField* field = dataSet->FindField(name);
  return field != nullptr ? field->AsString() : std::string();
}

void SetShownIfChanged(QWidget* widget, bool shown) {
  if (widget->isHidden() == shown) widget->setHidden(!shown);
}

}  // namespace

// --- Building

void TMainForm::CreateRecordEditorLinks() {
  for (const TEditorBinding& binding : kEditorBindings) {
    auto* link = new TFieldEditorLink(ComponentAs<QWidget>(binding.Editor), binding.Field,
                                      partners_->ListDataSource());
    fieldEditorLinks_.push_back(link);
  }
  fieldEditorLinks_.front()->SetAcceptText(AcceptedURL);
  ComponentAs<QSpinBox>("RelevanceSpinEdit")->setRange(kMinimumRelevance, kMaximumRelevance);
  for (const TButtonHint& hint : kButtonHints)
    ComponentAs<QWidget>(hint.Button)->setToolTip(QString::fromUtf8(hint.Hint));
  for (const auto& [label, buddy] : kLabelBuddies)
    ComponentAs<QLabel>(label)->setBuddy(ComponentAs<QWidget>(buddy));
  auto* linksBack = ComponentAs<QCheckBox>("LinksBackCheckEdit");
  QFont bold = linksBack->font();
  bold.setBold(true);
  linksBack->setFont(bold);
  ComponentAs<QLabel>("Label1")->setWordWrap(true);
  ComponentAs<QPlainTextEdit>("NotesMemo")->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  for (const char* name : {"CategoryPickEdit", "SubCategoryPickEdit"})
    ComponentAs<QComboBox>(name)->setMaxVisibleItems(30);
}

void TMainForm::ConnectRecordEditor() {
  CreateRecordEditorLinks();
  for (TFieldEditorLink* link : fieldEditorLinks_) {
    QWidget* editor = link->Editor();
    auto* spin = qobject_cast<QSpinBox*>(editor);
    QWidget* focused = spin != nullptr ? spin->findChild<QLineEdit*>() : editor;
    new TEventRelay(focused, [this, editor](QEvent* event) {
      // Switching windows or opening a menu is no leaving of the editor.
      if (event->type() == QEvent::FocusOut) {
        const Qt::FocusReason reason = static_cast<QFocusEvent*>(event)->reason();
        if (reason != Qt::ActiveWindowFocusReason && reason != Qt::PopupFocusReason)
          URLEditExit(editor);
      }
      return false;
    });
  }
  for (const char* name : {"LinkTextEdit"}) {
    connect(ComponentAs<QLineEdit>(name), &QLineEdit::textChanged, this,
            [this] { MUpdateControls(); });
  }
  connect(ComponentAs<QCheckBox>("IncludeLinkPartnerCheckEdit"), &QCheckBox::toggled, this,
          [this] { MUpdateControls(); });
  connect(ComponentAs<QComboBox>("StatusPickEdit"), &QComboBox::activated, this,
          [this] { StatusPickEditChange(); });
  connect(ComponentAs<QPushButton>("ViewPageBitBtn"), &QPushButton::clicked, this, [this] {
    MShowInPreviewBrowser(ComponentAs<QLineEdit>("URLEdit")->text().toStdString());
  });
  for (const auto& [button, edit] :
       {std::pair{"URLBitBtn", "URLEdit"},
        std::pair{"TestURLToLinkPartnerBitBtn", "URLToLinkPartnerEdit"},
        std::pair{"TestPictureURLBitBtn", "PictureURLEdit"},
        std::pair{"ReciprocalLinkBitBtn", "ReciprocalLinkEdit"}}) {
    connect(ComponentAs<QPushButton>(button), &QPushButton::clicked, this,
            [this, edit = edit] { OpenEditorURL(edit); });
  }
  connect(ComponentAs<QPushButton>("GetDescriptionBitBtn"), &QPushButton::clicked, this,
          [this] { MGetDescriptionOrLinkText(true); });
  connect(ComponentAs<QPushButton>("GetLinkTextBitBtn"), &QPushButton::clicked, this,
          [this] { MGetDescriptionOrLinkText(false); });
}

void TMainForm::OpenEditorURL(const char* edit) {
  core::OpenURL(ComponentAs<QLineEdit>(edit)->text().toStdString(), core::WebBrowserPath);
}

void TMainForm::FillStatusPickLists() {
  QStringList statuses;
  for (const std::string_view status : core::PartnerStatusTexts)
    statuses << core::ToQString(status);
  listGridDelegate_->SetPickItems(kStatusColumn, statuses);
  for (const char* name : {"StatusPickEdit", "StatusComboBox"}) {
    auto* box = ComponentAs<QComboBox>(name);
    box->clear();
    box->addItems(statuses);
    box->setMaxVisibleItems(box->count());
  }
  // The status editor shows the record's status among its new items.
  for (TFieldEditorLink* link : fieldEditorLinks_) link->ShowField();
}

// --- Writing the record

void TMainForm::MPostChanges() {
  if (isVisible()) partners_->PostPendingEdit();
}

bool TMainForm::URLEditValidate() {
  return AcceptedURL(ComponentAs<QLineEdit>("URLEdit")->text().toStdString()).has_value();
}

void TMainForm::URLEditExit(QWidget* editor) {
  const auto found =
      std::find_if(fieldEditorLinks_.begin(), fieldEditorLinks_.end(),
                   [editor](TFieldEditorLink* link) { return link->Editor() == editor; });
  const bool modified = found != fieldEditorLinks_.end() && (*found)->Modified();
  if (modified && editor == Component("URLEdit") && !URLEditValidate()) {
    core::ShowMessageBox(this, kURLRequiredMessage, 'i');
    editor->setFocus();
    return;
  }
  dataset::TDataSet* dataSet = partners_->ListDataSource()->DataSet();
  try {
    if (modified && dataSet != nullptr && dataSet->State() == dataset::TDataSetState::dsEdit) {
      dataSet->Post();
      dataSet->Edit();
      partners_->ListTable()->FlushTableToDisk();
    }
  } catch (const std::exception&) {
    // The record stays in edit state; the next post tries again.
  }
  CloseGridEditor();
}

void TMainForm::CloseGridEditor() {
  // The in-place editors are the viewport's children; the view ignores any other widget.
  for (QWidget* editor :
       listGrid_->viewport()->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
    emit listGridDelegate_->commitData(editor);
    emit listGridDelegate_->closeEditor(editor);
  }
}

// --- Status rules

void TMainForm::WriteGridCell(int column, const QVariant& value) {
  dataset::TDataSet* dataSet = partners_->ListDataSource()->DataSet();
  if (dataSet == nullptr) return;
  try {
    if (column == kStatusColumn) return StatusColumnCloseUp(value.toString());
    dataSet->Edit();
    dataset::TField& field =
        dataSet->FieldByName(PartnerGridColumns()[static_cast<std::size_t>(column)].FieldName);
    if (value.typeId() == QMetaType::Bool) {
      field.SetAsBoolean(value.toBool());
    } else {
      field.SetAsString(value.toString().toStdString());
    }
    dataSet->Post();
    if (column == kLinksBackColumn) LinksBackColumnToggleClick(value.toBool());
  } catch (const std::exception& error) {
    // The cell keeps the stored value; the reason is told.
    if (dataSet->State() != dataset::TDataSetState::dsBrowse) dataSet->Cancel();
    core::ShowMessageBox(this, error.what(), '!');
  }
}

void TMainForm::WriteStatus(std::string_view status) {
  dataset::TDataSet* dataSet = partners_->ListDataSource()->DataSet();
  dataSet->Edit();
  if (status == core::kStatusCompetitor || status == core::kStatusNotRelevant) {
    dataSet->FieldByName("Relevance").SetAsInteger(0);
  } else if (status == core::kStatusLinksBack) {
    dataSet->FieldByName("LinksBack").SetAsBoolean(true);
  }
  dataSet->FieldByName("Status").SetAsString(status);
  dataSet->Post();
}

void TMainForm::StatusColumnCloseUp(const QString& value) {
  // The empty rows only separate groups of statuses.
  const std::string status =
      value.isEmpty() ? std::string(core::kStatusUndecided) : value.toStdString();
  WriteStatus(status);
}

void TMainForm::StatusPickEditChange() {
  auto* pick = ComponentAs<QComboBox>("StatusPickEdit");
  const std::string status = pick->currentText().toStdString();
  if (status.empty()) {
    const auto undecided =
        std::find_if(fieldEditorLinks_.begin(), fieldEditorLinks_.end(),
                     [](TFieldEditorLink* link) { return link->FieldName() == "Status"; });
    (*undecided)->SetText(std::string(core::kStatusUndecided));
    return;
  }
  if (status != core::kStatusCompetitor && status != core::kStatusNotRelevant &&
      status != core::kStatusLinksBack) {
    return;
  }
  try {
    WriteStatus(status);
  } catch (const std::exception&) {
    // The editor keeps the choice; leaving it posts the record again.
  }
}

void TMainForm::LinksBackColumnToggleClick(bool ticked) {
  if (ticked) WriteStatus(core::kStatusLinksBack);
}

// --- The focused row changed

void TMainForm::ListGridChangeNodeEx() {
  const dataset::TDataSet* dataSet = partners_->ListDataSource()->DataSet();
  try {
    core::FillRecipientComboBoxes(
        ComponentAs<QComboBox>("RecipientNameComboBox"),
        ComponentAs<QComboBox>("RecipientEmailComboBox"),
        RecordFieldText(dataSet, "SelectedContactName"),
        RecordFieldText(dataSet, "SelectedContactEmail"), RecordFieldText(dataSet, "Domain"),
        RecordFieldText(dataSet, "Contact"), ComponentAs<QLabel>("RecipientEmailStatusLabel"));
  } catch (const std::exception&) {
    // The recipient boxes keep what they showed.
  }
  PrepareMailPage();
  auto* historyLabel = ComponentAs<QLabel>("EmailHistoryLabel");
  const QString history =
      RecordFieldText(dataSet, "EmailHistory").empty() ? "Email &history:" : "Email &history...:";
  if (historyLabel->text() != history) historyLabel->setText(history);
  try {
    PreselectStatusAfterSending(RecordFieldText(dataSet, "Status"));
    ShowLinkBackCheck();
  } catch (const std::exception&) {
    // The mail page's status and the check text stay as they were.
  }
  MUpdateControls();
}

void TMainForm::PrepareMailPage() {
  auto* subject = ComponentAs<QLineEdit>("SubjectEdit");
  auto* message = ComponentAs<QTextEdit>("MessageRichEdit");
  subject->clear();
  message->clear();
  if (CurrentProject == nullptr) return;
  const int found = MailTemplateFiles.IndexOf(CurrentProject->SendMailStartTemplate);
  if (found < 0 || found >= MailTemplateSubjects.Count() || found >= MailTemplateTexts.Count())
    return;
  subject->setText(core::ToQString(MailTemplateSubjects[found]));
  message->setPlainText(core::ToQString(MailTemplateTexts[found]));
  core::MoveRichEditCaretToStart(message);
}

void TMainForm::PreselectStatusAfterSending(const std::string& status) {
  const std::string after = StatusAfterSending(status);
  if (after.empty()) return;
  auto* box = ComponentAs<QComboBox>("StatusComboBox");
  const int index = box->findText(core::ToQString(after));
  if (index >= 0) box->setCurrentIndex(index);
}

void TMainForm::ShowLinkBackCheck() {
  auto* label = ComponentAs<QLabel>("ReciprocalLinkCheckLabel");
  const std::string address = ComponentAs<QLineEdit>("ReciprocalLinkEdit")->text().toStdString();
  const bool plausible = !address.empty() && core::IsValidURL(address);
  SetShownIfChanged(label, plausible);
  if (!plausible) return;
  const dataset::TDataSet* dataSet = partners_->ListDataSource()->DataSet();
  const std::string date = HasNoRecord(dataSet) ? std::string(core::kNeverTimestamp)
                                                : RecordFieldText(dataSet, "LinksBackCheckDate");
  const int code =
      HasNoRecord(dataSet) ? 0 : dataSet->FieldByName("LinksBackCheckHTTPCode").AsInteger();
  label->setText(core::ToQString(LinkBackCheckText(date, code)));
}

}  // namespace tuvaro::ui
