#pragma once

// The reader of every expression text of the engine: a cursor's filter and every SQL statement.
// The SQL engine also uses it as the lexer of its statements. The scanning half lives in
// expression_parser.cpp, the grammar that builds TExpToken trees in expression_grammar.cpp.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "engine/expressions/exp_token.h"

namespace tuvaro::engine {

class TExpressionStatement;
struct TFunctionSyntax;  // the grammar's tables (expression_grammar.cpp)
struct TDataTypeSyntax;

// Kinds of tokens. Any other kind is a single character whose kind is its code ('(' is 40);
// characters 1 to 32 never start a token, so they cannot collide with the kinds below.
enum TTokenKind : uint8_t {
  kTokenEnd = 0,
  kTokenWord = 1,
  kTokenBracketName = 2,   // [name]
  kTokenSingleQuoted = 3,  // 'text'
  kTokenDoubleQuoted = 4,  // "text"
  kTokenCharConstant = 5,  // # and digits
  kTokenInteger = 6,       // digits only
  kTokenNumber = 7,        // digits with a point or an exponent
};

// Parse options: the constructs a caller allows in an expression.
enum TParseOption : uint8_t {
  kParseAggregates = 1,          // SUM, RUNSUM, AVG, MIN, MAX, COUNT
  kParseAllColumns = 2,          // "*", alone or after a table name and a period
  kParseExtendedPredicates = 4,  // LIKE, BETWEEN, IN, IS and the NOT forms
  kParseParameters = 8,          // "?"
  kParseSubSelects = 16,         // IN (SELECT ...)
};
inline constexpr uint8_t kFilterParseOptions = kParseExtendedPredicates;

// How deep an expression may nest (parentheses and function arguments count four, each further
// operand of an operator chain one), so that neither the parse nor the walks over its tree can
// run out of stack.
inline constexpr int kMaxExpressionDepth = 1024;

// The lexer state over the parser's own copy of one text. Created and used by its owner only (a
// cursor for filters, an SQL statement), which sets the error code, the names and the context name
// before parsing. Every error is raised as EVDBEngineError with ErrorCode, DatabaseName and
// TableName as contexts and a message ending in " in " + ContextName; the text is kept after an
// error, and the owner starts again with SetText.
class TExpressionParser {
 public:
  // `statement` is the owning SQL statement, or nullptr for a cursor's filter.
  explicit TExpressionParser(TExpressionStatement* statement = nullptr);

  TExpressionParser(const TExpressionParser&) = delete;
  TExpressionParser& operator=(const TExpressionParser&) = delete;

  TExpressionStatement* Statement() const { return statement_; }

  uint16_t ErrorCode = 0;    // 10051 for filters, 11949 for SQL
  std::string DatabaseName;  // at most 255 bytes
  std::string TableName;     // at most 255 bytes
  std::string ContextName;   // "filter expression", "SQL statement", "HAVING clause" ...

  // Lexer -----------------------------------------------------------------------------------

  // Forgets the text and every position.
  void Clear();
  // Copies `text` (up to its first zero byte, which ends any text) and stands before its first
  // token: the caller calls NextToken first.
  void SetText(std::string_view text);
  bool HasText() const { return !text_.empty(); }

  // Scans the next token, makes it current and returns its kind. Raises on an unterminated
  // comment, quoted string or bracketed name.
  uint8_t NextToken();
  uint8_t TokenKind() const { return kind_; }
  // The current token's text: quoted and bracketed texts without their delimiters, doubled quotes
  // made single; empty at the end of the text.
  std::string GetTokenText() const;
  // True for a word, a bracketed name or a quoted string.
  bool IsSymbolToken() const { return kind_ >= kTokenWord && kind_ <= kTokenDoubleQuoted; }
  // True when the current token is a word equal to `keyword` ignoring case.
  bool TokenIs(std::string_view keyword) const;
  bool TokenKindIs(uint8_t kind) const { return kind_ == kind; }

  // Remembers the start of the current token.
  void MarkPosition() { mark_ = tokenStart_; }
  // The source text from the mark to the end of the previous token (blanks and comments between
  // included), without carriage returns and line feeds; empty without a mark.
  std::string GetTextSinceMark() const;

