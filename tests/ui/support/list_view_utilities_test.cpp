/*
 * Checks the helpers that check, find, select, delete and swap the rows of a QTreeWidget used as a
 * flat list, and the one that fits its last column. Each test starts with the same three unchecked
 * rows and reads the result back from the widget itself.
 */
#include "ui/support/list_view_utilities.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QTreeWidget>

#include "core/base/assertion.h"
#include "support/qt_application.h"

namespace tuvaro::ui {
namespace {

// Holds a list with the rows Domain, Notes and URL at the positions 0 to 2, none of them selected.
class ListViewUtilitiesTest : public ::testing::Test {
 protected:
  ListViewUtilitiesTest() {
    for (const char* caption : {"Domain", "Notes", "URL"}) {
      // The item adds itself to the list given as its parent, and the list deletes it.
      auto* item = new QTreeWidgetItem(&list_, QStringList{caption});
      item->setCheckState(0, Qt::Unchecked);
    }
  }

  QTreeWidgetItem* Item(int index) { return list_.topLevelItem(index); }

  // The application comes first: no widget can exist without it.
  QApplication& application_ = test_support::TestApplication();
  QTreeWidget list_;
};

TEST_F(ListViewUtilitiesTest, CheckMarksAreSetCountedAndListed) {
  CheckAllListItems(&list_);
  EXPECT_EQ(CountCheckedListItems(&list_), 3);
  UncheckAllListItems(&list_);
  EXPECT_EQ(CountCheckedListItems(&list_), 0);
  Item(0)->setCheckState(0, Qt::Checked);
  Item(2)->setCheckState(0, Qt::Checked);
  // The old entry must be gone afterwards: the result replaces the vector's content.
  std::vector<std::string> captions{"stale"};
  GetCheckedListItems(&list_, captions);
  EXPECT_EQ(captions, (std::vector<std::string>{"Domain", "URL"}));
  EXPECT_EQ(CountCheckedListItems(nullptr), 0);
  CheckAllListItems(nullptr);
  EXPECT_THROW(GetCheckedListItems(nullptr, captions), core::EAssertionFailed);
}

TEST_F(ListViewUtilitiesTest, ItemsAreFoundByCaption) {
  // The last argument allows a partial match: "No" finds Notes only with true, while the full
  // caption is found in any letter case.
  EXPECT_EQ(FindListItem(&list_, "notes", false), Item(1));
  EXPECT_EQ(FindListItem(&list_, "No", false), nullptr);
  EXPECT_EQ(FindListItem(&list_, "No", true), Item(1));
  EXPECT_THROW(FindListItem(&list_, "", false), core::EAssertionFailed);
  EXPECT_EQ(GetSelectedListItemCaption(&list_), "");
  SelectListItem(&list_, "URL");
  EXPECT_EQ(GetSelectedListItemCaption(&list_), "URL");
  // An unknown caption leaves the selection where it was.
  SelectListItem(&list_, "missing");
  EXPECT_EQ(GetSelectedListItemCaption(&list_), "URL");
}

TEST_F(ListViewUtilitiesTest, DeletingTheLastItemSelectsTheNewLast) {
  SelectListItem(&list_, "URL");
  DeleteSelectedListItem(&list_);
  ASSERT_EQ(list_.topLevelItemCount(), 2);
  EXPECT_EQ(GetSelectedListItemCaption(&list_), "Notes");
  SelectListItem(&list_, "Domain");
  DeleteSelectedListItem(&list_);
  EXPECT_EQ(GetSelectedListItemCaption(&list_), "Notes");
  // With nothing selected, the delete must not remove a row.
  list_.clearSelection();
  DeleteSelectedListItem(&list_);
  EXPECT_EQ(list_.topLevelItemCount(), 1);
}

TEST_F(ListViewUtilitiesTest, SwappingExchangesCaptionsAndCheckMarks) {
  Item(0)->setCheckState(0, Qt::Checked);
  SwapListItems(&list_, Item(0), Item(1));
  EXPECT_EQ(Item(0)->text(0), "Notes");
  EXPECT_EQ(Item(0)->checkState(0), Qt::Unchecked);
  EXPECT_EQ(Item(1)->text(0), "Domain");
  EXPECT_EQ(Item(1)->checkState(0), Qt::Checked);
  // The selection ends on the second item passed, which now shows the caption of the first.
  EXPECT_EQ(GetSelectedListItemCaption(&list_), "Domain");
}

TEST_F(ListViewUtilitiesTest, LastColumnMakesRoomForTheScrollBar) {
  list_.setColumnCount(2);
  // Fifty rows in a list 100 pixels high bring up the vertical scroll bar. The columns take 150 +
  // 140 = 290 of the 300 pixels, which leaves too little for the bar, so the last column has to
  // shrink.
  for (int i = 0; i < 50; ++i) new QTreeWidgetItem(&list_, QStringList{"row", "x"});
  list_.resize(300, 100);
  list_.setColumnWidth(0, 150);
  list_.setColumnWidth(1, 140);
  FitLastListColumn(&list_);
  EXPECT_LT(list_.columnWidth(1), 140);
}

}  // namespace
}  // namespace tuvaro::ui
