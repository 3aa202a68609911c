#include "engine/tables/data_table.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <exception>
#include <thread>

#include "engine/base/field_types.h"
#include "engine/base/path_names.h"
#include "engine/files/os_file.h"
#include "engine/storage/table_file_locks.h"
#include "engine/tables/data_directory.h"
#include "engine/tables/data_session.h"
#include "engine/tables/table_steps.h"
#include "platform/exception_log.h"
#include "platform/table_file_names.h"

namespace tuvaro::engine {

namespace {

// Bits of each record bitmap when the table is made.
constexpr int32_t kInitialBitmapBits = 8192;

std::atomic<TTableStepHook> stepHook{nullptr};

void ReachStep(TTableStep step, std::string_view table) {
  if (const TTableStepHook hook = stepHook.load(std::memory_order_relaxed)) hook(step, table);
}

// Deletes the file `name` when it exists.
void DeleteIfExists(const std::string& name, bool inMemory) {
  if (!EngineFileExists(name, inMemory)) return;
  TFileHandler file;
  file.SetInMemory(inMemory);
  file.SetFileName(name);
  file.DeleteFile();
}

}  // namespace

void SetTableStepHook(TTableStepHook hook) { stepHook.store(hook); }

TDataTable::TDataTable(TDataDirectory& directory) : directory_(directory) {
  dataFile_ = std::make_unique<TDataFile>(*this);
  indexFile_ = std::make_unique<TIndexFile>(*this);
  blobFile_ = std::make_unique<TBlobFile>(*this);
  journal_ = std::make_unique<TCommitJournal>(*this);
  fileLockedRecords_.SetSize(kInitialBitmapBits);
  cursorLockedRecords_.SetSize(kInitialBitmapBits);
  deferredUnlocks_.SetSize(kInitialBitmapBits);
}

TDataTable::~TDataTable() {
  if (!open_) return;
  try {
    Rollback();
    CloseFiles(true);
  } catch (const std::exception& error) {
    platform::LogCaughtException(error);
  }
}

const TTableFileSettings& TDataTable::Session() const { return directory_.Session(); }

std::string TDataTable::GetDirectoryName() const { return directory_.GetDirectoryName(); }

std::optional<TKeyFieldInfo> TDataTable::FieldInfo(uint16_t number) const {
  const std::optional<TFieldDescriptor> field = dataFile_->FindFieldDef(number);
  if (!field) return std::nullopt;
  return TKeyFieldInfo{.Number = field->Number,
                       .Name = field->Name,
                       .Type = field->Type,
                       .SubType = field->SubType,
                       .KeySize = FieldKeySize(field->Type, field->DataSize)};
}

// The BLOB file is opened only when the data header counts BLOB fields.
bool TDataTable::IsRemote() const { return directory_.Session().Remote(); }

TReplyParams& TDataTable::RemoteReply() { return directory_.Session().RemoteClient().Reply(); }

bool TDataTable::HasOpenBlobFile() const { return blobFile_->IsOpen(); }

// --- Lifecycle ----------------------------------------------------------------------------

std::string TDataTable::FilePath(std::string_view extension) const {
  return directory_.Directory() +
         ReplaceFileExtension(name_, platform::kDataFileExtension, extension);
}

void TDataTable::SetFileNames() {
  dataFile_->SetFileName(FilePath(platform::kDataFileExtension));
  indexFile_->SetFileName(FilePath(platform::kIndexFileExtension));
  blobFile_->SetFileName(FilePath(platform::kBlobFileExtension));
  for (TFileHandler* file :
       {static_cast<TFileHandler*>(dataFile_.get()), static_cast<TFileHandler*>(indexFile_.get()),
        static_cast<TFileHandler*>(blobFile_.get())}) {
    file->SetExclusive(exclusive_);
    file->SetInMemory(inMemory_);
    file->SetTemporary(temporary_);
  }
  journal_->SetFileName(FilePath(platform::kCommitFileExtension));
  journal_->SetExclusive(exclusive_);
  journal_->SetInMemory(inMemory_);
}

void TDataTable::Open() {
  AddUser();
  if (open_) return;
  platform::RunOrUndo([this] { OpenFiles(); }, [this] { Close(true); });
}

void TDataTable::OpenFiles() {
  open_ = true;
  indexRecreated_ = false;
  readOnly_ = false;
  readOnlyFiles_ = false;
  if (IsRemote()) return;
  SetFileNames();
  OpenDataFile();
  OpenOrRecreateIndexFile();
  if (dataFile_->GetBlobFieldCount() > 0) {
    blobFile_->SetBlockSize(dataFile_->GetBlobBlockSize());
    OpenOrRecreateBlobFile();
  }
  const bool blobOpen = blobFile_->IsOpen();
  readOnly_ =
      dataFile_->ReadOnly() || indexFile_->ReadOnly() || (blobOpen && blobFile_->ReadOnly());
  readOnlyFiles_ = dataFile_->ReadOnlyAttribute() || indexFile_->ReadOnlyAttribute() ||
                   (blobOpen && blobFile_->ReadOnlyAttribute());
  if (readOnlyFiles_) readOnly_ = true;
  checkLock_ = {};
  readLock_ = {};
  writeLockHeld_ = false;
  transactionLockHeld_ = false;
  FinishInterruptedCommit();
  OpenSideFileForReaders();
  if (exclusive_ && CommitsThroughSideFile()) journal_->PrepareForCommits();
}

// A table whose creation was cut short cannot open; the error says so, and what mends it.
// Checked before any other file is made anew beside it.
void TDataTable::OpenDataFile() {
  try {
    dataFile_->Open();
    // A sound header but for its version byte is the open's error to name, or verification's
    // finding, not a half-made table.
    if (!dataFile_->OnlyVersionDamaged()) dataFile_->CheckVersion();
  } catch (const EVDBEngineError&) {
    if (inMemory_ || !directory_.TableHalfMade(name_)) throw;
    SignalEngineError(VDB_HEADERCORRUPT,
                      {.Database = DirectoryName(),
                       .Table = TableName(),
                       .Message = "its creation was cut short; creating the table again takes its "
                                  "place"});
  }
}

bool TDataTable::CommitsThroughSideFile() const {
  return open_ && !inMemory_ && !temporary_ && !readOnly_ && !IsRemote();
}

bool TDataTable::KeepsChangesInCache() const {
  return transactionLockHeld_ || (CommitsThroughSideFile() && !journal_->Gathering());
}

TCommitJournal::TTableFiles TDataTable::CommittedFiles() const {
  return {dataFile_.get(), indexFile_.get(), HasOpenBlobFile() ? blobFile_.get() : nullptr};
}

// Another process that shares the table may be writing its own commit into the side file; the
// data file's write semaphore waits for it to end.
void TDataTable::FinishInterruptedCommit() {
  if (!CommitsThroughSideFile() || !journal_->Exists()) return;
  journal_->Open();
  if (!journal_->HoldsUnspentRecord()) return;
  const bool shared = !exclusive_;
  if (shared && !dataFile_->LockWriteSemaphore()) Fail(VDB_LOCKTIMEOUT);
  bool replayed = false;
  try {
    replayed = journal_->Replay(CommittedFiles());
  } catch (...) {
    if (shared) dataFile_->UnlockWriteSemaphore();
    throw;
  }
  if (shared && !dataFile_->UnlockWriteSemaphore()) Fail(VDB_LOCKTIMEOUT);
  if (!replayed) return;
  // The headers and descriptors read at open are older than the commit just finished.
  const bool blobOpen = blobFile_->IsOpen();
  ForgetStoredCounters();
  indexFile_->Close();
  if (blobOpen) blobFile_->Close();
  dataFile_->Close();
  dataFile_->Open();
  indexFile_->Open();
  if (blobOpen) blobFile_->Open();
}

// The readers of a shared table confirm the index pages they copy without a lock by the side
// file's mark (NoCommitUnderWay). A side file that is missing or too short for the mark is made
// under the write semaphore, so that no writer's record is overwritten; when a writer holds it,
// or the folder refuses the file, the readers look at the write range instead.
void TDataTable::OpenSideFileForReaders() {
  if (exclusive_ || !CommitsThroughSideFile() || journal_->HoldsMark()) return;
  if (!dataFile_->TryLockWriteSemaphore()) return;
  platform::LogIfItFails([this] { journal_->OpenWithMark(); });
  if (!dataFile_->UnlockWriteSemaphore()) Fail(VDB_LOCKTIMEOUT);
}

// A missing index file does not make the table unusable: it is created empty and the opening
// cursor rebuilds what it needs from the records. A file shorter than its header (cut by a crash
// while it was made or written) holds no index either and is made again the same way.
void TDataTable::OpenOrRecreateIndexFile() {
  try {
    indexFile_->Open();
    return;
  } catch (const EVDBEngineError& error) {
    if (error.ErrorCode() != VDB_OSENOENT && !OpenedShorterThan(*indexFile_, kIndexPageSize)) {
      throw;
    }
  }
  if (indexFile_->IsOpen()) indexFile_->Close();
  indexRecreated_ = true;
  indexFile_->CreateFile();
  // The primary index's definition went with the file: records are kept in the order of the
  // internal record-ID index until the table is restructured.
  indexFile_->SetInternalPrimaryIndex(true);
  indexFile_->WriteHeader(true);
  if (!inMemory_ && !temporary_) SyncNewFiles({indexFile_.get()});
  ForgetStoredCounters();
  indexFile_->Close();
  indexFile_->Open();
}

// A BLOB file shorter than its header (cut by a crash while it was made) holds no block: it is
// made again empty, and the records' references into it are the repair's to clear.
void TDataTable::OpenOrRecreateBlobFile() {
  try {
    blobFile_->Open();
    return;
  } catch (const EVDBEngineError&) {
    if (!OpenedShorterThan(*blobFile_, blob_file_format::kHeaderSize)) throw;
  }
  blobFile_->Close();
  blobFile_->CreateFile();
  blobFile_->WriteHeader(true);
  if (!inMemory_ && !temporary_) SyncNewFiles({blobFile_.get()});
  // Opened again as the table opens its files, shared unless the table is held alone.
  ForgetStoredCounters();
  blobFile_->Close();
  blobFile_->Open();
}

bool TDataTable::OpenedShorterThan(TFileHandler& file, int64_t headerSize) {
  return file.IsOpen() && file.GetSize() < headerSize;
}

void TDataTable::Close(bool discardTemporary) {
  if (!open_) return;
  RemoveUser();
  if (users_ > 0 || inTransaction_) return;
  CloseFiles(discardTemporary);
}

void TDataTable::CloseFiles(bool discardTemporary) {
  if (IsRemote()) {
    open_ = false;
    return;
  }
  if (exclusive_ && !readOnly_) {
    if (temporary_ && discardTemporary) {
      DropBuffers(true, false);
    } else {
      WriteBuffers({.Trim = true});
    }
  }
  ReleaseAllLocks();
  if (indexFile_->IsOpen()) indexFile_->Close();
  if (blobFile_->IsOpen()) blobFile_->Close();
  if (dataFile_->IsOpen()) dataFile_->Close();
  ForgetStoredCounters();
  CloseSideFile();
  indexRecreated_ = false;
  filesWritten_ = false;
  open_ = false;
}

// A shared table's side file stays: another process may be using it. An exclusive table that
// committed removes its side file, unless it holds a commit that its files still lack; one that
// committed nothing leaves the folder as it found it.
void TDataTable::CloseSideFile() {
  if (!journal_->IsOpen()) return;
  const bool remove = exclusive_ && (journal_->WroteRecord() || journal_->CreatedForCommits()) &&
                      !journal_->HoldsUnspentRecord();
  sideFileMark_.Forget();
  journal_->Close();
  if (remove) journal_->DeleteFile();
}

void TDataTable::ReleaseAllLocks() {
  TransactionUnlock();
  UnlockAllRecords(false);
  cursorLockedRecords_.ClearAll();
  // A table read lock still held by a cursor goes with the files too; its slots would otherwise
  // stay locked in the process's lock list.
  ReadUnlock();
  CheckUnlock();
  WriteUnlock();
  checkLock_ = {};
  readLock_ = {};
}

// --- Files as a whole ---------------------------------------------------------------------

void TDataTable::CreateFiles(const TTableDefinition& definition) {
  AddUser();
  open_ = true;
  indexRecreated_ = false;
  readOnly_ = false;
  readOnlyFiles_ = false;
  SetFileNames();
  try {
    CreateEachFile(definition);
  } catch (...) {
    AbandonCreatedFiles();
    throw;
  }
}

void TDataTable::CreateEachFile(const TTableDefinition& definition) {
  // A table that outlives the process is not there until its creation is whole: its data file is
  // made under a passing name (a temporary table's) and takes the table's name last, once every
  // header is on the disk. A creation cut short (a killed process, a power cut) so leaves no
  // table by the name, which is then simply created again; the passing file goes with the
  // folder's other leftovers of temporary tables. A table named as this thread names temporary
  // tables is one itself, which that clean-up removes when cut short: it is made in place.
  const bool lasting = !inMemory_ && !temporary_;
  const std::string dataName = dataFile_->FileName();
  const std::string passingName =
      lasting ? directory_.Directory() + directory_.GetTempTableName(false) : dataName;
  const bool madeAside = passingName != dataName;
  if (madeAside) {
    // The table being replaced (asked for, or a creation cut short) goes first, so that a cut
    // never leaves its data file beside the new index file.
    DeleteIfExists(dataName, false);
    dataFile_->SetFileName(passingName);
  }
  dataFile_->InitNewHeader(definition.LanguageId, definition.SortId, definition.Fields,
                           definition.BlobBlockSize, definition.Description, definition.Password,
                           definition.Encrypted, definition.UserMajorVersion,
                           definition.UserMinorVersion);
  indexFile_->CreateFile();
  indexFile_->SetPrimaryIndexDef(definition.Indexes.empty() ? TIndexDescriptor{}
                                                            : definition.Indexes.front());
  for (std::size_t i = 1; i < definition.Indexes.size(); ++i) {
    indexFile_->AddSecondaryIndexDef(definition.Indexes[i]);
  }
  if (definition.TextIndex) indexFile_->SetIndexDef(kSysTextSlot, *definition.TextIndex);
  // A table that outlives the process has the headers of its new files written at once, before
  // its data file takes the name.
  if (lasting) indexFile_->WriteHeader(true);
  if (dataFile_->GetBlobFieldCount() > 0) {
    blobFile_->SetBlockSize(dataFile_->GetBlobBlockSize());
    blobFile_->CreateFile();
    if (lasting) blobFile_->WriteHeader(true);
  }
  // A creation acknowledged must survive a power cut: a header that came back as zeros would
  // leave a table that neither opens nor can be created again.
  if (lasting) SyncNewFiles({dataFile_.get(), indexFile_.get(), blobFile_.get()});
  if (madeAside) GiveDataFileItsName(dataName);
}

// The data file is closed for the move (an open file keeps its name) and opened again under the
// table's name; the move reaches the disk before the creation is acknowledged. On failure the
// closed file, under whichever name it has, is deleted as the other new files are.
void TDataTable::GiveDataFileItsName(const std::string& name) {
  dataFile_->Close();
  platform::RunOrUndo(
      [&] {
        dataFile_->RenameFile(name);
        dataFile_->Open();
        if (!SyncFolderOf(name)) Fail(VDB_WRITEERR);
      },
      [this] {
        dataFile_->Close();
        DeleteIfExists(dataFile_->FileName(), false);
      });
}

// The headers just written to files this process made reach the disk, and so do their names.
void TDataTable::SyncNewFiles(std::initializer_list<TFileHandler*> files) {
  for (TFileHandler* file : files) {
    if (file->IsOpen()) file->Flush();
  }
  if (!SyncFolderOf(dataFile_->FileName())) Fail(VDB_WRITEERR);
}

// A half-made table must not pass for a table: the files this creation made are closed without
// writing and deleted. A file it could not create (another opener holds it) is left alone.
void TDataTable::AbandonCreatedFiles() {
  ForgetStoredCounters();
  for (TFileHandler* file :
       {static_cast<TFileHandler*>(indexFile_.get()), static_cast<TFileHandler*>(blobFile_.get()),
        static_cast<TFileHandler*>(dataFile_.get())}) {
    if (!file->IsOpen()) continue;
    try {
      file->Close();
      file->DeleteFile();
    } catch (const std::exception& error) {
      platform::LogCaughtException(error);
    }
  }
  RemoveUser();
  open_ = false;
  filesWritten_ = false;
}

void TDataTable::DeleteFiles() {
  SetFileNames();
  dataFile_->DeleteFile();
  // A table whose index file is missing still opens (the file is recreated), so it must also
  // delete without one.
  DeleteIfExists(indexFile_->FileName(), inMemory_);
  DeleteIfExists(blobFile_->FileName(), inMemory_);
  DeleteIfExists(journal_->FileName(), inMemory_);
}

void TDataTable::RenameFiles(std::string_view newName, bool toBackup) {
  SetFileNames();
  const std::string folder = HasPathPart(newName) || inMemory_ ? "" : directory_.Directory();
  const struct {
    TFileHandler* file;
    std::string_view extension;
    std::string_view backupExtension;
  } moves[] = {
      {dataFile_.get(), platform::kDataFileExtension, platform::kDataBackupExtension},
      {indexFile_.get(), platform::kIndexFileExtension, platform::kIndexBackupExtension},
      {blobFile_.get(), platform::kBlobFileExtension, platform::kBlobBackupExtension},
  };
  for (const auto& move : moves) {
    const std::string target =
        folder + ReplaceFileExtension(newName, platform::kDataFileExtension,
                                      toBackup ? move.backupExtension : move.extension);
    if (!EngineFileExists(move.file->FileName(), inMemory_)) continue;
    if (toBackup) DeleteIfExists(target, inMemory_);
    move.file->RenameFile(target);
  }
}

// The emptied headers are written at once: dropping the buffers rereads the headers, which would
// otherwise bring back the counters and roots of the records just cut off.
void TDataTable::EmptyFiles() {
  if (dataFile_->IsOpen()) dataFile_->EmptyFile();
  if (indexFile_->IsOpen()) indexFile_->EmptyFile();
  if (HasOpenBlobFile()) blobFile_->EmptyFile();
  DropBuffers(true, false);
  // Nobody else reads the files of a table held alone that does not outlive the process (a
  // query's result, emptied at every run): its emptied headers go with its next written buffers.
  if (exclusive_ && (temporary_ || inMemory_)) {
    MarkHeadersChanged(kAllHeaders);
    return;
  }
  if (dataFile_->IsOpen()) dataFile_->WriteHeader(true);
  if (indexFile_->IsOpen()) indexFile_->WriteHeader(true);
  if (HasOpenBlobFile()) blobFile_->WriteHeader(true);
}

void TDataTable::BackupIndexFile() {
  WriteBuffers();
  indexFile_->CopyToFile(FilePath(platform::kIndexBackupExtension), false, nullptr, 0);
}

void TDataTable::RestoreIndexFile(bool keepCurrent, bool deleteBackup) {
  const std::string backup = FilePath(platform::kIndexBackupExtension);
  if (!keepCurrent) indexFile_->CopyFromFile(backup, false, nullptr, 0);
  if (deleteBackup) DeleteIfExists(backup, inMemory_);
}

void TDataTable::ValidateHeaders() {
  dataFile_->ValidateHeader();
  if (!indexRecreated_) indexFile_->ValidateHeader();
  if (!HasOpenBlobFile()) return;
  if (blobFile_->BlockSizeItsBlocksShow(data_file_format::kMinBlobBlockSize) != 0) {
    Fail(VDB_HEADERCORRUPT);
  }
  blobFile_->ValidateHeader();
}

TDataTable::THeaderFindings TDataTable::VerifyHeaders(const TVerifyLog& log, bool verifyOnly) {
  THeaderFindings findings;
  findings.dataOk = dataFile_->VerifyHeader(log, verifyOnly);
  if (!verifyOnly) OpenBlobFileTheMendedHeaderCounts();
  findings.indexOk = indexFile_->VerifyHeader(log, verifyOnly);
  if (HasOpenBlobFile()) {
    findings.dataOk = VerifyBlobBlockSize(log, verifyOnly) && findings.dataOk;
    findings.blobOk = blobFile_->VerifyHeader(log, verifyOnly);
  }
  return findings;
}

// A BLOB field count damaged to 0 kept the BLOB file closed at open. Once the repair has mended
// the count, the records' BLOB fields are checked against that file, never against none (which
// would take every memo for a dangling reference); it is backed up as the others were.
void TDataTable::OpenBlobFileTheMendedHeaderCounts() {
  if (dataFile_->GetBlobFieldCount() == 0 || HasOpenBlobFile()) return;
  blobFile_->SetBlockSize(dataFile_->GetBlobBlockSize());
  OpenOrRecreateBlobFile();
  blobFile_->CopyToFile(FilePath(platform::kBlobBackupExtension), false, nullptr, 0);
}

// The block size lives in the data file's header alone; the BLOB file's length and block count
// show it again when the stored one does not lay its blocks out.
bool TDataTable::VerifyBlobBlockSize(const TVerifyLog& log, bool verifyOnly) {
  const uint16_t shown = blobFile_->BlockSizeItsBlocksShow(data_file_format::kMinBlobBlockSize);
  if (shown == 0) return true;
  std::string finding = "Invalid BLOB block size in table header";
  if (!verifyOnly) {
    finding += ", error fixed";
    dataFile_->SetBlobBlockSize(shown);
    blobFile_->SetBlockSize(shown);
  }
  if (log) log(finding);
  return false;
}

void TDataTable::BackupFiles() {
  WriteBuffers();
  dataFile_->CopyToFile(FilePath(platform::kDataBackupExtension), false, nullptr, 0);
  indexFile_->CopyToFile(FilePath(platform::kIndexBackupExtension), false, nullptr, 0);
  if (HasOpenBlobFile()) {
    blobFile_->CopyToFile(FilePath(platform::kBlobBackupExtension), false, nullptr, 0);
  }
}

// The version bytes of the index and BLOB files say nothing the rest of their headers do not:
// verification reports them and repair sets them, as it mends whatever else the header holds.
void TDataTable::CheckVersions(bool forVerification) {
  if (!forVerification || !dataFile_->OnlyVersionDamaged()) dataFile_->CheckVersion();
  if (forVerification) return;
  indexFile_->CheckVersion();
  if (HasOpenBlobFile()) blobFile_->CheckVersion();
}

// --- Record locks -------------------------------------------------------------------------

void TDataTable::SizeRecordBitmaps(uint32_t n) {
  const uint32_t records = dataFile_->IsOpen() ? dataFile_->GetPhysicalRecordCount() + 1 : 0;
  // Never smaller: a lock on a record beyond a shrunken count must still be known.
  const auto size = std::max(fileLockedRecords_.Size(), static_cast<int32_t>(std::max(records, n)));
  if (fileLockedRecords_.Size() == size) return;
  fileLockedRecords_.SetSize(size);
  cursorLockedRecords_.SetSize(size);
  deferredUnlocks_.SetSize(size);
}

bool TDataTable::LockRecord(uint32_t n) {
  if (TakesNoLocks()) return false;
  if (n == 0) Fail(VDB_RECLOCKFAILED);
  SizeRecordBitmaps(n);
  const auto bit = static_cast<int32_t>(n);
  if (transactionLockHeld_ && fileLockedRecords_.GetBit(bit)) return false;
  const TDataSession& session = directory_.Session();
  bool changed = session.StrictChangeDetection() ? false : CheckLock();
  int attempts = 0;
  while (!dataFile_->LockRecord(n)) {
    CheckUnlock();
    if (++attempts > session.LockRetryCount()) FailLock(VDB_RECLOCKFAILED);
    std::this_thread::sleep_for(std::chrono::milliseconds(session.LockWaitTime()));
    if (!changed) changed = CheckLock();
  }
  SizeRecordBitmaps(n);
  fileLockedRecords_.SetBit(bit);
  deferredUnlocks_.ClearBit(bit);
  return changed;
}

void TDataTable::UnlockRecord(uint32_t n) {
  if (TakesNoLocks()) return;
  if (n == 0) Fail(VDB_UNLOCKFAILED);
  SizeRecordBitmaps(n);
  const auto bit = static_cast<int32_t>(n);
  if (transactionLockHeld_) {
    deferredUnlocks_.SetBit(bit);
    return;
  }
  if (!fileLockedRecords_.GetBit(bit) || !dataFile_->UnlockRecord(n)) Fail(VDB_UNLOCKFAILED);
  fileLockedRecords_.ClearBit(bit);
}

void TDataTable::UnlockAllRecords(bool deferredOnly) {
  int32_t record = 0;
  int32_t position = 0;
  while (fileLockedRecords_.FindNext(record, 1, position)) {
    if (!deferredOnly || deferredUnlocks_.GetBit(record)) {
      UnlockRecord(static_cast<uint32_t>(record));
    }
  }
}

void TDataTable::MarkCursorLocked(uint32_t n) {
  SizeRecordBitmaps(n);
  cursorLockedRecords_.SetBit(static_cast<int32_t>(n));
}

void TDataTable::ClearCursorLocked(uint32_t n) {
  cursorLockedRecords_.ClearBit(static_cast<int32_t>(n));
}

// --- Table locks --------------------------------------------------------------------------

bool TDataTable::AnyTableLockHeld() const {
  return readLock_.held || checkLock_.held || writeLockHeld_ || transactionLockHeld_;
}

// Files opened read-only may be written by another opener, and a remote table's are not here:
// those are read as ever.
bool TDataTable::MissesCopiedFromMapping() const {
  return readLockOnMiss_ && !readOnlyFiles_ && !IsRemote() && !exclusive_ && !AnyTableLockHeld();
}

// A writer that overwrote bytes during the copy is at work still, or has stored its moved
// counters: the look for a commit under way comes first, so that a writer gone between the two
// looks shows in the counters.
bool TDataTable::MappedCopyConfirmed() {
  // The copy's loads must not pass the looks that vouch for it.
  std::atomic_thread_fence(std::memory_order_acquire);
  return NoCommitUnderWay() && StoredCountersUnchanged();
}

// A commit sets the side file's mark before it overwrites a table file and clears it once it has
// stored its moved counters; every change a writer makes to a shared table's files is such a
// commit. Where the mark cannot be read, the write range, held by any writer at work, tells.
bool TDataTable::NoCommitUnderWay() {
  uint32_t mark = 0;
  if (journal_->IsOpen() && sideFileMark_.Read(*journal_, mark)) return mark == 0;
  return !WriteRangeHeld(*indexFile_);
}

bool TDataTable::TakeReadSlots(TReadSlots& slots) {
  if (AnyTableLockHeld() || TakesNoLocks()) return false;
  if (!indexFile_->LockRead(slots.indexSlot)) Fail(VDB_LOCKTIMEOUT);
  slots.blobSlot = 0;
  if (HasOpenBlobFile() && !blobFile_->LockRead(slots.blobSlot)) {
    // The index slot alone would keep other processes' writers out for good.
    indexFile_->UnlockRead(slots.indexSlot);
    Fail(VDB_LOCKTIMEOUT);
  }
  slots.held = true;
  return CheckForChanges();
}

void TDataTable::ReleaseReadSlots(TReadSlots& slots) {
  if (!slots.held) return;
  slots.held = false;
  const bool blobReleased = slots.blobSlot == 0 || blobFile_->UnlockRead(slots.blobSlot);
  const bool indexReleased = indexFile_->UnlockRead(slots.indexSlot);
  slots.blobSlot = 0;
  slots.indexSlot = 0;
  if (!blobReleased || !indexReleased) Fail(VDB_UNLOCKFAILED);
}

void TDataTable::FailLock(uint16_t code) const {
  if (inTransaction_) directory_.NoteTransactionLostLock();
  Fail(code);
}

bool TDataTable::CheckLock() { return TakeReadSlots(readLockOnMiss_ ? readLock_ : checkLock_); }
void TDataTable::CheckUnlock() { ReleaseReadSlots(checkLock_); }
bool TDataTable::ReadLock() { return TakeReadSlots(readLock_); }
void TDataTable::ReadUnlock() {
  readLockOnMiss_ = false;
  ReleaseReadSlots(readLock_);
}

bool TDataTable::WriteLock() {
  if (writeLockHeld_ || TakesNoLocks()) return false;
  const bool takeSemaphore = !transactionLockHeld_;
  if (takeSemaphore && !dataFile_->LockWriteSemaphore()) FailLock(VDB_LOCKTIMEOUT);
  const bool indexLocked = indexFile_->LockWrite();
  const bool blobLocked = indexLocked && (!HasOpenBlobFile() || blobFile_->LockWrite());
  if (!blobLocked) {
    // What was had is given back, so that a refused write lock blocks nobody.
    if (indexLocked) indexFile_->UnlockWrite();
    if (takeSemaphore) dataFile_->UnlockWriteSemaphore();
    FailLock(VDB_LOCKTIMEOUT);
  }
  writeLockHeld_ = true;
  const bool finished = !transactionLockHeld_ && FinishCommitOfDeadWriter();
  if (inTransaction_) return false;
  return TakeOverChangedHeaders() || finished;
}

// Another process that shares the table died in the middle of a commit and left its whole record
// in the side file: now that this process holds the write lock, the commit is finished before
// anything is read or written, and every cache read since its death goes.
bool TDataTable::FinishCommitOfDeadWriter() {
  if (exclusive_ || !CommitsThroughSideFile()) return false;
  if (!journal_->IsOpen()) {
    if (!journal_->Exists()) return false;
    journal_->Open();
  }
  if (!journal_->HoldsUnspentRecord() || !journal_->Replay(CommittedFiles())) return false;
  DropBuffers(false, true);
  return true;
}

void TDataTable::WriteUnlock() {
  if (!writeLockHeld_) return;
  writeLockHeld_ = false;
  // Every lock goes back before a failure is raised, so one refused unlock leaves nothing held.
  const bool rangesReleased = ReleaseWriteRanges();
  const bool semaphoreReleased = transactionLockHeld_ || dataFile_->UnlockWriteSemaphore();
  if (!rangesReleased || !semaphoreReleased) Fail(VDB_LOCKTIMEOUT);
}

bool TDataTable::ReleaseWriteRanges() {
  const bool blobReleased = !HasOpenBlobFile() || blobFile_->UnlockWrite();
  const bool indexReleased = indexFile_->UnlockWrite();
  return blobReleased && indexReleased;
}

bool TDataTable::TransactionLock() {
  if (transactionLockHeld_ || readOnlyFiles_) return false;
  // A check lock left from the last read would keep the writer that holds the semaphore from
  // its write lock while this process waits for the semaphore: both would wait for good.
  CheckUnlock();
  if (!exclusive_ && !dataFile_->LockWriteSemaphore()) FailLock(VDB_LOCKTIMEOUT);
  transactionLockHeld_ = true;
  if (exclusive_) return false;
  const bool finished = FinishCommitOfDeadWriter();
  ReachStep(TTableStep::HeadersToCompare, name_);
  return TakeOverChangedHeaders() || finished;
}

void TDataTable::TransactionUnlock() {
  if (!transactionLockHeld_) return;
  transactionLockHeld_ = false;
  if (!exclusive_ && !dataFile_->UnlockWriteSemaphore()) Fail(VDB_LOCKTIMEOUT);
  if (!exclusive_) UnlockAllRecords(true);
}

// --- Buffers ------------------------------------------------------------------------------

bool TDataTable::CheckForChanges() {
  if (StoredCountersUnchanged()) return false;
  return TakeOverChangedHeaders();
}

bool TDataTable::TakeOverChangedHeaders() {
  if (indexFile_->CheckHeaderChanged()) {
    indexFile_->ClearPageCache(false);
    dataFile_->ReadHeader();
  } else if (!dataFile_->CheckHeaderChanged()) {
    if (!HasOpenBlobFile() || !blobFile_->CheckHeaderChanged()) return false;
    blobFile_->ClearBlockCache();
    return true;
  }
  dataFile_->ClearRecordCache();
  if (HasOpenBlobFile() && blobFile_->CheckHeaderChanged()) blobFile_->ClearBlockCache();
  return true;
}

// The usual answer of a shared table's check, nothing changed, read from the counters' mapped
// pages without a system call; false when any counter moved or cannot be read so (an encrypted
// table scrambles its index and BLOB counters), and the headers are then read.
bool TDataTable::StoredCountersUnchanged() {
  if (Encrypted()) return false;
  const auto same = [](TStoredCounterView& view, const TFileHandler& file, uint32_t cached) {
    uint32_t stored = 0;
    return view.Read(file, stored) && stored == cached;
  };
  return same(storedCounters_[0], *indexFile_, indexFile_->StoredChangeCount()) &&
         same(storedCounters_[1], *dataFile_, dataFile_->StoredChangeCount()) &&
         (!HasOpenBlobFile() ||
          same(storedCounters_[2], *blobFile_, blobFile_->StoredChangeCount()));
}

void TDataTable::ForgetStoredCounters() {
  for (TStoredCounterView& view : storedCounters_) view.Forget();
}

void TDataTable::CheckpointAfterManyReads() {
  if (CommitsThroughSideFile() && journal_->ReadsPiledUp()) journal_->Checkpoint();
}

bool TDataTable::FlushWanted(bool flush) const { return flush || Session().ForceBufferFlush(); }

template <class TWrite>
void TDataTable::WriteAllOrNothing(bool flush, TWrite&& write) {
  if (!CommitsThroughSideFile() || journal_->Gathering()) return write();
  journal_->Begin(CommittedFiles());
  try {
    write();
    journal_->Commit(FlushWanted(flush));
  } catch (...) {
    journal_->Abandon();
    // The caches counted their changes as written; the files hold none of them.
    platform::LogIfItFails([this] { DropBuffers(false, true); });
    throw;
  }
}

void TDataTable::WriteBuffers(TBufferWrite options) {
  if (readOnly_) return;
  if (inTransaction_) {
    MarkHeadersChanged(options.Force);
    return;
  }
  const auto [trim, force, flush] = options;
  WriteAllOrNothing(flush, [&] {
    if (dataFile_->IsOpen()) WriteDataBuffers(trim, force.Data, flush);
    if (indexFile_->IsOpen()) WriteIndexBuffers(trim, force.Index, flush);
    if (HasOpenBlobFile()) WriteBlobFileBuffers(trim, force.Blob, flush);
  });
  buffersDirty_ = false;
}

void TDataTable::MarkHeadersChanged(TTableHeaders headers) {
  if (headers.Data && dataFile_->IsOpen()) dataFile_->MarkHeaderChanged();
  if (headers.Index && indexFile_->IsOpen()) indexFile_->MarkHeaderChanged();
  if (headers.Blob && HasOpenBlobFile()) blobFile_->MarkHeaderChanged();
  buffersDirty_ = true;
}

void TDataTable::WriteDataBuffers(bool trim, bool forceHeader, bool flush) {
  bool wrote = dataFile_->WriteDirtyRecords();
  wrote = dataFile_->WriteHeader(forceHeader) || wrote;
  wrote = dataFile_->WriteFieldDefs() || wrote;
  if (wrote && FlushWanted(flush)) dataFile_->Flush();
  if (trim) dataFile_->TrimRecordCache();
}

void TDataTable::WriteIndexBuffers(bool trim, bool forceHeader, bool flush) {
  bool wrote = indexFile_->WriteDirtyPages(false);
  wrote = indexFile_->WriteHeader(forceHeader) || wrote;
  if (wrote && FlushWanted(flush)) indexFile_->Flush();
  if (trim) indexFile_->TrimPageCache();
}

void TDataTable::WriteBlobBuffers(TBufferWrite options) {
  WriteAllOrNothing(options.Flush,
                    [&] { WriteBlobFileBuffers(options.Trim, options.Force.Blob, options.Flush); });
}

void TDataTable::WriteBlobFileBuffers(bool trim, bool forceHeader, bool flush) {
  bool wrote = blobFile_->WriteDirtyBlocks();
  wrote = blobFile_->WriteHeader(forceHeader) || wrote;
  if (wrote && FlushWanted(flush)) blobFile_->Flush();
  if (trim) blobFile_->TrimBlockCache();
}

void TDataTable::DropBuffers(bool trim, bool rereadHeaders) {
  buffersDirty_ = false;
  if (dataFile_->IsOpen()) {
    dataFile_->ClearRecordCache();
    if (trim) dataFile_->TrimRecordCache();
    if (rereadHeaders) dataFile_->ReadHeader();
  }
  if (indexFile_->IsOpen()) {
    indexFile_->ClearPageCache(false);
    if (trim) indexFile_->TrimPageCache();
    if (rereadHeaders) indexFile_->ReadHeader();
  }
  if (HasOpenBlobFile()) {
    blobFile_->ClearBlockCache();
    if (trim) blobFile_->TrimBlockCache();
    if (rereadHeaders) blobFile_->ReadHeader();
  }
}

void TDataTable::FlushOSBuffers() {
  if (readOnly_ || Session().ForceBufferFlush()) return;
  if (dataFile_->IsOpen()) dataFile_->Flush();
  if (indexFile_->IsOpen()) indexFile_->Flush();
  if (HasOpenBlobFile()) blobFile_->Flush();
}

// --- Transactions -------------------------------------------------------------------------

void TDataTable::StartTransaction() {
  if (readOnly_ || inTransaction_) return;
  if (exclusive_) WriteBuffers();
  indexFile_->WriteDirtyPages(true);
  inTransaction_ = true;
  transactionLockHeld_ = false;
  // A table without its transaction lock cannot keep other writers out; it stays outside. The
  // lock may have been had before the change check failed; it goes back, or no other process
  // could write the table until it closes.
  platform::RunOrUndo([this] { TransactionLock(); },
                      [this] {
                        inTransaction_ = false;
                        TransactionUnlock();
                      });
}

void TDataTable::CommitLock() {
  if (readOnly_ || !inTransaction_) return;
  WriteLock();
}

bool TDataTable::TryCommitLock() {
  if (readOnly_ || !inTransaction_ || writeLockHeld_ || TakesNoLocks()) return true;
  if (!transactionLockHeld_) {
    CommitLock();
    return true;
  }
  const bool indexLocked = indexFile_->LockWrite(false);
  const bool blobLocked = indexLocked && (!HasOpenBlobFile() || blobFile_->LockWrite(false));
  if (!blobLocked) {
    if (indexLocked && !indexFile_->UnlockWrite()) Fail(VDB_LOCKTIMEOUT);
    return false;
  }
  writeLockHeld_ = true;
  return true;
}

void TDataTable::CommitWrite(bool trim, bool flush) {
  if (readOnly_ || !inTransaction_) return;
  inTransaction_ = false;
  try {
    WriteBuffers({.Trim = trim, .Flush = flush});
    indexFile_->WriteDirtyPages(true);
    ReachStep(TTableStep::CommitWritten, name_);
  } catch (...) {
    inTransaction_ = true;
    throw;
  }
  inTransaction_ = true;
}

void TDataTable::CommitUnlock(bool endTransaction) {
  if (readOnly_ || !inTransaction_) return;
  if (endTransaction) {
    // The transaction lock goes back even when the write unlock is refused.
    try {
      WriteUnlock();
    } catch (...) {
      TransactionUnlock();
      inTransaction_ = false;
      throw;
    }
    TransactionUnlock();
    inTransaction_ = false;
    return;
  }
  // The deferred unlocks become real ones while the transaction flags are down.
  const bool lockHeld = transactionLockHeld_;
  transactionLockHeld_ = false;
  inTransaction_ = false;
  try {
    UnlockAllRecords(true);
  } catch (...) {
    transactionLockHeld_ = lockHeld;
    inTransaction_ = true;
    throw;
  }
  transactionLockHeld_ = lockHeld;
  inTransaction_ = true;
  WriteUnlock();
}

void TDataTable::Rollback() {
  if (readOnly_ || !inTransaction_) return;
  inTransaction_ = false;
  // The transaction lock goes back even when the headers cannot be reread: the table has left
  // the transaction, so nothing else would release it before the files close, and other
  // processes could not write the table until then.
  std::exception_ptr dropFailure;
  try {
    DropBuffers(true, true);
    indexFile_->ClearPageCache(false);
  } catch (...) {
    dropFailure = std::current_exception();
  }
  TransactionUnlock();
  if (dropFailure) std::rethrow_exception(dropFailure);
}

// --- BLOB forwarders ----------------------------------------------------------------------

bool TDataTable::AllocBlobBlock(TTableFileCursor* cursor, TBlock*& block) {
  return !HasOpenBlobFile() || blobFile_->AllocBlock(cursor, block);
}

bool TDataTable::GetBlobBlock(TTableFileCursor* cursor, uint32_t n, bool readAhead, uint32_t count,
                              TBlock*& block) {
  return !HasOpenBlobFile() || blobFile_->GetBlock(cursor, n, readAhead, count, block);
}

void TDataTable::ReleaseBlobBlock(TBlock* block) {
  if (HasOpenBlobFile()) blobFile_->ReleaseBlock(block);
}

bool TDataTable::DeleteBlobChain(TTableFileCursor* cursor, uint32_t& firstBlock, bool repair,
                                 uint32_t blobId) {
  return !HasOpenBlobFile() || blobFile_->DeleteBlobChain(cursor, firstBlock, repair, blobId);
}

bool TDataTable::FreeBlobChain(TTableFileCursor* cursor, TBlock* start, bool repair,
                               uint32_t blobId, uint32_t blockCount) {
  return !HasOpenBlobFile() || blobFile_->FreeBlockChain(cursor, start, repair, blobId, blockCount);
}

}  // namespace tuvaro::engine
