#pragma once

#include <QAbstractTableModel>
#include <QVariant>
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "dataset/data_link.h"
#include "engine/storage/large_buffer.h"

// The rows of the partner grid (ListGrid): a data link of the partner table's data source that
// shows every record in view of the dataset (a TVDBDataSet), keyed by its URL field, and follows
// the dataset's current record. Per record the model keeps the URL and the values the columns
// sort by (numbers, and texts as the number of the distinct text); the cells are read from the
// table when a row is shown, a window of rows at a time. A filter that comes on over the rows of
// all records picks the rows of its view from them by the records' numbers in the table's file,
// reading no record; any other filter change reads the keys again in one pass. Turning the filter
// off takes back the rows of all records, set aside while it was on, when the table has not
// changed. A new order reads no record, and an edit, append or delete changes only its own row.
// Owned by the main window; main thread only.
struct UCollator;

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

// The grid's arrays of a value per record (or per distinct text), filled afresh on every reading:
// their large blocks come as whole huge pages, so that filling them does not fault page by page.
template <class T>
using TLargeVector = std::vector<T, engine::TLargeBlockAllocator<T>>;
using TLargeText =
    std::basic_string<char, std::char_traits<char>, engine::TLargeBlockAllocator<char>>;
using TNumbers = TLargeVector<uint32_t>;
using TSpans = TLargeVector<std::pair<uint32_t, uint32_t>>;

// Closes a collator held by a unique_ptr.
struct TCollatorClose {
  void operator()(UCollator* collator) const;
};

// Collation keys of printable ASCII texts made without the collator: each character becomes the
// rank of its weight, so keys compare as bytes in the collator's order. Only for a collator under
// which every printable ASCII character is one weight (no contractions, no expansions, nothing
// ignorable, and characters alike in their first-level weight alike in all levels compared): then
// the collator orders such texts character by character, a text before its longer ones.
class TAsciiCollationKeys {
 public:
  explicit TAsciiCollationKeys(const UCollator* collator);
  bool Usable() const { return usable_; }
  // Appends the key of `text`; false (and nothing appended) when the text has a character that is
  // not printable ASCII or the collator is not usable.
  bool AppendKey(std::string_view text, TLargeText& keys) const;
  // Whether AppendKey would take `text`.
  bool Serves(std::string_view text) const;
  // The byte of a key that stands for printable ASCII character `c`.
  uint8_t Rank(char c) const { return ranks_[static_cast<unsigned char>(c) & 0x7F]; }

 private:
  // The key byte of `c`; 0 for a character that is not printable ASCII.
  uint8_t RankOrNone(char c) const {
    const auto byte = static_cast<unsigned char>(c);
    return byte < ranks_.size() ? ranks_[byte] : 0;
  }

  std::array<uint8_t, 128> ranks_{};
  bool usable_ = false;
};

