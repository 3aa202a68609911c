#pragma once

// One query of an SQL statement: the master query, a UNION part, a sub-select, or the source
// query of INSERT ... SELECT. The parser fills it from the statement text (Parse and its clause
// parsers, in sql_parser*.cpp); analysis, planning and execution add to it. Owned by its
// TQueryStatement, which creates every query of a statement and frees them together. A query owns
// its element lists, trees, source tables and stop words. Used by the statement's thread.

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "engine/base/text_words.h"
#include "engine/expressions/exp_token.h"
#include "engine/expressions/expression_evaluator.h"
#include "engine/storage/field_descriptor.h"
#include "engine/storage/index_file_format.h"
#include "engine/storage/physical_sort.h"
#include "sql/query_elements.h"
#include "sql/row_order.h"
#include "sql/source_table.h"

namespace tuvaro::engine {
class TColumnResolver;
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

// A string, or a memo BLOB: text that is stored without its terminating zero.
bool IsTextValue(const engine::TExpToken& value);

inline constexpr uint8_t kNoIndex = 255;

// Execution makes a query the evaluation host of its expressions (source-table values of the
// current joined row, full-text search, IN with a sub-select), the cursor side of planning
// (TFilterHost) and the grouping callbacks of its result table's sort.
class TDataQuery final : public engine::TEvaluationHost,
                         public TFilterHost,
                         public engine::TSortGroupHost {
 public:
  explicit TDataQuery(TQueryStatement& statement);
  // Frees, in this order: the stop words, the source tables with their joins, the function
  // tables, the result directory, the element lists and the condition trees.
  ~TDataQuery() override;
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

  // Marks an ON condition: every node reached through NOT, AND and OR comes from an ON clause.
  static void MarkJoinCondition(engine::TExpToken& condition);

  // Analysis (query_analysis.cpp) ------------------------------------------------------------

  // Analyses the parsed query once, before its first execution, so that execution needs no name
  // lookups: opens the source tables (for writing when LiveRequested), binds and types the select
  // list and names its columns, checks the clauses against each other, plans the joins, and for
  // INSERT and UPDATE binds the target columns and checks the values. Raises EVDBEngineError
  // 11949 at the first error; what was opened stays for the destructor. The choice of a live
  // result and the result table, and the table a DDL statement names, are the result layout's.
  void Analyze();

  // Lookups and resolvers (query_columns.cpp) --------------------------------------------------

  // The source table of a correlation name (any case); the first one for an empty name.
  TSourceTable* FindSourceTable(std::string_view correlationName) const;
  // The source table holding the column, and its field number (0 for "*" or an empty name, which
  // name the table alone). Without a correlation name, the first table that has the column.
  // nullptr when there is none.
  TSourceTable* FindSourceColumn(std::string_view correlationName, std::string_view columnName,
                                 uint16_t& fieldNumber) const;
  // The first result column named so: with a correlation name by that name and the column as
  // written, else by the column as written or by the result name. Aggregates match by what they
  // were written over only when `allowAggregates`, by their result name always.
  TResultField* FindResultColumn(bool allowAggregates, std::string_view correlationName,
                                 std::string_view name) const;
  // The result column a GROUP BY or ORDER BY name stands for: the first whose column as written
  // it is (aggregates never), and only when none is, the first whose result name it is. So in
  // SELECT b AS a, a AS b the name a is the second column and b the first: two different names
  // never meet one column unless both name it.
  TResultField* FindListedColumn(std::string_view correlationName, std::string_view name) const;
  // Binds a column node to its source column: table, field number, the table's correlation name
  // and the field's type, subtype, size and decimals. False when no source table has it.
  bool ResolveSourceColumn(engine::TExpToken& column);
  // Binds a column node of HAVING to a result column: its field number, correlation name and
  // result type. False when there is none.
  bool ResolveResultColumn(engine::TExpToken& column);
  // Binds a sub-select node referring to this query to its one column: for a live result the
  // source column that column reads, otherwise the result column itself.
  bool ResolveSubSelectColumn(engine::TExpToken& subSelect);
  // The name of a result column: the alias (its last 30 characters), else the column name or
  // what its aggregate makes of it, made unique among the columns before it with "_" and a
  // counter, within 30 characters.
  std::string MakeResultColumnName(std::string_view columnName, std::string_view alias,
                                   const TResultField& column, uint8_t aggregateKind) const;

  // Planning (join_planning.cpp, where_planning.cpp) --------------------------------------------
  // Analysis links the source tables with joins and splits the WHERE and ON conditions; each
  // execution then runs CheckConditions and places the single-table conditions as cursor filters
  // or in the residual condition, possibly choosing a smaller table to drive (PlanExecution).

  // Every source table but the last gets an untyped join, without condition, to the next.
  void BuildDefaultJoins();
  // Joins every table that no join targets (its untyped link went to a typed join, or pointed
  // back to a table read earlier) to the driving table, untyped: a cross product with the rest.
  void LinkUnjoinedTables();
  // Moves the join conditions of Condition into joins and the conditions over several tables
  // that are no join condition into PerRowCondition; the single-table conditions stay.
  void ExtractJoinConditions();
  // Orders the source tables by their order numbers and numbers them 1, 2, ...; the first drives.
  void SortSourceTables();
  // Drops the untyped joins that planning does not need and refuses a table that is the target
  // of several typed joins; then every table that no join reaches is joined to the driving
  // table, so that the row walk reads each table once per row of those before it.
  void CheckJoins();
  // Types Condition, PerRowCondition and every join condition as boolean conditions.
  void CheckConditions();
  // Types one WHERE or ON condition; raises when it is not boolean.
  void CheckCondition(engine::TExpToken& condition);
  // One pass of placing the single-table conditions of Condition: as filters on their tables
  // through `host`, or in ResidualCondition.
  void OptimizeWhere(TFilterHost& host, bool firstPass);
  // True when a table other than the driving one should drive: the target of an inner join
  // with fewer records; `chosen` is that table.
  bool ShouldReorderJoins(TFilterHost& host, TSourceTable*& chosen);
  // Makes `table` the root of its chain of inner joins, reversing the joins on the way, and the
  // driving table when that chain starts at the driving table.
  void OptimizeJoinOrder(TSourceTable& table);
  // What each execution plans, in order: discards the residual condition, checks the
  // conditions, then for a live result the second WHERE pass only; otherwise the first pass,
  // the join order and the second pass. `host` has dropped the previous filters.
  void PlanExecution(TFilterHost& host);

  // Execution (query_execution.cpp, query_grouping.cpp, result_table.cpp) -----------------------

  // Runs the analysed query and returns its result cursor (a SELECT's; nullptr for the other
  // kinds), which stays the query's. Stores the elapsed seconds, the row count (the rows a change
  // affected) and Executed. Changes, definitions and transaction statements run by their kind.
  engine::TDataCursor* Execute();
  // The live-or-canned decision of analysis: true when the source cursor itself can serve as the
  // result.
  bool CanReturnLiveResult() const;
  // Appends the rows of the UNION parts that follow this query, left to right, removing the
  // duplicates after each plain UNION; their time adds to this query's.
  void AppendUnionRows();
  // Sorts the result by ORDER BY, keeping at most the row limit, unless the grouping or DISTINCT
  // sort already gave that order.
  void SortOrderBy();
  // Passes a percentage to the statement's progress callback.
  void ReportProgress(int percent, bool& abort);
  engine::TDataCursor* ResultCursor() const { return resultCursor_; }

  // TEvaluationHost: values of the current joined row; a column without a table, or of a table
  // on its NULL row, is NULL.
  void GetColumnValue(const void* record, const engine::TExpToken& column,
                      engine::TExpToken& value) override;
  bool TextSearch(const engine::TExpToken& columnValue, std::string_view search,
                  std::string_view text) override;
  uint32_t TextOccurs(const engine::TExpToken& columnValue, std::string_view search,
                      std::string_view text) override;
  uint32_t LastAutoIncValue(const engine::TExpToken& function) override;
  // IN (SELECT ...): filters the sub-select's result by the comparison and tells whether a row
  // passes.
  bool SubSelectHasMatch(const engine::TExpToken& condition) override;
  // Shows only the result rows for which `condition` holds: an "=" of a constant and this
  // sub-select's column. The first call installs the filter on the result cursor, later calls
  // replace its expression.
  void SetResultFilter(const engine::TExpToken& condition);
  // The rows the result cursor shows.
  uint32_t ResultRecordCount() const;

  // TFilterHost over the source cursors.
  bool CanOptimize(TSourceTable& table, const engine::TExpToken& condition) override;
  uint32_t FilteredRecordCount(TSourceTable& table) override;
  void InstallFilter(TSourceTable& table, TPlannedFilter filter) override;
  bool TakeIndexPoint(TSourceTable& table, const engine::TExpToken& condition) override;

  // TSortGroupHost: folding rows into group rows, finishing averages, HAVING.
  void AccumulateGroupRecord(bool start, uint8_t* x, uint8_t* y) override;
  void FinishGroupRecord(uint8_t* group) override;
  bool FilterGroupRecord(uint8_t* group) override;

  // The evaluation context of the current joined row.
  engine::TEvaluationContext RowContext();
  // Whether `table`'s record `image` passes the prepared `condition`, its other tables' columns
  // read from the current joined row.
  bool RecordPasses(const TSourceTable& table, const uint8_t* image,
                    const engine::TExpToken& condition);
  // Shows a join's target rows that join the current rows before it: through the target's index
  // when the join allows it (TakeJoinPoint), otherwise through the join's filter.
  void ShowJoinedRows(TTableJoin& join);
  // A join's filter on its target: the prepared condition with the source side's values.
  void InstallJoinFilter(TTableJoin& join);

  // One JOIN clause as written: the table it adds, its join type (inner, left or right outer)
  // and its ON condition, which stands in Condition until planning takes it out.
  struct TWrittenJoin {
    TSourceTable* Table = nullptr;
    uint8_t JoinType = kJoinInner;
    const engine::TExpToken* OnCondition = nullptr;
  };

  // Set by the parser --------------------------------------------------------------------------
  std::vector<TWrittenJoin> WrittenJoins;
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

  // Analysis steps (query_analysis.cpp) ----------------------------------------------------------
  void AnalyzeSelect();
  void AnalyzeInsert();
  void AnalyzeUpdateOrDelete();
  void OpenSourceTables();
  void OpenFunctionTables();
  void AllocRecordBuffers();
  void PlanJoins();
  void ExpandStars();
  void TypeResultColumn(TResultField& column);
  void BindResultColumn(TResultField& column, uint16_t position);
  void CheckAggregateUse() const;
  void CheckUnionColumns() const;
  void MarkGrouping();
  void CheckHaving();
  // Replaces every aggregate call of HAVING by the result column of the same function and
  // argument.
  void BindHavingAggregates(engine::TExpToken& node);
  void ResolveSelectList();
  // A GROUP BY or ORDER BY item's result column, by its number or its name (which the item then
  // records as its number).
  TResultField& ResolveColumnItem(TGroupByField& item, std::string_view clause);
  void ResolveGroupBy();
  void ResolveOrderBy();
  void CheckDistinct() const;
  void BuildValuesOfSourceQuery();
  void ResolveTableColumns(bool allowAllColumns);
  void CheckUpdateValues();
  void CheckUpdateValue(const TUpdateField& target, TUpdateValue& value);
  // Types `tree` in place; with `columns` a string naming a column is that column, and
  // `condition` makes a bare boolean mean "= True".
  void CheckTypes(engine::TExpToken& tree, engine::TColumnResolver& resolver, bool columns,
                  bool condition, std::string_view context);
  // Binds the columns of a condition to the source tables and links every node to its parent.
  void ResolveConditionColumns(engine::TExpToken* parent, engine::TExpToken& node);
  // The first query of the UNION this query belongs to.
  const TDataQuery& UnionMaster() const;

  // Planning steps (join_planning.cpp, where_planning.cpp) --------------------------------------
  // Joins the tables in the order written, each JOIN clause over the rows joined before it, for
  // a query with an outer join: an inner or left outer join hangs its table from the first table
  // with its ON condition; a RIGHT JOIN makes its table the first, which reaches the rows joined
  // so far through one left outer join. A WHERE condition over two tables joins them through the
  // inner join it can decide into a table that no outer join NULL-extends, the chain of the other
  // table driving where that takes it (JoinByWhereComparison); other WHERE conditions over
  // several tables test joined rows.
  void PlanWrittenJoins();
  // Takes the ON condition `wanted` out of Condition, the chain of ANDs the parser built.
  engine::TExpTokenPtr DetachOnCondition(const engine::TExpToken* wanted);
  // Moves the conditions over several tables of the AND chain in `slot` to the inner joins they
  // decide (JoinByWhereComparison) or to PerRowCondition, and sets the column of a one-table
  // comparison on the left; true when all of `slot` moved.
  bool ExtractRowConditions(engine::TExpTokenPtr& slot);
  // Moves the condition in `slot` over two tables (a comparison with one table on each side, or
  // any other condition) into the inner join to one of them that the row walk steps while the
  // other stands on its row, when no outer join NULL-extends that target; false (nothing
  // changed) otherwise.
  bool JoinByWhereComparison(engine::TExpTokenPtr& slot);
  // Makes the chain of joins that reaches `source` drive in place of `driving`, a table no join
  // targets, when a comma's join without a condition links `driving` to that chain: the chain's
  // first table then reaches `driving` through that join, reversed. False (nothing changed)
  // otherwise, and for statements that change their first table.
  bool DriveFromChainOf(TSourceTable& source, TSourceTable& driving);
  // Whether the conditions of the joins below `root` read the tables of its join tree alone: the
  // tree can be walked before the other tables.
  bool ReadsOnlyItsOwnTables(const TSourceTable& root) const;
  // The join that targets `table`, of any type, with its owner; nullptr when there is none.
  TTableJoin* JoinInto(const TSourceTable& table, TSourceTable*& owner) const;
  // Whether the row walk stands on a row of `table` whenever it steps `join`, a join that inner
  // joins reach: `table` owns it or a join above it, or a join stepped before it reaches `table`.
  bool ReadBeforeJoin(const TSourceTable& table, const TTableJoin& join) const;
  // The extraction walk: each returns true when it moved the node out of `slot`.
  bool ExtractFrom(engine::TExpTokenPtr& slot);
  bool ExtractLogical(engine::TExpTokenPtr& slot);
  bool ExtractComparison(engine::TExpTokenPtr& slot);
  // Runs `extract` on both operands of the AND in `slot`, leaving in `slot` what stayed.
  using TExtraction = bool (TDataQuery::*)(engine::TExpTokenPtr&);
  bool ExtractFromBothOperands(engine::TExpTokenPtr& slot, TExtraction extract);
  void MoveToRowCondition(engine::TExpTokenPtr& slot);
  // Moves a comparison between tables `left` and `right` into an inner join between them, or
  // into PerRowCondition when joins already link them.
  void PlaceJoinCondition(engine::TExpTokenPtr& slot, TSourceTable& left, TSourceTable& right);
  bool ConnectedByTypedJoins(const TSourceTable& from, const TSourceTable& to) const;
  // The direction (reversed or not) of a new inner join between `left` and `right` once the
  // joins are arranged so that its target is no other join's target; `reverse` is the direction
  // chosen so far.
  bool ReachableInnerJoinDirection(TSourceTable& left, TSourceTable& right, bool reverse);
  // True when the inner joins above `table` lead up to a table that no join targets.
  bool InnerJoinsLeadToARoot(const TSourceTable& table) const;
  // Gives `table` the order number `number` and renumbers its join subtree below it.
  void Renumber(TSourceTable& table, uint16_t number) const;
  bool IsJoinTarget(const TSourceTable& table) const;
  // True when `table` is an outer join's target or joined below one: its NULL rows are rows too.
  bool SuppliesNullRows(const TSourceTable& table) const;
  void RenumberInListOrder();
  void PlaceConditionsIn(TFilterHost& host, const engine::TExpToken& node, bool firstPass);
  void PlaceCondition(TFilterHost& host, TSourceTable& table, const engine::TExpToken& condition,
                      bool firstPass);
  // The table a single-table condition filters: its columns' table, for a function or predicate
  // the table of its first operand that reads one, and the driving table when it reads none.
  TSourceTable& TableOfCondition(const engine::TExpToken& condition);
  void AddToResidualCondition(const engine::TExpToken& condition);
  // The inner join that targets `table`, with its source; nullptr when there is none.
  TTableJoin* InnerJoinTo(const TSourceTable& table, TSourceTable*& source) const;
  // Turns `parent`'s join around: its target then owns a join to `parent` with the mirrored
  // condition.
  void ReverseJoin(TSourceTable& parent, TTableJoin& join);
  // Makes `table` the root of the inner joins that connect it, reversing those on the way up.
  void RootInnerJoinsAt(TSourceTable& table);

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
  // An integer token from `minimum` to `maximum`, moved past; otherwise `prefix` + token + "'".
  int32_t ReadInteger(std::string_view prefix, int32_t maximum, int32_t minimum = 0) const;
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
  [[noreturn]] void SignalFullOuterJoin() const;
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

  // Execution steps (query_execution.cpp) ------------------------------------------------------
  void ExecuteSelect();
  // The read locks of a canned SELECT's source tables: one change check for the statement, none
  // per record. Given back and taken again every few thousand joined rows (KeepReadLocksShort),
  // so that writers of other processes wait no longer than a batch takes.
  void LockSourcesForReads();
  void UnlockSourcesForReads();
  void KeepReadLocksShort();
  // True when the kept point plan may read its source tables without their read locks
  // (TDataCursor::ReadyReadsWithoutLock), each one's change check then made without a lock.
  bool ReadsKeptPointWithoutLocks();
  // Takes the read locks (and refreshes the sources) that an execution begun without them needs
  // once it plans afresh; nothing for an execution that holds them.
  void LockSourcesAfterUnlockedReads();
  void DropSourceFilters();
  void RefreshSourceCursors();
  void PrepareRowTrees();
  void SelectRows();
  void SelectAggregateRow();
  // GROUP BY with no plain columns but the grouping ones: each row is folded into the group of
  // its grouping bytes as it is read, and only the groups are written (the grouping sort then
  // merges and finishes them); other groupings write every row for the sort.
  bool AggregatesWhileReading() const;
  void PlanGroupKey();
  void AddToGroups(const uint8_t* row);
  void AppendGroups();
  // False when the row or residual condition rejects the current joined row.
  bool RowQualifies();
  void FillResultRow(uint8_t* record);
  // The computed columns that refer to no table, for the one row of aggregates over no row.
  void FillColumnsOfNoTable(uint8_t* record);
  void FillPlainColumn(const TResultField& column, uint8_t* record);
  // A plain column whose source field is stored as its result field is, or as a narrower whole
  // number of it (a sum's accumulator): the stored bytes move as they stand, or widened, without
  // the value's way out and back in. A text moves so only when its bytes are those a write of it
  // would store.
  struct TColumnCopy {
    bool Direct = false;
    uint16_t From = 0;  // the field's offset in the source record (its NULL flag first)
    uint16_t To = 0;    // and in the result record
    uint16_t Size = 0;  // the result field's bytes
    uint16_t FromSize = 0;
    bool Signed = false;  // a narrower source is sign-extended, else zero-extended
    bool Text = false;
  };
  TColumnCopy PlanColumnCopy(const TResultField& column) const;
  // False, with nothing written, when the value must go the general way (FillPlainColumn).
  static bool CopyPlainColumn(const TResultField& column, const TColumnCopy& copy, uint8_t* record);
  void FillComputedColumn(const TResultField& column, const engine::TExpToken& tree,
                          uint8_t* record);
  // Stores a value of `type` in the column's accumulator form, which the result column has.
  void StoreColumnValue(const TResultField& column, uint8_t type, uint8_t size, uint8_t decimals,
                        const uint8_t* value, uint8_t* record);
  void WriteResultBlob(const TResultField& column, const uint8_t* data, uint32_t size,
                       uint8_t* record);
  void AppendResultRow(uint8_t* record);
  // A result in memory without BLOBs keeps its rows until the row loop ends and then writes
  // them in one go, in ORDER BY order when SortsRowsBeforeWriting (AppendRowsInOrder).
  bool KeepsRowsBeforeWriting() const;
  // Writes the rows held one after another in `rows` (kept rows, groups) in that order.
  void AppendRowsOf(std::vector<uint8_t>& rows);
  // Writes the rows of rowImages_ to the result table.
  void AppendRowImages();
  // Reports the driving table's progress when it moved on by a step.
  void NoteDrivingProgress(bool& abort);
  void FinishProgress();
  // The rows the result keeps: TOP and the caller's row limit, -1 for no limit.
  int64_t RowLimit() const;
  bool LoopLimitReached(int64_t appended) const;

  // Reports `done` of progressTotal_ when it moved on by a step; never beyond 100.
  void NoteProgress(uint32_t done, bool& abort);

  // Data changes (row_changes.cpp) -------------------------------------------------------------
  void InsertValues();
  void InsertSelect();
  void UpdateRows();
  void DeleteRows();
  // The table an INSERT, UPDATE or DELETE writes: the first table of the statement text.
  TSourceTable& TargetSourceTable() const;
  // Runs `loop` in the transaction frame of the target's database: a transaction of its own when
  // none is active, committed every interval of rows and at the end, rolled back when `loop`
  // raises (the interval commits stay); a caller's transaction is committed only by an explicit
  // COMMIT INTERVAL. Ends with 100 percent.
  void RunChangeLoop(engine::TDataCursor& target, const std::function<void()>& loop);
  // Runs `change` (given the row's place in `positions`) on each collected row of the target that
  // is still there, read into `record`, with progress over the collected rows; called inside the
  // change loop, after the filters that picked the rows are dropped.
  void ChangeCollectedRows(engine::TDataCursor& target, const std::vector<uint32_t>& positions,
                           uint8_t* record, const std::function<void(std::size_t)>& change);
  // After each changed row: counts it and commits when the interval is reached.
  void NoteRowChanged(engine::TDataCursor& target);
  // Stores `value` (evaluated) into the target column of `record`; raises the type-mismatch
  // message of the statement kind when the value does not convert.
  void StoreTargetValue(engine::TDataCursor& cursor, const TUpdateField& target,
                        const engine::TExpToken& value, uint8_t* record);
  // The positions (physical record numbers) of the target rows that qualify, each once, in the
  // order met; for UPDATE `values` gets their new values (the last joined row's for a row met
  // several times), one list of Values.size() per position.
  void CollectTargetRows(TSourceTable& target, std::vector<uint32_t>& positions,
                         std::vector<std::vector<engine::TExpTokenPtr>>* values);

  // Definitions and transactions (schema_changes.cpp) ------------------------------------------
  void CreateTable();
  void AlterTable();
  void DropTable();
  void CreateIndex();
  void DropIndex();
  void ExecuteTransactionStatement();
  // The cursor on the table a DDL statement names, closed, set up as every DDL statement needs.
  engine::TDataCursor& DdlTableCursor();
  // The field number of `column` among `fields` (any case); raises the invalid-field message of
  // `indexName` (the text-index message when `textIndex`) when none has it.
  uint16_t IndexFieldNumber(const std::vector<engine::TFieldDescriptor>& fields,
                            std::string_view column, std::string_view indexName,
                            bool textIndex) const;
  engine::TIndexDescriptor BuildIndexDescriptor(TCreateIndex& index,
                                                const std::vector<engine::TFieldDescriptor>& fields,
                                                bool textIndex) const;
  engine::TFieldDescriptor BuildFieldDescriptor(const TCreateField& column, uint16_t number) const;
  void ApplyColumnActions(std::vector<engine::TFieldDescriptor>& fields, uint16_t& highest) const;
  void RedefineColumn(std::vector<engine::TFieldDescriptor>& fields,
                      const TCreateField& column) const;

  // Grouping, sorting and UNION (query_grouping.cpp) --------------------------------------------
  void GroupAndSort();
  // ORDER BY over the rows of an in-memory result with nothing else to sort them (no grouping,
  // DISTINCT or UNION, no BLOBs, language 0, whose keys compare as bytes): the row loop keeps the
  // rows in one arena, and AppendRowsInOrder writes them sorted, up to the row limit, so that the
  // result table is never sorted.
  bool SortsRowsBeforeWriting() const;
  void AppendRowsInOrder();
  // What a sort of the result table is for: ORDER BY alone, DISTINCT (equal rows go) or GROUP BY
  // (rows with equal keys fold into one group row).
  enum class TResultSortKind { Order, Distinct, Grouping };
  void SortResult(const std::vector<uint16_t>& fieldNumbers, const std::vector<bool>& descending,
                  bool caseInsensitive, TResultSortKind kind, int64_t maxCount);
  void SortDistinct(int64_t maxCount);
  // Folds the aggregates of `x` into the group row `y`.
  void AccumulateRow(const uint8_t* x, uint8_t* y);
  void StartGroupRow(const uint8_t* previous, uint8_t* group);
  void FinishAverages(uint8_t* group);
  void AppendRowsOf(TDataQuery& part);
  // Deletes the result rows after the first `limit` (-1: none).
  void TrimResult(int64_t limit);
  [[noreturn]] void SignalOverflow(const TResultField& column) const;

  // Result tables (result_table.cpp) --------------------------------------------------------------
  void OpenResultTable();
  void CreateResultTable();
  bool OrderBySatisfiedBySort() const;
  // Before the rows of an execution: the result table exists, empty, in the place this run's
  // size estimate gives it.
  void ReadyResultTable();
  // Whether a result table without INTO suits the in-memory database for this run: no BLOBs,
  // and at most so many bytes even if every joined row of the planned view were kept.
  bool ResultFitsInMemory() const;

  // A record a cursor asks a callback filter about, for the columns of its table; every other
  // column is read from the current joined row.
  struct TFilteredRecord {
    const TSourceTable* Table = nullptr;
    const uint8_t* Image = nullptr;
  };
  // True when a cursor cannot evaluate `condition` alone: it holds IN (SELECT ...), which the
  // query answers.
  static bool NeedsQueryToEvaluate(const engine::TExpToken& condition);
  // A callback filter for `table`'s cursor that evaluates the prepared `tree` with this query as
  // host, on the record asked about.
  engine::TFilterCallback RecordFilter(TSourceTable& table,
                                       std::shared_ptr<const engine::TExpTokenPtr> tree);

  // For a SELECT's join into a target without filters of its own whose condition, with the
  // values of the rows before it, comes to target column = value: the matching rows read through
  // the leading field of an index or from the target read once; to a target expression = value:
  // the rows of that value, from the target read once with each row's value; to TRUE or FALSE
  // (an OR or AND whose other part those rows decide): the whole target, or none. False (the
  // join then uses its filter for the rest of the execution) when the join does not suit.
  bool TakeJoinPoint(TTableJoin& join);
  // Reads `target`'s join table keyed by `key`, a column of it or an exact-typed expression over
  // it; false when it does not suit (too large, or an expression of another type).
  bool ReadJoinTable(TSourceTable& target, const engine::TExpToken& key, uint8_t keyType);
  // Has the point just taken on `target` show only the rows that pass `whole`, the folded join
  // condition, unless its point equality is all of it; true.
  bool KeepPointCondition(TSourceTable& target, const engine::TExpToken& whole);

  // `condition` prepared as a filter of `cursor` for this execution.
  engine::TExpTokenPtr PrepareCursorFilter(const engine::TExpToken& condition,
                                           engine::TDataCursor& cursor) const;

  // Live results (live_result.cpp) ----------------------------------------------------------------
  // A sub-select of IN or NOT IN (not the source query of INSERT ... SELECT).
  bool IsInSubSelect() const;
  // Records the index of the one source table that yields the ORDER BY order, when there is one.
  void FindOrderByIndex();
  // Makes the source cursor the result: it shows the result columns (plain ones read and write
  // their source fields, computed ones are calculated fields) in the ORDER BY index's order.
  void DefineLiveResult();
  void ExecuteLive();
  // Prepares the computed columns' trees with this run's parameter values and installs them.
  void InstallLiveColumnTrees();
  void UnregisterLiveColumnTrees();
  // A result column's descriptor: in a live layout (a plain column keeps its source field's
  // place and rules, a computed one is calculated) or in a result table.
  engine::TFieldDescriptor ResultDescriptor(const TResultField& column, bool live) const;
  void DropResultTable();

  TQueryStatement& statement_;
  int openJoinParentheses_ = 0;

  // Execution state.
  std::unique_ptr<engine::TDataCursor> resultTable_;  // a canned result's cursor
  engine::TDataCursor* resultCursor_ = nullptr;       // resultTable_, or a borrowed cursor
  bool resultInMemory_ = false;  // the temporary result table lies in the in-memory database
  bool orderBySatisfied_ = false;
  engine::TExpTokenPtr preparedRowCondition_;
  engine::TExpTokenPtr preparedResidual_;
  engine::TExpTokenPtr preparedHaving_;
  std::vector<engine::TExpTokenPtr> preparedColumns_;  // per result column; nullptr when plain
  std::vector<TColumnCopy> columnCopies_;              // per result column
  // A live result's layout, and the prepared trees of its calculated fields with their handles.
  std::vector<engine::TFieldDescriptor> liveLayout_;
  std::vector<engine::TExpTokenPtr> liveColumnTrees_;
  std::vector<uint32_t> liveColumnHandles_;
  std::vector<uint8_t> resultRecord_;
  std::vector<uint8_t> groupRecord_;
  std::string groupKey_;                                       // scratch: a row's grouping bytes
  std::unordered_map<std::string, std::size_t> groupIndex_;    // grouping bytes -> group number
  std::unordered_map<uint64_t, std::size_t> shortGroupIndex_;  // the same, keys of up to 8 bytes
  // Where a result row keeps its grouping bytes, and how many they are.
  struct TGroupKeyPart {
    uint16_t Offset = 0;
    uint16_t Size = 0;
  };
  std::vector<TGroupKeyPart> groupKeyParts_;
  std::size_t groupKeyBytes_ = 0;
  std::vector<uint8_t> groupRows_;  // the groups' rows, one after another
  std::vector<uint8_t> blobScratch_;
  bool rowsWrittenInOrder_ = false;   // this execution's rows went out in ORDER BY order
  bool resultSortedAsTable_ = false;  // this execution sorted the result table (SortResult)
  // The parameter types under which the conditions were last checked, when they passed.
  bool conditionsChecked_ = false;
  std::string checkedParameterTypes_;
  // The index point just taken holds the rows of its column = value and no others.
  bool indexPointExact_ = false;
  // The joins run in the order written (PlanWrittenJoins): no other table may drive.
  bool joinsAsWritten_ = false;
  // The table whose exact index point answered the whole WHERE of this one-table SELECT at the
  // last planning; the plan is kept while the conditions' types hold (PlanExecution).
  TSourceTable* wholeWhereIndexPoint_ = nullptr;
  std::vector<uint8_t> keptRows_;  // rows kept in memory before they are written, one after another
  std::vector<uint8_t*> rowImages_;          // the kept rows to write, in the order they go out
  std::vector<uint8_t> orderKeys_;           // their ORDER BY keys, one after another
  std::vector<uint32_t> rowOrder_;           // the rows' numbers in ORDER BY order
  std::vector<uint64_t> orderPrefixes_;      // the first bytes of their keys, as numbers
  TRowSortRoom orderSortRoom_;               // room their sort reuses
  engine::TFilter* resultFilter_ = nullptr;  // IN (SELECT ...) on this sub-select's result
  uint32_t progressTotal_ = 0;
  uint32_t drivingRowsSeen_ = 0;
  std::vector<engine::TDataCursor*> readLocked_;  // source cursors this execution read-locked
  bool sourcesUnlocked_ = false;  // this execution reads its kept point without read locks
  // The source cursors read without their read locks (ReadsKeptPointWithoutLocks), which a miss
  // may have taken since.
  std::vector<engine::TDataCursor*> readyWithoutLock_;
  uint32_t rowsUnderReadLocks_ = 0;
  int lastPercent_ = -1;
  // The transaction frame of the running change.
  bool ownTransaction_ = false;
  int32_t changeInterval_ = 0;  // 0: no interval commits
  int32_t rowsChanged_ = 0;
  bool firstGroup_ = true;  // "(" before FROM items not yet closed by a join
};

}  // namespace tuvaro::sql
