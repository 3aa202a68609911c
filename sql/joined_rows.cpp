// The walk over the joined rows of a query's source tables: each table reads its cursor into its
// record buffer, and each typed join shows only the target rows that join the current rows
// before it: for an equi-join of a SELECT the rows of the value, found in the target's index or
// among its rows read once per execution, otherwise through a filter on the target's cursor,
// rebuilt whenever the source side moves.

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <utility>

#include "engine/base/engine_error.h"
#include "engine/base/little_endian.h"
#include "engine/cursors/filter.h"
#include "engine/expressions/expression_evaluator.h"
#include "engine/expressions/expression_tree.h"
#include "engine/storage/data_file.h"
#include "engine/storage/data_file_format.h"
#include "engine/storage/record.h"
#include "engine/tables/data_table.h"
#include "sql/data_query.h"
#include "sql/row_order.h"
#include "sql/source_table.h"

namespace tuvaro::sql {

bool TTableJoin::Step() {
  if (JoinType != kJoinUntyped && Condition != nullptr) owner_.Owner().ShowJoinedRows(*this);
  const bool found = target_.FirstJoinedRow(JoinType);
  return found || JoinType == kJoinLeftOuter;
}

void TTableJoin::InstallFilter(engine::TExpTokenPtr prepared) {
  if (FilterHandle != nullptr) {
    target_.Cursor->UpdateFilter(FilterHandle, std::move(prepared));
    return;
  }
  AddFilter(std::move(prepared), nullptr);
}

void TTableJoin::InstallFilter(engine::TFilterCallback callback) {
  AddFilter(nullptr, std::move(callback));
}

void TTableJoin::ReevaluateFilter() {
  // Activating the active filter again asks it about every record anew.
  target_.Cursor->ActivateFilter(FilterHandle);
}

void TTableJoin::AddFilter(engine::TExpTokenPtr prepared, engine::TFilterCallback callback) {
  engine::TDataCursor& cursor = *target_.Cursor;
  engine::TFilterOptions options;
  options.AfterOthers = true;  // behind the WHERE filters of the target
  FilterHandle = cursor.AddFilter("", std::move(prepared), std::move(callback), options);
  cursor.ActivateFilter(FilterHandle);
}

void TTableJoin::DropFilter() {
  IndexPointRefused = false;
  if (FilterHandle == nullptr) return;
  target_.Cursor->DropFilter(FilterHandle);
  FilterHandle = nullptr;
  RecordCondition.reset();
}

void TSourceTable::First() {
  if (indexPointActive_) {
    indexRowNext_ = 0;
  } else {
    Cursor->First();
  }
  RowsRead = 0;
  Read();
}

void TSourceTable::Next() { Read(); }

void TSourceTable::Read() {
  while (indexPointActive_) {
    AtEnd = indexRowNext_ >= indexRowCount_;
    if (AtEnd) {
      std::fill(RecordBuffer.begin(), RecordBuffer.end(), 0);
      return;
    }
    const std::size_t row = pointRows_ != nullptr ? pointRows_[indexRowNext_] : indexRowNext_;
    const uint8_t* image = pointImages_ + row * RecordSize;
    ++indexRowNext_;
    if (pointCondition_ != nullptr && !owner_.RecordPasses(*this, image, *pointCondition_)) {
      continue;
    }
    std::copy_n(image, RecordSize, RecordBuffer.begin());
    ++RowsRead;
    return;
  }
  const uint16_t code = Cursor->GetNextRecord(RecordBuffer.data());
  AtEnd = code == engine::VDB_EOF;
  if (AtEnd) return;
  Cursor->CheckError(code);
  ++RowsRead;
}

void TSourceTable::SetNullRow() {
  AtEnd = true;
  std::fill(RecordBuffer.begin(), RecordBuffer.end(), 0);
  for (const std::unique_ptr<TTableJoin>& join : Joins) join->Target().SetNullRow();
}

uint32_t TSourceTable::ViewCount() const {
  return indexPointActive_ ? static_cast<uint32_t>(indexRowCount_) : Cursor->GetRecordCount();
}

engine::TDataCursor& TSourceTable::IndexCursor(uint8_t slot) {
  if (indexCursor_ == nullptr) {
    indexCursor_ = NewCursor(false);
    indexCursor_->Open();
  }
  indexCursor_->SetActiveIndex(slot);
  return *indexCursor_;
}

bool TSourceTable::TakeIndexPoint(uint8_t slot, uint16_t fieldNumber, const uint8_t* value,
                                  uint32_t limit) {
  engine::TDataCursor& cursor = IndexCursor(slot);
  const engine::TFieldDescriptor& field = cursor.GetFieldDef(fieldNumber);
  std::vector<uint8_t>& images = indexScratch_;
  images.assign(RecordSize, 0);
  cursor.InitRecord(images.data());
  cursor.SetFieldValue(fieldNumber, images.data(), value, false, false);
  indexPositions_.clear();
  // An index of the field alone: its entries of the value are counted by positioning, and the
  // usual point (no entry or one) needs no positioned read.
  if (cursor.KeyFieldCount() == 1) {
    const uint32_t entries =
        CountKeyEntries(cursor, cursor.GetIndexDef(slot).Unique(), images.data());
    if (entries > limit) return false;
    if (entries == 0 || (entries == 1 && ReadLoneEntry(cursor))) {
      pointImages_ = indexRows_.data();
      pointRows_ = nullptr;
      indexRowCount_ = entries;
      indexPointActive_ = true;
      return true;
    }
  }
  // The first entry of the key, then its duplicates up to the first other key.
  bool more = cursor.FindKey(false, images.data(), images.data(), 0, true, 1);
  std::vector<uint8_t> stored(field.DataSize + 1u);
  while (more) {
    if (indexPositions_.size() == limit) return false;
    indexPositions_.push_back(cursor.GetPosition());
    images.resize(images.size() + RecordSize);
    uint8_t* next = images.data() + indexPositions_.size() * RecordSize;
    bool isNull = false;
    more = cursor.GetNextRecord(next) == 0;
    if (more) cursor.GetFieldValue(fieldNumber, next, isNull, stored.data());
    more = more && !isNull && std::memcmp(stored.data(), value, field.DataSize) == 0;
  }
  KeepInPhysicalOrder();
  return true;
}

bool TSourceTable::TakeIndexRange(uint8_t slot, uint16_t fieldNumber, const TKeyRange& range,
                                  uint32_t limit) {
  engine::TDataCursor& cursor = IndexCursor(slot);
  if (cursor.KeyFieldCount() != 1) return false;
  std::vector<uint8_t>& images = indexScratch_;
  images.assign(RecordSize, 0);
  const auto ordinal = [&](const uint8_t* value, bool after) {
    cursor.InitRecord(images.data());
    cursor.SetFieldValue(fieldNumber, images.data(), value, false, false);
    return KeyOrdinal(cursor, images.data(), after);
  };
  const uint32_t end =
      range.High != nullptr ? ordinal(range.High, !range.HighStrict) : cursor.GetRecordCount() + 1;
  const uint32_t first = range.Low != nullptr ? ordinal(range.Low, range.LowStrict) : 1;
  const uint32_t entries = end > first ? end - first : 0;
  // A range over much of the table reads its records in key order, one by one: a scan is better.
  if (entries > limit || uint64_t{entries} * 4 > cursor.GetRecordCount()) return false;
  // The cursor stands on the first entry of the range; before it when the start is open, or when
  // a strict start equals a key of a unique index, whose seek stops on that key.
  const bool onFirst = range.Low != nullptr && cursor.GetRecordNumber() == first;
  indexPositions_.clear();
  images.resize(std::size_t{std::max<uint32_t>(entries, 1)} * RecordSize);
  if (range.Low == nullptr) cursor.First();
  for (uint32_t i = 0; i < entries; ++i) {
    uint8_t* next = images.data() + std::size_t{i} * RecordSize;
    const uint16_t code =
        onFirst && i == 0 ? cursor.GetCurrentRecord(next, false) : cursor.GetNextRecord(next);
    cursor.CheckError(code);
    indexPositions_.push_back(cursor.GetPosition());
  }
  KeepInPhysicalOrder();
  return true;
}

void TSourceTable::KeepInPhysicalOrder() {
  // The entries come in key order; the rows go out in the physical order a scan gives them.
  const std::vector<uint8_t>& images = indexScratch_;
  std::vector<std::size_t> order(indexPositions_.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::sort(order.begin(), order.end(), [this](std::size_t a, std::size_t b) {
    return indexPositions_[a] < indexPositions_[b];
  });
  indexRows_.resize(order.size() * RecordSize);
  for (std::size_t i = 0; i < order.size(); ++i) {
    std::copy_n(images.begin() + static_cast<std::ptrdiff_t>(order[i] * RecordSize), RecordSize,
                indexRows_.begin() + static_cast<std::ptrdiff_t>(i * RecordSize));
  }
  indexRowCount_ = order.size();
  pointImages_ = indexRows_.data();
  pointRows_ = nullptr;
  indexPointActive_ = true;
}

uint32_t TSourceTable::CountKeyEntries(engine::TDataCursor& cursor, bool unique, uint8_t* image) {
  if (unique) {
    // The value's one entry, if any: a single positioning finds it.
    std::vector<uint8_t>& key = keyScratch_;
    key.resize(cursor.KeySize());
    cursor.BuildKey(image, key.data());
    const bool found = cursor.Seek(key.data(), true);
    loneEntry_ = cursor.GetPosition();
    return found ? 1 : 0;
  }
  const uint32_t first = KeyOrdinal(cursor, image, false);
  loneEntry_ = cursor.GetPosition();
  if (cursor.AfterLast()) return 0;
  // The entry reached and the next one on its leaf tell the usual answers, none or one, without
  // a second descent; the value's entries are its keys but for their trailing record IDs.
  const auto sameValue = [&cursor, this](const uint8_t* key) {
    return cursor.CompareKeys(key, keyScratch_.data(), cursor.KeySize() - 4) == 0;
  };
  const uint8_t* reached = cursor.LeafKeyAhead(0);
  if (reached != nullptr && !sameValue(reached)) return 0;
  const uint8_t* next = reached != nullptr ? cursor.LeafKeyAhead(1) : nullptr;
  if (next != nullptr && !sameValue(next)) return 1;
  const uint32_t end = KeyOrdinal(cursor, image, true);
  return end > first ? end - first : 0;
}

uint32_t TSourceTable::KeyOrdinal(engine::TDataCursor& cursor, uint8_t* image, bool after) {
  // Positions only: no record is read. A key of a non-unique index ends in a record ID, so the
  // entries of a value lie between its lowest ID and its highest.
  std::vector<uint8_t>& key = keyScratch_;
  key.resize(cursor.KeySize());
  engine::StoreUInt32(image + engine::data_file_format::kRecordId, after ? INT32_MAX : 0);
  cursor.BuildKey(image, key.data());
  const bool equal = cursor.Seek(key.data(), true);
  if (cursor.AfterLast()) return cursor.GetRecordCount() + 1;
  return cursor.GetRecordNumber() + (equal && after ? 1 : 0);
}

bool TSourceTable::ReadLoneEntry(engine::TDataCursor& cursor) {
  // The record alone, through the record cache, without the read-ahead of a positioned read,
  // which would fill the cache with the entry's neighbours a point query never asks for. A table
  // with calculated fields, or one another session changed, takes the positioned read.
  if (cursor.HasCalculatedFields()) return false;
  engine::TDataFile& file = cursor.Table().DataFile();
  engine::TRecord* record = nullptr;
  if (!file.GetRecord(&cursor, loneEntry_, engine::kNoReadAhead, record)) return false;
  indexRows_.assign(record->GetBuffer(), record->GetBuffer() + RecordSize);
  file.ReleaseRecord(record);
  return true;
}

namespace {

// An exact-typed value's stored bytes (at most 8) as one number: equal exactly when they are.
uint64_t ExactKey(const uint8_t* value, uint16_t size) {
  uint64_t key = 0;
  std::memcpy(&key, value, std::min<std::size_t>(size, sizeof key));
  return key;
}

}  // namespace

bool TSourceTable::ReadJoinTable(const engine::TExpToken& key, const TJoinKeyReader& readKey,
                                 uint8_t keySize, std::size_t limitBytes) {
  engine::TDataCursor& cursor = *Cursor;
  const uint32_t count = cursor.GetRecordCount();
  if (std::size_t{count} * RecordSize > limitBytes) return false;
  joinImages_.resize(std::size_t{count} * RecordSize);
  joinKeys_.clear();
  joinRows_.clear();
  joinNullRows_.clear();
  uint32_t rows = 0;
  cursor.First();
  while (rows < count &&
         cursor.GetNextRecord(joinImages_.data() + std::size_t{rows} * RecordSize) == 0) {
    const uint8_t* value = readKey(joinImages_.data() + std::size_t{rows} * RecordSize);
    if (value == nullptr) {
      joinNullRows_.push_back(rows);
    } else {
      joinKeys_.push_back(ExactKey(value, keySize));
      joinRows_.push_back(rows);
    }
    ++rows;
  }
  TRowSortRoom room;
  SortRowsByKey(joinKeys_, joinRows_, room);
  joinKey_ = engine::CopyExpressionTree(key);
  joinKeySize_ = keySize;
  joinTableRead_ = true;
  return true;
}

bool TSourceTable::JoinTableKeyedBy(const engine::TExpToken& key) const {
  return joinTableRead_ && engine::SameExpressionTrees(joinKey_.get(), &key);
}

void TSourceTable::TakeJoinTablePoint(const uint8_t* value) {
  pointImages_ = joinImages_.data();
  indexPointActive_ = true;
  if (value == nullptr) {
    pointRows_ = joinNullRows_.data();
    indexRowCount_ = joinNullRows_.size();
    return;
  }
  const uint64_t key = ExactKey(value, joinKeySize_);
  const auto [first, last] = std::equal_range(joinKeys_.begin(), joinKeys_.end(), key);
  pointRows_ = joinRows_.data() + (first - joinKeys_.begin());
  indexRowCount_ = static_cast<std::size_t>(last - first);
}

bool TSourceTable::StepJoins() {
  for (std::size_t i = 0; i < Joins.size(); ++i) {
    if (Joins[i]->Step()) continue;
    // A join whose condition reads the rows the joins before it found may find rows for their
    // next rows: those move on before the current row is given up.
    if (!Joins[i]->ReadsEarlierJoins) return false;
    do {
      if (!AdvanceJoin(static_cast<std::ptrdiff_t>(i) - 1)) return false;
    } while (!Joins[i]->Step());
  }
  return true;
}

bool TSourceTable::FirstJoinedRow(uint8_t joinType) {
  for (First(); !AtEnd; Next()) {
    if (FirstTreeRowOfCurrentRow()) return true;
  }
  // The tables joined below show NULL rows, never the rows a NULL value would match.
  if (joinType == kJoinLeftOuter) SetNullRow();
  return false;
}

bool TSourceTable::NextJoinedRow() {
  if (Joins.empty() && TreeCondition == nullptr) {
    Next();
    return !AtEnd;
  }
  if (NextTreeRowOfCurrentRow()) return true;
  for (Next(); !AtEnd; Next()) {
    if (FirstTreeRowOfCurrentRow()) return true;
  }
  return false;
}

bool TSourceTable::FirstTreeRowOfCurrentRow() {
  if (!StepJoins()) return false;
  return TreeRowPasses() || NextTreeRowOfCurrentRow();
}

bool TSourceTable::NextTreeRowOfCurrentRow() {
  const auto last = static_cast<std::ptrdiff_t>(Joins.size()) - 1;
  while (AdvanceJoin(last)) {
    if (TreeRowPasses()) return true;
  }
  return false;
}

bool TSourceTable::TreeRowPasses() {
  return TreeCondition == nullptr || engine::EvaluateCondition(*TreeCondition, owner_.RowContext());
}

bool TSourceTable::AdvanceJoin(std::ptrdiff_t i) {
  if (i < 0) return false;
  TTableJoin& join = *Joins[static_cast<std::size_t>(i)];
  if (!join.Target().AtEnd && join.Target().NextJoinedRow()) return true;
  while (AdvanceJoin(i - 1)) {
    if (join.Step()) return true;
  }
  return false;
}

}  // namespace tuvaro::sql
