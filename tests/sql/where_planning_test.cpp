#include <gtest/gtest.h>

#include <set>
#include <string>

#include "sql/sql_analysis_fixture.h"

namespace tuvaro::sql::testing {
namespace {

class WherePlanningTest : public SqlAnalysisTest {
 protected:
  // The filters and the residual condition that one execution's planning makes of the query,
  // with the indexes answering conditions on `indexed` columns.
  std::string Placement(TDataQuery& query, std::set<std::string> indexed = {}) {
    TRecordingFilterHost host;
    host.Indexed = std::move(indexed);
    query.PlanExecution(host);
    std::string text = "filters: " + Join(host.Filters, ", ");
    if (query.ResidualCondition != nullptr) {
      text += " | residual: " + PrintTree(query.ResidualCondition);
    }
    EXPECT_EQ(query.ResidualConditionPresent, query.ResidualCondition != nullptr);
    return text;
  }
};

TEST_F(WherePlanningTest, SingleTableConditionsBecomeFiltersOrTheResidualCondition) {
  struct TCase {
    const char* Sql;
    std::set<std::string> Indexed;
    const char* Expected;
  };
  const TCase cases[] = {
      {"SELECT * FROM t WHERE Amount > 1", {"t.Amount"}, "filters: t: (> t.Amount 1)"},
      // Without an index, a lone table tests the condition per row.
      {"SELECT * FROM t WHERE Amount > 1", {}, "filters:  | residual: (> t.Amount 1)"},
      // The target of an inner join tests unindexed conditions per row; the driving table
      // filters.
      {"SELECT * FROM a, b WHERE a.x = b.y AND b.w = 5 AND a.z = 1",
       {},
       "filters: a: (= a.z 1) | residual: (= b.w 5)"},
      {"SELECT * FROM a, b WHERE a.x = b.y AND b.w = 5 AND a.z = 1",
       {"b.w", "a.z"},
       "filters: b: (= b.w 5), a: (= a.z 1)"},
      // WHERE on an outer join's target tests the joined rows, indexed or not.
      {"SELECT * FROM a LEFT JOIN b ON a.x = b.y WHERE b.w = 5",
       {"b.w"},
       "filters:  | residual: (= b.w 5)"},
      {"SELECT * FROM a LEFT JOIN b ON a.x = b.y WHERE b.w = 5",
       {},
       "filters:  | residual: (= b.w 5)"},
      // In the ON clause the same condition chooses the rows that join: it is the join's.
      {"SELECT * FROM a LEFT JOIN b ON a.x = b.y AND b.w = 5", {}, "filters: "},
      {"SELECT * FROM a LEFT JOIN b ON a.x = b.y AND b.w = 5 WHERE b.x IS NULL",
       {},
       "filters:  | residual: (= b.x NULL)"},
      // A condition without columns is tested, on the driving table.
      {"SELECT * FROM a, b WHERE FALSE", {}, "filters: a: FALSE"},
      {"SELECT * FROM t WHERE 1 = 0 OR 2 = 2", {}, "filters:  | residual: (OR (= 1 0) (= 2 2))"},
      // LIKE, BETWEEN and IN filter the table of their first operand that names one.
      {"SELECT * FROM a, b WHERE a.x = b.x AND 5 BETWEEN b.y AND b.w",
       {"b.y"},
       "filters: b: (BETWEEN 5 b.y b.w)"},
      {"SELECT * FROM a, b WHERE a.n LIKE 'x%' AND b.w IN (1, 2)",
       {},
       "filters: a: (LIKE a.n 'x%'), b: (IN b.w 1 2)"},
      // A lone COUNT(*) counts its table's filtered view.
      {"SELECT COUNT(*) FROM t WHERE Amount > 1", {}, "filters: t: (> t.Amount 1)"},
  };
  for (const TCase& test : cases) {
    EXPECT_EQ(Placement(Master(test.Sql), test.Indexed), test.Expected) << test.Sql;
  }
}

TEST_F(WherePlanningTest, EachExecutionPlansFromTheUnchangedConditions) {
  TDataQuery& query = Master("SELECT * FROM a, b WHERE a.x = b.y AND b.w = 5 AND a.z = 1");
  const std::string first = Placement(query);
  EXPECT_EQ(Placement(query), first);
  EXPECT_EQ(Plan(query), "a b | a->b inner (= a.x b.y) | where: (AND (= b.w 5) (= a.z 1))");
  // A live result reads its table's filters only.
  TDataQuery& live = Master("SELECT * FROM t WHERE Name = 'x'");
  live.LiveResult = true;
  EXPECT_EQ(Placement(live), "filters: t: (= t.Name 'x')");
}

TEST_F(WherePlanningTest, ConditionsAreTypedAtEachExecution) {
  TDataQuery& query = Master("SELECT * FROM a, b WHERE a.x = b.x AND a.n = 1");
  EXPECT_EQ(engine::testing::EngineErrorOf([&] { Placement(query); }), engine::VDB_SQLPARSE);
  const auto messageOf = [this](const char* sql) {
    TDataQuery& query = Master(sql);
    try {
      Placement(query);
    } catch (const engine::EVDBEngineError& error) {
      return error.ErrorMessage();
    }
    return std::string("no error");
  };
  EXPECT_EQ(messageOf("SELECT * FROM a, b WHERE a.x + b.y"),
            "WHERE or JOIN clause must be a boolean expression");
  EXPECT_EQ(messageOf("SELECT * FROM a WHERE x IN (SELECT y FROM b) AND x = ?"), "no error");
  // The sub-select's column is typed with the condition.
  EXPECT_EQ(messageOf("SELECT * FROM a WHERE x IN (SELECT n FROM a)"),
            "Type mismatch between IN operator and expression 'SELECT' in WHERE or JOIN clause");
}

TEST_F(WherePlanningTest, ASmallerInnerJoinTargetDrives) {
  AddRecords("a", 20);
  AddRecords("b", 3);
  AddRecords("c", 2);
  TDataQuery& join = Master("SELECT * FROM a, b WHERE a.x = b.x AND a.y = 1");
  Placement(join);
  EXPECT_EQ(Plan(join), "b a | b->a inner (= b.x a.x) | where: (= a.y 1)");
  EXPECT_EQ(join.FirstSourceTable, join.SourceTables[0].get());
  EXPECT_EQ(join.SourceTables[0]->OrderNumber, 1);

  // Up a chain of inner joins, every join on the way turns round.
  TDataQuery& chain = Master("SELECT * FROM a, b, c WHERE a.x = b.x AND b.y = c.y");
  Placement(chain);
  EXPECT_EQ(Plan(chain), "c b a | c->b inner (= c.y b.y); b->a inner (= b.x a.x)");

  // The driving table keeps driving under NOJOINOPTIMIZE, in a DELETE, and over an outer join.
  const TAnalysisCase kept[] = {
      {"SELECT * FROM a, b WHERE a.x = b.x NOJOINOPTIMIZE", "a b | a->b inner (= a.x b.x)"},
      {"DELETE FROM a, b WHERE a.x = b.x", "a b | a->b inner (= a.x b.x)"},
      {"SELECT * FROM a LEFT JOIN b ON a.x = b.x", "a b | a->b outer (= a.x b.x)"},
      // c joins each joined row of a and b, b's NULL row too.
      {"SELECT * FROM a LEFT JOIN b ON a.x = b.x JOIN c ON b.y = c.y",
       "a b c | a->b outer (= a.x b.x); a->c inner (= b.y c.y)"},
      // A cross join's table is no candidate.
      {"SELECT * FROM a, b", "a b | a->b"},
  };
  for (const TAnalysisCase& test : kept) {
    TDataQuery& query = Master(test.Sql);
    Placement(query);
    EXPECT_EQ(Plan(query), test.Expected) << test.Sql;
  }
}

}  // namespace
}  // namespace tuvaro::sql::testing
