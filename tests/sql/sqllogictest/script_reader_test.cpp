/*
 * Checks the reader that turns a script's text into a list of records, and the later choice of
 * which records an engine runs. Reading keeps each record's conditions without applying them;
 * RecordRunsOn then judges them for a named engine. Malformed text ends in an EScriptError whose
 * message starts with the line at fault.
 */
#include "tools/sqllogictest/script_reader.h"

#include <gtest/gtest.h>

#include <string>

namespace tuvaro::sqllogictest {
namespace {

TEST(ScriptReaderTest, ReadsRecordsWithTheirConditionsResultsAndHashes) {
  const std::vector<TScriptRecord> records = ReadScript(
      "# a comment\n"
      "hash-threshold 8\n"
      "\n"
      "statement ok\n"
      "CREATE TABLE t(a INTEGER,\n"
      "  b TEXT)\n"
      "\n"
      "skipif mysql\n"
      "onlyif sqlite\n"
      "statement error\n"
      "INSERT INTO nowhere VALUES(1)\n"
      "\n"
      "query IT rowsort label-1\n"
      "SELECT a, b FROM t\n"
      "----\n"
      "1\n"
      "x y\n"
      "\n"
      "query I valuesort\n"
      "SELECT a FROM t\n"
      "----\n"
      "30 values hashing to 0123456789abcdef0123456789abcdef\n"
      "\n"
      "query R nosort\n"
      "SELECT 1.5\n"
      "\n"
      "halt\n");
  // The threshold, two statements, three queries and the halt make seven; the comment, the blank
  // lines and the conditions add no records of their own. The assertion stops the test before an
  // index could pass the end.
  ASSERT_EQ(records.size(), 7u);
  EXPECT_EQ(records[6].Kind, TRecordKind::Halt);
  EXPECT_EQ(records[0].Kind, TRecordKind::HashThreshold);
  EXPECT_EQ(records[0].Threshold, 8u);
  EXPECT_EQ(records[1].Kind, TRecordKind::StatementOk);
  // SQL runs until the blank line; its lines stay joined by a line feed, with none after the last.
  EXPECT_EQ(records[1].Sql, "CREATE TABLE t(a INTEGER,\n  b TEXT)");
  // Lines count from 1 and include comments and blank lines: the comment, the threshold and a
  // blank line come first.
  EXPECT_EQ(records[1].Line, 4u);

  const TScriptRecord& failing = records[2];
  EXPECT_EQ(failing.Kind, TRecordKind::StatementError);
  EXPECT_EQ(failing.Line, 8u);  // the record starts at its first condition
  ASSERT_EQ(failing.Conditions.size(), 2u);
  EXPECT_TRUE(failing.Conditions[0].SkipIf);
  EXPECT_EQ(failing.Conditions[0].Engine, "mysql");
  EXPECT_FALSE(failing.Conditions[1].SkipIf);

  const TScriptRecord& listed = records[3];
  EXPECT_EQ(listed.Types, "IT");
  EXPECT_EQ(listed.SortMode, TSortMode::RowSort);
  EXPECT_EQ(listed.Label, "label-1");
  EXPECT_TRUE(listed.HasExpected);
  // Each result line is one value, even with a space in it, so these two lines are a single row of
  // the types IT.
  EXPECT_EQ(listed.Values, (std::vector<std::string>{"1", "x y"}));

  const TScriptRecord& hashed = records[4];
  EXPECT_EQ(hashed.SortMode, TSortMode::ValueSort);
  // A line of the form "30 values hashing to ..." takes the place of the values, so the count and
  // hash are filled and the list stays empty.
  EXPECT_TRUE(hashed.ExpectedAsHash);
  EXPECT_EQ(hashed.HashedValueCount, 30u);
  EXPECT_EQ(hashed.Hash, "0123456789abcdef0123456789abcdef");
  EXPECT_TRUE(hashed.Values.empty());

  EXPECT_EQ(records[5].Kind, TRecordKind::Query);
  // Without a "----" line the query expects nothing in particular, which differs from expecting an
  // empty result.
  EXPECT_FALSE(records[5].HasExpected);
}

// Files written on other systems, or cut off while being copied, still read as far as they go.
TEST(ScriptReaderTest, AcceptsCarriageReturnsAndAMissingLastLineBreak) {
  // The carriage return has to go before a line is judged: a line holding only "\r" must still
  // count as blank and end the record, and "----\r" must still open the results.
  const std::vector<TScriptRecord> records = ReadScript(
      "statement ok\r\nCREATE TABLE t(a INTEGER)\r\n\r\nquery I nosort\r\nSELECT a FROM t"
      "\r\n----\r\n7");
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[0].Sql, "CREATE TABLE t(a INTEGER)");
  EXPECT_EQ(records[1].Sql, "SELECT a FROM t");
  EXPECT_EQ(records[1].Values, (std::vector<std::string>{"7"}));
}

TEST(ScriptReaderTest, MalformedScriptsNameTheLine) {
  const struct {
    std::string Script;
    std::string Message;
  } cases[] = {
      {"statement ok\nSELECT 1\n\nstatment ok\nSELECT 2\n", "line 4: unknown record 'statment ok'"},
      {"query\nSELECT 1\n", "line 1: query without column types"},
      {"query IX nosort\nSELECT 1\n", "line 1: unknown column type in 'IX'"},
      {"query I bysize\nSELECT 1\n", "line 1: unknown sort mode 'bysize'"},
      {"statement ok\n\n", "line 1: record without SQL"},
      {"query I nosort\nSELECT 1\n----\n2 values hashing to 0123\n",
       "line 4: malformed hash '0123'"},
      {"query I nosort\nSELECT 1\n----\nmany values hashing to 0123456789abcdef0123456789abcdef\n",
       "line 4: a count expected, found 'many'"},
      {"hash-threshold -1\n", "line 1: a count expected, found '-1'"},
      // A binary file: the message quotes a short, printable excerpt.
      {"\x01\xff\x7f" + std::string(100, 'z') + "\n",
       "line 1: unknown record '???" + std::string(57, 'z') + "'"},
  };
  for (const auto& test : cases) {
    try {
      ReadScript(test.Script);
      // Reached only when nothing was thrown; it records the failure and lets the remaining cases
      // run.
      ADD_FAILURE() << "no error for: " << test.Script;
    } catch (const EScriptError& error) {
      EXPECT_EQ(error.what(), test.Message) << test.Script;
    }
  }
}

TEST(ScriptReaderTest, ConditionsChooseTheEngine) {
  const struct {
    const char* Conditions;
    bool RunsOnSqlite;
  } cases[] = {
      {"", true},
      {"skipif sqlite\n", false},
      {"skipif mysql\n", true},
      {"onlyif sqlite\n", true},
      {"onlyif mssql\n", false},
      {"skipif mysql\nonlyif postgresql\n", false},
  };
  // A record runs only if every condition allows it. In the last case "skipif mysql" lets sqlite
  // through, but "onlyif postgresql" still rules it out.
  for (const auto& test : cases) {
    const std::vector<TScriptRecord> records =
        ReadScript(std::string(test.Conditions) + "statement ok\nSELECT 1\n");
    // The record is read even where its conditions exclude sqlite.
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(RecordRunsOn(records[0], "sqlite"), test.RunsOnSqlite) << test.Conditions;
  }
}

}  // namespace
}  // namespace tuvaro::sqllogictest
