/*
 * Neutral answers for owners that know no sub-selects or source tables, and the filter's resolver,
 * which types a column node from a field of the cursor's table.
 */
#include "engine/expressions/column_resolver.h"

#include "engine/expressions/exp_token.h"

namespace tuvaro::engine {

int TColumnResolver::SubSelectColumnCount(const TExpToken&) { return 0; }

bool TColumnResolver::ResolveSubSelectColumn(TExpToken&) { return false; }

void TColumnResolver::AddFunctionSourceTable(TExpToken&, std::string_view) {}

bool TFilterColumnResolver::ResolveColumn(TExpToken& column) {
  TColumnType type;
  // A miss leaves the node untouched, as the lookup fills a local.
  if (!fields_.FindField(column.ColumnName, type)) return false;
  column.FieldNumber = type.FieldNumber;
  column.EngineType = type.EngineType;
  column.SubType = type.SubType;
  column.SetValueSize(type.ValueSize);
  column.Decimals = type.Decimals;
  column.TableName.clear();
  return true;
}

}  // namespace tuvaro::engine
