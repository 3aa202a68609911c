/*
 * Checks the on-disk format and the runtime behaviour of a table's data file. Files are either
 * created through TDataFile or written as a golden byte image, then opened, changed, flushed and
 * read back. Records are borrowed from the file object's cache and must be given back; changes
 * reach the disk with WriteDirtyRecords and WriteHeader, so a test that looks at raw bytes flushes
 * or closes first. Tests of stored data often reopen the file with a second table, whose separate
 * session has nothing cached. Locking is tried between two sessions and against a helper process.
 */
#include "engine/storage/data_file.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "data_file_image.h"
#include "engine/base/field_types.h"
#include "engine/base/little_endian.h"
#include "engine/engine_fixture.h"
#include "engine/file_lock_helper_process.h"
#include "engine/tables/data_session.h"
#include "file_size_limit.h"
#include "test_table_owner.h"

namespace tuvaro::engine {
namespace {

using namespace data_file_format;
using namespace testing::data_file_image;
using testing::EngineErrorOf;
using testing::TFileLockHelperProcess;

class DataFileTest : public testing::EngineFixture {
 protected:
  std::string Name() const { return folder_.File("PARTNERS.DAT"); }

  // Gives back a file object that is set up but not opened, so the caller chooses between Open and
  // InitNewHeader. The file is built on `table`; tests declare the table first so that it is
  // destroyed after the file.
  std::unique_ptr<TDataFile> NewFile(TTestTable& table, bool exclusive = true) {
    auto file = std::make_unique<TDataFile>(table);
    file->SetFileName(Name());
    file->SetExclusive(exclusive);
    return file;
  }

  // InitNewHeader leaves the new file open and usable: callers insert into it directly, or close
  // it before opening it again through another object. "pw" is passed even without encryption, in
  // which case the file keeps no password.
  std::unique_ptr<TDataFile> CreatePartners(TTestTable& table, bool encrypted = false) {
    auto file = NewFile(table);
    const auto fields = PartnerFields();
    file->InitNewHeader(0, 0, fields, 0, "Link partners", "pw", encrypted, 1, 2);
    return file;
  }

  // Opens exclusively and does not call ValidateHeader, because Open alone accepts images that the
  // checks refuse, such as one of version 4. Tests that need the checks call them separately.
  std::unique_ptr<TDataFile> OpenGolden(TTestTable& table, const Bytes& image) {
    WriteFile(Name(), image);
    auto file = NewFile(table);
    file->Open();
    return file;
  }

  // Inserts a record through the free chain as a cursor would; returns its slot.
  static uint32_t Insert(TDataFile& file, const std::string& name) {
    TRecord* record = nullptr;
    EXPECT_TRUE(file.AllocRecordSlot(nullptr, record));
    record->Clear(true);
    // The image is laid out like a whole slot: Name starts at offset 9 with a byte set to 1 for a
    // value, and its text follows from 10. The zero fill ends the text, so a name may have at most
    // 30 characters. The ID at 5 to 8 is left zero here, yet the stored slot has its own ID, as
    // DeletedSlotKeepsItsIdAndFields shows.
    Bytes image(kPartnerRecordSize, 0);
    image[9] = 1;
    std::memcpy(&image[10], name.data(), name.size());
    record->SetFieldData(image.data());
    // Read before the release, since the record is only borrowed until then.
    const uint32_t slot = record->RecordNumber();
    file.ReleaseRecord(record);
    return slot;
  }

  // Freeing the slot does not end the borrow, so the release is still needed. A failed ASSERT_TRUE
  // leaves only this helper; the calling test goes on.
  static void Delete(TDataFile& file, uint32_t n) {
    TRecord* record = nullptr;
    ASSERT_TRUE(file.GetRecord(nullptr, n, kNoReadAhead, record));
    file.FreeRecordSlot(record);
    file.ReleaseRecord(record);
  }

  // Record `n` borrowed with its name set to `name` (not given back).
  static TRecord* Rename(TDataFile& file, uint32_t n, char name) {
    // The caller must pass the result to ReleaseRecord; until then a flush passes the record over.
    // The new image replaces all the field data, so Count is zero afterwards, as it already is in
    // a golden image.
    TRecord* record = nullptr;
    EXPECT_TRUE(file.GetRecord(nullptr, n, kNoReadAhead, record));
    Bytes image(kPartnerRecordSize, 0);
    image[9] = 1;
    image[10] = static_cast<uint8_t>(name);
    record->SetFieldData(image.data());
    return record;
  }

  // The first character of record `n`'s name as the file holds it.
  char StoredNameStart(uint32_t n) const {
    // Reads the disk and not the cache, which shows whether a change has been flushed. For record
    // 30 the byte is at 2431 + 29 * 46 + 10 = 3775; at() throws if the file ends before it.
    const Bytes stored = ReadFile(Name());
    return static_cast<char>(stored.at(kPartnerRecordsStart + (n - 1) * kPartnerRecordSize + 10));
  }

