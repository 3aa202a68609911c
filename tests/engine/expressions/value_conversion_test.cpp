/*
 * Checks the engine's value conversions through four entry points: ConvertFieldValue rewrites a
 * value in place in a buffer, ConvertTokenValue goes from one token to another,
 * ConvertConstantValue reads one address and writes to another, and IsValidValueText judges text
 * without converting it. The builders below turn plain C++ values into the stored bytes of an
 * engine type. A table of cases runs those bytes through ConvertFieldValue and compares the whole
 * buffer afterwards. The later tests cover what the table can't show: cuts between equal types,
 * nulls, BLOB sources and what is left behind by a failure.
 */
#include "engine/expressions/value_conversion.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "engine/base/day_number.h"
#include "engine/base/field_types.h"
#include "engine/base/value_layout.h"

namespace tuvaro::engine {
namespace {

using testing::Day;

using TBuffer = std::array<uint8_t, kConvertBufferSize>;

// A value in its stored form, built from a short description.
struct TValue {
  uint8_t type;
  // For strings this counts the terminating zero, so "abc" has size 4. One byte limits a described
  // value to 255.
  uint8_t size;
  std::vector<uint8_t> bytes;
};

// Copies the object's raw bytes, so T must be trivially copyable. The size follows from the C++
// type: Small(5) takes 2 bytes because its parameter is int16_t, which is why the wrappers below
// fix their parameter types.
template <class T>
TValue Of(uint8_t type, T value) {
  TValue result{type, static_cast<uint8_t>(sizeof(T)), std::vector<uint8_t>(sizeof(T))};
  std::memcpy(result.bytes.data(), &value, sizeof(T));
  return result;
}

// A size of 0 means the text's length plus its terminator. Another size changes only the declared
// size; the bytes still hold the whole text and its zero.
TValue Text(std::string text, uint8_t size = 0) {
  TValue result{kTypeString, size ? size : static_cast<uint8_t>(text.size() + 1), {}};
  result.bytes.assign(text.begin(), text.end());
  result.bytes.push_back(0);
  return result;
}

// TCurrency counts ten-thousandths, so 15000 stands for 1.5. The decimals go into the BCD form, so
// an expected value has to be built with the decimals its case converts to.
TValue Bcd(TCurrency value, uint8_t decimals = 4) {
  TBcd bcd;
  CurrencyToBCD(decimals, bcd, value);
  return Of(kTypeBCD, bcd);
}

TValue Date(int year, int month, int day) { return Of(kTypeDate, Day(year, month, day)); }
TValue Time(int32_t ms) { return Of(kTypeTime, ms); }
TValue Stamp(int32_t day, int32_t ms) { return Of(kTypeTimestamp, MakeTimestamp(day, ms)); }
// A boolean is stored as a 16-bit word, so it takes 2 bytes and not sizeof(bool).
TValue Bool(bool value) { return Of(kTypeBoolean, static_cast<uint16_t>(value)); }
TValue Small(int16_t value) { return Of(kTypeSmallInt, value); }
TValue Word(uint16_t value) { return Of(kTypeWord, value); }
TValue Int(int32_t value) { return Of(kTypeInteger, value); }
TValue Large(int64_t value) { return Of(kTypeLargeInt, value); }
TValue Float(double value) { return Of(kTypeFloat, value); }
// The type can be replaced so that the same raw bytes also describe kTypeVarBytes or kTypeRaw10
// values.
TValue Bytes(std::vector<uint8_t> bytes, uint8_t type = kTypeBytes) {
  return TValue{type, static_cast<uint8_t>(bytes.size()), bytes};
}

struct TCase {
  const char* name;
  TValue source;
  TValue target;  // type, size and the expected bytes
  // The expected return value. When it is false the target's bytes are compared all the same, so a
  // failing case also states what must be left in the buffer.
  bool converts;
  uint8_t targetDecimals = 4;
};

TEST(ValueConversionTest, ConvertsEveryPairOfTheTable) {
  // 785 minutes of 60000 ms each, which is 47100000 ms after midnight.
  const int32_t ms1305 = (13 * 60 + 5) * 60000;
  // Narrowing between whole numbers keeps the low bits and still succeeds: 70000 - 65536 gives
  // 4464 as a smallint. Fractions round to the nearest whole number with halves going to the even
  // one, so 1.5 and 2.5 both give 2 and BCD -3.5 gives -4. A float too large for the target fails
  // instead. The raw byte cases expect little-endian order: 0x01020304 becomes 4, 3, 2, 1.
  const TCase cases[] = {
      // string source
      {"string to date", Text("2004-02-29"), Date(2004, 2, 29), true},
      {"bad date text", Text("29.02.2004"), Of(kTypeDate, 0), false},
      {"string to time", Text("10:05:00.300"), Time(36300300), true},
      {"string to timestamp", Text("2004-02-29 13:05"), Stamp(Day(2004, 2, 29), ms1305), true},
      {"time text to timestamp", Text("13:05"), Stamp(kDayNumberOf18991230, ms1305), true},
      {"string to boolean", Text("true"), Bool(true), true},
      {"string to boolean false", Text("FALSE"), Bool(false), true},
      {"string to smallint", Text("-12"), Small(-12), true},
      {"string to integer", Text("123456"), Int(123456), true},
      {"string not a number", Text("12a"), Int(0), false},
      {"string to word", Text("65535"), Word(65535), true},
      {"string to largeint", Text("-9000000000"), Large(-9000000000), true},
      {"string to float", Text("2.5"), Float(2.5), true},
      {"string to BCD", Text("1.5"), Bcd(15000, 2), true, 2},
      {"comma is no decimal point", Text("1,5"), Of(kTypeBCD, TBcd{}), false, 2},
      {"string to bytes", Text("abc"), Bytes({'a', 'b', 'c', 0}), true},
      {"string to varbytes cut", Text("abcdef"), Bytes({'a', 'b'}, kTypeVarBytes), true},
      // date, time, timestamp sources
      {"date to string", Date(2004, 2, 29), Text("2004-02-29"), true},
      {"date to timestamp", Date(2004, 2, 29), Stamp(Day(2004, 2, 29), 0), true},
      {"date to bytes", Of(kTypeDate, 0x01020304), Bytes({4, 3, 2, 1}), true},
      {"time to string", Time(36300300), Text("10:05:00.300"), true},
      {"time to timestamp", Time(1000), Stamp(kDayNumberOf18991230, 1000), true},
      {"time to varbytes", Time(0x0A0B), Bytes({0x0B, 0x0A}, kTypeVarBytes), true},
      {"timestamp to string", Stamp(Day(2004, 2, 29), ms1305), Text("2004-02-29 13:05"), true},
      {"timestamp to date", Stamp(Day(2004, 2, 29), ms1305), Date(2004, 2, 29), true},
      {"timestamp to time", Stamp(Day(2004, 2, 29), ms1305), Time(ms1305), true},
      {"timestamp to integer", Stamp(1, 0), Int(0), false},
      // boolean source
      {"boolean to string", Bool(true), Text("True"), true},
      {"boolean to smallint", Bool(true), Small(1), true},
      {"boolean to integer", Bool(true), Int(1), true},
      {"boolean to word", Bool(false), Word(0), true},
      {"boolean to largeint", Bool(true), Large(1), true},
      {"boolean to BCD", Bool(true), Bcd(10000, 2), true, 2},
      {"boolean to float", Bool(true), Float(0), false},
      // whole-number sources
      {"smallint to string", Small(-7), Text("-7"), true},
      {"smallint to boolean", Small(5), Bool(true), true},
      {"smallint to integer", Small(-2), Int(-2), true},
      {"smallint to largeint", Small(-2), Large(-2), true},
      {"smallint to word", Small(-1), Word(65535), true},
      {"smallint to float", Small(-3), Float(-3), true},
      {"smallint to BCD", Small(12), Bcd(120000), true},
      {"integer to smallint", Int(70000), Small(4464), true},
      {"integer to word", Int(65537), Word(1), true},
      {"integer to largeint", Int(-5), Large(-5), true},
      {"integer to float", Int(7), Float(7), true},
      {"integer to BCD", Int(-3), Bcd(-30000), true},
      {"integer to boolean", Int(1), Bool(false), false},
      {"word to boolean", Word(2), Bool(true), true},
      {"word to smallint", Word(65535), Small(-1), true},
      {"word to integer", Word(65535), Int(65535), true},
      {"word to largeint", Word(65535), Large(65535), true},
      {"largeint to integer", Large(0x100000005), Int(5), true},
      {"largeint to word", Large(0x10007), Word(7), true},
      {"largeint to string", Large(-9000000000), Text("-9000000000"), true},
      {"largeint to boolean", Large(1), Bool(false), false},
      // float source
      {"float to string", Float(2.5), Text("2.5"), true},
      {"float 1.5 to integer", Float(1.5), Int(2), true},
      {"float 2.5 to integer", Float(2.5), Int(2), true},
      {"float to largeint", Float(-3.7), Large(-4), true},
      {"float to BCD", Float(1.23456), Bcd(12346), true},
      {"float out of range", Float(1e300), Int(0), false},
      {"float to boolean", Float(1), Bool(false), false},
      // BCD source
      {"BCD to string", Bcd(15000), Text("1.5"), true},
      {"BCD to integer", Bcd(25000), Int(2), true},
      {"BCD to smallint", Bcd(-35000), Small(-4), true},
      {"BCD to float", Bcd(12500), Float(1.25), true},
      {"BCD to boolean", Bcd(10000), Bool(false), false},
      // raw sources and unsupported types
      {"bytes to integer", Bytes({1, 0, 0, 0}), Int(1), true},
      {"bytes to string", Bytes({'h', 'i'}), Text("hi"), true},
      {"string to BLOB", Text("x"), Of(kTypeBlob, uint64_t{0}), false},
      {"raw4 to integer", Of(kTypeRaw4, int32_t{1}), Int(0), false},
      {"integer to raw10", Int(1), Bytes(std::vector<uint8_t>(10), kTypeRaw10), false},
  };
  for (const TCase& c : cases) {
    // Source and result share this buffer. It starts zeroed for each case, so bytes of an earlier
    // case can't reach the comparison.
    TBuffer buffer{};
    std::copy(c.source.bytes.begin(), c.source.bytes.end(), buffer.begin());
    // The fixed 4 is the source's decimals and matches the default of Bcd(), which the BCD sources
    // in the table rely on.
    const bool converted = ConvertFieldValue(c.source.type, c.source.size, 4, buffer.data(),
                                             c.targetDecimals, c.target.size, c.target.type);
    EXPECT_EQ(converted, c.converts) << c.name;
    TBuffer expected{};
    std::copy(c.target.bytes.begin(), c.target.bytes.end(), expected.begin());
    if (c.target.type == kTypeString) expected[c.target.bytes.size() - 1] = 0;
    // Comparing the full buffer also checks the tail: after the 11 bytes of "2004-02-29" become a
    // 4-byte date, the other 7 must be zero.
    EXPECT_EQ(buffer, expected) << c.name;
  }
}

TEST(ValueConversionTest, EqualTypesCutStringsAndBytesOnly) {
  TBuffer buffer{};
  std::memcpy(buffer.data(), "abcdef", 7);
  // The target size of 4 includes the terminator, which leaves room for three characters.
  EXPECT_TRUE(ConvertFieldValue(kTypeString, 7, 0, buffer.data(), 0, 4, kTypeString));
  EXPECT_STREQ(reinterpret_cast<char*>(buffer.data()), "abc");
  // Size 3 leaves two bytes for text, and the second would be only the first half of the two-byte
  // ü, so the cut moves back to a whole character. The literal is in two pieces because b is a hex
  // digit and would otherwise be read as part of the \xBC escape.
  std::memcpy(buffer.data(),
              "a\xC3\xBC"
              "b",
              5);  // "aüb": a cut after 2 bytes keeps "a"
  ConvertFieldValue(kTypeString, 5, 0, buffer.data(), 0, 3, kTypeString);
  EXPECT_STREQ(reinterpret_cast<char*>(buffer.data()), "a");
  const int32_t value = 77;
  buffer = {};
  std::memcpy(buffer.data(), &value, 4);
  // The smaller target size doesn't make an integer conversion fail.
  EXPECT_TRUE(ConvertFieldValue(kTypeInteger, 4, 0, buffer.data(), 0, 2, kTypeInteger));
  EXPECT_EQ(buffer[0], 77);
}

// Builds a constant token without a value. Tests that need one write it through Value()
// afterwards, and must keep within the size given here.
TExpTokenPtr Token(uint8_t type, uint32_t size, uint8_t decimals = 0) {
  TExpTokenPtr token = NewExpToken();
  token->Class = kClassConstant;
  token->EngineType = type;
  token->SetValueSize(size);
  token->Decimals = decimals;
  return token;
}

TEST(ValueConversionTest, TokenValuesConvertAndNullsPropagate) {
  TExpTokenPtr source = Token(kTypeString, 7);
  std::memcpy(source->Value(), "abcdef", 7);
  TExpTokenPtr target = Token(kTypeString, 4);
  ConvertTokenValue(*target, *source);
  EXPECT_STREQ(reinterpret_cast<char*>(target->Value()), "abc");

  TExpTokenPtr number = Token(kTypeInteger, 4);
  // Fills the target with non-zero bytes first, so the 0 read back below must come from the
  // conversion.
  std::memcpy(number->Value(), "12a", 4);
  TExpTokenPtr fromText = Token(kTypeString, 4);
  std::memcpy(fromText->Value(), "12a", 4);
  ConvertTokenValue(*number, *fromText);
  int32_t stored = -1;
  std::memcpy(&stored, number->Value(), 4);
  EXPECT_EQ(stored, 0);  // a failed CAST gives 0, not NULL
  EXPECT_FALSE(number->IsNull);

  // The source still holds its text; the null flag alone decides the result.
  source->IsNull = true;
  ConvertTokenValue(*target, *source);
  EXPECT_TRUE(target->IsNull);

  // A bytes target takes over the BLOB's length, growing from 2 to 6, while a string target keeps
  // its size of 4 and gets three characters and a zero.
  TExpTokenPtr blob = Token(kTypeBlob, 6);
  std::memcpy(blob->Value(), "memo!", 6);
  TExpTokenPtr raw = Token(kTypeBytes, 2);
  ConvertTokenValue(*raw, *blob);
  EXPECT_EQ(raw->ValueSize(), 6u);
  TExpTokenPtr text = Token(kTypeString, 4);
  ConvertTokenValue(*text, *blob);
  EXPECT_STREQ(reinterpret_cast<char*>(text->Value()), "mem");
}

TEST(ValueConversionTest, ConstantFoldingConvertsNumbersAndDates) {
  uint8_t value[34] = {};
  const double half = 2.5;
  // The tokens supply only type, size and decimals. The value comes from the separate pointer, so
  // the tokens are left unfilled.
  EXPECT_TRUE(ConvertConstantValue(*Token(kTypeFloat, 8), reinterpret_cast<const uint8_t*>(&half),
                                   *Token(kTypeLargeInt, 8), value));
  int64_t whole;
  std::memcpy(&whole, value, 8);
  EXPECT_EQ(whole, 2);
  const int32_t day = Day(2004, 2, 29);
  EXPECT_TRUE(ConvertConstantValue(*Token(kTypeDate, 4), reinterpret_cast<const uint8_t*>(&day),
                                   *Token(kTypeTimestamp, 8), value));
  double timestamp;
  std::memcpy(&timestamp, value, 8);
  EXPECT_EQ(timestamp, MakeTimestamp(day, 0));
  const int32_t seven = 7;
  EXPECT_TRUE(ConvertConstantValue(*Token(kTypeInteger, 4),
                                   reinterpret_cast<const uint8_t*>(&seven),
                                   *Token(kTypeBCD, 34, 2), value));
  TBcd bcd;
  std::memcpy(&bcd, value, 34);
  EXPECT_EQ(BCDToCurrency(bcd), 70000);
  // The marker shows that a failure here leaves the output as it was, whereas the other two
  // conversions leave zero. A caller has to check the result before reading the output.
  std::memset(value, 0xAB, sizeof value);
  EXPECT_FALSE(ConvertConstantValue(*Token(kTypeString, 2), reinterpret_cast<const uint8_t*>("x"),
                                    *Token(kTypeInteger, 4), value));
  EXPECT_EQ(value[0], 0xAB);
}

// The limits are tested at the edge of each type: 32767 fits a smallint, and 2147483648 is one too
// many for an integer. Empty text passes for a smallint, and types without a text form of their
// own, even the unknown 42, accept anything. CURRENT_TIME suits a timestamp but not a date.
TEST(ValueConversionTest, ValueTextsAreCheckedPerType) {
  const struct {
    const char* text;
    uint8_t type;
    bool valid;
  } cases[] = {
      {"current_date", kTypeDate, true},
      {"", kTypeSmallInt, true},
      {"70000", kTypeSmallInt, false},
      {"32767", kTypeSmallInt, true},
      {"65535", kTypeWord, true},
      {"-1", kTypeWord, false},
      {"CURRENT_TIME", kTypeTimestamp, true},
      {"10:05", kTypeTimestamp, true},
      {"CURRENT_TIME", kTypeDate, false},
      {"1,5", kTypeBCD, false},
      {"1.5", kTypeBCD, true},
      {"maybe", kTypeBoolean, false},
      {"anything", kTypeString, true},
      {"anything", kTypeBlob, true},
      {"anything", kTypeRaw4, true},
      {"anything", 42, true},
      {"1e3", kTypeFloat, true},
      {"2147483648", kTypeInteger, false},
  };
  for (const auto& c : cases) {
    // Braces turn the type into an int, since a uint8_t would be printed as a character.
    EXPECT_EQ(IsValidValueText(c.text, c.type), c.valid) << c.text << " as " << int{c.type};
  }
  EXPECT_EQ(BooleanToWord(0), 0);
  EXPECT_EQ(BooleanToWord(1), 1);
  // The low byte of 0xFF00 is zero, so this fails if only that byte is looked at.
  EXPECT_EQ(BooleanToWord(0xFF00), 1);
}

}  // namespace
}  // namespace tuvaro::engine
