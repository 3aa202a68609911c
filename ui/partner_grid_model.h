#pragma once

#include <QAbstractTableModel>
#include <QVariant>
#include <string>
#include <string_view>
#include <vector>

#include "dataset/data_link.h"

// The rows of the partner grid (ListGrid): a data link of the partner table's data source that
// holds every record of the dataset, keyed by its URL field, and follows the dataset's current
// record. Owned by the main window; main thread only.
namespace tuvaro::ui {

// One grid column: its component name and the partner-table field it shows.
struct TPartnerGridColumn {
  const char* Name;
  const char* FieldName;
  const char* Caption;
};

// The grid's columns in their order.
const std::vector<TPartnerGridColumn>& PartnerGridColumns();

class TPartnerGridModel : public QAbstractTableModel, public dataset::TDataLink {
  Q_OBJECT

 public:
  explicit TPartnerGridModel(QObject* parent = nullptr);

  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  int columnCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
  QVariant headerData(int section, Qt::Orientation orientation,
                      int role = Qt::DisplayRole) const override;

  // The URL of `row`.
  const std::string& KeyOf(int row) const { return keys_[static_cast<std::size_t>(row)]; }
  // The row whose URL is `key` (exact), or -1.
  int RowOfKey(std::string_view key) const;
  // The row of the dataset's current record, or -1 (no dataset, empty, or a new record).
  int CurrentRow() const;
  // Makes the record of `row` the dataset's current record. False when it is no longer there.
  bool GoToRow(int row);

 signals:
  // The dataset's current record moved to `row` (-1: none shown).
  void CurrentRowChanged(int row);

 protected:
  void ActiveChanged() override;
  void DataSetChanged() override;
  void DataSetScrolled(int distance) override;
  void RecordChanged(dataset::TField* field) override;

 private:
  using TRow = std::vector<QVariant>;

  void LoadAllRows();
  TRow ReadCurrentRecord() const;
  std::string CurrentKey() const;

  std::vector<TRow> rows_;
  std::vector<std::string> keys_;
  // Set while this model walks the dataset itself: the events of its own walk are not news.
  bool loading_ = false;
};

}  // namespace tuvaro::ui
