#include <gtest/gtest.h>

#include "sql/sql_analysis_fixture.h"

namespace tuvaro::sql::testing {
namespace {

class JoinPlanningTest : public SqlAnalysisTest {};

TEST_F(JoinPlanningTest, ConditionsGoToJoinsRowsOrStay) {
  const TAnalysisCase cases[] = {
      // A cross join: b is read in full for every row of a.
      {"SELECT * FROM a, b", "a b | a->b"},
      {"SELECT * FROM a, b WHERE a.x = b.y", "a b | a->b inner (= a.x b.y)"},
      {"SELECT * FROM a, b WHERE a.x = b.y AND b.w = 5",
       "a b | a->b inner (= a.x b.y) | where: (= b.w 5)"},
      // Written the other way round, the join still reads from a to b.
      {"SELECT * FROM a, b WHERE b.y > a.x", "a b | a->b inner (< a.x b.y)"},
      {"SELECT * FROM a JOIN b ON a.x = b.y AND a.y = b.x",
       "a b | a->b inner (AND (= a.x b.y) (= a.y b.x))"},
      {"SELECT * FROM a LEFT JOIN b ON a.x = b.y WHERE b.w = 5",
       "a b | a->b outer (= a.x b.y) | where: (= b.w 5)"},
      // The preserved table of a RIGHT JOIN reads first and keeps every row.
      {"SELECT * FROM a RIGHT JOIN b ON a.x = b.y", "b a | b->a outer (= a.x b.y)"},
      // With an outer join the joins run as written, each over the rows joined before it; a
      // RIGHT JOIN's table reaches all of those as one group, which its ON clause tests.
      {"SELECT * FROM a LEFT JOIN b ON a.x = b.x JOIN c ON b.y = c.y AND a.z = 1",
       "a b c | a->b outer (= a.x b.x); a->c inner (AND (= b.y c.y) (= a.z 1))"},
      {"SELECT * FROM a JOIN b ON a.x = b.y LEFT JOIN c ON a.x = c.z AND b.y = c.w",
       "a b c | a->b inner (= a.x b.y); a->c outer (AND (= a.x c.z) (= b.y c.w))"},
      {"SELECT * FROM a JOIN b ON a.x = b.y RIGHT JOIN c ON b.w = c.w, b d",
       "c a d b | c->a outer; c->d inner; a->b inner (= a.x b.y)"},
      {"SELECT * FROM a, b, c WHERE a.x = c.y AND b.y = c.y",
       "a c b | a->c inner (= a.x c.y); c->b inner (= c.y b.y)"},
      {"SELECT * FROM a, b, c WHERE b.x = c.y", "a b c | a->b; b->c inner (= b.x c.y)"},
      // Conditions over several tables that join nothing are tested on every joined row.
      {"SELECT * FROM a, b WHERE a.x = b.y OR a.z = 1",
       "a b | a->b | row: (OR (= a.x b.y) (= a.z 1))"},
      {"SELECT * FROM a, b WHERE NOT (a.x = b.y) AND a.z = 1",
       "a b | a->b | row: (NOT (= a.x b.y)) | where: (= a.z 1)"},
      {"SELECT * FROM a, b WHERE a.n LIKE b.x + 'x'", "a b | a->b | row: (LIKE a.n (+ b.x 'x'))"},
      {"SELECT * FROM a, b WHERE a.x BETWEEN b.x AND 5", "a b | a->b | row: (BETWEEN a.x b.x 5)"},
      // One table: nothing to join; a column on the right moves to the left.
      {"SELECT * FROM a WHERE 1 < x AND y = z", "a | where: (AND (> a.x 1) (= a.y a.z))"},
      {"SELECT * FROM a, b WHERE 1 < a.x AND a.y = a.z",
       "a b | a->b | where: (AND (> a.x 1) (= a.y a.z))"},
      // A condition without columns stays to be tested.
      {"SELECT * FROM a, b WHERE FALSE", "a b | a->b | where: FALSE"},
      {"SELECT * FROM a, b WHERE a.x = b.x AND 1 = 0",
       "a b | a->b inner (= a.x b.x) | where: (= 1 0)"},
      // An outer join's ON clause over its two tables is its condition as a whole.
      {"SELECT * FROM a LEFT JOIN b ON a.x = b.x OR b.w = 5",
       "a b | a->b outer (OR (= a.x b.x) (= b.w 5))"},
      {"SELECT * FROM a LEFT JOIN b ON a.x = b.x AND (a.y = b.y OR a.z = b.w)",
       "a b | a->b outer (AND (= a.x b.x) (OR (= a.y b.y) (= a.z b.w)))"},
      {"SELECT * FROM a LEFT JOIN b ON NOT (b.x = a.x)", "a b | a->b outer (NOT (= b.x a.x))"},
      // A WHERE condition between tables an outer join links filters the joined rows.
      {"SELECT * FROM a LEFT JOIN b ON a.x = b.x WHERE a.y = b.y",
       "a b | a->b outer (= a.x b.x) | row: (= a.y b.y)"},
      // Beside an outer join, a WHERE comparison between tables no outer join NULL-extends
      // decides the inner join to the table read later, whichever way it is written and
      // whichever table read before it is its other side.
      {"SELECT * FROM a, b LEFT JOIN c ON c.y = b.y WHERE a.x = b.x",
       "a b c | a->b inner (= a.x b.x); b->c outer (= c.y b.y)"},
      {"SELECT * FROM a, b LEFT JOIN c ON c.y = b.y WHERE b.x = a.x AND a.z < b.w",
       "a b c | a->b inner (AND (= a.x b.x) (< a.z b.w)); b->c outer (= c.y b.y)"},
      {"SELECT * FROM a LEFT JOIN c ON c.y = a.y, b WHERE b.x = a.x",
       "a c b | a->c outer (= c.y a.y); a->b inner (= a.x b.x)"},
      {"SELECT * FROM a JOIN b ON a.x = b.x LEFT JOIN c ON c.y = b.y, b d WHERE d.w = b.w",
       "a b c d | a->b inner (= a.x b.x); a->c outer (= c.y b.y); a->d inner (= b.w d.w)"},
      {"SELECT * FROM a LEFT JOIN b ON a.x = b.x JOIN c ON c.y = b.y WHERE a.z = c.z",
       "a b c | a->b outer (= a.x b.x); a->c inner (AND (= c.y b.y) (= a.z c.z))"},
      // A WHERE comparison with a table an outer join NULL-extends joins the other table to
      // it: the chain of the outer join drives, and the table beside it is found for each of
      // its joined rows, NULL rows included.
      {"SELECT * FROM a, b LEFT JOIN c ON c.y = b.y WHERE a.x = c.z",
       "b a c | b->c outer (= c.y b.y); b->a inner (= c.z a.x)"},
      {"SELECT * FROM a, b RIGHT JOIN c ON c.y = b.y WHERE a.x = b.x AND a.z = c.z",
       "c a b | c->b outer (= c.y b.y); c->a inner (AND (= b.x a.x) (= c.z a.z))"},
      {"SELECT * FROM a, b LEFT JOIN c ON c.y = b.y WHERE a.x = c.z OR c.z IS NULL",
       "b a c | b->c outer (= c.y b.y); b->a inner (OR (= a.x c.z) (= c.z NULL))"},
      // The NULL-extended table's own conditions and those between two tables the outer join
      // links stay where they test the joined rows.
      {"SELECT * FROM a, b LEFT JOIN c ON c.y = b.y WHERE c.z IS NULL",
       "a b c | a->b inner; b->c outer (= c.y b.y) | where: (= c.z NULL)"},
      {"SELECT * FROM a, b LEFT JOIN c ON c.y = b.y WHERE b.x = c.z",
       "a b c | a->b inner; b->c outer (= c.y b.y) | row: (= b.x c.z)"},
      // The chain drives only when its own conditions read nothing of the tables beside it.
      {"SELECT * FROM a, b LEFT JOIN c ON c.y = a.y WHERE a.x = c.z",
       "a b c | a->b inner; b->c outer (= c.y a.y) | row: (= a.x c.z)"},
      // Beside an outer join, a WHERE condition over two tables other than a comparison joins
      // them as a comparison does.
      {"SELECT * FROM a, b LEFT JOIN c ON c.y = b.y WHERE a.x = b.x OR a.z = 1",
       "a b c | a->b inner (OR (= a.x b.x) (= a.z 1)); b->c outer (= c.y b.y)"},
  };
  for (const TAnalysisCase& test : cases)
    EXPECT_EQ(Plan(Master(test.Sql)), test.Expected) << test.Sql;
}

TEST_F(JoinPlanningTest, ACycleOfJoinConditionsTestsItsClosingConditionPerRow) {
  // However the cycle is written, the joins stay a tree from the driving table and the
  // condition that would close the circle is tested on every joined row.
  const TAnalysisCase cases[] = {
      {"SELECT * FROM a, b, c WHERE a.x = b.x AND b.y = c.y AND c.z = a.z",
       "a b c | a->b inner (= a.x b.x); b->c inner (= b.y c.y) | row: (= c.z a.z)"},
      {"SELECT * FROM a, b, c WHERE a.x = b.x AND c.z = a.z AND b.y = c.y",
       "a b c | a->b inner (= a.x b.x); a->c inner (= a.z c.z) | row: (= b.y c.y)"},
      {"SELECT * FROM a JOIN b ON a.x = b.y JOIN c ON a.x = c.z WHERE b.y = c.w",
       "a b c | a->b inner (= a.x b.y); a->c inner (= a.x c.z) | row: (= b.y c.w)"},
      {"SELECT * FROM c, b, a WHERE a.x = b.x AND b.y = c.y AND c.z = a.z AND a.y = c.y",
       "c b a | c->b inner (= c.y b.y); b->a inner (= b.x a.x) | row: (AND (= c.z a.z) (= a.y "
       "c.y))"},
  };
  for (const TAnalysisCase& test : cases)
    EXPECT_EQ(Plan(Master(test.Sql)), test.Expected) << test.Sql;
  EXPECT_EQ(Master("SELECT * FROM a, b, c WHERE a.x = b.x AND b.y = c.y AND c.z = a.z")
                .PerRowConditionPresent,
            true);
}

TEST_F(JoinPlanningTest, TablesAreNumberedFromTheDrivingTable) {
  TDataQuery& query = Master("SELECT * FROM a, b, c WHERE c.z = b.w AND a.y = b.y");
  EXPECT_EQ(Plan(query), "a b c | a->b inner (= a.y b.y); b->c inner (= b.w c.z)");
  for (uint16_t i = 0; i < 3; ++i) EXPECT_EQ(query.SourceTables[i]->OrderNumber, i + 1);
  EXPECT_EQ(query.FirstSourceTable, query.SourceTables[0].get());
  // Deletes and updates plan their joins the same way.
  EXPECT_EQ(Plan(Master("DELETE FROM b, a WHERE a.x = b.x AND a.z > 1")),
            "b a | b->a inner (= b.x a.x) | where: (> a.z 1)");
  EXPECT_EQ(Plan(Master("UPDATE b SET w = 1 FROM b, a WHERE a.x = b.x")),
            "b a | b->a inner (= b.x a.x)");
}

TEST_F(JoinPlanningTest, JoinMistakesGiveTheirMessages) {
  const TAnalysisCase cases[] = {
      {"SELECT * FROM a, b, c WHERE a.x + b.y = c.z",
       "The join condition cannot contain multiple table correlation names in either the left or "
       "right operand in WHERE or JOIN clause"},
      {"SELECT * FROM a, b WHERE a.q = 1",
       "Invalid column name 'q' or table correlation name 'a' specified in WHERE or JOIN clause"},
      {"SELECT * FROM a, b WHERE d.x = 1",
       "Invalid column name 'x' or table correlation name 'd' specified in WHERE or JOIN clause"},
  };
  for (const TAnalysisCase& test : cases) EXPECT_EQ(Error(test.Sql), test.Expected) << test.Sql;
}

TEST_F(JoinPlanningTest, JoinFiltersReadTheTargetAgainstTheCurrentRows) {
  // The folded parts show as {expression}: execution evaluates them against the current rows.
  const TConstantFolder fold = [](const engine::TExpToken& model,
                                  const engine::TExpToken& expression) {
    engine::TExpTokenPtr constant = engine::NewExpToken();
    constant->Class = engine::kClassConstant;
    constant->EngineType = model.EngineType == engine::kTypeBoolean ? 0 : model.EngineType;
    constant->Text = "{" + PrintTree(&expression) + "}";
    return constant;
  };
  const TAnalysisCase cases[] = {
      {"SELECT * FROM a, b WHERE a.x < b.y", "(> b.y {a.x})"},
      {"SELECT * FROM a, b WHERE a.x + 1 = b.y AND a.y <= b.w",
       "(AND (= b.y {(+ a.x 1)}) (>= b.w {a.y}))"},
      {"SELECT * FROM a LEFT JOIN b ON a.x = b.x OR b.w = 5", "(OR (= b.x {a.x}) (= b.w 5))"},
      {"SELECT * FROM a LEFT JOIN b ON NOT (a.x = b.x) OR a.y = 1",
       "(OR (NOT (= b.x {a.x})) {(= a.y 1)})"},
      {"SELECT * FROM a LEFT JOIN b ON a.x = b.x OR UPPER(a.n) LIKE 'A%'",
       "(OR (= b.x {a.x}) {(LIKE (UPPER a.n) 'A%')})"},
  };
  for (const TAnalysisCase& test : cases) {
    TDataQuery& query = Master(test.Sql);
    const TTableJoin& join = *query.SourceTables[0]->Joins[0];
    const TPlannedFilter filter = join.BuildFilter(fold);
    EXPECT_TRUE(filter.AfterOthers);
    EXPECT_EQ(PrintTree(filter.Condition), test.Expected) << test.Sql;
    EXPECT_EQ(filter.Condition->Parent, nullptr);
  }
}

}  // namespace
}  // namespace tuvaro::sql::testing
