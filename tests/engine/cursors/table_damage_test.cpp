// Damaged table files, as a disk fault, a killed process or a hand edit leaves them: each damage
// is found with its engine error, never a crash, and a repair keeps every sound record.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/base/little_endian.h"
#include "engine/cursors/data_cursor.h"
#include "engine/engine_fixture.h"
#include "engine/partners_fixture.h"
#include "engine/storage/blob_file.h"
#include "engine/storage/data_file.h"
#include "engine/storage/index_file.h"
#include "engine/tables/data_directory.h"
#include "engine/tables/data_table.h"

namespace tuvaro::engine {
namespace {

using testing::EngineErrorOf;
using testing::kPartnersByCount;
using testing::kPartnersByName;
using testing::kPartnersDataSize;
using testing::kPartnersDataStart;
using testing::kPartnersNotesOffset;
using testing::kPartnersRecords;
using testing::kPartnersRecordSize;
using Bytes = std::vector<uint8_t>;
using Lines = std::vector<std::string>;

constexpr const char* kData = "Partners.DAT";
constexpr const char* kIndex = "Partners.IDX";
constexpr const char* kBlobs = "Partners.BLB";

int64_t IndexDescriptorAt(uint8_t slot, uint32_t field) {
  return IndexDescriptorOffset(slot) + field;
}

class TableDamageTest : public testing::EngineFixture {
 protected:
  void SetUp() override {
    EngineFixture::SetUp();
    testing::CopyPartners(folder_.Path());
    directory_ = GetEngine().OpenDirectory("Damaged", folder_.Path(), false);
  }

