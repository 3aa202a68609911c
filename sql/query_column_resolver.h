#pragma once

// The column resolvers through which the type checker reads an SQL query's columns: the source
// columns of its tables (every clause but HAVING) or its result columns (HAVING). Both bind
// sub-selects to their queries' one column and give LASTAUTOINC and IDENT_CURRENT their tables.

#include <string_view>

#include "engine/expressions/column_resolver.h"

namespace tuvaro::sql {

class TDataQuery;

class TQueryColumnResolver final : public engine::TColumnResolver {
 public:
  TQueryColumnResolver(TDataQuery& query, bool resultColumns)
      : query_(query), resultColumns_(resultColumns) {}

  bool ResolveColumn(engine::TExpToken& column) override;
  int SubSelectColumnCount(const engine::TExpToken& subSelect) override;
  bool ResolveSubSelectColumn(engine::TExpToken& subSelect) override;
  // Creates the function's table once per function node, among the query's function tables.
  void AddFunctionSourceTable(engine::TExpToken& function, std::string_view tableName) override;

 private:
  TDataQuery& query_;
  const bool resultColumns_;
};

}  // namespace tuvaro::sql
