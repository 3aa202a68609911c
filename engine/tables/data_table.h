#pragma once

#include <array>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/base/records_bitmap.h"
#include "engine/storage/blob_file.h"
#include "engine/storage/commit_journal.h"
#include "engine/storage/data_file.h"
#include "engine/storage/field_descriptor.h"
#include "engine/storage/index_file.h"
#include "engine/storage/index_file_format.h"
#include "engine/storage/stored_counter_view.h"
#include "engine/storage/table_file_owner.h"
#include "engine/storage/table_headers.h"

namespace tuvaro::engine {

class TDataDirectory;

// How WriteBuffers writes.
struct TBufferWrite {
  bool Trim = false;      // the caches shrink to their limits afterwards
  TTableHeaders Force{};  // headers written even when unchanged
  bool Flush = false;     // the system flushes each written file (else the session's setting says)
};

// What a new table is made of: the arguments of TDataTable::CreateFiles, already checked and
// completed by table creation (offsets, data sizes, key sizes).
struct TTableDefinition {
  uint16_t LanguageId = 0;
  uint16_t SortId = 0;
  uint16_t UserMajorVersion = 1;
  uint16_t UserMinorVersion = 0;
  bool Encrypted = false;
  std::string Password;
  std::string Description;
  uint32_t BlobBlockSize = data_file_format::kDefaultBlobBlockSize;
  std::vector<TFieldDescriptor> Fields;
  // The primary index first (no fields: the internal record-ID index), then the secondaries.
  std::vector<TIndexDescriptor> Indexes;
  // The full-text index (slot 32); without it the slot keeps the new file's "Sys Text".
  std::optional<TIndexDescriptor> TextIndex;
};

// One table that is physically open in the process, shared by every cursor of its directory that
// opens it: owns the table's data, index and BLOB files, counts its users, takes and releases the
// byte-range locks that coordinate it with other processes (record locks, the check lock, the
// table read lock, the write lock and the transaction lock), detects other processes' changes by
// the header change counters, writes and drops buffers, and carries its part of a directory's
// transaction. Owned by its TDataDirectory; used on the directory's session thread only.
//
// Every failure raises EVDBEngineError naming the table and its directory.
class TDataTable : public TTableFileOwner {
 public:
  explicit TDataTable(TDataDirectory& directory);
  // A table freed with its files still open closes them as Close would with no user left; a
  // failure then can only be logged.
  ~TDataTable() override;
  TDataTable(const TDataTable&) = delete;
  TDataTable& operator=(const TDataTable&) = delete;

  // --- Lifecycle and flags ------------------------------------------------------------------

  TDataDirectory& Directory() const { return directory_; }
  // The name without extension.
  const std::string& Name() const { return name_; }
  void SetTableName(std::string_view name) { name_ = name; }
  bool Exclusive() const { return exclusive_; }
  void SetExclusive(bool exclusive) { exclusive_ = exclusive; }
  bool InMemory() const { return inMemory_; }
  void SetInMemory(bool inMemory) { inMemory_ = inMemory; }
  bool Temporary() const { return temporary_; }
  void SetTemporary(bool temporary) { temporary_ = temporary; }
  bool IsOpen() const { return open_; }
  // A file could only be opened for reading.
  bool ReadOnly() const { return readOnly_; }
  // A file has the read-only attribute; such a table takes no locks.
  bool ReadOnlyFiles() const { return readOnlyFiles_; }
  // The index file was missing at open and was created empty; its header checks are skipped and
  // the opening cursor rebuilds the record count and the "Sys Deleted" index.
  bool IndexRecreated() const { return indexRecreated_; }

  // Cursors that have the table open; never below zero.
  uint16_t Users() const { return users_; }
  void AddUser() { ++users_; }
  void RemoveUser() {
    if (users_ > 0) --users_;
  }
  // A count kept for the SQL engine; no engine decision depends on it. Never below zero.
  uint16_t UseCount() const { return references_; }
  void IncUseCount() { ++references_; }
  void DecUseCount() {
    if (references_ > 0) --references_;
  }

