#pragma once

// The tokens of an SQL text as the public corpus writes it: words, quoted identifiers ("x", `x`,
// [x]), single-quoted strings, numbers and operator symbols; comments are dropped.

#include <string>
#include <string_view>
#include <vector>

namespace tuvaro::sqllogictest {

enum class TSqlTokenKind { Word, Identifier, String, Number, Symbol };

struct TSqlToken {
  TSqlTokenKind Kind = TSqlTokenKind::Symbol;
  // Words and numbers as written; identifiers and strings without their quotes, doubled quotes
  // undone; symbols such as "(", "<=", "||".
  std::string Text;
};

// The tokens of `sql`; false when a string, quoted identifier or comment is not closed.
bool TokenizeSql(std::string_view sql, std::vector<TSqlToken>& tokens);

// True when `token` is the word `upperWord` in any case.
bool IsWord(const TSqlToken& token, std::string_view upperWord);
bool IsSymbol(const TSqlToken& token, std::string_view symbol);

}  // namespace tuvaro::sqllogictest
