#include "tools/sqllogictest/sql_translator.h"

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <utility>

#include "engine/base/engine_error.h"
#include "engine/tables/data_directory.h"
#include "engine/tables/data_session.h"
#include "platform/ascii_case.h"
#include "sql/query_statement.h"
#include "tools/sqllogictest/sql_tokens.h"

namespace tuvaro::sqllogictest {

// Parses a translation with the statement parser, on a directory that no file is ever read from.
class TParseCheck {
 public:
  TParseCheck() : directory_(session_) { directory_.SetDirectory("/parse-check/"); }

  // The parser's message, or nullopt when `sql` is exactly one statement that parses.
  std::optional<std::string> Check(std::string_view sql) {
    try {
      sql::TQueryStatement statement(directory_);
      statement.ParseFirstStatement(sql);
      if (statement.HasNextStatement()) return std::string("more than one statement");
    } catch (const engine::EVDBEngineError& error) {
      return error.ErrorMessage();
    }
    return std::nullopt;
  }

 private:
  engine::TDataSession session_{false};
  engine::TDataDirectory directory_;
};

namespace {

constexpr size_t kMaxNameLength = 30;
constexpr size_t kMaxStringLength = 250;

bool OneOf(std::string_view upperWord, std::initializer_list<std::string_view> words) {
  return std::find(words.begin(), words.end(), upperWord) != words.end();
}

// Words that the dialect reads as keywords, functions or constants somewhere: a name spelled so
// is written in brackets, where it is always a name.
bool IsDialectWord(std::string_view upper) {
  static constexpr std::string_view kWords[] = {
      "ABS",
      "ADD",
      "ALL",
      "ALTER",
      "AND",
      "AS",
      "ASC",
      "ASCENDING",
      "AT",
      "AUTOINC",
      "AVG",
      "BETWEEN",
      "BIT",
      "BLOB",
      "BLOCK",
      "BOOL",
      "BOOLEAN",
      "BY",
      "CAST",
      "CHAR",
      "CHARACTER",
      "CHARCASE",
      "CHARS",
      "COALESCE",
      "COLUMN",
      "COMMIT",
      "COMPRESS",
      "CONSTRAINT",
      "COUNT",
      "CREATE",
      "CURRENT_DATE",
      "CURRENT_TIME",
      "CURRENT_TIMESTAMP",
      "DATE",
      "DECIMAL",
      "DEFAULT",
      "DELETE",
      "DESC",
      "DESCENDING",
      "DESCRIPTION",
      "DISTINCT",
      "DROP",
      "DUPBYTE",
      "ENCRYPTED",
      "EXISTS",
      "EXTRACT",
      "FALSE",
      "FLOAT",
      "FLUSH",
      "FROM",
      "FULL",
      "GRAPHIC",
      "GROUP",
      "HAVING",
      "IDENT_CURRENT",
      "IF",
      "IFNULL",
      "IN",
      "INCLUDE",
      "INDEX",
      "INNER",
      "INSERT",
      "INT",
      "INTEGER",
      "INTERVAL",
      "INTO",
      "IS",
      "JOIN",
      "KEY",
      "LANGUAGE",
      "LARGEINT",
      "LAST",
      "LASTAUTOINC",
      "LEFT",
      "LENGTH",
      "LIKE",
      "LOCKS",
      "LONGVARBINARY",
      "LONGVARCHAR",
      "LOWER",
      "MAJOR",
      "MAX",
      "MAXIMUM",
      "MEMO",
      "MEMORY",
      "MIN",
      "MINIMUM",
      "MINOR",
      "MONEY",
      "NOAUTOINC",
      "NOBACKUP",
      "NOCASE",
      "NOCHANGE",
      "NOJOINOPTIMIZE",
      "NONE",
      "NOT",
      "NULL",
      "NUMERIC",
      "OCCURS",
      "ON",
      "OR",
      "ORDER",
      "OUTER",
      "POS",
      "PRIMARY",
      "RANGE",
      "REDEFINE",
      "REPLACE",
      "RIGHT",
      "ROLLBACK",
      "ROUND",
      "RUNSUM",
      "SELECT",
      "SET",
      "SIZE",
      "SMALLINT",
      "SORT",
      "SPACE",
      "START",
      "STOP",
      "SUBSTRING",
      "SUM",
      "TABLE",
      "TEXT",
      "TEXTOCCURS",
      "TEXTSEARCH",
      "TIME",
      "TIMESTAMP",
      "TOP",
      "TRAILBYTE",
      "TRANSACTION",
      "TRIM",
      "TRUE",
      "UNION",
      "UNIQUE",
      "UPDATE",
      "UPPER",
      "USER",
      "VALUES",
      "VARBINARY",
      "VARBYTES",
      "VARCHAR",
      "VERSION",
      "WHERE",
      "WITH",
      "WORD",
      "WORDS",
  };
  return std::find(std::begin(kWords), std::end(kWords), upper) != std::end(kWords);
}

// SQLite keywords that a statement may use and that pass into the translation as they stand.
bool IsPassingKeyword(std::string_view upper) {
  return OneOf(upper,
               {"SELECT",  "DISTINCT", "ALL", "FROM",   "WHERE", "AND",  "OR",    "NOT",    "IN",
                "BETWEEN", "LIKE",     "AS",  "ON",     "JOIN",  "LEFT", "RIGHT", "INNER",  "OUTER",
                "UNION",   "GROUP",    "BY",  "HAVING", "ORDER", "ASC",  "DESC",  "INSERT", "INTO",
                "VALUES",  "UPDATE",   "SET", "DELETE", "IS",    "NULL"});
}

bool IsAggregate(std::string_view upper) {
  return OneOf(upper, {"COUNT", "SUM", "AVG", "MIN", "MAX"});
}

// The dialect's name of a function SQLite knows, or "" when the dialect has none.
std::string_view DialectFunction(std::string_view upper) {
  if (IsAggregate(upper)) return upper;
  if (OneOf(upper, {"ABS", "COALESCE", "UPPER", "LOWER", "LENGTH", "CAST"})) return upper;
  // Two-argument IFNULL is the first non-NULL of both.
  if (upper == "IFNULL") return "COALESCE";
  if (upper == "IIF") return "IF";
  return "";
}

std::string QuoteString(std::string_view text) {
  std::string quoted = "'";
  for (const char c : text) {
    quoted += c;
    if (c == '\'') quoted += '\'';
  }
  return quoted + "'";
}

// Thrown inside one translation to end it with a skip reason.
struct TSkip {
  TSkipReason Reason;
};

[[noreturn]] void SkipWith(TSkipReason reason) { throw TSkip{reason}; }

using TTokens = std::vector<TSqlToken>;

TSqlToken Word(std::string text) { return {TSqlTokenKind::Word, std::move(text)}; }
TSqlToken Symbol(std::string text) { return {TSqlTokenKind::Symbol, std::move(text)}; }

// The parts of a CASE body (the tokens between CASE and its END), split at the WHEN, THEN and
// ELSE that belong to it and not to a nested CASE or parenthesis; each part starts with its
// keyword, the first (the base of CASE x WHEN ...) with none.
std::vector<TTokens> SplitCaseBody(const TTokens& body) {
  std::vector<TTokens> parts(1);
  int nesting = 0;
  for (const TSqlToken& token : body) {
    if (IsWord(token, "CASE") || IsSymbol(token, "(")) ++nesting;
    if (IsWord(token, "END") || IsSymbol(token, ")")) --nesting;
    if (nesting == 0 && (IsWord(token, "WHEN") || IsWord(token, "THEN") || IsWord(token, "ELSE"))) {
      parts.emplace_back();
    }
    parts.back().push_back(token);
  }
  return parts;
}

void AppendParenthesised(TTokens& out, const TTokens& part, size_t from) {
  out.push_back(Symbol("("));
  out.insert(out.end(), part.begin() + static_cast<std::ptrdiff_t>(from), part.end());
  out.push_back(Symbol(")"));
}

// "(part) IS NOT NULL AND ".
void AppendIsNotNull(TTokens& out, const TTokens& part, size_t from) {
  AppendParenthesised(out, part, from);
  for (const char* word : {"IS", "NOT", "NULL", "AND"}) out.push_back(Word(word));
}

void AppendFrom(TTokens& out, const TTokens& part, size_t from) {
  out.insert(out.end(), part.begin() + static_cast<std::ptrdiff_t>(from), part.end());
}

TTokens RewriteCases(const TTokens& tokens);

// CASE [x] WHEN c1 THEN r1 ... ELSE e END becomes IIF(c1, r1, IIF(..., e)), with x = c when a
// base is given, taken only when neither is NULL. Without ELSE, CASE gives NULL, which
// the dialect compares otherwise, so it is not translated.
TTokens RewriteCase(const TTokens& body) {
  const std::vector<TTokens> parts = SplitCaseBody(RewriteCases(body));
  const TTokens& base = parts.front();
  if (parts.size() < 4 || (parts.size() - 2) % 2 != 0 || !IsWord(parts.back().front(), "ELSE")) {
    SkipWith(TSkipReason::CaseExpression);
  }
  TTokens out;
  size_t branches = 0;
  for (size_t i = 1; i + 1 < parts.size(); i += 2) {
    const TTokens& when = parts[i];
    const TTokens& then = parts[i + 1];
    if (!IsWord(when.front(), "WHEN") || !IsWord(then.front(), "THEN") || when.size() < 2 ||
        then.size() < 2) {
      SkipWith(TSkipReason::CaseExpression);
    }
    out.push_back(Word("IIF"));
    out.push_back(Symbol("("));
    if (!base.empty()) {
      // SQLite's x = y is unknown when either is NULL, and the branch is not taken; the
      // dialect's NULL equals NULL.
      AppendIsNotNull(out, base, 0);
      AppendIsNotNull(out, when, 1);
      AppendParenthesised(out, base, 0);
      out.push_back(Symbol("="));
      AppendParenthesised(out, when, 1);
    } else {
      AppendFrom(out, when, 1);
    }
    out.push_back(Symbol(","));
    AppendFrom(out, then, 1);
    out.push_back(Symbol(","));
    ++branches;
  }
  if (parts.back().size() < 2) SkipWith(TSkipReason::CaseExpression);
  AppendFrom(out, parts.back(), 1);
  out.insert(out.end(), branches, Symbol(")"));
  return out;
}

// Every CASE expression of `tokens` rewritten, inner ones first.
TTokens RewriteCases(const TTokens& tokens) {
  TTokens out;
  for (size_t at = 0; at < tokens.size(); ++at) {
    if (!IsWord(tokens[at], "CASE")) {
      out.push_back(tokens[at]);
      continue;
    }
    int nesting = 1;
    size_t end = at + 1;
    for (; end < tokens.size(); ++end) {
      if (IsWord(tokens[end], "CASE")) ++nesting;
      if (IsWord(tokens[end], "END") && --nesting == 0) break;
    }
    if (end == tokens.size()) SkipWith(TSkipReason::CaseExpression);
    const TTokens body(tokens.begin() + static_cast<std::ptrdiff_t>(at) + 1,
                       tokens.begin() + static_cast<std::ptrdiff_t>(end));
    const TTokens rewritten = RewriteCase(body);
    out.insert(out.end(), rewritten.begin(), rewritten.end());
    at = end;
  }
  return out;
}

}  // namespace

// The pieces of the translation; Render joins them with single blanks, without blanks inside
// parentheses, before commas and around the dot of a qualified name.
class TOutput {
 public:
  void Add(std::string text, bool glueLeft = false) {
    pieces_.push_back({std::move(text), glueLeft});
  }
  std::string Render() const {
    std::string sql;
    for (size_t i = 0; i < pieces_.size(); ++i) {
      const bool glue =
          i == 0 || pieces_[i].GlueLeft || pieces_[i - 1].Text == "(" || pieces_[i - 1].Text == ".";
      if (!glue) sql += ' ';
      sql += pieces_[i].Text;
    }
    return sql;
  }
  const std::string& Last() const { return pieces_.back().Text; }
  bool Empty() const { return pieces_.empty(); }

