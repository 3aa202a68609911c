/*
 * Checks the number formats behind dates, times, BCD and currency values, and the rounding between
 * them. A date is a day number counted from 0001-01-01 as 1, a time is milliseconds since
 * midnight, and a timestamp joins the two in one double. Currency is an integer in units of
 * 1/10000, so 125000 means 12.5. Besides ordinary values the cases cover range ends and damaged
 * input, where a defined answer is wanted rather than overflow.
 */
#include "engine/base/value_layout.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

#include "engine/base/day_number.h"
#include "engine/base/value_rounding.h"

namespace tuvaro::engine {
namespace {

using testing::Day;

TEST(ValueLayoutTest, DayNumbersCountFromYearOne) {
  EXPECT_EQ(Day(1, 1, 1), 1);
  EXPECT_EQ(Day(1899, 12, 30), kDayNumberOf18991230);
  EXPECT_EQ(Day(2000, 3, 1) - Day(2000, 2, 28), 2);  // 2000 is a leap year
  EXPECT_EQ(Day(1900, 3, 1) - Day(1900, 2, 28), 1);  // 1900 is not
  // Decoding and encoding again must give back the same number.
  for (int32_t dayNumber : {1, 693594, 730119, 3652059}) {
    int year, month, day;
    DecodeDate(dayNumber, year, month, day);
    EXPECT_EQ(Day(year, month, day), dayNumber);
  }
  int32_t unused;
  // Refused dates are a day the month lacks and years outside 1 to 9999.
  EXPECT_FALSE(TryEncodeDate(2005, 2, 29, unused));
  EXPECT_FALSE(TryEncodeDate(0, 1, 1, unused));
  EXPECT_FALSE(TryEncodeDate(10000, 1, 1, unused));
  EXPECT_TRUE(TryEncodeDate(9999, 12, 31, unused));
}

TEST(ValueLayoutTest, TimesAndTimestampsSplitIntoTheirParts) {
  int32_t ms = 0;
  ASSERT_TRUE(TryEncodeTime(23, 59, 59, 999, ms));
  EXPECT_EQ(ms, kMsPerDay - 1);
  EXPECT_FALSE(TryEncodeTime(24, 0, 0, 0, ms));
  EXPECT_FALSE(TryEncodeTime(0, 0, 0, 1000, ms));
  int32_t dayNumber, msOfDay;
  // The extra millisecond shows that joining and splitting lose nothing at the finest step.
  SplitTimestamp(MakeTimestamp(Day(2006, 1, 15), 8 * 3600000 + 1), dayNumber, msOfDay);
  EXPECT_EQ(dayNumber, Day(2006, 1, 15));
  EXPECT_EQ(msOfDay, 8 * 3600000 + 1);
  // Converting NaN to an integer is undefined in C++, so the split has to catch it first; it
  // answers day 0, which lies before the first valid day.
  SplitTimestamp(std::numeric_limits<double>::quiet_NaN(), dayNumber, msOfDay);
  EXPECT_EQ(dayNumber, 0);
}

TEST(ValueLayoutTest, WeekdaysAndDaysOfTheYear) {
  EXPECT_EQ(MondayBasedDayOfWeek(1), 1);                // 0001-01-01, a Monday
  EXPECT_EQ(MondayBasedDayOfWeek(Day(2004, 1, 1)), 4);  // Thursday
  EXPECT_EQ(MondayBasedDayOfWeek(Day(2005, 1, 2)), 7);  // Sunday
  EXPECT_EQ(DayOfYear(Day(2004, 12, 31)), 366);
  EXPECT_EQ(DayOfYear(Day(2005, 1, 1)), 1);
}

TEST(ValueLayoutTest, WeekOfYearCountsFromTheMondayThatOpensWeekOne) {
  // 2006-06-15 traced: week 1 opens on Monday 2006-01-02, 164 days earlier; 164 / 7 is 23 full
  // weeks, so the date is in week 24. Late December differs from ISO 8601, which puts 2008-12-29
  // in week 1 of 2009.
  const struct {
    int year, month, day, week;
  } cases[] = {
      // Week 1 of 2004 opens on Monday 2003-12-29 (2004-01-05 falls after 4 January).
      {2004, 1, 1, 1},
      {2004, 1, 4, 1},
      {2004, 1, 5, 2},
      // 2005-01-03 opens week 1 of 2005; the days before count on from 2003-12-29.
      {2005, 1, 1, 53},
      {2005, 1, 2, 53},
      {2005, 1, 3, 1},
      // Late December past 52 full weeks is week 53 as a whole, its Monday included.
      {2003, 12, 28, 52},
      {2003, 12, 29, 53},
      {2003, 12, 30, 53},
      {2003, 12, 31, 53},
      {2008, 12, 29, 53},
      // A year that opens on a Monday, and one whose first Monday is 4 January.
      {2007, 1, 1, 1},
      {2007, 12, 31, 53},
      {2010, 1, 3, 53},
      {2010, 1, 4, 1},
      {2006, 6, 15, 24},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(WeekOfYear(Day(c.year, c.month, c.day)), c.week)
        << c.year << "-" << c.month << "-" << c.day;
  }
  // Day numbers at the ends of the 32-bit range (a damaged record) give some answer, computed
  // without overflow.
  for (int32_t day : {INT32_MAX, INT32_MIN}) {
    EXPECT_GE(WeekOfYear(day), 1);
    EXPECT_GE(DayOfYear(day), 1);
  }
}

TEST(ValueLayoutTest, BcdHoldsCurrencyDigitsAtItsScale) {
  TBcd bcd;
  CurrencyToBCD(2, bcd, 125000);  // 12.5
  EXPECT_EQ(bcd.Precision, 32);
  EXPECT_EQ(bcd.SignSpecialPlaces, 2);
  // Each byte packs two decimal digits, and the number ends at the last digit of the precision.
  // With scale 2 the digits 1 2 5 0 therefore read as 12.50.
  EXPECT_EQ(bcd.Fraction[14], 0x12);  // digits 28..31: 1 2 5 0
  EXPECT_EQ(bcd.Fraction[15], 0x50);
  EXPECT_EQ(BCDToCurrency(bcd), 125000);

  // The smallest value has no positive counterpart in 64 bits, so it catches code that simply
  // negates before taking digits.
  const TCurrency values[] = {0,
                              1,
                              -1,
                              12345,
                              -98765432,
                              std::numeric_limits<TCurrency>::max(),
                              std::numeric_limits<TCurrency>::min()};
  for (TCurrency value : values) {
    // Currency has four decimals, so scales from 4 up must lose nothing. At scale 30 a precision
    // of 32 would leave just two digits before the point, yet the largest values must still read
    // back.
    for (uint8_t decimals : {4, 6, 17, 30}) {
      CurrencyToBCD(decimals, bcd, value);
      EXPECT_EQ(BCDToCurrency(bcd), value) << value << " at " << int{decimals};
    }
  }
  CurrencyToBCD(2, bcd, -12350);  // -1.235 keeps two decimals: -1.24
  // The sign flag shares one byte with the scale.
  EXPECT_EQ(bcd.SignSpecialPlaces, kBcdNegative | 2);
  EXPECT_EQ(BCDToCurrency(bcd), -12400);
  EXPECT_EQ(BCDToCurrency(TBcd{}), 0);
}

TEST(ValueLayoutTest, BcdOfForeignPrecisionRoundsAndClamps) {
  TBcd bcd{};
  bcd.Precision = 6;  // 1.23456 with scale 5
  bcd.SignSpecialPlaces = 5;
  bcd.Fraction[0] = 0x12;
  bcd.Fraction[1] = 0x34;
  bcd.Fraction[2] = 0x56;
  // The fifth decimal is rounded away: 1.23456 becomes 1.2346, stored as 12346.
  EXPECT_EQ(BCDToCurrency(bcd), 12346);
  TBcd huge{};
  huge.Precision = 64;
  for (uint8_t& byte : huge.Fraction) byte = 0x99;
  // 64 nines exceed the currency range, and the result stops at the maximum instead of wrapping.
  EXPECT_EQ(BCDToCurrency(huge), std::numeric_limits<TCurrency>::max());
}

TEST(ValueRoundingTest, HalvesRoundAwayFromZero) {
  EXPECT_EQ(RoundFloatToDecimals(0, 2.5), 3);
  EXPECT_EQ(RoundFloatToDecimals(0, -2.5), -3);
  EXPECT_EQ(RoundFloatToDecimals(0, 0), 0);
  // 1.01 has no exact double form, hence the tolerance; 2.5 and 3 above are exact.
  EXPECT_NEAR(RoundFloatToDecimals(2, 1.005001), 1.01, 1e-12);
  EXPECT_NEAR(RoundFloatToDecimals(1, -0.25), -0.3, 1e-12);

  // With 2 decimals, 12350 is 1.2350 and rounds to 1.24, or 12400. With 6 decimals nothing needs
  // rounding. The maximum ends in .5807, and rounding it up to a whole number would pass the
  // 64-bit limit, so its decimals are cut off instead.
  const struct {
    uint8_t decimals;
    TCurrency value, rounded;
  } cases[] = {
      {2, 12345, 12300},
      {2, 12350, 12400},
      {2, -12350, -12400},
      {6, 12345, 12345},
      {0, 25000, 30000},
      {0, -25000, -30000},
      {0, 24999, 20000},
      {3, 5, 10},
      {0, std::numeric_limits<TCurrency>::max(),
       std::numeric_limits<TCurrency>::max() / 10000 * 10000},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(RoundCurrencyToDecimals(c.decimals, c.value), c.rounded)
        << c.value << " to " << int{c.decimals};
  }
}

}  // namespace
}  // namespace tuvaro::engine
