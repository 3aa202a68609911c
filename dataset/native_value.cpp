/*
 * Converts values between variants, the native bytes of fields and the engine's texts. Dates have
 * two forms: a variant holds a TDateTime, counted in days from 1899-12-30, while a buffer holds
 * the engine's day number, milliseconds of the day or timestamp, and the split and join helpers
 * translate between them. WriteNativeValue finishes each conversion before it touches the buffer,
 * so a refused value raises and leaves the old bytes in place. ReadNativeValue and NativeValueText
 * take the same type and size that the value was written with.
 */
#include "dataset/native_value.h"

#include <cmath>
#include <cstring>
#include <limits>

#include "dataset/database_error.h"
#include "engine/base/little_endian.h"
#include "engine/base/string_routines.h"
#include "engine/base/value_layout.h"
#include "engine/base/value_text.h"

namespace tuvaro::dataset {
using enum TFieldType;

namespace {

constexpr double kMsPerDay = engine::kMsPerDay;

using engine::LoadUnaligned;
using engine::StoreUnaligned;

}  // namespace

// Null matches none of the alternatives and falls through to the empty text. InvalidValue uses
// this function for its message, so it must not raise for a bad value itself.
std::string VariantText(const TVariant& value) {
  if (const auto* text = std::get_if<std::string>(&value)) return *text;
  if (const auto* flag = std::get_if<bool>(&value)) {
    return std::string(engine::BooleanToText(*flag));
  }
  if (const auto* integer = std::get_if<int64_t>(&value)) return std::to_string(*integer);
  if (const auto* number = std::get_if<double>(&value)) return engine::FloatToText(*number);
  return {};
}

namespace {

[[noreturn]] void InvalidValue(const TVariant& value) {
  DatabaseErrorFmt(messages::kInvalidFieldValue, VariantText(value));
}

}  // namespace

int64_t VariantInteger(const TVariant& value) {
  if (const auto* integer = std::get_if<int64_t>(&value)) return *integer;
  if (const auto* flag = std::get_if<bool>(&value)) return *flag ? 1 : 0;
  if (const auto* number = std::get_if<double>(&value)) {
    // The limit lies just below 2^63, about 9.223e18, beyond which llround has no valid result.
    // The negated comparison also refuses NaN, for which "<" is false.
    if (!(std::fabs(*number) < 9.2e18)) InvalidValue(value);
    return std::llround(*number);
  }
  int64_t result = 0;
  if (!engine::TryTextToInteger(std::get<std::string>(value), result)) InvalidValue(value);
  return result;
}

double VariantFloat(const TVariant& value) {
  if (const auto* number = std::get_if<double>(&value)) return *number;
  // A double holds 53 significant bits, so integers beyond 2^53 can lose their last digits here.
  if (const auto* integer = std::get_if<int64_t>(&value)) return static_cast<double>(*integer);
  if (const auto* flag = std::get_if<bool>(&value)) return *flag ? 1 : 0;
  double result = 0;
  if (!engine::TryTextToFloat(std::get<std::string>(value), result)) InvalidValue(value);
  return result;
}

bool VariantBoolean(const TVariant& value) {
  if (const auto* flag = std::get_if<bool>(&value)) return *flag;
  if (const auto* text = std::get_if<std::string>(&value)) {
    bool result = false;
    if (!engine::TryTextToBoolean(*text, result)) InvalidValue(value);
    return result;
  }
  // Numbers count as true when they are not zero; 0.5 is true because nothing is rounded first.
  return VariantFloat(value) != 0;
}

// Both limits are allowed values. Callers narrow the result with a cast, which would silently wrap
// without this check.
int64_t CheckedInteger(const TVariant& value, int64_t low, int64_t high) {
  const int64_t result = VariantInteger(value);
  if (result < low || result > high) InvalidValue(value);
  return result;
}

namespace {

// The last day a date can have: 9999-12-31.
int32_t LastDayNumber() {
  int32_t dayNumber = 0;
  engine::TryEncodeDate(9999, 12, 31, dayNumber);
  return dayNumber;
}

// Day number and milliseconds of a TDateTime; false for NaN, infinities and values outside the
// years 1 to 9999, which no cast may turn into a day number.
bool TrySplitDateTime(TDateTime value, int32_t& dayNumber, int32_t& msOfDay) {
  if (!std::isfinite(value)) return false;
  // Floor, not truncation, keeps the time part from going negative: -0.25 becomes day -1 plus 0.75
  // of a day, 18:00 on 1899-12-29.
  const double days = std::floor(value);
  const double day = days + engine::kDayNumberOf18991230;
  // Tested while still a double, because casting a number too large for int32_t is undefined.
  if (day < 1 || day > LastDayNumber()) return false;
  double ms = std::round((value - days) * kMsPerDay);
  dayNumber = static_cast<int32_t>(day);
  // Rounding can fill up the day: half a millisecond or less before midnight gives 86,400,000 ms,
  // which is carried over as 0 ms of the next day. On the last day there is no next one, so the
  // value is refused.
  if (ms >= kMsPerDay) {
    if (dayNumber == LastDayNumber()) return false;
    ++dayNumber;
    ms = 0;
  }
  msOfDay = static_cast<int32_t>(ms);
  return true;
}

// The inverse of TrySplitDateTime: 1900-01-01 at 12:00 lies two days after 1899-12-30 and gives
// 2.5.
TDateTime DateTimeOf(int32_t dayNumber, int32_t msOfDay) {
  return dayNumber - engine::kDayNumberOf18991230 + msOfDay / kMsPerDay;
}

// A date, time or date-time value from a variant: texts in the engine's text forms, numbers as
// TDateTime.
double TimestampOf(const TVariant& value) {
  // A text is tried as a timestamp, then as a date, which gets midnight, then as a time. A time
  // alone is put on 1899-12-30, day 0 of TDateTime, so that its TDateTime is just the fraction of
  // the day.
  if (const auto* text = std::get_if<std::string>(&value)) {
    double timestamp = 0;
    if (engine::TryTextToTimestamp(*text, timestamp)) return timestamp;
    int32_t dayNumber = 0;
    if (engine::TryTextToDate(*text, dayNumber)) return engine::MakeTimestamp(dayNumber, 0);
    int32_t msOfDay = 0;
    if (engine::TryTextToTime(*text, msOfDay)) {
      return engine::MakeTimestamp(engine::kDayNumberOf18991230, msOfDay);
    }
    InvalidValue(value);
  }
  int32_t dayNumber = 0;
  int32_t msOfDay = 0;
  // Numbers, integers and Booleans included, are read as a TDateTime and must fall within the
  // years 1 to 9999.
  if (!TrySplitDateTime(VariantFloat(value), dayNumber, msOfDay)) InvalidValue(value);
  return engine::MakeTimestamp(dayNumber, msOfDay);
}

}  // namespace

// The search for the zero stops at `size`, so a text that fills the whole length needs no
// terminator to be read correctly.
std::string_view NativeText(std::size_t size, const void* buffer) {
  const auto* text = static_cast<const char*>(buffer);
  return {text, strnlen(text, size)};
}

TVariant ReadNativeValue(TFieldType dataType, std::size_t size, const void* buffer) {
  switch (dataType) {
    case ftSmallint:
      return int64_t{LoadUnaligned<int16_t>(buffer)};
    case ftWord:
      return int64_t{LoadUnaligned<uint16_t>(buffer)};
    case ftInteger:
    case ftAutoInc:
      return int64_t{LoadUnaligned<int32_t>(buffer)};
    case ftLargeint:
      return LoadUnaligned<int64_t>(buffer);
    case ftBoolean:
      // Booleans take 16 bits in the native form; any value but 0 reads as true.
      return LoadUnaligned<uint16_t>(buffer) != 0;
    case ftFloat:
    case ftCurrency:
      return LoadUnaligned<double>(buffer);
    case ftBCD:
      // The currency is a scaled whole number, so the division has to be done in double to keep
      // the decimals.
      return static_cast<double>(engine::BCDToCurrency(LoadUnaligned<engine::TBcd>(buffer))) /
             engine::kCurrencyScale;
    case ftDate:
      return DateTimeOf(LoadUnaligned<int32_t>(buffer), 0);
    case ftTime:
      return LoadUnaligned<int32_t>(buffer) / kMsPerDay;
    case ftDateTime: {
      int32_t dayNumber = 0;
      int32_t msOfDay = 0;
      engine::SplitTimestamp(LoadUnaligned<double>(buffer), dayNumber, msOfDay);
      return DateTimeOf(dayNumber, msOfDay);
    }
    case ftBytes:
    case ftVarBytes:
      // Takes all `size` bytes, as zeros are valid content here and do not end the value.
      return std::string(static_cast<const char*>(buffer), size);
    default:
      if (IsStringFieldType(dataType)) return std::string(NativeText(size, buffer));
      // Types with no form in this switch, such as BLOBs, read as Null.
      return {};
  }
}

// Number and date types go through the Variant functions, so a text such as "12" can be written to
// an integer field. For a BCD, `size` is the number of decimals, not a length.
void WriteNativeValue(TFieldType dataType, std::size_t size, const TVariant& value, void* buffer) {
  switch (dataType) {
    case ftSmallint:
      StoreUnaligned(buffer, static_cast<int16_t>(CheckedInteger(value, INT16_MIN, INT16_MAX)));
      break;
    case ftWord:
      StoreUnaligned(buffer, static_cast<uint16_t>(CheckedInteger(value, 0, UINT16_MAX)));
      break;
    case ftInteger:
    case ftAutoInc:
      StoreUnaligned(buffer, static_cast<int32_t>(CheckedInteger(value, INT32_MIN, INT32_MAX)));
      break;
    case ftLargeint:
      StoreUnaligned(buffer, VariantInteger(value));
      break;
    case ftBoolean:
      StoreUnaligned(buffer, static_cast<uint16_t>(VariantBoolean(value) ? 1 : 0));
      break;
    case ftFloat:
    case ftCurrency:
      StoreUnaligned(buffer, VariantFloat(value));
      break;
    case ftBCD: {
      engine::TCurrency currency = 0;
      const auto* text = std::get_if<std::string>(&value);
      // Texts go straight to currency, without passing through a double that could not hold most
      // decimal fractions exactly.
      if (text != nullptr ? !engine::TryTextToCurrency(*text, currency) : false) {
        InvalidValue(value);
      }
      if (text == nullptr) {
        const double number = VariantFloat(value);
        // Bounds the number before it is scaled and rounded to an integer; as in VariantInteger,
        // the negated test refuses NaN too.
        if (!(std::fabs(number) < 9.2e14)) InvalidValue(value);
        currency = std::llround(number * engine::kCurrencyScale);
      }
      engine::TBcd bcd{};
      engine::CurrencyToBCD(static_cast<uint8_t>(size), bcd, currency);
      StoreUnaligned(buffer, bcd);
      break;
    }
    case ftDate: {
      int32_t dayNumber = 0;
      int32_t msOfDay = 0;
      // The time of day is split off and dropped: a date and time stored in a date field keeps its
      // day.
      engine::SplitTimestamp(TimestampOf(value), dayNumber, msOfDay);
      StoreUnaligned(buffer, dayNumber);
      break;
    }
    case ftTime: {
      int32_t dayNumber = 0;
      int32_t msOfDay = 0;
      engine::SplitTimestamp(TimestampOf(value), dayNumber, msOfDay);
      // Here the day is dropped and the milliseconds are kept.
      StoreUnaligned(buffer, msOfDay);
      break;
    }
    case ftDateTime:
      // The buffer gets the engine's timestamp, not the TDateTime; ReadNativeValue turns it back.
      StoreUnaligned(buffer, TimestampOf(value));
      break;
    case ftBytes:
    case ftVarBytes: {
      const std::string bytes = VariantText(value);
      // Clearing first pads a shorter value with zeros, so no bytes of an earlier value remain. A
      // longer one is cut at `size` bytes.
      std::memset(buffer, 0, size);
      std::memcpy(buffer, bytes.data(), std::min(bytes.size(), size));
      break;
    }
    default: {
      // Texts: cut to the declared length on a character boundary, zero-terminated.
      const std::string text = VariantText(value);
      const std::string_view kept = engine::LeftChars(text, size);
      // The buffer must have room for size + 1 bytes; the extra one holds the terminator when the
      // text fills the whole length.
      std::memset(buffer, 0, size + 1);
      std::memcpy(buffer, kept.data(), kept.size());
      break;
    }
  }
}

// Dates, times and BCD values are formatted from their native form, because as a variant they are
// plain doubles: noon would come out as the text of 0.5.
std::string NativeValueText(TFieldType dataType, std::size_t size, const void* buffer) {
  switch (dataType) {
    case ftDate:
      return engine::DateToText(LoadUnaligned<int32_t>(buffer));
    case ftTime:
      return engine::TimeToText(LoadUnaligned<int32_t>(buffer));
    case ftDateTime:
      return engine::TimestampToText(LoadUnaligned<double>(buffer));
    case ftBCD:
      return engine::CurrencyToText(engine::BCDToCurrency(LoadUnaligned<engine::TBcd>(buffer)));
    default:
      return VariantText(ReadNativeValue(dataType, size, buffer));
  }
}

TDateTime VariantDateTime(const TVariant& value) {
  // Numbers are returned as they are, without the range check that TimestampOf makes.
  if (!std::holds_alternative<std::string>(value)) return VariantFloat(value);
  int32_t dayNumber = 0;
  int32_t msOfDay = 0;
  engine::SplitTimestamp(TimestampOf(value), dayNumber, msOfDay);
  return DateTimeOf(dayNumber, msOfDay);
}

}  // namespace tuvaro::dataset
