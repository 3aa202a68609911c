#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "dataset/dataset_state.h"

namespace tuvaro::dataset {

class TDataSet;
class TDataSource;
class TField;

// A client of a data source's dataset that shows or follows a window of its rows: BufferCount
// rows starting at the dataset buffer FirstRecord, of which ActiveRecord is the current one.
// Subclasses react through the notification functions. The link does not own its source.
// Main thread only.
class TDataLink {
 public:
  TDataLink() = default;
  virtual ~TDataLink();
  TDataLink(const TDataLink&) = delete;
  TDataLink& operator=(const TDataLink&) = delete;

  TDataSource* DataSource() const { return dataSource_; }
  void SetDataSource(TDataSource* source);
  // nullptr without a source.
  TDataSet* DataSet() const;
  // The source is enabled and its dataset open.
  bool Active() const { return active_; }
  // The dataset is in edit or insert state (as seen through an enabled source).
  bool Editing() const { return editing_; }

  int BufferCount() const { return bufferCount_; }
  void SetBufferCount(int count);
  // Rows of the window that hold records.
  int RecordCount() const;
  // The current row within the window.
  int ActiveRecord() const;
  void SetActiveRecord(int index);

  // Starts editing through the source; true when the dataset is editing afterwards.
  bool Edit();
  // Writes a pending control value into the field (UpdateData) once.
  void UpdateRecord();

 protected:
  virtual void ActiveChanged() {}
  virtual void CheckBrowseMode() {}
  virtual void DataSetChanged() { RecordChanged(nullptr); }
  virtual void DataSetScrolled(int /*distance*/) { DataSetChanged(); }
  virtual void EditingChanged() {}
  virtual void LayoutChanged() { DataSetChanged(); }
  virtual void RecordChanged(TField* /*field*/) {}
  virtual void UpdateData() {}
  // A link whose client is a dataset (TDetailDataLink), told of a change before the others.
  virtual bool FollowsAsDataSet() const { return false; }

 private:
  friend class TDataSource;
  friend class TDataSet;

  void DataEvent(TDataEvent event, TField* field, int distance);
  void UpdateState();
  void SetActive(bool active);
  void SetEditing(bool editing);
  // Shifts the window by `shift` buffers, then as little as keeps the dataset's active row in
  // it; the second move.
  int KeepActiveRecordInWindow(int shift);

  TDataSource* dataSource_ = nullptr;
  int bufferCount_ = 1;
  int firstRecord_ = 0;
  bool active_ = false;
  bool editing_ = false;
  bool updating_ = false;
};

// A data link whose client is itself a dataset (a detail table or a parameterised query).
class TDetailDataLink : public TDataLink {
 public:
  virtual TDataSet* DetailDataSet() { return nullptr; }

 protected:
  bool FollowsAsDataSet() const override { return true; }
};

// The link of a detail dataset to its master: keeps the master fields named in FieldNames and
// calls OnMasterChange when the master's record or those fields change, OnMasterDisable when the
// master closes; both only while the detail dataset is open.
class TMasterDataLink : public TDetailDataLink {
 public:
  explicit TMasterDataLink(TDataSet& detail) : detail_(detail) {}

  TDataSet* DetailDataSet() override { return &detail_; }
  const std::string& FieldNames() const { return fieldNames_; }
  void SetFieldNames(std::string_view names);
  // The master's fields named in FieldNames, while active.
  const std::vector<TField*>& Fields() const { return fields_; }

  std::function<void()> OnMasterChange;
  std::function<void()> OnMasterDisable;

 protected:
  void ActiveChanged() override;
  void CheckBrowseMode() override;
  void LayoutChanged() override;
  void RecordChanged(TField* field) override;

 private:
  TDataSet& detail_;
  std::string fieldNames_;
  std::vector<TField*> fields_;
};

}  // namespace tuvaro::dataset