  // One more user; the first opens the three files (an index file that does not exist is
  // created empty). On failure the files are closed again and the error passes on.
  void Open();
  // One user less. The last one outside a transaction writes the buffers of an exclusive table
  // (drops them for a temporary table closed with `discardTemporary`), releases every lock and
  // closes the files. Nothing when the files are not open.
  void Close(bool discardTemporary);
  // The directory's name for messages (GetDirectoryName of the directory).
  std::string GetDirectoryName() const;

  // --- Files as a whole ---------------------------------------------------------------------

  // Creates the three files (the BLOB file only when a field is a BLOB) and leaves the table open
  // with one more user. The data file of a table that outlives the process takes the table's
  // name only once every new header is on the disk, replacing the table's old data file; until
  // then the table does not exist. On failure the files it made are deleted again and the table
  // is left closed.
  void CreateFiles(const TTableDefinition& definition);
  // Deletes the data and index files and the BLOB file if there is one. The table is not open.
  void DeleteFiles();
  // Moves each existing file to `newName` (in the directory unless it holds a folder or the table
  // is in memory) with its table extension, or with `toBackup` its backup extension, replacing an
  // existing backup. The table keeps its name. The table is not open.
  void RenameFiles(std::string_view newName, bool toBackup);
  // Cuts every record, page and block off the open files and writes the emptied headers; those
  // of an exclusive temporary or in-memory table go with its next written buffers instead.
  void EmptyFiles();
  // Writes the buffers and copies the index file to the table's ".IBK" backup.
  void BackupIndexFile();
  // Copies the backup back over the index file unless `keepCurrent`; deletes the backup (when it
  // exists) with `deleteBackup`.
  void RestoreIndexFile(bool keepCurrent, bool deleteBackup);
  // The checks of an opening cursor: all header checks of the data, index (unless recreated)
  // and BLOB files; CheckVersions only the version bytes.
  void ValidateHeaders();
  // For verification, a data file whose version byte alone is wrong passes, and so do the index
  // and BLOB files whatever their version bytes: the header checks report them.
  void CheckVersions(bool forVerification);
  // The header checks of verification and repair (data, index and, with BLOB fields, BLOB file),
  // each logging its findings; the three answers come back. Repair mends in memory; the data
  // file's 8961 (a finding it cannot mend, nothing changed) passes on.
  struct THeaderFindings {
    bool dataOk = true;
    bool indexOk = true;
    bool blobOk = true;
  };
  THeaderFindings VerifyHeaders(const TVerifyLog& log, bool verifyOnly);
  // Copies each existing table file to its backup (".DBK", ".IBK", ".BBK"), replacing older
  // backups; the buffers are written first.
  void BackupFiles();

  // --- Locks --------------------------------------------------------------------------------
  // The operations that return a flag return CheckForChanges' answer: true when buffers were
  // dropped because another process changed the files, so that the cursor reads its position
  // again. Exclusive tables and tables with read-only files take no locks.

