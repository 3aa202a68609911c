#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "engine/storage/index_file_format.h"
#include "sql/sql_execution_fixture.h"

namespace tuvaro::sql::testing {
namespace {

class LiveResultTest : public SqlExecutionTest {
 protected:
  void SetUp() override {
    SqlExecutionTest::SetUp();
    Create("ord", {Field("A", engine::kTypeInteger), Field("B", engine::kTypeString, 10)});
    Fill("ord", {{Int(3), Str("c")}, {Int(1), Str("A")}, {Int(2), Str("b")}});
    engine::TDataCursor cursor(*directory_);
    cursor.SetTableName("ord");
    cursor.SetExclusive(true);
    cursor.Open();
    AddIndex(cursor, "ByA", 1, false);
    AddIndex(cursor, "ByBNoCase", 2, true);
    cursor.Close(false);
  }

  static void AddIndex(engine::TDataCursor& cursor, const std::string& name, uint16_t field,
                       bool caseInsensitive) {
    engine::TIndexDescriptor index;
    index.SetName(name);
    index.SetCaseInsensitive(caseInsensitive);
    index.SetFieldCount(1);
    index.SetFieldNumber(0, field);
    cursor.AddIndex(index);
  }

  // "live" or "canned", and the rows in result order.
  std::string RunLive(std::string_view text) {
    TQueryStatement& statement = Prepare(text, true);
    engine::TDataCursor* cursor = statement.Execute();
    const bool live = statement.MasterQuery().LiveResult;
    EXPECT_EQ(live, cursor == statement.MasterQuery().SourceTables.front()->Cursor.get());
    return std::string(live ? "live: " : "canned: ") + Join(Rows(*cursor));
  }
};

TEST_F(LiveResultTest, OneTableAsItStandsIsServedByItsOwnCursor) {
  struct TCase {
    const char* Sql;
    const char* Expected;
  };
  const TCase cases[] = {
      {"SELECT * FROM ord", "live: 3,c | 1,A | 2,b"},
      {"SELECT * FROM ord WHERE A > 1", "live: 3,c | 2,b"},
      {"SELECT A, B FROM ord ORDER BY A", "live: 1,A | 2,b | 3,c"},
      // Only an index of the same direction and case rule yields the order.
      {"SELECT * FROM ord ORDER BY A DESC", "canned: 3,c | 2,b | 1,A"},
      {"SELECT * FROM ord ORDER BY B NOCASE", "live: 1,A | 2,b | 3,c"},
      {"SELECT * FROM ord ORDER BY B", "canned: 1,A | 2,b | 3,c"},
      // What the table's cursor cannot show as it stands is canned.
      {"SELECT B FROM ord", "canned: c | A | b"},
      {"SELECT B, A FROM ord", "canned: c,3 | A,1 | b,2"},
      {"SELECT * FROM ord TOP 1", "canned: 3,c"},
      {"SELECT DISTINCT * FROM ord", "canned: 1,A | 2,b | 3,c"},
      {"SELECT * INTO copy FROM ord", "canned: 3,c | 1,A | 2,b"},
      {"SELECT * FROM ord WHERE A IN (SELECT ID FROM dept)", "canned: "},
  };
  for (const TCase& c : cases) {
    EXPECT_EQ(RunLive(c.Sql), c.Expected) << c.Sql;
  }
}

TEST_F(LiveResultTest, ExecutingALiveResultAgainReplacesItsFilters) {
  TQueryStatement& statement = Prepare("SELECT * FROM ord WHERE A >= 2", true);
  engine::TDataCursor* cursor = statement.Execute();
  EXPECT_EQ(Join(Rows(*cursor)), "3,c | 2,b");
  EXPECT_EQ(statement.Execute(), cursor);
  EXPECT_EQ(Join(Rows(*cursor)), "3,c | 2,b");
  EXPECT_EQ(cursor->GetFilterCount(), 1u);
  EXPECT_EQ(statement.RowsAffected(), 2);
}

// An IN sub-select of plain columns searches its filtered source cursor: the outer rows are the
// same as with a result table, also when the statement runs again.
TEST_F(LiveResultTest, AnInSubSelectSearchesItsSourceCursor) {
  struct TCase {
    const char* Sql;
    bool SubSelectLive;
    const char* Expected;
  };
  const TCase cases[] = {
      {"SELECT Name FROM emp WHERE Dept IN (SELECT ID FROM dept WHERE Title <> 'Admin')", true,
       "Ann | Bob"},
      {"SELECT Name FROM emp WHERE Dept NOT IN (SELECT ID FROM dept)", true, "Dan | Eve"},
      {"SELECT Name FROM emp WHERE ID IN (SELECT Emp FROM proj WHERE Hours > 2 AND Emp IN "
       "(SELECT ID FROM emp WHERE Salary < 300))",
       true, "Ann"},
      {"SELECT A FROM ord WHERE A IN (SELECT A FROM ord ORDER BY A)", true, "1 | 2 | 3"},
      // Computed columns, a TOP or an order no index yields need the result table.
      {"SELECT Name FROM emp WHERE Dept IN (SELECT ID * 1 FROM dept)", false, "Ann | Bob | Cid"},
      {"SELECT Name FROM emp WHERE Dept IN (SELECT ID FROM dept TOP 1)", false, "Ann | Bob"},
      {"SELECT A FROM ord WHERE A IN (SELECT A FROM ord ORDER BY A DESC)", false, "1 | 2 | 3"},
  };
  for (const TCase& c : cases) {
    TQueryStatement& statement = Prepare(c.Sql);
    for (int run = 0; run < 2; ++run) {
      std::vector<std::string> rows = Rows(*statement.Execute());
      std::sort(rows.begin(), rows.end());
      EXPECT_EQ(Join(rows), c.Expected) << c.Sql << " run " << run;
    }
    EXPECT_EQ(statement.Queries()[1]->LiveResult, c.SubSelectLive) << c.Sql;
  }
}

}  // namespace
}  // namespace tuvaro::sql::testing
