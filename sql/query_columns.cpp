// The lookups of source tables, source columns and result columns that analysis, planning and
// execution share, the column resolvers built on them, and the naming of result columns.

#include <string>

#include "engine/base/string_routines.h"
#include "engine/expressions/exp_token.h"
#include "engine/storage/data_file_format.h"
#include "platform/ascii_case.h"
#include "sql/data_query.h"
#include "sql/query_column_resolver.h"

namespace tuvaro::sql {
namespace {

using engine::data_file_format::kFieldNameCapacity;

// The text put before a column name when an aggregate is named: kAggregateMax over Amount gives
// "Max Of Amount". Each prefix ends in a blank because callers append directly. kAggregateNone
// falls to the empty default, so a plain column keeps its name unchanged.
std::string_view AggregateNamePrefix(uint8_t aggregateKind) {
  switch (aggregateKind) {
    case kAggregateSum:
      return "Sum Of ";
    case kAggregateRunSum:
      return "Running Sum Of ";
    case kAggregateMin:
      return "Min Of ";
    case kAggregateMax:
      return "Max Of ";
    case kAggregateAvg:
      return "Average Of ";
    case kAggregateCount:
      return "Count Of ";
    default:
      return "";
  }
}

// The base name of an item with neither alias nor column name: "Expression", or for kAggregateSum
// "Sum Of Expr".
std::string ExpressionName(uint8_t aggregateKind) {
  if (aggregateKind == kAggregateNone) return "Expression";
  return std::string(AggregateNamePrefix(aggregateKind)) + "Expr";
}

void SetColumnType(engine::TExpToken& token, uint8_t type, uint8_t subType, uint32_t size,
                   uint8_t decimals) {
  token.EngineType = type;
  token.SubType = subType;
  token.SetValueSize(size);
  token.Decimals = decimals;
}

}  // namespace

// An empty correlation name means the first table in the list, which is also why the list is
// tested for being empty before front() is read. Names compare without regard to case, and the
// first match wins.
TSourceTable* TDataQuery::FindSourceTable(std::string_view correlationName) const {
  if (SourceTables.empty()) return nullptr;
  if (correlationName.empty()) return SourceTables.front().get();
  for (const std::unique_ptr<TSourceTable>& table : SourceTables) {
    if (platform::EqualsNoCase(table->CorrelationName, correlationName)) return table.get();
  }
  return nullptr;
}

// Two outcomes return a table: a column found, with its number in fieldNumber, or a table named
// alone (empty column name or "*"), with fieldNumber 0. Callers that need a column must therefore
// test the number as well as the pointer.
TSourceTable* TDataQuery::FindSourceColumn(std::string_view correlationName,
                                           std::string_view columnName,
                                           uint16_t& fieldNumber) const {
  fieldNumber = 0;
  const bool tableAlone = columnName.empty() || columnName == "*";
  // Without a correlation name the tables are searched in list order and the first one holding the
  // column wins; a column of the same name in a later table is reached only by qualifying it.
  if (correlationName.empty() && !tableAlone) {
    for (const std::unique_ptr<TSourceTable>& table : SourceTables) {
      fieldNumber = table->FieldNumberOf(columnName);
      if (fieldNumber != 0) return table.get();
    }
    return nullptr;
  }
  TSourceTable* table = FindSourceTable(correlationName);
  if (table == nullptr || tableAlone) return table;
  fieldNumber = table->FieldNumberOf(columnName);
  return fieldNumber != 0 ? table : nullptr;
}

// One pass in select-list order, where the first item that matches by either name wins. With
// allowAggregates false, an aggregate is not found by the column it is taken over, but an
// unqualified name still finds it by its result name. A qualified name is compared with table and
// column names only, never with result names.
TResultField* TDataQuery::FindResultColumn(bool allowAggregates, std::string_view correlationName,
                                           std::string_view name) const {
  for (const std::unique_ptr<TResultField>& column : ResultColumns) {
    const bool byText = allowAggregates || column->AggregateKind == kAggregateNone;
    if (!correlationName.empty()) {
      if (byText && platform::EqualsNoCase(column->TableName, correlationName) &&
          platform::EqualsNoCase(column->ColumnName, name)) {
        return column.get();
      }
    } else if ((byText && platform::EqualsNoCase(column->ColumnName, name)) ||
               platform::EqualsNoCase(column->ResultName, name)) {
      return column.get();
    }
  }
  return nullptr;
}

// Column names take precedence over result names, hence two passes: for the name B in a list of A
// AS B, B, the second item is returned, where FindResultColumn would return the first.
TResultField* TDataQuery::FindListedColumn(std::string_view correlationName,
                                           std::string_view name) const {
  for (const std::unique_ptr<TResultField>& column : ResultColumns) {
    const bool tableMatches =
        correlationName.empty() || platform::EqualsNoCase(column->TableName, correlationName);
    if (column->AggregateKind == kAggregateNone && tableMatches &&
        platform::EqualsNoCase(column->ColumnName, name)) {
      return column.get();
    }
  }
  // A result name belongs to no table, so a qualified name ends here.
  if (!correlationName.empty()) return nullptr;
  for (const std::unique_ptr<TResultField>& column : ResultColumns) {
    if (platform::EqualsNoCase(column->ResultName, name)) return column.get();
  }
  return nullptr;
}

// The token is changed only on success. An unqualified column then carries the correlation name of
// the table it was found in.
bool TDataQuery::ResolveSourceColumn(engine::TExpToken& column) {
  uint16_t fieldNumber = 0;
  TSourceTable* table = FindSourceColumn(column.TableName, column.ColumnName, fieldNumber);
  if (table == nullptr || fieldNumber == 0) return false;
  const engine::TFieldDescriptor& field = table->Cursor->GetTableFieldDef(fieldNumber);
  column.SourceTable = table;
  column.FieldNumber = fieldNumber;
  column.TableName = table->CorrelationName;
  SetColumnType(column, field.Type, field.SubType, field.DataSize, field.DataDecimals);
  return true;
}

bool TDataQuery::ResolveResultColumn(engine::TExpToken& column) {
  // Aggregates are allowed so that a condition on the result can name one by its column as well as
  // by its result name.
  const TResultField* result = FindResultColumn(true, column.TableName, column.ColumnName);
  if (result == nullptr) return false;
  column.FieldNumber = result->ResultFieldNumber;
  column.TableName = result->TableName;
  SetColumnType(column, result->ResultType, result->ResultSubType, result->ResultSize,
                result->ResultDecimals);
  return true;
}

// Called on the sub-query itself; the token comes from the outer query and takes on the first
// result column.
bool TDataQuery::ResolveSubSelectColumn(engine::TExpToken& subSelect) {
  if (ResultColumns.empty()) return false;
  const TResultField& column = *ResultColumns.front();
  subSelect.TableName = column.TableName;
  // A live result is read through the source table's own cursor, so the source field number
  // applies. Otherwise the value lies in the result table, which has its own numbering and no
  // TSourceTable.
  if (LiveResult) {
    subSelect.SourceTable = column.SourceTable;
    subSelect.FieldNumber = column.SourceFieldNumber;
  } else {
    subSelect.SourceTable = nullptr;
    subSelect.FieldNumber = column.ResultFieldNumber;
  }
  SetColumnType(subSelect, column.SourceType, column.SourceSubType, column.SourceSize,
                column.SourceDecimals);
  return true;
}

// The base name is the alias, else the prefixed column name, else the expression name, and is then
// made unique among earlier columns.
std::string TDataQuery::MakeResultColumnName(std::string_view columnName, std::string_view alias,
                                             const TResultField& column,
                                             uint8_t aggregateKind) const {
  std::string base;
  if (!alias.empty()) {
    base = engine::RightChars(alias, kFieldNameCapacity);
  } else if (!columnName.empty()) {
    base =
        engine::LeftChars(std::string(AggregateNamePrefix(aggregateKind)) + std::string(columnName),
                          kFieldNameCapacity);
  } else {
    base = ExpressionName(aggregateKind);
  }
  // Names are made in column order, so a name must differ from those of the columns before it.
  const auto takenBefore = [&](std::string_view name) {
    for (const std::unique_ptr<TResultField>& other : ResultColumns) {
      // Reaching the column itself ends the search, so neither its own present name nor later
      // columns can force a suffix.
      if (other.get() == &column) return false;
      if (platform::EqualsNoCase(other->ResultName, name)) return true;
    }
    return false;
  };
  std::string name = base;
  // Each try starts from the base again, giving Total, Total_1, Total_2 and not Total_1_2. The
  // base is shortened by the suffix's length so that the whole still fits kFieldNameCapacity.
  for (int counter = 1; takenBefore(name); ++counter) {
    const std::string suffix = "_" + std::to_string(counter);
    name = std::string(engine::RightChars(base, kFieldNameCapacity - suffix.size())) + suffix;
  }
  return name;
}

// Resolvers --------------------------------------------------------------------------------

bool TQueryColumnResolver::ResolveColumn(engine::TExpToken& column) {
  switch (columns_) {
    case TColumns::kSource:
      return query_.ResolveSourceColumn(column);
    case TColumns::kResult:
      return query_.ResolveResultColumn(column);
    default:
      return false;
  }
}

int TQueryColumnResolver::SubSelectColumnCount(const engine::TExpToken& subSelect) {
  return subSelect.SubQuery == nullptr ? 0
                                       : static_cast<int>(subSelect.SubQuery->ResultColumns.size());
}

// The lookup goes to the token's own sub-query, not to query_, so columns_ plays no part in it.
bool TQueryColumnResolver::ResolveSubSelectColumn(engine::TExpToken& subSelect) {
  return subSelect.SubQuery != nullptr && subSelect.SubQuery->ResolveSubSelectColumn(subSelect);
}

void TQueryColumnResolver::AddFunctionSourceTable(engine::TExpToken& function,
                                                  std::string_view tableName) {
  // Conditions are typed again at every execution; their function keeps its table.
  if (function.SourceTable != nullptr) return;
  auto table = std::make_unique<TSourceTable>(query_);
  table->SetTableName(tableName);
  // The pointer is taken before the move empties the unique_ptr. It stays valid as FunctionTables
  // grows, since only the owning pointers move, not the table.
  function.SourceTable = table.get();
  query_.FunctionTables.push_back(std::move(table));
}

}  // namespace tuvaro::sql
