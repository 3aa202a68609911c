#include "tools/sqllogictest/script_runner.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "support/temporary_folder.h"
#include "tools/sqllogictest/engine_target.h"
#include "tools/sqllogictest/sqlite_target.h"

namespace tuvaro::sqllogictest {
namespace {

// Stands in for this system's engine: a second SQLite database that runs the translations (the
// dialect's TOP written back as LIMIT), faithfully or with one kind of fault.
class TranslationsOnSqlite final : public TQueryTarget {
 public:
  enum class TFault { None, LosesLastRow, NeverFails, SwapsLastTwoRows };
  explicit TranslationsOnSqlite(TFault fault = TFault::None) : fault_(fault) {}

  void Execute(std::string_view sql) override {
    try {
      database_.Execute(Untranslate(sql));
    } catch (const ETargetError&) {
      if (fault_ != TFault::NeverFails) throw;
    }
  }
  TQueryResult Query(std::string_view sql) override {
    TQueryResult result = database_.Query(Untranslate(sql));
    if (fault_ == TFault::LosesLastRow && !result.Rows.empty()) result.Rows.pop_back();
    if (fault_ == TFault::SwapsLastTwoRows && result.Rows.size() >= 2) {
      std::swap(result.Rows[result.Rows.size() - 1], result.Rows[result.Rows.size() - 2]);
    }
    return result;
  }

 private:
  static std::string Untranslate(std::string_view sql) {
    std::string text(sql);
    const size_t top = text.find(" TOP ");
    if (top != std::string::npos) text.replace(top, 5, " LIMIT ");
    return text;
  }

  TSqliteTarget database_;
  TFault fault_;
};

// Three rows, a refused duplicate key, queries in every sort mode (one hashed, one labelled),
// one query the dialect cannot express, and records that are not SQLite's.
constexpr std::string_view kScript = R"(hash-threshold 4

statement ok
CREATE TABLE t1(a INTEGER PRIMARY KEY, b INTEGER, c TEXT)

statement ok
INSERT INTO t1 VALUES(1, 10, 'x')

statement ok
INSERT INTO t1 VALUES(2, 20, 'y')

statement ok
INSERT INTO t1 VALUES(3, 30, 'y')

statement error
INSERT INTO t1 VALUES(1, 99, 'duplicate')

query IT rowsort
SELECT a, c FROM t1 WHERE b > 15
----
2
y
3
y

query I nosort label-top
SELECT b FROM t1 ORDER BY b DESC LIMIT 2
----
30
20

query I valuesort
SELECT a FROM t1 UNION ALL SELECT b FROM t1
----
6 values hashing to eec09b499a9f85c0bf4b07134d807d7a

query I rowsort
SELECT CASE WHEN a > 1 THEN 1 END FROM t1
----
1
1
NULL

skipif sqlite
query I nosort
SELECT syntax of another engine

onlyif sqlite
halt

query I nosort
SELECT never FROM reached
)";

TEST(ScriptRunnerTest, ComparesEveryTranslationWithSqlite) {
  TSqliteTarget sqlite;
  TranslationsOnSqlite ours;
  const TFileReport report = RunScript("sample.test", kScript, sqlite, ours);
  EXPECT_EQ(report.Records, 9u);
  EXPECT_EQ(report.Excluded, 1u);
  EXPECT_EQ(report.Translated, 8u);
  EXPECT_EQ(report.Skipped, (std::map<std::string, size_t>{{"CASE without ELSE", 1}}));
  EXPECT_EQ(report.Passed, 8u);
  EXPECT_EQ(report.Failed, 0u);
  EXPECT_EQ(report.SqliteMismatches, 0u);
  EXPECT_FALSE(report.HasFailures());
  EXPECT_EQ(FormatReport(report),
            "sample.test: records 9, translated 8, skipped 1 (CASE without ELSE 1), passed 8, "
            "failed 0, differs by rule 0, not run 0, excluded 1, SQLite mismatches 0");
}

TEST(ScriptRunnerTest, DifferentRowsOrAMissingErrorFail) {
  TSqliteTarget sqlite;
  TranslationsOnSqlite lossy(TranslationsOnSqlite::TFault::LosesLastRow);
  const TFileReport lost = RunScript("sample.test", kScript, sqlite, lossy);
  EXPECT_EQ(lost.Failed, 3u);
  EXPECT_EQ(lost.Passed, 5u);
  EXPECT_TRUE(lost.HasFailures());
  ASSERT_FALSE(lost.Messages.empty());
  EXPECT_EQ(lost.Messages.front(),
            "sample.test:18: rows differ from SQLite's (2 values here, 4 there): "
            "SELECT a, c FROM t1 WHERE b > 15");

  TSqliteTarget sqlite2;
  TranslationsOnSqlite lenient(TranslationsOnSqlite::TFault::NeverFails);
  const TFileReport accepted = RunScript("sample.test", kScript, sqlite2, lenient);
  EXPECT_EQ(accepted.Failed, 1u);
  ASSERT_EQ(accepted.Messages.size(), 1u);
  EXPECT_EQ(accepted.Messages.front(),
            "sample.test:15: ran here, failed in SQLite: "
            "INSERT INTO t1 VALUES (1, 99, 'duplicate')");
}

// Rows out of their ORDER BY fail whatever sort mode the script compares in; rows that tie on the
// ORDER BY columns, or a query without ORDER BY, may come in any order.
TEST(ScriptRunnerTest, RowsMustFollowTheQuerysOrderBy) {
  constexpr std::string_view kOrdered = R"(statement ok
CREATE TABLE t1(a INTEGER, c TEXT)

statement ok
INSERT INTO t1 VALUES(1, 'x')

statement ok
INSERT INTO t1 VALUES(2, 'y')

statement ok
INSERT INTO t1 VALUES(3, 'y')

query IT nosort
SELECT a, c FROM t1 ORDER BY a
----
1
x
2
y
3
y

query I rowsort
SELECT a FROM t1 ORDER BY 1 DESC
----
1
2
3

query I valuesort
SELECT a AS k FROM t1 ORDER BY k
----
1
2
3

query IT rowsort
SELECT a, c FROM t1 ORDER BY c
----
1
x
2
y
3
y

query I rowsort
SELECT a FROM t1
----
1
2
3
)";
  TSqliteTarget sqlite;
  TranslationsOnSqlite swapping(TranslationsOnSqlite::TFault::SwapsLastTwoRows);
  const TFileReport report = RunScript("ordered.test", kOrdered, sqlite, swapping);
  EXPECT_EQ(report.SqliteMismatches, 0u);
  EXPECT_EQ(report.Passed, 6u);  // the four statements and the last two queries
  EXPECT_EQ(report.Failed, 3u);
  ASSERT_EQ(report.Messages.size(), 3u);
  EXPECT_EQ(report.Messages.front(),
            "ordered.test:13: rows differ in order from SQLite's: SELECT a, c FROM t1 ORDER BY a");
}

