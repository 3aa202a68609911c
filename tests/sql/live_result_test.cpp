#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "engine/storage/index_file_format.h"
#include "sql/sql_execution_fixture.h"

namespace tuvaro::sql::testing {
namespace {

constexpr int32_t kOrdTens = 99;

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

TEST_F(LiveResultTest, AMasterQueryOverOneTableIsServedByItsOwnCursor) {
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
      // The cursor shows fewer, reordered, renamed and computed columns.
      {"SELECT B FROM ord", "live: c | A | b"},
      {"SELECT B AS Name, A FROM ord", "live: c,3 | A,1 | b,2"},
      {"SELECT A * 10, B FROM ord WHERE A <> 1", "live: 30,c | 20,b"},
      {"SELECT A, B, A + 1 FROM ord ORDER BY A", "live: 1,A,2 | 2,b,3 | 3,c,4"},
      {"SELECT B, A FROM ord ORDER BY B NOCASE", "live: A,1 | b,2 | c,3"},
      {"SELECT A * 2 AS D FROM ord ORDER BY D", "canned: 2 | 4 | 6"},
      {"SELECT * FROM ord TOP 1", "canned: 3,c"},
      {"SELECT DISTINCT * FROM ord", "canned: 1,A | 2,b | 3,c"},
      {"SELECT * INTO copy FROM ord", "canned: 3,c | 1,A | 2,b"},
      {"SELECT * FROM ord WHERE A IN (SELECT ID FROM dept)", "canned: "},
  };
  for (const TCase& c : cases) {
    EXPECT_EQ(RunLive(c.Sql), c.Expected) << c.Sql;
  }
}

// Only the statement's lone master query hands out its cursor; a UNION part or sub-select not
// followed by a UNION is read live, a sub-select only without computed columns.
TEST_F(LiveResultTest, AQuerysPlaceInItsStatementDecides) {
  struct TCase {
    const char* Sql;
    std::vector<bool> Live;  // per query, the master first
    const char* Expected;
  };
  const TCase cases[] = {
      {"SELECT A FROM ord UNION SELECT A * 2 FROM ord", {false, true}, "1 | 2 | 3 | 4 | 6"},
      {"SELECT A FROM ord UNION ALL SELECT A FROM ord WHERE A > 2 UNION SELECT A + 10 FROM ord",
       {false, false, true},
       "1 | 2 | 3 | 11 | 12 | 13"},
      {"SELECT A FROM ord WHERE A IN (SELECT A FROM ord WHERE B <> 'b')", {false, true}, "1 | 3"},
      {"SELECT A FROM ord WHERE A IN (SELECT A + 1 FROM ord)", {false, false}, "2 | 3"},
  };
  for (const TCase& c : cases) {
    TQueryStatement& statement = Prepare(c.Sql, true);
    std::vector<std::string> rows = Rows(*statement.Execute());
    std::sort(rows.begin(), rows.end(), [](const std::string& a, const std::string& b) {
      return std::stoi(a) < std::stoi(b);
    });
    EXPECT_EQ(Join(rows), c.Expected) << c.Sql;
    std::vector<bool> live;
    for (const auto& query : statement.Queries()) live.push_back(query->LiveResult);
    EXPECT_EQ(live, c.Live) << c.Sql;
  }
}

// The source query of INSERT ... SELECT is read from a result table: read live, the rows it
// appends to its own table would come round again.
TEST_F(LiveResultTest, AnInsertsSourceQueryReadsAResultTable) {
  TQueryStatement& statement = Prepare("INSERT INTO ord (A, B) SELECT A + 10, B FROM ord", true);
  statement.Execute();
  EXPECT_FALSE(statement.Queries()[1]->LiveResult);
  EXPECT_EQ(statement.RowsAffected(), 3);
  EXPECT_EQ(Run("SELECT A FROM ord"), "3 | 1 | 2 | 13 | 11 | 12");
}

// A computed column of a live result holds what the same column of a result table holds, row by
// row, also under a WHERE filter and with NULLs.
TEST_F(LiveResultTest, ComputedColumnsEqualThoseOfAResultTable) {
  const char* const cases[] = {
      "SELECT Name, Salary * 2, Bonus + 1, Dept FROM emp",
      "SELECT Salary + Dept AS Total, Name FROM emp WHERE Salary > 150",
      "SELECT UPPER(Name), ID, Salary / 4 FROM emp WHERE Dept IS NOT NULL",
      "SELECT Name + '!', Salary - ID FROM emp WHERE Name <> 'Cid'",
      "SELECT ID * 3, Name FROM emp WHERE ID > ? AND Salary < ?",
  };
  const int32_t values[] = {1, 400};
  std::vector<TParameterDescriptor> descriptors(2);
  std::vector<uint8_t> buffer;
  for (std::size_t i = 0; i < descriptors.size(); ++i) {
    descriptors[i].Type = engine::kTypeInteger;
    descriptors[i].Size = 4;
    descriptors[i].Offset = buffer.size();
    buffer.push_back(1);
    const auto* bytes = reinterpret_cast<const uint8_t*>(&values[i]);
    buffer.insert(buffer.end(), bytes, bytes + 4);
  }
  for (const char* sql : cases) {
    std::string rows[2];
    for (const bool live : {false, true}) {
      TQueryStatement& statement = Prepare(sql, live);
      engine::TDataCursor* cursor = statement.Execute(descriptors, buffer);
      EXPECT_EQ(statement.MasterQuery().LiveResult, live) << sql;
      rows[live] = Join(Rows(*cursor));
    }
    EXPECT_EQ(rows[true], rows[false]) << sql;
  }
}

// Edits through a live result that reorders and computes its columns land in the table's own
// fields; a computed column follows the edit.
TEST_F(LiveResultTest, EditsThroughAComputedLayoutLandInTheSourceFields) {
  TQueryStatement& statement = Prepare("SELECT B AS Name, A * 10 AS Tens, A FROM ord", true);
  engine::TDataCursor& cursor = *statement.Execute();
  std::vector<uint8_t> record(cursor.GetRecordSize());
  const auto set = [&](uint16_t number, const std::vector<TCell>& cells) {
    SetValue(cursor, number, cells.front(), record.data());
  };
  const auto row = [&] {
    std::string text;
    for (uint16_t number = 1; number <= 3; ++number) {
      text +=
          (number > 1 ? "," : "") + FormatValue(cursor, cursor.GetFieldDef(number), record.data());
    }
    return text;
  };
  cursor.First();
  ASSERT_EQ(cursor.GetNextRecord(record.data()), 0);
  EXPECT_EQ(row(), "c,30,3");
  set(1, {Str("z")});
  set(3, {Int(5)});
  EXPECT_EQ(row(), "z,50,5");
  cursor.ModifyRecord(record.data(), true, true);

  cursor.InitRecord(record.data());
  set(1, {Str("new")});
  set(3, {Int(7)});
  cursor.AppendRecord(record.data(), true);
  EXPECT_EQ(row(), "new,70,7");

  cursor.First();
  ASSERT_EQ(cursor.GetNextRecord(record.data()), 0);
  ASSERT_EQ(cursor.GetNextRecord(record.data()), 0);
  EXPECT_EQ(row(), "A,10,1");
  cursor.DeleteRecord(record.data(), true);

  // A calculated field takes no value of its own.
  cursor.SetFieldValue(2, record.data(), reinterpret_cast<const uint8_t*>(&kOrdTens), false, false);
  EXPECT_EQ(row(), "A,10,1");

  statement_.reset();
  EXPECT_EQ(Run("SELECT * FROM ord"), "5,z | 2,b | 7,new");
}

// Closing the statement gives the table back whole: it opens alone and keeps its rows.
TEST_F(LiveResultTest, TheSourceTableOutlivesItsLiveResult) {
  TQueryStatement& statement = Prepare("SELECT A + 1, B FROM ord WHERE A > 1", true);
  EXPECT_EQ(Join(Rows(*statement.Execute())), "4,c | 3,b");
  statement_.reset();
  engine::TDataCursor cursor(*directory_);
  cursor.SetTableName("ord");
  cursor.SetExclusive(true);
  cursor.Open();
  EXPECT_EQ(cursor.GetFieldCount(), 2);
  EXPECT_EQ(Join(Rows(cursor)), "3,c | 1,A | 2,b");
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
