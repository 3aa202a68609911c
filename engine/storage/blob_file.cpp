#include "engine/storage/blob_file.h"

#include <algorithm>
#include <array>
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
    mapping_.Drop();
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
  mapping_.Drop();
  mappedFileEnd_ = 0;
  cache_.SetCapacity(CacheLimit());
  counters_ = {};
  ForgetReadAhead();
  blocksPerRead_ = std::max<uint32_t>(1, kReadAheadBytes / blockSize_);
}

void TBlobFile::ReadHeader() {
  ReadAt(0, header_.data(), kHeaderSize, false);
  if (Encrypted()) UnscrambleBuffer(header_.data(), kHeaderSize, PageScramblerSeeds());
  storedHeader_ = header_;
  header_[kHeaderChanged] = 0;
}

bool TBlobFile::WriteHeader(bool force) {
  if (!force && !HeaderChanged()) return false;
  StoreUInt32(&header_[kChangeCount], GetChangeCount() + 1);
  EnsureCapacity(writeBuffer_, kHeaderSize);
  std::memcpy(writeBuffer_.data(), header_.data(), kHeaderSize);
  storedHeader_ = header_;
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
  if (stored == storedHeader_) return false;
  header_ = stored;
  storedHeader_ = stored;
  return true;
}

uint32_t TBlobFile::GetChangeCount() const { return LoadUInt32(&header_[kChangeCount]); }
uint32_t TBlobFile::StoredChangeCount() const { return LoadUInt32(&storedHeader_[kChangeCount]); }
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

uint16_t TBlobFile::BlockSizeItsBlocksShow(uint16_t smallest) {
  const int64_t blockBytes = GetSize() - kHeaderSize;
  const uint32_t next = NextBlockNumber();
  if (blockBytes <= 0 || next <= 1) return 0;
  const bool setSizeFits = blockBytes % blockSize_ == 0 && blockBytes / blockSize_ >= next - 1;
  if (setSizeFits || blockBytes % (next - 1) != 0) return 0;
  const int64_t size = blockBytes / (next - 1);
  return size >= smallest && size <= UINT16_MAX ? static_cast<uint16_t>(size) : 0;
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
  const uint8_t* image = nullptr;
  if (!StoredImage(cursor, n, readAhead ? std::min(blocksPerRead_, count) : 1, image)) {
    return false;
  }
  PlaceSlotImage(n, image);
  block = BorrowCached(n);
  return true;
}

bool TBlobFile::ReadBlockView(TTableFileCursor* cursor, uint32_t n, uint32_t count,
                              TBlockView& view) {
  if (const TBlock* cached = cache_.FindByNumber(n)) {
    ++counters_.Requests;
    view = cached->View();
    return true;
  }
  if (Encrypted()) {
    // Stored images are scrambled; the cache unscrambles them as it takes them in.
    TBlock* block = nullptr;
    if (!GetBlock(cursor, n, true, count, block)) return false;
    view = block->View();
    ReleaseBlock(block);
    return true;
  }
  const uint8_t* image = MappedImage(n);
  if (image != nullptr && ChangedByOtherSession(cursor)) return false;
  if (image == nullptr && !StoredImage(cursor, n, count, image)) return false;
  ++counters_.Requests;
  view = {.Number = n,
          .Header = TBlockHeader::Unpack(image),
          .Data = image + kBlockHeaderSize,
          .DataSize = GetBlockDataSize()};
  return true;
}

void TBlobFile::CheckMappedReads() {
  if (!mapping_.Faulted()) return;
  mapping_.Drop();
  Fail(VDB_READERR);
}

bool TBlobFile::StoredBlocksShowTheFile() const {
  return Exclusive() && !InMemory() && !Encrypted() && !CapturingWrites();
}

const uint8_t* TBlobFile::MappedImage(uint32_t n) {
  if (!StoredBlocksShowTheFile() || n == 0 || n >= NextBlockNumber()) return nullptr;
  // Asking the file's size costs a system call; it is asked again only past the end known.
  const int64_t end = SlotOffset(n) + blockSize_;
  if (end > mappedFileEnd_) {
    mappedFileEnd_ = GetSize();
    if (end > mappedFileEnd_) return nullptr;
  }
  if (!mapping_.MapAtLeast(OsDescriptor(), end, mappedFileEnd_)) return nullptr;
  return mapping_.Start() + SlotOffset(n);
}

bool TBlobFile::StoredImage(TTableFileCursor* cursor, uint32_t n, uint32_t count,
                            const uint8_t*& image) {
  image = ReadAheadImage(n);
  if (image != nullptr) return true;
  if (ChangedByOtherSession(cursor)) return false;
  // Past the end there is nothing to read: the chain that led here is broken.
  if (n == 0 || n >= NextBlockNumber()) Fail(VDB_MEMOCORRUPT);
  image = ReadAhead(n, count);
  return true;
}

