#pragma once

#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "dataset/component.h"
#include "dataset/dataset_state.h"
#include "dataset/field.h"
#include "dataset/field_defs.h"
#include "dataset/index_defs.h"
#include "dataset/stream.h"
#include "dataset/variant.h"

namespace tuvaro::dataset {

class TDataSource;

// A record buffer of a dataset: the concrete dataset's layout (record image, calculated part,
// record information, bookmark). The dataset owns every buffer.
using TRecordBuffer = std::byte*;
// An opaque position of a record; empty for none.
using TBookmark = std::vector<std::byte>;

enum class TGetMode { gmCurrent, gmNext, gmPrior };
enum class TGetResult { grOK, grBOF, grEOF, grError };
// Where a buffered row stands: on a record, before the first, after the last, or newly inserted.
enum class TBookmarkFlag : uint8_t { bfCurrent = 0, bfBOF = 1, bfEOF = 2, bfInserted = 3 };

// foRecordFilterReadsInPlace: the record-filter event reads the record it is asked about only in
// place (TVDBDataSet::FieldTextInPlace, FilterBlobText) and opens no BLOB, so that the engine may
// ask about the records where its mapping of the data file holds them.
enum TFilterOption : uint8_t {
  foCaseInsensitive = 1,
  foNoPartialCompare = 2,
  foRecordFilterReadsInPlace = 4
};
enum TLocateOption : uint8_t { loCaseInsensitive = 1, loPartialKey = 2 };
// Resynchronisation: rmExact insists on the cursor's record; rmCenter centres it in the buffers.
enum TResyncMode : uint8_t { rmExact = 1, rmCenter = 2 };

using TDataSetNotifyEvent = std::function<void(TDataSet& dataSet)>;
using TFilterRecordEvent = std::function<void(TDataSet& dataSet, bool& accept)>;
// What a failed edit, post or delete does next: raise the error (daFail), end silently with
// platform::EAbort (daAbort) or run the operation again (daRetry).
enum class TDataAction { daFail, daAbort, daRetry };
// Told of a database or engine error of an edit, post or delete; `action` is preset to daFail.
using TDataSetErrorEvent =
    std::function<void(TDataSet& dataSet, const std::exception& error, TDataAction& action)>;

// The dataset framework: a window of buffered rows over a record source, with states, navigation,
// editing, fields and their definitions, bookmarks and notifications to data sources. A concrete
// dataset supplies the record source through the protocol operations below (record buffers, the
// cursor moves, field data, posting); this class turns the application's calls into them, in the
// order the data-aware code relies on. Owned by its creator; main thread only.
class TDataSet : public TComponent {
 public:
  explicit TDataSet(TComponent* owner = nullptr);
  // Concrete datasets close themselves in their destructors (Close needs their operations).
  ~TDataSet() override;

  // ---- Opening and state ----
  bool Active() const { return state_ != TDataSetState::dsInactive; }
  void SetActive(bool active);
  void Open() { SetActive(true); }
  void Close() { SetActive(false); }
  TDataSetState State() const { return state_; }
  // Raise "Cannot perform this operation on a closed dataset" / "... on an open dataset".
  void CheckActive() const;
  void CheckInactive() const;

  // ---- Fields ----
  TFieldDefs& FieldDefs() { return fieldDefs_; }
  TIndexDefs& IndexDefs() { return indexDefs_; }
  std::size_t FieldCount() const { return fields_.size(); }
  TField& Fields(std::size_t index) const { return *fields_[index]; }
  // nullptr when no field has that name (ignoring case).
  TField* FindField(std::string_view name) const;
  // Raises "Field '%s' not found".
  TField& FieldByName(std::string_view name) const;
  // The fields named in `names` (separated by ";"); raises for an unknown name.
  std::vector<TField*> GetFieldList(std::string_view names) const;
  // Adds a persistent field (one made before opening, such as a calculated field); the dataset
  // keeps it. Only while closed.
  TField& AddField(std::unique_ptr<TField> field);
  // Size of the calculated part of a record buffer: per calculated or lookup field a has-value
  // byte and its data.
  std::size_t CalcFieldsSize() const { return calcFieldsSize_; }
  bool AutoCalcFields() const { return autoCalcFields_; }
  void SetAutoCalcFields(bool value) { autoCalcFields_ = value; }
  // Whether the current edit changed a data field.
  bool Modified() const { return modified_; }

