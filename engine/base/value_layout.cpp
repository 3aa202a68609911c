#include "engine/base/value_layout.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <ctime>
#include <limits>

#include "engine/base/value_rounding.h"

namespace tuvaro::engine {
namespace {

// Days from 1970-01-01 of a civil date and back (proleptic Gregorian, any year), after
// H. Hinnant's algorithms; day number = days since 1970 + kDaysTo1970.
constexpr int64_t kDaysTo1970 = 719163;

int64_t DaysFromCivil(int64_t year, int month, int day) {
  year -= month <= 2;
  const int64_t era = (year >= 0 ? year : year - 399) / 400;
  const int64_t yearOfEra = year - era * 400;
  const int64_t dayOfYear = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
  const int64_t dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
  return era * 146097 + dayOfEra - 719468;
}

bool IsLeapYear(int year) { return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0); }

int DaysInMonth(int year, int month) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && IsLeapYear(year) ? 29 : kDays[month - 1];
}

// Day arithmetic in 64 bits: the neighbours of the first and last 32-bit day numbers lie outside
// the 32-bit range.
int64_t FirstDayOfYear(int64_t year) { return DaysFromCivil(year, 1, 1) + kDaysTo1970; }

void CivilFromDays(int64_t dayNumber, int64_t& year, int& month, int& day) {
  const int64_t z = dayNumber - kDaysTo1970 + 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const int64_t dayOfEra = z - era * 146097;
  const int64_t yearOfEra =
      (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
  const int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
  const int64_t monthIndex = (5 * dayOfYear + 2) / 153;
  day = static_cast<int>(dayOfYear - (153 * monthIndex + 2) / 5 + 1);
  month = static_cast<int>(monthIndex < 10 ? monthIndex + 3 : monthIndex - 9);
  year = yearOfEra + era * 400 + (month <= 2);
}

int64_t YearOf(int64_t dayNumber) {
  int64_t year;
  int month, day;
  CivilFromDays(dayNumber, year, month, day);
  return year;
}

constexpr int kCurrencyIntegerDigits = 15;
constexpr uint8_t kMaxBcdDecimals = kBcdPrecision - kCurrencyIntegerDigits;

}  // namespace

bool TryEncodeDate(int year, int month, int day, int32_t& dayNumber) {
  if (year < 1 || year > 9999 || month < 1 || month > 12) return false;
  if (day < 1 || day > DaysInMonth(year, month)) return false;
  dayNumber = static_cast<int32_t>(DaysFromCivil(year, month, day) + kDaysTo1970);
  return true;
}

void DecodeDate(int32_t dayNumber, int& year, int& month, int& day) {
  int64_t fullYear;
  CivilFromDays(dayNumber, fullYear, month, day);
  year = static_cast<int>(fullYear);
}

bool TryEncodeTime(int hour, int minute, int second, int millisecond, int32_t& msOfDay) {
  if (hour < 0 || hour > 23 || minute < 0 || minute > 59 || second < 0 || second > 59 ||
      millisecond < 0 || millisecond > 999) {
    return false;
  }
  msOfDay = ((hour * 60 + minute) * 60 + second) * 1000 + millisecond;
  return true;
}

void DecodeTime(int32_t msOfDay, int& hour, int& minute, int& second, int& millisecond) {
  const int32_t ms = ((msOfDay % kMsPerDay) + kMsPerDay) % kMsPerDay;
  hour = ms / 3600000;
  minute = ms / 60000 % 60;
  second = ms / 1000 % 60;
  millisecond = ms % 1000;
}

void SplitTimestamp(double timestamp, int32_t& dayNumber, int32_t& msOfDay) {
  constexpr double kLimit = static_cast<double>(std::numeric_limits<int32_t>::max()) * kMsPerDay;
  if (!(std::fabs(timestamp) < kLimit)) {
    dayNumber = 0;
    msOfDay = 0;
    return;
  }
  const double day = std::floor(timestamp / kMsPerDay);
  dayNumber = static_cast<int32_t>(day);
  msOfDay =
      std::clamp(static_cast<int32_t>(std::llround(timestamp - day * kMsPerDay)), 0, kMsPerDay - 1);
}

int MondayBasedDayOfWeek(int32_t dayNumber) {
  return static_cast<int>(((static_cast<int64_t>(dayNumber) - 1) % 7 + 7) % 7) + 1;
}

int DayOfYear(int32_t dayNumber) {
  return static_cast<int>(dayNumber - FirstDayOfYear(YearOf(dayNumber)) + 1);
}