 private:
  struct TPiece {
    std::string Text;
    bool GlueLeft;
  };
  std::vector<TPiece> pieces_;
};

// One statement's translation. Words are consumed through a cursor over the tokens; the clause
// translators write the pieces of the dialect's text.
class TStatementTranslator {
 public:
  TStatementTranslator(TSqlTranslator& owner, std::vector<TSqlToken> tokens)
      : owner_(owner), tokens_(std::move(tokens)) {
    while (!tokens_.empty() && IsSymbol(tokens_.back(), ";")) tokens_.pop_back();
    NoteTables();
  }

  TTranslation Run() {
    try {
      tokens_ = RewriteCases(tokens_);
      Dispatch();
    } catch (const TSkip& skip) {
      result_.Skip = skip.Reason;
      return std::move(result_);
    }
    result_.Sql = output_.Render();
    return std::move(result_);
  }

 private:
  // Cursor ---------------------------------------------------------------------------------------

  bool AtEnd(size_t offset = 0) const { return position_ + offset >= tokens_.size(); }
  const TSqlToken& Peek(size_t offset = 0) const {
    static const TSqlToken kEnd{TSqlTokenKind::Symbol, ""};
    return AtEnd(offset) ? kEnd : tokens_[position_ + offset];
  }
  bool PeekWord(std::string_view upper, size_t offset = 0) const {
    return IsWord(Peek(offset), upper);
  }
  bool PeekSymbol(std::string_view symbol, size_t offset = 0) const {
    return IsSymbol(Peek(offset), symbol);
  }
  const TSqlToken& Take() {
    const TSqlToken& token = Peek();
    ++position_;
    return token;
  }
  // Consumes `upper` when it comes next.
  bool Accept(std::string_view upper) {
    if (!PeekWord(upper)) return false;
    ++position_;
    return true;
  }
  void Expect(std::string_view upper) {
    if (!Accept(upper)) SkipWith(TSkipReason::UnsupportedStatement);
  }
  void ExpectSymbol(std::string_view symbol) {
    if (!PeekSymbol(symbol)) SkipWith(TSkipReason::UnsupportedStatement);
    ++position_;
  }
  bool IsName(const TSqlToken& token) const {
    return token.Kind == TSqlTokenKind::Identifier || token.Kind == TSqlTokenKind::Word;
  }
  std::string TakeName() {
    if (!IsName(Peek())) SkipWith(TSkipReason::UnsupportedStatement);
    return Take().Text;
  }

