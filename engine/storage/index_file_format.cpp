/*
 * Moves index descriptors between a header's raw bytes and value copies, and builds the header of
 * a new file from them. A descriptor is a detached copy, so an edit reaches the header only
 * through StoreTo.
 */
#include "engine/storage/index_file_format.h"

#include <algorithm>
#include <cstring>

namespace tuvaro::engine {

TIndexDescriptor TIndexDescriptor::FromBytes(const uint8_t* source) {
  TIndexDescriptor descriptor;
  std::memcpy(descriptor.bytes_.data(), source, kSize);
  return descriptor;
}

void TIndexDescriptor::StoreTo(uint8_t* destination) const {
  std::memcpy(destination, bytes_.data(), kSize);
}

std::string TIndexDescriptor::Name() const {
  // A stored length above 30, say 200, is cut to 30, so the read stops before the key size at byte
  // 31.
  const uint8_t length = std::min<uint8_t>(bytes_[kName], kNameCapacity);
  return std::string(reinterpret_cast<const char*>(&bytes_[kName + 1]), length);
}

void TIndexDescriptor::SetName(std::string_view name) {
  const std::size_t length = std::min<std::size_t>(name.size(), kNameCapacity);
  // Zeroing the length byte and all 30 characters leaves no tail of a longer earlier name.
  std::memset(&bytes_[kName], 0, kNameCapacity + 1);
  bytes_[kName] = static_cast<uint8_t>(length);
  std::memcpy(&bytes_[kName + 1], name.data(), length);
}

void ResetSystemIndexDescriptor(uint8_t* header, uint8_t slot) {
  uint8_t* stored = header + IndexDescriptorOffset(slot);
  TIndexDescriptor descriptor = TIndexDescriptor::FromBytes(stored);
  if (slot == kSysDeletedSlot) {
    descriptor.SetName(kSysDeletedName);
    descriptor.SetKeySize(kSysDeletedKeySize);
    descriptor.SetCompression(0);
    descriptor.SetFieldCount(0);
    for (int i = 0; i < kMaxKeyFields; ++i) descriptor.SetFieldNumber(i, 0);
  } else {
    // Every slot but 31 lands here, so callers must pass only 31 or 32.
    descriptor.SetName(kSysTextName);
    descriptor.SetKeySize(kSysTextKeySize);
    descriptor.SetCompression(kSysTextCompression);
  }
  descriptor.StoreTo(stored);
}

void InitNewIndexFileHeader(uint8_t* header) {
  std::memset(header, 0, kIndexPageSize);
  header[kIndexHeaderVersion] = kIndexFileVersion;
  StoreUInt32(header + kIndexHeaderNextPage, 1);
  // Needs the zeroed header: flags such as unique and descending keep whatever bytes they had.
  ResetSystemIndexDescriptor(header, kSysDeletedSlot);
  ResetSystemIndexDescriptor(header, kSysTextSlot);
}

}  // namespace tuvaro::engine
