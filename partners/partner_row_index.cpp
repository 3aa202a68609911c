#include "partners/partner_row_index.h"

#include <algorithm>
#include <array>
#include <exception>
#include <numeric>
#include <thread>

#include "platform/ascii_case.h"

namespace tuvaro::partners {

TPartnerRowIndex::TPartnerRowIndex(std::vector<TRowColumnKind> columns, const std::string& locale)
    : columns_(std::move(columns)),
      keyColumn_(static_cast<std::size_t>(
          std::find(columns_.begin(), columns_.end(), TRowColumnKind::Key) - columns_.begin())),
      read_(EmptyReading()),
      sortKeys_{{static_cast<int>(keyColumn_), false}},
      collator_(core::OpenCaseInsensitiveCollator(locale)),
      asciiKeys_(collator_.get()) {}

TPartnerRowIndex::TReading TPartnerRowIndex::EmptyReading() const {
  TReading reading;
  reading.ColumnValues.resize(columns_.size());
  return reading;
}

// ---- The rows ----

int TPartnerRowIndex::RowOfKey(std::string_view key) const {
  // A removed slot keeps no key: the slot found is the one of the row, if the row is there.
  const uint32_t slot = FindKeySlot(read_.KeyTable, read_.KeyBytes, read_.KeySpans, key);
  return slot == kNoSlot || read_.RowOfSlot[slot] == kNoSlot
             ? -1
             : static_cast<int>(read_.RowOfSlot[slot]);
}

uint32_t TPartnerRowIndex::FindKeySlot(std::span<const uint32_t> table, std::string_view bytes,
                                       std::span<const std::pair<uint32_t, uint32_t>> spans,
                                       std::string_view key) {
  if (table.empty()) return kNoSlot;
  const std::size_t mask = table.size() - 1;
  for (std::size_t at = std::hash<std::string_view>{}(key)&mask; table[at] != kNoSlot;
       at = (at + 1) & mask) {
    const auto [offset, size] = spans[table[at]];
    if (std::string_view(bytes).substr(offset, size) == key) return table[at];
  }
  return kNoSlot;
}

void TPartnerRowIndex::IndexKeys() {
  std::size_t size = 16;
  while (size < 2 * read_.KeySpans.size()) size *= 2;
  read_.KeyTable.assign(size, kNoSlot);
  for (uint32_t slot = 0; slot < read_.KeySpans.size(); ++slot) IndexKey(slot);
}

void TPartnerRowIndex::IndexKey(uint32_t slot) {
  if (2 * read_.KeySpans.size() > read_.KeyTable.size()) {
    IndexKeys();
    return;
  }
  PlaceInTable(read_.KeyTable, SlotKey(slot), slot);
}

void TPartnerRowIndex::PlaceInTable(std::span<uint32_t> table, std::string_view key,
                                    uint32_t slot) {
  const std::size_t mask = table.size() - 1;
  std::size_t at = std::hash<std::string_view>{}(key)&mask;
  while (table[at] != kNoSlot) at = (at + 1) & mask;
  table[at] = slot;
}

uint32_t TPartnerRowIndex::TDistinctTexts::NumberOf(std::string_view text) {
  const uint32_t found = FindKeySlot(Table, Bytes, Spans, text);
  if (found != kNoSlot) return found;
  const auto number = static_cast<uint32_t>(Spans.size());
  Spans.emplace_back(static_cast<uint32_t>(Bytes.size()), static_cast<uint32_t>(text.size()));
  Bytes.append(text);
  // At most half full, so that a text not there is told after a few places.
  if (2 * Spans.size() <= Table.size()) {
    PlaceInTable(Table, (*this)[number], number);
    return number;
  }
  Table.assign(std::max<std::size_t>(16, 2 * Table.size()), kNoSlot);
  for (uint32_t each = 0; each < Spans.size(); ++each) PlaceInTable(Table, (*this)[each], each);
  return number;
}

void TPartnerRowIndex::NumberRows(std::size_t from, std::size_t to) {
  read_.RowOfSlot.resize(read_.KeySpans.size(), kNoSlot);
  for (std::size_t row = from; row < to; ++row)
    read_.RowOfSlot[read_.Rows[row]] = static_cast<uint32_t>(row);
}

// ---- Reading every record in view ----

void TPartnerRowIndex::ClearForReading() {
  // Rows set aside by number of slot go with the slots this reading replaces.
  if (allRows_ && allRows_->RowsOnly) allRows_.reset();
  KeepKeys();
  read_.TieRanks.clear();
  read_.Rows.clear();
  read_.RowOfSlot.clear();
  ClearColumnValues();
}

void TPartnerRowIndex::ForgetKeptKeys() { previousKeys_ = {}; }

void TPartnerRowIndex::ClearColumnValues() {
  for (TColumnValues& values : read_.ColumnValues) values = {};
}

void TPartnerRowIndex::KeepKeys() {
  // Making a collation key costs far more than finding one: the URLs read again take theirs
  // from an earlier reading. The larger of the last two is kept, so that a view that showed few
  // rows (a search) does not cost the keys of a full one; keys made without the collator cost
  // less than finding them and are not kept.
  TColumnValues& collation = read_.ColumnValues[keyColumn_];
  if (collation.CollatorKeys &&
      collation.KeySpans.size() >= previousKeys_.Collation.KeySpans.size()) {
    previousKeys_ = {std::move(read_.KeyBytes), std::move(read_.KeySpans),
                     std::move(read_.KeyTable), std::move(collation)};
  }
  read_.KeyBytes.clear();
  read_.KeySpans.clear();
  read_.KeyTable.clear();
  collation = {};
}

void TPartnerRowIndex::StartReading(std::size_t records) {
  read_.KeySpans.reserve(records);
  // Room for URLs of a usual length: pages are only taken as the URLs fill them, and the bytes
  // are not copied again and again as they grow.
  constexpr std::size_t kUsualURLBytes = 64;
  read_.KeyBytes.reserve(read_.KeySpans.capacity() * kUsualURLBytes);
  for (TColumnValues& values : read_.ColumnValues) values.Values.reserve(read_.KeySpans.capacity());
  read_.Records.clear();
  read_.Records.reserve(read_.KeySpans.capacity());
}

uint32_t TPartnerRowIndex::AddSlot(std::string_view key, bool indexKey) {
  const auto slot = static_cast<uint32_t>(read_.KeySpans.size());
  read_.KeySpans.emplace_back(static_cast<uint32_t>(read_.KeyBytes.size()),
                              static_cast<uint32_t>(key.size()));
  read_.KeyBytes.append(key);
  // Not shown until the caller gives it a row.
  read_.RowOfSlot.push_back(kNoSlot);
  if (indexKey) IndexKey(slot);
  return slot;
}

void TPartnerRowIndex::FinishReading(bool numbered) {
  if (!numbered) read_.Records.clear();
  read_.Rows.resize(read_.KeySpans.size());
  std::iota(read_.Rows.begin(), read_.Rows.end(), uint32_t{0});
  IndexKeys();
  SortRows();
}

void TPartnerRowIndex::AbandonReading() {
  read_.KeyBytes.clear();
  read_.KeySpans.clear();
  previousKeys_ = {};
  ClearColumnValues();
}

// ---- Order ----

void TPartnerRowIndex::SetSortKeys(std::vector<TRowSortKey> keys) {
  std::erase_if(keys, [this](const TRowSortKey& key) {
    return key.Column < 0 || static_cast<std::size_t>(key.Column) >= columns_.size();
  });
  sortKeys_ = std::move(keys);
  SortRows();
}

void TPartnerRowIndex::RankTableOrderIfMissing() {
  if (read_.TieRanks.size() != read_.KeySpans.size()) RankSlotsInTableOrder();
}

// ---- One row changed ----

std::size_t TPartnerRowIndex::PlaceOfChangedRow(std::size_t row) {
  MakeCollationKeys();
  return SortedPosition(read_.Rows, read_.Rows[row], row);
}

void TPartnerRowIndex::MoveRow(std::size_t from, std::size_t to) {
  const uint32_t slot = read_.Rows[from];
  read_.Rows.erase(read_.Rows.begin() + static_cast<std::ptrdiff_t>(from));
  read_.Rows.insert(read_.Rows.begin() + static_cast<std::ptrdiff_t>(to), slot);
  NumberRows(std::min(from, to), std::max(from, to) + 1);
}

std::size_t TPartnerRowIndex::PlaceOfNewSlot(uint32_t slot) {
  MakeCollationKeys();
  return SortedPosition(read_.Rows, slot, read_.Rows.size());
}

void TPartnerRowIndex::InsertRow(std::size_t at, uint32_t slot) {
  read_.Rows.insert(read_.Rows.begin() + static_cast<std::ptrdiff_t>(at), slot);
  NumberRows(at, read_.Rows.size());
}

uint32_t TPartnerRowIndex::RemoveRow(std::size_t row, bool keepSlot) {
  const uint32_t slot = read_.Rows[row];
  read_.Rows.erase(read_.Rows.begin() + static_cast<std::ptrdiff_t>(row));
  read_.RowOfSlot[slot] = kNoSlot;
  // Otherwise the slot stays unused until the next reload.
  if (!keepSlot) read_.KeySpans[slot] = {0, 0};
  NumberRows(row, read_.Rows.size());
  return slot;
}

std::size_t TPartnerRowIndex::SortedPosition(const TNumbers& rows, uint32_t slot,
                                             std::size_t skippedRow) const {
  // Binary search among the rows (but `skippedRow`, the slot's own), which are in order.
  std::size_t low = 0;
  std::size_t high = rows.size() - (skippedRow < rows.size() ? 1 : 0);
  while (low < high) {
    const std::size_t middle = (low + high) / 2;
    const std::size_t other = middle < skippedRow ? middle : middle + 1;
    if (CompareSlots(rows[other], slot) < 0) {
      low = middle + 1;
    } else {
      high = middle;
    }
  }
  return low;
}

// ---- The rows of all records set aside under a filter ----

void TPartnerRowIndex::SetAllRowsAside(const void* source, uint64_t changes) {
  allRows_ = TSetAside{.Reading = std::exchange(read_, EmptyReading()),
                       .SortKeys = sortKeys_,
                       .Source = source,
                       .Changes = changes};
}

bool TPartnerRowIndex::TakeBackAllRows(const void* source, uint64_t changes,
                                       std::size_t recordCount) {
  if (!allRows_) return false;
  TSetAside aside = std::move(*allRows_);
  allRows_.reset();
  if (source != aside.Source || changes != aside.Changes ||
      recordCount != aside.Reading.Rows.size()) {
    return false;
  }
  if (aside.RowsOnly) {
    read_.Rows = std::move(aside.Reading.Rows);
    std::fill(read_.RowOfSlot.begin(), read_.RowOfSlot.end(), kNoSlot);
  } else {
    read_ = std::move(aside.Reading);
  }
  // The order may have changed while the filter was on.
  if (!SameSortKeys(aside.SortKeys)) {
    SortRows();
  } else if (aside.RowsOnly) {
    NumberRows(0, read_.Rows.size());
  }
  return true;
}

bool TPartnerRowIndex::CanNarrow(const void* source, uint64_t changes, bool showingAll) const {
  if (!KnowsRecords()) return false;
  // The rows of all records in order: the shown ones, or the ones set aside by an earlier
  // narrowing while nothing has changed since.
  if (allRows_ && allRows_->RowsOnly)
    return allRows_->Source == source && allRows_->Changes == changes;
  return showingAll;
}

bool TPartnerRowIndex::NarrowTo(const TSlotsInView& view, const void* source, uint64_t changes) {
  // A record in view that no slot has: the rows do not match the table after all.
  if (!view.Paired()) return false;
  const bool narrowed = allRows_ && allRows_->RowsOnly;
  const TNumbers& allRows = narrowed ? allRows_->Reading.Rows : read_.Rows;
  TNumbers rows;
  rows.reserve(view.Count());
  for (const uint32_t each : allRows) {
    if (view.Has(each)) rows.push_back(each);
  }
  if (rows.size() != view.Count()) return false;
  if (!narrowed) {
    TReading rowsOnly = EmptyReading();
    rowsOnly.Rows = std::move(read_.Rows);
    allRows_ = TSetAside{.Reading = std::move(rowsOnly),
                         .RowsOnly = true,
                         .SortKeys = sortKeys_,
                         .Source = source,
                         .Changes = changes};
  }
  const bool sameOrder = SameSortKeys(allRows_->SortKeys);
  read_.Rows = std::move(rows);
  std::fill(read_.RowOfSlot.begin(), read_.RowOfSlot.end(), kNoSlot);
  // Picking keeps the order of the rows picked from.
  if (sameOrder) {
    NumberRows(0, read_.Rows.size());
  } else {
    SortRows();
  }
  return true;
}

bool TPartnerRowIndex::AsideRowsInStep(const void* source, uint64_t changes) const {
  return allRows_ && allRows_->RowsOnly && allRows_->Source == source &&
         allRows_->Changes == changes;
}

std::optional<std::size_t> TPartnerRowIndex::AsideRowOfSlot(uint32_t slot) {
  const TNumbers& rows = allRows_->Reading.Rows;
  const auto found = std::find(rows.begin(), rows.end(), slot);
  if (found != rows.end()) return static_cast<std::size_t>(found - rows.begin());
  allRows_.reset();
  return std::nullopt;
}

void TPartnerRowIndex::MoveAsideRow(uint32_t slot) {
  MakeCollationKeys();
  const std::optional<std::size_t> from = AsideRowOfSlot(slot);
  // In another order they are sorted anyway when they are taken back.
  if (!from || !SameSortKeys(allRows_->SortKeys)) return;
  TNumbers& rows = allRows_->Reading.Rows;
  const std::size_t to = SortedPosition(rows, slot, *from);
  rows.erase(rows.begin() + static_cast<std::ptrdiff_t>(*from));
  rows.insert(rows.begin() + static_cast<std::ptrdiff_t>(to), slot);
}

void TPartnerRowIndex::DropAsideRow(uint32_t slot) {
  if (const std::optional<std::size_t> at = AsideRowOfSlot(slot)) {
    TNumbers& rows = allRows_->Reading.Rows;
    rows.erase(rows.begin() + static_cast<std::ptrdiff_t>(*at));
  }
}

// ---- Collation keys ----

void TPartnerRowIndex::MakeCollationKeys() {
  for (const TRowSortKey& key : sortKeys_) {
    if (IsNumberColumn(key.Column)) continue;
    // The key column's collation keys go by slot, every other text column's by distinct text;
    // only the texts added since the last time need keys.
    const auto column = static_cast<std::size_t>(key.Column);
    TColumnValues& values = read_.ColumnValues[column];
    if (column == keyColumn_) {
      MakeURLCollationKeys(values);
      continue;
    }
    if (AppendAsciiKeys(
            values, values.Texts.size(),
            [&values](std::size_t text) -> std::string_view { return values.Texts[text]; })) {
      continue;
    }
    core::TCollationKeyRoom room;
    for (std::size_t next = values.KeySpans.size(); next < values.Texts.size(); ++next) {
      const std::string_view made = room.KeyOf(collator_.get(), values.Texts[next]);
      values.KeySpans.emplace_back(static_cast<uint32_t>(values.Keys.size()),
                                   static_cast<uint32_t>(made.size()));
      values.Keys.append(made);
    }
  }
}

bool TPartnerRowIndex::AppendAsciiKeys(
    TColumnValues& values, std::size_t end,
    const std::function<std::string_view(std::size_t)>& textOf) const {
  if (values.CollatorKeys) return false;
  for (std::size_t next = values.KeySpans.size(); next < end; ++next) {
    const auto offset = static_cast<uint32_t>(values.Keys.size());
    if (!asciiKeys_.AppendKey(textOf(next), values.Keys)) {
      // Keys of the two kinds do not compare: the column's keys are all made again.
      values.Keys.clear();
      values.KeySpans.clear();
      values.Ranks.clear();
      values.CollatorKeys = true;
      return false;
    }
    values.KeySpans.emplace_back(offset, static_cast<uint32_t>(values.Keys.size()) - offset);
  }
  return true;
}

void TPartnerRowIndex::MakeURLCollationKeys(TColumnValues& values) const {
  if (MakeURLsTheirOwnKeys(values)) return;
  values.Keys.reserve(read_.KeyBytes.size());
  values.KeySpans.reserve(read_.KeySpans.size());
  // A reading needs a key for nearly every URL: the slots are shared out among workers, each
  // with a collator of its own, and their keys joined in slot order.
  constexpr std::size_t kSlotsPerWorker = 8192;
  constexpr std::size_t kMostWorkers = 4;
  const std::size_t from = values.KeySpans.size();
  const std::size_t count = read_.KeySpans.size() - from;
  std::size_t workers = std::clamp<std::size_t>(
      std::min<std::size_t>(count / kSlotsPerWorker, std::thread::hardware_concurrency()), 1,
      kMostWorkers);
  struct TWorkerKeys {
    core::TCollator Collator;
    TLargeText Keys;
    TSpans Spans;
    std::exception_ptr Error;
  };
  std::vector<TWorkerKeys> parts(workers);
  for (std::size_t worker = 1; worker < workers; ++worker) {
    parts[worker].Collator = core::CloneCollator(collator_.get());
    // Without a collator of its own a worker cannot run: the main thread makes every key.
    if (parts[worker].Collator == nullptr) workers = 1;
  }
  parts.resize(workers);
  const auto make = [&](std::size_t worker) {
    TWorkerKeys& part = parts[worker];
    const UCollator* collator = worker == 0 ? collator_.get() : part.Collator.get();
    const std::size_t first = from + count * worker / workers;
    const std::size_t end = from + count * (worker + 1) / workers;
    try {
      for (std::size_t slot = first; slot < end; ++slot) {
        const auto offset = static_cast<uint32_t>(part.Keys.size());
        AppendURLCollationKey(collator, static_cast<uint32_t>(slot), part.Keys);
        part.Spans.emplace_back(offset, static_cast<uint32_t>(part.Keys.size()) - offset);
      }
    } catch (...) {
      part.Error = std::current_exception();
    }
  };
  std::vector<std::thread> threads;
  for (std::size_t worker = 1; worker < workers; ++worker) threads.emplace_back(make, worker);
  make(0);
  for (std::thread& thread : threads) thread.join();
  for (TWorkerKeys& part : parts) {
    if (part.Error) std::rethrow_exception(part.Error);
    const auto base = static_cast<uint32_t>(values.Keys.size());
    values.Keys += part.Keys;
    for (const auto& [offset, size] : part.Spans) values.KeySpans.emplace_back(base + offset, size);
  }
}

bool TPartnerRowIndex::MakeURLsTheirOwnKeys(TColumnValues& values) const {
  if (values.CollatorKeys) return false;
  const auto count = static_cast<uint32_t>(read_.KeySpans.size());
  for (uint32_t slot = values.URLsKeyed; slot < count; ++slot) {
    if (!asciiKeys_.Serves(SlotKey(slot))) {
      // Keys of the two kinds do not compare: the column's keys are all made by the collator.
      values.URLsAreKeys = false;
      values.URLsKeyed = 0;
      values.Ranks.clear();
      values.CollatorKeys = true;
      return false;
    }
  }
  values.URLsAreKeys = true;
  values.URLsKeyed = count;
  return true;
}

void TPartnerRowIndex::AppendURLCollationKey(const UCollator* collator, uint32_t slot,
                                             TLargeText& keys) const {
  const std::string_view url = SlotKey(slot);
  const auto takeFrom = [&](const TNumbers& table, const TLargeText& bytes, const TSpans& spans,
                            const TColumnValues& collation) {
    const uint32_t old = FindKeySlot(table, bytes, spans, url);
    if (old == kNoSlot || !collation.CollatorKeys || old >= collation.KeySpans.size()) return false;
    const auto [offset, size] = collation.KeySpans[old];
    keys.append(collation.Keys, offset, size);
    return true;
  };
  if (allRows_) {
    const TReading& all = allRows_->Reading;
    if (takeFrom(all.KeyTable, all.KeyBytes, all.KeySpans, all.ColumnValues[keyColumn_])) return;
  }
  const TPreviousKeys& previous = previousKeys_;
  if (takeFrom(previous.Table, previous.Bytes, previous.Spans, previous.Collation)) return;
  core::AppendCollationKey(collator, url, keys);
}

// ---- Comparing and sorting ----

int TPartnerRowIndex::CompareSlots(uint32_t first, uint32_t second) const {
  for (const TRowSortKey& key : sortKeys_) {
    const auto column = static_cast<std::size_t>(key.Column);
    const TColumnValues& values = read_.ColumnValues[column];
    int compared = 0;
    if (IsNumberColumn(key.Column)) {
      const auto a = static_cast<int32_t>(values.Values[first]);
      const auto b = static_cast<int32_t>(values.Values[second]);
      compared = (a > b) - (a < b);
    } else {
      const bool bySlot = column == keyColumn_;
      compared = CompareCollationKeys(values, bySlot ? first : values.Values[first],
                                      bySlot ? second : values.Values[second]);
    }
    if (compared != 0) return key.Descending ? -compared : compared;
  }
  return CompareInTableOrder(first, second);
}

TPartnerRowIndex::TKeyReader TPartnerRowIndex::KeysOf(const TColumnValues& values) const {
  if (values.URLsAreKeys) return {read_.KeyBytes, read_.KeySpans, &asciiKeys_, values.URLsKeyed};
  return {values.Keys, values.KeySpans, nullptr, values.KeySpans.size()};
}

std::size_t TPartnerRowIndex::TKeyReader::SharedBytes() const {
  const std::string_view first = Count == 0 ? std::string_view() : Text(0);
  std::size_t shared = first.size();
  for (uint32_t at = 1; at < Count && shared > 0; ++at) {
    const std::string_view text = Text(at);
    std::size_t same = 0;
    while (same < std::min(shared, text.size()) && KeyByte(text[same]) == KeyByte(first[same]))
      ++same;
    shared = same;
  }
  return shared;
}

int TPartnerRowIndex::TKeyReader::Compare(std::string_view first, std::string_view second) const {
  if (Characters == nullptr) {
    const int compared = first.compare(second);
    return (compared > 0) - (compared < 0);
  }
  const std::size_t common = std::min(first.size(), second.size());
  for (std::size_t at = 0; at < common; ++at) {
    const uint8_t a = KeyByte(first[at]);
    const uint8_t b = KeyByte(second[at]);
    if (a != b) return a < b ? -1 : 1;
  }
  return (first.size() > second.size()) - (first.size() < second.size());
}

int TPartnerRowIndex::CompareCollationKeys(const TColumnValues& values, uint32_t first,
                                           uint32_t second) const {
  const TKeyReader keys = KeysOf(values);
  return keys.Compare(keys.Text(first), keys.Text(second));
}

int TPartnerRowIndex::CompareInTableOrder(uint32_t first, uint32_t second) const {
  // Rows equal under every sort key stay in the order of their URLs, as the table keeps them.
  const int folded = platform::CompareNoCase(SlotKey(first), SlotKey(second));
  return folded != 0 ? folded : SlotKey(first).compare(SlotKey(second));
}

void TPartnerRowIndex::SortRows() {
  MakeCollationKeys();
  RankSlots();
  if (SortRowsByCounting()) {
    NumberRows(0, read_.Rows.size());
    return;
  }
  // The same order as CompareSlots, from numbers made once per sort key.
  const auto before = [this](uint32_t first, uint32_t second) {
    for (const TNumbers& ranks : sortRanks_) {
      if (ranks[first] != ranks[second]) return ranks[first] < ranks[second];
    }
    if (read_.TieRanks.size() == read_.KeySpans.size())
      return read_.TieRanks[first] < read_.TieRanks[second];
    return CompareInTableOrder(first, second) < 0;
  };
  if (sortRanks_.size() > 2) {
    std::sort(read_.Rows.begin(), read_.Rows.end(), before);
  } else {
    // One or two keys (a header click, and the URL after it) fit one number per row.
    std::vector<TRadixItem> items(read_.Rows.size());
    for (std::size_t row = 0; row < read_.Rows.size(); ++row) {
      const uint32_t slot = read_.Rows[row];
      uint64_t ranks = 0;
      for (const TNumbers& keyRanks : sortRanks_) ranks = (ranks << 32) | keyRanks[slot];
      items[row] = {ranks, slot};
    }
    SortByNumber(items, [&](std::size_t from, std::size_t to) {
      std::sort(items.begin() + static_cast<std::ptrdiff_t>(from),
                items.begin() + static_cast<std::ptrdiff_t>(to),
                [&](const TRadixItem& first, const TRadixItem& second) {
                  return before(first.Value, second.Value);
                });
    });
    for (std::size_t row = 0; row < read_.Rows.size(); ++row) read_.Rows[row] = items[row].Value;
  }
  NumberRows(0, read_.Rows.size());
}
bool TPartnerRowIndex::SortRowsByCounting() {
  // Ranks are numbered densely (texts, URLs, the table's order) or are small numbers (relevance,
  // check boxes): each key sorts the rows in two passes, from the last key to the first.
  const std::size_t slotCount = read_.KeySpans.size();
  const std::size_t most = std::max<std::size_t>(2 * slotCount, std::size_t{1} << 17);
  TNumbers rows = read_.Rows;
  TNumbers spare;
  if (read_.TieRanks.size() == slotCount) {
    if (!CountRowsIntoPlace(rows, read_.TieRanks, most, spare)) return false;
  } else {
    // Without the table's order numbered the URL is a key: rows with equal collation keys of
    // their URLs, rare, are put in the table's order among themselves.
    const TNumbers& urlRanks = read_.ColumnValues[keyColumn_].Ranks;
    if (urlRanks.size() != slotCount || !CountRowsIntoPlace(rows, urlRanks, most, spare))
      return false;
    for (std::size_t from = 0; from < rows.size();) {
      std::size_t to = from + 1;
      while (to < rows.size() && urlRanks[rows[to]] == urlRanks[rows[from]]) ++to;
      if (to - from > 1) {
        std::sort(rows.begin() + static_cast<std::ptrdiff_t>(from),
                  rows.begin() + static_cast<std::ptrdiff_t>(to),
                  [this](uint32_t a, uint32_t b) { return CompareInTableOrder(a, b) < 0; });
      }
      from = to;
    }
  }
  for (std::size_t key = sortKeys_.size(); key-- > 0;) {
    // A later key on a column sorted by before it never decides.
    const auto sameColumn = [&](const TRowSortKey& earlier) {
      return earlier.Column == sortKeys_[key].Column;
    };
    if (std::any_of(sortKeys_.begin(), sortKeys_.begin() + static_cast<std::ptrdiff_t>(key),
                    sameColumn)) {
      continue;
    }
    if (!CountRowsIntoPlace(rows, sortRanks_[key], most, spare)) return false;
  }
  read_.Rows = std::move(rows);
  return true;
}

void TPartnerRowIndex::RankSlots() {
  const std::size_t slotCount = read_.KeySpans.size();
  sortRanks_.resize(sortKeys_.size());
  bool byURL = false;
  for (std::size_t at = 0; at < sortKeys_.size(); ++at) {
    const TRowSortKey& key = sortKeys_[at];
    TColumnValues& values = read_.ColumnValues[static_cast<std::size_t>(key.Column)];
    TNumbers& ranks = sortRanks_[at];
    ranks.resize(slotCount);
    if (IsNumberColumn(key.Column)) {
      // Signed numbers in unsigned order.
      for (std::size_t slot = 0; slot < slotCount; ++slot)
        ranks[slot] = values.Values[slot] ^ 0x80000000u;
    } else if (static_cast<std::size_t>(key.Column) == keyColumn_) {
      byURL = true;
      RankCollationKeys(values);
      ranks = values.Ranks;
    } else {
      RankCollationKeys(values);
      for (std::size_t slot = 0; slot < slotCount; ++slot)
        ranks[slot] = values.Ranks[values.Values[slot]];
    }
    if (key.Descending) {
      for (uint32_t& rank : ranks) rank = ~rank;
    }
  }
  // Under the URL as a key ties are rare and compared as they come; otherwise most rows tie with
  // others and the table's order of the URLs is numbered once.
  if (byURL || read_.TieRanks.size() == slotCount) return;
  RankSlotsInTableOrder();
}

void TPartnerRowIndex::RankSlotsInTableOrder() {
  const TColumnValues& urls = read_.ColumnValues[keyColumn_];
  if (URLRanksFollowTableOrder(urls)) {
    read_.TieRanks = urls.Ranks;
    return;
  }
  // URLs share long beginnings ("http://www."): the eight bytes after the part all share, in
  // lower case, decide most comparisons as one number. A URL holds no zero byte, so a shorter
  // one's missing bytes as zeros put it first, as the table's order does.
  const std::size_t slotCount = read_.KeySpans.size();
  const auto folded = [](char c) { return static_cast<uint8_t>(platform::AsciiLower(c)); };
  const std::string_view first = slotCount == 0 ? std::string_view() : SlotKey(0);
  std::size_t shared = first.size();
  for (uint32_t slot = 1; slot < slotCount && shared > 0; ++slot) {
    const std::string_view key = SlotKey(slot);
    std::size_t same = 0;
    while (same < std::min(shared, key.size()) && folded(key[same]) == folded(first[same])) ++same;
    shared = same;
  }
  std::vector<TRadixItem> order(slotCount);
  for (uint32_t slot = 0; slot < slotCount; ++slot) {
    const std::string_view key = SlotKey(slot);
    uint64_t lead = 0;
    for (std::size_t byte = shared; byte < shared + 8; ++byte)
      lead = (lead << 8) | (byte < key.size() ? folded(key[byte]) : 0);
    order[slot] = {lead, slot};
  }
  SortByNumber(order, [&](std::size_t from, std::size_t to) {
    std::sort(order.begin() + static_cast<std::ptrdiff_t>(from),
              order.begin() + static_cast<std::ptrdiff_t>(to),
              [this](const TRadixItem& a, const TRadixItem& b) {
                return CompareInTableOrder(a.Value, b.Value) < 0;
              });
  });
  read_.TieRanks.resize(slotCount);
  for (std::size_t at = 0; at < slotCount; ++at)
    read_.TieRanks[order[at].Value] = static_cast<uint32_t>(at);
}

bool TPartnerRowIndex::URLRanksFollowTableOrder(const TColumnValues& values) const {
  // Ranked URLs that are their own keys, no two alike: their ranks order them as the table does
  // when the characters that tell them apart (those after the part all share) come in the same
  // order by key byte as by code ignoring case, and no two characters of theirs with one key byte
  // differ in more than case. Then the order of the URLs in the user's language, which the rows
  // usually stand in, is the table's order, and no second ranking is needed.
  const std::size_t slotCount = read_.KeySpans.size();
  if (!values.URLsAreKeys || slotCount == 0 || values.Ranks.size() != slotCount ||
      *std::max_element(values.Ranks.begin(), values.Ranks.end()) != slotCount - 1) {
    return false;
  }
  const std::size_t shared = KeysOf(values).SharedBytes();
  std::array<bool, 128> used{};
  std::array<bool, 128> tellsApart{};
  for (uint32_t slot = 0; slot < slotCount; ++slot) {
    const std::string_view url = SlotKey(slot);
    for (std::size_t at = 0; at < url.size(); ++at) {
      const auto c = static_cast<std::size_t>(static_cast<unsigned char>(url[at]) & 0x7F);
      used[c] = true;
      if (at >= shared) tellsApart[c] = true;
    }
  }
  std::array<int, 256> foldedOfKeyByte;
  foldedOfKeyByte.fill(-1);
  std::vector<std::pair<uint8_t, uint8_t>> folds;
  for (std::size_t c = 0; c < used.size(); ++c) {
    if (!used[c]) continue;
    const uint8_t keyByte = asciiKeys_.Rank(static_cast<char>(c));
    const auto folded = static_cast<uint8_t>(platform::AsciiLower(static_cast<char>(c)));
    if (foldedOfKeyByte[keyByte] >= 0 && foldedOfKeyByte[keyByte] != folded) return false;
    foldedOfKeyByte[keyByte] = folded;
    if (tellsApart[c]) folds.emplace_back(folded, keyByte);
  }
  std::sort(folds.begin(), folds.end());
  for (std::size_t at = 1; at < folds.size(); ++at) {
    const bool sameFold = folds[at - 1].first == folds[at].first;
    if (sameFold ? folds[at - 1].second != folds[at].second
                 : folds[at - 1].second >= folds[at].second) {
      return false;
    }
  }
  return true;
}

void TPartnerRowIndex::RankCollationKeys(TColumnValues& values) const {
  // Ranked already, unless texts (or slots) came since.
  const TKeyReader keys = KeysOf(values);
  const std::size_t count = keys.Count;
  if (values.Ranks.size() == count) return;
  // Keys share long beginnings (URLs): the eight bytes after the part all share, as one number,
  // decide most comparisons. A key holds no zero byte, so a shorter key's missing bytes as zeros
  // put it first, as a byte comparison does.
  const std::size_t shared = keys.SharedBytes();
  std::vector<TRadixItem> order(count);
  for (uint32_t at = 0; at < count; ++at) {
    const std::string_view rest = keys.Text(at).substr(std::min(shared, keys.Text(at).size()));
    uint64_t lead = 0;
    for (std::size_t byte = 0; byte < 8; ++byte)
      lead = (lead << 8) | (byte < rest.size() ? keys.KeyByte(rest[byte]) : 0);
    order[at] = {lead, at};
  }
  const auto tailOf = [&](uint32_t at) {
    const std::string_view key = keys.Text(at);
    return key.substr(std::min(key.size(), shared + 8));
  };
  SortByNumber(order, [&](std::size_t from, std::size_t to) {
    std::sort(order.begin() + static_cast<std::ptrdiff_t>(from),
              order.begin() + static_cast<std::ptrdiff_t>(to),
              [&](const TRadixItem& first, const TRadixItem& second) {
                return keys.Compare(tailOf(first.Value), tailOf(second.Value)) < 0;
              });
  });
  values.Ranks.resize(count);
  uint32_t rank = 0;
  for (std::size_t at = 0; at < count; ++at) {
    if (at > 0 && (order[at - 1].Number != order[at].Number ||
                   keys.Compare(tailOf(order[at - 1].Value), tailOf(order[at].Value)) != 0)) {
      ++rank;
    }
    values.Ranks[order[at].Value] = rank;
  }
}

}  // namespace tuvaro::partners