// A number to sort by and what it stands for.
struct TRadixItem {
  uint64_t Number;
  uint32_t Value;
};
// Sorts `items` by their numbers, keeping the order of equal ones, then calls `orderTies` for
// each run [from, to) of two or more equal numbers (which it may reorder).
void SortByNumber(std::vector<TRadixItem>& items,
                  const std::function<void(std::size_t, std::size_t)>& orderTies);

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
  std::string KeyOf(int row) const {
    return std::string(SlotKey(read_.Rows[static_cast<std::size_t>(row)]));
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

  // Texts that repeat (statuses, categories), each kept once and numbered in the order met: its
  // bytes a span of Bytes, found by a view of the record's text through the open-addressing Table,
  // with no allocation per text.
  struct TDistinctTexts {
    TLargeText Bytes;
    TSpans Spans;
    TNumbers Table;
    std::size_t size() const { return Spans.size(); }
    std::string_view operator[](std::size_t number) const {
      return std::string_view(Bytes).substr(Spans[number].first, Spans[number].second);
    }
    // The number of `text`, which is added when it is new.
    uint32_t NumberOf(std::string_view text);
  };
  // One column's values by slot: numbers for number and check columns, otherwise the number of
  // the distinct text; and the collation keys (compared as bytes) of the distinct texts (of the
  // slots for the URL column), made when the column is sorted by.
  struct TColumnValues {
    TNumbers Values;
    TDistinctTexts Texts;
    TLargeText Keys;
    TSpans KeySpans;  // offset and size in Keys
    // The rank of each collation key among them (equal keys, equal ranks), made for a sort.
    TNumbers Ranks;
    // The keys are the collator's own: some text was not printable ASCII.
    bool CollatorKeys = false;
    // The URL column's keys are the URLs themselves, each character read as its key byte (every
    // URL printable ASCII and the collator one the ranks serve): no key is copied out. The first
    // URLsKeyed slots are known to be such URLs.
    bool URLsAreKeys = false;
    uint32_t URLsKeyed = 0;
  };

  // Reads the collation keys of a column (by distinct text, or by slot for the URL column):
  // the bytes of its keys, or the URLs through the key bytes of their characters.
  struct TKeyReader {
    std::string_view Bytes;
    const TSpans& Spans;
    // Null when the bytes are the keys themselves.
    const TAsciiCollationKeys* Characters;
    std::size_t Count;
    std::string_view Text(uint32_t at) const {
      return Bytes.substr(Spans[at].first, Spans[at].second);
    }
    uint8_t KeyByte(char c) const {
      return Characters != nullptr ? Characters->Rank(c) : static_cast<uint8_t>(c);
    }
    // <0, 0, >0 as the keys of texts `first` and `second` (parts of Text()) compare as bytes.
    int Compare(std::string_view first, std::string_view second) const;
    // How many leading key bytes all the texts share.
    std::size_t SharedBytes() const;
  };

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

  // What a reading of the records in view gives. Each record read gets a slot: its URL (a span of
  // KeyBytes) and sort values; Rows holds the slots in shown order.
  struct TReading {
    TLargeText KeyBytes;
    TSpans KeySpans;
    TNumbers Rows;
    TNumbers RowOfSlot;
    TNumbers KeyTable;
    std::array<TColumnValues, kColumnCount> ColumnValues;
    TNumbers TieRanks;
    // The number in the table's file of each slot's record; empty once a slot lacks one.
    TNumbers Records;
  };

  // The reading of all records, set aside while a filter is on; or, when the filter narrowed the
  // rows of that reading (RowsOnly), just its rows in order, their slots staying in read_.
  struct TSetAside {
    TReading Reading;
    bool RowsOnly = false;
    std::vector<TGridSortKey> SortKeys;
    // The dataset read and its change count then.
    const dataset::TDataSet* DataSet = nullptr;
    uint64_t Changes = 0;
  };

  // The keys and sort values of the records in view, sorted; ReloadKeys tells the views.
  void ReloadKeys();
  void ReadKeys();
  // When a filter comes on over the rows of all records and they match the table, they are set
  // aside; when it goes off and the table has not changed since, they are taken back (true)
  // instead of read again.
  void SetAllRowsAside(const TFilterState& next);
  bool TakeBackAllRows(const TFilterState& next);
  // When a filter comes on (or changes) over the rows of all records and they match the table,
  // the rows of the records in the filter's view are picked from them: no record is read.
  bool NarrowAllRows(const TFilterState& next);
  bool SameSortKeys(const std::vector<TGridSortKey>& keys) const;
  void KeepURLKeys();
  // A slot for the current record (the fields show it): its URL and column values.
  uint32_t AddSlotOfCurrentRecord();
  void SetValuesOfSlot(uint32_t slot);
  // The fields of the columns, found once per reload, and their values read without a copy.
  void FindColumnFields();
  std::string_view FieldText(const dataset::TField* field) const;
  uint32_t FieldNumber(const dataset::TField* field) const;
  std::string_view SlotKey(uint32_t slot) const;
  // The open-addressing table from URLs to slots, and the row of each slot.
  void IndexKeys();
  void IndexKey(uint32_t slot);
  // The slot of `key` in an open-addressing `table` of slots whose URLs are `spans` of `bytes`;
  // kNoSlot when none.
  static uint32_t FindKeySlot(std::span<const uint32_t> table, std::string_view bytes,
                              std::span<const std::pair<uint32_t, uint32_t>> spans,
                              std::string_view key);
  // Puts `slot`, whose text is `key`, into the open-addressing `table`, which has room for it.
  static void PlaceInTable(std::span<uint32_t> table, std::string_view key, uint32_t slot);
  void NumberRows(std::size_t from, std::size_t to);
  // The collation keys the text columns sorted by still lack.
  void MakeCollationKeys();
  void MakeURLCollationKeys(TColumnValues& values) const;
  // Makes the URLs their own keys when every URL is one the ranks serve; false (and the column
  // left to the collator's keys) when one is not.
  bool MakeURLsTheirOwnKeys(TColumnValues& values) const;
  // Gives the texts from the last one keyed up to `end` (`textOf` tells them) the keys made
  // without the collator, while the column has keys of that kind. False when a text needs the
  // collator: the column's keys are dropped then, to be made by the collator.
  bool AppendAsciiKeys(TColumnValues& values, std::size_t end,
                       const std::function<std::string_view(std::size_t)>& textOf) const;
  static void AppendCollationKey(UCollator* collator, std::string_view text, TLargeText& keys);
  // Takes the key from an earlier reading when it has the URL.
  void AppendURLCollationKey(UCollator* collator, uint32_t slot, TLargeText& keys) const;
  // <0, 0, >0: slot `first` before, equal to (only itself), after slot `second`.
  int CompareSlots(uint32_t first, uint32_t second) const;
  TKeyReader KeysOf(const TColumnValues& values) const;
  int CompareCollationKeys(const TColumnValues& values, uint32_t first, uint32_t second) const;
  int CompareInTableOrder(uint32_t first, uint32_t second) const;
  // Sorts all rows by the ranks of RankSlots, in the order CompareSlots gives.
  void SortRows();
  // SortRows by counting the rows of each rank, key by key; false (the rows untouched) when some
  // key's ranks are too far apart for it.
  bool SortRowsByCounting();
  // Per sort key the rank of every slot, and the ranks of the table's order when needed.
  void RankSlots();
  // The ranks of the table's order of the URLs (TieRanks), and the same once the events waiting
  // are handled.
  void RankSlotsInTableOrder();
  void RankTableOrderWhenIdle();
  // The ranks of `values` (the URL column's) order the slots as the table does.
  bool URLRanksFollowTableOrder(const TColumnValues& values) const;
  void RankCollationKeys(TColumnValues& values) const;
  // The row at which `slot` belongs among `rows` (in order) but `skippedRow`.
  std::size_t SortedPosition(const TNumbers& rows, uint32_t slot, std::size_t skippedRow) const;

  // The change after a Post, Cancel or Delete, or a reload when it is not plain.
  void ApplyChange(const TPendingChange& change);
  void UpdateEditedRow(int row);
  void InsertCurrentRecord();
  // Removes the row of `key` and returns its slot (kNoSlot: none), which keeps its URL when
  // `keepSlot`.
  uint32_t RemoveRowOfKey(const std::string& key, bool keepSlot);
  // The rows of all records set aside by a narrowing match the table as it was at `changes`.
  bool AsideRowsInStep(uint64_t changes) const;
  // Puts `slot`, whose values changed, at its place among the rows set aside (or forgets them
  // when it is not there); DropAsideRow takes it out.
  void MoveAsideRow(uint32_t slot);
  void DropAsideRow(uint32_t slot);
  // Where `slot` stands among the rows set aside; when it is not there they no longer match the
  // table and are forgotten.
  std::optional<std::size_t> AsideRowOfSlot(uint32_t slot);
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

  TReading read_;
  static constexpr uint32_t kNoSlot = UINT32_MAX;
  // URLs and their collation keys from an earlier reading (KeepURLKeys).
  struct TPreviousURLKeys {
    TLargeText Bytes;
    TSpans Spans;
    TNumbers Table;
    TColumnValues Collation;
  };
  TPreviousURLKeys previousURLKeys_;
  std::optional<TSetAside> allRows_;
  // The dataset's change count when the rows last matched the table.
  uint64_t syncedChanges_ = 0;
  std::vector<TGridSortKey> sortKeys_{{kURLColumn, Qt::AscendingOrder}};
  std::vector<TNumbers> sortRanks_;
  std::unique_ptr<UCollator, TCollatorClose> collator_;
  TAsciiCollationKeys asciiKeys_;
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
