#include "engine/storage/block.h"

#include <algorithm>
#include <cstring>

#include "engine/base/engine_error.h"
#include "engine/base/little_endian.h"
#include "engine/base/page_scrambler.h"
#include "engine/storage/blob_file.h"

namespace tuvaro::engine {

using namespace blob_file_format;

void TBlock::Clear() {
  header_.fill(0);
  std::fill(data_.begin(), data_.end(), 0);
  usedBytes_ = 0;
  blobId_ = 0;
  totalSize_ = 0;
  previousBlock_ = 0;
  nextBlock_ = 0;
  SetModified(false);
}

void TBlock::SetOwner(TBlobFile* owner) {
  owner_ = owner;
  data_.resize(owner->GetBlockDataSize());
}

void TBlock::LoadFromBuffer(const uint8_t* image) {
  std::memcpy(header_.data(), image, kBlockHeaderSize);
  std::memcpy(data_.data(), image + kBlockHeaderSize, data_.size());
  if (owner_->Encrypted()) {
    UnscrambleBuffer(header_.data(), kBlockHeaderSize, PageScramblerSeeds());
    UnscrambleBuffer(data_.data(), data_.size(), PageScramblerSeeds());
  }
  previousBlock_ = LoadUInt32(&header_[kPreviousBlock]);
  nextBlock_ = LoadUInt32(&header_[kNextBlock]);
  usedBytes_ = LoadUInt16(&header_[kUsedBytes]);
  blobId_ = LoadUInt32(&header_[kBlobId]);
  totalSize_ = LoadUInt32(&header_[kTotalSize]);
  SetModified(false);
}

void TBlock::StoreToBuffer(uint8_t* image) {
  StoreUInt32(&header_[kPreviousBlock], previousBlock_);
  StoreUInt32(&header_[kNextBlock], nextBlock_);
  StoreUInt16(&header_[kUsedBytes], usedBytes_);
  StoreUInt32(&header_[kBlobId], blobId_);
  StoreUInt32(&header_[kTotalSize], totalSize_);
  std::memcpy(image, header_.data(), kBlockHeaderSize);
  std::memcpy(image + kBlockHeaderSize, data_.data(), data_.size());
  if (owner_->Encrypted()) {
    ScrambleBuffer(image, kBlockHeaderSize, PageScramblerSeeds());
    ScrambleBuffer(image + kBlockHeaderSize, data_.size(), PageScramblerSeeds());
  }
  SetModified(false);
}

uint16_t TBlock::ReadData(uint16_t offset, uint16_t count, uint8_t* destination) const {
  if (count > DataSize()) FailLength();
  // A damaged used-bytes field must not lead the copy past the block.
  const uint16_t used = std::min(usedBytes_, DataSize());
  const uint16_t copied = offset < used ? std::min<uint16_t>(count, used - offset) : 0;
  std::memcpy(destination, data_.data() + offset, copied);
  return copied;
}

void TBlock::WriteData(uint16_t offset, uint16_t count, const uint8_t* source) {
  if (count > DataSize() || offset > DataSize() - count) FailLength();
  usedBytes_ = static_cast<uint16_t>(offset + count);
  std::memcpy(data_.data() + offset, source, count);
  SetModified(true);
}

void TBlock::SetBlobId(uint32_t id) { SetField(blobId_, id); }
void TBlock::SetTotalSize(uint32_t size) { SetField(totalSize_, size); }
void TBlock::SetPreviousBlock(uint32_t block) { SetField(previousBlock_, block); }
void TBlock::SetNextBlock(uint32_t block) { SetField(nextBlock_, block); }

void TBlock::FailLength() const { owner_->Fail(VDB_INVALIDBLOBLEN); }

}  // namespace tuvaro::engine
