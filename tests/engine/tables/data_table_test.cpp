#include "engine/tables/data_table.h"

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/engine_fixture.h"
#include "engine/file_lock_helper_process.h"
#include "engine/storage/data_file_format.h"
#include "engine/tables/data_directory.h"
#include "engine/tables/data_session.h"
#include "engine/tables/engine_library.h"
#include "partner_table.h"

namespace {

// Syncs of folders, made on the calling thread and on any thread: the engine's calls reach the
// system through this test's fsync.
thread_local int foldersSyncedHere = 0;
std::atomic<int> foldersSynced{0};

}  // namespace

extern "C" int fsync(int fd) {
  static auto* const next = reinterpret_cast<int (*)(int)>(dlsym(RTLD_NEXT, "fsync"));
  struct stat info {};
  if (fstat(fd, &info) == 0 && S_ISDIR(info.st_mode)) {
    ++foldersSyncedHere;
    ++foldersSynced;
  }
  return next(fd);
}

namespace tuvaro::engine {
namespace {

using testing::AppendNote;
using testing::AppendPartner;
using testing::EngineErrorOf;
using testing::FileBytes;
using testing::PartnerName;
using testing::PartnerTableDefinition;
using testing::TFileLockHelperProcess;

class DataTableTest : public testing::EngineFixture {
 protected:
  void SetUp() override {
    EngineFixture::SetUp();
    directory_ = GetEngine().OpenDirectory("Partners", folder_.Path(), false);
    TDataTable* table = nullptr;
    ASSERT_EQ(directory_->CreateTable("Partners", false, false, PartnerTableDefinition(), table),
              0);
    ASSERT_EQ(directory_->ReleaseTable(table), 0);
  }

  TDataTable& Open(TDataDirectory& directory, bool exclusive = false) {
    TDataTable* table = nullptr;
    EXPECT_EQ(directory.OpenTable("Partners", table, {.Exclusive = exclusive}), 0);
    return *table;
  }

  // A second session's view of the table, as another process would have it.
  TDataTable& OpenInOtherSession() {
    otherSession_ = CreateDataSession(false);
    return Open(*otherSession_->OpenDirectory("Other", folder_.Path(), false));
  }

  static void AppendShared(TDataTable& table, const std::string& name) {
    table.WriteLock();
    AppendPartner(table, name);
    table.WriteBuffers();
    table.WriteUnlock();
  }

  std::string PathOf(const std::string& file) const { return folder_.File(file); }
  static std::string Byte(int64_t offset) { return std::to_string(offset) + " 1"; }

