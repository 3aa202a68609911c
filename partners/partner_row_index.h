#pragma once

// The rows of the partner list as the grid shows them, kept apart from any window: per record
// read a slot holding its key (the URL) and the values its columns sort by (numbers, and texts as
// the number of the distinct text), the order of the slots under the sort keys, the table from
// keys to slots, and the rows of all records set aside while a filter is on. Who reads the
// records feeds the slots and tells the index what changed; the index reads nothing itself.
// Owned by the grid's model; one thread at a time (making keys for many URLs it runs workers of
// its own and joins them before it returns).

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/text/collation_keys.h"
#include "partners/partner_row_sorts.h"

namespace tuvaro::partners {

// What a column of the rows holds: a number (relevance, a check box), a text that repeats
// (status, category, link text), or the key, which each row has a different one of (the URL).
enum class TRowColumnKind { Number, Text, Key };

// One key of the rows' order.
struct TRowSortKey {
  int Column;
  bool Descending = false;
  bool operator==(const TRowSortKey&) const = default;
};

// The slots whose records are in a view, told by the view's record numbers in the file's order.
class TSlotsInView {
 public:
  // `records`: the record number of each slot, in the file's order as a reading gave them.
  explicit TSlotsInView(std::span<const uint32_t> records)
      : records_(records), inView_((records.size() + 63) / 64, 0) {}
  // The next record of the view; a record no slot has leaves the pairing failed.
  void Add(uint32_t record) {
    ++count_;
    while (next_ < records_.size() && records_[next_] < record) ++next_;
    if (next_ < records_.size() && records_[next_] == record) {
      inView_[next_ / 64] |= uint64_t{1} << (next_ % 64);
    } else {
      paired_ = false;
    }
  }
  bool Paired() const { return paired_; }
  std::size_t Count() const { return count_; }
  bool Has(uint32_t slot) const { return (inView_[slot / 64] >> (slot % 64) & 1) != 0; }

 private:
  std::span<const uint32_t> records_;
  std::vector<uint64_t> inView_;
  std::size_t next_ = 0;
  std::size_t count_ = 0;
  bool paired_ = true;
};

class TPartnerRowIndex {
 public:
  static constexpr uint32_t kNoSlot = UINT32_MAX;

  // `columns`: what each column holds, exactly one of them the key; the rows sort by the key
  // until told otherwise. `locale`: the language (an ICU locale name) the texts sort in,
  // ignoring case.
  TPartnerRowIndex(std::vector<TRowColumnKind> columns, const std::string& locale);

  // ---- The rows ----
  std::size_t RowCount() const { return read_.Rows.size(); }
  uint32_t SlotOfRow(std::size_t row) const { return read_.Rows[row]; }
  std::string_view SlotKey(uint32_t slot) const {
    const auto [offset, size] = read_.KeySpans[slot];
    return std::string_view(read_.KeyBytes).substr(offset, size);
  }
  std::string_view KeyOfRow(std::size_t row) const { return SlotKey(read_.Rows[row]); }
  // The row whose key is `key` (exact), or -1.
  int RowOfKey(std::string_view key) const;
  // Each slot has the number of its record in the table's file (a reading gave them, and no row
  // was inserted since).
  bool KnowsRecords() const { return read_.Records.size() == read_.KeySpans.size(); }
  uint32_t RecordOfSlot(uint32_t slot) const { return read_.Records[slot]; }

  // ---- Reading every record in view ----
  // Drops the rows for a new reading, keeping the keys' collation keys for it; the rows of all
  // records set aside by slot go with the slots.
  void ClearForReading();
  // Forgets the collation keys kept from earlier readings (nothing to read).
  void ForgetKeptKeys();
  // Makes room for `records` slots.
  void StartReading(std::size_t records);
  // A new slot with `key`, shown in no row yet; its values follow with SetNumber and SetText.
  // While reading, `indexKey` false: the keys are indexed when the reading finishes.
  uint32_t AddSlot(std::string_view key, bool indexKey);
  void SetNumber(uint32_t slot, std::size_t column, uint32_t number) {
    SetValue(ColumnValuesOf(column), slot, number);
  }
  void SetText(uint32_t slot, std::size_t column, std::string_view text) {
    TColumnValues& values = ColumnValuesOf(column);
    SetValue(values, slot, values.Texts.NumberOf(text));
  }
  // The record number of the slot added last, during a reading.
  void AddRecordNumber(uint32_t record) { read_.Records.push_back(record); }
  // Every slot a row, in order. `numbered`: every slot got its record's number.
  void FinishReading(bool numbered);
  // A reading that failed leaves no slots.
  void AbandonReading();

