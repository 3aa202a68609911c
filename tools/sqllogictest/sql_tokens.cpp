/*
 * Splits SQL text into tokens in one pass from left to right, choosing the reader by the character
 * at the current position. Each reader moves the position past what it consumed and, except for
 * blanks and comments, appends one token to the caller's vector. The two predicates at the end let
 * callers test tokens without confusing a quoted name or a string with a keyword.
 */
#include "tools/sqllogictest/sql_tokens.h"

#include <array>
#include <cctype>

#include "platform/ascii_case.h"

namespace tuvaro::sqllogictest {
namespace {

// The cast matters: a negative char passed to the ctype functions is undefined behaviour.
bool IsWordStart(char c) { return std::isalpha(static_cast<unsigned char>(c)) || c == '_'; }
bool IsWordPart(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '$';
}
bool IsDigit(char c) { return std::isdigit(static_cast<unsigned char>(c)); }

// Works on a view of the SQL and writes into the caller's vector, so both must outlive it.
class TSqlLexer {
 public:
  TSqlLexer(std::string_view sql, std::vector<TSqlToken>& tokens) : sql_(sql), tokens_(tokens) {}

  // The order of the tests matters: comments are tried before symbols, or "--" would come out as
  // two minus signs. A dot opens a number only before a digit, so ".5" is one token while the dot
  // of "t.c" is a symbol.
  bool Run() {
    while (position_ < sql_.size()) {
      const char c = sql_[position_];
      if (std::isspace(static_cast<unsigned char>(c))) {
        ++position_;
      } else if (StartsWith("--")) {
        SkipLineComment();
      } else if (StartsWith("/*")) {
        if (!SkipBlockComment()) return false;
      } else if (c == '\'') {
        if (!ReadQuoted('\'', '\'', TSqlTokenKind::String)) return false;
      } else if (c == '"' || c == '`') {
        if (!ReadQuoted(c, c, TSqlTokenKind::Identifier)) return false;
      } else if (c == '[') {
        if (!ReadQuoted('[', ']', TSqlTokenKind::Identifier)) return false;
      } else if (IsDigit(c) ||
                 (c == '.' && position_ + 1 < sql_.size() && IsDigit(sql_[position_ + 1]))) {
        ReadNumber();
      } else if (IsWordStart(c)) {
        ReadWord();
      } else {
        ReadSymbol();
      }
    }
    return true;
  }

 private:
  bool StartsWith(std::string_view prefix) const {
    return sql_.substr(position_, prefix.size()) == prefix;
  }

  void SkipLineComment() {
    const size_t end = sql_.find('\n', position_);
    position_ = end == std::string_view::npos ? sql_.size() : end + 1;
  }

  bool SkipBlockComment() {
    const size_t end = sql_.find("*/", position_ + 2);
    if (end == std::string_view::npos) return false;
    position_ = end + 2;
    return true;
  }

  // A doubled closing quote inside stands for one quote character.
  bool ReadQuoted(char open, char close, TSqlTokenKind kind) {
    std::string text;
    size_t at = position_ + 1;
    while (true) {
      // An unclosed text appends no token.
      if (at >= sql_.size()) return false;
      if (sql_[at] == close) {
        // Doubling counts only where both ends are the same character: 'it''s' gives it's, while a
        // name in brackets ends at the first "]".
        if (open == close && at + 1 < sql_.size() && sql_[at + 1] == close) {
          text += close;
          at += 2;
          continue;
        }
        break;
      }
      text += sql_[at++];
    }
    tokens_.push_back({kind, std::move(text)});
    position_ = at + 1;
    return true;
  }

  void ReadNumber() {
    const size_t start = position_;
    while (position_ < sql_.size() && (IsDigit(sql_[position_]) || sql_[position_] == '.')) {
      ++position_;
    }
    if (position_ < sql_.size() && (sql_[position_] == 'e' || sql_[position_] == 'E')) {
      size_t at = position_ + 1;
      if (at < sql_.size() && (sql_[at] == '+' || sql_[at] == '-')) ++at;
      // The exponent is taken only when a digit follows: "2.5E-3" is one number, but "1e+" gives
      // "1e", by the loop below, and then the symbol "+".
      if (at < sql_.size() && IsDigit(sql_[at])) {
        position_ = at;
        while (position_ < sql_.size() && IsDigit(sql_[position_])) ++position_;
      }
    }
    // A letter glued to the number ("0x1F", "12abc") stays part of it, so it is never valid.
    while (position_ < sql_.size() && IsWordPart(sql_[position_])) ++position_;
    tokens_.push_back({TSqlTokenKind::Number, std::string(sql_.substr(start, position_ - start))});
  }

  void ReadWord() {
    const size_t start = position_;
    while (position_ < sql_.size() && IsWordPart(sql_[position_])) ++position_;
    tokens_.push_back({TSqlTokenKind::Word, std::string(sql_.substr(start, position_ - start))});
  }

  void ReadSymbol() {
    static constexpr std::array<std::string_view, 8> kPairs = {
        "<=", ">=", "<>", "!=", "==", "||", "<<", ">>"};
    // Pairs go first, or "<=" would split into "<" and "=". Whatever matches no pair becomes a
    // symbol of one byte, known to the dialect or not.
    for (const std::string_view pair : kPairs) {
      if (StartsWith(pair)) {
        tokens_.push_back({TSqlTokenKind::Symbol, std::string(pair)});
        position_ += pair.size();
        return;
      }
    }
    tokens_.push_back({TSqlTokenKind::Symbol, std::string(1, sql_[position_++])});
  }

  std::string_view sql_;
  std::vector<TSqlToken>& tokens_;
  size_t position_ = 0;
};

}  // namespace

bool TokenizeSql(std::string_view sql, std::vector<TSqlToken>& tokens) {
  // Tokens of an earlier call are dropped. After a false result the vector still holds those read
  // before the unclosed part.
  tokens.clear();
  return TSqlLexer(sql, tokens).Run();
}

bool IsWord(const TSqlToken& token, std::string_view upperWord) {
  // The kind is compared too, so the quoted name "select" is not the word SELECT.
  return token.Kind == TSqlTokenKind::Word && platform::EqualsNoCase(token.Text, upperWord);
}

bool IsSymbol(const TSqlToken& token, std::string_view symbol) {
  return token.Kind == TSqlTokenKind::Symbol && token.Text == symbol;
}

}  // namespace tuvaro::sqllogictest
