#include "engine/storage/blob_file.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "engine/base/little_endian.h"
#include "engine/engine_fixture.h"
#include "engine/tables/data_session.h"
#include "test_table_owner.h"

namespace tuvaro::engine::blob_file_test {
namespace {

using namespace blob_file_format;
using testing::EngineErrorOf;
using Bytes = std::vector<uint8_t>;

constexpr uint32_t kOwnerId = 77;

Bytes Pattern(std::size_t size, uint8_t seed) {
  Bytes bytes(size);
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>(seed + i * 7);
  return bytes;
}

// A BLOB file image written byte by byte from the format's tables.
struct TGoldenImage {
  explicit TGoldenImage(uint16_t blockSize) : blockSize(blockSize), bytes(kHeaderSize, 0) {
    bytes[kVersion] = kCurrentVersion;
    StoreUInt32(&bytes[kNextBlockNumber], 1);
  }
  void AddBlock(uint32_t previous, uint32_t next, const Bytes& data, uint32_t id, uint32_t total) {
    const std::size_t at = bytes.size();
    bytes.resize(at + blockSize, 0);
    StoreUInt32(&bytes[at + kPreviousBlock], previous);
    StoreUInt32(&bytes[at + kNextBlock], next);
    StoreUInt16(&bytes[at + kUsedBytes], static_cast<uint16_t>(data.size()));
    StoreUInt32(&bytes[at + blob_file_format::kBlobId], id);
    StoreUInt32(&bytes[at + kTotalSize], total);
    std::copy(data.begin(), data.end(), bytes.begin() + static_cast<std::ptrdiff_t>(at) + 18);
    StoreUInt32(&bytes[kNextBlockNumber], LoadUInt32(&bytes[kNextBlockNumber]) + 1);
  }
  uint16_t blockSize;
  Bytes bytes;
};

class BlobFileTest : public testing::EngineFixture {
 protected:
  void SetUp() override {
    testing::EngineFixture::SetUp();
    table_ = std::make_unique<testing::TTestTableOwner>(GetEngine());
    file_ = NewFile();
    file_->CreateFile();
    file_->WriteHeader(false);
  }
  void TearDown() override {
    file_.reset();
    table_.reset();
    testing::EngineFixture::TearDown();
  }

