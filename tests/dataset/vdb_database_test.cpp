/*
 * Checks how a TVDBDatabase finds its session, guards its name, opens a folder as an engine
 * directory, shares that directory with other databases and lets go of it again. Most tests
 * compare two sides: the component's own state and the directories held by the session's engine
 * handle. The later fixture adds a real table to an open database, so that transactions can be
 * judged by the number of records in the data file. Tests that share DefaultSession look databases
 * up by name, so the names they pick matter.
 */
#include "dataset/vdb_database.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "dataset/database_error.h"
#include "dataset/database_error_text.h"
#include "dataset/vdb_session.h"
#include "engine/tables/data_directory.h"
#include "engine/tables/data_session.h"
#include "engine/tables/data_table.h"
#include "engine/tables/engine_library.h"
#include "engine/tables/partner_table.h"
#include "session_fixture.h"
#include "support/temporary_folder.h"

namespace tuvaro::dataset {
namespace {

using testing::DatabaseErrorOf;

using engine::testing::AppendPartner;
using engine::testing::PartnerTableDefinition;

class VDBDatabaseTest : public testing::SessionFixture {
 protected:
  // A persistent database "Data" of DefaultSession on the test folder.
  std::unique_ptr<TVDBDatabase> MakeData(TComponent* owner = nullptr) {
    auto database = std::make_unique<TVDBDatabase>(owner);
    database->SetDatabaseName("Data");
    database->SetDirectory(folder_.Path());
    return database;
  }

