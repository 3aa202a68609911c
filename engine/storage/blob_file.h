#pragma once

#include <array>
#include <cstdint>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "engine/base/records_bitmap.h"
#include "engine/files/read_mapping.h"
#include "engine/storage/blob_file_format.h"
#include "engine/storage/block.h"
#include "engine/storage/slot_file.h"
#include "engine/storage/table_file_owner.h"
#include "engine/storage/verify_log.h"

namespace tuvaro::engine {

// The open BLOB file (.BLB) of one table: its header, a cache of blocks (read ahead along chains,
// written back in runs of consecutive blocks), the free-block chain, the reader and writer locks,
// and the header and chain checks of verification and repair. Created and owned by its table
// (TTableFileOwner), which sets the block size before opening; used on the table's session thread.
// Failures are EVDBEngineError naming the table and its directory.
class TBlobFile : public TSlotFile<TBlobFile, TBlock, TRecycleBlock, &TBlock::BlockNumber> {
 public:
  explicit TBlobFile(TTableFileOwner& table);
  ~TBlobFile() override;

  // The block size B of the data file's header; set before Open or CreateFile.
  void SetBlockSize(uint16_t blockSize) { blockSize_ = blockSize; }
  uint16_t BlockSize() const { return blockSize_; }
  // For an open file whose blocks the set size does not lay out (a length that is no whole number
  // of them, or fewer than its count): the size that lays its counted blocks out exactly, when
  // one does (at least `smallest`); 0 otherwise, also when the set size fits.
  uint16_t BlockSizeItsBlocksShow(uint16_t smallest);

  // Opens the file and reads its header (nothing when already open). The checks are
  // ValidateHeader's.
  void Open() override;
  // Drops the block cache (unwritten blocks are lost) and closes.
  void Close() override;
  // Creates the file with a new header in memory (version 5, no blocks, marked changed); the
  // table writes it with WriteHeader.
  void CreateFile() override;

  // Header input and output. WriteHeader writes when `force` or the header changed, raising the
  // change counter; true when it wrote. CheckHeaderChanged rereads the stored header and takes it
  // over when any of its bytes differs from the header last read from the file or written to it
  // (a header read half-written may hold another process's counter beside the old block count
  // and free chain); true then.
  void ReadHeader();
  // A table of a remote session (table_files_remote.cpp): the 512-byte header image from the
  // owner's reply (15002 for another size).
  void ReadHeaderFromReply();
  bool WriteHeader(bool force);
  void MarkHeaderChanged();
  bool CheckHeaderChanged();
  bool HeaderChanged() const { return header_[blob_file_format::kHeaderChanged] != 0; }
  const std::array<uint8_t, blob_file_format::kHeaderSize>& GetHeader() const { return header_; }
  uint32_t GetChangeCount() const;
  // The change counter as last read from the file or written to it; GetChangeCount also counts
  // the marks made in memory since.
  uint32_t StoredChangeCount() const;
  uint32_t GetBlockCount() const;
  uint32_t GetFirstFreeBlock() const;
  // B - 18.
  uint16_t GetBlockDataSize() const;
  // Cuts every block off the file and drops the cache; the change counter stays.
  void EmptyFile();

  // The checks made on open: 12035 for another version, 8961 for a block count that disagrees
  // with the whole blocks in the file or an invalid free-chain head.
  void ValidateHeader();
  void CheckVersion() const;
  // 0 .. block count; with no blocks only 0.
  bool IsValidBlockPointer(uint32_t block) const;

