/*
 * Checks how INSERT, UPDATE, DELETE and the transaction statements are parsed; no statement is
 * executed. The first and last tests run pairs of SQL text and expected text, one against the
 * printed master query and the other against the message of the failed parse. The tests between
 * them read the parsed statement directly for what the printed form leaves out, such as the list
 * of queries and the live flag. Every parse goes through the fixture, which keeps one statement
 * and replaces it on the next call, so a reference taken from one parse must not be used after
 * another.
 */
#include <gtest/gtest.h>

#include "sql/sql_parser_fixture.h"

namespace tuvaro::sql::testing {
namespace {

using SqlChangeStatementTest = SqlParserTest;

// The printed form shows an INSERT's source only as "from select", so the content of that select
// is checked in the next test instead. A missing column list prints as "columns: *".
TEST_F(SqlChangeStatementTest, StatementsParseIntoTheQuery) {
  // Conditions from ON and WHERE both end up under "where", and || prints as +. An UPDATE whose
  // FROM repeats the updated table lists it once: "UPDATE t SET a = 1 FROM T" gives "from: t", so
  // that match ignores case. NOAUTOINC stands before COMMIT in these texts, and FLUSH is accepted
  // with or without INTERVAL.
  const TParseCase cases[] = {
      {"INSERT INTO t VALUES (1, 'a')", "INSERT | from: t | columns: * | values: 1, 'a'"},
      {"INSERT INTO MEMORY db\\t x (a, \"b c\", t.d) VALUES (?, ? + 1, NULL)",
       "INSERT | from: MEMORY t x | columns: a, b c, t.d | values: ?, (+ ? 1), NULL"},
      {"INSERT INTO t (a, b) SELECT x, y FROM u NOAUTOINC",
       "INSERT | from: t | columns: a, b | from select | NOAUTOINC"},
      {"INSERT INTO t (SELECT * FROM u) COMMIT INTERVAL 100 FLUSH",
       "INSERT | from: t | columns: * | from select | interval: 100 | FLUSH"},
      {"INSERT INTO t SELECT a FROM u UNION SELECT b FROM v COMMIT FLUSH",
       "INSERT | from: t | columns: * | from select | FLUSH"},
      {"UPDATE t SET a = 1, [b] = b || 'x' WHERE c = ?",
       "UPDATE | from: t | where: (= c ?) | columns: a, b | values: 1, (+ b 'x')"},
      {"UPDATE t x SET a = 1 FROM t x, u WHERE x.k = u.k",
       "UPDATE | from: t x, u | where: (= x.k u.k) | columns: a | values: 1"},
      {"UPDATE t SET a = 1 FROM T", "UPDATE | from: t | columns: a | values: 1"},
      {"UPDATE t SET a = 1 FROM t JOIN u ON t.k = u.k NOAUTOINC COMMIT FLUSH NOJOINOPTIMIZE",
       "UPDATE | from: t, u | where: (= t.k u.k) | NOJOINOPTIMIZE | columns: a | values: 1 | "
       "NOAUTOINC | FLUSH"},
      {"UPDATE t SET a = 1 WHERE b IN (SELECT c FROM u)",
       "UPDATE | from: t | where: (IN-SELECT b (SELECT)) | columns: a | values: 1"},
      {"DELETE FROM t", "DELETE | from: t"},
      {"DELETE FROM t, u x LEFT JOIN v ON x.a = v.a WHERE t.b = x.b COMMIT INTERVAL 5",
       "DELETE | from: t, u x, v | where: (AND (= x.a v.a) (= t.b x.b)) | interval: 5"},
      {"START TRANSACTION", "START TRANSACTION"},
      {"ROLLBACK WORK;", "ROLLBACK"},
      {"COMMIT WORK FLUSH", "COMMIT | FLUSH"},
      {"commit", "COMMIT"},
  };
  // The SQL text is streamed so that a failure names its case, and EXPECT lets the remaining cases
  // run after one fails.
  for (const TParseCase& test : cases) EXPECT_EQ(Print(test.Sql), test.Expected) << test.Sql;
}

TEST_F(SqlChangeStatementTest, InsertFromSelectRegistersItsSourceQuery) {
  TQueryStatement& statement = Parse("INSERT INTO t (a) SELECT x FROM u WHERE x > ?");
  // An assertion that stops the test, because Queries()[1] is read next and would be out of range
  // if the select had not been registered.
  ASSERT_EQ(statement.Queries().size(), 2u);
  TDataQuery& insert = statement.MasterQuery();
  TDataQuery& source = *statement.Queries()[1];
  // Compares addresses: the INSERT must point to the very query in the statement's list, not to an
  // equal one.
  EXPECT_EQ(insert.SourceQuery, &source);
  EXPECT_TRUE(source.SubQuery);
  EXPECT_TRUE(source.LiveRequested);
  EXPECT_EQ(PrintQuery(source), "SELECT | cols: x | from: u | where: (> x ?)");
  // The only ? stands inside the select, so this shows that parameters of a source query are
  // counted for the whole statement.
  EXPECT_EQ(statement.Parameters().size(), 1u);
  // This parse destroys the statement that insert and source refer to, so checks on those two
  // belong above it.
  EXPECT_TRUE(Parse("INSERT INTO t (SELECT a FROM u)").Queries()[1]->Parenthesised);
}

TEST_F(SqlChangeStatementTest, ChangingStatementsAskForWritableTables) {
  for (const char* sql : {"INSERT INTO t VALUES (1)", "UPDATE t SET a = 1", "DELETE FROM t"}) {
    TQueryStatement& statement = Parse(sql);
    EXPECT_TRUE(statement.MasterQuery().LiveRequested) << sql;
    // None of the three texts has a TOP clause, and the value expected for that is -1, not 0.
    EXPECT_EQ(statement.MasterQuery().MaximumRows, -1) << sql;
  }
  // The query belongs to the statement held by the fixture, so the reference stays good until the
  // next parse.
  TDataQuery& update = Parse("UPDATE t SET a = 1 FROM t, u").MasterQuery();
  EXPECT_TRUE(update.SeveralTables);
  // The updated table and the first FROM table are one entry, so t keeps position 1 although it is
  // named twice.
  EXPECT_EQ(update.SourceTables[0]->Position, 1);
}

TEST_F(SqlChangeStatementTest, MalformedStatementsGiveTheirMessages) {
  // The quoted symbol is where the parser stopped, which can be later than the actual slip. In
  // "UPDATE t a = 1" the a is taken as a correlation name, so the message names '='. Empty quotes
  // mean the text ended. The cases with "no error" mark what is accepted: MEMORY may be left out
  // of the FROM table when the updated table has it, but not the other way round.
  const TParseCase cases[] = {
      {"INSERT t VALUES (1)", "INTO keyword expected, instead found 't'"},
      {"INSERT INTO (a) VALUES (1)", "Table name expected after INTO clause, instead found '('"},
      {"INSERT INTO MEMORY (a) VALUES (1)",
       "Table name expected after INTO keyword, instead found '('"},
      {"INSERT INTO t (a) DEFAULT", "VALUES or SELECT  keyword expected, instead found 'DEFAULT'"},
      {"INSERT INTO t (a b) VALUES (1)",
       "Right parentheses expected after list of table columns, instead found 'b'"},
      {"INSERT INTO t VALUES 1",
       "Left parentheses expected after VALUES keyword, instead found '1'"},
      {"INSERT INTO t VALUES (1 2)",
       "Right parentheses expected after list of values, instead found '2'"},
      {"INSERT INTO t (SELECT * FROM u",
       "Right parentheses expected after SELECT statement, instead found ''"},
      {"INSERT INTO t (a + 1) VALUES (1)", "no error"},
      {"INSERT INTO t (?) VALUES (1)", "Parameters are not allowed in table column"},
      {"INSERT INTO t VALUES (SUM(a))", "Aggregate functions are not allowed in value expression"},
      {"INSERT INTO t VALUES (1) NOAUTOINC COMMIT 100",
       "INTERVAL and/or FLUSH keywords expected after COMMIT keyword, instead found '100'"},
      {"INSERT INTO t VALUES (1) COMMIT INTERVAL x",
       "Integer value expected after INTERVAL keyword, instead found 'x'"},
      // SET is the table's name here and a its correlation name.
      {"UPDATE SET a = 1", "SET keyword expected, instead found '='"},
      {"UPDATE (t) SET a = 1", "Table name expected, instead found '('"},
      {"UPDATE t a = 1", "SET keyword expected, instead found '='"},
      {"UPDATE t SET a 1", "Assignment (=) operator expected after column name, instead found '1'"},
      {"UPDATE t SET a + 1 = 1",
       "Assignment (=) operator expected after column name, instead found '+'"},
      {"UPDATE t SET a = 1 FROM u",
       "The first source table specified in FROM clause must match the table being updated in the "
       "UPDATE statement"},
      {"UPDATE t x SET a = 1 FROM t y",
       "The first source table specified in FROM clause must match the table being updated in the "
       "UPDATE statement"},
      {"UPDATE t SET a = 1 FROM MEMORY t",
       "The first source table specified in FROM clause must match the table being updated in the "
       "UPDATE statement"},
      {"UPDATE MEMORY t SET a = 1 FROM t", "no error"},
      {"UPDATE t SET a = 1 FROM t, u t",
       "Duplicate table correlation name 't' found in source tables"},
      {"UPDATE t SET a = 1 COMMIT INTERVAL 10 NOAUTOINC",
       "End of UPDATE statement expected, instead found 'NOAUTOINC'"},
      {"DELETE t", "FROM keyword expected, instead found 't'"},
      {"DELETE FROM t x NOAUTOINC", "End of DELETE statement expected, instead found 'NOAUTOINC'"},
      {"START TRANSACTION WORK",
       "End of START TRANSACTION statement expected, instead found 'WORK'"},
      {"START WORK", "TRANSACTION keyword expected, instead found 'WORK'"},
      {"ROLLBACK t", "End of ROLLBACK statement expected, instead found 't'"},
      {"COMMIT INTERVAL 5", "End of COMMIT statement expected, instead found 'INTERVAL'"},
      {"MERGE INTO t",
       "SELECT, INSERT, UPDATE, DELETE, CREATE, ALTER, or DROP keyword expected, "
       "instead found 'MERGE'"},
      {"",
       "SELECT, INSERT, UPDATE, DELETE, CREATE, ALTER, or DROP keyword expected, instead "
       "found ''"},
  };
  // Error also expects the code VDB_SQLPARSE for each failure, so a matching message under another
  // engine code still fails.
  for (const TParseCase& test : cases) EXPECT_EQ(Error(test.Sql), test.Expected) << test.Sql;
}

}  // namespace
}  // namespace tuvaro::sql::testing
