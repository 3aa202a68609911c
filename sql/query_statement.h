#pragma once

// The handle of one SQL text: it owns the lexer that scans the text, every query the current
// statement of the text needs (the master first, then UNION parts, sub-selects and the source
// query of INSERT ... SELECT in the order they are made) and the list of its "?" parameters. For
// the expression grammar it is the owning statement that collects parameters and parses
// sub-selects. Created on one database directory, which must outlive it; used by one thread.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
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

// How errors name the place of a WHERE or join condition.
inline constexpr std::string_view kConditionContext = "WHERE or JOIN clause";

// Where Execute finds one "?" value in the parameter buffer: at Offset a byte that is 1 when a
// value follows and 0 for NULL, then Size bytes of the value in the engine's record form, or for
// a BLOB (type 3) a TBlobParameter.
struct TParameterDescriptor {
  uint8_t Type = 0;
  uint8_t SubType = 0;
  uint8_t Size = 0;
  uint8_t Decimals = 0;
  std::size_t Offset = 0;
};

// A BLOB parameter's value: its length and where its bytes are, in the caller's memory.
struct TBlobParameter {
  std::size_t Length = 0;
  const uint8_t* Data = nullptr;
};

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

  // Parses and analyses the first statement of `text`. Raises the parse and analysis errors
  // (EVDBEngineError 11949).
  void Prepare(std::string_view text);
  // Binds the "?" markers to the values, runs the prepared statement and then each further
  // statement of the text in turn, and returns the result cursor of the last statement's master
  // query (nullptr unless it is a SELECT); the cursor stays the statement's. Descriptor i gives
  // the value of the i-th marker of the whole text; a marker without a descriptor, or a value
  // outside `values`, raises an SQL error before anything runs that reads it. Engine errors of
  // the execution pass on.
  engine::TDataCursor* Execute(std::span<const TParameterDescriptor> descriptors = {},
                               std::span<const uint8_t> values = {});
  double ExecutionTime() const { return executionTime_; }
  int32_t RowsAffected() const { return rowsAffected_; }

  // Called with a percentage while a query runs; setting `abort` ends the query with the rows
  // it has.
  using TProgressCallback =
      std::function<void(TQueryStatement& statement, int percent, bool& abort)>;
  void SetProgressCallback(TProgressCallback callback) { progress_ = std::move(callback); }
  bool HasProgressCallback() const { return static_cast<bool>(progress_); }
  void ReportProgress(int percent, bool& abort) {
    if (progress_) progress_(*this, percent, abort);
  }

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
  // Gives the current statement's markers the values of the descriptors from the statement's
  // first marker on.
  void BindParameters(std::span<const TParameterDescriptor> descriptors,
                      std::span<const uint8_t> values);
  // Runs the current statement's queries: the later ones first, each UNION completed, the master
  // last. Sets the time and rows of this statement.
  engine::TDataCursor* ExecuteQueries(double& time, int32_t& rows);

  engine::TDataDirectory& directory_;
  engine::TExpressionParser parser_;
  std::vector<std::unique_ptr<TDataQuery>> queries_;
  std::vector<engine::TExpToken*> parameters_;
  TPasswordRequest passwordRequest_;
  uint8_t kind_ = kStatementUnknown;
  int32_t maxRows_ = -1;  // none until the caller sets one
  double executionTime_ = 0;
  int32_t rowsAffected_ = 0;
  TProgressCallback progress_;
  std::size_t firstParameter_ = 0;  // text-order number of the current statement's first marker
  uint16_t tablePositions_ = 0;
  int subSelectDepth_ = 0;
};

}  // namespace tuvaro::sql
