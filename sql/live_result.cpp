// A live result is the source table's own cursor, restricted by the WHERE filters and showing
// the result columns: the caller reads and edits the table through it. It serves a query over one
// table without grouping, DISTINCT, TOP or INTO, whose ORDER BY (if any) an index of the table
// yields; computed columns are calculated fields that the cursor evaluates on each record.

#include <vector>

#include "engine/base/field_types.h"
#include "engine/expressions/calculated_expressions.h"
#include "engine/expressions/expression_preparation.h"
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

void TDataQuery::DefineLiveResult() {
  engine::TDataCursor& cursor = *SourceTables.front()->Cursor;
  liveLayout_.clear();
  for (const std::unique_ptr<TResultField>& column : ResultColumns) {
    liveLayout_.push_back(ResultDescriptor(*column, true));
  }
  cursor.SetFieldDefs(liveLayout_);
  resultCursor_ = &cursor;
  ResultCursorBorrowed = true;
}

void TDataQuery::InstallLiveColumnTrees() {
  engine::TDataCursor& cursor = *resultCursor_;
  std::vector<engine::TExpTokenPtr> trees;
  for (std::size_t i = 0; i < ResultColumns.size(); ++i) {
    if (!liveLayout_[i].Calculated) continue;
    // A failure here leaves the installed trees as they were.
    trees.push_back(engine::PrepareExpressionTree(*ResultColumns[i]->Expression,
                                                  {nullptr, &cursor, Language, Sort}, {}));
  }
  if (trees.empty()) return;
  UnregisterLiveColumnTrees();
  liveColumnTrees_ = std::move(trees);
  auto tree = liveColumnTrees_.begin();
  for (engine::TFieldDescriptor& field : liveLayout_) {
    if (!field.Calculated) continue;
    field.Expression = engine::RegisterCalculatedExpression(**tree++);
    liveColumnHandles_.push_back(field.Expression);
  }
  cursor.SetFieldDefs(liveLayout_);
}

void TDataQuery::UnregisterLiveColumnTrees() {
  for (const uint32_t handle : liveColumnHandles_) engine::UnregisterCalculatedExpression(handle);
  liveColumnHandles_.clear();
  liveColumnTrees_.clear();
}

void TDataQuery::ExecuteLive() {
  engine::TDataCursor& cursor = *resultCursor_;
  InstallLiveColumnTrees();
  PlanExecution(*this);
  cursor.SetActiveIndex(OrderByIndex != kNoIndex ? OrderByIndex : 0);
  cursor.First();
  RowsAffected = static_cast<int32_t>(cursor.GetRecordCount());
}

}  // namespace tuvaro::sql