  // ---- Navigation ----
  void First();
  void Last();
  void Next();
  void Prior();
  // Moves up to `distance` rows (negative: back); the number of rows moved.
  int MoveBy(int distance);
  bool Bof() const { return bof_; }
  bool Eof() const { return eof_; }
  bool IsEmpty() const { return activeRecord_ >= recordCount_; }
  // Re-reads the rows around the cursor's record.
  void Resync(uint8_t mode);
  void Refresh();
  virtual int RecordCount();
  virtual int RecNo();
  virtual void SetRecNo(int number);

  // ---- Bookmarks ----
  TBookmark GetBookmark();
  void GotoBookmark(const TBookmark& bookmark);
  virtual bool BookmarkValid(const TBookmark& bookmark);
  // -1, 0 or 1.
  virtual int CompareBookmarks(const TBookmark& first, const TBookmark& second);

  // ---- Editing ----
  void Edit();
  void Insert();
  void Append();
  virtual void Post();
  virtual void Cancel();
  void Delete();
  // Leaves edit and insert states: posts a modified record, cancels an unmodified one.
  void CheckBrowseMode();
  // Asks the data links to write their pending control values into the fields.
  void UpdateRecord();
  bool CanModify() { return GetCanModify(); }

  // ---- Searching and filtering ----
  virtual bool Locate(std::string_view keyFields, const std::vector<TVariant>& keyValues,
                      uint8_t locateOptions);
  // The values of `resultFields` of the first row matching the keys; empty when none matches.
  virtual std::vector<TVariant> Lookup(std::string_view keyFields,
                                       const std::vector<TVariant>& keyValues,
                                       std::string_view resultFields);
  bool FindFirst() { return FindRecord(true, true); }
  bool FindLast() { return FindRecord(true, false); }
  bool FindNext() { return FindRecord(false, true); }
  bool FindPrior() { return FindRecord(false, false); }
  const std::string& Filter() const { return filterText_; }
  virtual void SetFilterText(std::string_view text) { filterText_ = text; }
  bool Filtered() const { return filtered_; }
  virtual void SetFiltered(bool value) { filtered_ = value; }
  uint8_t FilterOptions() const { return filterOptions_; }
  virtual void SetFilterOptions(uint8_t options) { filterOptions_ = options; }
  const TFilterRecordEvent& OnFilterRecord() const { return onFilterRecord_; }
  virtual void SetOnFilterRecord(TFilterRecordEvent handler) {
    onFilterRecord_ = std::move(handler);
  }

  // ---- Block reads ----
  int BlockReadSize() const { return blockReadSize_; }
  virtual void SetBlockReadSize(int size);

  // ---- Data sources and controls ----
  void DisableControls();
  void EnableControls();
  bool ControlsDisabled() const { return disableCount_ > 0; }
  // How many records this dataset has posted or deleted since it was made: links that follow
  // single changes tell by it whether more happened while they were not told.
  uint64_t ChangeCount() const { return changeCount_; }
  // The master source of a detail dataset; nullptr here.
  virtual TDataSource* GetDataSource() { return nullptr; }
  // True when this dataset is `dataSource`'s dataset or its master chain leads back to it.
  bool IsLinkedTo(const TDataSource* dataSource);
  // Notifies the data sources (and through them their links) of an event.
  virtual void DataEvent(TDataEvent event, TField* field = nullptr, int distance = 0);
  void AddDataSource(TDataSource& source);
  void RemoveDataSource(TDataSource& source);
  // Re-counts the buffers the links need and resizes the window.
  void UpdateBufferCount();
  // The rows the window holds and the one that is active (both used by data links).
  int BufferCount() const { return bufferCount_; }
  int BufferedRecordCount() const { return recordCount_; }
  int ActiveRecord() const { return activeRecord_; }
  void SetActiveRecord(int index);
  TRecordBuffer Buffer(int index) const { return buffers_[index].get(); }

