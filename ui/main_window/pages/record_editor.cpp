// The record pages (Edit Site, Edit Link, Edit Reciprocal Link): their editors bound to the
// focused partner, the rules that go with a chosen status or a ticked Links Back, the pages'
// share of a row change, and how an edited record is written.

#include "ui/main_window/pages/record_editor.h"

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
#include "core/qt/qt_text.h"
#include "core/qt/shell_utilities.h"
#include "core/text/text_utilities.h"
#include "core/web/url_rules.h"
#include "partners/partner_record.h"
#include "ui/main_window/commands/categories_command.h"
#include "ui/main_window/pages/page_widgets.h"
#include "ui/main_window/pages/recipient_combo_boxes.h"
#include "ui/main_window/pages/record_editor_pages.h"
#include "ui/main_window/session.h"
#include "ui/partners/field_editor_link.h"
#include "ui/partners/partner_list.h"
#include "ui/partners/record_editor_texts.h"
#include "ui/support/edit_utilities.h"
#include "ui/support/event_relay.h"
#include "ui/support/shared_texts.h"

namespace tuvaro::ui {
namespace {

constexpr std::string_view kURLRequiredMessage = "You must enter the URL for the web site.";
constexpr int kMinimumRelevance = 1;

// The address typed into URLEdit as it is stored: refused when empty or no address, with
// "http://" in front when it names no scheme.
std::optional<std::string> AcceptedURL(const std::string& text) {
  if (text.empty() || !core::IsValidURL(text)) return std::nullopt;
  if (text.find("://") == std::string::npos) return "http://" + text;
  return text;
}

void SetShownIfChanged(QWidget* widget, bool shown) {
  // Equal values mean a change is due, as `shown` is the opposite of hidden. isHidden() reads the
  // widget's own flag, whereas isVisible() would also be false while the page's tab is in the
  // background.
  if (widget->isHidden() == shown) widget->setHidden(!shown);
}

}  // namespace

// The pages are made without a parent and the destructor does not delete them, so ownership has to
// pass to the widget that takes them in.
TRecordEditor::TRecordEditor(TPartnerList& partners, TSession& session, QObject* parent)
    : QObject(parent),
      EditSite(new TEditSitePage),
      EditLink(new TEditLinkPage),
      ReciprocalLink(new TEditReciprocalLinkPage),
      partners_(partners),
      session_(session) {
  SetUpEditors();
  ConnectControls();
}

TRecordEditor::~TRecordEditor() = default;

QWidget* TRecordEditor::EditSitePage() const { return EditSite; }
QWidget* TRecordEditor::EditLinkPage() const { return EditLink; }
QWidget* TRecordEditor::ReciprocalLinkPage() const { return ReciprocalLink; }

void TRecordEditor::SetUpEditors() {
  // The data-aware editors of the record pages, URLEdit first.
  const std::pair<QWidget*, std::string_view> bindings[] = {
      {EditSite->URLEdit, partners::kURLField},
      {EditSite->RelevanceSpinEdit, partners::kRelevanceField},
      {EditSite->StatusPickEdit, partners::kStatusField},
      {EditSite->NotesMemo, partners::kNotesField},
      {EditLink->IncludeLinkPartnerCheckEdit, partners::kIncludeInDirectoryField},
      {EditLink->CategoryPickEdit, partners::kLinksPageCategoryField},
      {EditLink->SubCategoryPickEdit, partners::kLinksPageSubCategoryField},
      {EditLink->LinkTextEdit, partners::kLinksPageLinkTextField},
      {EditLink->URLToLinkPartnerEdit, partners::kLinksPageLinkField},
      {EditLink->DescriptionMemo, partners::kLinksPageDescriptionField},
      {EditLink->PictureURLEdit, partners::kLinksPageBannerURLField},
      {ReciprocalLink->LinksBackCheckEdit, partners::kLinksBackField},
      {ReciprocalLink->ReciprocalLinkEdit, partners::kLinksBackURLField},
  };
  for (const auto& [editor, field] : bindings) BindEditor(editor, field);
  // Relies on URLEdit being the first binding in the table above; with another editor in front,
  // the address check would apply to the wrong field. Editors bound later are appended and do not
  // disturb this.
  fieldEditorLinks_.front()->SetAcceptText(AcceptedURL);
  // QSpinBox forces its value into this range, so the editor cannot offer a relevance below 1.
  EditSite->RelevanceSpinEdit->setRange(kMinimumRelevance, kMaximumRelevance);
  for (const auto& [button, hint] :
       {std::pair{EditSite->ViewPageBitBtn, "View web page in preview browser"},
        std::pair{EditSite->URLBitBtn, "Open web page in browser application"},
        std::pair{EditLink->TestURLToLinkPartnerBitBtn,
                  "Open URL to the link partner web site in browser application"},
        std::pair{EditLink->TestPictureURLBitBtn, "Open picture/banner URL in browser application"},
        std::pair{ReciprocalLink->ReciprocalLinkBitBtn,
                  "Open the web page that links to your web site in browser application"}}) {
    button->setToolTip(QString::fromUtf8(hint));
  }
  auto* linksBack = ReciprocalLink->LinksBackCheckEdit;
  QFont bold = linksBack->font();
  bold.setBold(true);
  linksBack->setFont(bold);
  ReciprocalLink->Label1->setWordWrap(true);
  EditSite->NotesMemo->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  for (QComboBox* box : {EditLink->CategoryPickEdit, EditLink->SubCategoryPickEdit})
    box->setMaxVisibleItems(30);
}

// Makes the link between editor and field and arranges for a changed record to be written when the
// focus leaves. The list keeps plain pointers to links that their editors own, so a bound editor
// must live as long as this object uses the list.
void TRecordEditor::BindEditor(QWidget* editor, std::string_view field) {
  fieldEditorLinks_.push_back(
      new TFieldEditorLink(editor, std::string(field), partners_.ListDataSource()));
  auto* spin = qobject_cast<QSpinBox*>(editor);
  QWidget* focused = spin != nullptr ? spin->findChild<QLineEdit*>() : editor;
  // The handler passes on `editor` and not `focused`, because LinkOf finds a link only by the
  // widget that was bound.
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

void TRecordEditor::ConnectControls() {
  for (QLineEdit* edit :
       {EditSite->URLEdit, ReciprocalLink->ReciprocalLinkEdit, EditLink->PictureURLEdit,
        EditLink->URLToLinkPartnerEdit, EditLink->LinkTextEdit}) {
    // Also fires when code sets the text, so the buttons beside the edits are updated when another
    // partner's record is shown.
    connect(edit, &QLineEdit::textChanged, this, &TRecordEditor::ControlsChanged);
  }
  connect(EditLink->IncludeLinkPartnerCheckEdit, &QCheckBox::toggled, this,
          &TRecordEditor::ControlsChanged);
  // activated comes only from a choice by the user. A signal that also fires for changes made by
  // code would let FillStatusPickList or ShowFields write a status into the record.
  connect(EditSite->StatusPickEdit, &QComboBox::activated, this,
          [this] { StatusPickEditChange(); });
  connect(EditSite->ViewPageBitBtn, &QPushButton::clicked, this,
          [this] { emit PreviewRequested(EditSite->URLEdit->text().toStdString()); });
  for (const auto& [button, edit] :
       {std::pair{EditSite->URLBitBtn, EditSite->URLEdit},
        std::pair{EditLink->TestURLToLinkPartnerBitBtn, EditLink->URLToLinkPartnerEdit},
        std::pair{EditLink->TestPictureURLBitBtn, EditLink->PictureURLEdit},
        std::pair{ReciprocalLink->ReciprocalLinkBitBtn, ReciprocalLink->ReciprocalLinkEdit}}) {
    // The init capture copies the pointer out of the structured binding, which C++17 lambdas
    // cannot capture by name. The text is read at the click, not now.
    connect(button, &QPushButton::clicked, this, [edit = edit] {
      core::OpenWebAddress(edit->text().toStdString(), core::WebBrowserPath);
    });
  }
  connect(EditLink->GetDescriptionBitBtn, &QPushButton::clicked, this,
          [this] { MGetDescriptionOrLinkText(true); });
  connect(EditLink->GetLinkTextBitBtn, &QPushButton::clicked, this,
          [this] { MGetDescriptionOrLinkText(false); });
}

void TRecordEditor::FillStatusPickList(const QStringList& statuses) {
  QComboBox* box = EditSite->StatusPickEdit;
  // Clearing drops the current choice too, which is why the fields are shown again at the end.
  box->clear();
  box->addItems(statuses);
  box->setMaxVisibleItems(box->count());
  // The status editor shows the record's status among its new items.
  ShowFields();
}

void TRecordEditor::ShowFields() {
  for (TFieldEditorLink* link : fieldEditorLinks_) link->ShowField();
}

void TRecordEditor::UpdateControls(const TControlState& state) {
  // The pages come first: the button rules below ask whether an edit is enabled, and this loop is
  // what settles that.
  for (QWidget* page : std::initializer_list<QWidget*>{EditSite, EditLink, ReciprocalLink})
    SetPageControlsEnabled(page, state.HasPartners && state.Focused, true);
  // Buttons enabled by the URL in the edit beside them, when that edit is enabled.
  SetEnabledIfChanged(ReciprocalLink->ReciprocalLinkBitBtn,
                      IsEnabledEditWithURL(ReciprocalLink->ReciprocalLinkEdit));
  const bool url = IsEnabledEditWithURL(EditSite->URLEdit);
  SetEnabledIfChanged(EditSite->URLBitBtn, url);
  SetEnabledIfChanged(EditSite->ViewPageBitBtn, url);
  SetEnabledIfChanged(EditLink->TestPictureURLBitBtn,
                      IsEnabledEditWithURL(EditLink->PictureURLEdit));
  SetEnabledIfChanged(EditLink->TestURLToLinkPartnerBitBtn,
                      IsEnabledEditWithURL(EditLink->URLToLinkPartnerEdit));
}

// --- Writing the record

void TRecordEditor::AttachCategories(TCategoriesCommand& categories) {
  categories.AttachPickEdits(EditLink->CategoryPickEdit, EditLink->SubCategoryPickEdit);
}

void TRecordEditor::AttachCopyPasteMenu(QMenu* menu) {
  ShareCopyPasteMenu(
      menu, {EditSite->URLEdit, EditSite->RelevanceSpinEdit, EditSite->NotesMemo,
             EditLink->LinkTextEdit, EditLink->URLToLinkPartnerEdit, EditLink->DescriptionMemo,
             EditLink->PictureURLEdit, ReciprocalLink->ReciprocalLinkEdit});
}

void TRecordEditor::FocusFieldEditor(std::string_view field) {
  const TFieldEditorLink* link = LinkOfField(field);
  // A field without a bound editor is ignored.
  if (link == nullptr) return;
  QWidget* editor = link->Editor();
  if (editor->isEnabled()) editor->setFocus();
}

// Returns null for a widget that was never bound.
TFieldEditorLink* TRecordEditor::LinkOf(QWidget* editor) const {
  const auto found =
      std::find_if(fieldEditorLinks_.begin(), fieldEditorLinks_.end(),
                   [editor](TFieldEditorLink* link) { return link->Editor() == editor; });
  return found != fieldEditorLinks_.end() ? *found : nullptr;
}

// Returns the first match. If an editor of another page is bound to the same field, the one from
// the record pages still wins, because the constructor bound it earlier.
TFieldEditorLink* TRecordEditor::LinkOfField(std::string_view field) const {
  const auto found =
      std::find_if(fieldEditorLinks_.begin(), fieldEditorLinks_.end(),
                   [field](TFieldEditorLink* link) { return link->FieldName() == field; });
  return found != fieldEditorLinks_.end() ? *found : nullptr;
}

bool TRecordEditor::URLEditValidate() {
  // Uses the same function that the URL link was given for accepting text, so this check and the
  // link cannot disagree about an address.
  return AcceptedURL(EditSite->URLEdit->text().toStdString()).has_value();
}

// Posts the record when the editor left was changed. A refused address stops everything before the
// post; otherwise the grid is told to close its editor, whether or not there was something to
// write.
void TRecordEditor::URLEditExit(QWidget* editor) {
  const TFieldEditorLink* link = LinkOf(editor);
  const bool modified = link != nullptr && link->Modified();
  // Only a changed address is checked, so merely passing through an empty URLEdit brings no
  // message and does not hold the focus.
  if (modified && editor == EditSite->URLEdit && !URLEditValidate()) {
    core::ShowMessageBox(EditSite, kURLRequiredMessage, 'i');
    editor->setFocus();
    // Returns without posting, so the refused address stays in the editor for correction and the
    // grid's editor is not asked to close.
    return;
  }
  try {
    // An unchanged editor skips the post altogether. The success report and the flush follow only
    // a post that returned true; an exception from the flush is reported in the same way as one
    // from the post.
    if (modified && partners_.Table().PostEditedRecord()) {
      partners_.WriteSucceeded(kEditWrite);
      partners_.FlushListTable();
    }
  } catch (const std::exception& error) {
    // The record stays in edit state; the next post tries again.
    partners_.TellWriteFailure(kEditWrite, kEditNotSavedMessage, error);
  }
  // Reached after a failed write as well, because the catch above does not leave the method.
  emit GridEditorCloseRequested();
}

// --- Status rules

void TRecordEditor::WriteStatus(std::string_view status) {
  partners_.Table().SetFocusedStatus(status);
}

void TRecordEditor::StatusPickEditChange() {
  auto* pick = EditSite->StatusPickEdit;
  const std::string status = pick->currentText().toStdString();
  if (status.empty()) {
    // The empty choice is replaced in the editor by the undecided status, and nothing is written
    // to the table here. The link is used without a null check, which holds as long as
    // SetUpEditors binds the status field.
    LinkOfField(partners::kStatusField)->SetText(std::string(core::kStatusUndecided));
    return;
  }
  // These three statuses are written at once through the table, so that the rules that go with
  // them take effect on the choice. Any other status stays in the editor until URLEditExit posts
  // the record.
  if (status != core::kStatusCompetitor && status != core::kStatusNotRelevant &&
      status != core::kStatusLinksBack) {
    return;
  }
  try {
    WriteStatus(status);
    partners_.WriteSucceeded(kEditWrite);
  } catch (const std::exception& error) {
    // The editor keeps the choice; leaving it posts the record again.
    partners_.TellWriteFailure(kEditWrite, kEditNotSavedMessage, error);
  }
}

// --- The focused row changed

void TRecordEditor::FollowFocusedPartner() {
  // An error while reading the partner ends here, so that it cannot interrupt the change of row.
  try {
    ShowLinkBackCheck();
  } catch (const std::exception&) {
    // The check text stays as it was.
  }
}

void TRecordEditor::ShowLinkBackCheck() {
  auto* label = ReciprocalLink->ReciprocalLinkCheckLabel;
  // The address comes from the editor but the date and code from the table, so the editor must
  // already show the newly focused partner when this runs; otherwise the label would be judged by
  // the previous partner's address.
  const std::string address = ReciprocalLink->ReciprocalLinkEdit->text().toStdString();
  const bool plausible = !address.empty() && core::IsValidURL(address);
  SetShownIfChanged(label, plausible);
  // Without a plausible address the label is hidden, and the table need not be read.
  if (!plausible) return;
  const partners::TPartnerTable& table = partners_.Table();
  const bool none = !table.HasFocusedPartner();
  const partners::TPartnerRecord partner = table.FocusedPartnerOrNone();
  // With no focused partner the date is the never timestamp, whatever the substitute record holds;
  // the code is still taken from that record.
  const std::string date = none ? std::string(core::kNeverTimestamp) : partner.LinksBackCheckDate;
  const int code = partner.LinksBackCheckHTTPCode;
  label->setText(core::ToQString(LinkBackCheckText(date, code)));
}

}  // namespace tuvaro::ui
