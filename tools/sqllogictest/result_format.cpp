/*
 * Brings query results into the text form in which they can be compared or hashed. Typed values
 * are first converted to what the column letter asks for, whatever kind the database returned, and
 * become strings; sorting and hashing then work on those strings alone. Sorting has to come before
 * hashing, since the hash depends on the order.
 */
#include "tools/sqllogictest/result_format.h"

#include <QCryptographicHash>
#include <algorithm>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>

namespace tuvaro::sqllogictest {
namespace {

// A real converted to a whole number as SQLite does: truncated, clamped to 64 bits.
int64_t RealToInteger(double real) {
  if (std::isnan(real)) return 0;
  if (real <= static_cast<double>(std::numeric_limits<int64_t>::min())) {
    return std::numeric_limits<int64_t>::min();
  }
  // The largest int64_t rounds up to 9223372036854775808 as a double, which no longer fits. The
  // test must include equality, because casting that value would be undefined.
  if (real >= static_cast<double>(std::numeric_limits<int64_t>::max())) {
    return std::numeric_limits<int64_t>::max();
  }
  return static_cast<int64_t>(real);
}

int64_t AsInteger(const TValue& value) {
  switch (value.Kind) {
    case TValueKind::Integer:
      return value.Integer;
    case TValueKind::Real:
      return RealToInteger(value.Real);
    case TValueKind::Text:
      // Parses the leading number and ignores the rest: "12abc" gives 12, "abc" gives 0.
      return std::strtoll(value.Text.c_str(), nullptr, 10);
    case TValueKind::Null:
      break;
  }
  return 0;
}

double AsReal(const TValue& value) {
  switch (value.Kind) {
    case TValueKind::Integer:
      return static_cast<double>(value.Integer);
    case TValueKind::Real:
      return value.Real;
    case TValueKind::Text:
      return std::strtod(value.Text.c_str(), nullptr);
    case TValueKind::Null:
      break;
  }
  return 0;
}

// SQLite's text of a real: 15 significant digits, always with a decimal point.
std::string RealText(double real) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%.15g", real);
  std::string text = buffer;
  if (text.find_first_of(".ni") != std::string::npos) return text;  // has a point, inf or nan
  const size_t exponent = text.find('e');
  // 100 prints as "100" and becomes "100.0"; 1e20 prints as "1e+20" and becomes "1.0e+20", with
  // the point put before the exponent.
  return exponent == std::string::npos ? text + ".0" : text.insert(exponent, ".0");
}

std::string AsText(const TValue& value) {
  switch (value.Kind) {
    case TValueKind::Integer:
      return std::to_string(value.Integer);
    case TValueKind::Real:
      return RealText(value.Real);
    case TValueKind::Text:
      return value.Text;
    case TValueKind::Null:
      break;
  }
  return "";
}

std::string PrintableText(std::string text) {
  if (text.empty()) return "(empty)";
  for (char& c : text) {
    // Works byte by byte, so a two-byte UTF-8 character becomes "@@". The two tests together catch
    // bytes above 127 whether char is signed or not.
    if (c < ' ' || c > '~') c = '@';
  }
  return text;
}

}  // namespace

std::string FormatValue(const TValue& value, char type) {
  if (value.Kind == TValueKind::Null) return "NULL";
  // Keeps the low 32 bits: 4294967297 is written as "1".
  if (type == 'I') return std::to_string(static_cast<int32_t>(AsInteger(value)));
  if (type == 'R') {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.3f", AsReal(value));
    return buffer;
  }
  return PrintableText(AsText(value));
}

std::vector<std::string> FormatRows(const TQueryResult& result, std::string_view types) {
  std::vector<std::string> values;
  values.reserve(result.Rows.size() * types.size());
  for (const TRow& row : result.Rows) {
    for (size_t column = 0; column < row.size() && column < types.size(); ++column) {
      values.push_back(FormatValue(row[column], types[column]));
    }
  }
  return values;
}

// Compares the formatted strings, not the numbers, so "10" sorts before "9".
void SortValues(std::vector<std::string>& values, size_t columns, TSortMode mode) {
  if (mode == TSortMode::ValueSort) {
    std::sort(values.begin(), values.end());
    return;
  }
  // Zero columns must return here, as the loop below would never advance.
  if (mode != TSortMode::RowSort || columns == 0) return;
  std::vector<std::vector<std::string>> rows;
  // Expects whole rows, that is, a size that is a multiple of columns. Six values in two columns
  // give three rows, which are compared value by value from the left.
  for (size_t start = 0; start + columns <= values.size(); start += columns) {
    rows.emplace_back(std::make_move_iterator(values.begin() + start),
                      std::make_move_iterator(values.begin() + start + columns));
  }
  std::sort(rows.begin(), rows.end());
  values.clear();
  for (std::vector<std::string>& row : rows) {
    for (std::string& value : row) values.push_back(std::move(value));
  }
}

std::string HashValues(const std::vector<std::string>& values) {
  QCryptographicHash hash(QCryptographicHash::Md5);
  for (const std::string& value : values) {
    hash.addData(QByteArrayView(value.data(), static_cast<qsizetype>(value.size())));
    // The line feed separates values: without it "ab", "c" and "a", "bc" would hash alike.
    hash.addData(QByteArrayView("\n", 1));
  }
  return hash.result().toHex().toStdString();
}

}  // namespace tuvaro::sqllogictest
