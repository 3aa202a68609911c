/*
 * Checks how a source table of a query gets its database and names, gathers its join conditions
 * and opens its cursor. The first fixture only parses, so names and joins can be tried on tables
 * that do not exist; the second prepares statements on real tables and looks at the cursors they
 * open. Names are settled before opening and fixed from then on.
 */
#include "sql/source_table.h"

#include <gtest/gtest.h>

#include "engine/expressions/expression_printer.h"
#include "engine/expressions/expression_tree.h"
#include "sql/sql_analysis_fixture.h"
#include "sql/sql_parser_fixture.h"

namespace tuvaro::sql::testing {
namespace {

using engine::testing::PrintTree;

class SourceTableTest : public SqlParserTest {
 protected:
  // Gives three source tables and a condition whose root is an OR, with a comparison on its left
  // and a NOT on its right. The tests take both sides apart.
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
  // A path before the name becomes the database, with backslashes turned into slashes; a bare name
  // takes the query's database "/db/". For an in-memory table the path is dropped and the database
  // is "Memory". The .dat ending goes in either case of letters.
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
    // Set before the name, because SetTableName picks the database by it: "/x/Parts.dat" gives
    // "Memory" here but would otherwise give "/x".
    table.InMemory = test.InMemory;
    table.SetTableName(test.Name);
    EXPECT_EQ(table.Database, test.Database) << test.Name;
    EXPECT_EQ(table.TableName, test.Table) << test.Name;
    EXPECT_EQ(table.CorrelationName, test.Table) << test.Name;
  }
  TSourceTable table(query);
  // A correlation name given first is kept; only without one does the table name take its place,
  // as in the cases above.
  table.SetCorrelationName("x");
  table.SetTableName("Parts");
  EXPECT_EQ(table.CorrelationName, "x");
}

TEST_F(SourceTableTest, BareNamesOnTheInMemoryDatabaseAreInMemoryTables) {
  engine::TDataDirectory memory(session_);  // no folder: the in-memory database
  TQueryStatement statement(memory);
  // The second name brings its own folder, which outweighs the in-memory default of the
  // statement's database.
  statement.ParseFirstStatement("SELECT * FROM Parts, [/data/Orders]");
  const TDataQuery& query = statement.MasterQuery();
  EXPECT_TRUE(query.SourceTables[0]->InMemory);
  EXPECT_EQ(query.SourceTables[0]->Database, "Memory");
  EXPECT_FALSE(query.SourceTables[1]->InMemory);
  EXPECT_EQ(query.SourceTables[1]->Database, "/data");
}

TEST_F(SourceTableTest, JoinsCollectConditionsPerTargetAndType) {
  TDataQuery& query = Query();
  TSourceTable& a = *query.SourceTables[0];
  TSourceTable& b = *query.SourceTables[1];
  TSourceTable& c = *query.SourceTables[2];
  // The two sides of the OR: the second condition joins the first with the OR that linked it.
  engine::TExpToken& first = *query.Condition->Left;
  engine::TExpToken& second = *query.Condition->Right;
  // Joins take ownership of their conditions, so they get copies and the query's own tree stays
  // whole.
  engine::TExpTokenPtr firstCopy = engine::CopyExpressionTree(first);
  engine::TExpTokenPtr secondCopy = engine::CopyExpressionTree(second);
  secondCopy->Parent = query.Condition.get();
  // This join has neither type nor condition, and the inner join to b takes it over. The four
  // calls for b therefore leave two joins, one inner and one left outer.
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
  // Only direct joins count: a reaches c through b, but has no join to it.
  EXPECT_FALSE(a.HasJoinTo(c));
  // Numbering starts from the table's own number and goes up by one along the joins: a is 1, b is
  // 2 and c is 3. The second join from a to b does not raise b further.
  a.OrderNumber = 1;
  a.SetJoinLevels();
  EXPECT_EQ(b.OrderNumber, 2);
  EXPECT_EQ(c.OrderNumber, 3);
}

TEST_F(SourceTableTest, SwappedConditionsReadFromTheOtherSide) {
  TDataQuery& query =
      Parse("SELECT * FROM a, b WHERE a.x < b.y AND NOT (a.p >= b.q OR a.r <> b.s) AND a.t = 1")
          .MasterQuery();
  // Each comparison swaps its operands and turns its direction, so a.x < b.y becomes b.y > a.x and
  // >= becomes <=, while = and <> keep their operator. AND, OR and NOT stay as they are, since the
  // meaning must not change.
  SwapConditionSides(*query.Condition);
  EXPECT_EQ(PrintTree(query.Condition),
            "(AND (AND (> b.y a.x) (NOT (OR (<= b.q a.p) (<> b.s a.r)))) (= 1 a.t))");
}

class OpenSourceTableTest : public SqlAnalysisTest {};

TEST_F(OpenSourceTableTest, OpensItsTableForTheQuery) {
  TDataQuery& query = Master("SELECT * FROM t u, b");
  TSourceTable& t = *query.SourceTables[0];
  ASSERT_TRUE(t.IsOpen());
  EXPECT_TRUE(t.Cursor->QuerySource());
  EXPECT_TRUE(t.Cursor->ReadOnly());
  EXPECT_FALSE(t.Cursor->Exclusive());
  // Field numbers start at 1, which leaves 0 free to mean that there is no such field.
  EXPECT_EQ(t.FieldNumberOf("amount"), 3);
  EXPECT_EQ(t.FieldNumberOf("nope"), 0);
  uint16_t number = 0;
  std::string name;
  ASSERT_TRUE(t.GetFirstField(number, name));
  EXPECT_EQ(number, 1);
  EXPECT_EQ(name, "ID");
  EXPECT_EQ(t.RecordSize, t.Cursor->GetRecordSize());
  // The buffer has room for exactly one record of the open table.
  EXPECT_EQ(t.RecordBuffer.size(), t.RecordSize);
  // An open table keeps its names.
  t.SetTableName("other");
  t.SetCorrelationName("v");
  EXPECT_EQ(t.TableName, "t");
  EXPECT_EQ(t.CorrelationName, "u");
  // Statements that change rows open their tables for writing.
  EXPECT_FALSE(Master("DELETE FROM t").SourceTables[0]->Cursor->ReadOnly());
  // A SELECT prepared with true as its second argument also opens its table for writing, unlike
  // the plain one above.
  EXPECT_FALSE(Prepare("SELECT * FROM t", true).MasterQuery().SourceTables[0]->Cursor->ReadOnly());
}

TEST_F(OpenSourceTableTest, InMemoryTablesOpenInTheMemoryDatabase) {
  // The directory is opened here and must stay open until the statements below are done with m;
  // the matching CloseDirectory ends the test.
  engine::TDataDirectory* memory = engine::GetEngine().OpenDirectory("Memory", "", false);
  Create("m", {Field("k", engine::kTypeInteger)}, memory, true);
  // A table of the same name in the working folder would be another table.
  const TDataQuery& query = Prepare("SELECT k FROM m", false, memory).MasterQuery();
  EXPECT_TRUE(query.SourceTables[0]->Cursor->InMemory());
  // Here the statement runs on the ordinary database, and the MEMORY keyword alone leads it to the
  // in-memory table.
  EXPECT_EQ(Error("SELECT k FROM MEMORY m"), "no error");
  engine::GetEngine().CloseDirectory(memory, false);
}

TEST_F(OpenSourceTableTest, FunctionTablesOpenWithTheirQuery) {
  TDataQuery& query = Master("INSERT INTO b (x) VALUES (LASTAUTOINC('t'))");
  // The table t appears only as a function's argument, not among the tables of the INSERT, so the
  // query keeps and opens it in a list of its own.
  ASSERT_EQ(query.FunctionTables.size(), 1u);
  EXPECT_TRUE(query.FunctionTables[0]->IsOpen());
  // The expression points at the very table the query owns, so it reads through the cursor opened
  // there and is valid only as long as the query.
  EXPECT_EQ(query.Values[0]->Expression->SourceTable, query.FunctionTables[0].get());
  TDataQuery& update = Master("UPDATE b SET x = IDENT_CURRENT('t')");
  ASSERT_EQ(update.FunctionTables.size(), 1u);
  EXPECT_TRUE(update.FunctionTables[0]->IsOpen());
  EXPECT_EQ(Error("UPDATE b SET x = IDENT_CURRENT('missing')"), "engine error 11010");
}

}  // namespace
}  // namespace tuvaro::sql::testing
