#pragma once

// The handle of one SQL text: it owns the lexer that scans the text, every query the current
// statement of the text needs (the master first, then UNION parts, sub-selects and the source
// query of INSERT ... SELECT in the order they are made) and the list of its "?" parameters. For
// the expression grammar it is the owning statement that collects parameters and parses
// sub-selects. Created on one database directory, which must outlive it; used by one thread.

#include <cstdint>
#include <functional>
#include <memory>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/expressions/expression_parser.h"
#include "engine/expressions/expression_statement.h"
#include "sql/data_query.h"

namespace tuvaro::engine {
class TDataDirectory;
}  // namespace tuvaro::engine

namespace tuvaro::sql {

class TQueryStatement final : public engine::TExpressionStatement {
 public:
  // The context every SQL expression message names between clauses.
  static constexpr std::string_view kStatementContext = "SQL statement";

  explicit TQueryStatement(engine::TDataDirectory& directory);
  ~TQueryStatement() override;
  TQueryStatement(const TQueryStatement&) = delete;
  TQueryStatement& operator=(const TQueryStatement&) = delete;

  engine::TDataDirectory& Directory() const { return directory_; }
  engine::TExpressionParser& Parser() { return parser_; }
  TDataQuery& MasterQuery() const { return *queries_.front(); }
  const std::vector<std::unique_ptr<TDataQuery>>& Queries() const { return queries_; }
  // One parameter node per "?" of the current statement, in text order; the trees own them.
  const std::vector<engine::TExpToken*>& Parameters() const { return parameters_; }

  // Appends a query of the current statement; the statement owns it from then on.
  TDataQuery& AddQuery(std::unique_ptr<TDataQuery> query);

  // Parses the first statement of `text` into the fresh master query (once per statement) (and the
  // further queries it needs), then takes over the master's kind, live request and row limit.
  // Raises the parse errors (EVDBEngineError 11949); the queries parsed so far stay, the parameters
  // are dropped.
  void ParseFirstStatement(std::string_view text);
  // Analyses every query of the current statement, from the last made to the master, so that
  // sub-selects and UNION parts are analysed before the queries that use them.
  void AnalyzeQueries();
  // True when a further statement follows the ";" that ended the last one parsed.
  bool HasNextStatement() const { return !parser_.TokenKindIs(engine::kTokenEnd); }
  // Frees every query and parses the next statement of the text as ParseFirstStatement does.
  void ParseNextStatement();

  // Asked for a password while a source table of an encrypted table is opened; true when the
  // callee added one to the session. Without a callback the answer is false.
  using TPasswordRequest = std::function<bool(TQueryStatement& statement)>;
  void SetPasswordCallback(TPasswordRequest callback) { passwordRequest_ = std::move(callback); }
  bool RequestPassword() { return passwordRequest_ && passwordRequest_(*this); }

  uint8_t Kind() const { return kind_; }
  bool LiveRequested = false;  // the caller asks for an updatable result
  int32_t MaxRows() const { return maxRows_; }
  // Stores a changed row limit and gives it to the master query.
  void SetMaxRowCount(int32_t count);

  // The next 1-based position of a table reference in the current statement.
  uint16_t NextTablePosition() { return ++tablePositions_; }

  // TExpressionStatement
  void AddParameter(engine::TExpToken& parameter) override;
  TDataQuery* ParseSubSelect(engine::TExpressionParser& parser) override;

 private:
  // How deep sub-selects may nest, so that a hostile text cannot exhaust the stack.
  static constexpr int kMaxSubSelectDepth = 64;

  void CreateMasterQuery();
  void ParseMasterQuery();
  void FinishParse();

  engine::TDataDirectory& directory_;
  engine::TExpressionParser parser_;
  std::vector<std::unique_ptr<TDataQuery>> queries_;
  std::vector<engine::TExpToken*> parameters_;
  TPasswordRequest passwordRequest_;
  uint8_t kind_ = kStatementUnknown;
  int32_t maxRows_ = 0;
  uint16_t tablePositions_ = 0;
  int subSelectDepth_ = 0;
};

}  // namespace tuvaro::sql
