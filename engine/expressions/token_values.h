#pragma once

// Reading and writing the values of expression nodes in their stored forms (field_types.h). Reads
// stay inside the node's value buffer whatever its type claims, so that a malformed tree (one read
// from a stream, say) cannot lead a read beyond it; writes size the value to what they store.

#include <cstdint>
#include <cstring>
#include <string_view>

#include "engine/base/field_types.h"
#include "engine/base/string_routines.h"
#include "engine/base/value_layout.h"
#include "engine/expressions/exp_token.h"

namespace tuvaro::engine {

// The bytes of the value that a buffer holds, within its value size and its capacity.
inline std::size_t HeldBytes(const TExpToken& token) {
  return token.ValueSize() < token.ValueCapacity() ? token.ValueSize() : token.ValueCapacity();
}

// The value as a T; bytes beyond the value's size read as zeros, so that a value shorter than its
// type claims never shows what the buffer held before.
template <class T>
T LoadValue(const TExpToken& token) {
  T value{};
  const std::size_t held = HeldBytes(token);
  if (held >= sizeof(T)) {
    std::memcpy(&value, token.Value(), sizeof(T));
  } else if (held != 0) {
    std::memcpy(&value, token.Value(), held);
  }
  return value;
}

// Makes `value` the node's value, sizing it to sizeof(T).
template <class T>
void StoreValue(TExpToken& token, T value) {
  token.SetValueSize(sizeof(T));
  std::memcpy(token.Value(), &value, sizeof(T));
}

// The text of a string or memo value: the bytes before the first zero, within the value size.
inline std::string_view TextValue(const TExpToken& token) {
  const std::size_t size =
      token.ValueSize() < token.ValueCapacity() ? token.ValueSize() : token.ValueCapacity();
  if (size == 0) return {};
  return ZeroTerminatedText(token.Value(), size);
}

// True for a value that the operators read as text: a string or any BLOB (a memo's value is its
// text).
inline bool HoldsText(const TExpToken& token) {
  return token.EngineType == kTypeString || token.EngineType == kTypeBlob;
}

// The text of a string or memo value, a NULL counting as empty.
inline std::string_view TextOrEmpty(const TExpToken& token) {
  return token.IsNull ? std::string_view() : TextValue(token);
}

// Room for a text of `length` bytes and its terminating zero, which is already written; the value
// size becomes length + 1.
inline char* ReserveText(TExpToken& token, std::size_t length) {
  token.SetValueSize(static_cast<int64_t>(length) + 1);
  char* text = reinterpret_cast<char*>(token.Value());
  text[length] = 0;
  return text;
}

inline void StoreText(TExpToken& token, std::string_view text) {
  if (!text.empty())
    std::memcpy(ReserveText(token, text.size()), text.data(), text.size());
  else
    ReserveText(token, 0);
}

// NULL, with the value's bytes zeroed.
inline void StoreNull(TExpToken& token) {
  token.IsNull = true;
  const std::size_t size =
      token.ValueSize() < token.ValueCapacity() ? token.ValueSize() : token.ValueCapacity();
  if (size != 0) std::memset(token.Value(), 0, size);
}

// A boolean result: 1 or 0 in a 16-bit word.
inline void StoreBoolean(TExpToken& token, bool value) {
  token.IsNull = false;
  StoreValue(token, static_cast<uint16_t>(value ? 1 : 0));
}

// TRUE for a non-NULL value whose 16-bit word is not 0; a NULL counts as FALSE.
inline bool BooleanValue(const TExpToken& token) {
  return !token.IsNull && LoadValue<uint16_t>(token) != 0;
}

// Makes `target` hold a copy of `source`'s value and NULL state.
inline void CopyValue(const TExpToken& source, TExpToken& target) {
  target.IsNull = source.IsNull;
  target.SetValueSize(source.ValueSize());
  const std::size_t count = HeldBytes(source);
  if (count != 0) std::memcpy(target.Value(), source.Value(), count);
}

// The value of a whole number, boolean, date or time, widened to 64 bits (word zero-extended,
// the others sign-extended); 0 for other types.
inline int64_t WholeValue(const TExpToken& token) {
  switch (token.EngineType) {
    case kTypeSmallInt:
      return LoadValue<int16_t>(token);
    case kTypeWord:
    case kTypeBoolean:
      return LoadValue<uint16_t>(token);
    case kTypeInteger:
    case kTypeDate:
    case kTypeTime:
      return LoadValue<int32_t>(token);
    case kTypeLargeInt:
      return LoadValue<int64_t>(token);
    default:
      return 0;
  }
}
// The value of any numeric type as a float (BCD through its currency form); 0 for other types.
double FloatValue(const TExpToken& token);
// The currency form of a BCD value, or of a whole number times 10000 (wrapping); 0 for other
// types.
TCurrency CurrencyValue(const TExpToken& token);

// Stores a whole number into a node of a whole-number type, keeping its low bits: the wrap of
// the 16-, 32- and 64-bit arithmetic.
void StoreWholeValue(TExpToken& token, int64_t value);
// Stores a currency value as BCD with the node's decimals.
void StoreCurrencyValue(TExpToken& token, TCurrency value);

}  // namespace tuvaro::engine
