/*
 * Exercises a data directory, which opens, shares, creates, renames and deletes tables and runs
 * transactions over them. Every successful open or create adds one use that the caller gives back
 * with ReleaseTable, and outside a transaction the last release closes the table and its files. A
 * refusal for a table in use comes back as a result code, while errors met in files and
 * definitions are thrown. The transaction tests use a second session or a helper process to see
 * what reached the files and who holds the locks.
 */
#include "engine/tables/data_directory.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <ostream>
#include <string>

#include "engine/engine_fixture.h"
#include "engine/file_lock_helper_process.h"
#include "engine/files/file_list.h"
#include "engine/tables/data_session.h"
#include "engine/tables/engine_library.h"
#include "partner_table.h"

namespace tuvaro::engine {
namespace {

using testing::AppendPartner;
using testing::EngineErrorOf;
using testing::PartnerName;
using testing::PartnerTableDefinition;
using testing::TFileLockHelperProcess;

// These two are returned by the directory's methods. Errors from the files, such as VDB_OSENOENT,
// are thrown instead, which is why the tests catch them with EngineErrorOf.
constexpr int32_t kInUse = -11013;
constexpr int32_t kNotListed = -11010;

class DataDirectoryTest : public testing::EngineFixture {
 protected:
  void SetUp() override {
    EngineFixture::SetUp();
    directory_ = GetEngine().OpenDirectory("Partners", folder_.Path(), false);
  }

  // Creates the table and gives it back at once. Without the release it would stay open for
  // exclusive use and the next open would be refused. The ASSERT lines leave only this helper when
  // they fail, not the test that called it.
  static void CreatePartners(TDataDirectory& directory, const std::string& name = "Partners",
                             bool inMemory = false) {
    TDataTable* table = nullptr;
    ASSERT_EQ(directory.CreateTable(name, inMemory, false, PartnerTableDefinition(), table), 0);
    ASSERT_EQ(directory.ReleaseTable(table), 0);
  }

  // One use of the partner table, as a cursor's open takes it.
  static TDataTable* OpenPartners(TDataDirectory& directory, TTableOpen how = {}) {
    TDataTable* table = nullptr;
    // EXPECT rather than ASSERT, because ASSERT cannot be used in a function that returns a value.
    // If the open fails, callers may get a null pointer.
    EXPECT_EQ(directory.OpenTable("Partners", table, how), 0);
    return table;
  }

  // Appends one record as a cursor of a shared table does: under the write lock, written at once.
  static uint32_t AppendShared(TDataTable& table, const std::string& name) {
    // The order matters: the buffers are written while the lock is still held, so another session
    // that gets the lock next finds the new record. Inside a transaction the same calls leave the
    // change in the cache.
    table.WriteLock();
    const uint32_t number = AppendPartner(table, name);
    table.WriteBuffers();
    table.WriteUnlock();
    return number;
  }

  std::string PathOf(const std::string& file) const { return folder_.File(file); }
  static bool Exists(const std::string& path) { return std::filesystem::exists(path); }

  // Comes from the engine and is no longer usable after CloseDirectory; a test that closes it has
  // to open it again.
  TDataDirectory* directory_ = nullptr;
};

TEST_F(DataDirectoryTest, CursorsOfOneDirectoryShareOneTableUntilTheLastLeaves) {
  CreatePartners(*directory_);
  TDataTable* first = OpenPartners(*directory_);
  TDataTable* second = OpenPartners(*directory_);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first, second);
  EXPECT_EQ(first->Users(), 2);
  // Two opens, one entry: the directory hands out the same table and only counts its uses.
  EXPECT_EQ(directory_->Tables().size(), 1u);
  // Names match trimmed and without regard to case.
  TDataTable* third = nullptr;
  ASSERT_EQ(directory_->OpenTable(" partners ", third), 0);
  EXPECT_EQ(third, first);
  // Takes the count back from three to two, so that the releases below end at zero.
  ASSERT_EQ(directory_->ReleaseTable(third), 0);

