#pragma once

#include <algorithm>
#include <string_view>

namespace tuvaro::sql {

// Names compare without regard to the case of ASCII letters: those of sessions, databases, fields,
// indexes and parameters, and the table and correlation names an SQL statement writes. Other bytes
// (UTF-8 sequences included) must match exactly.
constexpr char AsciiUpper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c; }

constexpr bool SameText(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return AsciiUpper(x) == AsciiUpper(y);
         });
}

}  // namespace tuvaro::sql
