// A live result is the source table's own cursor, restricted by the WHERE filters: the caller
// reads and edits the table through it. It serves a query over one table whose select list is
// the table's columns in their order, without grouping, DISTINCT, TOP or INTO, and whose ORDER BY
// (if any) an index of the table yields.

#include <vector>

#include "engine/base/field_types.h"
#include "engine/storage/index_file_format.h"
#include "sql/data_query.h"

namespace tuvaro::sql {
namespace {

// An index orders at most this many fields.
constexpr std::size_t kMaxIndexFields = 16;

}  // namespace

void TDataQuery::FindOrderByIndex() {
  if (!OrderBy || Distinct || SourceTables.size() != 1 || GroupBy || Having ||
      !TargetTable.empty() || OrderByItems.size() > kMaxIndexFields) {
    return;
  }
  std::vector<uint16_t> fieldNumbers;
  std::vector<bool> descending;
  bool hasString = false;
  const engine::TDataCursor& cursor = *SourceTables.front()->Cursor;
  for (const std::unique_ptr<TOrderByField>& item : OrderByItems) {
    const TResultField& column = *ResultColumns[item->ColumnNumber - 1u];
    if (column.Computed || column.AggregateKind != kAggregateNone) return;  // an expression
    fieldNumbers.push_back(column.SourceFieldNumber);
    descending.push_back(item->Descending);
    hasString = hasString || column.SourceType == engine::kTypeString;
  }
  for (uint8_t slot = 0; slot <= cursor.GetIndexCount(); ++slot) {
    const engine::TIndexDescriptor index = cursor.GetIndexDef(slot);
    if (index.FieldCount() != fieldNumbers.size()) continue;
    if (hasString && index.CaseInsensitive() != NoCase) continue;
    bool same = true;
    for (std::size_t i = 0; i < fieldNumbers.size() && same; ++i) {
      const int at = static_cast<int>(i);
      same = index.FieldNumber(at) == fieldNumbers[i] && index.FieldDescending(at) == descending[i];
    }
    if (same) {
      OrderByIndex = slot;
      OrderByIndexed = OrderByIndexFound = true;
      return;
    }
  }
}

bool TDataQuery::SelectsTableLayout() const {
  if (SourceTables.size() != 1) return false;
  const engine::TDataCursor& cursor = *SourceTables.front()->Cursor;
  if (ResultColumns.size() != cursor.GetFieldCount()) return false;
  for (std::size_t i = 0; i < ResultColumns.size(); ++i) {
    const TResultField& column = *ResultColumns[i];
    if (column.Computed || column.AggregateKind != kAggregateNone ||
        column.SourceFieldNumber != cursor.GetFieldDef(static_cast<uint16_t>(i + 1)).Number) {
      return false;
    }
  }
  return true;
}

void TDataQuery::DefineLiveResult() {
  resultCursor_ = SourceTables.front()->Cursor.get();
  ResultCursorBorrowed = true;
}

void TDataQuery::ExecuteLive() {
  engine::TDataCursor& cursor = *resultCursor_;
  PlanExecution(*this);
  cursor.SetActiveIndex(OrderByIndex != kNoIndex ? OrderByIndex : 0);
  cursor.First();
  RowsAffected = static_cast<int32_t>(cursor.GetRecordCount());
}

}  // namespace tuvaro::sql
