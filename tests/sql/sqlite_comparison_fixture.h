#pragma once

// The same three tables here and in SQLite, filled with small whole numbers from one seed, so
// that joins find several, one or no partners per row:
//   ta (x, y, z) 40 rows, tb (x, y, w) 30 rows, tc (y, z, w) 25 rows, all INTEGER.
// Join columns hold no NULL (NULL equals NULL here, never in SQLite); the w columns do. Each
// table has a twin here with a secondary index on every column (tai, tbi, tci) and the same rows,
// so that a query gives the same rows whether indexes answer its conditions or not.

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include "engine/cursors/cursor_table_fixture.h"
#include "sql/sql_execution_fixture.h"
#include "tools/sqllogictest/sql_translator.h"

namespace tuvaro::sql::testing {

class SqliteComparisonTest : public SqlExecutionTest {
 protected:
  void SetUp() override {
    SqlExecutionTest::SetUp();
    ASSERT_EQ(sqlite3_open(":memory:", &sqlite_), SQLITE_OK);
    uint32_t seed = 12345;
    const auto next = [&seed](int range) {
      seed = seed * 1103515245u + 12345u;
      return static_cast<int64_t>((seed >> 16) % static_cast<uint32_t>(range));
    };
    MakeTable("ta", {"x", "y", "z"}, 40, next);
    MakeTable("tb", {"x", "y", "w"}, 30, next);
    MakeTable("tc", {"y", "z", "w"}, 25, next);
  }

  void TearDown() override {
    sqlite3_close(sqlite_);
    SqlExecutionTest::TearDown();
  }

  template <class Next>
  void MakeTable(const std::string& name, const std::vector<std::string>& columns, int rows,
                 Next& next) {
    std::vector<engine::TFieldDescriptor> fields;
    std::vector<engine::TIndexDescriptor> indexes;
    std::string create = "CREATE TABLE " + name + " (";
    for (const std::string& column : columns) {
      fields.push_back(Field(column, engine::kTypeInteger));
      indexes.push_back(engine::testing::DefinedIndex("By" + column,
                                                      {static_cast<uint16_t>(indexes.size() + 1)}));
      create += (column == columns.front() ? "" : ", ") + column + " INTEGER";
    }
    Create(name, fields);
    Create(name + "i", fields, indexes);
    ASSERT_EQ(sqlite3_exec(sqlite_, (create + ")").c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
    std::vector<std::vector<TCell>> cells;
    for (int row = 0; row < rows; ++row) {
      std::vector<TCell>& values = cells.emplace_back();
      std::string insert = "INSERT INTO " + name + " VALUES (";
      for (const std::string& column : columns) {
        const int64_t value = next(6);
        const bool null = column == "w" && value == 0;
        values.push_back(null ? Null() : Int(value));
        insert += (column == columns.front() ? "" : ", ") +
                  (null ? std::string("NULL") : std::to_string(value));
      }
      ASSERT_EQ(sqlite3_exec(sqlite_, (insert + ")").c_str(), nullptr, nullptr, nullptr),
                SQLITE_OK);
    }
    Fill(name, cells);
    Fill(name + "i", cells);
  }

  // The rows of `sql` run by SQLite, sorted, in the form Run gives.
  std::string SqliteRows(const std::string& sql) {
    sqlite3_stmt* statement = nullptr;
    EXPECT_EQ(sqlite3_prepare_v2(sqlite_, sql.c_str(), -1, &statement, nullptr), SQLITE_OK)
        << sqlite3_errmsg(sqlite_);
    std::vector<std::string> rows;
    while (sqlite3_step(statement) == SQLITE_ROW) {
      std::string row;
      for (int i = 0; i < sqlite3_column_count(statement); ++i) {
        if (i > 0) row += ",";
        row += SqliteValue(statement, i);
      }
      rows.push_back(row);
    }
    sqlite3_finalize(statement);
    std::sort(rows.begin(), rows.end());
    return Join(rows);
  }

  // A value as Run prints it: whole numbers, reals as a stream writes a double, texts as stored.
  static std::string SqliteValue(sqlite3_stmt* statement, int column) {
    switch (sqlite3_column_type(statement, column)) {
      case SQLITE_NULL:
        return "NULL";
      case SQLITE_INTEGER:
        return std::to_string(sqlite3_column_int64(statement, column));
      case SQLITE_FLOAT: {
        std::ostringstream text;
        text << sqlite3_column_double(statement, column);
        return text.str();
      }
      default:
        return reinterpret_cast<const char*>(sqlite3_column_text(statement, column));
    }
  }

  // Runs each statement of SQLite's dialect in SQLite and its translation here: the tables of a
  // test made the same in both.
  void RunInBoth(const std::vector<std::string>& statements) {
    for (const std::string& sql : statements) {
      ASSERT_EQ(sqlite3_exec(sqlite_, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK)
          << sql << ": " << sqlite3_errmsg(sqlite_);
      const sqllogictest::TTranslation translation = translator_.Translate(sql);
      ASSERT_EQ(translation.Skip, sqllogictest::TSkipReason::None) << sql;
      ASSERT_EQ(Run(translation.Sql), "no result") << translation.Sql;
    }
  }

  // `sql` with the indexed twins in place of ta, tb and tc (written as "FROM ta a", "tb b"...).
  static std::string OnIndexedTables(std::string sql) {
    for (const char* table : {"ta ", "tb ", "tc "}) {
      const std::string plain = std::string(table);
      const std::string indexed = plain.substr(0, 2) + "i ";
      for (std::size_t at = sql.find(plain); at != std::string::npos;
           at = sql.find(plain, at + indexed.size())) {
        // Only table names: a preceding blank, never part of another word.
        if (at > 0 && sql[at - 1] == ' ') sql.replace(at, plain.size(), indexed);
      }
    }
    return sql;
  }

  sqlite3* sqlite_ = nullptr;
  sqllogictest::TSqlTranslator translator_;
};

}  // namespace tuvaro::sql::testing
