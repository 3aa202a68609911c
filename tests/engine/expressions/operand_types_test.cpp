/*
 * Checks the lookups that decide which operand types an operator or cast accepts and which type
 * comes out. The calls take bare type and subtype codes, so no parser, tree or table is needed.
 * Acceptance of binary operators runs from a table of cases, while unary operators, casts and
 * result types are checked call by call. Type 0 stands for an operand without a type, as NULL is.
 */
#include "engine/expressions/operand_types.h"

#include <gtest/gtest.h>

#include "engine/base/field_types.h"

namespace tuvaro::engine {
namespace {

constexpr uint8_t kMemo = kSubTypeMemo;

// Operand order counts: a large integer plus a time passes, a float plus a date does not, and a
// timestamp minus a time passes while a time minus a date is refused. Type 0 may stand on the
// right of "=" but not on the left. Codes that are not binary operators, such as SUM and NOT, give
// false.
TEST(OperandTypesTest, BinaryOperatorsAcceptTheirRowsOfTypes) {
  const struct {
    uint8_t code;
    uint8_t left, leftSub, right, rightSub;
    bool allowed;
  } cases[] = {
      {kOpEqual, kTypeString, 0, kTypeBlob, kMemo, true},
      {kOpEqual, kTypeBlob, kMemo, kTypeString, 0, true},
      {kOpEqual, kTypeBlob, kSubTypeBinary, kTypeBlob, kSubTypeBinary, false},
      {kOpEqual, kTypeBlob, kSubTypeBinary, 0, 0, true},  // IS NULL
      {kOpEqual, kTypeDate, 0, kTypeTimestamp, 0, true},
      {kOpEqual, kTypeTime, 0, kTypeTimestamp, 0, false},
      {kOpNotEqual, kTypeBoolean, 0, kTypeBoolean, 0, true},
      {kOpLess, kTypeBoolean, 0, kTypeBoolean, 0, false},
      {kOpLess, kTypeBoolean, 0, 0, 0, false},  // no row at all
      {kOpEqual, kTypeBytes, 0, kTypeBytes, 0, true},
      {kOpGreater, kTypeBytes, 0, kTypeBytes, 0, false},
      {kOpEqual, kTypeVarBytes, 0, kTypeVarBytes, 0, false},
      {kOpEqual, kTypeWord, 0, kTypeBCD, 0, true},
      {kOpEqual, 0, 0, kTypeInteger, 0, false},  // a left NULL, never
      {kOpEqual, kTypeInteger, 0, kTypeRaw4, 0, false},
      {kOpAnd, kTypeBoolean, 0, kTypeBoolean, 0, true},
      {kOpOr, kTypeBoolean, 0, kTypeInteger, 0, false},
      {kOpAdd, kTypeString, 0, kTypeInteger, 0, false},
      {kOpAdd, kTypeDate, 0, kTypeWord, 0, true},
      {kOpAdd, kTypeDate, 0, kTypeFloat, 0, false},
      {kOpAdd, kTypeLargeInt, 0, kTypeTime, 0, true},
      {kOpAdd, kTypeFloat, 0, kTypeDate, 0, false},
      {kOpSubtract, kTypeDate, 0, kTypeTimestamp, 0, false},
      {kOpSubtract, kTypeTimestamp, 0, kTypeTime, 0, true},
      {kOpSubtract, kTypeTime, 0, kTypeDate, 0, false},
      {kOpSubtract, kTypeInteger, 0, kTypeDate, 0, false},
      {kOpMultiply, kTypeBCD, 0, kTypeSmallInt, 0, true},
      {kOpDivide, kTypeDate, 0, kTypeInteger, 0, false},
      {kOpEqual | 128, kTypeInteger, 0, kTypeInteger, 0, true},  // the top bit is masked off
      {kFnSum, kTypeInteger, 0, kTypeInteger, 0, false},
      {kOpNot, kTypeBoolean, 0, kTypeBoolean, 0, false},
  };
  for (const auto& c : cases) {
    // The int() casts make the codes print as numbers, since a stream writes a uint8_t as a
    // character.
    EXPECT_EQ(IsOperandTypeAllowed(c.code, c.left, c.leftSub, c.right, c.rightSub), c.allowed)
        << int(c.code) << " " << int(c.left) << "/" << int(c.leftSub) << " " << int(c.right) << "/"
        << int(c.rightSub);
  }
}

TEST(OperandTypesTest, UnaryOperatorsAndCasts) {
  EXPECT_TRUE(IsUnaryOperandAllowed(kOpNot, kTypeBoolean));
  EXPECT_FALSE(IsUnaryOperandAllowed(kOpNot, kTypeInteger));
  EXPECT_TRUE(IsUnaryOperandAllowed(kOpNegate, 0));
  // A word may keep its sign but not change it: identity accepts it and negation refuses it.
  EXPECT_FALSE(IsUnaryOperandAllowed(kOpNegate, kTypeWord));
  EXPECT_TRUE(IsUnaryOperandAllowed(kOpIdentity, kTypeWord));
  EXPECT_FALSE(IsUnaryOperandAllowed(kOpIdentity, kTypeString));
  EXPECT_EQ(UnaryResultType(kOpNot, kTypeBoolean), kTypeBoolean);
  EXPECT_EQ(UnaryResultSubtype(kOpNegate, kSubTypeMoney), kSubTypeMoney);

  // The target type comes first and the source second, so a date target with source type 0 is
  // CAST(NULL AS DATE).
  EXPECT_TRUE(IsCastAllowed(kTypeString, kTypeRaw4));
  EXPECT_TRUE(IsCastAllowed(kTypeDate, 0));
  EXPECT_FALSE(IsCastAllowed(kTypeDate, kTypeTime));
  EXPECT_TRUE(IsCastAllowed(kTypeTimestamp, kTypeTime));
  EXPECT_FALSE(IsCastAllowed(kTypeBoolean, kTypeFloat));
  EXPECT_TRUE(IsCastAllowed(kTypeWord, kTypeFloat));
  EXPECT_FALSE(IsCastAllowed(kTypeInteger, kTypeBoolean));
  EXPECT_FALSE(IsCastAllowed(kTypeRaw10, kTypeString));
}

TEST(OperandTypesTest, BinaryResults) {
  // The result can be wider than both operands: a word plus a small integer gives an integer.
  EXPECT_EQ(BinaryResultType(kOpAdd, kTypeWord, 0, kTypeSmallInt, 0), kTypeInteger);
  EXPECT_EQ(BinaryResultType(kOpAdd, kTypeBCD, 0, kTypeLargeInt, 0), kTypeBCD);
  // Dividing whole numbers gives a float, so the quotient can keep its fraction.
  EXPECT_EQ(BinaryResultType(kOpDivide, kTypeLargeInt, 0, kTypeInteger, 0), kTypeFloat);
  EXPECT_EQ(BinaryResultType(kOpAdd, kTypeBlob, kMemo, kTypeString, 0), kTypeBlob);
  // One memo operand is enough to make the joined text a memo, whichever side it is on.
  EXPECT_EQ(BinaryResultSubtype(kOpAdd, kTypeString, 0, kTypeBlob, kMemo), kMemo);
  EXPECT_EQ(BinaryResultSubtype(kOpAdd, kTypeString, 0, kTypeString, 0), 0);
  EXPECT_EQ(BinaryResultType(kOpLess, kTypeString, 0, kTypeString, 0), kTypeBoolean);
  // An untyped operand leaves the arithmetic result untyped as well.
  EXPECT_EQ(BinaryResultType(kOpMultiply, kTypeFloat, 0, 0, 0), 0);
}

}  // namespace
}  // namespace tuvaro::engine
