/*
 * Implements the TDataSet protocol over a vector of rows, for tests that need a working dataset
 * without an engine. Reading copies a row's image into a record buffer, adds its id as bookmark
 * and computes the calculated fields; fields then read and write whichever buffer the current
 * state selects. Posting copies the buffer back into the rows or inserts a new one. The cursor is
 * an index that may also stand just before the first row or just after the last, and row ids link
 * buffers and bookmarks to rows whose positions change. BLOB texts stay outside the buffers and
 * are edited in a separate copy.
 */
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "dataset/data_link.h"
#include "dataset/data_source.h"
#include "dataset/database_error.h"
#include "dataset/dataset.h"

namespace tuvaro::dataset::testing {

// A stream over a text held elsewhere (a BLOB of a TMemoryDataSet).
class TTextStream : public TStream {
 public:
  // Keeps a reference, so the text must outlive the stream.
  explicit TTextStream(std::string& text) : text_(text) {}
  std::size_t Read(void* buffer, std::size_t count) override {
    // A position beyond the end is pulled back to it, so such a read returns 0. With 8 bytes of
    // text and position 5, a request for 10 returns 3 and leaves the position at 8.
    const std::size_t start = std::min<std::size_t>(position_, text_.size());
    const std::size_t read = std::min(count, text_.size() - start);
    std::memcpy(buffer, text_.data() + start, read);
    position_ = static_cast<int64_t>(start + read);
    return read;
  }
  std::size_t Write(const void* buffer, std::size_t count) override {
    // Grows the text only as far as needed: writing 5 bytes at position 3 of a 4-byte text makes
    // it 8 long. A gap left by an earlier Seek is filled with zeros.
    if (text_.size() < position_ + count) text_.resize(position_ + count);
    std::memcpy(text_.data() + position_, buffer, count);
    position_ += static_cast<int64_t>(count);
    return count;
  }
  int64_t Seek(int64_t offset, TSeekOrigin origin) override {
    const int64_t base = origin == TSeekOrigin::soBeginning ? 0
                         : origin == TSeekOrigin::soCurrent ? position_
                                                            : Size();
    // The result is not limited to the text; Read and Write deal with a position past the end
    // themselves.
    return position_ = base + offset;
  }
  int64_t Size() override { return static_cast<int64_t>(text_.size()); }
  // Cuts the text at the current position, so anything to be kept must lie before it.
  void Truncate() override { text_.resize(position_); }

 private:
  std::string& text_;
  int64_t position_ = 0;
};

// A dataset over rows held in memory, written against the dataset protocol the way a concrete
// dataset over an engine cursor is: record buffers of (per field a has-value byte and the value)
// + calculated part + record number and bookmark flag + bookmark (a row id that survives inserts
// and deletes), a cursor position among the rows, and the active record buffer chosen by state.
class TMemoryDataSet : public TDataSet {
 public:
  struct Column {
    std::string name;
    TFieldType type;
    std::size_t size = 0;
    bool required = false;
  };

  explicit TMemoryDataSet(std::vector<Column> columns) : columns_(std::move(columns)) {
    // Walks the member, since the parameter has been moved from. Each column takes a has-value
    // byte plus its data: a text of size 6 followed by a float get offsets 0 and 8, and a record
    // of 17 bytes.
    for (const Column& column : columns_) {
      offsets_.push_back(recordSize_);
      recordSize_ += 1 + FieldTypeDataSize(column.type, column.size);
    }
  }
  // Closing has to happen here, while the overrides and the buffers still exist; in the base
  // destructor the calls would no longer reach this class.
  ~TMemoryDataSet() override { Close(); }

  void SetReadOnly(bool readOnly) { readOnly_ = readOnly; }
  std::size_t RowCount() const { return rows_.size(); }
  // The master whose scrolling OnMasterChange follows; raises for a circular chain.
  void SetMasterSource(TDataSource* source) {
    // Checked before the link is touched, so a refused source leaves the present master in place.
    if (IsLinkedTo(source)) DatabaseError(messages::kCircularDataLink);
    master_.SetDataSource(source);
  }
  TMasterDataLink& MasterLink() { return master_; }
  TDataSource* GetDataSource() override { return master_.DataSource(); }

  int RecordCount() override { return static_cast<int>(rows_.size()); }
  int RecNo() override {
    const TRecordBuffer buffer = ActiveRecordBuffer();
    // Counts from 1. A record being inserted carries id -1, which matches no row, so it gives 0
    // just as an empty dataset does.
    return buffer == nullptr ? 0 : PositionOf(Info(buffer).id) + 1;
  }

  bool GetFieldData(const TField& field, void* buffer) override {
    const TRecordBuffer record = ActiveRecordBuffer();
    if (record == nullptr) return false;
    const std::byte* value = ValueOf(record, field);
    if (value[0] == std::byte{0}) return false;
    // A null buffer only asks whether the field has a value.
    if (buffer != nullptr) std::memcpy(buffer, value + 1, field.DataSize());
    return true;
  }

