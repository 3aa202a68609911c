#pragma once

// The bytes of an index file (.IDX): a 4096-byte header holding 33 index descriptors, followed
// by 4096-byte pages that carry the B+ trees of every index of one table. Integers are
// little-endian; keys are big-endian sortable byte strings.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "engine/base/little_endian.h"

namespace tuvaro::engine {

inline constexpr uint32_t kIndexPageSize = 4096;
inline constexpr uint8_t kIndexFileVersion = 5;

// Header (page 0).
inline constexpr uint32_t kIndexHeaderChangeCounter = 0;
inline constexpr uint32_t kIndexHeaderVersion = 8;
inline constexpr uint32_t kIndexHeaderNextPage = 9;
inline constexpr uint32_t kIndexHeaderIndexCount = 13;
inline constexpr uint32_t kIndexHeaderDescriptors = 14;
inline constexpr uint32_t kIndexHeaderRecordCount = 3974;
inline constexpr uint32_t kIndexHeaderInternalPrimary = 3978;
inline constexpr uint32_t kIndexHeaderChangedMarker = 3979;

// Index slots.
inline constexpr uint8_t kIndexSlotCount = 33;
inline constexpr uint8_t kPrimaryIndexSlot = 0;
inline constexpr uint8_t kMaxSecondaryIndexes = 30;
inline constexpr uint8_t kSysDeletedSlot = 31;
inline constexpr uint8_t kSysTextSlot = 32;
inline constexpr uint8_t kNoActiveIndex = 255;  // physical record order
inline constexpr const char* kSysDeletedName = "Sys Deleted";
inline constexpr const char* kSysTextName = "Sys Text";
inline constexpr uint16_t kSysDeletedKeySize = 5;
inline constexpr uint16_t kSysTextKeySize = 68;
inline constexpr uint8_t kSysTextCompression = 3;

// A "Sys Text" key: one word of one field of one record.
inline constexpr uint16_t kTextKeyMarker = 0;  // uint8, always 1
inline constexpr uint16_t kTextKeyField = 1;   // uint16 big-endian, the field number
inline constexpr uint16_t kTextKeyWord = 3;    // the word upper-cased, zero-padded
inline constexpr uint16_t kTextKeyWordSize = 61;
inline constexpr uint16_t kTextKeyRecordId = 64;  // the record ID as a sortable integer

// Keys: at most 16 fields whose flag and key bytes add up to 522; a non-unique index appends a
// 4-byte record ID, so no key is longer than 526 bytes.
inline constexpr uint8_t kMaxKeyFields = 16;
inline constexpr uint16_t kMaxKeyFieldBytes = 522;
inline constexpr uint16_t kRecordIdSuffixSize = 4;
inline constexpr uint16_t kMaxKeySize = kMaxKeyFieldBytes + kRecordIdSuffixSize;
inline constexpr uint8_t kMaxTreeDepth = 64;

// The file stays below 4,000,000,000 bytes: (page + 1) x 4096 must not pass that.
inline constexpr uint32_t kMaxIndexPageNumber = 976561;

// Page header and entry area.
inline constexpr uint32_t kPageKindOffset = 0;
inline constexpr uint32_t kPageEntryCountOffset = 1;
inline constexpr uint32_t kPagePriorOffset = 3;
inline constexpr uint32_t kPageNextOffset = 7;
inline constexpr uint32_t kPagePackedSizeOffset = 11;
inline constexpr uint32_t kPageHeaderSize = 13;
inline constexpr uint32_t kPageEntryAreaSize = kIndexPageSize - kPageHeaderSize;  // 4083

// An entry of an uncompressed page, for keys of K bytes:
//
//   key        0       K bytes
//   link       K       uint32, a record number in a leaf, a child page in a branch
//   key count  K + 4   uint32, in a counted branch only: the keys below the entry
inline constexpr uint32_t kEntryLinkSize = 4;
inline constexpr uint32_t kEntryKeyCountSize = 4;
constexpr uint32_t EntryLinkOffset(uint32_t keySize) { return keySize; }
constexpr uint32_t EntryKeyCountOffset(uint32_t keySize) { return keySize + kEntryLinkSize; }
constexpr uint32_t StoredEntrySize(uint32_t keySize, bool counted) {
  return keySize + kEntryLinkSize + (counted ? kEntryKeyCountSize : 0);
}

// An entry of a compressed leaf: one control byte per compression kind in force (the prefix
// shared with the entry before under 1 and 3, the count of trailing zeros dropped under 2 and 3),
// the key bytes neither covers, a non-unique key's record-ID suffix when kept apart from the
// zeros, then the link.
constexpr uint32_t CompressedEntrySize(uint8_t compression, uint32_t keySize, uint32_t prefix,
                                       uint32_t zeros) {
  const uint32_t controls = (compression & 1u) + ((compression & 2u) >> 1);
  return controls + keySize - prefix - zeros + kEntryLinkSize;
}
// No compressed entry is longer: two control bytes, the whole key and the link.
constexpr uint32_t MaxCompressedEntrySize(uint32_t keySize) {
  return CompressedEntrySize(3, keySize, 0, 0);
}

// A page holds its entries in memory uncompressed, each as stored in a counted branch followed by
// its compressed form's two control values, so that an entry is found by its number alone.
constexpr uint32_t EntryPrefixOffset(uint32_t keySize) {
  return EntryKeyCountOffset(keySize) + kEntryKeyCountSize;
}
constexpr uint32_t EntryZerosOffset(uint32_t keySize) { return EntryPrefixOffset(keySize) + 1; }
constexpr uint32_t EntryMemorySize(uint32_t keySize) { return EntryZerosOffset(keySize) + 1; }

enum TIndexPageKind : uint8_t {
  kPageRootBranch = 0,
  kPageBranch = 1,
  kPageLeaf = 2,
  kPageRootLeaf = 3,
  kPageRawData = 4,
};

// The file's byte-range locks are those of engine/storage/table_file_locks.h.

// One 120-byte index descriptor, kept as its stored bytes so that bytes without a reader survive
// a read and a write unchanged. A value type; no lock.
class TIndexDescriptor {
 public:
  static constexpr uint32_t kSize = 120;
  static constexpr uint32_t kName = 0;  // string[30]
  static constexpr uint32_t kNameCapacity = 30;
  static constexpr uint32_t kKeySize = 31;
  static constexpr uint32_t kDescending = 33;
  static constexpr uint32_t kCaseInsensitive = 34;
  static constexpr uint32_t kUnique = 35;
  static constexpr uint32_t kCompression = 36;
  static constexpr uint32_t kFieldCount = 37;
  static constexpr uint32_t kFieldDescending = 38;  // 16 bytes
  static constexpr uint32_t kFieldNumbers = 54;     // 16 x uint16
  static constexpr uint32_t kRootPage = 86;
  static constexpr uint32_t kFreeHead = 90;
  static constexpr uint32_t kReserved94 = 94;
  static constexpr uint32_t kRepairMark = 95;
  static constexpr uint32_t kDataRootPage = 96;
  static constexpr uint32_t kNoKeyCounts = 100;
  static constexpr uint32_t kTemporary = 101;
  static constexpr uint32_t kReservedTail = 102;  // 18 bytes

