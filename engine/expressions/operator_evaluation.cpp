// The operators of the expression language on evaluated values: NOT, the signs, the comparisons,
// AND, OR and the arithmetic, by the type pairs that the type checker accepts (operand_types.h).

#include <cstdint>
#include <cstring>
#include <string_view>

#include "engine/base/field_types.h"
#include "engine/base/locale_compare.h"
#include "engine/base/value_layout.h"
#include "engine/expressions/expression_evaluator.h"
#include "engine/expressions/operand_types.h"
#include "engine/expressions/token_values.h"

namespace tuvaro::engine {
namespace {

// The order of two values that have none (a NaN): equal to nothing, neither less nor greater.
constexpr int kUnordered = 2;

// Every comparison with a NaN is false, so it fails all three tests and comes out as kUnordered.
// Whole numbers never do.
template <class T>
int OrderOrUnordered(T a, T b) {
  if (a < b) return -1;
  if (b < a) return 1;
  return a == b ? 0 : kUnordered;
}

// Wrapping arithmetic in 32 bits: the result of two's complement hardware, without the undefined
// behaviour of signed overflow.
int32_t Wrap32(int64_t value) { return static_cast<int32_t>(static_cast<uint32_t>(value)); }
// Unsigned addition wraps by definition, and the cast back reads the same bits as signed: the
// largest int64 plus 1 becomes the smallest. The next two work the same way.
int64_t WrapAdd(int64_t a, int64_t b) {
  return static_cast<int64_t>(static_cast<uint64_t>(a) + static_cast<uint64_t>(b));
}
int64_t WrapSubtract(int64_t a, int64_t b) {
  return static_cast<int64_t>(static_cast<uint64_t>(a) - static_cast<uint64_t>(b));
}
int64_t WrapMultiply(int64_t a, int64_t b) {
  return static_cast<int64_t>(static_cast<uint64_t>(a) * static_cast<uint64_t>(b));
}

// A date counts as its midnight, so it equals a timestamp only when that timestamp's time of day
// is zero.
double TimestampOf(const TExpToken& token) {
  if (token.EngineType == kTypeDate) return MakeTimestamp(LoadValue<int32_t>(token), 0);
  return LoadValue<double>(token);
}

// With BCD on either side both are taken in the currency form, the other side times 10000, and
// compared as floats: 12.34 times 10000 is then exactly the currency 123400.
double ScaledForCurrency(const TExpToken& token) {
  if (token.EngineType == kTypeBCD) return static_cast<double>(CurrencyValue(token));
  return FloatValue(token) * kCurrencyScale;
}

int CompareNumbers(const TExpToken& left, const TExpToken& right) {
  // A column against a constant folded to its type: the common pairs first.
  if (left.EngineType == right.EngineType) {
    switch (left.EngineType) {
      case kTypeInteger:
        return OrderOrUnordered(LoadValue<int32_t>(left), LoadValue<int32_t>(right));
      case kTypeFloat:
        return OrderOrUnordered(LoadValue<double>(left), LoadValue<double>(right));
      default:
        break;
    }
  }
  // Tested before float, so that a BCD against a float is scaled on both sides: 1.5 is 15000
  // either way.
  if (left.EngineType == kTypeBCD || right.EngineType == kTypeBCD) {
    return OrderOrUnordered(ScaledForCurrency(left), ScaledForCurrency(right));
  }
  if (left.EngineType == kTypeFloat || right.EngineType == kTypeFloat) {
    return OrderOrUnordered(FloatValue(left), FloatValue(right));
  }
  // Compared in 64 bits and not as floats, which could not tell apart neighbouring largeints
  // beyond 2 to the 53rd.
  return OrderOrUnordered(WholeValue(left), WholeValue(right));
}

// Byte by byte over the shorter value; a value that is a prefix of the other is the smaller.
int CompareByteValues(const TExpToken& left, const TExpToken& right) {
  const std::size_t a = HeldBytes(left);
  const std::size_t b = HeldBytes(right);
  const std::size_t common = a < b ? a : b;
  // With no common bytes memcmp is left out and the lengths alone decide, so two empty values are
  // equal.
  const int order = common == 0 ? 0 : std::memcmp(left.Value(), right.Value(), common);
  if (order != 0) return order < 0 ? -1 : 1;
  return OrderOrUnordered(a, b);
}

bool IsDateOrTimestamp(uint8_t type) { return type == kTypeDate || type == kTypeTimestamp; }

// -1, 0, 1 or kUnordered for two non-NULL values (or NULLs compared as they stand).
int CompareValues(const TExpToken& left, const TExpToken& right, uint16_t language, uint16_t sort) {
  const uint8_t a = left.EngineType;
  const uint8_t b = right.EngineType;
  if (HoldsText(left) && HoldsText(right)) {
    return LocaleCompareStrings(language, sort, TextOrEmpty(left), TextOrEmpty(right), 0, false);
  }
  if (IsNumericType(a) && IsNumericType(b)) return CompareNumbers(left, right);
  if (a == b && (a == kTypeDate || a == kTypeTime)) {
    return OrderOrUnordered(LoadValue<int32_t>(left), LoadValue<int32_t>(right));
  }
  // Two plain dates were settled above by day number, so at least one side is a timestamp here.
  if (IsDateOrTimestamp(a) && IsDateOrTimestamp(b)) {
    return OrderOrUnordered(TimestampOf(left), TimestampOf(right));
  }
  if (a == kTypeBoolean && b == kTypeBoolean) {
    return OrderOrUnordered(BooleanValue(left), BooleanValue(right));
  }
  // Takes whatever pair is left, such as two byte values.
  return CompareByteValues(left, right);
}

bool OrderSatisfies(uint8_t code, int order) {
  // Has to come before the switch: kUnordered is 2 and would pass as greater.
  if (order == kUnordered) return code == kOpNotEqual;
  switch (code) {
    case kOpEqual:
      return order == 0;
    case kOpNotEqual:
      return order != 0;
    case kOpGreater:
      return order > 0;
    case kOpLess:
      return order < 0;
    case kOpGreaterEqual:
      return order >= 0;
    default:
      return order <= 0;
  }
}

bool Compare(uint8_t code, const TExpToken& left, const TExpToken& right, uint16_t language,
             uint16_t sort) {
  const bool equality = code == kOpEqual || code == kOpNotEqual;
  // Against an untyped NULL these two are a test for NULL: x = NULL is true exactly when x is
  // NULL, and x <> NULL when it is not.
  if (equality && right.EngineType == 0) return (code == kOpEqual) == left.IsNull;
  if (left.IsNull || right.IsNull) {
    const bool bothNull = left.IsNull && right.IsNull;
    if (code == kOpEqual) return bothNull;
    if (code == kOpNotEqual) return !bothNull;
    // Ordered against a text, a NULL on either side counts as the empty text.
    if (HoldsText(left)) {
      return OrderSatisfies(code, LocaleCompareStrings(language, sort, TextOrEmpty(left),
                                                       TextOrEmpty(right), 0, false));
    }
    // One NULL makes any ordering outside text false. Two go on to be compared by their stored
    // bytes; integers zeroed by StoreNull come out equal there, so <= and >= hold.
    if (!bothNull) return false;
  }
  return OrderSatisfies(code, CompareValues(left, right, language, sort));
}

// The two views point into the operands' buffers, so the result must not be one of the operands. A
// NULL operand adds nothing, which makes NULL + 'x' the text 'x' and not NULL.
void Concatenate(const TExpToken& left, const TExpToken& right, TExpToken& result) {
  const std::string_view a = TextOrEmpty(left);
  const std::string_view b = TextOrEmpty(right);
  // Sets the size from the real text lengths, replacing the one SetBinaryResultType took from the
  // operands' value sizes; a text that ends early at a zero byte makes it smaller.
  char* text = ReserveText(result, a.size() + b.size());
  // An empty view may have a null data pointer, which memcpy must not be given even for zero
  // bytes.
  if (!a.empty()) std::memcpy(text, a.data(), a.size());
  if (!b.empty()) std::memcpy(text + a.size(), b.data(), b.size());
  result.IsNull = false;
}

// Works in 64 bits for every whole type and leaves the cut to StoreWholeValue, which goes by the
// result's type. For an integer result 2147483647 + 1 is stored as its low 32 bits and reads back
// as -2147483648.
void WholeArithmetic(uint8_t code, const TExpToken& left, const TExpToken& right,
                     TExpToken& result) {
  const int64_t a = WholeValue(left);
  const int64_t b = WholeValue(right);
  switch (code) {
    case kOpAdd:
      StoreWholeValue(result, WrapAdd(a, b));
      return;
    case kOpSubtract:
      StoreWholeValue(result, WrapSubtract(a, b));
      return;
    case kOpMultiply:
      StoreWholeValue(result, WrapMultiply(a, b));
      return;
    default:
      StoreNull(result);  // two whole numbers divide as floats
      return;
  }
}

void FloatArithmetic(uint8_t code, const TExpToken& left, const TExpToken& right,
                     TExpToken& result) {
  const double a = FloatValue(left);
  const double b = FloatValue(right);
  switch (code) {
    case kOpAdd:
      StoreValue(result, a + b);
      return;
    case kOpSubtract:
      StoreValue(result, a - b);
      return;
    case kOpMultiply:
      StoreValue(result, a * b);
      return;
    default:
      // A zero divisor gives NULL in place of an infinity or a NaN; negative zero compares equal
      // to 0 and is caught too.
      if (b == 0) {
        StoreNull(result);
      } else {
        StoreValue(result, a / b);
      }
      return;
  }
}

// n / d rounded to the nearest whole number, halves to even as the processor rounds; the 64-bit
// result wraps.
TCurrency RoundedQuotient(__int128 n, __int128 d) {
  // Division truncates toward zero and the remainder takes the sign of n. The divisor must not be
  // 0: the caller passes the scale or a value it has tested.
  __int128 quotient = n / d;
  const __int128 remainder = n % d;
  const __int128 twice = remainder < 0 ? -2 * remainder : 2 * remainder;
  const __int128 divisor = d < 0 ? -d : d;
  // Doubling the remainder compares it with half the divisor without fractions. 5 / 2 is 2
  // remainder 1, a tie, and stays at the even 2; 7 / 2 is 3 remainder 1, also a tie, and goes to
  // 4.
  if (twice > divisor || (twice == divisor && (quotient & 1) != 0)) {
    // The step goes away from zero. Its direction comes from the operands because a truncated
    // quotient of 0 has lost its sign: -3 / 4 gives 0 remainder -3 and rounds to -1.
    quotient += (n < 0) == (d < 0) ? 1 : -1;
  }
  return static_cast<TCurrency>(quotient);
}

void CurrencyArithmetic(uint8_t code, const TExpToken& left, const TExpToken& right,
                        TExpToken& result) {
  const TCurrency a = CurrencyValue(left);
  const TCurrency b = CurrencyValue(right);
  switch (code) {
    case kOpAdd:
      StoreCurrencyValue(result, WrapAdd(a, b));
      return;
    case kOpSubtract:
      StoreCurrencyValue(result, WrapSubtract(a, b));
      return;
    case kOpMultiply:
      // A product carries the scale twice, so one is divided out: 1.5 * 2.5 is 15000 * 25000 =
      // 375000000, then 37500, which is 3.75. The 128-bit product cannot overflow before that.
      StoreCurrencyValue(result, RoundedQuotient(static_cast<__int128>(a) * b, kCurrencyScale));
      return;
    default:
      if (b == 0) {
        StoreNull(result);
      } else {
        // Dividing would cancel the scale, so the dividend is scaled once more: 1 / 3 is 100000000
        // / 30000, rounded to 3333, which is 0.3333.
        StoreCurrencyValue(result, RoundedQuotient(static_cast<__int128>(a) * kCurrencyScale, b));
      }
      return;
  }
}

// A date, time or timestamp moved by a whole number: days for dates and timestamps, milliseconds
// for times. A timestamp keeps its time of day.
void ShiftDateTime(const TExpToken& value, int64_t amount, TExpToken& result) {
  switch (value.EngineType) {
    case kTypeTimestamp: {
      int32_t day = 0;
      int32_t ms = 0;
      SplitTimestamp(LoadValue<double>(value), day, ms);
      // Only the day part moves: day 10 at 500 ms plus 2 becomes day 12 at 500 ms. The sum is made
      // in floats, so a huge amount cannot overflow an integer.
      StoreValue(result, (static_cast<double>(day) + static_cast<double>(amount)) * kMsPerDay + ms);
      return;
    }
    default:
      StoreValue(result, Wrap32(WrapAdd(LoadValue<int32_t>(value), amount)));
      return;
  }
}

// The difference of two dates, times or timestamps: days, milliseconds, or for two timestamps
// milliseconds as a float.
void DateTimeDifference(const TExpToken& left, const TExpToken& right, TExpToken& result) {
  // Past this test the right side is a date or a time, since the type tables allow a timestamp
  // there only after another timestamp. That is why it can be read below as a 32-bit number.
  if (left.EngineType == kTypeTimestamp && right.EngineType == kTypeTimestamp) {
    StoreValue(result, LoadValue<double>(left) - LoadValue<double>(right));
    return;
  }
  int32_t day = 0;
  int32_t ms = 0;
  if (left.EngineType == kTypeTimestamp) {
    SplitTimestamp(LoadValue<double>(left), day, ms);
  } else {
    // Both are set because the left has the same type as the right here, so the choice below finds
    // the right number either way.
    day = ms = LoadValue<int32_t>(left);  // a date's day number or a time's milliseconds
  }
  // The right type picks which part of a timestamp counts. Day 10 at 500 ms minus the date 7 gives
  // 3 days, its time of day dropped; minus a time of 200 ms it gives 300 ms.
  const int32_t minuend = right.EngineType == kTypeTime ? ms : day;
  StoreValue(result, Wrap32(WrapSubtract(minuend, LoadValue<int32_t>(right))));
}

void DateTimeArithmetic(uint8_t code, const TExpToken& left, const TExpToken& right,
                        TExpToken& result) {
  const bool leftDateTime = IsDateTimeType(left.EngineType);
  if (code == kOpAdd) {
    const TExpToken& value = leftDateTime ? left : right;
    // The date or time may stand on either side of +, and the other operand is then the amount.
    ShiftDateTime(value, WholeValue(leftDateTime ? right : left), result);
    return;
  }
  if (code == kOpSubtract && leftDateTime) {
    if (IsWholeNumberType(right.EngineType)) {
      // Subtracting an amount is a shift by its negative, which keeps the handling of timestamps
      // in one place.
      ShiftDateTime(left, WrapSubtract(0, WholeValue(right)), result);
    } else {
      DateTimeDifference(left, right, result);
    }
    return;
  }
  StoreNull(result);
}

void Arithmetic(uint8_t code, const TExpToken& left, const TExpToken& right, TExpToken& result) {
  result.IsNull = false;
  // Type 0 comes from SetBinaryResultType for an untyped NULL on the right or a pair that the
  // tables refuse.
  if (result.EngineType == 0) {
    StoreNull(result);
    return;
  }
  // Must precede the NULL test below, because a NULL text joins as an empty one while every other
  // operator gives NULL.
  if (code == kOpAdd && HoldsText(left) && HoldsText(right)) {
    Concatenate(left, right, result);
    return;
  }
  if (left.IsNull || right.IsNull) {
    StoreNull(result);
    return;
  }
  // Asked before the result type, which would mislead here: date - date has an integer result and
  // two timestamps a float one, yet neither is plain number arithmetic.
  if (IsDateTimeType(left.EngineType) || IsDateTimeType(right.EngineType)) {
    DateTimeArithmetic(code, left, right, result);
    return;
  }
  // The result type and not the operands' selects the arithmetic, so integer + BCD runs in
  // currency form and 7 / 2 on integers runs in floats.
  switch (result.EngineType) {
    case kTypeFloat:
      FloatArithmetic(code, left, right, result);
      return;
    case kTypeBCD:
      CurrencyArithmetic(code, left, right, result);
      return;
    default:
      WholeArithmetic(code, left, right, result);
      return;
  }
}

void Negate(const TExpToken& operand, TExpToken& result) {
  switch (operand.EngineType) {
    case kTypeSmallInt:
    case kTypeInteger:
    case kTypeDate:
    case kTypeTime:
    case kTypeLargeInt:
      // The smallest value of a type has no positive counterpart and wraps back to itself.
      StoreWholeValue(result, WrapSubtract(0, WholeValue(operand)));
      return;
    case kTypeFloat:
    case kTypeTimestamp:
      StoreValue(result, -LoadValue<double>(operand));
      return;
    case kTypeBCD:
      StoreCurrencyValue(result, WrapSubtract(0, CurrencyValue(operand)));
      return;
    default:
      CopyValue(operand, result);
      return;
  }
}

}  // namespace

// The result's type and decimals are set before any value, because StoreWholeValue and
// StoreCurrencyValue choose the stored form from them.
void EvaluateUnaryOperator(uint8_t code, const TExpToken& operand, TExpToken& result) {
  code &= kCodeMask;
  result.EngineType = UnaryResultType(code, operand.EngineType);
  result.SubType = UnaryResultSubtype(code, operand.SubType);
  if (code == kOpNot) {
    // A NULL reads as FALSE, so NOT NULL gives TRUE and not NULL.
    StoreBoolean(result, !BooleanValue(operand));
    return;
  }
  result.Decimals = operand.Decimals;
  result.IsNull = false;
  if (operand.IsNull) {
    // The size comes first because StoreNull zeroes only as many bytes as the value size covers.
    result.SetValueSize(operand.ValueSize());
    StoreNull(result);
  } else if (code == kOpNegate) {
    Negate(operand, result);
  } else {
    CopyValue(operand, result);
  }
}

void EvaluateBinaryOperator(uint8_t code, const TExpToken& left, const TExpToken& right,
                            uint16_t language, uint16_t sort, TExpToken& result) {
  code &= kCodeMask;
  if (code >= kOpEqual && code <= kOpOr) {
    // Comparisons, AND and OR always give a boolean: no need to ask the type tables.
    result.EngineType = kTypeBoolean;
    result.SubType = 0;
    result.Decimals = 0;
    // AND and OR have two outcomes only, a NULL counting as FALSE: NULL OR TRUE is TRUE, NULL AND
    // TRUE is FALSE.
    if (code == kOpAnd) {
      StoreBoolean(result, BooleanValue(left) && BooleanValue(right));
    } else if (code == kOpOr) {
      StoreBoolean(result, BooleanValue(left) || BooleanValue(right));
    } else {
      StoreBoolean(result, code != kOpNot && Compare(code, left, right, language, sort));
    }
    return;
  }
  // SetBinaryResultType reads the operator from the node itself, so the code is lent to the result
  // for that call and its own code is put back afterwards.
  const uint8_t savedCode = result.Code;
  result.Code = code;
  SetBinaryResultType(result, left, right);
  result.Code = savedCode;
  if (code >= kOpAdd && code <= kOpDivide) {
    Arithmetic(code, left, right, result);
  } else {
    StoreNull(result);
  }
}

// The right operand comes before the left in the parameters, so a call with the two swapped still
// compiles.
void EvaluateStringComparison(uint8_t code, int32_t partialLength, bool caseInsensitive,
                              uint16_t language, uint16_t sort, TExpToken& result,
                              const TExpToken& right, const TExpToken& left) {
  // Every code but = is treated as <>; comparing this flag with the outcome below inverts the
  // answer for it.
  const bool equal = (code & kCodeMask) == kOpEqual;
  result.EngineType = kTypeBoolean;
  // The same NULL rules as in Compare, settled before any text is read.
  if (right.EngineType == 0) {
    StoreBoolean(result, equal == left.IsNull);
    return;
  }
  if (left.IsNull || right.IsNull) {
    StoreBoolean(result, equal == (left.IsNull && right.IsNull));
    return;
  }
  const int order = LocaleCompareStrings(language, sort, TextValue(left), TextValue(right),
                                         static_cast<uint16_t>(partialLength), caseInsensitive);
  StoreBoolean(result, equal == (order == 0));
}

}  // namespace tuvaro::engine
