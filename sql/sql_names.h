#pragma once

// Comparison of the names an SQL statement writes (correlation names, table names), which match
// without regard to ASCII letter case.

#include <cstddef>
#include <string_view>

namespace tuvaro::sql {

inline char AsciiUpper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c; }

inline bool SameSqlName(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (AsciiUpper(a[i]) != AsciiUpper(b[i])) return false;
  }
  return true;
}

}  // namespace tuvaro::sql