  // ---- Order ----
  const std::vector<TRowSortKey>& SortKeys() const { return sortKeys_; }
  // The first key decides, later keys break ties, rows equal under all in the table's order of
  // their keys (ASCII letters alike in either case). Keys on unknown columns are ignored.
  void SetSortKeys(std::vector<TRowSortKey> keys);
  // Numbers the table's order of the keys now, when it is not (a first sort after a reading
  // then spares the work).
  void RankTableOrderIfMissing();

  // ---- One row changed ----
  // The place among the other rows the slot of `row`, whose values changed, belongs at.
  std::size_t PlaceOfChangedRow(std::size_t row);
  void MoveRow(std::size_t from, std::size_t to);
  // The place among the rows a new slot belongs at.
  std::size_t PlaceOfNewSlot(uint32_t slot);
  void InsertRow(std::size_t at, uint32_t slot);
  // Takes `row` out and returns its slot, which keeps its key when `keepSlot`.
  uint32_t RemoveRow(std::size_t row, bool keepSlot);
  // The record numbers of the slots no longer hold (an inserted record's is not known).
  void ForgetRecordNumbers() { read_.Records.clear(); }

  // ---- The rows of all records set aside under a filter ----
  // `source` names the table read (only compared: give it as the same type of pointer each
  // time), `changes` its change count when the rows matched it.
  bool HasAsideRows() const { return allRows_.has_value(); }
  void ForgetAsideRows() { allRows_.reset(); }
  // Sets the rows of all records aside (a filter comes on over them).
  void SetAllRowsAside(const void* source, uint64_t changes);
  // Takes back the rows set aside, when they still match the table: the same source and change
  // count, and `recordCount` records. Either way they are no longer set aside.
  bool TakeBackAllRows(const void* source, uint64_t changes, std::size_t recordCount);
  // Whether a filter can pick its rows from the rows of all records at hand: the shown ones when
  // `showingAll`, or the ones set aside by an earlier narrowing while the table has not changed.
  bool CanNarrow(const void* source, uint64_t changes, bool showingAll) const;
  TSlotsInView SlotsInView() const { return TSlotsInView(read_.Records); }
  // Shows the rows of the slots in `view`, picked from the rows of all records; false (nothing
  // changed) when the view has a record no slot has.
  bool NarrowTo(const TSlotsInView& view, const void* source, uint64_t changes);
  // The rows set aside by a narrowing match the table as it was at `changes`.
  bool AsideRowsInStep(const void* source, uint64_t changes) const;
  // Puts `slot`, whose values changed, at its place among the rows set aside (or forgets them
  // when it is not there); DropAsideRow takes it out.
  void MoveAsideRow(uint32_t slot);
  void DropAsideRow(uint32_t slot);
  // The rows set aside match the table at `changes`.
  void SetAsideChanges(uint64_t changes) {
    if (allRows_) allRows_->Changes = changes;
  }

 private:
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
  // One column's values by slot: numbers for number columns, otherwise the number of the
  // distinct text; and the collation keys (compared as bytes) of the distinct texts (of the
  // slots for the key column), made when the column is sorted by.
  struct TColumnValues {
    TNumbers Values;
    TDistinctTexts Texts;
    TLargeText Keys;
    TSpans KeySpans;  // offset and size in Keys
    // The rank of each collation key among them (equal keys, equal ranks), made for a sort.
    TNumbers Ranks;
    // The keys are the collator's own: some text was not printable ASCII.
    bool CollatorKeys = false;
    // The key column's collation keys are the URLs themselves, each character read as its key
    // byte (every URL printable ASCII and the collator one the ranks serve): no key is copied
    // out. The first URLsKeyed slots are known to be such URLs.
    bool URLsAreKeys = false;
    uint32_t URLsKeyed = 0;
  };