  // Asks for read-ahead, so one call can bring many neighbouring records into the cache and raise
  // PhysicalReads. Tests that count reads or cached records depend on this. The text is copied
  // before the record is given back.
  static std::string NameOf(TDataFile& file, uint32_t n) {
    TRecord* record = nullptr;
    EXPECT_TRUE(file.GetRecord(nullptr, n, {.ReadAhead = true}, record));
    std::string name(reinterpret_cast<const char*>(record->GetBuffer() + 10));
    file.ReleaseRecord(record);
    return name;
  }
};

TEST_F(DataFileTest, NewFileHasTheFormatsLengthAndHeaderBytes) {
  TTestTable table;
  CreatePartners(table)->Close();
  const Bytes file = ReadFile(Name());
  // An empty table is the header and its descriptors alone: 127 + 2304 = 2431 bytes, with no slot
  // after them.
  ASSERT_EQ(file.size(), 127u + 768 * 3);
  EXPECT_EQ(LoadUInt32(&file[0]), 1u);  // one header write
  EXPECT_EQ(LoadUInt32(&file[4]), 0u);
  EXPECT_EQ(file[8], 5);
  EXPECT_EQ(LoadUInt32(&file[9]), 0u);
  EXPECT_EQ(LoadUInt32(&file[13]), 1u);
  EXPECT_EQ(LoadUInt32(&file[17]), 0u);
  EXPECT_EQ(LoadUInt16(&file[21]), kPartnerRecordSize);
  EXPECT_EQ(LoadUInt16(&file[23]), 3);
  EXPECT_EQ(LoadUInt16(&file[25]), 0);
  // Texts in the header are stored as a length byte followed by the characters: the length is at
  // 35, the description from 36.
  EXPECT_EQ(std::string(&file[36], &file[36] + file[35]), "Link partners");
  EXPECT_EQ(file[86], 0);
  EXPECT_EQ(file[87], 0);  // no password kept on a table that is not encrypted
  EXPECT_EQ(LoadUInt16(&file[107]), 1);
  EXPECT_EQ(LoadUInt16(&file[109]), 2);
  EXPECT_EQ(file[111], 1);
  EXPECT_EQ(LoadUInt32(&file[116]), 32100u);
  EXPECT_EQ(LoadUInt32(&file[120]), 0u);
  double lastUpdate = 0;
  std::memcpy(&lastUpdate, &file[27], sizeof lastUpdate);
  EXPECT_LT(lastUpdate + 693594.0, 80000.0);  // a date-time after 2000 ...
  EXPECT_GT(lastUpdate + 693594.0, 36526.0);  // ... and before 2118
  const uint8_t* name = &file[127 + 768];
  EXPECT_EQ(LoadUInt16(name), 2);
  EXPECT_EQ(std::string(name + 3, name + 3 + name[2]), "Name");
  EXPECT_EQ(name[84], kTypeString);
  // One byte more than the declared 30; with the leading byte at offset 9 the field takes 32
  // bytes, which puts Count at 41.
  EXPECT_EQ(name[88], 31);
  EXPECT_EQ(LoadUInt16(name + 90), 9);
  // The rest of the descriptor, 768 - 460 = 308 bytes, has to be written as zeros.
  EXPECT_EQ(Bytes(name + 460, name + 768), Bytes(308, 0));
}

TEST_F(DataFileTest, NewFileOpensAndPassesTheChecks) {
  TTestTable table;
  CreatePartners(table)->Close();
  auto file = NewFile(table);
  file->Open();
  EXPECT_NO_THROW(file->ValidateHeader());
  EXPECT_EQ(file->GetRecordSize(), kPartnerRecordSize);
  // The file was created with a block size of 0 and stores that 0, as the test before this one
  // checks; once opened it reports 512.
  EXPECT_EQ(file->GetBlobBlockSize(), 512);
  EXPECT_EQ(file->GetDescription(), "Link partners");
  EXPECT_EQ(file->GetPassword(), "");
  // Both counts are whole records that fit a buffer, rounded down: 8192 / 46 = 178 and 16384 / 46
  // = 356.
  EXPECT_EQ(file->ReadAheadCount(), 8192u / kPartnerRecordSize);
  EXPECT_EQ(file->CacheCapacity(), 16384u / kPartnerRecordSize);
}

TEST_F(DataFileTest, RecordSizeLeavesOutAutoIncAndCalculatedFields) {
  TTestTable table;
  auto calculated = Field(2, "Total", kTypeFloat, 0, 0);
  calculated.Calculated = true;
  const std::vector<TFieldDescriptor> fields = {Field(1, "ID", kTypeInteger, 0, 5, kSubTypeAutoInc),
                                                calculated};
  auto file = NewFile(table);
  file->InitNewHeader(0, 0, fields, 0, "", "", false, 0, 0);
  // Nine bytes are the fixed head of a slot: status at 0, a slot number at 1 to 4 and the record
  // ID at 5 to 8. The auto-increment field lies in that ID and the calculated field is not stored,
  // so neither adds to the size.
  EXPECT_EQ(file->GetRecordSize(), 9);
}

TEST_F(DataFileTest, CreationLimits) {
  TTestTable table;
  std::vector<TFieldDescriptor> blobs;
  for (uint16_t i = 1; i <= 129; ++i) {
    blobs.push_back(Field(i, "B" + std::to_string(i), kTypeBlob, 0, 9 + 9 * (i - 1)));
  }
  auto file = NewFile(table);
  // 128 BLOB fields are the most a table may have; the full list of 129 must fail below. The file
  // is closed in between because the same object is asked to create again.
  EXPECT_NO_THROW(file->InitNewHeader(0, 0, std::span(blobs).first(128), 512, "", "", false, 0, 0));
  EXPECT_EQ(file->GetBlobFieldCount(), 128);
  file->Close();
  EXPECT_EQ(EngineErrorOf([&] { file->InitNewHeader(0, 0, blobs, 512, "", "", false, 0, 0); }),
            VDB_BLOBLIMIT);
  // Each string(250) takes 252 bytes, so 300 of them need 9 + 75600 = 75609, more than the
  // header's 16-bit record size can hold.
  std::vector<TFieldDescriptor> wide;
  for (uint16_t i = 1; i <= 300; ++i)
    wide.push_back(Field(i, "S" + std::to_string(i), kTypeString, 250, 0));
  EXPECT_EQ(EngineErrorOf([&] { file->InitNewHeader(0, 0, wide, 512, "", "", false, 0, 0); }),
            VDB_RECTOOBIG);
}

TEST_F(DataFileTest, GoldenFileOpensWithItsRecords) {
  TTestTable table;
  auto file = OpenGolden(table, GoldenImage(PartnerFields(), kPartnerRecordSize, 3));
  EXPECT_NO_THROW(file->ValidateHeader());
  EXPECT_EQ(file->GetPhysicalRecordCount(), 3u);
  EXPECT_EQ(file->GetChangeCount(), 7u);
  EXPECT_EQ(NameOf(*file, 2), "r2");
  // Lookup by name ignores surrounding blanks and letter case. Positions count from 1, and a
  // number past the last field gives an empty result instead of an error.
  EXPECT_EQ(file->FindFieldDefByName(" name ")->Position, 2);
  EXPECT_EQ(file->FieldPositionOf("COUNT"), 3);
  EXPECT_EQ(file->FindFieldDef(3)->Name, "Count");
  EXPECT_FALSE(file->FindFieldDef(4).has_value());
}

TEST_F(DataFileTest, DamagedFilesFailTheirChecks) {
  // Each case spoils one thing in an otherwise valid image of three records, so the expected code
  // can be put down to that damage alone.
  struct Case {
    const char* what;
    std::function<void(Bytes&)> damage;
    uint16_t code;
  };
  // `position` counts from 1, like field numbers: the descriptor of field 2 starts at 127 + 768 =
  // 895.
  auto descriptor = [](Bytes& image, int position) {
    return image.data() + 127 + 768 * (position - 1);
  };
  const Case cases[] = {
      {"one slot short", [](Bytes& b) { b.erase(b.end() - kPartnerRecordSize, b.end()); },
       VDB_HEADERCORRUPT},
      {"version 4", [](Bytes& b) { b[8] = 4; }, VDB_OLDVERSION},
      {"uninstalled language", [](Bytes& b) { StoreUInt16(&b[103], 0x7FF); }, VDB_CANNOTLOADLDDRV},
      {"record size off by one", [](Bytes& b) { StoreUInt16(&b[21], kPartnerRecordSize + 1); },
       VDB_HEADERCORRUPT},
      {"free head past the records", [](Bytes& b) { StoreUInt32(&b[9], 4); }, VDB_HEADERCORRUPT},
      {"BLOB block size below 64", [](Bytes& b) { StoreUInt32(&b[4], 10); }, VDB_HEADERCORRUPT},
      {"duplicate name", [&](Bytes& b) { std::memcpy(descriptor(b, 3) + 2, "\x02id", 3); },
       VDB_HEADERCORRUPT},
      {"name starting with a digit", [&](Bytes& b) { descriptor(b, 2)[3] = '7'; },
       VDB_HEADERCORRUPT},
      {"field number out of place", [&](Bytes& b) { StoreUInt16(descriptor(b, 3), 4); },
       VDB_HEADERCORRUPT},
      {"type 0", [&](Bytes& b) { descriptor(b, 3)[84] = 0; }, VDB_HEADERCORRUPT},
      {"string of 251", [&](Bytes& b) { descriptor(b, 2)[86] = 251; }, VDB_HEADERCORRUPT},
      {"integer with a size", [&](Bytes& b) { descriptor(b, 3)[86] = 4; }, VDB_HEADERCORRUPT},
      {"decimals on an integer", [&](Bytes& b) { descriptor(b, 3)[87] = 2; }, VDB_HEADERCORRUPT},
      {"minimum no integer",
       [&](Bytes& b) {
         // A length byte of 3 and then the text. The literal is split because a hex escape takes
         // in every hex digit that follows it, and a, b and c are hex digits.
         std::memcpy(descriptor(b, 3) + 94,
                     "\x03"
                     "abc",
                     4);
       },
       VDB_HEADERCORRUPT},
      {"auto-increment offset", [&](Bytes& b) { StoreUInt16(descriptor(b, 1) + 90, 9); },
       VDB_HEADERCORRUPT},
      {"field offset", [&](Bytes& b) { StoreUInt16(descriptor(b, 3) + 90, 40); },
       VDB_HEADERCORRUPT},
      {"name length beyond capacity", [&](Bytes& b) { descriptor(b, 2)[2] = 31; },
       VDB_HEADERCORRUPT},
      {"1025 fields", [](Bytes& b) { StoreUInt16(&b[23], 1025); }, VDB_HEADERCORRUPT},
      {"record size 0", [](Bytes& b) { StoreUInt16(&b[21], 0); }, VDB_HEADERCORRUPT},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Bytes image = GoldenImage(PartnerFields(), kPartnerRecordSize, 3);
    c.damage(image);
    WriteFile(Name(), image);
    TTestTable table;
    auto file = NewFile(table);
    // Open and the checks run in one call, so a case passes whichever of the two raises the code.
    EXPECT_EQ(EngineErrorOf([&] {
                file->Open();
                file->ValidateHeader();
              }),
              c.code);
  }
}

// A process killed with buffered appends leaves slots after the header's count, the last one
// perhaps torn: never committed, so they are ignored, and the next header write cuts them off.
TEST_F(DataFileTest, SlotsWrittenAheadOfTheHeaderAreIgnoredAndCutByTheNextWrite) {
  // The three tails are two whole slots (92 bytes), two slots and a torn third (102), and a torn
  // slot alone (10).
  for (const int64_t tail :
       {int64_t{kPartnerRecordSize} * 2, int64_t{kPartnerRecordSize} * 2 + 10, int64_t{10}}) {
    SCOPED_TRACE(tail);
    const Bytes committed = GoldenImage(PartnerFields(), kPartnerRecordSize, 3);
    // Starts from five slots so that slots 4 and 5 look like real records, then cuts or
    // zero-extends to the wanted tail. Copying the header of the three-record image over it makes
    // the header count three again.
    Bytes image = GoldenImage(PartnerFields(), kPartnerRecordSize, 5);
    image.resize(committed.size() + static_cast<std::size_t>(tail));
    std::copy_n(committed.begin(), kHeaderSize, image.begin());
    TTestTable table;
    auto file = OpenGolden(table, image);
    ASSERT_NO_THROW(file->ValidateHeader());
    EXPECT_EQ(file->GetPhysicalRecordCount(), 3u);
    EXPECT_EQ(NameOf(*file, 3), "r3");
    EXPECT_EQ(ReadFile(Name()).size(), image.size()) << "the open itself writes nothing";

    // The new record takes the slot right after the header's count, over the leftovers, and not
    // one behind them.
    EXPECT_EQ(Insert(*file, "new"), 4u);
    // The header is written before the record here, and the length must still come out as 2431 + 4
    // * 46 = 2615 for all three tails.
    file->WriteHeader(false);
    file->WriteDirtyRecords();
    file->Close();
    EXPECT_EQ(ReadFile(Name()).size(),
              static_cast<std::size_t>(kPartnerRecordsStart + 4 * kPartnerRecordSize));
    TTestTable reader;
    auto reopened = NewFile(reader);
    reopened->Open();
    EXPECT_NO_THROW(reopened->ValidateHeader());
    EXPECT_EQ(NameOf(*reopened, 4), "new");
  }
}

TEST_F(DataFileTest, ErrorsNameTheTableAndItsDirectory) {
  Bytes image = GoldenImage(PartnerFields(), kPartnerRecordSize, 1);
  image[8] = 4;
  TTestTable table;
  auto file = OpenGolden(table, image);
  // EngineErrorOf yields only the code, so the exception is caught by hand to look at its table
  // and database.
  try {
    file->ValidateHeader();
    FAIL() << "no error";
  } catch (const EVDBEngineError& error) {
    EXPECT_EQ(error.ErrorTable(), "Partners");
    EXPECT_EQ(error.ErrorDatabase(), "/data/");
  }
}

TEST_F(DataFileTest, DeletedSlotsAreReusedLastDeletedFirst) {
  TTestTable table;
  auto file = CreatePartners(table);
  for (int i = 1; i <= 10; ++i) EXPECT_EQ(Insert(*file, "p" + std::to_string(i)), uint32_t(i));
  // The free chain works as a stack: after both deletes it leads from 9 to 5 and then ends. The
  // next two inserts therefore get 9 and 5, and the third, finding no free slot, appends 11.
  Delete(*file, 5);
  Delete(*file, 9);
  EXPECT_EQ(Insert(*file, "a"), 9u);
  EXPECT_EQ(Insert(*file, "b"), 5u);
  EXPECT_EQ(Insert(*file, "c"), 11u);
  // A reused slot does not bring back its old ID: ten inserts and three more have used 13 values.
  EXPECT_EQ(file->GetLastAutoIncValue(), 13u);
  EXPECT_EQ(NameOf(*file, 5), "b");
}

TEST_F(DataFileTest, DeletedSlotKeepsItsIdAndFields) {
  TTestTable table;
  auto file = CreatePartners(table);
  Insert(*file, "one");
  Insert(*file, "two");
  Delete(*file, 1);
  Delete(*file, 2);
  file->WriteDirtyRecords();
  const Bytes bytes = ReadFile(Name());
  const uint8_t* second = &bytes[kPartnerRecordsStart + kPartnerRecordSize];
  // Status 1 marks a deleted slot, where a record in use has 0. Slot 1 was deleted first, so slot
  // 2 links to it.
  EXPECT_EQ(second[0], 1);
  EXPECT_EQ(LoadUInt32(second + 1), 1u);  // the next free slot
  EXPECT_EQ(LoadUInt32(second + 5), 2u);  // the record ID stays
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(second + 10)), "two");
}

