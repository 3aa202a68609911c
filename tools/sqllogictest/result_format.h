#pragma once

// Results as the test format writes them: each value formatted by its column's letter (I, T, R),
// the values sorted by the record's sort mode, and their MD5 hash.

#include <string>
#include <string_view>
#include <vector>

#include "tools/sqllogictest/query_target.h"
#include "tools/sqllogictest/script_reader.h"

namespace tuvaro::sqllogictest {

// NULL is "NULL". I: the value as a 32-bit integer (reals truncated, texts by their leading
// integer); R: the value as a real with three decimals; T: the text, "(empty)" for an empty one,
// with every character outside the printable ASCII range written as "@".
std::string FormatValue(const TValue& value, char type);

// The values of every row in row order, each formatted by the letter of its column. `types` must
// have one letter per column.
std::vector<std::string> FormatRows(const TQueryResult& result, std::string_view types);

// Orders formatted values as the sort mode asks: rowsort sorts whole rows of `columns` values,
// valuesort every value alone, nosort keeps them.
void SortValues(std::vector<std::string>& values, size_t columns, TSortMode mode);

// The lower-case hex MD5 of the values, each followed by a line feed.
std::string HashValues(const std::vector<std::string>& values);

}  // namespace tuvaro::sqllogictest
