/*
 * Checks what statement analysis works out before a row is read: names and types of result
 * columns, the numbers that GROUP BY, ORDER BY and HAVING items are bound to, grouping flags,
 * INSERT and UPDATE targets, and the text of each refusal. Every test hands SQL to the fixture,
 * which returns either the analysed master query, the whole statement, or the error message as
 * text. Assertions then read fields of the analysed query or compare its columns in printed form.
 * No statement is executed here, so the expectations rest on table definitions and not on stored
 * rows.
 */
#include <gtest/gtest.h>

#include <string>

#include "sql/sql_analysis_fixture.h"

namespace tuvaro::sql::testing {
namespace {

// Adds nothing to the fixture; it gives these tests a suite name of their own.
class QueryAnalysisTest : public SqlAnalysisTest {};

// Column names must be unique without regard to case. A repeat keeps its own spelling and gains a
// numbered suffix, so Name, Name, name become Name, Name_1, name_2, and the aliases a and A become
// a and A_1.
TEST_F(QueryAnalysisTest, ResultColumnsGetNamesAndTypes) {
  const std::string alias40(40, 'q');
  // Exactly 30 characters, 26 letters and 4 digits, so this alias fits uncut and leaves no room
  // for a suffix.
  const std::string alias30 = "abcdefghijklmnopqrstuvwxyz0123";
  // Expected texts list the columns in result order as name, type and size in bytes. The sums show
  // the type following the argument: SMALLINT adds up to INTEGER, INTEGER and LARGEINT to
  // LARGEINT, and FLOAT stays FLOAT, while AVG of an integer column gives FLOAT.
  const TAnalysisCase cases[] = {
      {"SELECT COUNT(*) FROM t", "Count Of * INTEGER(4)"},
      {"SELECT Name, Name, name FROM t", "Name STRING(31), Name_1 STRING(31), name_2 STRING(31)"},
      {"SELECT Name AS a, Amount AS A FROM t", "a STRING(31), A_1 INTEGER(4)"},
      // The auto-increment field is a plain integer in a result.
      {"SELECT ID, t.Amount FROM t", "ID INTEGER(4), Amount INTEGER(4)"},
      {"SELECT SUM(Small), SUM(Amount), SUM(Big), SUM(Price) FROM t",
       "Sum Of Small INTEGER(4), Sum Of Amount LARGEINT(8), Sum Of Big LARGEINT(8), Sum Of Price "
       "FLOAT(8)"},
      {"SELECT RUNSUM(Small), AVG(Amount), AVG(Price), MIN(Born), MAX(Small), COUNT(Name) FROM t",
       "Running Sum Of Small INTEGER(4), Average Of Amount FLOAT(8), Average Of Price FLOAT(8), "
       "Min "
       "Of Born DATE(4), Max Of Small SMALLINT(2), Count Of Name INTEGER(4)"},
      {"SELECT Amount + 1, SUM(Amount * 2), Amount * 3 AS Tripled FROM t GROUP BY 1",
       "Expression INTEGER(4), Sum Of Expr LARGEINT(8), Tripled INTEGER(4)"},
      // A string naming a column is that column.
      {"SELECT 'Name' FROM t", "Name STRING(31)"},
      // A constant refers to no column, so it may stand beside an aggregate.
      {"SELECT 1, COUNT(*) FROM t", "Expression INTEGER(4), Count Of * INTEGER(4)"},
      // A bare * lists the tables as written, although a RIGHT JOIN's table reads first.
      {"SELECT * FROM a RIGHT JOIN b ON a.x = b.x",
       "x INTEGER(4), y INTEGER(4), z INTEGER(4), n STRING(21), x_1 INTEGER(4), y_1 INTEGER(4), w "
       "INTEGER(4)"},
      {"SELECT b.*, a.n FROM a, b", "x INTEGER(4), y INTEGER(4), w INTEGER(4), n STRING(21)"},
  };
  for (const TAnalysisCase& test : cases) {
    EXPECT_EQ(Columns(Master(test.Sql)), test.Expected) << test.Sql;
  }
  // An alias keeps its last 30 characters; the suffix of a full-length name takes room from its
  // start.
  TDataQuery& query = Master("SELECT Name AS " + alias40 + ", Amount AS " + alias30 +
                             ", Small AS " + alias30 + " FROM t");
  // The 40 characters are all alike, so this proves the cut to 30 but not which end is dropped.
  EXPECT_EQ(query.ResultColumns[0]->ResultName, std::string(30, 'q'));
  EXPECT_EQ(query.ResultColumns[1]->ResultName, alias30);
  // The second use of alias30 needs two characters for its suffix: dropping "ab" leaves 28, and
  // "_1" brings the name back to 30. Cutting at the end instead would lose the suffix that makes
  // the name unique.
  EXPECT_EQ(query.ResultColumns[2]->ResultName, alias30.substr(2) + "_1");
}

// Source numbers are field positions in the table and result numbers are positions in the select
// list, both counted from 1. Amount is field 3 of t but column 1 of this result.
TEST_F(QueryAnalysisTest, ResultColumnsAreBoundToTheirSources) {
  TDataQuery& query =
      Master("SELECT u.Amount, COUNT(*), MAX(Price), Amount + Small, 'Name' FROM t u GROUP BY 1");
  const TResultField& plain = *query.ResultColumns[0];
  EXPECT_EQ(plain.SourceTable, query.SourceTables[0].get());
  EXPECT_EQ(plain.SourceFieldNumber, 3);
  EXPECT_EQ(plain.ResultFieldNumber, 1);
  EXPECT_FALSE(plain.Computed);
  // COUNT(*) names no column, yet it still records the table it counts, under its correlation name
  // u and not t.
  const TResultField& countStar = *query.ResultColumns[1];
  EXPECT_TRUE(countStar.CountStar);
  EXPECT_EQ(countStar.TableName, "u");
  // An aggregate over a plain column keeps the binding to its argument: MAX(Price) points at
  // Price, field 5 of t.
  EXPECT_EQ(query.ResultColumns[2]->SourceFieldNumber, 5);
  EXPECT_TRUE(query.ResultColumns[3]->Computed);
  // The string became a column, so the item is no longer computed.
  EXPECT_FALSE(query.ResultColumns[4]->Computed);
  EXPECT_EQ(query.ResultColumns[4]->SourceFieldNumber, 2);
  // Set for the query as a whole: Amount + Small is enough, although its neighbours are plain
  // columns.
  EXPECT_TRUE(query.HasComputedColumns);

  // Notes is the BLOB column. The second item uses it inside an expression, which is recorded in a
  // separate flag from a BLOB merely being in the result.
  TDataQuery& blobs = Master("SELECT Notes, Notes + Name FROM t");
  EXPECT_TRUE(blobs.ResultHasBlob);
  EXPECT_TRUE(blobs.ComputedBlobColumn);
}

TEST_F(QueryAnalysisTest, GroupingFlags) {
  // A WHERE clause does not take away the count-only flag, but a second table does, as the query
  // over a and b shows. Aggregates without a GROUP BY clause still set GroupBy, since all rows
  // then form one group.
  TDataQuery& counted = Master("SELECT COUNT(*) FROM t WHERE Amount > 1");
  EXPECT_TRUE(counted.CountStarOnly);
  EXPECT_TRUE(counted.AggregatesOnly);
  EXPECT_TRUE(counted.GroupBy);
  EXPECT_FALSE(Master("SELECT COUNT(*) FROM a, b").CountStarOnly);
  EXPECT_FALSE(Master("SELECT Name FROM t").GroupBy);
  // DISTINCT is dropped beside GROUP BY.
  EXPECT_FALSE(Master("SELECT DISTINCT Name FROM t GROUP BY Name").Distinct);
  // The table's language unless the statement names one.
  EXPECT_EQ(Master("SELECT Name FROM t").Language, 0);
}

// Names, aliases and ordinals all end up as result column numbers. Here u.Amount and its alias k
// both give 2, the ordinals 1 and 3 stand for themselves, and the order of the GROUP BY items is
// kept as written.
TEST_F(QueryAnalysisTest, GroupAndOrderItemsTakeColumnNumbers) {
  TDataQuery& query = Master(
      "SELECT Name, u.Amount AS k, SUM(Small) FROM t u GROUP BY u.Amount, 1 ORDER BY k DESC, 3");
  EXPECT_EQ(query.GroupByItems[0]->ColumnNumber, 2);
  EXPECT_EQ(query.GroupByItems[1]->ColumnNumber, 1);
  EXPECT_EQ(query.OrderByItems[0]->ColumnNumber, 2);
  EXPECT_TRUE(query.OrderByItems[0]->Descending);
  EXPECT_EQ(query.OrderByItems[1]->ColumnNumber, 3);
  // A BLOB is sorted by when named.
  EXPECT_EQ(Error("SELECT Notes FROM t ORDER BY Notes"), "no error");
}

TEST_F(QueryAnalysisTest, HavingBindsEachAggregateToTheColumnOfTheSameFunction) {
  // AND binds tighter than OR, so the root of the tree is the OR, its left child the AND, and that
  // one's left child the comparison with 5. Three steps to the left therefore reach MAX(Amount).
  TDataQuery& query = Master(
      "SELECT Name, MIN(Amount), MAX(Amount), COUNT(*) FROM t GROUP BY Name HAVING MAX(Amount) > "
      "5 AND COUNT(*) < 2 OR Name = 'x'");
  // MIN(Amount) stands first with the same argument; MAX(Amount) is the third column.
  EXPECT_EQ(PrintTree(query.HavingCondition->Left->Left->Left), "t.Max Of Amount");
  // This is the number of the result column. Amount is also field 3 of t, so the printed name
  // above is what shows that the aggregate's column was taken.
  EXPECT_EQ(query.HavingCondition->Left->Left->Left->FieldNumber, 3);
  // A column with the same argument but another function is no substitute: MIN(Amount) does not
  // serve MAX(Amount), and the query is refused.
  EXPECT_EQ(Error("SELECT Name, MIN(Amount) FROM t GROUP BY Name HAVING MAX(Amount) > 5"),
            "Expression in HAVING clause not found in source columns");
  TDataQuery& counted =
      Master("SELECT Name, COUNT(*) AS n FROM t GROUP BY Name HAVING COUNT(*) > 1");
  // The root is the comparison, and its left operand was written as COUNT(*). Analysis turns that
  // operand into a column reference which carries the alias, number and type of result column 2.
  const engine::TExpToken& bound = *counted.HavingCondition->Left;
  EXPECT_EQ(bound.Class, engine::kClassColumn);
  EXPECT_EQ(bound.ColumnName, "n");
  EXPECT_EQ(bound.FieldNumber, 2);
  EXPECT_EQ(bound.EngineType, engine::kTypeInteger);
}

TEST_F(QueryAnalysisTest, UnionPartsAndSubSelectsAreAnalysedFirst) {
  TQueryStatement& statement = Prepare(
      "SELECT Name, Amount FROM t WHERE Amount IN (SELECT x FROM a) UNION SELECT n, x FROM a");
  // The master stands at 0, the sub-select at 1 and the UNION part at 2. The size is asserted
  // because the next lines index into the list.
  ASSERT_EQ(statement.Queries().size(), 3u);
  EXPECT_EQ(Columns(*statement.Queries()[1]), "x INTEGER(4)");
  EXPECT_EQ(Columns(*statement.Queries()[2]), "n STRING(21), x INTEGER(4)");
  // A sub-select may use aggregates beside columns; so may a UNION part of a grouped master.
  EXPECT_EQ(Error("SELECT x FROM a WHERE x IN (SELECT MAX(y) + y FROM b)"),
            "Aggregate functions cannot be used within expressions");
  // The second part has no GROUP BY of its own and mixes y with COUNT(*), which a lone query may
  // not do; the grouped master makes it acceptable.
  EXPECT_EQ(Error("SELECT x, COUNT(*) FROM a GROUP BY x UNION SELECT y, COUNT(*) FROM b"),
            "no error");
  // Here the master itself lacks the GROUP BY, and a UNION part does not make up for that.
  EXPECT_EQ(Error("SELECT x, COUNT(*) FROM a UNION SELECT y, 1 FROM b"),
            "Invalid use of aggregate function(s), the necessary GROUP BY clause is missing");
}

TEST_F(QueryAnalysisTest, InsertAndUpdateTargetsAndValues) {
  TDataQuery& insert = Master("INSERT INTO t VALUES (1, 'n', 2, 3, 4.5, '2004-01-31', 'm', 6)");
  // Without a column list, each field of t is a target in table order, the auto-increment ID
  // included, so eight values are needed. The assertion guards the indexing below.
  ASSERT_EQ(insert.TargetColumns.size(), 8u);
  EXPECT_EQ(insert.TargetColumns[0]->ColumnName, "ID");
  EXPECT_EQ(insert.TargetColumns[6]->FieldNumber, 7);
  EXPECT_TRUE(insert.ResultHasBlob);
  // The date text is stored as a date.
  const engine::TExpToken& born = *insert.Values[5]->Expression;
  EXPECT_EQ(born.EngineType, engine::kTypeDate);
  EXPECT_EQ(born.ValueSize(), 4u);

  TDataQuery& update = Master("UPDATE t u SET amount = Small + 1, u.Name = 'x' WHERE Big > 0");
  // The statement writes amount, but the target takes the spelling of the table definition. The
  // qualifier u in the next assignment is the alias of the updated table.
  EXPECT_EQ(update.TargetColumns[0]->ColumnName, "Amount");
  EXPECT_EQ(update.TargetColumns[0]->Type, engine::kTypeInteger);
  EXPECT_EQ(update.TargetColumns[1]->FieldNumber, 2);

  // The source query's columns become the values.
  TDataQuery& copy = Master("INSERT INTO b (x, y) SELECT y, z FROM c");
  ASSERT_EQ(copy.Values.size(), 2u);
  // The second value refers to number 2 and keeps the text z, matching the second item of SELECT
  // y, z.
  EXPECT_EQ(copy.Values[1]->Expression->FieldNumber, 2);
  EXPECT_EQ(copy.Values[1]->SourceText, "z");
}

// The messages are compared character for character, double blanks included, and quote the
// offending item as written. Ordinals start at 1, so 0 fails as well as 2 for a single column. A
// grouping name must be a result column, not just an aggregate's argument. Each UNION part is
// compared with the master, not with the part before it.
TEST_F(QueryAnalysisTest, MistakesGiveTheirMessages) {
  // Name is a STRING(31), so nine of them joined could run to about 270 characters. The size is
  // judged from the declared fields, whatever the rows hold.
  const std::string longName = "Name + Name + Name + Name + Name + Name + Name + Name + Name";
  const TAnalysisCase cases[] = {
      {"SELECT Name, COUNT(*) FROM t",
       "Invalid use of aggregate function(s), the necessary GROUP BY clause is missing"},
      {"SELECT Amount + 1, MAX(Amount) FROM t",
       "Invalid use of aggregate function(s), the necessary GROUP BY clause is missing"},
      {"SELECT COUNT(*) FROM t HAVING COUNT(*) > 1",
       "A GROUP BY clause must exist in order to use the HAVING clause"},
      {"SELECT * AS x FROM t",
       "Invalid use of column correlation name 'x' for '*' specified in "
       "source columns"},
      {"SELECT t.* AS x FROM t",
       "Invalid use of column correlation name 'x' for '*' specified in source columns"},
      {"SELECT q.* FROM t",
       "Invalid column name '*' or table correlation name 'q' specified in source columns"},
      {"SELECT Nope FROM t",
       "Invalid column name 'Nope' or table correlation name '' specified in source columns"},
      {"SELECT COUNT(q.*) FROM t",
       "Invalid column name '*' or table correlation name 'q' specified in source columns"},
      {"SELECT Name FROM t GROUP BY 2", "Invalid column number '2' specified in GROUP BY clause"},
      {"SELECT Name FROM t GROUP BY 0", "Invalid column number '0' specified in GROUP BY clause"},
      {"SELECT Name FROM t GROUP BY u.Name",
       "Invalid column name 'Name' or table correlation name 'u' specified in GROUP BY clause"},
      {"SELECT MAX(Amount) FROM t GROUP BY Amount",
       "Invalid column name 'Amount' or table correlation name '' specified in GROUP BY clause"},
      {"SELECT Notes FROM t GROUP BY Notes",
       "Invalid BLOB column 'Notes' specified in GROUP BY clause"},
      {"SELECT Name FROM t ORDER BY Amount",
       "Invalid column name 'Amount' or table correlation name '' specified in ORDER BY clause"},
      {"SELECT Notes FROM t ORDER BY 1", "Invalid column number '1' specified in ORDER BY clause"},
      {"SELECT DISTINCT Name, Notes FROM t",
       "Invalid BLOB column 'Notes' specified in DISTINCT clause"},
      {"SELECT Name FROM t GROUP BY Name HAVING Name",
       "HAVING clause must be a boolean expression"},
      {"SELECT Name FROM t GROUP BY Name HAVING Amount > 1",
       "Invalid column name 'Amount' or table correlation name '' specified in HAVING clause"},
      {"SELECT Name FROM t UNION SELECT Name, Amount FROM t",
       "The number of columns  in the UNION query must match the  number of columns in the master "
       "query"},
      {"SELECT Name FROM t UNION ALL SELECT Amount FROM t",
       "Type mismatch between column expression 'Amount' in the UNION ALL query and column "
       "expression 'Name' in the master query"},
      {"SELECT x FROM a UNION SELECT x FROM b UNION SELECT n FROM a",
       "Type mismatch between column expression 'n' in the UNION query and column expression 'x' "
       "in the master query"},
      {"INSERT INTO t (Name, Amount) VALUES (1)",
       "The number of values must match the number of table columns"},
      {"INSERT INTO t (Nope) VALUES (1)",
       "Invalid column name 'Nope' or table correlation name '' specified in table columns"},
      {"INSERT INTO b SELECT x FROM a",
       "The number of values must match the number of table columns"},
      // INSERT values read no table.
      {"INSERT INTO b (x) VALUES (y)",
       "Invalid column name 'y' or table correlation name '' specified in insert values"},
      {"INSERT INTO t (Amount) VALUES ('abc')",
       "Type mismatch between column 'Amount' and constant ''abc'' in update values"},
      {"UPDATE t SET Born = 'xyz'",
       "Date, time, or timestamp expression expected, instead found 'xyz' in update values"},
      {"UPDATE t SET Amount = Name",
       "Type mismatch between column 'Amount' and column 'Name' in update values"},
      {"UPDATE t SET Amount = UPPER(Name)",
       "Type mismatch between column 'Amount' and function 'UPPER(Name)' in update values"},
      {"UPDATE t SET Amount = Name + 'x'",
       "Type mismatch between column 'Amount' and expression 'Name + 'x'' in update values"},
      {"UPDATE t SET q.Amount = 1",
       "Invalid column name 'Amount' or table correlation name 'q' specified in table columns"},
      {"SELECT * FROM missing", "engine error 11010"},
  };
  for (const TAnalysisCase& test : cases) EXPECT_EQ(Error(test.Sql), test.Expected) << test.Sql;
  // Checked outside the table because both the statement and its message are put together from
  // longName.
  EXPECT_EQ(Error("SELECT " + longName + " FROM t"),
            "Column expression '" + longName + "' exceeds the maximum allowable field size");
}

}  // namespace
}  // namespace tuvaro::sql::testing
