/*
 * Keeps one BLOB's bytes in a vector and moves them to and from a linked chain of blocks in the
 * BLOB file. Loading repeats a whole read attempt until one succeeds. Saving needs its two steps
 * in order: WriteNewChain leaves the number of the first block it wrote in newFirstBlock_, and
 * TakeNewChain turns that number into the stored chain. Until the second step, stored_ still
 * describes the old chain.
 */
#include "engine/cursors/blob_buffer.h"

#include <algorithm>

#include "engine/base/engine_error.h"
#include "engine/base/little_endian.h"
#include "engine/storage/blob_file.h"
#include "engine/storage/data_file_format.h"

namespace tuvaro::engine {

using blob_file_format::BlocksForBytes;

// The identifier for the next save starts as the stored one, so a save without SetBlobId writes
// its new blocks under the same identifier.
TBlobBuffer::TBlobBuffer(int32_t handle, uint16_t fieldNumber, uint16_t fieldOffset,
                         TStoredBlobChain stored, uint32_t recordNumber, TBlobOpenMode mode,
                         bool engineOpened)
    : handle_(handle),
      fieldNumber_(fieldNumber),
      fieldOffset_(fieldOffset),
      stored_(stored),
      blobId_(stored.BlobId),
      recordNumber_(recordNumber),
      mode_(mode),
      engineOpened_(engineOpened) {}

void TBlobBuffer::SetSize(uint32_t size) {
  if (size == data_.size()) return;
  data_.resize(size);
  modified_ = true;
}

bool TBlobBuffer::IsHeldBy(const uint8_t* record) const {
  // The field holds the negated handle as an unsigned number: handle 5 is found as 0xFFFFFFFB.
  return LoadUInt32(record + fieldOffset_ + data_file_format::kBlobFirstBlock) ==
         static_cast<uint32_t>(-handle_);
}

void TBlobBuffer::TakeBytes(std::string_view bytes) {
  data_.assign(bytes.begin(), bytes.end());
  if (keepsOriginal_) original_ = data_;
  modified_ = false;
}

void TBlobBuffer::SaveOriginal() {
  original_ = data_;
  keepsOriginal_ = true;
}

void TBlobBuffer::Load(TBlobFile& file, TTableFileCursor& cursor, uint32_t firstReadBlocks) {
  while (!TryLoad(file, cursor, firstReadBlocks)) {
  }
  modified_ = false;
}

bool TBlobBuffer::TryLoad(TBlobFile& file, TTableFileCursor& cursor, uint32_t firstReadBlocks) {
  // The size is known only from the first block: reading ahead takes a chain written in one
  // piece, and often the record's next BLOBs, at once. The blocks are only read, never cached: a
  // BLOB read whole has no use for them.
  TStoredChainRead chain(file, stored_.FirstBlock, stored_.BlobId);
  // A failed start leaves data_ untouched, and Load simply calls again.
  if (!chain.Start(&cursor, firstReadBlocks)) return false;
  data_.resize(chain.Size());
  chain.CopyTo(data_.data());
  if (keepsOriginal_) original_ = data_;
  return true;
}

void TBlobBuffer::TakeNewChain(TReplacedBlobChains& replaced) {
  // The old chain must be noted before stored_ is overwritten, or its blocks could no longer be
  // found. A BLOB that had no chain adds nothing.
  if (stored_.FirstBlock != 0) replaced.push_back(stored_);
  stored_ = {newFirstBlock_, blobId_};
  newFirstBlock_ = 0;
  if (keepsOriginal_) original_ = data_;
  modified_ = false;
}

void TBlobBuffer::WriteNewChain(TBlobFile& file) {
  newFirstBlock_ = 0;
  const uint16_t dataSize = file.GetBlockDataSize();
  const auto size = static_cast<uint32_t>(data_.size());
  THeldBlock previous(file, nullptr);
  for (uint32_t written = 0; written < size;) {
    // Without a cursor no change check runs, so the allocation always answers.
    TBlock* block = nullptr;
    // Each request passes the blocks still needed. With 500 data bytes per block, a BLOB of 1200
    // bytes is written in pieces of 500, 500 and 200.
    file.AllocBlock(nullptr, block,
                    static_cast<uint32_t>(BlocksForBytes(size - written, dataSize)));
    THeldBlock held(file, block);
    const auto count = static_cast<uint16_t>(std::min<uint32_t>(dataSize, size - written));
    block->WriteData(0, count, data_.data() + written);
    block->SetBlobId(blobId_);
    if (previous.Get() == nullptr) {
      newFirstBlock_ = block->BlockNumber();
      // Only the first block is given the total size; the others carry just their links and the
      // identifier.
      block->SetTotalSize(size);
    } else {
      block->SetPreviousBlock(previous->BlockNumber());
      previous->SetNextBlock(block->BlockNumber());
    }
    // The block passes from held to previous because its next link can be set only after the
    // following block is allocated.
    held.Forget();
    previous.Reset(block);
    written += count;
  }
}

}  // namespace tuvaro::engine