  // Locks record `n` (1-based) for this table, retrying the session's LockRetryCount times
  // LockWaitTime apart; 10258 for n = 0 or when the lock is not had. May leave the check lock
  // held.
  bool LockRecord(uint32_t n);
  // 10242 for n = 0, a record not locked here or a refused unlock. Inside a transaction the lock
  // is kept until the transaction ends.
  void UnlockRecord(uint32_t n);
  // Every record locked here (ascending), or with `deferredOnly` those whose unlock waits for
  // the end of a transaction.
  void UnlockAllRecords(bool deferredOnly);
  // The short check lock and the table read lock: a read slot of the index and BLOB files each,
  // excluding other processes' writers (10249 when not had; 10242 when a release is refused).
  // Nothing (false) while any of the table's locks is held.
  bool CheckLock();
  void CheckUnlock();
  bool ReadLock();
  void ReadUnlock();
  // Until ReadUnlock, the check lock that a read takes on a cache miss is the table read lock,
  // kept for the rest of a run of reads begun without it: one lock for the run, not one for each
  // read that misses. An index page that misses is first copied without any lock and kept when
  // the copy is confirmed (MissesCopiedFromMapping); only an unconfirmed copy takes the lock.
  void TakeReadLockOnMiss() { readLockOnMiss_ = true; }
  // The data file's write semaphore (unless the transaction lock holds it) and the write ranges
  // of the index and BLOB files; 10249 when not had or not released. The write ranges cover
  // every read slot, so the caller gives up its check and read locks first.
  bool WriteLock();
  void WriteUnlock();
  // The data file's write semaphore for a transaction (shared tables only), 10249 as above; the
  // unlock also releases the deferred record locks.
  bool TransactionLock();
  void TransactionUnlock();
  bool CheckLockHeld() const { return checkLock_.held; }
  // Whether any table lock of this process is held: check, read, write or transaction lock.
  bool AnyTableLockHeld() const;
  // Exclusive, read-only and remote tables are never locked here.
  bool TakesNoLocks() const { return exclusive_ || readOnlyFiles_ || IsRemote(); }
  bool ReadLockHeld() const { return readLock_.held; }
  bool WriteLockHeld() const { return writeLockHeld_; }
  bool IsRecordLocked(uint32_t n) const {
    return fileLockedRecords_.GetBit(static_cast<int32_t>(n));
  }
  // Records a cursor of this process has locked, so that another cursor's lock of the same
  // record is refused.
  void MarkCursorLocked(uint32_t n);
  void ClearCursorLocked(uint32_t n);
  bool IsCursorLocked(uint32_t n) const {
    return cursorLockedRecords_.GetBit(static_cast<int32_t>(n));
  }

  // --- Buffers ------------------------------------------------------------------------------

  // Compares the stored change counters of the three files with the cached ones and drops the
  // caches of what changed; true when anything was dropped.
  bool CheckForChanges();
  // True when each file's stored change counter, read through its mapping without a system call,
  // equals the one this process last saw: no other process has finished a change since. False
  // also when a counter cannot be read so (an in-memory or encrypted table). Asked without a lock,
  // a counter a writer is storing may show a mix of its old and new bytes, which differs from the
  // old value unless the changed bytes are not stored yet: a finished change always shows.
  bool StoredCountersUnchanged();
  // After a long run of reads through the commits a table held alone deferred, makes them reach
  // the files (a checkpoint), so that the reads go on through the files' mappings.
  void CheckpointAfterManyReads();
  // Writes dirty records, pages and blocks and the changed (or forced) headers, asking the system
  // to flush each written file with `Flush` or the session's ForceBufferFlush. Inside a
  // transaction only marks the forced headers changed. Nothing for a read-only table.
  void WriteBuffers(TBufferWrite options = {});
  // WriteBuffers for the BLOB file alone: a changed BLOB's new blocks reach the file before the
  // record that points at them (a table that commits through its side file writes them with the
  // record, which makes the order moot).
  // Of `options.Force` only the BLOB header counts.
  void WriteBlobBuffers(TBufferWrite options = {});
  // Drops every cache unwritten, optionally trims them and rereads the headers.
  void DropBuffers(bool trim, bool rereadHeaders);
  // Marks the named headers changed, to be written with the table's next buffers; the table then
  // counts as holding unwritten changes.
  void MarkHeadersChanged(TTableHeaders headers);
  // Changes were kept in the buffers (MarkHeadersChanged) and not yet written or dropped.
  bool BuffersDirty() const { return buffersDirty_; }
  // Asks the system to flush every open file, unless every write is flushed already.
  void FlushOSBuffers();

  // --- Transactions (driven by TDataDirectory) ----------------------------------------------

