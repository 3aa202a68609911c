/*
 * Runs the panel that shows the partner list: the filter box and command buttons above, the grid
 * with its header, sorting, in-place editing and cell hints below. The grid's focus and the
 * model's current row are kept equal in both directions: a focus move goes to the model through
 * GoToRow, and a move in the model comes back through FollowDataSetInGrid. Both paths end in
 * FocusedNodeMayHaveChanged, which tells the outside once per real change. Filter changes run
 * through ListComboBoxChange, which keeps the focused partner by its URL. The constructor's order
 * matters, since the connections need the selection model that setting the model creates.
 */
#include "ui/main_window/pages/grid_panel.h"

#include <QAction>
#include <QApplication>
#include <QBoxLayout>
#include <QComboBox>
#include <QCursor>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLayoutItem>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QPushButton>
#include <QScopedValueRollback>
#include <QStyle>
#include <QStyleOptionComboBox>
#include <QTabWidget>
#include <QTableView>
#include <QTimer>
#include <algorithm>
#include <exception>
#include <functional>
#include <optional>
#include <utility>

#include "core/base/constants.h"
#include "core/base/message_box.h"
#include "core/options/options.h"
#include "core/project/folder_utilities.h"
#include "core/project/project.h"
#include "core/qt/qt_text.h"
#include "core/qt/shell_utilities.h"
#include "core/text/date_time.h"
#include "core/text/text_utilities.h"
#include "partners/partner_list_filters.h"
#include "platform/ascii_case.h"
#include "ui/main_window/pages/page_widgets.h"
#include "ui/main_window/session.h"
#include "ui/partners/field_editor_link.h"
#include "ui/partners/partner_grid_layout.h"
#include "ui/partners/partner_grid_model.h"
#include "ui/partners/partner_grid_view.h"
#include "ui/partners/partner_list.h"
#include "ui/support/event_relay.h"
#include "ui/support/shared_texts.h"

