// Execution of an analysed SELECT: each run drops the previous run's filters and rows, plans the
// conditions onto the source cursors, walks the joined rows and writes one result row per
// qualifying joined row, which grouping, DISTINCT, ORDER BY and the row limit then reduce. The
// query is the evaluation host of its row expressions and the cursor side of its planning.

#include <algorithm>
#include <array>
#include <chrono>
#include <cstring>
#include <exception>
#include <string>
#include <utility>
#include <vector>

#include "engine/base/engine_error.h"
#include "engine/base/field_types.h"
#include "engine/base/little_endian.h"
#include "engine/cursors/filter.h"
#include "engine/expressions/expression_evaluator.h"
#include "engine/expressions/expression_preparation.h"
#include "engine/expressions/expression_tree.h"
#include "engine/expressions/value_conversion.h"
#include "platform/exception_log.h"
#include "sql/data_query.h"
#include "sql/query_statement.h"

namespace tuvaro::sql {
namespace {

// The joined rows read under one taking of the source tables' read locks.
constexpr uint32_t kRowsPerReadLock = 4096;
// The most groups held in memory while a GROUP BY aggregates as it reads; beyond it the groups so
// far go to the result table, whose grouping sort merges them with later ones.
constexpr std::size_t kGroupsInMemory = 16384;
// The most records an index point reads; more matches are left to a filter, which holds them as
// a bitmap rather than as copies (or, for a join, to the target's rows read once).
constexpr uint32_t kIndexPointLimit = 4096;
// The most bytes of a join's target read into memory to serve every outer row.
constexpr std::size_t kJoinTableBytes = 16u << 20;

// Types whose stored bytes, like their index keys, are equal exactly when their values are.
bool IsExactType(uint8_t type) {
  switch (type) {
    case engine::kTypeDate:
    case engine::kTypeSmallInt:
    case engine::kTypeInteger:
    case engine::kTypeTime:
    case engine::kTypeWord:
    case engine::kTypeLargeInt:
      return true;
    default:
      return false;
  }
}

// Replaces each AND and OR of a filter that has a constant operand by what it comes to: the
// other operand, or the constant when it decides the whole (FALSE in an AND, TRUE in an OR). A
// NULL operand counts as FALSE there, as the evaluator has it.
void DropDecidedOperands(engine::TExpTokenPtr& node) {
  if (!engine::IsAndOr(*node)) return;
  DropDecidedOperands(node->Left);
  DropDecidedOperands(node->Right);
  const bool conjunction = node->Code == engine::kOpAnd;
  for (const bool left : {true, false}) {
    engine::TExpTokenPtr& side = left ? node->Left : node->Right;
    if (side->Class != engine::kClassConstant) continue;
    const bool decides = engine::EvaluateCondition(*side, {}) != conjunction;
    engine::TExpTokenPtr kept = std::move(decides ? side : (left ? node->Right : node->Left));
    kept->Parent = node->Parent;
    node = std::move(kept);
    return;
  }
}

// The first equality of a column or an expression and a constant among `condition`'s parts
// joined by AND; nullptr when there is none.
const engine::TExpToken* FirstPointCondition(const engine::TExpToken& condition) {
  if (condition.Class == engine::kClassBinary && condition.Code == engine::kOpAnd) {
    const engine::TExpToken* left = FirstPointCondition(*condition.Left);
    return left != nullptr ? left : FirstPointCondition(*condition.Right);
  }
  const bool equality = condition.Class == engine::kClassBinary &&
                        condition.Code == engine::kOpEqual && condition.Left != nullptr &&
                        condition.Right != nullptr &&
                        condition.Right->Class == engine::kClassConstant;
  return equality ? &condition : nullptr;
}

// The secondary index whose first key field is `fieldNumber`, ascending; -1 when there is none.
int LeadingIndexOf(const engine::TDataCursor& cursor, uint16_t fieldNumber) {
  for (int slot = 1; slot <= cursor.GetIndexCount(); ++slot) {
    const engine::TIndexDescriptor index = cursor.GetIndexDef(static_cast<uint8_t>(slot));
    if (index.FieldCount() >= 1 && index.FieldNumber(0) == fieldNumber && !index.Descending() &&
        !index.FieldDescending(0)) {
      return slot;
    }
  }
  return -1;
}

// An index range on the column of a one-field index (every row in it is tested by the whole
// condition again).
struct TIndexBounds {
  const engine::TExpToken* Column = nullptr;
  uint8_t Slot = 0;
  TSourceTable::TKeyRange Range;
};

// The value of a constant (a bound parameter too) of the column's type; nullptr for NULL, another
// type or an expression.
const uint8_t* BoundValue(const engine::TExpToken* value, uint8_t type) {
  return value != nullptr && value->Class == engine::kClassConstant && !value->IsNull &&
                 value->EngineType == type
             ? value->Value()
             : nullptr;
}

// Gathers from the comparisons and BETWEENs that AND joins in `node` the bounds on the first
// column of `table` that leads an index and whose bytes order as its values (the first bound
// found on each side counts).
void FindIndexBounds(const engine::TDataCursor& cursor, const TSourceTable& table,
                     const engine::TExpToken& node, TIndexBounds& bounds) {
  if (node.Class == engine::kClassBinary && node.Code == engine::kOpAnd) {
    if (node.Left != nullptr) FindIndexBounds(cursor, table, *node.Left, bounds);
    if (node.Right != nullptr) FindIndexBounds(cursor, table, *node.Right, bounds);
    return;
  }
  const engine::TExpToken* column = node.Left.get();
  const engine::TExpToken* low = nullptr;
  const engine::TExpToken* high = nullptr;
  const bool strict = node.Code == engine::kOpGreater || node.Code == engine::kOpLess;
  if (node.Class == engine::kClassPredicate && node.Code == engine::kPredBetween &&
      node.Arguments.size() == 3) {
    column = node.Arguments[0].get();
    low = node.Arguments[1].get();
    high = node.Arguments[2].get();
  } else if (node.Class == engine::kClassBinary) {
    switch (node.Code) {
      case engine::kOpEqual:
        low = high = node.Right.get();
        break;
      case engine::kOpGreater:
      case engine::kOpGreaterEqual:
        low = node.Right.get();
        break;
      case engine::kOpLess:
      case engine::kOpLessEqual:
        high = node.Right.get();
        break;
      default:
        return;
    }
  } else {
    return;
  }
  if (column == nullptr || column->Class != engine::kClassColumn || column->SourceTable != &table ||
      (bounds.Column != nullptr && bounds.Column->FieldNumber != column->FieldNumber)) {
    return;
  }
  const engine::TFieldDescriptor& field = cursor.GetFieldDef(column->FieldNumber);
  if (!IsExactType(field.Type)) return;
  const uint8_t* lowValue = BoundValue(low, field.Type);
  const uint8_t* highValue = BoundValue(high, field.Type);
  if (lowValue == nullptr && highValue == nullptr) return;
  if (bounds.Column == nullptr) {
    const int slot = LeadingIndexOf(cursor, column->FieldNumber);
    if (slot < 0) return;
    bounds.Column = column;
    bounds.Slot = static_cast<uint8_t>(slot);
  }
  TSourceTable::TKeyRange& range = bounds.Range;
  if (range.Low == nullptr && lowValue != nullptr) {
    range.Low = lowValue;
    range.LowStrict = strict && node.Class == engine::kClassBinary;
  }
  if (range.High == nullptr && highValue != nullptr) {
    range.High = highValue;
    range.HighStrict = strict && node.Class == engine::kClassBinary;
  }
}

// A value as a result row stores it: at most 250 bytes, or a 34-byte BCD.
using TValueBuffer = std::array<uint8_t, 256>;

// Whether a stored text field's `size` bytes are those a write of their text stores: a text that
// is not empty, ends within the field and not in a blank, and zeros after it.
bool InStoredTextForm(const uint8_t* bytes, uint16_t size) {
  const std::size_t length = strnlen(reinterpret_cast<const char*>(bytes), size);
  if (length == 0 || length == size || bytes[length - 1] == ' ') return false;
  return std::all_of(bytes + length, bytes + size, [](uint8_t byte) { return byte == 0; });
}

bool ContainsSubSelect(const engine::TExpToken* node) {
  return engine::AnyNode(
      node, [](const engine::TExpToken& token) { return token.Class == engine::kClassSubSelect; });
}

void ClearParameterMarks(engine::TExpToken* node) {
  if (node == nullptr) return;
  node->IsParameter = false;
  ClearParameterMarks(node->Left.get());
  ClearParameterMarks(node->Right.get());
  for (const engine::TExpTokenPtr& argument : node->Arguments) ClearParameterMarks(argument.get());
}

}  // namespace

bool IsTextValue(const engine::TExpToken& value) {
  return value.EngineType == engine::kTypeString ||
         (value.EngineType == engine::kTypeBlob && value.SubType == engine::kSubTypeMemo);
}

engine::TDataCursor* TDataQuery::Execute() {
  const auto start = std::chrono::steady_clock::now();
  switch (Kind) {
    case kStatementSelect:
      ExecuteSelect();
      break;
    case kStatementInsert:
      if (InsertFromSelect) {
        InsertSelect();
      } else {
        InsertValues();
      }
      break;
    case kStatementUpdate:
      UpdateRows();
      break;
    case kStatementDelete:
      DeleteRows();
      break;
    case kStatementCreateTable:
      CreateTable();
      break;
    case kStatementAlterTable:
      AlterTable();
      break;
    case kStatementDropTable:
      DropTable();
      break;
    case kStatementCreateIndex:
      CreateIndex();
      break;
    case kStatementDropIndex:
      DropIndex();
      break;
    case kStatementStartTransaction:
    case kStatementRollback:
    case kStatementCommit:
      ExecuteTransactionStatement();
      break;
    default:
      SignalSqlError(std::string(StatementKindName(Kind)) + " statements cannot be executed");
  }
  ExecutionTime = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  Executed = true;
  return resultCursor_;
}

void TDataQuery::ExecuteSelect() {
  if (LiveResult) {
    DropSourceFilters();
    RefreshSourceCursors();
    ExecuteLive();
    return;
  }
  std::vector<engine::TDataCursor*> locked;
  const auto unlock = [&locked, this] {
    UnlockSourcesForReads();
    for (engine::TDataCursor* cursor : locked) cursor->WriteUnlockTable();
    locked.clear();
  };
  platform::RunOrUndo(
      [&] {
        // WITH LOCKS holds the write locks instead, whose ranges cover the read slots.
        sourcesUnlocked_ = !WithLocks && ReadsKeptPointWithoutLocks();
        if (!WithLocks && !sourcesUnlocked_) LockSourcesForReads();
        DropSourceFilters();
        if (!sourcesUnlocked_) RefreshSourceCursors();
        if (WithLocks) {
          for (const std::unique_ptr<TSourceTable>& table : SourceTables) {
            table->Cursor->WriteLockTable();
            locked.push_back(table->Cursor.get());
          }
        }
        PlanExecution(*this);
        ReadyResultTable();
        PrepareRowTrees();
        resultSortedAsTable_ = false;
        if (AggregatesOnly) {
          SelectAggregateRow();
        } else {
          SelectRows();
        }
        // The rows went in through the result cursor, which follows its own appends: only a
        // sort of the table, which rewrites its files, has it read its view again.
        if (resultSortedAsTable_) resultCursor_->Refresh();
        resultCursor_->First();
      },
      unlock);
  unlock();
  RowsAffected = static_cast<int32_t>(resultCursor_->GetRecordCount());
}

bool TDataQuery::ReadsKeptPointWithoutLocks() {
  // A kept point plan reads a few index entries and records, which the caches usually hold: a
  // read lock would cost the statement two system calls for nothing while no other process has
  // changed the table. The functions' tables are refreshed by the locked way only.
  if (wholeWhereIndexPoint_ == nullptr || !FunctionTables.empty()) return false;
  for (const std::unique_ptr<TSourceTable>& table : SourceTables) {
    if (!table->Cursor->ReadyReadsWithoutLock()) {
      UnlockSourcesForReads();
      return false;
    }
    readyWithoutLock_.push_back(table->Cursor.get());
  }
  return true;
}

void TDataQuery::LockSourcesAfterUnlockedReads() {
  if (!std::exchange(sourcesUnlocked_, false)) return;
  UnlockSourcesForReads();
  LockSourcesForReads();
  RefreshSourceCursors();
}

void TDataQuery::LockSourcesForReads() {
  rowsUnderReadLocks_ = 0;
  for (const std::unique_ptr<TSourceTable>& table : SourceTables) {
    if (table->Cursor->LockTableForReads()) readLocked_.push_back(table->Cursor.get());
  }
}

void TDataQuery::UnlockSourcesForReads() {
  // Each lock goes back even when another one's release fails; the first failure is raised.
  std::exception_ptr failure;
  for (std::vector<engine::TDataCursor*>* cursors : {&readLocked_, &readyWithoutLock_}) {
    for (engine::TDataCursor* cursor : *cursors) {
      try {
        cursor->UnlockTable();
      } catch (...) {
        if (!failure) failure = std::current_exception();
      }
    }
    cursors->clear();
  }
  if (failure) std::rethrow_exception(failure);
}

void TDataQuery::KeepReadLocksShort() {
  if (readLocked_.empty() || ++rowsUnderReadLocks_ < kRowsPerReadLock) return;
  UnlockSourcesForReads();
  LockSourcesForReads();
}

void TDataQuery::DropSourceFilters() {
  // Join filters first: dropping a cursor's filters would leave their handles dangling.
  for (const std::unique_ptr<TSourceTable>& table : SourceTables) {
    for (const std::unique_ptr<TTableJoin>& join : table->Joins) join->DropFilter();
  }
  for (const std::unique_ptr<TSourceTable>& table : SourceTables) {
    // Dropping no filter would still resynchronise the cursor, which the row walk repositions.
    if (table->Cursor->GetFilterCount() != 0) table->Cursor->DropFilter(nullptr);
    table->DropIndexPoint();
    table->AtEnd = false;
  }
  // A live result's IN filter went with its source cursor's filters.
  if (LiveResult) resultFilter_ = nullptr;
}

void TDataQuery::RefreshSourceCursors() {
  // Taking a read lock checked its table for changes already; the row loop starts from the first
  // record, so the current one need not be read again.
  for (const std::unique_ptr<TSourceTable>& table : SourceTables) {
    if (std::find(readLocked_.begin(), readLocked_.end(), table->Cursor.get()) == readLocked_.end())
      table->Cursor->Refresh();
  }
  for (const std::unique_ptr<TSourceTable>& table : FunctionTables) table->Cursor->Refresh();
}

engine::TEvaluationContext TDataQuery::RowContext() { return {nullptr, this, Language, Sort}; }

void TDataQuery::PrepareRowTrees() {
  const engine::TEvaluationContext context = RowContext();
  const auto prepare = [&](const engine::TExpToken* tree) {
    return tree == nullptr ? engine::TExpTokenPtr()
                           : engine::PrepareExpressionTree(*tree, context, {});
  };
  preparedRowCondition_ = prepare(PerRowCondition.get());
  preparedResidual_ = prepare(ResidualCondition.get());
  for (const std::unique_ptr<TSourceTable>& table : SourceTables) table->TreeCondition = nullptr;
  for (const std::unique_ptr<TSourceTable>& table : SourceTables) {
    for (const std::unique_ptr<TTableJoin>& join : table->Joins) {
      join->PreparedTreeCondition = prepare(join->TreeCondition.get());
      if (join->PreparedTreeCondition != nullptr) {
        join->Target().TreeCondition = join->PreparedTreeCondition.get();
      }
    }
  }
  preparedColumns_.clear();
  columnCopies_.clear();
  for (const std::unique_ptr<TResultField>& column : ResultColumns) {
    const engine::TExpToken* tree = nullptr;
    if (column->Computed) {
      tree = column->AggregateKind != kAggregateNone ? column->Expression->GetArgument(0)
                                                     : column->Expression.get();
    }
    preparedColumns_.push_back(prepare(tree));
    columnCopies_.push_back(tree == nullptr ? PlanColumnCopy(*column) : TColumnCopy{});
  }
  preparedHaving_.reset();
  if (HavingCondition != nullptr) {
    preparedHaving_ = engine::PrepareExpressionTree(*HavingCondition,
                                                    {nullptr, resultCursor_, Language, Sort}, {});
  }
}

// Row loops --------------------------------------------------------------------------------------

void TDataQuery::SelectRows() {
  TSourceTable& driving = *FirstSourceTable;
  resultRecord_.assign(resultCursor_->GetRecordSize(), 0);
  progressTotal_ = driving.ViewCount();
  drivingRowsSeen_ = 0;
  lastPercent_ = 0;
  bool abort = false;
  int64_t appended = 0;
  const bool aggregating = AggregatesWhileReading();
  groupRows_.clear();
  groupIndex_.clear();
  shortGroupIndex_.clear();
  if (aggregating) PlanGroupKey();
  rowsWrittenInOrder_ = SortsRowsBeforeWriting();
  const bool keeping = rowsWrittenInOrder_ || KeepsRowsBeforeWriting();
  keptRows_.clear();
  if (driving.FirstJoinedRow(kJoinInner)) {
    do {
      NoteDrivingProgress(abort);
      KeepReadLocksShort();
      if (!RowQualifies()) continue;
      if (LoopLimitReached(appended)) break;
      resultCursor_->InitRecord(resultRecord_.data());
      FillResultRow(resultRecord_.data());
      if (aggregating) {
        AddToGroups(resultRecord_.data());
      } else if (keeping) {
        keptRows_.insert(keptRows_.end(), resultRecord_.begin(), resultRecord_.end());
      } else {
        AppendResultRow(resultRecord_.data());
      }
      ++appended;
    } while (!abort && driving.NextJoinedRow());
  }
  AppendGroups();
  if (rowsWrittenInOrder_) {
    AppendRowsInOrder();
  } else if (keeping) {
    AppendRowsOf(keptRows_);
  }
  UnlockSourcesForReads();
  GroupAndSort();
  if (!FollowedByUnion && !UnionPart) SortOrderBy();
  FinishProgress();
}

void TDataQuery::SelectAggregateRow() {
  TSourceTable& driving = *FirstSourceTable;
  const uint16_t recordSize = resultCursor_->GetRecordSize();
  resultRecord_.assign(recordSize, 0);
  groupRecord_.assign(recordSize, 0);
  lastPercent_ = 0;
  rowsWrittenInOrder_ = false;
  resultCursor_->InitRecord(groupRecord_.data());
  if (CountStarOnly && !ResidualConditionPresent) {
    // Every condition of a lone COUNT(*) is a filter of its table: the count is the view's.
    const auto count = static_cast<int32_t>(driving.Cursor->GetRecordCount());
    resultCursor_->SetFieldValue(ResultColumns.front()->ResultFieldNumber, groupRecord_.data(),
                                 reinterpret_cast<const uint8_t*>(&count), true, false);
  } else {
    progressTotal_ = driving.ViewCount();
    drivingRowsSeen_ = 0;
    bool abort = false;
    bool first = true;
    if (driving.FirstJoinedRow(kJoinInner)) {
      do {
        NoteDrivingProgress(abort);
        KeepReadLocksShort();
        if (!RowQualifies()) continue;
        uint8_t* row = first ? groupRecord_.data() : resultRecord_.data();
        resultCursor_->InitRecord(row);
        FillResultRow(row);
        if (!first) AccumulateRow(row, groupRecord_.data());
        first = false;
      } while (!abort && driving.NextJoinedRow());
    }
    // Also without any row: COUNT is then 0, the other aggregates NULL, and a column that refers
    // to no table has its value.
    if (first) FillColumnsOfNoTable(groupRecord_.data());
    StartGroupRow(nullptr, groupRecord_.data());
    FinishAverages(groupRecord_.data());
  }
  UnlockSourcesForReads();
  AppendResultRow(groupRecord_.data());
  SortOrderBy();
  FinishProgress();
}

bool TDataQuery::AggregatesWhileReading() const {
  if (!GroupBy || AggregatesOnly || ResultHasBlob) return false;
  const auto grouped = [this](uint16_t number) {
    return std::any_of(GroupByItems.begin(), GroupByItems.end(),
                       [number](const auto& item) { return item->ColumnNumber == number; });
  };
  // Rows whose grouping bytes are equal share a group in memory; the grouping sort then merges
  // the groups whose values compare equal with other bytes (texts under a language, 0 and -0),
  // keeping the value of the group read first, as it keeps that of the first row.
  return std::all_of(ResultColumns.begin(), ResultColumns.end(), [&grouped](const auto& column) {
    return column->AggregateKind != kAggregateNone || grouped(column->ResultFieldNumber);
  });
}

void TDataQuery::PlanGroupKey() {
  groupKeyParts_.clear();
  groupKeyBytes_ = 0;
  for (const std::unique_ptr<TGroupByField>& item : GroupByItems) {
    const engine::TFieldDescriptor& field = resultCursor_->GetFieldDef(item->ColumnNumber);
    const auto bytes = static_cast<uint16_t>(field.DataSize + 1u);
    groupKeyParts_.push_back({field.Offset, bytes});
    groupKeyBytes_ += bytes;
  }
}

void TDataQuery::AddToGroups(const uint8_t* row) {
  const std::size_t size = resultRecord_.size();
  std::size_t group = 0;
  bool added = false;
  // Grouping bytes that fit in a number (a whole-number column or two) key the groups as one,
  // without a text made and hashed per row.
  if (groupKeyBytes_ <= sizeof(uint64_t)) {
    uint64_t key = 0;
    auto* into = reinterpret_cast<uint8_t*>(&key);
    for (const TGroupKeyPart& part : groupKeyParts_) {
      std::memcpy(into, row + part.Offset, part.Size);
      into += part.Size;
    }
    const auto [place, isNew] = shortGroupIndex_.try_emplace(key, shortGroupIndex_.size());
    group = place->second;
    added = isNew;
  } else {
    groupKey_.clear();
    for (const TGroupKeyPart& part : groupKeyParts_) {
      groupKey_.append(reinterpret_cast<const char*>(row) + part.Offset, part.Size);
    }
    const auto [place, isNew] = groupIndex_.try_emplace(groupKey_, groupIndex_.size());
    group = place->second;
    added = isNew;
  }
  if (added) {
    groupRows_.insert(groupRows_.end(), row, row + size);
  } else {
    AccumulateRow(row, groupRows_.data() + group * size);
  }
  if (groupIndex_.size() + shortGroupIndex_.size() >= kGroupsInMemory) AppendGroups();
}

void TDataQuery::AppendGroups() {
  AppendRowsOf(groupRows_);
  groupRows_.clear();
  groupIndex_.clear();
  shortGroupIndex_.clear();
}

bool TDataQuery::RowQualifies() {
  const engine::TEvaluationContext context = RowContext();
  if (preparedRowCondition_ != nullptr &&
      !engine::EvaluateCondition(*preparedRowCondition_, context)) {
    return false;
  }
  return preparedResidual_ == nullptr || engine::EvaluateCondition(*preparedResidual_, context);
}

int64_t TDataQuery::RowLimit() const {
  int64_t limit = Top;
  if (MaximumRows >= 0 && (limit < 0 || MaximumRows < limit)) limit = MaximumRows;
  return limit;
}

bool TDataQuery::LoopLimitReached(int64_t appended) const {
  // Grouping, DISTINCT, ORDER BY and UNION need every row; their sorts keep the limit.
  if (GroupBy || Distinct || OrderBy || FollowedByUnion || UnionPart) return false;
  const int64_t limit = RowLimit();
  return limit >= 0 && appended >= limit;
}

// Progress ---------------------------------------------------------------------------------------

void TDataQuery::ReportProgress(int percent, bool& abort) {
  statement_.ReportProgress(percent, abort);
}

void TDataQuery::NoteDrivingProgress(bool& abort) {
  const uint32_t seen = FirstSourceTable->RowsRead;
  if (seen == drivingRowsSeen_) return;
  drivingRowsSeen_ = seen;
  NoteProgress(seen, abort);
}

void TDataQuery::NoteProgress(uint32_t done, bool& abort) {
  if (progressTotal_ == 0) return;
  const int percent =
      static_cast<int>(std::min<uint64_t>(uint64_t{done} * 100 / progressTotal_, 100));
  if (percent >= lastPercent_ + GetProgressStep()) {
    lastPercent_ = percent;
    // The caller's handler may change the source tables: it runs without the read locks, and the
    // change check after it finds what it did.
    const bool relock =
        (!readLocked_.empty() || !readyWithoutLock_.empty()) && statement_.HasProgressCallback();
    if (relock) UnlockSourcesForReads();
    ReportProgress(percent, abort);
    if (relock) LockSourcesForReads();
  }
}

void TDataQuery::FinishProgress() {
  if (lastPercent_ == 100) return;
  lastPercent_ = 100;
  bool abort = false;
  ReportProgress(100, abort);
}

// Filling result rows ----------------------------------------------------------------------------

void TDataQuery::FillResultRow(uint8_t* record) {
  for (std::size_t i = 0; i < ResultColumns.size(); ++i) {
    const TResultField& column = *ResultColumns[i];
    if (preparedColumns_[i] != nullptr) {
      FillComputedColumn(column, *preparedColumns_[i], record);
    } else if (columnCopies_[i].Direct && CopyPlainColumn(column, columnCopies_[i], record)) {
    } else {
      FillPlainColumn(column, record);
    }
    if (column.AggregateKind == kAggregateAvg) {
      // The hidden companion counts the values the average is taken over.
      bool isNull = false;
      resultCursor_->GetFieldValue(column.ResultFieldNumber, record, isNull, nullptr);
      const int32_t count = isNull ? 0 : 1;
      resultCursor_->SetFieldValue(column.AvgCountFieldNumber, record,
                                   reinterpret_cast<const uint8_t*>(&count), true, false);
    }
  }
}

void TDataQuery::FillColumnsOfNoTable(uint8_t* record) {
  for (std::size_t i = 0; i < ResultColumns.size(); ++i) {
    const TResultField& column = *ResultColumns[i];
    if (preparedColumns_[i] != nullptr && column.AggregateKind == kAggregateNone &&
        !engine::ContainsColumnReference(column.Expression.get())) {
      FillComputedColumn(column, *preparedColumns_[i], record);
    }
  }
}

TDataQuery::TColumnCopy TDataQuery::PlanColumnCopy(const TResultField& column) const {
  if (resultCursor_ == nullptr || column.CountStar || column.AggregateKind == kAggregateCount ||
      column.SourceTable == nullptr || !column.SourceTable->IsOpen() ||
      resultCursor_->HasCalculatedFields()) {
    return {};
  }
  const engine::TFieldDescriptor& from =
      column.SourceTable->Cursor->GetFieldDef(column.SourceFieldNumber);
  const engine::TFieldDescriptor& to = resultCursor_->GetFieldDef(column.ResultFieldNumber);
  if (from.Type == engine::kTypeString && to.Type == engine::kTypeString &&
      from.DataSize == to.DataSize && to.CharCase == 0 && !to.Calculated) {
    return {.Direct = true,
            .From = from.Offset,
            .To = to.Offset,
            .Size = to.DataSize,
            .FromSize = from.DataSize,
            .Text = true};
  }
  // Texts are cut and padded and booleans made 0 or 1 on their way in; an auto-increment value
  // lives in the record's ID. Every other type is stored as its bytes, the same in both records.
  const bool asStored = from.Type != engine::kTypeString && from.Type != engine::kTypeBlob &&
                        from.Type != engine::kTypeBoolean && !from.IsAutoInc() && !to.IsAutoInc() &&
                        !to.Calculated;
  if (!asStored) return {};
  if (from.Type == to.Type && from.DataSize == to.DataSize) {
    return {true,        from.Offset,   to.Offset,
            to.DataSize, from.DataSize, from.Type != engine::kTypeWord};
  }
  // The accumulator forms of sums: a small integer or a word as 32 bits, an integer as 64.
  const bool widens = (to.Type == engine::kTypeInteger &&
                       (from.Type == engine::kTypeSmallInt || from.Type == engine::kTypeWord)) ||
                      (to.Type == engine::kTypeLargeInt && from.Type == engine::kTypeInteger);
  if (!widens || from.DataSize >= to.DataSize) return {};
  return {true, from.Offset, to.Offset, to.DataSize, from.DataSize, from.Type != engine::kTypeWord};
}

bool TDataQuery::CopyPlainColumn(const TResultField& column, const TColumnCopy& copy,
                                 uint8_t* record) {
  const TSourceTable& table = *column.SourceTable;
  if (table.AtEnd) return true;  // an outer join's NULL row: the initialised column stays NULL
  const uint8_t* stored = table.RecordBuffer.data() + copy.From;
  if (stored[0] == 0) return true;
  if (copy.Text && !InStoredTextForm(stored + 1, copy.Size)) return false;
  record[copy.To] = 1;
  uint8_t* target = record + copy.To + 1;
  if (copy.FromSize == copy.Size) {
    std::memcpy(target, stored + 1, copy.Size);
    return true;
  }
  const int64_t value = copy.FromSize == 2
                            ? (copy.Signed ? int64_t{engine::LoadUnaligned<int16_t>(stored + 1)}
                                           : int64_t{engine::LoadUnaligned<uint16_t>(stored + 1)})
                            : int64_t{engine::LoadUnaligned<int32_t>(stored + 1)};
  if (copy.Size == 4) {
    engine::StoreUnaligned(target, static_cast<int32_t>(value));
  } else {
    engine::StoreUnaligned(target, value);
  }
  return true;
}

void TDataQuery::FillPlainColumn(const TResultField& column, uint8_t* record) {
  if (column.CountStar) {
    const int32_t one = 1;
    resultCursor_->SetFieldValue(column.ResultFieldNumber, record,
                                 reinterpret_cast<const uint8_t*>(&one), true, false);
    return;
  }
  TSourceTable& table = *column.SourceTable;
  if (table.AtEnd) return;  // an outer join's NULL row: the initialised column stays NULL
  engine::TDataCursor& cursor = *table.Cursor;
  const engine::TFieldDescriptor& field = cursor.GetFieldDef(column.SourceFieldNumber);
  bool isNull = false;
  TValueBuffer value{};
  cursor.GetFieldValue(column.SourceFieldNumber, table.RecordBuffer.data(), isNull,
                       field.Type == engine::kTypeBlob ? nullptr : value.data());
  if (isNull) return;
  if (field.Type == engine::kTypeBlob && column.AggregateKind == kAggregateNone) {
    uint32_t size = 0;
    cursor.ReadStoredBlob(field, table.RecordBuffer.data(), [&](uint32_t blobSize) {
      size = blobSize;
      blobScratch_.resize(std::max<uint32_t>(blobSize, 1));
      return blobScratch_.data();
    });
    WriteResultBlob(column, blobScratch_.data(), size, record);
    return;
  }
  StoreColumnValue(column, field.Type, field.DataSize, field.DataDecimals, value.data(), record);
}

void TDataQuery::FillComputedColumn(const TResultField& column, const engine::TExpToken& tree,
                                    uint8_t* record) {
  const engine::TExpTokenPtr value = engine::EvaluateExpression(tree, RowContext());
  if (value->IsNull) return;
  if (column.ResultType == engine::kTypeBlob && column.AggregateKind == kAggregateNone) {
    uint32_t size = value->ValueSize();
    // Texts are stored without their terminating zero.
    if (IsTextValue(*value) && size > 0 && value->Value()[size - 1] == 0) --size;
    WriteResultBlob(column, value->Value(), size, record);
    return;
  }
  TValueBuffer buffer{};
  const uint32_t size = std::min<uint32_t>(value->ValueSize(), engine::kConvertBufferSize);
  std::memcpy(buffer.data(), value->Value(), size);
  StoreColumnValue(column, value->EngineType, static_cast<uint8_t>(size), value->Decimals,
                   buffer.data(), record);
}

void TDataQuery::StoreColumnValue(const TResultField& column, uint8_t type, uint8_t size,
                                  uint8_t decimals, const uint8_t* value, uint8_t* record) {
  const uint16_t number = column.ResultFieldNumber;
  if (column.AggregateKind == kAggregateCount) {
    const int32_t one = 1;
    resultCursor_->SetFieldValue(number, record, reinterpret_cast<const uint8_t*>(&one), true,
                                 false);
    return;
  }
  const engine::TFieldDescriptor& field = resultCursor_->GetFieldDef(number);
  if (type == field.Type) {
    resultCursor_->SetFieldValue(number, record, value, true, false);
    return;
  }
  TValueBuffer converted{};
  std::memcpy(converted.data(), value, std::min<std::size_t>(size, converted.size()));
  if (!engine::ConvertFieldValue(type, size, decimals, converted.data(), field.DataDecimals,
                                 field.DataSize, field.Type)) {
    return;  // no conversion: NULL
  }
  resultCursor_->SetFieldValue(number, record, converted.data(), true, false);
}

void TDataQuery::WriteResultBlob(const TResultField& column, const uint8_t* data, uint32_t size,
                                 uint8_t* record) {
  const uint16_t number = column.ResultFieldNumber;
  uint32_t openSize = 0;
  resultCursor_->CheckError(
      resultCursor_->OpenBlob(number, record, engine::kBlobOpenReadWrite, false, false, openSize));
  resultCursor_->CheckError(resultCursor_->TruncateBlob(number, record, 0, false));
  if (size > 0)
    resultCursor_->CheckError(resultCursor_->PutBlob(number, record, 0, data, size, false));
}

void TDataQuery::AppendResultRow(uint8_t* record) {
  resultCursor_->AppendRecord(record, false);
  if (ResultHasBlob) resultCursor_->FreeAllBlobs(true);
}

bool TDataQuery::KeepsRowsBeforeWriting() const {
  // The in-memory result is bounded in bytes, so are its kept rows; the table takes them under
  // one write lock and one commit instead of one each.
  return resultInMemory_ && !ResultHasBlob;
}

void TDataQuery::AppendRowsOf(std::vector<uint8_t>& rows) {
  const std::size_t size = resultRecord_.size();
  rowImages_.clear();
  for (std::size_t start = 0; start < rows.size(); start += size) {
    rowImages_.push_back(rows.data() + start);
  }
  AppendRowImages();
}

void TDataQuery::AppendRowImages() {
  if (!rowImages_.empty()) resultCursor_->AppendRecords(rowImages_);
}

// Evaluation host --------------------------------------------------------------------------------

void TDataQuery::GetColumnValue(const void* record, const engine::TExpToken& column,
                                engine::TExpToken& value) {
  TSourceTable* table = column.SourceTable;
  const auto* filtered = static_cast<const TFilteredRecord*>(record);
  if (filtered != nullptr && filtered->Table == table) {
    table->Cursor->GetColumnValue(filtered->Image, column, value);
    value.SourceTable = table;
    return;
  }
  if (table == nullptr || table->AtEnd || !table->IsOpen()) {
    value.IsNull = true;
    return;
  }
  table->Cursor->GetColumnValue(table->RecordBuffer.data(), column, value);
  value.SourceTable = table;
}

bool TDataQuery::TextSearch(const engine::TExpToken& columnValue, std::string_view search,
                            std::string_view text) {
  TSourceTable* table = columnValue.SourceTable;
  return table != nullptr && table->IsOpen() && table->Cursor->TextSearch(search, text);
}

uint32_t TDataQuery::TextOccurs(const engine::TExpToken& columnValue, std::string_view search,
                                std::string_view text) {
  TSourceTable* table = columnValue.SourceTable;
  return table != nullptr && table->IsOpen() ? table->Cursor->TextOccurs(search, text) : 0;
}

uint32_t TDataQuery::LastAutoIncValue(const engine::TExpToken& function) {
  TSourceTable* table = function.SourceTable;
  return table != nullptr && table->IsOpen() ? table->Cursor->GetLastAutoIncValue() : 0;
}

bool TDataQuery::SubSelectHasMatch(const engine::TExpToken& condition) {
  TDataQuery* subQuery = condition.Right != nullptr ? condition.Right->SubQuery : nullptr;
  if (subQuery == nullptr || subQuery->resultCursor_ == nullptr) return false;
  subQuery->SetResultFilter(condition);
  return subQuery->ResultRecordCount() > 0;
}

void TDataQuery::SetResultFilter(const engine::TExpToken& condition) {
  engine::TDataCursor& cursor = *resultCursor_;
  engine::TExpTokenPtr prepared =
      engine::PrepareExpressionTree(condition, {nullptr, &cursor, Language, Sort}, {});
  if (resultFilter_ != nullptr) {
    cursor.UpdateFilter(resultFilter_, std::move(prepared));
    return;
  }
  // Behind the WHERE filters of a live result: only the rows they show are compared.
  engine::TFilterOptions options;
  options.AfterOthers = true;
  resultFilter_ = cursor.AddFilter("", std::move(prepared), nullptr, options);
  cursor.ActivateFilter(resultFilter_);
}

uint32_t TDataQuery::ResultRecordCount() const { return resultCursor_->GetRecordCount(); }

// Filter host ------------------------------------------------------------------------------------

engine::TExpTokenPtr TDataQuery::PrepareCursorFilter(const engine::TExpToken& condition,
                                                     engine::TDataCursor& cursor) const {
  engine::TExpTokenPtr prepared =
      engine::PrepareExpressionTree(condition, {nullptr, &cursor, Language, Sort}, {});
  // The filter lives for one execution, whose parameter values are bound: they are constants
  // an index may answer.
  ClearParameterMarks(prepared.get());
  return prepared;
}

bool TDataQuery::CanOptimize(TSourceTable& table, const engine::TExpToken& condition) {
  // The engine judges the condition as the filter would see it, counting the index entries it
  // would read and refusing an index answer that matches most of the table.
  engine::TDataCursor& cursor = *table.Cursor;
  return cursor.OptimizeFilter(*PrepareCursorFilter(condition, cursor), true, true) !=
         engine::kLevelNone;
}

uint32_t TDataQuery::FilteredRecordCount(TSourceTable& table) {
  return table.Cursor->GetRecordCount();
}

void TDataQuery::InstallFilter(TSourceTable& table, TPlannedFilter filter) {
  engine::TDataCursor& cursor = *table.Cursor;
  engine::TFilterOptions options;
  options.AfterOthers = filter.AfterOthers;
  engine::TFilter* handle = nullptr;
  if (NeedsQueryToEvaluate(*filter.Condition)) {
    handle = cursor.AddFilter(
        "", nullptr,
        RecordFilter(table, std::make_shared<engine::TExpTokenPtr>(engine::PrepareExpressionTree(
                                *filter.Condition, RowContext(), {}))),
        options);
  } else {
    handle = cursor.AddFilter("", PrepareCursorFilter(*filter.Condition, cursor), nullptr, options);
  }
  cursor.ActivateFilter(handle);
}

bool TDataQuery::NeedsQueryToEvaluate(const engine::TExpToken& condition) {
  return ContainsSubSelect(&condition);
}

engine::TFilterCallback TDataQuery::RecordFilter(TSourceTable& table,
                                                 std::shared_ptr<const engine::TExpTokenPtr> tree) {
  return [this, &table, tree = std::move(tree)](engine::TDataCursor&, const uint8_t* record,
                                                uint32_t) {
    const TFilteredRecord filtered{&table, record};
    return engine::EvaluateCondition(**tree, {&filtered, this, Language, Sort});
  };
}

bool TDataQuery::RecordPasses(const TSourceTable& table, const uint8_t* image,
                              const engine::TExpToken& condition) {
  const TFilteredRecord filtered{&table, image};
  return engine::EvaluateCondition(condition, {&filtered, this, Language, Sort});
}

bool TDataQuery::TakeIndexPoint(TSourceTable& table, const engine::TExpToken& condition) {
  engine::TDataCursor& cursor = *table.Cursor;
  // The rows go out in physical order, the order a record-order scan gives. An encrypted table
  // is left to its filter: the index point's own cursor would need the password again.
  if (!cursor.InRecordOrder() || cursor.IsEncrypted()) return false;
  const engine::TExpToken* column = condition.Left.get();
  if (condition.Class != engine::kClassBinary || condition.Code != engine::kOpEqual ||
      column == nullptr || column->Class != engine::kClassColumn || column->SourceTable != &table ||
      condition.Right == nullptr) {
    // Comparisons and BETWEEN of one indexed column, joined by AND: the few rows between their
    // bounds come from an index range, not from a filter whose bitmaps span the whole table.
    TIndexBounds bounds;
    FindIndexBounds(cursor, table, condition, bounds);
    return bounds.Column != nullptr && table.TakeIndexRange(bounds.Slot, bounds.Column->FieldNumber,
                                                            bounds.Range, kIndexPointLimit);
  }
  const engine::TFieldDescriptor& field = cursor.GetFieldDef(column->FieldNumber);
  if (!IsExactType(field.Type)) return false;
  const int slot = LeadingIndexOf(cursor, column->FieldNumber);
  if (slot < 0) return false;
  // A constant or a bound parameter is the value as it stands; an expression is computed.
  const engine::TExpToken* value = condition.Right.get();
  engine::TExpTokenPtr prepared;
  if (value->Class != engine::kClassConstant) {
    prepared = PrepareCursorFilter(condition, cursor);
    value = prepared->Right.get();
  }
  if (value == nullptr || value->Class != engine::kClassConstant || value->IsNull ||
      value->EngineType != field.Type) {
    return false;
  }
  indexPointExact_ = table.TakeIndexPoint(static_cast<uint8_t>(slot), column->FieldNumber,
                                          value->Value(), kIndexPointLimit);
  return indexPointExact_;
}

void TDataQuery::ShowJoinedRows(TTableJoin& join) {
  if (!join.IndexPointRefused) {
    if (TakeJoinPoint(join)) return;
    join.IndexPointRefused = true;
    join.Target().DropIndexPoint();
  }
  InstallJoinFilter(join);
}

bool TDataQuery::TakeJoinPoint(TTableJoin& join) {
  // A lookup in the target's index per outer row instead of a filter rebuilt over the whole
  // target: it serves the usual equi-join on an indexed key. Only a SELECT reads its targets this
  // way (changes position their cursors), and only a target without WHERE filters, which the
  // index's rows would pass by.
  TSourceTable& target = join.Target();
  if (Kind != kStatementSelect || join.FilterHandle != nullptr ||
      target.Cursor->GetFilterCount() != 0) {
    return false;
  }
  const engine::TEvaluationContext context = RowContext();
  const TConstantFolder fold = [&context](const engine::TExpToken& model,
                                          const engine::TExpToken& expression) {
    return engine::FoldConstantOperand(model, expression, context);
  };
  TPlannedFilter filter = join.BuildFilter(fold);
  // The parts that read only the rows before the target are constants now: an equi-join beside
  // such a part in an OR is a lookup where the part is false and the whole target where true.
  DropDecidedOperands(filter.Condition);
  const engine::TExpToken& whole = *filter.Condition;
  target.SetPointCondition(nullptr);
  if (whole.Class == engine::kClassConstant) {
    if (engine::EvaluateCondition(whole, context)) {
      target.ShowWholeTable();
    } else {
      target.ShowNoRows();
    }
    return true;
  }
  // Of several conditions joined by AND, the first equality finds the rows, which the whole
  // then tests.
  const engine::TExpToken* point = FirstPointCondition(whole);
  if (point == nullptr) return false;
  const engine::TExpToken& condition = *point;
  const engine::TExpToken* key = condition.Left.get();
  const engine::TExpToken* value = condition.Right.get();
  const bool keyIsColumn = key->Class == engine::kClassColumn;
  if (keyIsColumn && key->SourceTable != &target) return false;
  // The target's index finds the few rows of a key; without one (or for a key of many rows) the
  // whole target, read once and ordered by the joined field, serves every outer row.
  if (keyIsColumn && TakeIndexPoint(target, condition)) return KeepPointCondition(target, whole);
  engine::TDataCursor& cursor = *target.Cursor;
  const uint8_t keyType = keyIsColumn ? cursor.GetFieldDef(key->FieldNumber).Type : key->EngineType;
  if (!cursor.InRecordOrder() || !IsExactType(keyType) ||
      (!value->IsNull && value->EngineType != keyType)) {
    return false;
  }
  if (!target.JoinTableKeyedBy(*key)) {
    if (target.JoinTableRead() || !ReadJoinTable(target, *key, keyType)) return false;
  }
  target.TakeJoinTablePoint(value->IsNull ? nullptr : value->Value());
  return KeepPointCondition(target, whole);
}

bool TDataQuery::KeepPointCondition(TSourceTable& target, const engine::TExpToken& whole) {
  if (whole.Class != engine::kClassBinary || whole.Code != engine::kOpEqual) {
    target.SetPointCondition(engine::PrepareExpressionTree(whole, RowContext(), {}));
  }
  return true;
}

bool TDataQuery::ReadJoinTable(TSourceTable& target, const engine::TExpToken& key,
                               uint8_t keyType) {
  engine::TDataCursor& cursor = *target.Cursor;
  const uint8_t keySize = engine::FieldDataSize(keyType, 0);
  if (key.Class == engine::kClassColumn) {
    std::vector<uint8_t> value(cursor.GetFieldDef(key.FieldNumber).DataSize + 1u);
    return target.ReadJoinTable(
        key,
        [&](const uint8_t* image) -> const uint8_t* {
          bool isNull = false;
          cursor.GetFieldValue(key.FieldNumber, image, isNull, value.data());
          return isNull ? nullptr : value.data();
        },
        keySize, kJoinTableBytes);
  }
  // An expression over the target (b.k + 0): its value for each row is the row's key.
  if (ContainsSubSelect(&key)) return false;
  const engine::TExpTokenPtr prepared = engine::PrepareExpressionTree(key, RowContext(), {});
  std::array<uint8_t, 8> bytes{};
  bool typed = true;
  const bool read = target.ReadJoinTable(
      key,
      [&](const uint8_t* image) -> const uint8_t* {
        const TFilteredRecord filtered{&target, image};
        const engine::TExpTokenPtr result =
            engine::EvaluateExpression(*prepared, {&filtered, this, Language, Sort});
        if (result->IsNull) return nullptr;
        typed = typed && result->EngineType == keyType && result->ValueSize() >= keySize;
        std::memcpy(bytes.data(), result->Value(), std::min<std::size_t>(keySize, bytes.size()));
        return bytes.data();
      },
      keySize, kJoinTableBytes);
  if (read && !typed) target.DropIndexPoint();
  return read && typed;
}

void TDataQuery::InstallJoinFilter(TTableJoin& join) {
  const engine::TEvaluationContext context = RowContext();
  const TConstantFolder fold = [&context](const engine::TExpToken& model,
                                          const engine::TExpToken& expression) {
    return engine::FoldConstantOperand(model, expression, context);
  };
  TPlannedFilter filter = join.BuildFilter(fold);
  engine::TDataCursor& cursor = *join.Target().Cursor;
  if (!NeedsQueryToEvaluate(*filter.Condition)) {
    join.InstallFilter(PrepareCursorFilter(*filter.Condition, cursor));
    return;
  }
  engine::TExpTokenPtr prepared = engine::PrepareExpressionTree(*filter.Condition, context, {});
  if (join.RecordCondition != nullptr) {
    *join.RecordCondition = std::move(prepared);
    join.ReevaluateFilter();
    return;
  }
  join.RecordCondition = std::make_shared<engine::TExpTokenPtr>(std::move(prepared));
  join.InstallFilter(RecordFilter(join.Target(), join.RecordCondition));
}

}  // namespace tuvaro::sql
