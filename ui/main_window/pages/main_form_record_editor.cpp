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
// Lower bound for entry by hand in the spin edit. WriteStatus does not go through it and writes 0
// straight to the field for some statuses.
constexpr int kMinimumRelevance = 1;

// The address typed into URLEdit as it is stored: refused when empty or no address, with
// "http://" in front when it names no scheme.
std::optional<std::string> AcceptedURL(const std::string& text) {
  if (text.empty() || !core::IsValidURL(text)) return std::nullopt;
  if (text.find("://") == std::string::npos) return "http://" + text;
  return text;
}

// The order of the tests matters: the pointer comes first, and IsEmpty is asked only of an open
// dataset.
bool HasNoRecord(const dataset::TDataSet* dataSet) {
  return dataSet == nullptr || !dataSet->Active() || dataSet->IsEmpty();
}

// Gives an empty string for no record, for a field the dataset lacks and for a field that is
// empty. Callers cannot tell these apart.
std::string RecordFieldText(const dataset::TDataSet* dataSet, const char* name) {
  if (HasNoRecord(dataSet)) return {};
  const dataset::TField* field = dataSet->FindField(name);
  return field != nullptr ? field->AsString() : std::string();
}

void SetShownIfChanged(QWidget* widget, bool shown) {
  // isHidden tells the widget's own flag, whereas isVisible would also be false whenever another
  // tab is in front. The two values being equal means that the state is the opposite of the wanted
  // one.
  if (widget->isHidden() == shown) widget->setHidden(!shown);
}

}  // namespace

// --- Building

void TMainForm::CreateRecordEditorLinks() {
  // The data-aware editors of the record pages and the mail page's history, URLEdit first.
  const std::pair<QWidget*, const char*> bindings[] = {
      {editSite_.URLEdit, "URL"},
      {editSite_.RelevanceSpinEdit, "Relevance"},
      {editSite_.StatusPickEdit, "Status"},
      {editSite_.NotesMemo, "Notes"},
      {editLink_.IncludeLinkPartnerCheckEdit, "IncludeInDirectory"},
      {editLink_.CategoryPickEdit, "LinksPageCategory"},
      {editLink_.SubCategoryPickEdit, "LinksPageSubCategory"},
      {editLink_.LinkTextEdit, "LinksPageLinkText"},
      {editLink_.URLToLinkPartnerEdit, "LinksPageLink"},
      {editLink_.DescriptionMemo, "LinksPageDescription"},
      {editLink_.PictureURLEdit, "LinksPageBannerURL"},
      {reciprocalLink_.LinksBackCheckEdit, "LinksBack"},
      {reciprocalLink_.ReciprocalLinkEdit, "LinksBackURL"},
      {mail_.HistorydxDBBlobEdit, "EmailHistory"},
  };
  for (const auto& [editor, field] : bindings) {
    fieldEditorLinks_.push_back(new TFieldEditorLink(editor, field, partners_->ListDataSource()));
  }
  // The front link is URLEdit's because its row leads the table above. With another row placed
  // first, the address rule would be applied to the wrong editor.
  fieldEditorLinks_.front()->SetAcceptText(AcceptedURL);
  editSite_.RelevanceSpinEdit->setRange(kMinimumRelevance, kMaximumRelevance);
  for (const auto& [button, hint] :
       {std::pair{editSite_.ViewPageBitBtn, "View web page in preview browser"},
        std::pair{editSite_.URLBitBtn, "Open web page in browser application"},
        std::pair{editLink_.TestURLToLinkPartnerBitBtn,
                  "Open URL to the link partner web site in browser application"},
        std::pair{editLink_.TestPictureURLBitBtn, "Open picture/banner URL in browser application"},
        std::pair{reciprocalLink_.ReciprocalLinkBitBtn,
                  "Open the web page that links to your web site in browser application"}}) {
    button->setToolTip(QString::fromUtf8(hint));
  }
  auto* linksBack = reciprocalLink_.LinksBackCheckEdit;
  QFont bold = linksBack->font();
  bold.setBold(true);
  linksBack->setFont(bold);
  reciprocalLink_.Label1->setWordWrap(true);
  editSite_.NotesMemo->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  for (QComboBox* box : {editLink_.CategoryPickEdit, editLink_.SubCategoryPickEdit})
    box->setMaxVisibleItems(30);
}

