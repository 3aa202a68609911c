#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

#include "dataset/dataset.h"
#include "engine/cursors/filter.h"

namespace tuvaro::engine {
class TDataCursor;
}  // namespace tuvaro::engine

namespace tuvaro::dataset {

// The dataset protocol over one engine cursor: record buffers hold the engine's record image, the
// calculated part, an 8-byte record information (record number, bookmark flag) and the engine
// bookmark; navigation, editing, bookmarks, field values and BLOBs go to the cursor. Filters,
// FindFirst and the like, Locate and Lookup, key ranges and the flush to disk work through the
// cursor's filters and indexes. Subclasses supply the cursor (CreateCursor) and decide its fate
// (DestroyCursor). Main thread only.
class TVDBDataSet : public TDataSet {
 public:
  explicit TVDBDataSet(TComponent* owner = nullptr);
  ~TVDBDataSet() override;

  // The engine cursor while open, else nullptr.
  engine::TDataCursor* Cursor() const { return cursor_; }

  bool CopyOnAppend() const { return copyOnAppend_; }
  void SetCopyOnAppend(bool value) { copyOnAppend_ = value; }
  bool AutoDisplayLabels() const { return autoDisplayLabels_; }
  void SetAutoDisplayLabels(bool value);

  int RecordCount() override;
  int RecNo() override;
  void SetRecNo(int number) override;
  bool BookmarkValid(const TBookmark& bookmark) override;
  int CompareBookmarks(const TBookmark& first, const TBookmark& second) override;
  // Whether record numbers stand for positions: an indexed cursor that is no live statement
  // cursor.
  bool IsSequenced() const;

  bool GetFieldData(const TField& field, void* buffer) override;
  void SetFieldData(TField& field, const void* buffer) override;
  // Raises the engine error, naming the field, when the BLOB cannot be opened or read, so that an
  // unreadable memo is never shown (and posted back) as empty.
  std::size_t GetBlobFieldData(int fieldNo, std::vector<std::byte>& bytes) override;
  std::unique_ptr<TStream> CreateBlobStream(TField& field, TBlobStreamMode mode) override;
  void SetStateFieldValue(TDataSetState state, TField& field, const TVariant& value) override;
  bool GetIsIndexField(const TField& field) override;
  // The engine's current record into `buffer`; false without one.
  bool GetCurrentRecord(TRecordBuffer buffer);
  void SetBlockReadSize(int size) override;

  // Filters, searches and ranges (vdb_data_set_filters.cpp).
  void SetFilterText(std::string_view text) override;
  void SetFilterOptions(uint8_t options) override;
  void SetFiltered(bool value) override;
  void SetOnFilterRecord(TFilterRecordEvent handler) override;
  // The record-filter event with, for foRecordFilterReadsInPlace, the only fields it reads. The
  // engine fetches them ahead of the event and may keep them, to ask the event about records it
  // holds just those fields of. `answerFromTexts`, for fields that are all texts or memos,
  // answers as the event does from their texts in the same order (a NULL as the empty text): the
  // engine asks it in the event's place about the records whose texts it keeps.
  void SetOnFilterRecord(TFilterRecordEvent handler, const std::vector<const TField*>& fields,
                         engine::TFilterTextsCallback answerFromTexts = {});
  bool Locate(std::string_view keyFields, const std::vector<TVariant>& keyValues,
              uint8_t locateOptions) override;
  std::vector<TVariant> Lookup(std::string_view keyFields, const std::vector<TVariant>& keyValues,
                               std::string_view resultFields) override;
  // Finds a record as Lookup does, without ending an edit or moving the current record, and
  // calls `read` while the fields show the record found. False (and no call) when none is found.
  bool ReadRecord(std::string_view keyFields, const std::vector<TVariant>& keyValues,
                  uint8_t locateOptions, const std::function<void()>& read);
  // Calls `visit` for each record in view (filters and range applied), in no promised order,
  // while the fields show that record; the current record, the state and an edit stay. The visit
  // reads fields other than BLOBs and writes none: the record may be the stored one itself. The
  // visit is given the record's number in the table's file, or 0 when the walk cannot tell it.
  void ForEachRecordInView(const std::function<void(uint32_t record)>& visit);
  // Calls `visit` with the number in the table's file of each record in the filtered view,
  // reading no record. False (and no call) when the view is not filtered, or cannot be told
  // without reading the records.
  bool ForEachRecordNumberInView(const std::function<void(uint32_t record)>& visit);
  // Reads the records `records` (numbers in the table's file) as ForEachRecordInView does, in
  // the order given, skipping those not in use: during `read` the fields show the record
  // `record`. No index is searched and the current record stays. False (and no call) when the
  // table cannot be read so (shared or remote, calculated fields).
  bool ReadRecordsByNumber(std::span<const uint32_t> records,
                           const std::function<void(uint32_t record)>& read);
  // Writes the table's cached changes (exclusive, outside transactions) and the files' system
  // buffers to disk. Raises on a closed dataset.
  void FlushTableToDisk();
  // How many engine filters the cursor holds (0 when closed).
  std::size_t EngineFilterCount() const;