  // Raises the parser's error with `message` + " in " + ContextName.
  [[noreturn]] void SignalError(std::string_view message) const;
  // Raises `prefix` + current token text + "' in " + ContextName: the grammar's "..., instead
  // found '" messages.
  [[noreturn]] void SignalInsteadFound(std::string_view prefix) const;

  // Grammar (expression_grammar.cpp) --------------------------------------------------------
  // Each level parses from the current token and leaves the first token that cannot continue it
  // as the current one. `options` is a set of TParseOption bits. A failed parse raises and
  // releases every node it made.

  // A full expression (the OR level).
  TExpTokenPtr ParseExpression(uint8_t options);
  // The additive level ("+", "-", "||"); the SQL engine's select-list items and values.
  TExpTokenPtr ParseConcatenation(uint8_t options);
  // A sign over a primary, or a primary.
  TExpTokenPtr ParseUnary(uint8_t options);
  // A constant, column, function, parameter or parenthesised expression.
  TExpTokenPtr ParsePrimary(uint8_t options);
  // Reads an SQL data type into node's EngineType and SubType, size arguments into argument slots
  // 1 and 2. With `quiet`, a token that is no data type keyword leaves everything unchanged.
  void ParseDataType(TExpToken& node, uint8_t options, bool quiet);

 private:
  class TDepthGuard;

  std::string_view TokenSpan() const;
  char CharAt(std::size_t position) const { return text_[position]; }
  void SkipBlanks();
  void SkipBlanksAndComments();
  void ScanQuoted(char closing, uint8_t kind, std::string_view unterminatedMessage);
  void ScanNumber();
  void ScanFraction();

  TExpTokenPtr ParseAnd(uint8_t options);
  TExpTokenPtr ParseNot(uint8_t options);
  TExpTokenPtr ParsePredicate(uint8_t options);
  TExpTokenPtr ParseTerm(uint8_t options);
  TExpTokenPtr ParseComparison(TExpTokenPtr left, uint8_t options);
  TExpTokenPtr ParseExtendedPredicate(TExpTokenPtr left, uint8_t options);
  TExpTokenPtr ParseIsNull(TExpTokenPtr left);
  TExpTokenPtr ParseBetween(TExpTokenPtr left, bool negated, std::string text, uint8_t options);
  TExpTokenPtr ParseIn(TExpTokenPtr left, bool negated, std::string text, uint8_t options);
  TExpTokenPtr ParseNumber();
  TExpTokenPtr ParseCharConstant();
  TExpTokenPtr ParseWord(uint8_t options);
  TExpTokenPtr ParseNameOrQualified(std::string name, bool isString, uint8_t options);
  TExpTokenPtr ParseQualifiedColumn(std::string tableText, uint8_t options);
  TExpTokenPtr ParseAggregate(uint8_t code, uint8_t options);
  TExpTokenPtr ParseFunction(const TFunctionSyntax& syntax, uint8_t options);
  TExpTokenPtr ParseCurrentDateTime(uint8_t type, std::string_view name);
  void ParseDataTypeArguments(TExpToken& node, const TDataTypeSyntax& syntax, uint8_t options);
  void ExpectToken(uint8_t kind, std::string_view insteadFoundPrefix);
  void ExpectKeyword(std::string_view keyword, std::string_view insteadFoundPrefix);
  void RequireOption(uint8_t options, uint8_t option, std::string_view notAllowedMessage) const;

  TExpressionStatement* statement_;
  std::string text_;  // the copy, with a terminating zero; empty when there is no text
  std::size_t scan_ = 0;
  std::size_t tokenStart_ = 0;
  std::size_t literalEnd_ = 0;
  std::size_t previousEnd_ = 0;
  static constexpr std::size_t kNoMark = static_cast<std::size_t>(-1);
  std::size_t mark_ = kNoMark;
  uint8_t kind_ = kTokenEnd;
  int depth_ = 0;
};

}  // namespace tuvaro::engine
