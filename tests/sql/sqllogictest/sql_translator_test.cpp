#include "tools/sqllogictest/sql_translator.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace tuvaro::sqllogictest {
namespace {

// A translator that has seen the corpus's usual tables: tab0 with a primary key and float and
// text columns, t1 and t2 with integer columns only.
class SqlTranslatorTest : public ::testing::Test {
 protected:
  SqlTranslatorTest() {
    for (const char* schema : {
             "CREATE TABLE tab0(pk INTEGER PRIMARY KEY, col0 INTEGER, col1 FLOAT, col2 TEXT)",
             "CREATE TABLE t1(a INTEGER, b INTEGER, c INTEGER)",
             "CREATE TABLE t2(d INTEGER, e INTEGER)",
         }) {
      EXPECT_EQ(translator_.Translate(schema).Skip, TSkipReason::None) << schema;
    }
  }

  // The translation, or "skip: " and the reason.
  std::string Translate(std::string_view sql) {
    const TTranslation translation = translator_.Translate(sql);
    if (translation.Skip == TSkipReason::None) return translation.Sql;
    return "skip: " + std::string(SkipReasonText(translation.Skip));
  }

  TSqlTranslator translator_;
};

struct TTranslationCase {
  std::string Sql;
  const char* Expected;  // the translation, or "skip: " and the reason
};

TEST_F(SqlTranslatorTest, TranslatesTheCorpusDialect) {
  const TTranslationCase cases[] = {
      // Types, the primary key as a table clause, index options that change no result.
      {"CREATE TABLE tab1(pk INTEGER PRIMARY KEY, col0 INTEGER, col1 FLOAT, col2 TEXT)",
       "CREATE TABLE tab1 (pk INTEGER, col0 INTEGER, col1 FLOAT, col2 VARCHAR(250), "
       "PRIMARY KEY (pk))"},
      {"CREATE TABLE t6(\n  a6 INTEGER,\n  x6 VARCHAR(30)\n)",
       "CREATE TABLE t6 (a6 INTEGER, x6 VARCHAR(30))"},
      {"CREATE TABLE t7(a INT NOT NULL DEFAULT 5, b REAL NULL, PRIMARY KEY(a, b))",
       "CREATE TABLE t7 (a INTEGER NOT NULL DEFAULT 5, b FLOAT, PRIMARY KEY (a, b))"},
      {"CREATE INDEX idx_tab0_0 ON tab0 (col0 DESC, col1)",
       "CREATE INDEX idx_tab0_0 ON tab0 (col0, col1)"},
      {"CREATE UNIQUE INDEX IF NOT EXISTS u0 on tab0(col2)",
       "CREATE UNIQUE INDEX IF NOT EXISTS u0 ON tab0 (col2)"},
      // Rows.
      {"INSERT INTO tab0 VALUES(0,96,49.43,'yg''jce')",
       "INSERT INTO tab0 VALUES (0, 96, 49.43, 'yg''jce')"},
      {"INSERT INTO t1(c,a,b) VALUES(1,2,3)", "INSERT INTO t1 (c, a, b) VALUES (1, 2, 3)"},
      {"INSERT INTO t2 SELECT a, b FROM t1", "INSERT INTO t2 SELECT a, b FROM t1"},
      {"DELETE FROM t1 WHERE a != 3;", "DELETE FROM t1 WHERE a <> 3"},
      // Queries.
      {"SELECT pk FROM tab0 WHERE col0 IN (SELECT col0 FROM tab0 WHERE col1 > 5.5) ORDER BY 1 DESC",
       "SELECT pk FROM tab0 WHERE col0 IN (SELECT col0 FROM tab0 WHERE col1 > 5.5) ORDER BY 1 "
       "DESC"},
      {"SELECT pk, col0 FROM tab0 WHERE col0 BETWEEN 1 AND 5 OR col2 IS NOT NULL ORDER BY col0 "
       "LIMIT 3",
       "SELECT pk, col0 FROM tab0 WHERE col0 BETWEEN 1 AND 5 OR col2 IS NOT NULL ORDER BY col0 TOP "
       "3"},
      {"SELECT \"a\", x.[b] FROM t1 AS x CROSS JOIN t2", "SELECT [a], x.[b] FROM t1 AS x, t2"},
      {"SELECT b, count(*), sum(a), max(c) FROM t1 GROUP BY b",
       "SELECT b, COUNT(*), SUM(a), MAX(c) FROM t1 GROUP BY b"},
      {"SELECT ifnull(a, 0), abs(b-c) FROM t1 LEFT OUTER JOIN t2 ON a = d",
       "SELECT COALESCE(a, 0), ABS(b - c) FROM t1 LEFT OUTER JOIN t2 ON a = d"},
      {"SELECT col1 / 2, 7 / 2.0, CAST(col0 AS REAL) FROM tab0",
       "SELECT col1 / 2, 7 / 2.0, CAST(col0 AS FLOAT) FROM tab0"},
      {"SELECT a FROM t1 UNION ALL SELECT d FROM t2 ORDER BY 1",
       "SELECT a FROM t1 UNION ALL SELECT d FROM t2 ORDER BY 1"},
      // CASE as nested IF, the base compared with each WHEN value, which NULL never equals.
      {"SELECT CASE WHEN a > 1 THEN 2 ELSE b END FROM t1", "SELECT IF(a > 1, 2, b) FROM t1"},
      {"SELECT CASE a+1 WHEN b THEN 111 WHEN c THEN 222 ELSE 333 END FROM t1",
       "SELECT IF((a + 1) IS NOT NULL AND (b) IS NOT NULL AND (a + 1) = (b), 111, IF((a + 1) IS "
       "NOT NULL AND (c) IS NOT NULL AND (a + 1) = (c), 222, 333)) FROM t1"},
      // Unary plus leaves its operand as it is; ALL is an aggregate's default.
      {"SELECT + col2, -+col0, col0 + + 3 FROM tab0 WHERE + col0 > +(1)",
       "SELECT col2, - col0, col0 + 3 FROM tab0 WHERE col0 > (1)"},
      {"SELECT SUM(ALL col0), COUNT(ALL col2) FROM tab0",
       "SELECT SUM(col0), COUNT(col2) FROM tab0"},
      {"SELECT CASE WHEN a < 2 THEN CASE WHEN b < 2 THEN 1 ELSE 2 END ELSE (c) END FROM t1",
       "SELECT IF(a < 2, IF(b < 2, 1, 2), (c)) FROM t1"},
      {"SELECT a FROM t1 /* note */ WHERE a > 1 -- tail", "SELECT a FROM t1 WHERE a > 1"},
      // Transactions.
      {"BEGIN TRANSACTION", "START TRANSACTION"},
      {"END", "COMMIT"},
      {"ROLLBACK", "ROLLBACK"},
      // A stored NULL is NULL in both dialects.
      {"UPDATE t1 SET a = NULL WHERE b == 1", "UPDATE t1 SET a = NULL WHERE b = 1"},
  };
  for (const TTranslationCase& test : cases)
    EXPECT_EQ(Translate(test.Sql), test.Expected) << test.Sql;
}

// Names that this dialect reads as its own words go into brackets wherever they stand.
TEST_F(SqlTranslatorTest, BracketsNamesThatAreWordsOfTheDialect) {
  EXPECT_EQ(Translate("CREATE TABLE t3(text TEXT, top INTEGER, pos INTEGER)"),
            "CREATE TABLE t3 ([text] VARCHAR(250), [top] INTEGER, [pos] INTEGER)");
  EXPECT_EQ(Translate("SELECT top, pos FROM t3 WHERE text = 'x' ORDER BY top"),
            "SELECT [top], [pos] FROM t3 WHERE [text] = 'x' ORDER BY [top]");
  EXPECT_EQ(Translate("CREATE INDEX user ON t3(pos)"), "CREATE INDEX [user] ON t3 ([pos])");
  EXPECT_EQ(Translate("DROP INDEX user"), "DROP INDEX t3.[user]");
}

TEST_F(SqlTranslatorTest, SkipsWhatTheDialectLacksOrMeansOtherwise) {
  const TTranslationCase cases[] = {
      {"SELECT CASE WHEN a > 1 THEN 2 END FROM t1", "skip: CASE without ELSE"},
      {"SELECT CASE a WHEN 1 THEN 2 WHEN 3 ELSE 4 END FROM t1", "skip: CASE without ELSE"},
      {"SELECT (SELECT count(*) FROM t1 AS x WHERE x.b < t1.b) FROM t1", "skip: scalar sub-select"},
      {"SELECT a FROM t1 WHERE b > (SELECT avg(b) FROM t1)", "skip: scalar sub-select"},
      {"SELECT x.a FROM (SELECT a FROM t1) AS x", "skip: sub-select in FROM"},
      {"SELECT a FROM t1 WHERE EXISTS (SELECT 1 FROM t2)", "skip: EXISTS"},
      {"SELECT a FROM t1 INTERSECT SELECT d FROM t2", "skip: INTERSECT or EXCEPT"},
      {"SELECT a FROM t1 EXCEPT SELECT d FROM t2", "skip: INTERSECT or EXCEPT"},
      {"SELECT a FROM t1 NATURAL JOIN t2", "skip: NATURAL or USING join"},
      {"SELECT a FROM t1 LIMIT 3 OFFSET 1", "skip: LIMIT with OFFSET"},
      {"SELECT a FROM t1 LIMIT 1, 3", "skip: LIMIT with OFFSET"},
      {"SELECT a FROM t1 WHERE a IN (SELECT d FROM t2 LIMIT 2)", "skip: LIMIT in a sub-select"},
      {"SELECT a FROM t1 ORDER BY a + 1", "skip: ORDER BY expression"},
      {"SELECT a FROM t1 ORDER BY b", "skip: ORDER BY a column outside the select list"},
      {"SELECT a, count(*) FROM t1 GROUP BY a + b", "skip: GROUP BY expression"},
      {"SELECT count(*) FROM t1 GROUP BY b", "skip: GROUP BY a column outside the select list"},
      // A "*" that multiplies leaves the names checked; one of joined tables hides the order.
      {"SELECT a*2 FROM t1 GROUP BY b", "skip: GROUP BY a column outside the select list"},
      {"SELECT a*2 FROM t1 ORDER BY c", "skip: ORDER BY a column outside the select list"},
      {"SELECT * FROM t1 JOIN t2 ON a = d ORDER BY 1",
       "skip: ORDER BY beside a * of joined tables"},
      {"SELECT t1.*, d FROM t1, t2 ORDER BY d", "skip: ORDER BY beside a * of joined tables"},
      {"SELECT count(DISTINCT a) FROM t1", "skip: aggregate over DISTINCT values"},
      {"SELECT a, a + sum(b) FROM t1 GROUP BY a", "skip: aggregate inside an expression"},
      // A GROUP BY or ORDER BY name must be a column of the select list or an alias here.
      {"SELECT a + 1, count(*) FROM t1 GROUP BY a",
       "skip: GROUP BY a column outside the select list"},
      {"SELECT a + 1 FROM t1 ORDER BY a", "skip: ORDER BY a column outside the select list"},
      // A qualified name is a column of its own table, never an alias; a sub-select's names are
      // those of its own select list.
      {"SELECT x.a FROM t1 AS x, t1 AS y GROUP BY y.a, x.a",
       "skip: GROUP BY a column outside the select list"},
      {"SELECT x.b AS a FROM t1 x GROUP BY x.a", "skip: GROUP BY a column outside the select list"},
      {"SELECT a FROM t1 WHERE a IN (SELECT d FROM t2 GROUP BY e)",
       "skip: GROUP BY a column outside the select list"},
      {"SELECT a FROM t1 WHERE a IN (SELECT d FROM t2 GROUP BY d)",
       "SELECT a FROM t1 WHERE a IN (SELECT d FROM t2 GROUP BY d)"},
      {"SELECT x.a FROM t1 x GROUP BY x.a", "SELECT x.a FROM t1 x GROUP BY x.a"},
      {"SELECT DISTINCT -a FROM t1 ORDER BY a", "skip: ORDER BY a column outside the select list"},
      // SQLite groups by a table's column before an alias, and orders by an alias first.
      {"SELECT b AS a, count(*) FROM t1 GROUP BY a",
       "skip: ORDER BY or GROUP BY a name SQLite gives another column"},
      {"SELECT b AS a, a AS b FROM t1 ORDER BY a",
       "skip: ORDER BY or GROUP BY a name SQLite gives another column"},
      {"SELECT nullif(a, b) FROM t1", "skip: function not in the dialect"},
      {"SELECT max(a, b) FROM t1", "skip: function not in the dialect"},
      {"SELECT CAST(a AS TEXT) FROM t1", "skip: function not in the dialect"},
      {"SELECT CAST(col1 AS INTEGER) FROM tab0", "skip: CAST to INTEGER rounds here"},
      {"SELECT a FROM t1 WHERE a GLOB '1*'", "skip: operator not in the dialect"},
      {"SELECT a FROM t1 WHERE a IS b", "skip: operator not in the dialect"},
      {"SELECT a & b FROM t1", "skip: operator not in the dialect"},
      {"SELECT a % 2 FROM t1", "skip: modulo operator"},
      {"SELECT (a + b) / 2 FROM t1", "skip: integer division"},
      {"SELECT a / b FROM t1", "skip: integer division"},
      {"SELECT a FROM t1 WHERE a = NULL", "skip: NULL comparison rules differ"},
      {"SELECT a FROM t1 WHERE a NOT IN (1, NULL)", "skip: NULL comparison rules differ"},
      {"SELECT a FROM t1 LEFT JOIN t2 ON a = d WHERE NOT e > 1",
       "skip: NULL comparison rules differ"},
      {"SELECT a FROM t1 WHERE a <> ''", "skip: empty string is NULL here"},
      {"INSERT INTO tab0 VALUES(1, 2, 3.5, '" + std::string(251, 'x') + "')",
       "skip: string longer than 250 characters"},
      {"INSERT INTO t1 VALUES(1,2,3),(4,5,6)", "skip: multi-row VALUES"},
      {"SELECT 1", "skip: SELECT without FROM"},
      {"CREATE VIEW v AS SELECT a FROM t1", "skip: statement kind or form"},
      {"INSERT OR REPLACE INTO t1 VALUES(1,2,3)", "skip: statement kind or form"},
      {"CREATE TABLE t8 AS SELECT a FROM t1", "skip: statement kind or form"},
      {"PRAGMA cache_size = 10", "skip: statement kind or form"},
      {"CREATE TABLE t9(a BLOB)", "skip: column type"},
      {"CREATE TABLE t9(a VARCHAR(300))", "skip: column type"},
      {"CREATE TABLE t9(a)", "skip: column type"},
      {"CREATE TABLE t9(a INTEGER UNIQUE)", "skip: column or table constraint"},
      {"CREATE TABLE t9(a INTEGER, UNIQUE(a))", "skip: column or table constraint"},
      {"CREATE TABLE t9(a INTEGER DEFAULT -1)", "skip: column or table constraint"},
      {"CREATE INDEX an_index_name_of_thirty_one_chars ON t1(a)",
       "skip: name longer than 30 characters"},
      {"CREATE INDEX ix ON t1(a COLLATE NOCASE)", "skip: column or table constraint"},
      {"DROP INDEX never_made", "skip: index not created here"},
      {"SELECT a FROM t1 WHERE b = 'open", "skip: unreadable SQL"},
      // Accepted by the translator, refused by this system's parser.
      {"SELECT - - a FROM t1", "skip: does not parse"},
      {"SELECT a FROM t1 JOIN t2 ON a IN (SELECT d FROM t2)", "skip: does not parse"},
  };
  for (const TTranslationCase& test : cases)
    EXPECT_EQ(Translate(test.Sql), test.Expected) << test.Sql;
}

// The result columns an ORDER BY sorts by, as numbers, columns or aliases, for the runner's check
// of the rows' order; none for a sub-select's ORDER BY. A lone "*" over listed tables stands for
// their columns; a "*" that multiplies hides no column.
TEST_F(SqlTranslatorTest, NamesTheColumnsTheStatementsOrderBySortsBy) {
  const struct {
    const char* Sql;
    std::vector<size_t> Columns;
  } cases[] = {
      {"SELECT a, b AS x, c FROM t1 ORDER BY x DESC, 1", {1, 0}},
      {"SELECT t1.a, sum(b) total FROM t1 GROUP BY t1.a ORDER BY total", {1}},
      {"SELECT b AS a, a AS b FROM t1 GROUP BY b, a", {}},
      {"SELECT a FROM t1 WHERE a IN (SELECT d FROM t2 ORDER BY d)", {}},
      {"SELECT a FROM t1 UNION SELECT d FROM t2 ORDER BY 1 DESC LIMIT 2", {0}},
      {"SELECT * FROM t1 ORDER BY b", {1}},
      {"SELECT * FROM t1 AS x, t2 ORDER BY e DESC, a", {4, 0}},
      {"SELECT a*2, b FROM t1 ORDER BY b", {1}},
      {"SELECT a, b*c FROM t1 ORDER BY 2", {1}},
      {"SELECT a, c FROM t1", {}},
  };
  for (const auto& c : cases) {
    const TTranslation translation = translator_.Translate(c.Sql);
    EXPECT_EQ(translation.Skip, TSkipReason::None) << c.Sql;
    EXPECT_EQ(translation.OrderColumns, c.Columns) << c.Sql;
  }
}

TEST_F(SqlTranslatorTest, KeepsTheParsersMessageForATextItRefuses) {
  const TTranslation translation = translator_.Translate("SELECT a FROM t1 x y");
  EXPECT_EQ(translation.Skip, TSkipReason::DoesNotParse);
  EXPECT_EQ(translation.ParseMessage, "End of SELECT statement expected, instead found 'y'");
}

// Negations and <> answer otherwise here once a table may hold NULL: after a NULL was stored or
// a row left columns out, not before, and only for that table.
TEST_F(SqlTranslatorTest, NullRulesApplyOnceATableMayHoldNull) {
  const char* negation = "SELECT a FROM t1 WHERE NOT a > 1 OR b <> 2";
  EXPECT_EQ(Translate(negation), "SELECT a FROM t1 WHERE NOT a > 1 OR b <> 2");
  EXPECT_EQ(Translate("INSERT INTO t1(a, b) VALUES(1, 2)"), "INSERT INTO t1 (a, b) VALUES (1, 2)");
  EXPECT_EQ(Translate(negation), "skip: NULL comparison rules differ");
  EXPECT_EQ(Translate("SELECT d FROM t2 WHERE d <> 1"), "SELECT d FROM t2 WHERE d <> 1");
  EXPECT_EQ(Translate("INSERT INTO t2 VALUES(NULL, 1)"), "INSERT INTO t2 VALUES (NULL, 1)");
  EXPECT_EQ(Translate("SELECT d FROM t2 WHERE d <> 1"), "skip: NULL comparison rules differ");
}

TEST_F(SqlTranslatorTest, NamesTheTablesAStatementUsesAndWhetherItChangesThem) {
  const struct {
    const char* Sql;
    std::set<std::string> Tables;
    bool Changes;
  } cases[] = {
      {"SELECT a, d FROM t1, T2 WHERE a = d", {"T1", "T2"}, false},
      {"UPDATE t1 SET a = 1", {"T1"}, true},
      {"INSERT INTO t2 SELECT a, b FROM t1", {"T1", "T2"}, true},
      {"CREATE INDEX i1 ON t1(a)", {"T1"}, false},
      // Without its unique index the table would take rows SQLite refuses.
      {"CREATE UNIQUE INDEX i2 ON t1(b)", {"T1"}, true},
      // A table whose creation is skipped is still known, so its users can be told apart.
      {"CREATE TABLE t9(a BLOB)", {"T9"}, true},
      {"SELECT a FROM t9", {"T9"}, false},
      {"DROP INDEX i1", {"T1"}, false},
      // A skipped view is a table that did not come to be: its readers are not compared.
      {"CREATE VIEW view1 AS SELECT a FROM t1", {"VIEW1", "T1"}, true},
      {"SELECT * FROM view1 WHERE a > 1", {"VIEW1"}, false},
      {"CREATE TEMP VIEW IF NOT EXISTS v2 AS SELECT d FROM t2", {"V2", "T2"}, true},
  };
  for (const auto& test : cases) {
    const TTranslation translation = translator_.Translate(test.Sql);
    EXPECT_EQ(translation.Tables, test.Tables) << test.Sql;
    EXPECT_EQ(translation.ChangesTables, test.Changes) << test.Sql;
  }
}

TEST_F(SqlTranslatorTest, DroppingATableForgetsItsIndexes) {
  EXPECT_EQ(Translate("CREATE INDEX i3 ON t2(d)"), "CREATE INDEX i3 ON t2 (d)");
  EXPECT_EQ(Translate("DROP TABLE IF EXISTS t2"), "DROP TABLE IF EXISTS t2");
  EXPECT_EQ(Translate("DROP INDEX i3"), "skip: index not created here");
}

// Statements cut off at every token boundary or byte are translated or skipped, never read
// past their end.
TEST_F(SqlTranslatorTest, EveryTruncatedStatementIsTranslatedOrSkipped) {
  const std::string statements[] = {
      "CREATE TABLE t5(pk INTEGER PRIMARY KEY, x VARCHAR(30) NOT NULL DEFAULT 'a', PRIMARY "
      "KEY(pk))",
      "CREATE UNIQUE INDEX IF NOT EXISTS i5 ON t1 (a DESC, b)",
      "SELECT CASE a WHEN 1 THEN CASE WHEN b > 2 THEN 3 ELSE 4 END ELSE 5 END, x.c FROM t1 AS x "
      "CROSS JOIN t2 WHERE a IN (SELECT d FROM t2 WHERE e IS NOT NULL) ORDER BY 1 DESC LIMIT 4",
      "INSERT INTO t1(a, b) VALUES(1, 'it''s')",
  };
  for (const std::string& statement : statements) {
    for (size_t length = 0; length <= statement.size(); ++length) {
      const std::string cut = statement.substr(0, length);
      const TTranslation translation = translator_.Translate(cut);
      EXPECT_TRUE(translation.Skip != TSkipReason::None || !translation.Sql.empty()) << cut;
    }
  }
}

}  // namespace
}  // namespace tuvaro::sqllogictest
