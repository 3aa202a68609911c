/*
 * Converts between calendar parts and a day count held in a double, with the date arithmetic done
 * in sys_days measured from kDayZero. Decoding and formatting both pass through DayOf, which turns
 * away non-finite and out-of-range values before anything is cast to int. Encoding checks each
 * part itself, and Now builds its result through it, so the current time follows the same rules as
 * any other moment.
 */
#include "core/text/date_time.h"

#include <array>
#include <chrono>
#include <cmath>
#include <ctime>
#include <string_view>

namespace tuvaro::core {
namespace {

namespace chrono = std::chrono;

constexpr int kMillisecondsPerDay = 86'400'000;
constexpr chrono::sys_days kDayZero = chrono::year{1899} / chrono::December / 30;
constexpr chrono::sys_days kFirstDay = chrono::year{1} / chrono::January / 1;
constexpr chrono::sys_days kLastDay = chrono::year{9999} / chrono::December / 31;

// Sunday comes first because weekday::c_encoding, which indexes this table, counts it as 0.
constexpr std::array<std::string_view, 7> kDayNames = {"Sunday",   "Monday", "Tuesday", "Wednesday",
                                                       "Thursday", "Friday", "Saturday"};
constexpr std::array<std::string_view, 12> kMonthNames = {
    "January", "February", "March",     "April",   "May",      "June",
    "July",    "August",   "September", "October", "November", "December"};

bool InRange(int value, int low, int high) { return value >= low && value <= high; }

std::optional<chrono::sys_days> DayOf(TDateTime value) {
  if (!std::isfinite(value)) return std::nullopt;
  // Truncating towards zero finds the day on both sides of day 0, because the fraction counts
  // forward from midnight even in a negative value: -2.75 belongs to day -2, 1899-12-28.
  const double whole = std::trunc(value);
  if (whole < (kFirstDay - kDayZero).count() || whole > (kLastDay - kDayZero).count()) {
    return std::nullopt;
  }
  return kDayZero + chrono::days{static_cast<int>(whole)};
}

}  // namespace

std::optional<TDateTime> TryEncodeDateTime(const TDateTimeParts& parts) {
  const chrono::year_month_day date{chrono::year{parts.year},
                                    chrono::month{static_cast<unsigned>(parts.month)},
                                    chrono::day{static_cast<unsigned>(parts.day)}};
  // The range tests are needed beside ok(): chrono leaves the stored month or day unspecified
  // above 255, so a month of 257 might otherwise pass as a real one.
  if (!InRange(parts.year, 1, 9999) || !InRange(parts.month, 1, 12) || !InRange(parts.day, 1, 31) ||
      !date.ok() || !InRange(parts.hour, 0, 23) || !InRange(parts.minute, 0, 59) ||
      !InRange(parts.second, 0, 59) || !InRange(parts.millisecond, 0, 999)) {
    return std::nullopt;
  }
  const double day = (chrono::sys_days{date} - kDayZero).count();
  // 18:00 is 64,800,000 ms, or 0.75 of a day, so on day -2 the result is -2.75.
  const double time =
      (((parts.hour * 60.0 + parts.minute) * 60.0 + parts.second) * 1000.0 + parts.millisecond) /
      kMillisecondsPerDay;
  // Before day 0 the fraction still counts forward from midnight, so it is subtracted.
  return day < 0 ? day - time : day + time;
}

std::optional<TDateTimeParts> TryDecodeDateTime(TDateTime value) {
  const std::optional<chrono::sys_days> day = DayOf(value);
  if (!day) return std::nullopt;
  // Without its sign the fraction is the time since midnight for days before day 0 as well,
  // matching the subtraction in TryEncodeDateTime.
  const double fraction = std::fabs(value - std::trunc(value));
  // A fraction that rounds up to a whole day stays on its day, at its last millisecond.
  const int milliseconds = std::min(static_cast<int>(std::lround(fraction * kMillisecondsPerDay)),
                                    kMillisecondsPerDay - 1);
  const chrono::year_month_day date{*day};
  TDateTimeParts parts;
  parts.year = static_cast<int>(date.year());
  parts.month = static_cast<int>(static_cast<unsigned>(date.month()));
  parts.day = static_cast<int>(static_cast<unsigned>(date.day()));
  parts.hour = milliseconds / 3'600'000;
  parts.minute = milliseconds / 60'000 % 60;
  parts.second = milliseconds / 1000 % 60;
  parts.millisecond = milliseconds % 1000;
  return parts;
}

TDateTime Now() {
  // One clock reading supplies both the seconds and the milliseconds, so the two cannot fall on
  // different sides of a second change.
  const auto now = chrono::system_clock::now();
  const std::time_t seconds = chrono::system_clock::to_time_t(now);
  const auto milliseconds =
      chrono::duration_cast<chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
  // localtime_r need not notice a changed TZ by itself.
  tzset();
  std::tm local{};
  localtime_r(&seconds, &local);
  TDateTimeParts parts{local.tm_year + 1900,
                       local.tm_mon + 1,
                       local.tm_mday,
                       local.tm_hour,
                       local.tm_min,
                       std::min(local.tm_sec, 59),  // a leap second stays in its minute
                       static_cast<int>(milliseconds < 0 ? 0 : milliseconds)};
  // A failed encoding becomes 0, the value that stands for no date.
  return TryEncodeDateTime(parts).value_or(0);
}

std::string FormatLongDate(TDateTime value) {
  const std::optional<chrono::sys_days> day = DayOf(value);
  if (!day) return {};
  const chrono::year_month_day date{*day};
  const chrono::weekday weekday{*day};
  std::string text(kDayNames[weekday.c_encoding()]);
  text += ", ";
  text += kMonthNames[static_cast<unsigned>(date.month()) - 1];
  text += ' ';
  text += std::to_string(static_cast<unsigned>(date.day()));
  text += ", ";
  text += std::to_string(static_cast<int>(date.year()));
  return text;
}

}  // namespace tuvaro::core
