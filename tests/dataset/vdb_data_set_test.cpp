/*
 * Runs a TVDBTable over small tables built by the shared fixture and checks what navigation,
 * editing, bookmarks, block reads and read-only mode leave behind. The navigation and editing
 * cases are data: each TEditCase carries steps and an expected outcome, and one parameterised test
 * replays them through a data link of a chosen window size. Ids() then walks the table from first
 * row to last, so the expected lists also check the sort order. Because that walk moves the
 * cursor, the active row is compared before it.
 */
#include "dataset/vdb_data_set.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dataset/data_link.h"
#include "dataset/data_source.h"
#include "engine/cursors/data_cursor.h"
#include "table_fixture.h"

namespace tuvaro::dataset {
namespace {

using testing::ErrorOf;

class VDBDataSetTest : public testing::TableFixture {
 protected:
  // Reads the ids in the table's current order by moving the real cursor. It leaves the table at
  // Eof, so anything about the active row has to be checked first.
  std::vector<int> Ids() {
    std::vector<int> ids;
    for (table_->First(); !table_->Eof(); table_->Next()) {
      ids.push_back(table_->FieldByName("Id").AsInteger());
    }
    return ids;
  }
};

TEST_F(VDBDataSetTest, FieldDefinitionsComeFromTheEngineDescriptors) {
  TVDBTable& table = OpenWithRows(0);
  ASSERT_EQ(table.FieldDefs().Count(), 5u);
  // The collection is indexed from 0 while FieldNo and the engine count from 1: Name sits at index
  // 1, has FieldNo 2 and is asked of the cursor with GetFieldDef(2).
  const TFieldDef& name = table.FieldDefs()[1];
  EXPECT_EQ(name.Name, "Name");
  EXPECT_EQ(name.DataType, TFieldType::ftString);
  EXPECT_EQ(name.Size, 40u);
  EXPECT_EQ(name.FieldNo, 2);
  EXPECT_TRUE(table.FieldDefs()[0].Required);
  EXPECT_EQ(table.FieldDefs()[3].DataType, TFieldType::ftDate);
  EXPECT_EQ(table.FieldDefs()[4].DataType, TFieldType::ftMemo);
  EXPECT_EQ(table.FieldByName("Name").Origin(), table.Cursor()->GetFieldDef(2).Origin);
}

// One row of the navigation and editing cases: the steps run on a table of ten rows (Id 1..10)
// with a window of `window` rows, then the ids the dataset shows.
struct TEditCase {
  // Becomes the suffix of the test's name, so it must be unique among the cases and hold just
  // letters, digits or underscores.
  const char* name;
  // Passed to SetBufferCount, so the same kind of move can be tried with few or many rows
  // buffered.
  int window;
  std::function<void(TVDBTable&)> steps;
  std::vector<int> ids;
  // Id of the current row right after the steps, before Ids() moves away from it.
  int activeId;
};

class TWindowLink : public TDataLink {};

class EditCases : public VDBDataSetTest, public ::testing::WithParamInterface<TEditCase> {};

TEST_P(EditCases, LeaveTheExpectedRows) {
  const TEditCase& c = GetParam();
  TVDBTable& table = OpenWithRows(10);
  TDataSource source;
  TWindowLink link;
  // Source and link are connected before the steps run, so that the moves and edits already work
  // with the window of this case.
  source.SetDataSet(&table);
  link.SetDataSource(&source);
  link.SetBufferCount(c.window);
  c.steps(table);
  // Has to precede Ids(), which would leave the cursor on the last row.
  EXPECT_EQ(table.FieldByName("Id").AsInteger(), c.activeId);
  EXPECT_EQ(Ids(), c.ids);
  EXPECT_EQ(table.RecordCount(), static_cast<int>(c.ids.size()));
  // Detaches the link while table, source and link still exist, rather than leaving it to the
  // destructors of the two locals.
  link.SetDataSource(nullptr);
}

// Expected ids for the cases that must leave the rows as built, and for the block read below.
const std::vector<int> kTen{1, 2, 3, 4, 5, 6, 7, 8, 9, 10};

INSTANTIATE_TEST_SUITE_P(
    Table, EditCases,
    ::testing::Values(TEditCase{"NextAndPriorSmallWindow", 1,
                                [](TVDBTable& t) {
                                  // From Id 1, five rows on is Id 6, and one back is Id 5. With a
                                  // window of one row, each target lies outside the buffered row.
                                  t.MoveBy(5);
                                  t.Prior();
                                },
                                kTen, 5},
                      TEditCase{"NextAndPriorLargeWindow", 6,
                                [](TVDBTable& t) {
                                  // 1 + 8 gives Id 9, then 9 - 3 gives Id 6. The way back is
                                  // shorter than the window of six rows.
                                  t.MoveBy(8);
                                  t.MoveBy(-3);
                                },
                                kTen, 6},
                      TEditCase{"LastThenRecNo", 4,
                                [](TVDBTable& t) {
                                  t.Last();
                                  // Record numbers start at 1, so the last of ten rows is 10 and
                                  // SetRecNo(3) lands on Id 3.
                                  EXPECT_EQ(t.RecNo(), 10);
                                  t.SetRecNo(3);
                                },
                                kTen, 3},
                      TEditCase{"EditPosts",
                                3,
                                [](TVDBTable& t) {
                                  // Selects Id 3. Changing it to 30 moves the row behind 10 in the
                                  // order, and the cursor must follow the row to its new place.
                                  t.MoveBy(2);
                                  t.Edit();
                                  t.FieldByName("Id").SetAsInteger(30);
                                  // Until the post, OldValue still gives the 3 the row had when
                                  // editing began, although the field itself already holds 30.
                                  EXPECT_EQ(t.FieldByName("Id").OldValue(), TVariant(int64_t{3}));
                                  t.Post();
                                },
                                {1, 2, 4, 5, 6, 7, 8, 9, 10, 30},
                                30},
                      TEditCase{"CancelLeavesTheRow", 1,
                                [](TVDBTable& t) {
                                  t.Next();
                                  t.Edit();
                                  t.FieldByName("Id").SetAsInteger(99);
                                  t.Cancel();
                                },
                                kTen, 2},
                      TEditCase{"InsertPosts",
                                5,
                                [](TVDBTable& t) {
                                  // Insert is called on Id 5, yet the new row ends up after 10:
                                  // its key decides the position, not the row where the insert
                                  // began.
                                  t.MoveBy(4);
                                  t.Insert();
                                  t.FieldByName("Id").SetAsInteger(11);
                                  t.Post();
                                },
                                {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11},
                                11},
                      TEditCase{"AppendPosts",
                                1,
                                [](TVDBTable& t) {
                                  t.Append();
                                  // The counterpart of the insert case: a row appended at the end
                                  // sorts to the front because its Id is 0.
                                  t.FieldByName("Id").SetAsInteger(0);
                                  t.Post();
                                },
                                {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10},
                                0},
                      TEditCase{"DeleteMovesOn",
                                3,
                                [](TVDBTable& t) {
                                  // Id 4 is deleted, and the row after it, Id 5, becomes the
                                  // active one.
                                  t.MoveBy(3);
                                  t.Delete();
                                },
                                {1, 2, 3, 5, 6, 7, 8, 9, 10},
                                5},
                      TEditCase{"CopyOnAppendStartsFromTheCurrentRow",
                                1,
                                [](TVDBTable& t) {
                                  // Must be set before Insert, which then fills the new record
                                  // from the current row, here Id 7 with Name7 and Rank 70. Id is
                                  // copied along unless changed, hence the new value 12 before
                                  // posting.
                                  t.SetCopyOnAppend(true);
                                  t.MoveBy(6);
                                  t.Insert();
                                  EXPECT_EQ(t.FieldByName("Name").AsString(), "Name7");
                                  EXPECT_EQ(t.FieldByName("Rank").AsInteger(), 70);
                                  t.FieldByName("Id").SetAsInteger(12);
                                  t.Post();
                                  EXPECT_EQ(t.FieldByName("Name").AsString(), "Name7");
                                },
                                {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 12},
                                12}),
    [](const ::testing::TestParamInfo<TEditCase>& info) { return info.param.name; });

TEST_F(VDBDataSetTest, ABookmarkOfADeletedRowComparesAndGoesToANeighbour) {
  TVDBTable& table = OpenWithRows(5);
  table.MoveBy(2);
  const TBookmark third = table.GetBookmark();
  table.Next();
  const TBookmark fourth = table.GetBookmark();
  EXPECT_EQ(table.CompareBookmarks(third, fourth), -1);
  EXPECT_EQ(table.CompareBookmarks(fourth, third), 1);
  // A missing bookmark sorts after a present one.
  EXPECT_EQ(table.CompareBookmarks(third, {}), -1);
  EXPECT_EQ(table.CompareBookmarks({}, third), 1);
  EXPECT_EQ(table.CompareBookmarks({}, {}), 0);

  table.GotoBookmark(third);
  table.Delete();
  EXPECT_FALSE(table.BookmarkValid(third));
  EXPECT_TRUE(table.BookmarkValid(fourth));
  // A bookmark whose row is gone does not raise here; the cursor settles on the following row, Id
  // 4.
  table.GotoBookmark(third);
  EXPECT_EQ(table.FieldByName("Id").AsInteger(), 4);
}

TEST_F(VDBDataSetTest, BlockReadsOfThreeVisitEveryRowOnce) {
  TVDBTable& table = OpenWithRows(10);
  // Three does not divide ten, so the rows come as 3, 3, 3 and a last block of 1, which checks
  // that a partial block is neither dropped nor repeated.
  table.SetBlockReadSize(3);
  std::vector<int> ids;
  while (!table.Eof()) {
    ids.push_back(table.FieldByName("Id").AsInteger());
    table.Next();
  }
  // Size 0 ends block reading, and the table must be back in dsBrowse afterwards.
  table.SetBlockReadSize(0);
  EXPECT_EQ(ids, kTen);
  EXPECT_EQ(table.State(), TDataSetState::dsBrowse);
}

TEST_F(VDBDataSetTest, EditingStatesAreChecked) {
  TVDBTable& table = OpenWithRows(2);
  EXPECT_EQ(ErrorOf([&] { table.FieldByName("Rank").SetAsInteger(1); }),
            "db: Table is not in edit or insert mode.");
  table.Edit();
  table.FieldByName("Rank").SetAsInteger(5);
  EXPECT_EQ(ErrorOf([&] {
              // Old values cannot be written, not even in edit state. The refused 1 and the
              // pending 5 both leave OldValue at the stored 10.
              table.SetStateFieldValue(TDataSetState::dsOldValue, table.FieldByName("Rank"),
                                       TVariant(int64_t{1}));
            }),
            "db: Field Rank cannot be modified.");
  EXPECT_EQ(table.FieldByName("Rank").OldValue(), TVariant(int64_t{10}));
  table.Cancel();
  // A duplicate key is the engine's error, and the row stays as it was.
  table.Next();
  // Row 2 is given the Id of row 1. Cancel after the failed post discards the pending 1 before
  // Ids() moves the cursor.
  table.Edit();
  table.FieldByName("Id").SetAsInteger(1);
  EXPECT_EQ(ErrorOf([&] { table.Post(); }), "engine: 9729");
  table.Cancel();
  EXPECT_EQ(Ids(), (std::vector<int>{1, 2}));
}

TEST_F(VDBDataSetTest, ReadOnlyTablesRefuseEditing) {
  OpenWithRows(1);
  // The fixture opens the table writable, so it is closed first and read-only mode is in force
  // from the moment it opens again.
  table_->Close();
  table_->SetReadOnly(true);
  table_->Open();
  EXPECT_FALSE(table_->CanModify());
  EXPECT_EQ(ErrorOf([&] { table_->Edit(); }), "db: Cannot modify a read-only dataset");
}

}  // namespace
}  // namespace tuvaro::dataset
