#include "sql/source_table.h"

#include <gtest/gtest.h>

#include "engine/expressions/expression_printer.h"
#include "engine/expressions/expression_tree.h"
#include "sql/sql_parser_fixture.h"

namespace tuvaro::sql::testing {
namespace {

using engine::testing::PrintTree;

class SourceTableTest : public SqlParserTest {
 protected:
  TDataQuery& Query() {
    return Parse("SELECT * FROM a, b, c WHERE a.x < b.y OR NOT a.z = 1").MasterQuery();
  }
};

TEST_F(SourceTableTest, NamesSelectTheDatabase) {
  struct TCase {
    bool InMemory;
    const char* Name;
    const char* Database;
    const char* Table;
  };
  const TCase cases[] = {
      {true, "Parts.DAT", "Memory", "Parts"},
      {true, "/x/Parts.dat", "Memory", "Parts"},
      {false, "/data/Parts.dat", "/data", "Parts"},
      {false, "C:\\Data\\Parts.dat", "C:/Data", "Parts"},
      {false, "db\\Parts", "db", "Parts"},
      {false, "Parts", "/db/", "Parts"},
      {false, "Parts.dat", "/db/", "Parts"},
  };
  TDataQuery& query = Query();
  for (const TCase& test : cases) {
    TSourceTable table(query);
    table.InMemory = test.InMemory;
    table.SetTableName(test.Name);
    EXPECT_EQ(table.Database, test.Database) << test.Name;
    EXPECT_EQ(table.TableName, test.Table) << test.Name;
    EXPECT_EQ(table.CorrelationName, test.Table) << test.Name;
  }
  TSourceTable table(query);
  table.SetCorrelationName("x");
  table.SetTableName("Parts");
  EXPECT_EQ(table.CorrelationName, "x");
}

TEST_F(SourceTableTest, JoinsCollectConditionsPerTargetAndType) {
  TDataQuery& query = Query();
  TSourceTable& a = *query.SourceTables[0];
  TSourceTable& b = *query.SourceTables[1];
  TSourceTable& c = *query.SourceTables[2];
  // The two sides of the OR: the second condition joins the first with the OR that linked it.
  engine::TExpToken& first = *query.Condition->Left;
  engine::TExpToken& second = *query.Condition->Right;
  engine::TExpTokenPtr firstCopy = engine::CopyExpressionTree(first);
  engine::TExpTokenPtr secondCopy = engine::CopyExpressionTree(second);
  secondCopy->Parent = query.Condition.get();
  a.AddJoin(kJoinUntyped, nullptr, b);
  a.AddJoin(kJoinInner, std::move(firstCopy), b);
  a.AddJoin(kJoinInner, std::move(secondCopy), b);
  a.AddJoin(kJoinLeftOuter, engine::CopyExpressionTree(first), b);
  b.AddJoin(kJoinLeftOuter, engine::CopyExpressionTree(first), c);
  ASSERT_EQ(a.Joins.size(), 2u);
  EXPECT_EQ(a.Joins[0]->JoinType, kJoinInner);
  EXPECT_EQ(PrintTree(a.Joins[0]->Condition), "(OR (< a.x b.y) (NOT (= a.z 1)))");
  EXPECT_EQ(a.Joins[1]->JoinType, kJoinLeftOuter);
  EXPECT_TRUE(a.HasJoinTo(b));
  EXPECT_FALSE(a.HasJoinTo(c));
  a.OrderNumber = 1;
  a.SetJoinLevels();
  EXPECT_EQ(b.OrderNumber, 2);
  EXPECT_EQ(c.OrderNumber, 3);
}

TEST_F(SourceTableTest, SwappedConditionsReadFromTheOtherSide) {
  TDataQuery& query =
      Parse("SELECT * FROM a, b WHERE a.x < b.y AND NOT (a.p >= b.q OR a.r <> b.s) AND a.t = 1")
          .MasterQuery();
  SwapConditionSides(*query.Condition);
  EXPECT_EQ(PrintTree(query.Condition),
            "(AND (AND (> b.y a.x) (NOT (OR (<= b.q a.p) (<> b.s a.r)))) (= 1 a.t))");
}

}  // namespace
}  // namespace tuvaro::sql::testing