const uint8_t* TBlobFile::ReadAheadImage(uint32_t n) const {
  if (readAheadWrites_ != counters_.RunWrites || n < readAheadFirst_ ||
      n - readAheadFirst_ >= readAheadCount_ || n >= NextBlockNumber()) {
    return nullptr;
  }
  return readAhead_.data() + static_cast<std::size_t>(n - readAheadFirst_) * blockSize_;
}

uint32_t TBlobFile::LongestReadBlocks() const {
  return std::max<uint32_t>(1, kLongestReadBytes / blockSize_);
}

const uint8_t* TBlobFile::ReadAhead(uint32_t n, uint32_t count) {
  const uint32_t toRead =
      std::max<uint32_t>(1, std::min({count, LongestReadBlocks(), NextBlockNumber() - n}));
  const int64_t bytes = static_cast<int64_t>(toRead) * blockSize_;
  ForgetReadAhead();
  EnsureCapacity(readAhead_, static_cast<std::size_t>(bytes));
  ++counters_.Reads;
  const int64_t got = ReadAt(SlotOffset(n), readAhead_.data(), bytes, true);
  if (got < bytes && !ShortReadAllowed()) Fail(VDB_READERR);
  ++counters_.PhysicalReads;
  const auto whole = static_cast<uint32_t>(got / blockSize_);
  if (whole == 0) Fail(kBadSlotError);
  readAheadFirst_ = n;
  readAheadCount_ = whole;
  readAheadWrites_ = counters_.RunWrites;
  return readAhead_.data();
}

void TBlobFile::ReleaseBlock(TBlock* block) {
  if (block != nullptr) block->DecUseCount();
}

bool TBlobFile::AllocBlock(TTableFileCursor* cursor, TBlock*& block, uint32_t count) {
  const uint32_t head = GetFirstFreeBlock();
  if (!GetBlock(cursor, head == 0 ? NextBlockNumber() : head, count > 1, count, block)) {
    return false;
  }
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
  // A chain written in one piece lies in order: its first read takes the rest along.
  TBlock* first = nullptr;
  if (!GetBlock(cursor, firstBlock, true, blocksPerRead_, first)) return false;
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
  // Freed from its last block back to its first, each block of the chain already leads to the
  // one freed before it: only the last block and the header change, where freeing from the
  // first block rewrote every block. No change check may interrupt the freeing half-way.
  TBlock* last = start;
  if (chain_.size() > 1) GetBlock(nullptr, chain_.back(), false, 1, last);
  FreeBlock(last);
  SetFirstFreeBlock(chain_.front());
  if (last != start) ReleaseBlock(last);
  ReleaseBlock(start);
  return true;
}

bool TBlobFile::CollectChain(TTableFileCursor* cursor, TBlock* start, bool repair, uint32_t blobId,
                             uint32_t blockCount) {
  chain_.clear();
  chain_.push_back(start->BlockNumber());
  uint32_t readAhead = std::max<uint32_t>(1, blockCount > 0 ? blockCount - 1 : 0);
  uint32_t next = start->NextBlock();
  TBlockView block;
  while (next != 0) {
    // A chain that goes on past as many blocks as the file has runs in a circle: a chain that
    // meets one of its blocks again never ends. No set of the blocks seen is kept on this path,
    // which every change of a record with BLOBs takes.
    if (next > GetBlockCount() || chain_.size() >= GetBlockCount()) Fail(VDB_MEMOCORRUPT);
    if (!ReadBlockView(cursor, next, readAhead, block)) return false;
    if (block.Header.BlobId != blobId) {
      if (!repair) Fail(VDB_MEMOCORRUPT);
      TBlock* foreign = nullptr;
      GetBlock(nullptr, next, false, 1, foreign);
      THeldBlock held(*this, foreign);
      foreign->SetBlobId(blobId);
    }
    chain_.push_back(next);
    next = block.Header.NextBlock;
    readAhead = std::max<uint32_t>(1, readAhead - 1);
  }
  CheckMappedReads();
  return true;
}