  // A name as the dialect reads it: in brackets when the dialect would take it for a word of its
  // own or when it was quoted.
  static std::string DialectName(std::string_view name, bool quoted) {
    if (quoted || IsDialectWord(platform::AsciiUpperCase(name)))
      return "[" + std::string(name) + "]";
    return std::string(name);
  }
  static std::string DialectName(const TSqlToken& token) {
    return DialectName(token.Text, token.Kind == TSqlTokenKind::Identifier);
  }
  static void CheckNameLength(std::string_view name) {
    if (name.size() > kMaxNameLength) SkipWith(TSkipReason::LongName);
  }

  // Dispatch -------------------------------------------------------------------------------------

  void Dispatch() {
    if (tokens_.empty()) SkipWith(TSkipReason::UnsupportedStatement);
    const std::string first = platform::AsciiUpperCase(Peek().Text);
    if (Peek().Kind != TSqlTokenKind::Word) SkipWith(TSkipReason::UnsupportedStatement);
    if (first == "CREATE" && PeekWord("TABLE", 1)) return TranslateCreateTable();
    if (first == "CREATE" &&
        (PeekWord("INDEX", 1) || (PeekWord("UNIQUE", 1) && PeekWord("INDEX", 2)))) {
      return TranslateCreateIndex();
    }
    if (first == "CREATE" && (PeekWord("VIEW", 1) || PeekWord("VIEW", 2))) return SkipView();
    if (first == "DROP" && PeekWord("TABLE", 1)) return TranslateDropTable();
    if (first == "DROP" && PeekWord("INDEX", 1)) return TranslateDropIndex();
    if (first == "BEGIN" || first == "COMMIT" || first == "END" || first == "ROLLBACK") {
      return TranslateTransaction(first);
    }
    if (first == "INSERT" && !PeekWord("OR", 1)) {
      result_.ChangesTables = true;
      return TranslateInsert();
    }
    if (first == "UPDATE" || first == "DELETE") {
      result_.ChangesTables = true;
      return TranslateRest(first == "UPDATE");
    }
    if (first == "SELECT") return TranslateRest(false);
    SkipWith(TSkipReason::UnsupportedStatement);
  }

  // Every known table named anywhere in the statement.
  void NoteTables() {
    for (const TSqlToken& token : tokens_) {
      if (!IsName(token)) continue;
      const std::string upper = platform::AsciiUpperCase(token.Text);
      if (owner_.tables_.count(upper) != 0) result_.Tables.insert(upper);
    }
  }

  // CREATE [TEMP] VIEW [IF NOT EXISTS] v: the dialect has no views. The view is known as a
  // table that this skipped statement should have made, so that the statements reading it are
  // not run either.
  [[noreturn]] void SkipView() {
    position_ += PeekWord("VIEW", 1) ? 2 : 3;
    if (Accept("IF")) {
      Accept("NOT");
      Accept("EXISTS");
    }
    if (IsName(Peek())) {
      const std::string name = platform::AsciiUpperCase(TakeName());
      owner_.tables_[name] = TSqlTranslator::TTable();
      result_.Tables.insert(name);
      result_.ChangesTables = true;
    }
    SkipWith(TSkipReason::UnsupportedStatement);
  }

  // CREATE TABLE ---------------------------------------------------------------------------------

  struct TColumnDefinition {
    std::string Text;
    std::string Name;
    bool Float = false;
  };

  void TranslateCreateTable() {
    result_.ChangesTables = true;
    position_ += 2;
    output_.Add("CREATE");
    output_.Add("TABLE");
    if (Accept("IF")) {
      Expect("NOT");
      Expect("EXISTS");
      output_.Add("IF NOT EXISTS");
    }
    const TSqlToken& nameToken = Peek();
    const std::string name = TakeName();
    // The table is known even when its creation is skipped, so that the statements using it
    // are known to depend on it.
    result_.Tables.insert(platform::AsciiUpperCase(name));
    TSqlTranslator::TTable table;
    owner_.tables_[platform::AsciiUpperCase(name)] = table;
    output_.Add(DialectName(nameToken));
    ExpectSymbol("(");
    std::vector<std::string> definitions;
    std::vector<std::string> primaryKey;
    while (true) {
      if (PeekWord("PRIMARY")) {
        primaryKey = ReadTablePrimaryKey();
      } else if (PeekWord("UNIQUE") || PeekWord("CHECK") || PeekWord("FOREIGN") ||
                 PeekWord("CONSTRAINT")) {
        SkipWith(TSkipReason::ColumnConstraint);
      } else {
        const TColumnDefinition column = ReadColumnDefinition(primaryKey);
        table.Columns.push_back({platform::AsciiUpperCase(column.Name), column.Float});
        definitions.push_back(column.Text);
      }
      if (PeekSymbol(",")) {
        ++position_;
        continue;
      }
      ExpectSymbol(")");
      break;
    }
    if (!AtEnd()) SkipWith(TSkipReason::UnsupportedStatement);
    if (!primaryKey.empty()) {
      std::string key = "PRIMARY KEY (";
      for (size_t i = 0; i < primaryKey.size(); ++i) key += (i ? ", " : "") + primaryKey[i];
      definitions.push_back(key + ")");
    }
    std::string list = "(";
    for (size_t i = 0; i < definitions.size(); ++i) list += (i ? ", " : "") + definitions[i];
    output_.Add(list + ")");
    owner_.tables_[platform::AsciiUpperCase(name)] = std::move(table);
  }

