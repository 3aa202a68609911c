// Analysis of a parsed query, once before its first execution: the source tables are opened,
// every column is bound to a source table and field, the select list is typed and named, the
// clauses are checked against each other, the joins are planned, and the targets and values of
// INSERT and UPDATE are bound and checked.

#include <algorithm>
#include <cstring>
#include <string>
#include <utility>

#include "engine/base/engine_error.h"
#include "engine/base/field_types.h"
#include "engine/base/value_text.h"
#include "engine/expressions/expression_tree.h"
#include "engine/expressions/operand_types.h"
#include "engine/expressions/type_checker.h"
#include "platform/ascii_case.h"
#include "sql/condition_tables.h"
#include "sql/data_query.h"
#include "sql/query_column_resolver.h"
#include "sql/query_statement.h"

namespace tuvaro::sql {
namespace {

constexpr std::size_t kMaxColumns = 1024;
// Spells kMaxColumns for the error messages. The two constants have to change together, or a
// message would quote a limit that the check does not apply.
constexpr std::string_view kMaxColumnsText = "1024";
// The largest value a result column holds: a string of 250 characters and its terminating zero.
constexpr uint32_t kMaxColumnSize = 251;
// Bytes carry no terminating zero, so their limit is one below that of a string: a size of 251
// passes for a string expression and fails for a bytes one.
constexpr uint32_t kMaxBytesSize = 250;

bool IsBytesType(uint8_t type) {
  return type == engine::kTypeBytes || type == engine::kTypeVarBytes;
}

// The type a result column stores for its expression's type.
void SetResultType(TResultField& column) {
  // Starts from the source type and lets the aggregate change it. Kinds with no case of their own
  // keep the source type and size, apart from the autoincrement subtype dropped next.
  uint8_t type = column.SourceType;
  uint8_t subType = column.SourceSubType;
  uint8_t size = column.SourceSize;
  if (type == engine::kTypeInteger && subType == engine::kSubTypeAutoInc) subType = 0;
  const bool wholeNumber = type == engine::kTypeSmallInt || type == engine::kTypeWord ||
                           type == engine::kTypeInteger || type == engine::kTypeLargeInt;
  switch (column.AggregateKind) {
    case kAggregateSum:
    case kAggregateRunSum:
      // A sum outgrows the type of its inputs: two SmallInt values of 32767 already add up to
      // 65534. Small types therefore widen to a 4-byte Integer and Integer to an 8-byte LargeInt,
      // while LargeInt and the other types stay as they are.
      if (type == engine::kTypeSmallInt || type == engine::kTypeWord) {
        type = engine::kTypeInteger;
        size = 4;
      } else if (type == engine::kTypeInteger) {
        type = engine::kTypeLargeInt;
        size = 8;
      }
      break;
    case kAggregateAvg:
      // The average of whole numbers need not be whole: 1 and 2 give 1.5. The test uses the source
      // type, so a column that is already fractional keeps its own type.
      if (wholeNumber) {
        type = engine::kTypeFloat;
        subType = 0;
        size = 8;
      }
      break;
    case kAggregateCount:
      type = engine::kTypeInteger;
      subType = 0;
      size = 4;
      break;
    default:
      break;
  }
  column.ResultType = type;
  column.ResultSubType = subType;
  column.ResultSize = size;
  column.ResultDecimals = column.SourceDecimals;
}

// The column a computed item reads after all: the item itself, or an aggregate's one argument,
// when that is a plain column reference. nullptr otherwise.
const engine::TExpToken* PlainColumnReference(const engine::TExpToken& expression) {
  // SUM(Price) yields the token of Price, and SUM(Price * 2) yields nullptr because its argument
  // is an operator. An aggregate without an argument also ends as nullptr, through the check
  // below.
  const engine::TExpToken* reference =
      engine::IsAggregate(expression) ? expression.GetArgument(0) : &expression;
  return reference != nullptr && reference->Class == engine::kClassColumn ? reference : nullptr;
}

// Two expressions written alike: the same operators, functions and constants over the same
// columns. Types are not compared: HAVING reads result columns, the select list source columns.
bool SameWrittenExpression(const engine::TExpToken* a, const engine::TExpToken* b) {
  // A missing operand matches only another missing operand. This also ends the recursion.
  if (a == nullptr || b == nullptr) return a == b;
  if (a->Class != b->Class || a->Code != b->Code) return false;
  if (a->Class == engine::kClassColumn) {
    // The table name takes part in the comparison, so a reference with an empty TableName differs
    // from one that names its table, even when the column is the same.
    return platform::EqualsNoCase(a->ColumnName, b->ColumnName) &&
           platform::EqualsNoCase(a->TableName, b->TableName);
  }
  if (a->Class == engine::kClassConstant) return a->IsSameToken(*b);
  // Operands are compared side by side, so A + B does not match B + A.
  if (!SameWrittenExpression(a->Left.get(), b->Left.get()) ||
      !SameWrittenExpression(a->Right.get(), b->Right.get()) ||
      a->Arguments.size() != b->Arguments.size()) {
    return false;
  }
  for (std::size_t i = 0; i < a->Arguments.size(); ++i) {
    if (!SameWrittenExpression(a->Arguments[i].get(), b->Arguments[i].get())) return false;
  }
  return true;
}

// How the value mismatch message names a value.
std::string_view ValueKind(const engine::TExpToken& value) {
  switch (value.Class) {
    case engine::kClassColumn:
      return "column";
    case engine::kClassConstant:
      return "constant";
    case engine::kClassFunction:
      return "function";
    default:
      return "expression";
  }
}

std::string ConstantText(const engine::TExpToken& constant) {
  const char* text = reinterpret_cast<const char*>(constant.Value());
  // strnlen stops at the value's size, so a text that fills its buffer without a terminating zero
  // is not read past the end.
  return std::string(text, strnlen(text, constant.ValueSize()));
}

}  // namespace

void TDataQuery::Analyze() {
  switch (Kind) {
    case kStatementSelect:
      AnalyzeSelect();
      break;
    case kStatementInsert:
      AnalyzeInsert();
      break;
    case kStatementUpdate:
    case kStatementDelete:
      AnalyzeUpdateOrDelete();
      break;
    default:
      break;  // transactions need nothing; DDL tables are located with the result tables
  }
}

void TDataQuery::AnalyzeSelect() {
  if (GroupBy) Distinct = false;
  OpenSourceTables();
  // Needs open cursors, because a '*' is expanded from the tables' field definitions. The steps
  // below rely on its outcome: MarkGrouping reads the aggregate kinds and CountStar, CheckHaving
  // the result names and types, ResolveOrderBy the final column positions.
  ResolveSelectList();
  MarkGrouping();
  AllocRecordBuffers();
  PlanJoins();
  if (Having) CheckHaving();
  SortSourceTables();
  CheckJoins();
  ResolveOrderBy();
  // A query of aggregates alone has GroupBy set by MarkGrouping but no written items to resolve.
  // It falls through to the DISTINCT check, since GroupBy was still false when Distinct was
  // cleared at the top.
  if (GroupBy && !AggregatesOnly) {
    ResolveGroupBy();
  } else if (Distinct) {
    CheckDistinct();
  }
  OpenFunctionTables();
  // Has to follow ResolveOrderBy: FindOrderByIndex subtracts one from each item's ColumnNumber to
  // index ResultColumns, and an item written by name gets that number only there. It also precedes
  // the decision on the live result, whose order must come from an index.
  if (LiveRequested) FindOrderByIndex();
  LiveResult = CanReturnLiveResult();
  if (LiveResult) DefineLiveResult();
}

void TDataQuery::AnalyzeInsert() {
  OpenSourceTables();
  AllocRecordBuffers();
  // The source query must have been analyzed before this, because its result names, types and
  // LiveResult flag are read here. The values have to exist before ResolveTableColumns, which
  // compares their number with that of the target columns.
  if (InsertFromSelect) BuildValuesOfSourceQuery();
  ResolveTableColumns(true);
  CheckUpdateValues();
  OpenFunctionTables();
}

void TDataQuery::AnalyzeUpdateOrDelete() {
  OpenSourceTables();
  AllocRecordBuffers();
  PlanJoins();
  SortSourceTables();
  CheckJoins();
  if (Kind == kStatementUpdate) {
    ResolveTableColumns(false);
    CheckUpdateValues();
  }
  // After the values, whose LASTAUTOINC and IDENT_CURRENT name their tables when typed.
  OpenFunctionTables();
}

// Tables ----------------------------------------------------------------------------------------

void TDataQuery::OpenSourceTables() {
  const engine::TPasswordCallback askStatement = [this](engine::TDataCursor&) {
    return statement_.RequestPassword();
  };
  uint16_t orderNumber = 0;
  for (const std::unique_ptr<TSourceTable>& table : SourceTables) {
    table->OrderNumber = ++orderNumber;
    table->Open(askStatement, LiveRequested);
  }
  // The first table supplies both settings, and only when the query gave neither. If just one was
  // given, the other keeps its present value instead of being mixed in from the table.
  if (!LanguageGiven && !SortGiven && !SourceTables.empty()) {
    Language = SourceTables.front()->Cursor->Language();
    Sort = SourceTables.front()->Cursor->Sort();
  }
}

void TDataQuery::OpenFunctionTables() {
  const engine::TPasswordCallback askStatement = [this](engine::TDataCursor&) {
    return statement_.RequestPassword();
  };
  for (const std::unique_ptr<TSourceTable>& table : FunctionTables) {
    if (!table->IsOpen()) table->Open(askStatement, false);
  }
}

void TDataQuery::AllocRecordBuffers() {
  for (const std::unique_ptr<TSourceTable>& table : SourceTables) table->AllocRecordBuffer();
}

void TDataQuery::PlanJoins() {
  // Outer joins keep and NULL-extend rows of what was joined before them: their order is the
  // order written. Inner joins alone may be joined in any order.
  joinsAsWritten_ = std::any_of(WrittenJoins.begin(), WrittenJoins.end(),
                                [](const auto& join) { return join.JoinType != kJoinInner; });
  // One outer join decides for the whole query: in A INNER JOIN B LEFT JOIN C the inner join keeps
  // its written place too. Without any written joins the test is false and the default plan is
  // built.
  if (joinsAsWritten_) {
    PlanWrittenJoins();
    return;
  }
  BuildDefaultJoins();
  ExtractJoinConditions();
}

// Typing ----------------------------------------------------------------------------------------

void TDataQuery::CheckTypes(engine::TExpToken& tree, engine::TColumnResolver& resolver,
                            bool columns, bool condition, std::string_view context) {
  // The resolver decides which columns an expression may name: source columns for the select list,
  // conditions and UPDATE values, result columns for HAVING. The context names the clause in error
  // messages.
  engine::TTypeCheckSettings settings;
  settings.ErrorCode = engine::VDB_SQLPARSE;
  settings.ContextName = context;
  settings.AllowStringColumns = columns;
  settings.ConvertBareBooleans = condition;
  settings.Resolver = &resolver;
  engine::CheckExpressionTypes(settings, nullptr, tree);
}

void TDataQuery::CheckCondition(engine::TExpToken& condition) {
  TQueryColumnResolver resolver(*this, TQueryColumnResolver::TColumns::kSource);
  CheckTypes(condition, resolver, true, true, kConditionContext);
  // Valid only after CheckTypes, which determines the type of the root. A condition such as
  // Quantity + 1 can pass typing and is refused here because it yields a number.
  if (condition.EngineType != engine::kTypeBoolean) {
    SignalSqlError("WHERE or JOIN clause must be a boolean expression");
  }
}

void TDataQuery::ResolveConditionColumns(engine::TExpToken* parent, engine::TExpToken& node) {
  // Parent links are rewritten on the way down, so the whole tree is linked consistently below the
  // given parent, whatever the links held before.
  node.Parent = parent;
  if (node.Class == engine::kClassColumn && !ResolveSourceColumn(node)) {
    SignalSqlError("Invalid column name '" + node.ColumnName + "' or table correlation name '" +
                   node.TableName + "' specified in " + std::string(kConditionContext));
  }
  if (node.Left != nullptr) ResolveConditionColumns(&node, *node.Left);
  if (node.Right != nullptr) ResolveConditionColumns(&node, *node.Right);
  for (const engine::TExpTokenPtr& argument : node.Arguments) {
    if (argument != nullptr) ResolveConditionColumns(&node, *argument);
  }
}

// Select list -----------------------------------------------------------------------------------

void TDataQuery::ResolveSelectList() {
  // Comes first so that the limit counts the expanded columns, and so that the columns a '*'
  // stands for are typed and bound like written ones.
  ExpandStars();
  if (ResultColumns.size() > kMaxColumns) {
    SignalSqlError("Maximum number of columns (" + std::string(kMaxColumnsText) +
                   ") in result set exceeded");
  }
  for (const std::unique_ptr<TResultField>& column : ResultColumns) TypeResultColumn(*column);
  // Computed after typing, because TypeResultColumn clears Computed for an item that proves to be
  // a plain column. Binding follows for the same reason: it chooses its path by that flag.
  HasComputedColumns = std::any_of(ResultColumns.begin(), ResultColumns.end(),
                                   [](const auto& column) { return column->Computed; });
  uint16_t position = 0;
  for (const std::unique_ptr<TResultField>& column : ResultColumns) {
    // Positions start at 1, so the column with ResultFieldNumber n is ResultColumns[n - 1].
    // ResolveColumnItem and FindOrderByIndex depend on this.
    BindResultColumn(*column, ++position);
  }
  CheckAggregateUse();
  CheckUnionColumns();
}

void TDataQuery::ExpandStars() {
  std::vector<std::unique_ptr<TResultField>> expanded;
  const auto appendColumnsOf = [&](const TSourceTable& table) {
    const engine::TDataCursor& cursor = *table.Cursor;
    for (uint16_t position = 1; position <= cursor.GetFieldCount(); ++position) {
      const engine::TFieldDescriptor& field = cursor.GetFieldDef(position);
      // Auxiliary fields are left out, so a '*' can give fewer columns than GetFieldCount reports.
      if (field.Auxiliary) continue;
      auto column = std::make_unique<TResultField>(*this);
      column->TableName = table.CorrelationName;
      column->SetColumnName(field.Name);
      column->SourceText = field.Name;
      column->Expression = engine::NewExpToken();
      column->Expression->Class = engine::kClassColumn;
      column->Expression->Text = field.Name;
      column->Expression->ColumnName = field.Name;
      // Naming the table ties the reference to the table being expanded, even when another source
      // table has a field of the same name.
      column->Expression->TableName = table.CorrelationName;
      expanded.push_back(std::move(column));
    }
  };
  for (std::unique_ptr<TResultField>& column : ResultColumns) {
    // COUNT(*) also has '*' as its column name, but it is one aggregate column and must not be
    // expanded. The AggregateKind test keeps it whole.
    if (column->AggregateKind != kAggregateNone || column->ColumnName != "*") {
      expanded.push_back(std::move(column));
      continue;
    }
    // A name that was not generated was written by the user, as in * AS Total. One name cannot
    // serve several columns, so it is refused.
    if (!column->NameGenerated) {
      SignalSqlError("Invalid use of column correlation name '" + column->ResultName +
                     "' for '*' specified in source columns");
    }
    if (!column->TableName.empty()) {
      const TSourceTable* table = FindSourceTable(column->TableName);
      if (table == nullptr) {
        SignalSqlError("Invalid column name '*' or table correlation name '" + column->TableName +
                       "' specified in source columns");
      }
      appendColumnsOf(*table);
      continue;
    }
    // In the order the tables are written, which a RIGHT JOIN's reordering does not change.
    std::vector<const TSourceTable*> written;
    for (const std::unique_ptr<TSourceTable>& table : SourceTables) written.push_back(table.get());
    std::stable_sort(written.begin(), written.end(),
                     [](const auto* a, const auto* b) { return a->Position < b->Position; });
    for (const TSourceTable* table : written) appendColumnsOf(*table);
  }
  ResultColumns = std::move(expanded);
}

void TDataQuery::TypeResultColumn(TResultField& column) {
  TQueryColumnResolver resolver(*this, TQueryColumnResolver::TColumns::kSource);
  CheckTypes(*column.Expression, resolver, true, false, "source columns");
  const engine::TExpToken& expression = *column.Expression;
  if (column.Computed) {
    // From here on SUM(Price) counts as a column of its table, so BindResultColumn gives it a
    // source field number and a name based on Price. Price * 2 has no such reference and stays
    // computed.
    if (const engine::TExpToken* reference = PlainColumnReference(expression)) {
      column.Computed = false;
      column.TableName = reference->TableName;
      column.ColumnName = reference->ColumnName;
    }
  }
  const uint32_t size = expression.ValueSize();
  if ((expression.EngineType == engine::kTypeString && size > kMaxColumnSize) ||
      (IsBytesType(expression.EngineType) && size > kMaxBytesSize)) {
    SignalSqlError("Column expression '" + column.SourceText +
                   "' exceeds the maximum allowable field size");
  }
  column.SourceType = expression.EngineType;
  column.SourceSubType = expression.SubType;
  // The clamp keeps the cast to one byte from wrapping: a size of 300 is stored as 251, not 44.
  // Oversized strings and bytes were refused above, so it matters for other types.
  column.SourceSize = static_cast<uint8_t>(std::min(size, kMaxColumnSize));
  column.SourceDecimals = expression.Decimals;
  SetResultType(column);
  if (column.ResultType == engine::kTypeBlob) {
    ResultHasBlob = true;
    if (column.Computed) ComputedBlobColumn = true;
  }
}

void TDataQuery::BindResultColumn(TResultField& column, uint16_t position) {
  column.ResultFieldNumber = position;
  const engine::TExpToken& expression = *column.Expression;
  // For an aggregate the column to bind is its argument. That argument may itself be an
  // expression, but then the column is computed and the first branch below does not use the
  // reference.
  const engine::TExpToken* reference =
      column.AggregateKind != kAggregateNone ? expression.GetArgument(0) : &expression;
  const auto invalidColumn = [&](const engine::TExpToken& token) {
    SignalSqlError("Invalid column name '" + token.ColumnName + "' or table correlation name '" +
                   token.TableName + "' specified in source columns");
  };
  if (column.Computed) {
    const std::vector<TSourceTable*> tables = TablesOf(&expression);
    // An expression over several tables is assigned to the first one that TablesOf lists. One that
    // reads no table, such as 1 + 2, depends on the lookup with an empty name.
    column.SourceTable = tables.empty() ? FindSourceTable("") : tables.front();
  } else if (reference->ColumnName == "*") {
    // By now any '*' left stands inside an aggregate, as ExpandStars has replaced the others. Only
    // COUNT can take it: COUNT(*) counts rows and has no single field, so no SourceFieldNumber is
    // set, while SUM(*) is an error.
    if (column.AggregateKind != kAggregateCount) invalidColumn(*reference);
    column.CountStar = true;
    column.SourceTable = FindSourceTable(reference->TableName);
    if (column.SourceTable == nullptr) invalidColumn(*reference);
    // Dereferences the table without a further test, which relies on SignalSqlError not returning.
    // The same holds for the other checks that end in it.
    column.TableName = column.SourceTable->CorrelationName;
  } else {
    if (reference->SourceTable == nullptr) invalidColumn(*reference);
    column.SourceTable = reference->SourceTable;
    column.SourceFieldNumber = reference->FieldNumber;
    column.TableName = reference->TableName;
  }
  // A generated name is passed on as no alias at all, so that MakeResultColumnName can tell it
  // from one the user wrote.
  const std::string alias = column.NameGenerated ? "" : column.ResultName;
  column.ResultName = MakeResultColumnName(column.Computed ? "" : column.ColumnName, alias, column,
                                           column.AggregateKind);
}

void TDataQuery::CheckAggregateUse() const {
  bool aggregate = false;
  bool columnReference = false;
  for (const std::unique_ptr<TResultField>& column : ResultColumns) {
    if (column->AggregateKind != kAggregateNone) {
      aggregate = true;
    } else if (engine::FindFirstColumnToken(column->Expression.get()) != nullptr) {
      columnReference = true;
    }
  }
  // SELECT City, SUM(Amount) fails here without GROUP BY, while SELECT 1, SUM(Amount) passes
  // because the constant reads no column. Subqueries are exempt, and a union part may rely on the
  // grouping of the first query in its chain.
  if (!aggregate || !columnReference || GroupBy || SubQuery) return;
  if (UnionPart && UnionMaster().GroupBy) return;
  SignalSqlError("Invalid use of aggregate function(s), the necessary GROUP BY clause is missing");
}

const TDataQuery& TDataQuery::UnionMaster() const {
  const TDataQuery* master = this;
  while (master->PreviousUnionPart != nullptr) master = master->PreviousUnionPart;
  return *master;
}

void TDataQuery::CheckUnionColumns() const {
  // The next part must already be analyzed, as its result types are compared below. Each query
  // checks only its direct successor.
  if (!FollowedByUnion || NextUnionPart == nullptr) return;
  const std::string word = UnionAll ? "UNION ALL" : "UNION";
  const auto& partColumns = NextUnionPart->ResultColumns;
  // The loop below indexes both lists with the same i, so equal counts must be established first.
  if (partColumns.size() != ResultColumns.size()) {
    SignalSqlError("The number of columns  in the " + word + " query must match the " +
                   " number of columns in the master query");
  }
  for (std::size_t i = 0; i < ResultColumns.size(); ++i) {
    // Only the type is compared, after aggregates have changed it: strings of different length
    // match, SmallInt and Integer do not, yet SUM over a SmallInt column matches Integer.
    if (partColumns[i]->ResultType != ResultColumns[i]->ResultType) {
      SignalSqlError("Type mismatch between column expression '" + partColumns[i]->SourceText +
                     "' in the " + word + " query and column expression '" +
                     ResultColumns[i]->SourceText + "' in the master query");
    }
  }
}

// Grouping, HAVING, ORDER BY and DISTINCT -------------------------------------------------------

void TDataQuery::MarkGrouping() {
  if (GroupBy) return;
  // At this point GroupBy still means a written clause, so HAVING is refused even for a query of
  // aggregates alone, which is turned into a grouped one only below.
  if (Having) SignalSqlError("A GROUP BY clause must exist in order to use the HAVING clause");
  // Columns that read no table (constants) may stand beside the aggregates.
  bool aggregate = false;
  bool columnReference = false;
  for (const std::unique_ptr<TResultField>& column : ResultColumns) {
    if (column->AggregateKind != kAggregateNone) {
      aggregate = true;
    } else if (engine::FindFirstColumnToken(column->Expression.get()) != nullptr) {
      columnReference = true;
    }
  }
  // The whole input becomes one group. AggregatesOnly tells this case from a written GROUP BY,
  // because there are no GroupByItems to go with it.
  if (aggregate && !columnReference) AggregatesOnly = GroupBy = true;
  // Relies on CountStar, which BindResultColumn has set. A WHERE clause does not clear the flag,
  // and a query with a written GROUP BY returns before reaching this line.
  CountStarOnly =
      ResultColumns.size() == 1 && ResultColumns.front()->CountStar && SourceTables.size() == 1;
}

void TDataQuery::CheckHaving() {
  TQueryColumnResolver resolver(*this, TQueryColumnResolver::TColumns::kResult);
  CheckTypes(*HavingCondition, resolver, true, true, "HAVING clause");
  if (HavingCondition->EngineType != engine::kTypeBoolean) {
    SignalSqlError("HAVING clause must be a boolean expression");
  }
  // Runs after typing, while the aggregates are still in the tree. It then replaces each one with
  // a reference to the result column that holds its value, so evaluating the condition does not
  // aggregate again.
  BindHavingAggregates(*HavingCondition);
}

void TDataQuery::BindHavingAggregates(engine::TExpToken& node) {
  const uint8_t kind = AggregateKindOf(node);
  if (kind == kAggregateNone) {
    if (node.Left != nullptr) BindHavingAggregates(*node.Left);
    if (node.Right != nullptr) BindHavingAggregates(*node.Right);
    for (const engine::TExpTokenPtr& argument : node.Arguments) {
      if (argument != nullptr) BindHavingAggregates(*argument);
    }
    // The descent ends at an aggregate: it is replaced as a whole, and its argument is used only
    // to find the matching column.
    return;
  }
  // The same function over the same argument: MAX(x) is not MIN(x).
  const auto found =
      std::find_if(ResultColumns.begin(), ResultColumns.end(), [&](const auto& column) {
        return column->AggregateKind == kind &&
               SameWrittenExpression(column->Expression->GetArgument(0), node.GetArgument(0));
      });
  // HAVING SUM(Amount) > 10 therefore needs SUM(Amount) in the select list.
  if (found == ResultColumns.end()) {
    SignalSqlError("Expression in HAVING clause not found in source columns");
  }
  const TResultField& column = **found;
  // The token is rewritten in place, so its parent's link to it stays valid. The search had to
  // come first, because it compares the argument that is dropped here.
  node.ReleaseLinks();
  node.Arguments.clear();
  node.Class = engine::kClassColumn;
  node.Code = 0;
  node.ColumnName = column.ResultName;
  node.TableName = column.TableName;
  // This is a position in the result, not a field of the source table: if SUM(Amount) is the
  // second column, the number is 2. The type and size below are likewise those of the stored
  // result, for example LargeInt for a sum over Integer.
  node.FieldNumber = column.ResultFieldNumber;
  node.EngineType = column.ResultType;
  node.SubType = column.ResultSubType;
  node.SetValueSize(column.ResultSize);
  node.Decimals = column.ResultDecimals;
}

TResultField& TDataQuery::ResolveColumnItem(TGroupByField& item, std::string_view clause) {
  const std::string where = " specified in " + std::string(clause) + " clause";
  if (item.ColumnName.empty()) {
    // ORDER BY 2 means ResultColumns[1]; 0 and numbers beyond the list are refused before the
    // subtraction.
    if (item.ColumnNumber < 1 || item.ColumnNumber > ResultColumns.size()) {
      SignalSqlError("Invalid column number '" + std::to_string(item.ColumnNumber) + "'" + where);
    }
    return *ResultColumns[item.ColumnNumber - 1];
  }
  TResultField* column = FindListedColumn(item.TableName, item.ColumnName);
  if (column == nullptr) {
    SignalSqlError("Invalid column name '" + item.ColumnName + "' or table correlation name '" +
                   item.TableName + "'" + where);
  }
  // Once this method returns, ColumnNumber is valid for items written by name as well, so later
  // steps need only the number.
  item.ColumnNumber = column->ResultFieldNumber;
  return *column;
}

void TDataQuery::ResolveGroupBy() {
  if (GroupByItems.size() > kMaxColumns) {
    SignalSqlError("Maximum number of columns (" + std::string(kMaxColumnsText) +
                   ") in GROUP BY clause exceeded");
  }
  for (const std::unique_ptr<TGroupByField>& item : GroupByItems) {
    const TResultField& column = ResolveColumnItem(*item, "GROUP BY");
    // Unlike in ORDER BY, a BLOB is refused here whether it is given by name or by number.
    if (column.ResultType == engine::kTypeBlob) {
      SignalSqlError("Invalid BLOB column '" + column.SourceText +
                     "' specified in GROUP BY clause");
    }
  }
}

void TDataQuery::ResolveOrderBy() {
  if (OrderByItems.size() > kMaxColumns) {
    SignalSqlError("Maximum number of columns (" + std::string(kMaxColumnsText) +
                   ") in ORDER BY clause exceeded");
  }
  for (const std::unique_ptr<TOrderByField>& item : OrderByItems) {
    const bool byNumber = item->ColumnName.empty();
    const TResultField& column = ResolveColumnItem(*item, "ORDER BY");
    // A BLOB column is sorted by when named, never by its number.
    if (byNumber && column.ResultType == engine::kTypeBlob) {
      SignalSqlError("Invalid column number '" + std::to_string(item->ColumnNumber) +
                     "' specified in ORDER BY clause");
    }
  }
}

void TDataQuery::CheckDistinct() const {
  for (const std::unique_ptr<TResultField>& column : ResultColumns) {
    if (column->ResultType == engine::kTypeBlob) {
      SignalSqlError("Invalid BLOB column '" + column->SourceText +
                     "' specified in DISTINCT clause");
    }
  }
}

// INSERT and UPDATE targets and values ----------------------------------------------------------

void TDataQuery::BuildValuesOfSourceQuery() {
  for (const std::unique_ptr<TResultField>& column : SourceQuery->ResultColumns) {
    auto value = std::make_unique<TUpdateValue>(*this);
    value->SourceText = column->SourceText;
    if (SourceQuery->LiveResult) {
      // The result of a live source query is the table's own cursor, so the value keeps the
      // expression over source columns. It is a copy because the source query still owns the
      // original tree.
      value->Expression = engine::CopyExpressionTree(*column->Expression);
    } else {
      // Otherwise the value reads a finished column of the source query's result, even where that
      // column was computed. CheckUpdateValues does not type the values of an INSERT from a
      // SELECT, so the type, size and field number must all be filled in here.
      engine::TExpTokenPtr reference = engine::NewExpToken();
      reference->Class = engine::kClassColumn;
      reference->Text = column->ResultName;
      reference->ColumnName = column->ResultName;
      reference->TableName = column->TableName;
      reference->FieldNumber = column->ResultFieldNumber;
      reference->EngineType = column->ResultType;
      reference->SubType = column->ResultSubType;
      reference->SetValueSize(column->ResultSize);
      reference->Decimals = column->ResultDecimals;
      value->Expression = std::move(reference);
    }
    Values.push_back(std::move(value));
  }
}

void TDataQuery::ResolveTableColumns(bool allowAllColumns) {
  const auto invalidColumn = [this](const TUpdateField& target) {
    SignalSqlError("Invalid column name '" + target.ColumnName + "' or table correlation name '" +
                   target.TableName + "' specified in table columns");
  };
  const auto bind = [this](TUpdateField& target, const TSourceTable& table, uint16_t number) {
    const engine::TFieldDescriptor& field = *table.Cursor->FindFieldByNumber(number);
    target.ColumnName = field.Name;
    target.TableName = table.CorrelationName;
    target.FieldNumber = number;
    target.Type = field.Type;
    target.SubType = field.SubType;
    target.Size = field.DataSize;
    target.Decimals = field.DataDecimals;
    if (field.Type == engine::kTypeBlob) ResultHasBlob = true;
  };
  // A separate list is needed because one '*' can become many targets. Moved items leave null
  // pointers behind in TargetColumns until the list is replaced after the loop.
  std::vector<std::unique_ptr<TUpdateField>> resolved;
  for (std::unique_ptr<TUpdateField>& target : TargetColumns) {
    if (target->ColumnName != "*") {
      uint16_t number = 0;
      const TSourceTable* table = FindSourceColumn(target->TableName, target->ColumnName, number);
      if (table == nullptr || number == 0) invalidColumn(*target);
      bind(*target, *table, number);
      resolved.push_back(std::move(target));
      continue;
    }
    const TSourceTable* table = FindSourceTable(target->TableName);
    if (!allowAllColumns || table == nullptr) invalidColumn(*target);
    for (uint16_t position = 1; position <= table->Cursor->GetFieldCount(); ++position) {
      const engine::TFieldDescriptor& field = table->Cursor->GetFieldDef(position);
      if (field.Auxiliary) continue;
      auto column = std::make_unique<TUpdateField>(*this);
      // The loop counts positions, but bind looks the field up by its number, so field.Number is
      // passed and not position.
      bind(*column, *table, field.Number);
      column->SourceText = field.Name;
      column->Expression = engine::NewExpToken();
      column->Expression->Class = engine::kClassColumn;
      column->Expression->Text = field.Name;
      column->Expression->ColumnName = field.Name;
      column->Expression->TableName = table->CorrelationName;
      resolved.push_back(std::move(column));
    }
  }
  TargetColumns = std::move(resolved);
  // Targets and values are paired by index from here on, and CheckUpdateValues relies on equal
  // counts. A '*' over three ordinary fields needs exactly three values.
  if (TargetColumns.size() != Values.size()) {
    SignalSqlError("The number of values must match the number of table columns");
  }
}

void TDataQuery::CheckUpdateValues() {
  // INSERT values read no table, but LASTAUTOINC and IDENT_CURRENT still get theirs.
  const bool update = Kind == kStatementUpdate;
  TQueryColumnResolver resolver(*this, update ? TQueryColumnResolver::TColumns::kSource
                                              : TQueryColumnResolver::TColumns::kNone);
  for (std::size_t i = 0; i < Values.size(); ++i) {
    TUpdateValue& value = *Values[i];
    if (update || !InsertFromSelect) {
      CheckTypes(*value.Expression, resolver, update, false,
                 update ? "update values" : "insert values");
    }
    CheckUpdateValue(*TargetColumns[i], value);
  }
}

void TDataQuery::CheckUpdateValue(const TUpdateField& target, TUpdateValue& value) {
  engine::TExpToken& node = *value.Expression;
  // Parameters are excluded because the conversion below overwrites the constant for good, and the
  // analysis runs only once, before the first execution.
  const bool stringConstant = node.Class == engine::kClassConstant && !node.IsParameter &&
                              node.EngineType == engine::kTypeString;
  if (stringConstant && engine::IsDateTimeType(target.Type)) {
    // Stored in the column's own form; an empty string is NULL and stays NULL.
    uint8_t stored[sizeof(double)] = {};
    if (!node.IsNull && !engine::TextToDateTimeValue(ConstantText(node), target.Type, stored)) {
      SignalSqlError("Date, time, or timestamp expression expected, instead found '" + node.Text +
                     "' in update values");
    }
    // The text has been read by now, so the token can be reused for the converted value. The size
    // is set before the copy so that the buffer matches the column, and the copy takes no more
    // than the eight bytes of stored.
    node.SetValueSize(target.Size);
    std::memcpy(node.Value(), stored, std::min<std::size_t>(target.Size, sizeof stored));
    node.EngineType = target.Type;
    node.SubType = target.SubType;
    node.Decimals = target.Decimals;
    return;
  }
  // A value is accepted when it could be compared with the column by '='. The types need not be
  // identical, and the node is left unconverted here.
  if (!engine::IsOperandTypeAllowed(engine::kOpEqual, target.Type, target.SubType, node.EngineType,
                                    node.SubType)) {
    SignalSqlError("Type mismatch between column '" + target.ColumnName + "' and " +
                   std::string(ValueKind(node)) + " '" + value.SourceText + "' in update values");
  }
}

}  // namespace tuvaro::sql
