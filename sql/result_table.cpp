// Where a canned SELECT result lives and what it looks like: a table named by INTO (kept), or a
// temporary table in the session's private folder or the in-memory database (dropped with the
// query), with one column per result column and a hidden count beside each average.

#include <string>
#include <utility>

#include "engine/base/field_types.h"
#include "engine/base/path_names.h"
#include "engine/base/string_routines.h"
#include "engine/storage/data_file_format.h"
#include "engine/tables/data_directory.h"
#include "engine/tables/data_session.h"
#include "platform/exception_log.h"
#include "sql/data_query.h"
#include "sql/query_statement.h"

namespace tuvaro::sql {
namespace {

using engine::data_file_format::kFieldNameCapacity;
using engine::data_file_format::kFieldPathCapacity;
constexpr std::string_view kAvgCountName = "Sys__Avg__Count";
// The most bytes a temporary result may take to be kept in the in-memory database: there it is
// filled, sorted and emptied without a file, and never flushed.
constexpr double kInMemoryResultBytes = 32.0 * 1024 * 1024;
// What a result row costs beyond its values: the record's status, ID and null flags.
constexpr double kResultRowOverhead = 16;

bool IsPlainColumn(const TResultField& column) {
  return !column.Computed && column.AggregateKind == kAggregateNone && !column.CountStar;
}

}  // namespace

bool TDataQuery::CanReturnLiveResult() const {
  if (!LiveRequested || !TargetTable.empty() || Distinct || SourceTables.size() != 1 || GroupBy ||
      AggregatesOnly || Having || ComputedBlobColumn || Top >= 0) {
    return false;
  }
  if (OrderBy && OrderByIndex == kNoIndex) return false;
  if (&statement_.MasterQuery() == this) return statement_.Queries().size() == 1;
  if (FollowedByUnion) return false;
  if (UnionPart) return true;
  // An IN sub-select's result is only searched through its filter, which reads the source field
  // of its one plain column.
  if (IsInSubSelect()) return !HasComputedColumns;
  // The source query of INSERT ... SELECT stays a result table: read live, the rows it inserts
  // into its own table would be read again.
  return false;
}

bool TDataQuery::IsInSubSelect() const {
  return SubQuery && statement_.MasterQuery().SourceQuery != this;
}

void TDataQuery::OpenResultTable() {
  engine::TDataSession& session = statement_.Directory().Session();
  engine::TDataDirectory* directory = nullptr;
  bool inMemory = TargetInMemory;
  std::string name;
  if (!TargetTable.empty()) {
    const std::string normalized = engine::NormalizePathDelimiters(TargetTable);
    name = engine::ExtractBareFileName(normalized, kDataExtension);
    const bool hasPath = engine::HasPathPart(normalized);
    // A bare name on the in-memory database names an in-memory table.
    if (!hasPath && statement_.Directory().Directory().empty()) inMemory = true;
    if (inMemory) {
      ResultDirectory = session.OpenDirectory(kMemoryDatabase, "", false);
    } else if (hasPath) {
      const std::size_t slash = normalized.rfind(engine::kPathDelimiter);
      ResultDirectory = session.OpenDirectory(
          "", engine::RemoveTrailingPathDelimiters(normalized.substr(0, slash + 1)), false);
    }
    directory = ResultDirectory != nullptr ? ResultDirectory : &statement_.Directory();
  } else {
    inMemory = inMemory || resultInMemory_;
    ResultDirectory = inMemory ? session.OpenDirectory(kMemoryDatabase, "", false)
                               : session.OpenDirectory("", session.GetPrivateDirectory(), false);
    directory = ResultDirectory;
    name = engine::ExtractBareFileName(directory->GetTempTableName(inMemory), kDataExtension);
  }
  resultTable_ = std::make_unique<engine::TDataCursor>(*directory);
  resultTable_->SetTableName(name);
  resultTable_->SetInMemory(inMemory);
}

engine::TFieldDescriptor TDataQuery::ResultDescriptor(const TResultField& column, bool live) const {
  engine::TFieldDescriptor field;
  if (IsPlainColumn(column)) {
    const TSourceTable& table = *column.SourceTable;
    field = table.Cursor->GetTableFieldDef(column.SourceFieldNumber);
    if (!live) {
      if (field.IsAutoInc()) field.SubType = 0;
      field.Required = false;
      field.CharCase = 0;
      field.MinValue.clear();
      field.MaxValue.clear();
      field.DefaultValue.clear();
      field.Calculated = false;
      field.Expression = 0;
      field.Auxiliary = false;
      field.Descending = false;
      field.Offset = 0;
    }
    field.Origin = engine::LeftChars(table.TableName + "." + column.ColumnName, kFieldPathCapacity);
    field.Database =
        engine::LeftChars(table.Cursor->DataDirectory().GetDirectoryName(), kFieldPathCapacity);
    field.SourceFieldNumber = column.SourceFieldNumber;
  } else {
    field.Type = column.ResultType;
    field.SubType = column.ResultSubType;
    if (column.ResultType == engine::kTypeString) {
      field.DeclaredSize = static_cast<uint8_t>(column.ResultSize > 0 ? column.ResultSize - 1 : 0);
    } else if (column.ResultType == engine::kTypeBytes ||
               column.ResultType == engine::kTypeVarBytes) {
      field.DeclaredSize = column.ResultSize;
    }
    if (column.ResultType == engine::kTypeBCD) field.DeclaredDecimals = column.ResultDecimals;
    field.Calculated = live;
  }
  field.Number = column.ResultFieldNumber;
  field.Name = engine::LeftChars(column.ResultName, kFieldNameCapacity);
  return field;
}

void TDataQuery::CreateResultTable() {
  engine::TTableDefinition definition;
  definition.LanguageId = Language;
  definition.SortId = Sort;
  definition.BlobBlockSize = 512;
  definition.Encrypted = !Password.empty();
  definition.Password = Password;
  for (const std::unique_ptr<TResultField>& column : ResultColumns) {
    definition.Fields.push_back(ResultDescriptor(*column, false));
  }
  auto next = static_cast<uint16_t>(ResultColumns.size());
  for (const std::unique_ptr<TResultField>& column : ResultColumns) {
    if (column->AggregateKind != kAggregateAvg) continue;
    engine::TFieldDescriptor& count = definition.Fields.emplace_back();
    count.Number = ++next;
    count.Name = std::string(kAvgCountName) + std::to_string(next);
    count.Type = engine::kTypeInteger;
    count.Auxiliary = true;
    column->AvgCountFieldNumber = next;
  }
  orderBySatisfied_ = !FollowedByUnion && !UnionPart && OrderBySatisfiedBySort();

  engine::TDataCursor& cursor = *resultTable_;
  cursor.SetExclusive(true);
  cursor.SetQueryResult(true);
  // An in-memory file marked temporary is gone once its creation closes it: the in-memory result
  // table is deleted with the query instead.
  cursor.SetTemporary(TargetTable.empty() && !resultInMemory_);
  cursor.CreateTable(std::move(definition), true, nullptr, {}, {}, false);
  engine::TDataSession& session = cursor.DataDirectory().Session();
  const bool addPassword = !Password.empty() && !session.HasPassword(Password);
  if (addPassword) session.AddPassword(Password);
  platform::RunOrUndo([&] { cursor.Open(); },
                      [&] {
                        if (addPassword) session.RemovePassword(Password);
                      });
  if (addPassword) session.RemovePassword(Password);
  resultCursor_ = &cursor;
}

void TDataQuery::ReadyResultTable() {
  const bool temporary = TargetTable.empty() && !TargetInMemory;
  const bool inMemory = temporary && ResultFitsInMemory();
  if (resultTable_ != nullptr && temporary && inMemory != resultInMemory_) {
    // This run's rows belong in the other place: the old table goes, a new one is made there.
    DropResultTable();
    ResultDirectory->Session().CloseDirectory(ResultDirectory, false);
    ResultDirectory = nullptr;
  }
  if (resultTable_ == nullptr) {
    resultInMemory_ = inMemory;
    OpenResultTable();
    CreateResultTable();
    return;
  }
  if (resultCursor_->GetFilterCount() != 0) resultCursor_->DropFilter(nullptr);
  resultFilter_ = nullptr;
  resultCursor_->EmptyTable();
}

bool TDataQuery::ResultFitsInMemory() const {
  if (ResultHasBlob) return false;
  // Planned filters are in force: the driving table counts its view, a joined table its own.
  double rows = 1;
  for (const std::unique_ptr<TSourceTable>& table : SourceTables) {
    rows *= table->ViewCount();
  }
  double rowBytes = kResultRowOverhead;
  for (const std::unique_ptr<TResultField>& column : ResultColumns) {
    rowBytes += column->ResultSize + 1.0;
  }
  return rows * rowBytes <= kInMemoryResultBytes;
}

bool TDataQuery::OrderBySatisfiedBySort() const {
  if (!OrderBy || NoCase) return false;
  std::vector<uint16_t> sorted;
  if (GroupBy && !AggregatesOnly) {
    for (const std::unique_ptr<TGroupByField>& item : GroupByItems) {
      sorted.push_back(item->ColumnNumber);
    }
  } else if (Distinct) {
    for (const std::unique_ptr<TResultField>& column : ResultColumns) {
      sorted.push_back(column->ResultFieldNumber);
    }
  } else {
    return false;
  }
  if (OrderByItems.size() != sorted.size()) return false;
  for (std::size_t i = 0; i < sorted.size(); ++i) {
    if (OrderByItems[i]->Descending || OrderByItems[i]->ColumnNumber != sorted[i]) return false;
  }
  return true;
}

void TDataQuery::DropResultTable() {
  if (resultTable_ == nullptr) return;
  try {
    // A temporary result table goes with its cursor; an INTO table stays.
    if (resultTable_->IsOpen()) resultTable_->Close(true);
    if (resultInMemory_) resultTable_->DeleteTable();
  } catch (const std::exception& error) {
    platform::LogCaughtException(error);
  }
  resultTable_.reset();
  resultCursor_ = nullptr;
}

}  // namespace tuvaro::sql