  // Joins the directory's transaction (nothing for a read-only table): from here on nothing is
  // written to the files until CommitWrite, and a shared table holds its data write semaphore.
  void StartTransaction();
  void CommitLock();
  // CommitLock with one attempt at each write range: false, holding none of them, when another
  // session holds one.
  bool TryCommitLock();
  // Writes what the transaction changed; the table stays in the transaction.
  void CommitWrite(bool trim, bool flush);
  // Releases the commit's write locks and the deferred record locks; with `endTransaction` also
  // the transaction lock, and the table leaves the transaction.
  void CommitUnlock(bool endTransaction);
  // Leaves the transaction, dropping every change it made, and releases its locks.
  void Rollback();
  bool InTransaction() const { return inTransaction_; }

  // --- The files ----------------------------------------------------------------------------
  // Cursors reach records, pages and blocks through these; the table keeps ownership.

  TDataFile& DataFile() const { return *dataFile_; }
  TIndexFile& IndexFile() const { return *indexFile_; }
  TBlobFile& BlobFile() const { return *blobFile_; }
  // The table has BLOB fields and its BLOB file is open.
  bool HasOpenBlobFile() const;

  // The BLOB operations answer success (true) without touching the file when the table has no
  // open BLOB file.
  bool AllocBlobBlock(TTableFileCursor* cursor, TBlock*& block);
  bool GetBlobBlock(TTableFileCursor* cursor, uint32_t n, bool readAhead, uint32_t count,
                    TBlock*& block);
  void ReleaseBlobBlock(TBlock* block);
  bool DeleteBlobChain(TTableFileCursor* cursor, uint32_t& firstBlock, bool repair,
                       uint32_t blobId);
  bool FreeBlobChain(TTableFileCursor* cursor, TBlock* start, bool repair, uint32_t blobId,
                     uint32_t blockCount);

  // --- TTableFileOwner ----------------------------------------------------------------------

  const TTableFileSettings& Session() const override;
  std::string TableName() const override { return name_; }
  std::string DirectoryName() const override { return GetDirectoryName(); }
  std::optional<TKeyFieldInfo> FieldInfo(uint16_t number) const override;
  bool Encrypted() const override { return dataFile_->IsEncrypted(); }
  void MarkFilesWritten() override { filesWritten_ = true; }
  bool FilesWritten() const override { return filesWritten_; }
  void SetRecordCount(uint32_t count) override { indexFile_->SetRecordCount(count); }
  bool HoldsTransactionLock() const override { return transactionLockHeld_; }
  bool MissesCopiedFromMapping() const override;
  bool MappedCopyConfirmed() override;
  bool KeepsChangesInCache() const override;
  bool UsesInternalPrimaryIndex() const override { return indexFile_->HasInternalPrimaryIndex(); }
  // The session's last server reply.
  TReplyParams& RemoteReply() override;

  // The table belongs to a remote session: its files are never opened, and it takes no locks
  // (the server does); the cursors fill the files' headers from the server's replies.
  bool IsRemote() const;

  // Every write of the table's files goes through its side file (".JNL"), so that a killed
  // process or a full disk leaves each commit whole or absent: true for open disk tables that
  // outlive the process and can be written.
  bool CommitsThroughSideFile() const;

 private:
  // The index and BLOB read slots of the check lock or of the table read lock.
  struct TReadSlots {
    bool held = false;
    uint16_t indexSlot = 0;
    uint16_t blobSlot = 0;
  };