  ASSERT_EQ(directory_->ReleaseTable(first), 0);
  EXPECT_TRUE(second->IsOpen());
  EXPECT_EQ(second->Users(), 1);
  ASSERT_EQ(directory_->ReleaseTable(second), 0);
  EXPECT_TRUE(directory_->Tables().empty());
  // The list is empty by now, so the pointer is not found in it.
  EXPECT_EQ(directory_->ReleaseTable(second), kNotListed);
}

TEST_F(DataDirectoryTest, ExclusiveUseIsRefusedWhileOthersUseTheTableExceptForAClone) {
  // One row is one pair of opens: how the first takes the table, how the second asks for it, and
  // the answer the second must get.
  struct Case {
    const char* name;
    bool firstExclusive;
    bool secondExclusive;
    bool clone;
    int32_t expected;
  };
  const Case cases[] = {
      {"shared after shared", false, false, false, 0},
      {"exclusive after shared", false, true, false, kInUse},
      {"shared after exclusive", true, false, false, kInUse},
      {"exclusive after exclusive", true, true, false, kInUse},
      {"clone of an exclusive cursor", true, true, true, 0},
      {"shared clone of an exclusive cursor", true, false, true, 0},
  };
  CreatePartners(*directory_);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TDataTable* first = OpenPartners(*directory_, {.Exclusive = c.firstExclusive});
    TDataTable* second = nullptr;
    EXPECT_EQ(directory_->OpenTable("Partners", second,
                                    {.Clone = c.clone, .Exclusive = c.secondExclusive}),
              c.expected);
    // A refused open must not leave a use behind, or the table would stay open after its last real
    // user.
    EXPECT_EQ(first->Users(), c.expected == 0 ? 2 : 1);
    // The second open does not change the mode: a shared clone leaves an exclusive table
    // exclusive.
    EXPECT_EQ(first->Exclusive(), c.firstExclusive);
    // Only a granted open has a use to give back.
    if (c.expected == 0) {
      ASSERT_EQ(directory_->ReleaseTable(second), 0);
    }
    ASSERT_EQ(directory_->ReleaseTable(first), 0);
    EXPECT_TRUE(directory_->Tables().empty());
  }
}

TEST_F(DataDirectoryTest, AFailedOpenListsNothing) {
  TDataTable* table = nullptr;
  EXPECT_EQ(EngineErrorOf([&] { directory_->OpenTable("Missing", table); }), VDB_OSENOENT);
  EXPECT_TRUE(directory_->Tables().empty());
  // A BLOB file that went missing fails the open too, and leaves the other files closed.
  CreatePartners(*directory_);
  std::filesystem::remove(PathOf("Partners.BLB"));
  EXPECT_EQ(EngineErrorOf([&] { OpenPartners(*directory_, {.Exclusive = true}); }), VDB_OSENOENT);
  EXPECT_TRUE(directory_->Tables().empty());
  // The open had other files of the table at hand before it failed on the missing one; none may
  // remain in the engine's list.
  EXPECT_EQ(EngineFileList()->Count(), 0u);
}

TEST_F(DataDirectoryTest, SessionsShareTheFilesButNotTheTable) {
  CreatePartners(*directory_);
  auto otherSession = CreateDataSession(false);
  // The directory has another name but the same folder, so both sessions work on the same files
  // through tables of their own.
  TDataDirectory* other = otherSession->OpenDirectory("Other", folder_.Path(), false);
  TDataTable* mine = OpenPartners(*directory_);
  TDataTable* theirs = OpenPartners(*other);
  EXPECT_NE(mine, theirs);
  EXPECT_EQ(mine->Users(), 1);
  EXPECT_EQ(theirs->Users(), 1);
  // Their shared use goes first. Otherwise the exclusive open would be refused within their own
  // directory with kInUse and would not reach the files.
  ASSERT_EQ(other->ReleaseTable(theirs), 0);
  // The other session's exclusive open meets this session's open files.
  TDataTable* exclusive = nullptr;
  EXPECT_EQ(EngineErrorOf([&] { other->OpenTable("Partners", exclusive, {.Exclusive = true}); }),
            VDB_OSEACCES);
  EXPECT_TRUE(other->Tables().empty());
}