// The script's own results are checked against SQLite, so a broken reader, formatter or hash
// shows up as a mismatch even while the engine passes.
TEST(ScriptRunnerTest, ResultsThatDisagreeWithTheScriptAreMismatches) {
  std::string script(kScript);
  script.replace(script.find("30\n20\n"), 6, "30\n21\n");
  script.replace(script.find("eec09b"), 6, "eec09c");
  TSqliteTarget sqlite;
  TranslationsOnSqlite ours;
  const TFileReport report = RunScript("wrong.test", script, sqlite, ours);
  EXPECT_EQ(report.SqliteMismatches, 2u);
  EXPECT_EQ(report.Failed, 0u);
  EXPECT_TRUE(report.HasFailures());
  EXPECT_EQ(report.Messages.front(),
            "wrong.test:26: SQLite gave 2 values other than the script's 2");

  // A statement SQLite does not run as the script says leaves nothing to compare with.
  TSqliteTarget sqlite2;
  TranslationsOnSqlite ours2;
  const TFileReport refused = RunScript(
      "refused.test", "statement ok\nINSERT INTO missing VALUES(1)\n\nstatement error\nSELECT 1\n",
      sqlite2, ours2);
  EXPECT_EQ(refused.SqliteMismatches, 2u);
  EXPECT_EQ(refused.Failed, 0u);
  EXPECT_EQ(refused.NotRun,
            (std::map<std::string, size_t>{{"SQLite disagrees with the script", 1}}));
  EXPECT_EQ(refused.Skipped, (std::map<std::string, size_t>{{"SELECT without FROM", 1}}));
}

