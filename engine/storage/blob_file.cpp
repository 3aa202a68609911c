#include "engine/storage/blob_file.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>

#include "engine/base/engine_error.h"
#include "engine/base/little_endian.h"
#include "engine/base/page_scrambler.h"
#include "engine/storage/table_file_locks.h"

namespace tuvaro::engine {

using namespace blob_file_format;

TBlobFile::TBlobFile(TTableFileOwner& table) : TSlotFile(table, kPoolCapacity, kPoolCapacity) {}

// The base class closes the handle.
TBlobFile::~TBlobFile() { ClearBlockCache(); }

void TBlobFile::Open() {
  if (IsOpen()) return;
  blocksPerRead_ = 0;
  TFileHandler::Open();
  ReadHeader();
  ResetForOpen();
}

void TBlobFile::Close() {
  if (IsOpen()) {
    ClearBlockCache();
    counters_ = {};
  }
  TFileHandler::Close();
}

void TBlobFile::CreateFile() {
  TFileHandler::CreateFile();
  header_.fill(0);
  header_[kVersion] = kCurrentVersion;
  SetFirstFreeBlock(0);
  SetNextBlockNumber(1);
  MarkHeaderChanged();
  ResetForOpen();
}

void TBlobFile::ResetForOpen() {
  cache_.SetCapacity(CacheLimit());
  counters_ = {};
  blocksPerRead_ = std::max<uint32_t>(1, kReadAheadBytes / blockSize_);
}

void TBlobFile::ReadHeader() {
  ReadAt(0, header_.data(), kHeaderSize, false);
  if (Encrypted()) UnscrambleBuffer(header_.data(), kHeaderSize, PageScramblerSeeds());
  header_[kHeaderChanged] = 0;
}

bool TBlobFile::WriteHeader(bool force) {
  if (!force && !HeaderChanged()) return false;
  StoreUInt32(&header_[kChangeCount], GetChangeCount() + 1);
  EnsureCapacity(writeBuffer_, kHeaderSize);
  std::memcpy(writeBuffer_.data(), header_.data(), kHeaderSize);
  if (Encrypted()) ScrambleBuffer(writeBuffer_.data(), kHeaderSize, PageScramblerSeeds());
  WriteAt(0, writeBuffer_.data(), kHeaderSize);
  table_.MarkFilesWritten();
  header_[kHeaderChanged] = 0;
  return true;
}

void TBlobFile::MarkHeaderChanged() {
  StoreUInt32(&header_[kChangeCount], GetChangeCount() + 1);
  header_[kHeaderChanged] = 1;
  table_.MarkFilesWritten();
}

bool TBlobFile::CheckHeaderChanged() {
  std::array<uint8_t, kHeaderSize> stored{};
  ReadAt(0, stored.data(), kHeaderSize, false);
  if (Encrypted()) UnscrambleBuffer(stored.data(), kHeaderSize, PageScramblerSeeds());
  if (LoadUInt32(&stored[kChangeCount]) == GetChangeCount()) return false;
  header_ = stored;
  return true;
}

uint32_t TBlobFile::GetChangeCount() const { return LoadUInt32(&header_[kChangeCount]); }
uint32_t TBlobFile::GetBlockCount() const { return NextBlockNumber() - 1; }
uint32_t TBlobFile::GetFirstFreeBlock() const { return LoadUInt32(&header_[kFirstFreeBlock]); }
uint16_t TBlobFile::GetBlockDataSize() const {
  return static_cast<uint16_t>(blockSize_ - kBlockHeaderSize);
}
uint32_t TBlobFile::NextBlockNumber() const { return LoadUInt32(&header_[kNextBlockNumber]); }
void TBlobFile::SetNextBlockNumber(uint32_t next) { StoreUInt32(&header_[kNextBlockNumber], next); }

void TBlobFile::SetFirstFreeBlock(uint32_t block) {
  if (block == GetFirstFreeBlock()) return;
  StoreUInt32(&header_[kFirstFreeBlock], block);
  header_[kHeaderChanged] = 1;
}

void TBlobFile::EmptyFile() {
  // Cached blocks lie beyond the new end; writing them back would bring them back.
  ClearBlockCache();
  WriteAt(kHeaderSize, nullptr, 0);
  FlushIfForced();
  header_[kVersion] = kCurrentVersion;
  SetNextBlockNumber(1);
  StoreUInt32(&header_[kFirstFreeBlock], 0);
  header_[kHeaderChanged] = 1;
}

void TBlobFile::ValidateHeader() {
  CheckVersion();
  // A count above the blocks in the file lets chains lead past the end. Blocks beyond the count
  // were written ahead of the header by a process that died before committing them: no stored
  // record points at them, and new blocks are appended over them.
  const int64_t size = GetSize();
  const int64_t blocks = size > kHeaderSize ? (size - kHeaderSize) / blockSize_ : 0;
  if (NextBlockNumber() == 0 || NextBlockNumber() > blocks + 1) Fail(VDB_HEADERCORRUPT);
  if (!IsValidBlockPointer(GetFirstFreeBlock())) Fail(VDB_HEADERCORRUPT);
}

void TBlobFile::CheckVersion() const {
  if (header_[kVersion] != kCurrentVersion) Fail(VDB_OLDVERSION);
}

bool TBlobFile::IsValidBlockPointer(uint32_t block) const {
  return NextBlockNumber() == 1 ? block == 0 : block <= GetBlockCount();
}

bool TBlobFile::GetBlock(TTableFileCursor* cursor, uint32_t n, bool readAhead, uint32_t count,
                         TBlock*& block) {
  block = nullptr;
  if (n == 0) Fail(VDB_MEMOCORRUPT);
  const uint32_t next = NextBlockNumber();
  if (n == next) {
    block = AppendBlock(n);
    return true;
  }
  block = BorrowCached(n);
  if (block != nullptr) return true;
  if (ChangedByOtherSession(cursor)) return false;
  // Past the end there is nothing to read: the chain that led here is broken.
  if (n > next) Fail(VDB_MEMOCORRUPT);
  const uint32_t toRead =
      readAhead ? std::max<uint32_t>(1, std::min({blocksPerRead_, count, next - n})) : 1;
  block = ReadAndBorrow(n, toRead, true);
  return true;
}

void TBlobFile::ReleaseBlock(TBlock* block) {
  if (block != nullptr) block->DecUseCount();
}

bool TBlobFile::AllocBlock(TTableFileCursor* cursor, TBlock*& block) {
  const uint32_t head = GetFirstFreeBlock();
  if (!GetBlock(cursor, head == 0 ? NextBlockNumber() : head, false, 1, block)) return false;
  SetFirstFreeBlock(head == 0 ? 0 : block->NextBlock());
  block->Clear();
  return true;
}

void TBlobFile::FreeBlock(TBlock* block) {
  const uint32_t head = GetFirstFreeBlock();
  block->SetNextBlock(head == NextBlockNumber() ? 0 : head);
  SetFirstFreeBlock(block->BlockNumber());
}

bool TBlobFile::DeleteBlobChain(TTableFileCursor* cursor, uint32_t& firstBlock, bool repair,
                                uint32_t blobId) {
  if (firstBlock == 0) return true;
  // A first block past the file's end would append a block instead of reading one.
  if (firstBlock > GetBlockCount()) Fail(VDB_MEMOCORRUPT);
  TBlock* first = nullptr;
  if (!GetBlock(cursor, firstBlock, false, 1, first)) return false;
  THeldBlock held(*this, first);
  if (first->BlobId() != blobId) {
    if (!repair) Fail(VDB_MEMOCORRUPT);
    first->SetBlobId(blobId);
  }
  const auto blocks = static_cast<uint32_t>(BlocksForBytes(first->TotalSize(), GetBlockDataSize()));
  if (!FreeBlockChain(cursor, first, repair, blobId, blocks)) return false;
  held.Forget();  // FreeBlockChain released it
  firstBlock = 0;
  return true;
}

bool TBlobFile::FreeBlockChain(TTableFileCursor* cursor, TBlock* start, bool repair,
                               uint32_t blobId, uint32_t blockCount) {
  // Nothing is freed until the whole chain proved sound, so a broken chain leaves the free chain
  // as it was.
  if (!CollectChain(cursor, start, repair, blobId, blockCount)) return false;
  for (std::size_t i = 0; i < chain_.size(); ++i) {
    TBlock* block = start;
    // The blocks were just read; no change check may interrupt the freeing half-way.
    if (i > 0) GetBlock(nullptr, chain_[i], false, 1, block);
    FreeBlock(block);
    ReleaseBlock(block);
  }
  return true;
}

bool TBlobFile::CollectChain(TTableFileCursor* cursor, TBlock* start, bool repair, uint32_t blobId,
                             uint32_t blockCount) {
  chain_.clear();
  chain_.push_back(start->BlockNumber());
  uint32_t readAhead = std::max<uint32_t>(1, blockCount > 0 ? blockCount - 1 : 0);
  uint32_t next = start->NextBlock();
  while (next != 0) {
    // A chain that goes on past as many blocks as the file has runs in a circle: a chain that
    // meets one of its blocks again never ends. No set of the blocks seen is kept on this path,
    // which every change of a record with BLOBs takes.
    if (next > GetBlockCount() || chain_.size() >= GetBlockCount()) Fail(VDB_MEMOCORRUPT);
    TBlock* block = nullptr;
    if (!GetBlock(cursor, next, true, readAhead, block)) return false;
    THeldBlock held(*this, block);
    if (block->BlobId() != blobId) {
      if (!repair) Fail(VDB_MEMOCORRUPT);
      block->SetBlobId(blobId);
    }
    chain_.push_back(next);
    next = block->NextBlock();
    readAhead = std::max<uint32_t>(1, readAhead - 1);
  }
  return true;
}

bool TBlobFile::VerifyHeader(const TVerifyLog& log, bool verifyOnly) {
  const int64_t size = GetSize();
  const int64_t blockBytes = size > kHeaderSize ? size - kHeaderSize : 0;
  const int64_t remainder = blockBytes % blockSize_;
  const auto physicalNext = static_cast<uint32_t>(blockBytes / blockSize_ + 1);
  const bool countWrong = NextBlockNumber() != physicalNext;
  // The block size comes from the data header, and nothing here can tell whether it is right. A
  // torn block after the counted ones may be cut, and the count of an aligned file may follow
  // it (new blocks then go after the last one in the file); but a file that is neither aligned
  // nor as long as its count says may be measured with a wrong size, and cutting or recounting
  // it would destroy blocks. Such a repair reports, changes nothing and raises 8961.
  const bool mendable = remainder == 0 || !countWrong;
  const bool mend = !verifyOnly && mendable;
  bool clean = true;
  // A refused repair names what it cannot mend; the rest it reports as a verification does.
  const auto report = [&](std::string finding, bool cannotBeFixed) {
    clean = false;
    if (mend) {
      finding += ", error fixed";
    } else if (!verifyOnly && cannotBeFixed) {
      finding += ", error cannot be fixed";
    }
    if (log) log(finding);
  };
  if (remainder != 0) {
    report("BLOB blocks not aligned on even block size boundaries", !mendable);
    if (mend) {
      WriteAt(size - remainder, nullptr, 0);
      FlushIfForced();
    }
  }
  if (countWrong) {
    report("Physical BLOB block count not correct", !mendable);
    if (mend) SetNextBlockNumber(physicalNext);
  }
  if (!IsValidBlockPointer(GetFirstFreeBlock())) {
    report("Invalid free BLOB block pointer in header", false);
    if (mend) StoreUInt32(&header_[kFirstFreeBlock], 0);
  }
  if (!verifyOnly && !mendable) Fail(VDB_HEADERCORRUPT);
  if (mend) {
    header_[kVersion] = kCurrentVersion;
    MarkHeaderChanged();
  }
  return clean;
}

bool TBlobFile::VerifyRecordBlob(const TVerifyLog& log, bool verifyOnly, uint32_t& firstBlock,
                                 uint32_t blobId, uint32_t recordNumber, bool adopt,
                                 TRecordsBitmap& claimed) {
  if (firstBlock == 0) return true;
  bool clean = true;
  const auto report = [&](std::string_view finding) {
    clean = false;
    std::string line(finding);
    line += std::to_string(recordNumber);
    if (!verifyOnly) line += ", error fixed";
    if (log) log(line);
  };
  const uint32_t blockCount = GetBlockCount();
  if (static_cast<uint32_t>(claimed.Size()) < blockCount) {
    claimed.SetSize(static_cast<int32_t>(blockCount));
  }
  // A block of this record, or taken over from nobody: never one another record already owns.
  const auto owned = [&](TBlock* block) {
    if (claimed.GetBit(static_cast<int32_t>(block->BlockNumber()))) return false;
    if (block->BlobId() == blobId) return true;
    if (!adopt) return false;
    block->SetBlobId(blobId);
    return true;
  };
  // A first block outside the file would append a block or read past the end.
  TBlock* firstRaw = nullptr;
  if (firstBlock > blockCount || !GetBlock(nullptr, firstBlock, false, 1, firstRaw) ||
      !owned(firstRaw)) {
    ReleaseBlock(firstRaw);
    report("Invalid BLOB offset in BLOB file for physical record # ");
    if (!verifyOnly) firstBlock = 0;
    return false;
  }
  THeldBlock first(*this, firstRaw);
  const uint32_t total = first->TotalSize();
  if (!verifyOnly) first->SetPreviousBlock(0);
  if (total < 1) {
    report("BLOB size mismatch in BLOB file for physical record # ");
    if (!verifyOnly) firstBlock = 0;
    return false;
  }
  const uint32_t dataSize = GetBlockDataSize();
  chainSet_.clear();
  chainSet_.insert(first->BlockNumber());
  THeldBlock current(*this, nullptr);
  TBlock* block = first.Get();
  uint32_t counted = 0;
  const auto cutChain = [&](std::string_view finding) {
    report(finding);
    if (!verifyOnly) block->SetNextBlock(0);
  };
  while (block->NextBlock() != 0) {
    const uint32_t expected = total > counted ? std::min(dataSize, total - counted) : 0;
    if (block->UsedBytes() != expected) {
      cutChain("Invalid block size in BLOB file for physical record # ");
      break;
    }
    const uint32_t next = block->NextBlock();
    if (next > blockCount) {
      cutChain("Invalid intra-block pointer in BLOB file for physical record # ");
      break;
    }
    if (chainSet_.contains(next)) {
      cutChain("Recursive intra-block pointer in BLOB file for physical record # ");
      break;
    }
    const uint32_t remaining = total - counted - block->UsedBytes();
    TBlock* nextBlock = nullptr;
    GetBlock(nullptr, next, true, (remaining + dataSize - 1) / dataSize, nextBlock);
    THeldBlock heldNext(*this, nextBlock);
    if (!owned(nextBlock)) {
      cutChain("Invalid intra-block pointer in BLOB file for physical record # ");
      break;
    }
    counted += block->UsedBytes();
    if (!verifyOnly) nextBlock->SetPreviousBlock(block->BlockNumber());
    chainSet_.insert(next);
    heldNext.Forget();
    current.Reset(nextBlock);
    block = nextBlock;
  }
  if (total != counted + block->UsedBytes()) {
    report("BLOB size mismatch in BLOB file for physical record # ");
    if (!verifyOnly) first->SetTotalSize(counted + block->UsedBytes());
  }
  for (const uint32_t number : chainSet_) claimed.SetBit(static_cast<int32_t>(number));
  return clean;
}

bool TBlobFile::WriteDirtyBlocks() { return WriteDirtySlots(); }

void TBlobFile::ClearBlockCache() { cache_.Clear(); }

void TBlobFile::TrimBlockCache() {
  cache_.Trim(CacheLimit(), [this] {
    if (!table_.KeepsChangesInCache()) WriteDirtyBlocks();
  });
}

bool TBlobFile::LockWrite() { return LockWriteRange(*this); }
bool TBlobFile::UnlockWrite() { return UnlockWriteRange(*this); }
bool TBlobFile::LockRead(uint16_t& slot) { return LockReadSlot(*this, slot); }
bool TBlobFile::UnlockRead(uint16_t slot) { return UnlockReadSlot(*this, slot); }

uint32_t TBlobFile::CacheLimit() const {
  const TTableFileSettings& session = table_.Session();
  return std::min<uint32_t>(session.BlobBufferSize() / blockSize_, session.BlobBufferCount());
}

TBlock* TBlobFile::AppendBlock(uint32_t n) {
  const uint64_t end = kHeaderSize + static_cast<uint64_t>(n) * blockSize_;
  if (n > kMaxBlockCount || end > kMaxFileSize) Fail(VDB_TABLEFULL);
  TBlock* block = BorrowNewSlot(n);
  SetNextBlockNumber(n + 1);
  MarkHeaderChanged();
  return block;
}

void TBlobFile::InitCachedEntry(TBlock& block, uint32_t number) {
  block.SetOwner(this);
  block.ResetUseCount();
  block.SetBlockNumber(number);
  block.Clear();
}

}  // namespace tuvaro::engine