  // A fixture member, so the folder outlives the databases that are local to a test body.
  test_support::TemporaryFolder folder_;
};

TEST_F(VDBDatabaseTest, JoinsItsOwningSessionElseTheDefaultOne) {
  // A session passed as owner becomes the database's session. Any other owner, such as the plain
  // component below, leads to DefaultSession.
  TVDBSession work;
  work.SetSessionName("Work");
  TVDBDatabase owned(&work);
  TComponent form;
  TVDBDatabase plain(&form);
  EXPECT_EQ(owned.Session(), &work);
  EXPECT_EQ(owned.SessionName(), "Work");
  EXPECT_EQ(plain.Session(), &DefaultSession());
  EXPECT_EQ(plain.SessionName(), "Default");
  EXPECT_TRUE(plain.KeepConnection());
  EXPECT_EQ(plain.EngineVersion(), "3.21");
  EXPECT_EQ(work.Databases(), std::vector<TSessionDatabase*>{&owned});
}

TEST_F(VDBDatabaseTest, OpensTheFolderAsAnEngineDirectoryAndClosesIt) {
  std::vector<std::string> events;
  auto database = MakeData();
  database->BeforeConnect = [&](TVDBDatabase&) { events.push_back("before connect"); };
  // Anything but kOpened is logged as "other", so an unexpected event during opening would also
  // break the comparison with the two expected entries.
  DefaultSession().OnDatabaseEvent = [&](TDatabaseEvent event, TSessionDatabase&) {
    events.push_back(event == TDatabaseEvent::kOpened ? "opened" : "other");
  };

  database->SetConnected(true);
  ASSERT_TRUE(database->Connected());
  // The engine directory reports its path with a trailing slash, while the folder's own path has
  // none.
  EXPECT_EQ(database->Handle()->Directory(), folder_.Path() + "/");
  EXPECT_EQ(database->Handle()->Name(), "Data");
  database->SetConnected(true);  // already open: nothing
  EXPECT_EQ(events, (std::vector<std::string>{"before connect", "opened"}));

  database->SetConnected(false);
  EXPECT_FALSE(database->Connected());
  EXPECT_EQ(database->Handle(), nullptr);
  // Closing must also remove the directory from the engine session, not just clear the component's
  // handle.
  EXPECT_TRUE(DefaultSession().Handle()->Directories().empty());
}

TEST_F(VDBDatabaseTest, BackslashesBecomeFolderSeparators) {
  auto database = MakeData();
  database->SetDirectory("data\\projects");
  EXPECT_EQ(database->Directory(), "data/projects");
}

TEST_F(VDBDatabaseTest, APersistentDatabaseNameMayNotBeAPath) {
  TVDBDatabase database;
  EXPECT_EQ(DatabaseErrorOf([&] { database.SetDatabaseName("/srv/data"); }),
            "Database name /srv/data is not valid.");
  // The message shows C:/data: backslashes are turned into slashes before the name is judged, so
  // both spellings of a path are refused alike.
  EXPECT_EQ(DatabaseErrorOf([&] { database.SetDatabaseName("C:\\data"); }),
            "Database name C:/data is not valid.");
  // A refused name leaves the property as it was, here still empty.
  EXPECT_EQ(database.DatabaseName(), "");
}

TEST_F(VDBDatabaseTest, ATemporaryDatabaseNamedByItsFolderPassesNoNameToTheEngine) {
  // Opening by path makes a temporary database whose name is that path. The engine gets an empty
  // name along with the folder, so the path appears there just once, as the directory.
  TSessionDatabase& database = DefaultSession().OpenDatabase(folder_.Path(), nullptr);
  EXPECT_TRUE(database.Temporary());
  EXPECT_EQ(database.DatabaseName(), folder_.Path());
  ASSERT_NE(database.Handle(), nullptr);
  EXPECT_EQ(database.Handle()->Name(), "");
  EXPECT_EQ(database.Handle()->Directory(), folder_.Path() + "/");
}

TEST_F(VDBDatabaseTest, OpeningNeedsANameAndAKnownSession) {
  TVDBDatabase unnamed;
  EXPECT_EQ(DatabaseErrorOf([&] { unnamed.Open(); }), "Database name is missing.");
  EXPECT_FALSE(unnamed.Connected());

  auto database = MakeData();
  TVDBSession work;
  work.SetSessionName("Work");
  database->SetSessionName("Work");
  work.SetSessionName("Elsewhere");  // the database's session name now names none
  // Open looks the session up by its stored name, so it fails although the database had joined
  // that very session before the rename.
  EXPECT_EQ(DatabaseErrorOf([&] { database->Open(); }), "Session name Work is not valid.");
  EXPECT_FALSE(database->Connected());
}

TEST_F(VDBDatabaseTest, NamesAreUniquePerSessionUnlessBothShareTheHandle) {
  auto first = MakeData();
  TVDBDatabase second;
  // Names are compared without regard to case, so DATA clashes with the Data that the first
  // database already holds.
  EXPECT_EQ(DatabaseErrorOf([&] { second.SetDatabaseName("DATA"); }),
            "Database name DATA already exists.");
  // The same name is accepted once both databases have HandleShared set, since they can then stand
  // for one engine directory.
  first->SetHandleShared(true);
  second.SetHandleShared(true);
  second.SetDatabaseName("DATA");
  EXPECT_EQ(second.DatabaseName(), "DATA");
}

TEST_F(VDBDatabaseTest, AnUnusedTemporaryDatabaseGivesWayToAComponentOfItsName) {
  TVDBSession& session = DefaultSession();
  TSessionDatabase& temporary = session.OpenDatabase("Memory", nullptr);
  // Gives back the single use. The database stays in the session with a count of 0, which is why
  // its reference can still be read on the next line.
  session.CloseDatabase(temporary);
  ASSERT_EQ(temporary.UseCount(), 0);

  TVDBDatabase database;
  // The component pushes the idle temporary database out of the session and takes its place.
  // `temporary` is not read after this.
  database.SetDatabaseName("Memory");
  EXPECT_EQ(session.Databases(), std::vector<TSessionDatabase*>{&database});

  // This one is not closed, so its use is still counted and the component has to yield instead.
  TSessionDatabase& used = session.OpenDatabase("Other", nullptr);
  TVDBDatabase clash;
  EXPECT_EQ(DatabaseErrorOf([&] { clash.SetDatabaseName("Other"); }),
            "Database name Other already exists.");
  EXPECT_EQ(session.FindDatabase("Other"), &used);
}

TEST_F(VDBDatabaseTest, AnOpenDatabaseKeepsItsNameFolderAndSession) {
  auto database = MakeData();
  database->Open();
  const std::string open = "Cannot perform this operation on an open database.";
  EXPECT_EQ(DatabaseErrorOf([&] { database->SetDatabaseName("Other"); }), open);
  EXPECT_EQ(DatabaseErrorOf([&] { database->SetDirectory("/tmp"); }), open);
  // Refused even though Default is the session it is already in. Setting an unchanged database
  // name, by contrast, is accepted below.
  EXPECT_EQ(DatabaseErrorOf([&] { database->SetSessionName("Default"); }), open);
  database->SetDatabaseName("Data");  // the same name changes nothing
}

TEST_F(VDBDatabaseTest, MovingToASessionThatHasTheNameClearsItAndRaises) {
  TVDBSession work;
  work.SetSessionName("Work");
  // Holds the name Data in session Work, while MakeData uses the same name in DefaultSession. Both
  // can exist because uniqueness is checked per session.
  TVDBDatabase there(&work);
  there.SetDatabaseName("Data");
  auto database = MakeData();

  database->SetSessionName("Missing");  // no such session: it stays
  EXPECT_EQ(database->Session(), &DefaultSession());
  // The move is not undone when it raises: the database ends up in Work, but with an empty name,
  // and DefaultSession no longer knows it. A caller that catches the error has to set a name
  // again.
  EXPECT_EQ(DatabaseErrorOf([&] { database->SetSessionName("Work"); }),
            "Database name Data already exists.");
  EXPECT_EQ(database->Session(), &work);
  EXPECT_EQ(database->DatabaseName(), "");
  EXPECT_EQ(DefaultSession().FindDatabase("Data"), nullptr);
}

TEST_F(VDBDatabaseTest, ASharedHandleIsTakenFromTheDatabaseThatOpenedIt) {
  TComponent form;
  auto opener = MakeData();
  opener->SetHandleShared(true);
  opener->Open();
  auto taker = std::make_unique<TVDBDatabase>(&form);
  // Comes before the name: without it, Data would be refused as a duplicate of the opener's name.
  taker->SetHandleShared(true);
  taker->SetDatabaseName("Data");
  taker->Open();
  EXPECT_EQ(taker->Handle(), opener->Handle());
  // Taking the handle adds no use to the engine directory. The count stays at the opener's 1, so
  // the taker has none to give back when it goes.
  EXPECT_EQ(opener->Handle()->UseCount(), 1);

  taker.reset();  // only forgets the directory
  ASSERT_EQ(DefaultSession().Handle()->Directories().size(), 1u);
  EXPECT_EQ(opener->Handle()->UseCount(), 1);
}

TEST_F(VDBDatabaseTest, ClosingTheOpenerOfASharedHandleClosesTheDatabasesThatTookIt) {
  TComponent form;
  auto opener = MakeData();
  opener->SetHandleShared(true);
  opener->Open();
  TVDBDatabase taker(&form);
  taker.SetHandleShared(true);
  taker.SetDatabaseName("Data");
  taker.Open();

  // The directory belongs to the opener, so closing it has to close the taker as well; otherwise
  // the taker would keep a handle to a closed directory.
  opener->Close();
  EXPECT_FALSE(taker.Connected());
  EXPECT_TRUE(DefaultSession().Handle()->Directories().empty());
}

TEST_F(VDBDatabaseTest, KeepConnectionOffClosesAnUnusedDatabase) {
  auto database = MakeData();
  database->Open();
  // Takes effect at once: no dataset uses the database, so switching the option off closes it
  // without waiting for a later release.
  database->SetKeepConnection(false);
  EXPECT_FALSE(database->Connected());
}

TEST_F(VDBDatabaseTest, DestroyingItsSessionClosesTheDatabaseAndForgetsTheSession) {
  auto work = std::make_unique<TVDBSession>();
  work->SetSessionName("Work");
  // Owned by the session but living on the stack. It is still read after the session is gone, so
  // the owner's destruction may detach the database but must not delete it.
  TVDBDatabase database(work.get());
  database.SetDatabaseName("Data");
  database.SetDirectory(folder_.Path());
  database.Open();
  work.reset();
  EXPECT_FALSE(database.Connected());
  EXPECT_EQ(database.Session(), nullptr);
  EXPECT_EQ(database.SessionName(), "");
}

// ---- Transactions on a real table ----

class VDBDatabaseTransactionTest : public VDBDatabaseTest {
 protected:
  // The base fixture goes first because the database needs its session. Engine calls return 0 on
  // success, and table_ is set through the reference passed in.
  void SetUp() override {
    VDBDatabaseTest::SetUp();
    database_ = MakeData();
    database_->Open();
    ASSERT_EQ(database_->Handle()->CreateTable("Partners", false, false, PartnerTableDefinition(),
                                               table_),
              0);
    // Created tables come back exclusive; reopen shared so another session can read it.
    ASSERT_EQ(database_->Handle()->ReleaseTable(table_), 0);
    ASSERT_EQ(database_->Handle()->OpenTable("Partners", table_), 0);
  }
  // Undoes SetUp in reverse: the table goes back to its directory before the database closes, and
  // the session fixture is torn down last.
  void TearDown() override {
    ASSERT_EQ(database_->Handle()->ReleaseTable(table_), 0);
    database_.reset();
    VDBDatabaseTest::TearDown();
  }

