#pragma once

// One query of an SQL statement: the master query, a UNION part, a sub-select, or the source
// query of INSERT ... SELECT. The parser fills it from the statement text (Parse and its clause
// parsers, in sql_parser*.cpp); analysis, planning and execution add to it. Owned by its
// TQueryStatement, which creates every query of a statement and frees them together. A query owns
// its element lists, trees, source tables and stop words. Used by the statement's thread.

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/base/text_words.h"
#include "engine/expressions/exp_token.h"
#include "sql/query_elements.h"
#include "sql/source_table.h"

namespace tuvaro::engine {
class TDataDirectory;
class TExpressionParser;
}  // namespace tuvaro::engine

namespace tuvaro::sql {

class TQueryStatement;

// Statement kinds; StatementKindName names them.
enum TStatementKind : uint8_t {
  kStatementUnknown = 0,
  kStatementSelect = 1,
  kStatementInsert = 2,
  kStatementUpdate = 3,
  kStatementDelete = 4,
  kStatementCreateTable = 5,
  kStatementAlterTable = 6,
  kStatementDropTable = 7,
  kStatementCreateIndex = 8,
  kStatementDropIndex = 9,
  kStatementStartTransaction = 10,
  kStatementRollback = 11,
  kStatementCommit = 12,
};

// "SELECT" ... "COMMIT"; "UNKNOWN" for any other kind.
std::string_view StatementKindName(uint8_t kind);

inline constexpr uint8_t kNoIndex = 255;

class TDataQuery {
 public:
  explicit TDataQuery(TQueryStatement& statement);
  // Frees, in this order: the stop words, the source tables with their joins, the function
  // tables, the result directory, the element lists and the condition trees.
  ~TDataQuery();
  TDataQuery(const TDataQuery&) = delete;
  TDataQuery& operator=(const TDataQuery&) = delete;

  TQueryStatement& Statement() const { return statement_; }
  // The percentage by which long operations report progress: the statement session's step.
  int GetProgressStep() const;

  // Parses one statement from the statement parser's current token into this query. The master
  // query parses through the end of the statement (a ";" or the end of the text); a sub-query and
  // a UNION part stop before the ")" or the end that their caller expects. Does nothing once the
  // query has been executed. Raises EVDBEngineError 11949 ("SQL error - " + message) at the first
  // error, leaving the query partly filled.
  void Parse(bool subQuery, bool unionPart, TDataQuery* previousUnionPart);

  // Raises "Duplicate table correlation name '" + name + "' found in source tables" when a source
  // table other than `table` has the correlation name `name` (compared ignoring case).
  void CheckCorrelationName(std::string_view name, const TSourceTable& table) const;

  // Marks an ON condition: every node reached through NOT, AND and OR comes from an ON clause,
  // and every comparison whose operands both refer to columns carries the join type.
  static void MarkJoinCondition(uint8_t joinType, engine::TExpToken& condition);

