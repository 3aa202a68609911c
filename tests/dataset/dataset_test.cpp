/*
 * Drives TDataSet's public protocol through an in-memory dataset and checks states, row order,
 * notifications and error texts. Tests on the shared fixture fill a three-column dataset, then
 * navigate, edit or close it. Where visual controls matter, a RecordingLink joins a TDataSource,
 * which in turn points at the dataset, so window moves and data events travel dataset, source,
 * link and end up in the link's vectors. Failing writes come from a subclass that raises an engine
 * error before it touches the store, which shows what each answer of an error handler leads to.
 */
#include "dataset/dataset.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "dataset/data_link.h"
#include "dataset/data_source.h"
#include "dataset/database_error.h"
#include "dataset/database_error_text.h"
#include "engine/base/engine_error.h"
#include "memory_dataset.h"
#include "platform/abort.h"

namespace tuvaro::dataset {
namespace {

using testing::DatabaseErrorOf;

using enum TFieldType;
using enum TDataSetState;
using testing::TMemoryDataSet;

// A dataset of partners: ID, Name (required), Score.
class DataSetTest : public ::testing::Test {
 protected:
  DataSetTest() : data_({{"ID", ftInteger}, {"Name", ftString, 20, true}, {"Score", ftFloat}}) {}

  // Opens the dataset itself, so it must be called while the dataset is closed, and leaves it
  // browsing on row 1. Name gets a text because it is required and Post would raise without it;
  // Score stays null in each row.
  void Fill(int rows) {
    data_.Open();
    for (int i = 1; i <= rows; ++i) {
      data_.Append();
      data_.FieldByName("ID").SetAsInteger(i);
      data_.FieldByName("Name").SetAsString("Site " + std::to_string(i));
      data_.Post();
    }
    data_.First();
  }

  // The IDs from the active row to the end.
  std::vector<int> IdsToEnd() {
    // Reading moves the dataset: afterwards it stands at Eof, so a test that goes on has to
    // reposition first.
    std::vector<int> ids;
    while (!data_.Eof()) {
      ids.push_back(data_.FieldByName("ID").AsInteger());
      data_.Next();
    }
    return ids;
  }

  TMemoryDataSet data_;
};

// A grid's view of a dataset: a window of rows and what it was told.
class RecordingLink : public TDataLink {
 public:
  std::vector<std::string> events;
  std::vector<int> scrolls;

