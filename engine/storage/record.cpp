#include "engine/storage/record.h"

#include <algorithm>
#include <cstring>

#include "engine/base/little_endian.h"
#include "engine/base/page_scrambler.h"
#include "engine/storage/data_file.h"
#include "engine/storage/data_file_format.h"

namespace tuvaro::engine {

using namespace data_file_format;

void TRecord::Clear(bool assignNewId) {
  std::fill(buffer_.begin(), buffer_.end(), 0);
  StoreUInt32(&buffer_[kRecordLink], recordNumber_);
  if (assignNewId) StoreUInt32(&buffer_[kRecordId], owner_->NextAutoIncValue());
  SetModified(false);
}

void TRecord::LoadFromBuffer(const uint8_t* image) {
  std::memcpy(buffer_.data(), image, recordSize_);
  ReadyStoredImage(buffer_.data(), recordSize_, recordNumber_, owner_->IsEncrypted());
  SetModified(false);
}

void TRecord::ReadyStoredImage(uint8_t* image, uint16_t size, uint32_t number, bool encrypted) {
  if (encrypted) UnscrambleBuffer(image, size, PageScramblerSeeds());
  if (image[kRecordStatus] == 0) StoreUInt32(&image[kRecordLink], number);
}

void TRecord::StoreToBuffer(uint8_t* image) {
  std::memcpy(image, buffer_.data(), recordSize_);
  if (owner_->IsEncrypted()) ScrambleBuffer(image, recordSize_, PageScramblerSeeds());
  SetModified(false);
}

void TRecord::SetDeleted() {
  buffer_[kRecordStatus] = 1;
  SetModified(true);
}

uint32_t TRecord::GetNextFree() const {
  return IsDeleted() ? LoadUInt32(&buffer_[kRecordLink]) : 0;
}

void TRecord::SetNextFree(uint32_t next) {
  StoreUInt32(&buffer_[kRecordLink], next);
  SetModified(true);
}

uint32_t TRecord::GetRecordID() const { return LoadUInt32(&buffer_[kRecordId]); }

void TRecord::SetRecordID(uint32_t id) {
  StoreUInt32(&buffer_[kRecordId], id);
  SetModified(true);
}

void TRecord::SetRecordNumber(uint32_t number) {
  recordNumber_ = number;
  if (!IsDeleted()) StoreUInt32(&buffer_[kRecordLink], number);
}

void TRecord::SetRecordSize(uint16_t size) {
  if (size == recordSize_) return;
  recordSize_ = size;
  const std::size_t needed = std::max<std::size_t>(kRecordFields, size);
  const std::size_t capacity = (needed + kBufferStep - 1) / kBufferStep * kBufferStep;
  if (capacity > buffer_.size()) buffer_.resize(capacity, 0);
}

void TRecord::Assign(const TRecord& other) {
  owner_ = other.owner_;
  SetModified(other.Modified());
  recordNumber_ = other.recordNumber_;
  std::memcpy(buffer_.data(), other.buffer_.data(), std::min(recordSize_, other.recordSize_));
}

bool TRecord::SameData(const uint8_t* image) const {
  return std::memcmp(buffer_.data(), image, recordSize_) == 0;
}

void TRecord::SetFieldData(const uint8_t* image) {
  if (recordSize_ > kRecordFields) {
    std::memcpy(&buffer_[kRecordFields], image + kRecordFields, recordSize_ - kRecordFields);
  }
  SetModified(true);
}

}  // namespace tuvaro::engine