  std::vector<std::string> ReadTablePrimaryKey() {
    position_ += 1;
    Expect("KEY");
    ExpectSymbol("(");
    std::vector<std::string> columns;
    do {
      const TSqlToken& column = Peek();
      TakeName();
      columns.push_back(DialectName(column));
      Accept("ASC") || Accept("DESC");
    } while (PeekSymbol(",") && (++position_, true));
    ExpectSymbol(")");
    return columns;
  }

  TColumnDefinition ReadColumnDefinition(std::vector<std::string>& primaryKey) {
    TColumnDefinition column;
    const TSqlToken& nameToken = Peek();
    column.Name = TakeName();
    CheckNameLength(column.Name);
    column.Text = DialectName(nameToken) + " " + ReadColumnType(column.Float);
    while (!AtEnd() && !PeekSymbol(",") && !PeekSymbol(")")) {
      if (Accept("PRIMARY")) {
        Expect("KEY");
        Accept("ASC") || Accept("DESC");
        Accept("AUTOINCREMENT");
        primaryKey.push_back(DialectName(nameToken));
      } else if (Accept("NOT")) {
        Expect("NULL");
        column.Text += " NOT NULL";
      } else if (Accept("NULL")) {
      } else if (Accept("DEFAULT")) {
        column.Text += " DEFAULT " + ReadDefaultValue();
      } else {
        SkipWith(TSkipReason::ColumnConstraint);
      }
    }
    return column;
  }

  // The dialect's type for SQLite's declared type.
  std::string ReadColumnType(bool& isFloat) {
    std::string type;
    while (Peek().Kind == TSqlTokenKind::Word && !PeekWord("PRIMARY") && !PeekWord("NOT") &&
           !PeekWord("NULL") && !PeekWord("DEFAULT") && !PeekWord("UNIQUE") && !PeekWord("CHECK") &&
           !PeekWord("REFERENCES") && !PeekWord("COLLATE")) {
      type += (type.empty() ? "" : " ") + platform::AsciiUpperCase(Take().Text);
    }
    std::vector<std::string> arguments;
    if (PeekSymbol("(")) {
      ++position_;
      while (Peek().Kind == TSqlTokenKind::Number) {
        arguments.push_back(Take().Text);
        if (!PeekSymbol(",")) break;
        ++position_;
      }
      ExpectSymbol(")");
    }
    if (OneOf(type, {"INTEGER", "INT", "BIGINT"}) && arguments.empty()) return "INTEGER";
    if (type == "SMALLINT" && arguments.empty()) return "SMALLINT";
    if (OneOf(type, {"FLOAT", "REAL", "DOUBLE", "DOUBLE PRECISION"})) {
      isFloat = true;
      return "FLOAT";
    }
    if (type == "TEXT" && arguments.empty())
      return "VARCHAR(" + std::to_string(kMaxStringLength) + ")";
    if (OneOf(type, {"VARCHAR", "CHAR", "CHARACTER", "CHARACTER VARYING"}) &&
        arguments.size() == 1) {
      const int length = std::atoi(arguments.front().c_str());
      if (length >= 1 && length <= static_cast<int>(kMaxStringLength)) {
        return "VARCHAR(" + arguments.front() + ")";
      }
    }
    SkipWith(TSkipReason::ColumnType);
  }

  // DEFAULT takes one token in the dialect: a number or a string.
  std::string ReadDefaultValue() {
    const TSqlToken& value = Take();
    if (value.Kind == TSqlTokenKind::Number) return value.Text;
    if (value.Kind == TSqlTokenKind::String && !value.Text.empty()) return QuoteString(value.Text);
    SkipWith(TSkipReason::ColumnConstraint);
  }

  // CREATE INDEX, DROP INDEX, DROP TABLE ---------------------------------------------------------

  void TranslateCreateIndex() {
    position_ += 1;
    output_.Add("CREATE");
    if (Accept("UNIQUE")) {
      output_.Add("UNIQUE");
      // Without its unique index a table accepts rows that SQLite refuses.
      result_.ChangesTables = true;
    }
    Expect("INDEX");
    output_.Add("INDEX");
    if (Accept("IF")) {
      Expect("NOT");
      Expect("EXISTS");
      output_.Add("IF NOT EXISTS");
    }
    const TSqlToken& indexToken = Peek();
    const std::string index = TakeName();
    CheckNameLength(index);
    output_.Add(DialectName(indexToken));
    Expect("ON");
    output_.Add("ON");
    const TSqlToken& tableToken = Peek();
    const std::string table = TakeName();
    output_.Add(DialectName(tableToken));
    ExpectSymbol("(");
    std::string columns = "(";
    do {
      // The order of an index's columns changes no result: the dialect orders whole indexes.
      const TSqlToken& column = Peek();
      if (!IsName(column)) SkipWith(TSkipReason::UnsupportedStatement);
      ++position_;
      if (PeekWord("COLLATE")) SkipWith(TSkipReason::ColumnConstraint);
      Accept("ASC") || Accept("DESC");
      columns += (columns.size() > 1 ? ", " : "") + DialectName(column);
    } while (PeekSymbol(",") && (++position_, true));
    ExpectSymbol(")");
    if (!AtEnd()) SkipWith(TSkipReason::UnsupportedStatement);
    output_.Add(columns + ")");
    owner_.indexes_[platform::AsciiUpperCase(index)] = table;
  }

  void TranslateDropTable() {
    result_.ChangesTables = true;
    position_ += 2;
    output_.Add("DROP TABLE");
    if (Accept("IF")) {
      Expect("EXISTS");
      output_.Add("IF EXISTS");
    }
    const TSqlToken& nameToken = Peek();
    const std::string name = TakeName();
    if (!AtEnd()) SkipWith(TSkipReason::UnsupportedStatement);
    output_.Add(DialectName(nameToken));
    std::erase_if(owner_.indexes_, [&name](const auto& index) {
      return platform::EqualsNoCase(index.second, name);
    });
  }

