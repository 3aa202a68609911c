// Record editing: appending, changing and deleting records with their keys, and the record
// locks of the edit protocol. Every change runs under the table's write lock and tests every
// key before its first change, so that a key violation leaves the table as it was.

#include <array>
#include <cstring>
#include <span>
#include <vector>

#include "engine/base/little_endian.h"
#include "engine/base/release_guard.h"
#include "engine/base/sortable_keys.h"
#include "engine/cursors/borrowed_record.h"
#include "engine/cursors/data_cursor.h"
#include "engine/storage/data_file.h"
#include "engine/storage/index_file.h"
#include "engine/tables/data_directory.h"
#include "engine/tables/data_session.h"
#include "engine/tables/data_table.h"

namespace tuvaro::engine {
namespace {

constexpr uint8_t kStatusInUse = 0;
constexpr uint8_t kStatusDeleted = 1;
constexpr uint8_t kPessimistic = 0;

// A key as the change paths build it, on the stack: they run once per record. Record ID keys
// (BuildRecordIDKey) fill theirs whole; others start zeroed.
using TKeyBuffer = std::array<uint8_t, kMaxKeySize>;

}  // namespace

using data_file_format::RecordIdOf;

void TDataCursor::BuildRecordIDKey(uint8_t status, uint32_t recordId, uint8_t* key) {
  key[0] = status;
  EncodeIntegerKey(static_cast<int32_t>(recordId), key + 1);
}

// --- Keys of a record --------------------------------------------------------------------

uint8_t TDataCursor::FirstKeyedIndex() const { return Index().HasInternalPrimaryIndex() ? 1 : 0; }

void TDataCursor::TestUniqueKeys(const uint8_t* image, const uint8_t* old) {
  if (!TestsKeys()) return;
  TKeyBuffer key{};
  TKeyBuffer oldKey{};
  for (uint8_t slot = FirstKeyedIndex(); slot <= GetIndexCount(); ++slot) {
    // Only a unique index needs its key layout here; the others are loaded once, for the insert
    // (a key size too large for any layout still fails here, before anything changed).
    const TIndexDescriptor descriptor = Index().GetIndexDef(slot);
    if (!descriptor.Unique() && descriptor.KeySize() <= kMaxKeySize) continue;
    LoadKeyLayout(slot, descriptor);
    BuildKey(image, key.data());
    if (old != nullptr) {
      BuildKey(old, oldKey.data());
      if (std::memcmp(key.data(), oldKey.data(), keySize_) == 0) continue;
    }
    if (UniqueKeyFound(key.data())) RaiseKeyViolation();
  }
  if (!autoIncSuppressed_) return;
  // A record ID given by the caller must not be taken yet.
  const uint32_t id = RecordIdOf(image);
  if (old != nullptr && id == RecordIdOf(old)) return;
  SelectIndex(kSysDeletedSlot);
  BuildRecordIDKey(kStatusInUse, id, key.data());
  if (UniqueKeyFound(key.data())) RaiseKeyViolation();
}

void TDataCursor::InsertRecordKeys(const uint8_t* image, uint32_t n) {
  TKeyBuffer key{};
  for (uint8_t slot = FirstKeyedIndex(); slot <= GetIndexCount(); ++slot) {
    SelectIndex(slot);
    BuildKey(image, key.data());
    InsertKey(key.data(), n);
  }
}

bool TDataCursor::ModifyRecordKeys(const uint8_t* old, const uint8_t* image, uint32_t n) {
  TKeyBuffer oldKey{};
  TKeyBuffer key{};
  bool changed = false;
  for (uint8_t slot = FirstKeyedIndex(); slot <= GetIndexCount(); ++slot) {
    SelectIndex(slot);
    BuildKey(old, oldKey.data());
    BuildKey(image, key.data());
    if (std::memcmp(oldKey.data(), key.data(), keySize_) == 0) continue;
    ModifyKey(oldKey.data(), key.data(), n);
    changed = true;
  }
  if (autoIncSuppressed_ && RecordIdOf(old) != RecordIdOf(image)) {
    SelectIndex(kSysDeletedSlot);
    BuildRecordIDKey(kStatusInUse, RecordIdOf(old), oldKey.data());
    BuildRecordIDKey(kStatusInUse, RecordIdOf(image), key.data());
    ModifyKey(oldKey.data(), key.data(), n);
    changed = true;
  }
  return changed;
}

void TDataCursor::RemoveRecordKeys(const uint8_t* image) {
  TKeyBuffer key{};
  for (uint8_t slot = FirstKeyedIndex(); slot <= GetIndexCount(); ++slot) {
    SelectIndex(slot);
    BuildKey(image, key.data());
    RemoveKey(key.data());
  }
}

// --- The frame of a change ---------------------------------------------------------------

void TDataCursor::RequireCurrentRecord() const {
  if (physicalRecord_ == 0 || GetRecordCount() == 0) FailWithNames(VDB_NOCURRREC);
}

// Outside a transaction the table's files hold exactly the changes made before this one (they
// are written at the end of each change); dropping the buffers and rereading the headers brings
// the table back to them. A table that keeps its buffers, or a transaction, has no such state to
// return to.
void TDataCursor::AbandonFailedChange() {
  if (!ChangesWriteThrough()) return;
  try {
    table_->DropBuffers(false, true);
    RememberCounters();
    RefreshView();
    // The record the cursor stood on is read again as stored; a slot the change added is gone.
    if (physicalRecord_ > GetPhysicalRecordCount()) {
      SetNoCurrentRecord();
    } else {
      LoadCurrentRecord(true);
    }
  } catch (const std::exception& error) {
    platform::LogCaughtException(error);
  }
}

void TDataCursor::FinishChange(uint8_t previousIndex, uint32_t lockedRecord, bool reposition,
                               bool failing) {
  const auto step = [failing](auto&& action) {
    if (!failing) {
      action();
      return;
    }
    try {
      action();
    } catch (const std::exception& error) {
      platform::LogCaughtException(error);
    }
  };
  // The write lock goes back whatever else fails.
  const TReleaseGuard writeUnlock([this] { WriteUnlockTable(); });
  // A change that went through selected the cursor's index again before its view was updated.
  if (failing || ActiveIndex != previousIndex) step([&] { SelectIndex(previousIndex); });
  if (reposition) step([&] { Resynchronize(); });
  if (lockedRecord != 0) step([&] { UnlockRecord(lockedRecord); });
}

// A commit through the side file is all or nothing: the chains the change replaced are freed in
// the record's own commit, which leaves either the old record with its chains or the new one
// without them. Other tables free them only once the record that no longer points at them is
// written.
void TDataCursor::CommitChange(bool indexHeader, bool blobWritten, TReplacedBlobChains& replaced) {
  if (!table_->CommitsThroughSideFile()) {
    FlushBuffers({.Headers = {.Data = true, .Index = indexHeader, .Blob = blobWritten}});
    FreeReplacedBlobs(replaced);
    return;
  }
  FreeReplacedChains(replaced);
  FlushBuffers({.Headers = {.Data = true, .Index = indexHeader, .Blob = blobWritten}});
}

// --- Appending ---------------------------------------------------------------------------

void TDataCursor::AppendRecord(uint8_t* image, bool reposition) {
  RequireWritable();
  ValidateRecord(image);
  if (remote_) return AppendRecordRemote(image, reposition);
  WriteLockTable();
  const uint8_t previousIndex = ActiveIndex;
  uint32_t n = 0;
  uint32_t locked = 0;
  bool changing = false;
  TReplacedBlobChains replaced;
  const bool followed = FixedFieldsFollowChange();
  try {
    n = Data().GetFreeRecordHead();
    LockRecord(n);
    locked = table_->IsCursorLocked(n) ? n : 0;
    if (!autoIncSuppressed_) {
      StoreUInt32(image + data_file_format::kRecordId, Data().GetLastAutoIncValue() + 1);
    }
    TestUniqueKeys(image, nullptr);
    changing = true;
    InsertRecordKeys(image, n);
    const bool blobWritten = StoreNewRecord(image, n, replaced);
    CommitChange(true, blobWritten, replaced);
    KeepFixedFieldsOf(n, followed);
    SelectIndex(previousIndex);  // the range and the view belong to the cursor's index
    ViewRecordAdded(n);
  } catch (...) {
    if (changing) AbandonFailedChange();
    FinishChange(previousIndex, locked, reposition, true);
    throw;
  }
  FinishChange(previousIndex, locked, reposition, false);
}

void TDataCursor::AppendRecords(std::span<uint8_t* const> images) {
  // A table that writes every change through commits each record on its own.
  if (remote_ || !exclusive_ || ChangesWriteThrough() || Data().GetBlobFieldCount() != 0) {
    for (uint8_t* image : images) AppendRecord(image, false);
    return;
  }
  RequireWritable();
  WriteLockTable();
  const uint8_t previousIndex = ActiveIndex;
  std::vector<uint32_t> stored;
  stored.reserve(images.size());
  TReplacedBlobChains replaced;
  // One commit for the records stored, then the view takes them in under the cursor's own index.
  const auto settle = [&] {
    CommitChange(true, false, replaced);
    SelectIndex(previousIndex);
    for (const uint32_t n : stored) ViewRecordAdded(n);
  };
  bool storing = true;
  try {
    for (uint8_t* image : images) {
      ValidateRecord(image);
      const uint32_t n = Data().GetFreeRecordHead();
      if (!autoIncSuppressed_) {
        StoreUInt32(image + data_file_format::kRecordId, Data().GetLastAutoIncValue() + 1);
      }
      TestUniqueKeys(image, nullptr);
      InsertRecordKeys(image, n);
      StoreNewRecord(image, n, replaced);
      stored.push_back(n);
    }
    storing = false;
    settle();
  } catch (...) {
    if (storing) {
      try {
        settle();
      } catch (const std::exception& error) {
        platform::LogCaughtException(error);
      }
    }
    FinishChange(previousIndex, 0, false, true);
    throw;
  }
  FinishChange(previousIndex, 0, false, false);
}

bool TDataCursor::StoreNewRecord(uint8_t* image, uint32_t n, TReplacedBlobChains& replaced) {
  const uint32_t id = RecordIdOf(image);
  const bool reused = n != Data().GetPhysicalRecordCount() + 1;
  TRecord* slot = nullptr;
  while (!Data().AllocRecordSlot(this, slot)) {
  }
  TBorrowedRecord record(Data(), slot);
  TKeyBuffer key;
  TKeyBuffer oldKey;
  // The deleted-records index has one fixed layout: a run of appends to a table without other
  // indexes keeps it loaded.
  if (ActiveIndex != kSysDeletedSlot) SelectIndex(kSysDeletedSlot);
  BuildRecordIDKey(kStatusInUse, id, key.data());
  if (reused) {
    BuildRecordIDKey(kStatusDeleted, record->GetRecordID(), oldKey.data());
    ModifyKey(oldKey.data(), key.data(), n);
  } else {
    InsertKey(key.data(), n);
  }
  record->ClearBeforeFieldData(!autoIncSuppressed_);
  if (autoIncSuppressed_ && id > Data().GetLastAutoIncValue()) Data().SetLastAutoIncValue(id);
  record->SetFieldData(image);
  record->SetRecordID(id);
  Index().IncRecordCount();
  AddRecordTextWords(record->GetBuffer());
  const bool blobWritten = StoreRecordBlobs(record->GetBuffer(), replaced);
  currentRecord_->Assign(*record);
  ComputeFieldExpressions(currentRecord_->GetBuffer());
  physicalRecord_ = n;
  return blobWritten;
}

bool TDataCursor::StoreRecordBlobs(uint8_t* record, TReplacedBlobChains& replaced) {
  if (Data().GetBlobFieldCount() == 0) return false;
  StampModifiedBlobs(record);
  const bool written = SaveRecordBlobs(replaced);
  ReopenBlobs(record);
  // Every BLOB open here belongs to the record just stored, the caller's as well as the
  // engine's: a handle kept past its post would count against the cursor's limit forever.
  FreeAllBlobs(true);
  return written;
}

// --- Changing ----------------------------------------------------------------------------

void TDataCursor::ModifyRecord(uint8_t* image, bool unlock, bool reposition) {
  RequireWritable();
  ValidateRecord(image);
  if (remote_) return ModifyRecordRemote(image, unlock, reposition);
  const bool pessimistic = directory_.Session().LockProtocol() == kPessimistic;
  // Under optimistic locking the record as read is compared with the stored one; a table open
  // exclusively cannot have been changed by anyone else.
  const bool checkAsRead = !pessimistic && !exclusive_;
  std::vector<uint8_t> asRead;
  if (checkAsRead) {
    asRead.assign(currentRecord_->GetBuffer(), currentRecord_->GetBuffer() + recordSize_);
  }
  WriteLockTable();
  const uint8_t previousIndex = ActiveIndex;
  uint32_t locked = 0;
  bool changing = false;
  TReplacedBlobChains replaced;
  const bool followed = FixedFieldsFollowChange();
  try {
    RequireCurrentRecord();
    const uint32_t n = physicalRecord_;
    if (checkAsRead) {
      if (postConflict_ || !currentRecord_->SameData(asRead.data())) {
        postConflict_ = true;
        FailWithNames(VDB_KEYORRECDELETED);
      }
      LockRecord(n);
      locked = table_->IsCursorLocked(n) ? n : 0;
    }
    const uint8_t* current = currentRecord_->GetBuffer();
    if (!autoIncSuppressed_) {
      StoreUInt32(image + data_file_format::kRecordId, RecordIdOf(current));
    } else if (RecordIdOf(image) > Data().GetLastAutoIncValue()) {
      Data().SetLastAutoIncValue(RecordIdOf(image));
    }
    TestUniqueKeys(image, current);
    changing = true;
    bool indexChanged = ModifyRecordKeys(current, image, n);
    indexChanged = UpdateRecordTextWords(current, image) || indexChanged;
    currentRecord_->SetFieldData(image);
    currentRecord_->SetRecordID(RecordIdOf(image));
    const bool blobWritten = StoreRecordBlobs(currentRecord_->GetBuffer(), replaced);
    {
      TRecord* slot = nullptr;
      while (!Data().GetRecord(this, n, kNoReadAhead, slot)) {
      }
      TBorrowedRecord record(Data(), slot);
      record->SetFieldData(currentRecord_->GetBuffer());
      record->SetRecordID(RecordIdOf(image));
    }
    CommitChange(indexChanged, blobWritten, replaced);
    KeepFixedFieldsOf(n, followed);
    // Under pessimistic locking the record stays locked unless the caller ends the edit here;
    // under optimistic locking it was locked for this change only.
    if (unlock && pessimistic && table_->IsCursorLocked(n) && lastLockedRecord_ == n) {
      locked = n;
    }
    SelectIndex(previousIndex);  // the range and the view belong to the cursor's index
    ViewRecordAdded(n);
  } catch (...) {
    if (changing) AbandonFailedChange();
    FinishChange(previousIndex, locked, reposition, true);
    throw;
  }
  FinishChange(previousIndex, locked, reposition, false);
}

void TDataCursor::CancelRecord() {
  if (remote_ && Client().ServerVersionAtLeast(kServerVersion309)) return CancelRecordRemote();
  if (directory_.Session().LockProtocol() != kPessimistic) {
    postConflict_ = false;
    return;
  }
  // Only a lock this cursor took for the edit is given back; a cancelled insert holds none.
  if (physicalRecord_ != 0 && lastLockedRecord_ == physicalRecord_ &&
      table_->IsCursorLocked(physicalRecord_)) {
    UnlockRecord(physicalRecord_);
  }
}

// --- Deleting ----------------------------------------------------------------------------

void TDataCursor::DeleteRecord(const uint8_t* image, bool reposition) {
  RequireWritable();
  if (remote_) return DeleteRecordRemote(image, reposition);
  WriteLockTable();
  const uint8_t previousIndex = ActiveIndex;
  uint32_t locked = 0;
  bool changing = false;
  TReplacedBlobChains replaced;
  const bool followed = FixedFieldsFollowChange();
  try {
    RequireCurrentRecord();
    const uint32_t n = physicalRecord_;
    if (!table_->IsCursorLocked(n)) {
      if (!exclusive_ && !currentRecord_->SameData(image)) FailWithNames(VDB_KEYORRECDELETED);
      LockRecord(n);
    } else if (lastLockedRecord_ != n) {
      FailWithNames(VDB_RECLOCKFAILED);
    } else {
      // The record this cursor has in edit: its open BLOBs go with it.
      FreeAllBlobs(true);
    }
    locked = table_->IsCursorLocked(n) ? n : 0;
    uint8_t* current = currentRecord_->GetBuffer();
    changing = true;
    RemoveRecordKeys(current);
    TKeyBuffer oldKey;
    TKeyBuffer key;
    SelectIndex(kSysDeletedSlot);
    BuildRecordIDKey(kStatusInUse, RecordIdOf(current), oldKey.data());
    BuildRecordIDKey(kStatusDeleted, RecordIdOf(current), key.data());
    ModifyKey(oldKey.data(), key.data(), n);
    Index().DecRecordCount();
    const bool hasBlobs = Data().GetBlobFieldCount() > 0;
    if (hasBlobs) EmptyRecordBlobs(current);
    RemoveRecordTextWords(current);
    const bool blobWritten = hasBlobs && StoreRecordBlobs(current, replaced);
    {
      TRecord* slot = nullptr;
      while (!Data().GetRecord(this, n, kNoReadAhead, slot)) {
      }
      TBorrowedRecord record(Data(), slot);
      record->SetFieldData(current);
      Data().FreeRecordSlot(&*record);
    }
    CommitChange(true, blobWritten, replaced);
    KeepFixedFieldsOf(n, followed);
    SelectIndex(previousIndex);  // the range and the view belong to the cursor's index
    ViewRecordDeleted(n);
  } catch (...) {
    if (changing) AbandonFailedChange();
    FinishChange(previousIndex, locked, reposition, true);
    throw;
  }
  FinishChange(previousIndex, locked, reposition, false);
}

// --- Copies of the current record --------------------------------------------------------

uint16_t TDataCursor::CloneCurrentRecord(uint8_t* buffer) {
  if (remote_) return CloneCurrentRecordRemote(buffer);
  if (beforeFirst_ && afterLast_) return VDB_NOCURRREC;
  LoadCurrentRecord(true);
  ClearRecordBuffer(buffer);
  uint8_t* current = currentRecord_->GetBuffer();
  std::vector<uint8_t> value(kMaxKeySize);
  for (uint16_t position = 1; position <= fieldCount_; ++position) {
    const TFieldDescriptor& field = GetCursorFieldDef(position);
    bool isNull = false;
    ReadFieldValue(field, current, isNull, value.data());
    if (isNull || field.IsAutoInc()) continue;
    if (field.Type == kTypeBlob) {
      CopyBlob(position, current, buffer);
    } else {
      WriteFieldValue(field, buffer, value.data(), true, false);
    }
  }
  if (autoIncSuppressed_) {
    std::memcpy(buffer + data_file_format::kRecordId, current + data_file_format::kRecordId, 4);
  }
  return 0;
}

// The source BLOB's content goes into a new BLOB opened on the copy, to be stored with it.
void TDataCursor::CopyBlob(uint16_t position, uint8_t* source, uint8_t* copy) {
  uint32_t size = 0;
  CheckError(OpenBlobInOperation(position, source, kBlobOpenRead, false, false, size));
  std::vector<uint8_t> content(size);
  uint32_t read = 0;
  uint16_t code = GetBlob(position, source, 0, content.data(), size, read, false);
  const uint16_t freed = FreeBlob(position, source, false);
  CheckError(code != VDB_NONE ? code : freed);
  uint32_t empty = 0;
  CheckError(OpenBlobInOperation(position, copy, kBlobOpenReadWrite, false, false, empty));
  CheckError(PutBlob(position, copy, 0, content.data(), size, false));
}

// --- Record locks ------------------------------------------------------------------------

void TDataCursor::LockRecord(uint32_t n) {
  if (exclusive_ || readOnlyFiles_) return;
  if (n == 0) n = physicalRecord_;
  if (table_->IsCursorLocked(n)) FailWithNames(VDB_RECLOCKFAILED);
  const bool dropped = table_->LockRecord(n);
  table_->MarkCursorLocked(n);
  lastLockedRecord_ = n;
  // The server took the lock and answered with the current record.
  if (remote_) return;
  if (CheckCounters() || dropped) RepositionAfterChange();
}

void TDataCursor::UnlockRecord(uint32_t n) {
  if (exclusive_ || readOnlyFiles_) return;
  if (remote_) return UnlockRecordRemote(n);
  if (n == 0) n = physicalRecord_;
  table_->ClearCursorLocked(n);
  lastLockedRecord_ = 0;
  table_->UnlockRecord(n);
}

}  // namespace tuvaro::engine
