/*
 * Converts a BLOB file's blocks between their stored bytes and the fields and data that callers
 * work on. SetOwner comes first, since it sizes the data buffer that loading, storing and the
 * length checks rely on. LoadFromBuffer then fills the block, the setters and WriteData change it
 * and mark it modified, and StoreToBuffer packs it again. In between, the unpacked fields are the
 * current ones and the packed header lags behind.
 */
#include "engine/storage/block.h"

#include <algorithm>
#include <cstring>

#include "engine/base/engine_error.h"
#include "engine/base/little_endian.h"
#include "engine/base/page_scrambler.h"
#include "engine/storage/blob_file.h"

namespace tuvaro::engine {

using namespace blob_file_format;

TBlockHeader TBlockHeader::Unpack(const uint8_t* header) {
  return {.PreviousBlock = LoadUInt32(header + kPreviousBlock),
          .NextBlock = LoadUInt32(header + kNextBlock),
          .UsedBytes = LoadUInt16(header + kUsedBytes),
          .BlobId = LoadUInt32(header + kBlobId),
          .TotalSize = LoadUInt32(header + kTotalSize)};
}

uint16_t TBlockView::CopyData(uint16_t offset, uint16_t count, uint8_t* destination) const {
  const uint16_t used = std::min(Header.UsedBytes, DataSize);
  // With 494 data bytes, 100 of them used, a request for 50 at offset 90 copies 10; at offset 100
  // or beyond it copies none.
  const uint16_t copied = offset < used ? std::min<uint16_t>(count, used - offset) : 0;
  std::memcpy(destination, Data + offset, copied);
  return copied;
}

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
  // Unpack needs plain bytes, so this comes before it; the two runs mirror those in StoreToBuffer.
  if (owner_->Encrypted()) {
    UnscrambleBuffer(header_.data(), kBlockHeaderSize, PageScramblerSeeds());
    UnscrambleBuffer(data_.data(), data_.size(), PageScramblerSeeds());
  }
  const TBlockHeader unpacked = TBlockHeader::Unpack(header_.data());
  previousBlock_ = unpacked.PreviousBlock;
  nextBlock_ = unpacked.NextBlock;
  usedBytes_ = unpacked.UsedBytes;
  blobId_ = unpacked.BlobId;
  totalSize_ = unpacked.TotalSize;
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
    // Scrambles the copy in `image`, so the block in memory stays readable after the store.
    ScrambleBuffer(image, kBlockHeaderSize, PageScramblerSeeds());
    ScrambleBuffer(image + kBlockHeaderSize, data_.size(), PageScramblerSeeds());
  }
  SetModified(false);
}

TBlockView TBlock::View() const {
  // Built from the unpacked fields, as header_ misses changes set since the last store.
  return {.Number = blockNumber_,
          .Header = {.PreviousBlock = previousBlock_,
                     .NextBlock = nextBlock_,
                     .UsedBytes = usedBytes_,
                     .BlobId = blobId_,
                     .TotalSize = totalSize_},
          .Data = data_.data(),
          .DataSize = DataSize()};
}

uint16_t TBlock::ReadData(uint16_t offset, uint16_t count, uint8_t* destination) const {
  if (count > DataSize()) FailLength();
  return View().CopyData(offset, count, destination);
}

void TBlock::WriteData(uint16_t offset, uint16_t count, const uint8_t* source) {
  // With 494 data bytes, 94 at offset 400 just fit; 95 fail before anything changes.
  if (count > DataSize() || offset > DataSize() - count) FailLength();
  // Replaces the count even when that lowers it: 10 bytes written at offset 0 of a block holding
  // 494 leave 10 in use, so pieces of one block go in ascending order.
  usedBytes_ = static_cast<uint16_t>(offset + count);
  std::memcpy(data_.data() + offset, source, count);
  SetModified(true);
}

void TBlock::SetBlobId(uint32_t id) { SetField(blobId_, id); }
void TBlock::SetUsedBytes(uint16_t count) {
  if (count > DataSize()) FailLength();
  SetField(usedBytes_, count);
}
void TBlock::SetTotalSize(uint32_t size) { SetField(totalSize_, size); }
void TBlock::SetPreviousBlock(uint32_t block) { SetField(previousBlock_, block); }
void TBlock::SetNextBlock(uint32_t block) { SetField(nextBlock_, block); }

void TBlock::FailLength() const { owner_->Fail(VDB_INVALIDBLOBLEN); }

}  // namespace tuvaro::engine
