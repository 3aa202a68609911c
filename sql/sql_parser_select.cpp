// The SELECT statement: select list, INTO, FROM with joins, WHERE, GROUP BY, HAVING, ORDER BY,
// TOP, WITH LOCKS, LANGUAGE, ENCRYPTED WITH, NOJOINOPTIMIZE and UNION, in that order only.

#include <cstdint>
#include <memory>
#include <string>

#include "engine/expressions/expression_parser.h"
#include "sql/data_query.h"
#include "sql/query_statement.h"

namespace tuvaro::sql {
namespace {

// Words that may follow a table in FROM and so cannot be its correlation name. Without UNION here,
// FROM T UNION SELECT ... would make UNION another name for T.
constexpr std::string_view kSelectReservedWords[] = {
    "LEFT", "RIGHT", "INNER", "JOIN",      "WHERE",    "ORDER",          "GROUP", "HAVING",
    "TOP",  "RANGE", "WITH",  "ENCRYPTED", "LANGUAGE", "NOJOINOPTIMIZE", "UNION"};

// In the source query of INSERT ... SELECT the INSERT's own options may follow the last table.
constexpr std::string_view kInsertSourceReservedWords[] = {
    "LEFT",     "RIGHT",          "INNER", "JOIN",      "WHERE", "ORDER",
    "GROUP",    "HAVING",         "TOP",   "RANGE",     "WITH",  "ENCRYPTED",
    "LANGUAGE", "NOJOINOPTIMIZE", "UNION", "NOAUTOINC", "COMMIT"};

constexpr std::string_view kAsSymbolMissing =
    "Symbol or string expected after AS keyword, instead found '";

}  // namespace

// Reads the clauses in one pass, in a fixed order. The same method serves the main query,
// subqueries, the source of an INSERT and the parts of a UNION. The flags UnionPart, Parenthesised
// and SubQuery decide how far it reads.
void TDataQuery::ParseSelect() {
  engine::TExpressionParser& parser = Parser();
  NextToken();  // SELECT
  if (parser.TokenIs("ALL")) NextToken();
  if (parser.TokenIs("DISTINCT")) {
    Distinct = true;
    NextToken();
  }
  ParseSelectList();
  // True only for a lone star; SELECT *, A has two result columns and does not count.
  SelectStar = ResultColumns.size() == 1 && ResultColumns.front()->ColumnName == "*";
  if (parser.TokenIs("INTO")) ParseInto();
  ExpectKeyword("FROM", "FROM keyword expected, instead found '");
  // The two arrays differ in length and so in type; the spans give the conditional one common
  // type.
  const std::span<const std::string_view> reservedWords =
      InSourceQueryOfInsert() ? std::span<const std::string_view>(kInsertSourceReservedWords)
                              : std::span<const std::string_view>(kSelectReservedWords);
  for (;;) {
    ParseSourceItem(reservedWords);
    if (!parser.TokenKindIs(',')) break;
    SeveralTables = true;
    NextToken();
  }
  RequireClosedJoinParentheses();
  ParseWhere();
  ParseGroupBy();
  if (parser.TokenIs("HAVING")) {
    NextToken();
    Having = HavingGiven = true;
    ParseHavingCondition();
  }
  // A part of a UNION leaves ORDER unread. In SELECT A FROM T UNION SELECT A FROM U ORDER BY A TOP
  // 5, the second query stops at ORDER, and the first one then reads both clauses for the whole.
  if (!UnionPart) ParseOrderBy();
  ParseTop();
  ParseWithLocks();
  ParseLanguage();
  ParseEncryption();
  ParseNoJoinOptimize();
  if (Parenthesised) {
    ExpectCharacter(')', "Right parentheses expected after SELECT statement, instead found '");
  }
  // The first query of a UNION parses the further parts, and the ORDER BY and TOP of the whole.
  if (UnionPart) return;
  ParseUnion();
  // ParseUnion sets this flag on the query it is called on, so the test has to come after it.
  if (FollowedByUnion) {
    ParseOrderBy();
    ParseTop();
  }
  // A subquery leaves the token after it to the query or statement around it.
  if (!SubQuery) ParseEndOfStatement();
}

// Reads items until no comma follows. A name may come after AS or directly after the expression,
// as in A + 1 Total. INTO and FROM are excluded from the second form because they begin the next
// clause.
void TDataQuery::ParseSelectList() {
  engine::TExpressionParser& parser = Parser();
  for (;;) {
    TResultField& item = *ResultColumns.emplace_back(std::make_unique<TResultField>(*this));
    ParseSelectItem(item);
    bool named = false;
    if (parser.TokenIs("AS")) {
      NextToken();
      RequireSymbol(kAsSymbolMissing);
      named = true;
    } else if (parser.IsSymbolToken() && !parser.TokenIs("INTO") && !parser.TokenIs("FROM")) {
      named = true;
    }
    if (named) {
      item.ResultName = ReadTokenText();
      item.NameGenerated = false;
      // Only the last part of a dotted name is kept, so AS T.B gives the result name B.
      if (parser.TokenKindIs('.')) {
        NextToken();
        RequireSymbol("Symbol or string expected after table correlation name, instead found '");
        item.ResultName = ReadTokenText();
      }
    }
    if (!parser.TokenKindIs(',')) return;
    NextToken();
  }
}

// Accepts MEMORY with an optional name, a plain name, or two words joined by a backslash, which
// are stored together in TargetTable.
void TDataQuery::ParseInto() {
  if (this != &statement_.MasterQuery()) {
    SignalSqlError("The INTO clause can only be used with the master query");
  }
  engine::TExpressionParser& parser = Parser();
  NextToken();
  LiveRequested = false;
  if (parser.TokenIs("MEMORY")) {
    NextToken();
    TargetInMemory = true;
    // FROM must not be taken for the name: INTO MEMORY FROM T leaves TargetTable as it was.
    if (parser.IsSymbolToken() && !parser.TokenIs("FROM")) TargetTable = ReadTokenText();
    return;
  }
  constexpr std::string_view kMissing =
      "Result table name expected in INTO clause, instead found '";
  RequireSymbol(kMissing);
  TargetTable = ReadTokenText();
  if (!parser.TokenKindIs('\\')) return;
  NextToken();
  RequireSymbol(kMissing);
  TargetTable += '\\';
  TargetTable += ReadTokenText();
}

// Serves GROUP BY and ORDER BY, which pass their own message. T.B fills both names, B fills only
// ColumnName, and 2 fills only ColumnNumber.
void TDataQuery::ParseColumnItem(TGroupByField& item, std::string_view insteadFoundPrefix) {
  engine::TExpressionParser& parser = Parser();
  if (parser.IsSymbolToken()) {
    std::string name = ReadTokenText();
    if (parser.TokenKindIs('.')) {
      NextToken();
      item.TableName = std::move(name);
      item.ColumnName = ReadTokenText();
    } else {
      item.ColumnName = std::move(name);
    }
  } else if (parser.TokenKindIs(engine::kTokenInteger)) {
    item.ColumnNumber = static_cast<uint16_t>(ReadInteger(insteadFoundPrefix, UINT16_MAX));
  } else {
    SignalInsteadFound(insteadFoundPrefix);
  }
}

void TDataQuery::ParseGroupBy() {
  if (!Parser().TokenIs("GROUP")) return;
  NextToken();
  ExpectKeyword("BY", "BY keyword expected after GROUP keyword, instead found '");
  GroupBy = true;
  for (;;) {
    TGroupByField& item = *GroupByItems.emplace_back(std::make_unique<TGroupByField>(*this));
    ParseColumnItem(item,
                    "Column name or column number expected in GROUP BY clause, instead found '");
    if (!Parser().TokenKindIs(',')) return;
    NextToken();
  }
}

void TDataQuery::ParseOrderBy() {
  engine::TExpressionParser& parser = Parser();
  if (!parser.TokenIs("ORDER")) return;
  NextToken();
  ExpectKeyword("BY", "BY keyword expected after ORDER keyword, instead found '");
  OrderBy = true;
  for (;;) {
    TOrderByField& item = *OrderByItems.emplace_back(std::make_unique<TOrderByField>(*this));
    ParseColumnItem(item,
                    "Column name or column number expected in ORDER BY clause, instead found '");
    // The direction belongs to the item just read: in ORDER BY A DESC, B only A is descending.
    if (parser.TokenIs("ASC") || parser.TokenIs("ASCENDING")) {
      NextToken();
    } else if (parser.TokenIs("DESC") || parser.TokenIs("DESCENDING")) {
      item.Descending = true;
      NextToken();
    }
    if (!parser.TokenKindIs(',')) break;
    NextToken();
  }
  // Read once after the last item, so it applies to the whole list. In ORDER BY A NOCASE, B the
  // comma is left unread.
  if (parser.TokenIs("NOCASE")) {
    NoCase = true;
    NextToken();
  }
}

void TDataQuery::ParseTop() {
  if (!Parser().TokenIs("TOP")) return;
  NextToken();
  Top = ReadInteger("Integer value expected after TOP keyword, instead found '", INT32_MAX);
}

void TDataQuery::ParseWithLocks() {
  if (!Parser().TokenIs("WITH")) return;
  NextToken();
  ExpectKeyword("LOCKS", "LOCKS keyword expected after WITH keyword, instead found '");
  WithLocks = true;
}

// Links the parts into a chain through NextUnionPart, in the order written. Only the first query
// of the chain runs this loop, because a part returns from ParseSelect before reaching it.
void TDataQuery::ParseUnion() {
  // Each part is parsed here in turn rather than by the part before it, so that a long chain of
  // UNIONs does not nest.
  TDataQuery* previous = this;
  while (Parser().TokenIs("UNION")) {
    // Only the first query can have OrderBy set here, as parts do not read that clause. This
    // refuses SELECT A FROM T ORDER BY A UNION ....
    if (previous->OrderBy) {
      SignalSqlError("You cannot use an ORDER BY clause within a UNIONed query");
    }
    previous->FollowedByUnion = true;
    previous->LiveRequested = true;
    NextToken();
    // ALL is recorded on the query before the word UNION, so each query says how it is joined to
    // its next part. In Q1 UNION ALL Q2 UNION Q3 the flag is true on Q1 and false on Q2.
    previous->UnionAll = Parser().TokenIs("ALL");
    if (previous->UnionAll) NextToken();
    // The statement owns each part; the chain holds plain pointers.
    TDataQuery& part = statement_.AddQuery(std::make_unique<TDataQuery>(statement_));
    part.LiveRequested = true;
    previous->NextUnionPart = &part;
    // The link is set before this call. The part stops after its own clauses, so a further UNION
    // is the current token when the loop tests again.
    part.Parse(false, true, previous);
    previous = &part;
  }
}

}  // namespace tuvaro::sql
