// INSERT, UPDATE and DELETE with their execution options (NOAUTOINC, COMMIT INTERVAL and FLUSH,
// NOJOINOPTIMIZE, each optional and only in that order), and START TRANSACTION, ROLLBACK and
// COMMIT.

#include <cstdint>
#include <memory>
#include <string>

#include "engine/base/path_names.h"
#include "engine/expressions/expression_parser.h"
#include "platform/ascii_case.h"
#include "sql/data_query.h"
#include "sql/query_statement.h"

namespace tuvaro::sql {
namespace {

// These lists hold the words that may follow a table's name and must not be taken for its
// correlation name. In INSERT INTO T VALUES (1), VALUES would otherwise become another name for T.
constexpr std::string_view kInsertReservedWords[] = {"VALUES", "SELECT"};
constexpr std::string_view kUpdateTableReservedWords[] = {"SET"};
// The list has to cover whatever can follow a table in the FROM clause of UPDATE, including the
// options read by ParseUpdateOptions. A new option needs its first word added here.
constexpr std::string_view kUpdateFromReservedWords[] = {
    "LEFT", "RIGHT", "INNER", "JOIN", "WHERE", "NOAUTOINC", "COMMIT", "NOJOINOPTIMIZE"};
// NOAUTOINC is absent because ParseDeleteOptions does not read it.
constexpr std::string_view kDeleteReservedWords[] = {"LEFT",  "RIGHT",  "INNER",         "JOIN",
                                                     "WHERE", "COMMIT", "NOJOINOPTIMIZE"};

// Stored as the column name of a single target entry when INSERT names no columns.
constexpr char kAllColumns = '*';
constexpr std::string_view kUpdateTableMissing = "Table name expected, instead found '";

}  // namespace

// INSERT -----------------------------------------------------------------------------------

void TDataQuery::ParseInsert() {
  LiveRequested = true;
  NextToken();  // INSERT
  ExpectKeyword("INTO", "INTO keyword expected, instead found '");
  RequireSymbol("Table name expected after INTO clause, instead found '");
  ParseTableReference(
      {"Table name expected after INTO keyword, instead found '", kInsertReservedWords, false});
  // Carries an opening parenthesis from one step to the next: ParseInsertColumns may consume it,
  // and ParseInsertSource must then expect the closing one.
  bool sourceInParentheses = false;
  ParseInsertColumns(sourceInParentheses);
  ParseInsertSource(sourceInParentheses);
  ParseInsertOptions();
  ParseEndOfStatement();
}

// A parenthesis after the table can open a column list or a SELECT, and the token behind it
// decides. T (A, B) gives two target columns. T (SELECT ...) gives the all-columns entry and sets
// the flag. T VALUES (...) gives the same entry with the flag false and consumes nothing.
void TDataQuery::ParseInsertColumns(bool& sourceInParentheses) {
  engine::TExpressionParser& parser = Parser();
  const bool columnList = parser.TokenKindIs('(');
  if (columnList) NextToken();
  if (!columnList || parser.TokenIs("SELECT")) {
    auto allColumns = std::make_unique<TUpdateField>(*this);
    allColumns->ColumnName.push_back(kAllColumns);
    TargetColumns.push_back(std::move(allColumns));
    sourceInParentheses = columnList;
    return;
  }
  for (;;) {
    ParseTargetColumn(*TargetColumns.emplace_back(std::make_unique<TUpdateField>(*this)));
    if (!parser.TokenKindIs(',')) break;
    NextToken();
  }
  ExpectCharacter(')', "Right parentheses expected after list of table columns, instead found '");
}

// Reads either one parenthesised list of values or a SELECT. The numbers of values and target
// columns are not compared here.
void TDataQuery::ParseInsertSource(bool sourceInParentheses) {
  engine::TExpressionParser& parser = Parser();
  if (parser.TokenIs("VALUES")) {
    NextToken();
    ExpectCharacter('(', "Left parentheses expected after VALUES keyword, instead found '");
    for (;;) {
      ParseValueExpression(*Values.emplace_back(std::make_unique<TUpdateValue>(*this)));
      if (!parser.TokenKindIs(',')) break;
      NextToken();
    }
    ExpectCharacter(')', "Right parentheses expected after list of values, instead found '");
    return;
  }
  if (!parser.TokenIs("SELECT")) {
    SignalInsteadFound("VALUES or SELECT  keyword expected, instead found '");
  }
  InsertFromSelect = true;
  // The statement owns the new query; SourceQuery only points to it.
  TDataQuery& source = statement_.AddQuery(std::make_unique<TDataQuery>(statement_));
  SourceQuery = &source;
  source.LiveRequested = true;
  // The source must stop where its SELECT ends and not demand the end of the statement, because
  // the closing parenthesis and the INSERT's own options are still to be read.
  source.Parse(true, false, nullptr);
  if (sourceInParentheses) {
    // Set only after the parse. ParseSelect consumes a closing parenthesis itself when
    // Parenthesised is set, so setting it earlier would make the next line ask for a second one.
    // It also lets a whole UNION stand inside the parentheses.
    source.Parenthesised = true;
    ExpectCharacter(')', "Right parentheses expected after SELECT statement, instead found '");
  }
}

// UPDATE -----------------------------------------------------------------------------------

void TDataQuery::ParseUpdate() {
  LiveRequested = true;
  NextToken();  // UPDATE
  RequireSymbol(kUpdateTableMissing);
  ParseTableReference({kUpdateTableMissing, kUpdateTableReservedWords});
  ExpectKeyword("SET", "SET keyword expected, instead found '");
  ParseUpdateAssignments();
  ParseUpdateFrom();
  ParseWhere();
  ParseUpdateOptions();
  ParseEndOfStatement();
}

// Each pass adds one entry to TargetColumns and one to Values, so the entries at the same position
// belong together. SET A = 1, B = 2 leaves two in each list.
void TDataQuery::ParseUpdateAssignments() {
  for (;;) {
    ParseSetColumn(*TargetColumns.emplace_back(std::make_unique<TUpdateField>(*this)));
    ExpectCharacter('=', "Assignment (=) operator expected after column name, instead found '");
    ParseSetValue(*Values.emplace_back(std::make_unique<TUpdateValue>(*this)));
    if (!Parser().TokenKindIs(',')) return;
    NextToken();
  }
}

// The clause is optional. When present, its first item must be the updated table again, with its
// joins, and further tables follow after commas.
void TDataQuery::ParseUpdateFrom() {
  if (!Parser().TokenIs("FROM")) return;
  NextToken();
  ParseUpdatedTableAgain();
  // Called directly because the repeated table does not go through ParseSourceItem, as the later
  // items do.
  ParseJoins();
  while (Parser().TokenKindIs(',')) {
    SeveralTables = true;
    NextToken();
    ParseSourceItem(kUpdateFromReservedWords);
  }
  // Balances the parentheses counted in openJoinParentheses_, which may close only after several
  // joins.
  RequireClosedJoinParentheses();
}

// The first FROM item names the updated table once more and adds no table.
void TDataQuery::ParseUpdatedTableAgain() {
  while (Parser().TokenKindIs('(')) {
    ++openJoinParentheses_;
    NextToken();
  }
  // The front entry is the table named after UPDATE, since ParseUpdate reads it before this
  // clause.
  const TSourceTable& updated = *SourceTables.front();
  bool inMemory = false;
  const std::string name = ParseTableName(kFromTableMissing, inMemory);
  // Reduced to its bare form before the comparison, so that a path or file ending written in only
  // one of the two places does not count as a difference.
  const std::string bareName =
      engine::ExtractBareFileName(engine::NormalizePathDelimiters(name), ".DAT");
  // The memory test works one way only: a table marked as in memory here must be so in the UPDATE
  // too, but the mark may be left out here.
  bool matches =
      (!inMemory || updated.InMemory) && platform::EqualsNoCase(bareName, updated.TableName);
  std::string correlation;
  // A correlation name is compared only if one is written; without it the table name alone
  // decides.
  if (ReadCorrelationName({kFromTableMissing, kUpdateFromReservedWords}, correlation)) {
    matches = matches && platform::EqualsNoCase(correlation, updated.CorrelationName);
  }
  if (!matches) {
    SignalSqlError(
        "The first source table specified in FROM clause must match the table being updated in "
        "the UPDATE statement");
  }
  CheckCorrelationName(updated.CorrelationName, updated);
}

// DELETE -----------------------------------------------------------------------------------

void TDataQuery::ParseDelete() {
  LiveRequested = true;
  NextToken();  // DELETE
  ExpectKeyword("FROM", "FROM keyword expected, instead found '");
  // At least one table is required, and each comma marks the statement as using several.
  for (;;) {
    ParseSourceItem(kDeleteReservedWords);
    if (!Parser().TokenKindIs(',')) break;
    SeveralTables = true;
    NextToken();
  }
  RequireClosedJoinParentheses();
  ParseWhere();
  ParseDeleteOptions();
  ParseEndOfStatement();
}

// Options ----------------------------------------------------------------------------------

void TDataQuery::ParseNoAutoInc() {
  if (!Parser().TokenIs("NOAUTOINC")) return;
  NextToken();
  NoAutoInc = true;
}

// Accepts COMMIT INTERVAL 100, COMMIT INTERVAL 100 FLUSH and COMMIT FLUSH. The last form leaves
// CommitIntervalGiven untouched, so flushing can be asked for without an interval.
void TDataQuery::ParseCommitOptions() {
  engine::TExpressionParser& parser = Parser();
  if (!parser.TokenIs("COMMIT")) return;
  NextToken();
  if (parser.TokenIs("INTERVAL")) {
    NextToken();
    // Every n rows needs n of at least 1.
    CommitInterval =
        ReadInteger("Integer value expected after INTERVAL keyword, instead found '", INT32_MAX, 1);
    CommitIntervalGiven = true;
    // With FLUSH as the current token, both forms meet at the two lines that end the method.
    if (!parser.TokenIs("FLUSH")) return;
  } else if (!parser.TokenIs("FLUSH")) {
    SignalInsteadFound(
        "INTERVAL and/or FLUSH keywords expected after COMMIT keyword, instead found '");
  }
  NextToken();
  Flush = true;
}

void TDataQuery::ParseInsertOptions() {
  ParseNoAutoInc();
  ParseCommitOptions();
}

// The order of the calls is the order required in the text. COMMIT FLUSH NOAUTOINC leaves
// NOAUTOINC unread for ParseEndOfStatement to meet.
void TDataQuery::ParseUpdateOptions() {
  ParseNoAutoInc();
  ParseCommitOptions();
  ParseNoJoinOptimize();
}

void TDataQuery::ParseDeleteOptions() {
  ParseCommitOptions();
  ParseNoJoinOptimize();
}

// Transactions -----------------------------------------------------------------------------

void TDataQuery::ParseStartTransaction() {
  NextToken();  // TRANSACTION
  ParseEndOfStatement();
}

void TDataQuery::ParseRollback() {
  // Steps over ROLLBACK itself; WORK is optional and changes nothing.
  NextToken();
  if (Parser().TokenIs("WORK")) NextToken();
  ParseEndOfStatement();
}

// COMMIT, COMMIT WORK, COMMIT FLUSH and COMMIT WORK FLUSH are read. FLUSH before WORK is not,
// since WORK is tested first.
void TDataQuery::ParseCommit() {
  NextToken();
  if (Parser().TokenIs("WORK")) NextToken();
  if (Parser().TokenIs("FLUSH")) {
    Flush = true;
    NextToken();
  }
  ParseEndOfStatement();
}

}  // namespace tuvaro::sql
