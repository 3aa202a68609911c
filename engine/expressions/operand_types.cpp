/*
 * Decides which operand types the operators and CAST accept, and works out the type, subtype,
 * value size and decimals of an operator's result. IsOperandTypeAllowed goes through Accepts to a
 * test for the operator's family, which reports separately whether the left type has a row at all.
 * For arithmetic, BinaryResultType asks IsOperandTypeAllowed first and only then picks a result
 * helper, so those helpers may assume an accepted pair. SetBinaryResultType builds on both and
 * writes the outcome into a node. No state is kept between calls.
 */
#include "engine/expressions/operand_types.h"

#include <algorithm>
#include <initializer_list>

#include "engine/base/field_types.h"
#include "engine/base/value_layout.h"

namespace tuvaro::engine {
namespace {

constexpr uint8_t kLastOperatorCode = kOpDivide;

bool IsRawType(uint8_t type) { return type >= kTypeRaw4 && type <= kTypeRaw17; }

bool IsComparison(uint8_t code) { return code >= kOpEqual && code <= kOpLessEqual; }

// The right types accepted beside `left` by an operator whose table has a row for `left`; the
// row itself is asked for by passing a right type of 0.
bool AcceptsEquality(uint8_t left, uint8_t leftSub, uint8_t right, uint8_t rightSub, bool ordering,
                     bool& hasRow) {
  // Set first and cleared only at the end, so a row that refuses the right type still reports
  // itself. A date against type 0 returns false with hasRow true, and IsOperandTypeAllowed turns
  // that into acceptance of NULL.
  hasRow = true;
  if (IsStringOrMemo(left, leftSub)) return IsStringOrMemo(right, rightSub);
  if (left == kTypeBlob) return false;  // other BLOBs: NULL only
  if (left == kTypeDate || left == kTypeTimestamp) {
    return right == kTypeDate || right == kTypeTimestamp;
  }
  if (left == kTypeTime) return right == kTypeTime;
  if (IsNumericType(left)) return IsNumericType(right);
  // Booleans and bytes have a row for = and <> only. With an ordering operator they drop to the
  // end without a row, so even a NULL on the right is refused.
  if (!ordering && left == kTypeBoolean) return right == kTypeBoolean;
  if (!ordering && left == kTypeBytes) return right == kTypeBytes;
  hasRow = false;
  return false;
}

bool AcceptsAddition(uint8_t left, uint8_t leftSub, uint8_t right, uint8_t rightSub, bool& hasRow) {
  hasRow = true;
  if (IsStringOrMemo(left, leftSub)) return IsStringOrMemo(right, rightSub);
  if (left == kTypeBlob) return false;
  if (IsDateTimeType(left)) return IsWholeNumberType(right);
  // Must stand before the general numeric test, which also matches whole numbers: after it, 3 +
  // date would be refused. A float on the left reaches the next line and gets no date.
  if (IsWholeNumberType(left)) return IsNumericType(right) || IsDateTimeType(right);
  if (IsNumericType(left)) return IsNumericType(right);
  hasRow = false;
  return false;
}

// Unlike addition this is not symmetric: date - 3 has a row that takes it, while 3 - date lands in
// the numeric default and is refused. A timestamp takes a date or a time on its right, but neither
// of them takes a timestamp.
bool AcceptsSubtraction(uint8_t left, uint8_t right, bool& hasRow) {
  hasRow = true;
  switch (left) {
    case kTypeDate:
      return right == kTypeDate || IsWholeNumberType(right);
    case kTypeTime:
      return right == kTypeTime || IsWholeNumberType(right);
    case kTypeTimestamp:
      return IsDateTimeType(right) || IsWholeNumberType(right);
    default:
      hasRow = IsNumericType(left);
      return hasRow && IsNumericType(right);
  }
}

bool Accepts(uint8_t code, uint8_t left, uint8_t leftSub, uint8_t right, uint8_t rightSub,
             bool& hasRow) {
  // Stays false for a code without a table, so such a code refuses a NULL on the right as well.
  hasRow = false;
  switch (code) {
    case kOpEqual:
    case kOpNotEqual:
      return AcceptsEquality(left, leftSub, right, rightSub, false, hasRow);
    case kOpGreater:
    case kOpLess:
    case kOpGreaterEqual:
    case kOpLessEqual:
      return AcceptsEquality(left, leftSub, right, rightSub, true, hasRow);
    case kOpAnd:
    case kOpOr:
      hasRow = left == kTypeBoolean;
      return hasRow && right == kTypeBoolean;
    case kOpAdd:
      return AcceptsAddition(left, leftSub, right, rightSub, hasRow);
    case kOpSubtract:
      return AcceptsSubtraction(left, right, hasRow);
    case kOpMultiply:
    case kOpDivide:
      hasRow = IsNumericType(left);
      return hasRow && IsNumericType(right);
    default:
      return false;
  }
}

// The result of +, - and * on two numbers.
uint8_t NumericResultType(uint8_t left, uint8_t right) {
  // The first match wins, so the order ranks the types: float with BCD gives float, BCD with
  // largeint gives BCD. Smaller types widen, so smallint with word gives integer.
  if (left == kTypeFloat || right == kTypeFloat) return kTypeFloat;
  if (left == kTypeBCD || right == kTypeBCD) return kTypeBCD;
  if (left == kTypeLargeInt || right == kTypeLargeInt) return kTypeLargeInt;
  return kTypeInteger;
}

uint8_t AdditionResultType(uint8_t left, uint8_t leftSub, uint8_t right, uint8_t rightSub) {
  if (IsStringOrMemo(left, leftSub) && IsStringOrMemo(right, rightSub)) {
    // One memo is enough to make the result a memo; BinaryResultSubtype then supplies the subtype
    // that marks the BLOB as one.
    return left == kTypeString && right == kTypeString ? kTypeString : kTypeBlob;
  }
  if (IsDateTimeType(left)) return left;
  if (IsDateTimeType(right)) return right;
  return NumericResultType(left, right);
}

// A whole number on the right only moves the value, so date - 3 is a date. Two timestamps give a
// float, and the other accepted date and time pairs an integer.
uint8_t SubtractionResultType(uint8_t left, uint8_t right) {
  if (IsDateTimeType(left)) {
    if (IsWholeNumberType(right)) return left;
    return left == kTypeTimestamp && right == kTypeTimestamp ? kTypeFloat : kTypeInteger;
  }
  return NumericResultType(left, right);
}

// Parts from NumericResultType only in the last line: two whole numbers give a float, so 7 / 2 is
// 3.5.
uint8_t DivisionResultType(uint8_t left, uint8_t right) {
  if (left == kTypeFloat || right == kTypeFloat) return kTypeFloat;
  if (left == kTypeBCD || right == kTypeBCD) return kTypeBCD;
  return kTypeFloat;
}

}  // namespace

bool IsUnaryOperandAllowed(uint8_t code, uint8_t type) {
  switch (code & kCodeMask) {
    case kOpNot:
      return type == kTypeBoolean;
    case kOpIdentity:
      // Word is the one type that plus takes and minus does not; the rest of the list is shared by
      // falling through.
      if (type == kTypeWord) return true;
      [[fallthrough]];
    case kOpNegate:
      return type == 0 || type == kTypeDate || type == kTypeSmallInt || type == kTypeInteger ||
             type == kTypeFloat || type == kTypeBCD || type == kTypeTime ||
             type == kTypeTimestamp || type == kTypeLargeInt;
    default:
      return false;
  }
}

uint8_t UnaryResultType(uint8_t code, uint8_t type) {
  return (code & kCodeMask) == kOpNot ? static_cast<uint8_t>(kTypeBoolean) : type;
}

uint8_t UnaryResultSubtype(uint8_t code, uint8_t subType) {
  return (code & kCodeMask) == kOpNot ? 0 : subType;
}

bool IsOperandTypeAllowed(uint8_t code, uint8_t leftType, uint8_t leftSubType, uint8_t rightType,
                          uint8_t rightSubType) {
  code &= kCodeMask;
  if (code > kLastOperatorCode || leftType == 0 || IsRawType(leftType) || IsRawType(rightType)) {
    return false;
  }
  bool hasRow = false;
  const bool accepted = Accepts(code, leftType, leftSubType, rightType, rightSubType, hasRow);
  // No row matches a right type of 0, so for a NULL the row's existence is the answer: integer +
  // NULL is allowed, boolean < NULL is not.
  return rightType == 0 ? hasRow : accepted;
}

uint8_t BinaryResultType(uint8_t code, uint8_t leftType, uint8_t leftSubType, uint8_t rightType,
                         uint8_t rightSubType) {
  code &= kCodeMask;
  // Given without looking at the operand types, so a boolean here does not mean that the pair is
  // accepted; IsOperandTypeAllowed has to be asked for that.
  if (IsComparison(code) || code == kOpAnd || code == kOpOr) return kTypeBoolean;
  if (code < kOpAdd || code > kOpDivide || rightType == 0) return 0;
  if (!IsOperandTypeAllowed(code, leftType, leftSubType, rightType, rightSubType)) return 0;
  switch (code) {
    case kOpAdd:
      return AdditionResultType(leftType, leftSubType, rightType, rightSubType);
    case kOpSubtract:
      return SubtractionResultType(leftType, rightType);
    case kOpMultiply:
      return NumericResultType(leftType, rightType);
    default:
      return DivisionResultType(leftType, rightType);
  }
}

uint8_t BinaryResultSubtype(uint8_t code, uint8_t leftType, uint8_t leftSubType, uint8_t rightType,
                            uint8_t rightSubType) {
  const bool memo =
      (code & kCodeMask) == kOpAdd &&
      BinaryResultType(code, leftType, leftSubType, rightType, rightSubType) == kTypeBlob;
  return memo ? kSubTypeMemo : 0;
}

void SetBinaryResultType(TExpToken& node, const TExpToken& left, const TExpToken& right) {
  const uint8_t type =
      BinaryResultType(node.Code, left.EngineType, left.SubType, right.EngineType, right.SubType);
  node.EngineType = type;
  node.SubType = BinaryResultSubtype(node.Code, left.EngineType, left.SubType, right.EngineType,
                                     right.SubType);
  if ((node.Code & kCodeMask) == kOpAdd && IsStringOrMemo(left.EngineType, left.SubType) &&
      IsStringOrMemo(right.EngineType, right.SubType)) {
    // Each value size counts a terminating zero and the result needs only one: sizes 3 for 'ab'
    // and 4 for 'cde' give 6.
    node.SetValueSize(static_cast<int64_t>(left.ValueSize()) + right.ValueSize() - 1);
    node.Decimals = 0;
    return;
  }
  switch (type) {
    case kTypeString:
      node.SetValueSize(std::max(left.ValueSize() % 256, right.ValueSize() % 256));
      break;
    case kTypeDate:
    case kTypeInteger:
    case kTypeTime:
    case kTypeRaw4:
      node.SetValueSize(4);
      break;
    case kTypeBlob:
    case kTypeFloat:
    case kTypeTimestamp:
    case kTypeLargeInt:
      node.SetValueSize(8);
      break;
    case kTypeBoolean:
    case kTypeSmallInt:
    case kTypeWord:
      node.SetValueSize(2);
      break;
    case kTypeRaw10:
      node.SetValueSize(10);
      break;
    case kTypeBCD:
      node.SetValueSize(sizeof(TBcd));
      // The larger count keeps the digits of both sides: 2 and 4 decimals give 4. The return skips
      // the reset to 0 below.
      node.Decimals = std::max(left.Decimals, right.Decimals);
      return;
    default:
      return;  // other results keep their size and decimals
  }
  node.Decimals = 0;
}

bool IsCastAllowed(uint8_t targetType, uint8_t sourceType) {
  // The lists hold 0 wherever an untyped NULL may be cast, since 0 is compared like any other
  // source type.
  const auto among = [sourceType](std::initializer_list<uint8_t> types) {
    return std::find(types.begin(), types.end(), sourceType) != types.end();
  };
  switch (targetType) {
    case kTypeString:
    case kTypeBlob:
    case kTypeBytes:
    case kTypeVarBytes:
      return true;
    case kTypeDate:
      // Dates and times do not convert into each other directly, but both convert to and from a
      // timestamp.
      return among({0, kTypeString, kTypeDate, kTypeBytes, kTypeTimestamp, kTypeVarBytes});
    case kTypeTime:
      return among({0, kTypeString, kTypeBytes, kTypeTime, kTypeTimestamp, kTypeVarBytes});
    case kTypeTimestamp:
      return among(
          {0, kTypeString, kTypeDate, kTypeBytes, kTypeTime, kTypeTimestamp, kTypeVarBytes});
    case kTypeBoolean:
      return among({0, kTypeString, kTypeBoolean, kTypeSmallInt, kTypeInteger, kTypeBCD, kTypeBytes,
                    kTypeWord, kTypeVarBytes, kTypeLargeInt});
    case kTypeSmallInt:
    case kTypeWord:
      return among({0, kTypeString, kTypeBoolean, kTypeSmallInt, kTypeInteger, kTypeFloat, kTypeBCD,
                    kTypeBytes, kTypeWord, kTypeVarBytes, kTypeLargeInt});
    case kTypeInteger:
    case kTypeFloat:
    case kTypeBCD:
    case kTypeLargeInt:
      return among({0, kTypeString, kTypeSmallInt, kTypeInteger, kTypeFloat, kTypeBCD, kTypeBytes,
                    kTypeWord, kTypeVarBytes, kTypeLargeInt});
    default:
      return false;
  }
}

}  // namespace tuvaro::engine
