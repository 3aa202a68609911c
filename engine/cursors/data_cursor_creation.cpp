// Table creation, deletion and emptying through a cursor, and the checks that turn the callers'
// field and index definitions into the descriptors the data and index files store.

#include <algorithm>
#include <string>

#include "engine/base/engine_languages.h"
#include "engine/base/field_types.h"
#include "engine/base/string_routines.h"
#include "engine/cursors/data_cursor.h"
#include "engine/storage/data_file.h"
#include "engine/storage/index_file.h"
#include "engine/tables/data_directory.h"
#include "engine/tables/data_session.h"
#include "engine/tables/data_table.h"

namespace tuvaro::engine {
namespace {

using data_file_format::kFieldNameCapacity;
using data_file_format::kFieldPathCapacity;
using data_file_format::kMaxDeclaredSize;
using data_file_format::kMaxFieldCount;
using data_file_format::kMinBlobBlockSize;
using data_file_format::kRecordFields;

// Creation accepts two more secondary indexes than a table holds; the index checks refuse them
// with the same code.
constexpr std::size_t kMaxDefinedSecondaryIndexes = 32;
// Counted after TrimChar has taken off spaces: a password of 15 characters passes, while 16 or
// none at all is refused, and only for an encrypted table.
constexpr std::size_t kMaxPasswordLength = 15;
// The origin name of a field is cut to this length.

}  // namespace

// --- Guards ------------------------------------------------------------------------------

void TDataCursor::RequireExclusive() const {
  if (!exclusive_) FailWithNames(VDB_NEEDEXCLACCESS);
}

// Callers test this before they branch to the remote path or take the write lock, so a refused
// change has nothing to undo.
void TDataCursor::RequireWritable() const {
  if (readOnly_) FailWithNames(VDB_OSEACCES);
}

void TDataCursor::RequireClosed() const {
  if (open_) FailWithNames(VDB_TABLEOPEN);
}

// --- Creation ----------------------------------------------------------------------------

void TDataCursor::CreateTable(TTableDefinition definition, bool allowInternalPrimaryIndex,
                              const TLanguageStringList* stopWords, const TCharSet& spaces,
                              const TCharSet& include, bool replaceExisting) {
  // The guards and the definition checks come before the remote branch, so a bad definition fails
  // here without a call to the server. The definition is taken by value because the checks rewrite
  // it: names are trimmed, sizes and offsets are filled in.
  RequireExclusive();
  RequireWritable();
  RequireClosed();
  CheckTableDefinition(definition, allowInternalPrimaryIndex);
  if (remote_) {
    return CreateTableRemote(definition, allowInternalPrimaryIndex, stopWords, spaces, include,
                             replaceExisting);
  }
  // An existing table blocks creation unless the caller asked to replace it. On disk a half-made
  // table does not count as existing, so a creation that broke off can be repeated; in memory
  // there is no such exception.
  if (directory_.TableExists(tableName_, inMemory_) && !replaceExisting &&
      (inMemory_ || !directory_.TableHalfMade(tableName_))) {
    FailWithNames(VDB_TABLEEXISTS);
  }

  TDataTable* table = nullptr;
  const int32_t result =
      directory_.CreateTable(tableName_, inMemory_, temporary_, definition, table);
  // The directory reports failure as a negated error code, so -result gives back the code to
  // raise.
  if (result < 0) FailWithNames(static_cast<uint16_t>(-result));
  // From here the cursor counts as open on the new table, which the full-text step needs and Close
  // later undoes. Language and sort must be set before the word list below is built with them.
  table_ = table;
  TableName = tableName_;
  TIndexContext::Directory = directory_.GetDirectoryName();
  open_ = true;
  language_ = definition.LanguageId;
  sort_ = definition.SortId;
  // The files stay when storing the full-text parameters fails; the table is given back.
  platform::RunOrUndo(
      [&] {
        TLanguageStringList words(language_, sort_);
        words.SetSorted(true);
        TCharSet defaultSpaces;
        TCharSet defaultInclude;
        GetDefaultTextIndexParams(words, defaultSpaces, defaultInclude);
        // A caller's list replaces the default stop words as a whole. A null pointer keeps the
        // defaults, while an empty list leaves the table with no stop words.
        if (stopWords != nullptr) {
          words.Clear();
          for (const TLanguageStringItem& word : stopWords->Items()) words.Add(word.Text);
        }
        const TCharSet empty;
        // An empty character set means "use the default", so a caller cannot ask for a set that is
        // really empty.
        SetTextIndexParams(&words, spaces == empty ? defaultSpaces : spaces,
                           include == empty ? defaultInclude : include);
      },
      [this] { Close(false); });
  // Creation leaves the cursor closed on success as well; the caller opens the table separately.
  Close(false);
}

void TDataCursor::CheckTableDefinition(TTableDefinition& definition,
                                       bool allowInternalPrimaryIndex) const {
  if (definition.Encrypted) {
    const std::string_view password = TrimChar(definition.Password, " ");
    if (password.empty() || password.size() > kMaxPasswordLength) {
      FailWithNames(VDB_INVALIDPASSWORD);
    }
  }
  // Language 0 skips the locale test, whatever the sort ID is.
  if (definition.LanguageId != 0 &&
      !IsValidLocaleId(MakeLocaleId(definition.LanguageId, definition.SortId))) {
    FailWithNames(VDB_CANNOTLOADLDDRV);
  }
  if (definition.Fields.size() > kMaxFieldCount) FailWithNames(VDB_FLDLIMIT);
  if (definition.Indexes.size() > kMaxDefinedSecondaryIndexes + 1) FailWithNames(VDB_INDEXLIMIT);
  if (definition.BlobBlockSize < kMinBlobBlockSize) FailWithNames(VDB_BLOBLIMIT);
  // Fields go first, since the index pass looks up their types and key sizes in the finished
  // descriptors. Calculated fields are refused here, because a stored table has no place for them.
  BuildFieldDescriptors(definition.Fields, false, true);
  TIndexDescriptor* textIndex = definition.TextIndex ? &*definition.TextIndex : nullptr;
  BuildIndexDescriptors(definition.Fields, definition.Indexes, textIndex,
                        allowInternalPrimaryIndex);
}

// Checks the fields and completes them in place. Creation calls it with offsets and without
// calculated fields; SetFieldDefs does the reverse and places calculated fields itself. A failure
// can leave the earlier entries already changed, so callers pass a copy.
void TDataCursor::BuildFieldDescriptors(std::vector<TFieldDescriptor>& fields, bool allowCalculated,
                                        bool assignOffsets) const {
  uint32_t offset = kRecordFields;
  for (std::size_t i = 0; i < fields.size(); ++i) {
    TFieldDescriptor& field = fields[i];
    // The name is cut before it is compared, so two long names that differ only beyond the
    // capacity count as duplicates below.
    field.Name = std::string(LeftChars(TrimChar(field.Name, " "), kFieldNameCapacity));
    if (field.Name.empty() || !IsValidFieldNameStart(field.Name.front())) {
      FailOnField(VDB_INVALIDFIELDNAME, field.Name);
    }
    // Comparing with earlier fields only still covers each pair once. Names and numbers must both
    // be unique, as indexes refer to fields by number.
    for (std::size_t other = 0; other < i; ++other) {
      if (SameFieldName(fields[other].Name, field.Name)) {
        FailOnField(VDB_INVALIDFIELDNAME, field.Name);
      }
      if (fields[other].Number == field.Number) FailOnField(VDB_INVALIDFLDTYPE, field.Name);
    }
    if (field.Type == 0) FailOnField(VDB_INVALIDFLDTYPE, field.Name);
    // A size declared for a type that takes none is dropped without an error, as are decimals on
    // anything but BCD further down.
    if (!IsSizedFieldType(field.Type)) {
      field.DeclaredSize = 0;
    } else if (field.DeclaredSize > kMaxDeclaredSize) {
      FailOnField(VDB_INVALIDFLDTYPE, field.Name);
    }
    if (!IsValidFieldValueText(field.MaxValue, field.Type) ||
        !IsValidFieldValueText(field.DefaultValue, field.Type) ||
        !IsValidFieldValueText(field.MinValue, field.Type)) {
      FailOnField(VDB_INVALIDVCHKSTRUCT, field.Name);
    }
    if (field.Calculated && !allowCalculated) FailOnField(VDB_INVALIDFLDTYPE, field.Name);
    if (field.Type != kTypeBCD) field.DeclaredDecimals = 0;
    // This has to precede the offsets, which advance by DataSize.
    SetFieldDataSize(field);
    SetFieldDataDecimals(field);
    if (field.Calculated || !assignOffsets) continue;
    // An auto-increment field shares the record ID's place in the record header, so it takes no
    // room among the fields and the offset does not advance.
    if (field.IsAutoInc()) {
      field.Offset = data_file_format::kRecordId;
      continue;
    }
    field.Offset = static_cast<uint16_t>(offset);
    // Each field takes one byte more than its data: after a field of 4 bytes at kRecordFields, the
    // next starts at kRecordFields + 5.
    offset += field.DataSize + 1u;
  }
}

void TDataCursor::BuildIndexDescriptors(const std::vector<TFieldDescriptor>& fields,
                                        std::vector<TIndexDescriptor>& indexes,
                                        TIndexDescriptor* textIndex,
                                        bool allowInternalPrimaryIndex) const {
  if (indexes.size() > kMaxSecondaryIndexes + 1u) FailWithNames(VDB_INDEXLIMIT);
  // The first entry is the primary index by position, so an empty list gains one. It must still
  // pass the key size test below.
  if (indexes.empty()) indexes.emplace_back();
  const auto fail = [this](uint16_t code, const std::string& index, const std::string& field) {
    SignalEngineError(code, {.Database = directory_.GetDirectoryName(),
                             .Table = tableName_,
                             .Field = field,
                             .Index = index});
  };
  for (std::size_t i = 0; i < indexes.size(); ++i) {
    TIndexDescriptor& index = indexes[i];
    const bool primary = i == 0;
    std::string name;
    // The stored name of the primary index is empty; "Primary" serves error messages only. That is
    // why the duplicate search below starts at 1.
    if (primary) {
      index.SetName("");
      index.SetUnique(true);
      name = "Primary";
    } else {
      name = std::string(TrimChar(index.Name(), " "));
      index.SetName(name);
      if (!IsValidFieldNameStart(name.empty() ? '\0' : name.front())) {
        fail(VDB_INVALIDINDEXNAME, name, {});
      }
      for (std::size_t other = 1; other < i; ++other) {
        if (SameFieldName(indexes[other].Name(), name)) fail(VDB_INDEXEXISTS, name, {});
      }
    }
    uint8_t count = 0;
    uint32_t keySize = 0;
    bool ended = false;
    for (int k = 0; k < kMaxKeyFields; ++k) {
      const uint16_t number = index.FieldNumber(k);
      if (number == 0) {
        ended = true;
        continue;
      }
      // Key fields must fill the slots from the front without gaps: 3, 5, 0 is accepted, while 3,
      // 0, 5 fails at the 5.
      if (ended) fail(VDB_INVALIDIDXDESC, name, std::to_string(number));
      const TFieldDescriptor* field = FieldNumbered(fields, number);
      if (field == nullptr) {
        // The internal primary index: its key stays empty.
        if (primary && allowInternalPrimaryIndex && k == 0) break;
        fail(VDB_INVALIDIDXDESC, name, std::to_string(number));
      }
      if (field->Type == kTypeBlob) fail(VDB_SEARCHCOLREQD, name, field->Name);
      keySize += GetFieldKeySize(*field) + 1u;
      ++count;
    }
    const bool emptyAllowed = primary && allowInternalPrimaryIndex;
    // The limit applies to the fields alone, before the record ID suffix is added. Key sizes of 4
    // and 10 count as 5 + 11 = 16. Only an internal primary index may have an empty key.
    if (keySize > kMaxKeyFieldBytes || (keySize == 0 && !emptyAllowed)) {
      fail(VDB_INVALIDKEY, name, {});
    }
    // Clears the unknown field number that may have marked the internal primary index, so that it
    // is not stored.
    if (count == 0) {
      for (int k = 0; k < kMaxKeyFields; ++k) index.SetFieldNumber(k, 0);
    }
    // The suffix keeps keys with equal field values apart in an index that allows duplicates. The
    // primary index was made unique above and never gets it.
    if (!index.Unique() && keySize != 0) keySize += kRecordIdSuffixSize;
    index.SetFieldCount(count);
    index.SetKeySize(static_cast<uint16_t>(keySize));
    // Page links in the caller's descriptor, perhaps copied from another table, must not reach the
    // new file.
    index.SetRootPage(0);
    index.SetFreeHead(0);
    index.SetDataRootPage(0);
  }
  if (textIndex == nullptr) return;
  uint8_t count = 0;
  bool ended = false;
  for (int k = 0; k < kMaxKeyFields; ++k) {
    const uint16_t number = textIndex->FieldNumber(k);
    if (number == 0) {
      ended = true;
      continue;
    }
    if (ended) fail(VDB_INVALIDIDXDESC, kSysTextName, std::to_string(number));
    const TFieldDescriptor* field = FieldNumbered(fields, number);
    if (field == nullptr) fail(VDB_INVALIDIDXDESC, kSysTextName, std::to_string(number));
    // Only string and memo fields can be searched for words. The gap rule is the same as for keys,
    // but there is no size test, so a text index without fields passes with a count of 0.
    if (field->Type != kTypeString && !field->IsMemo()) {
      fail(VDB_SEARCHCOLREQD, kSysTextName, field->Name);
    }
    ++count;
  }
  textIndex->SetName(kSysTextName);
  textIndex->SetCompression(kSysTextCompression);
  textIndex->SetFieldCount(count);
  textIndex->SetKeySize(kSysTextKeySize);
  textIndex->SetRootPage(0);
  textIndex->SetFreeHead(0);
  textIndex->SetDataRootPage(0);
}

// --- Removal and emptying ----------------------------------------------------------------

void TDataCursor::DeleteTable() {
  RequireClosed();
  if (remote_) return DeleteTableRemote();
  // Runs before anything is removed, so an error raised here leaves the table in place.
  ReadDataHeader();
  const int32_t result = directory_.DeleteTable(tableName_, inMemory_);
  if (result < 0) FailWithNames(static_cast<uint16_t>(-result));
}

void TDataCursor::EmptyTable() {
  RequireExclusive();
  RequireWritable();
  if (remote_) return EmptyTableRemote();
  // The parameters are read before the files are emptied and marked as changed afterwards, so that
  // they are written back and survive the emptying.
  LoadTextIndexParams();
  table_->EmptyFiles();
  textParamsChanged_ = true;
  // Written at once rather than at Close, so that the parameters outlive a killed process.
  if (ChangesWriteThrough()) SaveTextIndexParams();
  RememberCounters();
  RefreshView();
  MoveBeforeFirst();
}

// --- Field descriptors of result sets and clones ------------------------------------------

void TDataCursor::SetFieldDefs(const std::vector<TFieldDescriptor>& fields) {
  // Built in a copy, so a definition that fails the checks leaves the cursor's fields as they
  // were.
  std::vector<TFieldDescriptor> built = fields;
  BuildFieldDescriptors(built, true, false);
  fields_ = std::move(built);
  fieldCount_ = static_cast<uint16_t>(fields_.size());
  recordSize_ = Data().GetRecordSize();
  // Records keep every field of the table, shown or not: its constraints and defaults hold.
  hasConstraints_ = hasDefaults_ = hasCalculatedFields_ = hasAutoInc_ = false;
  for (uint16_t position = 1; position <= Data().GetFieldCount(); ++position) {
    NoteFieldFlags(*Data().GetFieldDef(position));
  }
  for (TFieldDescriptor& field : fields_) {
    if (!field.Calculated) continue;
    hasCalculatedFields_ = true;
    // Calculated fields live only in the cursor's record buffer, behind the stored record.
    field.Offset = recordSize_;
    // With a stored record of 100 bytes, two calculated fields of 4 bytes get offsets 100 and 105,
    // and the buffer grows to 110.
    recordSize_ = static_cast<uint16_t>(recordSize_ + field.DataSize + 1u);
  }
  if (currentRecord_) currentRecord_->SetRecordSize(recordSize_);
}

void TDataCursor::PrepareResultFieldDefs() {
  const std::string directoryName = directory_.GetDirectoryName();
  for (TFieldDescriptor& field : fields_) {
    if (field.Calculated) {
      // recordSize_ is not reset here: placement goes on from its present value, so a second call
      // would move the calculated fields further back and enlarge the buffer again.
      field.Offset = recordSize_;
      recordSize_ = static_cast<uint16_t>(recordSize_ + field.DataSize + 1u);
      hasCalculatedFields_ = true;
    }
    field.Origin = std::string(LeftChars(tableName_ + "." + field.Name, kFieldPathCapacity));
    field.SourceFieldNumber = field.Number;
    field.Database = directoryName;
  }
  if (currentRecord_) currentRecord_->SetRecordSize(recordSize_);
}

void TDataCursor::SortTable(const TSortRequest& request) {
  if (remote_) RefuseLocalStep();
  RequireExclusive();
  // A table with a secondary index or a primary key of its own is left unsorted, without an error.
  if (GetIndexCount() != 0 || !Index().HasInternalPrimaryIndex()) return;
  Data().SortRecords(request);
  // The sort changes which record stands at which position, so the old view and position are given
  // up.
  RememberCounters();
  RefreshView();
  MoveBeforeFirst();
}

}  // namespace tuvaro::engine
