/*
 * Checks how the parser reads CREATE, ALTER and DROP statements for tables and indexes, from the
 * SQL text alone and without creating a table. Accepted statements are parsed into a query and
 * compared as a compact text, or through single members of the query where the text would not show
 * enough. Rejected statements are compared by their error message. The fixture is used under an
 * alias, so these tests form a suite of their own while sharing its helpers.
 */
#include <gtest/gtest.h>

#include "sql/sql_parser_fixture.h"

namespace tuvaro::sql::testing {
namespace {

using SqlDefinitionTest = SqlParserTest;

// Each expected text is a list of sections joined by " | ", and a section appears only when the
// statement gave it something: `CREATE TABLE t ()` leaves just the target. A change to the printed
// form therefore breaks rows here even when parsing is unchanged.
TEST_F(SqlDefinitionTest, StatementsParseIntoTheQuery) {
  // Several rows pin what parsing turns a clause into. COMPRESS FULL becomes 3 and DUPBYTE 1; a
  // major version of 4 without a minor one prints as 4.0; `'the a' + ' an'` is joined first and
  // then split into the stop words the, a and an. The name after CONSTRAINT is not printed, so
  // dropping a named primary key gives the same `DROP ()` as dropping it without a name. `REDEFINE
  // e f` renames, shown as e->f, while `REDEFINE e SMALLINT` keeps the name.
  const TParseCase cases[] = {
      {"CREATE TABLE t (a INTEGER, b VARCHAR(20) NOT NULL DEFAULT 'x', PRIMARY KEY (a) COMPRESS "
       "FULL DESCRIPTION 'demo' USER MINOR VERSION 2 USER MAJOR VERSION 3)",
       "CREATE TABLE | target: t | fields: a INTEGER, b STRING(20) NOT NULL DEFAULT 'x' | "
       "indexes: (a) COMPRESS 3 | description: 'demo' | version: 3.2"},
      {"CREATE TABLE IF NOT EXISTS MEMORY db\\t (\"the id\" AUTOINC DESCRIPTION 'key' MIN 1 "
       "MAXIMUM 100 CHARCASE UPPER, d DECIMAL(10, 2), m MEMO, g BLOB(1, 2), [text] CHAR(5))",
       "CREATE TABLE | target: MEMORY db\\t | IF NOT EXISTS | fields: the id INTEGER/29 "
       "DESCRIPTION 'key' MIN '1' MAX '100' CHARCASE 2, d BCD.2, m BLOB/22, g BLOB/23, text "
       "STRING(5)"},
      {"CREATE TABLE t (a INT, CONSTRAINT pk UNIQUE DESC NOCASE PRIMARY KEY (a, 'b') TEXT INDEX "
       "(a, b) STOP WORDS 'the a' + ' an' SPACE CHARS ' ,' INCLUDE CHARS 'abc' BLOB BLOCK SIZE "
       "1024 LANGUAGE 'ANSI Standard' ENCRYPTED WITH 'pw' LAST AUTOINC 1000)",
       "CREATE TABLE | target: t | language: 0/0 | encrypted: 'pw' | fields: a INTEGER | indexes: "
       "UNIQUE DESC NOCASE (a, b) | text index: (a, b) | stop words: the/a/an | blob block: 1024 "
       "| last autoinc: 1000"},
      {"CREATE TABLE t ()", "CREATE TABLE | target: t"},
      {"ALTER TABLE t ADD c INTEGER AT 2, DROP d, REDEFINE e f VARCHAR(30)",
       "ALTER TABLE | target: t | fields: ADD c INTEGER AT 2, DROP d, REDEFINE e->f STRING(30)"},
      {"ALTER TABLE t REDEFINE COLUMN e SMALLINT NOT NULL, ADD COLUMN x TIME DEFAULT '12:00'",
       "ALTER TABLE | target: t | fields: REDEFINE e SMALLINT NOT NULL, ADD x TIME DEFAULT "
       "'12:00'"},
      {"ALTER TABLE t DROP PRIMARY KEY", "ALTER TABLE | target: t | indexes: DROP ()"},
      {"ALTER TABLE t DROP CONSTRAINT pk PRIMARY KEY, ADD PRIMARY KEY (a) NOBACKUP",
       "ALTER TABLE | target: t | indexes: DROP (), ADD (a) | NOBACKUP"},
      {"ALTER TABLE t DESCRIPTION 'x' USER MAJOR VERSION 4",
       "ALTER TABLE | target: t | description: 'x' | version: 4.0"},
      {"DROP TABLE IF EXISTS \"/data/t.dat\"", "DROP TABLE | target: /data/t.dat | IF EXISTS"},
      {"CREATE UNIQUE NOCASE INDEX ix ON t (a, b)",
       "CREATE INDEX | target: t | indexes: UNIQUE NOCASE ix(a, b)"},
      {"CREATE INDEX IF NOT EXISTS ix ON MEMORY t (a) COMPRESS DUPBYTE",
       "CREATE INDEX | target: MEMORY t | IF NOT EXISTS | indexes: ix(a) COMPRESS 1"},
      {"CREATE DESCENDING INDEX ix ON t (a)", "CREATE INDEX | target: t | indexes: DESC ix(a)"},
      {"DROP INDEX t.ix", "DROP INDEX | target: t | index: ix"},
      {"DROP INDEX IF EXISTS data\\t.ix", "DROP INDEX | target: data\\t | index: ix | IF EXISTS"},
      {"DROP INDEX MEMORY t.ix", "DROP INDEX | target: MEMORY t | index: ix"},
  };
  // EXPECT_EQ lets the remaining rows run after a mismatch, and the streamed SQL tells which row
  // failed.
  for (const TParseCase& test : cases) EXPECT_EQ(Print(test.Sql), test.Expected) << test.Sql;
}

// Reads the query's members directly, to tell apart which characters landed in which set and what
// number an AUTOINC clause leaves behind.
TEST_F(SqlDefinitionTest, TextIndexCharacterSetsAndAutoIncValues) {
  // The TEXT INDEX clause follows the column with no comma between them. The include set is
  // written as a concatenation, so `'x' || 'y'` has to be folded to "xy" before its characters are
  // added. Checks on this reference all come before the next Parse, so they don't rely on it
  // staying valid afterwards.
  TDataQuery& query =
      Parse("CREATE TABLE t (a CHAR(9) TEXT INDEX (a) SPACE CHARS ' -' INCLUDE CHARS 'x' || 'y')")
          .MasterQuery();
  EXPECT_TRUE(query.SpaceCharacters.Contains(' '));
  EXPECT_TRUE(query.SpaceCharacters.Contains('-'));
  // The two sets stay separate: a character listed under INCLUDE CHARS must not show up among the
  // space characters.
  EXPECT_FALSE(query.SpaceCharacters.Contains('x'));
  EXPECT_TRUE(query.IncludeCharacters.Contains('x'));
  EXPECT_TRUE(query.IncludeCharacters.Contains('y'));
  // A value that isn't a non-negative whole number is no syntax error here; it gives 0. So `+7` is
  // stored as 7, while `-7`, `1.5` and the string 'x' all end up as 0.
  const std::pair<const char*, int32_t> autoIncs[] = {
      {"1000", 1000}, {"'x'", 0}, {"+7", 7}, {"-7", 0}, {"1.5", 0}};
  for (const auto& [value, expected] : autoIncs) {
    const std::string sql = std::string("ALTER TABLE t LAST AUTOINC ") + value;
    EXPECT_EQ(Parse(sql).MasterQuery().LastAutoInc, expected) << sql;
  }
  // Without the clause the member is -1, which keeps "not given" distinct from the 0 that an
  // unusable value leaves.
  EXPECT_EQ(Parse("ALTER TABLE t").MasterQuery().LastAutoInc, -1);
}

// Messages are compared in full, including the keyword list and the offending token, so rewording
// one in the parser means changing its row here. Quotes around a string literal are not part of
// the reported token, and running out of text is reported as an empty token, `''`.
TEST_F(SqlDefinitionTest, MalformedStatementsGiveTheirMessages) {
  // Some rows mark limits that the wording doesn't explain. A bare `text` after a comma starts a
  // TEXT INDEX clause, so a column of that name needs brackets, as in the accepted `[text]
  // CHAR(5)`. AT and NOBACKUP are accepted in ALTER TABLE but not inside CREATE TABLE. A block
  // size of 70000 gets the same message as a value that is no integer, though 1024 is accepted. IF
  // must be followed by NOT EXISTS when creating and by EXISTS when dropping.
  const TParseCase cases[] = {
      {"CREATE VIEW v",
       "TABLE, INDEX, UNIQUE, ASC, ASCENDING, DESC, DESCENDING, or NOCASE keyword "
       "expected, instead found 'VIEW'"},
      {"ALTER INDEX i", "TABLE keyword expected, instead found 'INDEX'"},
      {"DROP VIEW v", "TABLE or INDEX keyword expected, instead found 'VIEW'"},
      {"CREATE TABLE (a INT)",
       "Table name expected after CREATE TABLE keywords, instead found '('"},
      {"CREATE TABLE t a INT",
       "Left parentheses expected before list of table columns, instead "
       "found 'a'"},
      {"CREATE TABLE t (a)", "SQL data type keyword expected, instead found ')' in table column"},
      {"CREATE TABLE t (a VARCHAR(300))",
       "Length argument must be an integer greater than 0 and less than or equal to 250 in table "
       "column"},
      {"CREATE TABLE t (a INTEGER), PRIMARY KEY (a)",
       "End of CREATE TABLE statement expected, instead found ','"},
      {"CREATE TABLE t (a INTEGER, text CHAR(3))",
       "INDEX keyword expected after TEXT keyword, instead found 'CHAR'"},
      {"CREATE TABLE t (a INTEGER NOT 5)",
       "NULL keyword expected after NOT keyword, instead found '5'"},
      {"CREATE TABLE t (a CHAR(2) CHARCASE MIXED)",
       "UPPER, LOWER, or NOCHANGE keyword expected after CHARCASE keyword, instead found 'MIXED'"},
      {"CREATE TABLE t (a INT AT 2)",
       "Right parentheses expected after CREATE TABLE statement, "
       "instead found 'AT'"},
      {"CREATE TABLE t (a INT UNIQUE KEY (a))", "PRIMARY keyword expected, instead found 'KEY'"},
      {"CREATE TABLE t (a INT PRIMARY (a))",
       "KEY keyword expected after PRIMARY keyword, instead found '('"},
      {"CREATE TABLE t (a INT PRIMARY KEY a)", "Left parentheses expected, instead found 'a'"},
      {"CREATE TABLE t (a INT PRIMARY KEY (a b))", "Right parentheses expected, instead found 'b'"},
      {"CREATE TABLE t (a INT PRIMARY KEY (a) COMPRESS ALL)",
       "FULL, DUPBYTE, TRAILBYTE, or NONE keyword expected after COMPRESS keyword, instead found "
       "'ALL'"},
      {"CREATE TABLE t (a INT TEXT INDEX a)",
       "Left parentheses expected after TEXTINDEX keyword, instead found 'a'"},
      {"CREATE TABLE t (a INT TEXT INDEX (a STOP WORDS 'x')",
       "Right parentheses expected after TEXT INDEX clause, instead found 'STOP'"},
      {"CREATE TABLE t (a INT TEXT INDEX (a) STOP 'x')",
       "WORDS keyword expected after STOP keyword, instead found 'x'"},
      {"CREATE TABLE t (a INT TEXT INDEX (a) SPACE ' ')",
       "CHARS keyword expected after SPACE keyword, instead found ' '"},
      {"CREATE TABLE t (a INT TEXT INDEX (a) INCLUDE 'x')",
       "CHARS keyword expected after INCLUDE keyword, instead found 'x'"},
      {"CREATE TABLE t (a INT TEXT INDEX (a) STOP WORDS a)",
       "Constant string expression expected in stop words"},
      {"CREATE TABLE t (a INT TEXT INDEX (a) SPACE CHARS UPPER('x'))",
       "Constant string expression expected in character set"},
      {"CREATE TABLE t (a INT BLOB SIZE 5)",
       "BLOCK keyword expected after BLOB keyword, instead found 'SIZE'"},
      {"CREATE TABLE t (a INT BLOB BLOCK 5)",
       "SIZE keyword expected after BLOCK keyword, instead found '5'"},
      {"CREATE TABLE t (a INT BLOB BLOCK SIZE 70000)",
       "Integer value expected after SIZE keyword, instead found '70000'"},
      {"CREATE TABLE t (a INT USER VERSION 1)",
       "MAJOR or MINOR keyword expected after USER keyword, instead found 'VERSION'"},
      {"CREATE TABLE t (a INT USER MAJOR 1)",
       "VERSION keyword expected after MAJOR keyword, instead found '1'"},
      {"CREATE TABLE t (a INT USER MINOR 1)",
       "VERSION keyword expected after MINOR keyword, instead found '1'"},
      {"CREATE TABLE t (a INT USER MINOR VERSION x)",
       "Integer value expected after VERSION keyword, instead found 'x'"},
      {"CREATE TABLE t (a INT LAST 5)",
       "AUTOINC keyword expected after LAST keyword, instead found '5'"},
      {"CREATE TABLE t (a INT NOBACKUP)",
       "Right parentheses expected after CREATE TABLE statement, "
       "instead found 'NOBACKUP'"},
      {"CREATE TABLE IF EXISTS t (a INT)",
       "NOT keyword expected after IF keyword, instead found 'EXISTS'"},
      {"CREATE TABLE IF NOT t (a INT)",
       "EXISTS keyword expected after NOT keyword, instead found 't'"},
      {"DROP TABLE IF NOT EXISTS t",
       "EXISTS keyword expected after IF keyword, instead found 'NOT'"},
      {"DROP TABLE ;", "Table name expected after DROP TABLE keywords, instead found ';'"},
      {"ALTER TABLE ,", "Table name expected after ALTER TABLE keywords, instead found ','"},
      {"ALTER TABLE t ADD c", "SQL data type keyword expected, instead found '' in table column"},
      {"ALTER TABLE t ADD c INT AT x",
       "Integer value expected after AT keyword, instead found 'x'"},
      {"ALTER TABLE t DROP PRIMARY",
       "KEY keyword expected after PRIMARY keyword, instead found ''"},
      {"ALTER TABLE t DROP CONSTRAINT pk KEY", "PRIMARY keyword expected, instead found 'KEY'"},
      {"CREATE UNIQUE ix ON t (a)", "INDEX keyword expected, instead found 'ix'"},
      {"CREATE INDEX (a)", "Index name expected after INDEX keyword, instead found '('"},
      {"CREATE INDEX ix t (a)", "ON keyword expected after index name, instead found 't'"},
      {"CREATE INDEX ix ON (a)", "Table name expected after ON keyword, instead found '('"},
      {"CREATE INDEX ix ON t (u.a)",
       "Invalid use of table correlation name 'u' specified in indexed columns"},
      {"CREATE INDEX ix ON t (a, u.b)",
       "Invalid use of table correlation name 'u' specified in indexed columns"},
      {"CREATE INDEX ix ON t ()", "Unknown or unexpected symbol ')' found in index column"},
      {"DROP INDEX ;", "Table name expected after DROP INDEX keywords, instead found ';'"},
      {"DROP INDEX MEMORY ;", "Table name expected after DROP INDEX keywords, instead found ';'"},
      {"DROP INDEX a\\;", "Table name expected after DROP INDEX keywords, instead found ';'"},
      {"DROP INDEX t.ix x", "End of DROP INDEX statement expected, instead found 'x'"},
  };
  // A new malformed statement needs only a row in the table, best with a single mistake, since
  // just one message is compared.
  for (const TParseCase& test : cases) EXPECT_EQ(Error(test.Sql), test.Expected) << test.Sql;
}

}  // namespace
}  // namespace tuvaro::sql::testing