namespace {

// The Monday that opens week 1 of `year`: the first Monday on or after 1 January, or the one
// 7 days earlier when that Monday falls after 4 January.
int64_t FirstWeekMonday(int64_t year) {
  const int64_t january1 = FirstDayOfYear(year);
  const int64_t weekday = ((january1 - 1) % 7 + 7) % 7;  // 0 Monday ... 6 Sunday
  const int64_t daysToMonday = (7 - weekday) % 7;
  return january1 + daysToMonday - (daysToMonday > 3 ? 7 : 0);
}

}  // namespace

int WeekOfYear(int32_t dayNumber) {
  const int64_t year = YearOf(dayNumber);
  int64_t day = dayNumber - FirstWeekMonday(year) + 1;
  if (day < 1) day = dayNumber - FirstWeekMonday(year - 1) + 1;
  // Day 365 opens the week that runs on to the year's end, which is week 53 throughout.
  return static_cast<int>((day + 6) / 7);
}

void CurrencyToBCD(uint8_t decimals, TBcd& bcd, TCurrency value) {
  const uint8_t scale = std::min(decimals, kMaxBcdDecimals);
  value = RoundCurrencyToDecimals(scale, value);
  bcd = TBcd{};
  bcd.Precision = kBcdPrecision;
  bcd.SignSpecialPlaces = static_cast<uint8_t>(scale | (value < 0 ? kBcdNegative : 0));
  // The digits of |value| with four decimals, placed so that the last `scale` digits are the
  // decimals; digits past the fourth decimal are zero, fewer decimals drop the rounded zeros.
  unsigned __int128 magnitude = value < 0 ? -static_cast<__int128>(value) : value;
  int position = kBcdPrecision - 1 - (scale - 4);  // digit index of the fourth decimal
  if (scale < 4) {
    for (int drop = scale; drop < 4; ++drop) magnitude /= 10;
    position = kBcdPrecision - 1;
  }
  for (; magnitude != 0 && position >= 0; --position, magnitude /= 10) {
    const auto digit = static_cast<uint8_t>(magnitude % 10);
    bcd.Fraction[position / 2] |= position % 2 == 0 ? digit << 4 : digit;
  }
}

TCurrency BCDToCurrency(const TBcd& bcd) {
  const int precision = std::min<int>(bcd.Precision, 64);
  if (precision == 0) return 0;
  const int scale = std::min<int>(bcd.SignSpecialPlaces & kBcdScaleMask, precision);
  // Accumulate the digits down to the fourth decimal; the next digit rounds.
  const int lastKept = precision - scale + std::min(scale, 4);
  constexpr __int128 kLimit = static_cast<__int128>(std::numeric_limits<TCurrency>::max()) + 1;
  __int128 magnitude = 0;
  int roundingDigit = 0;
  for (int i = 0; i < precision; ++i) {
    const int nibble = i % 2 == 0 ? bcd.Fraction[i / 2] >> 4 : bcd.Fraction[i / 2] & 0x0F;
    const int digit = std::min(nibble, 9);
    if (i < lastKept) {
      magnitude = std::min(magnitude * 10 + digit, kLimit);
    } else {
      roundingDigit = digit;
      break;
    }
  }
  for (int missing = std::min(scale, 4); missing < 4; ++missing) {
    magnitude = std::min<__int128>(magnitude * 10, kLimit);
  }
  if (roundingDigit >= 5) magnitude = std::min<__int128>(magnitude + 1, kLimit);
  const bool negative = (bcd.SignSpecialPlaces & kBcdNegative) != 0;
  if (negative) return static_cast<TCurrency>(-magnitude);
  return static_cast<TCurrency>(std::min(magnitude, kLimit - 1));
}

void CurrentLocalDateTime(int32_t& dayNumber, int32_t& msOfDay) {
  const auto now = std::chrono::system_clock::now();
  const auto sinceEpoch =
      std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count();
  const time_t seconds = static_cast<time_t>(sinceEpoch / 1000);
  tm local{};
  localtime_r(&seconds, &local);
  dayNumber = 0;
  TryEncodeDate(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, dayNumber);
  const int32_t secondOfDay = (local.tm_hour * 60 + local.tm_min) * 60 + local.tm_sec;
  msOfDay = secondOfDay * 1000 + static_cast<int32_t>(sinceEpoch % 1000);
}

}  // namespace tuvaro::engine
