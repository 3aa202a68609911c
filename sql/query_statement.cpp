/*
 * Runs a text of one or more SQL statements, one after another. Prepare parses and analyses the
 * first; Execute binds the parameters, runs it, and then parses, analyses, binds and runs the
 * following ones in turn. The queries of the current statement are kept in queries_ with the
 * master query in front, and they are analysed and executed from the back, so that inner queries
 * come before those that use them. parameters_ points to tokens inside these queries, so it is
 * cleared whenever they are discarded.
 */
#include "sql/query_statement.h"

#include <cstring>
#include <string>
#include <utility>

#include "engine/base/engine_error.h"
#include "engine/base/field_types.h"
#include "engine/cursors/blob_buffer.h"
#include "engine/tables/data_directory.h"

namespace tuvaro::sql {

TQueryStatement::TQueryStatement(engine::TDataDirectory& directory)
    : directory_(directory), parser_(this) {
  directory_.AddStatement(this);
  // There is a master query from construction on, so SetMaxRowCount can be called before Prepare.
  CreateMasterQuery();
}

TQueryStatement::~TQueryStatement() {
  // The pointers into the query trees go first, then the queries from last to first, and the
  // directory forgets the statement at the end.
  parameters_.clear();
  while (!queries_.empty()) queries_.pop_back();
  directory_.RemoveStatement(this);
}

// The query lives on the heap, so the returned reference stays valid when queries_ grows.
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
  firstParameter_ = 0;
  ParseMasterQuery();
}

void TQueryStatement::Prepare(std::string_view text) {
  ParseFirstStatement(text);
  AnalyzeQueries();
}

void TQueryStatement::AnalyzeQueries() {
  // Sub-selects are added after the query that contains them, so going backward analyses the inner
  // ones first.
  for (auto query = queries_.rbegin(); query != queries_.rend(); ++query) (*query)->Analyze();
}

// Moves on to the statement at the parser's current position; the text is not set again.
void TQueryStatement::ParseNextStatement() {
  // The parameters must be counted before the list is cleared. If the first statement has 2
  // markers, the first marker of the next one uses descriptor 2.
  firstParameter_ += parameters_.size();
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
  // The kind is known only after parsing. For statements other than SELECT the row maximum is
  // lifted, so that it does not cut short the rows they work on.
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
  // Markers are stored in the order in which they are reported, and BindParameters matches them to
  // descriptors by that position. The tokens belong to the query trees.
  parameters_.push_back(&parameter);
}

TDataQuery* TQueryStatement::ParseSubSelect(engine::TExpressionParser& parser) {
  if (subSelectDepth_ >= kMaxSubSelectDepth) parser.SignalError("Expression is nested too deeply");
  // The query is added before it is parsed, so a sub-select nested inside it gets a higher index
  // and is executed earlier.
  TDataQuery& query = AddQuery(std::make_unique<TDataQuery>(*this));
  query.LiveRequested = true;
  // The sub-select's clauses name their own contexts; the enclosing clause continues in its own.
  const std::string context = parser.ContextName;
  ++subSelectDepth_;
  try {
    query.Parse(true, false, nullptr);
  } catch (...) {
    // The depth is reduced on failure as well; it measures nesting, so sub-selects side by side do
    // not add up.
    --subSelectDepth_;
    throw;
  }
  --subSelectDepth_;
  parser.ContextName = context;
  return &query;
}

}  // namespace tuvaro::sql