TEST(ScriptRunnerTest, QueriesOnATableASkippedStatementChangedAreNotRun) {
  constexpr std::string_view kDiverging = R"(statement ok
CREATE TABLE t1(a INTEGER, b TEXT)

statement ok
CREATE TABLE t2(a INTEGER)

statement ok
INSERT INTO t1 VALUES(1, '')

statement ok
INSERT INTO t2 VALUES(2)

query I nosort
SELECT a FROM t1

query I nosort
SELECT a FROM t2
----
2
)";
  TSqliteTarget sqlite;
  TranslationsOnSqlite ours;
  const TFileReport report = RunScript("diverging.test", kDiverging, sqlite, ours);
  EXPECT_EQ(report.Skipped, (std::map<std::string, size_t>{{"empty string is NULL here", 1}}));
  EXPECT_EQ(report.NotRun, (std::map<std::string, size_t>{{"depends on a skipped statement", 1}}));
  EXPECT_EQ(report.Passed, 4u);
  EXPECT_FALSE(report.HasFailures());
}

TEST(ScriptRunnerTest, TheEngineTargetRunsTheTranslations) {
  test_support::TemporaryFolder folder;
  TSqliteTarget sqlite;
  TEngineTarget ours(folder.Path());
  const TFileReport report = RunScript("sample.test", kScript, sqlite, ours);
  EXPECT_EQ(report.Translated, 8u);
  EXPECT_TRUE(report.NotRun.empty());
  EXPECT_EQ(report.Passed, 8u);
  EXPECT_FALSE(report.HasFailures());

  EXPECT_THROW(ours.Execute("SELECT FROM t"), ETargetError);
  EXPECT_THROW(ours.Query("SELECT a FROM nothing"), ETargetError);
}

// AVG over no rows is 0 in the dialect, NULL in SQLite: such a query differs by that rule, counted
// apart, and only where SQLite under the rule gives its rows; a wrong row still fails.
TEST(ScriptRunnerTest, AvgOverNoRowsDiffersByRuleAndNothingElse) {
  constexpr std::string_view kAverages = R"(statement ok
CREATE TABLE t1(a INTEGER, b INTEGER)

statement ok
INSERT INTO t1 VALUES(4, 1)

statement ok
INSERT INTO t1 VALUES(6, 1)

query R nosort
SELECT avg ( a ) FROM t1 WHERE b > 5
----
NULL

query IR nosort
SELECT b, AVG(a) FROM t1 GROUP BY b ORDER BY b
----
1
5.000

query I nosort
SELECT a FROM t1 WHERE 'avg(' <> 'x' AND a > 5
----
6
)";
  test_support::TemporaryFolder folder;
  TSqliteTarget sqlite;
  TEngineTarget ours(folder.Path());
  const TFileReport report = RunScript("averages.test", kAverages, sqlite, ours);
  EXPECT_EQ(report.ByRule, (std::map<std::string, size_t>{{"AVG over no rows is 0", 1}}));
  EXPECT_EQ(report.Passed, 5u);
  EXPECT_FALSE(report.HasFailures());

  TSqliteTarget sqlite2;
  TranslationsOnSqlite lossy(TranslationsOnSqlite::TFault::LosesLastRow);
  const TFileReport lost = RunScript("averages.test", kAverages, sqlite2, lossy);
  EXPECT_TRUE(lost.ByRule.empty());
  EXPECT_EQ(lost.Failed, 3u);
}

TEST(ScriptRunnerTest, AnUnreadableScriptRunsNothingAndFails) {
  TSqliteTarget sqlite;
  TranslationsOnSqlite ours;
  const TFileReport report = RunScript(
      "bad.test", "statement ok\nCREATE TABLE t(a INTEGER)\n\nquery X\nSELECT 1\n", sqlite, ours);
  EXPECT_EQ(report.Records, 0u);
  EXPECT_TRUE(report.HasFailures());
  EXPECT_EQ(FormatReport(report),
            "bad.test: unreadable script, line 4: unknown column type in 'X'");
}

// A script cut off anywhere (a copy that stopped, a disk that filled) runs as far as it goes
// or is refused as unreadable; it never crashes the runner.
TEST(ScriptRunnerTest, EveryTruncationOfAScriptRunsOrIsRefused) {
  for (size_t length = 0; length <= kScript.size(); ++length) {
    TSqliteTarget sqlite;
    TranslationsOnSqlite ours;
    const TFileReport report = RunScript("cut.test", kScript.substr(0, length), sqlite, ours);
    EXPECT_EQ(report.Failed, 0u) << length;
    EXPECT_LE(report.Records, 9u) << length;
  }
}

}  // namespace
}  // namespace tuvaro::sqllogictest
