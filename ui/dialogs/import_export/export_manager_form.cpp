/*
 * Runs the window in which the user ticks and orders export fields, and writes the chosen ones to
 * a file. Setup must come before any other use: it stores the project and partner list that the
 * button handlers rely on and turns the saved field lines into checkable rows. The rows themselves
 * hold the choice while the window is open; the arrow buttons and the list's drop both change it
 * through one swap routine. Export reads the ticked rows, asks for a path, gathers the partners
 * into a document in memory and then saves it. Closing passes through done, which turns the rows
 * back into saved lines.
 */
#include "ui/dialogs/import_export/export_manager_form.h"

#include <QDropEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QStyle>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <filesystem>
#include <memory>
#include <new>

#include "core/base/assertion.h"
#include "core/base/constants.h"
#include "core/base/message_box.h"
#include "core/project/file_utilities.h"
#include "core/project/project.h"
#include "core/qt/help.h"
#include "core/qt/qt_text.h"
#include "core/qt/window_utilities.h"
#include "core/text/ascii_text.h"
#include "core/text/text_utilities.h"
#include "platform/ascii_case.h"
#include "platform/file_io.h"
#include "ui/partners/partner_export.h"
#include "ui/partners/partner_list.h"
#include "ui/progress/my_progress_form.h"
#include "ui/support/dialog_placement.h"
#include "ui/support/file_dialogs.h"
#include "ui/support/widget_helpers.h"

namespace tuvaro::ui {
namespace {

// The position of a format here is its filter number, counted from 1: csv is 1, xls is 2 and tab
// is 3. ExportButtonClick relies on these numbers, so reordering the filters means changing it
// too.
constexpr std::string_view kExportFilter =
    "Comma Separated (*.csv)|*.csv|Microsoft® Excel® 2002/XP (*.xls)|*.xls|Tab Delimited "
    "(*.tab)|*.tab";
// The leading "&" makes Y the label's shortcut key. As the label's buddy is the list, Alt+Y moves
// the focus there.
constexpr std::string_view kExportManagerExplanation =
    "&You can choose which and how the information of the current project should be exported. "
    "Check which database fields should be included in the export file. You can use drag and "
    "drop or the arrow buttons to determine the export order.";
// Separates the caption from "yes" or "no" in a stored ExportName line. Setup splits at the first
// one, so a caption must not contain a tab.
constexpr char kTab = '\t';

// The list's own drop: the dragged row and the row it lands on change places (Qt would move the
// dragged row between others).
class TExportListView : public QTreeWidget {
 public:
  TExportListView(QWidget* parent, TExportManagerForm* form) : QTreeWidget(parent), form_(form) {}

 protected:
  // The base class goes first because it handles the drag's feedback and may refuse the spot:
  // AddRow takes the drop flag off the rows. Accepting afterwards overrules that refusal.
  void dragMoveEvent(QDragMoveEvent* event) override {
    QTreeWidget::dragMoveEvent(event);
    event->acceptProposedAction();  // ExportListViewDragOver: always accepted
  }
  void dropEvent(QDropEvent* event) override {
    // A drop on the empty space below the last row gives an invalid index and changes nothing.
    const QModelIndex target = indexAt(event->position().toPoint());
    if (target.isValid()) form_->ExportListViewDragDrop(target.row());
    // The base dropEvent is not called, so Qt inserts no row. Reporting IgnoreAction rather than a
    // move also keeps the view from deleting the dragged row once the drag ends; the swap has
    // already done the work.
    event->setDropAction(Qt::IgnoreAction);
    event->accept();
  }