TEST_F(DataDirectoryTest, CreateTableLeavesTheTableOpenAndExclusiveForTheCaller) {
  TDataTable* table = nullptr;
  ASSERT_EQ(directory_->CreateTable("Partners", false, false, PartnerTableDefinition(), table), 0);
  EXPECT_TRUE(table->IsOpen());
  EXPECT_TRUE(table->Exclusive());
  EXPECT_EQ(table->Users(), 1);
  // The refused call leaves the pointer as it was; the release below still works on the table
  // created first.
  EXPECT_EQ(directory_->CreateTable("Partners", false, false, PartnerTableDefinition(), table),
            kInUse);
  ASSERT_EQ(directory_->ReleaseTable(table), 0);
  for (const char* file : {"Partners.DAT", "Partners.IDX", "Partners.BLB"}) {
    EXPECT_TRUE(Exists(PathOf(file))) << file;
  }
  // Released, the headers are on disk and pass the opening checks.
  TDataTable* reopened = OpenPartners(*directory_);
  reopened->ValidateHeaders();
  EXPECT_EQ(reopened->IndexFile().GetIndexCount(), 1);
  EXPECT_TRUE(reopened->UsesInternalPrimaryIndex());
  // A table without BLOB fields has no BLOB file.
  ASSERT_EQ(directory_->CreateTable("Plain", false, false, PartnerTableDefinition(false), table),
            0);
  ASSERT_EQ(directory_->ReleaseTable(table), 0);
  EXPECT_TRUE(Exists(PathOf("Plain.DAT")));
  EXPECT_FALSE(Exists(PathOf("Plain.BLB")));
}

TEST_F(DataDirectoryTest, AFailedCreationLeavesNeitherFilesNorATable) {
  TTableDefinition definition = PartnerTableDefinition();
  definition.Indexes.push_back(definition.Indexes[1]);  // a second "ByName"
  TDataTable* table = nullptr;
  // The duplicate index name is thrown as an error, and neither a listed table nor a file may be
  // left, since a leftover data file would make the table seem to exist.
  EXPECT_EQ(
      EngineErrorOf([&] { directory_->CreateTable("Partners", false, false, definition, table); }),
      VDB_INDEXEXISTS);
  EXPECT_TRUE(directory_->Tables().empty());
  EXPECT_FALSE(Exists(PathOf("Partners.DAT")));
  EXPECT_FALSE(Exists(PathOf("Partners.IDX")));
  EXPECT_FALSE(directory_->TableExists("Partners", false));
}

TEST_F(DataDirectoryTest, DeleteTableRemovesTheFilesOfATableNobodyUses) {
  CreatePartners(*directory_);
  TDataTable* table = OpenPartners(*directory_);
  // A table in use is refused by code, before any of its files is touched; the delete that follows
  // the release still finds all of them.
  EXPECT_EQ(directory_->DeleteTable("Partners", false), kInUse);
  ASSERT_EQ(directory_->ReleaseTable(table), 0);
  ASSERT_EQ(directory_->DeleteTable("Partners", false), 0);
  for (const char* file : {"Partners.DAT", "Partners.IDX", "Partners.BLB"}) {
    EXPECT_FALSE(Exists(PathOf(file))) << file;
  }
  // Without the data file there is no table to delete, and that is thrown. A missing index file,
  // as below, does not stop the deletion.
  EXPECT_EQ(EngineErrorOf([&] { directory_->DeleteTable("Partners", false); }), VDB_OSENOENT);
  // A table whose index file went missing still deletes.
  CreatePartners(*directory_);
  std::filesystem::remove(PathOf("Partners.IDX"));
  ASSERT_EQ(directory_->DeleteTable("Partners", false), 0);
  EXPECT_FALSE(Exists(PathOf("Partners.DAT")));
}

TEST_F(DataDirectoryTest, RenameTableMovesTheFilesOrMakesBackups) {
  CreatePartners(*directory_);
  TDataTable* table = OpenPartners(*directory_);
  EXPECT_EQ(directory_->RenameTable("Partners", "Friends", false, false), kInUse);
  ASSERT_EQ(directory_->ReleaseTable(table), 0);
  ASSERT_EQ(directory_->RenameTable("Partners", "Friends", false, false), 0);
  EXPECT_FALSE(directory_->TableExists("Partners", false));
  for (const char* file : {"Friends.DAT", "Friends.IDX", "Friends.BLB"}) {
    EXPECT_TRUE(Exists(PathOf(file))) << file;
  }
  // To backup: an older backup is replaced.
  std::filesystem::copy_file(PathOf("Friends.IDX"), PathOf("Friends.IBK"));
  // With the backup flag set, the files keep their base name and change only their extensions: DAT
  // to DBK, IDX to IBK and BLB to BBK. The IBK copied beforehand shows that an existing backup
  // does not block the move.
  ASSERT_EQ(directory_->RenameTable("Friends", "Friends", true, false), 0);
  for (const char* file : {"Friends.DBK", "Friends.IBK", "Friends.BBK"}) {
    EXPECT_TRUE(Exists(PathOf(file))) << file;
  }
  // Only a data file under its normal extension counts as a table, so a backup alone does not.
  EXPECT_FALSE(directory_->TableExists("Friends", false));
}

