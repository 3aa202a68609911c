#pragma once

// The column resolvers through which the type checker reads an SQL query's columns: the source
// columns of its tables (every clause but HAVING) or its result columns (HAVING). Both bind
// sub-selects to their queries' one column and give LASTAUTOINC and IDENT_CURRENT their tables.

#include <cstdint>
#include <string_view>

#include "engine/expressions/column_resolver.h"

namespace tuvaro::sql {

class TDataQuery;

class TQueryColumnResolver final : public engine::TColumnResolver {
 public:
  // What a column names: a source column, a result column, or nothing (INSERT values, which
  // read no table).
  enum class TColumns : uint8_t { kSource, kResult, kNone };

  TQueryColumnResolver(TDataQuery& query, TColumns columns) : query_(query), columns_(columns) {}

  bool ResolveColumn(engine::TExpToken& column) override;
  int SubSelectColumnCount(const engine::TExpToken& subSelect) override;
  bool ResolveSubSelectColumn(engine::TExpToken& subSelect) override;
  // Creates the function's table once per function node, among the query's function tables.
  void AddFunctionSourceTable(engine::TExpToken& function, std::string_view tableName) override;

 private:
  TDataQuery& query_;
  const TColumns columns_;
};

}  // namespace tuvaro::sql
