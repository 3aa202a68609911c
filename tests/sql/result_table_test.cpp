#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sql/sql_execution_fixture.h"

namespace tuvaro::sql::testing {
namespace {

class ResultTableTest : public SqlExecutionTest {
 protected:
  // "name type origin" per result field, hidden ones marked.
  static std::string Layout(engine::TDataCursor& cursor) {
    std::vector<std::string> fields;
    for (uint16_t position = 1; position <= cursor.GetFieldCount(); ++position) {
      const engine::TFieldDescriptor& field = cursor.GetFieldDef(position);
      std::string text = std::to_string(field.Number) + ":" + field.Name + " " +
                         std::to_string(field.Type) + "/" + std::to_string(field.SubType);
      if (!field.Origin.empty()) text += " " + field.Origin;
      if (field.Auxiliary) text += " hidden";
      fields.push_back(text);
    }
    return Join(fields);
  }
};

TEST_F(ResultTableTest, ColumnsComeFromTheirSourceOrTheirResultType) {
  struct TCase {
    const char* Sql;
    const char* Expected;
  };
  const TCase cases[] = {
      // The auto-increment column becomes a plain integer; the origin names table and column.
      {"SELECT ID, Name FROM emp", "1:ID 6/0 emp.ID | 2:Name 1/0 emp.Name"},
      {"SELECT Salary * 2 AS Twice, COUNT(*) FROM emp GROUP BY Twice",
       "1:Twice 6/0 | 2:Count Of * 6/0"},
      // Each average has a hidden count behind the result columns.
      {"SELECT AVG(Salary), AVG(Bonus) FROM emp",
       "1:Average Of Salary 7/0 | 2:Average Of Bonus 7/0 | 3:Sys__Avg__Count3 6/0 hidden | "
       "4:Sys__Avg__Count4 6/0 hidden"},
      {"SELECT SUM(Salary) FROM emp", "1:Sum Of Salary 18/0"},
  };
  for (const TCase& c : cases) {
    engine::TDataCursor* cursor = Prepare(c.Sql).Execute();
    ASSERT_NE(cursor, nullptr) << c.Sql;
    EXPECT_EQ(Layout(*cursor), c.Expected) << c.Sql;
  }
}

TEST_F(ResultTableTest, ATemporaryResultGoesWithItsStatementAnIntoTableStays) {
  engine::TDataCursor* cursor = Prepare("SELECT Name FROM emp").Execute();
  const std::string temporary = cursor->GetTableName();
  EXPECT_TRUE(directory_->TableExists(temporary, false));
  statement_.reset();
  EXPECT_FALSE(directory_->TableExists(temporary, false));

  EXPECT_EQ(Run("SELECT Name INTO kept FROM emp WHERE ID < 3"), "Ann | Bob");
  statement_.reset();
  EXPECT_TRUE(directory_->TableExists("kept", false));
  EXPECT_EQ(Run("SELECT Name FROM kept"), "Ann | Bob");
  // A second statement into the same name finds the table there.
  EXPECT_EQ(Run("SELECT Name INTO kept FROM emp"), "engine error 13060");
}

TEST_F(ResultTableTest, IntoMemoryMakesAnInMemoryTable) {
  EXPECT_EQ(Run("SELECT Title INTO MEMORY titles FROM dept WHERE ID > 10"), "Admin | Empty");
  statement_.reset();
  EXPECT_FALSE(directory_->TableExists("titles", false));
  EXPECT_EQ(Run("SELECT Title FROM MEMORY titles"), "Admin | Empty");
}

}  // namespace
}  // namespace tuvaro::sql::testing
