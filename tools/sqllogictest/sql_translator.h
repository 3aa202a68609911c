#pragma once

// Translates the SQL of the public test corpus (SQLite's dialect) into this system's dialect, or
// names why a statement cannot be compared: a construct the dialect lacks, or a rule that differs
// (NULL comparisons, integer division, the empty string). Every translation is checked with the
// statement parser; a text it refuses is skipped as "does not parse" with the parser's message.
// One translator follows one script: it learns the tables and indexes the script creates, so
// that DROP INDEX can name the index's table and NULL rules apply only where NULLs may be stored.

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace tuvaro::sqllogictest {

enum class TSkipReason : uint8_t {
  None,
  UnreadableSql,
  UnsupportedStatement,
  ColumnType,
  ColumnConstraint,
  LongName,
  IndexUnknown,
  MultiRowValues,
  SelectWithoutFrom,
  CaseExpression,
  ScalarSubSelect,
  SubSelectInFrom,
  Exists,
  IntersectExcept,
  JoinKind,
  LimitOffset,
  LimitInSubSelect,
  OrderByExpression,
  OrderByOutsideSelectList,
  OrderOfUnknownColumns,
  GroupByExpression,
  GroupByOutsideSelectList,
  NameOfTwoColumns,
  AggregateDistinct,
  AggregateInExpression,
  UnknownFunction,
  UnknownOperator,
  Modulo,
  IntegerDivision,
  CastToInteger,
  NullComparison,
  EmptyString,
  LongString,
  DoesNotParse,
};

// The reason's fixed text, as the runner reports it.
std::string_view SkipReasonText(TSkipReason reason);

struct TTranslation {
  TSkipReason Skip = TSkipReason::None;
  std::string Sql;           // the translation, when Skip is None
  std::string ParseMessage;  // the parser's message, for DoesNotParse
  // The tables of the script that the statement names, upper-cased.
  std::set<std::string> Tables;
  // Creates, drops or changes rows of Tables: when it does not run here, those tables differ.
  bool ChangesTables = false;
  // The result columns (0-based) the query's own ORDER BY sorts by, in its order; empty when it
  // has none or they are not known.
  std::vector<size_t> OrderColumns;
};

class TParseCheck;

class TSqlTranslator {
 public:
  TSqlTranslator();
  ~TSqlTranslator();
  TSqlTranslator(const TSqlTranslator&) = delete;
  TSqlTranslator& operator=(const TSqlTranslator&) = delete;

  // The translation of one statement of the script, learning the tables and indexes it creates
  // or drops.
  TTranslation Translate(std::string_view sql);

  struct TColumn {
    std::string Name;  // upper-cased
    bool Float = false;
  };
  struct TTable {
    std::vector<TColumn> Columns;
    bool MayHoldNull = false;  // a NULL was stored, or a row with columns left out
  };

 private:
  friend class TStatementTranslator;

  std::map<std::string, TTable> tables_;        // by upper-cased name
  std::map<std::string, std::string> indexes_;  // upper-cased index name -> table as written
  std::unique_ptr<TParseCheck> parseCheck_;
};

}  // namespace tuvaro::sqllogictest