  TDataDirectory* directory_ = nullptr;
  std::unique_ptr<TDataSession> otherSession_;
};

TEST_F(DataTableTest, AMissingIndexFileIsRecreatedEmpty) {
  std::filesystem::remove(PathOf("Partners.IDX"));
  TDataTable& table = Open(*directory_);
  EXPECT_TRUE(table.IndexRecreated());
  EXPECT_TRUE(std::filesystem::exists(PathOf("Partners.IDX")));
  EXPECT_EQ(table.IndexFile().GetIndexCount(), 0);
  table.ValidateHeaders();
  table.CheckVersions(false);
}

TEST_F(DataTableTest, FilesWithTheReadOnlyAttributeOpenReadOnlyAndTakeNoLocks) {
  for (const char* file : {"Partners.DAT", "Partners.IDX", "Partners.BLB"}) {
    ASSERT_EQ(chmod(PathOf(file).c_str(), 0444), 0);
  }
  TDataTable& table = Open(*directory_);
  EXPECT_TRUE(table.ReadOnly());
  EXPECT_TRUE(table.ReadOnlyFiles());
  EXPECT_FALSE(table.LockRecord(1));
  EXPECT_FALSE(table.IsRecordLocked(1));
  EXPECT_FALSE(table.CheckLock());
  EXPECT_FALSE(table.CheckLockHeld());
  EXPECT_FALSE(table.WriteLock());
  EXPECT_FALSE(table.WriteLockHeld());
  // A read-only table takes no part in transactions.
  directory_->StartTransaction();
  EXPECT_FALSE(table.InTransaction());
  directory_->Commit(true, false);
}

TEST_F(DataTableTest, AnExclusiveTableTakesNoLocks) {
  TDataTable& table = Open(*directory_, true);
  EXPECT_FALSE(table.LockRecord(1));
  EXPECT_FALSE(table.IsRecordLocked(1));
  table.UnlockRecord(1);
  EXPECT_FALSE(table.CheckLock());
  EXPECT_FALSE(table.ReadLock());
  EXPECT_FALSE(table.WriteLock());
  EXPECT_FALSE(table.CheckLockHeld() || table.ReadLockHeld() || table.WriteLockHeld());
}

// The readers of a shared table watch its side file for a commit under way, so a shared open
// makes the file when it is missing or too short for the mark (cut by a failed commit, or by a
// process killed as it made the file), as a record already spent. It does so only under the
// write semaphore: while another process's writer holds that, the open goes on without the file
// (its readers then look at the write range), and leaves the folder to the writer.
TEST_F(DataTableTest, ASharedOpenMakesASpentSideFileUnlessAWriterHoldsTheSemaphore) {
  const std::string sideFile = PathOf("Partners.JNL");
  const auto spentMark = [&] { return FileBytes(sideFile) == std::string(8, '\0'); };
  std::filesystem::remove(sideFile);
  TFileLockHelperProcess writer(folder_.Path());
  ASSERT_EQ(writer.Command("open shared " + PathOf("Partners.DAT")), "ok");
  ASSERT_EQ(writer.Command("lock " + Byte(data_file_format::kWriteSemaphoreOffset)), "ok");
  TDataTable& held = Open(*directory_);
  EXPECT_FALSE(std::filesystem::exists(sideFile));
  ASSERT_EQ(directory_->ReleaseTable(&held), 0);
  ASSERT_EQ(writer.Command("unlock " + Byte(data_file_format::kWriteSemaphoreOffset)), "ok");

  TDataTable& made = Open(*directory_);
  EXPECT_TRUE(spentMark());
  ASSERT_EQ(directory_->ReleaseTable(&made), 0);
  std::filesystem::resize_file(sideFile, 3);
  TDataTable& table = Open(*directory_);
  EXPECT_TRUE(spentMark());
  AppendShared(table, "after the open");
  EXPECT_EQ(PartnerName(table, 1), "after the open");
}

TEST_F(DataTableTest, RecordLockMisuseIsRefused) {
  TDataTable& table = Open(*directory_);
  const struct {
    const char* name;
    std::function<void()> action;
    uint16_t code;
  } cases[] = {
      {"lock of record 0", [&] { table.LockRecord(0); }, VDB_RECLOCKFAILED},
      {"unlock of record 0", [&] { table.UnlockRecord(0); }, VDB_UNLOCKFAILED},
      {"unlock of a record not locked", [&] { table.UnlockRecord(5); }, VDB_UNLOCKFAILED},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(EngineErrorOf(c.action), c.code);
  }
  table.LockRecord(5);
  table.CheckUnlock();
  EXPECT_TRUE(table.IsRecordLocked(5));
  table.UnlockRecord(5);
  EXPECT_FALSE(table.IsRecordLocked(5));
  EXPECT_EQ(EngineErrorOf([&] { table.UnlockRecord(5); }), VDB_UNLOCKFAILED);
}

TEST_F(DataTableTest, ARecordHeldByAnotherProcessFailsAfterTheRetries) {
  TDataTable& table = Open(*directory_);
  TFileLockHelperProcess helper(folder_.Path());
  ASSERT_EQ(helper.Command("open shared " + PathOf("Partners.DAT")), "ok");
  ASSERT_EQ(helper.Command("lock " + Byte(0xFFFFFFFEll - 2)), "ok");
  TDataSession& session = GetEngine();
  for (const uint8_t retries : {0, 2}) {
    SCOPED_TRACE(retries);
    session.SetLockRetryCount(retries);
    session.SetLockWaitTime(1);
    EXPECT_EQ(EngineErrorOf([&] { table.LockRecord(2); }), VDB_RECLOCKFAILED);
    EXPECT_FALSE(table.IsRecordLocked(2));
    // The check lock taken for the attempt is not left behind.
    EXPECT_FALSE(table.CheckLockHeld());
  }
  ASSERT_EQ(helper.Command("unlock " + Byte(0xFFFFFFFEll - 2)), "ok");
  table.LockRecord(2);
  EXPECT_TRUE(table.IsRecordLocked(2));
  EXPECT_EQ(helper.Command("lock " + Byte(0xFFFFFFFEll - 2)), "refused");
}

TEST_F(DataTableTest, CheckLockAndWriteLockExcludeOtherProcesses) {
  TDataTable& table = Open(*directory_);
  TFileLockHelperProcess helper(folder_.Path());
  ASSERT_EQ(helper.Command("open shared " + PathOf("Partners.IDX")), "ok");
  const std::string indexWriteRange = "4294901759 65536";

  EXPECT_FALSE(table.CheckLock());
  EXPECT_TRUE(table.CheckLockHeld());
  EXPECT_EQ(helper.Command("lock " + indexWriteRange), "refused");
  table.CheckUnlock();
  EXPECT_FALSE(table.CheckLockHeld());
  ASSERT_EQ(helper.Command("lock " + indexWriteRange), "ok");
  ASSERT_EQ(helper.Command("unlock " + indexWriteRange), "ok");

  EXPECT_FALSE(table.WriteLock());
  EXPECT_TRUE(table.WriteLockHeld());
  EXPECT_EQ(helper.Command("lock " + Byte(0xFFFFFFFFll - 7)), "refused");  // a reader's slot
  table.WriteUnlock();
  EXPECT_EQ(helper.Command("lock " + Byte(0xFFFFFFFFll - 7)), "ok");
}

TEST_F(DataTableTest, AnotherSessionsChangesAreFoundByTheCheckLock) {
  TDataTable& mine = Open(*directory_);
  TDataTable& theirs = OpenInOtherSession();
  EXPECT_FALSE(mine.CheckLock());
  mine.CheckUnlock();

  AppendShared(theirs, "from elsewhere");
  EXPECT_TRUE(mine.CheckLock());
  mine.CheckUnlock();
  EXPECT_EQ(mine.DataFile().GetPhysicalRecordCount(), 1u);
  EXPECT_EQ(mine.IndexFile().GetRecordCount(), 1u);
  EXPECT_EQ(PartnerName(mine, 1), "from elsewhere");
  EXPECT_FALSE(mine.CheckLock());
  mine.CheckUnlock();

  // A changed record comes with a changed header; the stale cached copy is dropped.
  theirs.WriteLock();
  TRecord* record = nullptr;
  ASSERT_TRUE(theirs.DataFile().GetRecord(nullptr, 1, kNoReadAhead, record));
  record->GetBuffer()[10] = 'F';
  record->SetModified(true);
  theirs.DataFile().ReleaseRecord(record);
  theirs.WriteBuffers({.Force = {.Data = true}});
  theirs.WriteUnlock();
  EXPECT_TRUE(mine.ReadLock());
  mine.ReadUnlock();
  EXPECT_EQ(PartnerName(mine, 1), "From elsewhere");

  // A change of the BLOB file alone is found too.
  theirs.WriteLock();
  AppendNote(theirs, "a note");
  theirs.WriteBuffers();
  theirs.WriteUnlock();
  EXPECT_EQ(mine.BlobFile().GetBlockCount(), 0u);
  EXPECT_TRUE(mine.CheckLock());
  mine.CheckUnlock();
  EXPECT_EQ(mine.BlobFile().GetBlockCount(), 1u);
}

TEST_F(DataTableTest, AnExclusiveTableWritesItsBuffersWhenTheLastUserCloses) {
  TDataTable& table = Open(*directory_, true);
  const auto dataSize = std::filesystem::file_size(PathOf("Partners.DAT"));
  AppendPartner(table, "kept");
  AppendNote(table, "a note");
  EXPECT_EQ(std::filesystem::file_size(PathOf("Partners.DAT")), dataSize);
  ASSERT_EQ(directory_->ReleaseTable(&table), 0);

  TDataTable& reopened = OpenInOtherSession();
  EXPECT_EQ(reopened.DataFile().GetPhysicalRecordCount(), 1u);
  EXPECT_EQ(reopened.IndexFile().GetRecordCount(), 1u);
  EXPECT_EQ(reopened.BlobFile().GetBlockCount(), 1u);
  EXPECT_EQ(PartnerName(reopened, 1), "kept");
}

// Commits carry their writes in the side file only once its name is on the disk. The folder's sync
// that puts it there runs on a thread of its own from the open of a table held alone, so that no
// commit (on a busy disk one sync took 0.7 s) and no close syncs the folder on the caller's
// thread; forced commits still wait for the sync before they carry. An open without commits
// leaves no side file behind.
TEST_F(DataTableTest, CommitsAfterAnExclusiveOpenSyncNoFolderOnTheCallersThread) {
  for (const bool forced : {true, false}) {
    SCOPED_TRACE(forced ? "forced" : "deferred");
    GetEngine().SetForceBufferFlush(forced);
    const int syncedBefore = foldersSynced;
    TDataTable& table = Open(*directory_, true);
    const int syncedHere = foldersSyncedHere;
    AppendPartner(table, forced ? "forced" : "deferred");
    table.WriteBuffers();
    if (forced) {
      EXPECT_GT(foldersSynced, syncedBefore);
    }
    AppendNote(table, "a note");
    table.WriteBuffers();
    ASSERT_EQ(directory_->ReleaseTable(&table), 0);
    EXPECT_EQ(foldersSyncedHere, syncedHere);
    EXPECT_GT(foldersSynced, syncedBefore);
    EXPECT_FALSE(std::filesystem::exists(PathOf("Partners.JNL")));
  }
  GetEngine().SetForceBufferFlush(false);
  TDataTable& reopened = Open(*directory_, true);
  EXPECT_EQ(PartnerName(reopened, 1), "forced");
  EXPECT_EQ(PartnerName(reopened, 2), "deferred");
  ASSERT_EQ(directory_->ReleaseTable(&reopened), 0);
  EXPECT_FALSE(std::filesystem::exists(PathOf("Partners.JNL")));
}

// Commits a table held alone defers stay out of its files while a few reads look through them;
// a long run of reads without a commit (a scan, many lookups) makes them reach the files, after
// which reads go through the files' mappings again.
TEST_F(DataTableTest, ALongRunOfReadsThroughDeferredCommitsCheckpointsThem) {
  GetEngine().SetForceBufferFlush(false);
  TDataTable& table = Open(*directory_, true);
  const auto storedSize = [&] { return std::filesystem::file_size(PathOf("Partners.DAT")); };
  const auto sizeBefore = storedSize();
  AppendPartner(table, "deferred");
  table.WriteBuffers();
  std::vector<uint8_t> bytes(64);
  const auto read = [&](int count) {
    for (int i = 0; i < count; ++i) table.DataFile().ReadAt(0, bytes.data(), 64, true);
    table.CheckpointAfterManyReads();
  };
  read(100);
  EXPECT_EQ(storedSize(), sizeBefore);
  read(5000);
  EXPECT_GT(storedSize(), sizeBefore);
  EXPECT_EQ(PartnerName(table, 1), "deferred");
  ASSERT_EQ(directory_->ReleaseTable(&table), 0);
}

TEST_F(DataTableTest, EmptiedFilesStayATableThatOpensEmpty) {
  TDataTable& table = Open(*directory_, true);
  AppendPartner(table, "one");
  AppendPartner(table, "two");
  AppendNote(table, "a note");
  table.WriteBuffers();
  table.EmptyFiles();
  EXPECT_EQ(table.DataFile().GetPhysicalRecordCount(), 0u);
  EXPECT_EQ(table.IndexFile().GetRecordCount(), 0u);
  EXPECT_EQ(table.BlobFile().GetBlockCount(), 0u);
  ASSERT_EQ(directory_->ReleaseTable(&table), 0);

  TDataTable& reopened = Open(*directory_);
  reopened.ValidateHeaders();
  EXPECT_EQ(reopened.DataFile().GetPhysicalRecordCount(), 0u);
  EXPECT_EQ(reopened.IndexFile().GetRecordCount(), 0u);
  EXPECT_EQ(reopened.BlobFile().GetBlockCount(), 0u);
  EXPECT_EQ(reopened.IndexFile().GetIndexCount(), 1);
}

// An in-memory table held alone (a query's result, emptied at every run) leaves its emptied
// headers for its next written buffers: when it opens again, its headers describe the rows given
// after the emptying, and only those.
TEST_F(DataTableTest, AnEmptiedInMemoryTableHeldAloneOpensAgainWithTheRowsGivenSince) {
  TDataDirectory* memory = GetEngine().OpenDirectory("Memory", "", false);
  TDataTable* table = nullptr;
  ASSERT_EQ(memory->CreateTable("Results", true, false, PartnerTableDefinition(), table), 0);
  AppendPartner(*table, "one");
  AppendPartner(*table, "two");
  AppendNote(*table, "a note");
  table->WriteBuffers();
  table->EmptyFiles();
  AppendPartner(*table, "three");
  ASSERT_EQ(memory->ReleaseTable(table), 0);

  TDataTable* reopened = nullptr;
  ASSERT_EQ(memory->OpenTable("Results", reopened, {.InMemory = true}), 0);
  reopened->ValidateHeaders();
  EXPECT_EQ(reopened->DataFile().GetPhysicalRecordCount(), 1u);
  EXPECT_EQ(reopened->IndexFile().GetRecordCount(), 1u);
  EXPECT_EQ(reopened->BlobFile().GetBlockCount(), 0u);
  EXPECT_EQ(PartnerName(*reopened, 1), "three");
}

TEST_F(DataTableTest, TheIndexBackupRestoresTheIndexFile) {
  TDataTable& table = Open(*directory_, true);
  table.BackupIndexFile();
  ASSERT_TRUE(std::filesystem::exists(PathOf("Partners.IBK")));
  AppendPartner(table, "after the backup");
  table.WriteBuffers();
  table.RestoreIndexFile(true, false);
  EXPECT_TRUE(std::filesystem::exists(PathOf("Partners.IBK")));
  table.RestoreIndexFile(false, true);
  EXPECT_FALSE(std::filesystem::exists(PathOf("Partners.IBK")));
  table.DropBuffers(true, true);
  EXPECT_EQ(table.IndexFile().GetRecordCount(), 0u);
  EXPECT_EQ(table.DataFile().GetPhysicalRecordCount(), 1u);
}

TEST_F(DataTableTest, TheIndexFileLearnsTheFieldsFromTheDataFile) {
  TDataTable& table = Open(*directory_);
  const auto name = table.FieldInfo(2);
  ASSERT_TRUE(name.has_value());
  EXPECT_EQ(name->Name, "Name");
  EXPECT_EQ(name->Type, kTypeString);
  EXPECT_EQ(name->KeySize, 31);
  EXPECT_FALSE(table.FieldInfo(9).has_value());
  EXPECT_EQ(table.DirectoryName(), folder_.Path() + "/");
  EXPECT_EQ(table.TableName(), "Partners");
}

}  // namespace
}  // namespace tuvaro::engine
