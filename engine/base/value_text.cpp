#include "engine/base/value_text.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>

#include "engine/base/convert_error.h"
#include "engine/base/field_types.h"
#include "engine/base/string_routines.h"
#include "platform/ascii_case.h"

namespace tuvaro::engine {
namespace {

bool TryParseInteger(std::string_view text, int64_t& value) {
  text = TrimChar(text, " ");
  if (!text.empty() && text.front() == '+') {
    text.remove_prefix(1);
    if (!text.empty() && text.front() == '-') return false;
  }
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  return error == std::errc() && end == text.data() + text.size();
}

bool TryParseIntegerIn(std::string_view text, int64_t low, int64_t high, int& value) {
  int64_t number = 0;
  if (!TryParseInteger(text, number) || number < low || number > high) return false;
  value = static_cast<int>(number);
  return true;
}

// A decimal number: sign, digits with an optional '.', an optional exponent.
struct TDecimalText {
  bool Negative = false;
  std::string_view IntegerDigits;
  std::string_view FractionDigits;
  int64_t Exponent = 0;
};

bool ScanDigits(std::string_view& rest, std::string_view& digits) {
  std::size_t count = 0;
  while (count < rest.size() && platform::IsAsciiDigit(rest[count])) ++count;
  digits = rest.substr(0, count);
  rest.remove_prefix(count);
  return count > 0;
}

bool TryScanDecimal(std::string_view text, TDecimalText& number) {
  std::string_view rest = TrimChar(text, " ");
  if (!rest.empty() && (rest.front() == '-' || rest.front() == '+')) {
    number.Negative = rest.front() == '-';
    rest.remove_prefix(1);
  }
  bool anyDigit = ScanDigits(rest, number.IntegerDigits);
  if (!rest.empty() && rest.front() == '.') {
    rest.remove_prefix(1);
    anyDigit |= ScanDigits(rest, number.FractionDigits);
  }
  if (!anyDigit) return false;
  if (!rest.empty() && (rest.front() == 'e' || rest.front() == 'E')) {
    rest.remove_prefix(1);
    bool negativeExponent = false;
    if (!rest.empty() && (rest.front() == '-' || rest.front() == '+')) {
      negativeExponent = rest.front() == '-';
      rest.remove_prefix(1);
    }
    std::string_view exponentDigits;
    if (!ScanDigits(rest, exponentDigits)) return false;
    for (char digit : exponentDigits) {
      number.Exponent = std::min<int64_t>(number.Exponent * 10 + (digit - '0'), 100000);
    }
    if (negativeExponent) number.Exponent = -number.Exponent;
  }
  return rest.empty();
}

bool TryParseFloat(std::string_view text, double& value) {
  TDecimalText number;
  if (!TryScanDecimal(text, number)) return false;
  std::string_view body = TrimChar(text, " ");
  if (body.front() == '+') body.remove_prefix(1);
  const auto [end, error] = std::from_chars(body.data(), body.data() + body.size(), value);
  return error == std::errc() && end == body.data() + body.size();
}

bool TryParseCurrency(std::string_view text, TCurrency& value) {
  TDecimalText number;
  if (!TryScanDecimal(text, number)) return false;
  // All digits form one integer N; the value times 10000 is N x 10^shift.
  const int64_t shift = number.Exponent - static_cast<int64_t>(number.FractionDigits.size()) + 4;
  const std::size_t digitCount = number.IntegerDigits.size() + number.FractionDigits.size();
  const int64_t keptCount = static_cast<int64_t>(digitCount) + std::min<int64_t>(shift, 0);
  constexpr __int128 kLimit = static_cast<__int128>(std::numeric_limits<TCurrency>::max()) + 1;
  __int128 scaled = 0;
  int firstDropped = 0;
  bool sticky = false;
  for (std::size_t i = 0; i < digitCount; ++i) {
    const char c = i < number.IntegerDigits.size()
                       ? number.IntegerDigits[i]
                       : number.FractionDigits[i - number.IntegerDigits.size()];
    const int digit = c - '0';
    if (static_cast<int64_t>(i) < keptCount) {
      scaled = std::min(scaled * 10 + digit, kLimit);
    } else if (static_cast<int64_t>(i) == keptCount) {
      firstDropped = digit;
    } else {
      sticky |= digit != 0;
    }
  }
  for (int64_t i = 0; i < shift && scaled != 0; ++i)
    scaled = std::min<__int128>(scaled * 10, kLimit);
  if (firstDropped > 5 || (firstDropped == 5 && (sticky || scaled % 2 == 1))) ++scaled;
  if (scaled > kLimit - (number.Negative ? 0 : 1)) return false;
  value = static_cast<TCurrency>(number.Negative ? -scaled : scaled);
  return true;
}

bool TryParseDate(std::string_view text, int32_t& dayNumber) {
  const std::size_t first = text.find('-');
  if (first == std::string_view::npos) return false;
  const std::string_view rest = text.substr(first + 1);
  const std::size_t second = rest.find('-');
  if (second == std::string_view::npos) return false;
  int year, month, day;
  return TryParseIntegerIn(text.substr(0, first), 1, 9999, year) &&
         TryParseIntegerIn(rest.substr(0, second), 1, 12, month) &&
         TryParseIntegerIn(rest.substr(second + 1), 1, 31, day) &&
         TryEncodeDate(year, month, day, dayNumber);
}

enum class TDayHalf { kNone, kMorning, kAfternoon };

// Removes the first "AM" (or, failing that, "PM") in any letter case and tells which it was.
TDayHalf TakeDayHalf(std::string& text) {
  const std::string upper = platform::AsciiUpperCase(text);
  for (const auto& [mark, half] :
       {std::pair{"AM", TDayHalf::kMorning}, std::pair{"PM", TDayHalf::kAfternoon}}) {
    const std::size_t position = upper.find(mark);
    if (position != std::string::npos) {
      text.erase(position, 2);
      return half;
    }
  }
  return TDayHalf::kNone;
}

bool TryParseTime(std::string_view source, int32_t& msOfDay) {
  std::string owned(source);
  const TDayHalf half = TakeDayHalf(owned);
  const std::string_view text = TrimChar(owned, " ");
  const std::size_t hourEnd = text.find(':');
  if (hourEnd == std::string_view::npos) return false;
  const std::string_view rest = text.substr(hourEnd + 1);
  std::string_view minutes = rest;
  std::string_view seconds = "0";
  std::string_view milliseconds = "0";
  if (const std::size_t minuteEnd = rest.find(':'); minuteEnd != std::string_view::npos) {
    minutes = rest.substr(0, minuteEnd);
    seconds = rest.substr(minuteEnd + 1);
    if (const std::size_t point = seconds.find('.'); point != std::string_view::npos) {
      milliseconds = seconds.substr(point + 1);
      seconds = seconds.substr(0, point);
    }
  }
  int hour, minute, second, millisecond;
  if (!TryParseIntegerIn(text.substr(0, hourEnd), 0, 23, hour) ||
      !TryParseIntegerIn(minutes, 0, 59, minute) || !TryParseIntegerIn(seconds, 0, 59, second) ||
      !TryParseIntegerIn(milliseconds, 0, 999, millisecond)) {
    return false;
  }
  if (half == TDayHalf::kMorning && hour == 12) hour = 0;
  if (half == TDayHalf::kAfternoon && hour != 12) hour += 12;
  return TryEncodeTime(hour, minute, second, millisecond, msOfDay);
}

bool TryParseTimestamp(std::string_view text, double& timestamp) {
  // A lone time falls on the date-time 0, as a time converted to a timestamp does; day number 0
  // would be a date before the year 1 that no date text can express.
  int32_t dayNumber = kDayNumberOf18991230;
  int32_t msOfDay = 0;
  const std::size_t blank = text.find(' ');
  bool parsed;
  if (blank != std::string_view::npos) {
    parsed = TryParseDate(text.substr(0, blank), dayNumber) &&
             TryParseTime(text.substr(blank + 1), msOfDay);
  } else if (text.find(':') != std::string_view::npos) {
    parsed = TryParseTime(text, msOfDay);
  } else {
    parsed = TryParseDate(text, dayNumber);
  }
  if (parsed) timestamp = MakeTimestamp(dayNumber, msOfDay);
  return parsed;
}

bool TryParseBoolean(std::string_view text, bool& value) {
  if (platform::EqualsNoCase(text, "TRUE")) {
    value = true;
  } else if (platform::EqualsNoCase(text, "FALSE")) {
    value = false;
  } else {
    return false;
  }
  return true;
}

std::string PadNumber(int64_t value, int width) {
  std::string digits = std::to_string(value < 0 ? -value : value);
  if (static_cast<int>(digits.size()) < width) digits.insert(0, width - digits.size(), '0');
  return value < 0 ? "-" + digits : digits;
}

template <class T>
T ParseOrRaise(std::string_view text, bool (*parse)(std::string_view, T&),
               std::string_view message) {
  T value{};
  if (!parse(text, value)) RaiseConvertError(message, text);
  return value;
}

bool IsIntegerTextIn(std::string_view text, int64_t low, int64_t high) {
  int64_t value = 0;
  return TryParseInteger(text, value) && value >= low && value <= high;
}

}  // namespace

bool TryTextToInteger(std::string_view text, int64_t& value) {
  return TryParseInteger(text, value);
}
bool TryTextToFloat(std::string_view text, double& value) { return TryParseFloat(text, value); }
bool TryTextToCurrency(std::string_view text, TCurrency& value) {
  return TryParseCurrency(text, value);
}
bool TryTextToDate(std::string_view text, int32_t& dayNumber) {
  return TryParseDate(text, dayNumber);
}
bool TryTextToTime(std::string_view text, int32_t& msOfDay) { return TryParseTime(text, msOfDay); }
bool TryTextToTimestamp(std::string_view text, double& timestamp) {
  return TryParseTimestamp(text, timestamp);
}
bool TryTextToBoolean(std::string_view text, bool& value) { return TryParseBoolean(text, value); }

std::string DateToText(int32_t dayNumber) {
  int year, month, day;
  DecodeDate(dayNumber, year, month, day);
  return PadNumber(year, 4) + "-" + PadNumber(month, 2) + "-" + PadNumber(day, 2);
}

std::string TimeToText(int32_t msOfDay) {
  int hour, minute, second, millisecond;
  DecodeTime(msOfDay, hour, minute, second, millisecond);
  std::string text = PadNumber(hour, 2) + ":" + PadNumber(minute, 2);
  // Seconds are written whenever milliseconds are, so that no part of the time is lost.
  if (second != 0 || millisecond != 0) text += ":" + PadNumber(second, 2);
  if (millisecond != 0) text += "." + std::to_string(millisecond);
  return text;
}

std::string TimestampToText(double timestamp) {
  int32_t dayNumber, msOfDay;
  SplitTimestamp(timestamp, dayNumber, msOfDay);
  return DateToText(dayNumber) + " " + TimeToText(msOfDay);
}

std::string_view BooleanToText(bool value) { return value ? "True" : "False"; }

std::string FloatToText(double value) {
  if (std::isnan(value)) return "NAN";
  if (std::isinf(value)) return value > 0 ? "INF" : "-INF";
  if (value == 0) return "0";
  char buffer[32];
  const auto result =
      std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific, 14);
  const std::string_view scientific(buffer, result.ptr - buffer);
  const std::size_t exponentMark = scientific.find('e');
  int exponent = 0;
  std::from_chars(
      scientific.data() + exponentMark + 1 + (scientific[exponentMark + 1] == '+' ? 1 : 0),
      scientific.data() + scientific.size(), exponent);
  const bool negative = value < 0;
  std::string digits;  // the 15 significant digits without trailing zeros
  for (char c : scientific.substr(0, exponentMark)) {
    if (platform::IsAsciiDigit(c)) digits += c;
  }
  digits.erase(digits.find_last_not_of('0') + 1);

