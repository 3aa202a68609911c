/*
 * Checks how SELECT statements are parsed into queries, covering clauses, select items, joins,
 * unions, sub-selects and error messages. The broad cases compare the printed master query or the
 * error message with expected text. The narrower tests walk the query objects for things that need
 * exact checks: which object points to which, the order of tables and the marks on conditions. The
 * fixture holds a single statement that each parse replaces, so several tests parse again only
 * after their last use of earlier references.
 */
#include <gtest/gtest.h>

#include "sql/sql_parser_fixture.h"

namespace tuvaro::sql::testing {
namespace {

using SqlSelectTest = SqlParserTest;

TEST_F(SqlSelectTest, ClausesParseIntoTheQuery) {
  // In the printed form "~" follows an item computed from an expression: SUM(a) has none, while
  // AVG(a * 2) and UPPER(b) do. Ascending order is not printed, so "2 ASC" gives just 2. A table
  // path is split into folder and name without its extension, as "/data/v.dat" gives /data:v. INTO
  // MEMORY without a name is accepted and leaves an empty name, which is why that expected text
  // has two blanks in a row.
  const TParseCase cases[] = {
      {"SELECT * FROM t", "SELECT | cols: * | from: t"},
      {"select all a, t.b FROM t;", "SELECT | cols: a, t.b | from: t"},
      {"SELECT DISTINCT a x, b AS \"y z\", c AS [w].v FROM t",
       "SELECT | DISTINCT | cols: a AS x, b AS y z, c AS v | from: t"},
      {"SELECT a + 1, UPPER(b) FROM t", "SELECT | cols: (+ a 1)~, (UPPER b)~ | from: t"},
      {"SELECT COUNT(*), SUM(a), AVG(a * 2) total FROM t",
       "SELECT | cols: (COUNT *), (SUM a), (AVG (* a 2))~ AS total | from: t"},
      {"SELECT t.* FROM t", "SELECT | cols: t.* | from: t"},
      {"SELECT a FROM t WHERE a = 1 AND b LIKE 'x%'",
       "SELECT | cols: a | from: t | where: (AND (= a 1) (LIKE b 'x%'))"},
      {"SELECT a, COUNT(*) FROM t GROUP BY a, t.b, 2 HAVING COUNT(*) > 1",
       "SELECT | cols: a, (COUNT *) | from: t | group: a, t.b, 2 | having: (> (COUNT *) 1)"},
      {"SELECT a FROM t ORDER BY a DESC, 2 ASC, t.c DESCENDING NOCASE",
       "SELECT | cols: a | from: t | order: a DESC, 2, t.c DESC NOCASE"},
      {"SELECT a FROM t ORDER BY a TOP 10 WITH LOCKS",
       "SELECT | cols: a | from: t | order: a | top: 10 | WITH LOCKS"},
      {"SELECT a FROM t LANGUAGE 'ANSI Standard' SORT 'Default Order'",
       "SELECT | cols: a | from: t | language: 0/0"},
      {"SELECT a FROM t ENCRYPTED WITH 'secret' NOJOINOPTIMIZE",
       "SELECT | cols: a | from: t | encrypted: 'secret' | NOJOINOPTIMIZE"},
      {"SELECT a INTO r FROM t", "SELECT | cols: a | target: r | from: t"},
      {"SELECT a INTO db\\r FROM t", "SELECT | cols: a | target: db\\r | from: t"},
      {"SELECT a INTO MEMORY m FROM t", "SELECT | cols: a | target: MEMORY m | from: t"},
      {"SELECT a INTO MEMORY FROM t", "SELECT | cols: a | target: MEMORY  | from: t"},
      {"SELECT * FROM t x, MEMORY u AS y, \"/data/v.dat\", w\\z",
       "SELECT | cols: * | from: t x, MEMORY u y, /data:v, w:z"},
      {"(SELECT a FROM t)", "SELECT | parenthesised | cols: a | from: t"},
      {"SeLeCt a FrOm t wHeRe a = 1", "SELECT | cols: a | from: t | where: (= a 1)"},
      // Names in brackets or quotes are never keywords.
      {"SELECT [from] FROM [where] \"order\"", "SELECT | cols: from | from: where order"},
  };
  // Each case gets a new statement from the fixture, so the cases do not depend on their order.
  for (const TParseCase& test : cases) EXPECT_EQ(Print(test.Sql), test.Expected) << test.Sql;
}

TEST_F(SqlSelectTest, SelectItemsRecordColumnsAggregatesAndNames) {
  // One item of each kind, so the indexes below follow the order of this text; a new item belongs
  // at the end or the indexes must move with it.
  TDataQuery& query =
      Parse("SELECT t.a, COUNT(*), MAX(u.b), MIN(a + 1), RUNSUM(c), AVG(d), a * 2 FROM t")
          .MasterQuery();
  // Stops the test on a wrong count, since the lines below index up to 6.
  ASSERT_EQ(query.ResultColumns.size(), 7u);
  const TResultField& plain = *query.ResultColumns[0];
  EXPECT_EQ(plain.TableName, "t");
  EXPECT_EQ(plain.ColumnName, "a");
  EXPECT_EQ(plain.ResultName, "a");
  // No AS was given, so the name a was taken from the column and the item is flagged as named by
  // the parser.
  EXPECT_TRUE(plain.NameGenerated);
  EXPECT_FALSE(plain.Computed);
  const TResultField& countStar = *query.ResultColumns[1];
  EXPECT_EQ(countStar.AggregateKind, kAggregateCount);
  EXPECT_EQ(countStar.ColumnName, "*");
  // Unlike a plain column, an aggregate without AS is left with an empty result name; MAX(u.b)
  // below shows the same.
  EXPECT_EQ(countStar.ResultName, "");
  const TResultField& max = *query.ResultColumns[2];
  EXPECT_EQ(max.AggregateKind, kAggregateMax);
  // An aggregate over a bare column still records the table and column of its argument separately,
  // as a plain item would.
  EXPECT_EQ(max.TableName, "u");
  EXPECT_EQ(max.ColumnName, "b");
  EXPECT_EQ(max.ResultName, "");
  const TResultField& min = *query.ResultColumns[3];
  EXPECT_EQ(min.AggregateKind, kAggregateMin);
  // The argument a + 1 is an expression, which makes the item computed although it is an
  // aggregate.
  EXPECT_TRUE(min.Computed);
  // The source text covers the whole call with its blanks as written, not just the argument.
  EXPECT_EQ(min.SourceText, "MIN(a + 1)");
  EXPECT_EQ(query.ResultColumns[4]->AggregateKind, kAggregateRunSum);
  EXPECT_EQ(query.ResultColumns[5]->AggregateKind, kAggregateAvg);
  EXPECT_TRUE(query.ResultColumns[6]->Computed);
  EXPECT_EQ(query.ResultColumns[6]->SourceText, "a * 2");
  // Set for the query as a whole by the single AVG(d) among the items.
  EXPECT_TRUE(query.HasAvg);
  EXPECT_TRUE(query.HasComputedColumns);
  // The star in COUNT(*) is the aggregate's argument and must not count as selecting all columns.
  EXPECT_FALSE(query.SelectStar);
  // Replaces the statement, so query and the items taken from it are no longer valid from here on.
  EXPECT_TRUE(Parse("SELECT * FROM t").MasterQuery().SelectStar);
  // The flag needs the star to be the only item; a star followed by another column does not set
  // it.
  EXPECT_FALSE(Parse("SELECT *, a FROM t").MasterQuery().SelectStar);
}

TEST_F(SqlSelectTest, JoinsRecordTablesAndMarkTheirConditions) {
  // ON conditions are joined with AND in the order of the joins, and WHERE is added last as the
  // right side of the outermost AND. Here the first ON gives (= a.x b.x), the second (AND (= b.y
  // c.y) (> c.z 1)); these two form the left side and (= a.k 2) the right.
  EXPECT_EQ(Print("SELECT * FROM a JOIN b ON a.x = b.x LEFT OUTER JOIN c ON b.y = c.y AND c.z > 1 "
                  "WHERE a.k = 2"),
            "SELECT | cols: * | from: a, b, c | where: (AND (AND (= a.x b.x) (AND (= b.y c.y) (> "
            "c.z 1))) (= a.k 2))");
  // A RIGHT JOIN's table goes first.
  EXPECT_EQ(Print("SELECT * FROM a RIGHT JOIN b ON a.x = b.x"),
            "SELECT | cols: * | from: b, a | where: (= a.x b.x)");
  // Parentheses around joins only group them: the tables and conditions come out as they would
  // without them.
  EXPECT_EQ(Print("SELECT * FROM ((a JOIN b ON a.x = b.x) JOIN c ON b.y = c.y)"),
            "SELECT | cols: * | from: a, b, c | where: (AND (= a.x b.x) (= b.y c.y))");
  // FULL and OUTER stay correlation names unless a join follows them.
  EXPECT_EQ(Print("SELECT * FROM a AS FULL JOIN b ON FULL.x = b.x"),
            "SELECT | cols: * | from: a FULL, b | where: (= FULL.x b.x)");
  // In brackets FULL can only be a name, so the JOIN after it is a plain one. Without the brackets
  // the same text is rejected as a full outer join, as the malformed cases show.
  EXPECT_EQ(Print("SELECT * FROM a [FULL] JOIN b ON a.x = b.x"),
            "SELECT | cols: * | from: a FULL, b | where: (= a.x b.x)");
  // A comma and WHERE follow the two words here, not JOIN, so both stay names and can qualify
  // columns.
  EXPECT_EQ(Print("SELECT * FROM a OUTER, b FULL WHERE OUTER.x = FULL.x"),
            "SELECT | cols: * | from: a OUTER, b FULL | where: (= OUTER.x FULL.x)");

  // There is no WHERE, so the root of the condition is the AND of the two ON conditions: the OR of
  // the INNER JOIN on its left, the NOT of the RIGHT JOIN on its right.
  TDataQuery& query =
      Parse("SELECT * FROM a INNER JOIN b ON a.x = b.x OR b.y < 3 RIGHT JOIN c ON NOT c.z = a.z")
          .MasterQuery();
  EXPECT_TRUE(query.SeveralTables);
  EXPECT_TRUE(query.HasConditions);
  const engine::TExpToken& inner = *query.Condition->Left;
  // The mark must reach the operator and the comparisons beneath it, not just the top of the ON
  // condition.
  EXPECT_TRUE(inner.JoinMark);
  EXPECT_TRUE(inner.Left->JoinMark);
  EXPECT_TRUE(inner.Right->JoinMark);
  const engine::TExpToken& right = *query.Condition->Right;
  EXPECT_TRUE(right.JoinMark);
  EXPECT_TRUE(right.Left->JoinMark);
  // A comparison between two tables in WHERE is not marked, so the mark tells where a condition
  // was written, not what it compares. This parse also ends the life of query, inner and right.
  EXPECT_FALSE(Parse("SELECT * FROM a, b WHERE a.x = b.x").MasterQuery().Condition->JoinMark);
  // Reads the statement parsed on the line before: a comma list sets the flag just as joins do.
  EXPECT_TRUE(statement_->MasterQuery().SeveralTables);
}

TEST_F(SqlSelectTest, TablesGetPositionsInTextOrderAndTheStatementFolder) {
  // The RIGHT JOIN puts b before a in the list while the positions keep counting through the text.
  // The list is therefore b, a, c with positions 2, 1, 3, and code that needs the written order
  // must use Position, not the index.
  TDataQuery& query = Parse("SELECT * FROM a RIGHT JOIN b ON a.x = b.x, c").MasterQuery();
  ASSERT_EQ(query.SourceTables.size(), 3u);
  EXPECT_EQ(query.SourceTables[0]->TableName, "b");
  EXPECT_EQ(query.SourceTables[0]->Position, 2);
  EXPECT_EQ(query.SourceTables[1]->Position, 1);
  EXPECT_EQ(query.SourceTables[2]->Position, 3);
  // The text names no folder for c, so it gets the one the fixture set on its directory.
  EXPECT_EQ(query.SourceTables[2]->Database, "/db/");
}

TEST_F(SqlSelectTest, UnionPartsFollowTheirQuery) {
  // The parts cover both operators and a parenthesised select, with ORDER BY and TOP written after
  // the last part.
  TQueryStatement& statement =
      Parse("SELECT a FROM t UNION ALL (SELECT b FROM u) UNION SELECT c FROM v ORDER BY 1 TOP 5");
  ASSERT_EQ(statement.Queries().size(), 3u);
  TDataQuery& first = *statement.Queries()[0];
  TDataQuery& second = *statement.Queries()[1];
  TDataQuery& third = *statement.Queries()[2];
  // ORDER BY and TOP at the end apply to the whole union, so they are stored in the first query
  // and are absent from the third. Each operator is kept by the query in front of it: UNION ALL by
  // the first, UNION by the second, none by the last.
  EXPECT_EQ(PrintQuery(first), "SELECT | cols: a | from: t | order: 1 | top: 5 | UNION ALL");
  EXPECT_EQ(PrintQuery(second), "SELECT | parenthesised | cols: b | from: u | UNION");
  EXPECT_EQ(PrintQuery(third), "SELECT | cols: c | from: v");
  // The links are compared by address with the entries of the list, in both directions, so the
  // chain and the list must hold the same objects.
  EXPECT_EQ(first.NextUnionPart, &second);
  EXPECT_EQ(second.NextUnionPart, &third);
  EXPECT_EQ(third.PreviousUnionPart, &second);
  EXPECT_EQ(second.PreviousUnionPart, &first);
  // Only the queries after an operator are marked as parts; the first one remains the master.
  EXPECT_TRUE(second.UnionPart && third.UnionPart && !first.UnionPart);
  EXPECT_TRUE(first.LiveRequested && second.LiveRequested && third.LiveRequested);
}

TEST_F(SqlSelectTest, SubSelectsBecomeQueriesOfTheStatement) {
  TQueryStatement& statement = Parse(
      "SELECT a FROM t WHERE a IN (SELECT b FROM u WHERE b NOT IN (SELECT c FROM v)) AND d = 1");
  // The list follows the order in which the selects open in the text: the master, then the select
  // on u, then the one nested in it on v.
  ASSERT_EQ(statement.Queries().size(), 3u);
  TDataQuery& master = statement.MasterQuery();
  // A sub-select prints only as (SELECT), so its content has to be checked through its own query.
  EXPECT_EQ(PrintQuery(master),
            "SELECT | cols: a | from: t | where: (AND (IN-SELECT a (SELECT)) (= d 1))");
  TDataQuery& outer = *statement.Queries()[1];
  TDataQuery& inner = *statement.Queries()[2];
  // The root is the AND, its left side the IN-SELECT, whose argument 0 is the column a and
  // argument 1 the sub-select that points to its query.
  EXPECT_EQ(master.Condition->Left->Arguments[1]->SubQuery, &outer);
  EXPECT_EQ(PrintQuery(outer), "SELECT | cols: b | from: u | where: (NOT-IN-SELECT b (SELECT))");
  // This WHERE has a single condition, so the NOT-IN-SELECT is the root itself and there is no
  // step through Left.
  EXPECT_EQ(outer.Condition->Arguments[1]->SubQuery, &inner);
  EXPECT_TRUE(outer.SubQuery && inner.SubQuery && !master.SubQuery);
  EXPECT_TRUE(outer.LiveRequested);
  // The enclosing clause keeps its own context after a sub-select.
  EXPECT_EQ(Error("SELECT a FROM t WHERE a IN (SELECT b FROM u) AND )"),
            "Unknown or unexpected symbol ')' found in WHERE or JOIN clause");
}

TEST_F(SqlSelectTest, MalformedSelectsGiveTheirMessages) {
  // Several messages depend on how far the text was accepted. In "GROUP BY 'x' + 1" the string
  // passes as a column, so the complaint is about '+' where the statement should end. Numbers that
  // are too large get the same message as a word in their place. Correlation names are compared
  // without regard to case, and the later spelling is reported. Text after a semicolon is not
  // parsed, hence "no error" for "; x". TOP has to come before WITH LOCKS.
  const TParseCase cases[] = {
      {"SELECT * FROM t x y", "End of SELECT statement expected, instead found 'y'"},
      {"SELECT a FROM t; x", "no error"},
      {"SELECT a", "FROM keyword expected, instead found ''"},
      {"SELECT a AS , b FROM t", "Symbol or string expected after AS keyword, instead found ','"},
      {"SELECT a b.* FROM t",
       "Symbol or string expected after table correlation name, instead found '*'"},
      {"SELECT SUM(COUNT(a)) FROM t", "Aggregate functions cannot be nested"},
      {"SELECT a + SUM(b) FROM t", "Aggregate functions cannot be used within expressions"},
      {"SELECT ? FROM t", "Parameters are not allowed in source column expression"},
      {"SELECT a FROM", "Table name expected after FROM keyword, instead found ''"},
      {"SELECT a FROM t AS 5", "Symbol or string expected after AS keyword, instead found '5'"},
      {"SELECT a FROM t JOIN , x", "Table name expected after JOIN keyword, instead found ','"},
      // Only ON ends a joined table's correlation name.
      {"SELECT a FROM t JOIN u WHERE x", "ON keyword expected in JOIN clause, instead found 'x'"},
      {"SELECT a FROM t INNER u", "JOIN keyword expected after INNER keyword, instead found 'u'"},
      {"SELECT a FROM t LEFT OUTER u",
       "JOIN keyword expected after LEFT or OUTER keyword, instead found 'u'"},
      {"SELECT a FROM t RIGHT u",
       "JOIN keyword expected after RIGHT or OUTER keyword, instead found 'u'"},
      {"SELECT * FROM a JOIN b ON a.x = b.x FULL JOIN c ON a.y = c.y",
       "Full outer joins are currently not supported in VDB SQL SELECT statements"},
      // Read as a correlation name, FULL or OUTER before JOIN is still the join it means.
      {"SELECT * FROM a FULL JOIN b ON a.x = b.x",
       "Full outer joins are currently not supported in VDB SQL SELECT statements"},
      {"SELECT * FROM a full OUTER JOIN b ON a.x = b.x",
       "Full outer joins are currently not supported in VDB SQL SELECT statements"},
      {"SELECT * FROM a OUTER JOIN b ON a.x = b.x",
       "Full outer joins are currently not supported in VDB SQL SELECT statements"},
      {"SELECT * FROM a JOIN b FULL JOIN c ON a.x = c.x",
       "Full outer joins are currently not supported in VDB SQL SELECT statements"},
      {"DELETE FROM a FULL JOIN b ON a.x = b.x",
       "Full outer joins are currently not supported in VDB SQL SELECT statements"},
      {"SELECT * FROM ((a JOIN b ON a.x = b.x) JOIN c ON b.y = c.y", "Mismatched join parentheses"},
      {"SELECT * FROM (a JOIN b ON a.x = b.x JOIN c ON b.y = c.y)", "Mismatched join parentheses"},
      {"SELECT * FROM (a", "Mismatched join parentheses"},
      {"SELECT * FROM t t2, u T2", "Duplicate table correlation name 'T2' found in source tables"},
      {"SELECT * FROM a JOIN b ON a.x IN (SELECT c FROM d)",
       "Sub-select queries are not allowed in WHERE or JOIN clause"},
      {"SELECT a FROM t GROUP a", "BY keyword expected after GROUP keyword, instead found 'a'"},
      {"SELECT a FROM t GROUP BY 'x' + 1", "End of SELECT statement expected, instead found '+'"},
      {"SELECT a FROM t GROUP BY (a)",
       "Column name or column number expected in GROUP BY clause, instead found '('"},
      {"SELECT a FROM t ORDER a", "BY keyword expected after ORDER keyword, instead found 'a'"},
      {"SELECT a FROM t ORDER BY -1",
       "Column name or column number expected in ORDER BY clause, instead found '-'"},
      {"SELECT a FROM t ORDER BY 99999999",
       "Column name or column number expected in ORDER BY clause, instead found '99999999'"},
      {"SELECT a FROM t HAVING a LIKE 'x'",
       "Extended predicate operators (LIKE, BETWEEN, IN, IS NULL) are not allowed in HAVING "
       "clause"},
      {"SELECT a FROM t HAVING a = ?", "Parameters are not allowed in HAVING clause"},
      {"SELECT a FROM t HAVING a IN (SELECT b FROM u)",
       "Extended predicate operators (LIKE, BETWEEN, IN, IS NULL) are not allowed in HAVING "
       "clause"},
      {"SELECT a FROM t TOP x", "Integer value expected after TOP keyword, instead found 'x'"},
      {"SELECT a FROM t TOP 99999999999",
       "Integer value expected after TOP keyword, instead found '99999999999'"},
      {"SELECT a FROM t WITH LOCKS TOP 5", "End of SELECT statement expected, instead found 'TOP'"},
      {"SELECT a FROM t WITH x", "LOCKS keyword expected after WITH keyword, instead found 'x'"},
      {"SELECT a FROM t LANGUAGE 'Klingon'",
       "Invalid language constant 'Klingon' specified after LANGUAGE keyword"},
      {"SELECT a FROM t LANGUAGE 'ANSI Standard' SORT 'x'",
       "Invalid sort constant 'x' specified after SORT keyword"},
      {"SELECT a FROM t ENCRYPTED 'x'",
       "WITH keyword expected after ENCRYPTED keyword, instead found 'x'"},
      {"(SELECT a FROM t", "Right parentheses expected after SELECT statement, instead found ''"},
      {"(UPDATE t SET a = 1)", "SELECT keyword expected, instead found 'UPDATE'"},
      {"SELECT a INTO , FROM t", "Result table name expected in INTO clause, instead found ','"},
      {"SELECT a INTO x\\5 FROM t", "Result table name expected in INTO clause, instead found '5'"},
      {"SELECT a FROM t WHERE a IN (SELECT b INTO r FROM u)",
       "The INTO clause can only be used with the master query"},
      {"SELECT a FROM t UNION SELECT b INTO r FROM u",
       "The INTO clause can only be used with the master query"},
      {"SELECT * FROM t ORDER BY 1 UNION SELECT * FROM u",
       "You cannot use an ORDER BY clause within a UNIONed query"},
      {"SELECT a FROM t UNION DELETE FROM u", "SELECT keyword expected, instead found 'DELETE'"},
      {"SELECT a FROM t WHERE", "Unknown or unexpected symbol '' found in WHERE or JOIN clause"},
  };
  // A case that parses yields "no error" instead of a message, so wrongly accepted text fails here
  // too.
  for (const TParseCase& test : cases) EXPECT_EQ(Error(test.Sql), test.Expected) << test.Sql;
}

// Catches the exception itself instead of using Error, because Error returns only the message and
// the full text from what() is checked here as well.
TEST_F(SqlSelectTest, ParseErrorsAreSqlEngineErrors) {
  try {
    // The x is taken as the correlation name of t, which leaves y as the surplus word.
    Parse("SELECT a FROM t x y");
    // Without this line a parse that raises nothing would skip the handler and let the test pass.
    FAIL() << "no error";
  } catch (const engine::EVDBEngineError& error) {
    EXPECT_EQ(error.ErrorCode(), engine::VDB_SQLPARSE);
    // The text from what() puts the engine's prefix and error number in front of the message. The
    // conversion to std::string makes this a comparison of text, since two character pointers
    // would be compared by address.
    EXPECT_EQ(std::string(error.what()),
              "VDB Engine Error # 11949 SQL error - End of SELECT statement expected, instead "
              "found 'y'");
  }
}

}  // namespace
}  // namespace tuvaro::sql::testing
