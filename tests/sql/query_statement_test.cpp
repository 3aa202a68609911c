/*
 * Tests how a statement object parses a text, one statement at a time, and how it runs with bound
 * parameters. The parse tests inspect the query objects, the marker list and the pool of
 * expression nodes, which is state shared between tests and is therefore cleared around each of
 * them. The execution tests lay out values with TParameterBuffer, pass its descriptors and bytes
 * to Execute, and compare the joined rows or the error text. Several of them depend on a later
 * statement being parsed only after the one before it has run.
 */
#include "sql/query_statement.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/expressions/exp_token.h"
#include "sql/sql_execution_fixture.h"
#include "sql/sql_parser_fixture.h"

namespace tuvaro::sql::testing {
namespace {

class QueryStatementTest : public SqlParserTest {
 protected:
  // Clearing in TearDown alone would not do: a statement still held by the fixture gives its nodes
  // back when the fixture is destroyed, which is after TearDown. Tests that count idle nodes need
  // to start from an empty pool.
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
  // Queries()[1] is the sub-select. Its marker stands before the outer f = ? in the text, so it
  // takes the third place although it belongs to another query.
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
  // Parsing the next statement replaces the previous one's queries and parameters instead of
  // adding to them: one query and one marker are left, both from the DELETE.
  EXPECT_EQ(statement.Queries().size(), 1u);
  EXPECT_EQ(statement.Parameters().size(), 1u);
  EXPECT_EQ(statement.MasterQuery().SourceTables[0]->Position, 1);
  EXPECT_FALSE(statement.HasNextStatement());

