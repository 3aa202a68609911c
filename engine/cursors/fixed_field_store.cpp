#include "engine/cursors/fixed_field_store.h"

#include <algorithm>
#include <cstring>

#include "engine/base/field_types.h"

namespace tuvaro::engine {
namespace {

// The types whose value is a number of a few bytes: what list filters over flags, counts and
// dates compare. Strings, BLOBs and raw bytes are left to the records.
bool IsFixedSizeType(uint8_t type) {
  switch (type) {
    case kTypeBoolean:
    case kTypeSmallInt:
    case kTypeWord:
    case kTypeInteger:
    case kTypeDate:
    case kTypeTime:
    case kTypeFloat:
    case kTypeTimestamp:
    case kTypeLargeInt:
      return true;
    default:
      return false;
  }
}

}  // namespace

void TFixedFieldStore::BeginFill(std::span<const TFieldDescriptor> fields, uint32_t slots) {
  // A refill keeps the room of the last fill: the pages of a store of 100,000 records, given back
  // and taken again at every pass, cost more than filling them.
  Forget();
  for (const TFieldDescriptor& field : fields) {
    if (!field.IsStored() || !IsFixedSizeType(field.Type)) continue;
    const auto length = static_cast<uint16_t>(field.DataSize + 1);
    if (bytesPerRecord_ + length > kMostBytesPerRecord) continue;
    spans_.push_back({.Offset = field.Offset, .Length = length});
    bytesPerRecord_ += length;
  }
  if (bytesPerRecord_ == 0 || std::size_t{slots} * bytesPerRecord_ > kMostBytes) {
    Drop();
    return;
  }
  slots_ = slots;
  bytes_.assign(std::size_t{slots} * bytesPerRecord_, 0);
  filling_ = true;
}

void TFixedFieldStore::EndFill(uint64_t generation, uint64_t now) {
  if (!filling_) return;
  filling_ = false;
  if (generation != now) {
    Drop();
    return;
  }
  generation_ = generation;
  current_ = true;
}

void TFixedFieldStore::Drop() {
  Forget();
  bytes_.shrink_to_fit();
}

void TFixedFieldStore::Forget() {
  spans_.clear();
  bytesPerRecord_ = 0;
  slots_ = 0;
  bytes_.clear();
  filling_ = current_ = false;
}

bool TFixedFieldStore::Holds(const TFieldDescriptor& field) const {
  if (!field.IsStored()) return false;
  const uint32_t end = uint32_t{field.Offset} + field.DataSize + 1;
  return std::any_of(spans_.begin(), spans_.end(), [&](const TSpan& span) {
    return field.Offset >= span.Offset && end <= uint32_t{span.Offset} + span.Length;
  });
}

void TFixedFieldStore::PlaceInto(uint32_t record, uint8_t* image) const {
  const uint8_t* held = bytes_.data() + std::size_t{record - 1} * bytesPerRecord_;
  for (const TSpan& span : spans_) {
    std::memcpy(image + span.Offset, held, span.Length);
    held += span.Length;
  }
}

void TFixedFieldStore::KeepRecord(uint32_t record, const uint8_t* image, uint64_t generation) {
  if (!current_) return;
  if (record > slots_ + 1 || std::size_t{record} * bytesPerRecord_ > kMostBytes) {
    Drop();
    return;
  }
  if (record > slots_) {
    slots_ = record;
    bytes_.resize(std::size_t{slots_} * bytesPerRecord_);
  }
  CopyOut(record, image);
  generation_ = generation;
}

void TFixedFieldStore::CopyOut(uint32_t record, const uint8_t* image) {
  uint8_t* held = bytes_.data() + std::size_t{record - 1} * bytesPerRecord_;
  for (const TSpan& span : spans_) {
    std::memcpy(held, image + span.Offset, span.Length);
    held += span.Length;
  }
}

}  // namespace tuvaro::engine
