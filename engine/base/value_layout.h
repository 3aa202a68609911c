#pragma once

// The stored forms of the engine's dates, times, timestamps, currency and BCD values, defined
// once for every unit that reads or writes them.

#include <cstdint>

namespace tuvaro::engine {

// Day numbers count days of the proleptic Gregorian calendar: 1 = 0001-01-01 (a Monday).
inline constexpr int32_t kDayNumberOf18991230 = 693594;  // the date-time 0
inline constexpr int32_t kMsPerDay = 86400000;

// Fixed-point number with four decimals: the value times 10000 in a 64-bit integer.
using TCurrency = int64_t;
inline constexpr int64_t kCurrencyScale = 10000;

// The 34-byte packed decimal of BCD fields: the number of digits, the sign (top bit) with the
// scale (low six bits), and the digits two per byte, the first digit in the high nibble of
// Fraction[0]; the last `scale` of the Precision digits are the decimals.
struct TBcd {
  uint8_t Precision;
  uint8_t SignSpecialPlaces;
  uint8_t Fraction[32];
};
static_assert(sizeof(TBcd) == 34);
inline constexpr uint8_t kBcdNegative = 0x80;
inline constexpr uint8_t kBcdScaleMask = 0x3F;
inline constexpr uint8_t kBcdPrecision = 32;

// Day number of a calendar date; false when the date does not exist (years 1..9999).
bool TryEncodeDate(int year, int month, int day, int32_t& dayNumber);
void DecodeDate(int32_t dayNumber, int& year, int& month, int& day);

// Milliseconds since midnight; false outside 0..23, 0..59, 0..59, 0..999.
bool TryEncodeTime(int hour, int minute, int second, int millisecond, int32_t& msOfDay);
void DecodeTime(int32_t msOfDay, int& hour, int& minute, int& second, int& millisecond);

// A timestamp is day number x 86400000 + milliseconds of the day, held in a double.
inline double MakeTimestamp(int32_t dayNumber, int32_t msOfDay) {
  return static_cast<double>(dayNumber) * kMsPerDay + msOfDay;
}
// Splits a timestamp into its day number and the milliseconds of that day (0 for NaN).
void SplitTimestamp(double timestamp, int32_t& dayNumber, int32_t& msOfDay);

// The local date and time now: its day number and the milliseconds of that day.
void CurrentLocalDateTime(int32_t& dayNumber, int32_t& msOfDay);

// 1 Monday ... 7 Sunday.
int MondayBasedDayOfWeek(int32_t dayNumber);
// Days since January 1 of the date's year, plus 1.
int DayOfYear(int32_t dayNumber);
// The week of the year, weeks starting on Monday: week 1 opens on the year's first Monday, or 7
// days earlier when that Monday falls after 4 January; days before it count from the previous
// year's week 1. The days of late December past 52 full weeks are week 53, the first of them
// included (calling that Monday week 1 would split its week between weeks 1 and 53).
int WeekOfYear(int32_t dayNumber);

// The BCD of `value` with precision 32 and `decimals` decimals (at most 17, the most that leave
// room for the 15 integer digits of a currency value); fewer than four decimals round halves
// away from zero.
void CurrencyToBCD(uint8_t decimals, TBcd& bcd, TCurrency value);
// The currency value of a BCD (0 when its precision is 0); digits beyond four decimals are
// rounded off, and a value beyond the currency range is clamped to it.
TCurrency BCDToCurrency(const TBcd& bcd);

}  // namespace tuvaro::engine
