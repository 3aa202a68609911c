#include "sql/query_statement.h"

#include <utility>

#include "engine/base/engine_error.h"

namespace tuvaro::sql {

TQueryStatement::TQueryStatement(engine::TDataDirectory& directory)
    : directory_(directory), parser_(this) {
  CreateMasterQuery();
}

TQueryStatement::~TQueryStatement() {
  parameters_.clear();
  while (!queries_.empty()) queries_.pop_back();
}

TDataQuery& TQueryStatement::AddQuery(std::unique_ptr<TDataQuery> query) {
  return *queries_.emplace_back(std::move(query));
}

void TQueryStatement::CreateMasterQuery() { AddQuery(std::make_unique<TDataQuery>(*this)); }

void TQueryStatement::ParseFirstStatement(std::string_view text) {
  parser_.ErrorCode = engine::VDB_SQLPARSE;
  parser_.TableName.clear();
  parser_.ContextName = kStatementContext;
  parser_.SetText(text);
  parser_.NextToken();
  ParseMasterQuery();
}

void TQueryStatement::AnalyzeQueries() {
  for (auto query = queries_.rbegin(); query != queries_.rend(); ++query) (*query)->Analyze();
}

void TQueryStatement::ParseNextStatement() {
  parameters_.clear();
  while (!queries_.empty()) queries_.pop_back();
  CreateMasterQuery();
  ParseMasterQuery();
}

void TQueryStatement::ParseMasterQuery() {
  parameters_.clear();
  tablePositions_ = 0;
  subSelectDepth_ = 0;
  // A SELECT's own clauses may change these: INTO asks for a result table, UNION for live parts.
  MasterQuery().LiveRequested = LiveRequested;
  MasterQuery().MaximumRows = maxRows_;
  try {
    MasterQuery().Parse(false, false, nullptr);
  } catch (...) {
    // The parameter nodes went back to the pool with the trees that held them.
    parameters_.clear();
    throw;
  }
  FinishParse();
}

void TQueryStatement::FinishParse() {
  TDataQuery& master = MasterQuery();
  kind_ = master.Kind;
  if (kind_ != kStatementSelect) {
    master.LiveRequested = true;
    master.MaximumRows = -1;
  }
}

void TQueryStatement::SetMaxRowCount(int32_t count) {
  if (count == maxRows_) return;
  maxRows_ = count;
  MasterQuery().MaximumRows = count;
}

void TQueryStatement::AddParameter(engine::TExpToken& parameter) {
  parameters_.push_back(&parameter);
}

TDataQuery* TQueryStatement::ParseSubSelect(engine::TExpressionParser& parser) {
  if (subSelectDepth_ >= kMaxSubSelectDepth) parser.SignalError("Expression is nested too deeply");
  TDataQuery& query = AddQuery(std::make_unique<TDataQuery>(*this));
  query.LiveRequested = true;
  // The sub-select's clauses name their own contexts; the enclosing clause continues in its own.
  const std::string context = parser.ContextName;
  ++subSelectDepth_;
  try {
    query.Parse(true, false, nullptr);
  } catch (...) {
    --subSelectDepth_;
    throw;
  }
  --subSelectDepth_;
  parser.ContextName = context;
  return &query;
}

}  // namespace tuvaro::sql
