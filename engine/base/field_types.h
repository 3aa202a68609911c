#pragma once

#include <cstdint>

namespace tuvaro::engine {

// Engine field types, the type byte of a field descriptor.
enum TEngineFieldType : uint8_t {
  kTypeString = 1,      // zero-terminated characters, declared size + 1 bytes
  kTypeDate = 2,        // 32-bit day number
  kTypeBlob = 3,        // 8 bytes locating the value in the BLOB file
  kTypeBoolean = 4,     // 16-bit 0 or 1
  kTypeSmallInt = 5,    // 16-bit signed
  kTypeInteger = 6,     // 32-bit signed
  kTypeFloat = 7,       // 64-bit IEEE double
  kTypeBCD = 8,         // 34-byte TBcd
  kTypeBytes = 9,       // raw bytes of the declared size
  kTypeTime = 10,       // 32-bit milliseconds since midnight
  kTypeTimestamp = 11,  // double: day number x 86400000 + milliseconds
  kTypeWord = 12,       // 16-bit unsigned
  kTypeRaw4 = 13,       // raw 4 bytes, never converted or compared by value
  kTypeRaw10 = 14,      // raw 10 bytes, never converted or compared by value
  kTypeVarBytes = 15,   // raw bytes of the declared size
  kTypeRaw16 = 16,      // raw bytes of the declared size
  kTypeRaw17 = 17,      // raw bytes of the declared size
  kTypeLargeInt = 18,   // 64-bit signed
};

// Field subtypes, the subtype byte of a field descriptor (0 = none).
enum TEngineFieldSubType : uint8_t {
  kSubTypeNone = 0,
  kSubTypeMoney = 21,          // on float
  kSubTypeMemo = 22,           // text BLOB
  kSubTypeBinary = 23,         // binary BLOB, the default of a plain BLOB
  kSubTypeFormattedMemo = 24,  // BLOB
  kSubTypeOleObject = 25,      // binary BLOB
  kSubTypeGraphic = 26,        // BLOB
  kSubTypeDbsOleObject = 27,   // binary BLOB
  kSubTypeTypedBinary = 28,    // BLOB
  kSubTypeAutoInc = 29,        // on integer
  kSubTypeFixed = 31,          // fixed length, on string, bytes and varbytes
};

// Bytes of a value in a record: the declared size + 1 for strings, the declared size for the raw
// byte types (9, 15, 16, 17), else the type's fixed width.
uint8_t FieldDataSize(uint8_t type, uint8_t declaredSize);

// Strings, bytes and varbytes: the types whose declared size (1..250) sets their data size.
inline bool IsSizedFieldType(uint8_t type) {
  return type == kTypeString || type == kTypeBytes || type == kTypeVarBytes;
}

// Bytes of a value in an index key: 8 for BCD (keyed as currency), else the data size.
inline uint8_t FieldKeySize(uint8_t type, uint8_t dataSize) {
  return type == kTypeBCD ? 8 : dataSize;
}

// The descriptor forms, for any field descriptor with the members Type, DeclaredSize,
// DeclaredDecimals, DataSize and DataDecimals.
template <class Descriptor>
void SetFieldDataSize(Descriptor& field) {
  field.DataSize = FieldDataSize(field.Type, field.DeclaredSize);
}
template <class Descriptor>
void SetFieldDataDecimals(Descriptor& field) {
  field.DataDecimals = field.DeclaredDecimals;
}
template <class Descriptor>
uint8_t GetFieldKeySize(const Descriptor& field) {
  return FieldKeySize(field.Type, field.DataSize);
}

}  // namespace tuvaro::engine
