#pragma once

#include <functional>
#include <vector>

#include "dataset/component.h"
#include "dataset/dataset_state.h"

namespace tuvaro::dataset {

class TDataLink;
class TDataSet;
class TField;

// Connects data links (grids, field editors, detail datasets) to one dataset: passes the
// dataset's events on to its links and reports state changes and data changes through its own
// events. Neither owns the other; a source detaches from its dataset and its links when
// destroyed. Main thread only.
class TDataSource : public TComponent {
 public:
  explicit TDataSource(TComponent* owner = nullptr) : TComponent(owner) {}
  ~TDataSource() override;

  TDataSet* DataSet() const { return dataSet_; }
  // Raises "Circular data links are not allowed." when `dataSet` leads back to this source.
  void SetDataSet(TDataSet* dataSet);
  bool Enabled() const { return enabled_; }
  void SetEnabled(bool enabled);
  // Whether a data-aware control may start an edit by itself.
  bool AutoEdit() const { return autoEdit_; }
  void SetAutoEdit(bool autoEdit) { autoEdit_ = autoEdit; }
  // The dataset's state while enabled, else inactive.
  TDataSetState State() const { return state_; }
  // Starts editing the dataset when AutoEdit allows it and it is browsing.
  void Edit();

  std::function<void(TDataSource&)> OnStateChange;
  std::function<void(TDataSource&, TField* field)> OnDataChange;
  std::function<void(TDataSource&)> OnUpdateData;

  const std::vector<TDataLink*>& DataLinks() const { return dataLinks_; }

 private:
  friend class TDataSet;
  friend class TDataLink;

  void DataEvent(TDataEvent event, TField* field, int distance);
  void NotifyLinks(TDataEvent event, TField* field, int distance);
  void UpdateState();

  TDataSet* dataSet_ = nullptr;
  std::vector<TDataLink*> dataLinks_;
  TDataSetState state_ = TDataSetState::dsInactive;
  bool enabled_ = true;
  bool autoEdit_ = true;
};

}  // namespace tuvaro::dataset
