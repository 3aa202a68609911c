/*
 * Checks how a dataset bound to a database claims it, holds it and lets go of it. TEmptyDBDataSet
 * supplies a minimal dataset with a real engine cursor but no rows, and can log each closing.
 * Opening a dataset, or setting one of its database flags, takes a use of the database found by
 * name in the session; closing it or clearing the flag gives the use back. The tests follow that
 * use through UseCount, DataSets and Connected, also when the database is closed first and has to
 * close its datasets itself.
 */
#include "dataset/vdb_db_data_set.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "dataset/database_error.h"
#include "dataset/database_error_text.h"
#include "dataset/vdb_database.h"
#include "dataset/vdb_session.h"
#include "engine/base/field_types.h"
#include "engine/cursors/data_cursor.h"
#include "engine/tables/data_directory.h"
#include "engine/tables/data_table.h"
#include "session_fixture.h"
#include "support/temporary_folder.h"

namespace tuvaro::dataset {
namespace {

using testing::DatabaseErrorOf;

// A database-bound dataset without records: enough of the dataset protocol to open and close, and
// a log of the closings.
class TEmptyDBDataSet : public TVDBDBDataSet {
 public:
  explicit TEmptyDBDataSet(std::vector<std::string>* closings = nullptr,
                           TComponent* owner = nullptr)
      : TVDBDBDataSet(owner), closings_(closings) {}
  int propertyChanges = 0;
  // Closes here because virtual calls made from a base destructor no longer reach this class, so
  // the overrides for closing and for freeing the cursor would be skipped.
  ~TEmptyDBDataSet() override { Close(); }

  void DataEvent(TDataEvent event, TField* field, int distance) override {
    if (event == TDataEvent::dePropertyChange) ++propertyChanges;
    TVDBDBDataSet::DataEvent(event, field, distance);
  }
  bool GetFieldData(const TField&, void*) override { return false; }
  void SetFieldData(TField&, const void*) override {}

 protected:
  // A one-field table made on first use, so that the dataset has a real cursor to open.
  engine::TDataCursor* CreateCursor() override {
    // Reads the database's engine handle, so the database must be connected before the cursor is
    // created.
    cursor_ = std::make_unique<engine::TDataCursor>(*Database()->Handle());
    cursor_->SetTableName("Empty");
    // The database name Memory selects an in-memory table; other names put the table in the
    // database's folder.
    const bool inMemory = DatabaseName() == "Memory";
    cursor_->SetInMemory(inMemory);
    // Two datasets may open the same database. The second finds the table in place and just opens
    // it.
    if (!Database()->Handle()->TableExists("Empty", inMemory)) {
      engine::TTableDefinition definition;
      engine::TFieldDescriptor field;
      field.Number = 1;
      field.Name = "Id";
      field.Type = engine::kTypeInteger;
      definition.Fields.push_back(field);
      definition.Indexes.emplace_back();
      // Exclusive access is needed for creating the table only. It is switched off before Open, so
      // that another dataset can open the same table later.
      cursor_->SetExclusive(true);
      cursor_->CreateTable(definition, true, nullptr, {}, {}, false);
      cursor_->SetExclusive(false);
    }
    cursor_->Open();
    // The caller gets a plain pointer; cursor_ keeps ownership until DestroyCursor resets it.
    return cursor_.get();
  }
  void DestroyCursor() override { cursor_.reset(); }
  std::unique_ptr<std::byte[]> AllocRecordBuffer() override {
    // One byte is enough: no record is ever read into the buffer, but the dataset still gets a
    // real allocation.
    return std::make_unique<std::byte[]>(1);
  }
  // Reports the end of the data for any request, which makes the dataset open as empty.
  TGetResult GetRecord(TRecordBuffer, TGetMode, bool) override { return TGetResult::grEOF; }
  void GetBookmarkData(TRecordBuffer, std::byte*) override {}
  void SetBookmarkData(TRecordBuffer, const std::byte*) override {}
  TBookmarkFlag GetBookmarkFlag(TRecordBuffer) override { return TBookmarkFlag::bfCurrent; }
  void SetBookmarkFlag(TRecordBuffer, TBookmarkFlag) override {}
  void InternalOpen() override { open_ = true; }
  void InternalClose() override {
    open_ = false;
    // Logs the name held at this moment, so a test has to set names before closing. Datasets built
    // without a log skip this.
    if (closings_ != nullptr) closings_->push_back(Name());
  }
  bool IsCursorOpen() const override { return open_; }
  void InternalFirst() override {}
  void InternalLast() override {}
  void InternalGotoBookmark(const std::byte*) override {}
  void InternalSetToRecord(TRecordBuffer) override {}
  void InternalInitRecord(TRecordBuffer) override {}
  void InternalAddRecord(TRecordBuffer, bool) override {}
  void InternalDelete() override {}
  void InternalPost() override {}
  void InternalInitFieldDefs() override {}

