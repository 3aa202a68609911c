#pragma once

#include <optional>
#include <string>

namespace tuvaro::core {

// A moment as a day count with the time of day as the fraction: day 0 is 1899-12-30, 0.5 is noon.
// For days before that, the fraction still counts forward from midnight (-1.25 is 1899-12-29
// 06:00). The value 0 stands for "no date".
using TDateTime = double;

struct TDateTimeParts {
  int year = 0;
  int month = 0;
  int day = 0;
  int hour = 0;
  int minute = 0;
  int second = 0;
  int millisecond = 0;
};

// The moment of the given parts, or nothing when a part is out of range (year 1..9999, a real
// day of the month, hour 0..23, minute and second 0..59, millisecond 0..999).
std::optional<TDateTime> TryEncodeDateTime(const TDateTimeParts& parts);

// The parts of a moment, rounded to the millisecond. Returns nothing for values outside the
// years 1..9999 (or not a number).
std::optional<TDateTimeParts> TryDecodeDateTime(TDateTime value);

// The current local date and time (honours a changed TZ). Safe on any thread.
TDateTime Now();

// The date in the long form "Friday, March 5, 2004" (fixed English names, whatever the user's
// locale); the time of day is ignored. Returns an empty text for values outside the years 1..9999.
std::string FormatLongDate(TDateTime value);

}  // namespace tuvaro::core
