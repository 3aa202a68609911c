#pragma once

// SELECT statements run on three small real tables, with their results printed as text: rows
// joined by " | ", values by ",", NULL as "NULL".
//
//   emp (ID AUTOINC, Name VARCHAR(20), Dept INTEGER, Salary INTEGER, Bonus FLOAT, Notes MEMO)
//     1 Ann 10 100 1.5 "alpha" | 2 Bob 10 200 NULL | 3 Cid 20 300 2.5 | 4 Dan NULL 400 NULL |
//     5 Eve 30 NULL 0.5
//   dept (ID INTEGER, Title VARCHAR(20)): 10 Sales | 20 Admin | 40 Empty
//   proj (Emp INTEGER, Hours SMALLINT): 1 5 | 1 7 | 3 2 | 9 4

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "engine/base/engine_error.h"
#include "engine/base/field_types.h"
#include "engine/cursors/cursor_test_table.h"
#include "engine/engine_fixture.h"
#include "engine/tables/data_directory.h"
#include "engine/tables/data_session.h"
#include "engine/tables/data_table.h"
#include "engine/tables/engine_library.h"
#include "sql/query_statement.h"

namespace tuvaro::sql::testing {

using engine::testing::Field;

// One value of a test row: a whole number, a float, a text, or NULL.
struct TCell {
  enum class TKind { kNull, kWhole, kFloat, kText } Kind = TKind::kNull;
  int64_t Whole = 0;
  double Float = 0;
  std::string Text;
};

inline TCell Int(int64_t value) { return {TCell::TKind::kWhole, value, 0, ""}; }
inline TCell Real(double value) { return {TCell::TKind::kFloat, 0, value, ""}; }
inline TCell Str(std::string value) { return {TCell::TKind::kText, 0, 0, std::move(value)}; }
inline TCell Null() { return {}; }

// A SELECT text and the rows Run gives for it.
struct TRowsCase {
  const char* Sql;
  const char* Expected;
};

class SqlExecutionTest : public engine::testing::EngineFixture {
 protected:
  void SetUp() override {
    EngineFixture::SetUp();
    directory_ = engine::GetEngine().OpenDirectory("Db", folder_.Path(), false);
    directory_->Session().SetPrivateDirectory(folder_.Path());
    const uint8_t integer = engine::kTypeInteger;
    Create("emp", {Field("ID", integer, 0, engine::kSubTypeAutoInc),
                   Field("Name", engine::kTypeString, 20), Field("Dept", integer),
                   Field("Salary", integer), Field("Bonus", engine::kTypeFloat),
                   Field("Notes", engine::kTypeBlob, 0, engine::kSubTypeMemo)});
    Create("dept", {Field("ID", integer), Field("Title", engine::kTypeString, 20)});
    Create("proj", {Field("Emp", integer), Field("Hours", engine::kTypeSmallInt)});
    Fill("emp", {{Null(), Str("Ann"), Int(10), Int(100), Real(1.5), Str("alpha")},
                 {Null(), Str("Bob"), Int(10), Int(200), Null(), Null()},
                 {Null(), Str("Cid"), Int(20), Int(300), Real(2.5), Null()},
                 {Null(), Str("Dan"), Null(), Int(400), Null(), Null()},
                 {Null(), Str("Eve"), Int(30), Null(), Real(0.5), Null()}});
    Fill("dept", {{Int(10), Str("Sales")}, {Int(20), Str("Admin")}, {Int(40), Str("Empty")}});
    Fill("proj", {{Int(1), Int(5)}, {Int(1), Int(7)}, {Int(3), Int(2)}, {Int(9), Int(4)}});
  }

  void TearDown() override {
    statement_.reset();
    EngineFixture::TearDown();
  }

