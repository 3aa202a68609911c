/*
 * Turns field values into bytes whose unsigned order matches the order of the values, so that
 * index keys can be compared without knowing their types. EncodeFieldKey picks an encoder by field
 * type, writes behind the flag byte and, for descending fields under language 0, inverts the
 * result last. The flag must therefore be in the slot before the call. Two helpers measure equal
 * leading bytes and trailing zero bytes of keys.
 */
#include "engine/base/sortable_keys.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "engine/base/little_endian.h"
#include "engine/base/locale_compare.h"

namespace tuvaro::engine {
namespace {

constexpr uint16_t kMaxCompressedLength = 254;

template <class Unsigned>
void StoreBigEndian(Unsigned value, uint8_t* destination) {
  // Filled from the last byte back, so the most significant byte lands first and decides a
  // comparison first.
  for (int i = sizeof(Unsigned) - 1; i >= 0; --i) {
    destination[i] = static_cast<uint8_t>(value);
    value = static_cast<Unsigned>(value >> 8);
  }
}

template <class Unsigned>
Unsigned SignBit() {
  return static_cast<Unsigned>(Unsigned{1} << (sizeof(Unsigned) * 8 - 1));
}

void EncodeStringKey(uint8_t* value, uint8_t dataSize, uint8_t* key, bool noCase, uint16_t language,
                     uint16_t sort) {
  // A value that fills the field has no terminator, so the search stops at dataSize.
  const std::size_t length =
      strnlen(reinterpret_cast<const char*>(value), dataSize);  // within the field's bytes
  if (noCase) LocaleUpperCase(language, sort, reinterpret_cast<char*>(value), length);
  // Takes the terminator along when it fits: with dataSize 5, "abc" copies 4 bytes and "abcde"
  // copies 5 without one. Key bytes after that are left as the caller had them.
  std::memcpy(key, value, std::min<std::size_t>(length + 1, dataSize));
}

}  // namespace

void EncodeIntegerKey(int32_t value, uint8_t* destination) {
  // Flipping the sign bit puts negatives below positives: -1 becomes 7F FF FF FF, 0 becomes 80 00
  // 00 00 and 1 becomes 80 00 00 01.
  StoreBigEndian(static_cast<uint32_t>(value) ^ SignBit<uint32_t>(), destination);
}

void EncodeSmallIntKey(int16_t value, uint8_t* destination) {
  StoreBigEndian(static_cast<uint16_t>(static_cast<uint16_t>(value) ^ SignBit<uint16_t>()),
                 destination);
}

void EncodeLargeIntKey(int64_t value, uint8_t* destination) {
  StoreBigEndian(static_cast<uint64_t>(value) ^ SignBit<uint64_t>(), destination);
}

void EncodeBCDKey(TCurrency value, uint8_t* destination) { EncodeLargeIntKey(value, destination); }

void EncodeWordKey(uint16_t value, uint8_t* destination) { StoreBigEndian(value, destination); }

void EncodeFloatKey(double value, uint8_t* destination) {
  if (value == 0) value = 0;  // -0.0 keys as 0.0
  const auto bits = std::bit_cast<uint64_t>(value);
  // Negative doubles grow in bit pattern as they fall in value, so all their bits are flipped;
  // others only gain the sign bit to sort above them. -1.0 starts 40 0F and 1.0 starts BF F0.
  StoreBigEndian(value < 0 ? ~bits : bits | SignBit<uint64_t>(), destination);
}

void EncodeFieldKey(uint8_t type, uint8_t declaredSize, uint8_t dataSize, uint8_t* value,
                    uint8_t* slot, bool noCase, bool descending, uint16_t language, uint16_t sort) {
  uint8_t* key = slot + 1;
  switch (type) {
    case kTypeString:
      EncodeStringKey(value, dataSize, key, noCase, language, sort);
      break;
    case kTypeDate:
    case kTypeInteger:
    case kTypeTime:
      EncodeIntegerKey(LoadUnaligned<int32_t>(value), key);
      break;
    case kTypeBoolean:
    case kTypeWord:
      EncodeWordKey(LoadUnaligned<uint16_t>(value), key);
      break;
    case kTypeSmallInt:
      EncodeSmallIntKey(LoadUnaligned<int16_t>(value), key);
      break;
    case kTypeFloat:
    case kTypeTimestamp:
      EncodeFloatKey(LoadUnaligned<double>(value), key);
      break;
    case kTypeBCD:
      EncodeBCDKey(BCDToCurrency(LoadUnaligned<TBcd>(value)), key);
      break;
    case kTypeLargeInt:
      EncodeLargeIntKey(LoadUnaligned<int64_t>(value), key);
      break;
    default:
      std::memcpy(key, value, dataSize);
      break;
  }
  if (!descending || language != 0) return;
  // The added 1 is the flag byte. A string counts its declared size, not its current length, so
  // the unused bytes behind a short text are inverted too.
  const int inverted = type == kTypeString ? declaredSize + 1 : FieldKeySize(type, dataSize) + 1;
  InvertKeyBytes(slot, static_cast<uint8_t>(inverted));  // 256 wraps to 0, which means 256
}

void InvertKeyBytes(uint8_t* buffer, uint8_t count) {
  const int bytes = count == 0 ? 256 : count;
  for (int i = 0; i < bytes; ++i) buffer[i] = static_cast<uint8_t>(~buffer[i]);
}

uint16_t CommonPrefixLength(const uint8_t* a, const uint8_t* b, uint16_t length) {
  const uint16_t limit = std::min(length, kMaxCompressedLength);
  uint16_t count = 0;
  while (count < limit && a[count] == b[count]) ++count;
  return count;
}

uint16_t TrailingZeroCount(const uint8_t* last, uint16_t length) {
  // The walk goes down from `last`, so `length` must not exceed the bytes available up to and
  // including it. The bytes 41 00 00 give 2.
  const uint16_t limit = std::min(length, kMaxCompressedLength);
  uint16_t count = 0;
  while (count < limit && *(last - count) == 0) ++count;
  return count;
}

}  // namespace tuvaro::engine