  TIndexDescriptor() { bytes_.fill(0); }
  static TIndexDescriptor FromBytes(const uint8_t* source);
  void StoreTo(uint8_t* destination) const;
  uint8_t* Bytes() { return bytes_.data(); }
  const uint8_t* Bytes() const { return bytes_.data(); }

  // The name is cut to 30 bytes.
  std::string Name() const;
  void SetName(std::string_view name);
  uint16_t KeySize() const { return LoadUInt16(&bytes_[kKeySize]); }
  void SetKeySize(uint16_t size) { StoreUInt16(&bytes_[kKeySize], size); }
  bool Descending() const { return bytes_[kDescending] != 0; }
  void SetDescending(bool on) { bytes_[kDescending] = on; }
  bool CaseInsensitive() const { return bytes_[kCaseInsensitive] != 0; }
  void SetCaseInsensitive(bool on) { bytes_[kCaseInsensitive] = on; }
  bool Unique() const { return bytes_[kUnique] != 0; }
  void SetUnique(bool on) { bytes_[kUnique] = on; }
  uint8_t Compression() const { return bytes_[kCompression]; }
  void SetCompression(uint8_t compression) { bytes_[kCompression] = compression; }
  uint8_t FieldCount() const { return bytes_[kFieldCount]; }
  void SetFieldCount(uint8_t count) { bytes_[kFieldCount] = count; }
  // i counts from 0.
  bool FieldDescending(int i) const { return bytes_[kFieldDescending + i] != 0; }
  void SetFieldDescending(int i, bool on) { bytes_[kFieldDescending + i] = on; }
  uint16_t FieldNumber(int i) const { return LoadUInt16(&bytes_[kFieldNumbers + 2 * i]); }
  void SetFieldNumber(int i, uint16_t number) {
    StoreUInt16(&bytes_[kFieldNumbers + 2 * i], number);
  }
  uint32_t RootPage() const { return LoadUInt32(&bytes_[kRootPage]); }
  void SetRootPage(uint32_t page) { StoreUInt32(&bytes_[kRootPage], page); }
  uint32_t FreeHead() const { return LoadUInt32(&bytes_[kFreeHead]); }
  void SetFreeHead(uint32_t page) { StoreUInt32(&bytes_[kFreeHead], page); }
  bool RepairMark() const { return bytes_[kRepairMark] != 0; }
  void SetRepairMark(bool on) { bytes_[kRepairMark] = on; }
  uint32_t DataRootPage() const { return LoadUInt32(&bytes_[kDataRootPage]); }
  void SetDataRootPage(uint32_t page) { StoreUInt32(&bytes_[kDataRootPage], page); }
  bool NoKeyCounts() const { return bytes_[kNoKeyCounts] != 0; }
  void SetNoKeyCounts(bool on) { bytes_[kNoKeyCounts] = on; }
  bool Temporary() const { return bytes_[kTemporary] != 0; }
  void SetTemporary(bool on) { bytes_[kTemporary] = on; }

 private:
  std::array<uint8_t, kSize> bytes_;
};

// Offset of the descriptor of `slot` in the header (slot 31 at 3734, slot 32 at 3854).
constexpr uint32_t IndexDescriptorOffset(uint8_t slot) {
  return kIndexHeaderDescriptors + TIndexDescriptor::kSize * slot;
}

// Fills `header` (4096 bytes) as a new file's header: version 5, next page 1, slot 31
// "Sys Deleted" (key size 5, compression 0), slot 32 "Sys Text" (key size 68, compression 3),
// everything else zero.
void InitNewIndexFileHeader(uint8_t* header);

// Sets `slot`'s descriptor in `header` to the fixed definition of "Sys Deleted" or "Sys Text"
// (fields of "Sys Text" kept; page pointers untouched).
void ResetSystemIndexDescriptor(uint8_t* header, uint8_t slot);

}  // namespace tuvaro::engine