  // ---- Protocol: what a concrete dataset provides ----
  // The field definitions from the source (clear the list first).
  virtual void InitFieldDefs();
  virtual void UpdateIndexDefs() {}
  virtual bool GetFieldData(const TField& field, void* buffer) = 0;
  virtual void SetFieldData(TField& field, const void* buffer) = 0;
  // The whole BLOB of field `fieldNo` of the active record into `bytes`; its size.
  virtual std::size_t GetBlobFieldData(int fieldNo, std::vector<std::byte>& bytes);
  virtual std::unique_ptr<TStream> CreateBlobStream(TField& field, TBlobStreamMode mode);
  // A field's value in a temporary state (dsOldValue: the value before the edit).
  virtual TVariant GetStateFieldValue(TDataSetState state, const TField& field);
  virtual void SetStateFieldValue(TDataSetState state, TField& field, const TVariant& value);
  // Whether `field` belongs to the active index.
  virtual bool GetIsIndexField(const TField&) { return false; }

  TDataSetNotifyEvent BeforeOpen, AfterOpen, BeforeClose, AfterClose, BeforeInsert, AfterInsert,
      BeforeEdit, AfterEdit, BeforePost, AfterPost, BeforeCancel, AfterCancel, BeforeDelete,
      AfterDelete, BeforeScroll, AfterScroll, BeforeRefresh, AfterRefresh, OnCalcFields,
      OnNewRecord;
  TDataSetErrorEvent OnDeleteError, OnEditError, OnPostError;

 protected:
  virtual std::unique_ptr<std::byte[]> AllocRecordBuffer() = 0;
  virtual TGetResult GetRecord(TRecordBuffer buffer, TGetMode mode, bool doCheck) = 0;
  virtual void GetBookmarkData(TRecordBuffer buffer, std::byte* data) = 0;
  virtual void SetBookmarkData(TRecordBuffer buffer, const std::byte* data) = 0;
  virtual TBookmarkFlag GetBookmarkFlag(TRecordBuffer buffer) = 0;
  virtual void SetBookmarkFlag(TRecordBuffer buffer, TBookmarkFlag flag) = 0;
  virtual void InternalOpen() = 0;
  virtual void InternalClose() = 0;
  virtual bool IsCursorOpen() const = 0;
  virtual void InternalFirst() = 0;
  virtual void InternalLast() = 0;
  virtual void InternalGotoBookmark(const std::byte* bookmark) = 0;
  virtual void InternalSetToRecord(TRecordBuffer buffer) = 0;
  virtual void InternalInitRecord(TRecordBuffer buffer) = 0;
  virtual void InternalAddRecord(TRecordBuffer buffer, bool append) = 0;
  virtual void InternalDelete() = 0;
  // Writes the active record; call CheckRequiredFields first.
  virtual void InternalPost() = 0;
  virtual void InternalInitFieldDefs() = 0;
  virtual void InternalEdit() {}
  virtual void InternalCancel() {}
  virtual void InternalInsert() {}
  virtual void InternalRefresh() {}
  virtual bool GetCanModify() { return true; }
  virtual void ClearCalcFields(TRecordBuffer) {}
  virtual bool FindRecord(bool /*restart*/, bool /*goForward*/) { return false; }
  // The class library's opening: InternalOpen, then the window. Concrete datasets that make a
  // cursor first override it and call this.
  virtual void OpenCursor();
  // The class library's closing: the window, then InternalClose.
  virtual void CloseCursor();
  virtual void InitRecord(TRecordBuffer buffer);
  // The new record's start values; then OnNewRecord.
  virtual void DoOnNewRecord();
  virtual int GetNextRecords();
  virtual int GetPriorRecords();
  virtual void BlockReadNext() { MoveBy(1); }

