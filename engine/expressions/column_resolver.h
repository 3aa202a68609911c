#pragma once

// How the type checker learns the columns of an expression: a resolver of the expression's owner.
// A table filter resolves names in its cursor's table (TFilterColumnResolver over the cursor's
// TFieldLookup); the SQL engine resolves them in a statement's source tables and also binds
// sub-selects and the table-name arguments of LASTAUTOINC and IDENT_CURRENT.

#include <cstdint>
#include <string_view>

namespace tuvaro::engine {

class TExpToken;

class TColumnResolver {
 public:
  virtual ~TColumnResolver() = default;

  // True when the node's ColumnName (with its TableName, where the owner knows tables) names a
  // column; the node's FieldNumber, EngineType, SubType, value size and Decimals are then filled.
  virtual bool ResolveColumn(TExpToken& column) = 0;

  // The number of result columns of the sub-select node's query (its SubQuery).
  virtual int SubSelectColumnCount(const TExpToken& subSelect);
  // Binds the sub-select node to its query's one result column: field number, table name, type,
  // subtype, size and decimals, and the source table when the column comes straight from one.
  // False when the column cannot be found.
  virtual bool ResolveSubSelectColumn(TExpToken& subSelect);
  // For the table-name argument of LASTAUTOINC and IDENT_CURRENT: an SQL query creates a source
  // table for `tableName`, registers it and stores it in the function node's SourceTable. Other
  // owners do nothing.
  virtual void AddFunctionSourceTable(TExpToken& function, std::string_view tableName);
};

// What a resolver needs to know of one column.
struct TColumnType {
  uint16_t FieldNumber = 0;  // 1-based
  uint8_t EngineType = 0;
  uint8_t SubType = 0;
  uint32_t ValueSize = 0;  // bytes of the value; a string's declared length + 1
  uint8_t Decimals = 0;
};

// The fields of a cursor's table, found by name ignoring case. The cursor implements it.
class TFieldLookup {
 public:
  virtual ~TFieldLookup() = default;
  // False when the table has no field of that name.
  virtual bool FindField(std::string_view name, TColumnType& column) const = 0;
};

// The resolver of a table filter: every column is a field of the filter's table, whatever table
// name was written before it, so the node's table name is cleared. Holds a reference to the
// lookup, which must outlive it.
class TFilterColumnResolver final : public TColumnResolver {
 public:
  explicit TFilterColumnResolver(const TFieldLookup& fields) : fields_(fields) {}
  bool ResolveColumn(TExpToken& column) override;

 private:
  const TFieldLookup& fields_;
};

}  // namespace tuvaro::engine
