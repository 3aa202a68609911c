/*
 * Converts values between engine types by working on their stored bytes. ConvertFieldValue saves
 * the caller's buffer, clears it and lets ConvertBetweenTypes choose a converter by source type,
 * which then chooses the store by target type. The converters write only the bytes of the result,
 * so text terminators and padding come from that clearing. ConvertTokenValue wraps this for
 * expression nodes after settling NULL and BLOB, while ConvertConstantValue enters at
 * ConvertBetweenTypes for numbers and handles two date pairs itself. IsValidValueText stands apart
 * and judges a text without converting it.
 */
#include "engine/expressions/value_conversion.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>

#include "engine/base/field_types.h"
#include "engine/base/little_endian.h"
#include "engine/base/string_routines.h"
#include "engine/base/utf8_text.h"
#include "engine/base/value_layout.h"
#include "engine/base/value_text.h"
#include "platform/ascii_case.h"

namespace tuvaro::engine {
namespace {

using TWorkBuffer = std::array<uint8_t, kConvertBufferSize>;

bool IsRawBytes(uint8_t type) { return type == kTypeBytes || type == kTypeVarBytes; }

// The range test relies on kTypeString and kTypeLargeInt being the lowest and highest convertible
// codes. The types excluded within the range have no converter, so a pair containing one of them
// fails.
bool IsConvertible(uint8_t type) {
  return type >= kTypeString && type <= kTypeLargeInt && type != kTypeBlob && type != kTypeRaw4 &&
         type != kTypeRaw10 && type != kTypeRaw16 && type != kTypeRaw17;
}

// A zero-terminated text in `targetSize` bytes, cut on a character boundary.
bool StoreZeroTerminatedText(uint8_t* buffer, uint8_t targetSize, std::string_view text) {
  // With no room even for a terminator nothing is written, and targetSize - 1u below cannot wrap
  // around.
  if (targetSize == 0) return true;
  const std::string_view kept = Utf8Prefix(text, targetSize - 1u);
  // The terminator is not written here: the buffer must already be zero behind the text. A
  // targetSize of 11 allows at most 10 bytes, which leaves the last one zero.
  std::memcpy(buffer, kept.data(), kept.size());
  return true;
}

// The currency value of a number, rounded to four decimals (halves to even); false beyond the
// currency range.
bool TryMakeCurrency(long double units, TCurrency& value) {
  // For example, 1.23456 is scaled to 12345.6 and rounded to 12346, which stands for 1.2346.
  const long double scaled = std::nearbyint(units * kCurrencyScale);
  // The negated comparison also turns away NaN, for which a plain "too large" test would be false.
  // The cast below is undefined for values out of range.
  if (!(std::fabs(scaled) < 9.2233720368547758e18L)) return false;
  value = static_cast<TCurrency>(scaled);
  return true;
}

// BCD values are made from a TCurrency, so they carry at most four decimals whatever the target
// declares.
bool StoreCurrency(uint8_t* buffer, uint8_t decimals, TCurrency value) {
  TBcd bcd;
  CurrencyToBCD(decimals, bcd, value);
  StoreUnaligned(buffer, bcd);
  return true;
}

// Stores a whole number into the integer types (keeping the target's low bits), float and BCD.
bool StoreWholeNumber(uint8_t* buffer, uint8_t targetType, uint8_t targetDecimals, int64_t value) {
  switch (targetType) {
    case kTypeSmallInt:
    case kTypeWord:
      // Only the low 16 bits are kept, so 70000 is stored as 4464. Smallint and word can share the
      // case because the stored bits are the same for both.
      StoreUnaligned(buffer, static_cast<uint16_t>(value));
      return true;
    case kTypeInteger:
      StoreUnaligned(buffer, static_cast<uint32_t>(value));
      return true;
    case kTypeLargeInt:
      StoreUnaligned(buffer, value);
      return true;
    case kTypeFloat:
      StoreUnaligned(buffer, static_cast<double>(value));
      return true;
    case kTypeBCD: {
      TCurrency currency;
      // A large int64 can leave the currency range once it is scaled, so this target can fail even
      // though its type is supported. Nothing is written in that case.
      return TryMakeCurrency(static_cast<long double>(value), currency) &&
             StoreCurrency(buffer, targetDecimals, currency);
    }
    default:
      return false;
  }
}

// Rounded to the nearest whole number, halves to even as the processor rounds.
bool TryRoundToWhole(long double value, int64_t& whole) {
  const long double rounded = std::nearbyint(value);
  if (!(std::fabs(rounded) < 9.2233720368547758e18L)) return false;
  whole = static_cast<int64_t>(rounded);
  return true;
}

// Each case writes only after its parse has succeeded, so a false result leaves the buffer
// untouched. String and byte targets need no case: equal types are settled in ConvertFieldValue
// and byte types in ConvertBetweenTypes.
bool ConvertFromText(std::string_view text, uint8_t* buffer, uint8_t targetType,
                     uint8_t targetDecimals) {
  int64_t whole = 0;
  switch (targetType) {
    case kTypeDate: {
      int32_t day;
      if (!TryTextToDate(text, day)) return false;
      StoreUnaligned(buffer, day);
      return true;
    }
    case kTypeTime: {
      int32_t ms;
      if (!TryTextToTime(text, ms)) return false;
      StoreUnaligned(buffer, ms);
      return true;
    }
    case kTypeTimestamp: {
      double timestamp;
      if (!TryTextToTimestamp(text, timestamp)) return false;
      StoreUnaligned(buffer, timestamp);
      return true;
    }
    case kTypeBoolean: {
      bool value;
      if (!TryTextToBoolean(text, value)) return false;
      StoreUnaligned(buffer, static_cast<uint16_t>(value));
      return true;
    }
    case kTypeSmallInt:
    case kTypeInteger:
    case kTypeWord:
      // All three types are checked against the signed 32-bit range, and the store then keeps the
      // low bits: "65537" becomes 1 in a smallint, while "3000000000" fails even for a word.
      return TryTextToInteger(text, whole) && whole >= std::numeric_limits<int32_t>::min() &&
             whole <= std::numeric_limits<int32_t>::max() &&
             StoreWholeNumber(buffer, targetType, targetDecimals, whole);
    case kTypeLargeInt:
      return TryTextToInteger(text, whole) && StoreWholeNumber(buffer, targetType, 0, whole);
    case kTypeFloat: {
      double value;
      if (!TryTextToFloat(text, value)) return false;
      StoreUnaligned(buffer, value);
      return true;
    }
    case kTypeBCD: {
      TCurrency value;
      return TryTextToCurrency(text, value) && StoreCurrency(buffer, targetDecimals, value);
    }
    default:
      return false;
  }
}

// The caller has widened the value to int64, but sourceType is still needed: a boolean becomes its
// own text instead of a number, and some pairs are refused.
bool ConvertFromWholeNumber(uint8_t sourceType, int64_t value, uint8_t* buffer, uint8_t targetSize,
                            uint8_t targetType, uint8_t targetDecimals) {
  if (targetType == kTypeString) {
    return StoreZeroTerminatedText(buffer, targetSize,
                                   sourceType == kTypeBoolean
                                       ? std::string(BooleanToText(value != 0))
                                       : std::to_string(value));
  }
  if (targetType == kTypeBoolean) {
    // Only smallint and word become boolean, with a nonzero value stored as 1. Integer and
    // largeint fail.
    if (sourceType != kTypeSmallInt && sourceType != kTypeWord) return false;
    StoreUnaligned(buffer, static_cast<uint16_t>(value != 0));
    return true;
  }
  // Float refuses a boolean, while the integer types and BCD take it as 0 or 1 through the store
  // below. Date and time targets reach the default there and fail.
  if (sourceType == kTypeBoolean && targetType == kTypeFloat) return false;
  return StoreWholeNumber(buffer, targetType, targetDecimals, value);
}

bool ConvertFromFloat(double value, uint8_t* buffer, uint8_t targetSize, uint8_t targetType,
                      uint8_t targetDecimals) {
  int64_t whole = 0;
  switch (targetType) {
    case kTypeString:
      return StoreZeroTerminatedText(buffer, targetSize, FloatToText(value));
    case kTypeSmallInt:
    case kTypeInteger:
    case kTypeWord:
    case kTypeLargeInt:
      // 2.5 gives 2 and 3.5 gives 4. The 0 stands in for the decimals, which StoreWholeNumber
      // reads only for BCD.
      return TryRoundToWhole(value, whole) && StoreWholeNumber(buffer, targetType, 0, whole);
    case kTypeBCD: {
      TCurrency currency;
      return TryMakeCurrency(value, currency) && StoreCurrency(buffer, targetDecimals, currency);
    }
    default:
      return false;
  }
}

bool ConvertFromCurrency(TCurrency value, uint8_t* buffer, uint8_t targetSize, uint8_t targetType) {
  int64_t whole = 0;
  switch (targetType) {
    case kTypeString:
      return StoreZeroTerminatedText(buffer, targetSize, CurrencyToText(value));
    case kTypeSmallInt:
    case kTypeInteger:
    case kTypeWord:
    case kTypeLargeInt:
      // The division brings the scaled integer back to units before rounding: 25000 is 2.5 and
      // gives 2.
      return TryRoundToWhole(static_cast<long double>(value) / kCurrencyScale, whole) &&
             StoreWholeNumber(buffer, targetType, 0, whole);
    case kTypeFloat:
      StoreUnaligned(buffer, static_cast<double>(value) / kCurrencyScale);
      return true;
    default:
      return false;
  }
}

bool ConvertFromDateTime(uint8_t sourceType, const uint8_t* source, uint8_t* buffer,
                         uint8_t targetSize, uint8_t targetType) {
  // These defaults fill the part a source lacks: a time turned into a timestamp falls on
  // 1899-12-30, and a date gets time 0.
  int32_t day = kDayNumberOf18991230;
  int32_t ms = 0;
  if (sourceType == kTypeDate) day = LoadUnaligned<int32_t>(source);
  if (sourceType == kTypeTime) ms = LoadUnaligned<int32_t>(source);
  if (sourceType == kTypeTimestamp) SplitTimestamp(LoadUnaligned<double>(source), day, ms);
  switch (targetType) {
    case kTypeString:
      if (sourceType == kTypeDate)
        return StoreZeroTerminatedText(buffer, targetSize, DateToText(day));
      if (sourceType == kTypeTime)
        return StoreZeroTerminatedText(buffer, targetSize, TimeToText(ms));
      return StoreZeroTerminatedText(buffer, targetSize,
                                     TimestampToText(LoadUnaligned<double>(source)));
    case kTypeTimestamp:
      if (sourceType == kTypeDate) ms = 0;
      StoreUnaligned(buffer, MakeTimestamp(day, ms));
      return true;
    case kTypeDate:
      // A date is taken only from a timestamp, because a time holds no day. The time case below
      // refuses a date for the same reason.
      if (sourceType != kTypeTimestamp) return false;
      StoreUnaligned(buffer, day);
      return true;
    case kTypeTime:
      if (sourceType != kTypeTimestamp) return false;
      StoreUnaligned(buffer, ms);
      return true;
    default:
      return false;
  }
}

bool ConvertRawBytes(const uint8_t* source, uint8_t sourceSize, uint8_t* buffer, uint8_t targetSize,
                     uint8_t targetType) {
  // A string keeps room for its terminator.
  const std::size_t room =
      targetType == kTypeString && targetSize > 0 ? targetSize - 1u : targetSize;
  // The smaller length wins: 20 source bytes for a string of size 11 give 10 copied bytes, and the
  // last byte stays zero from the clearing in ConvertFieldValue.
  std::memcpy(buffer, source, std::min<std::size_t>(sourceSize, room));
  return true;
}

bool ConvertBetweenTypes(uint8_t sourceType, const TWorkBuffer& source, uint8_t sourceSize,
                         uint8_t* buffer, uint8_t targetDecimals, uint8_t targetSize,
                         uint8_t targetType) {
  if (!IsConvertible(sourceType) || !IsConvertible(targetType)) return false;
  // This comes before the switch so that a byte type on either side is copied uninterpreted. A
  // string going to bytes would otherwise reach ConvertFromText, which has no case for it and
  // would fail.
  if (IsRawBytes(sourceType) || IsRawBytes(targetType)) {
    return ConvertRawBytes(source.data(), sourceSize, buffer, targetSize, targetType);
  }
  switch (sourceType) {
    case kTypeString:
      return ConvertFromText(ZeroTerminatedText(source.data(), sourceSize), buffer, targetType,
                             targetDecimals);
    case kTypeDate:
    case kTypeTime:
    case kTypeTimestamp:
      return ConvertFromDateTime(sourceType, source.data(), buffer, targetSize, targetType);
    case kTypeBoolean:
      // A nonzero word counts as true, so the converter sees only 0 or 1.
      return ConvertFromWholeNumber(sourceType, LoadUnaligned<uint16_t>(source.data()) != 0, buffer,
                                    targetSize, targetType, targetDecimals);
    case kTypeSmallInt:
      return ConvertFromWholeNumber(sourceType, LoadUnaligned<int16_t>(source.data()), buffer,
                                    targetSize, targetType, targetDecimals);
    // The load is unsigned here and signed for smallint: the bits FFFF are 65535 as a word but -1
    // as a smallint.
    case kTypeWord:
      return ConvertFromWholeNumber(sourceType, LoadUnaligned<uint16_t>(source.data()), buffer,
                                    targetSize, targetType, targetDecimals);
    case kTypeInteger:
      return ConvertFromWholeNumber(sourceType, LoadUnaligned<int32_t>(source.data()), buffer,
                                    targetSize, targetType, targetDecimals);
    case kTypeLargeInt:
      return ConvertFromWholeNumber(sourceType, LoadUnaligned<int64_t>(source.data()), buffer,
                                    targetSize, targetType, targetDecimals);
    case kTypeFloat:
      return ConvertFromFloat(LoadUnaligned<double>(source.data()), buffer, targetSize, targetType,
                              targetDecimals);
    case kTypeBCD:
      return ConvertFromCurrency(BCDToCurrency(LoadUnaligned<TBcd>(source.data())), buffer,
                                 targetSize, targetType);
    default:
      return false;
  }
}

// Shortens a value whose type does not change and zeroes everything behind it, so the buffer must
// span kConvertBufferSize bytes. Types other than strings and byte values keep their bytes.
void CutToSize(uint8_t type, uint8_t sourceSize, uint8_t targetSize, uint8_t* buffer) {
  const std::size_t keep = std::min(sourceSize, targetSize);
  if (type == kTypeString) {
    const std::size_t length = ZeroTerminatedText(buffer, kConvertBufferSize).size();
    // One byte of the smaller size is reserved for the terminator, and the test for 0 keeps keep -
    // 1 from wrapping. Sizes 21 and 11 give a keep of 11 and thus at most 10 bytes of text.
    const std::size_t kept =
        keep == 0 ? 0 : Utf8Prefix(ZeroTerminatedText(buffer, length), keep - 1).size();
    std::fill(buffer + kept, buffer + kConvertBufferSize, 0);
  } else if (IsRawBytes(type)) {
    std::fill(buffer + keep, buffer + kConvertBufferSize, 0);
  }
}

}  // namespace

// The unnamed parameter is the source's decimals, which no converter needs. The buffer must span
// kConvertBufferSize bytes however small the two sizes are, because all of it is copied and
// cleared.
bool ConvertFieldValue(uint8_t sourceType, uint8_t sourceSize, uint8_t, uint8_t* buffer,
                       uint8_t targetDecimals, uint8_t targetSize, uint8_t targetType) {
  sourceSize = static_cast<uint8_t>(std::min<std::size_t>(sourceSize, kConvertBufferSize));
  targetSize = static_cast<uint8_t>(std::min<std::size_t>(targetSize, kConvertBufferSize));
  // This comes before the test for convertible types, so equal types succeed even where no
  // converter exists, as with two BLOBs.
  if (sourceType == targetType) {
    CutToSize(sourceType, sourceSize, targetSize, buffer);
    return true;
  }
  TWorkBuffer source;
  // The value must be saved before the buffer is cleared, and the converters depend on the zeros
  // for their terminators and padding.
  std::memcpy(source.data(), buffer, kConvertBufferSize);
  std::fill(buffer, buffer + kConvertBufferSize, 0);
  if (sourceType == kTypeBlob) {
    std::memcpy(buffer, source.data(), kConvertBufferSize);  // a BLOB source stays as it was
    return false;
  }
  if (ConvertBetweenTypes(sourceType, source, sourceSize, buffer, targetDecimals, targetSize,
                          targetType)) {
    return true;
  }
  // Guarantees zero bytes after a failure, whatever a converter may have written by then.
  std::fill(buffer, buffer + kConvertBufferSize, 0);
  return false;
}

void ConvertTokenValue(TExpToken& target, const TExpToken& source) {
  // There is nothing to convert for NULL, so the target's bytes and size stay as they were.
  if (source.IsNull) {
    target.IsNull = true;
    return;
  }
  if (source.EngineType == kTypeBlob || target.EngineType == kTypeBlob) {
    // A target that is not a string takes over the source's size too. The size has to be set
    // before the copy so that the target has room for it.
    if (target.EngineType != kTypeString) {
      target.SetValueSize(source.ValueSize());
      if (source.ValueSize() != 0) std::memcpy(target.Value(), source.Value(), source.ValueSize());
      return;
    }
    if (target.ValueSize() == 0) return;
    const std::size_t count = std::min(source.ValueSize(), target.ValueSize());
    if (count != 0) std::memcpy(target.Value(), source.Value(), count);
    // A string target keeps its own size and gives its last byte to the terminator: 8 BLOB bytes
    // going into a size of 5 leave 4 of them.
    target.Value()[target.ValueSize() - 1] = 0;
    return;
  }
  TWorkBuffer work{};
  // A value of size 0 has no buffer at all.
  const std::size_t sourceCount = std::min<std::size_t>(source.ValueSize(), kConvertBufferSize);
  if (sourceCount != 0) std::memcpy(work.data(), source.Value(), sourceCount);
  // ConvertFieldValue takes sizes as uint8_t, so they are limited first. A plain cast would turn
  // 256 into 0.
  const auto clamp = [](uint32_t size) {
    return static_cast<uint8_t>(std::min<std::size_t>(size, kConvertBufferSize));
  };
  // The result can be ignored because a failure leaves the work buffer zeroed, and those zeros
  // become the target's value. BLOB sources, which would keep their bytes, were handled above.
  ConvertFieldValue(source.EngineType, clamp(source.ValueSize()), source.Decimals, work.data(),
                    target.Decimals, clamp(target.ValueSize()), target.EngineType);
  const std::size_t count = clamp(target.ValueSize());
  if (count == 0) return;
  std::memcpy(target.Value(), work.data(), count);
  if (target.EngineType == kTypeString) target.Value()[target.ValueSize() - 1] = 0;
}

bool ConvertConstantValue(const TExpToken& source, const uint8_t* sourceValue,
                          const TExpToken& target, uint8_t* value) {
  const uint8_t from = source.EngineType;
  const uint8_t to = target.EngineType;
  const bool wholeSource =
      from == kTypeSmallInt || from == kTypeInteger || from == kTypeWord || from == kTypeLargeInt;
  const bool wholeTarget =
      to == kTypeSmallInt || to == kTypeInteger || to == kTypeWord || to == kTypeLargeInt;
  const bool numericTarget = wholeTarget || to == kTypeFloat || to == kTypeBCD;
  // Equal types are left out and give false, as do texts and booleans on either side.
  if (numericTarget && (wholeSource || from == kTypeFloat || from == kTypeBCD) && from != to) {
    TWorkBuffer work{};
    std::memcpy(work.data(), sourceValue, FieldDataSize(from, 0));
    // The result goes straight into value without clearing. That works because the numeric stores
    // fill the full width of their type and run only after the range checks, so a failure leaves
    // value unchanged.
    return ConvertBetweenTypes(from, work, FieldDataSize(from, 0), value, target.Decimals,
                               FieldDataSize(to, 0), to);
  }
  if (from == kTypeDate && to == kTypeTimestamp) {
    StoreUnaligned(value, MakeTimestamp(LoadUnaligned<int32_t>(sourceValue), 0));
    return true;
  }
  if (from == kTypeTimestamp && to == kTypeDate) {
    int32_t day, ms;
    // The time of day is split off and dropped.
    SplitTimestamp(LoadUnaligned<double>(sourceValue), day, ms);
    StoreUnaligned(value, day);
    return true;
  }
  return false;
}

bool IsValidValueText(std::string_view text, uint8_t type) {
  const auto is = [text](std::string_view word) { return platform::EqualsNoCase(text, word); };
  if (text.empty() || type > kTypeLargeInt) return true;
  switch (type) {
    case kTypeDate:
      return is("CURRENT_DATE") || IsValidDateText(text);
    case kTypeTime:
      return is("CURRENT_TIME") || IsValidTimeText(text);
    case kTypeTimestamp:
      // A timestamp accepts a date or a time on its own and all three keywords, whereas a date or
      // a time accepts only its own keyword. Keywords match in any letter case.
      return is("CURRENT_TIMESTAMP") || is("CURRENT_DATE") || is("CURRENT_TIME") ||
             IsValidDateText(text) || IsValidTimestampText(text) || IsValidTimeText(text);
    case kTypeBoolean:
      return IsValidBooleanText(text);
    case kTypeSmallInt:
      return IsValidSmallIntText(text);
    case kTypeWord:
      return IsValidWordText(text);
    case kTypeInteger:
      return IsValidIntegerText(text);
    case kTypeLargeInt:
      return IsValidLargeIntText(text);
    case kTypeFloat:
      return IsValidFloatText(text);
    case kTypeBCD:
      return IsValidBCDText(text);
    default:
      return true;
  }
}

}  // namespace tuvaro::engine
