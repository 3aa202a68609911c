#pragma once

// The engine's fixed text forms of values, independent of the user's regional settings: dates
// "yyyy-mm-dd", times in 24-hour form, "True"/"False" out and "TRUE"/"FALSE" (any case) in, and
// numbers with "." as the decimal point. Parsers raise EConvertError with the messages below.

#include <cstdint>
#include <string>
#include <string_view>

#include "engine/base/value_layout.h"

namespace tuvaro::engine {

inline constexpr std::string_view kInvalidDateMessage = "'%s' is not a valid date";
inline constexpr std::string_view kInvalidTimeMessage = "'%s' is not a valid time";
inline constexpr std::string_view kInvalidTimestampMessage = "'%s' is not a valid date and time";
inline constexpr std::string_view kInvalidBooleanMessage = "'%s' is not a valid boolean";
inline constexpr std::string_view kInvalidFloatMessage = "'%s' is not a valid floating point value";
inline constexpr std::string_view kInvalidIntegerMessage = "'%s' is not a valid integer value";

// "yyyy-mm-dd", every part zero-padded.
std::string DateToText(int32_t dayNumber);
// "hh:mm", then ":ss" when the seconds or milliseconds are not 0, then "." and the milliseconds
// unpadded when they are not 0: 10:05, 10:05:07, 10:05:07.50 (50 ms), 10:05:00.300.
std::string TimeToText(int32_t msOfDay);
// The date, a blank and the time.
std::string TimestampToText(double timestamp);
std::string_view BooleanToText(bool value);
// 15 significant digits, fixed notation from 0.00001 up to 15 integer digits, else "1.5E-7".
std::string FloatToText(double value);
// The shortest text of a currency value: up to four decimals, no trailing zeros ("1.5", "-2").
std::string CurrencyToText(TCurrency value);

// "yyyy-mm-dd" (parts need no padding) to a day number.
int32_t TextToDate(std::string_view text);
// "h:m", "h:m:s" or "h:m:s.ms", optionally with AM or PM anywhere, to milliseconds of the day.
int32_t TextToTime(std::string_view text);
// A date and a time separated by the first blank; a lone time (it holds ':'), which falls on
// 1899-12-30, or a lone date.
double TextToTimestamp(std::string_view text);
bool TextToBoolean(std::string_view text);
double TextToFloat(std::string_view text);
// Exact decimal reading; the fifth decimal and beyond round half to even.
TCurrency TextToCurrency(std::string_view text);
// A decimal integer with optional sign and surrounding blanks.
int64_t TextToInteger(std::string_view text);

// The parsers without exceptions: false when the text does not parse.
bool TryTextToInteger(std::string_view text, int64_t& value);
bool TryTextToFloat(std::string_view text, double& value);
bool TryTextToCurrency(std::string_view text, TCurrency& value);
bool TryTextToDate(std::string_view text, int32_t& dayNumber);
bool TryTextToTime(std::string_view text, int32_t& msOfDay);
bool TryTextToTimestamp(std::string_view text, double& timestamp);
bool TryTextToBoolean(std::string_view text, bool& value);

// Parses a date, time or timestamp text (`type` 2, 10 or 11) into its stored form at `value`
// (4, 4 or 8 bytes). False when the text does not parse; the value is then the date-time 0
// (1899-12-30, midnight).
bool TextToDateTimeValue(std::string_view text, uint8_t type, uint8_t* value);

bool IsValidWordText(std::string_view text);
bool IsValidIntegerText(std::string_view text);
bool IsValidSmallIntText(std::string_view text);
bool IsValidLargeIntText(std::string_view text);
bool IsValidBooleanText(std::string_view text);
bool IsValidFloatText(std::string_view text);
bool IsValidBCDText(std::string_view text);
bool IsValidDateText(std::string_view text);
bool IsValidTimestampText(std::string_view text);
bool IsValidTimeText(std::string_view text);

}  // namespace tuvaro::engine