  void SetFieldData(TField& field, const void* buffer) override {
    using enum TDataSetState;
    const TDataSetState state = State();
    if (state != dsEdit && state != dsInsert && state != dsCalcFields) {
      DatabaseError(messages::kNotEditing);
    }
    if (field.FieldKind() == TFieldKind::fkData) {
      // While fields are being calculated only calculated ones may be written; storing into a data
      // field would change the row merely by showing it.
      if (state == dsCalcFields) DatabaseError(messages::kNotEditing);
      if (field.ReadOnly()) DatabaseErrorFmt(messages::kFieldReadOnly, field.DisplayName());
    }
    std::byte* value = ValueOf(ActiveRecordBuffer(), field);
    // A null buffer clears the field: the has-value byte becomes 0 and the data bytes are zeroed.
    value[0] = std::byte{buffer != nullptr};
    std::memset(value + 1, 0, field.DataSize());
    if (buffer != nullptr) std::memcpy(value + 1, buffer, field.DataSize());
    // Tells links and dependent calculations of the change. Values written during a calculation
    // stay silent, as they would otherwise be announced as edits of the record.
    if (state != dsCalcFields) DataEvent(TDataEvent::deFieldChange, &field);
  }

  // BLOBs live beside the row; an edit works on a copy that posting keeps.
  std::size_t GetBlobFieldData(int fieldNo, std::vector<std::byte>& bytes) override {
    const std::map<int, std::string>* blobs = ActiveBlobs();
    if (blobs == nullptr || !blobs->contains(fieldNo)) return 0;
    const std::string& blob = blobs->at(fieldNo);
    // The vector only grows, so callers must go by the returned length and not by its size.
    bytes.resize(std::max(bytes.size(), blob.size()));
    std::transform(blob.begin(), blob.end(), bytes.begin(),
                   [](char c) { return static_cast<std::byte>(c); });
    return blob.size();
  }
  std::unique_ptr<TStream> CreateBlobStream(TField& field, TBlobStreamMode mode) override {
    const TDataSetState state = State();
    if (mode != TBlobStreamMode::bmRead) {
      if (state != TDataSetState::dsEdit && state != TDataSetState::dsInsert) {
        DatabaseError(messages::kNotEditing);
      }
      // Creates an empty text if the field had none. The stream writes straight into this edit
      // copy, so it must not be used once the edit has ended or another has begun.
      std::string& blob = editBlobs_[field.FieldNo()];
      // bmWrite starts from nothing; the other writing mode keeps the present text.
      if (mode == TBlobStreamMode::bmWrite) blob.clear();
      DataEvent(TDataEvent::deFieldChange, &field);
      return std::make_unique<TTextStream>(blob);
    }
    // Reading works on a copy, so nothing done to the stream reaches the row. There is one such
    // copy per dataset: opening another read stream replaces the text under the earlier one.
    readCopy_ = ActiveBlobs() != nullptr && ActiveBlobs()->contains(field.FieldNo())
                    ? ActiveBlobs()->at(field.FieldNo())
                    : std::string();
    return std::make_unique<TTextStream>(readCopy_);
  }

  bool BookmarkValid(const TBookmark& bookmark) override {
    // The size is checked first, because IdOf reads a full id from the bytes.
    return bookmark.size() == sizeof(int32_t) && PositionOf(IdOf(bookmark.data())) >= 0;
  }
  int CompareBookmarks(const TBookmark& first, const TBookmark& second) override {
    // Compares present positions and not ids, since an inserted row may have a high id and an
    // early place. A bookmark whose row is gone counts as -1 and sorts before every live row.
    const int a = PositionOf(IdOf(first.data()));
    const int b = PositionOf(IdOf(second.data()));
    return a < b ? -1 : (a > b ? 1 : 0);
  }

 protected:
  std::unique_ptr<std::byte[]> AllocRecordBuffer() override {
    // The size includes the calculated part, so buffers can be allocated only after the fields are
    // bound.
    return std::make_unique<std::byte[]>(BufferSize());
  }