  // Borrows block `n` (use count raised; give it back with ReleaseBlock), reading up to `count`
  // blocks ahead along the file when `readAhead`; only block `n` is cached, the others serve
  // later reads as long as nothing is written (see ReadBlockView). n equal to the next block
  // number appends a new block (9479 past 2,000,000,000 blocks or 4,000,000,000 bytes). False,
  // with no block, when a cache miss found that another session changed the table: the caller
  // starts again. 8963 for n = 0 or a block the file lacks.
  bool GetBlock(TTableFileCursor* cursor, uint32_t n, bool readAhead, uint32_t count,
                TBlock*& block);
  // Block `n` (1 .. block count) for a walk along a chain that only reads it: nothing borrowed
  // or cached. It comes from the cache when cached (the newest image), else from a read-only
  // mapping of the file where the file shows what this session sees (StoredBlocksShowTheFile) and
  // holds the block, else from the blocks the last read ahead brought in, unless blocks were
  // written or the cache dropped since, else from a read of up to `count` blocks along the file.
  // False, as for GetBlock, when a miss found that another session changed the table; 8963 for a
  // block outside the count.
  bool ReadBlockView(TTableFileCursor* cursor, uint32_t n, uint32_t count, TBlockView& view);
  // Called after a walk whose views may have come from the mapping: raises VDB_READERR (the
  // mapping is dropped) when the file was cut short under them, which made their bytes zeros.
  void CheckMappedReads();
  // nullptr is ignored.
  void ReleaseBlock(TBlock* block);
  // Borrows the free-chain head (or a new block when the chain is empty), unlinked from the
  // chain and cleared. A head not cached is read with up to `count` blocks after it: the blocks
  // of a chain freed whole follow each other on the free chain as in the file. False as for
  // GetBlock.
  bool AllocBlock(TTableFileCursor* cursor, TBlock*& block, uint32_t count = 1);
  // Puts a borrowed block at the head of the free chain; its other header fields stay.
  void FreeBlock(TBlock* block);
  // Frees the chain of a stored BLOB from `firstBlock` (nothing when 0) and sets it to 0. A first
  // block of another BLOB gives 8963, or in `repair` mode takes `blobId`. False as for GetBlock.
  bool DeleteBlobChain(TTableFileCursor* cursor, uint32_t& firstBlock, bool repair,
                       uint32_t blobId);
  // Frees the chain that starts at the held `start` block and releases it. The whole chain is
  // checked first: a link outside the file, a loop of any length, or (outside `repair` mode) a
  // block of another BLOB gives 8963 and frees nothing. In repair mode foreign blocks take
  // `blobId`. `blockCount` is the chain's expected length, for reading ahead. The chain joins the
  // free chain in its own order, so that only its last block changes. False as for GetBlock,
  // with nothing freed and `start` still held.
  bool FreeBlockChain(TTableFileCursor* cursor, TBlock* start, bool repair, uint32_t blobId,
                      uint32_t blockCount);

  // Writes the modified blocks that nobody uses, in runs; true when it wrote any.
  bool WriteDirtyBlocks();
  void ClearBlockCache();
  // Evicts unused blocks down to the cache limit.
  void TrimBlockCache();

  // Up to 32767 attempts, 3 ms apart (one without `wait`); true when granted.
  bool LockWrite(bool wait = true);
  bool UnlockWrite();
  bool LockRead(uint16_t& slot);
  bool UnlockRead(uint16_t slot);

  // Verification (`verifyOnly`) or repair of the header against the file's length; every finding
  // goes to `log` (when set). Repair also sets version 5 and marks the header changed; a file cut
  // inside a block its count holds loses the partial block and is recounted. Any other file
  // neither aligned on blocks nor as long as its count says may be measured with a wrong block
  // size: its repair logs every finding, changes nothing and raises 8961. True when nothing was
  // found.
  bool VerifyHeader(const TVerifyLog& log, bool verifyOnly);
  // Verification or repair of one record's BLOB chain from `firstBlock` (changed in place by
  // repairs), owned by `blobId`, for physical record `recordNumber`. With `adopt` blocks of
  // another identifier are taken over, except blocks in `claimed`: `claimed` collects the blocks
  // of the records verified so far in one run, so that a chain cross-linked into another
  // record's is reported and cut rather than taken over. True when nothing was found.
  bool VerifyRecordBlob(const TVerifyLog& log, bool verifyOnly, uint32_t& firstBlock,
                        uint32_t blobId, uint32_t recordNumber, bool adopt,
                        TRecordsBitmap& claimed);

  bool Encrypted() const { return table_.Encrypted(); }
  // Signals `code` with the table's and directory's names.
  [[noreturn]] void Fail(uint16_t code) const { table_.Fail(code); }

  std::size_t CachedBlockCount() const { return cache_.Size(); }
  uint32_t BlocksPerRead() const { return blocksPerRead_; }
  // The most blocks one read takes.
  uint32_t LongestReadBlocks() const;

 private:
  friend TSlotFile;
  // Whether block `wholeBlocks`, the last whole one in the file, holds a block header that fits
  // the block size and the count (true when there is none).
  bool LastWholeBlockFits(uint32_t wholeBlocks);
  static uint16_t LastBlockBytes(const TBlock& block, uint16_t needed);

  static constexpr uint16_t kBadSlotError = VDB_MEMOCORRUPT;
  // The 32 pooled blocks of a file; the cache grows by as many when every block is held.
  static constexpr std::size_t kPoolCapacity = 32;
  // A read ahead that knows how many blocks a chain still has takes them in reads of up to this.
  static constexpr uint32_t kLongestReadBytes = 256 * 1024;

