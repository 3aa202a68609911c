// The SQL parser's dispatch and the rules every statement shares: errors, end of statement, table
// references, joins, WHERE, and the clause wrappers through which clauses call the expression
// grammar. The statements themselves are in sql_parser_select.cpp, sql_parser_dml.cpp and
// sql_parser_ddl.cpp.

#include <charconv>
#include <cstring>
#include <string>
#include <utility>

#include "engine/base/engine_error.h"
#include "engine/base/engine_languages.h"
#include "engine/base/field_types.h"
#include "engine/expressions/expression_parser.h"
#include "engine/expressions/expression_tree.h"
#include "engine/expressions/type_checker.h"
#include "sql/data_query.h"
#include "sql/query_statement.h"

namespace tuvaro::sql {
namespace {

// Words that may follow CREATE when the statement makes an index. Parse only tests for them, so
// the matched word is still the current token when ParseCreateIndex starts.
constexpr std::string_view kCreateIndexStarts[] = {"INDEX", "UNIQUE",     "ASC",   "ASCENDING",
                                                   "DESC",  "DESCENDING", "NOCASE"};
// Keeps ReadCorrelationName from taking the ON of "JOIN b ON ..." as the correlation name of b, so
// that ParseJoins still finds it.
constexpr std::string_view kJoinReservedWords[] = {"ON"};

// Ends with an open quote, because SignalInsteadFound appends the text of the current token and
// the closing quote.
constexpr std::string_view kJoinTableMissing =
    "Table name expected after JOIN keyword, instead found '";

constexpr std::string_view kTableColumnContext = "table column";

// A string constant written where a column is expected names that column.
void MakeColumnOfString(engine::TExpToken& node) {
  // Anything but a string constant is left as it is, so a column reference passes through
  // unchanged and a number stays a constant.
  if (node.Class != engine::kClassConstant || node.EngineType != engine::kTypeString) return;
  node.Class = engine::kClassColumn;
  node.ColumnName = node.Text;
  // A type of zero means that none was given. ParseColumnDefinition tests EngineType after reading
  // the data type, where a leftover string type could pass for a declared one.
  node.EngineType = 0;
  node.IsNull = false;
  node.SetValueSize(0);
}

// The text of a constant text expression: string constants, joined by "+" or "||".
bool TryConstantText(const engine::TExpToken& node, std::string& text) {
  // A parameter is refused even when it looks like a string constant, since the text has to be
  // known while parsing.
  if (node.Class == engine::kClassConstant && node.EngineType == engine::kTypeString &&
      !node.IsParameter) {
    // A NULL constant adds nothing but still counts as constant text. The value is read up to its
    // terminating zero.
    if (!node.IsNull) text.append(reinterpret_cast<const char*>(node.Value()));
    return true;
  }
  // Left before right keeps the written order: 'a' + 'b' + 'c' appends a, b, then c. When the
  // right side fails, text already holds the left part, so callers must not use it after a false
  // result.
  return node.Class == engine::kClassBinary && node.Code == engine::kOpAdd &&
         TryConstantText(*node.Left, text) && TryConstantText(*node.Right, text);
}

}  // namespace

// Errors and tokens ----------------------------------------------------------------------------

engine::TExpressionParser& TDataQuery::Parser() const { return statement_.Parser(); }

// Callers depend on this not returning. ParseClauseExpression, for one, signals a null tree here,
// and its callers dereference the result without a check.
void TDataQuery::SignalSqlError(std::string message) const {
  engine::TEngineErrorTexts texts;
  texts.Message = std::move(message);
  engine::SignalEngineError(engine::VDB_SQLPARSE, std::move(texts));
}

// The prefix must end with an open quote: "TABLE keyword expected, instead found '" with FOO as
// the current token gives "TABLE keyword expected, instead found 'FOO'". The wrong token must
// therefore still be current when this is called.
void TDataQuery::SignalInsteadFound(std::string_view prefix) const {
  SignalSqlError(std::string(prefix) + Parser().GetTokenText() + "'");
}

// Tests the current token without consuming it. An empty list matches nothing.
bool TDataQuery::TokenIsOneOf(std::span<const std::string_view> keywords) const {
  for (std::string_view keyword : keywords) {
    if (Parser().TokenIs(keyword)) return true;
  }
  return false;
}

// The reading position belongs to the statement's parser and not to this query, which is why a
// const method can move it.
void TDataQuery::NextToken() const { Parser().NextToken(); }

// The keyword is consumed only after it matched, so a mismatch is reported with the token that
// stands in its place.
void TDataQuery::ExpectKeyword(std::string_view keyword, std::string_view prefix) const {
  if (!Parser().TokenIs(keyword)) SignalInsteadFound(prefix);
  NextToken();
}

// A punctuation token has its own character code as its kind, hence the cast.
void TDataQuery::ExpectCharacter(char character, std::string_view prefix) const {
  if (!Parser().TokenKindIs(static_cast<uint8_t>(character))) SignalInsteadFound(prefix);
  NextToken();
}

// Accepts a value from minimum to maximum, both included. The digits are read into 64 bits first,
// so 3000000000 is seen as larger than any int32_t maximum and refused instead of wrapping. The
// final cast cannot lose anything, because both bounds are int32_t.
int32_t TDataQuery::ReadInteger(std::string_view prefix, int32_t maximum, int32_t minimum) const {
  if (!Parser().TokenKindIs(engine::kTokenInteger)) SignalInsteadFound(prefix);
  const std::string digits = Parser().GetTokenText();
  int64_t value = 0;
  // A number beyond 64 bits sets error, and a character that is no digit leaves end short of the
  // end of the text, so both must be checked.
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  // A number too large for its field is refused like any other non-integer.
  if (error != std::errc() || end != digits.data() + digits.size() || value > maximum ||
      value < minimum) {
    SignalInsteadFound(prefix);
  }
  NextToken();
  return static_cast<int32_t>(value);
}

// The text is copied before moving on, since afterwards the parser stands on the next token.
std::string TDataQuery::ReadTokenText() const {
  std::string text = Parser().GetTokenText();
  NextToken();
  return text;
}

// Dispatch ---------------------------------------------------------------------------------

void TDataQuery::Parse(bool subQuery, bool unionPart, TDataQuery* previousUnionPart) {
  // Leaves before Reset, so a query that has already been executed keeps its contents and reads no
  // tokens.
  if (Executed) return;
  Reset();
  // Set after Reset, which therefore cannot overwrite what the caller passed in.
  SubQuery = subQuery;
  UnionPart = unionPart;
  PreviousUnionPart = previousUnionPart;
  engine::TExpressionParser& parser = Parser();
  if (parser.TokenKindIs('(')) {
    NextToken();
    // Only the opening parenthesis has been consumed here; the flag records that the SELECT was
    // written inside one.
    Parenthesised = true;
    if (!parser.TokenIs("SELECT")) SignalInsteadFound("SELECT keyword expected, instead found '");
    Kind = kStatementSelect;
  } else if (unionPart && !parser.TokenIs("SELECT")) {
    // Only a SELECT can be a UNION part; any other statement would run as one.
    SignalInsteadFound("SELECT keyword expected, instead found '");
  } else if (parser.TokenIs("SELECT")) {
    Kind = kStatementSelect;
  } else if (parser.TokenIs("INSERT")) {
    Kind = kStatementInsert;
  } else if (parser.TokenIs("UPDATE")) {
    Kind = kStatementUpdate;
  } else if (parser.TokenIs("DELETE")) {
    Kind = kStatementDelete;
  } else if (parser.TokenIs("CREATE")) {
    NextToken();
    if (parser.TokenIs("TABLE")) {
      Kind = kStatementCreateTable;
    } else if (TokenIsOneOf(kCreateIndexStarts)) {
      Kind = kStatementCreateIndex;
    } else {
      SignalInsteadFound(
          "TABLE, INDEX, UNIQUE, ASC, ASCENDING, DESC, DESCENDING, or NOCASE keyword expected, "
          "instead found '");
    }
  } else if (parser.TokenIs("ALTER")) {
    NextToken();
    if (!parser.TokenIs("TABLE")) SignalInsteadFound("TABLE keyword expected, instead found '");
    Kind = kStatementAlterTable;
  } else if (parser.TokenIs("DROP")) {
    NextToken();
    if (parser.TokenIs("TABLE")) {
      Kind = kStatementDropTable;
    } else if (parser.TokenIs("INDEX")) {
      Kind = kStatementDropIndex;
    } else {
      SignalInsteadFound("TABLE or INDEX keyword expected, instead found '");
    }
  } else if (parser.TokenIs("START")) {
    NextToken();
    if (!parser.TokenIs("TRANSACTION")) {
      SignalInsteadFound("TRANSACTION keyword expected, instead found '");
    }
    Kind = kStatementStartTransaction;
  } else if (parser.TokenIs("ROLLBACK")) {
    Kind = kStatementRollback;
  } else if (parser.TokenIs("COMMIT")) {
    Kind = kStatementCommit;
  } else {
    SignalInsteadFound(
        "SELECT, INSERT, UPDATE, DELETE, CREATE, ALTER, or DROP keyword expected, instead found "
        "'");
  }

  // The parser now stands on the word that settled Kind, and the statement's own method starts
  // there: on SELECT itself, for example, but on TABLE after CREATE and on TRANSACTION after
  // START.
  switch (Kind) {
    case kStatementSelect:
      ParseSelect();
      break;
    case kStatementInsert:
      ParseInsert();
      break;
    case kStatementUpdate:
      ParseUpdate();
      break;
    case kStatementDelete:
      ParseDelete();
      break;
    case kStatementCreateTable:
      ParseCreateTable();
      break;
    case kStatementAlterTable:
      ParseAlterTable();
      break;
    case kStatementDropTable:
      ParseDropTable();
      break;
    case kStatementCreateIndex:
      ParseCreateIndex();
      break;
    case kStatementDropIndex:
      ParseDropIndex();
      break;
    case kStatementStartTransaction:
      ParseStartTransaction();
      break;
    case kStatementRollback:
      ParseRollback();
      break;
    // Only COMMIT gets here: every other Kind set above has its own case, and an unknown first
    // word has been signalled.
    default:
      ParseCommit();
      break;
  }
}

// A semicolon is consumed, so reading can go on behind it, while the end token stays current. Kind
// must be set before the call, because the error names the statement.
void TDataQuery::ParseEndOfStatement() {
  if (Parser().TokenKindIs(';')) {
    NextToken();
    return;
  }
  if (Parser().TokenKindIs(engine::kTokenEnd)) return;
  SignalInsteadFound("End of " + std::string(StatementKindName(Kind)) +
                     " statement expected, instead found '");
}

// Table references -------------------------------------------------------------------------

void TDataQuery::RequireSymbol(std::string_view prefix) const {
  if (!Parser().IsSymbolToken()) SignalInsteadFound(prefix);
}

// For "MEMORY data\orders" this sets inMemory and returns "data\orders". Without MEMORY, inMemory
// is not touched, so the caller must have given it a value. Each part of the name must be a
// symbol, and both report the caller's message if it is missing.
std::string TDataQuery::ParseTableName(std::string_view missingNameMessage, bool& inMemory) {
  if (Parser().TokenIs("MEMORY")) {
    inMemory = true;
    NextToken();
  }
  RequireSymbol(missingNameMessage);
  std::string name = ReadTokenText();
  if (Parser().TokenKindIs('\\')) {
    NextToken();
    RequireSymbol(missingNameMessage);
    name += '\\';
    name += ReadTokenText();
  }
  return name;
}

// SourceTables owns the new table through a pointer, so the returned reference stays valid when
// later tables are added or inserted before it. The table enters the list before its name is read.
TSourceTable& TDataQuery::ParseTableReference(const TTableReferenceRules& rules, bool atFront) {
  auto owned = std::make_unique<TSourceTable>(*this);
  TSourceTable& table = *owned;
  if (atFront) {
    SourceTables.insert(SourceTables.begin(), std::move(owned));
  } else {
    SourceTables.push_back(std::move(owned));
  }
  const std::string name = ParseTableName(rules.MissingNameMessage, table.InMemory);
  // Positions are handed out in written order, whatever the place in SourceTables. In "a RIGHT
  // JOIN b", b comes first in the list, but a has received its position earlier.
  table.Position = statement_.NextTablePosition();
  table.SetTableName(name);
  if (std::string correlation; ReadCorrelationName(rules, correlation)) {
    table.SetCorrelationName(correlation);
  }
  // Runs whether or not a correlation name was written, on whatever CorrelationName holds after
  // the table name was set.
  CheckCorrelationName(table.CorrelationName, table);
  return table;
}

// After AS, any symbol is taken, even a reserved word, and a missing one is an error. Without AS
// the name is optional: a reserved word or a token that is no symbol returns false, with nothing
// consumed and name unchanged.
bool TDataQuery::ReadCorrelationName(const TTableReferenceRules& rules, std::string& name) {
  engine::TExpressionParser& parser = Parser();
  if (rules.AllowAs && parser.TokenIs("AS")) {
    NextToken();
    RequireSymbol("Symbol or string expected after AS keyword, instead found '");
    name = ReadTokenText();
    return true;
  }
  if (!parser.IsSymbolToken() || TokenIsOneOf(rules.ReservedWords)) return false;
  // Must be noted before ReadTokenText moves on, because the next token decides: FULL or OUTER
  // stays an ordinary correlation name unless JOIN or OUTER follows.
  const bool fullOrOuter = parser.TokenIs("FULL") || parser.TokenIs("OUTER");
  name = ReadTokenText();
  // "a FULL JOIN b" would otherwise run as an inner join of a table named FULL.
  if (fullOrOuter && (parser.TokenIs("JOIN") || parser.TokenIs("OUTER"))) SignalFullOuterJoin();
  return true;
}

void TDataQuery::ParseSourceItem(std::span<const std::string_view> reservedWords) {
  // Only the parentheses before the first table are counted here. "((a JOIN b ON x) JOIN c ON y)"
  // sets the count to 2, and ParseJoins takes one off after each join.
  while (Parser().TokenKindIs('(')) {
    ++openJoinParentheses_;
    NextToken();
  }
  ParseTableReference({kFromTableMissing, reservedWords});
  ParseJoins();
}

// Needed in two places: ReadCorrelationName, where FULL or OUTER has just been read as a name, and
// ParseJoins, where FULL follows a finished join.
void TDataQuery::SignalFullOuterJoin() const {
  SignalSqlError("Full outer joins are currently not supported in VDB SQL SELECT statements");
}

void TDataQuery::RequireClosedJoinParentheses() const {
  // A "(" before a FROM item that no join closed would otherwise pass unnoticed.
  if (openJoinParentheses_ > 0) SignalSqlError("Mismatched join parentheses");
}

void TDataQuery::ParseJoins() {
  engine::TExpressionParser& parser = Parser();
  if (!parser.TokenIs("JOIN") && !parser.TokenIs("INNER") && !parser.TokenIs("LEFT") &&
      !parser.TokenIs("RIGHT")) {
    return;
  }
  // One pass reads one whole join, from its keywords to its ON condition and a closing
  // parenthesis. The loop ends at the first token that starts no join, which is left for the next
  // clause.
  for (;;) {
    uint8_t joinType = kJoinInner;
    if (parser.TokenIs("JOIN")) {
      NextToken();
    } else if (parser.TokenIs("INNER")) {
      NextToken();
      ExpectKeyword("JOIN", "JOIN keyword expected after INNER keyword, instead found '");
    } else if (parser.TokenIs("LEFT") || parser.TokenIs("RIGHT")) {
      // Noted before the keyword is consumed, since both the join type and the wording of the
      // error depend on it. OUTER is optional after either word.
      const bool left = parser.TokenIs("LEFT");
      joinType = left ? kJoinLeftOuter : kJoinRightOuter;
      NextToken();
      if (parser.TokenIs("OUTER")) NextToken();
      ExpectKeyword("JOIN", left ? "JOIN keyword expected after LEFT or OUTER keyword, instead "
                                   "found '"
                                 : "JOIN keyword expected after RIGHT or OUTER keyword, instead "
                                   "found '");
    } else if (parser.TokenIs("FULL")) {
      SignalFullOuterJoin();
    } else {
      return;
    }
    SeveralTables = true;
    // The table of a right outer join goes to the front of SourceTables, ahead of the tables
    // already read; other joined tables go to the end.
    TSourceTable& table =
        ParseTableReference({kJoinTableMissing, kJoinReservedWords}, joinType == kJoinRightOuter);
    ExpectKeyword("ON", "ON keyword expected in JOIN clause, instead found '");
    HasConditions = true;
    // Sub-selects are refused in ON conditions, while ParseWhere allows them.
    engine::TExpToken& condition = ParseCondition(false);
    // ParseCondition has merged this condition into the query's single tree, so the mark is what
    // still tells it from conditions of other joins or of WHERE.
    MarkJoinCondition(condition);
    // The entry owns nothing: the table belongs to SourceTables and the condition to the Condition
    // tree, so neither may be dropped while WrittenJoins is in use.
    WrittenJoins.push_back({&table, joinType, &condition});
    // While a parenthesis is open, each join must be followed directly by its closing one. In "((a
    // JOIN b ON x) JOIN c ON y)" the count goes from 2 to 1 to 0.
    if (openJoinParentheses_ > 0) {
      if (!parser.TokenKindIs(')')) SignalSqlError("Mismatched join parentheses");
      NextToken();
      --openJoinParentheses_;
    }
  }
}

void TDataQuery::ParseWhere() {
  if (!Parser().TokenIs("WHERE")) return;
  NextToken();
  HasConditions = true;
  // The WHERE condition is joined by AND to the ON conditions already read, so both end up in the
  // same Condition tree.
  ParseCondition(true);
}

void TDataQuery::ParseNoJoinOptimize() {
  if (!Parser().TokenIs("NOJOINOPTIMIZE")) return;
  NextToken();
  NoJoinOptimize = true;
}

void TDataQuery::ParseLanguage() {
  engine::TExpressionParser& parser = Parser();
  if (!parser.TokenIs("LANGUAGE")) return;
  NextToken();
  // The name is checked while it is still the current token, and Language is set only once it is
  // known to exist.
  const std::string language = parser.GetTokenText();
  if (!engine::LanguageExists(language)) {
    SignalSqlError("Invalid language constant '" + language + "' specified after LANGUAGE keyword");
  }
  Language = engine::LanguageIdOf(language);
  LanguageGiven = true;
  NextToken();
  // SORT is read only after a language, because sort orders are looked up within the language just
  // stored. Language must therefore be set before this point.
  if (!parser.TokenIs("SORT")) return;
  NextToken();
  const std::string sort = parser.GetTokenText();
  if (!engine::SortOrderExists(Language, sort)) {
    SignalSqlError("Invalid sort constant '" + sort + "' specified after SORT keyword");
  }
  Sort = engine::SortIdOf(Language, sort);
  SortGiven = true;
  NextToken();
}

void TDataQuery::ParseEncryption() {
  if (!Parser().TokenIs("ENCRYPTED")) return;
  NextToken();
  ExpectKeyword("WITH", "WITH keyword expected after ENCRYPTED keyword, instead found '");
  Password = ReadTokenText();
  // EncryptedGiven tells that the clause was written, Encrypted that its password is not empty; an
  // empty password sets only the first.
  Encrypted = !Password.empty();
  EncryptedGiven = true;
}

bool TDataQuery::InSourceQueryOfInsert() const {
  const TDataQuery& master = statement_.MasterQuery();
  // The master query itself never counts, even when it is the INSERT. Any other query of an INSERT
  // that takes its rows from a SELECT does.
  return this != &master && master.Kind == kStatementInsert && master.InsertFromSelect;
}

// Clause wrappers --------------------------------------------------------------------------

engine::TExpTokenPtr TDataQuery::ParseClauseExpression(std::string_view context,
                                                       TExpressionLevel level, uint8_t options,
                                                       std::string_view emptyMessage,
                                                       std::string* sourceText) {
  engine::TExpressionParser& parser = Parser();
  // The context name applies to this expression only and is put back to the statement's own after
  // the parse.
  parser.ContextName = context;
  // The mark must be set before the first token of the expression is read, so that
  // GetTextSinceMark returns exactly the text of this clause.
  parser.MarkPosition();
  engine::TExpTokenPtr tree;
  switch (level) {
    case TExpressionLevel::kFull:
      tree = parser.ParseExpression(options);
      break;
    case TExpressionLevel::kConcatenation:
      tree = parser.ParseConcatenation(options);
      break;
    case TExpressionLevel::kUnary:
      tree = parser.ParseUnary(options);
      break;
    case TExpressionLevel::kPrimary:
      tree = parser.ParsePrimary(options);
      break;
  }
  parser.ContextName = TQueryStatement::kStatementContext;
  // A null tree means that no expression was found. It is signalled here so that callers can use
  // the result without testing it.
  if (tree == nullptr) SignalSqlError(std::string(emptyMessage));
  if (sourceText != nullptr) *sourceText = parser.GetTextSinceMark();
  return tree;
}

engine::TExpToken& TDataQuery::ParseCondition(bool subSelectsAllowed) {
  uint8_t options = engine::kParseExtendedPredicates | engine::kParseParameters;
  if (subSelectsAllowed) options |= engine::kParseSubSelects;
  engine::TExpTokenPtr condition = ParseClauseExpression(kConditionContext, TExpressionLevel::kFull,
                                                         options, "WHERE or JOIN clause is empty");
  // Taken before the pointer is moved into the tree. The node keeps its address there, so
  // ParseJoins can mark and store this one condition.
  engine::TExpToken& added = *condition;
  if (Condition == nullptr) {
    Condition = std::move(condition);
  } else {
    // Each new condition becomes the right side of a new AND whose left side is everything read so
    // far: ON x, ON y and WHERE z give ((x AND y) AND z).
    engine::TExpTokenPtr both = engine::NewExpToken();
    both->Class = engine::kClassBinary;
    both->Code = engine::kOpAnd;
    both->Text = "AND";
    both->EngineType = engine::kTypeBoolean;
    both->Left = std::move(Condition);
    both->Right = std::move(condition);
    Condition = std::move(both);
  }
  return added;
}

void TDataQuery::ParseHavingCondition() {
  // "*" is allowed for COUNT(*), the most common aggregate of a HAVING clause.
  HavingCondition = ParseClauseExpression("HAVING clause", TExpressionLevel::kFull,
                                          engine::kParseAggregates | engine::kParseAllColumns,
                                          "HAVING clause is empty");
}

void TDataQuery::ParseSelectItem(TResultField& item) {
  // Parameters and sub-selects are not among the options, so a select item is parsed without them.
  constexpr uint8_t kOptions =
      engine::kParseAggregates | engine::kParseAllColumns | engine::kParseExtendedPredicates;
  item.Expression =
      ParseClauseExpression("source column expression", TExpressionLevel::kFull, kOptions,
                            "Source column expression is empty", &item.SourceText);
  const engine::TExpToken& expression = *item.Expression;
  // Items fall into four cases: "t.a" takes over the column's names, "SUM(a)" sets the aggregate
  // kind and the argument's names, "SUM(a * b)" sets the kind and is also computed, and "a + 1" is
  // only computed.
  if (expression.Class == engine::kClassColumn) {
    item.TableName = expression.TableName;
    item.SetColumnName(expression.ColumnName);
    return;
  }
  if (engine::IsAggregate(expression)) {
    item.AggregateKind = AggregateKindOf(expression);
    if (item.AggregateKind == kAggregateAvg) HasAvg = true;
    const engine::TExpToken* argument = expression.GetArgument(0);
    // An aggregate without an argument is finished with its kind alone and does not count as
    // computed.
    if (argument == nullptr) return;
    if (engine::ContainsAggregate(argument)) {
      SignalSqlError("Aggregate functions cannot be nested");
    }
    if (argument->Class == engine::kClassColumn) {
      item.TableName = argument->TableName;
      item.ColumnName = argument->ColumnName;
      return;
    }
  } else if (engine::ContainsAggregate(&expression)) {
    // An aggregate must be the whole item: "SUM(a)" passes, "SUM(a) + 1" ends here.
    SignalSqlError("Aggregate functions cannot be used within expressions");
  }
  // Reached by expressions without an aggregate and by aggregates whose argument is more than a
  // plain column.
  item.Computed = true;
  HasComputedColumns = true;
}

void TDataQuery::ParseTargetColumn(TUpdateField& target) {
  target.Expression = ParseClauseExpression(kTableColumnContext, TExpressionLevel::kFull, 0,
                                            "Table column name is empty", &target.SourceText);
  // Must come before the names are copied, since a column written as a string has its name in
  // ColumnName only after this call.
  MakeColumnOfString(*target.Expression);
  target.ColumnName = target.Expression->ColumnName;
  target.TableName = target.Expression->TableName;
}

void TDataQuery::ParseValueExpression(TUpdateValue& value) {
  value.Expression =
      ParseClauseExpression("value expression", TExpressionLevel::kFull, engine::kParseParameters,
                            "Value expression is empty", &value.SourceText);
}

void TDataQuery::ParseSetColumn(TUpdateField& target) {
  // Reads a primary only. At the full level, "a = 5" in a SET clause would be taken as one
  // comparison, and the "=" would be gone before the value is read.
  target.Expression = ParseClauseExpression(kTableColumnContext, TExpressionLevel::kPrimary, 0,
                                            "Table column name is empty", &target.SourceText);
  MakeColumnOfString(*target.Expression);
  target.ColumnName = target.Expression->ColumnName;
  target.TableName = target.Expression->TableName;
}

void TDataQuery::ParseSetValue(TUpdateValue& value) { ParseValueExpression(value); }

void TDataQuery::ParseColumnDefinition(TCreateField& field, bool typeRequired) {
  // The data type belongs to the column's context, so this wrapper reads both itself.
  engine::TExpressionParser& parser = Parser();
  parser.ContextName = kTableColumnContext;
  parser.MarkPosition();
  engine::TExpTokenPtr column = parser.ParsePrimary(0);
  if (column == nullptr) SignalSqlError("Table column name is empty");
  MakeColumnOfString(*column);
  // A second call on the same field keeps the earlier column as the old one, so the field then
  // holds both. The old column loses its type and serves by its name.
  if (field.ColumnToken != nullptr) {
    field.OldColumnToken = std::move(field.ColumnToken);
    field.OldColumnToken->EngineType = 0;
    field.OldColumnToken->SubType = 0;
  }
  field.ColumnToken = std::move(column);
  // The last argument tells whether the type may be left out. If it is, EngineType stays zero and
  // the check of the type's arguments below is skipped.
  parser.ParseDataType(*field.ColumnToken, 0, !typeRequired);
  if (field.ColumnToken->EngineType != 0) {
    engine::CheckCastArguments(engine::VDB_SQLPARSE, parser.DatabaseName, TargetTable,
                               *field.ColumnToken, kTableColumnContext);
  }
  // Taken after the data type, so the source text covers the name and the type together.
  field.SourceText = parser.GetTextSinceMark();
  parser.ContextName = TQueryStatement::kStatementContext;
}

engine::TExpTokenPtr TDataQuery::ParseIndexColumn(TCreateIndex& index) {
  engine::TExpTokenPtr column =
      ParseClauseExpression("index column", TExpressionLevel::kPrimary, 0,
                            "Index column name is empty", &index.SourceText);
  // An indexed column takes no table qualifier: "a" passes and "t.a" is refused. A node that is
  // not a column is returned unchanged for the caller to judge.
  if (column->Class == engine::kClassColumn && !column->TableName.empty()) {
    SignalSqlError("Invalid use of table correlation name '" + column->TableName +
                   "' specified in indexed columns");
  }
  return column;
}

void TDataQuery::ParseNextAutoIncValue() {
  const engine::TExpTokenPtr value =
      ParseClauseExpression("next auto-increment number", TExpressionLevel::kUnary, 0,
                            "Next auto-increment number is empty");
  const engine::TExpToken* constant = value.get();
  bool negative = false;
  // A sign makes the constant the operand of a unary node, so the sign is noted and the operand is
  // looked at instead.
  if (constant->Class == engine::kClassUnary) {
    negative = constant->Code == engine::kOpNegate;
    constant = constant->Left.get();
  }
  // Zero is the result for everything the test below turns down: 5 is stored as 5, while -5, NULL
  // or a string leaves 0.
  LastAutoInc = 0;
  // Auto-increment values are never negative, and -1 would read as "not given".
  if (constant->Class == engine::kClassConstant && !constant->IsNull &&
      constant->EngineType == engine::kTypeInteger && !negative) {
    // Copies the raw bytes of the value, so LastAutoInc must have the width in which integer
    // constants are stored.
    std::memcpy(&LastAutoInc, constant->Value(), sizeof LastAutoInc);
  }
}

void TDataQuery::ParseStopWords() {
  const engine::TExpTokenPtr words = ParseClauseExpression(
      "stop words", TExpressionLevel::kConcatenation, 0, "Stop words are empty");
  std::string text;
  if (!TryConstantText(*words, text)) {
    SignalSqlError("Constant string expression expected in stop words");
  }
  // The pieces are joined before splitting: 'a an' + ' the' becomes "a an the" and gives three
  // words. Without the space before "the", the last two would run together.
  StopWords = engine::SplitAtSpaces(text);
  StopWordsGiven = true;
}

engine::TCharSet TDataQuery::ParseCharacterSet() {
  const engine::TExpTokenPtr characters = ParseClauseExpression(
      "character set", TExpressionLevel::kConcatenation, 0, "Character set is empty");
  std::string text;
  // The same rule as for stop words: string constants, alone or joined, and nothing that depends
  // on a column or parameter.
  if (!TryConstantText(*characters, text)) {
    SignalSqlError("Constant string expression expected in character set");
  }
  return engine::StringToCharSet(text);
}

engine::TExpTokenPtr TDataQuery::ParseIndexName() {
  // The tree is returned as parsed. Unlike the column wrappers, this one does not turn a string
  // constant into a column, so the caller may receive either form.
  return ParseClauseExpression("index name expression", TExpressionLevel::kPrimary, 0,
                               "Index name expression is empty");
}

}  // namespace tuvaro::sql
