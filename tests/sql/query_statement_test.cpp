#include "sql/query_statement.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/expressions/exp_token.h"
#include "sql/sql_parser_fixture.h"

namespace tuvaro::sql::testing {
namespace {

class QueryStatementTest : public SqlParserTest {
 protected:
  void SetUp() override { engine::ClearExpTokenPool(); }
  void TearDown() override { engine::ClearExpTokenPool(); }
};

TEST_F(QueryStatementTest, ParametersAreCollectedInTextOrderAcrossSubSelects) {
  TQueryStatement& statement =
      Parse("UPDATE t SET a = ?, b = ? + 1 WHERE c IN (SELECT d FROM u WHERE e = ?) AND f = ?");
  const std::vector<engine::TExpToken*>& parameters = statement.Parameters();
  ASSERT_EQ(parameters.size(), 4u);
  TDataQuery& master = statement.MasterQuery();
  EXPECT_EQ(parameters[0], master.Values[0]->Expression.get());
  EXPECT_EQ(parameters[1], master.Values[1]->Expression->Left.get());
  EXPECT_EQ(parameters[2], statement.Queries()[1]->Condition->Right.get());
  EXPECT_EQ(parameters[3], master.Condition->Right->Right.get());
  for (const engine::TExpToken* parameter : parameters) EXPECT_TRUE(parameter->IsParameter);
}

TEST_F(QueryStatementTest, StatementsOfATextAreParsedOneAfterTheOther) {
  TQueryStatement& statement = Parse("SELECT * FROM a; DELETE FROM b WHERE x = ?;");
  EXPECT_EQ(statement.Kind(), kStatementSelect);
  ASSERT_TRUE(statement.HasNextStatement());
  statement.ParseNextStatement();
  EXPECT_EQ(statement.Kind(), kStatementDelete);
  EXPECT_EQ(statement.Queries().size(), 1u);
  EXPECT_EQ(statement.Parameters().size(), 1u);
  EXPECT_EQ(statement.MasterQuery().SourceTables[0]->Position, 1);
  EXPECT_FALSE(statement.HasNextStatement());

  TQueryStatement& failing = Parse("START TRANSACTION; DELETE b");
  EXPECT_EQ(failing.Kind(), kStatementStartTransaction);
  EXPECT_THROW(failing.ParseNextStatement(), engine::EVDBEngineError);
}

TEST_F(QueryStatementTest, LiveRequestAndRowLimitReachTheMasterQuery) {
  statement_ = std::make_unique<TQueryStatement>(directory_);
  statement_->LiveRequested = true;
  statement_->SetMaxRowCount(10);
  statement_->ParseFirstStatement("SELECT * FROM t");
  EXPECT_TRUE(statement_->MasterQuery().LiveRequested);
  EXPECT_EQ(statement_->MasterQuery().MaximumRows, 10);
  statement_->SetMaxRowCount(20);
  EXPECT_EQ(statement_->MasterQuery().MaximumRows, 20);

  statement_ = std::make_unique<TQueryStatement>(directory_);
  statement_->LiveRequested = true;
  statement_->ParseFirstStatement("SELECT * INTO r FROM t");
  EXPECT_FALSE(statement_->MasterQuery().LiveRequested);
}

TEST_F(QueryStatementTest, AFailedParseGivesEveryNodeBack) {
  // Warm the pool so that every parse takes its nodes from it; a lost node leaves it short.
  constexpr std::size_t kWarm = 200;
  {
    std::vector<engine::TExpTokenPtr> tokens;
    for (std::size_t i = 0; i < kWarm; ++i) tokens.push_back(engine::NewExpToken());
  }
  ASSERT_EQ(engine::IdleExpTokenCount(), kWarm);
  for (const char* sql : {
           "SELECT a + 1, COUNT(*) FROM t WHERE b = ? AND c IN (SELECT d FROM u WHERE e = ? x y",
           "SELECT a FROM t WHERE b IN (SELECT c FROM u WHERE d IN (SELECT e FROM v WHERE f = ?",
           "SELECT a FROM t UNION SELECT b FROM u WHERE c = ? UNION SELECT SUM(COUNT(d)) FROM v",
           "INSERT INTO t (a, b) SELECT x, y FROM u WHERE z = ? ORDER BY 1 UNION",
           "UPDATE t SET a = ?, b = ? FROM t JOIN u ON t.k = u.k WHERE x = ? COMMIT 5",
           "CREATE TABLE t (a INTEGER, b CHAR(5) DEFAULT 'x', PRIMARY KEY (a, b) TEXT INDEX (b) "
           "STOP WORDS 'a' + 'b' LAST AUTOINC",
           "ALTER TABLE t REDEFINE a b CHAR(300)",
           "DROP INDEX a.b\\c.d e",
       }) {
    statement_ = std::make_unique<TQueryStatement>(directory_);
    EXPECT_THROW(statement_->ParseFirstStatement(sql), engine::EVDBEngineError) << sql;
    EXPECT_TRUE(statement_->Parameters().empty()) << sql;
    statement_.reset();
    EXPECT_EQ(engine::IdleExpTokenCount(), kWarm) << sql;
  }
}

TEST_F(QueryStatementTest, DeepSubSelectsAreRefusedAndLongUnionsParse) {
  std::string nested = "SELECT a FROM t WHERE a IN (";
  for (int i = 0; i < 1000; ++i) nested += "SELECT a FROM t WHERE a IN (";
  EXPECT_EQ(Error(nested), "Expression is nested too deeply in WHERE or JOIN clause");

  std::string chain = "SELECT a FROM t";
  for (int i = 0; i < 5000; ++i) chain += " UNION SELECT a FROM t";
  EXPECT_EQ(Parse(chain).Queries().size(), 5001u);
}

TEST_F(QueryStatementTest, KindsHaveTheirNames) {
  const std::pair<uint8_t, const char*> kinds[] = {
      {kStatementSelect, "SELECT"},
      {kStatementCreateTable, "CREATE TABLE"},
      {kStatementDropIndex, "DROP INDEX"},
      {kStatementStartTransaction, "START TRANSACTION"},
      {kStatementCommit, "COMMIT"},
      {kStatementUnknown, "UNKNOWN"},
      {13, "UNKNOWN"}};
  for (const auto& [kind, name] : kinds) EXPECT_EQ(StatementKindName(kind), name);
}

}  // namespace
}  // namespace tuvaro::sql::testing