  // The dialect names an index through its table: DROP INDEX table.index.
  void TranslateDropIndex() {
    position_ += 2;
    output_.Add("DROP INDEX");
    if (Accept("IF")) {
      Expect("EXISTS");
      output_.Add("IF EXISTS");
    }
    const TSqlToken& indexToken = Peek();
    const std::string index = TakeName();
    if (!AtEnd()) SkipWith(TSkipReason::UnsupportedStatement);
    const auto found = owner_.indexes_.find(platform::AsciiUpperCase(index));
    if (found == owner_.indexes_.end()) SkipWith(TSkipReason::IndexUnknown);
    result_.Tables.insert(platform::AsciiUpperCase(found->second));
    output_.Add(DialectName(found->second, false));
    output_.Add(".", true);
    output_.Add(DialectName(indexToken));
    owner_.indexes_.erase(found);
  }

  void TranslateTransaction(std::string_view first) {
    ++position_;
    if (first == "BEGIN") {
      Accept("DEFERRED") || Accept("IMMEDIATE") || Accept("EXCLUSIVE");
    }
    Accept("TRANSACTION");
    if (!AtEnd()) SkipWith(TSkipReason::UnsupportedStatement);
    output_.Add(first == "BEGIN"      ? "START TRANSACTION"
                : first == "ROLLBACK" ? "ROLLBACK"
                                      : "COMMIT");
  }

  // INSERT ---------------------------------------------------------------------------------------

  void TranslateInsert() {
    const size_t tableAt = 2;
    if (!PeekWord("INTO", 1) || !IsName(Peek(tableAt))) SkipWith(TSkipReason::UnsupportedStatement);
    const auto table = owner_.tables_.find(platform::AsciiUpperCase(Peek(tableAt).Text));
    size_t namedColumns = 0;
    if (PeekSymbol("(", tableAt + 1) && !PeekWord("SELECT", tableAt + 2)) {
      for (size_t at = tableAt + 2; !AtEnd(at) && !PeekSymbol(")", at); ++at) {
        if (IsName(Peek(at))) ++namedColumns;
      }
    }
    // Columns left out are stored as NULL.
    if (table != owner_.tables_.end() && namedColumns != 0 &&
        namedColumns < table->second.Columns.size()) {
      table->second.MayHoldNull = true;
    }
    CheckSingleRow();
    TranslateRest(true);
  }

  void CheckSingleRow() {
    int depth = 0;
    bool valuesSeen = false;
    for (size_t at = 0; !AtEnd(at); ++at) {
      if (depth == 0 && PeekWord("VALUES", at)) valuesSeen = true;
      if (PeekSymbol("(", at)) ++depth;
      if (PeekSymbol(")", at)) --depth;
      if (valuesSeen && depth == 0 && PeekSymbol(",", at)) SkipWith(TSkipReason::MultiRowValues);
    }
  }

  // SELECT, INSERT, UPDATE, DELETE: token by token -----------------------------------------------

  enum class TClause { Other, SelectList, From, Where, GroupBy, Having, OrderBy };

  // One level of parentheses: the clause it stands in.
  // The first select list's items, for the lookups of GROUP BY and ORDER BY: the column an item
  // is when it is a column alone, the correlation name it is qualified with, and its alias, all
  // upper-cased (empty when it has none).
  struct TSelectItem {
    std::string Column;
    std::string Table;
    std::string Alias;
  };

  // A statement, a sub-select or a parenthesis. A statement and a sub-select know their select
  // list, whose items GROUP BY and ORDER BY name.
  struct TLevel {
    TClause Clause = TClause::Other;
    bool HasSelectList = false;
    std::vector<TSelectItem> SelectItems;
    bool SelectStar = false;
  };

  // `valuesMayBeNull`: the statement stores values (INSERT, UPDATE), where NULL is a value.
  void TranslateRest(bool valuesMayBeNull) {
    valuesMayBeNull_ = valuesMayBeNull;
    levels_.push_back(TLevel());
    if (PeekWord("SELECT")) CollectSelectItems();
    if (PeekWord("SELECT") && !HasWordAtTopLevel("FROM")) SkipWith(TSkipReason::SelectWithoutFrom);
    while (!AtEnd()) TranslateToken();
    CheckNullRules();
  }

  bool HasWordAtTopLevel(std::string_view upper) const {
    int depth = 0;
    for (size_t at = 0; !AtEnd(at); ++at) {
      if (PeekSymbol("(", at)) ++depth;
      if (PeekSymbol(")", at)) --depth;
      if (depth == 0 && PeekWord(upper, at)) return true;
    }
    return false;
  }

  // The items of the select list that begins at the current token, into the current level.
  void CollectSelectItems() {
    TLevel& level = levels_.back();
    level.HasSelectList = true;
    size_t at = 1;
    if (PeekWord("DISTINCT", at) || PeekWord("ALL", at)) ++at;
    int depth = 0;
    size_t itemStart = at;
    for (;; ++at) {
      const bool end = AtEnd(at) || (depth == 0 && PeekWord("FROM", at));
      if (end || (depth == 0 && PeekSymbol(",", at))) {
        if (IsStarItem(itemStart, at)) level.SelectStar = true;
        level.SelectItems.push_back(SelectItem(itemStart, at));
        if (end) break;
        itemStart = at + 1;
        continue;
      }
      if (PeekSymbol("(", at)) ++depth;
      if (PeekSymbol(")", at)) --depth;
    }
    if (level.SelectStar && level.SelectItems.size() == 1 && ExpandStar(at)) {
      level.SelectStar = false;
    }
  }

  // "*" or "t.*" as a whole item: columns that the item stands for, unlike a "*" that multiplies.
  bool IsStarItem(size_t from, size_t to) const {
    if (to == from + 1) return PeekSymbol("*", from);
    return to == from + 3 && IsName(Peek(from)) && PeekSymbol(".", from + 1) &&
           PeekSymbol("*", from + 2);
  }

  // A lone "*" over tables listed by commas: the items become their columns, in order, so that
  // ORDER BY and GROUP BY find them. False (nothing changed) for any other FROM clause.
  bool ExpandStar(size_t fromAt) {
    std::vector<TSelectItem> columns;
    size_t at = fromAt + 1;
    for (;;) {
      if (!IsName(Peek(at))) return false;
      const auto table = owner_.tables_.find(platform::AsciiUpperCase(Peek(at).Text));
      if (table == owner_.tables_.end()) return false;
      for (const TSqlTranslator::TColumn& column : table->second.Columns) {
        columns.push_back({column.Name, "", ""});
      }
      ++at;
      if (PeekWord("AS", at)) ++at;
      if (IsName(Peek(at)) && !IsPassingKeyword(platform::AsciiUpperCase(Peek(at).Text))) ++at;
      if (!PeekSymbol(",", at)) break;
      ++at;
    }
    const TSqlToken& next = Peek(at);
    const bool ends = AtEnd(at) || IsSymbol(next, ")") || IsWord(next, "WHERE") ||
                      IsWord(next, "GROUP") || IsWord(next, "HAVING") || IsWord(next, "ORDER") ||
                      IsWord(next, "LIMIT") || IsWord(next, "UNION");
    if (!ends) return false;
    levels_.back().SelectItems = std::move(columns);
    return true;
  }

