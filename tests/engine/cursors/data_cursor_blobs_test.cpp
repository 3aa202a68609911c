/*
 * Drives a table cursor's BLOB calls against real files and checks both what the caller gets back
 * and which blocks of the BLOB file end up in use. A typical test builds a record image, writes a
 * BLOB through it, posts the record and fetches it again to compare. While a BLOB is open, its
 * field in the image holds a negated handle in place of the first block number, so block numbers
 * are taken from images whose BLOBs are closed. Later tests damage chains on purpose or replay a
 * post step by step to pin down the error codes and the order of writes.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "cursor_test_table.h"
#include "engine/base/field_types.h"
#include "engine/base/little_endian.h"
#include "engine/cursors/data_cursor.h"
#include "engine/engine_fixture.h"
#include "engine/storage/blob_file.h"
#include "engine/tables/data_directory.h"
#include "engine/tables/engine_library.h"

namespace tuvaro::engine {
namespace {

using testing::EngineErrorOf;
using testing::Field;
using testing::LaidOutDefinition;
using testing::PostWithBlobs;
using testing::ReadBlob;
using testing::StoredRecord;
using testing::WriteBlob;

// Field positions of the test table.
constexpr uint16_t kName = 2;
constexpr uint16_t kNotes = 3;  // a memo of the full-text index
constexpr uint16_t kData = 4;   // a binary BLOB

// Offsets in the record image (ID is the record ID, Name takes 32 bytes).
constexpr uint16_t kNotesOffset = 41;
// Notes follows the 9 bytes before Name and the 32 of Name, so it starts at 41. A BLOB field takes
// 9 bytes: a flag that is 1 when the field has a value, the first block number or handle at +1,
// and the BLOB ID at +5. That puts Data at 41 + 9 = 50. A change to the fields in Definition()
// must be carried over to these offsets by hand.
constexpr uint16_t kDataOffset = 50;

// The same size and seed give the same bytes on every platform, because the output of std::mt19937
// is fixed by the standard. Tests can therefore rebuild the expected content later instead of
// keeping it. The bytes may include zeros, so compare whole strings and not C strings.
std::string Bytes(std::size_t size, uint32_t seed) {
  std::mt19937 random(seed);
  std::string bytes(size, '\0');
  for (char& c : bytes) c = static_cast<char>(random());
  return bytes;
}

// The pointer is valid only while the string lives. A call such as PutBlob(..., Data("abc"), ...)
// works because the temporary string lasts until the end of the full expression.
const uint8_t* Data(const std::string& bytes) {
  return reinterpret_cast<const uint8_t*>(bytes.data());
}

// Skips the flag byte, so 1 is added to the field's offset. The value is a block number for a
// closed BLOB, 0 for a field without a chain, and a negated handle for an open one: handle 5 would
// read as 0xFFFFFFFB.
uint32_t FirstBlockOf(const std::vector<uint8_t>& image, uint16_t offset) {
  return LoadUInt32(&image[offset + 1u]);
}

// Holds one directory and one cursor for a test. The helpers work on cursor_, so Open() must run
// before any of them except Definition().
class CursorBlobsTest : public testing::EngineFixture {
 protected:
  void SetUp() override {
    EngineFixture::SetUp();
    directory_ = GetEngine().OpenDirectory("Blobs", folder_.Path(), false);
  }

  // The cursor refers to the directory, so it has to go before the base class takes the engine
  // down.
  void TearDown() override {
    cursor_.reset();
    EngineFixture::TearDown();
  }

  // Four fields with two BLOBs, so that one record can hold two chains. Only Notes is in the
  // full-text index, which lets tests compare how an indexed and an unindexed BLOB are treated.
  // The block size is a parameter because it decides how many blocks a given content needs.
  static TTableDefinition Definition(uint16_t blockSize) {
    TTableDefinition definition = LaidOutDefinition(
        {Field("ID", kTypeInteger, 0, kSubTypeAutoInc), Field("Name", kTypeString, 30),
         Field("Notes", kTypeBlob, 0, kSubTypeMemo), Field("Data", kTypeBlob, 0, kSubTypeBinary)});
    definition.BlobBlockSize = blockSize;
    TIndexDescriptor text;
    text.SetName(kSysTextName);
    text.SetKeySize(kSysTextKeySize);
    text.SetCompression(kSysTextCompression);
    text.SetFieldCount(1);
    text.SetFieldNumber(0, kNotes);
    definition.TextIndex = text;
    return definition;
  }

  // Creates table `name` and opens cursor_ on it.
  void Open(uint16_t blockSize = 512, const std::string& name = "Blobs") {
    // CreateTable hands out a table that has to be released again before the cursor opens its own.
    // The method returns void because the ASSERT macros need that; its result is left in cursor_,
    // where a second call replaces the cursor of the first.
    TDataTable* table = nullptr;
    ASSERT_EQ(directory_->CreateTable(name, false, false, Definition(blockSize), table), 0);
    ASSERT_EQ(directory_->ReleaseTable(table), 0);
    cursor_ = std::make_unique<TDataCursor>(*directory_);
    cursor_->SetTableName(name);
    cursor_->Open();
  }

  // Closing first makes the following checks read what reached the files rather than what the open
  // table still held in memory.
  void Reopen() {
    cursor_->Close(false);
    cursor_->Open();
  }

  // All zeros means null fields without chains, which is also how a closed, empty BLOB looks.
  // Tests compare against a new image to prove that a refused call changed nothing.
  std::vector<uint8_t> NewImage() const {
    return std::vector<uint8_t>(cursor_->GetRecordSize(), 0);
  }

  // Stores a new record whose Notes hold `notes`; returns its number.
  uint32_t StoreNotes(const std::string& notes) {
    // WriteBlob leaves the changed content in the cursor's BLOB buffer and a handle in the image.
    // The chain is made when PostWithBlobs stores the record; without a record number as third
    // argument it adds a new one.
    std::vector<uint8_t> image = NewImage();
    WriteBlob(*cursor_, image.data(), kNotes, notes);
    return PostWithBlobs(*cursor_, image.data());
  }

  // Fetches a fresh image by record number, so the content comes through the stored chain and not
  // through a buffer the test still has open.
  std::string StoredNotes(uint32_t n) {
    std::vector<uint8_t> image = StoredRecord(*cursor_, n);
    return ReadBlob(*cursor_, image.data(), kNotes);
  }

  // The same for the binary BLOB, whose bytes make no words.
  uint32_t StoreData(const std::string& bytes) {
    std::vector<uint8_t> image = NewImage();
    WriteBlob(*cursor_, image.data(), kData, bytes);
    return PostWithBlobs(*cursor_, image.data());
  }

  std::string StoredData(uint32_t n) {
    std::vector<uint8_t> image = StoredRecord(*cursor_, n);
    return ReadBlob(*cursor_, image.data(), kData);
  }

  TBlobFile& Blobs() const { return cursor_->Table().BlobFile(); }

  // The blocks of the chain that starts at `first`, in chain order.
  std::vector<uint32_t> Chain(uint32_t first) {
    std::vector<uint32_t> chain;
    // The bound ends the walk on a chain that loops: in a file of 3 blocks it stops after 4
    // entries, one more than a sound chain could have. Callers that check the length will notice
    // the surplus.
    for (uint32_t n = first; n != 0 && chain.size() <= Blobs().GetBlockCount();) {
      chain.push_back(n);
      TBlock* block = nullptr;
      // EXPECT is used because ASSERT cannot return from a function with a result. Each block
      // obtained must be released, and the link is read before that, while the block is still
      // held.
      EXPECT_TRUE(Blobs().GetBlock(nullptr, n, false, 1, block));
      n = block->NextBlock();
      Blobs().ReleaseBlock(block);
    }
    return chain;
  }

  // Obtained from the engine and not deleted here.
  TDataDirectory* directory_ = nullptr;
  std::unique_ptr<TDataCursor> cursor_;
};

TEST_F(CursorBlobsTest, AReadPastTheEndDeliversTheBytesUpToIt) {
  Open();
  const std::string content = Bytes(50, 1);
  std::vector<uint8_t> image = NewImage();
  WriteBlob(*cursor_, image.data(), kNotes, content);
  // The BLOB has 50 bytes, so offset 10 leaves 40: asking for 40 succeeds, while asking for 100
  // delivers 40 with VDB_ENDOFBLOB. A request for nothing exactly at the end is no error, but one
  // for a single byte beyond it is.
  struct Case {
    uint32_t offset;
    uint32_t count;
    uint32_t read;
    uint16_t code;
  };
  const Case cases[] = {
      {0, 50, 50, 0},
      {10, 40, 40, 0},
      {10, 100, 40, VDB_ENDOFBLOB},
      {49, 100, 1, VDB_ENDOFBLOB},
      {50, 100, 0, VDB_ENDOFBLOB},
      {60, 1, 0, VDB_ENDOFBLOB},
      {50, 0, 0, 0},
      // An end beyond 32 bits must not wrap around into the BLOB.
      {0xFFFFFFFF, 0xFFFFFFFF, 0, VDB_ENDOFBLOB},
      {10, 0xFFFFFFFF, 40, VDB_ENDOFBLOB},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.offset) + "+" + std::to_string(c.count));
    // The buffer is filled with a marker, so the byte just after the delivered ones shows whether
    // the read wrote too far. The huge counts are larger than this buffer; the read must clip them
    // to the BLOB before it copies. Starting `read` at 99 shows that the call sets it even when it
    // delivers nothing.
    std::vector<uint8_t> out(64, 0xEE);
    uint32_t read = 99;
    EXPECT_EQ(cursor_->GetBlob(kNotes, image.data(), c.offset, out.data(), c.count, read, false),
              c.code);
    ASSERT_EQ(read, c.read);
    const std::string expected = read > 0 ? content.substr(c.offset, read) : std::string();
    EXPECT_EQ(std::string(out.begin(), out.begin() + read), expected);
    EXPECT_EQ(out[read], 0xEE);
  }
}

TEST_F(CursorBlobsTest, OpeningAFieldTwiceSharesOneBufferUntilTheLastFree) {
  Open();
  const uint32_t n = StoreNotes("stored notes");
  std::vector<uint8_t> image = StoredRecord(*cursor_, n);
  const std::vector<uint8_t> stored = image;
  uint32_t size = 0;
  ASSERT_EQ(cursor_->OpenBlob(kNotes, image.data(), kBlobOpenRead, false, false, size), 0);
  // The first open swapped the block number in the image for the negated handle. Negating it once
  // more gives the number that IsOpenBlob expects.
  const auto handle = -static_cast<int32_t>(FirstBlockOf(image, kNotesOffset));
  EXPECT_TRUE(cursor_->IsOpenBlob(handle));
  EXPECT_EQ(image[kNotesOffset], 1);
  // The image now carries the handle, so this open finds the existing buffer by it and counts one
  // more user instead of loading the chain again. The size reported is that of "stored notes", 12
  // bytes.
  ASSERT_EQ(cursor_->OpenBlob(kNotes, image.data(), kBlobOpenRead, false, false, size), 0);
  EXPECT_EQ(size, 12u);
  EXPECT_EQ(FirstBlockOf(image, kNotesOffset), static_cast<uint32_t>(-handle));

  ASSERT_EQ(cursor_->FreeBlob(kNotes, image.data(), false), 0);
  EXPECT_TRUE(cursor_->IsOpenBlob(handle));
  // The last free puts the original block number back, so the image equals the stored one byte for
  // byte. A further free then finds a block number where a handle should be and is refused.
  ASSERT_EQ(cursor_->FreeBlob(kNotes, image.data(), false), 0);
  EXPECT_FALSE(cursor_->IsOpenBlob(handle));
  EXPECT_EQ(image, stored);
  EXPECT_EQ(cursor_->FreeBlob(kNotes, image.data(), false), VDB_INVALIDBLOBHANDLE);
}

TEST_F(CursorBlobsTest, RefusalsAreReturnedAsCodes) {
  Open();
  std::vector<uint8_t> image = NewImage();
  std::vector<uint8_t> stranger = NewImage();
  // A negative value that looks like a handle but belongs to no open BLOB. Opening it gives
  // VDB_INVALIDBLOBOFFSET, while truncating it gives VDB_INVALIDBLOBHANDLE, so the two codes are
  // not interchangeable.
  StoreUInt32(&stranger[kNotesOffset + 1u], static_cast<uint32_t>(-12345));
  uint8_t byte = 0;
  uint32_t value = 0;
  // None of these calls raises an error; each returns its code. The lambdas share one image, so
  // the check after the loop also proves that no refusal left a handle or a flag behind.
  const struct {
    const char* name;
    std::function<uint16_t()> call;
    uint16_t code;
  } cases[] = {
      {"open a string field",
       [&] { return cursor_->OpenBlob(kName, image.data(), kBlobOpenRead, false, false, value); },
       VDB_NOTABLOB},
      {"open a field past the last",
       [&] { return cursor_->OpenBlob(9, image.data(), kBlobOpenRead, true, false, value); },
       VDB_NOTABLOB},
      {"open a handle of nobody",
       [&] {
         return cursor_->OpenBlob(kNotes, stranger.data(), kBlobOpenRead, false, false, value);
       },
       VDB_INVALIDBLOBOFFSET},
      {"read a closed BLOB",
       [&] { return cursor_->GetBlob(kNotes, image.data(), 0, &byte, 1, value, false); },
       VDB_INVALIDBLOBHANDLE},
      {"write a closed BLOB",
       [&] { return cursor_->PutBlob(kNotes, image.data(), 0, &byte, 1, false); },
       VDB_INVALIDBLOBHANDLE},
      {"truncate a handle of nobody",
       [&] { return cursor_->TruncateBlob(kNotes, stranger.data(), 0, false); },
       VDB_INVALIDBLOBHANDLE},
      {"size of a closed BLOB",
       [&] { return cursor_->GetBlobSize(kData, image.data(), value, false); },
       VDB_INVALIDBLOBHANDLE},
      {"size of a string field",
       [&] { return cursor_->GetBlobSize(kName, image.data(), value, true); }, VDB_NOTABLOB},
      {"free a closed BLOB", [&] { return cursor_->FreeBlob(kData, image.data(), false); },
       VDB_INVALIDBLOBHANDLE},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.call(), c.code);
  }
  EXPECT_EQ(image, NewImage());
}

TEST_F(CursorBlobsTest, A129thOpenBlobIsRefused) {
  Open();
  // Each open needs an image of its own: opening the same image again would share the buffer
  // already there and not count towards the limit of 128.
  std::vector<std::vector<uint8_t>> images(129, NewImage());
  uint32_t size = 0;
  for (std::size_t i = 0; i < 128; ++i) {
    ASSERT_EQ(cursor_->OpenBlob(kData, images[i].data(), kBlobOpenRead, false, true, size), 0);
  }
  EXPECT_EQ(cursor_->OpenBlob(kData, images[128].data(), kBlobOpenRead, false, true, size),
            VDB_OPENBLOBLIMIT);
  EXPECT_EQ(images[128], NewImage());
  cursor_->FreeAllBlobs(false);  // all of them engine-opened
  EXPECT_EQ(cursor_->OpenBlob(kData, images[128].data(), kBlobOpenRead, false, true, size), 0);
}

TEST_F(CursorBlobsTest, ChainsTakeWholeBlocksOfTheBlockSize) {
  Open(512);
  struct Case {
    std::size_t size;
    std::vector<uint16_t> usedBytes;
  };
  // A 512-byte block holds 494 data bytes. So 494 bytes fit one block, 495 need a second for a
  // single byte, and 1000 split into 494 + 494 + 12.
  const Case cases[] = {{1, {1}}, {494, {494}}, {495, {494, 1}}, {1000, {494, 494, 12}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.size);
    const uint32_t n = StoreNotes(Bytes(c.size, 7));
    const std::vector<uint8_t> image = StoredRecord(*cursor_, n);
    const uint32_t first = FirstBlockOf(image, kNotesOffset);
    const uint32_t blobId = LoadUInt32(&image[kNotesOffset + 5u]);
    EXPECT_EQ(image[kNotesOffset], 1);
    const std::vector<uint32_t> chain = Chain(first);
    ASSERT_EQ(chain.size(), c.usedBytes.size());
    EXPECT_EQ(cursor_->GetBlobBlocksNeeded(static_cast<uint32_t>(c.size)), chain.size());
    uint32_t previous = 0;
    for (std::size_t i = 0; i < chain.size(); ++i) {
      TBlock* block = nullptr;
      ASSERT_TRUE(Blobs().GetBlock(nullptr, chain[i], false, 1, block));
      EXPECT_EQ(block->UsedBytes(), c.usedBytes[i]);
      EXPECT_EQ(block->BlobId(), blobId);
      // The size of the whole BLOB stands in the first block only, the rest carry 0. Every block
      // repeats the BLOB ID of the record, and the back links start from 0.
      EXPECT_EQ(block->TotalSize(), i == 0 ? c.size : 0u);
      EXPECT_EQ(block->PreviousBlock(), previous);
      previous = chain[i];
      Blobs().ReleaseBlock(block);
    }
  }
}

TEST_F(CursorBlobsTest, BlobsUpTo200KBReadBackAfterAReopen) {
  for (const uint16_t blockSize : {64, 512, 4096}) {
    SCOPED_TRACE(blockSize);
    Open(blockSize, "Sizes" + std::to_string(blockSize));
    // Picked around the block borders: a 64-byte block holds 46 data bytes and a 4096-byte one
    // 4078, so the sizes just below, at and above them show a miscounted last block. The size also
    // serves as the seed, which lets the check below rebuild each content.
    const std::size_t sizes[] = {0, 1, 45, 46, 47, 4078, 4079, 65536, 200 * 1024};
    std::vector<uint32_t> records;
    uint64_t blocks = 0;
    for (const std::size_t size : sizes) {
      records.push_back(StoreData(Bytes(size, static_cast<uint32_t>(size))));
      blocks += cursor_->GetBlobBlocksNeeded(static_cast<uint32_t>(size));
    }
    Reopen();
    EXPECT_EQ(Blobs().GetBlockCount(), blocks);
    for (std::size_t i = 0; i < records.size(); ++i) {
      EXPECT_EQ(StoredData(records[i]), Bytes(sizes[i], static_cast<uint32_t>(sizes[i])))
          << sizes[i];
    }
    // A rewrite takes new blocks and frees the old ones, which the next BLOB takes again.
    std::vector<uint8_t> image = StoredRecord(*cursor_, records.back());
    WriteBlob(*cursor_, image.data(), kData, Bytes(100 * 1024, 3));
    PostWithBlobs(*cursor_, image.data(), records.back());
    // The old chain is still allocated while the new one is written, so the file grows by the new
    // blocks. With 64-byte blocks, 102400 bytes add 2227 blocks. The 200 KB stored next need 4453,
    // exactly what the freed chain offers, and the count stays put.
    const uint64_t grown = blocks + cursor_->GetBlobBlocksNeeded(100 * 1024);
    EXPECT_EQ(Blobs().GetBlockCount(), grown);
    StoreData(Bytes(200 * 1024, 4));
    EXPECT_EQ(Blobs().GetBlockCount(), grown);
    Reopen();
    EXPECT_EQ(StoredData(records.back()), Bytes(100 * 1024, 3));
    cursor_->Close(false);
  }
}

TEST_F(CursorBlobsTest, PartialWritesGrowthAndTruncation) {
  Open();
  const uint32_t n = StoreNotes("0123456789");
  std::vector<uint8_t> image = StoredRecord(*cursor_, n);
  uint32_t size = 0;
  ASSERT_EQ(cursor_->OpenBlob(kNotes, image.data(), kBlobOpenReadWrite, false, false, size), 0);
  // Writing inside the BLOB replaces bytes without cutting off the rest: 3 bytes at offset 0 leave
  // the size at 10.
  ASSERT_EQ(cursor_->PutBlob(kNotes, image.data(), 0, Data("abc"), 3, false), 0);
  ASSERT_EQ(cursor_->GetBlobSize(kNotes, image.data(), size, false), 0);
  EXPECT_EQ(size, 10u);
  PostWithBlobs(*cursor_, image.data(), n);
  EXPECT_EQ(StoredNotes(n), "abc3456789");

  // Growth reads as zeros, whether written past the end or truncated upwards.
  image = StoredRecord(*cursor_, n);
  ASSERT_EQ(cursor_->OpenBlob(kNotes, image.data(), kBlobOpenReadWrite, false, false, size), 0);
  // Cutting to 4 leaves "abc3". Growing to 8 adds four zeros and must not bring the old "4567"
  // back. The write at 12 fills 8 to 11 with zeros as well, so the result is 4 + 8 + 1 = 13 bytes.
  ASSERT_EQ(cursor_->TruncateBlob(kNotes, image.data(), 4, false), 0);
  ASSERT_EQ(cursor_->TruncateBlob(kNotes, image.data(), 8, false), 0);
  ASSERT_EQ(cursor_->PutBlob(kNotes, image.data(), 12, Data("!"), 1, false), 0);
  PostWithBlobs(*cursor_, image.data(), n);
  EXPECT_EQ(StoredNotes(n), std::string("abc3") + std::string(8, '\0') + "!");

  // Truncated to nothing: the post leaves no chain and a clear null flag, the blocks freed.
  image = StoredRecord(*cursor_, n);
  // Taken before the BLOB is emptied. The short memo at the end fits one freed block, so the file
  // must not grow past this count.
  const uint32_t blocks = Blobs().GetBlockCount();
  ASSERT_EQ(cursor_->OpenBlob(kNotes, image.data(), kBlobOpenReadWrite, false, false, size), 0);
  ASSERT_EQ(cursor_->TruncateBlob(kNotes, image.data(), 0, false), 0);
  EXPECT_EQ(image[kNotesOffset], 0);
  PostWithBlobs(*cursor_, image.data(), n);
  image = StoredRecord(*cursor_, n);
  EXPECT_EQ(FirstBlockOf(image, kNotesOffset), 0u);
  EXPECT_EQ(image[kNotesOffset], 0);
  EXPECT_NE(Blobs().GetFirstFreeBlock(), 0u);
  StoreNotes("reuses a freed block");
  EXPECT_EQ(Blobs().GetBlockCount(), blocks);
}

TEST_F(CursorBlobsTest, SizesPastTheLimitAreRefusedAndChangeNothing) {
  Open();
  std::vector<uint8_t> image = NewImage();
  WriteBlob(*cursor_, image.data(), kData, "kept");
  // The first write would end one byte past the limit. The second ends at 0x100000010, which in 32
  // bits is only 0x10 and would look harmless, so the end must be computed in more bits. It also
  // claims 0x20 bytes from a string of one, so the refusal has to come before the source is read.
  EXPECT_EQ(cursor_->PutBlob(kData, image.data(), kMaxBlobSize, Data("x"), 1, false),
            VDB_INVALIDBLOBLEN);
  EXPECT_EQ(cursor_->PutBlob(kData, image.data(), 0xFFFFFFF0, Data("x"), 0x20, false),
            VDB_INVALIDBLOBLEN);
  EXPECT_EQ(cursor_->TruncateBlob(kData, image.data(), kMaxBlobSize + 1u, false),
            VDB_INVALIDBLOBLEN);
  uint32_t size = 0;
  ASSERT_EQ(cursor_->GetBlobSize(kData, image.data(), size, false), 0);
  EXPECT_EQ(size, 4u);
}

// A change is cut short (the process killed) after each step of a post: the files as they are
// then must give the record with its old BLOB or its new one, never a broken one. The new blocks
// reach the files in one commit with the record that points at them.
TEST_F(CursorBlobsTest, AChangedBlobGoesToNewBlocksCommittedWithTheRecord) {
  // Small blocks make both chains long: 300 bytes take 7 blocks of 46 data bytes and 400 take 9,
  // so a chain that was partly overwritten would show.
  Open(64);
  const std::string before = Bytes(300, 1);
  const std::string after = Bytes(400, 2);
  const uint32_t n = StoreNotes(before);
  const uint32_t oldFirst = FirstBlockOf(StoredRecord(*cursor_, n), kNotesOffset);
  const std::vector<uint32_t> oldChain = Chain(oldFirst);

  int snapshots = 0;
  // Copies the three files as they are at that moment. Changes that the engine still holds in
  // memory are missing from the copy, just as they would be after a killed process.
  const auto snapshot = [&] {
    const std::string copy = folder_.File("kill" + std::to_string(++snapshots));
    std::filesystem::create_directory(copy);
    for (const char* file : {"Blobs.DAT", "Blobs.IDX", "Blobs.BLB"}) {
      std::filesystem::copy_file(folder_.File(file), copy + "/" + file);
    }
    return copy;
  };
  std::vector<uint8_t> image = StoredRecord(*cursor_, n);
  WriteBlob(*cursor_, image.data(), kNotes, after);
  // From here the test carries out a post by hand, and the order is the point. The image goes into
  // the record buffer, the changed BLOBs are stamped and saved to new blocks, the buffer gets its
  // block numbers back, and WriteBuffers commits. The replaced chain is freed after that, since
  // until then the record in the files still points to it.
  TDataFile& data = cursor_->Table().DataFile();
  TRecord* record = nullptr;
  ASSERT_TRUE(data.GetRecord(cursor_.get(), n, kNoReadAhead, record));
  record->SetFieldData(image.data());
  cursor_->StampModifiedBlobs(record->GetBuffer());
  TReplacedBlobChains replaced;
  ASSERT_TRUE(cursor_->SaveRecordBlobs(replaced));
  const std::string savedOnly = snapshot();
  cursor_->ReopenBlobs(record->GetBuffer());
  cursor_->FreeAllBlobs(false);
  // Read while the record is still held, because its buffer must not be used after ReleaseRecord.
  // With the BLOBs freed, the field holds the new block number instead of a handle.
  const uint32_t newFirst = FirstBlockOf(
      std::vector<uint8_t>(record->GetBuffer(), record->GetBuffer() + image.size()), kNotesOffset);
  data.ReleaseRecord(record);
  cursor_->Table().WriteBuffers();
  const std::string committed = snapshot();
  ASSERT_EQ(replaced.size(), 1u);
  EXPECT_EQ(replaced[0].FirstBlock, oldFirst);
  cursor_->FreeReplacedBlobs(replaced);
  const std::string oldFreed = snapshot();

  // No block of the new chain may come from the old one; overwriting an old block would break the
  // stored record if the process died before the commit.
  for (const uint32_t block : Chain(newFirst)) {
    EXPECT_EQ(std::find(oldChain.begin(), oldChain.end(), block), oldChain.end());
  }
  EXPECT_EQ(Blobs().GetFirstFreeBlock(), oldChain.front());
  cursor_->Close(false);

  // Before the commit the copy must give the old BLOB. After it the copy must give the new one,
  // whether or not the old chain had been freed yet.
  const struct {
    std::string folder;
    std::string notes;
  } cases[] = {{savedOnly, before}, {committed, after}, {oldFreed, after}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.folder);
    TDataDirectory* killed = GetEngine().OpenDirectory(c.folder, c.folder, false);
    TDataCursor reader(*killed);
    reader.SetTableName("Blobs");
    reader.Open();
    std::vector<uint8_t> stored = StoredRecord(reader, n);
    EXPECT_EQ(ReadBlob(reader, stored.data(), kNotes), c.notes);
  }
}

TEST_F(CursorBlobsTest, DamagedChainsRaiseEngineErrors) {
  // A 120-byte BLOB in blocks of 46 data bytes: a chain of 3 blocks.
  const auto block = [this](uint32_t n, const std::function<void(TBlock&)>& damage) {
    TBlock* held = nullptr;
    ASSERT_TRUE(Blobs().GetBlock(nullptr, n, false, 1, held));
    damage(*held);
    Blobs().ReleaseBlock(held);
  };
  // Each entry damages either the image or the chain. Bad links and impossible sizes give
  // VDB_MEMOCORRUPT, a foreign BLOB ID gives VDB_KEYORRECDELETED, and missing bytes give
  // VDB_ENDOFBLOB. The size 3 * 46 + 1 = 139 needs a fourth block, which a file of 3 cannot have;
  // both loops must be detected instead of followed forever.
  const struct {
    const char* name;
    std::function<void(std::vector<uint8_t>&, const std::vector<uint32_t>&)> damage;
    uint16_t code;
  } cases[] = {
      {"first block past the file",
       [](auto& image, auto&) { StoreUInt32(&image[kNotesOffset + 1u], 99); }, VDB_MEMOCORRUPT},
      {"first block of another BLOB",
       [](auto& image, auto&) { StoreUInt32(&image[kNotesOffset + 5u], 4242); },
       VDB_KEYORRECDELETED},
      {"second block of another BLOB",
       [&](auto&, auto& chain) { block(chain[1], [](TBlock& b) { b.SetBlobId(4242); }); },
       VDB_KEYORRECDELETED},
      {"link past the file",
       [&](auto&, auto& chain) { block(chain[0], [](TBlock& b) { b.SetNextBlock(99); }); },
       VDB_MEMOCORRUPT},
      {"link to itself",
       [&](auto&, auto& chain) { block(chain[1], [&](TBlock& b) { b.SetNextBlock(chain[1]); }); },
       VDB_MEMOCORRUPT},
      {"link back to the first block",
       [&](auto&, auto& chain) { block(chain[1], [&](TBlock& b) { b.SetNextBlock(chain[0]); }); },
       VDB_MEMOCORRUPT},
      {"size beyond what the file holds",
       [&](auto&, auto& chain) { block(chain[0], [](TBlock& b) { b.SetTotalSize(0xFFFFFFFF); }); },
       VDB_MEMOCORRUPT},
      {"size of one block more than the file has",
       [&](auto&, auto& chain) { block(chain[0], [](TBlock& b) { b.SetTotalSize(3 * 46 + 1); }); },
       VDB_MEMOCORRUPT},
      {"a block short of bytes",
       [&](auto&, auto& chain) {
         block(chain[1], [](TBlock& b) {
           // The bytes are copied out first, so that WriteData does not read from the block it is
           // writing to.
           const std::vector<uint8_t> part(b.Data(), b.Data() + 10);
           b.WriteData(0, 10, part.data());
         });
       },
       VDB_ENDOFBLOB},
      {"a chain that ends early",
       [&](auto&, auto& chain) { block(chain[1], [](TBlock& b) { b.SetNextBlock(0); }); },
       VDB_ENDOFBLOB},
  };
  int table = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A table per case, because the damage stays in the file and would spoil the next one.
    Open(64, "Damaged" + std::to_string(++table));
    const uint32_t n = StoreNotes(Bytes(120, 5));
    std::vector<uint8_t> image = StoredRecord(*cursor_, n);
    const std::vector<uint32_t> chain = Chain(FirstBlockOf(image, kNotesOffset));
    ASSERT_EQ(chain.size(), 3u);
    c.damage(image, chain);
    const std::vector<uint8_t> damaged = image;
    // Starts at a value other than 0 to show that a failed open resets the size. The image must
    // also stay as it was, without a handle.
    uint32_t size = 7;
    EXPECT_EQ(cursor_->OpenBlob(kNotes, image.data(), kBlobOpenRead, false, false, size), c.code);
    EXPECT_EQ(size, 0u);
    EXPECT_EQ(image, damaged);
    // Deleting the record opens its BLOBs the same way.
    EXPECT_EQ(EngineErrorOf([&] { cursor_->EmptyRecordBlobs(image.data()); }), c.code);
    cursor_->FreeAllBlobs(true);
    cursor_->Close(false);
  }
}

TEST_F(CursorBlobsTest, FreeingABrokenReplacedChainLeavesItAllocated) {
  Open(64);
  const uint32_t n = StoreNotes(Bytes(120, 5));
  std::vector<uint8_t> image = StoredRecord(*cursor_, n);
  const std::vector<uint32_t> chain = Chain(FirstBlockOf(image, kNotesOffset));
  WriteBlob(*cursor_, image.data(), kNotes, "new");
  TReplacedBlobChains replaced;
  ASSERT_TRUE(cursor_->SaveRecordBlobs(replaced));
  TBlock* second = nullptr;
  ASSERT_TRUE(Blobs().GetBlock(nullptr, chain[1], false, 1, second));
  // The second block now leads back to the first, so the replaced chain loops and cannot be freed
  // whole.
  second->SetNextBlock(chain[0]);
  Blobs().ReleaseBlock(second);
  // Read after the save, since writing "new" may itself take a block from the free chain. The free
  // that follows raises nothing, drops the chain from the list and leaves the free chain's head
  // alone.
  const uint32_t freeHead = Blobs().GetFirstFreeBlock();
  cursor_->FreeReplacedBlobs(replaced);
  EXPECT_TRUE(replaced.empty());
  EXPECT_EQ(Blobs().GetFirstFreeBlock(), freeHead);
}

TEST_F(CursorBlobsTest, ModifiedBlobsOfTwoRecordsAreNotSavedTogether) {
  Open();
  const uint32_t first = StoreNotes("first");
  const uint32_t second = StoreNotes("second");
  std::vector<uint8_t> one = StoredRecord(*cursor_, first);
  std::vector<uint8_t> two = StoredRecord(*cursor_, second);
  WriteBlob(*cursor_, one.data(), kNotes, "changed");
  // A different field than in the first record, so the refusal cannot come from one field being
  // changed twice. It has to come before a block is allocated or a chain is listed as replaced, as
  // the checks below show.
  WriteBlob(*cursor_, two.data(), kData, "changed");
  const uint32_t blocks = Blobs().GetBlockCount();
  TReplacedBlobChains replaced;
  EXPECT_EQ(EngineErrorOf([&] { cursor_->SaveRecordBlobs(replaced); }), VDB_MEMOCORRUPT);
  EXPECT_TRUE(replaced.empty());
  EXPECT_EQ(Blobs().GetBlockCount(), blocks);
}

TEST_F(CursorBlobsTest, AnotherRowsOpenBlobStaysOutOfThePostedRecord) {
  Open();
  const uint32_t first = StoreNotes("first");
  std::vector<uint8_t> row = StoredRecord(*cursor_, first);
  uint32_t size = 0;
  // This read-only buffer stays open across the post of another record. The post must not put the
  // chain of the first row into the second record's Notes, nor close the buffer.
  ASSERT_EQ(cursor_->OpenBlob(kNotes, row.data(), kBlobOpenRead, false, false, size), 0);
  std::vector<uint8_t> image = NewImage();
  WriteBlob(*cursor_, image.data(), kData, "second");
  const uint32_t second = PostWithBlobs(*cursor_, image.data());
  image = StoredRecord(*cursor_, second);
  EXPECT_EQ(FirstBlockOf(image, kNotesOffset), 0u);
  EXPECT_EQ(image[kNotesOffset], 0);
  EXPECT_EQ(ReadBlob(*cursor_, image.data(), kData), "second");
  EXPECT_EQ(cursor_->FreeBlob(kNotes, row.data(), false), 0);
  EXPECT_EQ(row, StoredRecord(*cursor_, first));
}

TEST_F(CursorBlobsTest, EmptyingARecordsBlobsReleasesEveryChain) {
  Open(64);
  // With 46 data bytes per block, 100 bytes take 3 blocks and 200 take 5, so both chains must turn
  // up on the free chain together.
  std::vector<uint8_t> image = NewImage();
  WriteBlob(*cursor_, image.data(), kNotes, Bytes(100, 1));
  WriteBlob(*cursor_, image.data(), kData, Bytes(200, 2));
  const uint32_t n = PostWithBlobs(*cursor_, image.data());
  cursor_->FreeRecordBlobs(image.data());  // the user's buffers of the row
  const uint32_t blocks = Blobs().GetBlockCount();

  image = StoredRecord(*cursor_, n);
  cursor_->EmptyRecordBlobs(image.data());
  PostWithBlobs(*cursor_, image.data(), n);
  image = StoredRecord(*cursor_, n);
  EXPECT_EQ(FirstBlockOf(image, kNotesOffset), 0u);
  EXPECT_EQ(FirstBlockOf(image, kDataOffset), 0u);
  // Every block is on the free chain again.
  uint32_t free = 0;
  // Free blocks are linked through NextBlock like those of a BLOB. The bound on `free` ends the
  // walk if that chain should loop, and the comparison afterwards then fails.
  for (uint32_t b = Blobs().GetFirstFreeBlock(); b != 0 && free <= blocks; ++free) {
    TBlock* block = nullptr;
    ASSERT_TRUE(Blobs().GetBlock(nullptr, b, false, 1, block));
    b = block->NextBlock();
    Blobs().ReleaseBlock(block);
  }
  EXPECT_EQ(free, blocks);
}

// Emptying for a delete reads only what the full-text index needs: a binary BLOB whose block
// lost bytes is still freed whole, while the indexed memo's damage is still reported.
TEST_F(CursorBlobsTest, EmptyingReadsOnlyTheBytesTheTextIndexNeeds) {
  const auto shortenSecondBlock = [this](uint32_t first) {
    TBlock* block = nullptr;
    ASSERT_TRUE(Blobs().GetBlock(nullptr, Chain(first)[1], false, 1, block));
    const std::vector<uint8_t> part(block->Data(), block->Data() + 10);
    block->WriteData(0, 10, part.data());
    Blobs().ReleaseBlock(block);
  };
  Open(64);
  uint32_t n = StoreData(Bytes(120, 3));
  const uint32_t blocks = Blobs().GetBlockCount();
  std::vector<uint8_t> image = StoredRecord(*cursor_, n);
  shortenSecondBlock(FirstBlockOf(image, kDataOffset));
  uint32_t size = 0;
  // Proves that the damage is real: a normal open fails on it, so the emptying that succeeds next
  // cannot have read the whole content.
  ASSERT_EQ(cursor_->OpenBlob(kData, image.data(), kBlobOpenRead, false, false, size),
            VDB_ENDOFBLOB);
  image = StoredRecord(*cursor_, n);
  cursor_->EmptyRecordBlobs(image.data());
  PostWithBlobs(*cursor_, image.data(), n);
  EXPECT_EQ(FirstBlockOf(StoredRecord(*cursor_, n), kDataOffset), 0u);
  EXPECT_EQ(Blobs().GetBlockCount(), blocks);
  // Chain() also follows the free chain. Its length equals the block count, so the shortened block
  // was released along with its neighbours.
  EXPECT_EQ(Chain(Blobs().GetFirstFreeBlock()).size(), blocks);

  n = StoreNotes(Bytes(120, 4));
  image = StoredRecord(*cursor_, n);
  shortenSecondBlock(FirstBlockOf(image, kNotesOffset));
  EXPECT_EQ(EngineErrorOf([&] { cursor_->EmptyRecordBlobs(image.data()); }), VDB_ENDOFBLOB);
  cursor_->FreeAllBlobs(true);
}

TEST_F(CursorBlobsTest, EngineOpenedBlobsAreFreedByThePostAndAllByClose) {
  Open();
  std::vector<uint8_t> user = NewImage();
  std::vector<uint8_t> engine = NewImage();
  uint32_t size = 0;
  ASSERT_EQ(cursor_->OpenBlob(kNotes, user.data(), kBlobOpenReadWrite, false, false, size), 0);
  ASSERT_EQ(cursor_->OpenBlob(kNotes, engine.data(), kBlobOpenReadWrite, false, true, size), 0);
  const auto handle = [](const std::vector<uint8_t>& image) {
    return -static_cast<int32_t>(FirstBlockOf(image, kNotesOffset));
  };
  // Opening again for writing takes over the engine-opened flag.
  ASSERT_EQ(cursor_->OpenBlob(kNotes, user.data(), kBlobOpenRead, false, true, size), 0);
  cursor_->FreeAllBlobs(false);
  EXPECT_TRUE(cursor_->IsOpenBlob(handle(user)));
  EXPECT_FALSE(cursor_->IsOpenBlob(handle(engine)));
  ASSERT_EQ(cursor_->OpenBlob(kNotes, user.data(), kBlobOpenReadWrite, false, true, size), 0);
  cursor_->FreeAllBlobs(false);
  EXPECT_FALSE(cursor_->IsOpenBlob(handle(user)));

  // Opened by the user and not freed, so only closing the cursor can release it.
  ASSERT_EQ(cursor_->OpenBlob(kData, user.data(), kBlobOpenRead, false, false, size), 0);
  const int32_t data = -static_cast<int32_t>(LoadUInt32(&user[kDataOffset + 1u]));
  EXPECT_TRUE(cursor_->IsOpenBlob(data));
  cursor_->Close(false);
  EXPECT_FALSE(cursor_->IsOpenBlob(data));
}

TEST_F(CursorBlobsTest, ChangesWriteThroughUnlessKeptInMemory) {
  Open();
  EXPECT_TRUE(cursor_->ChangesWriteThrough());
  // During a transaction, changes are held back until its end, so they do not write through. The
  // rollback comes before the close to leave no transaction behind for the steps that follow.
  directory_->StartTransaction();
  EXPECT_FALSE(cursor_->ChangesWriteThrough());
  directory_->Rollback();
  cursor_->Close(false);

  cursor_->SetExclusive(true);
  cursor_->Open();
  EXPECT_TRUE(cursor_->ChangesWriteThrough());
  cursor_->Close(false);

  TDataTable* table = nullptr;
  ASSERT_EQ(directory_->CreateTable("InMemory", true, false, Definition(512), table), 0);
  ASSERT_EQ(directory_->ReleaseTable(table), 0);
  TDataCursor memory(*directory_);
  memory.SetTableName("InMemory");
  memory.SetInMemory(true);
  memory.SetExclusive(true);
  memory.Open();
  EXPECT_FALSE(memory.ChangesWriteThrough());
}

}  // namespace
}  // namespace tuvaro::engine