TEST_F(DataDirectoryTest, TableExistsWithOrWithoutTheExtension) {
  CreatePartners(*directory_);
  // Blanks round the name are trimmed and the extension matches in either case, but the base name
  // has to match exactly.
  for (const char* name : {"Partners", "Partners.DAT", "Partners.dat", " Partners "}) {
    EXPECT_TRUE(directory_->TableExists(name, false)) << name;
  }
  EXPECT_FALSE(directory_->TableExists("partners", false));  // the files match exact case
  // The flag asks for memory files, and this table lies on disk.
  EXPECT_FALSE(directory_->TableExists("Partners", true));
  EXPECT_FALSE(directory_->TableExists("Friends", false));
}

TEST_F(DataDirectoryTest, TemporaryTableNamesSkipExistingTablesOfTheirKind) {
  const std::string first = directory_->GetTempTableName(false);
  // Four characters of extension and at least one before them; this also keeps the substr calls
  // below within the string.
  ASSERT_GE(first.size(), 5u);
  EXPECT_EQ(first.substr(first.size() - 4), ".DAT");
  EXPECT_EQ(first.find('/'), std::string::npos);
  // The extension is cut off because table names are given without it when a table is created.
  CreatePartners(*directory_, first.substr(0, first.size() - 4));
  const std::string second = directory_->GetTempTableName(false);
  EXPECT_NE(second, first);
  EXPECT_FALSE(directory_->TableExists(second, false));
  // Memory files are another kind: the disk table does not take the name.
  EXPECT_EQ(directory_->GetTempTableName(true), first);
}

TEST_F(DataDirectoryTest, TheInMemoryDatabaseKeepsItsTablesInMemoryFilesOnly) {
  TDataDirectory* memory = GetEngine().OpenDirectory("Memory", "", false);
  // An empty path is what makes this the in-memory database.
  EXPECT_EQ(memory->Directory(), "");
  CreatePartners(*memory, "Partners", true);
  EXPECT_TRUE(memory->TableExists("Partners", true));
  EXPECT_FALSE(memory->TableExists("Partners", false));
  EXPECT_TRUE(EngineFileExists("Partners.DAT", true));
  // The memory files leave no trace in the test folder on disk.
  EXPECT_TRUE(std::filesystem::is_empty(folder_.Path()));

  TDataTable* table = OpenPartners(*memory, {.InMemory = true});
  AppendShared(*table, "memory partner");
  // No cursor holds the table after this, yet its memory files and the record in them remain, as
  // the second session shows.
  ASSERT_EQ(memory->ReleaseTable(table), 0);
  // Another session's in-memory database reads the same memory files.
  auto otherSession = CreateDataSession(false);
  TDataDirectory* other = otherSession->OpenDirectory("Memory", "", false);
  TDataTable* theirs = OpenPartners(*other, {.InMemory = true});
  EXPECT_EQ(theirs->DataFile().GetPhysicalRecordCount(), 1u);
  EXPECT_EQ(PartnerName(*theirs, 1), "memory partner");
  // A disk table of the same name is another table.
  TDataTable* disk = nullptr;
  // Without InMemory the open looks for disk files, and there are none, although the memory table
  // of that name is open in the same directory.
  EXPECT_EQ(EngineErrorOf([&] { other->OpenTable("Partners", disk); }), VDB_OSENOENT);
}

// --- Transactions -------------------------------------------------------------------------

