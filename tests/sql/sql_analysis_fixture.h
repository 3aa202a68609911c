#pragma once

// Statements prepared on real engine tables in a temporary database folder, with compact texts of
// what analysis and planning made of them: result columns, the join tree, the conditions, and the
// filters a planning pass placed.
//
//   a (x, y, z INTEGER, n VARCHAR(20))      b (x, y, w INTEGER)      c (y, z, w INTEGER)
//   t (ID AUTOINC, Name VARCHAR(30), Amount INTEGER, Small SMALLINT, Price FLOAT, Born DATE,
//      Notes MEMO, Big LARGEINT)

#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "engine/base/engine_error.h"
#include "engine/base/field_types.h"
#include "engine/cursors/cursor_test_table.h"
#include "engine/engine_fixture.h"
#include "engine/expressions/expression_printer.h"
#include "engine/expressions/expression_tree.h"
#include "engine/tables/data_directory.h"
#include "engine/tables/data_session.h"
#include "engine/tables/engine_library.h"
#include "sql/query_printer.h"
#include "sql/query_statement.h"

namespace tuvaro::sql::testing {

using engine::testing::Field;
using engine::testing::PrintTree;

// Planning's cursor side over the test tables: the indexes answer conditions on the columns
// listed in Indexed ("table.column"); counts are the tables' own; filters are recorded as
// "table: condition".
class TRecordingFilterHost final : public TFilterHost {
 public:
  bool CanOptimize(TSourceTable& table, const engine::TExpToken& condition) override {
    const engine::TExpToken* column =
        engine::FindFirstColumnToken(const_cast<engine::TExpToken*>(&condition));
    return column != nullptr && Indexed.count(table.CorrelationName + "." + column->ColumnName) > 0;
  }
  uint32_t FilteredRecordCount(TSourceTable& table) override {
    return table.Cursor->GetRecordCount();
  }
  void InstallFilter(TSourceTable& table, TPlannedFilter filter) override {
    EXPECT_FALSE(filter.AfterOthers);
    Filters.push_back(table.CorrelationName + ": " + PrintTree(filter.Condition));
  }

  std::set<std::string> Indexed;
  std::vector<std::string> Filters;
};

class SqlAnalysisTest : public engine::testing::EngineFixture {
 protected:
  void SetUp() override {
    EngineFixture::SetUp();
    directory_ = engine::GetEngine().OpenDirectory("Db", folder_.Path(), false);
    const uint8_t integer = engine::kTypeInteger;
    Create("a", {Field("x", integer), Field("y", integer), Field("z", integer),
                 Field("n", engine::kTypeString, 20)});
    Create("b", {Field("x", integer), Field("y", integer), Field("w", integer)});
    Create("c", {Field("y", integer), Field("z", integer), Field("w", integer)});
    Create("t", {Field("ID", integer, 0, engine::kSubTypeAutoInc),
                 Field("Name", engine::kTypeString, 30), Field("Amount", integer),
                 Field("Small", engine::kTypeSmallInt), Field("Price", engine::kTypeFloat),
                 Field("Born", engine::kTypeDate),
                 Field("Notes", engine::kTypeBlob, 0, engine::kSubTypeMemo),
                 Field("Big", engine::kTypeLargeInt)});
  }

  void TearDown() override {
    statement_.reset();  // its tables close through the engine's session
    writers_.clear();
    EngineFixture::TearDown();
  }

  void Create(const std::string& name, std::vector<engine::TFieldDescriptor> fields,
              engine::TDataDirectory* directory = nullptr, bool inMemory = false) {
    if (directory == nullptr) directory = directory_;
    engine::TDataTable* table = nullptr;
    ASSERT_EQ(directory->CreateTable(name, inMemory, false,
                                     engine::testing::LaidOutDefinition(std::move(fields)), table),
              0);
    ASSERT_EQ(directory->ReleaseTable(table), 0);
  }

  // Appends `count` records with no values to the table, through a cursor that keeps the table
  // open (and its counts in memory) for the rest of the test.
  void AddRecords(const std::string& name, int count) {
    auto& cursor = *writers_.emplace_back(std::make_unique<engine::TDataCursor>(*directory_));
    cursor.SetTableName(name);
    cursor.Open();
    for (int i = 0; i < count; ++i) {
      engine::testing::TRecordImage image(cursor);
      engine::testing::InsertRecord(cursor, image);
    }
  }

  // Parses and analyses `text` on the test folder (or `directory`).
  TQueryStatement& Prepare(std::string_view text, bool live = false,
                           engine::TDataDirectory* directory = nullptr) {
    statement_.reset();
    statement_ = std::make_unique<TQueryStatement>(directory != nullptr ? *directory : *directory_);
    statement_->LiveRequested = live;
    statement_->ParseFirstStatement(text);
    statement_->AnalyzeQueries();
    return *statement_;
  }

  TDataQuery& Master(std::string_view text) { return Prepare(text).MasterQuery(); }

  // The message of the SQL error that preparing `text` raises, "engine error " and the code for
  // another engine error, "no error" when it prepares.
  std::string Error(std::string_view text) {
    try {
      Prepare(text);
    } catch (const engine::EVDBEngineError& error) {
      if (error.ErrorCode() != engine::VDB_SQLPARSE) {
        return "engine error " + std::to_string(error.ErrorCode());
      }
      return error.ErrorMessage();
    }
    return "no error";
  }

  // "name TYPE(size)" per result column.
  static std::string Columns(const TDataQuery& query) {
    std::vector<std::string> columns;
    for (const auto& column : query.ResultColumns) {
      columns.push_back(column->ResultName + " " + TypeName(column->ResultType) + "(" +
                        std::to_string(column->ResultSize) + ")");
    }
    return Join(columns);
  }

  // The source tables in list order, then each table's joins ("a->b inner: condition"), the
  // per-row condition and what stays in the condition tree.
  static std::string Plan(const TDataQuery& query) {
    static const char* const kJoinNames[] = {"", " inner", " outer"};
    std::vector<std::string> tables;
    std::vector<std::string> joins;
    for (const auto& table : query.SourceTables) {
      tables.push_back(table->CorrelationName);
      for (const auto& join : table->Joins) {
        std::string text = table->CorrelationName + "->" + join->Target().CorrelationName +
                           kJoinNames[join->JoinType];
        if (join->Condition != nullptr) text += " " + PrintTree(join->Condition);
        joins.push_back(text);
      }
    }
    std::string plan = Join(tables, " ");
    if (!joins.empty()) plan += " | " + Join(joins, "; ");
    if (query.PerRowCondition != nullptr) plan += " | row: " + PrintTree(query.PerRowCondition);
    if (query.Condition != nullptr) plan += " | where: " + PrintTree(query.Condition);
    return plan;
  }

  engine::TDataDirectory* directory_ = nullptr;
  std::unique_ptr<TQueryStatement> statement_;
  std::vector<std::unique_ptr<engine::TDataCursor>> writers_;
};

struct TAnalysisCase {
  const char* Sql;
  const char* Expected;
};

}  // namespace tuvaro::sql::testing
