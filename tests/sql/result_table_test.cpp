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

  // The in-memory database, held open for the test's look-ups.
  engine::TDataDirectory& Memory() {
    if (memory_ == nullptr) memory_ = engine::GetEngine().OpenDirectory(kMemoryDatabase, "", false);
    return *memory_;
  }

 private:
  engine::TDataDirectory* memory_ = nullptr;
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
  // A small result is kept in memory, never in a file.
  EXPECT_TRUE(cursor->InMemory());
  EXPECT_TRUE(Memory().TableExists(temporary, true));
  EXPECT_FALSE(directory_->TableExists(temporary, false));
  statement_.reset();
  EXPECT_FALSE(Memory().TableExists(temporary, true));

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

TEST_F(ResultTableTest, AResultThatMayGrowLargeGoesToAFileAndBackWhenItShrinks) {
  // Each joined row of wide with itself may take two 250-character texts: 400 x 400 such rows
  // are far more than a result kept in memory may take.
  Create("wide", {Field("ID", engine::kTypeInteger), Field("Txt", engine::kTypeString, 250)});
  std::vector<std::vector<TCell>> rows;
  for (int i = 1; i <= 400; ++i) rows.push_back({Int(i), Str(std::string(250, 'a' + i % 26))});
  Fill("wide", rows);
  TQueryStatement& statement =
      Prepare("SELECT a.ID, b.Txt FROM wide a, wide b WHERE a.ID = b.ID AND a.ID <= ?");
  struct TCase {
    int32_t Last;
    bool InMemory;
  };
  std::string previous;
  bool previousInMemory = false;
  for (const TCase c : {TCase{400, false}, TCase{2, true}, TCase{400, false}}) {
    engine::TDataCursor& cursor = ExecuteWithInteger(statement, c.Last);
    EXPECT_EQ(cursor.InMemory(), c.InMemory) << c.Last;
    EXPECT_EQ(Rows(cursor).size(), static_cast<std::size_t>(c.Last));
    // The table left behind is gone with its files.
    if (!previous.empty()) {
      EXPECT_FALSE(previousInMemory ? Memory().TableExists(previous, true)
                                    : directory_->TableExists(previous, false));
    }
    previous = cursor.GetTableName();
    previousInMemory = cursor.InMemory();
  }
  statement_.reset();
  EXPECT_FALSE(directory_->TableExists(previous, false));
}

}  // namespace
}  // namespace tuvaro::sql::testing