  uint32_t NextBlockNumber() const;
  void SetNextBlockNumber(uint32_t next);
  void SetFirstFreeBlock(uint32_t block);
  uint32_t CacheLimit() const;
  void ResetForOpen();
  uint32_t SlotSize() const { return blockSize_; }
  int64_t SlotOffset(uint32_t n) const { return blob_file_format::BlockOffset(n, blockSize_); }
  // Readies a cached block object as the empty block `number`.
  void InitCachedEntry(TBlock& block, uint32_t number);
  TBlock* AppendBlock(uint32_t n);
  // Walks the chain after `start` into chain_, checking links, loops and identifiers.
  bool CollectChain(TTableFileCursor* cursor, TBlock* start, bool repair, uint32_t blobId,
                    uint32_t blockCount);
  // Block `n`'s stored image, from the blocks read ahead or else a read of up to `count` blocks
  // from `n` on; false, with none, when that read found another session's change first. 8963 for
  // a block outside the count.
  bool StoredImage(TTableFileCursor* cursor, uint32_t n, uint32_t count, const uint8_t*& image);
  // The stored image of block `n` among those read ahead, or nullptr when they do not hold it or
  // went stale (blocks were written, the cache dropped).
  const uint8_t* ReadAheadImage(uint32_t n) const;
  // The stored blocks are what this session sees of those it has not cached, to be read where
  // they lie: held exclusively, on disk, not encrypted, its writes not being gathered for a
  // commit. Another process could otherwise cut or rewrite the file under the mapping.
  bool StoredBlocksShowTheFile() const;
  // Block `n`'s stored image in the read-only mapping, nothing read or copied; nullptr when the
  // file may not be read through it, does not hold the block whole, or cannot be mapped.
  const uint8_t* MappedImage(uint32_t n);
  // Reads up to `count` blocks from `n` on (within the count and the read limit) as the blocks
  // read ahead; returns block `n`'s image. 9217 for a short read this session cannot explain,
  // 8963 when block `n` is not whole in the file.
  const uint8_t* ReadAhead(uint32_t n, uint32_t count);
  void ForgetReadAhead() { readAheadCount_ = 0; }

  uint16_t blockSize_ = 512;  // the data file's default
  uint32_t blocksPerRead_ = 0;
  // The stored images of the blocks from readAheadFirst_ on that the last read brought in, as
  // the file held them while counters_.RunWrites was readAheadWrites_. They stand in for the file
  // as the cache does: anything that drops the cache drops them, and any write of blocks makes
  // them stale. Reading a chain through them leaves the cache to the blocks that change.
  std::vector<uint8_t> readAhead_;
  uint32_t readAheadFirst_ = 0;
  uint32_t readAheadCount_ = 0;
  uint32_t readAheadWrites_ = 0;
  // Read in place: a chain's blocks seen through the mapping cost neither a system call nor a copy
  // each, where a filter reads one short memo of every record. The file held at least
  // mappedFileEnd_ bytes when last asked; only blocks below it are read through the mapping, and
  // anything that may cut the file (emptying it, dropping the cache) asks again.
  TReadMapping mapping_;
  int64_t mappedFileEnd_ = 0;
  std::array<uint8_t, blob_file_format::kHeaderSize> header_{};
  // The header as last read from the file or written to it (unscrambled).
  std::array<uint8_t, blob_file_format::kHeaderSize> storedHeader_{};
  // The blocks of the chain being freed, in chain order, and of the chain being verified, as a
  // set; kept to reuse their memory.
  std::vector<uint32_t> chain_;
  std::unordered_set<uint32_t> chainSet_;
};

// Gives a held block back to its file when the scope ends, also on an error.
class THeldBlock {
 public:
  THeldBlock(TBlobFile& file, TBlock* block) : file_(file), block_(block) {}
  ~THeldBlock() { file_.ReleaseBlock(block_); }
  THeldBlock(const THeldBlock&) = delete;
  THeldBlock& operator=(const THeldBlock&) = delete;
  TBlock* operator->() const { return block_; }
  TBlock* Get() const { return block_; }
  // Someone else gave the block back, or takes it over.
  void Forget() { block_ = nullptr; }
  // Gives the held block back and holds `block` instead.
  void Reset(TBlock* block) {
    file_.ReleaseBlock(block_);
    block_ = block;
  }

 private:
  TBlobFile& file_;
  TBlock* block_;
};

// One stored BLOB read for its bytes alone: its chain walked block by block as views
// (TBlobFile::ReadBlockView), nothing borrowed, cached or opened. Every block is checked: a first
// block outside the file, a size the file's blocks cannot hold, a link outside the file or back
// into the chain give 8963; a block of another identifier 8708 (the record changed); a chain that
// ends before the size 8711.
class TStoredChainRead {
 public:
  TStoredChainRead(TBlobFile& file, uint32_t firstBlock, uint32_t blobId)
      : file_(file), firstBlock_(firstBlock), blobId_(blobId) {}

  // Reads the first block (not 0), up to `count` blocks from it on where the file is read; false
  // when that read found that another session changed the table: start again.
  bool Start(TTableFileCursor* cursor, uint32_t count);
  // The BLOB's length, from its first block.
  uint32_t Size() const { return size_; }
  // Copies the Size() bytes to `destination`; right after Start, with no other call on the file
  // in between.
  void CopyTo(uint8_t* destination);

 private:
  TBlobFile& file_;
  uint32_t firstBlock_;
  uint32_t blobId_;
  uint32_t size_ = 0;
  TBlockView block_;
};

}  // namespace tuvaro::engine