  std::string text = negative ? "-" : "";
  if (exponent >= -5 && exponent < 15) {
    if (exponent < 0) {
      text += "0." + std::string(-exponent - 1, '0') + digits;
    } else if (static_cast<int>(digits.size()) <= exponent + 1) {
      text += digits + std::string(exponent + 1 - digits.size(), '0');
    } else {
      text += digits.substr(0, exponent + 1) + "." + digits.substr(exponent + 1);
    }
    return text;
  }
  text += digits.substr(0, 1);
  if (digits.size() > 1) text += "." + digits.substr(1);
  return text + "E" + std::to_string(exponent);
}

std::string CurrencyToText(TCurrency value) {
  const unsigned __int128 magnitude = value < 0 ? -static_cast<__int128>(value) : value;
  std::string text = std::to_string(static_cast<uint64_t>(magnitude / kCurrencyScale));
  std::string decimals = PadNumber(static_cast<int64_t>(magnitude % kCurrencyScale), 4);
  decimals.erase(decimals.find_last_not_of('0') + 1);
  if (!decimals.empty()) text += "." + decimals;
  return value < 0 ? "-" + text : text;
}

int32_t TextToDate(std::string_view text) {
  return ParseOrRaise<int32_t>(text, TryParseDate, kInvalidDateMessage);
}