  // Set by the parser --------------------------------------------------------------------------
  engine::TDataDirectory* ResultDirectory = nullptr;  // closed with the query
  bool Executed = false;
  bool SubQuery = false;
  uint8_t Kind = kStatementUnknown;
  bool Parenthesised = false;
  double ExecutionTime = 0;
  bool LiveRequested = false;
  int32_t RowsAffected = 0;
  int32_t MaximumRows = -1;
  bool Distinct = false;
  bool HasAvg = false;
  uint16_t AvgCounter = 0;
  bool HasComputedColumns = false;
  bool ComputedBlobColumn = false;
  bool PerRowConditionPresent = false;
  bool ResidualConditionPresent = false;
  bool SeveralTables = false;
  bool NoJoinOptimize = false;
  bool HasConditions = false;
  bool Having = false;
  bool OrderBy = false;
  bool OrderByIndexed = false;
  uint8_t OrderByIndex = kNoIndex;
  bool OrderByIndexFound = false;
  std::vector<std::unique_ptr<TOrderByField>> OrderByItems;
  bool NoCase = false;
  bool GroupBy = false;
  std::vector<std::unique_ptr<TGroupByField>> GroupByItems;
  bool OrderByGrouping = false;
  bool AggregatesOnly = false;
  bool CountStarOnly = false;
  bool HavingGiven = false;
  bool LiveResult = false;
  bool ResultCursorBorrowed = false;
  bool TargetInMemory = false;
  bool InsertFromSelect = false;
  TDataQuery* SourceQuery = nullptr;  // owned by the statement
  bool UnionPart = false;
  bool FollowedByUnion = false;
  bool UnionAll = true;
  TDataQuery* NextUnionPart = nullptr;
  TDataQuery* PreviousUnionPart = nullptr;
  std::string TargetTable;  // INTO or DDL table; for DROP INDEX the table part
  std::string IndexName;    // DROP INDEX
  bool ResultHasBlob = false;
  bool WithLocks = false;
  TSourceTable* FirstSourceTable = nullptr;
  std::vector<std::unique_ptr<TSourceTable>> SourceTables;    // FROM order; a RIGHT JOIN's first
  std::vector<std::unique_ptr<TSourceTable>> FunctionTables;  // LASTAUTOINC, IDENT_CURRENT
  std::vector<std::unique_ptr<TResultField>> ResultColumns;
  std::vector<std::unique_ptr<TUpdateField>> TargetColumns;
  std::vector<std::unique_ptr<TUpdateValue>> Values;
  std::vector<std::unique_ptr<TCreateField>> ColumnDefinitions;
  std::vector<std::unique_ptr<TCreateIndex>> IndexDefinitions;
  std::unique_ptr<TCreateIndex> TextIndex;
  engine::TExpTokenPtr Condition;  // WHERE and every ON condition joined by AND
  engine::TExpTokenPtr HavingCondition;
  engine::TExpTokenPtr PerRowCondition;    // planning
  engine::TExpTokenPtr ResidualCondition;  // planning
  uint32_t ConditionFilterHandle = 0;
  uint32_t ResultFilterHandle = 0;
  bool Encrypted = false;
  std::string Password;
  uint16_t Language = 0;
  uint16_t Sort = 0;
  uint16_t BlobBlockSize = 512;
  std::string Description;
  uint16_t UserMajorVersion = 1;
  uint16_t UserMinorVersion = 0;
  int32_t LastAutoInc = -1;  // -1 not given
  bool NoAutoInc = false;
  bool NoBackup = false;
  int32_t CommitInterval = 0;
  bool Flush = false;
  bool EncryptedGiven = false;
  bool LanguageGiven = false;
  bool SortGiven = false;
  bool BlobBlockSizeGiven = false;
  bool DescriptionGiven = false;
  bool UserMajorVersionGiven = false;
  bool UserMinorVersionGiven = false;
  bool CommitIntervalGiven = false;
  int32_t Top = -1;  // -1 none
  int32_t ExecutionCounters[2] = {-1, -1};
  bool IfExists = false;
  bool IfNotExists = false;
  bool FirstGroupPending = false;
  std::vector<std::string> StopWords;
  bool StopWordsGiven = false;
  engine::TCharSet SpaceCharacters;
  engine::TCharSet IncludeCharacters;
  bool SelectStar = false;

 private:
  static constexpr std::string_view kFromTableMissing =
      "Table name expected after FROM keyword, instead found '";

  // Which table reference a clause reads: its message for a missing name, the words that end an
  // implicit correlation name, and whether AS may introduce one.
  struct TTableReferenceRules {
    std::string_view MissingNameMessage;
    std::span<const std::string_view> ReservedWords;
    bool AllowAs = true;
  };

  // Flags, numbers, names and sets back to their defaults before a parse; the lists, trees and
  // the state that the statement gives the query stay.
  void Reset();

  // Shared rules (sql_parser.cpp) ---------------------------------------------------------------
  engine::TExpressionParser& Parser() const;
  [[noreturn]] void SignalSqlError(std::string message) const;
  // Raises `prefix` + the current token's text + "'".
  [[noreturn]] void SignalInsteadFound(std::string_view prefix) const;
  bool TokenIsOneOf(std::span<const std::string_view> keywords) const;
  void NextToken() const;
  // Requires the keyword (raising `prefix` + token + "'") and moves past it.
  void ExpectKeyword(std::string_view keyword, std::string_view prefix) const;
  void ExpectCharacter(char character, std::string_view prefix) const;
  // An integer token of at most `maximum`, moved past; otherwise `prefix` + token + "'".
  int32_t ReadInteger(std::string_view prefix, int32_t maximum) const;
  // Raises `prefix` + token + "'" unless the current token is a symbol.
  void RequireSymbol(std::string_view prefix) const;
  // The current token's text, moved past.
  std::string ReadTokenText() const;
  void ParseEndOfStatement();
  // [MEMORY] name [\ name]: the name as written, "\" joining a database and a table.
  std::string ParseTableName(std::string_view missingNameMessage, bool& inMemory);

