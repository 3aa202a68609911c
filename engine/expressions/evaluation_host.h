#pragma once

// What the evaluator asks of the owner of an expression: the column values of the record being
// evaluated, and the services of the tables behind them (full-text search, the last
// auto-increment value, IN with a sub-select). A table filter's cursor is the host of its
// filters; the SQL engine hosts the expressions of a statement. The evaluator never reads a
// table itself.

#include <cstdint>
#include <string_view>

namespace tuvaro::engine {

class TExpToken;

class TEvaluationHost {
 public:
  virtual ~TEvaluationHost() = default;

  // Fills `value` with the value of the column node `column` in `record` (the record the caller
  // passed to the evaluator; opaque here). `value` arrives with the column's field number, type,
  // subtype, value size and decimals and with IsNull clear. The host writes the value in its
  // stored form (a memo as its text, zero-terminated, with the value size set to cover it), sets
  // IsNull for a NULL value, and may set SourceTable to the SQL source table that holds the
  // column.
  virtual void GetColumnValue(const void* record, const TExpToken& column, TExpToken& value) = 0;

  // TEXTSEARCH: true when `text`, the value of a column (`columnValue`, as GetColumnValue gave
  // it), holds the words of `search` by the full-text rules of the table that holds the column.
  // False when no cursor holds it, which is the default.
  virtual bool TextSearch(const TExpToken& columnValue, std::string_view search,
                          std::string_view text);
  // TEXTOCCURS: how often the words of `search` occur in `text`; 0 by default.
  virtual uint32_t TextOccurs(const TExpToken& columnValue, std::string_view search,
                              std::string_view text);
  // LASTAUTOINC and IDENT_CURRENT: the last auto-increment value of the table of the function
  // node's SourceTable, which the evaluator has found set. 0 by default.
  virtual uint32_t LastAutoIncValue(const TExpToken& function);
  // IN with a sub-select: `condition` is an "=" node with the value on the left and the
  // sub-select (its SubQuery) on the right. Installs it as the filter of the sub-query's result
  // and tells whether any result row passes. False by default.
  virtual bool SubSelectHasMatch(const TExpToken& condition);
};

}  // namespace tuvaro::engine
