/*
 * Keeps a window of rows in step with the dataset behind a data source, and builds master-detail
 * following on top of it. Events enter through DataEvent, which either recomputes the cached
 * active and editing flags or, while the link is active, moves the window and calls a virtual
 * notification. The window code dereferences DataSet() on the strength of active_ alone, so
 * UpdateState must run whenever the source or the dataset's state changes.
 */
#include "dataset/data_link.h"

#include <algorithm>

#include "dataset/data_source.h"
#include "dataset/dataset.h"

namespace tuvaro::dataset {

// Detaches from the source; subclass overrides are already gone here, so the notifications reach
// only the empty base versions.
TDataLink::~TDataLink() { SetDataSource(nullptr); }

// The dataset's window is as large as its largest link needs, so it is re-counted whenever a link
// comes or goes.
void TDataLink::SetDataSource(TDataSource* source) {
  if (source == dataSource_) return;
  TDataSet* oldDataSet = DataSet();
  if (dataSource_ != nullptr) std::erase(dataSource_->dataLinks_, this);
  dataSource_ = source;
  if (dataSource_ != nullptr) dataSource_->dataLinks_.push_back(this);
  // Recounted after the link has left the old source; a move between two sources of one dataset
  // recounts it once, below.
  if (oldDataSet != nullptr && oldDataSet != DataSet()) oldDataSet->UpdateBufferCount();
  if (DataSet() != nullptr) DataSet()->UpdateBufferCount();
  UpdateState();
}

TDataSet* TDataLink::DataSet() const {
  return dataSource_ != nullptr ? dataSource_->DataSet() : nullptr;
}

void TDataLink::UpdateState() {
  const TDataSet* dataSet = DataSet();
  SetActive(dataSource_ != nullptr && dataSource_->Enabled() && dataSet != nullptr &&
            dataSet->Active());
  const TDataSetState state =
      dataSource_ != nullptr ? dataSource_->State() : TDataSetState::dsInactive;
  // Entering a search key counts as editing too. SetActive has already run, so ActiveChanged still
  // sees the previous Editing().
  SetEditing(state == TDataSetState::dsEdit || state == TDataSetState::dsInsert ||
             state == TDataSetState::dsSetKey);
}

void TDataLink::SetActive(bool active) {
  if (active == active_) return;
  active_ = active;
  firstRecord_ = 0;
  // With 5 rows in the window and dataset row 7 active, the window starts at 3.
  if (active_) KeepActiveRecordInWindow(0);
  ActiveChanged();
}

void TDataLink::SetEditing(bool editing) {
  if (editing == editing_) return;
  editing_ = editing;
  EditingChanged();
}

void TDataLink::SetBufferCount(int count) {
  if (count < 1 || count == bufferCount_) return;
  bufferCount_ = count;
  if (TDataSet* dataSet = DataSet(); active_ && dataSet != nullptr) dataSet->UpdateBufferCount();
}

int TDataLink::RecordCount() const {
  if (!active_) return 0;
  return std::clamp(DataSet()->BufferedRecordCount() - firstRecord_, 0, bufferCount_);
}

int TDataLink::ActiveRecord() const {
  if (!active_ || DataSet()->State() == TDataSetState::dsSetKey) return 0;
  return DataSet()->ActiveRecord() - firstRecord_;
}

void TDataLink::SetActiveRecord(int index) {
  if (active_ && DataSet()->State() != TDataSetState::dsSetKey) {
    DataSet()->SetActiveRecord(index + firstRecord_);
  }
}

// The result leaves out `shift`: from first row 3 with 5 rows, shift -1 and active row 7, the
// window would be 2 to 6, so it moves by 1 and 1 is returned.
int TDataLink::KeepActiveRecordInWindow(int shift) {
  const int active = DataSet()->ActiveRecord();
  const int first = firstRecord_ + shift;
  const int last = first + bufferCount_ - 1;
  int move = 0;
  if (active > last) {
    move = active - last;
  } else if (active < first) {
    move = active - first;
  }
  firstRecord_ = std::max(first + move, 0);
  return move;
}

bool TDataLink::Edit() {
  if (!editing_ && dataSource_ != nullptr) dataSource_->Edit();
  // Read again because the source's Edit() changes it only by way of UpdateState.
  return editing_;
}

void TDataLink::UpdateRecord() {
  // While set, DataEvent holds back RecordChanged, so the link does not react to its own write; it
  // must be cleared on an exception too, or later changes would be missed.
  updating_ = true;
  try {
    UpdateData();
  } catch (...) {
    updating_ = false;
    throw;
  }
  updating_ = false;
}

void TDataLink::DataEvent(TDataEvent event, TField* field, int distance) {
  // Handled before the active_ test, since this event is what can activate an inactive link.
  if (event == TDataEvent::deUpdateState) {
    UpdateState();
    return;
  }
  if (!active_) return;
  switch (event) {
    case TDataEvent::deFieldChange:
    case TDataEvent::deRecordChange:
      if (!updating_) RecordChanged(field);
      break;
    case TDataEvent::deDataSetChange:
    case TDataEvent::deDataSetScroll:
    case TDataEvent::deLayoutChange: {
      // The dataset's buffers moved by `distance`; the window follows them and then moves as
      // little as keeps the active row inside it.
      const int move =
          DataSet()->State() == TDataSetState::dsSetKey ? 0 : KeepActiveRecordInWindow(distance);
      if (event == TDataEvent::deDataSetScroll) {
        DataSetScrolled(move);
      } else if (event == TDataEvent::deLayoutChange) {
        LayoutChanged();
      } else {
        DataSetChanged();
      }
      break;
    }
    case TDataEvent::deUpdateRecord:
      UpdateRecord();
      break;
    case TDataEvent::deCheckBrowseMode:
      CheckBrowseMode();
      break;
    default:
      break;
  }
}

// ---- TMasterDataLink ----

void TMasterDataLink::SetFieldNames(std::string_view names) {
  if (names == fieldNames_) return;
  fieldNames_ = names;
  ActiveChanged();
}

void TMasterDataLink::ActiveChanged() {
  // Field pointers are dropped first, so none from the previous state of the master survive.
  fields_.clear();
  if (Active()) fields_ = DataSet()->GetFieldList(fieldNames_);
  // A closed detail has nothing to follow; it picks the master up when it opens.
  if (!detail_.Active()) return;
  // An open master without linked fields is treated like a closed one.
  if (Active() && !fields_.empty()) {
    if (OnMasterChange) OnMasterChange();
  } else if (OnMasterDisable) {
    OnMasterDisable();
  }
}

void TMasterDataLink::CheckBrowseMode() {
  if (detail_.State() == TDataSetState::dsEdit || detail_.State() == TDataSetState::dsInsert) {
    detail_.CheckBrowseMode();
  }
}

void TMasterDataLink::LayoutChanged() { ActiveChanged(); }

void TMasterDataLink::RecordChanged(TField* field) {
  if (fields_.empty() || !OnMasterChange) return;
  // A null field means the whole record; scrolls and dataset changes arrive this way through the
  // base class defaults.
  if (field == nullptr || std::find(fields_.begin(), fields_.end(), field) != fields_.end()) {
    OnMasterChange();
  }
}

}  // namespace tuvaro::dataset