  // Adds one record under the write lock and writes the buffers before unlocking, so the lock is
  // not given up while the new record is still unwritten.
  void AppendLocked(const std::string& name) {
    table_->WriteLock();
    AppendPartner(*table_, name);
    table_->WriteBuffers();
    table_->WriteUnlock();
  }

  std::unique_ptr<TVDBDatabase> database_;
  // Not owned. The open directory hands it out, and it has to be returned with ReleaseTable.
  engine::TDataTable* table_ = nullptr;
};

TEST_F(VDBDatabaseTransactionTest, TransactionsNeedAnOpenDatabaseAndMatchingState) {
  EXPECT_EQ(DatabaseErrorOf([&] { database_->Commit(false); }),
            "Database Data has no active transaction.");
  EXPECT_EQ(DatabaseErrorOf([&] { database_->Rollback(); }),
            "Database Data has no active transaction.");
  database_->StartTransaction();
  EXPECT_TRUE(database_->InTransaction());
  EXPECT_EQ(DatabaseErrorOf([&] { database_->StartTransaction(); }),
            "Database Data already has an active transaction.");
  database_->Rollback();
  EXPECT_FALSE(database_->InTransaction());

  TVDBDatabase closed;
  const std::string message = "Cannot perform this operation on a closed database.";
  // The open check comes before the transaction check: a closed database has no transaction
  // either, yet reports that it is closed.
  EXPECT_EQ(DatabaseErrorOf([&] { closed.StartTransaction(); }), message);
  EXPECT_EQ(DatabaseErrorOf([&] { closed.Commit(true); }), message);
  EXPECT_EQ(DatabaseErrorOf([&] { closed.Rollback(); }), message);
}

TEST_F(VDBDatabaseTransactionTest, RollbackDropsAndCommitKeepsWhatTheTransactionAdded) {
  database_->StartTransaction();
  AppendLocked("dropped");
  // Inside the transaction this table already counts the new record. Rollback must bring the count
  // back to 0.
  EXPECT_EQ(table_->DataFile().GetPhysicalRecordCount(), 1u);
  database_->Rollback();
  EXPECT_EQ(table_->DataFile().GetPhysicalRecordCount(), 0u);

  database_->StartTransaction();
  AppendLocked("kept");
  database_->Commit(true);
  EXPECT_FALSE(database_->InTransaction());

  // Another engine session sees the committed record in the files.
  auto other = engine::CreateDataSession(false);
  engine::TDataTable* theirs = nullptr;
  ASSERT_EQ(other->OpenDirectory("Other", folder_.Path(), false)->OpenTable("Partners", theirs), 0);
  // The count is 1, not 2, and record 1 is "kept": the rolled-back record left nothing behind in
  // the file.
  EXPECT_EQ(theirs->DataFile().GetPhysicalRecordCount(), 1u);
  EXPECT_EQ(engine::testing::PartnerName(*theirs, 1), "kept");
}

}  // namespace
}  // namespace tuvaro::dataset