namespace tuvaro::sql {
namespace {

[[noreturn]] void SignalParameterError(std::size_t number, std::string_view problem) {
  engine::TEngineErrorTexts texts;
  texts.Message = "Parameter " + std::to_string(number + 1) + " " + std::string(problem);
  engine::SignalEngineError(engine::VDB_SQLPARSE, std::move(texts));
}

}  // namespace

void TQueryStatement::BindParameters(std::span<const TParameterDescriptor> descriptors,
                                     std::span<const uint8_t> values) {
  for (std::size_t i = 0; i < parameters_.size(); ++i) {
    const std::size_t number = firstParameter_ + i;
    // An unbound marker never runs as NULL: NULL equals NULL, and WHERE a = ? would match.
    if (number >= descriptors.size()) SignalParameterError(number, "has no value");
    const TParameterDescriptor& descriptor = descriptors[number];
    const bool blob = descriptor.Type == engine::kTypeBlob;
    const std::size_t size = blob ? sizeof(TBlobParameter) : descriptor.Size;
    // The first test keeps the subtraction from wrapping around. In a buffer of 10 bytes with
    // offset 5, one byte goes to the null flag and 4 remain, so a size of 4 fits and 5 is
    // rejected.
    if (descriptor.Offset >= values.size() || values.size() - descriptor.Offset - 1 < size) {
      SignalParameterError(number, "lies outside the parameter buffer");
    }
    engine::TExpToken& parameter = *parameters_[i];
    parameter.EngineType = descriptor.Type;
    parameter.SubType = descriptor.SubType;
    parameter.Decimals = blob ? 0 : descriptor.Decimals;
    parameter.IsNull = values[descriptor.Offset] == 0;
    const uint8_t* value = values.data() + descriptor.Offset + 1;
    if (!blob) {
      parameter.SetValueSize(descriptor.Size);
      std::memcpy(parameter.Value(), value, descriptor.Size);
      continue;
    }
    TBlobParameter slot;
    // The slot follows a flag byte and may be misaligned, so it is copied out before its members
    // are read.
    std::memcpy(&slot, value, sizeof(slot));
    if (slot.Length > engine::kMaxBlobSize || (slot.Length > 0 && slot.Data == nullptr)) {
      SignalParameterError(number, "has an invalid BLOB value");
    }
    const bool memo = descriptor.SubType == engine::kSubTypeMemo;
    // A memo gets one more byte for a terminating zero: 5 characters take 6 bytes, with the zero
    // at index 5.
    parameter.SetValueSize(static_cast<int64_t>(slot.Length) + (memo ? 1 : 0));
    if (slot.Length > 0) std::memcpy(parameter.Value(), slot.Data, slot.Length);
    if (memo) parameter.Value()[slot.Length] = 0;
  }
}

engine::TDataCursor* TQueryStatement::Execute(std::span<const TParameterDescriptor> descriptors,
                                              std::span<const uint8_t> values) {
  BindParameters(descriptors, values);
  double time = 0;
  int32_t rows = 0;
  engine::TDataCursor* result = ExecuteQueries(time, rows);
  double totalTime = time;
  int32_t totalRows = rows;
  int32_t rowsBeforeTransaction = rows;
  while (HasNextStatement()) {
    ParseNextStatement();
    AnalyzeQueries();
    // The same arrays are passed for every statement; firstParameter_ selects the part that
    // belongs to this one.
    BindParameters(descriptors, values);
    result = ExecuteQueries(time, rows);
    totalTime += time;
    if (kind_ == kStatementStartTransaction) {
      // Remembers the total so that a rollback can return to it: with 3 rows counted before the
      // start and 5 changed after it, a rollback sets the total back to 3.
      rowsBeforeTransaction = totalRows;
    } else if (kind_ == kStatementRollback) {
      totalRows = rowsBeforeTransaction;
    } else {
      totalRows += rows;
    }
  }
  executionTime_ = totalTime;
  rowsAffected_ = totalRows;
  return result;
}

engine::TDataCursor* TQueryStatement::ExecuteQueries(double& time, int32_t& rows) {
  // Counts from the last index down to 1; the master at index 0 runs afterwards, when the results
  // it may need exist.
  for (std::size_t i = queries_.size(); i-- > 1;) {
    TDataQuery& query = *queries_[i];
    query.Execute();
    // Only the head of a UNION chain collects the rows, since AppendUnionRows walks through the
    // parts itself. Sorting comes after that, so ORDER BY and the limit apply to the combined
    // rows.
    if (query.FollowedByUnion && !query.UnionPart) {
      query.AppendUnionRows();
      query.SortOrderBy();
    }
  }
  TDataQuery& master = MasterQuery();
  engine::TDataCursor* result = master.Execute();
  rows = master.RowsAffected;
  if (master.Kind == kStatementSelect && master.FollowedByUnion) {
    master.AppendUnionRows();
    master.SortOrderBy();
    // The rows of the whole result, without the duplicates the UNION removed.
    rows = static_cast<int32_t>(result->GetRecordCount());
  }
  // A UNION part's time is in the time of the query it was appended to.
  time = 0;
  for (const std::unique_ptr<TDataQuery>& query : queries_) {
    if (!query->UnionPart) time += query->ExecutionTime;
  }
  return result;
}

}  // namespace tuvaro::sql