  std::unique_ptr<TBlobFile> NewFile(uint16_t blockSize = 512, bool exclusive = true) {
    auto file = std::make_unique<TBlobFile>(*table_);
    file->SetFileName(folder_.File("T.BLB"));
    file->SetExclusive(exclusive);
    file->SetBlockSize(blockSize);
    return file;
  }
  void Reopen(const Bytes& image, uint16_t blockSize = 512, bool exclusive = true) {
    file_.reset();
    WriteStored(image);
    file_ = NewFile(blockSize, exclusive);
    file_->Open();
  }
  Bytes Stored() {
    std::ifstream in(folder_.File("T.BLB"), std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
  }
  void WriteStored(const Bytes& bytes) {
    std::ofstream out(folder_.File("T.BLB"), std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
  }
  void Flush() {
    file_->WriteDirtyBlocks();
    file_->WriteHeader(false);
  }

  // Stores `data` as a chain the way the cursor's BLOB writes do; returns its first block.
  uint32_t StoreBlob(const Bytes& data, uint32_t id = kOwnerId) {
    const uint16_t dataSize = file_->GetBlockDataSize();
    uint32_t first = 0;
    TBlock* previous = nullptr;
    for (std::size_t at = 0; at < data.size(); at += dataSize) {
      TBlock* block = nullptr;
      EXPECT_TRUE(file_->AllocBlock(nullptr, block));
      const auto count = static_cast<uint16_t>(std::min<std::size_t>(dataSize, data.size() - at));
      block->WriteData(0, count, data.data() + at);
      block->SetBlobId(id);
      if (previous == nullptr) {
        first = block->BlockNumber();
        block->SetTotalSize(static_cast<uint32_t>(data.size()));
      } else {
        previous->SetNextBlock(block->BlockNumber());
        block->SetPreviousBlock(previous->BlockNumber());
        file_->ReleaseBlock(previous);
      }
      previous = block;
    }
    file_->ReleaseBlock(previous);
    return first;
  }
  // The BLOB's bytes, read along its chain.
  Bytes LoadBlob(uint32_t first) {
    Bytes data;
    for (uint32_t n = first; n != 0;) {
      TBlock* block = nullptr;
      EXPECT_TRUE(file_->GetBlock(nullptr, n, true, 8, block));
      const std::size_t at = data.size();
      data.resize(at + block->UsedBytes());
      block->ReadData(0, block->UsedBytes(), data.data() + at);
      n = block->NextBlock();
      file_->ReleaseBlock(block);
    }
    return data;
  }

 public:
  // Block `n`, borrowed for `use`.
  template <class Use>
  auto WithBlock(uint32_t n, Use&& use) {
    TBlock* block = nullptr;
    EXPECT_TRUE(file_->GetBlock(nullptr, n, false, 1, block));
    struct TRelease {
      TBlobFile& file;
      TBlock* block;
      ~TRelease() { file.ReleaseBlock(block); }
    } release{*file_, block};
    return use(*block);
  }
  void SetNext(uint32_t n, uint32_t next) {
    WithBlock(n, [&](TBlock& b) { b.SetNextBlock(next); });
  }
  void SetId(uint32_t n, uint32_t id) {
    WithBlock(n, [&](TBlock& b) { b.SetBlobId(id); });
  }
  void SetTotal(uint32_t n, uint32_t size) {
    WithBlock(n, [&](TBlock& b) { b.SetTotalSize(size); });
  }
  void SetUsed(uint32_t n, uint16_t used) {
    const Bytes data = Pattern(used, 0);
    WithBlock(n, [&](TBlock& b) { b.WriteData(0, used, data.data()); });
  }
  uint32_t NextOf(uint32_t n) {
    return WithBlock(n, [](TBlock& b) { return b.NextBlock(); });
  }
  uint32_t IdOf(uint32_t n) {
    return WithBlock(n, [](TBlock& b) { return b.BlobId(); });
  }

 protected:
  std::unique_ptr<testing::TTestTableOwner> table_;
  std::unique_ptr<TBlobFile> file_;
};

TEST_F(BlobFileTest, NewFileIsTheGoldenHeader) {
  TGoldenImage golden(512);
  StoreUInt32(&golden.bytes[kChangeCount], 2);  // marked changed, then written
  golden.bytes[kHeaderChanged] = 1;
  EXPECT_EQ(Stored(), golden.bytes);
  EXPECT_EQ(file_->GetBlockCount(), 0u);
  EXPECT_EQ(file_->GetBlockDataSize(), 494);
}

TEST_F(BlobFileTest, ThousandBytesTakeThreeBlocksAsTheFormatLaysThemOut) {
  const Bytes data = Pattern(1000, 3);
  EXPECT_EQ(StoreBlob(data), 1u);
  Flush();

  TGoldenImage golden(512);
  golden.AddBlock(0, 2, Bytes(data.begin(), data.begin() + 494), kOwnerId, 1000);
  golden.AddBlock(1, 3, Bytes(data.begin() + 494, data.begin() + 988), kOwnerId, 0);
  golden.AddBlock(2, 0, Bytes(data.begin() + 988, data.end()), kOwnerId, 0);
  golden.bytes[kHeaderChanged] = 1;  // the flag as it stood when the header was written
  const Bytes stored = Stored();
  ASSERT_EQ(stored.size(), golden.bytes.size());
  // The change counter depends on the write history; everything else must match.
  EXPECT_TRUE(std::equal(stored.begin() + kVersion, stored.end(), golden.bytes.begin() + kVersion));

  Reopen(stored);
  file_->ValidateHeader();
  EXPECT_EQ(file_->GetBlockCount(), 3u);
  EXPECT_EQ(LoadBlob(1), data);
}

TEST_F(BlobFileTest, BlockCountFollowsTheDataSize) {
  struct TCase {
    std::size_t size;
    uint32_t blocks;
  };
  for (const TCase& c : {TCase{1, 1}, TCase{494, 1}, TCase{495, 2}, TCase{988, 2}, TCase{989, 3}}) {
    const uint32_t before = file_->GetBlockCount();
    const uint32_t first = StoreBlob(Pattern(c.size, 1));
    EXPECT_EQ(file_->GetBlockCount() - before, c.blocks) << c.size;
    EXPECT_EQ(LoadBlob(first), Pattern(c.size, 1)) << c.size;
  }
}

TEST_F(BlobFileTest, EncryptedBlocksAreStoredScrambledAndReadBack) {
  table_->IsEncrypted = true;
  file_ = NewFile();
  file_->CreateFile();
  const Bytes data = Pattern(600, 9);
  StoreBlob(data);
  Flush();
  const Bytes stored = Stored();
  EXPECT_NE(stored[kVersion], kCurrentVersion);  // the header too is scrambled
  EXPECT_EQ(std::search(stored.begin(), stored.end(), data.begin(), data.begin() + 32),
            stored.end());
  Reopen(stored);
  file_->ValidateHeader();
  EXPECT_EQ(LoadBlob(1), data);
}

// A walk along a chain caches nothing: a file held alone is read where it lies, through a
// mapping, with no physical read at all; a shared one is read once, ahead along the chain. What
// the walk sees stands for the file only as long as the cache would: a block changed in the cache
// wins, and a write of blocks or a dropped cache (another session's change) sends the next walk
// back to the file.
TEST_F(BlobFileTest, ChainWalksReadAheadWithoutCachingAndSeeEveryChange) {
  const struct {
    bool exclusive;
    uint32_t firstReads;
    uint32_t readsAfterAChange;  // the change's own read of block 3 included
    uint32_t readsAfterAWrite;
  } cases[] = {{true, 0, 1, 1}, {false, 1, 1, 2}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.exclusive ? "held alone" : "shared");
    file_.reset();
    file_ = NewFile(512, c.exclusive);
    file_->CreateFile();
    file_->WriteHeader(false);
    Bytes data = Pattern(494 * 4, 3);
    StoreBlob(data);  // blocks 1 to 4
    Flush();
    Reopen(Stored(), 512, c.exclusive);
    const auto walk = [&] {
      Bytes bytes;
      TBlockView view;
      for (uint32_t n = 1; n != 0; n = view.Header.NextBlock) {
        EXPECT_TRUE(file_->ReadBlockView(nullptr, n, 4, view));
        const std::size_t at = bytes.size();
        bytes.resize(at + view.Header.UsedBytes);
        view.CopyData(0, view.Header.UsedBytes, bytes.data() + at);
      }
      file_->CheckMappedReads();
      return bytes;
    };
    EXPECT_EQ(walk(), data);
    EXPECT_EQ(file_->Counters().PhysicalReads, c.firstReads);
    EXPECT_EQ(file_->CachedBlockCount(), 0u);

    data[494 * 2] ^= 0xFF;
    WithBlock(3, [&](TBlock& b) { b.WriteData(0, 494, data.data() + 494 * 2); });
    EXPECT_EQ(walk(), data);
    EXPECT_EQ(file_->Counters().PhysicalReads, c.readsAfterAChange);
    Flush();
    EXPECT_EQ(walk(), data);
    EXPECT_EQ(file_->Counters().PhysicalReads, c.readsAfterAWrite);

    Bytes stored = Stored();
    stored[kHeaderSize + 512 * 3 + kBlockHeaderSize] ^=
        0xFF;  // block 4, as another process writes it
    WriteStored(stored);
    data[494 * 3] ^= 0xFF;
    file_->ClearBlockCache();
    EXPECT_EQ(walk(), data);
  }
}

// A file cut short under the mapping of a file held alone (say, by another program that ignored
// the lock) is reported, never a crash.
TEST_F(BlobFileTest, AChainWalkOverAFileCutUnderItsMappingRaisesAReadError) {
  const Bytes data = Pattern(494 * 40, 9);
  StoreBlob(data);
  Flush();
  Reopen(Stored());
  TBlockView view;
  ASSERT_TRUE(file_->ReadBlockView(nullptr, 1, 1, view));
  file_->CheckMappedReads();
  // Whole pages go: the bytes past the end in the file's last page read as zeros.
  std::filesystem::resize_file(folder_.File("T.BLB"), 8192);
  const auto walkToTheEnd = [&] {
    for (uint32_t n = 1; n != 0; n = view.Header.NextBlock) {
      if (!file_->ReadBlockView(nullptr, n, 40, view)) break;
    }
    file_->CheckMappedReads();
  };
  EXPECT_EQ(EngineErrorOf(walkToTheEnd), VDB_READERR);
}

TEST_F(BlobFileTest, FreedBlocksAreReusedLastFreedFirst) {
  StoreBlob(Pattern(494 * 10, 0));
  for (const uint32_t n : {7u, 4u}) {
    TBlock* block = nullptr;
    ASSERT_TRUE(file_->GetBlock(nullptr, n, false, 1, block));
    file_->FreeBlock(block);
    file_->ReleaseBlock(block);
  }
  EXPECT_EQ(file_->GetFirstFreeBlock(), 4u);
  std::vector<uint32_t> taken;
  for (int i = 0; i < 3; ++i) {
    TBlock* block = nullptr;
    ASSERT_TRUE(file_->AllocBlock(nullptr, block));
    EXPECT_EQ(block->UsedBytes(), 0);  // cleared
    EXPECT_EQ(block->NextBlock(), 0u);
    taken.push_back(block->BlockNumber());
    file_->ReleaseBlock(block);
  }
  EXPECT_EQ(taken, (std::vector<uint32_t>{4, 7, 11}));
  EXPECT_EQ(file_->GetFirstFreeBlock(), 0u);
}

// A freed chain keeps its links: it joins the free chain in its own order, so that only its last
// block is written, and its blocks are taken again in that order.
TEST_F(BlobFileTest, DeletingABlobFreesItsWholeChainRewritingOnlyItsLastBlock) {
  uint32_t freedFirst = StoreBlob(Pattern(100, 1), 5);
  uint32_t first = StoreBlob(Pattern(1200, 2), kOwnerId);  // blocks 2, 3, 4
  const uint32_t kept = StoreBlob(Pattern(100, 3), 6);
  ASSERT_TRUE(file_->DeleteBlobChain(nullptr, freedFirst, false, 5));
  Flush();
  ASSERT_TRUE(file_->DeleteBlobChain(nullptr, first, false, kOwnerId));
  EXPECT_EQ(first, 0u);
  EXPECT_EQ(file_->GetFirstFreeBlock(), 2u);
  const auto modified = [&](uint32_t n) {
    return WithBlock(n, [](TBlock& b) { return b.Modified(); });
  };
  EXPECT_EQ(std::vector<bool>({modified(2), modified(3), modified(4)}),
            std::vector<bool>({false, false, true}));
  EXPECT_EQ(NextOf(4), 1u);
  EXPECT_EQ(LoadBlob(kept), Pattern(100, 3));
  std::vector<uint32_t> taken;
  for (int i = 0; i < 5; ++i) {
    TBlock* block = nullptr;
    ASSERT_TRUE(file_->AllocBlock(nullptr, block));
    taken.push_back(block->BlockNumber());
    file_->ReleaseBlock(block);
  }
  EXPECT_EQ(taken, (std::vector<uint32_t>{2, 3, 4, 1, 6}));
  uint32_t none = 0;
  EXPECT_TRUE(file_->DeleteBlobChain(nullptr, none, false, kOwnerId));
}

// A chain that loops back, however long the loop, is refused before anything is freed.
TEST_F(BlobFileTest, LoopedChainsGive8963AndLeaveTheFreeChainIntact) {
  struct TCase {
    const char* name;
    uint32_t from;
    uint32_t to;
  };
  for (const TCase& c : {TCase{"second to first", 2, 1}, TCase{"last to first", 4, 1},
                         TCase{"last to second", 4, 2}, TCase{"onto itself", 3, 3}}) {
    SCOPED_TRACE(c.name);
    file_ = NewFile();
    file_->CreateFile();
    uint32_t freed = StoreBlob(Pattern(10, 0), 1);  // block 1, then freed: the free chain
    ASSERT_TRUE(file_->DeleteBlobChain(nullptr, freed, false, 1));
    uint32_t first = StoreBlob(Pattern(494 * 4, 1));  // blocks 1 (reused), 2, 3, 4
    ASSERT_EQ(first, 1u);
    TBlock* spare = nullptr;
    ASSERT_TRUE(file_->AllocBlock(nullptr, spare));  // block 5, freed again below
    file_->FreeBlock(spare);
    file_->ReleaseBlock(spare);
    SetNext(c.from, c.to);

    EXPECT_EQ(EngineErrorOf([&] { file_->DeleteBlobChain(nullptr, first, false, kOwnerId); }),
              VDB_MEMOCORRUPT);
    EXPECT_EQ(first, 1u);
    EXPECT_EQ(file_->GetFirstFreeBlock(), 5u);
    EXPECT_EQ(NextOf(5), 0u);
    for (uint32_t n = 1; n <= 4; ++n) {
      EXPECT_EQ(NextOf(n), n == c.from ? c.to : n + 1 - (n == 4 ? 5 : 0)) << n;
    }
    EXPECT_EQ(file_->CachedBlockCount(), 5u);
  }
}

TEST_F(BlobFileTest, ForeignOrBrokenLinksGive8963UnlessRepairing) {
  uint32_t first = StoreBlob(Pattern(494 * 3, 1));
  const uint32_t other = StoreBlob(Pattern(10, 2), 99);  // block 4
  SetNext(2, other);
  EXPECT_EQ(EngineErrorOf([&] { file_->DeleteBlobChain(nullptr, first, false, kOwnerId); }),
            VDB_MEMOCORRUPT);
  EXPECT_EQ(EngineErrorOf([&] { file_->DeleteBlobChain(nullptr, first, false, 12345); }),
            VDB_MEMOCORRUPT);
  SetNext(2, 9);  // past the last block
  EXPECT_EQ(EngineErrorOf([&] { file_->DeleteBlobChain(nullptr, first, false, kOwnerId); }),
            VDB_MEMOCORRUPT);
  EXPECT_EQ(file_->GetFirstFreeBlock(), 0u);

  SetNext(2, other);
  const uint32_t repaired = first;
  ASSERT_TRUE(file_->DeleteBlobChain(nullptr, first, true, kOwnerId));
  EXPECT_EQ(IdOf(other), kOwnerId);
  EXPECT_EQ(file_->GetFirstFreeBlock(), repaired);
  EXPECT_EQ(EngineErrorOf([&] {
              TBlock* block = nullptr;
              file_->GetBlock(nullptr, 0, false, 1, block);
            }),
            VDB_MEMOCORRUPT);
}

TEST_F(BlobFileTest, BlockPointersAreValidWithinTheFile) {
  EXPECT_TRUE(file_->IsValidBlockPointer(0));
  EXPECT_FALSE(file_->IsValidBlockPointer(1));
  StoreBlob(Pattern(494 * 10, 0));
  EXPECT_TRUE(file_->IsValidBlockPointer(10));
  EXPECT_FALSE(file_->IsValidBlockPointer(11));
}

TEST_F(BlobFileTest, OpenChecksVersionAndFreePointer) {
  TGoldenImage golden(512);
  golden.AddBlock(0, 0, Pattern(5, 0), 1, 5);
  Bytes image = golden.bytes;
  StoreUInt32(&image[kFirstFreeBlock], 2);
  Reopen(image);
  EXPECT_EQ(EngineErrorOf([&] { file_->ValidateHeader(); }), VDB_HEADERCORRUPT);
  image[kVersion] = 4;
  Reopen(image);
  EXPECT_EQ(EngineErrorOf([&] { file_->ValidateHeader(); }), VDB_OLDVERSION);
}

// A block written ahead of the header (its process died before the header counted it) leaves the
// file longer than counted: it opens. A file shorter than counted has lost blocks: it does not.
TEST_F(BlobFileTest, OpenAcceptsBlocksBeyondTheCountButNotACountBeyondTheFile) {
  TGoldenImage golden(512);
  golden.AddBlock(0, 0, Pattern(5, 0), 1, 5);
  golden.AddBlock(0, 0, Pattern(5, 1), 2, 5);
  Bytes image = golden.bytes;
  StoreUInt32(&image[kNextBlockNumber], 2);
  Reopen(image);
  EXPECT_EQ(EngineErrorOf([&] { file_->ValidateHeader(); }), 0);
  StoreUInt32(&image[kNextBlockNumber], 4);
  Reopen(image);
  EXPECT_EQ(EngineErrorOf([&] { file_->ValidateHeader(); }), VDB_HEADERCORRUPT);
}

TEST_F(BlobFileTest, BlocksPastFourBillionBytesGive9479) {
  TGoldenImage golden(512);
  Bytes image = golden.bytes;
  StoreUInt32(&image[kNextBlockNumber], 7812499);  // its end: 512 + 7812499 x 512 <= 4e9
  Reopen(image);
  TBlock* block = nullptr;
  ASSERT_TRUE(file_->GetBlock(nullptr, 7812499, false, 1, block));
  file_->ReleaseBlock(block);
  EXPECT_EQ(EngineErrorOf([&] { file_->GetBlock(nullptr, 7812500, false, 1, block); }),
            VDB_TABLEFULL);
}

TEST_F(BlobFileTest, BlockDataLengthsAreChecked) {
  TBlock* block = nullptr;
  ASSERT_TRUE(file_->AllocBlock(nullptr, block));
  const Bytes data = Pattern(495, 0);
  EXPECT_EQ(EngineErrorOf([&] { block->WriteData(0, 495, data.data()); }), VDB_INVALIDBLOBLEN);
  EXPECT_EQ(EngineErrorOf([&] { block->WriteData(10, 490, data.data()); }), VDB_INVALIDBLOBLEN);
  block->WriteData(0, 20, data.data());
  Bytes out(495);
  EXPECT_EQ(block->ReadData(0, 494, out.data()), 20);
  EXPECT_EQ(EngineErrorOf([&] { block->ReadData(0, 495, out.data()); }), VDB_INVALIDBLOBLEN);
  file_->ReleaseBlock(block);
}

TEST_F(BlobFileTest, EmptyFileCutsEveryBlockAndKeepsTheCounter) {
  StoreBlob(Pattern(2000, 0));
  Flush();
  const uint32_t counter = file_->GetChangeCount();
  file_->EmptyFile();
  EXPECT_EQ(file_->GetChangeCount(), counter);
  EXPECT_EQ(file_->GetBlockCount(), 0u);
  EXPECT_EQ(file_->CachedBlockCount(), 0u);
  Flush();
  EXPECT_EQ(Stored().size(), static_cast<std::size_t>(kHeaderSize));
}

TEST_F(BlobFileTest, AnotherSessionsHeaderWriteIsNoticed) {
  auto other = NewFile();
  other->SetExclusive(false);
  file_.reset();
  file_ = NewFile();
  file_->SetExclusive(false);
  file_->Open();
  other->Open();
  EXPECT_FALSE(file_->CheckHeaderChanged());
  other->MarkHeaderChanged();
  other->WriteHeader(false);
  EXPECT_TRUE(file_->CheckHeaderChanged());
  EXPECT_EQ(file_->GetChangeCount(), other->GetChangeCount());
}

TEST_F(BlobFileTest, AWriterExcludesReaders) {
  file_.reset();
  file_ = NewFile();
  file_->SetExclusive(false);
  file_->Open();
  uint16_t slot = 0;
  ASSERT_TRUE(file_->LockRead(slot));
  EXPECT_GE(slot, 1);
  EXPECT_TRUE(file_->UnlockRead(slot));
  ASSERT_TRUE(file_->LockWrite());
  EXPECT_TRUE(file_->UnlockWrite());
}

class BlobVerifyTest : public BlobFileTest {
 public:
  // Stores a used-bytes count the block refuses to take, as damage leaves one.
  void PatchUsed(uint32_t n, uint16_t used) {
    Flush();
    Bytes image = Stored();
    StoreUInt16(&image[kHeaderSize + (n - 1) * 512 + kUsedBytes], used);
    Reopen(image);
  }

