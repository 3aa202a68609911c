// Verification and repair of a table: headers, full-text parameters, every physical record with
// its keys and BLOB chains, the indexes (rebuilt when they disagree with the records) and the
// auto-increment counter. Runs on the cursor's own exclusive open; every finding is one log line.

#include <algorithm>
#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "engine/base/language_char_maps.h"
#include "engine/base/little_endian.h"
#include "engine/base/text_words.h"
#include "engine/cursors/borrowed_record.h"
#include "engine/cursors/data_cursor.h"
#include "engine/storage/blob_file.h"
#include "engine/storage/data_file.h"
#include "engine/storage/index_file.h"
#include "engine/tables/data_table.h"
#include "platform/exception_log.h"
#include "platform/local_time.h"

namespace tuvaro::engine {

using data_file_format::kBlobFirstBlock;
using data_file_format::kBlobIdentifier;

namespace {

// A new record ID from the auto-increment counter, which may be damaged low too: the ID comes after
// every live record's seen so far (`highestId`, raised to it), so it is never one another record
// holds. `counterBehind` tells that the counter had to be raised first.
uint32_t FreshRecordId(TDataFile& data, uint32_t& highestId, bool& counterBehind) {
  if (data.GetLastAutoIncValue() < highestId) {
    counterBehind = true;
    data.SetLastAutoIncValue(highestId);
  }
  const uint32_t id = data.NextAutoIncValue();
  highestId = std::max(highestId, id);
  return id;
}

}  // namespace

// The state of one verification or repair run.
struct TDataCursor::TVerifyRun {
  bool verifyOnly = true;
  bool blobCheck = false;
  bool forceIndexRebuild = false;
  bool result = true;
  bool indexesValid = true;
  // The descriptors place every value inside the records (or a repair mended them so).
  bool recordsReadable = true;
  uint32_t liveCount = 0;
  uint32_t recordCount = 0;  // physical records the record pass read
  uint32_t highestId = 0;
  // The auto-increment counter was below a live record's ID when a new ID was taken from it.
  bool autoIncBehind = false;
  // BLOB blocks of the records checked so far, so that cross-linked chains are caught.
  TRecordsBitmap claimedBlocks;

  // A finding's line: the repair text adds that the error was fixed.
  std::string Finding(std::string_view text) const {
    return verifyOnly ? std::string(text) : std::string(text) + ", error fixed";
  }
  std::string_view Choose(std::string_view verifyText, std::string_view repairText) const {
    return verifyOnly ? verifyText : repairText;
  }
};

// Reports a pass's progress when it advanced by the session's step, and 100 at its end.
class TDataCursor::TPassProgress {
 public:
  TPassProgress(TDataCursor& cursor, std::string_view text, uint32_t total)
      : cursor_(cursor), text_(text), total_(total), step_(cursor.GetProgressStep()) {}

  void Record(uint32_t n) {
    const auto percent = static_cast<int>(static_cast<uint64_t>(n) * 100 / total_);
    if (percent < reported_ + step_) return;
    cursor_.DoProgress(text_, percent);
    reported_ = percent;
  }
  void Finish() {
    if (reported_ != 100) cursor_.DoProgress(text_, 100);
  }