TEST_F(DataFileTest, FreeChainLeadingToARecordInUseIsRefusedNotOverwritten) {
  Bytes image = GoldenImage(PartnerFields(), kPartnerRecordSize, 3);
  StoreUInt32(&image[kFirstFreeRecord], 2);  // slot 2 holds a record
  TTestTable table;
  auto file = OpenGolden(table, image);
  // The checks pass because 2 is within the three records. Only AllocRecordSlot, on reaching the
  // slot itself, finds that its status is that of a record in use.
  ASSERT_NO_THROW(file->ValidateHeader());
  TRecord* record = nullptr;
  EXPECT_EQ(EngineErrorOf([&] { file->AllocRecordSlot(nullptr, record); }), VDB_FILECORRUPT);
  EXPECT_EQ(record, nullptr);
  EXPECT_EQ(NameOf(*file, 2), "r2");
  ASSERT_TRUE(file->GetRecord(nullptr, 2, kNoReadAhead, record));
  // One borrow, the one just made: the refused allocation must not keep one of its own, which
  // would show as 2.
  EXPECT_EQ(record->UseCount(), 1);
  file->ReleaseRecord(record);
}

TEST_F(DataFileTest, InternalPrimaryIndexNeverReusesSlots) {
  TTestTable table;
  // Set before any slot is freed. With it, slot 2 stays unused after its delete and the next
  // insert appends slot 4.
  table.InternalPrimary = true;
  auto file = CreatePartners(table);
  for (int i = 1; i <= 3; ++i) Insert(*file, "p");
  Delete(*file, 2);
  EXPECT_EQ(Insert(*file, "q"), 4u);
}