  std::string FilePath(std::string_view extension) const;
  void SetFileNames();
  void OpenFiles();
  void OpenDataFile();
  void OpenOrRecreateIndexFile();
  void OpenOrRecreateBlobFile();
  // Verification's check of the data header's BLOB block size against the BLOB file (repair
  // takes the size the file shows); true when nothing was found.
  bool VerifyBlobBlockSize(const TVerifyLog& log, bool verifyOnly);
  void OpenBlobFileTheMendedHeaderCounts();
  // Whether `file` opened but is too short to hold its header of `headerSize` bytes.
  static bool OpenedShorterThan(TFileHandler& file, int64_t headerSize);
  void CreateEachFile(const TTableDefinition& definition);
  void SyncNewFiles(std::initializer_list<TFileHandler*> files);
  // Moves the new data file from its passing name to `name`, the table's.
  void GiveDataFileItsName(const std::string& name);
  void AbandonCreatedFiles();
  // Steps of the last Close: buffers, locks, files.
  void CloseFiles(bool discardTemporary);
  void ReleaseAllLocks();
  // A lock refused to a table in a transaction dooms the transaction (its directory rolls it back
  // at Commit); then `code` is raised.
  [[noreturn]] void FailLock(uint16_t code) const;
  // CheckForChanges without the look at the mapped counters: the headers are read and compared
  // whole. The locks under which this process writes take it (write lock, transaction lock): a
  // commit made from a header that kept another process's commit out, because its counter came
  // to the value seen last (or was read half-written, as an open may), would write the record
  // count and page pointers over that commit's, or its records over that commit's records.
  bool TakeOverChangedHeaders();
  bool TakeReadSlots(TReadSlots& slots);
  void ForgetStoredCounters();
  void ReleaseReadSlots(TReadSlots& slots);
  // Gives back the index and BLOB write ranges; false when either was refused.
  bool ReleaseWriteRanges();
  // Sizes the record bitmaps to the physical records + 1, and at least to `n`.
  void SizeRecordBitmaps(uint32_t n);
  // Runs `write` with the files' writes gathered, then commits them through the side file; a
  // failure leaves the files as they were and drops the caches, whose changes are then lost.
  // Inside a commit that gathers already, only runs `write`.
  template <class TWrite>
  void WriteAllOrNothing(bool flush, TWrite&& write);
  // Opening a table whose side file holds a whole commit writes that commit into its files
  // before anything reads them; a partial one is discarded.
  void FinishInterruptedCommit();
  // The same for a table already open, under the write lock; true when a commit was finished.
  bool FinishCommitOfDeadWriter();
  void OpenSideFileForReaders();
  bool NoCommitUnderWay();
  TCommitJournal::TTableFiles CommittedFiles() const;
  void WriteDataBuffers(bool trim, bool forceHeader, bool flush);
  void WriteBlobFileBuffers(bool trim, bool forceHeader, bool flush);
  void CloseSideFile();
  void WriteIndexBuffers(bool trim, bool forceHeader, bool flush);
  bool FlushWanted(bool flush) const;

  TDataDirectory& directory_;
  uint16_t users_ = 0;
  uint16_t references_ = 0;
  std::string name_;
  bool open_ = false;
  bool exclusive_ = false;
  bool readOnly_ = false;
  bool readOnlyFiles_ = false;
  bool inMemory_ = false;
  bool temporary_ = false;
  std::unique_ptr<TDataFile> dataFile_;
  std::unique_ptr<TIndexFile> indexFile_;
  std::unique_ptr<TBlobFile> blobFile_;
  std::unique_ptr<TCommitJournal> journal_;
  bool indexRecreated_ = false;
  // Resized before use to the table's records, which other processes may have added.
  TRecordsBitmap fileLockedRecords_;
  TRecordsBitmap cursorLockedRecords_;
  TRecordsBitmap deferredUnlocks_;
  TReadSlots checkLock_;
  TReadSlots readLock_;
  bool readLockOnMiss_ = false;
  // The index, data and BLOB files' stored change counters, mapped.
  std::array<TStoredCounterView, 3> storedCounters_;
  // The first bytes of the side file's record, mapped: not zero while a commit is under way.
  TStoredCounterView sideFileMark_;
  bool writeLockHeld_ = false;
  bool transactionLockHeld_ = false;
  bool inTransaction_ = false;
  bool filesWritten_ = false;
  bool buffersDirty_ = false;
};

}  // namespace tuvaro::engine
