#pragma once

#include <QAbstractTableModel>
#include <QVariant>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "dataset/data_link.h"

// The rows of the partner grid (ListGrid): a data link of the partner table's data source that
// holds every record of the dataset, keyed by its URL field, and follows the dataset's current
// record. Owned by the main window; main thread only.
namespace tuvaro::ui {

// How a grid column shows and edits its field.
enum class TGridColumnKind { Spin, ReadOnlyText, PickList, Check };

// One grid column: its component name, the partner-table field it shows and how.
struct TPartnerGridColumn {
  const char* Name;
  const char* FieldName;
  const char* Caption;
  TGridColumnKind Kind;
  int Width;
  bool FixedWidth;
};

// The grid's columns in their fixed order.
const std::vector<TPartnerGridColumn>& PartnerGridColumns();
TGridColumnKind PartnerGridColumnKind(int column);

// Column indexes the window's handlers refer to.
enum TPartnerGridColumnIndex {
  kRelevanceColumn = 0,
  kURLColumn = 1,
  kLinkTextColumn = 2,
  kStatusColumn = 3,
  kLinksBackColumn = 4,
  kIncludeInDirectoryColumn = 5,
  kCategoryColumn = 6,
  kSubCategoryColumn = 7,
};

// The URL as the grid shows it: without a leading "http://" in any letter case.
std::string URLColumnText(std::string_view url);

// One key of the grid's sort order.
struct TGridSortKey {
  int Column;
  Qt::SortOrder Order;
};

class TPartnerGridModel : public QAbstractTableModel, public dataset::TDataLink {
  Q_OBJECT

 public:
  // Stores a value picked or typed in a cell into the dataset's current record (the record of the
  // cell's row). Set by the window, which knows the rules that go with some columns.
  using TCellWriter = std::function<void(int column, const QVariant& value)>;

  explicit TPartnerGridModel(QObject* parent = nullptr);

  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  int columnCount(const QModelIndex& parent = QModelIndex()) const override;
  // Display: the shown text (URL without "http://", relevance with "%"); edit: the field's value.
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
  bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;
  QVariant headerData(int section, Qt::Orientation orientation,
                      int role = Qt::DisplayRole) const override;
  // Sorts by `column` alone (the grid's header click).
  void sort(int column, Qt::SortOrder order = Qt::AscendingOrder) override;

  void SetCellWriter(TCellWriter writer) { cellWriter_ = std::move(writer); }

  // The rows' order: the first key decides, later keys break ties; texts in the user's language,
  // ignoring case. Kept through reloads.
  const std::vector<TGridSortKey>& SortKeys() const { return sortKeys_; }
  void SetSortKeys(std::vector<TGridSortKey> keys);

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
  // Rows were reloaded, added or removed.
  void RowsReloaded();

 protected:
  void ActiveChanged() override;
  void DataSetChanged() override;
  void DataSetScrolled(int distance) override;
  void RecordChanged(dataset::TField* field) override;

 private:
  using TRow = std::vector<QVariant>;

  void LoadAllRows();
  void SortRows();
  TRow ReadCurrentRecord() const;
  std::string CurrentKey() const;

  std::vector<TRow> rows_;
  std::vector<std::string> keys_;
  std::vector<TGridSortKey> sortKeys_{{kURLColumn, Qt::AscendingOrder}};
  TCellWriter cellWriter_;
  // Set while this model walks the dataset itself: the events of its own walk are not news.
  bool loading_ = false;
  // Set while GoToRow moves the dataset: its resync changes no row.
  bool locating_ = false;
};

}  // namespace tuvaro::ui