  // A table of `fields` with the internal primary index and the `secondary` indexes.
  void Create(const std::string& name, std::vector<engine::TFieldDescriptor> fields,
              std::vector<engine::TIndexDescriptor> secondary = {}) {
    engine::TTableDefinition definition = engine::testing::LaidOutDefinition(std::move(fields));
    if (!secondary.empty()) {
      // The cursor lays out the index definitions as the dataset components' creation does.
      definition.Indexes.insert(definition.Indexes.end(), secondary.begin(), secondary.end());
      engine::TDataCursor creator(*directory_);
      creator.SetTableName(name);
      creator.SetExclusive(true);
      creator.CreateTable(std::move(definition), true, nullptr, {}, {}, false);
      return;
    }
    engine::TDataTable* table = nullptr;
    ASSERT_EQ(directory_->CreateTable(name, false, false, definition, table), 0);
    ASSERT_EQ(directory_->ReleaseTable(table), 0);
  }

  // Appends rows through a cursor's record editing; the auto-increment column takes its own
  // value whatever the row says.
  void Fill(const std::string& name, const std::vector<std::vector<TCell>>& rows) {
    engine::TDataCursor cursor(*directory_);
    cursor.SetTableName(name);
    cursor.Open();
    std::vector<uint8_t> record(cursor.GetRecordSize());
    for (const std::vector<TCell>& row : rows) {
      cursor.InitRecord(record.data());
      for (uint16_t i = 0; i < row.size(); ++i) SetValue(cursor, i + 1, row[i], record.data());
      cursor.AppendRecord(record.data(), false);
      cursor.FreeAllBlobs(true);
    }
    cursor.Close(false);
  }

  static void SetValue(engine::TDataCursor& cursor, uint16_t number, const TCell& cell,
                       uint8_t* record) {
    const engine::TFieldDescriptor& field = cursor.GetFieldDef(number);
    if (cell.Kind == TCell::TKind::kNull || field.IsAutoInc()) return;
    if (field.Type == engine::kTypeBlob) {
      uint32_t size = 0;
      ASSERT_EQ(cursor.OpenBlob(number, record, engine::kBlobOpenReadWrite, false, false, size), 0);
      ASSERT_EQ(
          cursor.PutBlob(number, record, 0, reinterpret_cast<const uint8_t*>(cell.Text.data()),
                         static_cast<uint32_t>(cell.Text.size()), false),
          0);
      return;
    }
    std::vector<uint8_t> value(256, 0);
    switch (field.Type) {
      case engine::kTypeString:
        std::memcpy(value.data(), cell.Text.data(), cell.Text.size());
        break;
      case engine::kTypeSmallInt: {
        const auto whole = static_cast<int16_t>(cell.Whole);
        std::memcpy(value.data(), &whole, sizeof whole);
        break;
      }
      case engine::kTypeBoolean:
      case engine::kTypeWord: {
        const auto whole = static_cast<uint16_t>(cell.Whole);
        std::memcpy(value.data(), &whole, sizeof whole);
        break;
      }
      case engine::kTypeInteger: {
        const auto whole = static_cast<int32_t>(cell.Whole);
        std::memcpy(value.data(), &whole, sizeof whole);
        break;
      }
      case engine::kTypeLargeInt:
        std::memcpy(value.data(), &cell.Whole, sizeof cell.Whole);
        break;
      case engine::kTypeFloat:
        std::memcpy(value.data(), &cell.Float, sizeof cell.Float);
        break;
      default:
        FAIL() << "type " << int{field.Type} << " not filled by the fixture";
    }
    cursor.SetFieldValue(number, record, value.data(), false, false);
  }

  TQueryStatement& Prepare(std::string_view text, bool live = false) {
    statement_.reset();
    statement_ = std::make_unique<TQueryStatement>(*directory_);
    statement_->LiveRequested = live;
    statement_->Prepare(text);
    return *statement_;
  }

  // The rows of the result in cursor order.
  static std::vector<std::string> Rows(engine::TDataCursor& cursor) {
    std::vector<std::string> rows;
    std::vector<uint8_t> record(cursor.GetRecordSize());
    cursor.First();
    while (cursor.GetNextRecord(record.data()) == 0) {
      std::string row;
      for (uint16_t position = 1; position <= cursor.GetFieldCount(); ++position) {
        const engine::TFieldDescriptor& field = cursor.GetFieldDef(position);
        if (field.Auxiliary) continue;
        if (!row.empty()) row += ",";
        row += FormatValue(cursor, field, record.data());
      }
      rows.push_back(row);
    }
    return rows;
  }