  // The active record buffer of the current state; nullptr when there is none.
  TRecordBuffer ActiveRecordBuffer() const;
  // The text of string field `field` in the active record, read where the record holds it (no
  // copy): valid until that record changes. Empty for NULL, no record or another field type.
  std::string_view FieldTextInPlace(const TField& field) const;
  // The text of the memo `field` of the record the record-filter event is asked about, into
  // `text` (its buffer reused; empty for NULL), read as the engine's filters read one: no BLOB is
  // opened in the record. Outside the event, the field's AsString.
  void FilterBlobText(const TField& field, std::string& text) const;
  // Opens a BLOB of the active record, retrying once after a refresh when the record changed
  // under it; the engine code of the open (0: open).
  uint16_t OpenActiveBlob(int fieldNo, TRecordBuffer record, bool write, uint32_t& size,
                          bool allowRetry);

 protected:
  // The cursor to use, opened; nullptr gives "Error creating table handle.".
  virtual engine::TDataCursor* CreateCursor() { return nullptr; }
  // Closes and frees the cursor CreateCursor made (unless a statement owns it).
  virtual void DestroyCursor() {}
  // A cursor on an index that serves `keyFields` for Locate; nullptr when none.
  virtual engine::TDataCursor* GetLookupCursor(std::string_view keyFields, bool caseInsensitive);
  virtual void DestroyLookupCursor() {}
  // Called after the dataset has opened its cursor.
  virtual void PrepareCursor() {}
  virtual void UpdateDisplayLabels();
  virtual void UpdateFieldOrigins();
  void MarkCalculatedFieldsReadOnly();

  void OpenCursor() override;
  void CloseCursor() override;
  std::unique_ptr<std::byte[]> AllocRecordBuffer() override;
  TGetResult GetRecord(TRecordBuffer buffer, TGetMode mode, bool doCheck) override;
  void GetBookmarkData(TRecordBuffer buffer, std::byte* data) override;
  void SetBookmarkData(TRecordBuffer buffer, const std::byte* data) override;
  TBookmarkFlag GetBookmarkFlag(TRecordBuffer buffer) override;
  void SetBookmarkFlag(TRecordBuffer buffer, TBookmarkFlag flag) override;
  void InternalOpen() override;
  void InternalClose() override;
  bool IsCursorOpen() const override { return cursor_ != nullptr; }
  void InternalFirst() override;
  void InternalLast() override;
  void InternalGotoBookmark(const std::byte* bookmark) override;
  void InternalSetToRecord(TRecordBuffer buffer) override;
  void InternalInitRecord(TRecordBuffer buffer) override;
  void InternalAddRecord(TRecordBuffer buffer, bool append) override;
  void InternalDelete() override;
  void InternalPost() override;
  void InternalInitFieldDefs() override;
  void InternalEdit() override;
  void InternalCancel() override;
  void InternalRefresh() override;
  bool GetCanModify() override { return canModify_; }
  void ClearCalcFields(TRecordBuffer buffer) override;
  bool FindRecord(bool restart, bool goForward) override;
  void InitRecord(TRecordBuffer buffer) override;
  void DoOnNewRecord() override;
  void BlockReadNext() override;

  // The field definitions from the cursor's descriptors (also for a temporary cursor of a closed
  // table).
  void BuildFieldDefs(engine::TDataCursor& cursor);
  // The active index's field numbers, case flag and key size, read from the cursor.
  void ReadIndexDescription();
  void ClearIndexDescription() { indexFieldCount_ = 0; }
  // Re-reads record and bookmark sizes after the active index changed.
  void UpdateBufferLayout();
  // Forgets the engine filter handles (the engine drops them with the cursor).
  void ForgetFilters();
  // Key ranges for master and detail links; ApplyRange and CancelRange answer whether the range
  // changed.
  void SetLinkRanges(const std::vector<TField*>& masterFields);
  // The field of the active index's field at `position`; nullptr beyond its fields or when no
  // field object exists for it.
  TField* IndexField(int position) const;
  bool ApplyRangeToCursor();
  bool CancelRangeOfCursor();

