#pragma once

#include <QAbstractTableModel>
#include <QVariant>
#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "dataset/data_link.h"
#include "partners/partner_row_index.h"

// The rows of the partner grid (ListGrid): a data link of the partner table's data source that
// shows every record in view of the dataset (a TVDBDataSet), keyed by its URL field, and follows
// the dataset's current record. Per record the model keeps the URL and the values the columns
// sort by (numbers, and texts as the number of the distinct text) in a partners::TPartnerRowIndex,
// which orders them and sets them aside under a filter; the cells are read from the
// table when a row is shown, a window of rows at a time. A filter that comes on over the rows of
// all records picks the rows of its view from them by the records' numbers in the table's file,
// reading no record; any other filter change reads the keys again in one pass. Turning the filter
// off takes back the rows of all records, set aside while it was on, when the table has not
// changed. A new order reads no record, and an edit, append or delete changes only its own row.
// Owned by the main window; main thread only.
namespace tuvaro::dataset {
class TField;
class TVDBDataSet;
}  // namespace tuvaro::dataset

namespace tuvaro::ui {

// How a grid column shows and edits its field.
enum class TGridColumnKind { Spin, ReadOnlyText, PickList, Check };

// One grid column: its component name, the partner-table field it shows and how.
struct TPartnerGridColumn {
  const char* Name;
  std::string_view FieldName;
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
  std::vector<TGridSortKey> SortKeys() const;
  void SetSortKeys(const std::vector<TGridSortKey>& keys);

  // The URL of `row`.
  std::string KeyOf(int row) const {
    return std::string(rows_.KeyOfRow(static_cast<std::size_t>(row)));
  }
  // The row whose URL is `key` (exact), or -1.
  int RowOfKey(std::string_view key) const;
  // The dataset's current record is a stored one: the model is active, the dataset not empty
  // and not inserting a new record.
  bool OnStoredRecord() const;
  // The row of the dataset's current record, or -1 (no dataset, empty, or a new record).
  int CurrentRow() const;
  // CurrentRow() == row, for a row of the model, without looking the current record's row up.
  bool StandsOnRow(int row) const;
  // Makes the record of `row` the dataset's current record. False when it is no longer there.
  bool GoToRow(int row);
  // The records the rows have been read from, over the model's life: a filter or an order that
  // picks from the rows at hand reads none.
  uint64_t RecordsRead() const { return recordsRead_; }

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

  // What the dataset was doing when it last asked its links to finish their edits: the change
  // the next DataSetChanged brings is judged against it.
  struct TPendingChange {
    bool Valid = false;
    dataset::TDataSetState State = dataset::TDataSetState::dsBrowse;
    std::string Key;
    int RecordCount = 0;
    uint64_t Changes = 0;
  };

  // The dataset's filter as the rows were read under it.
  struct TFilterState {
    std::string Text;
    bool Filtered = false;
    uint8_t Options = 0;
    bool RecordHandler = false;
    bool operator==(const TFilterState&) const = default;
    // Every record is in view under it.
    bool ShowsAll() const { return !Filtered || (Text.empty() && !RecordHandler); }
  };

  // The keys and sort values of the records in view, sorted; ReloadKeys tells the views.
  void ReloadKeys();
  void ReadKeys();
  // Ranks the table's order of the URLs once the events waiting are handled.
  void RankTableOrderWhenIdle();
  // When a filter comes on over the rows of all records and they match the table, they are set
  // aside; when it goes off and the table has not changed since, they are taken back (true)
  // instead of read again.
  void SetAllRowsAside(const TFilterState& next);
  bool TakeBackAllRows(const TFilterState& next);
  // When a filter comes on (or changes) over the rows of all records and they match the table,
  // the rows of the records in the filter's view are picked from them: no record is read.
  bool NarrowAllRows(const TFilterState& next);
  // A slot for the current record (the fields show it): its URL and column values.
  uint32_t AddSlotOfCurrentRecord();
  void SetValuesOfSlot(uint32_t slot);
  // The fields of the columns, found once per reload, and their values read without a copy.
  void FindColumnFields();
  // The dataset's field of `column`, without a search where the rows were read from it.
  const dataset::TField* ColumnField(std::size_t column) const;
  std::string_view FieldText(const dataset::TField* field) const;
  uint32_t FieldNumber(const dataset::TField* field) const;

  // The change after a Post, Cancel or Delete, or a reload when it is not plain.
  void ApplyChange(const TPendingChange& change);
  void UpdateEditedRow(int row);
  void InsertCurrentRecord();
  // Removes the row of `key` and returns its slot (TPartnerRowIndex::kNoSlot: none), which keeps
  // its URL when `keepSlot`.
  uint32_t RemoveRowOfKey(const std::string& key, bool keepSlot);
  // Reads the values of `slot` from its record, found by its number; false when the number no
  // longer holds the slot's record or reading failed.
  bool ReadValuesOfSlot(uint32_t slot);

  const TCells& CellsOf(int row) const;
  void FillWindow(int row) const;
  // Fills the window's rows from their records' numbers where the reading knows them, marking
  // the rows filled.
  void FillWindowByRecordNumbers(dataset::TVDBDataSet& dataSet, std::vector<bool>& filled) const;
  TCells CellsOfFields() const;
  void ForgetWindow() const;

  std::string CurrentKey() const;
  // The URL of the dataset's current record, valid until the record or the field's text changes.
  std::string_view CurrentKeyInPlace() const;
  int DataSetRecordCount() const;
  TFilterState CurrentFilterState() const;

  partners::TPartnerRowIndex rows_;
  // The dataset's change count when the rows last matched the table.
  uint64_t syncedChanges_ = 0;
  TFilterState filterState_;
  TPendingChange pending_;
  // The cells of the rows last shown: `windowFirst_` is the row of the first.
  mutable int windowFirst_ = 0;
  mutable std::vector<TCells> window_;
  std::array<const dataset::TField*, kColumnCount> columnFields_{};
  const dataset::TVDBDataSet* tableDataSet_ = nullptr;
  mutable std::vector<std::byte> fieldData_;
  mutable std::string fieldText_;
  TCellWriter cellWriter_;
  uint64_t recordsRead_ = 0;
  // Set while this model walks the dataset itself: the events of its own walk are not news.
  bool loading_ = false;
  // Set while GoToRow moves the dataset to locatingRow_: its resync changes no row.
  bool locating_ = false;
  int locatingRow_ = -1;
};

}  // namespace tuvaro::ui