  // Helpers for concrete datasets.
  TRecordBuffer ActiveBuffer() const { return buffers_[activeRecord_].get(); }
  TRecordBuffer TempBuffer() const { return buffers_[bufferCount_].get(); }
  TRecordBuffer CalcBuffer() const { return calcBuffer_; }
  // Makes `buffer` the one fields read in the calculating state (a search result, say).
  void SetCalcBuffer(TRecordBuffer buffer) { calcBuffer_ = buffer; }
  // Allocates every buffer afresh (their size changed) and empties the window.
  void RebuildBuffers();
  // The number of bytes of a bookmark; set by the concrete dataset when it opens.
  std::size_t BookmarkSize() const { return bookmarkSize_; }
  void SetBookmarkSize(std::size_t size) { bookmarkSize_ = size; }
  // Computes calculated fields into `buffer` (OnCalcFields in the dsCalcFields state).
  void GetCalcFields(TRecordBuffer buffer);
  // Raises "Field '%s' must have a value" for a blank required data field.
  void CheckRequiredFields();
  // Enters a temporary state for one step and returns the state to restore.
  TDataSetState SetTempState(TDataSetState state);
  void RestoreState(TDataSetState state);
  // Makes the cursor stand on the active row's record.
  void UpdateCursorPos();
  // Forgets which buffered row the cursor stands on.
  void CursorPosChanged() { currentRecord_ = -1; }
  // True when the fields were made from the definitions at open (and go at close).
  bool DefaultFields() const { return defaultFields_; }
  void SetModified(bool modified) { modified_ = modified; }
  void SetState(TDataSetState state);
  // For InternalOpen: makes a field per definition (when no persistent fields exist) and binds
  // the fields: data fields take their numbers from the definitions (raising for a name without
  // one), calculated fields their places in the calculated part.
  void CreateFields();
  void BindFields();
  // For InternalClose: frees the fields made at open.
  void DestroyDefaultFields();

 private:
  void OpenWindow();
  void SetBufListSize(int count);
  void ClearBuffers();
  void ActivateBuffers();
  void MoveBuffer(int from, int to);
  void SetCurrentRecord(int index);
  bool GetNextRecord();
  bool GetPriorRecord();
  void BeginInsertAppend();
  void EndInsertAppend();
  // Runs `operation` until it succeeds, asking `onError` what to do after each database or engine
  // error.
  template <class Operation>
  void CheckOperation(Operation operation, const TDataSetErrorEvent& onError);
  // daRetry gives true, daFail false; daAbort raises platform::EAbort.
  bool RetryAfterError(const std::exception& error, const TDataSetErrorEvent& onError);
  void CalculateFields(TRecordBuffer buffer);
  static void Fire(const TDataSetNotifyEvent& event, TDataSet& dataSet);

  TFieldDefs fieldDefs_{*this};
  TIndexDefs indexDefs_{*this};
  std::vector<std::unique_ptr<TField>> fields_;
  std::vector<TDataSource*> dataSources_;
  // bufferCount_ rows of the window, then the temporary buffer.
  std::vector<std::unique_ptr<std::byte[]>> buffers_;
  TRecordBuffer calcBuffer_ = nullptr;
  TDataSetState state_ = TDataSetState::dsInactive;
  TDataSetState disableState_ = TDataSetState::dsInactive;
  int bufferCount_ = 0;
  int recordCount_ = 0;
  int activeRecord_ = 0;
  int currentRecord_ = -1;
  int disableCount_ = 0;
  uint64_t changeCount_ = 0;
  int blockReadSize_ = 0;
  std::size_t calcFieldsSize_ = 0;
  std::size_t bookmarkSize_ = 0;
  bool bof_ = true;
  bool eof_ = true;
  bool modified_ = false;
  bool defaultFields_ = false;
  bool autoCalcFields_ = true;
  bool filtered_ = false;
  uint8_t filterOptions_ = 0;
  std::string filterText_;
  TFilterRecordEvent onFilterRecord_;
};

}  // namespace tuvaro::dataset
