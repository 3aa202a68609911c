/*
 * Checks how query results become the text that scripts compare: values are formatted by their
 * column letter, the texts are sorted by the query's mode, and a list of them is hashed.
 */
#include "tools/sqllogictest/result_format.h"

#include <gtest/gtest.h>

namespace tuvaro::sqllogictest {
namespace {

// The helpers fill the kind, integer, real and text in that order, leaving the parts their kind
// does not use at zero or empty.
TValue Integer(int64_t value) { return {TValueKind::Integer, value, 0, ""}; }
TValue Real(double value) { return {TValueKind::Real, 0, value, ""}; }
TValue Text(std::string value) { return {TValueKind::Text, 0, 0, std::move(value)}; }

TEST(ResultFormatTest, FormatsValuesByTheColumnLetter) {
  const struct {
    TValue Value;
    char Type;
    const char* Expected;
  } cases[] = {
      {TValue(), 'I', "NULL"},
      {TValue(), 'T', "NULL"},
      {TValue(), 'R', "NULL"},
      {Integer(-42), 'I', "-42"},
      {Integer(7), 'R', "7.000"},
      {Integer(7), 'T', "7"},
      {Real(2.9), 'I', "2"},
      {Real(-2.9), 'I', "-2"},
      {Real(1.0 / 3), 'R', "0.333"},
      {Real(2.5), 'T', "2.5"},
      {Real(2), 'T', "2.0"},
      {Real(1e20), 'T', "1.0e+20"},
      // Whole numbers outside 32 bits keep their low 32 bits, as the format's own runner does.
      {Integer(4294967297), 'I', "1"},
      {Text("12abc"), 'I', "12"},
      {Text("abc"), 'I', "0"},
      {Text("3.25"), 'R', "3.250"},
      {Text(""), 'T', "(empty)"},
      {Text("tab\there\x80"), 'T', "tab@here@"},
  };
  // Under 'I' a real loses its fraction toward zero, so -2.9 gives -2, and 4294967297, which is
  // 2^32 + 1, keeps 1. Text gives its leading number, or 0 without one. Under 'T' the tab and the
  // byte 0x80 each become '@'.
  for (const auto& test : cases) {
    EXPECT_EQ(FormatValue(test.Value, test.Type), test.Expected) << test.Expected;
  }
}

TEST(ResultFormatTest, SortsRowsOrValuesAsTheModeAsks) {
  const std::vector<std::string> values = {"2", "b", "10", "a", "2", "a"};
  std::vector<std::string> rows = values;
  // Two columns make the rows (2, b), (10, a) and (2, a), which move whole; compared as text, "10"
  // comes before "2".
  SortValues(rows, 2, TSortMode::RowSort);
  EXPECT_EQ(rows, (std::vector<std::string>{"10", "a", "2", "a", "2", "b"}));
  std::vector<std::string> each = values;
  // Values move singly here, so the rows break up.
  SortValues(each, 2, TSortMode::ValueSort);
  EXPECT_EQ(each, (std::vector<std::string>{"10", "2", "2", "a", "a", "b"}));
  std::vector<std::string> kept = values;
  SortValues(kept, 2, TSortMode::NoSort);
  EXPECT_EQ(kept, values);
}

TEST(ResultFormatTest, HashesEveryValueWithALineFeed) {
  EXPECT_EQ(HashValues({}), "d41d8cd98f00b204e9800998ecf8427e");
  // The line feed after each value keeps {"1", "2"} apart from {"12"}.
  EXPECT_EQ(HashValues({"1", "2"}), "6ddb4095eb719e2a9f0a3f95677d24e0");
  EXPECT_EQ(HashValues({"NULL", "abc", "3.500"}), "98f8110ab03dd3c78138ea3c68b64df8");
}

}  // namespace
}  // namespace tuvaro::sqllogictest
