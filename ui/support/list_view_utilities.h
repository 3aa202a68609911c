#pragma once

#include <string>
#include <string_view>
#include <vector>

class QTreeWidget;
class QTreeWidgetItem;

// Helpers for the list views with check boxes (a QTreeWidget whose top-level items are the rows;
// an item's caption is its first column). GUI thread only. Where a list, an item or a caption
// "must be given", a missing one raises EAssertionFailed (core/base/assertion.h).
namespace tuvaro::ui {

// Sets (clears) every item's check mark with the list's signals blocked and the wait cursor
// shown. Nothing for a missing list.
void CheckAllListItems(QTreeWidget* listView);
void UncheckAllListItems(QTreeWidget* listView);

// The number of checked items; 0 for a missing list.
int CountCheckedListItems(QTreeWidget* listView);

// Replaces `captions` by the captions of the checked items, in list order. List must be given.
void GetCheckedListItems(QTreeWidget* listView, std::vector<std::string>& captions);

// The caption of the selected item; empty when none is selected.
std::string GetSelectedListItemCaption(QTreeWidget* listView);

// The first item whose caption equals `caption` or, with `partial`, begins with it; letter case
// is ignored, as the list's own search does. Null when none. List and caption must be given.
QTreeWidgetItem* FindListItem(QTreeWidget* listView, std::string_view caption, bool partial);

// Selects the item whose caption equals `caption` (as FindListItem); nothing when none.
void SelectListItem(QTreeWidget* listView, std::string_view caption);

// Deletes the selected item, selects the one that took its place (the new last one when the last
// was deleted) and focuses the list. Nothing when no item is selected. List must be given.
void DeleteSelectedListItem(QTreeWidget* listView);

// Exchanges the captions and check marks of two items, then selects and focuses `itemB`.
// Everything must be given.
void SwapListItems(QTreeWidget* listView, QTreeWidgetItem* itemA, QTreeWidgetItem* itemB);

// When the items do not all fit and the columns are wider than the list leaves room for, narrows
// the last column by the scroll bar's width. List must be given.
void FitLastListColumn(QTreeWidget* listView);

}  // namespace tuvaro::ui