TEST_F(DataFileTest, RecordsSurviveAReopenThroughASmallCache) {
  TTestTable table;
  table.Settings.SetDataBufferSize(4 * kPartnerRecordSize);  // room for four records
  auto file = CreatePartners(table);
  for (int i = 1; i <= 200; ++i) Insert(*file, "p" + std::to_string(i));
  // The cache may stand above its capacity of four by up to 64 records. With at most 68 of 200
  // cached, at least 132 have had to leave the cache before the flush below, so eviction must save
  // changed records.
  EXPECT_LE(file->CachedRecordCount(), 4u + 64u);
  file->WriteDirtyRecords();
  file->WriteHeader(false);
  file->Close();
  EXPECT_EQ(ReadFile(Name()).size(),
            static_cast<std::size_t>(kPartnerRecordsStart + 200 * kPartnerRecordSize));
  TTestTable reader;
  auto reopened = NewFile(reader);
  reopened->Open();
  EXPECT_NO_THROW(reopened->ValidateHeader());
  for (uint32_t n : {1u, 77u, 200u, 3u}) EXPECT_EQ(NameOf(*reopened, n), "p" + std::to_string(n));
}

TEST_F(DataFileTest, ReadAheadFillsTheCacheInOneRead) {
  TTestTable table;
  auto file = OpenGolden(table, GoldenImage(PartnerFields(), kPartnerRecordSize, 50));
  // From slot 10 to the end are 41 slots, fewer than the read-ahead count of 178, so this single
  // read brings in 10 to 50 and the next two names come from the cache.
  EXPECT_EQ(NameOf(*file, 10), "r10");
  EXPECT_EQ(NameOf(*file, 50), "r50");
  EXPECT_EQ(NameOf(*file, 11), "r11");
  EXPECT_EQ(file->Counters().PhysicalReads, 1u);
  TRecord* record = nullptr;
  // Slot 9 is not cached yet, so this is the second read. Going backwards it takes 9 down to 1,
  // which is why r1 then needs no read.
  ASSERT_TRUE(file->GetRecord(nullptr, 9, {.ReadAhead = true, .Forward = false},
                              record));  // backwards from 9
  file->ReleaseRecord(record);
  EXPECT_EQ(file->Counters().PhysicalReads, 2u);
  EXPECT_EQ(NameOf(*file, 1), "r1");
  EXPECT_EQ(file->Counters().PhysicalReads, 2u);
}