TEST_F(DataDirectoryTest, RollbackDropsEverythingAppendedSinceTheStart) {
  CreatePartners(*directory_);
  TDataTable* table = OpenPartners(*directory_);
  AppendShared(*table, "before");
  // Both sizes are taken after the first append, so any growth later on would have to come from
  // the transaction.
  const auto dataSize = std::filesystem::file_size(PathOf("Partners.DAT"));
  const auto blobSize = std::filesystem::file_size(PathOf("Partners.BLB"));

  directory_->StartTransaction();
  EXPECT_TRUE(table->InTransaction());
  AppendShared(*table, "inside");
  AppendShared(*table, "inside too");
  testing::AppendNote(*table, "a note");
  // Even a forced write of all headers stays in the cache while the transaction runs. The table
  // itself already counts three records, and the files keep their size.
  table->WriteBuffers({.Force = kAllHeaders});
  EXPECT_EQ(table->DataFile().GetPhysicalRecordCount(), 3u);
  // Nothing of it reached the files.
  EXPECT_EQ(std::filesystem::file_size(PathOf("Partners.DAT")), dataSize);
  EXPECT_EQ(std::filesystem::file_size(PathOf("Partners.BLB")), blobSize);

  directory_->Rollback();
  EXPECT_FALSE(directory_->InTransaction());
  EXPECT_FALSE(table->InTransaction());
  // Rollback has to bring data, index and BLOB counters back together, here to one record, one
  // index entry and no block.
  EXPECT_EQ(table->DataFile().GetPhysicalRecordCount(), 1u);
  EXPECT_EQ(table->IndexFile().GetRecordCount(), 1u);
  EXPECT_EQ(table->BlobFile().GetBlockCount(), 0u);
  EXPECT_EQ(PartnerName(*table, 1), "before");
  EXPECT_EQ(std::filesystem::file_size(PathOf("Partners.DAT")), dataSize);
}

TEST_F(DataDirectoryTest, CommitWritesWhatTheTransactionChangedForOthersToSee) {
  CreatePartners(*directory_);
  TDataTable* table = OpenPartners(*directory_);
  auto otherSession = CreateDataSession(false);
  // Opened while the table is still empty, so the record counted further down can only have come
  // in through the commit.
  TDataTable* theirs = OpenPartners(*otherSession->OpenDirectory("Other", folder_.Path(), false));

  directory_->StartTransaction();
  AppendShared(*table, "committed");
  // The append has called WriteBuffers, but within the transaction the other session must not
  // notice anything.
  EXPECT_FALSE(theirs->CheckForChanges());
  directory_->Commit(true, true);
  EXPECT_FALSE(directory_->InTransaction());
  EXPECT_FALSE(table->InTransaction());
  EXPECT_FALSE(table->HoldsTransactionLock());
  EXPECT_TRUE(theirs->CheckForChanges());
  EXPECT_EQ(theirs->DataFile().GetPhysicalRecordCount(), 1u);
  EXPECT_EQ(theirs->IndexFile().GetRecordCount(), 1u);
  EXPECT_EQ(PartnerName(*theirs, 1), "committed");
}

TEST_F(DataDirectoryTest, StartingTwiceMakesOneTransactionAndACommitWithoutOneChangesNothing) {
  CreatePartners(*directory_);
  TDataTable* table = OpenPartners(*directory_);
  // No transaction is running, so this must return without closing the table or raising an error.
  directory_->Commit(true, false);
  EXPECT_EQ(directory_->Tables().size(), 1u);
  directory_->StartTransaction();
  // The second start does not nest. If it did, the single commit below would leave the lock held.
  directory_->StartTransaction();
  EXPECT_TRUE(table->HoldsTransactionLock());
  directory_->Commit(true, false);
  EXPECT_FALSE(table->InTransaction());
  EXPECT_FALSE(table->HoldsTransactionLock());
  // One transaction ended by one commit: another session may write now.
  auto otherSession = CreateDataSession(false);
  TDataTable* theirs = OpenPartners(*otherSession->OpenDirectory("Other", folder_.Path(), false));
  // This append needs the write lock, which it could not get if the first session still held it.
  AppendShared(*theirs, "after");
  EXPECT_TRUE(table->CheckForChanges());
}