namespace tuvaro::ui {
namespace {

constexpr char kGridLayoutFileName[] = "ListGrid.ini";

// The width a drop-down list needs to show its chosen text whole, frame and arrow included.
int WholeTextWidth(const QComboBox& box) {
  QStyleOptionComboBox option;
  option.initFrom(&box);
  option.frame = box.hasFrame();
  option.currentText = box.currentText();
  const QSize text(box.fontMetrics().horizontalAdvance(box.currentText()),
                   box.fontMetrics().height());
  return box.style()->sizeFromContents(QStyle::CT_ComboBox, &option, text, &box).width();
}

// The hint of a cut cell is looked at this often, to close it once the pointer has left it.
constexpr int kHintTimerMs = 500;

// The address of a row from its shown URL: the grid hides a leading "http://", so it goes back
// in front; a shown text that still has its own scheme ("https://") is the address itself.
std::string AddressOfShownURL(const std::string& shown) {
  if (shown.empty()) return {};
  if (shown.find("://") != std::string::npos) return shown;
  return std::string(kHttpPrefix) + shown;
}

// A menu caption shows '&' as itself, not as a mnemonic mark.
QString MenuCaptionText(QString text) { return text.replace('&', "&&"); }

}  // namespace

// --- Building and wiring

TGridPanel::TGridPanel(TPartnerList& partners, TSession& session)
    : ListComboBox(MakeControl<QComboBox>(this, "ListComboBox")),
      AddNewWebSiteBitBtn(MakeControl<QPushButton>(this, "AddNewWebSiteBitBtn", "&Add Site...")),
      FindMoreLinkPartnersBitBtn(MakeControl<QPushButton>(this, "FindMoreLinkPartnersBitBtn",
                                                          "Find More Link Partners...")),
      FindSitesByCompetitorsBitBtn(MakeControl<QPushButton>(this, "FindSitesByCompetitorsBitBtn",
                                                            "Find Sites By &Competitors...")),
      SearchBitBtn(MakeControl<QPushButton>(this, "SearchBitBtn", "&Search...")),
      RemoveWebSiteBitBtn(MakeControl<QPushButton>(this, "RemoveWebSiteBitBtn", "&Remove Site")),
      PrevRecordBitBtn(MakeControl<QPushButton>(this, "PrevRecordBitBtn", "<")),
      NextRecordBitBtn(MakeControl<QPushButton>(this, "NextRecordBitBtn", ">")),
      ListGrid(MakeControl<QTableView>(this, "ListGrid")),
      HintTimer(new QTimer(this)),
      partners_(partners),
      session_(session) {
  setObjectName("Panel1");
  setMinimumHeight(kPanel1MinimumHeight);
  HintTimer->setObjectName("HintTimer");
  HintTimer->setInterval(kHintTimerMs);
  // The three steps build on each other: CreateButtons lays out the controls, CreatePartnerGrid
  // gives the grid its header and model, and ConnectGrid then connects to both and to the
  // selection model. A later setModel on the grid would replace that selection model and leave
  // these connections on the old one.
  CreateButtons();
  CreatePartnerGrid();
  ConnectGrid();
}

// Fills the upper row with the filter box and the seven buttons and adds a second row that starts
// empty. PlaceListCommands later moves the buttons between the two as the panel's width changes.
void TGridPanel::CreateButtons() {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  listCommands_ = new QHBoxLayout;
  // The stretch of 1 gives the box the room the buttons leave over.
  listCommands_->addWidget(ListComboBox, 1);
  for (const auto& [button, hint] :
       {std::pair{AddNewWebSiteBitBtn, "Add a new web site to the list"},
        std::pair{FindMoreLinkPartnersBitBtn,
                  "Find new possible link partners and add them to the list "},
        std::pair{FindSitesByCompetitorsBitBtn,
                  "Find web sites that link to your competitors so that they can link to your "
                  "site"},
        std::pair{SearchBitBtn, "Search URL, link text and contact information of link partners"},
        std::pair{RemoveWebSiteBitBtn, "Remove the selected web site from the list"},
        std::pair{PrevRecordBitBtn, "Go to the previous web site"},
        std::pair{NextRecordBitBtn, "Go to the next web site"}}) {
    button->setToolTip(QString::fromUtf8(hint));
    // The arrows need no more room than their captions; the style's wide buttons took it from
    // the filter box, which then showed only the start of its text.
    if (button == PrevRecordBitBtn || button == NextRecordBitBtn) {
      FitToItsCaption(*button);
    } else {
      LetShrinkToItsCaption(*button);
    }
    listCommands_->addWidget(button);
  }
  layout->addLayout(listCommands_);
  wrappedListCommands_ = new QHBoxLayout;
  layout->addLayout(wrappedListCommands_);
  layout->addWidget(ListGrid, 1);
  // These five buttons hand their click on as a request of the panel. The two arrows are missing
  // here because the panel handles them itself, in ConnectGrid.
  for (const auto& [button, request] :
       {std::pair{AddNewWebSiteBitBtn, &TGridPanel::AddNewWebSiteRequested},
        std::pair{FindMoreLinkPartnersBitBtn, &TGridPanel::FindMoreLinkPartnersRequested},
        std::pair{FindSitesByCompetitorsBitBtn, &TGridPanel::FindSitesByCompetitorsRequested},
        std::pair{SearchBitBtn, &TGridPanel::SearchRequested},
        std::pair{RemoveWebSiteBitBtn, &TGridPanel::RemoveRequested}}) {
    connect(button, &QPushButton::clicked, this, request);
  }
}

void TGridPanel::CreatePartnerGrid() {
  listGridHeader_ = new TPartnerGridHeader(ListGrid);
  ListGrid->setHorizontalHeader(listGridHeader_);
  // The model must be set before the columns are sized below: the header has no sections to resize
  // until it has a model with columns.
  ListGrid->setModel(partners_.ListGridModel());
  listGridDelegate_ = new TPartnerGridDelegate(ListGrid);
  ListGrid->setItemDelegate(listGridDelegate_);
  auto* style = new TPartnerGridStyle;
  // A widget does not take ownership of the style given to setStyle, so the grid is made its
  // parent to have it freed with the grid.
  style->setParent(ListGrid);
  ListGrid->setStyle(style);
  ListGrid->setSelectionBehavior(QAbstractItemView::SelectRows);
  ListGrid->setSelectionMode(QAbstractItemView::ExtendedSelection);
  ListGrid->setEditTriggers(QAbstractItemView::SelectedClicked | QAbstractItemView::DoubleClicked |
                            QAbstractItemView::EditKeyPressed | QAbstractItemView::AnyKeyPressed);
  ListGrid->setWordWrap(false);
  ListGrid->setTextElideMode(Qt::ElideRight);
  ListGrid->verticalHeader()->hide();
  // Without tracking, mouse moves would arrive only while a button is held, and the move handler
  // behind the cell hints would not see a pointer that merely hovers.
  ListGrid->viewport()->setMouseTracking(true);
  const auto& columns = PartnerGridColumns();
  for (int column = 0; column < static_cast<int>(columns.size()); ++column) {
    const TPartnerGridColumn& spec = columns[static_cast<std::size_t>(column)];
    listGridHeader_->resizeSection(column, spec.Width);
    // A column marked as fixed cannot be dragged to another width by the user; the others keep the
    // header's own resize mode.
    if (spec.FixedWidth) listGridHeader_->setSectionResizeMode(column, QHeaderView::Fixed);
  }
  listGridHeader_->setStretchLastSection(true);
  listGridHeader_->setSortIndicatorShown(true);
  listGridHeader_->setSortIndicator(kURLColumn, Qt::AscendingOrder);
  listGridLayout_ = new TGridLayoutKeeper(this, listGridHeader_, partners_.ListGridModel());

  // The hint lies over its cell: a click meant for the cell must reach the grid. The window system
  // lets clicks through where it can; one that reaches the hint all the same is passed on.
  cellHintWindow_ = new QLabel(this, Qt::ToolTip | Qt::WindowTransparentForInput);
  cellHintWindow_->setObjectName("CellHintWindow");
  new TEventRelay(cellHintWindow_, [this](QEvent* event) { return PassClickToGrid(event); });
  cellHintWindow_->setTextFormat(Qt::PlainText);  // a cell's text comes from the web
  cellHintWindow_->setForegroundRole(QPalette::ToolTipText);
  cellHintWindow_->setBackgroundRole(QPalette::ToolTipBase);
  cellHintWindow_->setAutoFillBackground(true);
  cellHintWindow_->setWordWrap(true);
  cellHintWindow_->setMargin(1);
}

// Wires the signals after all controls exist. Focus travels in a circle here, from the grid to the
// model by currentRowChanged and from the model to the grid by CurrentRowChanged; the circle stops
// because FollowDataSetInGrid leaves a grid alone that already stands on the row.
void TGridPanel::ConnectGrid() {
  // The signal activated comes from the user's choice alone, not from setCurrentIndex. Code that
  // sets the box itself therefore calls ListComboBoxChange afterwards, as FillListFilterBox and
  // ShowListFilter do.
  connect(ListComboBox, &QComboBox::activated, this, [this] { ListComboBoxChange(); });
  // This one fires for changes made by code as well, because a longer or shorter chosen text
  // changes the width the box needs.
  connect(ListComboBox, &QComboBox::currentIndexChanged, this, [this] { PlaceListCommands(); });
  connect(listGridHeader_, &QHeaderView::sectionClicked, this, [this](int column) {
    ListGridHeaderClick(column, QApplication::keyboardModifiers() & Qt::ShiftModifier);
  });
  connect(ListGrid, &QAbstractItemView::clicked, this, [this] { ListGridClick(); });
  // The colours of the focused row and column and the focused column's header follow the focus.
  connect(ListGrid->selectionModel(), &QItemSelectionModel::currentChanged, this,
          [this](const QModelIndex& current) {
            // The last valid column is kept when the focus is cleared, so that FocusGridRow and
            // FollowDataSetInGrid can later put the focus back into the same column.
            if (current.isValid()) listGridColumn_ = current.column();
            listGridHeader_->viewport()->update();
            ListGrid->viewport()->update();
          });
  connect(ListGrid->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] {
    FocusedNodeMayHaveChanged();
    emit ControlsChanged();
  });
  connect(partners_.ListGridModel(), &TPartnerGridModel::RowsReloaded, this, [this] {
    // A new filter's count is told once the grid stands in its new rows (ListComboBoxChange).
    if (!changingFilter_ && !session_.SearchRunning() && !session_.LinkCheckRunning())
      emit LinkCountChanged();
  });
  new TEventRelay(ListGrid->viewport(), [this](QEvent* event) {
    switch (event->type()) {
      case QEvent::MouseMove:
        // The event's position is relative to the viewport; it is translated to the grid's own
        // coordinates, which also include the header above the rows.
        ListGridMouseMove(ListGrid->viewport()->mapTo(
            ListGrid, static_cast<QMouseEvent*>(event)->position().toPoint()));
        break;
      case QEvent::ContextMenu:
        // After the press has focused the row under the pointer, before the menu shows.
        ListGridMouseDown(Qt::RightButton);
        break;
      case QEvent::Leave:
        // The hint shown under the pointer takes it from the grid without the pointer leaving.
        if (!ListGrid->viewport()->rect().contains(
                ListGrid->viewport()->mapFromGlobal(QCursor::pos()))) {
          CloseCellHint();
        }
        break;
      default:
        break;
    }
    return false;
  });
  connect(HintTimer, &QTimer::timeout, this, [this] { HintTimerTimer(); });
  connect(PrevRecordBitBtn, &QPushButton::clicked, this, [this] { PrevRecordBitBtnClick(); });
  connect(NextRecordBitBtn, &QPushButton::clicked, this, [this] { NextRecordBitBtnClick(); });
  connect(ListGrid->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
          [this] { ListGridCurrentChanged(); });
  connect(partners_.ListGridModel(), &TPartnerGridModel::CurrentRowChanged, this,
          [this](int row) { FollowDataSetInGrid(row); });
}

