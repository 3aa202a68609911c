/*
 * Checks the conversions between stored values and their text forms in both directions. Dates,
 * times, booleans, floats and currency are mostly written, read back and compared, and malformed
 * text must raise EConvertError with a message that quotes the input. The validity tests answer
 * the same question without a message. TextToDateTimeValue instead reports failure by its result
 * and still stores a default. The last test covers the sizes that field types take in data and in
 * keys.
 */
#include "engine/base/value_text.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>

#include "engine/base/convert_error.h"
#include "engine/base/day_number.h"
#include "engine/base/field_types.h"

namespace tuvaro::engine {
namespace {

using testing::Day;

// Uses EXPECT_TRUE because ASSERT_TRUE returns without a value and cannot compile in a function
// that returns one. After a failure the caller goes on with the returned number.
int32_t Ms(int hour, int minute, int second = 0, int millisecond = 0) {
  int32_t ms = 0;
  EXPECT_TRUE(TryEncodeTime(hour, minute, second, millisecond, ms));
  return ms;
}

// Turns the exception into its message so that one comparison checks both that the parse failed
// and what it said. A parse that succeeds yields "no error", which matches no expected message; an
// exception of another type passes through and fails the test.
template <class Parse>
std::string ConvertErrorOf(Parse parse, std::string_view text) {
  try {
    parse(text);
  } catch (const EConvertError& error) {
    return error.what();
  }
  return "no error";
}

TEST(ValueTextTest, DatesPrintPaddedAndParseYearMonthDay) {
  EXPECT_EQ(DateToText(Day(45, 3, 7)), "0045-03-07");
  // Parsing accepts unpadded months and days, though printing pads them.
  EXPECT_EQ(TextToDate("2005-2-28"), Day(2005, 2, 28));
  EXPECT_EQ(TextToDate("0045-03-07"), Day(45, 3, 7));
  for (const char* bad :
       {"2005-2-30", "12/31/2005", "2005-13-01", "2005--01", "x-1-1", "2005-01"}) {
    EXPECT_EQ(ConvertErrorOf(TextToDate, bad), "'" + std::string(bad) + "' is not a valid date");
  }
}

TEST(ValueTextTest, TimesKeepTheirMilliseconds) {
  // The part after the point is a plain count of milliseconds, not a decimal fraction: 7 ms prints
  // as .7 and 50 ms as .50, and .7 reads back as 7, not 700. Seconds are left out only when they
  // and the milliseconds are both zero.
  const struct {
    int32_t ms;
    const char* text;
  } cases[] = {
      {Ms(0, 0), "00:00"},
      {Ms(23, 59, 59, 7), "23:59:59.7"},
      {Ms(10, 5, 7, 50), "10:05:07.50"},
      {Ms(10, 5, 0, 300), "10:05:00.300"},
      {Ms(10, 5, 7), "10:05:07"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(TimeToText(c.ms), c.text);
    EXPECT_EQ(TextToTime(c.text), c.ms) << c.text;
  }
}

TEST(ValueTextTest, TimesParseTwelveHourForms) {
  // Hour 12 is the special case: 12 am becomes hour 0 and 12 pm stays 12, while other pm hours
  // gain 12, so 1 pm is 13.
  EXPECT_EQ(TextToTime("12:30 am"), Ms(0, 30));
  EXPECT_EQ(TextToTime("12:30 PM"), Ms(12, 30));
  EXPECT_EQ(TextToTime("1:05:09.250pm"), Ms(13, 5, 9, 250));
  EXPECT_EQ(TextToTime(" 7:00 "), Ms(7, 0));
  // Minutes are required, so a lone 7 is refused, and a count of 1000 milliseconds is out of
  // range.
  for (const char* bad : {"7", "24:00", "10:60", "10:05:07.1000", "1:2:3:4", "ab:cd"}) {
    EXPECT_EQ(ConvertErrorOf(TextToTime, bad), "'" + std::string(bad) + "' is not a valid time");
  }
}

TEST(ValueTextTest, TimestampsJoinDateAndTime) {
  const double morning = MakeTimestamp(Day(2006, 1, 15), Ms(8, 0));
  EXPECT_EQ(TextToTimestamp("2006-01-15 08:00"), morning);
  // A lone time lies on the date-time 0, so that its text form reads back.
  const double timeAlone = TextToTimestamp("08:00");
  EXPECT_EQ(timeAlone, MakeTimestamp(kDayNumberOf18991230, Ms(8, 0)));
  EXPECT_EQ(TimestampToText(timeAlone), "1899-12-30 08:00");
  EXPECT_EQ(TextToTimestamp(TimestampToText(timeAlone)), timeAlone);
  EXPECT_EQ(TextToTimestamp("2006-01-15"), MakeTimestamp(Day(2006, 1, 15), 0));
  EXPECT_EQ(TimestampToText(MakeTimestamp(Day(2004, 2, 29), Ms(13, 5))), "2004-02-29 13:05");
  const double precise = MakeTimestamp(Day(1999, 12, 31), Ms(23, 59, 0, 1));
  EXPECT_EQ(TextToTimestamp(TimestampToText(precise)), precise);
  // One bad half spoils the whole, and the message quotes the complete text rather than the
  // failing part.
  EXPECT_EQ(ConvertErrorOf(TextToTimestamp, "2006-01-15 8"),
            "'2006-01-15 8' is not a valid date and time");
}

TEST(ValueTextTest, BooleansReadAnyCaseAndWriteCapitalised) {
  EXPECT_TRUE(TextToBoolean("true"));
  EXPECT_FALSE(TextToBoolean("FaLsE"));
  EXPECT_EQ(BooleanToText(true), "True");
  EXPECT_EQ(BooleanToText(false), "False");
  EXPECT_EQ(ConvertErrorOf(TextToBoolean, "yes"), "'yes' is not a valid boolean");
}

TEST(ValueTextTest, FloatsUseAPointWhateverTheLocale) {
  const char* saved = std::setlocale(LC_NUMERIC, nullptr);
  // The name is copied because a later setlocale call may overwrite the string that the query
  // returned.
  const std::string previous = saved ? saved : "C";
  // Where the locale is not installed, the call fails and leaves the current one in place, so the
  // two checks below still run but prove less.
  std::setlocale(LC_NUMERIC, "de_DE.UTF-8");  // a comma locale where installed
  EXPECT_EQ(FloatToText(2.5), "2.5");
  EXPECT_EQ(TextToFloat("2.5"), 2.5);
  // The locale belongs to the whole process, so it is put back before other tests run.
  std::setlocale(LC_NUMERIC, previous.c_str());

  // Output has at most 15 significant digits: the 16 digits of 1234567890123456 round to
  // 1.23456789012346E15. Small numbers stay in plain notation at 0.00001 but use an exponent at
  // 1.5E-7, and negative zero prints without its sign.
  const struct {
    double value;
    const char* text;
  } cases[] = {
      {0, "0"},
      {-0.0, "0"},
      {100, "100"},
      {-1.25, "-1.25"},
      {0.1, "0.1"},
      {1e-5, "0.00001"},
      {1.5e-7, "1.5E-7"},
      {1e20, "1E20"},
      {123456789012345, "123456789012345"},
      {1234567890123456, "1.23456789012346E15"},
      {1.0 / 3, "0.333333333333333"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(FloatToText(c.value), c.text);
    // 15 significant digits: the text reads back to the value within that precision.
    EXPECT_NEAR(TextToFloat(c.text), c.value, std::abs(c.value) * 1e-14) << c.text;
  }
  EXPECT_EQ(TextToFloat(" +.5e1 "), 5);
  // The C library's strtod would take inf, nan and 0x10, so these cases make sure that such forms
  // are refused.
  for (const char* bad : {"1,5", "", "e5", "1e", "inf", "nan", "0x10", "1.5x", "--1"}) {
    EXPECT_EQ(ConvertErrorOf(TextToFloat, bad),
              "'" + std::string(bad) + "' is not a valid floating point value");
  }
}

TEST(ValueTextTest, CurrencyReadsExactlyWithFourDecimals) {
  // Digits past the fourth decimal round with halves to the even neighbour: 0.00005 is half a unit
  // and gives 0, 0.00015 is one and a half and gives 2. Anything above a half goes up, as 1.000051
  // does. The two limits need 19 digits, more than a double can hold, so reading through one would
  // miss them.
  const struct {
    const char* text;
    TCurrency value;
  } cases[] = {
      {"12.5", 125000},
      {"-1.2345", -12345},
      {"0.00005", 0},
      {"0.00015", 2},
      {"1.000051", 10001},
      {"1e2", 1000000},
      {"922337203685477.5807", std::numeric_limits<TCurrency>::max()},
      {"-922337203685477.5808", std::numeric_limits<TCurrency>::min()},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(TextToCurrency(c.text), c.value) << c.text;
  }
  EXPECT_EQ(CurrencyToText(125000), "12.5");
  EXPECT_EQ(CurrencyToText(-20000), "-2");
  EXPECT_EQ(CurrencyToText(std::numeric_limits<TCurrency>::min()), "-922337203685477.5808");
  // One unit above the largest currency value.
  EXPECT_FALSE(IsValidBCDText("922337203685477.5808"));
  EXPECT_FALSE(IsValidBCDText("1,5"));
}

TEST(ValueTextTest, ValidityTestsCheckRanges) {
  // Each type is tried at the edge of its range and one step beyond, so a check that merely wraps
  // the number would show.
  EXPECT_FALSE(IsValidWordText("65536"));
  EXPECT_TRUE(IsValidWordText("65535"));
  EXPECT_FALSE(IsValidWordText("-1"));
  EXPECT_TRUE(IsValidSmallIntText("-32768"));
  EXPECT_FALSE(IsValidSmallIntText("32768"));
  EXPECT_TRUE(IsValidIntegerText("-2147483648"));
  EXPECT_FALSE(IsValidIntegerText("2147483648"));
  EXPECT_TRUE(IsValidLargeIntText("9223372036854775807"));
  EXPECT_FALSE(IsValidLargeIntText("9223372036854775808"));
  EXPECT_FALSE(IsValidIntegerText("12a"));
  EXPECT_FALSE(IsValidIntegerText("+-1"));
  EXPECT_TRUE(IsValidBooleanText("TRUE"));
  EXPECT_TRUE(IsValidFloatText("1.5e3"));
  EXPECT_TRUE(IsValidDateText("2004-02-29"));
  EXPECT_FALSE(IsValidDateText("2005-02-29"));
  EXPECT_TRUE(IsValidTimeText("10:05"));
  EXPECT_TRUE(IsValidTimestampText("2004-02-29 10:05"));
  EXPECT_EQ(TextToInteger(" -42 "), -42);
}

TEST(ValueTextTest, DateTimeValuesFallBackToDateTimeZero) {
  // Eight bytes hold the largest of the three forms, the timestamp; dates and times fill only the
  // first four. The values are copied out with memcpy because a byte array need not be aligned for
  // them.
  uint8_t value[8];
  int32_t stored;
  EXPECT_TRUE(TextToDateTimeValue("2004-02-29", kTypeDate, value));
  std::memcpy(&stored, value, 4);
  EXPECT_EQ(stored, Day(2004, 2, 29));
  // Failure still writes the buffer: it gets the date 1899-12-30, so the caller finds a defined
  // value even if it ignores the result.
  EXPECT_FALSE(TextToDateTimeValue("29.02.2004", kTypeDate, value));
  std::memcpy(&stored, value, 4);
  EXPECT_EQ(stored, kDayNumberOf18991230);
  EXPECT_FALSE(TextToDateTimeValue("noon", kTypeTimestamp, value));
  double timestamp;
  std::memcpy(&timestamp, value, 8);
  EXPECT_EQ(timestamp, MakeTimestamp(kDayNumberOf18991230, 0));
  EXPECT_TRUE(TextToDateTimeValue("10:05:00.300", kTypeTime, value));
  std::memcpy(&stored, value, 4);
  EXPECT_EQ(stored, Ms(10, 5, 0, 300));
}

TEST(FieldTypesTest, DataAndKeySizesFollowTheType) {
  // A local type works here because the size functions are templates that need only members with
  // these names.
  struct TDescriptor {
    uint8_t Type, DeclaredSize, DeclaredDecimals, DataSize, DataDecimals;
  };
  // A string takes one byte more than its declared size, while the byte and raw types with a
  // declared size take exactly that. BCD is the one type here whose key is smaller than its data:
  // 8 bytes against 34.
  const struct {
    uint8_t type, declared, data, key;
  } cases[] = {
      {kTypeString, 30, 31, 31}, {kTypeDate, 0, 4, 4},      {kTypeBlob, 0, 8, 8},
      {kTypeBoolean, 0, 2, 2},   {kTypeSmallInt, 0, 2, 2},  {kTypeInteger, 0, 4, 4},
      {kTypeFloat, 0, 8, 8},     {kTypeBCD, 10, 34, 8},     {kTypeBytes, 12, 12, 12},
      {kTypeTime, 0, 4, 4},      {kTypeTimestamp, 0, 8, 8}, {kTypeWord, 0, 2, 2},
      {kTypeRaw4, 0, 4, 4},      {kTypeRaw10, 0, 10, 10},   {kTypeVarBytes, 5, 5, 5},
      {kTypeRaw16, 6, 6, 6},     {kTypeRaw17, 7, 7, 7},     {kTypeLargeInt, 0, 8, 8},
  };
  for (const auto& c : cases) {
    // Both computed members start at 0, so the values checked below can only come from the two
    // calls that follow.
    TDescriptor field{c.type, c.declared, 2, 0, 0};
    SetFieldDataSize(field);
    SetFieldDataDecimals(field);
    EXPECT_EQ(field.DataSize, c.data) << int{c.type};
    EXPECT_EQ(GetFieldKeySize(field), c.key) << int{c.type};
    EXPECT_EQ(field.DataDecimals, 2);
  }
}

}  // namespace
}  // namespace tuvaro::engine