void TMainForm::ConnectRecordEditor() {
  // The links have to exist first, since the loop below hangs a focus watcher on the editor of
  // each.
  CreateRecordEditorLinks();
  for (TFieldEditorLink* link : fieldEditorLinks_) {
    QWidget* editor = link->Editor();
    auto* spin = qobject_cast<QSpinBox*>(editor);
    QWidget* focused = spin != nullptr ? spin->findChild<QLineEdit*>() : editor;
    // The relay watches `focused` but hands on `editor`: URLEditExit finds the link by comparing
    // with Editor(), which for a spin box is the box and not its inner line edit.
    new TEventRelay(focused, [this, editor](QEvent* event) {
      // Switching windows or opening a menu is no leaving of the editor.
      if (event->type() == QEvent::FocusOut) {
        // The popup reason also covers a combo box opening its own list. Without this test,
        // dropping the list down would post the record before a choice is made.
        const Qt::FocusReason reason = static_cast<QFocusEvent*>(event)->reason();
        if (reason != Qt::ActiveWindowFocusReason && reason != Qt::PopupFocusReason)
          URLEditExit(editor);
      }
      return false;
    });
  }
  connect(editLink_.LinkTextEdit, &QLineEdit::textChanged, this, [this] { MUpdateControls(); });
  connect(editLink_.IncludeLinkPartnerCheckEdit, &QCheckBox::toggled, this,
          [this] { MUpdateControls(); });
  // activated comes only from a choice by the user. A signal that also fires on changes made by
  // the program would write the record whenever the box is filled or shows another row.
  connect(editSite_.StatusPickEdit, &QComboBox::activated, this,
          [this] { StatusPickEditChange(); });
  connect(editSite_.ViewPageBitBtn, &QPushButton::clicked, this,
          [this] { MShowInPreviewBrowser(editSite_.URLEdit->text().toStdString()); });
  for (const auto& [button, edit] :
       {std::pair{editSite_.URLBitBtn, editSite_.URLEdit},
        std::pair{editLink_.TestURLToLinkPartnerBitBtn, editLink_.URLToLinkPartnerEdit},
        std::pair{editLink_.TestPictureURLBitBtn, editLink_.PictureURLEdit},
        std::pair{reciprocalLink_.ReciprocalLinkBitBtn, reciprocalLink_.ReciprocalLinkEdit}}) {
    // The address is read at the click, so the button opens what the edit holds then, posted or
    // not.
    connect(button, &QPushButton::clicked, this, [edit = edit] {
      core::OpenWebAddress(edit->text().toStdString(), core::WebBrowserPath);
    });
  }
  connect(editLink_.GetDescriptionBitBtn, &QPushButton::clicked, this,
          [this] { MGetDescriptionOrLinkText(true); });
  connect(editLink_.GetLinkTextBitBtn, &QPushButton::clicked, this,
          [this] { MGetDescriptionOrLinkText(false); });
}

void TMainForm::FillStatusPickLists() {
  QStringList statuses;
  for (const std::string_view status : core::PartnerStatusTexts)
    statuses << core::ToQString(status);
  listGridDelegate_->SetPickItems(kStatusColumn, statuses);
  for (QComboBox* box : {editSite_.StatusPickEdit, mail_.StatusComboBox}) {
    // Refilling loses the selection, and addItems then selects the first entry by itself. This is
    // why the links show their fields again at the end.
    box->clear();
    box->addItems(statuses);
    box->setMaxVisibleItems(box->count());
  }
  // The status editor shows the record's status among its new items.
  for (TFieldEditorLink* link : fieldEditorLinks_) link->ShowField();
}

// --- Writing the record

void TMainForm::MPostChanges() {
  // While the window is hidden nothing is posted, and a pending edit stays pending.
  if (isVisible()) partners_->PostPendingEdit();
}

// Uses the same rule as the link of URLEdit, so the warning on leaving the editor and the refusal
// by the link cannot disagree.
bool TMainForm::URLEditValidate() {
  return AcceptedURL(editSite_.URLEdit->text().toStdString()).has_value();
}

