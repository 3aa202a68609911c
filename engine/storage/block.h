#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "engine/storage/blob_file_format.h"
#include "engine/storage/cache_entry.h"

namespace tuvaro::engine {

class TBlobFile;

// The fields of a block header, unpacked from its stored (unscrambled) form.
struct TBlockHeader {
  uint32_t PreviousBlock = 0;
  uint32_t NextBlock = 0;
  uint16_t UsedBytes = 0;
  uint32_t BlobId = 0;
  uint32_t TotalSize = 0;

  static TBlockHeader Unpack(const uint8_t* header);
};

// A block seen where it lies, borrowed from nobody: a cached block, or the stored image a walk
// along a chain read (TBlobFile::ReadBlockView). Valid until the next call on its file.
struct TBlockView {
  uint32_t Number = 0;
  TBlockHeader Header;
  const uint8_t* Data = nullptr;
  uint16_t DataSize = 0;

  // Copies min(count, used bytes) bytes from `offset` to `destination` (count at most DataSize);
  // returns the count copied. A damaged used-bytes field never leads the copy past the block.
  uint16_t CopyData(uint16_t offset, uint16_t count, uint8_t* destination) const;
};

// One block of a BLOB file held in memory: its block header (stored form and unpacked fields)
// and its data bytes, with the cache bookkeeping. Owned by its BLOB file's cache or pool; callers
// borrow it between TBlobFile::GetBlock (or AllocBlock) and ReleaseBlock. A block in use is never
// evicted, refreshed or written back.
class TBlock : public TCacheEntry<TBlock> {
 public:
  // Zeroes header and data and the unpacked fields (the number stays); clears Modified.
  void Clear();
  // Takes a block as stored (header and data unscrambled separately on an encrypted table) and
  // unpacks the header. Clears Modified.
  void LoadFromBuffer(const uint8_t* image);
  // Packs the header and writes the block as stored. Clears Modified.
  void StoreToBuffer(uint8_t* image);

  // Copies min(count, used bytes) bytes from `offset` to `destination`; returns the count
  // copied. A count above the block's data size gives 10029.
  uint16_t ReadData(uint16_t offset, uint16_t count, uint8_t* destination) const;
  // Copies `count` bytes to `offset`; used bytes become offset + count. A count above the data
  // size, or an end past it, gives 10029.
  void WriteData(uint16_t offset, uint16_t count, const uint8_t* source);

  uint16_t UsedBytes() const { return usedBytes_; }
  uint32_t BlobId() const { return blobId_; }
  uint32_t TotalSize() const { return totalSize_; }
  uint32_t PreviousBlock() const { return previousBlock_; }
  uint32_t NextBlock() const { return nextBlock_; }
  // Setters mark the block modified when the value changes.
  void SetBlobId(uint32_t id);
  // A repair's count of the data bytes held, at most the data size.
  void SetUsedBytes(uint16_t count);
  void SetTotalSize(uint32_t size);
  void SetPreviousBlock(uint32_t block);
  void SetNextBlock(uint32_t block);
  const uint8_t* Data() const { return data_.data(); }
  TBlockView View() const;

  uint32_t BlockNumber() const { return blockNumber_; }
  void SetBlockNumber(uint32_t number) { blockNumber_ = number; }
  TBlobFile* Owner() const { return owner_; }
  // Attaches the block to `owner`, sized for its data size.
  void SetOwner(TBlobFile* owner);

 private:
  uint16_t DataSize() const { return static_cast<uint16_t>(data_.size()); }
  [[noreturn]] void FailLength() const;
  template <class T>
  void SetField(T& field, T value) {
    if (field == value) return;
    field = value;
    SetModified(true);
  }

  TBlobFile* owner_ = nullptr;
  uint32_t blockNumber_ = 0;
  std::array<uint8_t, blob_file_format::kBlockHeaderSize> header_{};
  std::vector<uint8_t> data_;
  uint16_t usedBytes_ = 0;
  uint32_t blobId_ = 0;
  uint32_t totalSize_ = 0;
  uint32_t previousBlock_ = 0;
  uint32_t nextBlock_ = 0;
};

// Makes a pooled block ready for reuse.
struct TRecycleBlock {
  void operator()(TBlock& block) const {
    block.ResetUseCount();
    block.SetModified(false);
  }
};

}  // namespace tuvaro::engine
