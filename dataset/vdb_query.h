#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "dataset/data_link.h"
#include "dataset/params.h"
#include "dataset/vdb_db_data_set.h"
#include "dataset/vdb_session.h"
#include "sql/query_statement.h"

namespace tuvaro::dataset {

class TVDBQuery;

using TQueryProgressEvent =
    std::function<void(TVDBQuery& sender, uint16_t percentDone, bool& abortQuery)>;

// The parameters of a query in the form the statement handle reads: one descriptor per
// parameter and a buffer of their slots (a has-value byte and the value). BLOB slots point into
// Blobs, so the block must outlive the execution that uses it.
struct TParameterBlock {
  std::vector<sql::TParameterDescriptor> Descriptors;
  std::vector<uint8_t> Buffer;
  std::vector<std::string> Blobs;
};

// Converts the parameters in order. Texts lose their trailing blanks and count as null when
// empty; texts and bytes longer than kLongestInlineValue characters go as BLOBs (a text as a
// memo). Raises "No value for parameter '%s'" for a parameter whose type the engine cannot take.
TParameterBlock EncodeParameters(const TParams& params);
inline constexpr std::size_t kLongestInlineValue = 250;

// The query's link to the master dataset whose fields fill its unbound parameters: the query
// runs again when the master opens or moves to another record.
class TVDBQueryDataLink : public TDetailDataLink {
 public:
  explicit TVDBQueryDataLink(TVDBQuery& query) : query_(query) {}
  TDataSet* DetailDataSet() override;

 protected:
  void ActiveChanged() override;
  void CheckBrowseMode() override;
  void RecordChanged(TField* field) override;

 private:
  TVDBQuery& query_;
};

// The dataset over the result of one SQL text: keeps the text and its parameters, prepares the
// text on a statement handle of its database and shows the statement's result cursor, live on
// the table when the statement allows it, else a result table. The statement owns that cursor;
// clearing the last database-use flag frees the statement, so each open prepares anew unless
// Prepare holds it. Main thread only.
class TVDBQuery : public TVDBDBDataSet {
 public:
  // Holds the database while the query is prepared by Prepare.
  static constexpr int kFlagPrepared = 1;

  explicit TVDBQuery(TComponent* owner = nullptr);
  ~TVDBQuery() override;

  std::string_view EngineVersion() const { return TVDBSession::kEngineVersion; }

  const std::vector<std::string>& SQL() const { return sql_; }
  // A changed text disconnects and, with ParamCheck, makes the parameters anew from it (keeping
  // the values of those whose names stay).
  void SetSQL(std::vector<std::string> lines);
  // The lines joined by line breaks.
  std::string SQLText() const;
  // The text handed to the statement: parameters replaced by "?" when ParamCheck is on.
  const std::string& ProcessedText() const { return processedText_; }

  TParams& Params() { return params_; }
  // Takes the values of the namesakes in `params`.
  void SetParams(const TParams& params) { params_.AssignValues(params); }
  TParam& ParamByName(std::string_view name) const { return params_.ParamByName(name); }
  bool ParamCheck() const { return paramCheck_; }
  void SetParamCheck(bool value) { paramCheck_ = value; }
  bool RequestLive() const { return requestLive_; }
  void SetRequestLive(bool value) { requestLive_ = value; }
  int32_t MaxRowCount() const { return maxRowCount_; }
  void SetMaxRowCount(int32_t count);
  bool ReadOnly() const { return readOnly_; }
  // Only while closed.
  void SetReadOnly(bool value);
  TDataSource* DataSource() const { return dataLink_.DataSource(); }
  // Raises "Circular data links are not allowed." for a source that leads back to this query.
  void SetDataSource(TDataSource* source);
  TDataSource* GetDataSource() override { return dataLink_.DataSource(); }

  bool Prepared() const { return statement_ != nullptr; }
  // Prepares the text and holds the statement (and the database) until UnPrepare. Raises on an
  // open query, "No SQL statement available" for a text under 2 characters, and the SQL errors
  // (after which the query is unprepared).
  void Prepare();
  void UnPrepare();
  // Runs a statement that need not return rows on a closed query; a SELECT opens the query on
  // its result.
  void ExecSQL();
  int32_t RowsAffected() const { return rowsAffected_; }
  // Seconds of the last execution.
  double ExecutionTime() const { return executionTime_; }

  TQueryProgressEvent OnQueryProgress;

  bool GetCanModify() override { return TVDBDBDataSet::GetCanModify() && !readOnly_; }
  // Closes and unprepares.
  void Disconnect() override;
  // Clearing the last flag unprepares first.
  void SetDBFlag(int flag, bool value) override;

 protected:
  engine::TDataCursor* CreateCursor() override;
  void DatabaseNameChanging() override { Disconnect(); }
  void SessionNameChanging() override { Disconnect(); }

 private:
  friend class TVDBQueryDataLink;

  void SQLChanged();
  // Creates the statement and prepares the processed text, unless one exists.
  void PrepareStatement();
  void FreeStatement();
  bool IsLastDBFlag(int flag) const;
  // Prepares when needed, binds and executes; the result cursor or nullptr. An SQL error
  // unprepares the query.
  engine::TDataCursor* Execute();
  engine::TDataCursor* ExecuteStatement();
  // Unbound parameters take the values of the master fields of their names.
  void SetParamsFromMaster();
  // Runs the query again for the master's current record.
  void RefreshParams();

  std::vector<std::string> sql_;
  std::string processedText_;
  TParams params_;
  bool paramCheck_ = true;
  bool requestLive_ = false;
  bool readOnly_ = false;
  int32_t maxRowCount_ = -1;
  TVDBQueryDataLink dataLink_{*this};
  std::unique_ptr<sql::TQueryStatement> statement_;
  int32_t rowsAffected_ = 0;
  double executionTime_ = 0;
  // ExecSQL's SELECT result, which the following open takes instead of executing again.
  engine::TDataCursor* handedOverCursor_ = nullptr;
};

}  // namespace tuvaro::dataset