TEST_F(DataFileTest, ReadAheadCountsTheSlotsFromNToTheEndInEitherDirection) {
  TTestTable table;
  auto file = OpenGolden(table, GoldenImage(PartnerFields(), kPartnerRecordSize, 50));
  TRecord* record = nullptr;
  // The run's length is the number of slots from n to the end even when reading backwards, so only
  // 49 and 48 are cached although many more lie before them.
  ASSERT_TRUE(file->GetRecord(nullptr, 49, {.ReadAhead = true, .Forward = false},
                              record));  // 51 - 49 = 2 slots
  file->ReleaseRecord(record);
  EXPECT_EQ(file->CachedRecordCount(), 2u);
  EXPECT_EQ(NameOf(*file, 48), "r48");
  EXPECT_EQ(file->Counters().PhysicalReads, 1u);
}

TEST_F(DataFileTest, ModifiedRecordIsNotOverwrittenByAReadAhead) {
  TTestTable table;
  auto file = OpenGolden(table, GoldenImage(PartnerFields(), kPartnerRecordSize, 20));
  TRecord* record = nullptr;
  // Without read-ahead only slot 5 is cached, so the later read from slot 1 has to go to the file
  // and meets the changed record in its middle.
  ASSERT_TRUE(file->GetRecord(nullptr, 5, kNoReadAhead, record));
  Bytes image(kPartnerRecordSize, 0);
  image[9] = 1;
  image[10] = 'X';
  record->SetFieldData(image.data());
  file->ReleaseRecord(record);
  EXPECT_EQ(NameOf(*file, 1), "r1");  // reads slots 1.. ahead, over slot 5
  EXPECT_EQ(NameOf(*file, 5), "X");
}