  // The item of the tokens [from, to): "t.c", "c", "expression AS name" or "expression name".
  TSelectItem SelectItem(size_t from, size_t to) const {
    TSelectItem item;
    const auto operandEndsAt = [this](size_t at) {
      return Peek(at).Kind != TSqlTokenKind::Symbol || PeekSymbol(")", at);
    };
    if (to >= from + 2 && IsName(Peek(to - 1)) &&
        !IsPassingKeyword(platform::AsciiUpperCase(Peek(to - 1).Text)) && operandEndsAt(to - 2)) {
      item.Alias = platform::AsciiUpperCase(Peek(to - 1).Text);
      to -= PeekWord("AS", to - 2) ? 2 : 1;
    }
    const bool qualified = to == from + 3 && PeekSymbol(".", from + 1);
    if ((to == from + 1 || qualified) && IsName(Peek(to - 1))) {
      item.Column = platform::AsciiUpperCase(Peek(to - 1).Text);
      if (qualified) item.Table = platform::AsciiUpperCase(Peek(from).Text);
    }
    return item;
  }

  bool IsTableColumn(const std::string& upperName) const {
    for (const auto& [tableName, table] : owner_.tables_) {
      for (const TSqlTranslator::TColumn& column : table.Columns) {
        if (column.Name == upperName) return true;
      }
    }
    return false;
  }

  // The select-list item a GROUP BY or ORDER BY name (qualified by `upperTable`, or not) stands
  // for in the dialect: the first that is that column, else the first of that alias; -1 when
  // none is (a name found only inside expressions, or qualified by another table than its item,
  // which the dialect refuses). A name that is one item's alias and another item's column means
  // the alias to SQLite's ORDER BY, and a name that is an alias and a column of a table not
  // selected alone means the column to SQLite's GROUP BY: such a name is skipped.
  size_t ByItemFor(const TLevel& level, const std::string& upperTable, const std::string& upperName,
                   bool orderBy) {
    constexpr size_t npos = static_cast<size_t>(-1);
    size_t column = npos;
    size_t alias = npos;
    for (size_t i = 0; i < level.SelectItems.size(); ++i) {
      const TSelectItem& item = level.SelectItems[i];
      const bool otherTable =
          !upperTable.empty() && !item.Table.empty() && item.Table != upperTable;
      if (column == npos && item.Column == upperName && !otherTable) column = i;
      if (alias == npos && item.Alias == upperName && upperTable.empty()) alias = i;
    }
    if (column == npos && alias == npos) return npos;
    const bool meansAnother = orderBy ? alias != npos && column != npos && column != alias
                                      : column == npos && IsTableColumn(upperName);
    if (meansAnother) SkipWith(TSkipReason::NameOfTwoColumns);
    return column != npos ? column : alias;
  }

  void TranslateToken() {
    const TSqlToken& token = Peek();
    switch (token.Kind) {
      case TSqlTokenKind::Word:
        return TranslateWord();
      case TSqlTokenKind::Identifier:
        output_.Add(DialectName(Take()));
        return;
      case TSqlTokenKind::String:
        if (token.Text.empty()) SkipWith(TSkipReason::EmptyString);
        if (token.Text.size() > kMaxStringLength) SkipWith(TSkipReason::LongString);
        output_.Add(QuoteString(Take().Text));
        return;
      case TSqlTokenKind::Number:
        output_.Add(Take().Text);
        return;
      case TSqlTokenKind::Symbol:
        return TranslateSymbol();
    }
  }

  void TranslateSymbol() {
    const std::string symbol = Take().Text;
    if (symbol == "(") return OpenParenthesis();
    if (symbol == ")") {
      if (levels_.size() > 1) levels_.pop_back();
      output_.Add(")", true);
      return;
    }
    if (symbol == "%") SkipWith(TSkipReason::Modulo);
    if (symbol == "/") return Divide();
    if (symbol == "<>" || symbol == "!=") {
      negation_ = true;
      output_.Add("<>");
      return;
    }
    if (symbol == "==") return output_.Add("=");
    if (symbol == ",") return output_.Add(",", true);
    if (symbol == ".") return output_.Add(".", true);
    // SQLite's unary plus leaves its operand as it is, strings too.
    if (symbol == "+" && UnaryAt(position_ - 1)) return;
    if (OneOf(symbol, {"=", "<", ">", "<=", ">=", "+", "-", "*", "||"})) {
      return output_.Add(symbol);
    }
    SkipWith(TSkipReason::UnknownOperator);
  }

  // Whether the operator at `at` has no left operand: it opens the text or follows another
  // operator, an opening parenthesis, a comma or a keyword.
  bool UnaryAt(size_t at) const {
    if (at == 0) return true;
    const TSqlToken& before = tokens_[at - 1];
    if (before.Kind == TSqlTokenKind::Symbol) return before.Text != ")";
    if (before.Kind != TSqlTokenKind::Word) return false;
    const std::string upper = platform::AsciiUpperCase(before.Text);
    return upper != "NULL" && IsPassingKeyword(upper);
  }

  void OpenParenthesis() {
    if (PeekWord("SELECT")) {
      // The dialect has sub-selects only as the list of IN and NOT IN.
      const bool afterIn = !output_.Empty() && platform::EqualsNoCase(output_.Last(), "IN");
      if (!afterIn) {
        SkipWith(levels_.back().Clause == TClause::From ? TSkipReason::SubSelectInFrom
                                                        : TSkipReason::ScalarSubSelect);
      }
    }
    levels_.push_back(TLevel());
    if (PeekWord("SELECT")) CollectSelectItems();
    output_.Add("(");
  }

  // The dialect divides whole numbers exactly; SQLite truncates. Only a division with a float
  // operand right beside the operator means the same in both.
  void Divide() {
    const size_t operatorAt = position_ - 1;
    const bool floatBefore = operatorAt > 0 && IsFloatOperand(tokens_[operatorAt - 1]);
    if (!floatBefore && !IsFloatOperand(Peek())) SkipWith(TSkipReason::IntegerDivision);
    output_.Add("/");
  }

