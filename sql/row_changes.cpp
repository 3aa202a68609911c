// Execution of INSERT, UPDATE and DELETE. The statements that may change many rows run in a
// transaction frame: their own transaction when none is active, committed every interval of rows,
// rolled back on an error (what the interval commits wrote stays) and committed when the user
// aborts. UPDATE and DELETE first collect the target rows the joined rows qualify, then change
// each of them once: changing rows while the walk reads them would revisit a row whose key moves
// ahead, or step over the row after one that leaves a filter.

#include <algorithm>
#include <array>
#include <cstring>
#include <string>
#include <unordered_map>
#include <utility>

#include "engine/base/engine_error.h"
#include "engine/base/field_types.h"
#include "engine/expressions/expression_evaluator.h"
#include "engine/expressions/expression_preparation.h"
#include "engine/expressions/value_conversion.h"
#include "engine/tables/data_directory.h"
#include "platform/exception_log.h"
#include "sql/data_query.h"
#include "sql/query_statement.h"

namespace tuvaro::sql {
namespace {

// The session's two size settings that give the default commit interval.
constexpr int32_t kCommitSizeSetting = 16384;
constexpr int32_t kMaxDefaultCommitInterval = 8192;

// Min(2 x 16384 div record size, 8192), and at least 1: records above 32768 bytes would give 0.
int32_t DefaultCommitInterval(uint16_t recordSize) {
  const int32_t byBytes = 2 * kCommitSizeSetting / std::max<int32_t>(recordSize, 1);
  return std::clamp(byBytes, 1, kMaxDefaultCommitInterval);
}

// A value as the type-mismatch message shows it: its text, or its own text when it has none.
std::string ValueText(const engine::TExpToken& value) {
  std::array<uint8_t, 256> buffer{};
  const auto size =
      static_cast<uint8_t>(std::min<std::size_t>(value.ValueSize(), engine::kConvertBufferSize));
  std::memcpy(buffer.data(), value.Value(), size);
  if (value.EngineType == engine::kTypeString ||
      engine::ConvertFieldValue(value.EngineType, size, value.Decimals, buffer.data(), 0,
                                engine::kConvertBufferSize - 1, engine::kTypeString)) {
    return reinterpret_cast<const char*>(buffer.data());
  }
  return value.Text;
}

// Reads the collected row at `position` into `record`; false when another user deleted it
// meanwhile. The cursor shows its table in record order, where a bookmark is the position.
bool MoveToCollectedRow(engine::TDataCursor& cursor, uint32_t position, uint8_t* record) {
  return cursor.SetToBookmark(reinterpret_cast<const uint8_t*>(&position), false, false) &&
         cursor.GetCurrentRecord(record, false) == 0;
}

}  // namespace

TSourceTable& TDataQuery::TargetSourceTable() const {
  for (const std::unique_ptr<TSourceTable>& table : SourceTables) {
    if (table->Position == 1) return *table;
  }
  return *SourceTables.front();
}

// Storing values ----------------------------------------------------------------------------------

void TDataQuery::StoreTargetValue(engine::TDataCursor& cursor, const TUpdateField& target,
                                  const engine::TExpToken& value, uint8_t* record) {
  const uint16_t number = target.FieldNumber;
  if (value.IsNull) {
    cursor.SetFieldValue(number, record, nullptr, false, false);
    return;
  }
  if (target.Type == engine::kTypeBlob) {
    uint32_t size = static_cast<uint32_t>(value.ValueSize());
    if (IsTextValue(value) && size > 0 && value.Value()[size - 1] == 0) --size;
    uint32_t openSize = 0;
    cursor.CheckError(
        cursor.OpenBlob(number, record, engine::kBlobOpenReadWrite, false, false, openSize));
    if (Kind == kStatementUpdate) cursor.CheckError(cursor.TruncateBlob(number, record, 0, false));
    if (size > 0) cursor.CheckError(cursor.PutBlob(number, record, 0, value.Value(), size, false));
    return;
  }
  std::array<uint8_t, 256> buffer{};
  const auto size =
      static_cast<uint8_t>(std::min<std::size_t>(value.ValueSize(), engine::kConvertBufferSize));
  std::memcpy(buffer.data(), value.Value(), size);
  if (value.EngineType != target.Type &&
      !engine::ConvertFieldValue(value.EngineType, size, value.Decimals, buffer.data(),
                                 target.Decimals, target.Size, target.Type)) {
    SignalSqlError("Type mismatch between column " + target.ColumnName + " and constant value " +
                   ValueText(value) + " in " + std::string(StatementKindName(Kind)) + " statement");
  }
  cursor.SetFieldValue(number, record, buffer.data(), false, false);
}

// The transaction frame ---------------------------------------------------------------------------

void TDataQuery::RunChangeLoop(engine::TDataCursor& target, const std::function<void()>& loop) {
  engine::TDataDirectory& directory = target.DataDirectory();
  ownTransaction_ = !directory.InTransaction();
  if (CommitIntervalGiven) {
    changeInterval_ = std::max(CommitInterval, 1);
  } else {
    changeInterval_ = ownTransaction_ ? DefaultCommitInterval(target.GetRecordSize()) : 0;
  }
  if (ownTransaction_) directory.StartTransaction();
  RowsAffected = 0;
  rowsChanged_ = 0;
  lastPercent_ = 0;
  platform::RunOrUndo(
      [&] {
        loop();
        if (ownTransaction_) directory.Commit(true, Flush);
      },
      [&] {
        if (ownTransaction_ && directory.InTransaction()) directory.Rollback();
      });
  RowsAffected = rowsChanged_;
  FinishProgress();
}

void TDataQuery::NoteRowChanged(engine::TDataCursor& target) {
  ++rowsChanged_;
  if (!ownTransaction_) RowsAffected = rowsChanged_;
  if (changeInterval_ == 0 || rowsChanged_ % changeInterval_ != 0) return;
  // Inside the caller's transaction only an explicit interval commits, and it commits the
  // caller's transaction.
  target.DataDirectory().Commit(false, Flush);
  RowsAffected = rowsChanged_;
}

// INSERT ---------------------------------------------------------------------------------------

void TDataQuery::InsertValues() {
  TSourceTable& table = TargetSourceTable();
  engine::TDataCursor& cursor = *table.Cursor;
  cursor.SuppressAutoInc(NoAutoInc);
  RowsAffected = 0;
  uint8_t* record = table.GetRecordBuffer();
  cursor.InitRecord(record);
  const engine::TEvaluationContext context = RowContext();
  platform::RunOrUndo(
      [&] {
        for (std::size_t i = 0; i < Values.size(); ++i) {
          const engine::TExpTokenPtr value =
              engine::EvaluateExpression(*Values[i]->Expression, context);
          StoreTargetValue(cursor, *TargetColumns[i], *value, record);
        }
        cursor.AppendRecord(record, false);
      },
      [&] { cursor.FreeAllBlobs(true); });
  cursor.FreeAllBlobs(true);
  RowsAffected = 1;
}

void TDataQuery::InsertSelect() {
  TSourceTable& table = TargetSourceTable();
  engine::TDataCursor& cursor = *table.Cursor;
  engine::TDataCursor& source = *SourceQuery->ResultCursor();
  cursor.SuppressAutoInc(NoAutoInc);
  std::vector<uint8_t> sourceRecord(source.GetRecordSize());
  const engine::TEvaluationContext context{sourceRecord.data(), &source, Language, Sort};
  std::vector<engine::TExpTokenPtr> prepared;
  for (const std::unique_ptr<TUpdateValue>& value : Values) {
    prepared.push_back(engine::PrepareExpressionTree(*value->Expression, context, {}));
  }
  uint8_t* record = table.GetRecordBuffer();
  RunChangeLoop(cursor, [&] {
    progressTotal_ = source.GetRecordCount();
    uint32_t read = 0;
    bool abort = false;
    source.First();
    while (!abort && source.GetNextRecord(sourceRecord.data()) == 0) {
      cursor.InitRecord(record);
      platform::RunOrUndo(
          [&] {
            for (std::size_t i = 0; i < prepared.size(); ++i) {
              const engine::TExpTokenPtr value = engine::EvaluateExpression(*prepared[i], context);
              StoreTargetValue(cursor, *TargetColumns[i], *value, record);
            }
            cursor.AppendRecord(record, false);
          },
          [&] { cursor.FreeAllBlobs(true); });
      cursor.FreeAllBlobs(true);
      NoteRowChanged(cursor);
      NoteProgress(++read, abort);
    }
  });
}

// UPDATE and DELETE -------------------------------------------------------------------------------

void TDataQuery::CollectTargetRows(TSourceTable& target, std::vector<uint32_t>& positions,
                                   std::vector<std::vector<engine::TExpTokenPtr>>* values) {
  DropSourceFilters();
  RefreshSourceCursors();
  PlanExecution(*this);
  PrepareRowTrees();
  std::vector<engine::TExpTokenPtr> preparedValues;
  const engine::TEvaluationContext context = RowContext();
  if (values != nullptr) {
    for (const std::unique_ptr<TUpdateValue>& value : Values) {
      preparedValues.push_back(engine::PrepareExpressionTree(*value->Expression, context, {}));
    }
  }
  std::unordered_map<uint32_t, std::size_t> placeOf;
  if (!FirstSourceTable->FirstJoinedRow(kJoinInner)) return;
  do {
    // A RIGHT JOIN's row without a row of the changed table changes nothing.
    if (target.AtEnd || !RowQualifies()) continue;
    const uint32_t position = target.Cursor->GetPosition();
    const auto [place, added] = placeOf.try_emplace(position, positions.size());
    if (added) positions.push_back(position);
    if (values == nullptr) continue;
    if (added) values->emplace_back();
    std::vector<engine::TExpTokenPtr>& rowValues = (*values)[place->second];
    rowValues.clear();
    for (const engine::TExpTokenPtr& value : preparedValues) {
      rowValues.push_back(engine::EvaluateExpression(*value, context));
    }
  } while (FirstSourceTable->NextJoinedRow());
}

void TDataQuery::ChangeCollectedRows(engine::TDataCursor& target,
                                     const std::vector<uint32_t>& positions, uint8_t* record,
                                     const std::function<void(std::size_t)>& change) {
  // The rows are changed as collected: no filter may hide one of them any more.
  DropSourceFilters();
  progressTotal_ = static_cast<uint32_t>(positions.size());
  bool abort = false;
  for (std::size_t i = 0; i < positions.size() && !abort; ++i) {
    if (MoveToCollectedRow(target, positions[i], record)) {
      change(i);
      NoteRowChanged(target);
    }
    NoteProgress(static_cast<uint32_t>(i + 1), abort);
  }
}

// UPDATE and DELETE pick their rows and compute the new values inside the transaction frame:
// its lock keeps other processes' writes out from the first read to the commit, so a value
// read is still the value when the row is written, and a row picked is still there.

void TDataQuery::UpdateRows() {
  TSourceTable& target = TargetSourceTable();
  engine::TDataCursor& cursor = *target.Cursor;
  cursor.SuppressAutoInc(NoAutoInc);
  std::vector<uint32_t> positions;
  std::vector<std::vector<engine::TExpTokenPtr>> values;
  uint8_t* record = target.GetRecordBuffer();
  RunChangeLoop(cursor, [&] {
    CollectTargetRows(target, positions, &values);
    ChangeCollectedRows(cursor, positions, record, [&](std::size_t i) {
      cursor.CheckError(cursor.GetCurrentRecord(record, true));
      platform::RunOrUndo(
          [&] {
            for (std::size_t j = 0; j < values[i].size(); ++j) {
              StoreTargetValue(cursor, *TargetColumns[j], *values[i][j], record);
            }
            cursor.ModifyRecord(record, true, false);
          },
          [&] {
            cursor.FreeAllBlobs(true);
            cursor.CancelRecord();
          });
      cursor.FreeAllBlobs(true);
      values[i].clear();
    });
  });
}

void TDataQuery::DeleteRows() {
  TSourceTable& target = TargetSourceTable();
  engine::TDataCursor& cursor = *target.Cursor;
  std::vector<uint32_t> positions;
  uint8_t* record = target.GetRecordBuffer();
  RunChangeLoop(cursor, [&] {
    CollectTargetRows(target, positions, nullptr);
    ChangeCollectedRows(cursor, positions, record,
                        [&](std::size_t) { cursor.DeleteRecord(record, false); });
  });
}

}  // namespace tuvaro::sql