// A scan's images come from the file and from the cache alike: this session's changes not yet
// written (a modified record, an appended one) show, the cache stays as it was, one read serves
// the run.
TEST_F(DataFileTest, ScanImagesAreWhatBorrowedRecordsHold) {
  TTestTable table;
  // With Written set, an exclusive file accepts a read that ends early instead of failing with
  // VDB_READERR. The scan below needs this where it reaches slot 21, which has been appended but
  // not flushed.
  table.Written = true;
  auto file = OpenGolden(table, GoldenImage(PartnerFields(), kPartnerRecordSize, 20));
  TRecord* record = nullptr;
  ASSERT_TRUE(file->GetRecord(nullptr, 5, kNoReadAhead, record));
  Bytes changed(kPartnerRecordSize, 0);
  changed[9] = 1;
  changed[10] = 'X';
  record->SetFieldData(changed.data());
  file->ReleaseRecord(record);
  ASSERT_EQ(Insert(*file, "appended"), 21u);
  // Both figures are taken before the scan, since the GetRecord calls in the loop below may read
  // and cache records themselves.
  const std::size_t cached = file->CachedRecordCount();
  const uint32_t reads = file->Counters().PhysicalReads;

  Bytes images(21 * kPartnerRecordSize);
  ASSERT_TRUE(file->ReadRecordImages(nullptr, 1, 21, images));
  EXPECT_EQ(file->Counters().PhysicalReads, reads + 1);
  EXPECT_EQ(file->CachedRecordCount(), cached);
  for (uint32_t n = 1; n <= 21; ++n) {
    ASSERT_TRUE(file->GetRecord(nullptr, n, kNoReadAhead, record));
    EXPECT_EQ(
        std::memcmp(&images[(n - 1) * kPartnerRecordSize], record->GetBuffer(), kPartnerRecordSize),
        0)
        << "record " << n;
    file->ReleaseRecord(record);
  }
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(&images[4 * kPartnerRecordSize + 10])), "X");
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(&images[20 * kPartnerRecordSize + 10])),
            "appended");
  // Two slots from 21 would include 22, past the last record, so the whole request is refused.
  EXPECT_EQ(EngineErrorOf([&] { file->ReadRecordImages(nullptr, 21, 2, images); }),
            VDB_FILECORRUPT);
}

TEST_F(DataFileTest, ScanImagesOfAnEncryptedTableArePlain) {
  TTestTable table;
  auto file = CreatePartners(table, true);
  for (const char* name : {"first partner", "second partner"}) Insert(*file, name);
  file->WriteDirtyRecords();
  file->WriteHeader(false);
  file->Close();
  // Reading through a new session makes the images come from the encrypted bytes in the file, not
  // from records the writer still had in plain form.
  TTestTable reader;
  auto reopened = NewFile(reader);
  reopened->Open();
  Bytes images(2 * kPartnerRecordSize);
  ASSERT_TRUE(reopened->ReadRecordImages(nullptr, 1, 2, images));
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(&images[10])), "first partner");
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(&images[kPartnerRecordSize + 10])),
            "second partner");
}

// A flush writes only the records changed since the last one: a record in use when it runs is
// written by a later flush once given back, and one changed again after being written is
// written again.
TEST_F(DataFileTest, ChangedRecordsAreWrittenByTheFlushAfterTheyAreGivenBack) {
  TTestTable table;
  auto file = OpenGolden(table, GoldenImage(PartnerFields(), kPartnerRecordSize, 50));
  TRecord* held = Rename(*file, 5, 'A');
  file->ReleaseRecord(Rename(*file, 30, 'B'));
  // The result tells whether anything was written: true here for record 30, though record 5 is
  // still borrowed and left for later, and false further down once nothing is due.
  EXPECT_TRUE(file->WriteDirtyRecords());
  EXPECT_EQ(StoredNameStart(30), 'B');
  EXPECT_EQ(StoredNameStart(5), 'r');
  file->ReleaseRecord(held);
  EXPECT_TRUE(file->WriteDirtyRecords());
  EXPECT_EQ(StoredNameStart(5), 'A');
  EXPECT_FALSE(file->WriteDirtyRecords());
  file->ReleaseRecord(Rename(*file, 30, 'C'));
  EXPECT_TRUE(file->WriteDirtyRecords());
  EXPECT_EQ(StoredNameStart(30), 'C');
}

