// Restructuring a table: new field and index definitions, full-text parameters and table settings.
// Stored data that must change is copied record by record into a new table built beside the old
// one (in the same folder, so that the final moves are renames within one file system); indexes
// alone are rebuilt in place; anything else only rewrites descriptors and header fields.

#include <algorithm>
#include <array>
#include <cstring>
#include <exception>
#include <set>
#include <string>
#include <vector>

#include "engine/base/engine_error.h"
#include "engine/base/field_types.h"
#include "engine/base/little_endian.h"
#include "engine/base/locale_compare.h"
#include "engine/base/string_routines.h"
#include "engine/cursors/borrowed_record.h"
#include "engine/cursors/data_cursor.h"
#include "engine/expressions/value_conversion.h"
#include "engine/storage/data_file.h"
#include "engine/storage/data_file_format.h"
#include "engine/storage/index_file.h"
#include "engine/tables/data_directory.h"
#include "engine/tables/data_session.h"
#include "engine/tables/data_table.h"
#include "platform/exception_log.h"

namespace tuvaro::engine {
namespace {

// The 1-based position of the field numbered `number`, 0 when none has it.
uint16_t PositionOfNumber(const std::vector<TFieldDescriptor>& fields, uint16_t number) {
  for (std::size_t i = 0; i < fields.size(); ++i) {
    if (fields[i].Number == number) return static_cast<uint16_t>(i + 1);
  }
  return 0;
}

// Keys name their fields by number, so each number becomes that field's position in the list. With
// fields numbered 3, 1, 2, a key on field 3 becomes a key on 1. The list ends at the first number
// 0, and the fields must still carry their old numbers when this runs.
void RenumberKeyFields(const std::vector<TFieldDescriptor>& fields, TIndexDescriptor& index) {
  for (int k = 0; k < kMaxKeyFields && index.FieldNumber(k) != 0; ++k) {
    index.SetFieldNumber(k, PositionOfNumber(fields, index.FieldNumber(k)));
  }
}

bool SameTextIgnoringCase(std::string_view a, std::string_view b) {
  return LocaleCompareStrings(0, 0, a, b, 0, true) == 0;
}

// Compares entry by entry and exactly, so the same words in another order, or in another letter
// case, count as a change.
bool SameStopWords(const TLanguageStringList& a, const TLanguageStringList& b) {
  if (a.Count() != b.Count()) return false;
  for (std::size_t i = 0; i < a.Count(); ++i) {
    if (a[i].Text != b[i].Text) return false;
  }
  return true;
}

// Sorts engine codes into the kinds the error callback knows. A code that is neither a key nor a
// limit violation ends up as the general kind, for which no name is reported.
int RestructureErrorOf(uint16_t engineCode) {
  switch (engineCode) {
    case VDB_KEYVIOL:
      return kRestructureKeyViolation;
    case VDB_MINVALERR:
    case VDB_MAXVALERR:
    case VDB_REQDERR:
      return kRestructureLimitViolation;
    default:
      return kRestructureOtherError;
  }
}

// The index or field an engine error names, as the error callback reports it.
std::string RestructureErrorName(const std::exception& error, int code) {
  const auto* engineError = dynamic_cast<const EVDBEngineError*>(&error);
  if (engineError == nullptr) return {};
  if (code == kRestructureKeyViolation) return engineError->ErrorIndex();
  if (code == kRestructureLimitViolation) return engineError->ErrorField();
  return {};
}

}  // namespace

struct TDataCursor::TRestructureRun {
  // Checked and completed; the field numbers say which old field each new one takes.
  TTableDefinition definition;
  // These settings are the caller's and are passed on unchanged to the step that needs them.
  bool allowInternalPrimaryIndex = false;
  bool noBackup = false;
  // -1 lies below any 32-bit counter value, so the maximum taken in PrepareRestructure then yields
  // the table's own counter.
  int64_t lastAutoIncValue = -1;
  TLanguageStringList stopWords;
  TCharSet spaces;
  TCharSet include;
  // The callback sets this and continueWork through references. Once it is set, the last answer in
  // continueWork stands for later problems too.
  bool askNoMore = false;
  bool continueWork = true;
  // The last percentage sent, from which the next step is measured.
  int reported = 0;
  // The old files are backups now: the new table is the table, even under its temporary name.
  bool oldTableInBackup = false;
};

// --- Table-level operations -------------------------------------------------------------------

void TDataCursor::RenameTable(std::string_view newName) {
  RequireClosed();
  if (remote_) return RenameTableRemote(newName);
  ReadDataHeader();
  // A negative result is an engine error code with its sign reversed; zero or more counts as
  // success.
  const int32_t result = directory_.RenameTable(tableName_, newName, false, inMemory_);
  if (result < 0) FailWithNames(static_cast<uint16_t>(-result));
}

// --- Comparisons ------------------------------------------------------------------------------

bool TDataCursor::FieldDefChanged(const TFieldDescriptor& current, const TFieldDescriptor& wanted) {
  // A true result leads to a full copy when it comes from DataChanged. Limits and Required count
  // because the copy appends each record anew, and that is where a violation shows up. The field's
  // name is not compared: a new name alone goes through StoreDescriptiveDefs.
  return current.Number != wanted.Number || current.Type != wanted.Type ||
         current.SubType != wanted.SubType || current.DataSize != wanted.DataSize ||
         current.DataDecimals != wanted.DataDecimals || current.Required != wanted.Required ||
         current.CharCase != wanted.CharCase || current.Calculated != wanted.Calculated ||
         !SameTextIgnoringCase(current.MaxValue, wanted.MaxValue) ||
         !SameTextIgnoringCase(current.DefaultValue, wanted.DefaultValue) ||
         !SameTextIgnoringCase(current.MinValue, wanted.MinValue);
}

// Tells whether the stored keys of this slot would differ under the wanted definition. The index
// name is left out, since StoreDescriptiveDefs can write it without a rebuild.
bool TDataCursor::IndexDefChanged(uint8_t slot, const TIndexDescriptor& wanted,
                                  const std::vector<TFieldDescriptor>& fields) const {
  const TIndexDescriptor current = GetIndexDef(slot);
  bool changed =
      current.KeySize() != wanted.KeySize() || current.FieldCount() != wanted.FieldCount() ||
      current.Descending() != wanted.Descending() ||
      current.CaseInsensitive() != wanted.CaseInsensitive() ||
      current.Unique() != wanted.Unique() || current.Compression() != wanted.Compression();
  // The loop goes on after a difference is found, so that each key field of the wanted index is
  // still checked to exist in the field list. The field definitions are compared as well, because
  // a key is built from the field's stored value.
  for (int k = 0; k < wanted.FieldCount() && k < kMaxKeyFields; ++k) {
    const uint16_t number = wanted.FieldNumber(k);
    const TFieldDescriptor* field = FieldNumbered(fields, number);
    if (field == nullptr) FailOnField(VDB_OUTOFRANGE, std::to_string(number));
    const TFieldDescriptor* old = FindFieldByNumber(number);
    changed = changed || current.FieldNumber(k) != number ||
              current.FieldDescending(k) != wanted.FieldDescending(k) || old == nullptr ||
              FieldDefChanged(*old, *field);
  }
  return changed;
}

// Turns old field numbers into those of the new table, which are 1, 2, 3 by position. The keys
// must come first. With fields numbered 3 and 1, a key on 1 becomes 2; had the fields been
// renumbered before, the same key would find position 1, the field that used to be 3.
void TDataCursor::RenumberFields(TTableDefinition& definition) {
  for (TIndexDescriptor& index : definition.Indexes) RenumberKeyFields(definition.Fields, index);
  if (definition.TextIndex) RenumberKeyFields(definition.Fields, *definition.TextIndex);
  for (std::size_t i = 0; i < definition.Fields.size(); ++i) {
    definition.Fields[i].Number = static_cast<uint16_t>(i + 1);
  }
}

// --- The run --------------------------------------------------------------------------------

void TDataCursor::RestructureTable(TTableDefinition definition, bool allowInternalPrimaryIndex,
                                   int64_t lastAutoIncValue, const TLanguageStringList* stopWords,
                                   const TCharSet& spaces, const TCharSet& include, bool noBackup) {
  RequireClosed();
  RequireExclusive();
  RequireWritable();
  // Without a full-text definition the table has none, as a new table would.
  if (!definition.TextIndex) definition.TextIndex.emplace();
  // The full-text definition has been filled in by now, and the comparisons and the rebuild rely
  // on that: they dereference it without a check.
  CheckTableDefinition(definition, allowInternalPrimaryIndex);
  if (remote_) {
    return RestructureTableRemote(definition, allowInternalPrimaryIndex, lastAutoIncValue,
                                  stopWords, spaces, include, noBackup);
  }
  TRestructureRun run;
  run.definition = std::move(definition);
  run.allowInternalPrimaryIndex = allowInternalPrimaryIndex;
  run.noBackup = noBackup;
  run.lastAutoIncValue = lastAutoIncValue;
  // Language and sort order are set before PrepareRestructure adds any words, so that the sorted
  // list is built in the wanted order. They are read from the run because the parameter has been
  // moved from.
  run.stopWords.SetLanguage(run.definition.LanguageId, run.definition.SortId);
  run.stopWords.SetSorted(true);
  Open();
  try {
    PrepareRestructure(run, stopWords, spaces, include);
    if (DataChanged(run)) {
      CopyToNewTable(run);
    } else if (IndexesChanged(run)) {
      RebuildChangedIndexes(run);
    } else {
      StoreDescriptiveDefs(run);
    }
  } catch (...) {
    // A failure to close is only logged, so that the caller receives the exception that stopped
    // the run.
    platform::LogIfItFails([this] { Close(false); });
    throw;
  }
  // After a copy this is a second close, since CopyToNewTable closes this cursor before it moves
  // the files.
  Close(false);
  // Deleted records at the end of the table send no progress, and the descriptor-only way sends
  // none at all, so the final 100 is sent here unless it was reported already or the run was
  // stopped.
  if (run.continueWork && run.reported != 100) DoNotify(kNotifyRestructureProgress, 100);
}

// The full-text parameters and the last auto-increment value that are not given are the table's.
void TDataCursor::PrepareRestructure(TRestructureRun& run, const TLanguageStringList* stopWords,
                                     const TCharSet& spaces, const TCharSet& include) {
  // Must come first: the table's stop words and character sets serve below both as substitutes
  // here and as the base for TextIndexParamsChanged later.
  LoadTextIndexParams();
  const TLanguageStringList& words = stopWords != nullptr ? *stopWords : stopWords_;
  for (const TLanguageStringItem& word : words.Items()) run.stopWords.Add(word.Text);
  const TCharSet empty;
  // An empty set means "not given", so a caller cannot ask for an empty set this way; the table's
  // own set is kept.
  run.spaces = spaces == empty ? spaceChars_ : spaces;
  run.include = include == empty ? includeChars_ : include;
  // With 500 in the table, a given 100 or the default -1 ends as 500, while a given 900 stays 900.
  const uint32_t current = Data().GetLastAutoIncValue();
  // A lower value would hand out record IDs that records hold already.
  run.lastAutoIncValue = std::max<int64_t>(run.lastAutoIncValue, current);
}

// Decides whether the records must be copied. The field counts are compared before the loop, which
// makes it valid to index the wanted fields by the positions of the current ones.
bool TDataCursor::DataChanged(const TRestructureRun& run) {
  const TTableDefinition& wanted = run.definition;
  if (wanted.Encrypted != IsEncrypted() || wanted.BlobBlockSize != GetBlobBlockSize() ||
      wanted.LanguageId != language_ || wanted.SortId != sort_ ||
      wanted.Fields.size() != Data().GetFieldCount()) {
    return true;
  }
  for (uint16_t position = 1; position <= Data().GetFieldCount(); ++position) {
    if (FieldDefChanged(*Data().GetFieldDef(position), wanted.Fields[position - 1])) return true;
  }
  return false;
}

bool TDataCursor::TextIndexParamsChanged(const TRestructureRun& run) {
  return !SameStopWords(run.stopWords, stopWords_) || run.spaces != spaceChars_ ||
         run.include != includeChars_;
}

bool TDataCursor::IndexesChanged(const TRestructureRun& run) {
  const TTableDefinition& wanted = run.definition;
  // Entry 0 is the primary index, so three entries mean a count of 2, with secondary indexes in
  // slots 1 and 2. The list must hold at least that primary entry.
  const auto count = static_cast<uint8_t>(wanted.Indexes.size() - 1);
  const bool internal = Index().HasInternalPrimaryIndex();
  if (count != GetIndexCount() || (internal && wanted.Indexes[0].FieldCount() > 0) ||
      TextIndexParamsChanged(run)) {
    return true;
  }
  // An internal primary index has no key fields to compare, so slot 0 is skipped; the test above
  // has already caught a wanted primary that has fields. Equal counts are assured here, so each
  // slot exists on both sides.
  for (uint8_t slot = internal ? 1 : 0; slot <= count; ++slot) {
    if (IndexDefChanged(slot, wanted.Indexes[slot], wanted.Fields)) return true;
  }
  return IndexDefChanged(kSysTextSlot, *wanted.TextIndex, wanted.Fields);
}

// Returns whether the run may go on. With a callback the caller decides; without one, a dropped
// field is accepted and anything else throws. The original exception is rethrown when there is
// one, so its details survive; otherwise an error is built from the code and name.
bool TDataCursor::ReportRestructureError(TRestructureRun& run, int code, std::string_view name,
                                         const std::exception_ptr& cause) {
  if (!restructureErrorCallback_) {
    // Without anyone to ask, a record that cannot be carried over would be lost for good once
    // the old table is gone; a dropped field is what the caller asked for.
    if (code == kRestructureFieldDropped) return true;
    run.continueWork = false;
    if (cause) std::rethrow_exception(cause);
    if (code == kRestructureKeyViolation) {
      SignalEngineError(VDB_KEYVIOL, {.Database = directory_.GetDirectoryName(),
                                      .Table = tableName_,
                                      .Index = std::string(name)});
    }
    FailOnField(VDB_INVALIDFLDTYPE, name);
  }
  // Once the callback has asked not to be called again, its last decision is returned silently.
  if (!run.askNoMore) {
    restructureErrorCallback_(*this, code, name, run.askNoMore, run.continueWork);
  }
  return run.continueWork;
}

void TDataCursor::ReportRestructureProgress(TRestructureRun& run, uint32_t n, uint32_t total) {
  // The product is taken in 64 bits because n * 100 would overflow 32 bits from record 42,949,673
  // on. The total cannot be 0, as the callers report only from inside a loop over the records.
  const int percent = static_cast<int>(uint64_t{n} * 100 / total);
  // With a step of 5 and 20 reported last, 24 is passed over and 25 is sent.
  if (percent - run.reported < GetProgressStep()) return;
  DoNotify(kNotifyRestructureProgress, percent);
  run.reported = percent;
}

// --- Copy into a new table ------------------------------------------------------------------

void TDataCursor::CopyToNewTable(TRestructureRun& run) {
  // The new table needs fields numbered by position, but CopyRecord finds the source of each field
  // by its old number. So a copy is renumbered, and run.definition keeps the old numbers.
  TTableDefinition created = run.definition;
  RenumberFields(created);
  TDataCursor target(directory_);
  target.SetTableName(directory_.GetTempTableName(inMemory_));
  target.SetExclusive(true);
  target.SetInMemory(inMemory_);
  TDataSession& session = directory_.Session();
  // The password is lent to the session only if it was not there already, and both ways out take
  // back just what was lent, so one the session held before stays.
  const bool lentPassword = created.Encrypted && !session.HasPassword(created.Password);
  if (lentPassword) session.AddPassword(created.Password);
  bool made = false;
  try {
    target.CreateTable(created, run.allowInternalPrimaryIndex, &run.stopWords, run.spaces,
                       run.include, true);
    made = true;
    target.SetRestructuring(true);
    target.Open();
    // Every copied record keeps its record ID, whether or not the table has an auto-increment
    // field.
    target.autoIncSuppressed_ = true;
    target.SetActiveIndex(kNoActiveIndex);
    const bool copied = CopyRecords(run, target);
    if (copied) {
      // The copied records may have raised the new table's counter above the value kept in the
      // run, so the higher of the two is stored.
      const auto highest =
          std::max<int64_t>(run.lastAutoIncValue, target.Data().GetLastAutoIncValue());
      target.Data().SetLastAutoIncValue(static_cast<uint32_t>(highest));
      target.FlushBuffers({.Force = true, .Headers = kAllHeaders});
    }
    target.Close(false);
    // Both cursors have to be closed before the tables change names; RenameTable refuses an open
    // one.
    Close(false);
    if (copied) {
      ReplaceByNewTable(run, target);
    } else {
      // The caller chose to stop: the unfinished table goes, and the old one keeps its name and
      // records.
      target.DeleteTable();
    }
  } catch (...) {
    // A half-made table must not stay beside the user's tables.
    platform::LogIfItFails([&] { target.Close(true); });
    // Nothing is deleted before CreateTable has succeeded. Once the swap has begun, the new table
    // may be the one that counts, so it is then left in place even though an error is on its way
    // out.
    if (made && !run.oldTableInBackup) platform::LogIfItFails([&] { target.DeleteTable(); });
    if (lentPassword) platform::LogIfItFails([&] { session.RemovePassword(created.Password); });
    throw;
  }
  if (lentPassword) session.RemovePassword(created.Password);
}

// Walks the physical record numbers rather than an index, so the copy depends on no index of the
// old table. Returns false as soon as a report says to stop.
bool TDataCursor::CopyRecords(TRestructureRun& run, TDataCursor& target) {
  const uint32_t total = GetPhysicalRecordCount();
  std::vector<uint8_t> image(recordSize_);
  std::vector<uint8_t> copy(target.GetRecordSize());
  for (uint32_t n = 1; n <= total; ++n) {
    {
      // The bytes are taken into a private image and the borrowed record is given back at the end
      // of this block, before the fields are read and the new record is appended.
      TBorrowedRecord record(Data(), BorrowRecord(n));
      if (record->IsDeleted()) continue;
      std::memcpy(image.data(), record->GetBuffer(), recordSize_);
    }
    if (!CopyRecord(run, target, image.data(), copy.data())) return false;
    ReportRestructureProgress(run, n, total);
  }
  return true;
}

// A false result stops the whole run. When a record raises an error and the run may go on, that
// record is left out of the new table and the result is still true.
bool TDataCursor::CopyRecord(TRestructureRun& run, TDataCursor& target, uint8_t* image,
                             uint8_t* copy) {
  const std::vector<TFieldDescriptor>& wanted = run.definition.Fields;
  bool carried = true;
  try {
    // The buffer is used again for each record, so it must be reset, or fields without a source
    // would keep values of the record before.
    target.InitRecord(copy);
    bool autoIncMapped = false;
    for (const TFieldDescriptor& from : fields_) {
      // The position in the wanted list is also the field's number in the new table, because
      // RenumberFields numbered its fields by position.
      const uint16_t position = PositionOfNumber(wanted, from.Number);
      if (position == 0) {
        carried = ReportRestructureError(run, kRestructureFieldDropped, from.Name);
        if (!carried) break;
        continue;
      }
      const TFieldDescriptor& to = target.GetCursorFieldDef(position);
      autoIncMapped = autoIncMapped || to.IsAutoInc();
      if (!CopyFieldValue(run, target, from, to, image, copy)) {
        carried = false;
        break;
      }
    }
    if (carried) {
      // If an old field feeds the auto-increment field, the record ID is left to that field's
      // value. Otherwise the four ID bytes are copied from the old record's header.
      if (!autoIncMapped) {
        std::memcpy(copy + data_file_format::kRecordId, image + data_file_format::kRecordId, 4);
      }
      target.AppendRecord(copy, false);
    }
  } catch (const std::exception& error) {
    // Done on both ways out, so that blobs opened for this record are not carried into the next
    // one. An error thrown by the report inside the loop also arrives here and is passed on as the
    // cause.
    target.FreeAllBlobs(true);
    const int code = RestructureErrorOf(EngineErrorCodeOf(error));
    return ReportRestructureError(run, code, RestructureErrorName(error, code),
                                  std::current_exception());
  }
  target.FreeAllBlobs(true);
  return carried;
}

bool TDataCursor::CopyFieldValue(TRestructureRun& run, TDataCursor& target,
                                 const TFieldDescriptor& from, const TFieldDescriptor& to,
                                 uint8_t* image, uint8_t* copy) {
  bool isNull = true;
  std::array<uint8_t, kConvertBufferSize + 5> value{};
  ReadFieldValue(from, image, isNull, value.data());
  // The target field keeps what InitRecord gave it.
  if (isNull) return true;
  // Blob to blob moves the whole content through memory, the buffer being sized once the blob's
  // length is known. Pairs with another type on either side go through the value conversion below.
  if (from.Type == kTypeBlob && to.Type == kTypeBlob) {
    std::vector<uint8_t> content;
    ReadStoredBlob(from, image, [&content](uint32_t size) {
      content.resize(size);
      return content.data();
    });
    uint32_t size = 0;
    target.CheckError(target.OpenBlob(to.Number, copy, kBlobOpenReadWrite, true, true, size));
    target.CheckError(target.PutBlob(to.Number, copy, 0, content.data(),
                                     static_cast<uint32_t>(content.size()), true));
    return true;
  }
  // The conversion works in place: the buffer that holds the old value holds the new one
  // afterwards, and SetFieldValue stores it from there.
  if (!ConvertFieldValue(from.Type, from.DataSize, from.DataDecimals, value.data(), to.DataDecimals,
                         to.DataSize, to.Type)) {
    // Going on leaves the field as a new record has it.
    return ReportRestructureError(run, kRestructureConversionFailed, to.Name);
  }
  target.SetFieldValue(to.Number, copy, value.data(), false, false);
  return true;
}

// The old table makes room only once the new one is complete. An in-memory table's files are
// put aside and go only once the new table has its name, so that a failed move still leaves a
// table under the name.
void TDataCursor::ReplaceByNewTable(TRestructureRun& run, TDataCursor& target) {
  if (!inMemory_) return SwapInNewTable(run, target);
  // Names with the folder: an in-memory table's files are named by their path.
  const std::string place = directory_.Directory() + tableName_;
  TDataCursor aside(directory_);
  aside.SetInMemory(inMemory_);
  aside.SetTableName(directory_.GetTempTableName(inMemory_));
  RenameTable(directory_.Directory() + aside.GetTableName());
  try {
    // If this rename fails, the old table is moved back under its name before the error goes on,
    // and CopyToNewTable then deletes the new one.
    target.RenameTable(place);
  } catch (...) {
    platform::LogIfItFails([&] { aside.RenameTable(place); });
    throw;
  }
  aside.DeleteTable();
}

// On disk the moves are one swap that the next open of the folder finishes when this process
// dies in it; from its start the new table is the table, under whichever name it has.
void TDataCursor::SwapInNewTable(TRestructureRun& run, TDataCursor& target) {
  // An empty name leaves the old files behind as backups. With noBackup they get a temporary name
  // instead, under which they are deleted once the swap has succeeded.
  const std::string aside = run.noBackup ? directory_.GetTempTableName(false) : std::string();
  // Set before the swap, not after it: a failure halfway must already keep CopyToNewTable from
  // deleting the new table.
  run.oldTableInBackup = true;
  const int32_t result = directory_.SwapInTable(target.GetTableName(), tableName_, aside);
  if (result < 0) FailWithNames(static_cast<uint16_t>(-result));
  if (aside.empty()) return;
  TDataCursor old(directory_);
  old.SetTableName(aside);
  old.DeleteTable();
}

// --- Indexes rebuilt in place ---------------------------------------------------------------

void TDataCursor::RebuildChangedIndexes(TRestructureRun& run) {
  const TTableDefinition& wanted = run.definition;
  const auto count = static_cast<uint8_t>(wanted.Indexes.size() - 1);
  const bool internal = Index().HasInternalPrimaryIndex();
  std::vector<uint8_t> marked;
  const bool primaryChanged = internal ? wanted.Indexes[0].FieldCount() > 0
                                       : IndexDefChanged(0, wanted.Indexes[0], wanted.Fields);
  if (primaryChanged) marked.push_back(0);
  for (uint8_t slot = 1; slot <= count; ++slot) {
    // Slots beyond the current count are new and are marked without comparing them to an existing
    // definition.
    if (slot > GetIndexCount() || IndexDefChanged(slot, wanted.Indexes[slot], wanted.Fields)) {
      marked.push_back(slot);
    }
  }
  if (TextIndexParamsChanged(run) ||
      IndexDefChanged(kSysTextSlot, *wanted.TextIndex, wanted.Fields)) {
    marked.push_back(kSysTextSlot);
  }
  if (!DropKeyViolations(run, marked)) return;
  // The backup is taken after the violating records were deleted, so that an index file put back
  // after a failure matches the records that are left.
  table_->BackupIndexFile();
  try {
    SetChangedIndexDefs(run, marked);
    FillChangedIndexes(run, marked);
    StoreDescriptiveDefs(run);
  } catch (...) {
    // The index file goes back to what it was before the rebuild.
    platform::LogIfItFails([this] {
      table_->DropBuffers(false, false);
      table_->RestoreIndexFile(false, true);
      table_->DropBuffers(true, true);
    });
    throw;
  }
  if (run.noBackup) table_->RestoreIndexFile(true, true);
}

// Every record whose key a changed unique index already holds for an earlier record is asked
// about first; only when all may go are they deleted, so that a stop leaves the table as it was.
bool TDataCursor::DropKeyViolations(TRestructureRun& run, const std::vector<uint8_t>& marked) {
  const TTableDefinition& wanted = run.definition;
  std::vector<uint8_t> uniqueSlots;
  for (uint8_t slot : marked) {
    // The full-text slot has no entry in the list of wanted indexes, so it must be ruled out
    // before that list is indexed. A primary without key fields has no keys that could clash.
    if (slot != kSysTextSlot && wanted.Indexes[slot].Unique() &&
        wanted.Indexes[slot].FieldCount() > 0) {
      uniqueSlots.push_back(slot);
    }
  }
  if (uniqueSlots.empty()) return true;
  // LoadKeyLayout changes the cursor's key state for the checks below, so each way out loads the
  // previous layout again.
  const uint8_t previous = ActiveIndex;
  // Comparing reads the key size and layout as they stand at that moment. The layout of a set's
  // own slot must therefore be loaded before the set is searched or added to.
  const auto less = [this](const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
    return CompareKeys(a.data(), b.data(), keySize_) < 0;
  };
  std::vector<std::set<std::vector<uint8_t>, decltype(less)>> taken(
      uniqueSlots.size(), std::set<std::vector<uint8_t>, decltype(less)>(less));
  std::vector<uint32_t> violating;
  try {
    const uint32_t total = GetPhysicalRecordCount();
    std::vector<std::vector<uint8_t>> keys(uniqueSlots.size());
    for (uint32_t n = 1; n <= total; ++n) {
      TBorrowedRecord record(Data(), BorrowRecord(n));
      if (record->IsDeleted()) continue;
      int clash = -1;
      // Stops at the first clash. Keys of later slots may then still be those of an earlier
      // record, which does no harm because a clashing record is never added to the sets.
      for (std::size_t i = 0; i < uniqueSlots.size() && clash < 0; ++i) {
        LoadKeyLayout(uniqueSlots[i], wanted.Indexes[uniqueSlots[i]]);
        keys[i].assign(keySize_, 0);
        BuildKey(record->GetBuffer(), keys[i].data());
        if (taken[i].contains(keys[i])) clash = static_cast<int>(i);
      }
      if (clash >= 0) {
        violating.push_back(n);
        const uint8_t slot = uniqueSlots[static_cast<std::size_t>(clash)];
        if (!ReportRestructureError(run, kRestructureKeyViolation, wanted.Indexes[slot].Name())) {
          LoadKeyLayout(previous);
          return false;
        }
        // A record that is to go claims no keys. If record 4 clashes with record 1 in one index,
        // its key in another index does not count against record 7.
        continue;
      }
      for (std::size_t i = 0; i < uniqueSlots.size(); ++i) {
        // The search loop left the last slot's layout loaded, so each slot needs its own again
        // before its key is inserted.
        LoadKeyLayout(uniqueSlots[i], wanted.Indexes[uniqueSlots[i]]);
        taken[i].insert(keys[i]);
      }
    }
  } catch (...) {
    LoadKeyLayout(previous);
    throw;
  }
  LoadKeyLayout(previous);
  // Without an active index the four-byte record number alone serves as the bookmark for the
  // deletions below.
  SetActiveIndex(kNoActiveIndex);
  for (uint32_t n : violating) {
    std::array<uint8_t, 4> bookmark{};
    StoreUInt32(bookmark.data(), n);
    SetToBookmark(bookmark.data(), false, true);
    DeleteRecord(CurrentRecord().GetBuffer(), false);
  }
  return true;
}

void TDataCursor::SetChangedIndexDefs(const TRestructureRun& run,
                                      const std::vector<uint8_t>& marked) {
  const TTableDefinition& wanted = run.definition;
  const auto count = static_cast<uint8_t>(wanted.Indexes.size() - 1);
  // Surplus indexes are removed from the highest slot down, so the slots still to be visited keep
  // their numbers. Going from 5 to 3 removes 5, then 4.
  for (uint8_t slot = GetIndexCount(); slot > count; --slot) DeleteIndex(GetIndexDef(slot).Name());
  for (uint8_t slot : marked) {
    // A slot that exists already gives its old pages back and gets root 0 before the new
    // definition is written, so that no key of the old layout stays reachable. New slots have
    // nothing to free.
    if (slot <= GetIndexCount() || slot == kSysTextSlot) {
      SelectIndex(slot);
      const uint32_t root = Index().GetRootPage(slot);
      if (root != 0) {
        FreeIndexPages(root);
        Index().SetRootPage(slot, 0);
      }
    }
    if (slot == kSysTextSlot) {
      SetIndexDef(slot, *wanted.TextIndex);
      SetTextIndexParams(&run.stopWords, run.spaces, run.include);
      continue;
    }
    // A primary definition without key fields makes the primary index internal. FillChangedIndexes
    // reads this flag, so it has to be set before the filling starts.
    if (slot == 0) Index().SetInternalPrimaryIndex(wanted.Indexes[0].FieldCount() == 0);
    SetIndexDef(slot, wanted.Indexes[slot]);
  }
  Index().SetIndexCount(count);
  Index().MarkHeaderChanged();
  SelectIndex(kNoActiveIndex);
}

// Adds the keys of each live record to the marked indexes only; the others keep theirs, since
// record numbers do not change here. Slot 0 gets no keys while the primary index is internal.
void TDataCursor::FillChangedIndexes(TRestructureRun& run, const std::vector<uint8_t>& marked) {
  const uint32_t total = GetPhysicalRecordCount();
  const bool internal = Index().HasInternalPrimaryIndex();
  std::vector<uint8_t> image(recordSize_);
  std::array<uint8_t, kMaxKeySize> key{};
  for (uint32_t n = 1; n <= total; ++n) {
    {
      TBorrowedRecord record(Data(), BorrowRecord(n));
      if (record->IsDeleted()) continue;
      std::memcpy(image.data(), record->GetBuffer(), recordSize_);
    }
    for (uint8_t slot : marked) {
      if (slot == kSysTextSlot) {
        AddAllTextWords(image.data());
      } else if (slot != 0 || !internal) {
        // The index must be selected before BuildKey, which builds the key for the selected one;
        // the key is entered with the physical record number.
        SelectIndex(slot);
        BuildKey(image.data(), key.data());
        InsertKey(key.data(), n);
      }
    }
    ReportRestructureProgress(run, n, total);
  }
  SelectIndex(kNoActiveIndex);
}

// Names, descriptions, limits and table settings: nothing that changes a stored value or key.
void TDataCursor::StoreDescriptiveDefs(const TRestructureRun& run) {
  // Serves both as the whole work when only descriptions changed and as the last step of an index
  // rebuild. There, a failure in it still leads to the index file being put back.
  const TTableDefinition& wanted = run.definition;
  for (uint16_t position = 1; position <= wanted.Fields.size(); ++position) {
    UpdateFieldDef(position, wanted.Fields[position - 1]);
  }
  // Starts at 1, so the primary index in slot 0 is not renamed here.
  for (uint8_t slot = 1; slot < wanted.Indexes.size(); ++slot) {
    SetIndexNameAndFields(slot, wanted.Indexes[slot]);
  }
  Index().MarkHeaderChanged();
  // The auto-increment value was raised to at least the table's own in PrepareRestructure, so this
  // cannot set the counter back.
  Data().SetTableInfo(wanted.Password, wanted.Description,
                      static_cast<uint32_t>(run.lastAutoIncValue), wanted.UserMajorVersion,
                      wanted.UserMinorVersion);
  FlushBuffers({.Force = true, .Headers = {.Data = true, .Index = true}});
}

}  // namespace tuvaro::engine