  // The faulty second statement does no harm until it is reached: the first parse succeeds, and
  // ParseNextStatement throws.
  TQueryStatement& failing = Parse("START TRANSACTION; DELETE b");
  EXPECT_EQ(failing.Kind(), kStatementStartTransaction);
  EXPECT_THROW(failing.ParseNextStatement(), engine::EVDBEngineError);
}

TEST_F(QueryStatementTest, LiveRequestAndRowLimitReachTheMasterQuery) {
  statement_ = std::make_unique<TQueryStatement>(directory_);
  // The live request is set before parsing, whereas the row limit is tried both ways: 10 is picked
  // up by the parse, and 20 has to reach the master query that already exists.
  statement_->LiveRequested = true;
  statement_->SetMaxRowCount(10);
  statement_->ParseFirstStatement("SELECT * FROM t");
  EXPECT_TRUE(statement_->MasterQuery().LiveRequested);
  EXPECT_EQ(statement_->MasterQuery().MaximumRows, 10);
  statement_->SetMaxRowCount(20);
  EXPECT_EQ(statement_->MasterQuery().MaximumRows, 20);

  statement_ = std::make_unique<TQueryStatement>(directory_);
  statement_->LiveRequested = true;
  // INTO sends the rows to a table of their own, so the query drops the live request even though
  // the statement asked for it.
  statement_->ParseFirstStatement("SELECT * INTO r FROM t");
  EXPECT_FALSE(statement_->MasterQuery().LiveRequested);
}

TEST_F(QueryStatementTest, AFailedParseGivesEveryNodeBack) {
  // Warm the pool so that every parse takes its nodes from it; a lost node leaves it short.
  constexpr std::size_t kWarm = 200;
  {
    // All 200 nodes are held at the same time, which forces 200 separate ones; freeing each before
    // asking for the next could hand out a single node over and over. They go to the pool together
    // when the block ends.
    std::vector<engine::TExpTokenPtr> tokens;
    for (std::size_t i = 0; i < kWarm; ++i) tokens.push_back(engine::NewExpToken());
  }
  ASSERT_EQ(engine::IdleExpTokenCount(), kWarm);
  // The texts fail at different depths and in different clauses, so that half-built trees,
  // markers, sub-selects, union members and column definitions are each pending when the error is
  // raised.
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
    // The list holds plain pointers into the trees, so entries left after a failed parse would
    // point at nodes that have been given back.
    EXPECT_TRUE(statement_->Parameters().empty()) << sql;
    // The statement goes before the count, so nodes it still owns are returned too. One lost node
    // would give 199 here.
    statement_.reset();
    EXPECT_EQ(engine::IdleExpTokenCount(), kWarm) << sql;
  }
}

TEST_F(QueryStatementTest, DeepSubSelectsAreRefusedAndLongUnionsParse) {
  // The brackets are never closed, yet the expected error is the one about depth: the limit has to
  // strike before the parser gets to the end of the text.
  std::string nested = "SELECT a FROM t WHERE a IN (";
  for (int i = 0; i < 1000; ++i) nested += "SELECT a FROM t WHERE a IN (";
  EXPECT_EQ(Error(nested), "Expression is nested too deeply in WHERE or JOIN clause");

  std::string chain = "SELECT a FROM t";
  // A UNION adds a query beside the others instead of nesting it, so the depth limit does not
  // apply: the first SELECT and 5000 more make 5001 queries.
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

// Parameter values in a buffer as the caller lays them out: one has-value byte, then the value.
class TParameterBuffer {
 public:
  template <class T>
  TParameterBuffer& Add(uint8_t type, T value, uint8_t subType = 0) {
    // The descriptor goes in before the bytes grow, because its offset is the current end of the
    // buffer and points at the has-value byte, not at the value. Two 32-bit integers get offsets 0
    // and 5.
    Descriptors.push_back({type, subType, static_cast<uint8_t>(sizeof(T)), 0, Bytes.size()});
    Bytes.push_back(1);
    Bytes.resize(Bytes.size() + sizeof(T));
    // The value follows a single byte and so need not be aligned for its type; copying its bytes
    // avoids a misaligned write.
    std::memcpy(Bytes.data() + Bytes.size() - sizeof(T), &value, sizeof(T));
    return *this;
  }
  // The size counts a terminating zero, so it must be at least 1, and text longer than size - 1 is
  // cut. "Sales" with size 21 is 5 characters followed by 16 zeros.
  TParameterBuffer& AddText(const std::string& text, uint8_t size) {
    Descriptors.push_back({engine::kTypeString, 0, size, 0, Bytes.size()});
    Bytes.push_back(1);
    const std::size_t at = Bytes.size();
    Bytes.resize(at + size, 0);
    std::memcpy(Bytes.data() + at, text.data(), std::min<std::size_t>(text.size(), size - 1u));
    return *this;
  }
  // The has-value byte stays 0, but the value's room is still reserved: a NULL integer of size 4
  // takes 5 bytes, just like one with a value.
  TParameterBuffer& AddNull(uint8_t type, uint8_t size) {
    Descriptors.push_back({type, 0, size, 0, Bytes.size()});
    Bytes.resize(Bytes.size() + 1 + size, 0);
    return *this;
  }

  std::vector<TParameterDescriptor> Descriptors;
  std::vector<uint8_t> Bytes;
};

using QueryStatementExecutionTest = SqlExecutionTest;

TEST_F(QueryStatementExecutionTest, ParametersBindInTextOrderAcrossTheStatementsOfAText) {
  TParameterBuffer values;
  values.Add(engine::kTypeInteger, int32_t{150})
      .AddText("Sales", 21)
      .Add(engine::kTypeInteger, int32_t{20});
  TQueryStatement& statement = Prepare(
      "SELECT Name FROM emp WHERE Salary > ? AND Dept IN (SELECT ID FROM dept WHERE Title = ?); "
      "SELECT Title FROM dept WHERE ID = ?");
  EXPECT_EQ(statement.Kind(), kStatementSelect);
  // The last statement's result; the rows of both.
  EXPECT_EQ(Join(Rows(*statement.Execute(values.Descriptors, values.Bytes))), "Admin");
  // The count runs over both statements: Bob from the first and Admin from the second.
  EXPECT_EQ(statement.RowsAffected(), 2);
  // Again: only the last statement is left, and it keeps its marker's place in the text.
  values.Descriptors[2].Offset = values.Descriptors[0].Offset;
  // Overwrites the first integer, just after its has-value byte, with 10 in little-endian order.
  // The third descriptor now points there, so the remaining statement looks for ID 10; it still
  // reads the third descriptor, not the first.
  std::memcpy(values.Bytes.data() + 1, "\x0a\0\0\0", 4);
  EXPECT_EQ(Join(Rows(*statement.Execute(values.Descriptors, values.Bytes))), "Sales");
  EXPECT_EQ(statement.RowsAffected(), 1);
}

// A statement run again with parameters of other types checks its conditions again: a value
// that makes the WHERE clause no condition fails however often the statement ran before.
TEST_F(QueryStatementExecutionTest, ConditionsAreCheckedAgainWhenParameterTypesChange) {
  TParameterBuffer yes;
  yes.Add(engine::kTypeBoolean, int16_t{1});
  TParameterBuffer number;
  number.Add(engine::kTypeInteger, int32_t{1});
  TQueryStatement& statement = Prepare("SELECT Name FROM emp WHERE ? AND ID < 3");
  // Returns an engine error as text, so that runs that fail and runs that succeed can be compared
  // in the same way and in sequence on one statement.
  const auto run = [&statement](const TParameterBuffer& values) {
    try {
      return Join(Rows(*statement.Execute(values.Descriptors, values.Bytes)));
    } catch (const engine::EVDBEngineError& error) {
      return "error: " + error.ErrorMessage();
    }
  };
  EXPECT_EQ(run(yes), "Ann | Bob");
  EXPECT_EQ(run(yes), "Ann | Bob");
  const std::string mismatch =
      "error: Type mismatch between constant '?' and expression '<' in WHERE or JOIN clause";
  EXPECT_EQ(run(number), mismatch);
  // The repeat shows that a failed check is not remembered as done; the run after it shows that
  // the statement still works once the type fits again.
  EXPECT_EQ(run(number), mismatch);
  EXPECT_EQ(run(yes), "Ann | Bob");
}

TEST_F(QueryStatementExecutionTest, ParameterValuesAreCheckedBeforeTheyAreUsed) {
  TParameterBuffer one;
  one.Add(engine::kTypeInteger, int32_t{1});
  TParameterBuffer null;
  null.AddNull(engine::kTypeInteger, 4);
  // An explicit NULL is a value, and NULL equals NULL here.
  EXPECT_EQ(
      Join(Rows(
          *Prepare("SELECT Name FROM emp WHERE Dept = ?").Execute(null.Descriptors, null.Bytes))),
      "Dan");
  // More descriptors than markers: the extra ones are not read.
  TParameterBuffer extra;
  extra.Add(engine::kTypeInteger, int32_t{3}).Add(engine::kTypeInteger, int32_t{4});
  EXPECT_EQ(
      Join(Rows(
          *Prepare("SELECT Name FROM emp WHERE ID = ?").Execute(extra.Descriptors, extra.Bytes))),
      "Cid");

  TParameterBuffer outside = one;
  // The buffer has 5 bytes, so the offset becomes 3 and leaves 2 bytes where the has-value byte
  // and the integer need 5.
  outside.Descriptors[0].Offset = outside.Bytes.size() - 2;
  TParameterBuffer huge = one;
  // Adding the 5 bytes of the value to this offset wraps round to 4, which would look as if it lay
  // inside the buffer; the range check must not be fooled by that.
  huge.Descriptors[0].Offset = SIZE_MAX;
  TParameterBuffer blob;
  // A length of 5 with no bytes behind it: the descriptor is in range, and the fault is in the
  // value.
  blob.Add(engine::kTypeBlob, TBlobParameter{5, nullptr}, engine::kSubTypeMemo);
  struct TCase {
    const char* Sql;
    const TParameterBuffer* Values;
    const char* Expected;
  };
  const TParameterBuffer none;
  const TCase cases[] = {
      {"SELECT Name FROM emp WHERE ID = ?", &none, "Parameter 1 has no value"},
      // The second statement's marker is the text's second.
      {"SELECT Name FROM emp WHERE ID = ?; SELECT Name FROM emp WHERE ID = ?", &one,
       "Parameter 2 has no value"},
      {"SELECT Name FROM emp WHERE ID = ?", &outside,
       "Parameter 1 lies outside the parameter buffer"},
      {"SELECT Name FROM emp WHERE ID = ?", &huge, "Parameter 1 lies outside the parameter buffer"},
      {"SELECT Name FROM emp WHERE Name = ?", &blob, "Parameter 1 has an invalid BLOB value"},
  };
  for (const TCase& c : cases) {
    EXPECT_EQ(Error(c.Sql, c.Values->Descriptors, c.Values->Bytes), c.Expected) << c.Sql;
  }
}

TEST_F(QueryStatementExecutionTest, ABlobParameterCarriesItsLengthAndItsBytes) {
  const std::string text = "alpha";
  TParameterBuffer values;
  // The buffer carries just the length and a pointer, not the characters, so text has to stay
  // alive and unchanged until Execute returns.
  values.Add(engine::kTypeBlob,
             TBlobParameter{text.size(), reinterpret_cast<const uint8_t*>(text.data())},
             engine::kSubTypeMemo);
  EXPECT_EQ(Join(Rows(*Prepare("SELECT Name FROM emp WHERE Notes = ?")
                           .Execute(values.Descriptors, values.Bytes))),
            "Ann");
}

TEST_F(QueryStatementExecutionTest, StatementsRegisterWithTheirDirectory) {
  {
    TQueryStatement first(*directory_);
    TQueryStatement second(*directory_);
    EXPECT_EQ(directory_->Statements().size(), 2u);
  }
  // Leaving the block destroys both statements, and each must take itself off the directory's
  // list, or the list would keep pointers to dead objects.
  EXPECT_TRUE(directory_->Statements().empty());
}

TEST_F(QueryStatementExecutionTest, AnErrorInALaterStatementComesAfterTheFirstRan) {
  // Prepare succeeds although the second statement is incomplete, because that one is not parsed
  // until Execute has run the first.
  TQueryStatement& statement =
      Prepare("SELECT Name FROM emp WHERE ID = 1; SELECT Name FROM emp WHERE");
  EXPECT_THROW(statement.Execute(), engine::EVDBEngineError);
  EXPECT_NE(Error("DELETE FROM proj; SELECT Name FROM emp WHERE"), "no error");
  // The DELETE stands although the text as a whole failed: the error in the second statement does
  // not undo the first.
  EXPECT_EQ(Run("SELECT COUNT(*) FROM proj"), "0");
}

}  // namespace
}  // namespace tuvaro::sql::testing
