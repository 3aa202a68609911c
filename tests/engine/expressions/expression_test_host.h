#pragma once

// A small SQL host for expression tests: a statement that parses sub-selects of the form
// "SELECT <expression> {, <expression>} FROM <table> [WHERE <expression>]" with the expression
// grammar itself, and collects parameter markers. It stands where the SQL engine's statement and
// queries will.

#include <memory>
#include <string>
#include <vector>

#include "engine/expressions/exp_token.h"
#include "engine/expressions/expression_parser.h"
#include "engine/expressions/expression_statement.h"

namespace tuvaro::sql {

// The test host's query: the result columns and the source table of a sub-select.
class TDataQuery {
 public:
  bool SubSelect = false;
  std::vector<engine::TExpTokenPtr> Columns;
  std::string Table;
  engine::TExpTokenPtr Where;
};

}  // namespace tuvaro::sql

namespace tuvaro::engine::testing {

class TTestStatement final : public TExpressionStatement {
 public:
  void AddParameter(TExpToken& parameter) override { Parameters.push_back(&parameter); }

  sql::TDataQuery* ParseSubSelect(TExpressionParser& parser) override {
    sql::TDataQuery& query = *Queries.emplace_back(std::make_unique<sql::TDataQuery>());
    query.SubSelect = true;
    parser.NextToken();  // SELECT
    query.Columns.push_back(parser.ParseConcatenation(kParseParameters));
    while (parser.TokenKindIs(',')) {
      parser.NextToken();
      query.Columns.push_back(parser.ParseConcatenation(kParseParameters));
    }
    if (!parser.TokenIs("FROM")) parser.SignalInsteadFound("FROM expected, instead found '");
    parser.NextToken();
    if (!parser.IsSymbolToken()) parser.SignalInsteadFound("Table name expected, instead found '");
    query.Table = parser.GetTokenText();
    parser.NextToken();
    if (parser.TokenIs("WHERE")) {
      parser.NextToken();
      query.Where =
          parser.ParseExpression(kParseExtendedPredicates | kParseParameters | kParseSubSelects);
    }
    return &query;
  }

  std::vector<TExpToken*> Parameters;
  std::vector<std::unique_ptr<sql::TDataQuery>> Queries;
};

}  // namespace tuvaro::engine::testing