// Remembers the five actions whose captions ListGridMouseDown fills from the focused row. The
// order here must match the order of the captions there. The panel keeps plain pointers, so the
// actions must live as long as the popup menu is used; one passed as null is left out.
void TGridPanel::AttachPopupCaptions(QAction* url, QAction* linkText, QAction* status,
                                     QAction* category, QAction* subCategory) {
  popupCaptions_[0] = url;
  popupCaptions_[1] = linkText;
  popupCaptions_[2] = status;
  popupCaptions_[3] = category;
  popupCaptions_[4] = subCategory;
}

void TGridPanel::UpdateControls(const TControlState& state) {
  SetEnabledIfChanged({AddNewWebSiteBitBtn, FindMoreLinkPartnersBitBtn,
                       FindSitesByCompetitorsBitBtn, ListComboBox, ListGrid},
                      state.Ready);
  const Qt::ScrollBarPolicy scrollBars =
      state.Ready ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff;
  // Both policies are set together, so looking at the vertical one is enough to know whether
  // anything changes. The test avoids setting them again on each update of the controls.
  if (ListGrid->verticalScrollBarPolicy() != scrollBars) {
    ListGrid->setHorizontalScrollBarPolicy(scrollBars);
    ListGrid->setVerticalScrollBarPolicy(scrollBars);
  }
  SetEnabledIfChanged(RemoveWebSiteBitBtn, state.HasPartners && state.OneSelected && state.Focused);
  SetEnabledIfChanged(SearchBitBtn, state.HasPartners);
  // The row is -1 when no cell is current. With 5 rows the last position is 4: Next is disabled
  // because 4 < 4 fails, and Previous is enabled because 4 > 0. At position 0 it is the other way
  // round.
  const int position = ListGrid->currentIndex().row();
  const int rows = ListGrid->model()->rowCount();
  SetEnabledIfChanged(NextRecordBitBtn, state.HasPartners && state.Focused && position < rows - 1);
  SetEnabledIfChanged(PrevRecordBitBtn, state.HasPartners && state.Focused && position > 0);
}