// A write that fails (the disk full) leaves the run it tried and the runs after it due: the next
// flush writes them all.
TEST_F(DataFileTest, RecordsAFailedFlushDidNotSaveAreWrittenByTheNext) {
  TTestTable table;
  auto file = OpenGolden(table, GoldenImage(PartnerFields(), kPartnerRecordSize, 50));
  // The three records are not adjacent, so the flush writes them as separate runs.
  for (const auto& [n, name] : {std::pair{5u, 'A'}, {30u, 'B'}, {45u, 'C'}}) {
    file->ReleaseRecord(Rename(*file, n, name));
  }
  {
    // The limit lies after slot 20, at 2431 + 920 = 3351. Slot 5 ends at 2661 and is saved; slot
    // 30 starts at 3765 and fails, before 45 is reached. The enclosing block lifts the limit again
    // for the second flush.
    const testing::TFileSizeLimit limit(kPartnerRecordsStart + 20 * kPartnerRecordSize);
    EXPECT_EQ(EngineErrorOf([&] { file->WriteDirtyRecords(); }), VDB_WRITEERR);
  }
  EXPECT_EQ(StoredNameStart(5), 'A');
  EXPECT_EQ(StoredNameStart(30), 'r');
  EXPECT_TRUE(file->WriteDirtyRecords());
  EXPECT_EQ(StoredNameStart(30), 'B');
  EXPECT_EQ(StoredNameStart(45), 'C');
  EXPECT_FALSE(file->WriteDirtyRecords());
}

TEST_F(DataFileTest, ShortReadIsAcceptedOnlyWhenNoOtherProcessCanHaveWritten) {
  Bytes image = GoldenImage(PartnerFields(), kPartnerRecordSize, 3);
  image.erase(image.end() - kPartnerRecordSize,
              image.end());  // the header still counts three slots
  TTestTable shared;
  WriteFile(Name(), image);
  auto file = NewFile(shared, false);
  // Open succeeds although the header counts one slot too many; ValidateHeader would refuse the
  // file, so it is not called and the missing slot is met by the reads.
  file->Open();
  TRecord* record = nullptr;
  EXPECT_EQ(EngineErrorOf([&] { file->GetRecord(nullptr, 3, kNoReadAhead, record); }), VDB_READERR);
  Bytes images(3 * kPartnerRecordSize);
  EXPECT_EQ(EngineErrorOf([&] { file->ReadRecordImages(nullptr, 1, 3, images); }), VDB_READERR);
  file->Close();
  TTestTable exclusive;
  exclusive.Written = true;
  auto own = NewFile(exclusive, true);
  own->Open();
  // The different code is the point: the short read itself is accepted now, and the slot is
  // refused afterwards as corrupt.
  EXPECT_EQ(EngineErrorOf([&] { own->GetRecord(nullptr, 3, kNoReadAhead, record); }),
            VDB_FILECORRUPT);
  // Slot numbers start at 1, so 0 is refused as well.
  EXPECT_EQ(EngineErrorOf([&] { own->GetRecord(nullptr, 0, kNoReadAhead, record); }),
            VDB_FILECORRUPT);
}

TEST_F(DataFileTest, AutoIncrementStopsBeforeItWouldWrap) {
  TTestTable table;
  auto file = CreatePartners(table);
  // One below the largest signed 32-bit value. The next call reaches that value, and the call
  // after it must fail without changing the counter.
  file->SetLastAutoIncValue(0x7FFFFFFE);
  EXPECT_EQ(file->NextAutoIncValue(), 0x7FFFFFFFu);
  EXPECT_EQ(EngineErrorOf([&] { file->NextAutoIncValue(); }), VDB_TABLEFULL);
  EXPECT_EQ(file->GetLastAutoIncValue(), 0x7FFFFFFFu);
}

TEST_F(DataFileTest, BlobChangeNumberWrapsToOne) {
  Bytes image = GoldenImage(PartnerFields(), kPartnerRecordSize, 0);
  StoreUInt32(&image[112], 0x7FFFFFFF);
  TTestTable table;
  auto file = OpenGolden(table, image);
  // Unlike the auto-increment value, this counter goes round at the signed 32-bit maximum, and it
  // passes over 0.
  EXPECT_EQ(file->NextBlobChangeNumber(), 1u);
  EXPECT_EQ(file->NextBlobChangeNumber(), 2u);
}

TEST_F(DataFileTest, EncryptedTableScramblesRecordsDescriptorsAndTexts) {
  TTestTable table;
  auto file = CreatePartners(table, true);
  Insert(*file, "secret partner");
  file->WriteDirtyRecords();
  file->WriteHeader(false);
  file->Close();
  const Bytes bytes = ReadFile(Name());
  // Searching the whole file covers the record, the header's description and the field names in
  // the descriptors at once.
  const std::string all(bytes.begin(), bytes.end());
  EXPECT_EQ(all.find("secret partner"), std::string::npos);
  EXPECT_EQ(all.find("Link partners"), std::string::npos);
  EXPECT_EQ(all.find("Name"), std::string::npos);
  EXPECT_EQ(bytes[87], 2);  // the password's length byte stays plain
  TTestTable reader;
  auto reopened = NewFile(reader);
  reopened->Open();
  EXPECT_NO_THROW(reopened->ValidateHeader());
  EXPECT_EQ(reopened->GetPassword(), "pw");
  EXPECT_EQ(reopened->GetDescription(), "Link partners");
  EXPECT_EQ(NameOf(*reopened, 1), "secret partner");
}