// Runs when any linked editor is left, not just URLEdit. A changed but unacceptable address stops
// everything: the message is shown, the focus goes back and nothing is posted. Otherwise a changed
// editor has its record posted, and in either case the in-place editors of the grid are closed.
void TMainForm::URLEditExit(QWidget* editor) {
  const auto found =
      std::find_if(fieldEditorLinks_.begin(), fieldEditorLinks_.end(),
                   [editor](TFieldEditorLink* link) { return link->Editor() == editor; });
  const bool modified = found != fieldEditorLinks_.end() && (*found)->Modified();
  if (modified && editor == editSite_.URLEdit && !URLEditValidate()) {
    core::ShowMessageBox(this, kURLRequiredMessage, 'i');
    editor->setFocus();
    return;
  }
  dataset::TDataSet* dataSet = partners_->ListDataSource()->DataSet();
  try {
    // An untouched editor causes no post, so moving through the fields with the Tab key writes
    // nothing.
    if (modified && dataSet != nullptr && dataSet->State() == dataset::TDataSetState::dsEdit) {
      dataSet->Post();
      // Post ends the edit state, so it is entered again at once for the user who goes on typing
      // in the same record. If Post throws, neither this nor the flush is reached.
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
    // Committing has to come before closing, because the view discards the editor on closeEditor
    // along with any value not yet handed over. The loop runs over a list already collected, so
    // editors that go away do not disturb it.
    emit listGridDelegate_->commitData(editor);
    emit listGridDelegate_->closeEditor(editor);
  }
}

// --- Status rules

void TMainForm::WriteGridCell(int column, const QVariant& value) {
  dataset::TDataSet* dataSet = partners_->ListDataSource()->DataSet();
  if (dataSet == nullptr) return;
  try {
    // The status takes its own way out, since WriteStatus does its own Edit and Post and may
    // change other fields as well. `column` has to be a valid index into PartnerGridColumns().
    if (column == kStatusColumn) return StatusColumnCloseUp(value.toString());
    dataSet->Edit();
    dataset::TField& field =
        dataSet->FieldByName(PartnerGridColumns()[static_cast<std::size_t>(column)].FieldName);
    // The type of the value picks the setter: a check box cell delivers a bool, and anything else
    // is stored as text.
    if (value.typeId() == QMetaType::Bool) {
      field.SetAsBoolean(value.toBool());
    } else {
      field.SetAsString(value.toString().toStdString());
    }
    dataSet->Post();
    // Called after the Post because a tick leads to WriteStatus, which opens and posts an edit of
    // its own. A ticked cell thus means two posts, first LinksBack and then Status.
    if (column == kLinksBackColumn) LinksBackColumnToggleClick(value.toBool());
  } catch (const std::exception& error) {
    // The cell keeps the stored value; the reason is told.
    if (dataSet->State() != dataset::TDataSetState::dsBrowse) dataSet->Cancel();
    core::ShowMessageBox(this, error.what(), '!');
  }
}

// Stores a status together with the fields that depend on it in a single Edit and Post, so they
// reach the record as one change. It needs a dataset to be attached and leaves exceptions to the
// code that called it.
void TMainForm::WriteStatus(std::string_view status) {
  dataset::TDataSet* dataSet = partners_->ListDataSource()->DataSet();
  dataSet->Edit();
  // Both statuses rule the partner out, so its relevance becomes 0 whatever it was before.
  // kStatusLinksBack ticks LinksBack instead, and other statuses touch no second field.
  if (status == core::kStatusCompetitor || status == core::kStatusNotRelevant) {
    dataSet->FieldByName("Relevance").SetAsInteger(0);
  } else if (status == core::kStatusLinksBack) {
    dataSet->FieldByName("LinksBack").SetAsBoolean(true);
  }
  dataSet->FieldByName("Status").SetAsString(status);
  dataSet->Post();
}

// The grid's counterpart of StatusPickEditChange. Here every choice is posted at once, while the
// record page posts only the three statuses that affect other fields.
void TMainForm::StatusColumnCloseUp(const QString& value) {
  // The empty rows only separate groups of statuses.
  const std::string status =
      value.isEmpty() ? std::string(core::kStatusUndecided) : value.toStdString();
  WriteStatus(status);
}

void TMainForm::StatusPickEditChange() {
  auto* pick = editSite_.StatusPickEdit;
  const std::string status = pick->currentText().toStdString();
  if (status.empty()) {
    // An empty row is a separator, so the choice is turned into kStatusUndecided through the
    // editor's link and not posted here. The search result is used without a test for the end
    // because CreateRecordEditorLinks always binds a "Status" field.
    const auto undecided =
        std::find_if(fieldEditorLinks_.begin(), fieldEditorLinks_.end(),
                     [](TFieldEditorLink* link) { return link->FieldName() == "Status"; });
    (*undecided)->SetText(std::string(core::kStatusUndecided));
    return;
  }
  // Any other status changes nothing but itself. It can wait in the editor until URLEditExit posts
  // the record.
  if (status != core::kStatusCompetitor && status != core::kStatusNotRelevant &&
      status != core::kStatusLinksBack) {
    return;
  }
  try {
    // Written at once, so that the Relevance or LinksBack that goes with the status is stored
    // without waiting for the editor to be left.
    WriteStatus(status);
  } catch (const std::exception&) {
    // The editor keeps the choice; leaving it posts the record again.
  }
}

void TMainForm::LinksBackColumnToggleClick(bool ticked) {
  // Only a tick sets the status. Removing the tick leaves Status as it was, since it does not say
  // which status should follow.
  if (ticked) WriteStatus(core::kStatusLinksBack);
}

// --- The focused row changed

void TMainForm::ListGridChangeNodeEx() {
  // May be null or closed. RecordFieldText then yields empty texts, so the same steps also clear
  // the pages when no partner is focused.
  const dataset::TDataSet* dataSet = partners_->ListDataSource()->DataSet();
  // The recipient boxes and the status steps are guarded separately, so a failure in one does not
  // keep the other, or the final MUpdateControls, from running.
  try {
    core::FillRecipientComboBoxes(
        mail_.RecipientNameComboBox, mail_.RecipientEmailComboBox,
        RecordFieldText(dataSet, "SelectedContactName"),
        RecordFieldText(dataSet, "SelectedContactEmail"), RecordFieldText(dataSet, "Domain"),
        RecordFieldText(dataSet, "Contact"), mail_.RecipientEmailStatusLabel);
  } catch (const std::exception&) {
    // The recipient boxes keep what they showed.
  }
  // Replaces subject and message on each row change, including anything typed for the partner
  // focused before.
  PrepareMailPage();
  auto* historyLabel = mail_.EmailHistoryLabel;
  // The dots in the caption show that the record has a mail history, even before the user looks at
  // it.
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
  auto* subject = mail_.SubjectEdit;
  auto* message = mail_.MessageRichEdit;
  subject->clear();
  message->clear();
  // Both fields are already cleared at this point, so without a project or a matching template the
  // mail page is left empty and not with the former partner's text.
  if (CurrentProject == nullptr) return;
  // The three lists run in parallel: one index names the file, its subject and its text. The
  // counts are checked one by one because the lists may differ in length. With 3 files but 2
  // subjects, a template at index 2 is passed over.
  const int found = MailTemplateFiles.IndexOf(CurrentProject->SendMailStartTemplate);
  if (found < 0 || found >= MailTemplateSubjects.Count() || found >= MailTemplateTexts.Count())
    return;
  subject->setText(core::ToQString(MailTemplateSubjects[found]));
  message->setPlainText(core::ToQString(MailTemplateTexts[found]));
  core::MoveRichEditCaretToStart(message);
}

void TMainForm::PreselectStatusAfterSending(const std::string& status) {
  const std::string after = StatusAfterSending(status);
  // An empty result means that sending suggests no new status, so the box keeps its choice.
  if (after.empty()) return;
  auto* box = mail_.StatusComboBox;
  const int index = box->findText(core::ToQString(after));
  // findText gives -1 for a status missing from the box, and setting that would clear the
  // selection. The box has no field link, so preselecting here does not change the record.
  if (index >= 0) box->setCurrentIndex(index);
}

void TMainForm::ShowLinkBackCheck() {
  auto* label = reciprocalLink_.ReciprocalLinkCheckLabel;
  // Taken from the editor and not from the record, so the editor has to show the focused row
  // before this is called.
  const std::string address = reciprocalLink_.ReciprocalLinkEdit->text().toStdString();
  const bool plausible = !address.empty() && core::IsValidURL(address);
  SetShownIfChanged(label, plausible);
  // With no usable address the label is hidden and its old text stays, unseen until a later call
  // rewrites it.
  if (!plausible) return;
  const dataset::TDataSet* dataSet = partners_->ListDataSource()->DataSet();
  const std::string date = HasNoRecord(dataSet) ? std::string(core::kNeverTimestamp)
                                                : RecordFieldText(dataSet, "LinksBackCheckDate");
  // Without a record, code 0 goes with the never-checked date, so LinkBackCheckText receives a
  // matching pair.
  const int code =
      HasNoRecord(dataSet) ? 0 : dataSet->FieldByName("LinksBackCheckHTTPCode").AsInteger();
  label->setText(core::ToQString(LinkBackCheckText(date, code)));
}

}  // namespace tuvaro::ui