// Routes the values the model is asked to store to WriteGridCell, which decides per column whether
// they go to the table or out as a status request.
void TGridPanel::InstallGridRowHandler() {
  partners_.ListGridModel()->SetCellWriter(
      [this](int column, const QVariant& value) { WriteGridCell(column, value); });
}

void TGridPanel::LoadGridLayout() {
  ListGrid->setColumnHidden(kURLColumn, false);
  listGridLayout_->Load(core::GetAppFolder() + kGridLayoutFileName, partners_.ListGridModel());
  // The arrow is set last, from the model's sort keys, so it agrees with the order in force after
  // the layout has been loaded.
  ShowSortInHeader();
}

// Tells whether a click on the column's header may sort by it. The relevance column is refused
// here but can still be the sort key, through SortGridByRelevance; ShowSortInHeader then shows no
// arrow.
bool TGridPanel::MListGridAllowHandler(int column) {
  return column != kRelevanceColumn && column != kLinksBackColumn &&
         column != kIncludeInDirectoryColumn;
}

// A plain click sorts by the one column, a click with Shift adds the column as a further key or
// flips it. From {URL up}, a click on URL gives {URL down}; Shift and Status then give {URL down,
// Status up}; Shift and URL give {URL up, Status up}; a plain click on Status leaves {Status up}.
void TGridPanel::ListGridHeaderClick(int column, bool extend) {
  std::vector<TGridSortKey> keys = partners_.ListGridModel()->SortKeys();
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
      // A plain click flips the order only when the column is already the sole key; otherwise it
      // starts ascending. The order is worked out before the keys are replaced, since that
      // assignment makes the iterator invalid.
      const Qt::SortOrder order =
          keys.size() == 1 && found != keys.end() ? flipped(found->Order) : Qt::AscendingOrder;
      keys = {{column, order}};
    }
    partners_.ListGridModel()->SetSortKeys(keys);
  }
  // The header flips its arrow on every click; it shows the model's order.
  ShowSortInHeader();
}

void TGridPanel::ShowSortInHeader() {
  const std::vector<TGridSortKey> keys = partners_.ListGridModel()->SortKeys();
  // A column that answers "not sorted" shows no arrow even when the rows follow it (the most
  // relevant partners first): an arrow left on another column would tell an order not shown.
  if (keys.empty() || !MListGridAllowHandler(keys.front().Column)) {
    // Section -1 stands for no column, which removes the arrow from the header.
    listGridHeader_->setSortIndicator(-1, Qt::AscendingOrder);
  } else {
    // With several keys the arrow shows the first one, which decides the order before the others.
    listGridHeader_->setSortIndicator(keys.front().Column, keys.front().Order);
  }
}

