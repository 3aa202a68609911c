/*
 * Rewrites a table's data file with its records in the order of the requested fields, leaving out
 * deleted records and, on request, dropping duplicates or folding equal records into groups. Run
 * chooses between sorting the cached records in memory and writing sorted runs to temporary files
 * that are then merged. Both ways hand records in key order to WriteSorted, which fills an output
 * buffer that is flushed over the file's slots from the first one on. Throughout, written_ equals
 * flushed_ plus outputCount_; Finish must come last, to write the rest and correct the header.
 */
#include "engine/storage/physical_sort.h"

#include <algorithm>
#include <cstring>
#include <string_view>

#include "engine/base/engine_error.h"
#include "engine/base/field_types.h"
#include "engine/base/little_endian.h"
#include "engine/base/locale_compare.h"
#include "engine/base/page_scrambler.h"
#include "engine/base/sortable_keys.h"
#include "engine/base/string_routines.h"
#include "engine/base/three_way_order.h"
#include "engine/files/file_list.h"
#include "engine/storage/data_file.h"
#include "engine/storage/record.h"

namespace tuvaro::engine {

using namespace data_file_format;

namespace {

// An external sort holds about this many bytes of record images at a time.
constexpr uint32_t kRunBytes = 1048576;
constexpr std::size_t kRecordIdKeySize = 4;

}  // namespace

TPhysicalSort::TPhysicalSort(TDataFile& file, const TSortRequest& request)
    : file_(file),
      request_(request),
      recordSize_(file.GetRecordSize()),
      language_(file.GetLanguageId()),
      sortId_(file.GetSortId()) {
  // Each field takes a flag byte and its key bytes: key sizes 4 and 10 give a fieldsLength_ of 5 +
  // 11 = 16, and the record ID makes the key 20 bytes long.
  for (const TFieldDescriptor& field : request.Fields) {
    fieldsLength_ += GetFieldKeySize(field) + 1;
  }
  keyLength_ = static_cast<uint32_t>(fieldsLength_ + kRecordIdKeySize);
  value_.resize(256);
}

// Whatever happened: records back to the pool, run files deleted, the cache emptied.
TPhysicalSort::~TPhysicalSort() {
  ReleaseSortList();
  for (TRun& run : runs_) {
    try {
      run.file->Close();
      run.file->DeleteFile();
    } catch (const EVDBEngineError&) {
      // The sort's own error (or its success) is what the caller must see; a run file that
      // cannot be removed is left to the private folder's cleanup.
    }
  }
  // The cached records still show the slots as they were before the sorted output overwrote them.
  file_.ClearRecordCache();
}

void TPhysicalSort::Run() {
  // The in-memory way needs every slot of the file in the cache, deleted ones included; one
  // missing record sends the sort to the run files.
  if (file_.GetPhysicalRecordCount() == file_.CachedRecordCount()) {
    SortInMemory();
  } else {
    SortExternally();
  }
  Finish();
}

void TPhysicalSort::SortInMemory() {
  file_.cache_.ForEach([this](TRecord& record) {
    if (record.IsDeleted()) {
      ++skipped_;
      return;
    }
    BuildKey(record);
    sortList_.push_back(&record);
  });
  // Records of equal keys keep the order of their numbers, whatever order the cache holds them in.
  std::sort(sortList_.begin(), sortList_.end(), [](const TRecord* a, const TRecord* b) {
    return a->RecordNumber() < b->RecordNumber();
  });
  std::sort(sortList_.begin(), sortList_.end(),
            [this](const TRecord* a, const TRecord* b) { return KeyLess(a, b); });
  // The buffer has room for the whole result, so Emit has no need to flush here and the file's
  // slots are first overwritten in Finish.
  outputCapacity_ = std::max<uint32_t>(static_cast<uint32_t>(sortList_.size()), 1);
  output_.resize(static_cast<std::size_t>(outputCapacity_) * recordSize_);
  for (TRecord* record : sortList_) {
    if (WriteSorted(*record)) break;
  }
  sortList_.clear();
}

void TPhysicalSort::SortExternally() {
  // Runs are read straight from the file's slots, so changes held in the cache must reach the file
  // first.
  file_.WriteDirtyRecords();
  file_.ClearRecordCache();
  // With records of 1000 bytes a run holds 1048 of them, or fewer if the session's buffer count is
  // lower; a record larger than kRunBytes still gets a run of one.
  const uint32_t runSize = std::max<uint32_t>(
      1, std::min(kRunBytes / recordSize_, file_.table_.Session().DataBufferCount()));
  const uint32_t slots = file_.GetPhysicalRecordCount();
  // Every slot must be in a run before merging starts, because the merged output overwrites the
  // same slots. 2500 slots in runs of 1048 give runs of 1048, 1048 and 404.
  for (uint32_t first = 1; first <= slots; first += runSize) {
    MakeRun(first, std::min(runSize, slots - first + 1));
  }
  // A group record stays in the buffer while it is open, so the buffer holds at least two.
  outputCapacity_ = std::max<uint32_t>(runSize, 2);
  output_.resize(static_cast<std::size_t>(outputCapacity_) * recordSize_);
  MergeRuns();
}

void TPhysicalSort::MakeRun(uint32_t first, uint32_t count) {
  const std::size_t bytes = static_cast<std::size_t>(count) * recordSize_;
  runBuffer_.resize(bytes);
  file_.ReadAt(file_.SlotOffset(first), runBuffer_.data(), static_cast<int64_t>(bytes), false);
  for (uint32_t i = 0; i < count; ++i) {
    TRecord* record = BorrowRecord(first + i);
    record->LoadFromBuffer(runBuffer_.data() + static_cast<std::size_t>(i) * recordSize_);
    if (record->IsDeleted()) {
      ++skipped_;
      continue;
    }
    BuildKey(*record);
    sortList_.push_back(record);
  }
  std::sort(sortList_.begin(), sortList_.end(),
            [this](const TRecord* a, const TRecord* b) { return KeyLess(a, b); });
  TRun run;
  run.count = static_cast<uint32_t>(sortList_.size());
  if (run.count > 0) {
    // The read buffer is reused for the sorted images; deleted records leave fewer of them than
    // were read, so they fit.
    for (std::size_t i = 0; i < sortList_.size(); ++i) {
      sortList_[i]->StoreToBuffer(runBuffer_.data() + i * recordSize_);
    }
    run.file = std::make_unique<TFileHandler>();
    run.file->SetInMemory(file_.InMemory());
    run.file->SetExclusive(true);
    run.file->SetFileName(
        MakeUniqueFileName(file_.table_.Session().GetPrivateDirectory(), ".TMP", file_.InMemory()));
    // The run joins runs_ before its file is created, so that the destructor also closes and
    // deletes the file when creating or writing it throws.
    runs_.push_back(std::move(run));
    runs_.back().file->CreateFile();
    runs_.back().file->Write(runBuffer_.data(),
                             static_cast<int64_t>(runs_.back().count) * recordSize_);
  }
  ReleaseSortList();
}

// Loads the run's next record into the one record object that run owns, overwriting what it held;
// the earlier record must have been written out by then. Returns false once the run is used up.
bool TPhysicalSort::ReadFromRun(uint32_t runIndex) {
  TRun& run = runs_[runIndex];
  if (run.next > run.count) return false;
  TRecord* record = borrowed_[runIndex].get();
  // next counts from 1, so a run's third record is read at 2 * recordSize_.
  run.file->Seek(kSeekFromStart, static_cast<int64_t>(run.next - 1) * recordSize_);
  run.file->Read(runBuffer_.data(), recordSize_, false);
  record->LoadFromBuffer(runBuffer_.data());
  record->SortRun = runIndex;
  // Run files hold record images without keys, so the key is built anew.
  BuildKey(*record);
  ++run.next;
  return true;
}

void TPhysicalSort::MergeRuns() {
  runBuffer_.resize(recordSize_);
  // One record per run, each run keeping its own record object.
  for (uint32_t i = 0; i < runs_.size(); ++i) BorrowRecord(0);
  // The standard heap keeps its largest element in front; turning the comparison round puts the
  // smallest key there.
  const auto later = [this](const TRecord* a, const TRecord* b) { return KeyLess(b, a); };
  for (uint32_t i = 0; i < runs_.size(); ++i) {
    if (ReadFromRun(i)) sortList_.push_back(borrowed_[i].get());
  }
  std::make_heap(sortList_.begin(), sortList_.end(), later);
  while (!sortList_.empty()) {
    // The smallest record moves to the back of the list, is written, and is then refilled in place
    // from its own run and pushed into the heap again. A run with nothing left drops out, so the
    // heap shrinks until it is empty or the row limit stops the merge.
    std::pop_heap(sortList_.begin(), sortList_.end(), later);
    TRecord* record = sortList_.back();
    if (WriteSorted(*record)) break;
    if (ReadFromRun(record->SortRun)) {
      std::push_heap(sortList_.begin(), sortList_.end(), later);
    } else {
      sortList_.pop_back();
    }
  }
  sortList_.clear();
}

void TPhysicalSort::BuildKey(TRecord& record) {
  // Zero-filled: a string's key ends at its terminator, and stale bytes after it would decide
  // comparisons.
  record.SortKey.assign(keyLength_, 0);
  uint8_t* slot = record.SortKey.data();
  const uint8_t* image = record.GetBuffer();
  for (const TFieldDescriptor& field : request_.Fields) {
    const TFieldImage stored = FieldImageOf(field, image);
    slot[0] = stored.Flag;
    // The encoder is given a copy of the value, so the record's image, which is still to be
    // written out, is not what it works on.
    std::memcpy(value_.data(), stored.Value, field.DataSize);
    const bool noCase = request_.CaseInsensitive && field.Type == kTypeString;
    EncodeFieldKey(field, value_.data(), slot, noCase, field.Descending, language_, sortId_);
    slot += GetFieldKeySize(field) + 1;
  }
  EncodeIntegerKey(static_cast<int32_t>(record.GetRecordID()), slot);
}

// Without a language one byte comparison covers all fields at once. With one, the fields are
// compared in turn, strings by the locale's rules, and the first difference decides. tieBreak adds
// the record ID for sorting; WriteSorted leaves it out, since otherwise records with equal fields
// would not count as equal.
int TPhysicalSort::CompareKeys(const uint8_t* a, const uint8_t* b, bool tieBreak) const {
  int order = 0;
  if (language_ == 0) {
    order = ThreeWayOrder(std::memcmp(a, b, fieldsLength_), 0);
  } else {
    std::size_t at = 0;
    for (const TFieldDescriptor& field : request_.Fields) {
      const std::size_t size = GetFieldKeySize(field);
      const int direction = field.Descending ? -1 : 1;
      if (field.Type == kTypeString) {
        // The flag byte decides before the text does; the locale comparison runs when both flags
        // agree.
        order = ThreeWayOrder(int{a[at]} - int{b[at]}, 0);
        if (order == 0) {
          order = LocaleCompareStrings(language_, sortId_, ZeroTerminatedText(a + at + 1, size),
                                       ZeroTerminatedText(b + at + 1, size), 0, false);
        }
      } else {
        order = ThreeWayOrder(std::memcmp(a + at, b + at, size + 1), 0);
      }
      order *= direction;
      if (order != 0) break;
      at += size + 1;
    }
  }
  if (order == 0 && tieBreak) {
    order = ThreeWayOrder(std::memcmp(a + fieldsLength_, b + fieldsLength_, kRecordIdKeySize), 0);
  }
  return order;
}

bool TPhysicalSort::KeyLess(const TRecord* a, const TRecord* b) const {
  return CompareKeys(a->SortKey.data(), b->SortKey.data(), true) < 0;
}

// Takes the next record in key order and returns true when the sort may stop. A record is emitted,
// dropped as a duplicate, or folded into the open group, whose record is the last one in the
// output buffer.
bool TPhysicalSort::WriteSorted(TRecord& record) {
  const uint8_t* key = record.SortKey.data();
  // The comparison must come before previousKey_ is replaced by this record's key.
  const bool sameFields = havePrevious_ && CompareKeys(previousKey_.data(), key, false) == 0;
  previousKey_.assign(key, key + keyLength_);
  const bool firstRecord = !havePrevious_;
  havePrevious_ = true;
  uint8_t* image = record.GetBuffer();
  if (!request_.Grouping) {
    if (request_.Distinct && sameFields) return false;
    Emit(image);
    if (!LimitReached()) return false;
    return !request_.HasFilter || outputCount_ == 0 ||
           request_.Host->FilterGroupRecord(LastOutput());
  }
  if (firstRecord) {
    request_.Host->AccumulateGroupRecord(true, image, image);
  } else if (sameFields) {
    request_.Host->AccumulateGroupRecord(false, image, LastOutput());
    return false;
  } else {
    // The host sees the previous group's record before CompleteGroup runs, because a filter may
    // take that record out of the output.
    request_.Host->AccumulateGroupRecord(true, LastOutput(), image);
    // A row limit stops only between groups, once the groups it counts are complete.
    if (CompleteGroup() && LimitReached()) return true;
  }
  Emit(image);
  groupOpen_ = true;
  return false;
}

// Closes the open group and returns whether it was kept. Clearing groupOpen_ keeps Finish from
// completing the same group again after a row limit has stopped the sort.
bool TPhysicalSort::CompleteGroup() {
  groupOpen_ = false;
  uint8_t* group = LastOutput();
  // A group is finished before it is filtered, so the filter sees its final values.
  if (request_.HasFinish) request_.Host->FinishGroupRecord(group);
  if (!request_.HasFilter || request_.Host->FilterGroupRecord(group)) return true;
  // Stepping both counters back lets the next emitted record take over the dropped group's place
  // and number. This needs the group to be in the buffer still, which is why grouping flushes keep
  // the last record.
  --outputCount_;
  --written_;
  return false;
}

bool TPhysicalSort::LimitReached() const {
  // A negative MaxCount means no limit.
  return request_.MaxCount >= 0 && written_ >= static_cast<uint64_t>(request_.MaxCount);
}

void TPhysicalSort::Emit(const uint8_t* image) {
  if (outputCount_ == outputCapacity_) FlushOutput(request_.Grouping);
  uint8_t* out = output_.data() + static_cast<std::size_t>(outputCount_) * recordSize_;
  std::memcpy(out, image, recordSize_);
  ++written_;
  // Records are renumbered from 1 in output order, and the number is also the slot FlushOutput
  // writes them to: with 100 flushed and 5 buffered, the next one is number 106 and goes to slot
  // 106.
  StoreUInt32(out + kRecordLink, written_);
  StoreUInt32(out + kRecordId, written_);
  ++outputCount_;
}

// Needs at least one record in the buffer.
uint8_t* TPhysicalSort::LastOutput() {
  return output_.data() + static_cast<std::size_t>(outputCount_ - 1) * recordSize_;
}

void TPhysicalSort::FlushOutput(bool keepLast) {
  // A kept record is neither scrambled nor written, so the host can go on changing its plain
  // image.
  const uint32_t count = keepLast && outputCount_ > 0 ? outputCount_ - 1 : outputCount_;
  if (count > 0) {
    const std::size_t bytes = static_cast<std::size_t>(count) * recordSize_;
    // Every record is scrambled on its own, as the data file reads it back.
    if (file_.IsEncrypted()) {
      for (std::size_t at = 0; at < bytes; at += recordSize_) {
        ScrambleBuffer(output_.data() + at, recordSize_, PageScramblerSeeds());
      }
    }
    file_.WriteAt(file_.SlotOffset(flushed_ + 1), output_.data(), static_cast<int64_t>(bytes));
    file_.table_.MarkFilesWritten();
    flushed_ += count;
  }
  // LastOutput depends on outputCount_, so the move must come before the count is lowered. Of 100
  // records, 99 are written and the last moves to the front.
  if (count < outputCount_) std::memmove(output_.data(), LastOutput(), recordSize_);
  outputCount_ -= count;
}

void TPhysicalSort::Finish() {
  // A group is otherwise closed by the first record of the next one, which the last group does not
  // have.
  if (groupOpen_) CompleteGroup();
  FlushOutput(false);
  const bool trimmed = request_.Distinct || request_.Grouping || request_.MaxCount >= 0;
  // With nothing left out, the file holds as many records as before, so its length, header and
  // record count still hold.
  if (!trimmed && skipped_ == 0) return;
  // The write of no bytes cuts the file after the last sorted record: with 3 written, the cut is
  // at slot 4, which is also the next record number.
  file_.WriteAt(file_.SlotOffset(written_ + 1), nullptr, 0);
  StoreUInt32(&file_.header_[kNextRecordNumber], written_ + 1);
  // Deleted slots were left out, so no free chain remains.
  StoreUInt32(&file_.header_[kFirstFreeRecord], 0);
  file_.MarkHeaderChanged();
  file_.table_.SetRecordCount(written_);
}

void TPhysicalSort::ReleaseSortList() {
  // The list holds plain pointers, some into borrowed_, so it is emptied before those records go
  // back to the pool.
  sortList_.clear();
  for (auto& record : borrowed_) file_.cache_.GiveBack(std::move(record));
  borrowed_.clear();
}

// The returned pointer stays good while borrowed_ grows, since the vector holds owners of the
// records and not the records themselves; it ends with ReleaseSortList.
TRecord* TPhysicalSort::BorrowRecord(uint32_t number) {
  borrowed_.push_back(file_.cache_.Borrow());
  TRecord* record = borrowed_.back().get();
  record->SetOwner(&file_);
  record->SetRecordSize(recordSize_);
  record->SetRecordNumber(number);
  return record;
}

}  // namespace tuvaro::engine