int32_t TextToTime(std::string_view text) {
  return ParseOrRaise<int32_t>(text, TryParseTime, kInvalidTimeMessage);
}

double TextToTimestamp(std::string_view text) {
  return ParseOrRaise<double>(text, TryParseTimestamp, kInvalidTimestampMessage);
}

bool TextToBoolean(std::string_view text) {
  return ParseOrRaise<bool>(text, TryParseBoolean, kInvalidBooleanMessage);
}

double TextToFloat(std::string_view text) {
  return ParseOrRaise<double>(text, TryParseFloat, kInvalidFloatMessage);
}

TCurrency TextToCurrency(std::string_view text) {
  return ParseOrRaise<TCurrency>(text, TryParseCurrency, kInvalidFloatMessage);
}

int64_t TextToInteger(std::string_view text) {
  return ParseOrRaise<int64_t>(text, TryParseInteger, kInvalidIntegerMessage);
}

bool TextToDateTimeValue(std::string_view text, uint8_t type, uint8_t* value) {
  double timestamp = MakeTimestamp(kDayNumberOf18991230, 0);
  int32_t dayNumber = kDayNumberOf18991230;
  int32_t msOfDay = 0;
  bool parsed = false;
  switch (type) {
    case kTypeDate:
      parsed = TryParseDate(text, dayNumber);
      if (!parsed) dayNumber = kDayNumberOf18991230;
      std::memcpy(value, &dayNumber, sizeof dayNumber);
      break;
    case kTypeTime:
      parsed = TryParseTime(text, msOfDay);
      if (!parsed) msOfDay = 0;
      std::memcpy(value, &msOfDay, sizeof msOfDay);
      break;
    case kTypeTimestamp:
      parsed = TryParseTimestamp(text, timestamp);
      if (!parsed) timestamp = MakeTimestamp(kDayNumberOf18991230, 0);
      std::memcpy(value, &timestamp, sizeof timestamp);
      break;
    default:
      break;
  }
  return parsed;
}

bool IsValidWordText(std::string_view text) { return IsIntegerTextIn(text, 0, 65535); }

bool IsValidIntegerText(std::string_view text) {
  return IsIntegerTextIn(text, std::numeric_limits<int32_t>::min(),
                         std::numeric_limits<int32_t>::max());
}

bool IsValidSmallIntText(std::string_view text) { return IsIntegerTextIn(text, -32768, 32767); }

bool IsValidLargeIntText(std::string_view text) {
  int64_t value;
  return TryParseInteger(text, value);
}

bool IsValidBooleanText(std::string_view text) {
  bool value;
  return TryParseBoolean(text, value);
}

bool IsValidFloatText(std::string_view text) {
  double value;
  return TryParseFloat(text, value);
}

bool IsValidBCDText(std::string_view text) {
  TCurrency value;
  return TryParseCurrency(text, value);
}

bool IsValidDateText(std::string_view text) {
  int32_t value;
  return TryParseDate(text, value);
}

bool IsValidTimestampText(std::string_view text) {
  double value;
  return TryParseTimestamp(text, value);
}

bool IsValidTimeText(std::string_view text) {
  int32_t value;
  return TryParseTime(text, value);
}

}  // namespace tuvaro::engine