  // Reads the collation keys of a column (by distinct text, or by slot for the key column):
  // the bytes of its keys, or the URLs through the key bytes of their characters.
  struct TKeyReader {
    std::string_view Bytes;
    const TSpans& Spans;
    // Null when the bytes are the keys themselves.
    const core::TAsciiCollationKeys* Characters;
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

  // What a reading of the records in view gives. Each record read gets a slot: its key (a span
  // of KeyBytes) and sort values; Rows holds the slots in shown order.
  struct TReading {
    TLargeText KeyBytes;
    TSpans KeySpans;
    TNumbers Rows;
    TNumbers RowOfSlot;
    TNumbers KeyTable;
    std::vector<TColumnValues> ColumnValues;
    TNumbers TieRanks;
    // The number in the table's file of each slot's record; empty once a slot lacks one.
    TNumbers Records;
  };

  // The reading of all records, set aside while a filter is on; or, when the filter narrowed the
  // rows of that reading (RowsOnly), just its rows in order, their slots staying in read_.
  struct TSetAside {
    TReading Reading;
    bool RowsOnly = false;
    std::vector<TRowSortKey> SortKeys;
    // The table read and its change count then.
    const void* Source = nullptr;
    uint64_t Changes = 0;
  };

  // Keys and their collation keys from an earlier reading (KeepKeys).
  struct TPreviousKeys {
    TLargeText Bytes;
    TSpans Spans;
    TNumbers Table;
    TColumnValues Collation;
  };

  TColumnValues& ColumnValuesOf(std::size_t column) { return read_.ColumnValues[column]; }
  // A reading with no slots, a place for the values of each column.
  TReading EmptyReading() const;
  static void SetValue(TColumnValues& values, uint32_t slot, uint32_t value) {
    if (slot < values.Values.size()) {
      values.Values[slot] = value;
    } else {
      values.Values.push_back(value);
    }
  }
  bool IsNumberColumn(int column) const {
    return columns_[static_cast<std::size_t>(column)] == TRowColumnKind::Number;
  }
  bool SameSortKeys(const std::vector<TRowSortKey>& keys) const { return sortKeys_ == keys; }
  void KeepKeys();
  void ClearColumnValues();

  // The open-addressing table from keys to slots, and the row of each slot.
  void IndexKeys();
  void IndexKey(uint32_t slot);
  // The slot of `key` in an open-addressing `table` of slots whose keys are `spans` of `bytes`;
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
  // Takes the key from an earlier reading when it has the URL.
  void AppendURLCollationKey(const UCollator* collator, uint32_t slot, TLargeText& keys) const;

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
  // The ranks of the table's order of the keys (TieRanks).
  void RankSlotsInTableOrder();
  // The ranks of `values` (the key column's) order the slots as the table does.
  bool URLRanksFollowTableOrder(const TColumnValues& values) const;
  void RankCollationKeys(TColumnValues& values) const;
  // The row at which `slot` belongs among `rows` (in order) but `skippedRow`.
  std::size_t SortedPosition(const TNumbers& rows, uint32_t slot, std::size_t skippedRow) const;

  // Where `slot` stands among the rows set aside; when it is not there they no longer match the
  // table and are forgotten.
  std::optional<std::size_t> AsideRowOfSlot(uint32_t slot);

  std::vector<TRowColumnKind> columns_;
  std::size_t keyColumn_ = 0;
  TReading read_;
  TPreviousKeys previousKeys_;
  std::optional<TSetAside> allRows_;
  std::vector<TRowSortKey> sortKeys_;
  std::vector<TNumbers> sortRanks_;
  core::TCollator collator_;
  core::TAsciiCollationKeys asciiKeys_;
};

}  // namespace tuvaro::partners
