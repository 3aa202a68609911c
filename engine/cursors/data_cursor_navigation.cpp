// The cursor's navigation: where it stands (a record, before the first or after the last visible
// record, or nowhere), how it moves in record order over the result bitmap and in index order
// along the leaves of the active index, bookmarks, the change checks that bring it up to date
// with other cursors and processes, the table locks of reads and changes, and the flushes.

#include <algorithm>
#include <cstring>

#include "engine/base/little_endian.h"
#include "engine/base/sortable_keys.h"
#include "engine/cursors/borrowed_record.h"
#include "engine/cursors/data_cursor.h"
#include "engine/storage/data_file.h"
#include "engine/storage/held_index_page.h"
#include "engine/storage/index_file.h"
#include "engine/tables/data_directory.h"
#include "engine/tables/data_session.h"
#include "engine/tables/data_table.h"

namespace tuvaro::engine {
namespace {

constexpr uint16_t kRecordBookmarkSize = 4;
constexpr uint8_t kDirectionForward = 1;
// The most records a view in index order may keep for its first and last entry, and a step from
// an entry, to be found by the records' keys: each costs a read of the record, where a walk along
// the leaves costs a read of each leaf it passes.
constexpr uint32_t kMostRecordsSoughtByKey = 32;

}  // namespace

// --- Change checks and table locks -------------------------------------------------------

bool TDataCursor::CheckForChanges() {
  // Under the write lock a change is under way (this cursor's or another's of the process): its
  // key and page work cannot start again half-way.
  if (!open_ || readOnlyFiles_ || changing_ || AloneOnItsTable()) return false;
  if (table_->WriteLockHeld()) return false;
  // CheckLock answers false while any table lock is held: the check lock of this operation, or
  // the write and transaction locks under which nobody else can change the files.
  const bool dropped = !exclusive_ && table_->CheckLock();
  const bool changed = CheckCounters() || dropped;
  if (changed) RepositionAfterChange();
  return changed;
}

void TDataCursor::ReleaseCheckLock() {
  if (open_ && !exclusive_ && !readOnlyFiles_) table_->CheckUnlock();
}

void TDataCursor::CheckChanges() {
  if (remote_) RefuseLocalStep();
  if (open_ && !changing_) table_->CheckpointAfterManyReads();
  if (directory_.Session().StrictChangeDetection()) {
    CheckForChanges();
  } else {
    SyncWithTable();
  }
}

// Read-only cursors take part too: a cursor of the process that writes the shared table changes
// what they see, which only the counters tell them.
bool TDataCursor::CheckCounters() {
  if (!open_ || readOnlyFiles_ || AloneOnItsTable()) return false;
  const uint32_t data = dataCounter_;
  const uint32_t index = indexCounter_;
  const uint32_t blob = blobCounter_;
  RememberCounters();
  return data != dataCounter_ || index != indexCounter_ || blob != blobCounter_;
}

void TDataCursor::SyncWithTable() {
  if (!changing_ && CheckCounters()) RepositionAfterChange();
}

void TDataCursor::RepositionAfterChange() {
  std::vector<uint8_t> bookmark(GetBookmarkSize());
  GetBookmark(bookmark.data());
  RefreshView();
  const bool wasBeforeFirst = beforeFirst_;
  const bool wasAfterLast = afterLast_;
  if (wasBeforeFirst && wasAfterLast) {
    KeepNavigationFlags(true, true);
  } else {
    GoToBookmark(bookmark.data(), true);
  }
  LoadCurrentRecord(true);
}

void TDataCursor::LockTable() {
  const bool dropped = table_->ReadLock();
  if (CheckCounters() || dropped) RepositionAfterChange();
}

void TDataCursor::UnlockTable() { table_->ReadUnlock(); }

bool TDataCursor::LockTableForReads() {
  if (remote_ || !open_ || table_->TakesNoLocks()) return false;
  // A check lock left from an earlier read gives way to the read lock, which guards more.
  if (table_->CheckLockHeld() && !table_->ReadLockHeld()) table_->CheckUnlock();
  if (table_->AnyTableLockHeld()) return false;
  LockTable();
  return true;
}

bool TDataCursor::ReadyReadsWithoutLock() {
  if (remote_ || !open_) return false;
  // Another process's writer changes the files only under its write lock, after which its
  // stored counters have moved: while they have not, the caches hold what the files hold, and a
  // writer still at work is one whose change has not happened yet. A lock of this process (a
  // check lock left over, a write or a transaction) goes the usual way.
  if (!table_->TakesNoLocks() &&
      (directory_.Session().StrictChangeDetection() || table_->AnyTableLockHeld() ||
       !table_->StoredCountersUnchanged())) {
    return false;
  }
  table_->TakeReadLockOnMiss();
  SyncWithTable();
  return true;
}

void TDataCursor::WriteLockTable() {
  ReleaseCheckLock();
  const bool dropped = table_->WriteLock();
  if (CheckCounters() || dropped) RepositionAfterChange();
  changing_ = true;
}

void TDataCursor::WriteUnlockTable() {
  changing_ = false;
  table_->WriteUnlock();
  // The source of clones keeps its view through its own changes, as when it had none: only the
  // clones' changes need it to reposition.
  if (exclusive_ && !clone_) RememberCounters();
}

// --- Position state ----------------------------------------------------------------------

void TDataCursor::SetNoCurrentRecord() {
  logicalPosition_ = 0;
  physicalRecord_ = 0;
  beforeFirst_ = afterLast_ = true;
  currentPosition_ = 0;
  if (currentPage_) currentPage_->Clear();
}

bool TDataCursor::EntryVisible(uint32_t record) {
  return !recordOrder_ || ResultBitmap().GetBit(static_cast<int32_t>(record));
}

void TDataCursor::LoadCurrentRecord(bool forward) {
  for (;;) {
    if (physicalRecord_ == 0 || GetRecordCount() == 0) {
      currentRecord_->Clear(false);
      return;
    }
    // A leaf entry that links past the records (a damaged page) must not append a slot.
    if (physicalRecord_ > GetPhysicalRecordCount()) Fail(VDB_INDEXCORRUPT);
    if (stepping_ && forward && InRecordOrder()) {
      const TRunLoad load = LoadFromRecordRun(physicalRecord_);
      if (load == TRunLoad::Repositioned) continue;
      if (load == TRunLoad::Loaded) {
        ComputeFieldExpressions(currentRecord_->GetBuffer());
        return;
      }
    }
    if (stepping_ && !InRecordOrder()) {
      const TRunLoad load = LoadFromMapping(physicalRecord_);
      if (load == TRunLoad::Repositioned) continue;
      if (load == TRunLoad::Loaded) {
        ComputeFieldExpressions(currentRecord_->GetBuffer());
        return;
      }
    }
    // A read that finds another session's change has repositioned the cursor: read again there.
    TRecord* record = nullptr;
    const TRecordRead read{.ReadAhead = true, .UseCursorCount = true, .Forward = forward};
    if (!Data().GetRecord(this, physicalRecord_, read, record)) continue;
    currentRecord_->Assign(*record);
    Data().ReleaseRecord(record);
    ComputeFieldExpressions(currentRecord_->GetBuffer());
    return;
  }
}

void TDataCursor::LoadSteppedRecord(bool forward) {
  stepping_ = true;
  try {
    LoadCurrentRecord(forward);
  } catch (...) {
    stepping_ = false;
    throw;
  }
  stepping_ = false;
}

TDataCursor::TRunLoad TDataCursor::LoadFromRecordRun(uint32_t n) {
  TDataFile& data = Data();
  if (data.RecordCached(n)) return TRunLoad::NotFromRun;
  const uint16_t size = data.GetRecordSize();
  const bool held = recordRunGeneration_ == data.StoredImagesGeneration() && n >= recordRunFirst_ &&
                    n - recordRunFirst_ < recordRunCount_;
  if (!held) {
    const uint32_t count = RecordRunLength(n);
    recordRun_.resize(std::size_t{count} * size);
    recordRunCount_ = 0;
    if (!data.ReadRecordImages(this, n, count, recordRun_)) return TRunLoad::Repositioned;
    recordRunFirst_ = n;
    recordRunCount_ = count;
    recordRunGeneration_ = data.StoredImagesGeneration();
  }
  TRecord& record = *currentRecord_;
  std::memcpy(record.GetBuffer(), recordRun_.data() + std::size_t{n - recordRunFirst_} * size,
              std::min(size, record.RecordSize()));
  record.SetOwner(&data);
  record.SetRecordNumber(n);
  record.SetModified(false);
  return TRunLoad::Loaded;
}

TDataCursor::TRunLoad TDataCursor::LoadFromMapping(uint32_t n) {
  TDataFile& data = Data();
  const uint8_t* image = nullptr;
  if (!data.MappedSlotImage(this, n, image)) return TRunLoad::Repositioned;
  if (image == nullptr) return TRunLoad::NotFromRun;
  const uint16_t size = data.GetRecordSize();
  TRecord& record = *currentRecord_;
  std::memcpy(record.GetBuffer(), image, std::min(size, record.RecordSize()));
  data.CheckMappedReads();
  TRecord::ReadyStoredImage(record.GetBuffer(), std::min(size, record.RecordSize()), n, false);
  record.SetOwner(&data);
  record.SetRecordNumber(n);
  record.SetModified(false);
  return TRunLoad::Loaded;
}

uint32_t TDataCursor::RecordRunLength(uint32_t n) {
  TDataFile& data = Data();
  // A walk that goes on from the last run reads twice as much each time, from the usual
  // read-ahead up to a scan's read, so that a few steps read little.
  const bool continued = recordRunCount_ != 0 && n == recordRunFirst_ + recordRunCount_;
  uint32_t most = std::max(data.ReadAheadCount(), uint32_t{1});
  if (continued) most = std::min(std::max(recordRunCount_ * 2, most), data.ScanReadCount());
  // Slots the file does not hold whole are left to the record's own read, which reports them.
  const int64_t stored = data.StoredSlotCount();
  most = static_cast<uint32_t>(std::clamp<int64_t>(stored - n + 1, 1, most));
  most = std::min(most, data.GetPhysicalRecordCount() - n + 1);
  // The run ends at the last record in view within it.
  auto last = static_cast<int32_t>(n + most);
  int32_t ignored = 0;
  if (!ResultBitmap().FindPrior(last, 1, ignored) || last < static_cast<int32_t>(n)) return 1;
  return static_cast<uint32_t>(last) - n + 1;
}

// --- Moving ------------------------------------------------------------------------------

void TDataCursor::GoToFirstRecord() {
  if (GetRecordCount() == 0) {
    SetNoCurrentRecord();
    return;
  }
  beforeFirst_ = afterLast_ = false;
  if (!InRecordOrder()) {
    if (!PositionOnVisibleByKey(nullptr, true)) {
      PositionOnOrdinal(rangeStart_);
      if (!EntryVisible(physicalRecord_)) MoveBy(+1);
    }
    // Finding the first visible entry numbers it: counting and stepping on need no walk back.
    if (recordOrder_ && !afterLast_) NumberCurrentEntry(1);
    return;
  }
  int32_t record = 0;
  int32_t number = 0;
  if (!ResultBitmap().FindNext(record, 1, number)) {
    SetNoCurrentRecord();
    return;
  }
  physicalRecord_ = static_cast<uint32_t>(record);
  logicalPosition_ = static_cast<uint32_t>(number);
}

void TDataCursor::GoToLastRecord() {
  if (GetRecordCount() == 0) {
    SetNoCurrentRecord();
    return;
  }
  beforeFirst_ = afterLast_ = false;
  if (!InRecordOrder()) {
    if (!PositionOnVisibleByKey(nullptr, false)) {
      PositionOnOrdinal(rangeEnd_);
      if (!EntryVisible(physicalRecord_)) MoveBy(-1);
    }
    if (recordOrder_ && !beforeFirst_) NumberCurrentEntry(visibleCount_);
    return;
  }
  int32_t record = ResultBitmap().Size() + 1;
  int32_t number = 0;
  if (!ResultBitmap().FindPrior(record, 1, number)) {
    SetNoCurrentRecord();
    return;
  }
  physicalRecord_ = static_cast<uint32_t>(record);
  logicalPosition_ = visibleCount_;
}

bool TDataCursor::PositionOnVisibleByKey(const uint8_t* from, bool forward) {
  if (!recordOrder_ || viewPending_ || hasCalculatedFields_ || visibleCount_ == 0 ||
      visibleCount_ > kMostRecordsSoughtByKey || ActiveIndex == kSysDeletedSlot ||
      ActiveIndex == kSysTextSlot) {
    return false;
  }
  std::vector<uint8_t> edge(keySize_);
  std::vector<uint8_t> key(keySize_);
  const TRecordsBitmap& visible = ResultBitmap();
  int32_t record = 0;
  int32_t passed = 0;
  bool any = false;
  while (visible.FindNext(record, 1, passed)) {
    TRecord* read = nullptr;
    // A read that met another session's change left the view rebuilt: the walk finds the entry.
    if (!Data().GetRecord(this, static_cast<uint32_t>(record), kNoReadAhead, read)) return false;
    {
      TBorrowedRecord borrowed(Data(), read);
      BuildKey(borrowed->GetBuffer(), key.data());
    }
    if (from != nullptr) {
      const int side = CompareKeys(key.data(), from, keySize_);
      if (forward ? side <= 0 : side >= 0) continue;
    }
    const int order = CompareKeys(key.data(), edge.data(), keySize_);
    if (!any || (forward ? order < 0 : order > 0)) edge.swap(key);
    any = true;
  }
  if (!any && from == nullptr) return false;
  if (!any) {
    // No visible entry on that side: the view's edge, where the walk would end.
    PositionOnOrdinal(forward ? rangeEnd_ : rangeStart_);
    afterLast_ = forward;
    beforeFirst_ = !forward;
    return true;
  }
  // An entry missing for a visible record (a damaged index) leaves the entry to the walk.
  if (!SeekInTree(edge.data(), false)) return false;
  return logicalPosition_ >= rangeStart_ && logicalPosition_ <= rangeEnd_ &&
         EntryVisible(physicalRecord_);
}

void TDataCursor::MoveBeforeFirst() {
  if (InRecordOrder() || GetRecordCount() == 0) {
    GoToFirstRecord();
    MoveBy(-1);
  } else {
    // Before the view's first entry, where a walk to the first visible one and back would end.
    PositionOnOrdinal(rangeStart_);
    beforeFirst_ = true;
  }
  LoadCurrentRecord(true);
}

void TDataCursor::MoveBy(int32_t n) {
  if (n == 0) return;
  if (GetRecordCount() == 0) {
    SetNoCurrentRecord();
    return;
  }
  if (InRecordOrder()) {
    MoveInBitmap(n);
    return;
  }
  // A page read that meets another session's change repositions the cursor; the move then
  // starts again from there.
  while (!MoveInIndex(n)) {
  }
}

void TDataCursor::MoveInBitmap(int32_t n) {
  auto record = static_cast<int32_t>(physicalRecord_);
  auto number = static_cast<int32_t>(logicalPosition_);
  const bool moved = n > 0 ? ResultBitmap().FindNext(record, n, number)
                           : ResultBitmap().FindPrior(record, -n, number);
  physicalRecord_ = static_cast<uint32_t>(record);
  logicalPosition_ = static_cast<uint32_t>(std::max(number, 0));
  if (moved) return;
  beforeFirst_ = n < 0;
  afterLast_ = n > 0;
}

bool TDataCursor::MoveInIndex(int32_t n) {
  if (logicalPosition_ < rangeStart_ || logicalPosition_ > rangeEnd_ ||
      currentPage_->PageNumber() == 0) {
    // No entry to walk from (the view changed under the cursor): start at the view's edge.
    PositionOnOrdinal(n > 0 ? rangeStart_ : rangeEnd_);
    return true;
  }
  const uint32_t number = CurrentEntryNumber();
  // Past the last (before the first) visible entry: the view's edge, where the walk would end.
  if (number != 0 && (n > 0 ? number == visibleCount_ : number == 1)) {
    PositionOnOrdinal(n > 0 ? rangeEnd_ : rangeStart_);
    afterLast_ = n > 0;
    beforeFirst_ = n < 0;
    return true;
  }
  // One step in a view of few records: the nearest visible key on that side, without a walk.
  if (n == 1 || n == -1) {
    const uint16_t count = currentPage_->EntryCount();
    if (count == 0) Fail(VDB_INDEXCORRUPT);
    const uint8_t* key = currentPage_->GetKey(std::clamp<uint16_t>(currentPosition_, 1, count));
    const std::vector<uint8_t> from(key, key + keySize_);
    if (PositionOnVisibleByKey(from.data(), n > 0)) {
      if (number != 0 && !beforeFirst_ && !afterLast_) {
        NumberCurrentEntry(static_cast<uint32_t>(int64_t{number} + n));
      }
      return true;
    }
  }
  TPage* page = nullptr;
  if (!Index().GetPage(*this, currentPage_->PageNumber(), page)) return false;
  THeldIndexPage held(Index(), page);
  if (page->EntryCount() == 0 || !page->IsLeaf()) Fail(VDB_INDEXCORRUPT);
  const bool forward = n > 0;
  uint16_t position = std::clamp<uint16_t>(currentPosition_, 1, page->EntryCount());
  uint32_t ordinal = logicalPosition_;
  uint32_t steps = forward ? static_cast<uint32_t>(n) : static_cast<uint32_t>(-(n + 1)) + 1u;
  while (steps > 0) {
    if (forward ? ordinal >= rangeEnd_ : ordinal <= rangeStart_) break;
    if (forward ? position < held->EntryCount() : position > 1) {
      position = forward ? position + 1 : position - 1;
    } else {
      const uint32_t neighbour = forward ? held->NextPage() : held->PriorPage();
      if (neighbour == 0) break;
      TPage* next = nullptr;
      if (!Index().GetPage(*this, neighbour, next)) return false;
      held.Replace(next);
      if (held->EntryCount() == 0) Fail(VDB_INDEXCORRUPT);
      position = forward ? 1 : held->EntryCount();
    }
    ordinal = forward ? ordinal + 1 : ordinal - 1;
    if (EntryVisible(held->GetEntryLink(position))) --steps;
  }
  TakeLeafPosition(*held.get(), position, ordinal);
  beforeFirst_ = steps > 0 && !forward;
  afterLast_ = steps > 0 && forward;
  if (number != 0 && steps == 0) NumberCurrentEntry(static_cast<uint32_t>(int64_t{number} + n));
  return true;
}

uint32_t TDataCursor::CurrentEntryNumber() {
  const bool current = recordOrder_ && !viewPending_ && numbered_.Number != 0 &&
                       numbered_.ViewChanges == viewChanges_ &&
                       numbered_.Ordinal == logicalPosition_ && numbered_.Record == physicalRecord_;
  return current && EntryVisible(physicalRecord_) ? numbered_.Number : 0;
}

void TDataCursor::NumberCurrentEntry(uint32_t number) {
  numbered_ = {viewChanges_, logicalPosition_, physicalRecord_, number};
}

void TDataCursor::First() {
  if (remote_) return FirstRemote();
  InOperation([this] { MoveBeforeFirst(); });
}

void TDataCursor::Last() {
  if (remote_) return LastRemote();
  InOperation([this] {
    GoToLastRecord();
    MoveBy(+1);
    LoadCurrentRecord(false);
  });
}

uint16_t TDataCursor::ReadOrClear(uint16_t code, uint8_t* buffer) {
  if (buffer == nullptr) return code;
  if (code == 0) {
    std::memcpy(buffer, currentRecord_->GetBuffer(), recordSize_);
  } else {
    std::memset(buffer, 0, recordSize_);
  }
  return code;
}

uint16_t TDataCursor::GetNextRecord(uint8_t* buffer) {
  if (remote_) return ReadFromRecordBlock(REQUEST_GETNEXTRECORD, buffer);
  return InOperation([&] {
    if (beforeFirst_) {
      GoToFirstRecord();
    } else {
      MoveBy(+1);
    }
    if (afterLast_) return ReadOrClear(VDB_EOF, buffer);
    LoadSteppedRecord(true);
    return ReadOrClear(0, buffer);
  });
}

uint16_t TDataCursor::GetPriorRecord(uint8_t* buffer) {
  if (remote_) return ReadFromRecordBlock(REQUEST_GETPRIORRECORD, buffer);
  return InOperation([&] {
    if (afterLast_) {
      GoToLastRecord();
    } else {
      MoveBy(-1);
    }
    if (beforeFirst_) return ReadOrClear(VDB_BOF, buffer);
    LoadSteppedRecord(false);
    return ReadOrClear(0, buffer);
  });
}

uint16_t TDataCursor::ReadRecordBlock(uint32_t& count, uint8_t* buffer) {
  if (remote_) return ReadRecordBlockRemote(count, buffer);
  for (uint32_t delivered = 0; delivered < count; ++delivered) {
    if (GetNextRecord(buffer + std::size_t{delivered} * recordSize_) == VDB_EOF) {
      count = delivered;
      return VDB_EOF;
    }
  }
  return 0;
}

uint16_t TDataCursor::GetCurrentRecord(uint8_t* buffer, bool lock) {
  if (remote_) return GetCurrentRecordRemote(buffer, lock);
  return InOperation([&] {
    if (lock && buffer != nullptr && !beforeFirst_ && !afterLast_) {
      const bool pessimistic = directory_.Session().LockProtocol() == 0;
      const uint32_t record = physicalRecord_;
      if (pessimistic) LockRecord(record);
      LoadCurrentRecord(true);
      const bool compared = !pessimistic || !exclusive_;
      if (compared && !currentRecord_->SameData(buffer)) {
        if (pessimistic) UnlockRecord(record);
        FailWithNames(VDB_KEYORRECDELETED);
      }
    }
    if (beforeFirst_ && afterLast_) return ReadOrClear(VDB_NOCURRREC, buffer);
    if (beforeFirst_) return ReadOrClear(VDB_BOF, buffer);
    if (afterLast_) return ReadOrClear(VDB_EOF, buffer);
    LoadCurrentRecord(true);
    return ReadOrClear(0, buffer);
  });
}

bool TDataCursor::SetToRecordNumber(uint32_t n) {
  if (remote_) return SetToRecordNumberRemote(n);
  return InOperation([&] {
    PositionOnRecordNumber(n);
    LoadCurrentRecord(true);
    return CurrentRecordNumber() == n;
  });
}

// --- Bookmarks ---------------------------------------------------------------------------

uint16_t TDataCursor::GetBookmarkSize() const {
  return InRecordOrder() ? kRecordBookmarkSize : keySize_;
}

void TDataCursor::GetBookmark(uint8_t* buffer) const {
  if (remote_ && !InRecordOrder()) return CopyRemoteBookmark(buffer);
  if (InRecordOrder()) {
    StoreUInt32(buffer, physicalRecord_);
    return;
  }
  const bool hasEntry =
      currentPage_ && currentPosition_ >= 1 && currentPosition_ <= currentPage_->EntryCount();
  if (hasEntry) {
    std::memcpy(buffer, currentPage_->GetKey(currentPosition_), keySize_);
  } else {
    std::memset(buffer, 0, keySize_);
  }
}

bool TDataCursor::SetToBookmark(const uint8_t* bookmark, bool keepFlags, bool skipCheck) {
  if (remote_) return SetToBookmarkRemote(bookmark, keepFlags, skipCheck);
  const auto go = [&] {
    GoToBookmark(bookmark, keepFlags);
    LoadCurrentRecord(true);
    if (keepFlags) return true;
    std::vector<uint8_t> reached(GetBookmarkSize());
    GetBookmark(reached.data());
    return CompareBookmarks(reached.data(), bookmark) == 0;
  };
  if (skipCheck) return go();
  return InOperation(go);
}

void TDataCursor::GoToBookmark(const uint8_t* bookmark, bool keepFlags) {
  const bool wasBeforeFirst = beforeFirst_;
  const bool wasAfterLast = afterLast_;
  if (InRecordOrder()) {
    const uint32_t record = LoadUInt32(bookmark);
    if (record == 0) return;
    beforeFirst_ = afterLast_ = false;
    SnapToVisibleRecord(record);
  } else if (GetRecordCount() == 0) {
    SetNoCurrentRecord();
  } else {
    std::memcpy(searchKey_.data(), bookmark, keySize_);
    PositionOnKey(searchKey_.data(), true, keepFlags && wasBeforeFirst && !wasAfterLast);
  }
  if (keepFlags) KeepNavigationFlags(wasBeforeFirst, wasAfterLast);
}

void TDataCursor::KeepNavigationFlags(bool wasBeforeFirst, bool wasAfterLast) {
  if (GetRecordCount() == 0) {
    SetNoCurrentRecord();
  } else if (wasBeforeFirst && wasAfterLast) {
    // The view was empty: the cursor comes to stand before its first record.
    GoToFirstRecord();
    MoveBy(-1);
  } else if (wasBeforeFirst) {
    MoveBy(-1);
    if (!beforeFirst_) MoveBy(+1);
    afterLast_ = false;
  } else if (wasAfterLast) {
    MoveBy(+1);
    if (!afterLast_) MoveBy(-1);
    beforeFirst_ = false;
  }
}

void TDataCursor::SnapToVisibleRecord(uint32_t n) {
  const TRecordsBitmap& visible = ResultBitmap();
  const auto count = static_cast<uint32_t>(std::max(visible.Size(), 0));
  const uint32_t clamped = std::clamp<uint32_t>(n, 1, std::max<uint32_t>(count, 1));
  int32_t record = static_cast<int32_t>(clamped) - 1;
  int32_t ignored = 0;
  if (!visible.FindNext(record, 1, ignored)) {
    record = static_cast<int32_t>(clamped) + 1;
    if (!visible.FindPrior(record, 1, ignored)) {
      SetNoCurrentRecord();
      return;
    }
  }
  physicalRecord_ = static_cast<uint32_t>(record);
  logicalPosition_ = static_cast<uint32_t>(visible.CountBefore(record) + 1);
}

int TDataCursor::CompareBookmarks(const uint8_t* first, const uint8_t* second) const {
  if (InRecordOrder()) {
    const uint32_t a = LoadUInt32(first);
    const uint32_t b = LoadUInt32(second);
    return b < a ? 1 : (b > a ? -1 : 0);
  }
  return CompareKeys(first, second, keySize_);
}

uint16_t TDataCursor::SetToCursor(TDataCursor& other) {
  if (remote_) return SetToCursorRemote(other);
  return InOperation([&]() -> uint16_t {
    uint16_t code = 0;
    if (InRecordOrder()) {
      const uint32_t record = other.physicalRecord_;
      beforeFirst_ = afterLast_ = false;
      if (record == 0) {
        SetNoCurrentRecord();
      } else {
        SnapToVisibleRecord(record);
      }
      if (record == 0 || physicalRecord_ != record) code = VDB_RECNOTFOUND;
    } else {
      BuildKey(other.currentRecord_->GetBuffer(), searchKey_.data());
      if (!PositionOnKey(searchKey_.data(), false)) code = VDB_RECNOTFOUND;
    }
    LoadCurrentRecord(true);
    return code;
  });
}

void TDataCursor::Resynchronize() {
  const bool wasBeforeFirst = beforeFirst_;
  const bool wasAfterLast = afterLast_;
  if (GetRecordCount() == 0) {
    SetNoCurrentRecord();
  } else if (wasBeforeFirst && wasAfterLast) {
    KeepNavigationFlags(true, true);
  } else if (InRecordOrder()) {
    SnapToVisibleRecord(physicalRecord_);
  } else {
    BuildKey(currentRecord_->GetBuffer(), searchKey_.data());
    PositionOnKey(searchKey_.data(), true, wasBeforeFirst);
    KeepNavigationFlags(wasBeforeFirst, wasAfterLast);
  }
  LoadCurrentRecord(true);
}

void TDataCursor::SetIndex(std::string_view name) {
  if (ActiveIndex != kNoActiveIndex && SameFieldName(IndexName, name)) return;
  if (remote_) return SetIndexRemote(name);
  InOperation([&] {
    rangeActive_ = false;
    rangeStartOpen_ = rangeEndOpen_ = true;
    ComputeRangePositions();
    const int slot = FindIndexSlot(name);
    if (slot < 0) {
      SignalEngineError(VDB_INVALIDINDEXNAME, {.Database = directory_.GetDirectoryName(),
                                               .Table = tableName_,
                                               .Index = std::string(name)});
    }
    SwitchIndex(static_cast<uint8_t>(slot));
  });
}

// --- Read-ahead --------------------------------------------------------------------------

uint32_t TDataCursor::CountBitmapRun(uint32_t maximum, bool forward) {
  const TRecordsBitmap& visible = ResultBitmap();
  uint32_t count = 1;
  int32_t record = static_cast<int32_t>(physicalRecord_);
  while (count < maximum) {
    record = forward ? record + 1 : record - 1;
    if (record < 1 || record > visible.Size() || !visible.GetBit(record)) break;
    ++count;
  }
  return count;
}

uint32_t TDataCursor::GetReadAheadCount(uint32_t maximum, uint8_t direction) {
  const bool forward = direction == kDirectionForward;
  if (maximum <= 1 || physicalRecord_ == 0) return 1;
  if (InRecordOrder()) return CountBitmapRun(maximum, forward);
  if (currentPage_->EntryCount() == 0) return 1;
  const auto most = static_cast<uint16_t>(std::min<uint32_t>(maximum, UINT16_MAX));
  return currentPage_->CountConsecutiveRecords(most, forward, currentPosition_);
}

uint32_t TDataCursor::ReadAheadCount(uint32_t n, bool forward, uint32_t limit) {
  // Only a read of the record the cursor stands on knows which records it will read next.
  if (!open_ || n != physicalRecord_) return 1;
  return GetReadAheadCount(limit, forward ? 1 : 2);
}

void TDataCursor::UpcomingRecords(uint32_t n, bool forward, uint32_t limit,
                                  std::vector<uint32_t>& records) {
  records.assign(1, n);
  if (!open_ || !stepping_ || n != physicalRecord_ || InRecordOrder() ||
      currentPage_->EntryCount() == 0) {
    return;
  }
  const uint16_t count = currentPage_->EntryCount();
  uint16_t position = std::clamp<uint16_t>(currentPosition_, 1, count);
  uint32_t ordinal = logicalPosition_;
  while (records.size() < limit) {
    if (forward ? ordinal >= rangeEnd_ || position >= count
                : ordinal <= rangeStart_ || position <= 1) {
      break;
    }
    position = forward ? position + 1 : position - 1;
    ordinal = forward ? ordinal + 1 : ordinal - 1;
    const uint32_t record = currentPage_->GetEntryLink(position);
    if (EntryVisible(record)) records.push_back(record);
  }
}

// --- The view ----------------------------------------------------------------------------

void TDataCursor::RefreshView() {
  ComputeRangePositions();
  if (recordOrder_) RebuildFilters();
}

// Before its first record, as an open with the view built leaves the cursor, but standing on no
// record: which record is the first live one is what the view would tell.
void TDataCursor::OpenWithPendingView() {
  ComputeRangePositions();
  viewPending_ = true;
  SetNoCurrentRecord();
  if (GetTableRecordCount() > 0) afterLast_ = false;
  LoadCurrentRecord(true);
}

void TDataCursor::ReadyPendingView() {
  if (viewPending_ && recordOrder_ && !evaluatingFilters_ && !computingRange_) RebuildFilters();
}

void TDataCursor::ShrinkViewBitmaps() {
  for (auto& bitmap : bitmaps_) bitmap->SetSize(0);
}

bool TDataCursor::BuildActiveRecordsBitmap() {
  TRecordsBitmap& active = ActiveRecordsBitmap();
  const uint32_t physical = GetPhysicalRecordCount();
  active.SetSize(static_cast<int32_t>(physical));
  if (GetTableRecordCount() == physical) {
    active.SetAll();
    return true;
  }
  active.ClearAll();
  const uint8_t previous = ActiveIndex;
  bool complete = false;
  try {
    SelectIndex(kSysDeletedSlot);
    complete = MarkDeletedRecords(active);
  } catch (...) {
    SelectIndex(previous);
    throw;
  }
  SelectIndex(previous);
  if (complete) active.Invert();
  return complete;
}

// Marks the records of every "Sys Deleted" entry whose status is deleted.
bool TDataCursor::MarkDeletedRecords(TRecordsBitmap& bitmap) {
  uint8_t low[kSysDeletedKeySize] = {1, 0, 0, 0, 0};
  uint8_t high[kSysDeletedKeySize] = {1, 0xFF, 0xFF, 0xFF, 0xFF};
  StartPath();
  uint32_t number = Index().GetRootPage(kSysDeletedSlot);
  if (number == 0) return true;
  TPage* page = nullptr;
  uint32_t running = 1;
  uint16_t position = 1;
  for (;;) {
    if (!Index().GetPage(*this, number, page)) return false;
    THeldIndexPage held(Index(), page);
    if (page->EntryCount() == 0) return true;
    page->FindRangeStart(*this, running, low, position);
    if (page->IsLeaf()) break;
    number = StepDown(*page, position);
  }
  // `page` is released; the walk takes the leaf again and goes on along the chain.
  for (bool first = true;; first = false) {
    TPage* leaf = nullptr;
    if (!Index().GetPage(*this, number, leaf)) return false;
    THeldIndexPage held(Index(), leaf);
    if (leaf->EntryCount() == 0) return true;
    if (first && CompareKeys(leaf->GetKey(position), low, kSysDeletedKeySize) < 0) {
      position = leaf->EntryCount() + 1;  // every entry of this leaf lies below the deleted ones
    }
    if (!first) position = 1;
    if (position <= leaf->EntryCount() && !leaf->MarkRecordsUpTo(*this, high, position, bitmap)) {
      return true;
    }
    number = leaf->NextPage();
    if (number == 0) return true;
  }
}

void TDataCursor::ViewRecordAdded(uint32_t n) {
  ComputeRangePositions();
  if (!recordOrder_) return;
  // The view, when it is built, finds the record itself.
  if (viewPending_) {
    ++viewChanges_;
    return;
  }
  const int32_t before = ResultBitmap().Size();
  FilterRecordAdded(n);
  UpdateResultBit(n, before);
}

void TDataCursor::ViewRecordDeleted(uint32_t n) {
  ComputeRangePositions();
  if (!recordOrder_) return;
  if (viewPending_) {
    ++viewChanges_;
    return;
  }
  FilterRecordDeleted(n);
  UpdateResultBit(n, ResultBitmap().Size());
}

// --- Buffers -----------------------------------------------------------------------------

void TDataCursor::FlushBuffers(TFlushOptions options) {
  if (remote_) return FlushBuffersRemote(options);
  // Exclusive tables write through too, so that a killed process loses no acknowledged change;
  // only temporary and in-memory tables, which do not outlive the process, keep their buffers.
  if (options.Force || ChangesWriteThrough()) {
    table_->WriteBuffers({.Trim = options.Trim, .Force = options.Headers});
  } else {
    table_->MarkHeadersChanged(options.Headers);
  }
  RememberCounters();
}

void TDataCursor::FlushOSBuffers() {
  if (remote_) return FlushOSBuffersRemote();
  table_->FlushOSBuffers();
}

bool TDataCursor::IsBufferDirty() const { return table_->BuffersDirty(); }

void TDataCursor::DropBuffers(bool trim, bool rereadHeaders) {
  table_->DropBuffers(trim, rereadHeaders);
}

void TDataCursor::CheckError(uint16_t code) const {
  if (code != 0) FailWithNames(code);
}

void TDataCursor::CheckErrorWithParam(uint16_t code, std::string_view text) const {
  if (code != 0) FailOnField(code, text);
}

}  // namespace tuvaro::engine