  bool IsFloatOperand(const TSqlToken& token) const {
    if (token.Kind == TSqlTokenKind::Number) {
      return token.Text.find_first_of(".eE") != std::string::npos;
    }
    if (!IsName(token)) return false;
    const std::string name = platform::AsciiUpperCase(token.Text);
    bool found = false;
    for (const auto& [tableName, table] : owner_.tables_) {
      for (const TSqlTranslator::TColumn& column : table.Columns) {
        if (column.Name != name) continue;
        if (!column.Float) return false;
        found = true;
      }
    }
    return found;
  }

  void TranslateWord() {
    const std::string upper = platform::AsciiUpperCase(Peek().Text);
    if (upper == "EXISTS") SkipWith(TSkipReason::Exists);
    if (upper == "INTERSECT" || upper == "EXCEPT") SkipWith(TSkipReason::IntersectExcept);
    if (upper == "NATURAL" || upper == "USING") SkipWith(TSkipReason::JoinKind);
    if (OneOf(upper, {"GLOB", "REGEXP", "MATCH", "COLLATE", "ESCAPE"})) {
      SkipWith(TSkipReason::UnknownOperator);
    }
    const bool tableName = owner_.tables_.count(upper) != 0;  // INSERT INTO t(a, b)
    if (PeekSymbol("(", 1) && !IsPassingKeyword(upper) && !tableName) {
      return TranslateFunction(upper);
    }
    if (upper == "LIMIT") return TranslateLimit();
    if (upper == "CROSS" && PeekWord("JOIN", 1)) {
      position_ += 2;
      output_.Add(",", true);
      levels_.back().Clause = TClause::From;
      return;
    }
    if (upper == "NULL") return TranslateNull();
    if (upper == "IS") return TranslateIs();
    if (upper == "ORDER" && PeekWord("BY", 1)) CheckOrderBy();
    if (upper == "GROUP" && PeekWord("BY", 1)) CheckGroupBy();
    if (upper == "LEFT" || upper == "RIGHT") outerJoin_ = true;
    if (upper == "NOT") negation_ = true;
    NoteClause(upper);
    if (IsPassingKeyword(upper)) {
      output_.Add(upper);
      ++position_;
      return;
    }
    output_.Add(DialectName(Take()));
  }

  void NoteClause(std::string_view upper) {
    TClause& clause = levels_.back().Clause;
    if (upper == "SELECT") clause = TClause::SelectList;
    if (upper == "FROM") clause = TClause::From;
    if (upper == "WHERE") {
      clause = TClause::Where;
      // In UPDATE ... SET values come before WHERE; from here on NULL is compared, not stored.
      if (levels_.size() == 1) valuesMayBeNull_ = false;
    }
    if (upper == "HAVING") clause = TClause::Having;
  }

  void TranslateFunction(const std::string& upper) {
    const std::string_view name = DialectFunction(upper);
    if (name.empty()) SkipWith(TSkipReason::UnknownFunction);
    if (IsAggregate(upper)) CheckAggregateArguments(upper);
    position_ += 2;
    output_.Add(std::string(name));
    output_.Add("(", true);
    levels_.push_back(TLevel());
    // SUM(ALL x) is SUM(x): ALL is the default the dialect does not spell.
    if (IsAggregate(upper)) Accept("ALL");
    if (upper == "CAST") TranslateCast();
  }

  void CheckAggregateArguments(std::string_view upper) {
    if (PeekWord("DISTINCT", 2)) SkipWith(TSkipReason::AggregateDistinct);
    // MIN and MAX of several arguments are scalar functions in SQLite.
    if (upper != "MIN" && upper != "MAX") return;
    int depth = 0;
    for (size_t at = 2; !AtEnd(at); ++at) {
      if (PeekSymbol("(", at)) ++depth;
      if (PeekSymbol(")", at) && depth-- == 0) return;
      if (depth == 0 && PeekSymbol(",", at)) SkipWith(TSkipReason::UnknownFunction);
    }
  }

  // CAST(x AS type): the operand token by token, then the dialect's type.
  void TranslateCast() {
    const size_t depth = levels_.size();
    while (!AtEnd() && !(levels_.size() == depth && PeekWord("AS"))) TranslateToken();
    Expect("AS");
    const std::string type = platform::AsciiUpperCase(Take().Text);
    output_.Add("AS");
    // A real becomes a whole number by rounding here, by truncation in SQLite.
    if (OneOf(type, {"INTEGER", "INT", "BIGINT"})) SkipWith(TSkipReason::CastToInteger);
    if (OneOf(type, {"REAL", "FLOAT", "DOUBLE"})) {
      output_.Add("FLOAT");
    } else {
      SkipWith(TSkipReason::UnknownFunction);
    }
  }

  // LIMIT n becomes TOP n at the same place: both end the statement's ordering clauses.
  void TranslateLimit() {
    if (levels_.size() > 1) SkipWith(TSkipReason::LimitInSubSelect);
    ++position_;
    if (Peek().Kind != TSqlTokenKind::Number ||
        Peek().Text.find_first_not_of("0123456789") != std::string::npos) {
      SkipWith(TSkipReason::LimitOffset);
    }
    const std::string count = Take().Text;
    if (!AtEnd()) SkipWith(TSkipReason::LimitOffset);
    output_.Add("TOP");
    output_.Add(count);
  }

  // NULL as a stored value is NULL in both; compared, NULL equals NULL in the dialect.
  void TranslateNull() {
    if (!valuesMayBeNull_) SkipWith(TSkipReason::NullComparison);
    for (const std::string& table : result_.Tables) owner_.tables_[table].MayHoldNull = true;
    output_.Add("NULL");
    ++position_;
  }

  void TranslateIs() {
    ++position_;
    output_.Add("IS");
    if (Accept("NOT")) output_.Add("NOT");
    if (!Accept("NULL")) SkipWith(TSkipReason::UnknownOperator);
    output_.Add("NULL");
  }

  // ORDER BY and GROUP BY take column names, qualified names or column numbers in the dialect.
  // Both look their names up among the select list's columns here, not among the tables'.
  void CheckOrderBy() {
    CheckByItems(TSkipReason::OrderByExpression, TSkipReason::OrderByOutsideSelectList, true);
    levels_.back().Clause = TClause::OrderBy;
  }
  void CheckGroupBy() {
    CheckByItems(TSkipReason::GroupByExpression, TSkipReason::GroupByOutsideSelectList, false);
    levels_.back().Clause = TClause::GroupBy;
  }