  Bytes Read(const char* file) const {
    std::ifstream in(folder_.File(file), std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
  }
  void Write(const char* file, const Bytes& bytes) const {
    std::ofstream out(folder_.File(file), std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
  }
  void Patch(const char* file, int64_t offset, const Bytes& bytes) const {
    Bytes image = Read(file);
    std::copy(bytes.begin(), bytes.end(), image.begin() + offset);
    Write(file, image);
  }
  void PatchUInt32(const char* file, int64_t offset, uint32_t value) const {
    Bytes bytes(4);
    StoreUInt32(bytes.data(), value);
    Patch(file, offset, bytes);
  }
  void PatchUInt16(const char* file, int64_t offset, uint16_t value) const {
    Bytes bytes(2);
    StoreUInt16(bytes.data(), value);
    Patch(file, offset, bytes);
  }

  // An exclusive cursor on the table, open; a verifying one opens as verification does.
  std::unique_ptr<TDataCursor> Open(bool verifying = false) const {
    auto cursor = std::make_unique<TDataCursor>(*directory_);
    cursor->SetTableName("Partners");
    cursor->SetExclusive(true);
    cursor->SetVerifying(verifying);
    cursor->Open();
    return cursor;
  }
  uint16_t OpenError() const {
    return EngineErrorOf([&] { Open(); });
  }

  // The data file's header check through a verifying open, writing what a repair mended.
  Lines CheckDataHeader(bool verifyOnly) const {
    Lines lines;
    auto cursor = Open(true);
    TDataFile& data = cursor->Table().DataFile();
    data.VerifyHeader([&](std::string_view line) { lines.emplace_back(line); }, verifyOnly);
    cursor->Close(false);
    return lines;
  }

  // Verification or repair of the whole table: its result, and its finding lines (those but the
  // start and completion lines) in `lines`.
  bool CheckTable(bool verifyOnly, Lines& lines) const {
    TDataCursor cursor(*directory_);
    cursor.SetTableName("Partners");
    cursor.SetExclusive(true);
    cursor.SetLogCallback([&lines](TDataCursor&, std::string_view line) {
      if (!line.starts_with("Verification of table ") && !line.starts_with("Repair of table ")) {
        lines.emplace_back(line);
      }
    });
    return cursor.VerifyOrRepairTable({.VerifyOnly = verifyOnly});
  }

  TDataDirectory* directory_ = nullptr;
};

// Descriptors damaged over sound records: a mend of the record size would read every record in
// another layout, so the repair reports, raises 8961 and changes nothing.
TEST_F(TableDamageTest, DataRepairRefusesToRelaySoundRecords) {
  const struct {
    const char* what;
    int64_t offset;
    Bytes damage;
  } cases[] = {
      {"memo marked calculated",
       data_file_format::DescriptorOffset(4) + data_file_format::kFieldCalculated,
       {1}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    testing::CopyPartners(folder_.Path());
    const Bytes sound = Read(kData);
    Patch(kData, c.offset, c.damage);
    const Bytes damaged = Read(kData);
    EXPECT_EQ(OpenError(), VDB_HEADERCORRUPT);

    const Lines found = CheckDataHeader(true);
    EXPECT_FALSE(found.empty());
    Lines refused;
    EXPECT_EQ(EngineErrorOf([&] { refused = CheckDataHeader(false); }), VDB_HEADERCORRUPT);
    EXPECT_EQ(Read(kData), damaged);

    Write(kData, sound);
    auto cursor = Open();
    EXPECT_EQ(testing::ReadLiveRecords(*cursor), kPartnersRecords);
  }
}

// Only the header's record size was damaged: the descriptors lay the file out exactly, and the
// repair mends the size with every record kept.
TEST_F(TableDamageTest, DataRepairMendsARecordSizeOnlyTheHeaderGotWrong) {
  PatchUInt16(kData, data_file_format::kRecordSize, kPartnersRecordSize - 1);
  EXPECT_EQ(OpenError(), VDB_HEADERCORRUPT);
  const Lines repaired = CheckDataHeader(false);
  EXPECT_EQ(repaired.front(), "Invalid physical record length in table header, error fixed");
  EXPECT_EQ(Read(kData).size(), static_cast<std::size_t>(kPartnersDataSize));
  auto cursor = Open();
  EXPECT_EQ(testing::ReadLiveRecords(*cursor), kPartnersRecords);
}

// Values that loops and arrays would use are checked before anything uses them, on the way back
// out of a failed open as well; the failed open leaves the table closed and reopenable.
TEST_F(TableDamageTest, HeaderValuesOutOfRangeFailTheOpenCleanly) {
  const struct {
    const char* what;
    const char* file;
    int64_t offset;
    Bytes damage;
    uint16_t code;
  } cases[] = {
      {"encrypted flag", kData, data_file_format::kEncrypted, {1}, VDB_HEADERCORRUPT},
      {"index count 31", kIndex, kIndexHeaderIndexCount, {31}, VDB_HEADERCORRUPT},
      {"index count 33", kIndex, kIndexHeaderIndexCount, {33}, VDB_HEADERCORRUPT},
      {"index count 255", kIndex, kIndexHeaderIndexCount, {255}, VDB_HEADERCORRUPT},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    testing::CopyPartners(folder_.Path());
    Patch(c.file, c.offset, c.damage);
    EXPECT_EQ(OpenError(), c.code);
    testing::CopyPartners(folder_.Path());
    auto cursor = Open();
    EXPECT_EQ(testing::ReadLiveRecords(*cursor), kPartnersRecords);
  }
}

// A key is built and searched at its index's stored size; a size the fields do not give would
// overrun the key buffers.
TEST_F(TableDamageTest, KeySizeTheFieldsDoNotGiveFailsTheOpen) {
  const struct {
    const char* what;
    uint8_t slot;
    uint16_t size;
  } cases[] = {
      {"ByName 804", kPartnersByName, 804},      {"ByName one more", kPartnersByName, 37},
      {"ByCount one less", kPartnersByCount, 8}, {"Sys Deleted 804", kSysDeletedSlot, 804},
      {"Sys Text 804", kSysTextSlot, 804},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    testing::CopyPartners(folder_.Path());
    PatchUInt16(kIndex, IndexDescriptorAt(c.slot, TIndexDescriptor::kKeySize), c.size);
    EXPECT_EQ(OpenError(), VDB_HEADERCORRUPT);
  }
  // A verifying open checks no sizes; selecting the index does.
  auto cursor = Open(true);
  EXPECT_EQ(EngineErrorOf([&] { cursor->SetActiveIndex(kSysTextSlot); }), VDB_INDEXCORRUPT);
}

// A free-chain head that leads into a tree would hand out a page in use. The insert that needs a
// page is stopped before it changes anything, and the tree keeps every entry.
TEST_F(TableDamageTest, FreeChainHeadInATreeStopsTheInsertBeforeAnyChange) {
  uint32_t root = 0;
  uint32_t firstLeaf = 0;
  {
    auto cursor = Open();
    cursor->SetActiveIndex(kPartnersByName);
    TIndexFile& index = cursor->Table().IndexFile();
    root = index.GetRootPage(kPartnersByName);
    TPage* page = index.RequirePage(*cursor, root);
    ASSERT_FALSE(page->IsLeaf());
    firstLeaf = page->GetEntryLink(1);
    index.ReleasePage(page);
  }
  for (const uint32_t head : {root, firstLeaf}) {
    SCOPED_TRACE(head == root ? "root" : "first leaf");
    testing::CopyPartners(folder_.Path());
    PatchUInt32(kIndex, IndexDescriptorAt(kPartnersByName, TIndexDescriptor::kFreeHead), head);
    uint32_t inserted = 0;
    {
      auto cursor = Open();
      cursor->SetActiveIndex(kPartnersByName);
      std::vector<uint8_t> key(kMaxKeySize);
      uint16_t code = 0;
      // Keys below every name fill the first leaf until it splits.
      while (code == 0 && inserted < 400) {
        testing::TRecordImage image(*cursor);
        image.Text(2, "A" + std::to_string(1000 + inserted));
        StoreUInt32(image.data() + data_file_format::kRecordId, 10000 + inserted);
        cursor->BuildKey(image.data(), key.data());
        code = EngineErrorOf([&] { cursor->InsertKey(key.data(), 1); });
        if (code == 0) ++inserted;
      }
      EXPECT_EQ(code, VDB_INDEXCORRUPT);
      EXPECT_GT(inserted, 0u);
      EXPECT_EQ(testing::CountLeafEntries(*cursor, kPartnersByName), kPartnersRecords + inserted);
    }
    auto cursor = Open();
    EXPECT_EQ(testing::CountLeafEntries(*cursor, kPartnersByName), kPartnersRecords + inserted);
    EXPECT_EQ(testing::ReadByIndex(*cursor, kPartnersByName), kPartnersRecords);
  }
}

// A process killed with buffered appends leaves whole and part slots after the header's count.
// They were never committed: the table opens without them and its next write cuts them off.
TEST_F(TableDamageTest, SlotsWrittenAheadOfTheHeaderLeaveTheTableOpenable) {
  Bytes image = Read(kData);
  const auto lastSlots = image.end() - 300 * kPartnersRecordSize;
  Bytes ahead(lastSlots, image.end());
  image.insert(image.end(), ahead.begin(), ahead.end());
  image.insert(image.end(), ahead.begin(), ahead.begin() + 20);
  Write(kData, image);
  {
    auto cursor = Open();
    EXPECT_EQ(cursor->GetPhysicalRecordCount(), kPartnersRecords);
    EXPECT_EQ(testing::ReadLiveRecords(*cursor), kPartnersRecords);
    testing::TRecordImage record(*cursor);
    testing::InsertRecord(*cursor, record.Text(2, "After the crash").Value<int32_t>(3, 7));
  }
  EXPECT_EQ(Read(kData).size(), static_cast<std::size_t>(kPartnersDataSize + kPartnersRecordSize));
  auto cursor = Open();
  EXPECT_EQ(testing::ReadLiveRecords(*cursor), kPartnersRecords + 1);
  EXPECT_EQ(testing::CountLeafEntries(*cursor, kPartnersByName), kPartnersRecords + 1);
}

// The rebuilt index file holds the record-ID index as its primary index, and its header passes
// the checks of every later open.
TEST_F(TableDamageTest, RebuiltIndexFileOpensAgainAndAgain) {
  std::filesystem::remove(folder_.File(kIndex));
  for (int open = 1; open <= 3; ++open) {
    SCOPED_TRACE(open);
    auto cursor = Open();
    TIndexFile& index = cursor->Table().IndexFile();
    EXPECT_TRUE(index.HasInternalPrimaryIndex());
    EXPECT_NO_THROW(index.ValidateHeader());
    EXPECT_EQ(cursor->GetTableRecordCount(), kPartnersRecords);
    EXPECT_EQ(testing::ReadByIndex(*cursor, kSysDeletedSlot), kPartnersRecords);
  }
}

// Each record's memo ("" for none) and the number of the last BLOB block it takes (0 for none);
// the fixture writes every chain on consecutive blocks.
struct TStoredMemo {
  std::string text;
  uint32_t lastBlock = 0;
};

// Record `n`'s stored image, read slot by slot through the data file.
std::vector<uint8_t> StoredImage(TDataCursor& cursor, uint32_t n) {
  TDataFile& data = cursor.Table().DataFile();
  std::vector<uint8_t> image(cursor.GetRecordSize());
  TRecord* record = nullptr;
  while (!data.GetRecord(&cursor, n, {.ReadAhead = true}, record)) {
  }
  std::memcpy(image.data(), record->GetBuffer(), image.size());
  data.ReleaseRecord(record);
  return image;
}

// The memo of `image` as reading gives it, or nothing where reading fails.
std::optional<std::string> ReadMemo(TDataCursor& cursor, uint8_t* image) {
  uint32_t size = 0;
  if (cursor.OpenBlob(4, image, kBlobOpenRead, false, false, size) != 0) return std::nullopt;
  std::string text(size, '\0');
  uint32_t read = 0;
  const uint16_t code =
      cursor.GetBlob(4, image, 0, reinterpret_cast<uint8_t*>(text.data()), size, read, false);
  cursor.FreeBlob(4, image, false);
  if (code != 0 || read != size) return std::nullopt;
  return text;
}

std::vector<TStoredMemo> StoredMemos(TDataCursor& cursor) {
  std::vector<TStoredMemo> memos;
  const uint16_t dataSize = cursor.Table().BlobFile().GetBlockDataSize();
  for (uint32_t n = 1; n <= cursor.Table().DataFile().GetPhysicalRecordCount(); ++n) {
    std::vector<uint8_t> image = StoredImage(cursor, n);
    TStoredMemo& memo = memos.emplace_back();
    memo.text = ReadMemo(cursor, image.data()).value_or("");
    if (!memo.text.empty()) {
      const uint32_t first = LoadUInt32(image.data() + kPartnersNotesOffset + 1);
      memo.lastBlock =
          first +
          static_cast<uint32_t>(blob_file_format::BlocksForBytes(memo.text.size(), dataSize)) - 1;
    }
  }
  return memos;
}

// A BLOB or index file cut short by a crash, anywhere: the repair mends it and keeps every
// record, each index whole and every memo whose blocks lie wholly before the cut; a second repair
// finds nothing more.
TEST_F(TableDamageTest, CutTailsAreRepairedKeepingEverySoundRecord) {
  const std::vector<TStoredMemo> sound = StoredMemos(*Open());
  const auto blobSize = static_cast<int64_t>(Read(kBlobs).size());
  const auto indexSize = static_cast<int64_t>(Read(kIndex).size());
  const struct {
    const char* file;
    int64_t cut;
  } cases[] = {
      {kBlobs, blobSize - 1},
      {kBlobs, blobSize - 300},
      {kBlobs, blobSize - 512},
      {kBlobs, 512 + 512 * 1000 + 17},
      {kBlobs, 511},
      {kBlobs, 0},
      {kIndex, 0},
      {kIndex, 100},
      {kIndex, 4095},
      {kIndex, 4096},
      {kIndex, 3 * 4096 + 100},
      {kIndex, indexSize - 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.file) + " cut at " + std::to_string(c.cut));
    testing::CopyPartners(folder_.Path());
    std::filesystem::resize_file(folder_.File(c.file), static_cast<uintmax_t>(c.cut));
    Lines found;
    EXPECT_EQ(EngineErrorOf([&] { CheckTable(false, found); }), 0);
    Lines again;
    bool clean = false;
    EXPECT_EQ(EngineErrorOf([&] { clean = CheckTable(false, again); }), 0);
    EXPECT_TRUE(clean) << ::testing::PrintToString(again);

    auto cursor = Open();
    EXPECT_EQ(testing::ReadLiveRecords(*cursor), kPartnersRecords);
    // An index file without its header is made anew, as a missing one: its definitions are gone.
    const bool definitionsLost = c.file == std::string(kIndex) && c.cut < 4096;
    EXPECT_EQ(cursor->GetIndexCount(), definitionsLost ? 0 : 2);
    for (const uint8_t slot : {kPartnersByName, kPartnersByCount, kSysDeletedSlot}) {
      if (definitionsLost && slot != kSysDeletedSlot) continue;
      EXPECT_EQ(testing::ReadByIndex(*cursor, slot), kPartnersRecords) << static_cast<int>(slot);
    }
    const std::vector<TStoredMemo> memos = StoredMemos(*cursor);
    ASSERT_EQ(memos.size(), sound.size());
    const int64_t keptBlocks =
        c.file == std::string(kBlobs) ? (c.cut - blob_file_format::kHeaderSize) / 512 : INT64_MAX;
    for (std::size_t n = 0; n < sound.size(); ++n) {
      if (sound[n].lastBlock <= keptBlocks) {
        EXPECT_EQ(memos[n].text, sound[n].text) << "record " << n + 1;
      }
    }
  }
}

// A block count that disagrees with the file would have new memos overwrite stored ones, or
// chains lead past the end.
TEST_F(TableDamageTest, BlobBlockCountMustAgreeWithTheFile) {
  const uint32_t blocks =
      static_cast<uint32_t>((Read(kBlobs).size() - blob_file_format::kHeaderSize) / 512);
  // A count below the blocks in the file is what a process killed after writing blocks ahead of
  // the header leaves: the table opens. A count beyond them does not.
  for (const uint32_t next : {1u, blocks}) {
    SCOPED_TRACE(next);
    testing::CopyPartners(folder_.Path());
    PatchUInt32(kBlobs, blob_file_format::kNextBlockNumber, next);
    EXPECT_EQ(OpenError(), 0);
  }
  for (const uint32_t next : {0u, blocks + 2, 0x7FFFFFFFu}) {
    SCOPED_TRACE(next);
    testing::CopyPartners(folder_.Path());
    PatchUInt32(kBlobs, blob_file_format::kNextBlockNumber, next);
    EXPECT_EQ(OpenError(), VDB_HEADERCORRUPT);
  }
  // The repair counts the blocks again; every memo is whole afterwards.
  {
    auto cursor = Open(true);
    Lines lines;
    cursor->Table().BlobFile().VerifyHeader(
        [&](std::string_view line) { lines.emplace_back(line); }, false);
    EXPECT_EQ(lines, Lines{"Physical BLOB block count not correct, error fixed"});
  }
  auto cursor = Open();
  EXPECT_EQ(cursor->GetBlobBlockCount(), blocks);
}

// A record count damaged high is the header check's finding. Verification reads the slots the
// file holds and ends (it walked billions of slots that are not there); repair counts them.
TEST_F(TableDamageTest, RecordCountDamagedHighIsVerifiedWithinTheFile) {
  PatchUInt32(kData, data_file_format::kNextRecordNumber, 0x7FFFFFFF);
  EXPECT_EQ(OpenError(), VDB_HEADERCORRUPT);
  Lines verified;
  EXPECT_FALSE(CheckTable(true, verified));
  EXPECT_EQ(verified, Lines{"Physical record count not correct"});
  Lines repaired;
  EXPECT_FALSE(CheckTable(false, repaired));
  EXPECT_EQ(repaired, Lines{"Physical record count not correct, error fixed"});
  Lines again;
  EXPECT_TRUE(CheckTable(true, again));
  auto cursor = Open();
  EXPECT_EQ(cursor->GetPhysicalRecordCount(), kPartnersRecords);
  EXPECT_EQ(testing::ReadByIndex(*cursor, kPartnersByName), kPartnersRecords);
}

// A change cut off half-way can leave a key that no record has, or two keys for one record:
// every lookup made from the records still succeeds. Verification finds it by the trees' own
// counts; repair rebuilds the indexes.
TEST_F(TableDamageTest, IndexKeyNoRecordHasIsFoundAndRepaired) {
  for (const uint8_t slot : {kPartnersByName, kPartnersByCount, kSysDeletedSlot}) {
    SCOPED_TRACE(static_cast<int>(slot));
    testing::CopyPartners(folder_.Path());
    {
      auto cursor = Open();
      testing::TRecordImage image(*cursor);
      image.Text(2, "Nobody").Value<int32_t>(3, 99999);
      StoreUInt32(image.data() + data_file_format::kRecordId, 99999);
      std::vector<uint8_t> key(kMaxKeySize);
      cursor->SelectIndex(slot);
      cursor->BuildKey(image.data(), key.data());
      cursor->InsertKey(key.data(), 7);
    }
    Lines verified;
    EXPECT_FALSE(CheckTable(true, verified));
    EXPECT_EQ(verified, Lines{"Indexes do not match record data and are invalid"});
    Lines repaired;
    EXPECT_FALSE(CheckTable(false, repaired));
    Lines again;
    EXPECT_TRUE(CheckTable(true, again));
    auto cursor = Open();
    EXPECT_EQ(testing::CountLeafEntries(*cursor, slot), kPartnersRecords);
  }
}

// A language the system cannot collate keeps the table from opening. Verification reports it;
// repair falls back to byte order and rebuilds every index, whose keys were ordered under the
// language it replaced.
TEST_F(TableDamageTest, UncollatableLanguageIsFoundAndRepaired) {
  PatchUInt16(kData, data_file_format::kLanguageId, 0xFF);
  EXPECT_EQ(OpenError(), VDB_CANNOTLOADLDDRV);

  const Bytes damaged[] = {Read(kData), Read(kIndex), Read(kBlobs)};
  Lines verified;
  EXPECT_FALSE(CheckTable(true, verified));
  EXPECT_EQ(verified, Lines{"Invalid language id in table header"});
  EXPECT_EQ(Read(kData), damaged[0]);
  EXPECT_EQ(Read(kIndex), damaged[1]);
  EXPECT_EQ(Read(kBlobs), damaged[2]);

  Lines repaired;
  EXPECT_FALSE(CheckTable(false, repaired));
  EXPECT_EQ(repaired, (Lines{"Invalid language id in table header, error fixed",
                             "Indexes do not match record data and are invalid, starting to fix "
                             "indexes",
                             "Invalid indexes fixed"}));
  Lines again;
  EXPECT_TRUE(CheckTable(true, again));
  EXPECT_EQ(again, Lines{});

  auto cursor = Open();
  EXPECT_EQ(cursor->GetLanguageId(), 0);
  EXPECT_EQ(testing::ReadLiveRecords(*cursor), kPartnersRecords);
  for (const uint8_t slot :
       {kPrimaryIndexSlot, kPartnersByName, kPartnersByCount, kSysDeletedSlot}) {
    SCOPED_TRACE(static_cast<int>(slot));
    EXPECT_EQ(testing::ReadByIndex(*cursor, slot), kPartnersRecords);
  }
}

// The IDs of the live records, read slot by slot through the data file.
std::vector<uint32_t> LiveRecordIdsOf(TDataCursor& cursor) {
  TDataFile& data = cursor.Table().DataFile();
  std::vector<uint32_t> ids;
  for (uint32_t n = 1; n <= data.GetPhysicalRecordCount(); ++n) {
    TRecord* record = nullptr;
    while (!data.GetRecord(&cursor, n, {.ReadAhead = true}, record)) {
    }
    if (!record->IsDeleted()) ids.push_back(record->GetRecordID());
    data.ReleaseRecord(record);
  }
  return ids;
}

// A damaged record ID that another record holds: repair gives the later record of the two the
// next auto-increment value, also when an earlier failed lookup ended the record pass's checks
// and only the index rebuild meets the two. No record is lost and every ID is held once.
TEST_F(TableDamageTest, RecordIdAnotherRecordHoldsIsRenumberedByRepair) {
  const struct {
    const char* what;
    uint32_t damaged;     // the record whose ID is overwritten
    uint32_t holder;      // the record whose ID it gets
    bool failedLookup;    // an earlier record's name no longer matches its ByName key
    uint32_t renumbered;  // the record that gets a new ID
  } cases[] = {
      {"an earlier record's ID", 1465, 7, false, 1465},
      {"an earlier record's ID after a failed lookup", 1465, 7, true, 1465},
      {"a later record's ID after a failed lookup", 1465, 2000, true, 2000},
  };
  const auto idAt = [](uint32_t n) {
    return kPartnersDataStart + int64_t{n - 1} * kPartnersRecordSize + data_file_format::kRecordId;
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    testing::CopyPartners(folder_.Path());
    const Bytes sound = Read(kData);
    const uint32_t highest = LoadUInt32(&sound[data_file_format::kLastAutoInc]);
    PatchUInt32(kData, idAt(c.damaged), LoadUInt32(&sound[idAt(c.holder)]));
    if (c.failedLookup) {
      const int64_t nameOfTenth = kPartnersDataStart + 9 * kPartnersRecordSize + 10;
      Patch(kData, nameOfTenth, {'Q'});
    }

    Lines repaired;
    EXPECT_FALSE(CheckTable(false, repaired));
    EXPECT_NE(std::find(repaired.begin(), repaired.end(),
                        "Logical record ID for physical record # " + std::to_string(c.renumbered) +
                            " is invalid, error fixed"),
              repaired.end())
        << ::testing::PrintToString(repaired);
    Lines again;
    EXPECT_TRUE(CheckTable(true, again));
    EXPECT_EQ(again, Lines{});

    auto cursor = Open();
    std::vector<uint32_t> ids = LiveRecordIdsOf(*cursor);
    EXPECT_EQ(ids.size(), kPartnersRecords);
    EXPECT_EQ(ids[c.renumbered - 1], highest + 1);
    std::sort(ids.begin(), ids.end());
    EXPECT_EQ(std::adjacent_find(ids.begin(), ids.end()), ids.end()) << "an ID held twice";
    EXPECT_EQ(cursor->Table().DataFile().GetLastAutoIncValue(), highest + 1);
    for (const uint8_t slot : {kPartnersByName, kPartnersByCount, kSysDeletedSlot}) {
      SCOPED_TRACE(static_cast<int>(slot));
      EXPECT_EQ(testing::ReadByIndex(*cursor, slot), kPartnersRecords);
    }
  }
}

// A stored header never holds a temporary index (those live in their session's own file and are
// left out when the header is written): the flag comes from damage, and would send the index's
// pages to a file that does not exist. Verification reports it; repair clears it.
TEST_F(TableDamageTest, TemporaryFlagInAStoredIndexHeaderIsFoundAndCleared) {
  const struct {
    uint8_t slot;
    const char* name;
  } cases[] = {{kPartnersByName, "ByName"},
               {kPartnersByCount, "ByCount"},
               {kSysDeletedSlot, "Sys Deleted"},
               {kSysTextSlot, "Sys Text"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testing::CopyPartners(folder_.Path());
    Patch(kIndex, IndexDescriptorAt(c.slot, TIndexDescriptor::kTemporary), {1});
    const Bytes damaged = Read(kIndex);
    const std::string finding = std::string("Invalid temporary index flag for index ") + c.name;

    Lines verified;
    EXPECT_FALSE(CheckTable(true, verified));
    ASSERT_FALSE(verified.empty());
    EXPECT_EQ(verified.front(), finding);
    EXPECT_EQ(Read(kIndex), damaged);
    Lines repaired;
    EXPECT_FALSE(CheckTable(false, repaired));
    ASSERT_FALSE(repaired.empty());
    EXPECT_EQ(repaired.front(), finding + ", error fixed");
    Lines again;
    EXPECT_TRUE(CheckTable(true, again));
    EXPECT_EQ(again, Lines{});

    EXPECT_EQ(Read(kIndex)[IndexDescriptorAt(c.slot, TIndexDescriptor::kTemporary)], 0);
    auto cursor = Open();
    EXPECT_EQ(testing::ReadLiveRecords(*cursor), kPartnersRecords);
    for (const uint8_t slot : {kPartnersByName, kPartnersByCount, kSysDeletedSlot}) {
      SCOPED_TRACE(static_cast<int>(slot));
      EXPECT_EQ(testing::ReadByIndex(*cursor, slot), kPartnersRecords);
    }
  }
}

// Positioning by number on the internal primary index is record order: on a sound table it lands
// on that record and is never taken for damaged index pages.
TEST_F(TableDamageTest, RecordNumberOnTheInternalPrimaryIndexLandsOnThatRecord) {
  auto cursor = Open();
  cursor->SetActiveIndex(kPrimaryIndexSlot);
  ASSERT_TRUE(cursor->Table().IndexFile().HasInternalPrimaryIndex());
  for (const uint32_t n : {1u, 2u, kPartnersRecords / 2, kPartnersRecords}) {
    SCOPED_TRACE(n);
    EXPECT_EQ(EngineErrorOf([&] { cursor->GoToRecordNumber(n); }), 0);
    EXPECT_EQ(cursor->GetRecordNumber(), n);
    EXPECT_EQ(cursor->GetPosition(), n);
    cursor->LoadCurrentRecord();
    EXPECT_EQ(LoadUInt32(cursor->GetCurrentRecordBuffer() + data_file_format::kRecordId), n);
  }
}

// One changed byte anywhere in the data file's header of a small table, each alone: the header
// fields the rest of the file determines (the field count and record size from the descriptors,
// the record count from the file's length, the BLOB block size from the BLOB file, the encrypted
// flag from how the descriptors read, the version) are found by verification wherever the table
// no longer opens, and rebuilt by repair; every record and memo is kept, and a second check finds
// nothing.
// A creation stopped while it wrote a descriptor leaves a file that ends inside it: the table is
// half-made, and CREATE makes it anew, however much of the descriptor was written.
TEST_F(TableDamageTest, ACreationCutInsideADescriptorIsReplacedByCreate) {
  for (const char* file : testing::kPartnersFiles) std::filesystem::remove(folder_.File(file));
  testing::WritePartners(*directory_, "Partners", 3);
  const Bytes sound = Read(kData);
  const uint16_t fields = LoadUInt16(sound.data() + data_file_format::kFieldCount);
  const struct {
    int descriptor;
    int64_t written;
  } cuts[] = {{2, 1}, {3, 500}, {fields, data_file_format::kDescriptorSize - 1}};
  for (const auto& cut : cuts) {
    SCOPED_TRACE("descriptor " + std::to_string(cut.descriptor) + ", " +
                 std::to_string(cut.written) + " bytes");
    const int64_t end = data_file_format::DescriptorOffset(cut.descriptor) + cut.written;
    Write(kData, Bytes(sound.begin(), sound.begin() + end));
    TDataCursor creator(*directory_);
    creator.SetTableName("Partners");
    creator.SetExclusive(true);
    EXPECT_EQ(EngineErrorOf([&] {
                creator.CreateTable(testing::PartnersDefinition(), true, nullptr, {}, {}, false);
              }),
              0);
  }
}

TEST_F(TableDamageTest, EveryHeaderByteDamagedIsRepairedKeepingEveryRecord) {
  constexpr uint32_t kRecords = 20;
  for (const char* file : testing::kPartnersFiles) std::filesystem::remove(folder_.File(file));
  testing::WritePartners(*directory_, "Partners", kRecords);
  const Bytes sound[] = {Read(kData), Read(kIndex), Read(kBlobs)};
  const std::vector<TStoredMemo> memos = StoredMemos(*Open());
  for (int offset = 0; offset < data_file_format::kHeaderSize; ++offset) {
    SCOPED_TRACE("offset " + std::to_string(offset));
    Write(kData, sound[0]);
    Write(kIndex, sound[1]);
    Write(kBlobs, sound[2]);
    Patch(kData, offset, {static_cast<uint8_t>(sound[0][offset] ^ 0xFF)});
    const uint16_t openError = OpenError();

    Lines verified;
    bool clean = false;
    EXPECT_EQ(EngineErrorOf([&] { clean = CheckTable(true, verified); }), 0);
    if (openError != 0) {
      EXPECT_FALSE(clean) << "open raised " << openError;
      // Nor does the table look like one whose creation was cut short, which CREATE replaces.
      TDataCursor creator(*directory_);
      creator.SetTableName("Partners");
      creator.SetExclusive(true);
      EXPECT_EQ(EngineErrorOf([&] {
                  creator.CreateTable(testing::PartnersDefinition(), true, nullptr, {}, {}, false);
                }),
                VDB_TABLEEXISTS);
    }
    // A byte nothing reads back (a counter, a date, a description) leaves nothing to repair.
    Lines repaired;
    if (!clean) {
      EXPECT_EQ(EngineErrorOf([&] { CheckTable(false, repaired); }), 0)
          << ::testing::PrintToString(verified);
      Lines again;
      bool cleanAgain = false;
      EXPECT_EQ(EngineErrorOf([&] { cleanAgain = CheckTable(true, again); }), 0);
      EXPECT_TRUE(cleanAgain) << ::testing::PrintToString(again);
    }

    std::unique_ptr<TDataCursor> cursor;
    ASSERT_EQ(EngineErrorOf([&] { cursor = Open(); }), 0) << ::testing::PrintToString(repaired);
    EXPECT_EQ(testing::ReadLiveRecords(*cursor), kRecords);
    EXPECT_EQ(testing::ReadByIndex(*cursor, kPartnersByName), kRecords);
    const std::vector<TStoredMemo> kept = StoredMemos(*cursor);
    ASSERT_EQ(kept.size(), memos.size());
    for (std::size_t n = 0; n < memos.size(); ++n) {
      EXPECT_EQ(kept[n].text, memos[n].text) << "record " << n + 1;
    }
  }
}

// `count` bytes that are neither zeros nor a header's own.
Bytes Scribble(std::size_t count) {
  Bytes bytes(count);
  for (std::size_t i = 0; i < count; ++i) bytes[i] = static_cast<uint8_t>(i * 37 + 11);
  return bytes;
}

// One damaged byte (or run of bytes) of a header that the rest of the table tells again: the open
// refuses the table with its error, verification finds the damage, and repair mends it keeping
// every record, index and memo; a second check finds nothing.
TEST_F(TableDamageTest, DamagedHeaderBytesAreRepairedKeepingEveryRecordAndMemo) {
  const std::vector<TStoredMemo> memos = StoredMemos(*Open());
  const struct {
    const char* what;
    const char* file;
    int64_t offset;
    Bytes damage;
    uint16_t openError;
  } cases[] = {
      {"BLOB field count 0", kData, data_file_format::kBlobFieldCount, {0, 0}, VDB_HEADERCORRUPT},
      {"index version 0", kIndex, kIndexHeaderVersion, {0}, VDB_OLDVERSION},
      {"index version flipped", kIndex, kIndexHeaderVersion, {5 ^ 0xFF}, VDB_OLDVERSION},
      {"index count 0", kIndex, kIndexHeaderIndexCount, {0}, VDB_HEADERCORRUPT},
      {"index count 1", kIndex, kIndexHeaderIndexCount, {1}, VDB_HEADERCORRUPT},
      {"index count flipped", kIndex, kIndexHeaderIndexCount, {2 ^ 0xFF}, VDB_HEADERCORRUPT},
      {"index header's first 48 bytes zeroed", kIndex, 0, Bytes(48, 0), VDB_OLDVERSION},
      {"index header's first 48 bytes 0xFF", kIndex, 0, Bytes(48, 0xFF), VDB_OLDVERSION},
      {"index header's first 48 bytes overwritten", kIndex, 0, Scribble(48), VDB_OLDVERSION},
      {"index next page 0", kIndex, kIndexHeaderNextPage, {0, 0, 0, 0}, VDB_HEADERCORRUPT},
      {"BLOB version 0", kBlobs, blob_file_format::kVersion, {0}, VDB_OLDVERSION},
      {"BLOB version flipped", kBlobs, blob_file_format::kVersion, {5 ^ 0xFF}, VDB_OLDVERSION},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    testing::CopyPartners(folder_.Path());
    Patch(c.file, c.offset, c.damage);
    EXPECT_EQ(OpenError(), c.openError);

    Lines verified;
    bool clean = true;
    EXPECT_EQ(EngineErrorOf([&] { clean = CheckTable(true, verified); }), 0);
    EXPECT_FALSE(clean);
    Lines repaired;
    EXPECT_EQ(EngineErrorOf([&] { clean = CheckTable(false, repaired); }), 0);
    EXPECT_FALSE(clean);
    // Only the header was damaged: no record or memo is reported, let alone cleared.
    for (const std::string& line : repaired) {
      EXPECT_EQ(line.find("physical record #"), std::string::npos) << line;
    }
    Lines again;
    EXPECT_EQ(EngineErrorOf([&] { clean = CheckTable(true, again); }), 0);
    EXPECT_TRUE(clean) << ::testing::PrintToString(again);

    std::unique_ptr<TDataCursor> cursor;
    ASSERT_EQ(EngineErrorOf([&] { cursor = Open(); }), 0) << ::testing::PrintToString(repaired);
    EXPECT_EQ(testing::ReadLiveRecords(*cursor), kPartnersRecords);
    for (const uint8_t slot : {kPartnersByName, kPartnersByCount, kSysDeletedSlot}) {
      EXPECT_EQ(testing::ReadByIndex(*cursor, slot), kPartnersRecords) << static_cast<int>(slot);
    }
    const std::vector<TStoredMemo> kept = StoredMemos(*cursor);
    ASSERT_EQ(kept.size(), memos.size());
    for (std::size_t n = 0; n < memos.size(); ++n) {
      EXPECT_EQ(kept[n].text, memos[n].text) << "record " << n + 1;
    }
  }
}

// A field descriptor's offset, length or type damaged so that it would place a value outside the
// records (or elsewhere inside them): verification reports the descriptor and reads no record
// through it, which the sanitized build would catch; repair mends what it mended before, keeping
// every record and memo, or refuses with 8961 and leaves the files as they were.
TEST_F(TableDamageTest, DamagedFieldLayoutIsNeverUsedToReadRecords) {
  constexpr uint32_t kRecords = 20;
  for (const char* file : testing::kPartnersFiles) std::filesystem::remove(folder_.File(file));
  testing::WritePartners(*directory_, "Partners", kRecords);
  const Bytes sound[] = {Read(kData), Read(kIndex), Read(kBlobs)};
  const std::vector<TStoredMemo> memos = StoredMemos(*Open());
  const char* const names[] = {"ID", "Name", "Count", "Notes"};
  const uint16_t offsets[] = {5, 9, 41, 46};  // ID is the record ID, which has no flag byte
  struct TDamage {
    std::string what;
    int64_t at;
    Bytes bytes;
    std::string finding;  // a line verification must log, or empty
  };
  std::vector<TDamage> damages;
  for (int position = 1; position <= 4; ++position) {
    const std::string name = names[position - 1];
    const int64_t descriptor = data_file_format::DescriptorOffset(position);
    const uint16_t sound16 = offsets[position - 1];
    const std::string offsetLine = "Invalid field offset for field " + name + " in table header";
    for (const uint16_t offset :
         {uint16_t{0xFFFF}, static_cast<uint16_t>(0xFF00 | sound16), kPartnersRecordSize,
          static_cast<uint16_t>(kPartnersRecordSize - 1), uint16_t{0}, uint16_t{1},
          static_cast<uint16_t>(sound16 + 1), offsets[position % 4]}) {
      Bytes bytes(2);
      StoreUInt16(bytes.data(), offset);
      damages.push_back({name + " offset " + std::to_string(offset),
                         descriptor + data_file_format::kFieldOffset, bytes, offsetLine});
    }
    damages.push_back(
        {name + " data size 255", descriptor + data_file_format::kFieldDataSize, {0xFF}, ""});
  }
  const int64_t name = data_file_format::DescriptorOffset(2);
  damages.push_back({"Name length 255",
                     name + data_file_format::kFieldDeclaredSize,
                     {0xFF},
                     "Invalid field length for field Name in table header (255)"});
  damages.push_back({"Name length 0",
                     name + data_file_format::kFieldDeclaredSize,
                     {0},
                     "Invalid field length for field Name in table header (0)"});
  damages.push_back({"Name length 200",
                     name + data_file_format::kFieldDeclaredSize,
                     {200},
                     "Invalid physical record length in table header"});
  damages.push_back({"Count type string",
                     data_file_format::DescriptorOffset(3) + data_file_format::kFieldType,
                     {kTypeString},
                     "Invalid field length for field Count in table header (0)"});
  damages.push_back({"Notes type unknown",
                     data_file_format::DescriptorOffset(4) + data_file_format::kFieldType,
                     {0},
                     "Invalid field data type (Unknown) for field Notes in table header"});

  for (const TDamage& damage : damages) {
    SCOPED_TRACE(damage.what);
    Write(kData, sound[0]);
    Write(kIndex, sound[1]);
    Write(kBlobs, sound[2]);
    Patch(kData, damage.at, damage.bytes);
    const Bytes damaged = Read(kData);

    Lines verified;
    bool clean = false;
    EXPECT_EQ(EngineErrorOf([&] { clean = CheckTable(true, verified); }), 0);
    if (!damage.finding.empty()) {
      EXPECT_FALSE(clean);
      EXPECT_NE(std::find(verified.begin(), verified.end(), damage.finding), verified.end())
          << ::testing::PrintToString(verified);
      // Nothing read through the damaged layout: no record is blamed for it.
      for (const std::string& line : verified) {
        EXPECT_EQ(line.find("physical record #"), std::string::npos) << line;
      }
    }

    Lines repaired;
    const uint16_t repairError = EngineErrorOf([&] { CheckTable(false, repaired); });
    if (repairError != 0) {
      EXPECT_EQ(repairError, VDB_HEADERCORRUPT) << ::testing::PrintToString(repaired);
      EXPECT_EQ(Read(kData), damaged);
      continue;
    }
    Lines again;
    EXPECT_EQ(EngineErrorOf([&] { clean = CheckTable(true, again); }), 0);
    EXPECT_TRUE(clean) << ::testing::PrintToString(again);
    std::unique_ptr<TDataCursor> cursor;
    ASSERT_EQ(EngineErrorOf([&] { cursor = Open(); }), 0) << ::testing::PrintToString(repaired);
    EXPECT_EQ(testing::ReadLiveRecords(*cursor), kRecords);
    for (const uint8_t slot : {kPartnersByName, kPartnersByCount, kSysDeletedSlot}) {
      EXPECT_EQ(testing::ReadByIndex(*cursor, slot), kRecords) << static_cast<int>(slot);
    }
    const std::vector<TStoredMemo> kept = StoredMemos(*cursor);
    ASSERT_EQ(kept.size(), memos.size());
    for (std::size_t n = 0; n < memos.size(); ++n) {
      EXPECT_EQ(kept[n].text, memos[n].text) << "record " << n + 1;
    }
  }
}

// The keyed table: the fixture's fields with a primary index on the ID, a unique "ByName" and
// the non-unique "ByCount", whose counts repeat. The last record's name differs from the first's
// only in case. Record 1 has a memo of one block (300 bytes),
// record 2 one of three (1000 bytes), and so on; every seventh record has none.
constexpr uint32_t kKeyedRecords = 240;
constexpr uint8_t kKeyedByName = 1;
constexpr uint8_t kKeyedByCount = 2;

std::string KeyedMemo(uint32_t n) {
  if (n % 7 == 0) return "";
  const std::size_t size = n == 1 ? 300 : n == 2 ? 1000 : 1 + (n * 37) % 1400;
  std::string memo(size, ' ');
  for (std::size_t i = 0; i < size; ++i) memo[i] = static_cast<char>('a' + (n + i) % 26);
  return memo;
}

void WriteKeyedPartners(TDataDirectory& directory) {
  TTableDefinition definition = testing::PartnersDefinition();
  TIndexDescriptor primary = testing::PartnersIndex("", 1, 5);
  primary.SetUnique(true);
  TIndexDescriptor byName = testing::PartnersIndex("ByName", 2, 32);
  byName.SetUnique(true);
  definition.Indexes = {primary, byName, testing::PartnersIndex("ByCount", 3, 5 + 4)};
  TDataTable* table = nullptr;
  ASSERT_EQ(directory.CreateTable("Partners", false, false, definition, table), 0);
  ASSERT_EQ(directory.ReleaseTable(table), 0);
  TDataCursor cursor(directory);
  cursor.SetTableName("Partners");
  cursor.SetExclusive(true);
  cursor.Open();
  for (uint32_t n = 1; n <= kKeyedRecords; ++n) {
    testing::TRecordImage image(cursor);
    const std::string name = n == kKeyedRecords ? "PARTNER 1" : "Partner " + std::to_string(n);
    image.Text(2, name).Value<int32_t>(3, static_cast<int32_t>(n % 13));
    StoreUInt32(image.data() + data_file_format::kRecordId, n);
    const std::string memo = KeyedMemo(n);
    if (!memo.empty()) testing::StoreMemo(cursor, image, memo);
    testing::InsertRecord(cursor, image);
  }
  cursor.Table().DataFile().SetLastAutoIncValue(kKeyedRecords);
  cursor.Close(false);
}

// Each record's memo as reading gives it, or nothing where reading fails.
std::vector<std::optional<std::string>> ReadMemos(TDataCursor& cursor) {
  std::vector<std::optional<std::string>> memos;
  for (uint32_t n = 1; n <= cursor.Table().DataFile().GetPhysicalRecordCount(); ++n) {
    std::vector<uint8_t> image = StoredImage(cursor, n);
    memos.push_back(ReadMemo(cursor, image.data()));
  }
  return memos;
}

// The keyed table written whole, each test case damaging a copy of its files.
class KeyedTableDamageTest : public TableDamageTest {
 protected:
  void SetUp() override {
    TableDamageTest::SetUp();
    for (const char* file : testing::kPartnersFiles) std::filesystem::remove(folder_.File(file));
    WriteKeyedPartners(*directory_);
    sound_[0] = Read(kData);
    sound_[1] = Read(kIndex);
    sound_[2] = Read(kBlobs);
    memos_ = ReadMemos(*Open());
    ASSERT_EQ(memos_.size(), kKeyedRecords);
  }

  // The table's files as written, with `file` then patched at `offset` to `value`.
  void WriteDamaged(const char* file, int64_t offset, uint8_t value) const {
    Write(kData, sound_[0]);
    Write(kIndex, sound_[1]);
    Write(kBlobs, sound_[2]);
    Patch(file, offset, {value});
  }

  // Repairs the table, checks that a verification afterwards finds nothing, and opens it with
  // every record kept; gives the repair's lines.
  Lines RepairKeepingEveryRecord(std::unique_ptr<TDataCursor>& cursor) {
    Lines repaired;
    EXPECT_EQ(EngineErrorOf([&] { CheckTable(false, repaired); }), 0);
    Lines again;
    bool clean = false;
    EXPECT_EQ(EngineErrorOf([&] { clean = CheckTable(true, again); }), 0);
    EXPECT_TRUE(clean) << ::testing::PrintToString(repaired) << ::testing::PrintToString(again);
    EXPECT_EQ(EngineErrorOf([&] { cursor = Open(); }), 0) << ::testing::PrintToString(repaired);
    if (cursor) {
      EXPECT_EQ(testing::ReadLiveRecords(*cursor), kKeyedRecords);
    }
    return repaired;
  }

  Bytes sound_[3];
  std::vector<std::optional<std::string>> memos_;
};

// One flipped byte of an index descriptor, where the header's fields then disagree (or agree on
// a reading that is not the index's): the repair never drops a record for a key that repeats
// under a reading the damage may have made. Every record, memo and index entry is kept, and a
// verification afterwards finds nothing.
TEST_F(KeyedTableDamageTest, FlippedIndexDescriptorBytesNeverCostARecord) {
  const auto fieldAt = [](uint8_t slot, int position) {
    return IndexDescriptorAt(slot, TIndexDescriptor::kFieldNumbers + 2 * position);
  };
  const struct {
    const char* what;
    int64_t offset;
    uint8_t value;
  } cases[] = {
      {"ByCount made unique", IndexDescriptorAt(kKeyedByCount, TIndexDescriptor::kUnique), 1},
      {"ByName made not unique", IndexDescriptorAt(kKeyedByName, TIndexDescriptor::kUnique), 0},
      {"primary made not unique", IndexDescriptorAt(kPrimaryIndexSlot, TIndexDescriptor::kUnique),
       0},
      {"ByCount descending", IndexDescriptorAt(kKeyedByCount, TIndexDescriptor::kDescending), 1},
      {"ByName descending", IndexDescriptorAt(kKeyedByName, TIndexDescriptor::kDescending), 1},
      {"primary descending", IndexDescriptorAt(kPrimaryIndexSlot, TIndexDescriptor::kDescending),
       1},
      {"ByName case-insensitive",
       IndexDescriptorAt(kKeyedByName, TIndexDescriptor::kCaseInsensitive), 1},
      {"ByCount case-insensitive",
       IndexDescriptorAt(kKeyedByCount, TIndexDescriptor::kCaseInsensitive), 1},
      {"ByCount key size as unique", IndexDescriptorAt(kKeyedByCount, TIndexDescriptor::kKeySize),
       5},
      {"ByCount key size flipped", IndexDescriptorAt(kKeyedByCount, TIndexDescriptor::kKeySize),
       9 ^ 0xFF},
      {"ByName key size with a suffix", IndexDescriptorAt(kKeyedByName, TIndexDescriptor::kKeySize),
       36},
      {"ByName key size flipped", IndexDescriptorAt(kKeyedByName, TIndexDescriptor::kKeySize),
       32 ^ 0xFF},
      {"primary key size flipped", IndexDescriptorAt(kPrimaryIndexSlot, TIndexDescriptor::kKeySize),
       5 ^ 0xFF},
      {"ByName on Count", fieldAt(kKeyedByName, 0), 3},
      {"ByName on the memo", fieldAt(kKeyedByName, 0), 4},
      {"ByName on no field", fieldAt(kKeyedByName, 0), 2 ^ 0xFF},
      {"ByCount on Name", fieldAt(kKeyedByCount, 0), 2},
      {"primary on Name", fieldAt(kPrimaryIndexSlot, 0), 2},
      {"primary on Count, of the ID's key size", fieldAt(kPrimaryIndexSlot, 0), 3},
      {"primary on no field", fieldAt(kPrimaryIndexSlot, 0), 1 ^ 0xFF},
      {"primary with Count after the ID", fieldAt(kPrimaryIndexSlot, 1), 3},
      {"ByName with Count after the name", fieldAt(kKeyedByName, 1), 3},
      {"ByName field count 2", IndexDescriptorAt(kKeyedByName, TIndexDescriptor::kFieldCount), 2},
      {"ByCount field count 0", IndexDescriptorAt(kKeyedByCount, TIndexDescriptor::kFieldCount), 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    WriteDamaged(kIndex, c.offset, c.value);

    std::unique_ptr<TDataCursor> cursor;
    for (const std::string& line : RepairKeepingEveryRecord(cursor)) {
      EXPECT_EQ(line.find("physical record deleted"), std::string::npos) << line;
    }
    ASSERT_TRUE(cursor);
    EXPECT_EQ(cursor->GetTableRecordCount(), kKeyedRecords);
    for (uint8_t slot = cursor->Table().IndexFile().HasInternalPrimaryIndex() ? 1 : 0;
         slot <= cursor->GetIndexCount(); ++slot) {
      EXPECT_EQ(testing::ReadByIndex(*cursor, slot), kKeyedRecords) << static_cast<int>(slot);
    }
    EXPECT_EQ(ReadMemos(*cursor), memos_);
  }
}

struct TBlobDamage {
  std::string what;
  int64_t offset;
  uint8_t value;
};

// One damaged byte in the header of a memo's block (used bytes, identifier, total size), over
// several values. A memo that read right before the repair reads the same after it, every record
// is kept, and the verification after the repair finds nothing, as every memo then reads.
TEST_F(KeyedTableDamageTest, DamagedBlobBlockHeadersKeepEveryMemoThatRead) {
  std::vector<TBlobDamage> damages;
  // Record 1's memo is block 1; record 2's the blocks 2 to 4.
  const auto blockByte = [](uint32_t block, int64_t at) {
    return blob_file_format::BlockOffset(block, 512) + at;
  };
  for (int64_t at = 8; at <= 14; ++at) {
    for (const int value : {0x00, 0x01, 0x2C, 0x7F, 0x80, 0xFE, 0xFF}) {
      damages.push_back({"block 1 byte " + std::to_string(at) + " = " + std::to_string(value),
                         blockByte(1, at), static_cast<uint8_t>(value)});
    }
  }
  for (const uint32_t block : {2u, 3u, 4u}) {
    for (const int64_t at : {int64_t{8}, int64_t{9}, int64_t{14}, int64_t{15}}) {
      for (const int value : {0x00, 0x01, 0xFF}) {
        damages.push_back({"block " + std::to_string(block) + " byte " + std::to_string(at) +
                               " = " + std::to_string(value),
                           blockByte(block, at), static_cast<uint8_t>(value)});
      }
    }
  }
  for (const TBlobDamage& damage : damages) {
    SCOPED_TRACE(damage.what);
    WriteDamaged(kBlobs, damage.offset, damage.value);
    const auto damaged = ReadMemos(*Open());

    std::unique_ptr<TDataCursor> cursor;
    RepairKeepingEveryRecord(cursor);
    ASSERT_TRUE(cursor);
    const auto kept = ReadMemos(*cursor);
    ASSERT_EQ(kept.size(), memos_.size());
    for (std::size_t n = 0; n < memos_.size(); ++n) {
      SCOPED_TRACE("record " + std::to_string(n + 1));
      EXPECT_TRUE(kept[n].has_value());
      if (damaged[n].has_value()) {
        EXPECT_EQ(kept[n], damaged[n]);
      }
    }
  }
}

}  // namespace
}  // namespace tuvaro::engine
