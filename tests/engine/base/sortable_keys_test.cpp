/*
 * Checks the encoders that turn field values into byte strings whose memcmp order is the order of
 * the values. Fixed examples pin the exact bytes, then shuffled random values test the order for
 * each numeric encoder. EncodeFieldKey is tested on top of these: it picks the encoding by field
 * type and writes the key behind a flag byte that the caller has set. The last tests cover helpers
 * for prefixes, trailing zeros, inversion and comparison of keys.
 */
#include "engine/base/sortable_keys.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

namespace tuvaro::engine {
namespace {

using TKey = std::vector<uint8_t>;

// Takes int so that the byte values can be written in braces without a narrowing error. They
// become uint8_t in the copy.
TKey Hex(std::initializer_list<int> bytes) { return TKey(bytes.begin(), bytes.end()); }

// The encoder writes through a bare pointer, so size must be the full width of its key or it would
// write past the vector.
template <class Value, class Encode>
TKey KeyOf(Value value, Encode encode, std::size_t size) {
  TKey key(size);
  encode(value, key.data());
  return key;
}

TEST(SortableKeysTest, FixedExamplesHoldByteForByte) {
  // The sign bit is flipped and the high byte comes first: -1 is FF FF FF FF and becomes 7F FF FF
  // FF, just below the 80 00 00 00 of zero.
  EXPECT_EQ(KeyOf(-1, EncodeIntegerKey, 4), Hex({0x7F, 0xFF, 0xFF, 0xFF}));
  EXPECT_EQ(KeyOf(0, EncodeIntegerKey, 4), Hex({0x80, 0, 0, 0}));
  EXPECT_EQ(KeyOf(1, EncodeIntegerKey, 4), Hex({0x80, 0, 0, 1}));
  EXPECT_EQ(KeyOf<int16_t>(-32768, EncodeSmallIntKey, 2), Hex({0, 0}));
  EXPECT_EQ(KeyOf<uint16_t>(258, EncodeWordKey, 2), Hex({1, 2}));
  EXPECT_EQ(KeyOf(0.0, EncodeFloatKey, 8), Hex({0x80, 0, 0, 0, 0, 0, 0, 0}));
  // Both zeros compare as equal, so they must share a key.
  EXPECT_EQ(KeyOf(-0.0, EncodeFloatKey, 8), Hex({0x80, 0, 0, 0, 0, 0, 0, 0}));
  // For negative numbers every bit is inverted, which puts larger magnitudes first: BF F0 00 ...
  // becomes 40 0F FF ...
  EXPECT_EQ(KeyOf(-1.0, EncodeFloatKey, 8), Hex({0x40, 0x0F, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}));
  // 125000 is 0x01E848, and the top bit is flipped as for integers.
  EXPECT_EQ(KeyOf<TCurrency>(125000, EncodeBCDKey, 8),  // 12.5 x 10000
            Hex({0x80, 0, 0, 0, 0, 0x01, 0xE8, 0x48}));
  EXPECT_EQ(KeyOf<int64_t>(-1, EncodeLargeIntKey, 8),
            Hex({0x7F, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}));
}

// memcmp order of the keys must be the order of the values.
template <class Value, class Encode>
void ExpectKeyOrderMatchesValueOrder(std::vector<Value> values, Encode encode, std::size_t size) {
  std::mt19937_64 random(42);
  // Shuffling makes neighbours arbitrary pairs, so that comparing each value with the next covers
  // both directions and widely different sizes.
  std::shuffle(values.begin(), values.end(), random);
  for (std::size_t i = 0; i + 1 < values.size(); ++i) {
    const TKey a = KeyOf(values[i], encode, size);
    const TKey b = KeyOf(values[i + 1], encode, size);
    const int order = std::memcmp(a.data(), b.data(), size);
    // Gives -1, 0 or 1 without a subtraction of the values, which could overflow at the extremes.
    // The result of memcmp is reduced likewise, as only its sign has a meaning.
    const int expected = (values[i] > values[i + 1]) - (values[i] < values[i + 1]);
    ASSERT_EQ((order > 0) - (order < 0), expected) << values[i] << " vs " << values[i + 1];
  }
}

template <class Value>
std::vector<Value> RandomIntegers(std::size_t count) {
  std::mt19937_64 random(1);
  // The limits and the values around zero are where the sign handling would show a mistake, so
  // they are included whatever the generator yields.
  std::vector<Value> values{std::numeric_limits<Value>::min(), std::numeric_limits<Value>::max(),
                            Value{0}, Value{1}};
  if constexpr (std::is_signed_v<Value>) values.push_back(Value{-1});
  for (std::size_t i = 0; i < count; ++i) {
    const Value wide = static_cast<Value>(random());
    values.push_back(i % 2 == 0 ? wide : static_cast<Value>(wide % 1000));  // near values too
  }
  return values;
}

TEST(SortableKeysTest, KeyOrderEqualsValueOrderForEveryNumericDateAndTimeType) {
  ExpectKeyOrderMatchesValueOrder(RandomIntegers<int32_t>(20000), EncodeIntegerKey,
                                  4);  // also dates, times
  ExpectKeyOrderMatchesValueOrder(RandomIntegers<int16_t>(20000), EncodeSmallIntKey, 2);
  ExpectKeyOrderMatchesValueOrder(RandomIntegers<uint16_t>(20000), EncodeWordKey, 2);
  ExpectKeyOrderMatchesValueOrder(RandomIntegers<int64_t>(20000), EncodeLargeIntKey, 8);
  ExpectKeyOrderMatchesValueOrder(RandomIntegers<int64_t>(20000), EncodeBCDKey, 8);

  std::mt19937_64 random(3);
  // Adds both zeros, subnormal numbers and infinities. NaN is absent because it has no place in
  // the order.
  std::vector<double> floats{0.0,
                             -0.0,
                             1e-310,
                             -1e-310,
                             std::numeric_limits<double>::max(),
                             std::numeric_limits<double>::lowest(),
                             std::numeric_limits<double>::infinity(),
                             -std::numeric_limits<double>::infinity()};
  std::uniform_real_distribution<double> unit(-1, 1);
  for (int i = 0; i < 20000; ++i) {
    // Spreads magnitudes over exponents from -300 to 299, with both signs.
    floats.push_back(unit(random) * std::pow(10.0, static_cast<int>(random() % 600) - 300));
    floats.push_back(MakeTimestamp(static_cast<int32_t>(random() % 3652059 + 1),
                                   static_cast<int32_t>(random() % kMsPerDay)));
  }
  ExpectKeyOrderMatchesValueOrder(floats, EncodeFloatKey, 8);
}

struct TFieldKeyCase {
  uint8_t type;
  uint8_t declaredSize;
  uint8_t dataSize;
};

TEST(SortableKeysTest, FieldKeysFollowTheFieldType) {
  uint8_t slot[40] = {};
  slot[0] = 1;  // the caller's flag byte
  int32_t date = 730120;
  EncodeFieldKey(kTypeDate, 0, 4, reinterpret_cast<uint8_t*>(&date), slot, false, false, 0, 0);
  // The date 730120 is 0x000B2408, and its key differs in the top bit. The flag byte in front
  // stays as it was.
  EXPECT_EQ(TKey(slot, slot + 5), Hex({1, 0x80, 0x0B, 0x24, 0x08}));

  TBcd bcd;
  CurrencyToBCD(2, bcd, 125000);
  EncodeFieldKey(kTypeBCD, 0, 34, reinterpret_cast<uint8_t*>(&bcd), slot, false, false, 0, 0);
  // The 34-byte field value shrinks to the same 8-byte key that the currency amount has.
  EXPECT_EQ(TKey(slot + 1, slot + 9), KeyOf<TCurrency>(125000, EncodeBCDKey, 8));

  char text[8] = "m\xC3\xBCller";  // "müller" in 7 bytes
  uint8_t stringSlot[10];
  // A filler that no key byte here equals, so that a write beyond the flag and the 8 data bytes
  // would be seen in the last element.
  std::memset(stringSlot, 0xEE, sizeof stringSlot);
  stringSlot[0] = 1;
  EncodeFieldKey(kTypeString, 7, 8, reinterpret_cast<uint8_t*>(text), stringSlot, true, false, 0,
                 0);
  // Ignoring case stores the capitals in the key itself, so keys of differently cased texts become
  // equal.
  EXPECT_EQ(std::string(reinterpret_cast<char*>(stringSlot + 1)), "M\xC3\x9CLLER");
  EXPECT_EQ(stringSlot[9], 0xEE);  // past the data size nothing is written
}

TEST(SortableKeysTest, DescendingFieldsInvertOnlyUnderByteOrder) {
  int32_t value = 1;
  uint8_t slot[5] = {1};
  EncodeFieldKey(kTypeInteger, 0, 4, reinterpret_cast<uint8_t*>(&value), slot, false, true, 0, 0);
  // The flag byte is inverted along with the key: 01 becomes FE, and 80 00 00 01 becomes 7F FF FF
  // FE.
  EXPECT_EQ(TKey(slot, slot + 5), Hex({0xFE, 0x7F, 0xFF, 0xFF, 0xFE}));
  // The first call inverted the flag in place, so it is set again before the slot is reused.
  slot[0] = 1;
  EncodeFieldKey(kTypeInteger, 0, 4, reinterpret_cast<uint8_t*>(&value), slot, false, true, 0x0407,
                 0);
  EXPECT_EQ(TKey(slot, slot + 5), Hex({1, 0x80, 0, 0, 1}));

  char text[4] = "ab";
  uint8_t stringSlot[5] = {1};
  EncodeFieldKey(kTypeString, 3, 4, reinterpret_cast<uint8_t*>(text), stringSlot, false, true, 0,
                 0);
  // Inversion covers the two letters and the terminating zero, which becomes FF. The byte behind
  // it stays 0.
  EXPECT_EQ(TKey(stringSlot, stringSlot + 5), Hex({0xFE, 0x9E, 0x9D, 0xFF, 0}));
}

TEST(SortableKeysTest, CompressionHelpersStopAt254) {
  const std::vector<uint8_t> a(300, 7);
  const std::vector<uint8_t> b(300, 7);
  EXPECT_EQ(CommonPrefixLength(a.data(), b.data(), 300), 254);
  EXPECT_EQ(CommonPrefixLength(a.data(), b.data(), 10), 10);
  const std::vector<uint8_t> zeros = {5, 0, 0, 0};
  // The pointer names the last byte and counting runs backwards, over at most the given number of
  // bytes.
  EXPECT_EQ(TrailingZeroCount(&zeros.back(), 4), 3);
  EXPECT_EQ(TrailingZeroCount(&zeros.back(), 2), 2);
  std::vector<uint8_t> bytes(256, 0x0F);
  // A count of 0 stands for 256 bytes here, not for none.
  InvertKeyBytes(bytes.data(), 0);
  EXPECT_TRUE(std::all_of(bytes.begin(), bytes.end(), [](uint8_t x) { return x == 0xF0; }));
}

TEST(SortableKeysTest, CompareBuffersIsUnsignedAndHonoursDirection) {
  const uint8_t low[] = {0x01, 0x7F};
  const uint8_t high[] = {0x01, 0x80};
  // 0x7F comes before 0x80 only if bytes are unsigned. The last argument reverses the result for
  // descending order.
  EXPECT_EQ(CompareBuffers(low, high, 2, false), -1);
  EXPECT_EQ(CompareBuffers(high, low, 2, false), 1);
  EXPECT_EQ(CompareBuffers(low, high, 2, true), 1);
  EXPECT_EQ(CompareBuffers(low, high, 1, false), 0);
  EXPECT_EQ(CompareBuffers(nullptr, high, 2, false), 1);
}

}  // namespace
}  // namespace tuvaro::engine