TEST_F(DataFileTest, ChangedFieldDefinitionsAreWrittenBack) {
  TTestTable table;
  auto file = CreatePartners(table);
  // A copy, so that nothing changes in the file object until UpdateFieldDef is called.
  TFieldDescriptor renamed = *file->GetFieldDef(2);
  renamed.Name = "Title";
  renamed.Required = true;
  renamed.DataSize = 99;  // not taken over
  file->UpdateFieldDef(2, renamed);
  // True only while a changed definition is waiting to be written; the second call finds none.
  EXPECT_TRUE(file->WriteFieldDefs());
  EXPECT_FALSE(file->WriteFieldDefs());
  file->Close();
  auto reopened = NewFile(table);
  reopened->Open();
  EXPECT_EQ(reopened->GetFieldDef(2)->Name, "Title");
  EXPECT_TRUE(reopened->GetFieldDef(2)->Required);
  EXPECT_EQ(reopened->GetFieldDef(2)->DataSize, 31);
  EXPECT_EQ(reopened->GetFieldDef(4), nullptr);
}

TEST_F(DataFileTest, EmptyFileCutsTheRecordsAndResetsTheCounters) {
  TTestTable table;
  auto file = CreatePartners(table);
  for (int i = 0; i < 3; ++i) Insert(*file, "p");
  file->WriteDirtyRecords();
  // The flush and the emptied cache come before EmptyFile, so no record of the slots being cut is
  // left in memory when it runs.
  file->ClearRecordCache();
  file->EmptyFile();
  file->WriteHeader(false);
  EXPECT_EQ(file->GetSize(), kPartnerRecordsStart);
  EXPECT_EQ(file->GetPhysicalRecordCount(), 0u);
  EXPECT_EQ(file->GetLastAutoIncValue(), 0u);
  // EmptyFile sets the counter back to 0 and the header write after it makes it 1.
  EXPECT_EQ(file->GetChangeCount(), 1u);
}

TEST_F(DataFileTest, AnotherSessionsHeaderWriteIsDetected) {
  TTestTable first;
  CreatePartners(first)->Close();
  auto one = NewFile(first, false);
  one->Open();
  TTestTable second;
  auto two = NewFile(second, false);
  two->Open();
  EXPECT_FALSE(one->CheckHeaderChanged());
  two->SetLastAutoIncValue(40);
  two->WriteHeader(false);
  // The check does more than compare: on finding a change it also takes over the new header, so
  // the value 40 is visible without another call.
  EXPECT_TRUE(one->CheckHeaderChanged());
  EXPECT_EQ(one->GetLastAutoIncValue(), 40u);
}

TEST_F(DataFileTest, ExclusiveOpenRefusesOtherSessionsAndProcesses) {
  TTestTable owner;
  CreatePartners(owner)->Close();
  auto exclusive = NewFile(owner, true);
  exclusive->Open();
  TTestTable otherSession;
  auto shared = NewFile(otherSession, false);
  // `shared` fails to open twice in this test, first against another session and then against the
  // helper process, and the same object is used for both attempts.
  EXPECT_EQ(EngineErrorOf([&] { shared->Open(); }), VDB_OSEACCES);
  TFileLockHelperProcess helper(folder_.Path());
  EXPECT_EQ(helper.Command("open shared " + Name()), "error 11013");
  exclusive->Close();
  ASSERT_EQ(helper.Command("open exclusive " + Name()), "ok");
  EXPECT_EQ(EngineErrorOf([&] { shared->Open(); }), VDB_OSEACCES);
}

TEST_F(DataFileTest, RecordLocksAndTheWriteSemaphoreExcludeSessionsAndProcesses) {
  TTestTable first;
  CreatePartners(first)->Close();
  auto one = NewFile(first, false);
  one->Open();
  TTestTable second;
  auto two = NewFile(second, false);
  two->Open();
  EXPECT_TRUE(one->LockRecord(7));
  EXPECT_FALSE(two->LockRecord(7));
  EXPECT_TRUE(two->LockRecord(8));
  // Giving up a lock that was not taken returns false and is not an error.
  EXPECT_FALSE(two->UnlockRecord(9));
  EXPECT_TRUE(one->LockWriteSemaphore());
  TFileLockHelperProcess helper(folder_.Path());
  ASSERT_EQ(helper.Command("open shared " + Name()), "ok");
  // Record n is locked at position 0xFFFFFFFE - n, so record 7 is at 4294967287. The write
  // semaphore is the position above that range, 4294967295.
  EXPECT_EQ(helper.Command("lock " + std::to_string(0xFFFFFFFEll - 7) + " 1"), "refused");
  EXPECT_EQ(helper.Command("lock 4294967295 1"), "refused");
  EXPECT_TRUE(one->UnlockWriteSemaphore());
  EXPECT_EQ(helper.Command("lock 4294967295 1"), "ok");
  // This is record 3's position, 4294967291. It is free, so the helper gets it, and the session
  // below must then be refused.
  EXPECT_EQ(helper.Command("lock " + std::to_string(0xFFFFFFFEll - 3) + " 1"), "ok");
  EXPECT_FALSE(two->LockRecord(3));
}

}  // namespace
}  // namespace tuvaro::engine
