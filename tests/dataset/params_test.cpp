/*
 * Tests SQL parameters from marker text to native bytes: parsing named markers, finding and
 * copying parameters between lists, and writing a value into a caller's buffer. The value tests
 * share one path: setting a value settles the data type, GetDataSize tells how many bytes GetData
 * will fill, and the bytes are then compared. No table or session is needed, and the tests share
 * no state.
 */
#include "dataset/params.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <string>
#include <vector>

#include "dataset/database_error.h"
#include "dataset/native_value.h"

namespace tuvaro::dataset {
namespace {

using enum TFieldType;

TEST(ParamsTest, ParseSQLReplacesNamedMarkersOutsideQuotes) {
  // A doubled colon outside quotes becomes one colon and names nothing, so 10::30 gives 10:30. A
  // repeated marker yields one entry per occurrence, in text order.
  const struct {
    const char* sql;
    const char* processed;
    std::vector<std::string> names;
  } cases[] = {
      {"SELECT * FROM T WHERE A = :A AND B=:b2",
       "SELECT * FROM T WHERE A = ? AND B=?",
       {"A", "b2"}},
      {"WHERE URL = ':notaparam' AND X = :x", "WHERE URL = ':notaparam' AND X = ?", {"x"}},
      {"WHERE \"a:b\" = 1 AND [c:d] = :p", "WHERE \"a:b\" = 1 AND [c:d] = ?", {"p"}},
      {"WHERE T = '10::30' AND U = 10::30", "WHERE T = '10::30' AND U = 10:30", {}},
      {"WHERE N = :\"Long name\"", "WHERE N = ?", {"Long name"}},
      {"WHERE A = : B", "WHERE A = : B", {}},
      {"WHERE A = :A OR B = :A", "WHERE A = ? OR B = ?", {"A", "A"}},
  };
  for (const auto& c : cases) {
    TParams params;
    EXPECT_EQ(params.ParseSQL(c.sql, true), c.processed) << c.sql;
    std::vector<std::string> names;
    for (std::size_t i = 0; i < params.Count(); ++i) names.push_back(params[i].Name());
    EXPECT_EQ(names, c.names) << c.sql;
  }
}

TEST(ParamsTest, ParseSQLWithoutCreateKeepsTheList) {
  TParams params;
  params.CreateParam(ftInteger, "Kept");
  // Without creation the text is still rewritten, but Y does not join the list.
  EXPECT_EQ(params.ParseSQL("X = :Y", false), "X = ?");
  ASSERT_EQ(params.Count(), 1u);
  EXPECT_EQ(params[0].Name(), "Kept");
}

TEST(ParamsTest, FindingAndAssigning) {
  TParams params;
  params.ParseSQL("A = :Domain AND B = :Status", true);
  EXPECT_EQ(params.FindParam("domain"), &params[0]);
  EXPECT_EQ(params.FindParam("Other"), nullptr);
  try {
    params.ParamByName("Other");
    // Reached only when nothing was thrown; otherwise a missing exception would pass unnoticed.
    ADD_FAILURE();
  } catch (const EDatabaseError& error) {
    EXPECT_STREQ(error.what(), "Parameter 'Other' not found");
  }
  TParams source;
  // STATUS matches Status despite its case. Domain has no counterpart here, so it must stay null
  // and unbound.
  source.CreateParam(ftUnknown, "STATUS").SetAsString("Undecided");
  params.AssignValues(source);
  EXPECT_EQ(params[1].DataType(), ftString);
  EXPECT_EQ(params[1].AsString(), "Undecided");
  EXPECT_TRUE(params[1].Bound());
  EXPECT_TRUE(params[0].IsNull());
  EXPECT_FALSE(params[0].Bound());
}

TEST(ParamsTest, ValuesSetTheirTypeAndNativeForm) {
  TParam param("P", ftUnknown);
  param.SetValue(TVariant(int64_t{5}));
  EXPECT_EQ(param.DataType(), ftInteger);
  // The variant holds 64 bits, but the value 5 is typed as a 32-bit integer.
  EXPECT_EQ(param.GetDataSize(), 4u);
  int32_t integer = 0;
  param.GetData(&integer);
  EXPECT_EQ(integer, 5);

  param.SetAsString("abc");
  EXPECT_EQ(param.DataType(), ftString);
  // Three characters plus the terminating zero.
  EXPECT_EQ(param.GetDataSize(), 4u);
  char text[4] = {'x', 'x', 'x', 'x'};
  param.GetData(text);
  EXPECT_STREQ(text, "abc");

  param.SetAsFloat(1.25);
  double number = 0;
  param.GetData(&number);
  EXPECT_EQ(number, 1.25);
  // Clearing drops the value but keeps the type.
  param.Clear();
  EXPECT_TRUE(param.IsNull());
  EXPECT_EQ(param.DataType(), ftFloat);

  TParam large("L", ftUnknown);
  // 2^40 does not fit in 32 bits, so the wider type is chosen.
  large.SetValue(TVariant(int64_t{1} << 40));
  EXPECT_EQ(large.DataType(), ftLargeint);
}

// A BCD value keeps its decimals and a bytes value its bytes, zeros included.
TEST(ParamsTest, BcdAndBytesKeepTheirValues) {
  TParam bcd("Amount", ftBCD);
  bcd.SetValue(TVariant(12.34));
  std::vector<std::byte> native(bcd.GetDataSize());
  bcd.GetData(native.data());
  EXPECT_EQ(std::get<double>(ReadNativeValue(ftBCD, 0, native.data())), 12.34);

  // The explicit length matters: without it the string would end at the zero, after one byte.
  const std::string bytes("\x01\x00\xff\x7f", 4);
  TParam raw("Key", ftBytes);
  raw.SetValue(TVariant(bytes));
  ASSERT_EQ(raw.GetDataSize(), 4u);
  std::string written(4, 'x');
  raw.GetData(written.data());
  EXPECT_EQ(written, bytes);
  TParam varying("Key", ftVarBytes);
  varying.SetValue(TVariant(bytes));
  EXPECT_EQ(varying.GetDataSize(), 4u);
}

}  // namespace
}  // namespace tuvaro::dataset