 protected:
  std::vector<std::string> lines_;
  TVerifyLog log_ = [this](std::string_view line) { lines_.emplace_back(line); };
  TRecordsBitmap claimed_;
};

TEST_F(BlobVerifyTest, HeaderFindingsAreLoggedAndMended) {
  StoreBlob(Pattern(494 * 3, 0));
  Flush();
  Bytes image = Stored();
  image.resize(image.size() + 100);  // a torn block after the counted ones
  StoreUInt32(&image[kFirstFreeBlock], 12);
  Reopen(image);
  EXPECT_FALSE(file_->VerifyHeader(log_, true));
  EXPECT_EQ(lines_,
            (std::vector<std::string>{"BLOB blocks not aligned on even block size boundaries",
                                      "Invalid free BLOB block pointer in header"}));
  lines_.clear();
  EXPECT_FALSE(file_->VerifyHeader(log_, false));
  EXPECT_EQ(lines_.back(), "Invalid free BLOB block pointer in header, error fixed");
  EXPECT_EQ(file_->GetBlockCount(), 3u);
  EXPECT_EQ(file_->GetFirstFreeBlock(), 0u);
  file_->WriteHeader(false);
  EXPECT_EQ(Stored().size(), static_cast<std::size_t>(kHeaderSize + 3 * 512));
  lines_.clear();
  EXPECT_TRUE(file_->VerifyHeader(log_, true));
  EXPECT_TRUE(lines_.empty());

  // A count other than the blocks of an aligned file follows the file.
  image = Stored();
  StoreUInt32(&image[kNextBlockNumber], 1);
  Reopen(image);
  lines_.clear();
  EXPECT_FALSE(file_->VerifyHeader(log_, false));
  EXPECT_EQ(lines_, std::vector<std::string>{"Physical BLOB block count not correct, error fixed"});
  EXPECT_EQ(file_->GetBlockCount(), 3u);
}

// A crash cut the file inside a block its count already held: the partial block goes, the count
// follows the file, and the whole blocks before it stay.
TEST_F(BlobVerifyTest, RepairCutsThePartialBlockOfATornTail) {
  StoreBlob(Pattern(494 * 3, 0));
  Flush();
  Bytes image = Stored();
  image.resize(image.size() + 100);
  StoreUInt32(&image[kNextBlockNumber], 9);
  Reopen(image);
  EXPECT_FALSE(file_->VerifyHeader(log_, false));
  EXPECT_EQ(lines_, (std::vector<std::string>{
                        "BLOB blocks not aligned on even block size boundaries, error fixed",
                        "Physical BLOB block count not correct, error fixed"}));
  EXPECT_EQ(file_->GetBlockCount(), 3u);
  EXPECT_EQ(Stored().size(), static_cast<std::size_t>(kHeaderSize + 3 * 512));
}

// A file neither aligned nor as long as its count says, whose last whole block does not read as
// a block, may be measured with a block size the data header got wrong: cutting or recounting it
// would destroy blocks.
TEST_F(BlobVerifyTest, RepairRefusesAFileItMayBeMeasuringWrongly) {
  StoreBlob(Pattern(494 * 3, 0));
  Flush();
  Bytes image = Stored();
  image.resize(image.size() + 100);
  StoreUInt32(&image[kNextBlockNumber], 9);
  StoreUInt16(&image[kHeaderSize + 2 * 512 + kUsedBytes], 600);
  Reopen(image);
  EXPECT_FALSE(file_->VerifyHeader(log_, true));
  lines_.clear();
  EXPECT_EQ(EngineErrorOf([&] { file_->VerifyHeader(log_, false); }), VDB_HEADERCORRUPT);
  EXPECT_EQ(lines_, (std::vector<std::string>{
                        "BLOB blocks not aligned on even block size boundaries, error cannot be "
                        "fixed",
                        "Physical BLOB block count not correct, error cannot be fixed"}));
  EXPECT_FALSE(file_->WriteHeader(false));
  EXPECT_EQ(Stored(), image);
}

// A cursor without a log callback still gets its findings counted and mended.
TEST_F(BlobVerifyTest, FindingsWithoutALogAreStillMended) {
  const uint32_t stored = StoreBlob(Pattern(1200, 0));
  SetTotal(stored, 1400);
  Flush();
  Bytes image = Stored();
  StoreUInt32(&image[kFirstFreeBlock], 12);
  Reopen(image);
  const TVerifyLog none;
  EXPECT_FALSE(file_->VerifyHeader(none, false));
  EXPECT_EQ(file_->GetFirstFreeBlock(), 0u);
  uint32_t first = stored;
  EXPECT_FALSE(file_->VerifyRecordBlob(none, false, first, kOwnerId, 1, false, claimed_));
  EXPECT_EQ(WithBlock(first, [](TBlock& b) { return b.TotalSize(); }), 1200u);
}

TEST_F(BlobVerifyTest, RecordChainsAreCheckedLinkByLink) {
  struct TCase {
    const char* name;
    std::function<void(BlobVerifyTest&)> damage;
    std::vector<std::string> lines;
    uint32_t firstAfterRepair;
    uint32_t totalAfterRepair = 1200;
  };
  const std::vector<TCase> cases = {
      {"sound", [](BlobVerifyTest&) {}, {}, 1},
      {"foreign first block",
       [](BlobVerifyTest& t) { t.SetId(1, 5); },
       {"Invalid BLOB offset in BLOB file for physical record # 12"},
       0},
      // A total the reader refuses is taken from the chain, which keeps its bytes.
      {"empty total",
       [](BlobVerifyTest& t) { t.SetTotal(1, 0); },
       {"BLOB size mismatch in BLOB file for physical record # 12"},
       1},
      {"loop",
       [](BlobVerifyTest& t) { t.SetNext(3, 1); },
       {"Recursive intra-block pointer in BLOB file for physical record # 12"},
       1},
      {"link past the end",
       [](BlobVerifyTest& t) { t.SetNext(2, 40); },
       {"Invalid intra-block pointer in BLOB file for physical record # 12",
        "BLOB size mismatch in BLOB file for physical record # 12"},
       1,
       988},
      // A block the chain goes on from holds a full block's bytes, whatever its count said.
      {"short middle block",
       [](BlobVerifyTest& t) { t.SetUsed(2, 100); },
       {"Invalid block size in BLOB file for physical record # 12"},
       1},
      // The reader takes the last block's share of the total and stops: a count past it, even
      // past the block, is mended to it and the BLOB reads as before.
      {"last block counting past the block",
       [](BlobVerifyTest& t) { t.PatchUsed(3, 0xFF00 | 212); },
       {"Invalid block size in BLOB file for physical record # 12"},
       1},
      // A count below the bytes written in the block: the total is right.
      {"last block counting too few",
       [](BlobVerifyTest& t) { t.SetUsed(3, 100); },
       {"Invalid block size in BLOB file for physical record # 12"},
       1},
      // A total past the bytes written in the last block: the block's count is right.
      {"wrong total",
       [](BlobVerifyTest& t) { t.SetTotal(1, 1400); },
       {"BLOB size mismatch in BLOB file for physical record # 12"},
       1},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    for (const bool verifyOnly : {true, false}) {
      file_ = NewFile();
      file_->CreateFile();
      StoreBlob(Pattern(1200, 0));
      c.damage(*this);
      lines_.clear();
      claimed_.SetSize(0);
      uint32_t first = 1;
      EXPECT_EQ(file_->VerifyRecordBlob(log_, verifyOnly, first, kOwnerId, 12, false, claimed_),
                c.lines.empty());
      std::vector<std::string> expected = c.lines;
      for (std::string& line : expected) {
        if (!verifyOnly) line += ", error fixed";
      }
      EXPECT_EQ(lines_, expected);
      EXPECT_EQ(first, verifyOnly ? 1u : c.firstAfterRepair);
    }
    // After the repair the chain verifies clean.
    if (c.firstAfterRepair != 0) {
      uint32_t first = 1;
      claimed_.SetSize(0);
      EXPECT_TRUE(file_->VerifyRecordBlob(log_, true, first, kOwnerId, 12, false, claimed_));
      EXPECT_EQ(WithBlock(first, [](TBlock& b) { return b.TotalSize(); }), c.totalAfterRepair);
    }
  }
}

TEST_F(BlobVerifyTest, AdoptingTakesOverStrayBlocksButNotAnotherRecordsChain) {
  const uint32_t a = StoreBlob(Pattern(1200, 0), 1);  // blocks 1..3
  const uint32_t b = StoreBlob(Pattern(1200, 1), 2);  // blocks 4..6
  SetId(2, 50);                                       // a stray identifier in record A's chain
  uint32_t first = a;
  EXPECT_TRUE(file_->VerifyRecordBlob(log_, false, first, 1, 1, true, claimed_));
  EXPECT_EQ(IdOf(2), 1u);
  // Record B's chain has been cross-linked into A's second block.
  SetNext(4, 2);
  first = b;
  EXPECT_FALSE(file_->VerifyRecordBlob(log_, false, first, 2, 2, true, claimed_));
  EXPECT_EQ(lines_,
            (std::vector<std::string>{
                "Invalid intra-block pointer in BLOB file for physical record # 2, error fixed",
                "BLOB size mismatch in BLOB file for physical record # 2, error fixed"}));
  EXPECT_EQ(IdOf(2), 1u);
  EXPECT_EQ(NextOf(4), 0u);
  lines_.clear();
  first = a;
  TRecordsBitmap fresh;
  EXPECT_TRUE(file_->VerifyRecordBlob(log_, true, first, 1, 1, false, fresh));
}

}  // namespace
}  // namespace tuvaro::engine::blob_file_test