  static std::string FormatValue(engine::TDataCursor& cursor, const engine::TFieldDescriptor& field,
                                 uint8_t* record) {
    bool isNull = false;
    std::vector<uint8_t> value(256, 0);
    cursor.GetFieldValue(field.Number, record, isNull,
                         field.Type == engine::kTypeBlob ? nullptr : value.data());
    if (isNull) return "NULL";
    const auto load = [&value]<class T>(T) {
      T number;
      std::memcpy(&number, value.data(), sizeof number);
      return number;
    };
    std::ostringstream text;
    switch (field.Type) {
      case engine::kTypeString:
        return reinterpret_cast<const char*>(value.data());
      case engine::kTypeSmallInt:
        return std::to_string(load(int16_t{}));
      case engine::kTypeWord:
        return std::to_string(load(uint16_t{}));
      case engine::kTypeInteger:
      case engine::kTypeDate:
      case engine::kTypeTime:
        return std::to_string(load(int32_t{}));
      case engine::kTypeLargeInt:
        return std::to_string(load(int64_t{}));
      case engine::kTypeFloat:
        text << load(double{});
        return text.str();
      case engine::kTypeBoolean:
        return load(uint16_t{}) != 0 ? "TRUE" : "FALSE";
      case engine::kTypeBlob: {
        std::string blob;
        cursor.ReadStoredBlob(field, record, [&blob](uint32_t size) {
          blob.resize(size);
          return reinterpret_cast<uint8_t*>(blob.data());
        });
        return blob;
      }
      default:
        return "?";
    }
  }

  static std::string Join(const std::vector<std::string>& rows) {
    std::string text;
    for (const std::string& row : rows) text += (text.empty() ? "" : " | ") + row;
    return text;
  }

  // Prepares and executes `text`; the rows as text, sorted unless the order is part of the test.
  // An SQL error gives "error: " and its message, another engine error "engine error <code>".
  std::string Run(std::string_view text, bool ordered = true, bool live = false) {
    engine::TDataCursor* cursor = nullptr;
    try {
      cursor = Prepare(text, live).Execute();
    } catch (const engine::EVDBEngineError& error) {
      if (error.ErrorCode() != engine::VDB_SQLPARSE) {
        return "engine error " + std::to_string(error.ErrorCode());
      }
      return "error: " + error.ErrorMessage();
    }
    if (cursor == nullptr) return "no result";
    std::vector<std::string> rows = Rows(*cursor);
    if (!ordered) std::sort(rows.begin(), rows.end());
    return Join(rows);
  }

  // Executes `statement` with its one parameter bound to the integer `value`.
  static engine::TDataCursor& ExecuteWithInteger(TQueryStatement& statement, int32_t value) {
    static constexpr TParameterDescriptor kInteger{engine::kTypeInteger, 0, 4, 0, 0};
    std::array<uint8_t, 1 + sizeof value> bound{1};
    std::memcpy(&bound[1], &value, sizeof value);
    return *statement.Execute({&kInteger, 1}, bound);
  }

  // The message of the SQL error, "engine error <code>" for another engine error, "no error".
  std::string Error(std::string_view text, std::span<const TParameterDescriptor> descriptors = {},
                    std::span<const uint8_t> values = {}) {
    try {
      Prepare(text).Execute(descriptors, values);
    } catch (const engine::EVDBEngineError& error) {
      if (error.ErrorCode() != engine::VDB_SQLPARSE) {
        return "engine error " + std::to_string(error.ErrorCode());
      }
      return error.ErrorMessage();
    }
    return "no error";
  }

  // The directory's open table `name`, or nullptr when none is open.
  engine::TDataTable* OpenTable(std::string_view name) const {
    for (const auto& table : directory_->Tables()) {
      if (table->Name() == name) return table.get();
    }
    return nullptr;
  }

  engine::TDataDirectory* directory_ = nullptr;
  std::unique_ptr<TQueryStatement> statement_;
};

}  // namespace tuvaro::sql::testing