  // Moves the cursor first and reads afterwards. With three rows, gmNext from -1 visits 0, 1 and
  // 2, then stops at 3 with grEOF; further calls stay at 3, so a following gmPrior finds row 2
  // again. On either of the outer positions gmCurrent has no row and returns grError.
  TGetResult GetRecord(TRecordBuffer buffer, TGetMode mode, bool) override {
    const int count = static_cast<int>(rows_.size());
    switch (mode) {
      case TGetMode::gmNext:
        if (++position_ >= count) {
          position_ = count;
          return TGetResult::grEOF;
        }
        break;
      case TGetMode::gmPrior:
        if (--position_ < 0) {
          position_ = -1;
          return TGetResult::grBOF;
        }
        break;
      case TGetMode::gmCurrent:
        if (position_ < 0 || position_ >= count) return TGetResult::grError;
        break;
    }
    const Row& row = rows_[position_];
    std::memcpy(buffer, row.image.data(), recordSize_);
    SetInfo(buffer, {row.id, TBookmarkFlag::bfCurrent});
    std::memcpy(buffer + BookmarkOffset(), &row.id, sizeof row.id);
    // Comes last because the calculation reads the data fields just copied into this buffer.
    GetCalcFields(buffer);
    return TGetResult::grOK;
  }

  void GetBookmarkData(TRecordBuffer buffer, std::byte* data) override {
    std::memcpy(data, buffer + BookmarkOffset(), sizeof(int32_t));
  }
  void SetBookmarkData(TRecordBuffer buffer, const std::byte* data) override {
    // For a new record this is the id of the row it goes before, while the record information
    // keeps -1; InternalAddRecord uses it to find the place.
    std::memcpy(buffer + BookmarkOffset(), data, sizeof(int32_t));
  }
  TBookmarkFlag GetBookmarkFlag(TRecordBuffer buffer) override { return Info(buffer).flag; }
  void SetBookmarkFlag(TRecordBuffer buffer, TBookmarkFlag flag) override {
    SetInfo(buffer, {Info(buffer).id, flag});
  }

  void InternalOpen() override {
    open_ = true;
    // Marks the definitions as outdated so that Update builds them from the columns again. The
    // order matters from here: definitions, then fields, then binding, which settles the size of
    // the calculated part and with it the buffer size needed for the old values.
    FieldDefs().SetUpdated(false);
    FieldDefs().Update();
    if (DefaultFields()) CreateFields();
    BindFields();
    SetBookmarkSize(sizeof(int32_t));
    oldValues_ = AllocRecordBuffer();
    InternalFirst();
  }
  void InternalClose() override {
    // Removes only the fields that opening created. The rows are kept, so reopening shows the same
    // data.
    DestroyDefaultFields();
    oldValues_.reset();
    open_ = false;
  }
  bool IsCursorOpen() const override { return open_; }
  void InternalInitFieldDefs() override {
    FieldDefs().Clear();
    for (const Column& column : columns_) {
      FieldDefs().Add(column.name, column.type, column.size, column.required);
    }
  }

  // Stands before the first row, so that the next gmNext reads row 0; InternalLast mirrors this
  // for gmPrior.
  void InternalFirst() override { position_ = -1; }
  void InternalLast() override { position_ = static_cast<int>(rows_.size()); }
  void InternalGotoBookmark(const std::byte* bookmark) override {
    // The bookmark of a deleted row gives -1, which is the position before the first row.
    position_ = PositionOf(IdOf(bookmark));
  }
  void InternalSetToRecord(TRecordBuffer buffer) override {
    InternalGotoBookmark(buffer + BookmarkOffset());
  }
  void InternalInitRecord(TRecordBuffer buffer) override {
    // Zeroed has-value bytes make all data fields null. The id -1 can belong to no row, as ids
    // start at 1.
    std::memset(buffer, 0, recordSize_);
    SetInfo(buffer, {-1, TBookmarkFlag::bfInserted});
  }
  void ClearCalcFields(TRecordBuffer buffer) override {
    std::memset(buffer + recordSize_, 0, CalcFieldsSize());
  }
  void DoOnNewRecord() override {
    // A new record has no earlier values and no BLOBs, so what the last edit left is dropped
    // before the base class announces the record.
    std::memset(oldValues_.get(), 0, recordSize_);
    editBlobs_.clear();
    TDataSet::DoOnNewRecord();
  }