TEST_F(DataDirectoryTest, ATableClosedInsideATransactionStaysListedUntilItEnds) {
  CreatePartners(*directory_);
  // The table is reopened in each pass. The commit pass adds one record and the rollback pass
  // drops its own, so a single record is left at the end.
  for (const bool commit : {true, false}) {
    SCOPED_TRACE(commit ? "commit" : "rollback");
    TDataTable* table = OpenPartners(*directory_);
    directory_->StartTransaction();
    AppendShared(*table, "kept");
    ASSERT_EQ(directory_->ReleaseTable(table), 0);
    ASSERT_EQ(directory_->Tables().size(), 1u);
    // No user is left, but the transaction still needs the open files and the cached changes, so
    // the pointer stays good until the commit or rollback.
    EXPECT_EQ(table->Users(), 0);
    EXPECT_TRUE(table->IsOpen());
    // Kept by the transaction, an exclusive open is allowed to take it back.
    TDataTable* again = OpenPartners(*directory_, {.Exclusive = true});
    EXPECT_EQ(again, table);
    ASSERT_EQ(directory_->ReleaseTable(again), 0);
    if (commit) {
      directory_->Commit(true, false);
    } else {
      directory_->Rollback();
    }
    // The end of the transaction closes what it alone was keeping open, whichever way it ended.
    EXPECT_TRUE(directory_->Tables().empty());
    EXPECT_EQ(EngineFileList()->Count(), 0u);
  }
  TDataTable* table = OpenPartners(*directory_);
  EXPECT_EQ(table->DataFile().GetPhysicalRecordCount(), 1u);
}

TEST_F(DataDirectoryTest, AnIntermediateCommitKeepsTheTablesInTheTransaction) {
  CreatePartners(*directory_);
  CreatePartners(*directory_, "Later");
  TDataTable* table = OpenPartners(*directory_);
  directory_->StartTransaction();
  AppendShared(*table, "first");
  // With false as the first argument the changes are written but the tables stay in the
  // transaction with their locks. The directory itself no longer reports one, which is why a table
  // opened afterwards does not join.
  directory_->Commit(false, false);
  EXPECT_FALSE(directory_->InTransaction());
  EXPECT_TRUE(table->InTransaction());
  EXPECT_TRUE(table->HoldsTransactionLock());
  // Written, though still in the transaction.
  auto otherSession = CreateDataSession(false);
  TDataTable* theirs = OpenPartners(*otherSession->OpenDirectory("Other", folder_.Path(), false));
  EXPECT_EQ(theirs->DataFile().GetPhysicalRecordCount(), 1u);
  // A table opened now does not join.
  TDataTable* later = nullptr;
  ASSERT_EQ(directory_->OpenTable("Later", later), 0);
  EXPECT_FALSE(later->InTransaction());

  AppendShared(*table, "second");
  // Goes back only as far as the intermediate commit: "second" is dropped and "first" stays, which
  // leaves one record.
  directory_->Rollback();
  EXPECT_FALSE(table->InTransaction());
  EXPECT_EQ(table->DataFile().GetPhysicalRecordCount(), 1u);
}

TEST_F(DataDirectoryTest, ATableOpenedInsideATransactionJoinsIt) {
  CreatePartners(*directory_);
  directory_->StartTransaction();
  TDataTable* table = OpenPartners(*directory_);
  // The table was not open at the start, so it is the open itself that has to bring it in;
  // otherwise the append below would go straight to disk.
  EXPECT_TRUE(table->InTransaction());
  AppendShared(*table, "joined");
  directory_->Rollback();
  EXPECT_EQ(table->DataFile().GetPhysicalRecordCount(), 0u);
}

TEST_F(DataDirectoryTest, ATransactionKeepsOtherProcessesFromWritingAndDefersRecordUnlocks) {
  CreatePartners(*directory_);
  TDataTable* table = OpenPartners(*directory_);
  AppendShared(*table, "locked");
  // A separate process, so that the locks are tested as another program would meet them.
  TFileLockHelperProcess helper(folder_.Path());
  ASSERT_EQ(helper.Command("open shared " + PathOf("Partners.DAT")), "ok");
  // The byte that locks a record lies at 0xFFFFFFFE less the record number. For record 1 that is
  // 4294967293, and the 1 after the blank is the length.
  const std::string recordByte = std::to_string(0xFFFFFFFEll - 1) + " 1";

  directory_->StartTransaction();
  EXPECT_EQ(helper.Command("lock 4294967295 1"), "refused");  // the write semaphore
  table->LockRecord(1);
  table->CheckUnlock();
  table->UnlockRecord(1);
  // The unlock is only noted: the record stays locked, for this table and for the helper, until
  // the transaction ends.
  EXPECT_TRUE(table->IsRecordLocked(1));
  EXPECT_EQ(helper.Command("lock " + recordByte), "refused");

  directory_->Commit(true, false);
  EXPECT_FALSE(table->IsRecordLocked(1));
  // The helper can take both bytes only if the commit has released the record lock and the write
  // semaphore alike.
  EXPECT_EQ(helper.Command("lock " + recordByte), "ok");
  EXPECT_EQ(helper.Command("lock 4294967295 1"), "ok");
}

