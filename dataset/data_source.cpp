#include "dataset/data_source.h"

#include <algorithm>

#include "dataset/data_link.h"
#include "dataset/database_error.h"
#include "dataset/dataset.h"

namespace tuvaro::dataset {

TDataSource::~TDataSource() {
  SetDataSet(nullptr);
  for (TDataLink* link : std::vector(dataLinks_)) link->SetDataSource(nullptr);
}

void TDataSource::SetDataSet(TDataSet* dataSet) {
  // A master chain that reaches this source again would make every change echo forever.
  for (TDataSet* step = dataSet; step != nullptr;) {
    TDataSource* master = step->GetDataSource();
    if (master == nullptr) break;
    if (master == this) DatabaseError(messages::kCircularDataLink);
    step = master->DataSet();
  }
  if (dataSet_ == dataSet) return;
  if (dataSet_ != nullptr) dataSet_->RemoveDataSource(*this);
  dataSet_ = dataSet;
  if (dataSet_ != nullptr) dataSet_->AddDataSource(*this);
  UpdateState();
}

void TDataSource::SetEnabled(bool enabled) {
  enabled_ = enabled;
  UpdateState();
}

void TDataSource::Edit() {
  if (autoEdit_ && state_ == TDataSetState::dsBrowse) dataSet_->Edit();
}

void TDataSource::UpdateState() {
  const TDataSetState state =
      enabled_ && dataSet_ != nullptr ? dataSet_->State() : TDataSetState::dsInactive;
  if (state == state_) return;
  state_ = state;
  NotifyLinks(TDataEvent::deUpdateState, nullptr, 0);
  if (OnStateChange) OnStateChange(*this);
}

void TDataSource::NotifyLinks(TDataEvent event, TField* field, int distance) {
  // Detail datasets first, so that they have followed the master before controls repaint. A
  // virtual call tells them apart: a cast per link and event was a twentieth of a row click.
  const std::vector<TDataLink*> links = dataLinks_;
  for (TDataLink* link : links) {
    if (link->FollowsAsDataSet()) link->DataEvent(event, field, distance);
  }
  for (TDataLink* link : links) {
    if (!link->FollowsAsDataSet()) link->DataEvent(event, field, distance);
  }
}

void TDataSource::DataEvent(TDataEvent event, TField* field, int distance) {
  if (event == TDataEvent::deUpdateState) {
    UpdateState();
    return;
  }
  if (state_ == TDataSetState::dsInactive) return;
  NotifyLinks(event, field, distance);
  switch (event) {
    case TDataEvent::deFieldChange:
    case TDataEvent::deRecordChange:
    case TDataEvent::deDataSetChange:
    case TDataEvent::deDataSetScroll:
    case TDataEvent::deLayoutChange:
      if (OnDataChange) OnDataChange(*this, field);
      break;
    case TDataEvent::deUpdateRecord:
      if (OnUpdateData) OnUpdateData(*this);
      break;
    default:
      break;
  }
}

}  // namespace tuvaro::dataset
