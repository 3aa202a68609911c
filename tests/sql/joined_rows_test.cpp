#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "sql/sqlite_comparison_fixture.h"

namespace tuvaro::sql::testing {
namespace {

// Every query runs on the plain tables and on their indexed twins: the rows must equal SQLite's
// either way, whichever conditions indexes answer.
class JoinedRowsTest : public SqliteComparisonTest {
 protected:
  void ExpectSQLitesRows(const std::string& sql) {
    const std::string expected = SqliteRows(sql);
    EXPECT_EQ(Run(sql, false), expected) << sql;
    EXPECT_EQ(Run(OnIndexedTables(sql), false), expected) << OnIndexedTables(sql);
  }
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
      // RIGHT JOIN's ON clause as LEFT JOIN's, with the sides exchanged.
      "SELECT a.x, b.y FROM ta a RIGHT JOIN tb b ON a.x = b.x AND b.y > 2",
      "SELECT a.x, a.y, b.y FROM ta a RIGHT JOIN tb b ON a.x = b.x AND a.y = 1",
      "SELECT a.x, b.w FROM ta a RIGHT JOIN tb b ON a.x = b.x AND 1 = 0",
      "SELECT a.x, b.x FROM ta a RIGHT JOIN tb b ON b.w = 5",
      "SELECT a.x, b.x FROM ta a RIGHT JOIN tb b ON a.y = 4",
      "SELECT a.x, b.x, b.w FROM ta a RIGHT JOIN tb b ON a.x = b.x WHERE a.y IS NULL",
      "SELECT a.x, b.y, c.z FROM ta a RIGHT JOIN tb b ON a.x = b.x AND b.w > 1 RIGHT JOIN tc c "
      "ON b.y = c.y AND c.w < 4",
      // A RIGHT JOIN after a chain: the whole chain before it supplies the NULL rows, so a b
      // row whose c match has no a match stands alone.
      "SELECT a.x, c.z, b.y FROM ta a JOIN tc c ON a.z = c.z RIGHT JOIN tb b ON c.y = b.y",
      "SELECT a.x, c.w, b.x FROM ta a JOIN tc c ON a.x = c.y AND c.w > 1 RIGHT JOIN tb b "
      "ON b.x = a.x",
      "SELECT a.x, b.y, c.z, d.w FROM ta a JOIN tb b ON a.x = b.x JOIN tc c ON b.y = c.y "
      "RIGHT JOIN tc d ON d.z = a.z",
      "SELECT a.x, c.z, b.y FROM ta a LEFT JOIN tc c ON a.z = c.z RIGHT JOIN tb b ON a.x = b.x",
      "SELECT a.x, c.z, b.y, d.y FROM ta a JOIN tc c ON a.z = c.z RIGHT JOIN tb b "
      "ON c.y = b.y LEFT JOIN tc d ON d.z = b.w",
      "SELECT a.x, c.z, b.y FROM ta a JOIN tc c ON a.z = c.z RIGHT JOIN tb b ON c.y = b.y "
      "WHERE a.x IS NULL",
      // ON comparisons with two tables of the chain: both decide whether the chain's row joins.
      "SELECT a.x, c.z, b.y FROM ta a JOIN tc c ON a.z = c.z RIGHT JOIN tb b "
      "ON b.x = a.x AND c.y = b.y",
      "SELECT a.x, b.x, c.y FROM ta a RIGHT JOIN tb b ON a.x = b.x JOIN tc c ON c.y = b.y",
      "SELECT a.x, c.z, b.y FROM ta a LEFT JOIN tc c ON a.z = c.z JOIN tb b ON b.y = c.y",
      "SELECT a.x, b.x, c.y FROM ta a RIGHT JOIN tb b ON a.x = b.x JOIN tc c ON c.y = a.y",
      // b's comparison with c takes only rows of a that found a c: those pairs join b.
      "SELECT a.x, c.z, b.y FROM ta a LEFT JOIN tc c ON a.z = c.z AND a.y > 2 RIGHT JOIN tb b "
      "ON c.y = b.y",
      "SELECT a.x, c.z, b.y FROM tc c RIGHT JOIN ta a ON a.z = c.z RIGHT JOIN tb b ON c.y = b.y",
      "SELECT a.x, c.z, b.y, d.y FROM ta a JOIN tc c ON a.z = c.z JOIN tc d ON d.y = a.y "
      "RIGHT JOIN tb b ON c.y = b.y",
      "SELECT a.x, b.x FROM ta a, tb b WHERE a.x + b.x = 7",
      "SELECT a.x, c.z FROM ta a, tc c WHERE a.x = 3 AND c.w = 2",
      // A join condition that turns a later table's link around leaves d unjoined by the
      // conditions: it still joins every row of the others.
      "SELECT d.y, a.x, b.y, c.w FROM tc d, ta a, tb b, tc c "
      "WHERE d.w = 2 AND b.x = c.y AND c.z = a.z",
  };
  for (const char* sql : queries) ExpectSQLitesRows(sql);
}

// An outer join beside a third table: the NULL-extended row pairs with every row of a table
// listed after it, and an inner join or a WHERE comparison with the NULL side drops it.
TEST_F(JoinedRowsTest, OuterJoinsBesideAThirdTable) {
  const char* const queries[] = {
      "SELECT a.x, b.w, c.y FROM ta a LEFT OUTER JOIN tb b ON a.x = b.x AND b.y = 5, tc c",
      "SELECT a.x, b.w, c.y FROM tc c, ta a LEFT OUTER JOIN tb b ON a.x = b.x AND b.y = 5",
      "SELECT a.x, b.w, c.y FROM ta a LEFT JOIN tb b ON a.x = b.x AND b.y = 5, tc c "
      "WHERE c.w = 2",
      "SELECT a.x, b.y, c.z FROM ta a LEFT JOIN tb b ON a.x = b.x AND b.w = 1 JOIN tc c "
      "ON c.y = b.y",
      "SELECT a.x, b.y, c.z FROM ta a LEFT JOIN tb b ON a.x = b.x AND b.w = 1 JOIN tc c "
      "ON c.z = a.z",
      "SELECT a.x, b.y, c.z FROM ta a LEFT JOIN tb b ON a.x = b.x AND b.w = 1, tc c "
      "WHERE c.y = b.y",
      "SELECT a.x, b.y, c.z FROM ta a LEFT JOIN tb b ON a.x = b.x AND b.w = 1, tc c "
      "WHERE c.z < b.y",
      "SELECT a.x, b.y, c.z FROM tc c, ta a LEFT JOIN tb b ON a.x = b.x AND b.w = 1 "
      "WHERE b.y > c.z",
      "SELECT a.x, b.y, c.z FROM ta a LEFT JOIN tb b ON a.x = b.x AND b.w = 1 LEFT JOIN tc c "
      "ON c.y = b.y, tb d WHERE d.x = 1",
      "SELECT COUNT(*) FROM ta a LEFT JOIN tb b ON a.x = b.x AND b.y = 5, tc c",
      // A condition on the preserved side of the first ON clause moves into its join; the second
      // clause's condition on its own table stays with it.
      "SELECT a.x, c.z, c.w FROM ta a LEFT JOIN tb b ON a.x = b.x AND a.y = 1 LEFT JOIN tc c "
      "ON a.z = c.y AND c.w <= 1 WHERE c.z >= 2",
      "SELECT a.x, b.y, c.z FROM ta a LEFT JOIN tb b ON a.x = b.x AND b.y = 3 AND a.y = 1 "
      "LEFT JOIN tc c ON b.y = c.y WHERE c.z <= 4 AND b.y >= a.z",
      // A RIGHT JOIN's ON clause that reaches the chain before it through another table than
      // the last: its condition on the preserved side decides which rows join; its condition on
      // a table of the chain, and the chain's own ON conditions, choose the chain's rows.
      "SELECT a.x, b.y, c.z FROM ta a JOIN tb b ON a.x = b.x RIGHT JOIN tc c "
      "ON a.y = c.y AND c.z < 2",
      "SELECT a.x, b.y, c.z FROM ta a JOIN tb b ON a.x = b.x AND b.y = 1 RIGHT JOIN tc c "
      "ON b.y = c.y AND b.w <= 3",
      "SELECT a.x, b.y, c.z FROM ta a JOIN tb b ON a.x = b.x AND b.y = 1 RIGHT JOIN tc c "
      "ON a.y = c.y AND c.z > 10 AND b.w <= 3",
      // An inner join after a LEFT JOIN drops the LEFT JOIN's NULL rows, not the NULL rows that
      // a RIGHT JOIN written after both gives the whole chain.
      "SELECT a.x, b.y, c.z, d.y FROM ta a LEFT JOIN tb b ON a.x = b.x AND b.y > 3 JOIN tc c "
      "ON b.y = c.y RIGHT JOIN tc d ON b.x = d.z",
      "SELECT d.y, COUNT(*), COUNT(c.w) FROM ta a LEFT JOIN tb b ON a.x = b.x JOIN tc c "
      "ON b.y = c.y AND c.w = 2 RIGHT JOIN tc d ON a.z = d.w GROUP BY d.y",
  };
  for (const char* sql : queries) ExpectSQLitesRows(sql);
}

// A condition on one table of an outer join's NULL-supplying side, written in its ON clause,
// decides which of that table's rows join; it never takes a preserved row away. tn is empty, so
// every row of tk is kept with NULLs.
TEST_F(JoinedRowsTest, OnConditionsOnTheNullSideKeepThePreservedRows) {
  RunInBoth({"CREATE TABLE tn (pk INTEGER, k INTEGER, v INTEGER, s VARCHAR(8))",
             "CREATE TABLE tk (pk INTEGER, k INTEGER, s VARCHAR(8))",
             "INSERT INTO tk VALUES (2, 2, 'ab')", "INSERT INTO tk VALUES (3, 4, 'cd')",
             "CREATE TABLE tm (pk INTEGER, k INTEGER, v INTEGER, s VARCHAR(8))",
             "INSERT INTO tm VALUES (2, 6, 6, NULL)", "INSERT INTO tm VALUES (4, 6, 12, 'x')",
             "INSERT INTO tm VALUES (6, 1, 6, 'y')"});
  const char* const queries[] = {
      "SELECT c.s FROM tn a JOIN tn b ON a.k = b.v AND b.v = 6 RIGHT JOIN tk c "
      "ON b.pk = c.k AND b.v < 10 WHERE b.s IS NULL",
      "SELECT c.s FROM tn a JOIN tn b ON a.k = b.v AND b.v = 6 RIGHT JOIN tk c "
      "ON b.pk = c.k AND b.v < 10",
      "SELECT c.s FROM tn a JOIN tn b ON a.k = b.v RIGHT JOIN tk c ON b.pk = c.k AND b.v < 10 "
      "WHERE b.s IS NULL",
      "SELECT c.s, b.pk FROM tk c LEFT JOIN tn b ON b.pk = c.k AND b.v < 10 WHERE b.s IS NULL",
      "SELECT c.s, a.pk, b.pk FROM tm a JOIN tm b ON a.k = b.v AND b.v = 6 RIGHT JOIN tk c "
      "ON b.pk = c.k AND b.v < 10 WHERE b.s IS NULL",
      "SELECT c.s, a.pk, b.pk FROM tm a JOIN tm b ON a.k = b.v AND a.v = 6 RIGHT JOIN tk c "
      "ON b.pk = c.k AND b.v > 10",
      "SELECT c.s, b.pk FROM tk c LEFT JOIN tm b ON b.pk = c.k AND b.v > 10 WHERE b.s IS NULL",
      "SELECT c.s, b.pk, d.pk FROM tk c LEFT JOIN tm b ON b.pk = c.k AND b.v = 6 "
      "LEFT JOIN tm d ON d.k = b.v AND d.v = 6",
      "SELECT c.s, b.pk FROM tm b RIGHT JOIN tk c ON b.pk = c.k AND c.pk = 2 AND b.v < 10",
  };
  for (const char* sql : queries) ExpectSQLitesRows(sql);
}

// A later inner join's ON condition on the NULL-supplying table of an outer join written before
// it tests the joined rows, as WHERE would: it drops the NULL rows, and turns no row into one.
TEST_F(JoinedRowsTest, InnerJoinConditionsOnANullSupplyingTableTestTheJoinedRows) {
  const char* const queries[] = {
      "SELECT a.x, b.y, c.z FROM ta a LEFT JOIN tb b ON a.x = b.x JOIN tc c ON a.y = c.y "
      "AND b.w >= 1",
      "SELECT DISTINCT b.y, b.w FROM ta a LEFT JOIN tb b ON a.x = b.x JOIN tc c ON a.z = c.z "
      "AND b.y = 0 LEFT JOIN tb d ON a.y = d.x",
      "SELECT a.x, COUNT(*), SUM(a.y) FROM ta a, tb b LEFT JOIN tc c ON b.y = c.y JOIN ta d "
      "ON b.x = d.x AND d.z > 2 AND c.z >= 1 WHERE d.y > a.x GROUP BY a.x",
      "SELECT a.x, b.y FROM ta a LEFT JOIN tb b ON a.x = b.x AND b.w = 2 JOIN tc c "
      "ON c.y = a.y AND b.y IS NULL",
  };
  for (const char* sql : queries) ExpectSQLitesRows(sql);
}

// A comparison with one NULL side decides the same in WHERE, in an inner join's ON clause and
// inside IF(): x1's NULL-extended row and x2's NULL k meet every operator. (The NULL rule is
// this system's own, so IF() in the WHERE clause, which no planning moves, is the reference.)
TEST_F(JoinedRowsTest, AComparisonWithANullDecidesTheSameInEveryClause) {
  const auto integer = [](const char* name) { return Field(name, engine::kTypeInteger); };
  Create("t0", {integer("k")});
  Create("t1", {integer("i0"), integer("k")});
  Create("t1i", {integer("i0"), integer("k")}, {engine::testing::DefinedIndex("ByK", {2})});
  Fill("t0", {{Int(1)}, {Int(2)}, {Int(3)}});
  const std::vector<std::vector<TCell>> rows = {
      {Int(1), Int(10)}, {Int(2), Null()}, {Int(2), Int(20)}, {Int(5), Int(10)}};
  Fill("t1", rows);
  Fill("t1i", rows);
  const struct {
    const char* Op;
    const char* Mirrored;
  } operators[] = {{"=", "="}, {"<>", "<>"}, {"<", ">"}, {">", "<"}, {"<=", ">="}, {">=", "<="}};
  for (const char* table : {"t1", "t1i"}) {
    const std::string from = std::string("SELECT x0.k, x1.k, x2.k FROM t0 x0 LEFT OUTER JOIN ") +
                             table + " x1 ON x1.i0 = x0.k";
    const std::string comma = from + ", " + table + " x2 WHERE ";
    for (const auto& o : operators) {
      const std::string test = std::string("x2.k ") + o.Op + " x1.k";
      const std::string reference = Run(comma + "IF(" + test + ", TRUE, FALSE)", false);
      ASSERT_EQ(reference.find("error"), std::string::npos) << reference;
      for (const std::string& query : {comma + test, comma + "x1.k " + o.Mirrored + " x2.k",
                                       from + " JOIN " + table + " x2 ON " + test}) {
        EXPECT_EQ(Run(query, false), reference) << query;
      }
      const std::string negated = comma + "NOT (" + test + ")";
      EXPECT_EQ(Run(negated, false), Run(comma + "IF(" + test + ", FALSE, TRUE)", false))
          << negated;
    }
  }
}

// Tables of whole numbers (pk, k, v) and a text s, filled for each case, with an index on k so
// that joins on k take index points as well as filters.
class JoinShapesTest : public SqlExecutionTest {
 protected:
  void SetUp() override {
    SqlExecutionTest::SetUp();
    const auto integer = [](const char* name) { return Field(name, engine::kTypeInteger); };
    for (const char* name : {"j1", "j2", "j3"}) {
      Create(name, {integer("pk"), integer("k"), integer("v"), Field("s", engine::kTypeString, 8)},
             {engine::testing::DefinedIndex("ByK", {2})});
    }
  }
};

// Join chains that once recursed without end, looped or lost their rows: every shape is planned,
// and a RIGHT JOIN keeps each row of its table once, whatever joins before it find.
TEST_F(JoinShapesTest, EveryChainIsPlannedAndARightJoinKeepsEachRowOnce) {
  const std::vector<TCell> kept = {Int(1), Int(2), Int(7), Str("ab")};
  const struct {
    std::vector<std::vector<TCell>> J1, J2, J3;
    const char* Sql;
    const char* Expected;
  } cases[] = {
      {{},
       {},
       {},
       "SELECT c.k FROM j2 a JOIN j3 b ON a.v = b.pk LEFT OUTER JOIN j1 c ON b.v = a.pk",
       ""},
      {{{Int(1), Int(5), Int(9), Null()}},
       {{Int(1), Int(0), Int(2), Null()}, {Int(2), Int(0), Int(1), Null()}},
       {{Int(1), Int(0), Int(2), Null()}, {Int(2), Int(0), Int(3), Null()}},
       "SELECT a.pk, b.pk, c.k FROM j2 a JOIN j3 b ON a.v = b.pk LEFT OUTER JOIN j1 c "
       "ON b.v = a.pk",
       "1,2,NULL | 2,1,5"},
      {{},
       {},
       {},
       "SELECT c.s FROM j1 a JOIN j2 b ON a.pk < b.pk RIGHT OUTER JOIN j2 c "
       "ON a.v < b.k AND c.k < b.v",
       ""},
      {{{Int(1), Int(1), Int(0), Str("x")}},
       {{Int(2), Int(3), Int(4), Str("p")}, {Int(3), Int(0), Int(1), Str("q")}},
       {},
       "SELECT c.s, a.pk, b.pk FROM j1 a JOIN j2 b ON a.pk < b.pk RIGHT OUTER JOIN j2 c "
       "ON a.v < b.k AND c.k < b.v",
       "p,1,2 | q,1,2"},
      // The joins before the RIGHT JOIN find nothing: each row of its table once, NULL-extended.
      {{},
       {},
       {kept},
       "SELECT c.s FROM j1 a JOIN j1 b ON a.k = b.v RIGHT JOIN j3 c ON c.k < 10",
       "ab"},
      {{{Int(1), Int(4), Int(6), Null()}},
       {{Int(1), Int(0), Int(3), Null()}, {Int(2), Int(3), Int(5), Null()}},
       {},
       "SELECT c.pk FROM j2 a JOIN j1 b ON b.k = a.v RIGHT OUTER JOIN j2 c ON c.v = 5",
       "1 | 2"},
      {{{Int(1), Int(4), Int(6), Null()}},
       {{Int(1), Int(0), Int(3), Null()}, {Int(2), Int(3), Int(5), Null()}},
       {},
       "SELECT c.pk FROM j2 a JOIN j1 b ON b.pk = 9 RIGHT OUTER JOIN j2 c ON c.v = 5",
       "1 | 2"},
      // A group of two rows that both meet a row of the RIGHT JOIN's table: two rows, no more.
      {{{Int(1), Int(4), Int(6), Null()}},
       {{Int(1), Int(0), Int(3), Null()}, {Int(2), Int(3), Int(5), Null()}},
       {},
       "SELECT c.pk, a.pk FROM j2 a JOIN j1 b ON b.pk = 1 RIGHT OUTER JOIN j2 c ON c.v = 5",
       "1,NULL | 2,1 | 2,2"},
      // A comma ends the chain a RIGHT JOIN reaches: a's rows pair with every row of b's chain.
      {{{Int(1), Int(0), Int(0), Null()}, {Int(2), Int(0), Int(0), Null()}},
       {},
       {kept},
       "SELECT a.pk, c.s FROM j1 a, j2 b RIGHT JOIN j3 c ON b.k = c.k",
       "1,ab | 2,ab"},
  };
  for (const auto& test : cases) {
    for (const char* name : {"j1", "j2", "j3"})
      ASSERT_EQ(Run(std::string("DELETE FROM ") + name), "no result");
    Fill("j1", test.J1);
    Fill("j2", test.J2);
    Fill("j3", test.J3);
    EXPECT_EQ(Run(test.Sql, false), test.Expected) << test.Sql;
  }
}

// A change through an outer join changes the rows of its table that joined: a RIGHT JOIN's row
// without one changes nothing.
TEST_F(JoinShapesTest, AChangeThroughARightJoinChangesOnlyJoinedRows) {
  Fill("j1", {{Int(1), Int(1), Int(0), Null()},
              {Int(2), Int(2), Int(0), Null()},
              {Int(3), Int(3), Int(0), Null()}});
  Fill("j2", {{Int(1), Int(2), Int(0), Null()}, {Int(2), Int(9), Int(0), Null()}});
  EXPECT_EQ(Run("UPDATE j1 SET v = 7 FROM j1 LEFT JOIN j2 ON j1.k = j2.k WHERE j2.pk = 1"),
            "no result");
  EXPECT_EQ(Run("SELECT pk, v FROM j1", false), "1,0 | 2,7 | 3,0");
  EXPECT_EQ(Run("DELETE FROM j1 a RIGHT JOIN j2 b ON a.k = b.k"), "no result");
  EXPECT_EQ(Run("SELECT pk FROM j1", false), "1 | 3");
}

// A NULL-extended value is a NULL like a stored one: the same comparison with it decides alike
// in WHERE, in IF(), in an inner join's ON clause and in an outer join's (whose row without a
// match is NULL-extended in turn). Two NULLs compare as equal zero values; one NULL makes only
// <> hold.
TEST_F(JoinShapesTest, ANullExtendedValueComparesAsAStoredNullInEveryPlace) {
  Fill("j1", {{Int(1), Int(0), Int(0), Null()}});
  Fill("j2", {{Int(1), Null(), Int(0), Null()}});
  Fill("j3", {{Int(1), Null(), Int(0), Null()},
              {Int(2), Int(0), Int(0), Null()},
              {Int(3), Int(5), Int(0), Null()}});
  const struct {
    const char* Op;
    const char* Expected;  // the pks of c whose k meets b.k
  } cases[] = {{"=", "1"}, {"<>", "2 | 3"}, {"<", ""}, {">", ""}, {"<=", "1"}, {">=", "1"}};
  // b.pk = 9 joins no row (b NULL-extended); b.pk = 1 joins b's row with its stored NULL k.
  for (const char* b : {"9", "1"}) {
    const std::string from =
        std::string("SELECT c.pk FROM j1 a LEFT OUTER JOIN j2 b ON b.pk = ") + b;
    for (const auto& test : cases) {
      const std::string comparison = std::string("c.k ") + test.Op + " b.k";
      const std::string places[] = {
          from + ", j3 c WHERE " + comparison,
          from + ", j3 c WHERE IF(" + comparison + ", TRUE, FALSE)",
          from + " JOIN j3 c ON " + comparison,
          from + " JOIN j3 c ON IF(" + comparison + ", TRUE, FALSE)",
          from + " LEFT OUTER JOIN j3 c ON " + comparison,
      };
      for (const std::string& sql : places) {
        const bool outer = sql.find("LEFT OUTER JOIN j3") != std::string::npos;
        const std::string expected = outer && *test.Expected == 0 ? "NULL" : test.Expected;
        EXPECT_EQ(Run(sql, false), expected) << sql;
      }
    }
  }
}

// The chains of the NULL rule's faults: a WHERE comparison with a NULL-extended column keeps the
// rows its IF() keeps; a NULL-extended key meets a stored NULL key through an inner and an outer
// join alike; an ON clause comparing NULL-extended columns joins nothing.
TEST_F(JoinShapesTest, NullExtendedRowsMeetEveryClauseUnderOneRule) {
  Fill("j1", {{Int(1), Int(0), Int(3), Null()}});
  Fill("j2", {{Int(7), Int(5), Int(5), Null()}});
  Fill("j3", {{Int(1), Int(5), Int(2), Null()},
              {Int(2), Int(0), Int(4), Null()},
              {Int(3), Null(), Int(1), Null()}});
  const struct {
    const char* Sql;
    const char* Expected;
  } cases[] = {
      {"SELECT t.pk FROM j1 t LEFT OUTER JOIN j2 u ON u.k = 9 WHERE t.v <> u.pk", "1"},
      {"SELECT t.pk FROM j1 t LEFT OUTER JOIN j2 u ON u.k = 9 WHERE IF(t.v <> u.pk, TRUE, FALSE)",
       "1"},
      {"SELECT a.pk, c.pk FROM j1 a LEFT OUTER JOIN j2 b ON b.k = a.k JOIN j3 c ON c.k = b.v",
       "1,3"},
      {"SELECT a.pk, c.pk FROM j1 a LEFT OUTER JOIN j2 b ON b.k = a.k LEFT OUTER JOIN j3 c "
       "ON c.k = b.v",
       "1,3"},
      {"SELECT a.pk, b.pk, c.pk FROM j3 a LEFT OUTER JOIN j3 b ON a.v < 0 LEFT OUTER JOIN j3 c "
       "ON a.v < b.pk",
       "1,NULL,NULL | 2,NULL,NULL | 3,NULL,NULL"},
      {"SELECT a.pk, b.pk, c.pk FROM j3 a LEFT OUTER JOIN j3 b ON a.v < 0 LEFT OUTER JOIN j3 c "
       "ON IF(a.v < b.pk, TRUE, FALSE)",
       "1,NULL,NULL | 2,NULL,NULL | 3,NULL,NULL"},
  };
  for (const auto& test : cases) EXPECT_EQ(Run(test.Sql, false), test.Expected) << test.Sql;
}

// An outer join's ON condition on a preserved table other than the join's source reads that
// table's current row, whichever table drives: tb, the smaller, drives these and reaches ta and
// tc through joins of its own.
TEST_F(JoinedRowsTest, OuterJoinConditionsOnAnotherPreservedTableReadItsCurrentRow) {
  const char* const queries[] = {
      "SELECT a.x, a.z, b.y, c.z FROM ta a JOIN tb b ON a.x = b.x LEFT JOIN tc c ON b.y = c.y "
      "AND a.z < 3",
      "SELECT a.x, b.y, COUNT(c.z) FROM ta a JOIN tb b ON a.x = b.x LEFT JOIN tc c "
      "ON b.y = c.y AND c.w > 1 AND a.z >= 2 GROUP BY a.x, b.y",
      "SELECT a.x, b.w, c.z, d.y FROM ta a JOIN tb b ON a.x = b.x LEFT JOIN tc c ON b.y = c.y "
      "AND a.z = 1 LEFT JOIN tc d ON c.z = d.z AND a.y > 2",
      "SELECT a.x, b.y, c.z FROM tb b JOIN ta a ON a.x = b.x LEFT JOIN tc c ON a.y = c.y "
      "AND b.w <= 2",
      // The other preserved table is one an earlier outer join NULL-extends.
      "SELECT a.x, b.y, c.z FROM ta a LEFT JOIN tb b ON a.x = b.x LEFT JOIN tc c ON a.y = c.y "
      "AND b.y >= 3",
  };
  for (const char* sql : queries) ExpectSQLitesRows(sql);
}

// A group that a later RIGHT JOIN NULL-extends takes its rows from its own ON clauses: an inner
// join's condition on a table a LEFT JOIN inside the group NULL-extends drops that table's NULL
// rows from the group, while the RIGHT JOIN's NULL rows stay.
TEST_F(JoinedRowsTest, InnerConditionsOnNullRowsInsideARightJoinedGroupChooseTheGroupsRows) {
  const char* const queries[] = {
      "SELECT a.x, b.y, c.z, d.y FROM ta a LEFT JOIN tb b ON a.x = b.x JOIN tc c ON a.y = c.y "
      "AND b.y >= 4 RIGHT JOIN tc d ON a.z = d.z",
      "SELECT d.y, COUNT(*), COUNT(b.w) FROM ta a LEFT JOIN tb b ON a.x = b.x AND b.w > 1 "
      "JOIN tc c ON a.y = c.y AND b.y < 3 RIGHT JOIN tc d ON c.z = d.w GROUP BY d.y",
      "SELECT a.x, b.y, d.z FROM ta a LEFT JOIN tb b ON a.x = b.x JOIN tc c ON a.y = c.y "
      "AND b.w IS NULL RIGHT JOIN tc d ON a.z = d.y",
      "SELECT d.y, COUNT(*), COUNT(c.w) FROM ta a LEFT JOIN tb b ON a.x = b.x JOIN tc c "
      "ON a.y = c.y AND b.y = c.z RIGHT JOIN tb d ON a.z = d.x GROUP BY d.y",
      "SELECT a.x, COUNT(c.w) FROM ta a LEFT JOIN tb b ON a.x = b.x AND a.y < 3 JOIN tc c "
      "ON a.z = c.z AND b.y = 3 RIGHT JOIN tb d ON a.x = d.y GROUP BY a.x",
      // A RIGHT JOIN's comparison with a LEFT JOIN's table makes that join an inner one, whose
      // condition on a table another LEFT JOIN NULL-extends then chooses the group's rows.
      "SELECT a.x, b.y, d.y FROM ta a LEFT JOIN tb b ON a.x = b.x AND a.y >= 3 LEFT JOIN tc c "
      "ON a.z = c.z AND b.y > 2 RIGHT JOIN tb d ON c.y = d.x",
      // Two RIGHT JOINs: the first one's NULL rows stay, the second's group is the first's.
      "SELECT d.y, e.z, COUNT(b.y) FROM ta a LEFT JOIN tb b ON a.x = b.x JOIN tc c "
      "ON a.y = c.y AND b.y >= 3 RIGHT JOIN tb d ON a.z = d.x RIGHT JOIN tc e ON d.y = e.z "
      "GROUP BY d.y, e.z",
  };
  for (const char* sql : queries) ExpectSQLitesRows(sql);
}

// A RIGHT JOIN's ON condition on a table of the chain below the table it joins reads that table's
// row of the chain's row, also where the chain's row holds the table's NULL row.
TEST_F(JoinedRowsTest, RightJoinConditionsOnATableDeeperInTheChainReadItsRowOfTheChain) {
  const char* const queries[] = {
      "SELECT a.x, a.z, b.y, c.z FROM ta a RIGHT JOIN tb b ON a.x = b.x RIGHT JOIN tc c "
      "ON b.y = c.y AND a.z < 5",
      "SELECT c.y, COUNT(*), COUNT(a.z) FROM ta a RIGHT JOIN tb b ON a.x = b.x AND a.y > 2 "
      "RIGHT JOIN tc c ON b.y = c.y AND a.z >= 2 GROUP BY c.y",
      "SELECT a.x, b.y, c.z FROM ta a RIGHT JOIN tb b ON a.x = b.x RIGHT JOIN tc c "
      "ON b.x = c.z AND a.y = 1",
      "SELECT a.x, b.w, c.z FROM ta a LEFT JOIN tb b ON a.x = b.x RIGHT JOIN tc c "
      "ON a.y = c.y AND b.y > 2",
      "SELECT c.z, COUNT(b.w), SUM(d.x) FROM ta a LEFT JOIN tb b ON a.x = b.x LEFT JOIN ta d "
      "ON b.y = d.z RIGHT JOIN tc c ON a.y = c.y AND d.y <= 3 GROUP BY c.z",
      // A condition that only a NULL row passes: the chain's rows without a row of a join.
      "SELECT c.z, COUNT(*), COUNT(b.w) FROM ta a RIGHT JOIN tb b ON a.x = b.x AND a.y > 3 "
      "RIGHT JOIN tc c ON b.y = c.y AND a.z IS NULL GROUP BY c.z",
  };
  for (const char* sql : queries) ExpectSQLitesRows(sql);
}

TEST_F(JoinedRowsTest, GroupedJoinsEqualSQLitesRows) {
  const char* const queries[] = {
      "SELECT a.x, COUNT(*), SUM(b.w), MIN(b.y), MAX(b.y) FROM ta a, tb b WHERE a.x = b.x "
      "GROUP BY a.x",
      "SELECT b.y, COUNT(c.w) FROM tb b LEFT JOIN tc c ON b.y = c.y GROUP BY b.y",
      "SELECT DISTINCT a.x, b.y FROM ta a JOIN tb b ON a.x = b.x",
      "SELECT a.x FROM ta a UNION SELECT c.z FROM tc c",
      "SELECT a.x FROM ta a WHERE a.x IN (SELECT b.y FROM tb b WHERE b.w > 3)",
      // IN (SELECT ...) on the driving table of a join filters that table; inside a join
      // condition it is asked about each record of the joined table.
      // (tc, the smallest table, stays driving.)
      "SELECT c.y, a.x FROM tc c, ta a WHERE c.y = a.x AND c.z IN (SELECT b.y FROM tb b WHERE "
      "b.w = 1)",
      "SELECT c.y, b.x, b.y FROM tc c, tb b WHERE (b.y IN (SELECT a.z FROM ta a WHERE a.x = 2)) "
      "= (c.y > 2)",
  };
  for (const char* sql : queries) ExpectSQLitesRows(sql);
}

// A join on target column = outer value reads the target's rows through its index, or through
// its rows read once and ordered by the column; "+ 0" on the target's side keeps the join on its
// filter. Both must give the same rows in the same order, NULL keys (which "=" matches to NULL
// here) and a key with more rows than an index lookup takes included.
TEST_F(JoinedRowsTest, KeyedJoinsGiveTheFiltersRowsInOrder) {
  const auto integer = [](const char* name) { return Field(name, engine::kTypeInteger); };
  Create("tout", {integer("k"), integer("n")});
  Create("tin", {integer("k"), integer("m")});
  Create("tini", {integer("k"), integer("m")}, {engine::testing::DefinedIndex("ByK", {1})});
  Create("tmany", {integer("k"), integer("m")}, {engine::testing::DefinedIndex("ByK", {1})});
  Fill("tout", {{Int(2), Int(1)},
                {Null(), Int(2)},
                {Int(7), Int(3)},
                {Int(2), Int(4)},
                {Int(5), Int(5)},
                {Int(1), Int(6)}});
  const std::vector<std::vector<TCell>> inner = {
      {Int(5), Int(10)}, {Int(2), Int(11)}, {Null(), Int(12)}, {Int(2), Int(13)},
      {Int(9), Int(14)}, {Int(5), Int(15)}, {Int(2), Int(16)}, {Null(), Int(17)}};
  Fill("tin", inner);
  Fill("tini", inner);
  std::vector<std::vector<TCell>> many;
  for (int i = 0; i < 5000; ++i) many.push_back({Int(i % 2500 == 0 ? 7 : 1), Int(i)});
  Fill("tmany", many);
  for (const char* target : {"tin", "tini", "tmany"}) {
    for (const char* join : {"JOIN", "LEFT JOIN"}) {
      const std::string keyed = std::string("SELECT o.n, o.k, i.m FROM tout o ") + join + " " +
                                target + " i ON o.k = i.k";
      const std::string filtered = keyed + " + 0";
      const std::string rows = Run(keyed);
      EXPECT_EQ(rows, Run(filtered)) << keyed;
      EXPECT_EQ(rows.find("error"), std::string::npos) << rows;
    }
  }
  EXPECT_EQ(Run("SELECT o.n, i.m FROM tout o, tin i WHERE o.k = i.k AND o.n < 3", false),
            Join({"1,11", "1,13", "1,16", "2,12", "2,17"}));
}

// Beside an outer join, a WHERE comparison between tables that no outer join NULL-extends joins
// them where the row walk reaches the later one; one with a NULL-extended table still tests the
// joined rows, and drops those it NULL-extended.
TEST_F(JoinedRowsTest, WhereComparisonsBesideAnOuterJoinJoinAsWithoutIt) {
  const char* const queries[] = {
      "SELECT a.x, a.y, b.y, c.z FROM ta a, tb b LEFT JOIN tc c ON c.y = b.y WHERE a.x = b.x",
      "SELECT a.x, b.y, c.z FROM ta a LEFT JOIN tc c ON c.y = a.y, tb b "
      "WHERE b.x = a.x AND a.z <= b.y",
      "SELECT a.x, b.y, c.z, d.y FROM ta a JOIN tb b ON a.y = b.y LEFT JOIN tc c ON c.z = b.x, "
      "tc d WHERE d.y = b.x",
      "SELECT COUNT(*), SUM(c.z), SUM(b.w) FROM ta a, tb b, tc d LEFT JOIN tc c ON c.y = d.z "
      "WHERE a.x = d.y AND b.y = d.z AND a.z > b.w",
      "SELECT a.x, b.x, c.z FROM ta a, tb b LEFT JOIN tc c ON c.y = b.y WHERE a.x = c.z",
      "SELECT a.x, b.x, c.z FROM tb b RIGHT JOIN tc c ON c.y = b.y, ta a "
      "WHERE a.x = c.z AND a.y = b.y",
      "SELECT a.x, b.x, c.y FROM ta a LEFT JOIN tb b ON a.x = b.x JOIN tc c ON c.y = b.y "
      "WHERE a.z = c.z",
  };
  for (const char* sql : queries) ExpectSQLitesRows(sql);
}

// WHERE conditions over a table beside an outer join's chain, that chain's tables included:
// the rows equal SQLite's under this system's NULL rule, where NULL equals NULL (SQLite's IS), so
// a NULL-extended row meets the rows whose value is NULL. Table d (tb again) has NULLs in w.
TEST_F(JoinedRowsTest, WhereJoinsBesideAnOuterJoinKeepTheNullRule) {
  const struct {
    const char* Sql;
    const char* Sqlite;  // under the NULL rule, where it reads otherwise
  } cases[] = {
      // An equi-join with the outer-joined table, beside an inner join, and with conditions
      // that keep the NULL-extended rows.
      {"SELECT * FROM ta a, tb b LEFT JOIN tc c ON c.y = b.y WHERE a.x = c.z", nullptr},
      {"SELECT COUNT(*) FROM ta a, tb b LEFT JOIN tc c ON c.y = b.y WHERE a.x = c.z", nullptr},
      {"SELECT a.x, b.y, c.z FROM ta a, tb b JOIN tc c ON c.y = b.y WHERE a.x = c.z", nullptr},
      {"SELECT a.x, b.y, c.w FROM ta a, tb b LEFT JOIN tc c ON c.y = b.y AND c.z > 3 "
       "WHERE c.w IS NULL AND a.y = 2",
       nullptr},
      {"SELECT a.x, b.y, c.z FROM ta a, tb b LEFT JOIN tc c ON c.y = b.y AND c.z > 3 "
       "WHERE a.x = c.z OR c.z IS NULL",
       nullptr},
      {"SELECT d.x, d.w, b.y, c.w FROM tb d, tb b LEFT JOIN tc c ON c.y = b.y AND c.z > 3 "
       "WHERE d.w = c.w",
       "SELECT d.x, d.w, b.y, c.w FROM tb d, tb b LEFT JOIN tc c ON c.y = b.y AND c.z > 3 "
       "WHERE d.w IS c.w"},
      {"SELECT a.x, b.y, c.z FROM ta a, tb b LEFT JOIN tc c ON c.y = a.y WHERE a.x = c.z", nullptr},
      {"SELECT a.x, a.y, b.y, c.z FROM ta a, tb b LEFT JOIN tc c ON c.y = b.y "
       "WHERE a.x = c.z AND a.y = c.y",
       nullptr},
      {"SELECT a.x, a.y, b.y, c.z FROM ta a, tb b LEFT JOIN tc c ON c.y = b.y "
       "WHERE a.x = c.z AND a.y < b.y",
       nullptr},
      {"SELECT a.x, b.y, c.z FROM ta a, tb b RIGHT JOIN tc c ON c.y = b.y "
       "WHERE a.x = b.x AND a.z = c.z",
       nullptr},
      // (SQLite joins a comma's tables before a RIGHT JOIN after them: the chain comes first.)
      {"SELECT d.x, b.y, c.z FROM tb b RIGHT JOIN tc c ON c.y = b.y AND b.x > 3, tb d "
       "WHERE d.w = b.w",
       "SELECT d.x, b.y, c.z FROM tb b RIGHT JOIN tc c ON c.y = b.y AND b.x > 3, tb d "
       "WHERE d.w IS b.w"},
      // An expression on one side of the equi-join.
      {"SELECT a.x, b.x, c.z FROM ta a, tb b LEFT JOIN tc c ON c.y = b.y WHERE a.x = b.x + 0",
       nullptr},
      {"SELECT a.x, b.x, c.z FROM ta a, tb b LEFT JOIN tc c ON c.y = b.y WHERE a.x + 1 = b.x",
       nullptr},
      {"SELECT a.x, b.x FROM ta a, tb b LEFT JOIN tc c ON c.y = b.y WHERE a.x = b.x * 2 - 1",
       nullptr},
      {"SELECT d.x, d.w, b.w FROM tb d, tb b LEFT JOIN tc c ON c.y = b.y WHERE d.w = b.w + 0",
       "SELECT d.x, d.w, b.w FROM tb d, tb b LEFT JOIN tc c ON c.y = b.y WHERE d.w IS b.w + 0"},
      // An equi-join beside an OR: its other side decides for the whole of the table read later,
      // or tests that table's rows.
      {"SELECT a.x, a.y, b.x FROM ta a, tb b LEFT JOIN tc c ON c.y = b.y "
       "WHERE a.x = b.x OR a.y = 1",
       nullptr},
      {"SELECT a.x, b.x, b.y FROM ta a, tb b LEFT JOIN tc c ON c.y = b.y "
       "WHERE a.x = b.x OR b.y = 1",
       nullptr},
      {"SELECT a.x, a.y, b.x FROM ta a, tb b LEFT JOIN tc c ON c.y = b.y "
       "WHERE (a.x = b.x AND a.y > 2) OR a.z = 0",
       nullptr},
      {"SELECT d.x, d.w, c.w FROM tb d, tb b LEFT JOIN tc c ON c.y = b.y AND c.z > 3 "
       "WHERE d.w = c.w OR d.x = 1",
       "SELECT d.x, d.w, c.w FROM tb d, tb b LEFT JOIN tc c ON c.y = b.y AND c.z > 3 "
       "WHERE d.w IS c.w OR d.x = 1"},
  };
  for (const auto& test : cases) {
    const std::string expected = SqliteRows(test.Sqlite != nullptr ? test.Sqlite : test.Sql);
    ASSERT_FALSE(expected.empty()) << test.Sql;
    EXPECT_EQ(Run(test.Sql, false), expected) << test.Sql;
    EXPECT_EQ(Run(OnIndexedTables(test.Sql), false), expected) << OnIndexedTables(test.Sql);
  }
}

// The tables that such WHERE conditions join are found by a lookup for each row before them:
// no join filters its target's rows anew for every row.
TEST_F(JoinedRowsTest, WhereJoinsBesideAnOuterJoinLookTheirRowsUp) {
  const char* const queries[] = {
      "SELECT COUNT(*) FROM ta a, tb b LEFT JOIN tc c ON c.y = b.y WHERE a.x = c.z",
      "SELECT COUNT(*) FROM ta a, tb b LEFT JOIN tc c ON c.y = b.y WHERE a.x = b.x + 0",
      "SELECT COUNT(*) FROM ta a, tb b LEFT JOIN tc c ON c.y = b.y WHERE a.x = b.x OR a.y = 1",
      "SELECT COUNT(*) FROM ta a, tb b LEFT JOIN tc c ON c.y = b.y WHERE a.x = c.z AND a.y < b.y",
  };
  for (const char* sql : queries) {
    for (const std::string& text : {std::string(sql), OnIndexedTables(sql)}) {
      ASSERT_EQ(Run(text), SqliteRows(sql)) << text;
      for (const auto& table : statement_->MasterQuery().SourceTables) {
        for (const auto& join : table->Joins) {
          EXPECT_EQ(join->FilterHandle, nullptr) << text << ": " << join->Target().CorrelationName;
          EXPECT_FALSE(join->IndexPointRefused) << text << ": " << join->Target().CorrelationName;
        }
      }
    }
  }
}

// A bare boolean in an ON clause's OR is read as a comparison with TRUE, which stays part of the
// clause: the OR holds where either side does, in an inner join as in a LEFT JOIN and in WHERE.
// SQLite reads each query under this system's NULL rule, where a NULL is no TRUE (f IS TRUE): it
// differs only where NOT meets a NULL.
TEST_F(SqliteComparisonTest, AnOrBesideABareBooleanInAnOnClauseKeepsItsRows) {
  const auto integer = [](const char* name) { return Field(name, engine::kTypeInteger); };
  const std::vector<engine::TFieldDescriptor> t3 = {integer("a"), integer("c"),
                                                    Field("f", engine::kTypeBoolean),
                                                    Field("s", engine::kTypeString, 8)};
  Create("t1", {integer("a")});
  Create("t3", t3);
  Create("t3i", t3,
         {engine::testing::DefinedIndex("ByC", {2}), engine::testing::DefinedIndex("ByF", {3})});
  Fill("t1", {{Int(1)}, {Int(2)}});
  const std::vector<std::vector<TCell>> rows = {{Int(3), Int(1), Int(1), Str("p")},
                                                {Int(0), Int(2), Int(0), Str("q")},
                                                {Int(5), Int(3), Null(), Str("r")},
                                                {Int(1), Int(4), Int(0), Str("u")}};
  Fill("t3", rows);
  Fill("t3i", rows);
  for (const char* sql :
       {"CREATE TABLE t1 (a INTEGER)", "CREATE TABLE t3 (a INTEGER, c INTEGER, f BOOLEAN, s TEXT)",
        "INSERT INTO t1 VALUES (1), (2)",
        "INSERT INTO t3 VALUES (3, 1, TRUE, 'p'), (0, 2, FALSE, 'q'), "
        "(5, 3, NULL, 'r'), (1, 4, FALSE, 'u')"}) {
    ASSERT_EQ(sqlite3_exec(sqlite_, sql, nullptr, nullptr, nullptr), SQLITE_OK) << sql;
  }
  const struct {
    const char* Sql;
    const char* Sqlite;  // under the NULL rule, where it reads otherwise
  } cases[] = {
      {"SELECT x0.a, x1.s FROM t1 x0 JOIN t3 x1 ON x1.f OR x1.c = 2", nullptr},
      {"SELECT x0.a, x1.s FROM t1 x0 JOIN t3 x1 ON IF(x1.a = 3, TRUE, FALSE) OR x1.c = 2",
       "SELECT x0.a, x1.s FROM t1 x0 JOIN t3 x1 ON IIF(x1.a = 3, TRUE, FALSE) OR x1.c = 2"},
      {"SELECT x0.a, x1.s FROM t1 x0 JOIN t3 x1 ON NOT x1.f OR x1.c = 1",
       "SELECT x0.a, x1.s FROM t1 x0 JOIN t3 x1 ON NOT (x1.f IS TRUE) OR x1.c = 1"},
      {"SELECT x0.a, x1.s FROM t1 x0 JOIN t3 x1 ON x1.f OR x1.c = 2 OR x1.a = 5", nullptr},
      {"SELECT x0.a, x1.s FROM t1 x0 JOIN t3 x1 ON x1.c = 3 OR x1.a = 5 OR x1.f", nullptr},
      {"SELECT x0.a, x1.s FROM t1 x0 JOIN t3 x1 ON x0.a = 1 AND (x1.f OR x1.c = 2)", nullptr},
      {"SELECT x0.a, x1.s FROM t1 x0 JOIN t3 x1 ON (x1.f OR x1.c = 2) AND x1.a < 4", nullptr},
      {"SELECT x0.a, x1.s FROM t1 x0 JOIN t3 x1 ON x1.f AND x1.c = 1", nullptr},
      {"SELECT x0.a, x1.s FROM t1 x0 JOIN t3 x1 ON COALESCE(x1.f, TRUE) OR x1.c = 2", nullptr},
      {"SELECT x0.a, x1.s FROM t1 x0 JOIN t3 x1 ON x1.f = TRUE OR x1.c = 2", nullptr},
      {"SELECT x0.a, x1.s FROM t1 x0 JOIN t3 x1 ON x1.f OR x0.a = 2", nullptr},
      {"SELECT x0.a, x1.s FROM t1 x0 JOIN t3 x1 ON x1.a = x0.a OR x1.f", nullptr},
      {"SELECT x0.a, x1.s FROM t1 x0 JOIN t3 x1 ON x1.f OR x1.c = 2 WHERE x1.f OR x1.a = 0",
       nullptr},
      {"SELECT x0.a, x1.s, x2.s FROM t1 x0 JOIN t3 x1 ON x1.f OR x1.c = 2 JOIN t3 x2 "
       "ON x2.f OR x2.c = x1.c",
       nullptr},
      {"SELECT x0.a, x1.s FROM t1 x0 LEFT JOIN t3 x1 ON x1.f OR x1.c = 2", nullptr},
      {"SELECT x0.a, x1.s FROM t1 x0 LEFT JOIN t3 x1 ON x0.a = 1 AND (x1.f OR x1.c = 2)", nullptr},
      {"SELECT x0.a, x1.s FROM t1 x0, t3 x1 WHERE x1.f OR x1.c = 2", nullptr},
  };
  for (const auto& test : cases) {
    const std::string expected = SqliteRows(test.Sqlite != nullptr ? test.Sqlite : test.Sql);
    ASSERT_FALSE(expected.empty()) << test.Sql;
    EXPECT_EQ(Run(test.Sql, false), expected) << test.Sql;
    std::string indexed = test.Sql;
    for (std::size_t at = indexed.find("t3 "); at != std::string::npos;
         at = indexed.find("t3 ", at + 4)) {
      indexed.replace(at, 3, "t3i ");
    }
    EXPECT_EQ(Run(indexed, false), expected) << indexed;
  }
}

}  // namespace
}  // namespace tuvaro::sql::testing
