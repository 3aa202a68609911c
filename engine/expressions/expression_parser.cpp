/*
 * Cuts the text of an expression into tokens, one at a time, for the grammar. SetText copies the
 * text and ends it with a zero; each NextToken then skips blanks and comments, scans one token and
 * leaves its kind and bounds in the parser's fields. TokenIs, TokenSpan and GetTokenText read
 * those fields, so anything needed from a token must be taken before the next NextToken. SetText
 * reads no token itself, so NextToken has to run once before the first test of kind_.
 */
#include "engine/expressions/expression_parser.h"

#include "engine/base/string_routines.h"
#include "engine/expressions/expression_error.h"
#include "platform/ascii_case.h"

namespace tuvaro::engine {
namespace {

// Bytes from 128 on count as letters, which keeps the bytes of a UTF-8 letter together in one
// name.
bool IsIdentifierStart(unsigned char c) {
  return platform::IsAsciiLetter(c) || c == '_' || (c >= 128 && c <= 254);
}

bool IsIdentifierChar(unsigned char c) {
  return IsIdentifierStart(c) || platform::IsAsciiDigit(static_cast<char>(c)) || c == '!' ||
         c == '$' || c == '@';
}

bool IsExponent(char c) { return c == 'E' || c == 'e'; }

// Which doubled quotes a token's text reduces: single quotes in a single-quoted string, double
// quotes in a double-quoted one, both anywhere else.
char UndoubledQuote(uint8_t kind) {
  if (kind == kTokenSingleQuoted) return '\'';
  if (kind == kTokenDoubleQuoted) return '"';
  return 0;
}

}  // namespace

TExpressionParser::TExpressionParser(TExpressionStatement* statement) : statement_(statement) {}

void TExpressionParser::Clear() {
  text_.clear();
  text_.shrink_to_fit();
  scan_ = tokenStart_ = literalEnd_ = previousEnd_ = 0;
  mark_ = kNoMark;
  kind_ = kTokenEnd;
  depth_ = 0;
}

void TExpressionParser::SetText(std::string_view text) {
  // Releases the old text first, so the argument must not be a view into it.
  Clear();
  text = text.substr(0, text.find('\0'));
  text_.reserve(text.size() + 1);
  text_.assign(text);
  text_.push_back('\0');
}

std::string_view TExpressionParser::TokenSpan() const {
  if (kind_ == kTokenBracketName || kind_ == kTokenSingleQuoted || kind_ == kTokenDoubleQuoted) {
    // Leaves out both delimiters: 'ab' starting at 5 has literalEnd_ 9, which gives 9 - 5 - 2 = 2
    // characters from position 6.
    return std::string_view(text_).substr(tokenStart_ + 1, literalEnd_ - tokenStart_ - 2);
  }
  return std::string_view(text_).substr(tokenStart_, scan_ - tokenStart_);
}

std::string TExpressionParser::GetTokenText() const {
  if (text_.empty()) return {};
  return UndoubleQuoteChars(UndoubledQuote(kind_), TokenSpan());
}

bool TExpressionParser::TokenIs(std::string_view keyword) const {
  return kind_ == kTokenWord && platform::EqualsNoCase(TokenSpan(), keyword);
}

std::string TExpressionParser::GetTextSinceMark() const {
  // Stops at the end of the token before the current one: with "a + b, c" marked at 0 and the
  // comma current, the result is "a + b".
  if (mark_ == kNoMark || previousEnd_ <= mark_) return {};
  std::string text;
  text.reserve(previousEnd_ - mark_);
  for (std::size_t i = mark_; i < previousEnd_; ++i) {
    if (text_[i] != '\r' && text_[i] != '\n') text += text_[i];
  }
  return text;
}

void TExpressionParser::SignalError(std::string_view message) const {
  std::string full(message);
  full += " in ";
  full += ContextName;
  SignalExpressionError(ErrorCode, DatabaseName, TableName, std::move(full));
}

void TExpressionParser::SignalInsteadFound(std::string_view prefix) const {
  std::string message(prefix);
  message += GetTokenText();
  message += '\'';
  SignalError(message);
}

void TExpressionParser::SkipBlanks() {
  while (CharAt(scan_) != '\0' && static_cast<unsigned char>(CharAt(scan_)) <= 32) ++scan_;
}

void TExpressionParser::SkipBlanksAndComments() {
  for (;;) {
    SkipBlanks();
    if (CharAt(scan_) != '/' || CharAt(scan_ + 1) != '*') return;
    scan_ += 2;
    while (CharAt(scan_) != '\0' && !(CharAt(scan_) == '*' && CharAt(scan_ + 1) == '/')) ++scan_;
    if (CharAt(scan_) == '\0') SignalError("Missing ending comment slash and asterisk");
    scan_ += 2;
  }
}

void TExpressionParser::ScanQuoted(char closing, uint8_t kind,
                                   std::string_view unterminatedMessage) {
  // scan_ stays on the opening quote until the closing one is found, as the error message needs
  // the text from there.
  std::size_t position = scan_ + 1;
  for (;;) {
    const char c = CharAt(position);
    if (c == '\0') {
      const std::string_view rest = std::string_view(text_).substr(scan_ + 1, position - scan_ - 1);
      std::string message(unterminatedMessage);
      message += UndoubleQuoteChars(UndoubledQuote(kind), rest);
      message += '\'';
      SignalError(message);
    }
    if (c == closing) {
      // A doubled quote belongs to the string; a bracket cannot be doubled.
      if (closing != ']' && CharAt(position + 1) == closing) {
        position += 2;
        continue;
      }
      break;
    }
    ++position;
  }
  literalEnd_ = position + 1;
  scan_ = literalEnd_;
  kind_ = kind;
}

void TExpressionParser::ScanNumber() {
  while (platform::IsAsciiDigit(CharAt(scan_))) ++scan_;
  kind_ = kTokenInteger;
  for (;;) {
    const char c = CharAt(scan_);
    // A sign belongs to the number only right after an E: 1.5E-3 is one token, 1-2 is three.
    const bool signOfExponent = (c == '+' || c == '-') && IsExponent(CharAt(scan_ - 1));
    if (!platform::IsAsciiDigit(c) && c != '.' && !IsExponent(c) && !signOfExponent) return;
    ++scan_;
    kind_ = kTokenNumber;
  }
}

// Unlike ScanNumber, a second point ends the token.
void TExpressionParser::ScanFraction() {
  ++scan_;  // the point
  for (;;) {
    const char c = CharAt(scan_);
    const bool signOfExponent = (c == '+' || c == '-') && IsExponent(CharAt(scan_ - 1));
    if (!platform::IsAsciiDigit(c) && !IsExponent(c) && !signOfExponent) break;
    ++scan_;
  }
  kind_ = kTokenNumber;
}

uint8_t TExpressionParser::NextToken() {
  if (text_.empty()) return kind_ = kTokenEnd;
  // Taken before the blanks are skipped, so it marks the end of the last token.
  previousEnd_ = scan_;
  SkipBlanksAndComments();
  tokenStart_ = scan_;
  const char c = CharAt(scan_);
  if (IsIdentifierStart(static_cast<unsigned char>(c))) {
    ++scan_;
    while (IsIdentifierChar(static_cast<unsigned char>(CharAt(scan_)))) ++scan_;
    kind_ = kTokenWord;
  } else if (c == '#') {
    ++scan_;
    while (platform::IsAsciiDigit(CharAt(scan_))) ++scan_;
    kind_ = kTokenCharConstant;
  } else if (c == '\'') {
    ScanQuoted('\'', kTokenSingleQuoted, "Missing single quote after '");
  } else if (c == '"') {
    ScanQuoted('"', kTokenDoubleQuoted, "Missing double quote after '");
  } else if (c == '[') {
    ScanQuoted(']', kTokenBracketName, "Missing right bracket after '");
  } else if (platform::IsAsciiDigit(c)) {
    ScanNumber();
  } else if (c == '.' && platform::IsAsciiDigit(CharAt(scan_ + 1))) {
    ScanFraction();
  } else if (c == '\0') {
    kind_ = kTokenEnd;
  } else {
    ++scan_;
    // Any other character is its own kind, which lets the grammar compare kind_ with '(' or ','.
    kind_ = static_cast<uint8_t>(c);
  }
  return kind_;
}

}  // namespace tuvaro::engine
