#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "sql/sql_execution_fixture.h"

namespace tuvaro::sql::testing {
namespace {

// The same three tables here and in SQLite, filled with small whole numbers from one seed, so
// that joins find several, one or no partners per row. Join columns hold no NULL (NULL equals
// NULL here, never in SQLite); the w columns do.
class JoinedRowsTest : public SqlExecutionTest {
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
    std::string create = "CREATE TABLE " + name + " (";
    for (const std::string& column : columns) {
      fields.push_back(Field(column, engine::kTypeInteger));
      create += (column == columns.front() ? "" : ", ") + column + " INTEGER";
    }
    Create(name, std::move(fields));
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
  }

  std::string SqliteRows(const std::string& sql) {
    sqlite3_stmt* statement = nullptr;
    EXPECT_EQ(sqlite3_prepare_v2(sqlite_, sql.c_str(), -1, &statement, nullptr), SQLITE_OK)
        << sqlite3_errmsg(sqlite_);
    std::vector<std::string> rows;
    while (sqlite3_step(statement) == SQLITE_ROW) {
      std::string row;
      for (int i = 0; i < sqlite3_column_count(statement); ++i) {
        if (i > 0) row += ",";
        row += sqlite3_column_type(statement, i) == SQLITE_NULL
                   ? "NULL"
                   : std::to_string(sqlite3_column_int64(statement, i));
      }
      rows.push_back(row);
    }
    sqlite3_finalize(statement);
    std::sort(rows.begin(), rows.end());
    return Join(rows);
  }

  sqlite3* sqlite_ = nullptr;
};

TEST_F(JoinedRowsTest, RowsEqualSQLitesRows) {
  const char* const queries[] = {
      // A cycle of join conditions: the closing one is tested per row.
      "SELECT a.x, a.y, a.z, b.w, c.w FROM ta a, tb b, tc c "
      "WHERE a.x = b.x AND b.y = c.y AND c.z = a.z",
      "SELECT a.x, b.y, c.z FROM ta a JOIN tb b ON a.x = b.x JOIN tc c ON b.y = c.y "
      "WHERE c.z = a.z AND a.y > 1",
      "SELECT a.x, b.w FROM ta a, tb b WHERE a.x = b.x AND a.y < b.y",
      "SELECT a.y, b.y FROM ta a JOIN tb b ON a.x = b.x AND a.z = b.y",
      "SELECT a.x, a.y, b.w FROM ta a LEFT JOIN tb b ON a.x = b.x",
      "SELECT a.x, b.x, c.w FROM ta a LEFT JOIN tb b ON a.y = b.y LEFT JOIN tc c ON b.x = c.z",
      "SELECT a.x, b.w FROM ta a LEFT JOIN tb b ON a.x = b.x WHERE b.w IS NULL",
      // ON conditions on the preserved side decide which rows join, never which rows stay.
      "SELECT a.x, a.y, b.w FROM ta a LEFT JOIN tb b ON a.x = b.x AND a.y > 2",
      "SELECT a.x, b.w FROM ta a LEFT JOIN tb b ON a.x = b.x AND 1 = 0",
      // Without a comparison of the two tables the join keeps every preserved row.
      "SELECT a.x, b.x FROM ta a LEFT JOIN tb b ON b.w = 5",
      "SELECT a.x, b.x FROM ta a LEFT JOIN tb b ON a.y = 4",
      "SELECT a.z, c.y FROM tc c RIGHT JOIN ta a ON a.z = c.z",
      "SELECT a.x, b.x FROM ta a, tb b WHERE a.x + b.x = 7",
      "SELECT a.x, c.z FROM ta a, tc c WHERE a.x = 3 AND c.w = 2",
      // A join condition that turns a later table's link around leaves d unjoined by the
      // conditions: it still joins every row of the others.
      "SELECT d.y, a.x, b.y, c.w FROM tc d, ta a, tb b, tc c "
      "WHERE d.w = 2 AND b.x = c.y AND c.z = a.z",
  };
  for (const char* sql : queries) {
    EXPECT_EQ(Run(sql, false), SqliteRows(sql)) << sql;
  }
}

TEST_F(JoinedRowsTest, GroupedJoinsEqualSQLitesRows) {
  const char* const queries[] = {
      "SELECT a.x, COUNT(*), SUM(b.w), MIN(b.y), MAX(b.y) FROM ta a, tb b WHERE a.x = b.x "
      "GROUP BY a.x",
      "SELECT b.y, COUNT(c.w) FROM tb b LEFT JOIN tc c ON b.y = c.y GROUP BY b.y",
      "SELECT DISTINCT a.x, b.y FROM ta a JOIN tb b ON a.x = b.x",
      "SELECT a.x FROM ta a UNION SELECT c.z FROM tc c",
      "SELECT a.x FROM ta a WHERE a.x IN (SELECT b.y FROM tb b WHERE b.w > 3)",
  };
  for (const char* sql : queries) {
    EXPECT_EQ(Run(sql, false), SqliteRows(sql)) << sql;
  }
}

}  // namespace
}  // namespace tuvaro::sql::testing
