#pragma once

// What the SQL statement that owns an expression parser does for the expression grammar. The
// SQL engine's prepared statement (TQueryStatement) implements it; a cursor's filter parser has
// no statement.

namespace tuvaro::sql {
class TDataQuery;
}  // namespace tuvaro::sql

namespace tuvaro::engine {

class TExpToken;
class TExpressionParser;

class TExpressionStatement {
 public:
  virtual ~TExpressionStatement() = default;

  // Appends a parameter marker ("?") to the statement's parameter list, in the order of the
  // markers. The node belongs to its tree; when the parse raises, the tree is released, so the
  // statement must drop the parameters it received during a failed parse.
  virtual void AddParameter(TExpToken& parameter) = 0;

  // Creates a query of the statement for the sub-select of IN or NOT IN, registers it with the
  // statement (which owns it from then on), marks it as a sub-select and parses one SELECT
  // statement into it with `parser`, which stands on the word SELECT. The parse stops on the
  // closing parenthesis of the sub-select without consuming it. Errors are raised as SQL errors
  // through `parser`. Returns the query; the sub-select node refers to it.
  virtual sql::TDataQuery* ParseSubSelect(TExpressionParser& parser) = 0;
};

}  // namespace tuvaro::engine