// --- The list filter and the link count

std::vector<QPushButton*> TGridPanel::ListCommandButtons() const {
  return {AddNewWebSiteBitBtn, FindMoreLinkPartnersBitBtn, FindSitesByCompetitorsBitBtn,
          SearchBitBtn,        RemoveWebSiteBitBtn,        PrevRecordBitBtn,
          NextRecordBitBtn};
}

int TGridPanel::OneRowWidth() const {
  // The least widths the row's layout itself gives its controls.
  int oneRow = QWidgetItem(ListComboBox).minimumSize().width();
  for (QPushButton* button : ListCommandButtons()) {
    // A layout may answer a negative spacing, which must not make the row look narrower. For
    // example, a box of 200 and seven buttons of 80 with a spacing of 6 need 200 + 7 * 86 = 802
    // pixels.
    oneRow += std::max(0, listCommands_->spacing()) + QWidgetItem(button).minimumSize().width();
  }
  return oneRow;
}

// Puts all buttons beside the filter box when they fit and into the row below when they do not. It
// may be called at any time after CreateButtons and changes nothing when the buttons already stand
// in the right row.
void TGridPanel::PlaceListCommands() {
  // The box stretches, but the row hands out its room by the controls' size hints: only a least
  // width keeps the box from being squeezed below its text while the buttons keep their hints.
  const int whole = WholeTextWidth(*ListComboBox);
  // This comes before OneRowWidth, which counts the box's minimum width. Setting it only on a
  // difference avoids needless layout work, as this runs on each resize.
  if (ListComboBox->minimumWidth() != whole) ListComboBox->setMinimumWidth(whole);
  const std::vector<QPushButton*> buttons = ListCommandButtons();
  // A row exactly as wide as the panel still fits: with 802 pixels needed, a panel of 802 keeps
  // one row and one of 801 wraps.
  QHBoxLayout* const row = OneRowWidth() > width() ? wrappedListCommands_ : listCommands_;
  // The buttons move together, so the place of the first one tells the place of all.
  if (row->indexOf(buttons.front()) >= 0) return;
  QHBoxLayout* const other = row == listCommands_ ? wrappedListCommands_ : listCommands_;
  for (QPushButton* button : buttons) {
    other->removeWidget(button);
    row->addWidget(button);
  }
}

void TGridPanel::PlaceListCommandsOnceSettled() {
  // The queued call runs from the event loop after the current change has been delivered, when the
  // buttons have their new least widths. With the panel as its context, the call is dropped if the
  // panel is destroyed first.
  QMetaObject::invokeMethod(
      this, [this] { PlaceListCommands(); }, Qt::QueuedConnection);
}

void TGridPanel::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  PlaceListCommands();
}

void TGridPanel::changeEvent(QEvent* event) {
  QWidget::changeEvent(event);
  // The buttons take their new least widths on the same change, maybe after the panel.
  if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange) {
    PlaceListCommandsOnceSettled();
  }
}

// Refills the box, chooses the project's stored filter and applies it. Without a project, or when
// the stored text matches no choice, it falls back to the choice kAll.
void TGridPanel::FillListFilterBox() {
  auto* box = ListComboBox;
  box->clear();
  for (const std::string_view text : partners::ListFilterTexts) box->addItem(core::ToQString(text));
  const std::optional<partners::TListFilterChoice> last =
      session_.CurrentProject() != nullptr
          ? partners::ListFilterChoiceOf(session_.CurrentProject()->ListWebSitesFilter)
          : std::nullopt;
  box->setCurrentIndex(static_cast<int>(last.value_or(partners::TListFilterChoice::kAll)));
  box->setMaxVisibleItems(box->count());
  PlaceListCommands();
  // Setting the index above does not fire activated, so the filter is applied by hand.
  ListComboBoxChange();
  MSetGridColors(core::GridColumnColor);
}

