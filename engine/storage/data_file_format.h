#pragma once

// The byte layout of a data file (.DAT): a 127-byte header, one 768-byte descriptor per field,
// then the record slots. All integers are little-endian; a text is a length byte followed by its
// capacity in bytes.
//
//   header          0                       127 bytes
//   descriptor i    127 + 768 x (i - 1)     768 bytes
//   record slot n   127 + 768 x F + (n - 1) x R

#include <cstdint>

#include "engine/base/field_types.h"
#include "engine/base/little_endian.h"

namespace tuvaro::engine::data_file_format {

inline constexpr int kHeaderSize = 127;
inline constexpr int kDescriptorSize = 768;

// Header offsets.
inline constexpr int kChangeCount = 0;         // uint32, raised at every header write
inline constexpr int kBlobBlockSize = 4;       // uint32, low 16 bits used; 0 means 512
inline constexpr int kVersion = 8;             // uint8, always 5
inline constexpr int kFirstFreeRecord = 9;     // uint32, head of the free-record chain
inline constexpr int kNextRecordNumber = 13;   // uint32, physical slots + 1
inline constexpr int kLastAutoInc = 17;        // uint32, last record ID handed out
inline constexpr int kRecordSize = 21;         // uint16
inline constexpr int kFieldCount = 23;         // uint16, 1..1024
inline constexpr int kBlobFieldCount = 25;     // uint16, at most 128
inline constexpr int kLastUpdate = 27;         // double, local date-time - 693594.0
inline constexpr int kDescription = 35;        // text of 50, scrambled when encrypted
inline constexpr int kEncrypted = 86;          // uint8
inline constexpr int kPassword = 87;           // text of 15, scrambled; empty unless encrypted
inline constexpr int kLanguageId = 103;        // uint16
inline constexpr int kSortId = 105;            // uint16
inline constexpr int kUserMajorVersion = 107;  // uint16
inline constexpr int kUserMinorVersion = 109;  // uint16
inline constexpr int kHeaderChanged = 111;     // uint8
inline constexpr int kBlobChangeNumber = 112;  // uint32
inline constexpr int kFixed32100 = 116;        // uint32, always 32100
inline constexpr int kFixedZero = 120;         // uint32, always 0

inline constexpr int kDescriptionCapacity = 50;
inline constexpr int kPasswordCapacity = 15;

// Descriptor offsets.
inline constexpr int kFieldNumber = 0;        // uint16
inline constexpr int kFieldName = 2;          // text of 30
inline constexpr int kFieldDescription = 33;  // text of 50
inline constexpr int kFieldType = 84;
inline constexpr int kFieldSubType = 85;
inline constexpr int kFieldDeclaredSize = 86;
inline constexpr int kFieldDeclaredDecimals = 87;
inline constexpr int kFieldDataSize = 88;
inline constexpr int kFieldDataDecimals = 89;
inline constexpr int kFieldOffset = 90;  // uint16
inline constexpr int kFieldRequired = 92;
inline constexpr int kFieldCharCase = 93;
inline constexpr int kFieldMinValue = 94;       // text of 50
inline constexpr int kFieldMaxValue = 145;      // text of 50
inline constexpr int kFieldDefaultValue = 196;  // text of 50
inline constexpr int kFieldCalculated = 247;
inline constexpr int kFieldExpression = 248;  // uint32
inline constexpr int kFieldAuxiliary = 252;
inline constexpr int kFieldDescending = 253;
inline constexpr int kFieldOrigin = 254;             // text of 100
inline constexpr int kFieldSourceFieldNumber = 355;  // uint16
inline constexpr int kFieldPosition = 357;           // uint16
inline constexpr int kFieldDatabase = 359;           // text of 100

inline constexpr int kFieldNameCapacity = 30;
inline constexpr int kFieldTextCapacity = 50;
inline constexpr int kFieldPathCapacity = 100;

// Record slot offsets.
inline constexpr int kRecordStatus = 0;  // 0 in use, 1 deleted
inline constexpr int kRecordLink = 1;    // uint32: own number in use, next free when deleted
inline constexpr int kRecordId = 5;      // uint32, also the auto-increment value
inline constexpr int kRecordFields = 9;  // first null-flag byte

inline uint32_t RecordIdOf(const uint8_t* record) { return LoadUInt32(record + kRecordId); }

// A BLOB field's 8 value bytes, counted from its null-flag byte. While a cursor has the BLOB open,
// the record image in memory holds the negated handle of the open BLOB in place of the block.
inline constexpr int kBlobFirstBlock = 1;  // uint32, first block of the chain, 0 for none
inline constexpr int kBlobIdentifier = 5;  // uint32, the identifier every block of it carries

inline constexpr uint8_t kCurrentVersion = 5;
inline constexpr uint32_t kFixedValue = 32100;
inline constexpr uint16_t kDefaultBlobBlockSize = 512;
// The smallest BLOB block that holds its 18-byte block header and some data.
inline constexpr uint16_t kMinBlobBlockSize = 64;
inline constexpr int kMaxFieldCount = 1024;
inline constexpr uint8_t kMaxDeclaredSize = 250;  // of strings, bytes and varbytes
inline constexpr int kMaxBlobFieldCount = 128;
inline constexpr int kMaxRecordSize = 65535;
inline constexpr uint32_t kMaxRecordCount = 200000000;
inline constexpr uint64_t kMaxFileSize = 4000000000;
inline constexpr uint32_t kMaxAutoIncValue = 0x7FFFFFFF;
// Days from 0001-01-01 to 1899-12-31, taken off the date-time of the last update.
inline constexpr double kLastUpdateBias = 693594.0;

// Byte-range locks, far beyond any data: record n locks 0xFFFFFFFE - n; writers of the table
// serialise on the write semaphore.
inline constexpr int64_t kRecordLockBase = 0xFFFFFFFE;
inline constexpr int64_t kWriteSemaphoreOffset = 0xFFFFFFFF;
inline constexpr int kSemaphoreAttempts = 32767;
inline constexpr int kSemaphoreWaitMs = 3;

// The header's fixed values are in place and its field count is possible.
inline bool HeaderLooksValid(const uint8_t* header) {
  const uint16_t fieldCount = LoadUInt16(header + kFieldCount);
  return header[kVersion] == kCurrentVersion && LoadUInt32(header + kFixed32100) == kFixedValue &&
         fieldCount >= 1 && fieldCount <= kMaxFieldCount;
}

// Whether `descriptor` (768 bytes, unscrambled) is the descriptor of field `position`: it carries
// that number and a field type.
inline bool IsDescriptorOf(const uint8_t* descriptor, int position) {
  const uint8_t type = descriptor[kFieldType];
  return LoadUInt16(descriptor + kFieldNumber) == position && type >= kTypeString &&
         type <= kTypeLargeInt;
}

// How many descriptors, from the first on, the `size` bytes after the header hold.
inline int DescriptorRun(const uint8_t* descriptors, int64_t size) {
  int count = 0;
  while (int64_t{kDescriptorSize} * (count + 1) <= size &&
         IsDescriptorOf(descriptors + static_cast<int64_t>(count) * kDescriptorSize, count + 1)) {
    ++count;
  }
  return count;
}

inline constexpr int64_t DescriptorOffset(int position) {
  return kHeaderSize + static_cast<int64_t>(kDescriptorSize) * (position - 1);
}
inline constexpr int64_t RecordsOffset(int fieldCount) {
  return kHeaderSize + static_cast<int64_t>(kDescriptorSize) * fieldCount;
}

}  // namespace tuvaro::engine::data_file_format
