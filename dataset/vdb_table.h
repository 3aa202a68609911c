#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "dataset/data_link.h"
#include "dataset/restructure_defs.h"
#include "dataset/vdb_db_data_set.h"
#include "dataset/vdb_session.h"

namespace tuvaro::engine {
class TDataCursor;
struct TTableDefinition;
}  // namespace tuvaro::engine

namespace tuvaro::dataset {

class TVDBTable;

using TSteppedProgressEvent =
    std::function<void(TVDBTable& sender, std::string_view step, uint16_t percentDone)>;
using TLogEvent = std::function<void(TVDBTable& sender, std::string_view logMessage)>;
using TProgressEvent = std::function<void(TVDBTable& sender, uint16_t percentDone)>;
// Why a restructure cannot carry a record (or a field) over as it is.
enum class TDataLossCause : uint8_t {
  dlUnknown,
  dlKeyViolation,
  dlValidityCheckFail,  // minimum, maximum or required
  dlFieldDeletion,
  dlFieldConversion,
};
// `contextInfo` names the index or field; clearing `continueRestructure` stops the work with the
// table as it was, setting `stopAsking` goes on without asking again.
using TDataLostEvent =
    std::function<void(TVDBTable& sender, TDataLossCause cause, std::string_view contextInfo,
                       bool& continueRestructure, bool& stopAsking)>;

// The dataset over one table of a database: opens it through an engine cursor (exclusive or
// shared, read-only or not), selects the active index by name or by fields, lists the table's
// field and index definitions, and creates, deletes, verifies and repairs the table through a
// temporary cursor that is never opened on it. Main thread only.
class TVDBTable : public TVDBDBDataSet {
 public:
  explicit TVDBTable(TComponent* owner = nullptr);
  ~TVDBTable() override;

  std::string_view EngineVersion() const { return TVDBSession::kEngineVersion; }

  const std::string& TableName() const { return tableName_; }
  // On a closed table: a name with a folder keeps the bare name and, unless the database is the
  // in-memory one, makes the folder the DatabaseName.
  void SetTableName(std::string_view name);
  bool Exclusive() const { return exclusive_; }
  void SetExclusive(bool value);
  bool ReadOnly() const { return readOnly_; }
  void SetReadOnly(bool value);
  // The active index by name, or by its fields (";"-separated); setting one clears the other.
  std::string IndexName() const { return fieldsIndex_ ? std::string() : indexText_; }
  void SetIndexName(std::string_view name) { SetIndex(name, false); }
  std::string IndexFieldNames() const { return fieldsIndex_ ? indexText_ : std::string(); }
  void SetIndexFieldNames(std::string_view fields) { SetIndex(fields, !fields.empty()); }

  // A detail table shows the rows whose leading index fields equal the master's MasterFields.
  // Raises "Circular data links are not allowed." for a source that leads back to this table.
  void SetMasterSource(TDataSource* source);
  TDataSource* MasterSource() const { return masterLink_.DataSource(); }
  const std::string& MasterFields() const { return masterLink_.FieldNames(); }
  void SetMasterFields(std::string_view fields) { masterLink_.SetFieldNames(fields); }
  TDataSource* GetDataSource() override { return masterLink_.DataSource(); }
  // Key ranges of master and detail links: ApplyRange moves to the first row when the range
  // changed; CancelRange resynchronises when a range was removed.
  void ApplyRange();
  void CancelRange();

  // All records of the open table, whatever the filters and ranges.
  int GetTableRecordCount();
  bool TableExists();

  // Creates the table from FieldDefs (or the persistent fields) and IndexDefs; always with the
  // full-text index "Sys Text". Refuses more than 1024 fields (9492) and more secondary indexes
  // than the engine takes (9487) before anything is made.
  void CreateTable();
  void DeleteTable();
  bool VerifyTable();
  bool RepairTable(bool forceIndexRebuild);

  // The new structure for RestructureTable; brought up to the table's current definitions when
  // out of date (a property change marks them so).
  TRestructureFieldDefs& RestructureFieldDefs();
  TRestructureIndexDefs& RestructureIndexDefs();
  // Gives the closed table the structure of RestructureFieldDefs and RestructureIndexDefs,
  // keeping its other settings. Rows and record IDs are carried over; when stored data changes
  // the old files stay as ".DBK", ".IBK", ".BBK". A row that cannot be carried over goes to
  // OnDataLost; without it the work stops there (raising the engine's error) and the table is
  // left as it was.
  void RestructureTable();

  TSteppedProgressEvent OnVerifyProgress, OnRepairProgress;
  TLogEvent OnVerifyLog, OnRepairLog;
  TProgressEvent OnRestructureProgress;
  TDataLostEvent OnDataLost;

  // A property change makes the index definitions and the restructure lists out of date.
  void DataEvent(TDataEvent event, TField* field = nullptr, int distance = 0) override;

  bool GetCanModify() override { return TVDBDBDataSet::GetCanModify() && !readOnly_; }
  void InitFieldDefs() override;
  void UpdateIndexDefs() override;

 protected:
  engine::TDataCursor* CreateCursor() override;
  void DestroyCursor() override;
  engine::TDataCursor* GetLookupCursor(std::string_view keyFields, bool caseInsensitive) override;
  void DestroyLookupCursor() override;
  void InternalRefresh() override;
  void DatabaseNameChanged() override;
  void PrepareCursor() override;
  void DoOnNewRecord() override;

 private:
  void SetIndex(std::string_view text, bool fieldsIndex);
  std::string IndexNameOf(std::string_view text, bool fieldsIndex);
  // A cursor on the table with the open options; opened unless `maintenance`.
  std::unique_ptr<engine::TDataCursor> MakeCursor(bool exclusive, bool readOnly, bool withPassword);
  // Runs `body` on a closed, exclusive, unopened cursor holding database-use flag 3.
  template <class Body>
  auto WithMaintenanceCursor(bool readOnly, bool withPassword, Body&& body);
  // Runs `body` with an open cursor: the table's own, or a temporary one under `flag`.
  void WithDefinitionCursor(int flag, const std::function<void(engine::TDataCursor&)>& body);
  bool VerifyOrRepair(bool verify, bool forceIndexRebuild);
  engine::TTableDefinition RestructureDefinition(engine::TDataCursor& cursor);
  std::size_t RestructuredFieldPosition(std::string_view name);
  void ForwardRestructureEvents(engine::TDataCursor& cursor);
  void MasterChanged();
  bool ApplyMasterRange();

  std::string tableName_;
  std::string indexText_;
  bool fieldsIndex_ = false;
  bool exclusive_ = false;
  bool readOnly_ = false;
  bool inMemory_ = false;
  TMasterDataLink masterLink_{*this};
  std::unique_ptr<engine::TDataCursor> tableCursor_;
  std::unique_ptr<engine::TDataCursor> lookupCursor_;
  TRestructureFieldDefs restructureFields_{*this};
  TRestructureIndexDefs restructureIndexes_{*this};
  std::string lookupFields_;
  bool lookupCaseInsensitive_ = false;
};

}  // namespace tuvaro::dataset
