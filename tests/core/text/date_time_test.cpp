/*
 * Checks the turning of calendar parts into a day count and back, and the long English date text
 * built from such a count. Whole days are the integer part and the time of day the fraction. Parts
 * or counts out of range give an empty optional, or an empty text when formatting.
 */
#include "core/text/date_time.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace tuvaro::core {
namespace {

TEST(DateTimeTest, CountsDaysFromTheEndOf1899) {
  EXPECT_DOUBLE_EQ(TryEncodeDateTime({1899, 12, 30}).value(), 0);
  // 1 January 1900 is two days after day 0, and noon adds half a day.
  EXPECT_DOUBLE_EQ(TryEncodeDateTime({1900, 1, 1, 12}).value(), 2.5);
  // Before day 0 the time still counts forward from midnight of the day.
  EXPECT_DOUBLE_EQ(TryEncodeDateTime({1899, 12, 29, 6}).value(), -1.25);
  const TDateTimeParts parts = TryDecodeDateTime(-1.25).value();
  EXPECT_EQ(parts.day, 29);
  EXPECT_EQ(parts.hour, 6);
}

TEST(DateTimeTest, RefusesImpossibleParts) {
  const TDateTimeParts impossible[] = {
      {0, 1, 1},
      {10000, 1, 1},
      {2004, 0, 1},
      {2004, 13, 1},
      {2004, 2, 30},
      {2003, 2, 29},
      {2004, 1, 0},
      {2004, 1, 1, 24},
      {2004, 1, 1, 0, 60},
      {2004, 1, 1, 0, 0, 60},
      {2004, 1, 1, 0, 0, 0, 1000},
      {2004, -1, 1},
  };
  for (const TDateTimeParts& parts : impossible) {
    EXPECT_FALSE(TryEncodeDateTime(parts).has_value())
        << parts.year << "-" << parts.month << "-" << parts.day << " " << parts.hour;
  }
  // 2004 is a leap year, so 29 February passes here while the same day of 2003 is refused above.
  EXPECT_TRUE(TryEncodeDateTime({2004, 2, 29, 23, 59, 59, 999}).has_value());
  EXPECT_FALSE(TryDecodeDateTime(std::numeric_limits<double>::quiet_NaN()).has_value());
  EXPECT_FALSE(TryDecodeDateTime(1e12).has_value());
}

TEST(DateTimeTest, DecodesToTheMillisecond) {
  // The fraction .999 s has no exact double, so a decoder that merely cut off the remainder could
  // give 998.
  const TDateTime value = TryEncodeDateTime({2004, 3, 5, 23, 59, 59, 999}).value();
  const TDateTimeParts parts = TryDecodeDateTime(value).value();
  EXPECT_EQ(parts.day, 5);
  EXPECT_EQ(parts.second, 59);
  EXPECT_EQ(parts.millisecond, 999);
}

TEST(DateTimeTest, FormatsLongDatesInEnglish) {
  EXPECT_EQ(FormatLongDate(TryEncodeDateTime({2004, 3, 5, 14}).value()), "Friday, March 5, 2004");
  EXPECT_EQ(FormatLongDate(TryEncodeDateTime({1, 1, 1}).value()), "Monday, January 1, 1");
  EXPECT_EQ(FormatLongDate(1e12), "");
}

}  // namespace
}  // namespace tuvaro::core
