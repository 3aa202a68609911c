#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "dataset/database_error.h"
#include "dataset/vdb_table.h"
#include "engine/base/engine_error.h"
#include "session_fixture.h"
#include "support/temporary_folder.h"

namespace tuvaro::dataset::testing {

// What an action raised: "db: " and the dataset error's text, "engine: " and the engine code, or
// "(no error)".
inline std::string ErrorOf(const std::function<void()>& action) {
  try {
    action();
  } catch (const EDatabaseError& error) {
    return std::string("db: ") + error.what();
  } catch (const engine::EVDBEngineError& error) {
    return "engine: " + std::to_string(error.ErrorCode());
  }
  return "(no error)";
}

// A folder with a partner-like table: Id (primary key), Name (case-insensitive index "ByName",
// case-sensitive index "ByNameExact"), Rank (no index), Added (date), Notes (memo).
class TableFixture : public SessionFixture {
 protected:
  void SetUp() override {
    SessionFixture::SetUp();
    CreatePartnerTable();
  }
  void TearDown() override {
    table_.reset();
    SessionFixture::TearDown();
  }

  std::unique_ptr<TVDBTable> NewTable(std::string_view name = "Partners") {
    auto table = std::make_unique<TVDBTable>();
    table->SetDatabaseName(folder_.Path());
    table->SetTableName(name);
    return table;
  }

  void CreatePartnerTable() {
    auto table = NewTable();
    TFieldDefs& fields = table->FieldDefs();
    fields.Add("Id", TFieldType::ftInteger, 0, true);
    fields.Add("Name", TFieldType::ftString, 40);
    fields.Add("Rank", TFieldType::ftInteger);
    fields.Add("Added", TFieldType::ftDate);
    fields.Add("Notes", TFieldType::ftMemo);
    TIndexDefs& indexes = table->IndexDefs();
    indexes.Add("ByName", "Name", ixCaseInsensitive);
    indexes.Add("", "Id", ixPrimary | ixUnique);
    indexes.Add("ByNameExact", "Name", 0);
    table->CreateTable();
  }

  // Opens the partner table and appends rows Id 1..count named "Name<i>" with Rank i * 10.
  TVDBTable& OpenWithRows(int count) {
    table_ = NewTable();
    table_->Open();
    for (int i = 1; i <= count; ++i) AppendRow(i, "Name" + std::to_string(i), i * 10);
    table_->First();
    return *table_;
  }

  void AppendRow(int id, std::string_view name, int rank) {
    table_->Append();
    table_->FieldByName("Id").SetAsInteger(id);
    table_->FieldByName("Name").SetAsString(name);
    table_->FieldByName("Rank").SetAsInteger(rank);
    table_->Post();
  }

  test_support::TemporaryFolder folder_;
  std::unique_ptr<TVDBTable> table_;
};

}  // namespace tuvaro::dataset::testing