 protected:
  void ActiveChanged() override { events.push_back(Active() ? "active" : "inactive"); }
  void DataSetChanged() override { events.push_back("changed"); }
  void DataSetScrolled(int distance) override { scrolls.push_back(distance); }
  void EditingChanged() override { events.push_back(Editing() ? "editing" : "browsing"); }
  void RecordChanged(TField* field) override {
    // A null field means the notification concerns the record as a whole, and it is logged as
    // "record -".
    events.push_back("record " + (field != nullptr ? field->FieldName() : std::string("-")));
  }
  void UpdateData() override { events.push_back("update"); }
};

TEST_F(DataSetTest, OpeningMakesFieldsFromTheDefinitionsAndClosingDropsThem) {
  data_.Open();
  EXPECT_EQ(data_.State(), dsBrowse);
  ASSERT_EQ(data_.FieldCount(), 3u);
  EXPECT_EQ(data_.FieldDefs().Count(), 3u);
  // The lookup ignores case: the column was defined as "Name".
  TField& name = data_.FieldByName("name");
  // Field numbers count from 1, so the second column has number 2.
  EXPECT_EQ(name.FieldNo(), 2);
  EXPECT_EQ(name.DataType(), ftString);
  EXPECT_EQ(name.Size(), 20u);
  EXPECT_TRUE(name.Required());
  // With no rows the dataset is at its beginning and its end at once, so loops over Eof or Bof do
  // not run at all.
  EXPECT_TRUE(data_.IsEmpty());
  EXPECT_TRUE(data_.Bof());
  EXPECT_TRUE(data_.Eof());
  EXPECT_EQ(DatabaseErrorOf([&] { data_.FieldByName("Missing"); }), "Field 'Missing' not found");
  data_.Close();
  EXPECT_EQ(data_.State(), dsInactive);
  EXPECT_EQ(data_.FieldCount(), 0u);
}

// Seven rows are walked with windows of one row, of a few rows and of more rows than exist, since
// scrolling, partial filling and an oversized window take different routes through the buffers.
// The source and link are created anew in each round and go away at its end, so no window size
// carries over.
TEST_F(DataSetTest, NavigationVisitsEveryRowWhateverTheWindowSize) {
  Fill(7);
  for (const int window : {1, 3, 10}) {
    TDataSource source;
    RecordingLink grid;
    grid.SetBufferCount(window);
    grid.SetDataSource(&source);
    source.SetDataSet(&data_);
    data_.First();
    EXPECT_TRUE(data_.Bof());
    EXPECT_EQ(IdsToEnd(), (std::vector{1, 2, 3, 4, 5, 6, 7})) << window;
    EXPECT_TRUE(data_.Eof());
    data_.Last();
    EXPECT_EQ(data_.FieldByName("ID").AsInteger(), 7);
    std::vector<int> backwards;
    // Bof turns true only when Prior finds no earlier row, not on reaching row 1, so the loop
    // still collects 1 before it stops.
    while (!data_.Bof()) {
      backwards.push_back(data_.FieldByName("ID").AsInteger());
      data_.Prior();
    }
    EXPECT_EQ(backwards, (std::vector{7, 6, 5, 4, 3, 2, 1})) << window;
    data_.First();
    // MoveBy returns the distance really covered. From row 1, four steps reach row 5; asking for
    // ten more covers only the two rows left and sets Eof; three back from row 7 give row 4.
    EXPECT_EQ(data_.MoveBy(4), 4);
    EXPECT_EQ(data_.RecNo(), 5);
    EXPECT_EQ(data_.MoveBy(10), 2);
    EXPECT_TRUE(data_.Eof());
    EXPECT_EQ(data_.MoveBy(-3), -3);
    EXPECT_EQ(data_.FieldByName("ID").AsInteger(), 4);
  }
}

// Follows a window of three rows over six. Moves inside the window change only the active index,
// and moves beyond its edge shift the rows under a fixed index.
TEST_F(DataSetTest, AGridWindowFollowsTheActiveRow) {
  Fill(6);
  TDataSource source;
  source.SetDataSet(&data_);
  RecordingLink grid;
  grid.SetDataSource(&source);
  grid.SetBufferCount(3);
  data_.First();
  EXPECT_EQ(grid.RecordCount(), 3);
  EXPECT_EQ(grid.ActiveRecord(), 0);
  data_.Next();
  data_.Next();
  EXPECT_EQ(grid.ActiveRecord(), 2);
  // A distance of 0 tells the link that the active row moved while the window kept its rows.
  EXPECT_EQ(grid.scrolls, (std::vector{0, 0}));
  data_.Next();  // beyond the window: it scrolls by one row
  EXPECT_EQ(grid.ActiveRecord(), 2);
  EXPECT_EQ(grid.scrolls.back(), 1);
  // Window indexes are relative: after the scroll the window holds rows 2, 3 and 4, so index 0 is
  // ID 2 and index 1 is ID 3.
  data_.SetActiveRecord(0);
  EXPECT_EQ(data_.FieldByName("ID").AsInteger(), 2);
  grid.SetActiveRecord(1);
  EXPECT_EQ(data_.FieldByName("ID").AsInteger(), 3);
}

// The dataset keeps as many buffers as its most demanding link asks for, here 5 while both links
// live and 2 once the larger one is destroyed. Shrinking must not lose the active row.
TEST_F(DataSetTest, TheWindowShrinksAroundTheActiveRowWhenALinkGoes) {
  Fill(8);
  TDataSource source;
  source.SetDataSet(&data_);
  RecordingLink small;
  small.SetBufferCount(2);
  small.SetDataSource(&source);
  {
    // The inner scope ends this link's life while the dataset is still open, which is what
    // triggers the shrinking.
    RecordingLink grid;
    grid.SetBufferCount(5);
    grid.SetDataSource(&source);
    data_.First();
    // Row 5 is now the last of the window of rows 1 to 5, at index 4, which does not exist in a
    // window of two.
    data_.MoveBy(4);
    EXPECT_EQ(data_.BufferCount(), 5);
    EXPECT_EQ(data_.ActiveRecord(), 4);
  }
  EXPECT_EQ(data_.BufferCount(), 2);
  EXPECT_EQ(data_.FieldByName("ID").AsInteger(), 5);
  // The remaining window holds rows 4 and 5, so the active row sits at index 1.
  EXPECT_EQ(small.ActiveRecord(), 1);
  // Walking on to the end and then back over all rows shows that the cursor still agrees with the
  // buffers that were kept; a mismatch would skip or repeat a row.
  EXPECT_EQ(IdsToEnd(), (std::vector{5, 6, 7, 8}));
  data_.Last();
  std::vector<int> backwards;
  while (!data_.Bof()) {
    backwards.push_back(data_.FieldByName("ID").AsInteger());
    data_.Prior();
  }
  EXPECT_EQ(backwards, (std::vector{8, 7, 6, 5, 4, 3, 2, 1}));
}

// Checks the order in which a link hears of an edit. "update" has to come before "browsing",
// because it is the link's chance to hand over pending input while the record can still be
// changed.
TEST_F(DataSetTest, LinksHearOfStateFieldAndDataChanges) {
  TDataSource source;
  std::vector<TDataSetState> states;
  source.OnStateChange = [&](TDataSource& sender) { states.push_back(sender.State()); };
  RecordingLink link;
  link.SetDataSource(&source);
  source.SetDataSet(&data_);
  Fill(2);
  // Drops what opening and filling reported, so that only the edit below is compared.
  link.events.clear();
  data_.Edit();
  data_.FieldByName("Score").SetAsFloat(2.5);
  data_.Post();
  EXPECT_EQ(link.events, (std::vector<std::string>{"editing", "record -", "record Score", "update",
                                                   "browsing", "changed"}));
  data_.Close();
  EXPECT_EQ(link.events.back(), "inactive");
  EXPECT_EQ(states.back(), dsInactive);
  EXPECT_FALSE(link.Active());
}

// While controls are disabled, moves reach no link. Enabling them sends a single "changed" in
// place of the separate scrolls, so a link must reread its rows and not count on distances.
TEST_F(DataSetTest, DisabledControlsGetOneSummary) {
  Fill(3);
  TDataSource source;
  source.SetDataSet(&data_);
  RecordingLink link;
  link.SetDataSource(&source);
  link.events.clear();
  data_.DisableControls();
  data_.Next();
  data_.Last();
  EXPECT_TRUE(link.events.empty());
  EXPECT_TRUE(link.scrolls.empty());
  data_.EnableControls();
  EXPECT_EQ(link.events, (std::vector<std::string>{"changed"}));
}

TEST_F(DataSetTest, EditPostAndCancel) {
  Fill(3);
  data_.Next();
  data_.Edit();
  EXPECT_EQ(data_.State(), dsEdit);
  data_.FieldByName("Name").SetAsString("Changed");
  // During an edit the old value comes from the copy taken when Edit began, so it still reads
  // "Site 2" after the field has changed.
  EXPECT_EQ(data_.FieldByName("Name").OldValue(), TVariant(std::string("Site 2")));
  data_.Post();
  EXPECT_EQ(data_.State(), dsBrowse);
  EXPECT_EQ(data_.FieldByName("Name").AsString(), "Changed");
  data_.Edit();
  data_.FieldByName("Name").SetAsString("Dropped");
  data_.Cancel();
  EXPECT_EQ(data_.FieldByName("Name").AsString(), "Changed");
  // Moving off the row and back checks the stored row as well as the buffer that was just edited.
  data_.First();
  data_.Next();
  EXPECT_EQ(data_.FieldByName("Name").AsString(), "Changed");
}

// Starting on row 2 of 1, 2, 3, the insertion gives 1, 10, 2, 3 and the append then adds 20 at the
// end. After a post the new row is the active one.
TEST_F(DataSetTest, InsertGoesBeforeTheActiveRowAndAppendAtTheEnd) {
  Fill(3);
  data_.Next();
  data_.Insert();
  EXPECT_EQ(data_.State(), dsInsert);
  // A new record starts with its fields null and takes nothing from the row it was inserted
  // before.
  EXPECT_TRUE(data_.FieldByName("ID").IsNull());
  data_.FieldByName("ID").SetAsInteger(10);
  data_.FieldByName("Name").SetAsString("Inserted");
  data_.Post();
  EXPECT_EQ(data_.FieldByName("ID").AsInteger(), 10);
  data_.Append();
  data_.FieldByName("ID").SetAsInteger(20);
  data_.FieldByName("Name").SetAsString("Appended");
  data_.Post();
  data_.First();
  EXPECT_EQ(IdsToEnd(), (std::vector{1, 10, 2, 3, 20}));
}

// From 1, 2, 3 with 2 active, the first deletion leaves 3 active. Deleting 3 leaves no later row,
// so the dataset falls back to 1, and deleting that empties it.
TEST_F(DataSetTest, DeleteLeavesTheNextRowActive) {
  Fill(3);
  data_.Next();
  data_.Delete();
  EXPECT_EQ(data_.FieldByName("ID").AsInteger(), 3);
  data_.Delete();
  EXPECT_EQ(data_.FieldByName("ID").AsInteger(), 1);
  data_.Delete();
  EXPECT_TRUE(data_.IsEmpty());
  EXPECT_EQ(DatabaseErrorOf([&] { data_.Delete(); }),
            "Cannot perform this operation on an empty dataset");
}

// The missing Name makes the first attempt raise. The handler fills it in and asks for a retry,
// and the second attempt stores the row, so exactly one error is logged and exactly one row
// exists.
TEST_F(DataSetTest, APostErrorHandlerCanMendTheRecordAndRetry) {
  std::vector<std::string> errors;
  data_.OnPostError = [&](TDataSet& dataSet, const std::exception& error, TDataAction& action) {
    errors.push_back(error.what());
    // The action arrives as daFail, so a handler that leaves it alone lets the error through.
    EXPECT_EQ(action, TDataAction::daFail);
    dataSet.FieldByName("Name").SetAsString("Mended");
    action = TDataAction::daRetry;
  };
  data_.Open();
  data_.Append();
  data_.FieldByName("ID").SetAsInteger(1);
  data_.Post();
  EXPECT_EQ(errors, std::vector<std::string>{"Field 'Name' must have a value"});
  EXPECT_EQ(data_.State(), dsBrowse);
  EXPECT_EQ(data_.RowCount(), 1u);
  EXPECT_EQ(data_.FieldByName("Name").AsString(), "Mended");
}

// Two partners whose next writes fail as if another user held the record locked.
class LockedPartnersDataSet : public TMemoryDataSet {
 public:
  // Opens and fills the dataset in the constructor. The posts already pass through the overrides
  // below, which works because failuresLeft gets its 0 before the constructor body runs.
  LockedPartnersDataSet() : TMemoryDataSet({{"ID", ftInteger}, {"Name", ftString, 20}}) {
    Open();
    for (int id = 1; id <= 2; ++id) {
      Append();
      FieldByName("ID").SetAsInteger(id);
      Post();
    }
    First();
  }
  // How many of the coming write attempts raise. Each failed attempt uses up one, so a test sets
  // it just before the write it wants to fail.
  int failuresLeft = 0;