bool TBlobFile::VerifyHeader(const TVerifyLog& log, bool verifyOnly) {
  const int64_t size = GetSize();
  const int64_t blockBytes = size > kHeaderSize ? size - kHeaderSize : 0;
  const int64_t remainder = blockBytes % blockSize_;
  const auto physicalNext = static_cast<uint32_t>(blockBytes / blockSize_ + 1);
  const bool countWrong = NextBlockNumber() != physicalNext;
  // The block size comes from the data header, and nothing here can tell for sure whether it is
  // right. A torn block after the counted ones may be cut, and the count of an aligned file may
  // follow it (new blocks then go after the last one in the file). A file that ends inside a
  // block its count holds was cut there by a crash, when its last whole block reads as a block
  // of that size. Anything else that is neither aligned nor as long as its count says may be
  // measured with a wrong size, and cutting or recounting it would destroy blocks: such a repair
  // reports, changes nothing and raises 8961.
  const bool cutInsideCountedBlock =
      remainder != 0 && physicalNext < NextBlockNumber() && LastWholeBlockFits(physicalNext - 1);
  const bool mendable = remainder == 0 || !countWrong || cutInsideCountedBlock;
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
      mappedFileEnd_ = 0;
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
  // The version the open refused; the mend below sets it.
  if (header_[kVersion] != kCurrentVersion) report("Invalid version in BLOB header", false);
  if (!verifyOnly && !mendable) Fail(VDB_HEADERCORRUPT);
  if (mend) {
    header_[kVersion] = kCurrentVersion;
    MarkHeaderChanged();
  }
  return clean;
}

bool TBlobFile::LastWholeBlockFits(uint32_t wholeBlocks) {
  if (wholeBlocks == 0) return true;
  std::array<uint8_t, kBlockHeaderSize> stored{};
  ReadAt(BlockOffset(wholeBlocks, blockSize_), stored.data(), kBlockHeaderSize, false);
  if (Encrypted()) UnscrambleBuffer(stored.data(), kBlockHeaderSize, PageScramblerSeeds());
  const TBlockHeader header = TBlockHeader::Unpack(stored.data());
  const uint32_t counted = GetBlockCount();
  return header.UsedBytes <= GetBlockDataSize() && header.NextBlock <= counted &&
         header.PreviousBlock <= counted;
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
  if (!verifyOnly) first->SetPreviousBlock(0);
  const uint32_t dataSize = GetBlockDataSize();
  // A total the reader refuses outright (none, or more than a BLOB may hold) tells nothing about
  // the chain: the chain's own bytes give it.
  const uint32_t stored = first->TotalSize();
  const bool totalKnown = stored >= 1 && stored <= kMaxBlobSize;
  const uint64_t total = totalKnown ? stored : UINT64_MAX;
  chainSet_.clear();
  chainSet_.insert(first->BlockNumber());
  THeldBlock current(*this, nullptr);
  TBlock* block = first.Get();
  uint64_t counted = 0;
  // The bytes the chain holds after its last block, as mended (or as a repair would mend them).
  uint16_t lastBytes = 0;
  const auto cutChain = [&](std::string_view finding) {
    report(finding);
    if (!verifyOnly) block->SetNextBlock(0);
  };
  const auto setUsedBytes = [&](uint16_t count) {
    report("Invalid block size in BLOB file for physical record # ");
    if (!verifyOnly) block->SetUsedBytes(count);
  };
  for (;;) {
    const uint64_t needed = total - counted;
    if (needed <= dataSize) {
      lastBytes = LastBlockBytes(*block, static_cast<uint16_t>(needed));
      if (block->UsedBytes() != lastBytes) setUsedBytes(lastBytes);
      const uint32_t next = block->NextBlock();
      if (next != 0) {
        cutChain(chainSet_.contains(next)
                     ? "Recursive intra-block pointer in BLOB file for physical record # "
                     : "Invalid intra-block pointer in BLOB file for physical record # ");
      }
      break;
    }
    if (block->NextBlock() == 0) {
      // The chain ends before its total: the total is what the chain holds, a block holding at
      // least one byte and at most its data size.
      lastBytes = std::clamp<uint16_t>(block->UsedBytes(), 1, static_cast<uint16_t>(dataSize));
      if (block->UsedBytes() != lastBytes) setUsedBytes(lastBytes);
      break;
    }
    // A block the chain goes on from is full, as the reader expects it.
    lastBytes = static_cast<uint16_t>(dataSize);
    if (block->UsedBytes() != dataSize) setUsedBytes(lastBytes);
    const uint32_t next = block->NextBlock();
    if (next > blockCount) {
      cutChain("Invalid intra-block pointer in BLOB file for physical record # ");
      break;
    }
    if (chainSet_.contains(next)) {
      cutChain("Recursive intra-block pointer in BLOB file for physical record # ");
      break;
    }
    const uint64_t remaining = needed - dataSize;
    TBlock* nextBlock = nullptr;
    GetBlock(
        nullptr, next, true,
        static_cast<uint32_t>(std::min<uint64_t>(BlocksForBytes(remaining, dataSize), blockCount)),
        nextBlock);
    THeldBlock heldNext(*this, nextBlock);
    if (!owned(nextBlock)) {
      cutChain("Invalid intra-block pointer in BLOB file for physical record # ");
      break;
    }
    // The reader takes a block that does not point back at the one before for a loop.
    if (nextBlock->PreviousBlock() != block->BlockNumber()) {
      report("Invalid intra-block pointer in BLOB file for physical record # ");
      if (!verifyOnly) nextBlock->SetPreviousBlock(block->BlockNumber());
    }
    counted += dataSize;
    chainSet_.insert(next);
    heldNext.Forget();
    current.Reset(nextBlock);
    block = nextBlock;
  }
  if (total != counted + lastBytes) {
    report("BLOB size mismatch in BLOB file for physical record # ");
    if (!verifyOnly) first->SetTotalSize(static_cast<uint32_t>(counted + lastBytes));
  }
  for (const uint32_t number : chainSet_) claimed.SetBit(static_cast<int32_t>(number));
  return clean;
}