// Applies the chosen filter and keeps the focus on the same partner where it is still listed. The
// URL has to be read before the filter changes, because the rows are replaced then; reading it may
// also post a pending edit.
void TGridPanel::ListComboBoxChange() {
  const std::string remembered = MGetSelectedURL();
  // The box is filled in the order of the choices; without an item it lists everything.
  const auto choice =
      static_cast<partners::TListFilterChoice>(std::max(ListComboBox->currentIndex(), 0));
  const std::string* term =
      session_.CurrentProject() != nullptr ? &session_.CurrentProject()->LastSearchTerm : nullptr;
  const partners::TListFilter filter =
      partners::ListFilterFor(choice, core::DateTimeToTimestamp(core::Now(), false), term);
  const bool changed = SetListFilter(filter);
  // The choice is stored in the project even when the filter in force was already the same, so
  // that FillListFilterBox finds it again.
  if (session_.CurrentProject() != nullptr)
    session_.CurrentProject()->ListWebSitesFilter = filter.StoredItem;
  // When the new filter leaves the partner out, this does nothing and the focus stays where the
  // reload put it.
  MLocateURL(remembered);
  emit ControlsChanged();
  // The count comes last, after the rows, the focus and the controls are in their new state; an
  // unchanged filter needs neither a new layout nor a new count.
  if (changed) ShowNewRowsAndCount();
}

// Returns false only when the filter's text is already in force, in which case nothing is
// reloaded. An error while setting it is shown to the user and still answers true, so the caller
// renews the rows and the count.
bool TGridPanel::SetListFilter(const partners::TListFilter& filter) {
  if (partners_.Table().ListFilter() == filter.Text) return false;
  try {
    // While the flag is set, the RowsReloaded handler keeps quiet about the count. The rollback
    // restores the flag on an exception too, so later reloads are reported again.
    const QScopedValueRollback changing(changingFilter_, true);
    partners_.Table().SetListFilter(filter);
  } catch (const std::exception& error) {
    core::ShowMessageBox(window(), error.what(), '!');
  }
  return true;
}

void TGridPanel::ShowNewRowsAndCount() {
  // The grid lays out its new rows (the scroll bar's range) now rather than on its next timer,
  // so that the count, which the status bar repaints at once, goes to the screen in the same
  // frame as the rows, the focused row and the controls: each frame of the window costs a
  // composition of the whole window.
  ListGrid->doItemsLayout();
  emit LinkCountChanged();
}

void TGridPanel::SortGridByRelevance() {
  try {
    // The most relevant partners come first, so row 0 focused below is the best match.
    partners_.ListGridModel()->SetSortKeys({{kRelevanceColumn, Qt::DescendingOrder}});
    ShowSortInHeader();
    if (partners_.ListGridModel()->rowCount() > 0) {
      FocusGridRow(0);
      ListGrid->setFocus();
    }
  } catch (const std::exception&) {
    // The grid keeps its former order.
  }
}

// Sets the colour of the focused column and derives the others from it: factor 1.2 for the lighter
// shade and 0.8 for the grid lines. The value -1 asks for the default colour. The first two are
// kept in core's shared variables, so they outlast this panel.
void TGridPanel::MSetGridColors(core::TColor color) {
  core::GridColumnColor = color == -1 ? kDefaultGridColumnColor : color;
  core::GridColumnColorLight = ShadeOf(core::GridColumnColor, 1.2);
  listGridDelegate_->SetRowColors(ToQColor(core::GridColumnColor),
                                  ToQColor(core::GridColumnColorLight));
  // The cast relies on CreatePartnerGrid having given the grid a TPartnerGridStyle; setting
  // another kind of style on the grid would break it.
  static_cast<TPartnerGridStyle*>(ListGrid->style())
      ->SetGridLineColor(ToQColor(ShadeOf(core::GridColumnColor, 0.8)));
  ListGrid->viewport()->update();
}

void TGridPanel::SetGridPickItems(int column, const QStringList& items) {
  listGridDelegate_->SetPickItems(column, items);
}

void TGridPanel::SetGridPickRule(int column, std::function<bool(std::string& value)> rule) {
  listGridDelegate_->SetPickRule(column, std::move(rule));
}

// --- The focused row

std::string TGridPanel::MGetSelectedURL() {
  const QModelIndex current = ListGrid->currentIndex();
  const std::string shown = current.isValid() ? partners_.ListGridModel()
                                                    ->index(current.row(), kURLColumn)
                                                    .data()
                                                    .toString()
                                                    .toStdString()
                                              : std::string();
  if (!current.isValid() || !shown.empty()) MPostChanges();
  return AddressOfShownURL(shown);
}

// An empty address or one not in the list leaves the focus untouched. ListComboBoxChange depends
// on this when the remembered partner is filtered out.
void TGridPanel::MLocateURL(std::string_view url) {
  if (url.empty()) return;
  const int row = partners_.ListGridModel()->RowOfKey(url);
  if (row >= 0) FocusGridRow(row);
}

void TGridPanel::SelectWebSiteByURL(std::string_view url) {
  if (platform::StartsWithNoCase(url, kHttpPrefix)) return MLocateURL(url);
  MLocateURL(std::string(kHttpPrefix) + std::string(url));
}

