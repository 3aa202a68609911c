#pragma once

#include <QAbstractTableModel>
#include <QCollator>
#include <QCollatorSortKey>
#include <QVariant>
#include <array>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "dataset/data_link.h"

// The rows of the partner grid (ListGrid): a data link of the partner table's data source that
// shows every record in view of the dataset (a TVDBDataSet), keyed by its URL field, and follows
// the dataset's current record. The model keeps, per row, only the URL and the sort values; the
// cells are read from the table when a row is shown, a window of rows at a time. A change of
// filter or sort reads the keys again; an edit, append or delete changes only its own row.
// Owned by the main window; main thread only.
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
  void CheckBrowseMode() override;
  void DataSetChanged() override;
  void DataSetScrolled(int distance) override;
  void EditingChanged() override;
  void RecordChanged(dataset::TField* field) override;

 private:
  static constexpr std::size_t kColumnCount = 8;
  using TCells = std::array<QVariant, kColumnCount>;

  // The values one sort key orders by, one per row: numbers for number and check columns, the
  // collation keys of the texts otherwise.
  struct TSortValues {
    std::vector<int> Numbers;
    std::vector<QCollatorSortKey> Texts;
  };

  // What the dataset was doing when it last asked its links to finish their edits: the change
  // the next DataSetChanged brings is judged against it.
  struct TPendingChange {
    bool Valid = false;
    dataset::TDataSetState State = dataset::TDataSetState::dsBrowse;
    std::string Key;
    int RecordCount = 0;
  };

  // The dataset's filter as the rows were read under it.
  struct TFilterState {
    std::string Text;
    bool Filtered = false;
    uint8_t Options = 0;
    bool operator==(const TFilterState&) const = default;
  };

  // The keys and sort values of the records in view, sorted; ReloadKeys tells the views.
  void ReloadKeys();
  void ReadKeys();
  // Adds the current record's sort values (the fields show the record) behind the last row's.
  void AppendSortValues();
  void SortRows();
  // <0, 0, >0: row `first` before, equal to (never for two rows), after row `second`.
  int CompareRows(std::size_t first, std::size_t second) const;
  // Moves the row at `from` (the last row for a new one) to where its sort values belong.
  std::size_t SortedPosition(std::size_t from) const;
  void MoveRow(std::size_t from, std::size_t to);
  void EraseRow(std::size_t row);

  // The change after a Post, Cancel or Delete, or a reload when it is not plain.
  void ApplyChange(const TPendingChange& change);
  void UpdateEditedRow(int row);
  void InsertCurrentRecord();
  void RemoveRowOfKey(const std::string& key);

  const TCells& CellsOf(int row) const;
  void FillWindow(int row) const;
  TCells CellsOfFields() const;
  void ForgetWindow() const;

  std::string CurrentKey() const;
  int DataSetRecordCount() const;
  TFilterState CurrentFilterState() const;

  std::vector<std::string> keys_;
  std::vector<TSortValues> sortValues_;
  std::vector<TGridSortKey> sortKeys_{{kURLColumn, Qt::AscendingOrder}};
  QCollator collator_;
  TFilterState filterState_;
  TPendingChange pending_;
  // The cells of the rows last shown: `windowFirst_` is the row of the first.
  mutable int windowFirst_ = 0;
  mutable std::vector<TCells> window_;
  TCellWriter cellWriter_;
  // Set while this model walks the dataset itself: the events of its own walk are not news.
  bool loading_ = false;
  // Set while GoToRow moves the dataset: its resync changes no row.
  bool locating_ = false;
};

}  // namespace tuvaro::ui
