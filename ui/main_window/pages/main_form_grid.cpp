/*
 * Builds the grid of partners, wires its signals, and turns clicks, focus moves, filter choices
 * and cell edits into work on the list's dataset and the record pages. The view's current index
 * and the model's current row are two separate positions: `ListGridCurrentChanged` carries the
 * first into the second, `FollowDataSetInGrid` the second into the first. Both end in
 * `FocusedNodeMayHaveChanged`, which refreshes the pages when the focused record is really another
 * one. Cell edits come back through the writer that `InstallGridRowHandler` sets, and are posted
 * at once. `CreatePartnerGrid` has to run first, because the other methods use its view, header
 * and delegate unchecked.
 */
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QPushButton>
#include <QTabWidget>
#include <QTableView>
#include <QTimer>
#include <exception>
#include <functional>

#include "core/base/constants.h"
#include "core/base/message_box.h"
#include "core/options/options.h"
#include "core/project/folder_utilities.h"
#include "core/project/project.h"
#include "core/qt/qt_text.h"
#include "core/qt/shell_utilities.h"
#include "core/text/ascii_case.h"
#include "core/text/date_time.h"
#include "core/text/text_utilities.h"
#include "dataset/data_source.h"
#include "dataset/dataset.h"
#include "dataset/vdb_table.h"
#include "ui/main_window/commands/partner_search_session.h"
#include "ui/main_window/main_form.h"
#include "ui/main_window/pages/mail_page.h"
#include "ui/main_window/pages/record_editor.h"
#include "ui/main_window/pages/record_editor_pages.h"
#include "ui/partners/field_editor_link.h"
#include "ui/partners/partner_grid_layout.h"
#include "ui/partners/partner_grid_model.h"
#include "ui/partners/partner_grid_view.h"
#include "ui/partners/partner_list.h"
#include "ui/partners/partner_list_filters.h"
#include "ui/support/event_relay.h"
#include "ui/support/shared_texts.h"