  void CheckByItems(TSkipReason reason, TSkipReason outsideReason, bool orderBy) {
    // Only the statement's own ORDER BY orders its rows. With a "*" whose columns are not known
    // here the order could not be checked: such a query is not compared.
    const TLevel& level = levels_.back();
    if (orderBy && levels_.size() == 1 && level.SelectStar) {
      SkipWith(TSkipReason::OrderOfUnknownColumns);
    }
    const bool orderKnown = orderBy && levels_.size() == 1;
    std::vector<size_t> order;
    size_t at = 2;
    while (true) {
      if (Peek(at).Kind == TSqlTokenKind::Number) {
        const size_t number = std::strtoul(Peek(at).Text.c_str(), nullptr, 10);
        order.push_back(number - 1);
        ++at;
      } else if (IsName(Peek(at)) && !IsPassingKeyword(platform::AsciiUpperCase(Peek(at).Text))) {
        std::string table;
        std::string name = Peek(at).Text;
        ++at;
        if (PeekSymbol(".", at) && IsName(Peek(at + 1))) {
          table = platform::AsciiUpperCase(name);
          name = Peek(at + 1).Text;
          at += 2;
        }
        // A sub-select's GROUP BY names its own select list's items.
        if (level.HasSelectList && !level.SelectStar) {
          const size_t item = ByItemFor(level, table, platform::AsciiUpperCase(name), orderBy);
          if (item == static_cast<size_t>(-1)) SkipWith(outsideReason);
          order.push_back(item);
        }
      } else {
        SkipWith(reason);
      }
      if (orderBy && (PeekWord("ASC", at) || PeekWord("DESC", at))) ++at;
      if (!PeekSymbol(",", at)) break;
      ++at;
    }
    const TSqlToken& next = Peek(at);
    const bool ends = AtEnd(at) || IsSymbol(next, ")") || IsWord(next, "LIMIT") ||
                      IsWord(next, "HAVING") || IsWord(next, "ORDER") || IsWord(next, "UNION");
    if (!ends) SkipWith(reason);
    if (orderKnown) result_.OrderColumns = std::move(order);
  }

  // The dialect's NOT, <> and NOT IN treat NULL as a value; SQLite's give unknown. Where a
  // table may hold NULLs, or an outer join makes them, such a test may answer differently.
  void CheckNullRules() const {
    if (!negation_) return;
    bool nullsPossible = outerJoin_;
    for (const std::string& table : result_.Tables) {
      const auto found = owner_.tables_.find(table);
      if (found != owner_.tables_.end() && found->second.MayHoldNull) nullsPossible = true;
    }
    if (nullsPossible) SkipWith(TSkipReason::NullComparison);
  }

  TSqlTranslator& owner_;
  std::vector<TSqlToken> tokens_;
  size_t position_ = 0;
  TOutput output_;
  TTranslation result_;
  std::vector<TLevel> levels_;
  bool valuesMayBeNull_ = false;
  bool negation_ = false;
  bool outerJoin_ = false;
};

std::string_view SkipReasonText(TSkipReason reason) {
  switch (reason) {
    case TSkipReason::None:
      return "";
    case TSkipReason::UnreadableSql:
      return "unreadable SQL";
    case TSkipReason::UnsupportedStatement:
      return "statement kind or form";
    case TSkipReason::ColumnType:
      return "column type";
    case TSkipReason::ColumnConstraint:
      return "column or table constraint";
    case TSkipReason::LongName:
      return "name longer than 30 characters";
    case TSkipReason::IndexUnknown:
      return "index not created here";
    case TSkipReason::MultiRowValues:
      return "multi-row VALUES";
    case TSkipReason::SelectWithoutFrom:
      return "SELECT without FROM";
    case TSkipReason::CaseExpression:
      return "CASE without ELSE";
    case TSkipReason::ScalarSubSelect:
      return "scalar sub-select";
    case TSkipReason::SubSelectInFrom:
      return "sub-select in FROM";
    case TSkipReason::Exists:
      return "EXISTS";
    case TSkipReason::IntersectExcept:
      return "INTERSECT or EXCEPT";
    case TSkipReason::JoinKind:
      return "NATURAL or USING join";
    case TSkipReason::LimitOffset:
      return "LIMIT with OFFSET";
    case TSkipReason::LimitInSubSelect:
      return "LIMIT in a sub-select";
    case TSkipReason::OrderByExpression:
      return "ORDER BY expression";
    case TSkipReason::OrderByOutsideSelectList:
      return "ORDER BY a column outside the select list";
    case TSkipReason::OrderOfUnknownColumns:
      return "ORDER BY beside a * of joined tables";
    case TSkipReason::GroupByOutsideSelectList:
      return "GROUP BY a column outside the select list";
    case TSkipReason::GroupByExpression:
      return "GROUP BY expression";
    case TSkipReason::NameOfTwoColumns:
      return "ORDER BY or GROUP BY a name SQLite gives another column";
    case TSkipReason::AggregateDistinct:
      return "aggregate over DISTINCT values";
    case TSkipReason::AggregateInExpression:
      return "aggregate inside an expression";
    case TSkipReason::UnknownFunction:
      return "function not in the dialect";
    case TSkipReason::UnknownOperator:
      return "operator not in the dialect";
    case TSkipReason::Modulo:
      return "modulo operator";
    case TSkipReason::CastToInteger:
      return "CAST to INTEGER rounds here";
    case TSkipReason::IntegerDivision:
      return "integer division";
    case TSkipReason::NullComparison:
      return "NULL comparison rules differ";
    case TSkipReason::EmptyString:
      return "empty string is NULL here";
    case TSkipReason::LongString:
      return "string longer than 250 characters";
    case TSkipReason::DoesNotParse:
      return "does not parse";
  }
  return "";
}

TSqlTranslator::TSqlTranslator() : parseCheck_(std::make_unique<TParseCheck>()) {}
TSqlTranslator::~TSqlTranslator() = default;

TTranslation TSqlTranslator::Translate(std::string_view sql) {
  std::vector<TSqlToken> tokens;
  if (!TokenizeSql(sql, tokens)) {
    TTranslation unreadable;
    unreadable.Skip = TSkipReason::UnreadableSql;
    return unreadable;
  }
  TTranslation translation = TStatementTranslator(*this, std::move(tokens)).Run();
  if (translation.Skip != TSkipReason::None) return translation;
  if (std::optional<std::string> message = parseCheck_->Check(translation.Sql)) {
    // A rule of the dialect rather than a gap of its parser.
    const bool aggregateInExpression =
        message->find("Aggregate functions cannot be used within expressions") != std::string::npos;
    translation.Skip =
        aggregateInExpression ? TSkipReason::AggregateInExpression : TSkipReason::DoesNotParse;
    translation.ParseMessage = std::move(*message);
  }
  return translation;
}

}  // namespace tuvaro::sqllogictest