// The bytes the last block of a BLOB holds when the total leaves `needed` for it. The reader takes
// min(needed, used bytes) and stops there: where the block counts more, the count follows the
// total, so that a BLOB that read before a repair reads the same after it. Where it counts fewer,
// the bytes after its count tell which of the two was damaged: a block is cleared when it is
// taken, so written bytes there are the BLOB's, and zeros say the total grew.
uint16_t TBlobFile::LastBlockBytes(const TBlock& block, uint16_t needed) {
  const uint16_t used = block.UsedBytes();
  if (used >= needed || used == 0) return needed;
  const uint8_t* data = block.Data();
  const bool written = std::any_of(data + used, data + needed, [](uint8_t b) { return b != 0; });
  return written ? needed : used;
}

bool TBlobFile::WriteDirtyBlocks() { return WriteDirtySlots(); }

void TBlobFile::ClearBlockCache() {
  cache_.Clear();
  ForgetReadAhead();
  mappedFileEnd_ = 0;
}

void TBlobFile::TrimBlockCache() {
  cache_.Trim(CacheLimit(), [this] {
    if (!table_.KeepsChangesInCache()) WriteDirtyBlocks();
  });
}

bool TBlobFile::LockWrite(bool wait) { return LockWriteRange(*this, wait); }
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

bool TStoredChainRead::Start(TTableFileCursor* cursor, uint32_t count) {
  const uint32_t blockCount = file_.GetBlockCount();
  // A first block past the file's end would append a block instead of reading one.
  if (firstBlock_ > blockCount) file_.Fail(VDB_MEMOCORRUPT);
  if (!file_.ReadBlockView(cursor, firstBlock_, count, block_)) return false;
  if (block_.Header.BlobId != blobId_) file_.Fail(VDB_KEYORRECDELETED);
  size_ = block_.Header.TotalSize;
  // The size comes from the file: one the file's blocks cannot hold must not size a buffer.
  if (size_ > kMaxBlobSize || BlocksForBytes(size_, file_.GetBlockDataSize()) > blockCount) {
    file_.Fail(VDB_MEMOCORRUPT);
  }
  return true;
}

void TStoredChainRead::CopyTo(uint8_t* destination) {
  const uint32_t blockCount = file_.GetBlockCount();
  const uint16_t dataSize = file_.GetBlockDataSize();
  uint32_t copied = 0;
  for (;;) {
    const auto wanted = static_cast<uint16_t>(std::min<uint32_t>(dataSize, size_ - copied));
    const uint16_t got = block_.CopyData(0, wanted, destination + copied);
    copied += got;
    const uint32_t next = block_.Header.NextBlock;
    if (got < wanted || copied == size_ || next == 0) break;
    // A link outside the file, or back to the block itself, is a broken chain.
    if (next > blockCount || next == block_.Number) file_.Fail(VDB_MEMOCORRUPT);
    const uint32_t previous = block_.Number;
    // The later blocks are read without a change check: a chain another session rewrote shows
    // in the identifiers.
    file_.ReadBlockView(nullptr, next,
                        static_cast<uint32_t>(BlocksForBytes(size_ - copied, dataSize)), block_);
    if (block_.Header.BlobId != blobId_) file_.Fail(VDB_KEYORRECDELETED);
    // Every block is reached from the one before it; a link back into the chain is a loop.
    if (block_.Header.PreviousBlock != previous) file_.Fail(VDB_MEMOCORRUPT);
  }
  file_.CheckMappedReads();
  if (copied != size_) file_.Fail(VDB_ENDOFBLOB);
}

}  // namespace tuvaro::engine