  void InternalEdit() override {
    // Keeps the row as it was for reading old values. The cursor must stand on the row being
    // edited; at() raises if it stands on none.
    std::memcpy(oldValues_.get(), rows_.at(position_).image.data(), recordSize_);
    editBlobs_ = rows_.at(position_).blobs;
  }
  void InternalPost() override {
    // Runs before anything is stored, so a missing value leaves the rows unchanged and the post
    // can be retried.
    CheckRequiredFields();
    const TRecordBuffer buffer = ActiveBuffer();
    if (State() == TDataSetState::dsEdit) {
      std::memcpy(rows_.at(position_).image.data(), buffer, recordSize_);
      rows_.at(position_).blobs = editBlobs_;
      return;
    }
    // The bfEOF flag on the buffer marks a record that was appended and not inserted before a row.
    InternalAddRecord(buffer, GetBookmarkFlag(buffer) == TBookmarkFlag::bfEOF);
  }
  void InternalAddRecord(TRecordBuffer buffer, bool append) override {
    // Ids are handed out once and not reused after a deletion, so an old bookmark cannot come to
    // mean a newer row.
    Row row{nextId_++, std::vector<std::byte>(buffer, buffer + recordSize_), editBlobs_};
    int at = static_cast<int>(rows_.size());
    if (!append) {
      // The record goes before the row its bookmark names. With ids 1, 2, 3 and bookmark 2, the
      // position is 1 and the order becomes 1, 4, 2, 3. If that row is not found, max turns -1
      // into 0 and the record goes first.
      at = GetBookmarkFlag(buffer) == TBookmarkFlag::bfBOF
               ? 0
               : std::max(PositionOf(IdOf(buffer + BookmarkOffset())), 0);
    }
    rows_.insert(rows_.begin() + at, std::move(row));
    // The cursor moves to the new row, so a gmCurrent read returns it.
    position_ = at;
  }
  // The index stays the same and now names the following row. After the last row is deleted it
  // equals the count, from where gmPrior finds the new last row.
  void InternalDelete() override { rows_.erase(rows_.begin() + position_); }
  bool GetCanModify() override { return !readOnly_; }

 private:
  struct Row {
    int32_t id;
    // Holds the data fields only; calculated values are computed afresh for each buffer.
    std::vector<std::byte> image;
    std::map<int, std::string> blobs;
  };
  struct RecordInfo {
    int32_t id;
    TBookmarkFlag flag;
  };

  // The place depends on the calculated fields of the open dataset: a record of 17 bytes with 21
  // calculated ones puts the information at 38 and the bookmark right behind it.
  std::size_t InfoOffset() const { return recordSize_ + CalcFieldsSize(); }
  std::size_t BookmarkOffset() const { return InfoOffset() + sizeof(RecordInfo); }
  std::size_t BufferSize() const { return BookmarkOffset() + sizeof(int32_t); }
  // Record buffers hold the record information unaligned, so it is copied in and out.
  RecordInfo Info(TRecordBuffer buffer) const {
    RecordInfo info;
    std::memcpy(&info, buffer + InfoOffset(), sizeof info);
    return info;
  }
  void SetInfo(TRecordBuffer buffer, RecordInfo info) const {
    std::memcpy(buffer + InfoOffset(), &info, sizeof info);
  }
  static int32_t IdOf(const std::byte* bookmark) {
    int32_t id;
    std::memcpy(&id, bookmark, sizeof id);
    return id;
  }
  int PositionOf(int32_t id) const {
    const auto found =
        std::find_if(rows_.begin(), rows_.end(), [id](const Row& row) { return row.id == id; });
    return found == rows_.end() ? -1 : static_cast<int>(found - rows_.begin());
  }
  std::byte* ValueOf(TRecordBuffer record, const TField& field) const {
    // Data fields are numbered from 1 in column order. A field without a number is a calculated
    // one and lies at its own offset behind the data.
    return field.FieldNo() > 0 ? record + offsets_[field.FieldNo() - 1]
                               : record + recordSize_ + field.Offset();
  }
  const std::map<int, std::string>* ActiveBlobs() const {
    // During an edit the pending copy counts, so a BLOB just written can be read back before Post.
    if (State() == TDataSetState::dsEdit || State() == TDataSetState::dsInsert) return &editBlobs_;
    const TRecordBuffer buffer = ActiveRecordBuffer();
    const int position = buffer == nullptr ? -1 : PositionOf(Info(buffer).id);
    return position < 0 ? nullptr : &rows_[position].blobs;
  }
  // The buffer whose values fields read and write in the current state.
  TRecordBuffer ActiveRecordBuffer() const {
    using enum TDataSetState;
    switch (State()) {
      case dsBrowse:
      case dsBlockRead:
        // An empty dataset has no row behind its active buffer, so fields must read as null.
        return IsEmpty() ? nullptr : ActiveBuffer();
      case dsEdit:
      case dsInsert:
        return ActiveBuffer();
      case dsCalcFields:
        // The row being calculated may be any row of the window, not just the active one.
        return CalcBuffer();
      case dsOldValue:
        return oldValues_.get();
      default:
        return nullptr;
    }
  }

  std::vector<Column> columns_;
  std::vector<std::size_t> offsets_;
  // Bytes of the data fields alone, which is also the part copied between buffers and rows.
  std::size_t recordSize_ = 0;
  std::vector<Row> rows_;
  std::unique_ptr<std::byte[]> oldValues_;
  std::map<int, std::string> editBlobs_;
  std::string readCopy_;
  TMasterDataLink master_{*this};
  // -1 before the first row, the number of rows after the last, otherwise an index into rows_.
  int position_ = -1;
  int32_t nextId_ = 1;
  bool open_ = false;
  bool readOnly_ = false;
};

}  // namespace tuvaro::dataset::testing
