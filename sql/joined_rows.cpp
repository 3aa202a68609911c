// The walk over the joined rows of a query's source tables: each table reads its cursor into its
// record buffer, and each typed join shows only the target rows that join the current rows
// before it through a filter on the target's cursor, rebuilt whenever the source side moves.

#include <algorithm>
#include <utility>

#include "engine/base/engine_error.h"
#include "engine/cursors/filter.h"
#include "sql/data_query.h"
#include "sql/source_table.h"

namespace tuvaro::sql {

bool TTableJoin::Step() {
  if (JoinType != kJoinUntyped && Condition != nullptr) owner_.Owner().InstallJoinFilter(*this);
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
  if (FilterHandle == nullptr) return;
  target_.Cursor->DropFilter(FilterHandle);
  FilterHandle = nullptr;
  RecordCondition.reset();
}

void TSourceTable::First() {
  Cursor->First();
  RowsRead = 0;
  Read();
}

void TSourceTable::Next() { Read(); }

void TSourceTable::Read() {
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

bool TSourceTable::StepJoins() {
  return std::all_of(Joins.begin(), Joins.end(), [](const auto& join) { return join->Step(); });
}

bool TSourceTable::FirstJoinedRow(uint8_t joinType) {
  for (First(); !AtEnd; Next()) {
    if (StepJoins()) return true;
  }
  // The tables joined below show NULL rows, never the rows a NULL value would match.
  if (joinType == kJoinLeftOuter) SetNullRow();
  return false;
}

bool TSourceTable::NextJoinedRow() {
  if (Joins.empty()) {
    Next();
    return !AtEnd;
  }
  if (AdvanceJoin(static_cast<std::ptrdiff_t>(Joins.size()) - 1)) return true;
  for (Next(); !AtEnd; Next()) {
    if (StepJoins()) return true;
  }
  return false;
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
