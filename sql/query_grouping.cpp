// What happens to a result table once its rows are written: grouping with aggregates (the
// physical sort folds equal keys and calls back here), DISTINCT, ORDER BY, the row limit, and
// the rows of the UNION parts. Aggregate columns hold values in their accumulator form: the
// result type that analysis gave them, with a hidden count beside each average.

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "engine/base/field_types.h"
#include "engine/base/locale_compare.h"
#include "engine/base/sortable_keys.h"
#include "engine/base/value_layout.h"
#include "engine/base/value_rounding.h"
#include "engine/expressions/expression_evaluator.h"
#include "engine/storage/field_descriptor.h"
#include "sql/data_query.h"
#include "sql/row_order.h"

namespace tuvaro::sql {
namespace {

// Values start one byte after a null flag, so they can lie at an odd address. Copying the bytes
// out avoids reading through a misaligned pointer, which C++ leaves undefined.
template <class T>
T LoadValue(const uint8_t* value) {
  T result;
  std::memcpy(&result, value, sizeof(T));
  return result;
}

template <class T>
void StoreValue(uint8_t* value, T number) {
  std::memcpy(value, &number, sizeof(T));
}

// The first 8 bytes of a key (zeros after a shorter one) as a number that orders as the bytes do.
uint64_t KeyPrefix(const uint8_t* key, std::size_t length) {
  // The first byte ends up as the most significant one, so comparing two prefixes as integers
  // gives the order of their bytes. A two-byte key 01 02 becomes 0x0102000000000000. The zero
  // padding cannot make different keys look equal, because the keys of one sort share one length.
  uint64_t prefix = 0;
  for (std::size_t i = 0; i < 8; ++i) prefix = prefix << 8 | (i < length ? key[i] : 0u);
  return prefix;
}

// Puts into `order` the row numbers in the order of their keys (`keyLength` bytes each, compared
// as unsigned bytes), rows with equal keys in their own order. Keys of up to 8 bytes are sorted as
// numbers; longer ones compare their first 8 bytes as numbers before the rest.
void OrderRowsByKeys(const uint8_t* keys, std::size_t keyLength, std::size_t rows,
                     std::vector<uint64_t>& prefixes, std::vector<uint32_t>& order,
                     TRowSortRoom& room) {
  prefixes.resize(rows);
  order.resize(rows);
  for (std::size_t i = 0; i < rows; ++i) {
    prefixes[i] = KeyPrefix(keys + i * keyLength, keyLength);
    order[i] = static_cast<uint32_t>(i);
  }
  // Up to 8 bytes the prefix holds the whole key, so the numeric sort alone settles the order. The
  // row numbers go in ascending, and the order of equal keys then rests on SortRowsByKey.
  if (keyLength <= 8) return SortRowsByKey(prefixes, order, room);
  const uint64_t* prefix = prefixes.data();
  std::sort(order.begin(), order.end(), [prefix, keys, keyLength](uint32_t a, uint32_t b) {
    if (prefix[a] != prefix[b]) return prefix[a] < prefix[b];
    // The first 8 bytes are known to be equal here, so the comparison goes on from byte 8.
    // std::sort is not stable; falling back on the row number is what keeps rows with equal keys
    // in their own order.
    const int rest = std::memcmp(keys + a * keyLength + 8, keys + b * keyLength + 8, keyLength - 8);
    return rest < 0 || (rest == 0 && a < b);
  });
}

template <class T>
bool AddWhole(uint8_t* sum, const uint8_t* addend) {
  T result;
  // The result goes into a local first, so on overflow the sum in the record still holds its last
  // valid value.
  if (__builtin_add_overflow(LoadValue<T>(sum), LoadValue<T>(addend), &result)) return false;
  StoreValue(sum, result);
  return true;
}

// Adds `addend` to `sum` by the column's type; false on overflow. Types that do not add keep
// the sum.
bool AddValue(const engine::TFieldDescriptor& field, uint8_t* sum, const uint8_t* addend) {
  switch (field.Type) {
    case engine::kTypeDate:
    case engine::kTypeTime:
    case engine::kTypeInteger:
      return AddWhole<int32_t>(sum, addend);
    case engine::kTypeLargeInt:
      return AddWhole<int64_t>(sum, addend);
    case engine::kTypeFloat:
    case engine::kTypeTimestamp: {
      const double result = LoadValue<double>(sum) + LoadValue<double>(addend);
      // Catches infinity and NaN alike, before either one reaches the stored sum.
      if (!std::isfinite(result)) return false;
      StoreValue(sum, result);
      return true;
    }
    case engine::kTypeBCD: {
      engine::TCurrency result;
      // BCD values are added as TCurrency integers, which makes the same overflow check possible
      // as for the whole-number types. The total is then written back with the column's own number
      // of decimals.
      if (__builtin_add_overflow(engine::BCDToCurrency(LoadValue<engine::TBcd>(sum)),
                                 engine::BCDToCurrency(LoadValue<engine::TBcd>(addend)), &result)) {
        return false;
      }
      engine::TBcd bcd{};
      engine::CurrencyToBCD(field.DataDecimals, bcd, result);
      StoreValue(sum, bcd);
      return true;
    }
    default:
      return true;
  }
}

template <class T>
int CompareNumbers(const uint8_t* a, const uint8_t* b) {
  const T x = LoadValue<T>(a);
  const T y = LoadValue<T>(b);
  // Two comparisons are used because a subtraction could overflow, for example for a large
  // positive and a large negative integer. For doubles, a NaN on either side makes both tests
  // false and yields 0, so MIN and MAX keep the value they hold.
  return x < y ? -1 : (y < x ? 1 : 0);
}

// -1, 0 or 1; 0 for types that are not compared.
int CompareValues(const engine::TFieldDescriptor& field, const uint8_t* a, const uint8_t* b,
                  uint16_t language, uint16_t sort) {
  switch (field.Type) {
    case engine::kTypeDate:
    case engine::kTypeTime:
    case engine::kTypeInteger:
      return CompareNumbers<int32_t>(a, b);
    case engine::kTypeSmallInt:
      return CompareNumbers<int16_t>(a, b);
    case engine::kTypeWord:
      return CompareNumbers<uint16_t>(a, b);
    case engine::kTypeLargeInt:
      return CompareNumbers<int64_t>(a, b);
    case engine::kTypeFloat:
    case engine::kTypeTimestamp:
      return CompareNumbers<double>(a, b);
    case engine::kTypeBCD: {
      const engine::TCurrency x = engine::BCDToCurrency(LoadValue<engine::TBcd>(a));
      const engine::TCurrency y = engine::BCDToCurrency(LoadValue<engine::TBcd>(b));
      return x < y ? -1 : (y < x ? 1 : 0);
    }
    case engine::kTypeString: {
      const auto* x = reinterpret_cast<const char*>(a);
      const auto* y = reinterpret_cast<const char*>(b);
      // A string that fills its field may have no terminating zero, so the length search stops at
      // DataSize.
      return engine::LocaleCompareStrings(language, sort, {x, strnlen(x, field.DataSize)},
                                          {y, strnlen(y, field.DataSize)}, 0, false);
    }
    default:
      return 0;
  }
}

// The stored value of a field after its null-flag byte.
uint8_t* ValueOf(const engine::TFieldDescriptor& field, uint8_t* record) {
  return record + field.Offset + 1;
}

bool HasValue(const engine::TFieldDescriptor& field, const uint8_t* record) {
  // A zero flag byte means NULL, and another value means that the field is set. Code that stores a
  // value directly must set this byte too, as AddCount does.
  return record[field.Offset] != 0;
}

// Copies the flag together with the value, DataSize + 1 bytes in total, so being NULL or not
// travels with it. Both records must have the layout of the result table, since one offset serves
// for both.
void CopyValue(const engine::TFieldDescriptor& field, const uint8_t* from, uint8_t* to) {
  std::memcpy(to + field.Offset, from + field.Offset, std::size_t{field.DataSize} + 1);
}

// Adds the count in x to the count in y. A NULL count stands for 0 on either side, and y is
// flagged as set afterwards: NULL in y and 3 in x give 3, and two NULLs give 0. For that reason
// the flag is written after the old one has been read.
void AddCount(const engine::TFieldDescriptor& field, const uint8_t* x, uint8_t* y) {
  const int32_t own = HasValue(field, y) ? LoadValue<int32_t>(ValueOf(field, y)) : 0;
  const int32_t added = HasValue(field, x) ? LoadValue<int32_t>(x + field.Offset + 1) : 0;
  StoreValue(ValueOf(field, y), own + added);
  y[field.Offset] = 1;
}

}  // namespace

// Accumulation -----------------------------------------------------------------------------------

void TDataQuery::AccumulateRow(const uint8_t* x, uint8_t* y) {
  // Folds record x into the group record y, column by column; x is left unchanged. Both are in
  // accumulator form, so the step merges two partial results and does not assume that x stands for
  // a single source row.
  for (const std::unique_ptr<TResultField>& column : ResultColumns) {
    const uint8_t kind = column->AggregateKind;
    if (kind == kAggregateNone) continue;
    const engine::TFieldDescriptor& field = resultCursor_->GetFieldDef(column->ResultFieldNumber);
    // The hidden count has its own null flag and is merged before the NULL test on the averaged
    // value, which would otherwise skip it.
    if (kind == kAggregateAvg) {
      AddCount(resultCursor_->GetFieldDef(column->AvgCountFieldNumber), x, y);
    }
    if (!HasValue(field, x)) continue;  // NULL is never accumulated
    // The field of x already holds a count, so the two counts are added. Adding 1 here would be
    // wrong for an x that stands for several rows.
    if (kind == kAggregateCount) {
      AddCount(field, x, y);
      continue;
    }
    // The first value that is not NULL starts the accumulator as it is. Starting from 0 instead
    // would give a wrong MIN for positive values and a wrong MAX for negative ones.
    if (!HasValue(field, y)) {
      CopyValue(field, x, y);
      continue;
    }
    const uint8_t* value = x + field.Offset + 1;
    switch (kind) {
      case kAggregateSum:
      case kAggregateRunSum:
      case kAggregateAvg:
        // An average is kept as a plain sum until the group is complete. The values 4, 6 and 11
        // are held as 21 with a hidden count of 3, and FinishAverages turns them into 7.
        if (!AddValue(field, ValueOf(field, y), value)) SignalOverflow(*column);
        break;
      case kAggregateMin:
      case kAggregateMax: {
        const int order = CompareValues(field, value, ValueOf(field, y), Language, Sort);
        // The tests are strict, so among values that compare as equal the one already held stays.
        // For a type that CompareValues does not compare, this keeps the first value that was not
        // NULL.
        if ((kind == kAggregateMin && order < 0) || (kind == kAggregateMax && order > 0)) {
          CopyValue(field, x, y);
        }
        break;
      }
      default:
        break;
    }
  }
}

// Prepares the first record of a group before further rows are folded into it. `previous` is the
// record of the group before, or null for the first group.
void TDataQuery::StartGroupRow(const uint8_t* previous, uint8_t* group) {
  for (const std::unique_ptr<TResultField>& column : ResultColumns) {
    const engine::TFieldDescriptor& field = resultCursor_->GetFieldDef(column->ResultFieldNumber);
    // A COUNT field that is still NULL becomes 0, so a group without a counted value shows 0 and
    // not NULL.
    if (column->AggregateKind == kAggregateCount && !HasValue(field, group)) {
      StoreValue(ValueOf(field, group), int32_t{0});
      group[field.Offset] = 1;
    }
    // A running sum goes on from the previous group's final value.
    if (column->AggregateKind == kAggregateRunSum && previous != nullptr &&
        HasValue(field, previous)) {
      // Suppose the last group ended at 10 and this one holds 2 and then 3: the first record
      // becomes 12 here, and AccumulateRow brings it to 15. A group whose first value is NULL
      // takes over the 10 unchanged, so the total carries on through it.
      if (!HasValue(field, group)) {
        CopyValue(field, previous, group);
      } else if (!AddValue(field, ValueOf(field, group), previous + field.Offset + 1)) {
        SignalOverflow(*column);
      }
    }
  }
}

// Replaces the sums by their averages in place. It must run once per group, after the last row: a
// second run would divide the average again, and a row added later would be added to an average
// instead of a sum.
void TDataQuery::FinishAverages(uint8_t* group) {
  for (const std::unique_ptr<TResultField>& column : ResultColumns) {
    if (column->AggregateKind != kAggregateAvg) continue;
    const engine::TFieldDescriptor& field = resultCursor_->GetFieldDef(column->ResultFieldNumber);
    const engine::TFieldDescriptor& countField =
        resultCursor_->GetFieldDef(column->AvgCountFieldNumber);
    // A NULL count is read as 0, which leads into the branch below and keeps the divisions further
    // down from dividing by zero.
    const int32_t count =
        HasValue(countField, group) ? LoadValue<int32_t>(ValueOf(countField, group)) : 0;
    uint8_t* value = ValueOf(field, group);
    if (count == 0) {
      // No value was averaged: the average is 0.
      std::memset(value, 0, field.DataSize);
      // A BCD zero is built through CurrencyToBCD, so that it carries the column's number of
      // decimals; the cleared bytes are overwritten by it.
      if (field.Type == engine::kTypeBCD) {
        engine::TBcd bcd{};
        engine::CurrencyToBCD(field.DataDecimals, bcd, 0);
        StoreValue(value, bcd);
      }
      group[field.Offset] = 1;
      continue;
    }
    switch (field.Type) {
      case engine::kTypeDate:
      case engine::kTypeTime:
      case engine::kTypeInteger:
        // Integer division drops the fraction toward zero, so a sum of 7 over 2 rows gives 3 and
        // -7 gives -3.
        StoreValue(value, static_cast<int32_t>(LoadValue<int32_t>(value) / count));
        break;
      case engine::kTypeLargeInt:
        StoreValue(value, LoadValue<int64_t>(value) / count);
        break;
      case engine::kTypeBCD: {
        // The division works on the TCurrency integer and cuts the quotient off at that type's
        // precision; the rounding to the column's decimals comes after it.
        const engine::TCurrency average = engine::RoundCurrencyToDecimals(
            field.DataDecimals, engine::BCDToCurrency(LoadValue<engine::TBcd>(value)) / count);
        engine::TBcd bcd{};
        engine::CurrencyToBCD(field.DataDecimals, bcd, average);
        StoreValue(value, bcd);
        break;
      }
      case engine::kTypeFloat:
      case engine::kTypeTimestamp:
        StoreValue(value, LoadValue<double>(value) / count);
        break;
      default:
        break;
    }
  }
}

void TDataQuery::SignalOverflow(const TResultField& column) const {
  SignalSqlError("Numeric overflow in column '" + column.ResultName + "'");
}

// Called back by the grouping sort. With `start` set, y is the first record of a new group and x
// the record of the group before; the first group has none and passes the same pointer twice.
// Without `start`, x is a further row to fold into the group y.
void TDataQuery::AccumulateGroupRecord(bool start, uint8_t* x, uint8_t* y) {
  if (start) {
    StartGroupRow(x == y ? nullptr : x, y);
  } else {
    AccumulateRow(x, y);
  }
}

void TDataQuery::FinishGroupRecord(uint8_t* group) { FinishAverages(group); }

// Tells whether a group stays in the result. Without a HAVING condition every group does;
// otherwise the condition is evaluated on the fields of the group record itself.
bool TDataQuery::FilterGroupRecord(uint8_t* group) {
  return preparedHaving_ == nullptr ||
         engine::EvaluateCondition(*preparedHaving_, {group, resultCursor_, Language, Sort});
}

// Sorting ----------------------------------------------------------------------------------------

void TDataQuery::SortResult(const std::vector<uint16_t>& fieldNumbers,
                            const std::vector<bool>& descending, bool caseInsensitive,
                            TResultSortKind kind, int64_t maxCount) {
  const bool grouping = kind == TResultSortKind::Grouping;
  std::vector<engine::TFieldDescriptor> fields;
  fields.reserve(fieldNumbers.size());
  for (std::size_t i = 0; i < fieldNumbers.size(); ++i) {
    // The descriptor is copied, so setting Descending affects this sort and not the table's own
    // field definition.
    engine::TFieldDescriptor& field =
        fields.emplace_back(resultCursor_->GetFieldDef(fieldNumbers[i]));
    field.Descending = descending[i];
  }
  engine::TSortRequest request;
  request.Fields = fields;
  request.CaseInsensitive = caseInsensitive;
  request.Distinct = kind == TResultSortKind::Distinct;
  request.Host = this;
  request.Grouping = grouping;
  // The finishing step turns sums into averages, so it is requested for grouping alone. The filter
  // is requested only if there is a HAVING condition to evaluate.
  request.HasFinish = grouping;
  request.HasFilter = grouping && preparedHaving_ != nullptr;
  request.MaxCount = maxCount;
  resultCursor_->SortTable(request);
  resultSortedAsTable_ = true;
}

void TDataQuery::SortDistinct(int64_t maxCount) {
  std::vector<uint16_t> numbers;
  for (const std::unique_ptr<TResultField>& column : ResultColumns) {
    // Only the columns' own result fields take part in the comparison. The hidden counts beside
    // averages are left out, so they cannot make two otherwise equal rows differ.
    numbers.push_back(column->ResultFieldNumber);
  }
  SortResult(numbers, std::vector<bool>(numbers.size(), false), false, TResultSortKind::Distinct,
             maxCount);
}

void TDataQuery::GroupAndSort() {
  const bool inUnion = FollowedByUnion || UnionPart;
  // The limit may cut rows this early only if no later step reorders or adds to them. With a limit
  // of 10 and an ORDER BY still to come, stopping after the first 10 groups could lose the row
  // that belongs at the top.
  const int64_t limit = !inUnion && (!OrderBy || orderBySatisfied_) ? RowLimit() : -1;
  if (GroupBy && !AggregatesOnly) {
    std::vector<uint16_t> numbers;
    for (const std::unique_ptr<TGroupByField>& item : GroupByItems) {
      numbers.push_back(item->ColumnNumber);
    }
    SortResult(numbers, std::vector<bool>(numbers.size(), false), false, TResultSortKind::Grouping,
               limit);
  } else if (Distinct) {
    SortDistinct(limit);
  }
}

bool TDataQuery::SortsRowsBeforeWriting() const {
  // A plain ORDER BY over rows that fit in memory sorts them there; a result on disk, or one the
  // grouping, DISTINCT or UNION sorts anyway, is sorted as a table.
  return OrderBy && !orderBySatisfied_ && !GroupBy && !Distinct && !FollowedByUnion && !UnionPart &&
         !ResultHasBlob && resultInMemory_ && Language == 0;
}

// Writes the rows collected in memory in ORDER BY order. It builds one key per row, sorts row
// numbers by those keys and passes on pointers to the images, so the row images themselves are not
// moved.
void TDataQuery::AppendRowsInOrder() {
  const std::size_t size = resultRecord_.size();
  // The images lie back to back in keptRows_, each as long as resultRecord_, which must therefore
  // already have its size here.
  const std::size_t rows = keptRows_.size() / size;
  std::vector<engine::TFieldDescriptor> fields;
  std::size_t keyLength = 0;
  for (const std::unique_ptr<TOrderByField>& item : OrderByItems) {
    engine::TFieldDescriptor& field =
        fields.emplace_back(resultCursor_->GetFieldDef(item->ColumnNumber));
    field.Descending = item->Descending;
    // The extra byte holds the null flag: two fields with key sizes of 4 and 20 make a row key of
    // 26 bytes.
    keyLength += engine::GetFieldKeySize(field) + 1u;
  }
  // The keys the table's sort would build: each field's null flag and sortable bytes, NOCASE
  // strings upper-cased, descending fields inverted; equal keys keep the rows' order.
  orderKeys_.assign(rows * keyLength, 0);
  std::array<uint8_t, 256> value{};
  for (std::size_t row = 0; row < rows; ++row) {
    const uint8_t* image = keptRows_.data() + row * size;
    uint8_t* slot = orderKeys_.data() + row * keyLength;
    for (const engine::TFieldDescriptor& field : fields) {
      const engine::TFieldImage stored = engine::FieldImageOf(field, image);
      // The flag comes before the value bytes, so it decides first: in ascending order the zero
      // flag of a NULL sorts ahead of the values.
      slot[0] = stored.Flag;
      std::memcpy(value.data(), stored.Value, field.DataSize);
      engine::EncodeFieldKey(field, value.data(), slot, NoCase && field.Type == engine::kTypeString,
                             field.Descending, Language, Sort);
      // Zeros again for the next value: a key may read past a shorter value's bytes.
      std::memset(value.data(), 0, field.DataSize);
      slot += engine::GetFieldKeySize(field) + 1u;
    }
  }
  OrderRowsByKeys(orderKeys_.data(), keyLength, rows, orderPrefixes_, rowOrder_, orderSortRoom_);
  const int64_t limit = RowLimit();
  // The limit is applied after the sort, so it keeps the rows that come first in the requested
  // order. A limit of 10 over 4 rows keeps 4, and a negative one keeps them all.
  const std::size_t kept = limit < 0 ? rows : std::min(rows, static_cast<std::size_t>(limit));
  // The collected pointers lead into keptRows_, which must not be resized before AppendRowImages
  // has used them.
  rowImages_.clear();
  for (std::size_t i = 0; i < kept; ++i)
    rowImages_.push_back(keptRows_.data() + rowOrder_[i] * size);
  AppendRowImages();
}

// The last step for a result. The sort is left out if the rows already have their order, but the
// trimming still runs, since in that case no sort here has applied the limit. The cursor is left
// on the first row.
void TDataQuery::SortOrderBy() {
  const int64_t limit = RowLimit();
  if (OrderBy && !orderBySatisfied_ && !rowsWrittenInOrder_) {
    std::vector<uint16_t> numbers;
    std::vector<bool> descending;
    for (const std::unique_ptr<TOrderByField>& item : OrderByItems) {
      numbers.push_back(item->ColumnNumber);
      descending.push_back(item->Descending);
    }
    SortResult(numbers, descending, NoCase, TResultSortKind::Order, limit);
  }
  TrimResult(limit);
  resultCursor_->First();
}

void TDataQuery::TrimResult(int64_t limit) {
  if (limit < 0 || resultCursor_->GetRecordCount() <= limit) return;
  std::vector<uint8_t> record(resultCursor_->GetRecordSize());
  // Record numbers count from 1, so with a limit of 10 the first surplus record is number 11.
  resultCursor_->SetToRecordNumber(static_cast<uint32_t>(limit) + 1);
  // Deletes from that position until the count is down to the limit. The loop also ends when no
  // current record can be read, so a failed read cannot keep it running.
  while (resultCursor_->GetRecordCount() > limit &&
         resultCursor_->GetCurrentRecord(record.data(), false) == 0) {
    resultCursor_->DeleteRecord(record.data(), true);
  }
}

// UNION ------------------------------------------------------------------------------------------

void TDataQuery::AppendUnionRows() {
  // Left to right, as SQL reads a chain: a UNION ALL b UNION c removes a's duplicates too.
  for (TDataQuery* query = this; query->FollowedByUnion && query->NextUnionPart != nullptr;
       query = query->NextUnionPart) {
    TDataQuery& part = *query->NextUnionPart;
    AppendRowsOf(part);
    ExecutionTime += part.ExecutionTime;
    // The sort covers what has been appended so far, not just the last part. In a UNION b UNION
    // ALL c it runs after b, so the duplicates that c brings remain. No limit is passed, because
    // it applies to the finished result and not to a partial one.
    if (!query->UnionAll) SortDistinct(-1);
  }
  resultCursor_->Refresh();
  resultCursor_->First();
}

// Appends the rows of `part` to this result. Columns are paired by position, not by name, so
// `part` needs at least as many columns as this query. It starts by resizing and clearing
// resultRecord_, whose former content is lost.
void TDataQuery::AppendRowsOf(TDataQuery& part) {
  engine::TDataCursor& source = *part.resultCursor_;
  std::vector<uint8_t> sourceRecord(source.GetRecordSize());
  resultRecord_.assign(resultCursor_->GetRecordSize(), 0);
  std::vector<uint8_t> value(256);
  source.First();
  while (source.GetNextRecord(sourceRecord.data()) == 0) {
    resultCursor_->InitRecord(resultRecord_.data());
    for (std::size_t i = 0; i < ResultColumns.size(); ++i) {
      const TResultField& column = *ResultColumns[i];
      const engine::TFieldDescriptor& field =
          source.GetFieldDef(part.ResultColumns[i]->ResultFieldNumber);
      bool isNull = false;
      // This first call passes no buffer and asks only for the null state. A NULL field is then
      // skipped and keeps what InitRecord put into the new record.
      source.GetFieldValue(field.Number, sourceRecord.data(), isNull, nullptr);
      if (isNull) continue;
      if (field.Type == engine::kTypeBlob) {
        uint32_t size = 0;
        source.ReadStoredBlob(field, sourceRecord.data(), [&](uint32_t blobSize) {
          size = blobSize;
          // At least one byte is reserved so that an empty BLOB still has a buffer to point to.
          // The true length is kept in `size`, so the BLOB is written with length 0.
          blobScratch_.resize(std::max<uint32_t>(blobSize, 1));
          return blobScratch_.data();
        });
        WriteResultBlob(column, blobScratch_.data(), size, resultRecord_.data());
        continue;
      }
      source.GetFieldValue(field.Number, sourceRecord.data(), isNull, value.data());
      const engine::TFieldDescriptor& target = resultCursor_->GetFieldDef(column.ResultFieldNumber);
      if (field.Type == target.Type) {
        resultCursor_->SetFieldValue(target.Number, resultRecord_.data(), value.data(), true,
                                     false);
      }
    }
    AppendResultRow(resultRecord_.data());
  }
}

}  // namespace tuvaro::sql
