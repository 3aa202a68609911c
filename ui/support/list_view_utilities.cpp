/*
 * Reads and changes the rows of a check-box list directly in the widget, which holds all the
 * state. Searches and counts walk the top-level items from first to last and look at column 0
 * only, where caption and check mark both sit. Deleting and swapping rows both end by giving the
 * list the keyboard focus.
 */
#include "ui/support/list_view_utilities.h"

#include <QApplication>
#include <QHeaderView>
#include <QSignalBlocker>
#include <QTreeWidget>

#include "core/base/assertion.h"
#include "core/qt/qt_text.h"
#include "core/qt/window_utilities.h"

namespace tuvaro::ui {
namespace {

std::string Caption(const QTreeWidgetItem* item) { return item->text(0).toStdString(); }

bool IsChecked(const QTreeWidgetItem* item) { return item->checkState(0) == Qt::Checked; }

void SetAllCheckMarks(QTreeWidget* listView, Qt::CheckState state) {
  if (listView == nullptr) return;
  // Keeps handlers of the list's itemChanged signal from running for each row; the block ends when
  // the function returns.
  const QSignalBlocker blocker(listView);
  // Override cursors stack, so this call needs the matching restore below. A return added inside
  // the loop would leave the wait cursor on and the list's updates off.
  QApplication::setOverrideCursor(Qt::WaitCursor);
  listView->setUpdatesEnabled(false);
  for (int i = 0; i < listView->topLevelItemCount(); ++i) {
    listView->topLevelItem(i)->setCheckState(0, state);
  }
  listView->setUpdatesEnabled(true);
  QApplication::restoreOverrideCursor();
}

void SelectAndFocus(QTreeWidget* listView, QTreeWidgetItem* item) {
  listView->setCurrentItem(item);
  item->setSelected(true);
  listView->setFocus();
}

// How many rows the list shows at once; 0 for an empty list.
int VisibleRowCount(const QTreeWidget* listView) {
  const int rowHeight = listView->sizeHintForRow(0);
  // The division drops a partly shown row: a viewport 200 high with rows of 18 gives 11. An empty
  // list has a negative size hint, which the test keeps out of the division.
  return rowHeight > 0 ? listView->viewport()->height() / rowHeight : 0;
}

}  // namespace

void CheckAllListItems(QTreeWidget* listView) { SetAllCheckMarks(listView, Qt::Checked); }

void UncheckAllListItems(QTreeWidget* listView) { SetAllCheckMarks(listView, Qt::Unchecked); }

int CountCheckedListItems(QTreeWidget* listView) {
  if (listView == nullptr) return 0;
  int count = 0;
  for (int i = 0; i < listView->topLevelItemCount(); ++i) {
    if (IsChecked(listView->topLevelItem(i))) ++count;
  }
  return count;
}

void GetCheckedListItems(QTreeWidget* listView, std::vector<std::string>& captions) {
  core::Assert(listView != nullptr, "GetCheckedListItems: no list view");
  captions.clear();
  for (int i = 0; i < listView->topLevelItemCount(); ++i) {
    if (IsChecked(listView->topLevelItem(i)))
      captions.push_back(Caption(listView->topLevelItem(i)));
  }
}

std::string GetSelectedListItemCaption(QTreeWidget* listView) {
  if (listView == nullptr) return {};
  const QList<QTreeWidgetItem*> selected = listView->selectedItems();
  return selected.isEmpty() ? std::string() : Caption(selected.front());
}

QTreeWidgetItem* FindListItem(QTreeWidget* listView, std::string_view caption, bool partial) {
  core::Assert(listView != nullptr, "FindListItem: no list view");
  core::Assert(!caption.empty(), "FindListItem: no caption");
  const QString wanted = core::ToQString(caption);
  for (int i = 0; i < listView->topLevelItemCount(); ++i) {
    QTreeWidgetItem* item = listView->topLevelItem(i);
    const QString text = item->text(0);
    const bool found = partial ? text.startsWith(wanted, Qt::CaseInsensitive)
                               : text.compare(wanted, Qt::CaseInsensitive) == 0;
    if (found) return item;
  }
  return nullptr;
}

void SelectListItem(QTreeWidget* listView, std::string_view caption) {
  if (QTreeWidgetItem* item = FindListItem(listView, caption, false); item != nullptr) {
    listView->setCurrentItem(item);
    item->setSelected(true);
  }
}

void DeleteSelectedListItem(QTreeWidget* listView) {
  core::Assert(listView != nullptr, "DeleteSelectedListItem: no list view");
  const QList<QTreeWidgetItem*> selected = listView->selectedItems();
  if (selected.isEmpty()) return;
  const int index = listView->indexOfTopLevelItem(selected.front());
  // takeTopLevelItem only detaches the row and passes its ownership to the caller, so the item has
  // to be deleted here. The index is read beforehand because a detached item no longer has one.
  delete listView->takeTopLevelItem(index);
  const int count = listView->topLevelItemCount();
  if (count > 0) {
    listView->clearSelection();
    // Of 5 rows, deleting index 4 leaves 4 and selects min(4, 3) = 3; deleting index 1 selects the
    // row that moved up to 1.
    SelectAndFocus(listView, listView->topLevelItem(std::min(index, count - 1)));
  }
  listView->setFocus();
}

void SwapListItems(QTreeWidget* listView, QTreeWidgetItem* itemA, QTreeWidgetItem* itemB) {
  core::Assert(listView != nullptr && itemA != nullptr && itemB != nullptr,
               "SwapListItems: no list view or item");
  const QString captionA = itemA->text(0);
  const Qt::CheckState checkA = itemA->checkState(0);
  itemA->setText(0, itemB->text(0));
  itemA->setCheckState(0, itemB->checkState(0));
  itemB->setText(0, captionA);
  itemB->setCheckState(0, checkA);
  // The items stayed in their rows and only their contents changed places, so selecting `itemB`
  // follows the entry that `itemA` showed before.
  listView->clearSelection();
  SelectAndFocus(listView, itemB);
}

void FitLastListColumn(QTreeWidget* listView) {
  core::Assert(listView != nullptr, "FitLastListColumn: no list view");
  const int columns = listView->columnCount();
  const int items = listView->topLevelItemCount();
  if (items == 0 || columns == 0 || items <= VisibleRowCount(listView)) return;
  int sum = 0;
  for (int column = 0; column < columns; ++column) sum += listView->columnWidth(column);
  const int scrollBar = core::GetScrollBarWidth();
  // A visible list's viewport already leaves out a shown scroll bar. A hidden list may not be laid
  // out yet, so its full width has to hold the columns and the bar together: with width 300, bar
  // 16 and columns of 290, 306 exceeds 300 and the last column loses 16.
  const bool tooWide = listView->isVisible() ? sum > listView->viewport()->width()
                                             : sum + scrollBar > listView->width();
  if (tooWide) {
    listView->setColumnWidth(columns - 1, listView->columnWidth(columns - 1) - scrollBar);
  }
}

}  // namespace tuvaro::ui