// A transaction step that fails on a table header it can no longer read.
struct TFailedStepCase {
  const char* name;
  const char* damagedFile;  // cut to nothing for the step, then put back
  bool startedBefore;
  // A plain function pointer is enough, because the lambdas in the list below capture nothing.
  void (*step)(TDataDirectory& directory);
};

// Lets GoogleTest show a failing case by its name; by default it would print the bytes of the
// struct.
void PrintTo(const TFailedStepCase& c, std::ostream* out) { *out << c.name; }

class FailedTransactionStepTest : public DataDirectoryTest,
                                  public ::testing::WithParamInterface<TFailedStepCase> {};

// Whatever failed, no transaction stays behind and the write semaphore is free for the others.
TEST_P(FailedTransactionStepTest, StillLetsOtherProcessesWrite) {
  const TFailedStepCase& c = GetParam();
  CreatePartners(*directory_);
  TDataTable* table = OpenPartners(*directory_);
  TFileLockHelperProcess helper(folder_.Path());
  ASSERT_EQ(helper.Command("open shared " + PathOf("Partners.DAT")), "ok");
  const std::string saved = PathOf("Partners.SAVED");
  // The good copy is made before the file is cut, since it is the only way to get the contents
  // back.
  std::filesystem::copy_file(PathOf(c.damagedFile), saved);

  // A rollback needs a running transaction to fail in, while the start case has to begin without
  // one.
  if (c.startedBefore) {
    directory_->StartTransaction();
    ASSERT_TRUE(table->HoldsTransactionLock());
  }
  // The open table still has its handle, but the next read of the header finds no bytes and raises
  // VDB_READERR.
  std::filesystem::resize_file(PathOf(c.damagedFile), 0);
  EXPECT_EQ(EngineErrorOf([&] { c.step(*directory_); }), VDB_READERR);
  std::filesystem::copy_file(saved, PathOf(c.damagedFile),
                             std::filesystem::copy_options::overwrite_existing);

  // The step threw, so all of this must have been undone on the way out, with no further call from
  // the test.
  EXPECT_FALSE(directory_->InTransaction());
  EXPECT_FALSE(table->InTransaction());
  EXPECT_FALSE(table->HoldsTransactionLock());
  EXPECT_EQ(helper.Command("lock 4294967295 1"), "ok");  // the write semaphore
}

// The last argument turns each case name into part of the test name, so names must be unique and
// hold only letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    Steps, FailedTransactionStepTest,
    ::testing::Values(
        // An index header that can no longer be read fails the change check of the start.
        TFailedStepCase{"Start", "Partners.IDX", false,
                        [](TDataDirectory& directory) { directory.StartTransaction(); }},
        // A data header that can no longer be read makes the rollback fail.
        TFailedStepCase{"Rollback", "Partners.DAT", true,
                        [](TDataDirectory& directory) { directory.Rollback(); }}),
    [](const ::testing::TestParamInfo<TFailedStepCase>& info) { return info.param.name; });

TEST_F(DataDirectoryTest, ClosingTheDirectoryRollsBackItsTransaction) {
  CreatePartners(*directory_);
  TDataTable* table = OpenPartners(*directory_, {.Exclusive = true});
  directory_->StartTransaction();
  // No write lock is taken here, unlike in AppendShared, because the table is open for exclusive
  // use.
  AppendPartner(*table, "never written");
  // The transaction keeps the table open after this release, so closing the directory is what has
  // to end both.
  ASSERT_EQ(directory_->ReleaseTable(table), 0);
  GetEngine().CloseDirectory(directory_, false);
  EXPECT_EQ(EngineFileList()->Count(), 0u);

  directory_ = GetEngine().OpenDirectory("Partners", folder_.Path(), false);
  table = OpenPartners(*directory_);
  // The record lived only in the cache, so the reopened table is empty.
  EXPECT_EQ(table->DataFile().GetPhysicalRecordCount(), 0u);
}

}  // namespace
}  // namespace tuvaro::engine