 private:
  // One key buffer: an 8-byte header (modified, exclusive, field count) and a record image.
  struct TKeyBuffer {
    bool Modified = false;
    bool Exclusive = false;
    uint32_t FieldCount = 0;
    std::vector<uint8_t> Record;
  };
  enum TKeyIndex : uint8_t { kRangeStart, kRangeEnd, kCurRangeStart, kCurRangeEnd, kSavedKey };

  uint8_t* Image(TRecordBuffer buffer) const { return reinterpret_cast<uint8_t*>(buffer); }
  uint8_t* ActiveImage() const { return Image(ActiveRecordBuffer()); }
  void ClearKeyBuffer(TKeyBuffer& key) const;
  TBookmarkFlag ReadFlag(TRecordBuffer buffer) const;
  std::size_t InfoOffset() const { return recordSize_ + CalcFieldsSize(); }
  std::size_t BookmarkOffset() const { return InfoOffset() + kRecordInfoSize; }
  bool CalcFieldData(const TField& field, void* buffer);
  void SetCalcFieldData(TField& field, const void* buffer);
  void ReadBlock();
  // BLOB streams mark the fields they wrote; each edit starts afresh.
  void ClearFieldsModified();

  // Filter steps.
  engine::TFilter* MakeExpressionFilter(std::string_view text, uint8_t options);
  engine::TFilter* MakeCallbackFilter(uint8_t options);
  void ReplaceFilter(engine::TFilter*& slot, engine::TFilter* filter);
  void ActivateFilters(bool active);
  bool AcceptRecord(const uint8_t* record);
  bool SearchRecord(const std::vector<TField*>& fields, const std::vector<TVariant>& values,
                    uint8_t options, bool synchronize);
  bool SearchByIndex(engine::TDataCursor& search, const std::vector<TField*>& fields,
                     const std::vector<TVariant>& values, uint8_t options, bool synchronize);
  bool SearchByFilter(const std::vector<TField*>& fields, const std::vector<TVariant>& values,
                      uint8_t options);
  bool IndexServes(const std::vector<TField*>& fields, bool caseInsensitive) const;
  // An exact search through `search`, a cursor on a case-insensitive index over `fields`: the
  // records whose keys differ at most in letter case are compared value by value.
  bool SearchExactByFoldedIndex(engine::TDataCursor& search, const std::vector<TField*>& fields,
                                const std::vector<TVariant>& values, bool synchronize);
  bool SameKeyValues(const std::vector<TField*>& fields, const uint8_t* first,
                     const uint8_t* second) const;
  // Runs `read` while the fields show the engine record image `record`.
  void ReadThroughFields(TRecordBuffer record, const std::function<void()>& read);
  // `values` into the fields of the cleared record image `buffer`.
  void WriteKeyValues(TRecordBuffer buffer, const std::vector<TField*>& fields,
                      const std::vector<TVariant>& values);

  static constexpr std::size_t kRecordInfoSize = 8;

  engine::TDataCursor* cursor_ = nullptr;
  engine::TFilter* exprFilter_ = nullptr;
  engine::TFilter* funcFilter_ = nullptr;
  std::vector<uint16_t> recordFilterFields_;
  engine::TFilterTextsCallback recordFilterTexts_;
  std::size_t recordSize_ = 0;
  std::size_t bufferSize_ = 0;
  bool canModify_ = false;
  bool copyOnAppend_ = false;
  bool autoDisplayLabels_ = false;
  std::unique_ptr<std::byte[]> oldValues_;
  std::array<TKeyBuffer, 5> keyBuffers_;
  TKeyIndex editingKey_ = kRangeStart;
  // The record the filter callback is asked about (the active buffer in the filter state).
  TRecordBuffer filterBuffer_ = nullptr;
  std::array<uint16_t, 16> indexFields_{};
  int indexFieldCount_ = 0;
  bool indexCaseInsensitive_ = false;
  uint16_t indexKeySize_ = 0;
  // Block reads: whole engine records, the capacity, how many the last read gave, where the
  // dataset stands in them.
  std::unique_ptr<uint8_t[]> block_;
  uint32_t blockCapacity_ = 0;
  uint32_t blockCount_ = 0;
  uint32_t blockPosition_ = 0;
  uint32_t blockRecordsRead_ = 0;
};

}  // namespace tuvaro::dataset