// Makes the row current in the last focused column and replaces the selection with this one row.
// The change of the current row then takes the model along through ListGridCurrentChanged.
void TGridPanel::FocusGridRow(int row) {
  ListGrid->selectionModel()->setCurrentIndex(
      partners_.ListGridModel()->index(row, listGridColumn_),
      QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
}

void TGridPanel::PrevRecordBitBtnClick() {
  const int row = ListGrid->currentIndex().row();
  if (row > 0) FocusGridRow(row - 1);
}

void TGridPanel::NextRecordBitBtnClick() {
  const QModelIndex current = ListGrid->currentIndex();
  // With 5 rows, row 3 passes because 3 + 1 < 5 and moves to row 4; there 4 + 1 < 5 fails and the
  // focus stays.
  if (current.isValid() && current.row() + 1 < partners_.ListGridModel()->rowCount())
    FocusGridRow(current.row() + 1);
}

// Brings the grid to the model's current row; a negative row means there is none. The comparison
// with the grid's own row ends the exchange with ListGridCurrentChanged and spares a selection of
// several rows when the focus is already right.
void TGridPanel::FollowDataSetInGrid(int row) {
  QItemSelectionModel* selection = ListGrid->selectionModel();
  if (row < 0) {
    selection->clearCurrentIndex();
  } else if (ListGrid->currentIndex().row() != row) {
    selection->setCurrentIndex(partners_.ListGridModel()->index(row, listGridColumn_),
                               QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
  }
  FocusedNodeMayHaveChanged();
}

// Takes the model to the row the grid has just focused. Leaving a record that is being edited can
// fail, and then the grid goes back to the model's row, so the two do not drift apart.
void TGridPanel::ListGridCurrentChanged() {
  const QModelIndex current = ListGrid->currentIndex();
  try {
    if (current.isValid()) partners_.ListGridModel()->GoToRow(current.row());
  } catch (const std::exception&) {
    // The record being edited could not be written (a refused URL): the grid stays on it.
    return FollowDataSetInGrid(partners_.ListGridModel()->CurrentRow());
  }
  FocusedNodeMayHaveChanged();
}

// Announces a change of the focused partner once, although one move of the focus can bring several
// calls here. The partner is identified by project name and key, so a partner with the same key in
// another project counts as a change; without a row the name stands alone.
void TGridPanel::FocusedNodeMayHaveChanged() {
  const int row = partners_.ListGridModel()->CurrentRow();
  std::string node =
      session_.CurrentProject() == nullptr ? std::string() : session_.CurrentProject()->Name;
  if (row >= 0) node += '\n' + partners_.ListGridModel()->KeyOf(row);
  if (node == focusedNode_) return;
  // The new value is stored before the signal, so a handler that leads back here finds it equal
  // and no second signal follows.
  focusedNode_ = std::move(node);
  emit FocusedPartnerChanged();
}

void TGridPanel::ShowListFilter(partners::TListFilterChoice choice) {
  ListComboBox->setCurrentIndex(static_cast<int>(choice));
  ListComboBoxChange();
}

int TGridPanel::SelectedGridRowCount() const {
  return static_cast<int>(ListGrid->selectionModel()->selectedRows().size());
}

bool TGridPanel::HasFocusedRow() const { return ListGrid->currentIndex().isValid(); }

int TGridPanel::FocusedGridRow() const { return ListGrid->currentIndex().row(); }

int TGridPanel::FocusedGridColumn() const { return ListGrid->currentIndex().column(); }

std::vector<int> TGridPanel::SelectedGridRows() const {
  std::vector<int> rows;
  for (const QModelIndex& index : ListGrid->selectionModel()->selectedRows())
    rows.push_back(index.row());
  return rows;
}

// Focuses the cell and scrolls until topRow is the first visible row, as far as the scroll range
// allows. The scrolling comes second because changing the current cell may scroll the view by
// itself.
void TGridPanel::FocusGridCell(int row, int column, int topRow) {
  ListGrid->selectionModel()->setCurrentIndex(
      partners_.ListGridModel()->index(row, column),
      QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
  ListGrid->scrollTo(partners_.ListGridModel()->index(topRow, column),
                     QAbstractItemView::PositionAtTop);
}

bool TGridPanel::GridHasFocus() const { return ListGrid->hasFocus(); }

bool TGridPanel::IsPartnerGrid(const QWidget* widget) const { return widget == ListGrid; }

void TGridPanel::SelectAllRows() { ListGrid->selectAll(); }

void TGridPanel::ClearRowSelection() { ListGrid->clearSelection(); }

void TGridPanel::RepaintRows() { ListGrid->viewport()->update(); }

void TGridPanel::StartCellHints() { HintTimer->start(); }

void TGridPanel::StopCellHints() { HintTimer->stop(); }

// --- Clicks and the popup menu

void TGridPanel::ListGridClick() {
  if (session_.SearchRunning() || session_.LinkCheckRunning() || session_.Closing()) return;
  if (ListGrid->currentIndex().column() != kURLColumn) return;
  const std::string url = MGetSelectedURL();
  if (!url.empty()) emit PreviewRequested(url);
}

// Writes the focused row's values into the popup menu's captions, such as "Status: " and the
// status shown in the grid. It must run before the menu opens; ConnectGrid calls it on the context
// menu event for that reason.
void TGridPanel::ListGridMouseDown(Qt::MouseButton button) {
  const QModelIndex current = ListGrid->currentIndex();
  if (button != Qt::RightButton || partners_.ListGridModel()->rowCount() == 0 || !current.isValid())
    return;
  struct TCaption {
    QAction* Item;
    const char* Label;
    int Column;
  };
  const TCaption captions[] = {{popupCaptions_[0], "URL:", kURLColumn},
                               {popupCaptions_[1], "Link Text:", kLinkTextColumn},
                               {popupCaptions_[2], "Status:", kStatusColumn},
                               {popupCaptions_[3], "Category:", kCategoryColumn},
                               {popupCaptions_[4], "Sub Category:", kSubCategoryColumn}};
  for (const TCaption& caption : captions) {
    if (caption.Item == nullptr) continue;
    const QString shown =
        partners_.ListGridModel()->index(current.row(), caption.Column).data().toString();
    // An ampersand in the value is doubled, so "Arts & Crafts" becomes "Arts && Crafts" in the
    // caption and the menu shows a single one.
    caption.Item->setText(QString::fromUtf8(caption.Label) + " " + MenuCaptionText(shown));
  }
}

// --- Cells and the record

void TGridPanel::MPostChanges() {
  // A pending edit is written only while the window is visible; otherwise it stays pending.
  if (window()->isVisible()) partners_.PostPendingEdit();
}

// Call this once: each further call would add a connection and open one more menu per click. The
// menu is not owned and must outlive the grid's requests for it.
void TGridPanel::SetRowPopupMenu(QMenu* menu) {
  ListGrid->setContextMenuPolicy(Qt::CustomContextMenu);
  // A scroll area such as the grid reports the position relative to its viewport, so the viewport
  // does the mapping to the screen.
  connect(ListGrid, &QWidget::customContextMenuRequested, this,
          [this, menu](QPoint at) { menu->popup(ListGrid->viewport()->mapToGlobal(at)); });
}

// The in-place editors are the viewport's children; the view ignores any other widget.
void TGridPanel::CloseGridEditor() {
  for (QWidget* editor : ListGrid->viewport()->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
    // The value is committed before the editor closes, since closing discards the editor and what
    // was typed in it.
    emit listGridDelegate_->commitData(editor);
    emit listGridDelegate_->closeEditor(editor);
  }
}

// Stores what the open editor holds but leaves it open, unlike CloseGridEditor.
void TGridPanel::CommitGridEditor() {
  for (QWidget* editor : ListGrid->viewport()->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
    emit listGridDelegate_->commitData(editor);
}

// Stores an edited cell of the focused record. The status is not written here but requested
// through StatusWriteRequested; the other columns go to the table under their field name, as a
// boolean or as text by the value's type.
void TGridPanel::WriteGridCell(int column, const QVariant& value) {
  try {
    // The empty rows of the status list only separate groups of statuses.
    if (column == kStatusColumn) {
      // Choosing an empty separator row is taken as the undecided status.
      return emit StatusWriteRequested(value.toString().isEmpty()
                                           ? std::string(core::kStatusUndecided)
                                           : value.toString().toStdString());
    }
    const std::string_view fieldName =
        PartnerGridColumns()[static_cast<std::size_t>(column)].FieldName;
    if (value.typeId() == QMetaType::Bool) {
      partners_.Table().SetFocusedBoolean(fieldName, value.toBool());
    } else {
      partners_.Table().SetFocusedText(fieldName, value.toString().toStdString());
    }
    // Ticking the links-back box also asks for the matching status, while clearing it leaves the
    // status alone. An error in storing the tick skips this line, so the status does not change
    // without it.
    if (column == kLinksBackColumn && value.toBool())
      emit StatusWriteRequested(std::string(core::kStatusLinksBack));
  } catch (const std::exception& error) {
    // The cell keeps the stored value; the reason is told.
    core::ShowMessageBox(window(), error.what(), '!');
  }
}

}  // namespace tuvaro::ui