 private:
  TExportManagerForm* form_;
};

}  // namespace

// Builds the controls and connects them, but leaves the list empty. Until Setup runs, project_ is
// null, a state FormClose allows for and ExportButtonClick does not once a field is ticked.
TExportManagerForm::TExportManagerForm(QWidget* owner)
    : QDialog(owner, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint |
                         Qt::WindowCloseButtonHint) {
  setObjectName("ExportManagerForm");
  setWindowTitle("Export Manager");
  SaveDialog1.Filter = kExportFilter;
  SaveDialog1.FilterIndex = 0;  // none chosen yet: the export offers the XML spreadsheet

  ExplanationLabel = new QLabel(core::ToQString(kExportManagerExplanation), this);
  ExplanationLabel->setObjectName("ExplanationLabel");
  ExplanationLabel->setWordWrap(true);
  ExportListView = new TExportListView(this, this);
  ExportListView->setObjectName("ExportListView");
  ExportListView->setColumnCount(1);
  ExportListView->setHeaderHidden(true);
  ExportListView->setRootIsDecorated(false);
  ExportListView->setSelectionMode(QAbstractItemView::SingleSelection);
  ExportListView->setSelectionBehavior(QAbstractItemView::SelectRows);
  ExportListView->setDragDropMode(QAbstractItemView::InternalMove);
  ExplanationLabel->setBuddy(ExportListView);
  UpBitBtn = NewButton(this, "UpBitBtn", "");
  UpBitBtn->setIcon(style()->standardIcon(QStyle::SP_ArrowUp));
  DownBitBtn = NewButton(this, "DownBitBtn", "");
  DownBitBtn->setIcon(style()->standardIcon(QStyle::SP_ArrowDown));
  ExportButton = NewButton(this, "ExportButton", "&Export");
  ExportButton->setDefault(true);
  CloseButton = NewButton(this, "CloseButton", "&Close");
  HelpButton = NewButton(this, "HelpButton", "&Help");

  auto* layout = new QGridLayout(this);
  layout->addWidget(ExplanationLabel, 0, 0, 1, 2);
  layout->addWidget(ExportListView, 1, 0);
  auto* arrows = new QVBoxLayout;
  arrows->addStretch();
  arrows->addWidget(UpBitBtn);
  arrows->addWidget(DownBitBtn);
  arrows->addStretch();
  layout->addLayout(arrows, 1, 1);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  for (QPushButton* button : {ExportButton, CloseButton, HelpButton}) buttons->addWidget(button);
  layout->addLayout(buttons, 2, 0, 1, 2);
  resize(420, 440);

  connect(ExportButton, &QPushButton::clicked, this, [this] { ExportButtonClick(); });
  connect(CloseButton, &QPushButton::clicked, this, [this] { CloseButtonClick(); });
  connect(HelpButton, &QPushButton::clicked, this, [this] { HelpButtonClick(); });
  connect(UpBitBtn, &QPushButton::clicked, this, [this] { UpBitBtnClick(); });
  connect(DownBitBtn, &QPushButton::clicked, this, [this] { DownBitBtnClick(); });
  // ExportListViewChange and ExportListViewClick: the arrows follow the selection.
  connect(ExportListView, &QTreeWidget::itemSelectionChanged, this, [this] { UpdateButtons(); });
  PlaceOnFirstShow(this, owner);
}

void TExportManagerForm::Setup(TPartnerList& partners, core::TProject* project) {
  // Checked before anything is stored, so a failed call leaves the earlier partner list, project
  // and rows as they were.
  core::Assert(project != nullptr, "TExportManagerForm::Setup");
  partners_ = &partners;
  project_ = project;
  ExportListView->clear();
  // Saved lines come first and keep their order. "URL<tab>yes" gives a ticked row "URL"; a line
  // without a tab becomes a caption as a whole, unticked, because substr(0, npos) takes all of it.
  // The comparison with "yes" is case-sensitive.
  for (const std::string& line : project->ExportName) {
    const std::size_t tab = line.find(kTab);
    AddRow(line.substr(0, tab), tab != std::string::npos && line.substr(tab + 1) == "yes");
  }
  // Adds the standard captions that have no row yet, comparing without regard to case. The row
  // count is read afresh each time, so rows added by this loop are compared as well. Saved names
  // that are not standard captions stay in the list.
  for (std::string_view caption : core::ExportFieldCaptions) {
    bool listed = false;
    for (int row = 0; row < ExportListView->topLevelItemCount() && !listed; ++row) {
      listed =
          platform::EqualsNoCase(ExportListView->topLevelItem(row)->text(0).toStdString(), caption);
    }
    if (!listed) AddRow(caption, false);
  }
  // Called directly because refilling the list need not raise the selection signal. With no row
  // selected, both arrows end up disabled.
  UpdateButtons();
}

void TExportManagerForm::AddRow(std::string_view caption, bool ticked) {
  // Giving the list as parent appends the item at the end and makes the list its owner.
  auto* item = new QTreeWidgetItem(ExportListView, {core::ToQString(caption)});
  // Without the drop flag Qt has no reason to nest one row in another. The list has to stay flat,
  // since the loops here walk top-level rows.
  item->setFlags((item->flags() | Qt::ItemIsUserCheckable) & ~Qt::ItemIsDropEnabled);
  item->setCheckState(0, ticked ? Qt::Checked : Qt::Unchecked);
}

// Gives -1 when nothing is selected. The list is in single-selection mode, so the front item is
// the whole selection.
int TExportManagerForm::SelectedRow() const {
  const QList<QTreeWidgetItem*> selected = ExportListView->selectedItems();
  return selected.isEmpty() ? -1 : ExportListView->indexOfTopLevelItem(selected.front());
}

// With five rows, row 0 enables only Down, row 4 only Up, and a missing selection (-1) neither.
void TExportManagerForm::UpdateButtons() {
  const int row = SelectedRow();
  UpBitBtn->setEnabled(row > 0);
  DownBitBtn->setEnabled(row >= 0 && row < ExportListView->topLevelItemCount() - 1);
}

// Exchanges caption and tick between the two items and leaves the items where they are. With A, B,
// C and C selected, dropping on A gives C, B, A. A target outside the list or equal to the
// selection is ignored, so callers may pass the neighbouring row without checking the ends.
void TExportManagerForm::SwapSelectedWith(int row) {
  const int selected = SelectedRow();
  if (selected < 0 || row < 0 || row >= ExportListView->topLevelItemCount() || row == selected) {
    return;
  }
  QTreeWidgetItem* from = ExportListView->topLevelItem(selected);
  QTreeWidgetItem* to = ExportListView->topLevelItem(row);
  const QString caption = from->text(0);
  const Qt::CheckState state = from->checkState(0);
  from->setText(0, to->text(0));
  from->setCheckState(0, to->checkState(0));
  to->setText(0, caption);
  to->setCheckState(0, state);
  // The selection follows the moved field, so repeated arrow clicks carry the same field further.
  ExportListView->setCurrentItem(to);
  to->setSelected(true);
  UpdateButtons();
}

// On the first row this passes -1, and without a selection -2; SwapSelectedWith ignores both.
void TExportManagerForm::UpBitBtnClick() { SwapSelectedWith(SelectedRow() - 1); }

void TExportManagerForm::DownBitBtnClick() {
  // Without the test, a missing selection would turn into -1 + 1 = 0, the number of a real row.
  if (SelectedRow() >= 0) SwapSelectedWith(SelectedRow() + 1);
}

void TExportManagerForm::ExportListViewDragDrop(int row) { SwapSelectedWith(row); }

// Collects the captions from top to bottom, so the order the user arranged is the order handed to
// the export document.
std::vector<std::string> TExportManagerForm::TickedCaptions() const {
  std::vector<std::string> captions;
  for (int row = 0; row < ExportListView->topLevelItemCount(); ++row) {
    const QTreeWidgetItem* item = ExportListView->topLevelItem(row);
    if (item->checkState(0) == Qt::Checked) captions.push_back(item->text(0).toStdString());
  }
  return captions;
}

void TExportManagerForm::ExportButtonClick() {
  if (TickedCaptions().empty()) {
    core::ShowMessageBox(this, kNoExportFieldCheckedMessage, 'i');
    return;
  }
  std::string defaultExtension;
  std::string fileName;
  int filter = SaveDialog1.FilterIndex;
  // The last path supplies the dialog's defaults. "out/partners.csv" gives the extension "csv"
  // without its dot, the name "out/partners" and filter 1; an extension other than csv or tab
  // gives filter 2.
  if (!project_->ExportPath.empty()) {
    const std::filesystem::path path(project_->ExportPath);
    defaultExtension = path.extension().string();
    if (!defaultExtension.empty()) defaultExtension.erase(0, 1);
    // With its folder, so that the dialog opens where the last export went.
    fileName = (path.parent_path() / path.stem()).string();
    filter = defaultExtension == "csv" ? 1 : defaultExtension == "tab" ? 3 : 2;
  }
  if (defaultExtension.empty()) defaultExtension = "xls";
  if (fileName.empty()) fileName = kDefaultExportFileName;
  // Catches the initial index 0 of a project that has no export path yet, which becomes 2, the xls
  // filter.
  if (filter < 1 || filter > 3) filter = 2;
  SaveDialog1.FileName = fileName;
  SaveDialog1.FilterIndex = filter;
  core::PrepareOpenDialog(&SaveDialog1, "");
  // Cancel keeps the stored path; a failed export keeps the window and its choices for another try.
  if (!ExecuteSaveDialog(this, SaveDialog1, "", defaultExtension)) return;
  // Stored before the export runs, because ExportProject takes both the format and the target from
  // it. After a failed export the next dialog therefore starts from this path.
  project_->ExportPath = SaveDialog1.FileName;
  if (ExportProject()) close();
}

bool TExportManagerForm::ExportProject() {
  const TExportFormat format = ExportFormatOf(project_->ExportPath);
  if (format == TExportFormat::kNone) return true;
  // The document is filled in memory and the file is written at the very end, so a failed read of
  // the partners leaves an existing file at that path untouched.
  TPartnerExportDocument document(format, TickedCaptions(), *project_,
                                  std::filesystem::path(project_->ExportPath).stem().string());
  std::unique_ptr<TMyProgressForm> progress;
  try {
    // The owner window is the parent here, not this dialog. If memory runs out at any of these
    // steps, the pointer is emptied and the callbacks below, which test it, simply skip the
    // progress.
    progress = std::make_unique<TMyProgressForm>(parentWidget());
    progress->setWindowTitle(core::ToQString("Exporting \"" + project_->Name + "\""));
    progress->SetStatus("Exporting project...");
    progress->Reset();
    progress->show();
  } catch (const std::bad_alloc&) {
    progress.reset();  // the export goes on without showing its progress
  }
  std::string failure;
  // The visit reports the row count for the bar, hands over each record and asks whether to stop.
  // Without a progress window the last callback gives false, so the export then runs to its end.
  const TPartnerVisit visited = partners_->MVisitAllPartners(
      *project_,
      [&progress](int rowCount) {
        if (progress) progress->ProgressBar1->setMaximum(rowCount);
      },
      [&progress, &document](const partners::TPartnerRecord& record) {
        document.AddRecord(record);
        if (progress) progress->StepBy(1, false);
      },
      [&progress] { return progress && progress->Canceled(); }, failure);
  // Takes the progress window away before a message box can appear.
  progress.reset();
  // Partners that could not be read would leave a file that looks complete but is not.
  if (visited == TPartnerVisit::kFailed) {
    core::ShowMessageBox(this, std::string(kExportFailedMessage) + failure, '!');
    return false;
  }
  try {
    core::SaveStringToFile(project_->ExportPath, document.Finish(), false, false);
  } catch (const platform::FileError& error) {
    core::ShowMessageBox(this, std::string(kExportFailedMessage) + error.what(), '!');
    return false;
  }
  return true;
}

void TExportManagerForm::CloseButtonClick() { close(); }

void TExportManagerForm::HelpButtonClick() { core::ShowHelpTopic("TheExportManagerwindow"); }

// Accepting, rejecting, Escape and the close button of a visible dialog all end here, which makes
// it the one place to save the rows.
void TExportManagerForm::done(int result) {
  FormClose();
  QDialog::done(result);
}

void TExportManagerForm::FormClose() {
  // A window closed before Setup has no project to write to.
  if (project_ == nullptr) return;
  project_->ExportName.Clear();
  for (int row = 0; row < ExportListView->topLevelItemCount(); ++row) {
    const QTreeWidgetItem* item = ExportListView->topLevelItem(row);
    // Unticked rows are stored too, as "caption<tab>no", so their place in the order survives
    // until the next Setup.
    project_->ExportName.Add(item->text(0).toStdString() + kTab +
                             (item->checkState(0) == Qt::Checked ? "yes" : "no"));
  }
}

}  // namespace tuvaro::ui