 private:
  TDataCursor& cursor_;
  std::string_view text_;
  uint32_t total_;
  int step_;
  int reported_ = 0;
};

bool TDataCursor::VerifyOrRepairTable(TVerifyOptions options) {
  RequireClosed();
  RequireExclusive();
  if (!options.VerifyOnly) RequireWritable();
  if (remote_) return VerifyOrRepairTableRemote(options);
  TVerifyRun run;
  run.verifyOnly = options.VerifyOnly;
  run.blobCheck = options.BlobCheck;
  run.forceIndexRebuild = options.ForceIndexRebuild && !options.VerifyOnly;
  verifying_ = true;
  platform::RunOrUndo(
      [&] {
        Open();
        VerifyTableFiles(run);
        Close(false);
      },
      [this] {
        Close(false);
        verifying_ = false;
      });
  verifying_ = false;
  return run.result;
}

void TDataCursor::VerifyTableFiles(TVerifyRun& run) {
  DoLog(std::string(run.Choose("Verification of table ", "Repair of table ")) + tableName_ +
        " started at " + platform::CurrentLocalTimeText());
  // The backups are the way back from repair's deletions and cuts: taken before its first change.
  if (!run.verifyOnly) table_->BackupFiles();
  VerifyTableHeaders(run);
  if (run.recordsReadable) {
    VerifyRecordsAndIndexes(run);
  } else {
    // Descriptors the header pass found misplaced would read values outside the records.
    DoLog(
        "Record data and indexes not verified because of the invalid field layout in table "
        "header");
  }
  DoLog(std::string(run.Choose("Verification of table ", "Repair of table ")) + tableName_ +
        " completed at " + platform::CurrentLocalTimeText());
}

void TDataCursor::VerifyRecordsAndIndexes(TVerifyRun& run) {
  VerifyRecords(run);
  if (Index().GetRecordCount() != run.liveCount) run.indexesValid = false;
  if (run.indexesValid) {
    try {
      run.indexesValid = IndexEntryCountsMatch(run.liveCount, run.recordCount);
    } catch (const EVDBEngineError&) {
      run.indexesValid = false;
    }
  }
  if (run.forceIndexRebuild || !run.indexesValid) {
    if (run.verifyOnly) {
      DoLog("Indexes do not match record data and are invalid");
    } else {
      RebuildAllIndexes(run);
    }
  }
  if (!run.indexesValid) run.result = false;
  VerifyAutoIncValue(run);
}

// --- Headers and full-text parameters ----------------------------------------------------------

void TDataCursor::VerifyTableHeaders(TVerifyRun& run) {
  const std::string_view text = run.Choose("Verifying headers", "Repairing headers");
  DoProgress(text, 0);
  const TVerifyLog log = [this](std::string_view line) { DoLog(line); };
  const TDataTable::THeaderFindings findings = table_->VerifyHeaders(log, run.verifyOnly);
  run.result = findings.dataOk && findings.indexOk && findings.blobOk;
  run.indexesValid = findings.indexOk;
  run.recordsReadable = Data().RecordLayoutSound();
  if (!run.verifyOnly) {
    TakeRepairedHeaders();
    // Keys were ordered under the language repair replaced: every index is built again.
    if (Data().LanguageReset()) run.indexesValid = false;
  } else if (run.recordsReadable) {
    // The header pass measured each value by its type (the open's checks, which a verifying open
    // skips, do so too): the record pass reads with those sizes.
    LoadFieldDefs();
  }
  VerifyTextIndexParams(run);
  DoProgress(text, 100);
  // A damaged index header that verification left as it found it may hold a primary index that
  // no key can be built for; the record pass then looks up no keys.
  SelectIndex(run.verifyOnly && !findings.indexOk ? kNoActiveIndex : kPrimaryIndexSlot);
}

// Repair mended header and descriptors in memory: they are written now, and the cursor takes the
// mended layout and language for the record pass.
void TDataCursor::TakeRepairedHeaders() {
  const TTableHeaders headers{.Data = true, .Index = true, .Blob = table_->HasOpenBlobFile()};
  table_->MarkHeadersChanged(headers);
  FlushBuffers({.Force = true, .Headers = headers});
  language_ = Data().GetLanguageId();
  sort_ = Data().GetSortId();
  collationMap_ = GetLanguageCharMap(language_, sort_);
  fieldCount_ = Data().GetFieldCount();
  recordSize_ = Data().GetRecordSize();
  currentRecord_->SetRecordSize(recordSize_);
  LoadFieldDefs();
}

void TDataCursor::VerifyTextIndexParams(TVerifyRun& run) {
  try {
    ReadTextIndexParams();
    textParamsLoaded_ = true;
    return;
  } catch (const EVDBEngineError&) {
    DoLog(run.Finding("Invalid or corrupt text indexing parameters in index"));
  }
  run.result = false;
  if (run.verifyOnly) return;
  TLanguageStringList stopWords;
  stopWords.SetLanguage(language_, sort_);
  TCharSet spaces;
  TCharSet include;
  GetDefaultTextIndexParams(stopWords, spaces, include);
  SetTextIndexParams(&stopWords, spaces, include);
  run.indexesValid = false;
}

// --- Record pass -------------------------------------------------------------------------------

void TDataCursor::VerifyRecords(TVerifyRun& run) {
  // A count damaged high is the header check's finding (a repair has mended it by now). The pass
  // reads the slots the file holds, never billions that are not there, and reads each alone: a
  // read ahead past the file's end would fail for sound records.
  const int64_t stored = Data().StoredSlotCount();
  const bool countBeyondFile = GetPhysicalRecordCount() > stored;
  const uint32_t total = countBeyondFile ? static_cast<uint32_t>(stored) : GetPhysicalRecordCount();
  run.recordCount = total;
  run.claimedBlocks.SetSize(static_cast<int32_t>(GetBlobBlockCount() + 1));
  TPassProgress progress(
      *this, run.Choose("Verifying record and BLOB data", "Repairing record and BLOB data"), total);
  for (uint32_t n = 1; n <= total; ++n) {
    try {
      TBorrowedRecord record(Data(), BorrowRecord(n, !countBeyondFile));
      VerifyRecord(run, *record);
    } catch (const std::exception& error) {
      DoLog("Unexpected error " + std::to_string(EngineErrorCodeOf(error)) +
            std::string(run.Choose(" during verification for physical record # ",
                                   " during repair for physical record # ")) +
            std::to_string(n) +
            std::string(run.Choose(", continuing with verification", ", continuing with repair")));
      run.result = false;
    }
    progress.Record(n);
  }
  progress.Finish();
}

void TDataCursor::VerifyRecord(TVerifyRun& run, TRecord& record) {
  if (record.GetRecordID() == 0) ReportInvalidRecordId(run, record);
  if (record.IsDeleted()) {
    VerifyDeletedRecord(run, record);
  } else {
    VerifyLiveRecord(run, record);
  }
}

void TDataCursor::ReportInvalidRecordId(TVerifyRun& run, TRecord& record) {
  DoLog(run.Finding("Logical record ID for physical record # " +
                    std::to_string(record.RecordNumber()) + " is invalid"));
  run.result = false;
  if (run.verifyOnly) return;
  record.SetRecordID(FreshRecordId(Data(), run.highestId, run.autoIncBehind));
  record.SetModified(true);
}

void TDataCursor::VerifyLiveRecord(TVerifyRun& run, TRecord& record) {
  run.highestId = std::max(run.highestId, record.GetRecordID());
  ++run.liveCount;
  const uint32_t n = record.RecordNumber();
  if (run.indexesValid) {
    try {
      if (!RecordKeysPresent(record.GetBuffer(), n)) {
        run.indexesValid = false;
      } else if (!RecordIdKeyPresent(record.GetBuffer(), n)) {
        run.indexesValid = false;
        // Only an ID another record holds is invalid; a missing entry is the index's fault, and
        // the record keeps its ID (other tables may refer to it).
        if (RecordIdKeyTaken(record.GetBuffer())) ReportInvalidRecordId(run, record);
      }
    } catch (const EVDBEngineError&) {
      run.indexesValid = false;
    }
  }
  if (GetBlobFieldCount() > 0) VerifyLiveBlobFields(run, record);
  if (run.indexesValid) {
    try {
      run.indexesValid = VerifyRecordTextWords(record.GetBuffer());
    } catch (const EVDBEngineError&) {
      run.indexesValid = false;
    }
  }
}

void TDataCursor::VerifyDeletedRecord(TVerifyRun& run, TRecord& record) {
  const uint32_t n = record.RecordNumber();
  if (run.indexesValid) {
    try {
      run.indexesValid =
          !AnyRecordKeyPresent(record.GetBuffer(), n) && RecordIdKeyPresent(record.GetBuffer(), n);
    } catch (const EVDBEngineError&) {
      run.indexesValid = false;
    }
  }
  if (!run.verifyOnly) Data().FreeRecordSlot(&record);
  if (GetBlobFieldCount() == 0) return;
  for (const TFieldDescriptor& field : fields_) {
    if (field.Type != kTypeBlob) continue;
    if (LoadUInt32(record.GetBuffer() + field.Offset + kBlobFirstBlock) != 0) {
      ReportInvalidBlobOffset(run, record, field);
    }
  }
}

// Every key index holds the record's key, pointing at it.
bool TDataCursor::RecordKeysPresent(const uint8_t* image, uint32_t n) {
  std::array<uint8_t, kMaxKeySize> key{};
  for (uint8_t slot = FirstKeyedIndex(); slot <= GetIndexCount(); ++slot) {
    SelectIndex(slot);
    BuildKey(image, key.data());
    if (!FindExactKeyRecord(key.data(), n)) return false;
  }
  return true;
}

// Some key index holds a key pointing at the (deleted) record.
bool TDataCursor::AnyRecordKeyPresent(const uint8_t* image, uint32_t n) {
  std::array<uint8_t, kMaxKeySize> key{};
  for (uint8_t slot = FirstKeyedIndex(); slot <= GetIndexCount(); ++slot) {
    SelectIndex(slot);
    BuildKey(image, key.data());
    if (FindExactKeyRecord(key.data(), n)) return true;
  }
  return false;
}

bool TDataCursor::RecordIdKeyPresent(const uint8_t* image, uint32_t n) {
  std::array<uint8_t, kMaxKeySize> key{};
  SelectIndex(kSysDeletedSlot);
  BuildKey(image, key.data());
  return FindExactKeyRecord(key.data(), n);
}

bool TDataCursor::RecordIdKeyTaken(const uint8_t* image) {
  std::array<uint8_t, kMaxKeySize> key{};
  SelectIndex(kSysDeletedSlot);
  BuildKey(image, key.data());
  return FindExactKey(key.data());
}

// Each index holds one entry per record it covers. A key no record has (a change cut off
// half-way) passes every lookup made from the records, so the trees' own counts are compared too.
bool TDataCursor::IndexEntryCountsMatch(uint32_t live, uint32_t physical) {
  for (uint8_t slot = FirstKeyedIndex(); slot <= GetIndexCount(); ++slot) {
    if (!TreeEntryCountIs(slot, live)) return false;
  }
  return TreeEntryCountIs(kSysDeletedSlot, physical);
}

// Also true for a tree whose branch pages keep no counts.
bool TDataCursor::TreeEntryCountIs(uint8_t slot, uint32_t count) {
  SelectIndex(slot);
  const uint32_t rootNumber = Index().GetRootPage(slot);
  if (rootNumber == 0) return count == 0;
  TPage* root = Index().RequirePage(*this, rootNumber);
  const bool counted = root->IsLeaf() || root->IsCounted();
  const uint32_t entries = root->GetTotalKeyCount();
  Index().ReleasePage(root);
  return !counted || entries == count;
}

void TDataCursor::VerifyLiveBlobFields(TVerifyRun& run, TRecord& record) {
  uint8_t* image = record.GetBuffer();
  const uint32_t blockCount = GetBlobBlockCount();
  for (const TFieldDescriptor& field : fields_) {
    if (field.Type != kTypeBlob) continue;
    const bool isNull = image[field.Offset] == 0;
    uint32_t first = LoadUInt32(image + field.Offset + kBlobFirstBlock);
    const bool outside = static_cast<int32_t>(first) < 0 || first > blockCount;
    if ((isNull && first != 0) || (!isNull && outside)) {
      ReportInvalidBlobOffset(run, record, field);
      continue;
    }
    if (first == 0) continue;
    const uint32_t blobId = LoadUInt32(image + field.Offset + kBlobIdentifier);
    const TVerifyLog log = [this](std::string_view line) { DoLog(line); };
    if (BlobFileOf().VerifyRecordBlob(log, run.verifyOnly, first, blobId, record.RecordNumber(),
                                      run.blobCheck, run.claimedBlocks)) {
      continue;
    }
    run.result = false;
    if (run.verifyOnly) continue;
    run.indexesValid = false;
    StoreUInt32(image + field.Offset + kBlobFirstBlock, first);
    image[field.Offset] = first != 0;
    record.SetModified(true);
  }
}

void TDataCursor::ReportInvalidBlobOffset(TVerifyRun& run, TRecord& record,
                                          const TFieldDescriptor& field) {
  DoLog(run.Finding("Invalid BLOB offset into BLOB file for physical record # " +
                    std::to_string(record.RecordNumber())));
  run.result = false;
  if (run.verifyOnly) return;
  // The value's words would stay in the full-text index: the rebuild drops them.
  run.indexesValid = false;
  uint8_t* value = record.GetBuffer() + field.Offset;
  std::memset(value, 0, kBlobIdentifier + 4);
  record.SetModified(true);
}

// --- Index rebuild -------------------------------------------------------------------------------

void TDataCursor::RebuildAllIndexes(TVerifyRun& run) {
  // Emptying the index file drops the parameter pages too: Close writes them again.
  LoadTextIndexParams();
  textParamsChanged_ = true;
  if (!run.forceIndexRebuild) {
    DoLog("Indexes do not match record data and are invalid, starting to fix indexes");
  }
  // Indexes that held every record's key (a forced rebuild) need no asking.
  if (!run.indexesValid) DoubtUniqueIndexesDisowningTheirKeys();
  while (!RebuildIndexesOnce(run)) {
  }
  Index().SetRecordCount(run.liveCount);
  if (!run.forceIndexRebuild) DoLog("Invalid indexes fixed");
}

// A flipped flag or field number can leave a definition the header has nothing against (the
// case-insensitive flag, a field of the same key size) that builds other keys than the index's own.
// The stored index is the index as it was before the damage: a unique index that holds the keys of
// no more than half of the live records, read through its present definition, was defined
// otherwise, and the data decides its uniqueness as for a definition the header repair mended. A
// record whose own value was damaged is one among many whose keys are found.
void TDataCursor::DoubtUniqueIndexesDisowningTheirKeys() {
  std::array<uint32_t, kIndexSlotCount> found{};
  std::array<uint32_t, kIndexSlotCount> missing{};
  std::array<uint8_t, kMaxKeySize> key{};
  std::vector<uint8_t> slots;
  for (uint8_t slot = FirstKeyedIndex(); slot <= GetIndexCount(); ++slot) {
    if (Index().GetIndexDef(slot).Unique() && !Index().UniquenessInDoubt(slot)) {
      slots.push_back(slot);
    }
  }
  if (slots.empty()) return;
  const uint32_t total = GetPhysicalRecordCount();
  for (uint32_t n = 1; n <= total; ++n) {
    TBorrowedRecord record(Data(), BorrowRecord(n));
    if (record->IsDeleted()) continue;
    for (const uint8_t slot : slots) {
      bool held = false;
      try {
        SelectIndex(slot);
        BuildKey(record->GetBuffer(), key.data());
        held = FindExactKeyRecord(key.data(), n);
      } catch (const EVDBEngineError&) {
        // Pages too damaged to search hold no key: the rebuild replaces them.
      }
      ++(held ? found : missing)[slot];
    }
  }
  for (const uint8_t slot : slots) {
    if (found[slot] <= missing[slot]) Index().DoubtUniqueness(slot);
  }
}

// One pass over the records into an emptied index file. False when keys repeat in an index whose
// uniqueness the header repair left in doubt: that index was not unique, it is taken as such, and
// the pass must start again (at most once per index).
bool TDataCursor::RebuildIndexesOnce(TVerifyRun& run) {
  Index().ClearPageCache(false);
  Index().EmptyFile();
  const uint32_t total = GetPhysicalRecordCount();
  TPassProgress progress(*this, run.forceIndexRebuild ? "Rebuilding indexes" : "Repairing indexes",
                         total);
  run.liveCount = 0;
  for (uint32_t n = 1; n <= total; ++n) {
    TBorrowedRecord record(Data(), BorrowRecord(n));
    if (record->IsDeleted()) {
      InsertRecordIdKey(record->GetBuffer(), n);
    } else if (!RebuildLiveRecordKeys(run, *record)) {
      return false;
    }
    progress.Record(n);
  }
  progress.Finish();
  return true;
}

bool TDataCursor::RebuildLiveRecordKeys(TVerifyRun& run, TRecord& record) {
  const uint32_t n = record.RecordNumber();
  try {
    // A damaged ID that an earlier record holds: the record pass may not have looked it up (an
    // earlier failed lookup stops its checks). It gets a new one before any key is built from it,
    // or two records would share one ID and the keys that end in it.
    if (RecordIdKeyTaken(record.GetBuffer())) ReportInvalidRecordId(run, record);
    // Every unique key is tested before any is inserted, so a record dropped here left none. A
    // record is dropped for a repeated key only where the index was unique before any damage.
    const uint8_t holder = UniqueIndexHoldingKey(record.GetBuffer());
    if (holder != kNoActiveIndex) {
      if (Index().UniquenessInDoubt(holder)) {
        Index().TakeAsNotUnique(holder);
        return false;
      }
      RaiseKeyViolation();
    }
    InsertRecordKeys(record.GetBuffer(), n);
    InsertRecordIdKey(record.GetBuffer(), n);
    AddAllTextWords(record.GetBuffer());
    ++run.liveCount;
  } catch (const std::exception& error) {
    const uint16_t code = EngineErrorCodeOf(error);
    run.result = false;
    if (code == VDB_KEYVIOL) {
      DoLog("Error rebuilding index keys for physical record # " + std::to_string(n) +
            ", error fixed but physical record deleted");
      DropDuplicateRecord(record);
    } else {
      DoLog("Unexpected error " + std::to_string(code) +
            " during rebuild of index keys for physical record # " + std::to_string(n) +
            ", continuing with repair");
    }
  }
  return true;
}

// The first unique index that already holds the record's key, or kNoActiveIndex.
uint8_t TDataCursor::UniqueIndexHoldingKey(const uint8_t* image) {
  std::array<uint8_t, kMaxKeySize> key{};
  for (uint8_t slot = FirstKeyedIndex(); slot <= GetIndexCount(); ++slot) {
    if (!Index().GetIndexDef(slot).Unique()) continue;
    SelectIndex(slot);
    BuildKey(image, key.data());
    if (UniqueKeyFound(key.data())) return slot;
  }
  return kNoActiveIndex;
}

void TDataCursor::InsertRecordIdKey(const uint8_t* image, uint32_t n) {
  std::array<uint8_t, kMaxKeySize> key{};
  SelectIndex(kSysDeletedSlot);
  BuildKey(image, key.data());
  InsertKey(key.data(), n);
}

// A record whose unique key an earlier record holds: its BLOBs are freed and its slot deleted.
void TDataCursor::DropDuplicateRecord(TRecord& record) {
  uint8_t* image = record.GetBuffer();
  for (const TFieldDescriptor& field : fields_) {
    if (field.Type != kTypeBlob) continue;
    uint32_t first = LoadUInt32(image + field.Offset + kBlobFirstBlock);
    if (first != 0) {
      table_->DeleteBlobChain(this, first, true,
                              LoadUInt32(image + field.Offset + kBlobIdentifier));
    }
    std::memset(image + field.Offset, 0, kBlobIdentifier + 4);
  }
  Data().FreeRecordSlot(&record);
  InsertRecordIdKey(image, record.RecordNumber());
}

// --- Auto-increment ------------------------------------------------------------------------------

void TDataCursor::VerifyAutoIncValue(TVerifyRun& run) {
  if (!run.autoIncBehind && Data().GetLastAutoIncValue() >= run.highestId) return;
  DoLog(run.Finding("Invalid next available record ID (auto-increment)"));
  run.result = false;
  if (!run.verifyOnly) {
    Data().SetLastAutoIncValue(std::max(Data().GetLastAutoIncValue(), run.highestId));
  }
}

}  // namespace tuvaro::engine