  // A table reference as a new source table (appended, or first with `atFront`).
  TSourceTable& ParseTableReference(const TTableReferenceRules& rules, bool atFront = false);
  // An AS name or an implicit one (a symbol other than the reserved words); false when none.
  bool ReadCorrelationName(const TTableReferenceRules& rules, std::string& name);
  // One FROM item: opening parentheses, the table reference and its joins.
  void ParseSourceItem(std::span<const std::string_view> reservedWords);
  void RequireClosedJoinParentheses() const;
  void ParseJoins();
  void ParseWhere();
  void ParseNoJoinOptimize();
  void ParseLanguage();
  void ParseEncryption();
  bool InSourceQueryOfInsert() const;

  // Clause wrappers: the expression parser in a named context with the constructs allowed.
  enum class TExpressionLevel : uint8_t { kFull, kConcatenation, kUnary, kPrimary };
  engine::TExpTokenPtr ParseClauseExpression(std::string_view context, TExpressionLevel level,
                                             uint8_t options, std::string_view emptyMessage,
                                             std::string* sourceText = nullptr);
  // Parses a WHERE or ON condition, joins it to Condition with AND and returns it.
  engine::TExpToken& ParseCondition(bool subSelectsAllowed);
  void ParseHavingCondition();
  void ParseSelectItem(TResultField& item);
  void ParseTargetColumn(TUpdateField& target);
  void ParseValueExpression(TUpdateValue& value);
  void ParseSetColumn(TUpdateField& target);
  void ParseSetValue(TUpdateValue& value);
  void ParseColumnDefinition(TCreateField& field, bool typeRequired);
  engine::TExpTokenPtr ParseIndexColumn(TCreateIndex& index);
  void ParseNextAutoIncValue();
  void ParseStopWords();
  engine::TCharSet ParseCharacterSet();
  engine::TExpTokenPtr ParseIndexName();

  // SELECT (sql_parser_select.cpp) --------------------------------------------------------------
  void ParseSelect();
  void ParseSelectList();
  void ParseInto();
  void ParseGroupBy();
  void ParseOrderBy();
  // A GROUP BY or ORDER BY column: [table.]name or a select-list number.
  void ParseColumnItem(TGroupByField& item, std::string_view insteadFoundPrefix);
  void ParseTop();
  void ParseWithLocks();
  void ParseUnion();

  // INSERT, UPDATE, DELETE and transactions (sql_parser_dml.cpp) --------------------------------
  void ParseInsert();
  void ParseInsertColumns(bool& sourceInParentheses);
  void ParseInsertSource(bool sourceInParentheses);
  void ParseUpdate();
  void ParseUpdateAssignments();
  void ParseUpdateFrom();
  void ParseUpdatedTableAgain();
  void ParseDelete();
  void ParseNoAutoInc();
  void ParseCommitOptions();
  void ParseInsertOptions();
  void ParseUpdateOptions();
  void ParseDeleteOptions();
  void ParseStartTransaction();
  void ParseRollback();
  void ParseCommit();

  // CREATE, ALTER and DROP (sql_parser_ddl.cpp) -------------------------------------------------
  void ParseCreateTable();
  void ParseAlterTable();
  void ParseDropTable();
  void ParseCreateIndex();
  void ParseDropIndex();
  void ParseDdlTableName(std::string_view missingNameMessage);
  void ParseIfNotExists();
  void ParseIfExists();
  void ParseColumnOptions(TCreateField& field, bool alter);
  // The text of the token after an option keyword; sets `given`.
  std::string ParseColumnText(bool& given);
  bool StartsNewColumnName() const;
  bool AtPrimaryKeyClause() const;
  void ParsePrimaryKeyClause(TCreateIndex& index);
  void ParseIndexOptions(TCreateIndex& index);
  void ParseIndexColumns(TCreateIndex& index, std::string_view leftMessage,
                         std::string_view rightMessage);
  void ParseCompression(TCreateIndex& index);
  void ParseAlterItem();
  void ParseCreateTableOptions();
  void ParseAlterTableOptions();
  void ParseTextIndex();
  void ParseDescription();
  void ParseBlobBlockSize();
  void ParseUserVersion();
  void ParseLastAutoInc();
  void ParseNoBackup();

  TQueryStatement& statement_;
  int openJoinParentheses_ = 0;  // "(" before FROM items not yet closed by a join
};

}  // namespace tuvaro::sql