 protected:
  // Each override checks the lock before it calls the base class, so a failed attempt has changed
  // neither the rows nor the edit copy.
  void InternalEdit() override {
    FailWhileLocked();
    TMemoryDataSet::InternalEdit();
  }
  void InternalPost() override {
    FailWhileLocked();
    TMemoryDataSet::InternalPost();
  }
  void InternalDelete() override {
    FailWhileLocked();
    TMemoryDataSet::InternalDelete();
  }

 private:
  void FailWhileLocked() {
    if (failuresLeft == 0) return;
    --failuresLeft;
    engine::SignalEngineError(engine::VDB_LOCKED);
  }
};

// One failing write: the error handler it reports to, how to start it, and how to tell it ran.
struct LockedWriteCase {
  const char* name;
  // A pointer to member, so that one test body can install the same handler on whichever event the
  // write reports to.
  TDataSetErrorEvent LockedPartnersDataSet::*handler;
  void (*run)(LockedPartnersDataSet& data);
  // Must be false after a failed write and true after a successful one; the test relies on both
  // answers.
  bool (*done)(LockedPartnersDataSet& data);
};

// The writes are lambdas without captures, as the table stores plain function pointers; all they
// need comes in through the dataset argument.
const LockedWriteCase kLockedWriteCases[] = {
    {"edit", &LockedPartnersDataSet::OnEditError, [](LockedPartnersDataSet& data) { data.Edit(); },
     [](LockedPartnersDataSet& data) { return data.State() == dsEdit; }},
    {"post", &LockedPartnersDataSet::OnPostError,
     [](LockedPartnersDataSet& data) {
       // Starting the edit is itself a write that can fail, so the failures are put aside until
       // Edit has succeeded and restored just before Post. Otherwise the error would go to
       // OnEditError and not to the handler under test.
       const int failures = std::exchange(data.failuresLeft, 0);
       data.Edit();
       data.FieldByName("Name").SetAsString("Posted");
       data.failuresLeft = failures;
       data.Post();
     },
     [](LockedPartnersDataSet& data) {
       // The state alone would not do: the dataset is browsing before the edit too, so the posted
       // text is checked as well.
       return data.State() == dsBrowse && data.FieldByName("Name").AsString() == "Posted";
     }},
    {"delete", &LockedPartnersDataSet::OnDeleteError,
     [](LockedPartnersDataSet& data) { data.Delete(); },
     [](LockedPartnersDataSet& data) { return data.RowCount() == 1; }},
};

// Runs each write three times on one dataset: daFail rethrows the engine's error, daAbort replaces
// it with EAbort, and daRetry repeats the write until it succeeds.
TEST(DataSetErrorEventTest, TheHandlersActionDecidesWhatAFailedWriteDoes) {
  for (const LockedWriteCase& write : kLockedWriteCases) {
    SCOPED_TRACE(write.name);
    LockedPartnersDataSet data;
    int calls = 0;
    TDataAction answer = TDataAction::daFail;
    // The handler captures answer by reference, so changing that variable between the runs changes
    // what the installed handler replies.
    data.*write.handler = [&](TDataSet& dataSet, const std::exception& error, TDataAction& action) {
      ++calls;
      EXPECT_EQ(&dataSet, &data);
      const auto* engineError = dynamic_cast<const engine::EVDBEngineError*>(&error);
      // The handler must receive the engine's own exception object with its code intact, not a
      // general database error. A failed assertion here leaves only the lambda, with the action
      // still at daFail.
      ASSERT_NE(engineError, nullptr);
      EXPECT_EQ(engineError->ErrorCode(), engine::VDB_LOCKED);
      action = answer;
    };

    data.failuresLeft = 1;
    EXPECT_THROW(write.run(data), engine::EVDBEngineError);
    EXPECT_EQ(calls, 1);
    EXPECT_FALSE(write.done(data));
    // The failed post leaves the dataset in edit state, so Cancel brings it back to browsing
    // before the next run.
    data.Cancel();

    answer = TDataAction::daAbort;
    data.failuresLeft = 1;
    EXPECT_THROW(write.run(data), platform::EAbort);
    EXPECT_EQ(calls, 2);
    EXPECT_FALSE(write.done(data));
    data.Cancel();

    answer = TDataAction::daRetry;
    // Three failures mean three handler calls and a fourth attempt that succeeds, which brings the
    // count from 2 to 5.
    data.failuresLeft = 3;
    write.run(data);
    EXPECT_EQ(calls, 5);
    EXPECT_TRUE(write.done(data));
  }
}

// With no handler installed, one failure gives one exception and no hidden retry: both rows are
// still there, and the second call deletes one because the only failure is used up.
TEST(DataSetErrorEventTest, WithoutAHandlerTheErrorPropagatesOnce) {
  LockedPartnersDataSet data;
  data.failuresLeft = 1;
  EXPECT_THROW(data.Delete(), engine::EVDBEngineError);
  EXPECT_EQ(data.RowCount(), 2u);
  data.Delete();
  EXPECT_EQ(data.RowCount(), 1u);
}

// There is no row to edit, so Edit starts a new record instead.
TEST_F(DataSetTest, EditOnAnEmptyDatasetInserts) {
  data_.Open();
  data_.Edit();
  EXPECT_EQ(data_.State(), dsInsert);
}

TEST_F(DataSetTest, MisuseIsRefusedWithTheFrameworksMessages) {
  EXPECT_EQ(DatabaseErrorOf([&] { data_.First(); }),
            "Cannot perform this operation on a closed dataset");
  Fill(1);
  EXPECT_EQ(DatabaseErrorOf([&] { data_.FieldByName("ID").SetAsInteger(5); }),
            "Table is not in edit or insert mode.");
  data_.Append();
  // The refused post keeps the insert state, so the record can still be completed or, as here,
  // cancelled without leaving a row behind.
  EXPECT_EQ(DatabaseErrorOf([&] { data_.Post(); }), "Field 'Name' must have a value");
  EXPECT_EQ(data_.State(), dsInsert);
  data_.Cancel();
  EXPECT_EQ(data_.RecordCount(), 1);
  data_.Close();
  data_.SetReadOnly(true);
  data_.Open();
  EXPECT_EQ(DatabaseErrorOf([&] { data_.Edit(); }), "Cannot modify a read-only dataset");
  // The open state is checked before the field is looked at, which is why a null field is enough
  // here.
  EXPECT_EQ(DatabaseErrorOf([&] { data_.AddField(nullptr); }),
            "Cannot perform this operation on an open dataset");
}

// Leaving a record that was changed posts it; leaving one that was not changed cancels it. Score 9
// therefore survives the move, while the untouched appended record leaves the count at 3.
TEST_F(DataSetTest, MovingAwayPostsAModifiedRecordAndCancelsAnUntouchedOne) {
  Fill(3);
  data_.Edit();
  data_.FieldByName("Score").SetAsFloat(9);
  data_.Next();
  EXPECT_EQ(data_.State(), dsBrowse);
  data_.Prior();
  EXPECT_EQ(data_.FieldByName("Score").AsFloat(), 9);
  data_.Append();
  data_.Next();  // an untouched new record is dropped
  EXPECT_EQ(data_.RecordCount(), 3);
}

// Five steps from row 1 reach ID 6, which the bookmark then stands for wherever the dataset moves.
// Once that row is deleted the bookmark is no longer valid.
TEST_F(DataSetTest, BookmarksReturnToTheirRow) {
  Fill(8);
  data_.MoveBy(5);
  const TBookmark mark = data_.GetBookmark();
  ASSERT_FALSE(mark.empty());
  data_.First();
  data_.GotoBookmark(mark);
  EXPECT_EQ(data_.FieldByName("ID").AsInteger(), 6);
  EXPECT_TRUE(data_.BookmarkValid(mark));
  data_.Delete();
  EXPECT_FALSE(data_.BookmarkValid(mark));
  data_.First();
  // A deleted row has position -1 and the first row position 0, so the live bookmark compares as
  // the later one.
  EXPECT_EQ(data_.CompareBookmarks(data_.GetBookmark(), mark), 1);
}

// Adding any field by hand stops Open from creating the rest from the definitions, so data fields
// the handler needs must be added as well. Fields added this way outlive Close, which keeps the
// two references below usable after reopening.
TEST_F(DataSetTest, CalculatedFieldsAreComputedPerRowAndDuringEdits) {
  auto field = std::make_unique<TField>(data_, "Double", ftFloat, 0, TFieldKind::fkCalculated);
  // AddField takes ownership, so the test keeps a reference to the field and not the pointer.
  TField& doubled = data_.AddField(std::move(field));
  auto label = std::make_unique<TField>(data_, "Label", ftString, 10, TFieldKind::fkCalculated);
  TField& blank = data_.AddField(std::move(label));
  data_.OnCalcFields = [&](TDataSet& dataSet) {
    doubled.SetAsFloat(dataSet.FieldByName("Score").AsFloat() * 2);
  };
  data_.Open();
  // Persistent fields only: the data fields the application did not add are not there.
  EXPECT_EQ(data_.FindField("Score"), nullptr);
  data_.Close();

  data_.AddField(std::make_unique<TField>(data_, "ID", ftInteger));
  data_.AddField(std::make_unique<TField>(data_, "Name", ftString, 20));
  data_.AddField(std::make_unique<TField>(data_, "Score", ftFloat));
  data_.Open();
  data_.Append();
  data_.FieldByName("Name").SetAsString("A");
  data_.FieldByName("Score").SetAsFloat(1.5);
  // Read before Post: setting Score to 1.5 has already run the calculation, giving 3.
  EXPECT_EQ(doubled.AsFloat(), 3);
  data_.Post();
  EXPECT_EQ(doubled.AsFloat(), 3);
  // The handler never assigns Label, and the calculated part is cleared before use, so the field
  // reads as null.
  EXPECT_TRUE(blank.IsNull());
  // Each calculated field takes a has-value byte plus its data: 8 bytes for the float and 11 for
  // the text of 10 characters with its terminator, 21 in all.
  EXPECT_EQ(data_.CalcFieldsSize(), (1 + 8) + (1 + 11));
}

// The ID column is an integer, so binding a text field to it raises during Open, and the dataset
// must end up closed again, not half open.
TEST_F(DataSetTest, APersistentFieldOfTheWrongTypeIsRefused) {
  data_.AddField(std::make_unique<TField>(data_, "ID", ftString, 5));
  EXPECT_EQ(DatabaseErrorOf([&] { data_.Open(); }), "Field 'ID' is not of the expected type");
  EXPECT_FALSE(data_.Active());
}

TEST_F(DataSetTest, EventsRunInOrder) {
  std::vector<std::string> events;
  // Builds a handler that logs its own name, so the final comparison covers the order of the
  // events as well as their presence.
  const auto record = [&](const char* name) {
    return [&events, name](TDataSet&) { events.push_back(name); };
  };
  data_.BeforeOpen = record("BeforeOpen");
  data_.AfterOpen = record("AfterOpen");
  data_.BeforeInsert = record("BeforeInsert");
  data_.OnNewRecord = record("OnNewRecord");
  data_.AfterInsert = record("AfterInsert");
  data_.BeforePost = record("BeforePost");
  data_.AfterPost = record("AfterPost");
  data_.BeforeClose = record("BeforeClose");
  data_.AfterClose = record("AfterClose");
  data_.Open();
  data_.Append();
  data_.FieldByName("Name").SetAsString("A");
  data_.Post();
  data_.Close();
  EXPECT_EQ(events, (std::vector<std::string>{"BeforeOpen", "AfterOpen", "BeforeInsert",
                                              "OnNewRecord", "AfterInsert", "BeforePost",
                                              "AfterPost", "BeforeClose", "AfterClose"}));
}

// Follows one master link through its life: no master, attached, scrolled, closed. Fill leaves the
// master on row 1 of 3, so the Next below is a real move.
TEST_F(DataSetTest, MasterLinksFollowTheMasterAndRefuseCircles) {
  Fill(3);
  TDataSource masterSource;
  masterSource.SetDataSet(&data_);
  TMemoryDataSet detail({{"ID", ftInteger}});
  detail.Open();
  int changes = 0;
  int disables = 0;
  detail.MasterLink().OnMasterChange = [&] { ++changes; };
  detail.MasterLink().OnMasterDisable = [&] { ++disables; };
  detail.MasterLink().SetFieldNames("ID");
  EXPECT_EQ(disables, 1);  // no master yet
  detail.SetMasterSource(&masterSource);
  EXPECT_EQ(changes, 1);
  ASSERT_EQ(detail.MasterLink().Fields().size(), 1u);
  // The names are resolved in the master dataset; the detail has an ID field of its own that must
  // not be taken.
  EXPECT_EQ(detail.MasterLink().Fields()[0], &data_.FieldByName("ID"));
  data_.Next();
  EXPECT_EQ(changes, 2);
  data_.Close();
  EXPECT_EQ(disables, 2);

  TDataSource detailSource;
  detailSource.SetDataSet(&detail);
  // The detail already follows data_ through masterSource. Making the detail the master of data_
  // would close the loop, and so would pointing masterSource at the detail itself; both ends
  // refuse.
  EXPECT_EQ(DatabaseErrorOf([&] { data_.SetMasterSource(&detailSource); }),
            "Circular data links are not allowed.");
  EXPECT_EQ(DatabaseErrorOf([&] { masterSource.SetDataSet(&detail); }),
            "Circular data links are not allowed.");
}

// A block read size above zero switches the state, and zero switches it back to browsing. Fields
// stay readable and Next still moves one row at a time.
TEST_F(DataSetTest, BlockReadsHaveTheirOwnState) {
  Fill(3);
  data_.SetBlockReadSize(2);
  EXPECT_EQ(data_.State(), dsBlockRead);
  data_.Next();
  EXPECT_EQ(data_.FieldByName("ID").AsInteger(), 2);
  data_.SetBlockReadSize(0);
  EXPECT_EQ(data_.State(), dsBrowse);
}

}  // namespace
}  // namespace tuvaro::dataset
