/*
 * Handles a query's basic upkeep: its defaults before a parse, the release of what it owns, and
 * two rules for its source tables and ON conditions. Reset clears settings and cuts links to other
 * queries without freeing those, since the statement owns them. The destructor releases the
 * query's own parts in an explicit order.
 */
#include "sql/data_query.h"

#include <string>

#include "engine/expressions/expression_tree.h"
#include "engine/tables/data_directory.h"
#include "engine/tables/data_session.h"
#include "platform/ascii_case.h"
#include "sql/query_statement.h"

namespace tuvaro::sql {

// The table is indexed by kind minus kStatementSelect, so its order must follow TStatementKind:
// kind 4 gives index 3, DELETE. The range test keeps kind 0 and kinds above 12 from indexing
// outside it.
std::string_view StatementKindName(uint8_t kind) {
  static constexpr std::string_view kNames[] = {
      "SELECT",      "INSERT",     "UPDATE",       "DELETE",     "CREATE TABLE",
      "ALTER TABLE", "DROP TABLE", "CREATE INDEX", "DROP INDEX", "START TRANSACTION",
      "ROLLBACK",    "COMMIT"};
  if (kind < kStatementSelect || kind > kStatementCommit) return "UNKNOWN";
  return kNames[kind - kStatementSelect];
}

TDataQuery::TDataQuery(TQueryStatement& statement) : statement_(statement) {}

TDataQuery::~TDataQuery() {
  // The order is written out because automatic destruction would free the members in reverse order
  // of declaration, which differs from the order the class documents.
  StopWords.clear();
  SourceTables.clear();
  FunctionTables.clear();
  UnregisterLiveColumnTrees();
  DropResultTable();
  if (ResultDirectory != nullptr) ResultDirectory->Session().CloseDirectory(ResultDirectory, false);
  ResultColumns.clear();
  TargetColumns.clear();
  Values.clear();
  ColumnDefinitions.clear();
  IndexDefinitions.clear();
  TextIndex.reset();
  OrderByItems.clear();
  GroupByItems.clear();
  engine::FreeExpressionTree(Condition);
  engine::FreeExpressionTree(HavingCondition);
  engine::FreeExpressionTree(PerRowCondition);
  engine::FreeExpressionTree(ResidualCondition);
}

int TDataQuery::GetProgressStep() const {
  return statement_.Directory().Session().GetProgressStep();
}

// The values repeat the member initialisers in the class, such as 512 for BlobBlockSize and true
// for UnionAll. Change both together, or a query would have different defaults before and after a
// reset.
void TDataQuery::Reset() {
  SubQuery = false;
  Kind = kStatementUnknown;
  Parenthesised = false;
  ExecutionTime = 0;
  RowsAffected = 0;
  Distinct = HasAvg = HasComputedColumns = ComputedBlobColumn = false;
  AvgCounter = 0;
  PerRowConditionPresent = ResidualConditionPresent = false;
  SeveralTables = NoJoinOptimize = HasConditions = Having = false;
  OrderBy = OrderByIndexed = OrderByIndexFound = false;
  OrderByIndex = kNoIndex;
  GroupBy = OrderByGrouping = AggregatesOnly = CountStarOnly = HavingGiven = false;
  LiveResult = ResultCursorBorrowed = TargetInMemory = InsertFromSelect = false;
  SourceQuery = nullptr;
  UnionPart = FollowedByUnion = false;
  UnionAll = true;
  NextUnionPart = PreviousUnionPart = nullptr;
  TargetTable.clear();
  IndexName.clear();
  WithLocks = false;
  // Only the pointer is cleared; the tables in SourceTables stay.
  FirstSourceTable = nullptr;
  Encrypted = false;
  Password.clear();
  Language = Sort = 0;
  BlobBlockSize = 512;
  Description.clear();
  UserMajorVersion = 1;
  UserMinorVersion = 0;
  LastAutoInc = -1;
  NoAutoInc = NoBackup = false;
  CommitInterval = 0;
  Flush = false;
  EncryptedGiven = LanguageGiven = SortGiven = BlobBlockSizeGiven = false;
  DescriptionGiven = UserMajorVersionGiven = UserMinorVersionGiven = CommitIntervalGiven = false;
  Top = -1;
  ExecutionCounters[0] = ExecutionCounters[1] = -1;
  IfExists = IfNotExists = FirstGroupPending = false;
  StopWords.clear();
  StopWordsGiven = false;
  SpaceCharacters = {};
  IncludeCharacters = {};
  SelectStar = false;
  openJoinParentheses_ = 0;
}

void TDataQuery::CheckCorrelationName(std::string_view name, const TSourceTable& table) const {
  for (const std::unique_ptr<TSourceTable>& other : SourceTables) {
    // The table itself is skipped by address, so one already in the list does not clash with its
    // own name.
    if (other.get() != &table && platform::EqualsNoCase(other->CorrelationName, name)) {
      SignalSqlError("Duplicate table correlation name '" + std::string(name) +
                     "' found in source tables");
    }
  }
}

// Marks each node before descending and stops below comparisons, whose operands stay unmarked. For
// NOT (a = b AND c = d) it marks the NOT, the AND and both comparisons.
void TDataQuery::MarkJoinCondition(engine::TExpToken& condition) {
  condition.JoinMark = true;
  if (condition.Class == engine::kClassUnary && condition.Code == engine::kOpNot) {
    if (condition.Left != nullptr) MarkJoinCondition(*condition.Left);
    return;
  }
  if (engine::IsAndOr(condition)) {
    // AND and OR nodes must have both operands here; only the operand of NOT is tested for null.
    MarkJoinCondition(*condition.Left);
    MarkJoinCondition(*condition.Right);
  }
}

}  // namespace tuvaro::sql
