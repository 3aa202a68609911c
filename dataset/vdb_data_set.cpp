/*
 * Turns dataset calls into calls on one engine cursor and carries records between that cursor and
 * flat byte buffers. Nearly every field access goes through ActiveRecordBuffer, which picks the
 * bytes to work on from the dataset state, so the same field code serves browsing, editing, key
 * entry, filtering, old values and block reads. Opening must learn the record and bookmark sizes
 * and bind the fields before it allocates buffers, because all offsets are computed from those
 * sizes. An edit starts by saving the engine image in oldValues_, collects changes in the active
 * buffer, and ends in a post or a cancel. Key ranges are built in the key buffers first and reach
 * the cursor only when applied.
 */
#include "dataset/vdb_data_set.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "dataset/database_error.h"
#include "dataset/field_type_map.h"
#include "dataset/native_value.h"
#include "dataset/vdb_blob_stream.h"
#include "engine/base/engine_error.h"
#include "engine/cursors/data_cursor.h"

namespace tuvaro::dataset {
namespace {

using enum TDataSetState;
using engine::TDataCursor;

// The record information of a buffer: the record number and the bookmark flag.
struct TRecordInfo {
  // -1 marks a record being inserted, which has no number yet. The whole struct has to fit in the
  // kRecordInfoSize bytes reserved for it, since the bookmark starts right after them.
  int32_t RecordNumber;
  TBookmarkFlag Flag;
};

}  // namespace

TVDBDataSet::TVDBDataSet(TComponent* owner) : TDataSet(owner) {}

TVDBDataSet::~TVDBDataSet() = default;

// ---- Opening and closing ----

void TVDBDataSet::OpenCursor() {
  // Set before the base class runs, because InternalOpen and InternalInitFieldDefs use cursor_
  // without testing it.
  cursor_ = CreateCursor();
  if (cursor_ == nullptr) DatabaseError(messages::kErrorCreatingTableHandle);
  TDataSet::OpenCursor();
}

void TVDBDataSet::CloseCursor() {
  // The base closes while cursor_ is still set; only then is the cursor given up. Clearing the
  // pointer afterwards is what makes IsCursorOpen answer false.
  TDataSet::CloseCursor();
  if (cursor_ != nullptr) DestroyCursor();
  cursor_ = nullptr;
}

void TVDBDataSet::InternalOpen() {
  recordSize_ = cursor_->GetRecordSize();
  canModify_ = !cursor_->ReadOnly();
  FieldDefs().SetUpdated(false);
  FieldDefs().Update();
  ReadIndexDescription();
  if (DefaultFields()) CreateFields();
  BindFields();
  UpdateDisplayLabels();
  UpdateFieldOrigins();
  MarkCalculatedFieldsReadOnly();
  // Has to come before AllocRecordBuffer, which allocates bufferSize_ bytes, and that size is
  // computed here.
  UpdateBufferLayout();
  oldValues_ = AllocRecordBuffer();
  // Gives all five key buffers a blank record of recordSize_ bytes, so that they can be compared
  // and written to from now on.
  for (TKeyBuffer& key : keyBuffers_) ClearKeyBuffer(key);
  cursor_->First();
  PrepareCursor();
  // The filters are created even when Filtered() is false; they are only switched on in the last
  // step.
  if (!Filter().empty()) exprFilter_ = MakeExpressionFilter(Filter(), FilterOptions());
  if (OnFilterRecord()) funcFilter_ = MakeCallbackFilter(FilterOptions());
  if (Filtered()) ActivateFilters(true);
}

// Example: a 100-byte record with 20 bytes of calculated fields puts the record information at 120
// and the bookmark at 128; with a 12-byte bookmark a buffer takes 140 bytes. Buffers allocated
// earlier are not resized here, so they must not be used with the new offsets.
void TVDBDataSet::UpdateBufferLayout() {
  recordSize_ = cursor_->GetRecordSize();
  SetBookmarkSize(cursor_->GetBookmarkSize());
  bufferSize_ = BookmarkOffset() + BookmarkSize();
}

void TVDBDataSet::InternalClose() {
  ForgetFilters();
  for (TKeyBuffer& key : keyBuffers_) key = TKeyBuffer{};
  oldValues_.reset();
  block_.reset();
  blockCount_ = 0;
  DestroyDefaultFields();
  ClearIndexDescription();
}

// Only the pointers are dropped, nothing is freed through them.
void TVDBDataSet::ForgetFilters() {
  exprFilter_ = nullptr;
  funcFilter_ = nullptr;
}

// Resets the flags and the field count as well as the record. The vector needs its full size
// before the call, since the cursor writes the blank record straight into it.
void TVDBDataSet::ClearKeyBuffer(TKeyBuffer& key) const {
  key = TKeyBuffer{};
  key.Record.assign(recordSize_, 0);
  cursor_->ClearRecordBuffer(key.Record.data());
}

void TVDBDataSet::ReadIndexDescription() {
  ClearIndexDescription();
  const uint8_t slot = cursor_->GetActiveIndex();
  // Leaves indexFieldCount_ at 0, which the rest of the class reads as "no index". The case flag
  // and key size are not reset, so they mean something only while the count is above 0.
  if (cursor_->QuerySource() || slot == 255) return;
  const engine::TIndexDescriptor index = cursor_->GetIndexDef(slot);
  // Limited to the 16 entries of indexFields_; further fields of a longer index are left out.
  indexFieldCount_ = std::min<int>(index.FieldCount(), static_cast<int>(indexFields_.size()));
  for (int i = 0; i < indexFieldCount_; ++i) indexFields_[i] = index.FieldNumber(i);
  indexCaseInsensitive_ = index.CaseInsensitive();
  indexKeySize_ = index.KeySize();
}

// ---- Field definitions ----

void TVDBDataSet::InternalInitFieldDefs() { BuildFieldDefs(*cursor_); }

void TVDBDataSet::BuildFieldDefs(TDataCursor& cursor) {
  FieldDefs().Clear();
  for (uint16_t number = 1; number <= cursor.GetFieldCount(); ++number) {
    const engine::TFieldDescriptor& descriptor = cursor.GetFieldDef(number);
    // Skipped columns do not shift the others: each definition keeps the engine's own number in
    // FieldNo, so field numbers may have gaps.
    if (descriptor.Auxiliary) continue;
    const std::optional<TFieldType> type = FieldTypeOfEngine(descriptor.Type, descriptor.SubType);
    if (!type) continue;
    std::string name = descriptor.Name;
    // The suffix is added to the engine's name and not to the last attempt, so three columns named
    // Total become Total, Total_1 and Total_2.
    for (int n = 1; FieldDefs().IndexOf(name) >= 0; ++n) {
      name = descriptor.Name + "_" + std::to_string(n);
    }
    std::size_t size = 0;
    // For a BCD field the size means its decimals, with the precision fixed at 32 below; types
    // without a declared size keep 0.
    if (*type == TFieldType::ftBCD) {
      size = descriptor.DeclaredDecimals;
    } else if (engine::IsSizedFieldType(descriptor.Type)) {
      size = descriptor.DeclaredSize;
    }
    TFieldDef& def = FieldDefs().Add(name, *type, size, descriptor.Required);
    def.FieldNo = descriptor.Number;
    if (*type == TFieldType::ftBCD) def.Precision = 32;
  }
}

void TVDBDataSet::SetAutoDisplayLabels(bool value) {
  // Switching this off does not bring earlier labels back, because UpdateDisplayLabels then
  // returns at once.
  autoDisplayLabels_ = value;
  UpdateDisplayLabels();
}

void TVDBDataSet::UpdateDisplayLabels() {
  if (cursor_ == nullptr || !autoDisplayLabels_) return;
  for (std::size_t i = 0; i < FieldCount(); ++i) {
    TField& field = Fields(i);
    // Only fields with a positive number have an engine column; calculated fields have no
    // descriptor to ask for.
    if (field.FieldNo() <= 0) continue;
    const engine::TFieldDescriptor& descriptor = cursor_->GetFieldDef(field.FieldNo());
    if (!descriptor.Description.empty()) field.SetDisplayLabel(descriptor.Description);
  }
}

void TVDBDataSet::UpdateFieldOrigins() {
  if (cursor_ == nullptr) return;
  for (std::size_t i = 0; i < FieldCount(); ++i) {
    TField& field = Fields(i);
    if (field.FieldNo() > 0) field.SetOrigin(cursor_->GetFieldDef(field.FieldNo()).Origin);
  }
}

// A field the cursor computes (a computed column of a live query result) takes no value.
void TVDBDataSet::MarkCalculatedFieldsReadOnly() {
  for (std::size_t i = 0; i < FieldCount(); ++i) {
    TField& field = Fields(i);
    if (field.FieldNo() > 0 && cursor_->GetFieldDef(field.FieldNo()).Calculated) {
      field.SetReadOnly(true);
    }
  }
}

// ---- Record buffers ----

std::unique_ptr<std::byte[]> TVDBDataSet::AllocRecordBuffer() {
  // make_unique zeroes the bytes, so calculated fields start as NULL.
  return std::make_unique<std::byte[]>(bufferSize_);
}

TBookmarkFlag TVDBDataSet::ReadFlag(TRecordBuffer buffer) const {
  TRecordInfo info;
  // Copied out instead of read through a pointer, because the offset follows from the record size
  // and need not be aligned for an int32_t.
  std::memcpy(&info, buffer + InfoOffset(), sizeof info);
  return info.Flag;
}

TBookmarkFlag TVDBDataSet::GetBookmarkFlag(TRecordBuffer buffer) { return ReadFlag(buffer); }

void TVDBDataSet::SetBookmarkFlag(TRecordBuffer buffer, TBookmarkFlag flag) {
  // Writes the flag alone; the record number beside it stays as it was.
  std::memcpy(buffer + InfoOffset() + offsetof(TRecordInfo, Flag), &flag, sizeof flag);
}

void TVDBDataSet::GetBookmarkData(TRecordBuffer buffer, std::byte* data) {
  std::memcpy(data, buffer + BookmarkOffset(), BookmarkSize());
}

void TVDBDataSet::SetBookmarkData(TRecordBuffer buffer, const std::byte* data) {
  std::memcpy(buffer + BookmarkOffset(), data, BookmarkSize());
}

void TVDBDataSet::ClearCalcFields(TRecordBuffer buffer) {
  // A calculated value starts with a flag byte that is zero for NULL, so zeroing the area makes
  // all of them NULL.
  std::memset(buffer + recordSize_, 0, CalcFieldsSize());
}

// Fills the buffer's parts only when the engine delivered a record. Reaching either end is an
// ordinary result and never raises; other codes raise when doCheck is set and otherwise come back
// as grError.
TGetResult TVDBDataSet::GetRecord(TRecordBuffer buffer, TGetMode mode, bool doCheck) {
  if (cursor_ == nullptr) return TGetResult::grError;
  uint8_t* image = Image(buffer);
  const uint16_t code = engine::EngineErrorCodeOfCall([&]() -> uint16_t {
    switch (mode) {
      case TGetMode::gmCurrent:
        return cursor_->GetCurrentRecord(image, false);
      case TGetMode::gmNext:
        return cursor_->GetNextRecord(image);
      case TGetMode::gmPrior:
        return cursor_->GetPriorRecord(image);
    }
    return engine::VDB_OSUNKNOWN;
  });
  switch (code) {
    case engine::VDB_NONE: {
      const TRecordInfo info{static_cast<int32_t>(cursor_->GetRecordNumber()),
                             TBookmarkFlag::bfCurrent};
      std::memcpy(buffer + InfoOffset(), &info, sizeof info);
      GetCalcFields(buffer);
      cursor_->GetBookmark(Image(buffer + BookmarkOffset()));
      return TGetResult::grOK;
    }
    case engine::VDB_BOF:
      return TGetResult::grBOF;
    case engine::VDB_EOF:
      return TGetResult::grEOF;
    default:
      if (doCheck) cursor_->CheckError(code);
      return TGetResult::grError;
  }
}

bool TVDBDataSet::GetCurrentRecord(TRecordBuffer buffer) {
  // Only a buffer marked bfCurrent stands for a record the engine holds; one being inserted does
  // not.
  if (cursor_ == nullptr || IsEmpty() || ReadFlag(ActiveBuffer()) != TBookmarkFlag::bfCurrent) {
    return false;
  }
  return cursor_->GetCurrentRecord(Image(buffer), false) == engine::VDB_NONE;
}

TRecordBuffer TVDBDataSet::ActiveRecordBuffer() const {
  switch (State()) {
    case dsBrowse:
      return IsEmpty() ? nullptr : ActiveBuffer();
    case dsEdit:
    case dsInsert:
    case dsNewValue:
      return ActiveBuffer();
    case dsSetKey:
      // A key buffer holds just the engine image, without calculated part, record information or
      // bookmark, so no offset beyond recordSize_ may be used on it.
      return reinterpret_cast<TRecordBuffer>(
          const_cast<uint8_t*>(keyBuffers_[editingKey_].Record.data()));
    case dsCalcFields:
      return CalcBuffer();
    case dsFilter:
      return filterBuffer_;
    case dsOldValue:
      return oldValues_.get();
    case dsBlockRead:
      // Block records lie packed at recordSize_ intervals: with 100-byte records, position 3
      // starts at byte 300. They too have no calculated part, which is why CalcFieldData reads
      // ActiveBuffer instead.
      return blockCount_ == 0 ? nullptr
                              : reinterpret_cast<TRecordBuffer>(block_.get()) +
                                    static_cast<std::size_t>(blockPosition_) * recordSize_;
    default:
      return nullptr;
  }
}

// ---- Navigation ----

void TVDBDataSet::InternalFirst() { cursor_->First(); }

void TVDBDataSet::InternalLast() { cursor_->Last(); }

void TVDBDataSet::InternalGotoBookmark(const std::byte* bookmark) {
  cursor_->SetToBookmark(reinterpret_cast<const uint8_t*>(bookmark), false, false);
}

void TVDBDataSet::InternalSetToRecord(TRecordBuffer buffer) {
  InternalGotoBookmark(buffer + BookmarkOffset());
}

int TVDBDataSet::RecordCount() {
  CheckActive();
  return cursor_ == nullptr ? 0 : static_cast<int>(cursor_->GetRecordCount());
}

int TVDBDataSet::RecNo() {
  CheckActive();
  // While calculated fields are being worked out, the record in question is the one in CalcBuffer.
  // The result is 0 for an empty dataset and -1 for a record being inserted.
  const TRecordBuffer buffer = State() == dsCalcFields ? CalcBuffer() : ActiveBuffer();
  if (buffer == nullptr || IsEmpty()) return 0;
  TRecordInfo info;
  std::memcpy(&info, buffer + InfoOffset(), sizeof info);
  return info.RecordNumber;
}

void TVDBDataSet::SetRecNo(int number) {
  CheckBrowseMode();
  if (number == RecNo()) return;
  if (BeforeScroll) BeforeScroll(*this);
  // Negative numbers are passed on as 0. The cursor moves behind the buffers' back, so Resync must
  // follow to fill them again.
  cursor_->SetToRecordNumber(static_cast<uint32_t>(std::max(number, 0)));
  Resync(rmCenter);
  if (AfterScroll) AfterScroll(*this);
}

bool TVDBDataSet::IsSequenced() const {
  return cursor_ != nullptr && !cursor_->InRecordOrder() &&
         !(cursor_->QuerySource() && cursor_->QueryResult());
}

// ---- Bookmarks ----

bool TVDBDataSet::BookmarkValid(const TBookmark& bookmark) {
  if (cursor_ == nullptr || bookmark.size() != BookmarkSize()) return false;
  // The test really moves the engine cursor to the bookmark, so the dataset is told first that the
  // cursor no longer matches the active record.
  CursorPosChanged();
  return cursor_->SetToBookmark(reinterpret_cast<const uint8_t*>(bookmark.data()), false, false);
}

int TVDBDataSet::CompareBookmarks(const TBookmark& first, const TBookmark& second) {
  // Two bookmarks of different sizes compare as equal. When just one is empty, the filled one
  // sorts first: filled against empty gives -1, empty against filled gives 1.
  if (!first.empty() && !second.empty()) {
    if (cursor_ == nullptr || first.size() != second.size()) return 0;
    return cursor_->CompareBookmarks(reinterpret_cast<const uint8_t*>(first.data()),
                                     reinterpret_cast<const uint8_t*>(second.data()));
  }
  if (!first.empty()) return -1;
  return second.empty() ? 0 : 1;
}

// ---- Editing ----

void TVDBDataSet::InitRecord(TRecordBuffer buffer) {
  TDataSet::InitRecord(buffer);
  const TRecordInfo info{-1, TBookmarkFlag::bfInserted};
  std::memcpy(buffer + InfoOffset(), &info, sizeof info);
}

void TVDBDataSet::InternalInitRecord(TRecordBuffer buffer) { cursor_->InitRecord(Image(buffer)); }

void TVDBDataSet::DoOnNewRecord() {
  ClearFieldsModified();
  bool copied = false;
  if (copyOnAppend_) {
    // The cursor must stand on the active record before cloning, since the clone is taken from the
    // cursor's position and not from the buffer.
    UpdateCursorPos();
    const TRecordBuffer buffer = ActiveRecordBuffer();
    if (buffer != nullptr && cursor_->CloneCurrentRecord(Image(buffer)) == engine::VDB_NONE) {
      std::memcpy(oldValues_.get(), buffer, recordSize_);
      copied = true;
    }
  }
  // Without a copied record the old values are blank. This runs before the base call, so anything
  // done there already finds them in place.
  if (!copied) cursor_->ClearRecordBuffer(Image(oldValues_.get()));
  TDataSet::DoOnNewRecord();
}

void TVDBDataSet::ClearFieldsModified() {
  for (std::size_t i = 0; i < FieldCount(); ++i) Fields(i).SetModified(false);
}

void TVDBDataSet::InternalEdit() {
  ClearFieldsModified();
  uint8_t* image = Image(ActiveBuffer());
  // Reads the record again so that the edit starts from what the engine holds now. An error raised
  // here leaves oldValues_ untouched.
  cursor_->CheckError(cursor_->GetCurrentRecord(image, true));
  std::memcpy(oldValues_.get(), image, recordSize_);
}

void TVDBDataSet::InternalCancel() {
  // Only an edit has an existing engine record to give back; an insert has none until it is
  // posted.
  if (State() == dsEdit) cursor_->CancelRecord();
  // The row's memo handles go with its edit, whoever opened them.
  cursor_->FreeAllBlobs(true);
  ClearFieldsModified();
}

void TVDBDataSet::InternalPost() {
  // Checked before the cursor is touched, so a missing value leaves the table as it was.
  CheckRequiredFields();
  if (State() == dsEdit) {
    cursor_->ModifyRecord(Image(ActiveBuffer()), true, true);
  } else {
    cursor_->AppendRecord(Image(ActiveBuffer()), true);
  }
  // Not reached when the write throws, so the modified marks survive for another attempt at
  // posting.
  ClearFieldsModified();
}

void TVDBDataSet::InternalAddRecord(TRecordBuffer buffer, bool) {
  cursor_->AppendRecord(Image(buffer), true);
}

void TVDBDataSet::InternalDelete() { cursor_->DeleteRecord(Image(ActiveBuffer()), true); }

void TVDBDataSet::InternalRefresh() { cursor_->Refresh(); }

// ---- Field values ----

bool TVDBDataSet::GetFieldData(const TField& field, void* buffer) {
  // Fields without an engine column live in the calculated part of the buffer. The result false
  // stands for NULL as well as for no record.
  if (field.FieldNo() <= 0) return CalcFieldData(field, buffer);
  const TRecordBuffer record = ActiveRecordBuffer();
  if (record == nullptr || cursor_ == nullptr) return false;
  bool isNull = true;
  cursor_->GetFieldValue(static_cast<uint16_t>(field.FieldNo()), Image(record), isNull,
                         static_cast<uint8_t*>(buffer));
  return !isNull;
}

std::string_view TVDBDataSet::FieldTextInPlace(const TField& field) const {
  const TRecordBuffer record = ActiveRecordBuffer();
  if (record == nullptr || cursor_ == nullptr || field.FieldNo() <= 0) return {};
  const engine::TFieldDescriptor& stored =
      cursor_->GetFieldDef(static_cast<uint16_t>(field.FieldNo()));
  if (stored.Type != engine::kTypeString) return {};
  // With the column at offset 10, byte 10 is the NULL flag and the text begins at byte 11.
  const uint8_t* value = Image(record) + stored.Offset;
  // The flag byte before the value: zero for NULL.
  if (value[0] == 0) return {};
  return NativeText(stored.DataSize, value + 1);
}

void TVDBDataSet::FilterBlobText(const TField& field, std::string& text) const {
  if (State() != dsFilter || filterBuffer_ == nullptr || cursor_ == nullptr ||
      field.FieldNo() <= 0) {
    text = field.AsString();
    return;
  }
  cursor_->ReadFilterBlobText(static_cast<uint16_t>(field.FieldNo()), Image(filterBuffer_), text);
}

bool TVDBDataSet::CalcFieldData(const TField& field, void* buffer) {
  const TDataSetState state = State();
  // In the other states the result is NULL. Old values, for example, copy only the engine image,
  // so their calculated part holds nothing meaningful.
  if (state != dsBrowse && state != dsEdit && state != dsInsert && state != dsCalcFields &&
      state != dsBlockRead) {
    return false;
  }
  const TRecordBuffer record = state == dsCalcFields
                                   ? CalcBuffer()
                                   : (IsEmpty() && state == dsBrowse ? nullptr : ActiveBuffer());
  if (record == nullptr) return false;
  // With a 100-byte record and a field offset of 8, the flag is byte 108 and the value starts at
  // 109. A null buffer merely asks whether there is a value.
  const std::byte* value = record + recordSize_ + field.Offset();
  if (value[0] == std::byte{0}) return false;
  if (buffer != nullptr) std::memcpy(buffer, value + 1, field.DataSize());
  return true;
}

void TVDBDataSet::SetFieldData(TField& field, const void* buffer) {
  const TDataSetState state = State();
  if (state != dsEdit && state != dsInsert && state != dsSetKey && state != dsCalcFields &&
      state != dsFilter && state != dsNewValue && state != dsInternalCalc) {
    DatabaseError(messages::kNotEditing);
  }
  if (state == dsSetKey) {
    // With an active index only its fields may take key values; without one, any engine field may.
    if (field.FieldNo() <= 0 || (indexFieldCount_ > 0 && !GetIsIndexField(field))) {
      DatabaseErrorFmt(messages::kFieldNotInIndex, field.DisplayName());
    }
  }
  if (field.FieldNo() <= 0) {
    SetCalcFieldData(field, buffer);
  } else {
    // While calculated fields are being worked out, only those may be written, never an engine
    // column.
    if (state == dsCalcFields) DatabaseError(messages::kNotEditing);
    // Read-only protects stored data; key and filter values go into scratch records, so they are
    // let through.
    if (field.ReadOnly() && state != dsSetKey && state != dsFilter) {
      DatabaseErrorFmt(messages::kFieldReadOnly, field.DisplayName());
    }
    if (field.FieldKind() != TFieldKind::fkInternalCalc) {
      cursor_->SetFieldValue(static_cast<uint16_t>(field.FieldNo()), ActiveImage(),
                             static_cast<const uint8_t*>(buffer), false, false);
    }
  }
  if (state != dsCalcFields && state != dsFilter && state != dsNewValue) {
    DataEvent(TDataEvent::deFieldChange, &field);
  }
}

void TVDBDataSet::SetCalcFieldData(TField& field, const void* buffer) {
  const TRecordBuffer record = State() == dsCalcFields ? CalcBuffer() : ActiveRecordBuffer();
  if (record == nullptr) return;
  std::byte* value = record + recordSize_ + field.Offset();
  // Setting NULL clears only the flag; the old value bytes stay behind it and are not read.
  value[0] = std::byte{buffer != nullptr};
  if (buffer != nullptr) std::memcpy(value + 1, buffer, field.DataSize());
}

void TVDBDataSet::SetStateFieldValue(TDataSetState state, TField& field, const TVariant& value) {
  if (state == dsOldValue) DatabaseErrorFmt(messages::kFieldReadOnly, field.DisplayName());
  TDataSet::SetStateFieldValue(state, field, value);
}

bool TVDBDataSet::GetIsIndexField(const TField& field) {
  if (field.FieldNo() <= 0) return false;
  // Searches only the entries in use, because the array may still hold numbers from a previous
  // index.
  const auto end = indexFields_.begin() + indexFieldCount_;
  return std::find(indexFields_.begin(), end, field.FieldNo()) != end;
}

// ---- BLOBs ----

uint16_t TVDBDataSet::OpenActiveBlob(int fieldNo, TRecordBuffer record, bool write, uint32_t& size,
                                     bool allowRetry) {
  const engine::TBlobOpenMode mode = write ? engine::kBlobOpenReadWrite : engine::kBlobOpenRead;
  // Captures record by reference, so the second call below uses the buffer fetched after the
  // refresh.
  const auto open = [&] {
    return cursor_->OpenBlob(static_cast<uint16_t>(fieldNo), Image(record), mode, false, false,
                             size);
  };
  uint16_t code = engine::EngineErrorCodeOfCall(open);
  // The record changed under the buffer: read it again and retry once.
  if (code == engine::VDB_KEYORRECDELETED && allowRetry && !write && State() == dsBrowse) {
    Refresh();
    record = ActiveRecordBuffer();
    if (record == nullptr) return code;
    code = engine::EngineErrorCodeOfCall(open);
  }
  return code;
}

std::size_t TVDBDataSet::GetBlobFieldData(int fieldNo, std::vector<std::byte>& bytes) {
  const TRecordBuffer record = ActiveRecordBuffer();
  if (record == nullptr || cursor_ == nullptr) return 0;
  const auto fieldName = [this, fieldNo]() -> std::string {
    for (std::size_t i = 0; i < FieldCount(); ++i) {
      if (Fields(i).FieldNo() == fieldNo) return Fields(i).FieldName();
    }
    return {};
  };
  uint32_t size = 0;
  const uint16_t openCode = OpenActiveBlob(fieldNo, record, false, size, true);
  if (openCode != engine::VDB_NONE) cursor_->CheckErrorWithParam(openCode, fieldName());
  const TRecordBuffer opened = ActiveRecordBuffer();
  uint32_t read = 0;
  uint16_t code = engine::VDB_NONE;
  if (size > 0) {
    // The vector only grows, with a quarter to spare: a BLOB of 1000 bytes makes it 1250. It can
    // therefore be longer than the data, and only the returned count tells how many bytes are
    // valid.
    if (bytes.size() < size) bytes.resize(static_cast<std::size_t>(size) + size / 4);
    code = engine::EngineErrorCodeOfCall([&] {
      return cursor_->GetBlob(static_cast<uint16_t>(fieldNo), Image(opened), 0,
                              reinterpret_cast<uint8_t*>(bytes.data()), size, read, false);
    });
  }
  // Freed before the read code is checked, so a failed read does not leave the BLOB open.
  cursor_->FreeBlob(static_cast<uint16_t>(fieldNo), Image(opened), false);
  if (code != engine::VDB_NONE) cursor_->CheckErrorWithParam(code, fieldName());
  return read;
}

std::unique_ptr<TStream> TVDBDataSet::CreateBlobStream(TField& field, TBlobStreamMode mode) {
  return std::make_unique<TVDBBlobStream>(field, mode);
}

// ---- Block reads ----

void TVDBDataSet::SetBlockReadSize(int size) {
  if (size == BlockReadSize()) return;
  if (size <= 0) {
    TDataSet::SetBlockReadSize(0);
    block_.reset();
    blockCount_ = 0;
    return;
  }
  // Block reading is silently not started at the end of the data or with more than one record
  // buffer.
  if (Eof() || BufferCount() > 1) return;
  UpdateCursorPos();
  // Steps back one record, without fetching it, so that the forward block read begins with the
  // current record.
  cursor_->GetPriorRecord(nullptr);
  // The largest int asks for a block of 65536 bytes instead of a number of records: with 100-byte
  // records that gives a capacity of 655, while a size of 50 gives 5000 bytes and 50 records.
  const std::size_t bytes = size == std::numeric_limits<int>::max()
                                ? std::size_t{65536}
                                : static_cast<std::size_t>(size) * recordSize_;
  block_ = std::make_unique<uint8_t[]>(bytes);
  blockCapacity_ = static_cast<uint32_t>(bytes / recordSize_);
  blockCount_ = 0;
  blockPosition_ = 0;
  blockRecordsRead_ = 0;
  TDataSet::SetBlockReadSize(size);
  // With blockCount_ at 0 this goes straight to ReadBlock and loads the first block.
  BlockReadNext();
}

void TVDBDataSet::BlockReadNext() {
  if (blockPosition_ + 1 < blockCount_) {
    // A block that came back partly filled was the last one. With a capacity of 50 and 30 records
    // read, positions 0 to 29 are stepped through and the next call goes to Last; a full block
    // leads to another read.
    ++blockPosition_;
  } else if (blockCount_ > 0 && blockCount_ < blockCapacity_) {
    Last();
  } else {
    ReadBlock();
  }
  if (CalcFieldsSize() > 0 && blockCount_ > 0) GetCalcFields(ActiveBuffer());
  DataEvent(TDataEvent::deDataSetScroll);
}

void TVDBDataSet::ReadBlock() {
  uint32_t count = blockCapacity_;
  // count goes in as the capacity and comes out as the number of records read. VDB_EOF is no
  // error, since records may have been read before the end.
  const uint16_t code = cursor_->ReadRecordBlock(count, block_.get());
  if (code != engine::VDB_NONE && code != engine::VDB_EOF) cursor_->CheckError(code);
  if (count == 0) {
    blockCount_ = 0;
    Last();
    return;
  }
  blockCount_ = count;
  blockRecordsRead_ += count;
  blockPosition_ = 0;
}

// ---- Key ranges ----

void TVDBDataSet::SetLinkRanges(const std::vector<TField*>& masterFields) {
  TKeyBuffer& start = keyBuffers_[kRangeStart];
  ClearKeyBuffer(start);
  start.Modified = true;
  editingKey_ = kRangeStart;
  // In the key state, SetValue on an index field ends up in the key buffer chosen by editingKey_
  // and not in the active record. The former state must come back on every way out, hence the
  // catch.
  const TDataSetState saved = SetTempState(dsSetKey);
  try {
    for (std::size_t i = 0; i < masterFields.size(); ++i) {
      if (static_cast<int>(i) >= indexFieldCount_) DatabaseError(messages::kFieldIndexOutOfRange);
      TField* indexField = IndexField(static_cast<int>(i));
      if (indexField == nullptr) {
        DatabaseErrorFmt(messages::kIndexFieldMissing, cursor_->GetFieldDef(indexFields_[i]).Name);
      }
      indexField->SetValue(masterFields[i]->Value());
    }
  } catch (...) {
    RestoreState(saved);
    throw;
  }
  RestoreState(saved);
  start.FieldCount = static_cast<uint32_t>(masterFields.size());
  // Both bounds are the same key, so the range covers the records whose leading index fields equal
  // the master values.
  keyBuffers_[kRangeEnd] = start;
}

TField* TVDBDataSet::IndexField(int position) const {
  if (position < 0 || position >= indexFieldCount_) return nullptr;
  for (std::size_t f = 0; f < FieldCount(); ++f) {
    if (Fields(f).FieldNo() == indexFields_[position]) return &Fields(f);
  }
  return nullptr;
}

bool TVDBDataSet::ApplyRangeToCursor() {
  const auto same = [](const TKeyBuffer& a, const TKeyBuffer& b) {
    return a.Modified == b.Modified && a.Exclusive == b.Exclusive && a.FieldCount == b.FieldCount &&
           a.Record == b.Record;
  };
  // Compares the wanted range with the one last applied, so an unchanged master value costs no
  // engine call.
  if (same(keyBuffers_[kRangeStart], keyBuffers_[kCurRangeStart]) &&
      same(keyBuffers_[kRangeEnd], keyBuffers_[kCurRangeEnd])) {
    return false;
  }
  const TKeyBuffer& start = keyBuffers_[kRangeStart];
  const TKeyBuffer& end = keyBuffers_[kRangeEnd];
  // A bound that was never filled in is passed as null, not as a blank record.
  cursor_->SetRange(false, start.Modified ? start.Record.data() : nullptr,
                    end.Modified ? end.Record.data() : nullptr,
                    static_cast<uint8_t>(start.FieldCount), static_cast<uint8_t>(end.FieldCount));
  // Noted only after SetRange has returned; if it throws, the next call still sees a difference
  // and tries again.
  keyBuffers_[kCurRangeStart] = start;
  keyBuffers_[kCurRangeEnd] = end;
  DestroyLookupCursor();
  return true;
}

bool TVDBDataSet::CancelRangeOfCursor() {
  // Looks at the applied range, not the wanted one. The wanted bounds are kept, so a later
  // ApplyRangeToCursor finds them different from the cleared ones and sets the range again.
  if (!keyBuffers_[kCurRangeStart].Modified && !keyBuffers_[kCurRangeEnd].Modified) return false;
  cursor_->ResetRange();
  ClearKeyBuffer(keyBuffers_[kCurRangeStart]);
  ClearKeyBuffer(keyBuffers_[kCurRangeEnd]);
  DestroyLookupCursor();
  return true;
}

// ---- Lookup cursor ----

TDataCursor* TVDBDataSet::GetLookupCursor(std::string_view, bool) { return nullptr; }

}  // namespace tuvaro::dataset