namespace tuvaro::ui {
namespace {

constexpr char kGridLayoutFileName[] = "ListGrid.ini";
constexpr int kLinkCountPanel = 1;

// The address of a row from its shown URL: the grid hides a leading "http://", so it goes back
// in front; a shown text that still has its own scheme ("https://") is the address itself.
std::string AddressOfShownURL(const std::string& shown) {
  // An empty cell gives an empty address, not a bare prefix, so callers can test the result with
  // `empty()`.
  if (shown.empty()) return {};
  if (shown.find("://") != std::string::npos) return shown;
  return std::string(kHttpPrefix) + shown;
}

// A menu caption shows '&' as itself, not as a mnemonic mark.
QString MenuCaptionText(QString text) { return text.replace('&', "&&"); }

}  // namespace

// --- Building and wiring

void TMainForm::CreatePartnerGrid() {
  listGrid_ = new QTableView(panel1_);
  listGrid_->setObjectName("ListGrid");
  listGridHeader_ = new TPartnerGridHeader(listGrid_);
  listGrid_->setHorizontalHeader(listGridHeader_);
  // The model comes before the column widths below: a header has sections to resize only once its
  // model supplies columns.
  listGrid_->setModel(partners_->ListGridModel());
  listGridDelegate_ = new TPartnerGridDelegate(listGrid_);
  listGrid_->setItemDelegate(listGridDelegate_);
  // `setStyle` does not take ownership of a style, so the grid is made its parent and deletes it.
  auto* style = new TPartnerGridStyle;
  style->setParent(listGrid_);
  listGrid_->setStyle(style);
  listGrid_->setSelectionBehavior(QAbstractItemView::SelectRows);
  listGrid_->setSelectionMode(QAbstractItemView::ExtendedSelection);
  // A click on a selected cell, a double click, the edit key or plain typing opens the in-place
  // editor.
  listGrid_->setEditTriggers(QAbstractItemView::SelectedClicked | QAbstractItemView::DoubleClicked |
                             QAbstractItemView::EditKeyPressed | QAbstractItemView::AnyKeyPressed);
  listGrid_->setWordWrap(false);
  listGrid_->setTextElideMode(Qt::ElideRight);
  listGrid_->verticalHeader()->hide();
  // Without tracking, move events arrive only while a button is held, and neither the hand cursor
  // nor the cell hints would follow the pointer.
  listGrid_->viewport()->setMouseTracking(true);
  const auto& columns = PartnerGridColumns();
  // The position in `PartnerGridColumns()` is also the model's column number; `WriteGridCell`
  // relies on the same match to find a field.
  for (int column = 0; column < static_cast<int>(columns.size()); ++column) {
    const TPartnerGridColumn& spec = columns[static_cast<std::size_t>(column)];
    listGridHeader_->resizeSection(column, spec.Width);
    if (spec.FixedWidth) listGridHeader_->setSectionResizeMode(column, QHeaderView::Fixed);
  }
  listGridHeader_->setStretchLastSection(true);
  listGridHeader_->setSortIndicatorShown(true);
  // This only draws the arrow. The view's own sorting is not switched on; the order of the rows
  // comes from the model's sort keys.
  listGridHeader_->setSortIndicator(kURLColumn, Qt::AscendingOrder);
  listGridLayout_ = new TGridLayoutKeeper(this, listGridHeader_, partners_->ListGridModel());

  // The tool tip flag makes the label a window of its own, so it is placed in screen coordinates
  // although the form is its parent and owner.
  cellHintWindow_ = new QLabel(this, Qt::ToolTip);
  cellHintWindow_->setObjectName("CellHintWindow");
  cellHintWindow_->setForegroundRole(QPalette::ToolTipText);
  cellHintWindow_->setBackgroundRole(QPalette::ToolTipBase);
  cellHintWindow_->setAutoFillBackground(true);
  cellHintWindow_->setWordWrap(true);
  cellHintWindow_->setMargin(1);
}

// Call this after the grid has its model: `setModel` gives the view a new selection model, and
// connections made to an earlier one would no longer hear of focus changes.
void TMainForm::ConnectPartnerList() {
  // `activated` fires for the user's choice only, not for `setCurrentIndex`, which is why
  // `FillListFilterBox` calls the handler itself.
  connect(listPanel_.ListComboBox, &QComboBox::activated, this, [this] { ListComboBoxChange(); });
  connect(listGridHeader_, &QHeaderView::sectionClicked, this, [this](int column) {
    ListGridHeaderClick(column, QApplication::keyboardModifiers() & Qt::ShiftModifier);
  });
  connect(listGrid_, &QAbstractItemView::clicked, this, [this] { ListGridClick(); });
  // The colours of the focused row and column and the focused column's header follow the focus.
  connect(listGrid_->selectionModel(), &QItemSelectionModel::currentChanged, this,
          [this](const QModelIndex& current) {
            // The column is kept while no cell is current, so the next `FocusGridRow` returns to
            // the column the user was in.
            if (current.isValid()) listGridColumn_ = current.column();
            listGridHeader_->viewport()->update();
            listGrid_->viewport()->update();
          });
  // Several signals may report the same move; the handler compares records, so the extra calls
  // cost nothing.
  connect(listGrid_->selectionModel(), &QItemSelectionModel::selectionChanged, this,
          [this] { FocusedNodeMayHaveChanged(); });
  connect(partners_->ListGridModel(), &TPartnerGridModel::RowsReloaded, this, [this] {
    // During a search or a link check the count panel stays blank, so reloaded rows need no new
    // count.
    if (!search_->SearchRunning && !LinkCheckRunning) MUpdateLinkCountText();
  });
  new TEventRelay(listGrid_->viewport(), [this](QEvent* event) {
    switch (event->type()) {
      case QEvent::MouseMove:
        // The event's position is relative to the viewport, below the header, while
        // `ListGridMouseMove` expects grid coordinates and compares them with the header's height.
        ListGridMouseMove(listGrid_->viewport()->mapTo(
            listGrid_, static_cast<QMouseEvent*>(event)->position().toPoint()));
        break;
      case QEvent::ContextMenu:
        // After the press has focused the row under the pointer, before the menu shows.
        ListGridMouseDown(Qt::RightButton);
        break;
      case QEvent::Leave:
        CloseCellHint();
        break;
      default:
        break;
    }
    return false;
  });
  connect(hintTimer_, &QTimer::timeout, this, [this] { HintTimerTimer(); });
  connect(listPanel_.PrevRecordBitBtn, &QPushButton::clicked, this,
          [this] { PrevRecordBitBtnClick(); });
  connect(listPanel_.NextRecordBitBtn, &QPushButton::clicked, this,
          [this] { NextRecordBitBtnClick(); });

  const auto onItem = [this](QAction* item, std::function<void()> handler) {
    connect(item, &QAction::triggered, this, std::move(handler));
  };
  // Two menu items share this handler. Reading the URL also posts a pending edit, and a row
  // without a URL opens nothing.
  const auto showInPreview = [this] {
    const std::string url = MGetSelectedURL();
    if (!url.empty()) MShowInPreviewBrowser(url);
  };
  onItem(actions_.ListPopupMenuShowWebSiteInPreviewBrowser, showInPreview);
  onItem(actions_.ListPopupMenuURL, showInPreview);
  onItem(actions_.ListPopupMenuOpenWebSiteInNewBrowserWindow, [this] {
    const std::string url = MGetSelectedURL();
    if (!url.empty()) core::OpenWebAddress(url, core::WebBrowserPath);
  });
  onItem(actions_.ListPopupMenuEditSelectedWebSite,
         [this] { ShowPopupPage(kEditLinkPage, nullptr); });
  onItem(actions_.ListPopupMenuSendEmailMessage,
         [this] { ShowPopupPage(kSendEmailPage, nullptr); });
  onItem(actions_.ListPopupMenuEditReciprocalLink,
         [this] { ShowPopupPage(kEditReciprocalLinkPage, nullptr); });
  onItem(actions_.ListPopupMenuRemoveSelectedWebSites, [this] { MRemoveSelectedWebSites(); });
  onItem(actions_.ListPopupMenuLinkText,
         [this] { ShowPopupPage(kEditLinkPage, recordEditor_->EditLink->LinkTextEdit); });
  onItem(actions_.ListPopupMenuStatus,
         [this] { ShowPopupPage(kEditSitePage, recordEditor_->EditSite->StatusPickEdit); });
  onItem(actions_.ListPopupMenuCategory,
         [this] { ShowPopupPage(kEditLinkPage, recordEditor_->EditLink->CategoryPickEdit); });
  onItem(actions_.ListPopupMenuSubCategory,
         [this] { ShowPopupPage(kEditLinkPage, recordEditor_->EditLink->SubCategoryPickEdit); });
}

void TMainForm::InstallGridRowHandler() {
  // The model hands each edited value to this writer, which decides how the column is stored and
  // reports a failure to the user.
  partners_->ListGridModel()->SetCellWriter(
      [this](int column, const QVariant& value) { WriteGridCell(column, value); });
}

void TMainForm::LoadGridLayout() {
  // The column is made visible before the load, so a stored layout has the last word.
  listGrid_->setColumnHidden(kURLColumn, false);
  listGridLayout_->Load(core::GetAppFolder() + kGridLayoutFileName, partners_->ListGridModel());
}

// Tells which columns a header click may sort by. Relevance is refused here, yet
// `SortGridByRelevance` still sorts by it, since it sets the keys directly.
bool TMainForm::MListGridAllowHandler(int column) {
  return column != kRelevanceColumn && column != kLinksBackColumn &&
         column != kIncludeInDirectoryColumn;
}

// A plain click sorts by one column, a click with Shift adds a column or flips one already in the
// keys. From {URL ascending}, a click on URL gives {URL descending}; Shift and Status gives {URL
// descending, Status ascending}. A plain click on URL now finds two keys, so it starts afresh with
// {URL ascending} instead of flipping.
void TMainForm::ListGridHeaderClick(int column, bool extend) {
  std::vector<TGridSortKey> keys = partners_->ListGridModel()->SortKeys();
  if (MListGridAllowHandler(column)) {
    const auto found = std::find_if(keys.begin(), keys.end(), [column](const TGridSortKey& key) {
      return key.Column == column;
    });
    const auto flipped = [](Qt::SortOrder order) {
      return order == Qt::AscendingOrder ? Qt::DescendingOrder : Qt::AscendingOrder;
    };
    if (extend && found != keys.end()) {
      found->Order = flipped(found->Order);
    } else if (extend) {
      keys.push_back({column, Qt::AscendingOrder});
    } else {
      // The order is worked out before `keys` is replaced, because `found` points into the old
      // contents and is invalid after the assignment.
      const Qt::SortOrder order =
          keys.size() == 1 && found != keys.end() ? flipped(found->Order) : Qt::AscendingOrder;
      keys = {{column, order}};
    }
    partners_->ListGridModel()->SetSortKeys(keys);
  }
  // The header flips its arrow on every click; it shows the model's order.
  if (keys.empty()) {
    // Section -1 shows no arrow. With several keys the arrow stands on the first, and after a
    // click on a refused column it returns to where it was.
    listGridHeader_->setSortIndicator(-1, Qt::AscendingOrder);
  } else {
    listGridHeader_->setSortIndicator(keys.front().Column, keys.front().Order);
  }
}

// --- The list filter and the link count

void TMainForm::FillListFilterBox() {
  auto* box = listPanel_.ListComboBox;
  box->clear();
  for (const std::string_view text : core::ListFilterTexts) box->addItem(core::ToQString(text));
  // -1 stands both for no project and for a remembered filter that is not among the items; either
  // way the first item is chosen.
  const int last = CurrentProject != nullptr
                       ? box->findText(core::ToQString(CurrentProject->ListWebSitesFilter))
                       : -1;
  box->setCurrentIndex(last >= 0 ? last : 0);
  box->setMaxVisibleItems(box->count());
  // Applies the chosen filter even when the index did not change, so the dataset and the box agree
  // after each refill.
  ListComboBoxChange();
  MSetGridColors(core::GridColumnColor);
}

// The focused address is taken before the filter changes, since the rows may be replaced and a row
// number would then mean another partner. Taking it also posts a pending edit. If the new filter
// leaves that partner out, `MLocateURL` finds no row and leaves the focus alone.
void TMainForm::ListComboBoxChange() {
  const std::string remembered = MGetSelectedURL();
  const std::string item = listPanel_.ListComboBox->currentText().toStdString();
  const TListFilter filter =
      ListFilterFor(item, core::DateTimeToTimestamp(core::Now(), false),
                    CurrentProject != nullptr ? &CurrentProject->LastSearchTerm : nullptr);
  SetListFilter(filter.Text);
  // The stored item, not the filter expression, goes into the project; `FillListFilterBox` looks
  // it up in the box later.
  if (CurrentProject != nullptr) CurrentProject->ListWebSitesFilter = filter.StoredItem;
  MLocateURL(remembered);
  MUpdateControls();
}

// Does nothing without a dataset or when the text is already in force. A filter that the dataset
// refuses is reported in a box, and the count is still brought up to date.
void TMainForm::SetListFilter(const std::string& filter) {
  dataset::TDataSet* dataSet = partners_->ListDataSource()->DataSet();
  if (dataSet == nullptr || dataSet->Filter() == filter) return;
  try {
    // Filtering is switched on last, when both the comparison option and the text are in place.
    dataSet->SetFilterOptions(dataset::foCaseInsensitive);
    dataSet->SetFilterText(filter);
    dataSet->SetFiltered(true);
  } catch (const std::exception& error) {
    core::ShowMessageBox(this, error.what(), '!');
  }
  MUpdateLinkCountText();
}

void TMainForm::MUpdateLinkCountText() {
  if (search_->SearchRunning || LinkCheckRunning)
    return MSetStatusText(kLinkCountPanel, kEmptyStatusText);
  try {
    const int shown = partners_->ListGridModel()->rowCount();
    // An inactive table cannot be counted, so the number of known domains serves as the total. If
    // counting throws, the panel goes blank instead of keeping a stale figure.
    const int total = partners_->ListTable()->Active()
                          ? partners_->ListTable()->GetTableRecordCount()
                          : search_->KnownDomains.Count();
    MSetStatusText(kLinkCountPanel, LinkCountText(shown, total));
  } catch (const std::exception&) {
    MSetStatusText(kLinkCountPanel, kEmptyStatusText);
  }
}

// `SearchRunning` must be off before this call, or the count text stays blank. If the form was
// asked to close meanwhile, the program ends here, after the grid and controls are settled.
void TMainForm::EndSearchRun() {
  SortGridByRelevance();
  MUpdateLinkCountText();
  MUpdateControls();
  if (Closing) EndProgram(0);
}

void TMainForm::SortGridByRelevance() {
  try {
    partners_->ListGridModel()->SetSortKeys({{kRelevanceColumn, Qt::DescendingOrder}});
    // An empty result has no row to focus; otherwise the partner with the highest relevance gets
    // the focus.
    if (partners_->ListGridModel()->rowCount() > 0) {
      FocusGridRow(0);
      listGrid_->setFocus();
    }
  } catch (const std::exception&) {
    // The grid keeps its former order.
  }
}

void TMainForm::RefreshList() {
  listGrid_->viewport()->update();
  MUpdateLinkCountText();
  MUpdateControls();
}

// Takes -1 as a request for the default colour. The row and line shades are derived from the
// global colour just set, with factors 1.2 and 0.8, so it has to be assigned first.
void TMainForm::MSetGridColors(core::TColor color) {
  core::GridColumnColor = color == -1 ? kDefaultGridColumnColor : color;
  core::GridColumnColorLight = ShadeOf(core::GridColumnColor, 1.2);
  listGridDelegate_->SetRowColors(ToQColor(core::GridColumnColor),
                                  ToQColor(core::GridColumnColorLight));
  // The cast holds because `CreatePartnerGrid` gave the grid a style of this type.
  static_cast<TPartnerGridStyle*>(listGrid_->style())
      ->SetGridLineColor(ToQColor(ShadeOf(core::GridColumnColor, 0.8)));
  listGrid_->viewport()->update();
}

// --- The focused row

std::string TMainForm::MGetSelectedURL() {
  // The text is copied before the post below, so the answer is the address as it was shown, even
  // if posting moves the row. No current row and an empty URL cell both give an empty string.
  const QModelIndex current = listGrid_->currentIndex();
  const std::string shown = current.isValid() ? partners_->ListGridModel()
                                                    ->index(current.row(), kURLColumn)
                                                    .data()
                                                    .toString()
                                                    .toStdString()
                                              : std::string();
  // The post is skipped in one case: the current row has no URL yet.
  if (!current.isValid() || !shown.empty()) MPostChanges();
  return AddressOfShownURL(shown);
}

void TMainForm::MLocateURL(std::string_view url) {
  if (url.empty()) return;
  // A negative row means that the key is not in the list as filtered now.
  const int row = partners_->ListGridModel()->RowOfKey(url);
  if (row >= 0) FocusGridRow(row);
}

void TMainForm::SelectWebSiteByURL(std::string_view url) {
  if (core::StartsWithNoCase(url, kHttpPrefix)) return MLocateURL(url);
  MLocateURL(std::string(kHttpPrefix) + std::string(url));
}

// Selects exactly this row, dropping any wider selection, and keeps the column the user was in.
void TMainForm::FocusGridRow(int row) {
  listGrid_->selectionModel()->setCurrentIndex(
      partners_->ListGridModel()->index(row, listGridColumn_),
      QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
}

void TMainForm::PrevRecordBitBtnClick() {
  // Without a current cell `row()` is -1, so this test also covers an empty grid.
  const int row = listGrid_->currentIndex().row();
  if (row > 0) FocusGridRow(row - 1);
}

void TMainForm::NextRecordBitBtnClick() {
  const QModelIndex current = listGrid_->currentIndex();
  // The validity test matters: without a current cell, -1 + 1 gives 0, and the button would jump
  // to the first row.
  if (current.isValid() && current.row() + 1 < partners_->ListGridModel()->rowCount())
    FocusGridRow(current.row() + 1);
}

// A row that is already current is left untouched, which preserves a selection of several rows. A
// negative row means that the dataset stands on no record.
void TMainForm::FollowDataSetInGrid(int row) {
  QItemSelectionModel* selection = listGrid_->selectionModel();
  if (row < 0) {
    selection->clearCurrentIndex();
  } else if (listGrid_->currentIndex().row() != row) {
    selection->setCurrentIndex(partners_->ListGridModel()->index(row, listGridColumn_),
                               QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
  }
  // Called directly, because clearing the current index does not change the selection, and a row
  // with an unchanged number may now hold another record.
  FocusedNodeMayHaveChanged();
}

void TMainForm::ListGridCurrentChanged() {
  const QModelIndex current = listGrid_->currentIndex();
  try {
    // Moving the dataset can fail while a record is being edited; the catch then sends the view
    // back to the row where the dataset still stands.
    if (current.isValid()) partners_->ListGridModel()->GoToRow(current.row());
  } catch (const std::exception&) {
    // The record being edited could not be written (a refused URL): the grid stays on it.
    return FollowDataSetInGrid(partners_->ListGridModel()->CurrentRow());
  }
  FocusedNodeMayHaveChanged();
}

// Identifies the focused record by project name and row key, joined by a line break, not by row
// number. Sorting therefore does not reload the pages, while the same partner key in another
// project does. With no row the project name stands alone.
void TMainForm::FocusedNodeMayHaveChanged() {
  const int row = partners_->ListGridModel()->CurrentRow();
  std::string node = CurrentProject == nullptr ? std::string() : CurrentProject->Name;
  if (row >= 0) node += '\n' + partners_->ListGridModel()->KeyOf(row);
  if (node == focusedNode_) return;
  // Stored before the pages are told, so a call that comes back here while they update finds no
  // change and returns.
  focusedNode_ = std::move(node);
  // The grid hears of the move before the record pages' editors do; the handler reads them.
  recordEditor_->ShowFields();
  ListGridChangeNodeEx();
}

int TMainForm::SelectedGridRowCount() const {
  return static_cast<int>(listGrid_->selectionModel()->selectedRows().size());
}

// --- Clicks and the popup menu

void TMainForm::ListGridClick() {
  // Posting an edit and opening a page are held back during a search, a link check or closing.
  if (search_->SearchRunning || LinkCheckRunning || Closing) return;
  if (listGrid_->currentIndex().column() != kURLColumn) return;
  const std::string url = MGetSelectedURL();
  if (!url.empty()) MShowInPreviewBrowser(url);
}

// Writes the focused row's values into the menu captions. Without a row the captions keep their
// former text.
void TMainForm::ListGridMouseDown(Qt::MouseButton button) {
  const QModelIndex current = listGrid_->currentIndex();
  if (button != Qt::RightButton || partners_->ListGridModel()->rowCount() == 0 ||
      !current.isValid())
    return;
  struct TCaption {
    QAction* Item;
    const char* Label;
    int Column;
  };
  const TCaption captions[] = {
      {actions_.ListPopupMenuURL, "URL:", kURLColumn},
      {actions_.ListPopupMenuLinkText, "Link Text:", kLinkTextColumn},
      {actions_.ListPopupMenuStatus, "Status:", kStatusColumn},
      {actions_.ListPopupMenuCategory, "Category:", kCategoryColumn},
      {actions_.ListPopupMenuSubCategory, "Sub Category:", kSubCategoryColumn}};
  for (const TCaption& caption : captions) {
    const QString shown =
        partners_->ListGridModel()->index(current.row(), caption.Column).data().toString();
    // The doubled mark keeps names whole: the category "R&D" becomes "Category: R&&D", which the
    // menu draws as "R&D".
    caption.Item->setText(QString::fromUtf8(caption.Label) + " " + MenuCaptionText(shown));
  }
}

// The page is selected before the focus moves to a widget on it. Null leaves the focus to the
// page, and a disabled widget is passed over.
void TMainForm::ShowPopupPage(TMainFormPage page, QWidget* focus) {
  SelectTab(page);
  if (focus != nullptr && focus->isEnabled()) focus->setFocus();
}

// --- Cells and the record

void TMainForm::MPostChanges() {
  // While the form is hidden, a pending edit is left pending.
  if (isVisible()) partners_->PostPendingEdit();
}

void TMainForm::ListGridChangeNodeEx() {
  mailPage_->FollowFocusedPartner();
  recordEditor_->FollowFocusedPartner();
  MUpdateControls();
}

void TMainForm::CloseGridEditor() {
  // The in-place editors are the viewport's children; the view ignores any other widget.
  for (QWidget* editor :
       listGrid_->viewport()->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
    // Commit comes before close: the commit carries the typed value to the model, and closing
    // first would drop the editor with its text.
    emit listGridDelegate_->commitData(editor);
    emit listGridDelegate_->closeEditor(editor);
  }
}

void TMainForm::WriteGridCell(int column, const QVariant& value) {
  dataset::TDataSet* dataSet = partners_->ListDataSource()->DataSet();
  if (dataSet == nullptr) return;
  try {
    // Status goes through the record editor instead of the edit and post below; an exception from
    // it still ends in the catch here.
    if (column == kStatusColumn) return StatusColumnCloseUp(value.toString());
    dataSet->Edit();
    dataset::TField& field =
        dataSet->FieldByName(PartnerGridColumns()[static_cast<std::size_t>(column)].FieldName);
    // A tick box delivers a bool and is stored as one; other values are stored as text.
    if (value.typeId() == QMetaType::Bool) {
      field.SetAsBoolean(value.toBool());
    } else {
      field.SetAsString(value.toString().toStdString());
    }
    dataSet->Post();
    // Follows the post, so the tick is already saved when the status is written.
    if (column == kLinksBackColumn) LinksBackColumnToggleClick(value.toBool());
  } catch (const std::exception& error) {
    // The cell keeps the stored value; the reason is told.
    if (dataSet->State() != dataset::TDataSetState::dsBrowse) dataSet->Cancel();
    core::ShowMessageBox(this, error.what(), '!');
  }
}

void TMainForm::StatusColumnCloseUp(const QString& value) {
  // The empty rows only separate groups of statuses.
  const std::string status =
      value.isEmpty() ? std::string(core::kStatusUndecided) : value.toStdString();
  recordEditor_->WriteStatus(status);
}

// Ticking sets the status as well; clearing the tick leaves the status as it is.
void TMainForm::LinksBackColumnToggleClick(bool ticked) {
  if (ticked) recordEditor_->WriteStatus(core::kStatusLinksBack);
}

}  // namespace tuvaro::ui