 private:
  std::unique_ptr<engine::TDataCursor> cursor_;
  // Not owned, and may be null. It must outlive the dataset, whose destructor can still add an
  // entry; the tests therefore declare the log first.
  std::vector<std::string>* closings_;
  bool open_ = false;
};

class VDBDBDataSetTest : public testing::SessionFixture {
 protected:
  test_support::TemporaryFolder folder_;
};

TEST_F(VDBDBDataSetTest, OpeningHoldsADatabaseMadeOnDemandUntilClosing) {
  // Without this the session could keep the temporary database after its last use, and the final
  // lookup would still find it.
  DefaultSession().SetKeepConnections(false);
  TEmptyDBDataSet dataSet;
  dataSet.SetDatabaseName(folder_.Path());
  dataSet.Open();
  TVDBDatabase* database = dataSet.Database();
  ASSERT_NE(database, nullptr);
  EXPECT_TRUE(dataSet.DBFlag(TVDBDBDataSet::kFlagOpen));
  EXPECT_TRUE(database->Temporary());
  EXPECT_TRUE(database->Connected());
  EXPECT_EQ(database->Handle()->Directory(), folder_.Path() + "/");
  EXPECT_EQ(database->DataSets(), std::vector<TVDBDBDataSet*>{&dataSet});

  // Gives back the last use, and the temporary database goes with it, so `database` is not read
  // after this line.
  dataSet.Close();
  EXPECT_EQ(dataSet.Database(), nullptr);
  EXPECT_FALSE(dataSet.DBFlag(TVDBDBDataSet::kFlagOpen));
  // Without KeepConnections the temporary database is gone with its last user.
  EXPECT_EQ(DefaultSession().FindDatabase(folder_.Path()), nullptr);
}

TEST_F(VDBDBDataSetTest, FlagsShareOneUseOfANamedDatabase) {
  TVDBDatabase database;
  database.SetDatabaseName("Data");
  database.SetDirectory(folder_.Path());
  // Makes the connection follow the uses: as soon as the last one is given back, the database
  // closes, which the checks below can see.
  database.SetKeepConnection(false);
  TEmptyDBDataSet dataSet;
  dataSet.SetDatabaseName("Data");

  // Takes the database while the dataset is still closed. Opening then adds a second flag but no
  // second use, so UseCount stays at 1.
  dataSet.SetDBFlag(TVDBDBDataSet::kFlagFieldDefs, true);
  dataSet.Open();
  EXPECT_EQ(dataSet.Database(), &database);
  EXPECT_EQ(database.UseCount(), 1);
  EXPECT_EQ(database.DataSets().size(), 1u);
  dataSet.Close();
  EXPECT_TRUE(database.Connected());  // flag 4 still holds it
  dataSet.SetDBFlag(TVDBDBDataSet::kFlagFieldDefs, false);
  EXPECT_FALSE(database.Connected());
  EXPECT_TRUE(database.DataSets().empty());
}

TEST_F(VDBDBDataSetTest, NamesChangeOnlyWhileClosedAndNotHoldingTheDatabase) {
  TEmptyDBDataSet dataSet;
  dataSet.SetDatabaseName("Memory");
  dataSet.SetSessionName("Default");
  // Both setters above announced a property change, one each.
  EXPECT_EQ(dataSet.propertyChanges, 2);
  // Holds the database while the dataset itself is closed, so the refusal speaks of an open
  // database. Once the dataset is open, the message names the dataset instead.
  dataSet.SetDBFlag(TVDBDBDataSet::kFlagTableMaintenance, true);
  EXPECT_EQ(DatabaseErrorOf([&] { dataSet.SetDatabaseName("Other"); }),
            "Cannot perform this operation on an open database.");
  dataSet.SetDBFlag(TVDBDBDataSet::kFlagTableMaintenance, false);

  dataSet.Open();
  EXPECT_EQ(DatabaseErrorOf([&] { dataSet.SetDatabaseName("Other"); }),
            "Cannot perform this operation on an open dataset");
  EXPECT_EQ(DatabaseErrorOf([&] { dataSet.SetSessionName("Default"); }),
            "Cannot perform this operation on an open dataset");
  EXPECT_EQ(dataSet.DatabaseName(), "Memory");
}

TEST_F(VDBDBDataSetTest, AnUnknownSessionLeavesTheDatasetClosed) {
  TEmptyDBDataSet dataSet;
  dataSet.SetDatabaseName("Memory");
  // An unknown session name is accepted here; it is looked up, and refused, when the dataset
  // opens.
  dataSet.SetSessionName("Nowhere");
  EXPECT_EQ(DatabaseErrorOf([&] { dataSet.Open(); }), "Session name Nowhere is not valid.");
  EXPECT_FALSE(dataSet.Active());
  EXPECT_EQ(dataSet.Database(), nullptr);
}

TEST_F(VDBDBDataSetTest, ClosingTheDatabaseClosesItsDatasetsLastFirst) {
  TVDBDatabase database;
  database.SetDatabaseName("Data");
  database.SetDirectory(folder_.Path());
  std::vector<std::string> closings;
  TEmptyDBDataSet first(&closings), second(&closings);
  first.SetName("first");
  second.SetName("second");
  for (TEmptyDBDataSet* dataSet : {&first, &second}) {
    dataSet->SetDatabaseName("Data");
    dataSet->Open();
  }

  // The datasets were opened as first, second and are closed in the opposite order, before the
  // database itself disconnects.
  database.Close();
  EXPECT_EQ(closings, (std::vector<std::string>{"second", "first"}));
  EXPECT_FALSE(first.Active());
  EXPECT_FALSE(second.Active());
  EXPECT_TRUE(database.DataSets().empty());
  EXPECT_FALSE(database.Connected());
}

// Releasing the datasets' uses must neither close the database a second time nor free a
// temporary database while it closes.
TEST_F(VDBDBDataSetTest, ClosingWithoutKeepConnectionClosesOnceAndKeepsTheDatabase) {
  DefaultSession().SetKeepConnections(false);
  std::vector<std::string> closings;
  TEmptyDBDataSet onFolder(&closings), onNamed(&closings);
  onFolder.SetName("on folder");
  onNamed.SetName("on named");
  onFolder.SetDatabaseName(folder_.Path());
  onFolder.Open();
  // Kept as a reference so that the test can close the database directly and check afterwards that
  // it still exists.
  TVDBDatabase& temporary = *onFolder.Database();
  TVDBDatabase named;
  named.SetDatabaseName("Data");
  // Gives the named database a directory of its own, apart from the folder the temporary one has
  // already opened.
  std::filesystem::create_directory(folder_.File("sub"));
  named.SetDirectory(folder_.Path() + "/sub");
  named.SetKeepConnection(false);
  onNamed.SetDatabaseName("Data");
  onNamed.Open();
  int closingEvents = 0;
  DefaultSession().OnDatabaseEvent = [&](TDatabaseEvent event, TSessionDatabase&) {
    if (event == TDatabaseEvent::kClosing) ++closingEvents;
  };

  // Closing the dataset gives back the last use, which with KeepConnection off would normally
  // close the database by itself. Two kClosing events for two databases show that this did not
  // start a second close.
  named.Close();
  temporary.Close();
  EXPECT_EQ(closings, (std::vector<std::string>{"on named", "on folder"}));
  EXPECT_EQ(closingEvents, 2);
  // Checked before reading `temporary` again: it must still be in the session's list although its
  // last use is gone.
  EXPECT_EQ(DefaultSession().FindDatabase(folder_.Path()), &temporary);
  EXPECT_FALSE(temporary.Connected());
  // The handler refers to the local closingEvents, so it is removed before that variable goes out
  // of scope.
  DefaultSession().OnDatabaseEvent = nullptr;
}

TEST_F(VDBDBDataSetTest, ADatabaseWaitingInTheDefaultSessionMovesToTheDatasetsSession) {
  TVDBDatabase database;
  database.SetDatabaseName("Data");
  database.SetDirectory(folder_.Path());
  database.SetSessionName("Work");  // no such session yet: it stays in DefaultSession
  TVDBSession work;
  // Creating the session does not fetch the waiting database; opening the dataset does.
  work.SetSessionName("Work");

  TEmptyDBDataSet dataSet;
  dataSet.SetSessionName("Work");
  dataSet.SetDatabaseName("Data");
  // The dataset looks for Data in session Work. The waiting database carries that session name, so
  // it is moved there from DefaultSession and opened, instead of a new temporary one being made.
  dataSet.Open();
  EXPECT_EQ(dataSet.Database(), &database);
  EXPECT_EQ(database.Session(), &work);
  EXPECT_EQ(DefaultSession().FindDatabase("Data"), nullptr);
}

}  // namespace
}  // namespace tuvaro::dataset
