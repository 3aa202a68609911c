#pragma once

#include <QPoint>
#include <QStringList>
#include <QWidget>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "core/options/colour_utilities.h"
#include "partners/partner_list_filters.h"
#include "ui/main_window/commands/grid_focus.h"

class QAction;
class QComboBox;
class QEvent;
class QHBoxLayout;
class QLabel;
class QMenu;
class QPushButton;
class QResizeEvent;
class QTableView;
class QTimer;

namespace tuvaro::core {
class TProject;
}

namespace tuvaro::ui {

class TSession;
class TGridLayoutKeeper;
class TPartnerGridDelegate;
class TPartnerGridHeader;
class TPartnerList;
struct TControlState;

// The list panel above the tab pages ("Panel1"): the list filter, the partner commands' buttons
// and the partner grid over the current project's partners, with its sorting, cell writing, the
// focused row and the hints of cut cells. The commands connect their own buttons.
class TGridPanel : public QWidget, public TGridFocus {
  Q_OBJECT

 public:
  // The panel reads what runs and whether the window closes from `session`.
  TGridPanel(TPartnerList& partners, TSession& session);

  // The items of the grid's popup menu whose captions show the focused row's cells.
  void AttachPopupCaptions(QAction* url, QAction* linkText, QAction* status, QAction* category,
                           QAction* subCategory);
  // Enables the panel's controls from the window's state.
  void UpdateControls(const TControlState& state);

  // --- Start-up and project changes.
  void FillListFilterBox();
  void InstallGridRowHandler();
  void LoadGridLayout();
  void ListComboBoxChange();
  // Chooses the list filter `choice` in the filter box and applies it.
  void ShowListFilter(partners::TListFilterChoice choice);
  // -1: the default grid colour.
  void MSetGridColors(core::TColor color);

  // --- The focused row.
  // "http://" + the focused row's shown URL, empty without one; posts pending edits first.
  std::string MGetSelectedURL() override;
  void MLocateURL(std::string_view url) override;
  void SelectWebSiteByURL(std::string_view url);
  void FocusGridRow(int row);
  void PrevRecordBitBtnClick();
  void NextRecordBitBtnClick();
  int SelectedGridRowCount() const;
  bool HasFocusedRow() const;
  // The focused cell's row and column; the focused row must exist.
  int FocusedGridRow() const;
  int FocusedGridColumn() const;
  std::vector<int> SelectedGridRows() const;
  // Focuses and selects the cell at `row` and `column`, the grid scrolled to show `topRow` first.
  void FocusGridCell(int row, int column, int topRow);
  bool GridHasFocus() const;
  bool IsPartnerGrid(const QWidget* widget) const;
  void SelectAllRows();
  void ClearRowSelection();
  // The grid paints its rows again, after a change of the list or of a column's items.
  void RepaintRows();
  // Writes a pending edit of the focused partner and goes on editing it.
  void MPostChanges();
  // Shows the most relevant partners first, the first of them focused.
  void SortGridByRelevance();
  void CloseGridEditor();
  // Writes what the open in-place editor holds, as leaving it would, and leaves it open: the
  // exit paths keep a value typed without Enter, also when no window can close any more.
  void CommitGridEditor();

  // --- Mouse and header.
  void ListGridClick();
  void ListGridMouseDown(Qt::MouseButton button);
  void ListGridMouseMove(QPoint at);
  void HintTimerTimer();
  // The hints of cut cells wait while the window starts up or closes.
  void StartCellHints();
  void StopCellHints();
  // `menu` pops up over the grid's rows at a right click.
  void SetRowPopupMenu(QMenu* menu);
  void CloseCellHint();
  // The items the in-place editor of `column` offers.
  void SetGridPickItems(int column, const QStringList& items);
  // Decides on a value picked in `column` before it is written (false refuses it; the rule may
  // change the value).
  void SetGridPickRule(int column, std::function<bool(std::string& value)> rule);
  // The grid's header was clicked; with `extend` the column joins the sort order.
  void ListGridHeaderClick(int column, bool extend);
  // The sort state the grid may show for `column` (the run-time column-sorted handler).
  static bool MListGridAllowHandler(int column);
  // The header's arrow shows the rows' order: the first sort key's column and direction.
  void ShowSortInHeader();

 signals:
  // Another partner (or none) has the focus: the pages follow it.
  void FocusedPartnerChanged();
  // The filter, selection or rows changed: the window's controls and link count follow.
  void ControlsChanged();
  void LinkCountChanged();
  void PreviewRequested(const std::string& url);
  // A status cell was written: the record editor applies the status rules.
  void StatusWriteRequested(const std::string& status);
  // The panel's command buttons, carried out by the commands they belong to.
  void AddNewWebSiteRequested();
  void FindMoreLinkPartnersRequested();
  void FindSitesByCompetitorsRequested();
  void SearchRequested();
  void RemoveRequested();

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  void CreateButtons();
  std::vector<QPushButton*> ListCommandButtons() const;
  // The filter box and the buttons share one row when it leaves the box room for its chosen
  // text; otherwise the buttons take a row of their own beneath it (large fonts, narrow windows).
  void PlaceListCommands();
  // The least panel width at which the box, its chosen text whole, and the buttons fit one row.
  int OneRowWidth() const;
  void PlaceListCommandsOnceSettled();
  void CreatePartnerGrid();
  void ConnectGrid();
  // False when the filter was the list's already.
  bool SetListFilter(const partners::TListFilter& filter);
  void ShowNewRowsAndCount();
  void FollowDataSetInGrid(int row);
  void ListGridCurrentChanged();
  // Tells of a new focused partner - not when the focused one is written again, which reloads
  // the rows and would refill the mail page.
  void FocusedNodeMayHaveChanged();
  void WriteGridCell(int column, const QVariant& value);
  // A click on the cell hint, which lies over its cell, goes to the grid beneath it; true for the
  // mouse events so passed.
  bool PassClickToGrid(QEvent* event);

  QComboBox* const ListComboBox;
  QPushButton* const AddNewWebSiteBitBtn;
  QPushButton* const FindMoreLinkPartnersBitBtn;
  QPushButton* const FindSitesByCompetitorsBitBtn;
  QPushButton* const SearchBitBtn;
  QPushButton* const RemoveWebSiteBitBtn;
  QPushButton* const PrevRecordBitBtn;
  QPushButton* const NextRecordBitBtn;
  QTableView* const ListGrid;
  QTimer* const HintTimer;
  QHBoxLayout* listCommands_ = nullptr;
  QHBoxLayout* wrappedListCommands_ = nullptr;
  TPartnerList& partners_;
  TSession& session_;
  TPartnerGridDelegate* listGridDelegate_ = nullptr;
  TPartnerGridHeader* listGridHeader_ = nullptr;
  TGridLayoutKeeper* listGridLayout_ = nullptr;
  QLabel* cellHintWindow_ = nullptr;
  QAction* popupCaptions_[5] = {};
  // The grid's focused column, kept through reloads of its rows.
  int listGridColumn_ = 0;
  // The project and URL of the partner the focus change last ran for.
  std::string focusedNode_;
  // Set while a new filter is applied: the rows it reloads are told of once, at its end.
  bool changingFilter_ = false;
  // The cell whose hint was shown last: it shows again only after the pointer has left it.
  int HintColumn = -1;
  int HintNode = -1;
};

}  // namespace tuvaro::ui
