#pragma once

// Index keys are byte strings that sort correctly under a plain unsigned byte comparison. A
// field's key is a flag byte (written by the caller) followed by its key bytes: numbers
// big-endian with the sign bit inverted, floats with negative values fully inverted, BCD as its
// currency value, strings as their zero-terminated bytes.

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "engine/base/field_types.h"
#include "engine/base/value_layout.h"

namespace tuvaro::engine {

void EncodeIntegerKey(int32_t value, uint8_t* destination);   // 4 bytes
void EncodeSmallIntKey(int16_t value, uint8_t* destination);  // 2 bytes
void EncodeLargeIntKey(int64_t value, uint8_t* destination);  // 8 bytes
void EncodeBCDKey(TCurrency value, uint8_t* destination);     // 8 bytes
void EncodeWordKey(uint16_t value, uint8_t* destination);     // 2 bytes
// 8 bytes; 0.0 and -0.0 give the same key.
void EncodeFloatKey(double value, uint8_t* destination);

// Writes the key bytes of the stored `value` after the flag byte at `slot[0]`. A NoCase string is
// upper-cased in place in `value` first (callers pass a copy). A descending field under language 0
// has its flag and key bytes inverted (a string's final terminator position excepted); under
// other languages the comparison reverses descending fields instead.
void EncodeFieldKey(uint8_t type, uint8_t declaredSize, uint8_t dataSize, uint8_t* value,
                    uint8_t* slot, bool noCase, bool descending, uint16_t language, uint16_t sort);

// The same for any field descriptor with the members Type, DeclaredSize and DataSize.
template <class Descriptor>
void EncodeFieldKey(const Descriptor& field, uint8_t* value, uint8_t* slot, bool noCase,
                    bool descending, uint16_t language, uint16_t sort) {
  EncodeFieldKey(field.Type, field.DeclaredSize, field.DataSize, value, slot, noCase, descending,
                 language, sort);
}

// Complements `count` bytes; a count of 0 stands for 256.
void InvertKeyBytes(uint8_t* buffer, uint8_t count);

// Equal leading bytes of two keys, at most `length` and at most 254.
uint16_t CommonPrefixLength(const uint8_t* a, const uint8_t* b, uint16_t length);

// Zero bytes going backwards from `last`, at most `length` and at most 254.
uint16_t TrailingZeroCount(const uint8_t* last, uint16_t length);

// Compares `length` bytes as unsigned values: 0 when equal, else 1 when a's first differing byte
// is greater and -1 when smaller (signs swapped when descending). A null `a` gives 1.
// Inline: index pages compare keys with it in their inner loops.
inline int CompareBuffers(const uint8_t* a, const uint8_t* b, uint16_t length, bool descending) {
  if (a == nullptr) return 1;
  const int order = std::memcmp(a, b, length);
  const int sign = (order > 0) - (order < 0);  // branch-free: key order is unpredictable
  return descending ? -sign : sign;
}

}  // namespace tuvaro::engine
