#pragma once

// The damaged-files fixture: a table "Partners" (auto-increment ID, Name string(30), Count
// integer, Notes memo; secondary indexes ByName and ByCount) with 3000 records, six in seven with
// a memo of 1..1400 bytes, written by the engine itself and closed cleanly. It is built once per
// test process; each test copies its three files and damages the copy.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "engine/base/field_types.h"
#include "engine/base/little_endian.h"
#include "engine/cursors/cursor_test_table.h"
#include "engine/cursors/data_cursor.h"
#include "engine/storage/blob_file.h"
#include "engine/tables/data_directory.h"
#include "engine/tables/data_session.h"
#include "engine/tables/data_table.h"
#include "engine/tables/engine_library.h"
#include "support/temporary_folder.h"

namespace tuvaro::engine::testing {

inline constexpr uint32_t kPartnersRecords = 3000;
inline constexpr uint16_t kPartnersRecordSize = 55;
inline constexpr int64_t kPartnersDataStart = 127 + 768 * 4;
inline constexpr int64_t kPartnersDataSize = kPartnersDataStart + kPartnersRecords * 55;
inline constexpr uint16_t kPartnersNotesOffset = 46;
inline constexpr uint8_t kPartnersByName = 1;
inline constexpr uint8_t kPartnersByCount = 2;

inline TIndexDescriptor PartnersIndex(const std::string& name, uint16_t field, uint16_t keySize) {
  TIndexDescriptor index;
  index.SetName(name);
  index.SetKeySize(keySize);
  index.SetFieldCount(1);
  index.SetFieldNumber(0, field);
  return index;
}

inline TTableDefinition PartnersDefinition() {
  TTableDefinition definition = LaidOutDefinition(
      {Field("ID", kTypeInteger, 0, kSubTypeAutoInc), Field("Name", kTypeString, 30),
       Field("Count", kTypeInteger), Field("Notes", kTypeBlob, 0, kSubTypeMemo)});
  definition.Indexes = {TIndexDescriptor{}, PartnersIndex("ByName", 2, 32 + 4),
                        PartnersIndex("ByCount", 3, 5 + 4)};
  return definition;
}

// Stores `text` as a chain of blocks of the cursor's table and points the memo field of `image`
// at it, as posting a record with a memo does.
inline void StoreMemo(TDataCursor& cursor, TRecordImage& image, const std::string& text) {
  TDataTable& table = cursor.Table();
  const uint32_t blobId = table.DataFile().NextBlobChangeNumber();
  const uint16_t dataSize = table.BlobFile().GetBlockDataSize();
  uint32_t first = 0;
  TBlock* previous = nullptr;
  for (std::size_t done = 0; done < text.size(); done += dataSize) {
    TBlock* block = nullptr;
    EXPECT_TRUE(table.AllocBlobBlock(&cursor, block));
    const auto count = static_cast<uint16_t>(std::min<std::size_t>(dataSize, text.size() - done));
    block->SetBlobId(blobId);
    block->WriteData(0, count, reinterpret_cast<const uint8_t*>(text.data() + done));
    if (previous == nullptr) {
      first = block->BlockNumber();
      block->SetTotalSize(static_cast<uint32_t>(text.size()));
    } else {
      previous->SetNextBlock(block->BlockNumber());
      block->SetPreviousBlock(previous->BlockNumber());
      table.ReleaseBlobBlock(previous);
    }
    previous = block;
  }
  table.ReleaseBlobBlock(previous);
  uint8_t value[8];
  StoreUInt32(value, first);
  StoreUInt32(value + 4, blobId);
  image.Raw(4, value, sizeof value);
}

// Writes the fixture's table `name`, of `records` records, into `directory`'s folder.
inline void WritePartners(TDataDirectory& directory, const std::string& name,
                          uint32_t records = kPartnersRecords) {
  TDataTable* table = nullptr;
  ASSERT_EQ(directory.CreateTable(name, false, false, PartnersDefinition(), table), 0);
  ASSERT_EQ(directory.ReleaseTable(table), 0);
  TDataCursor cursor(directory);
  cursor.SetTableName(name);
  cursor.SetExclusive(true);
  cursor.Open();
  std::mt19937 random(15);
  for (uint32_t i = 1; i <= records; ++i) {
    TRecordImage image(cursor);
    image.Text(2, "Partner " + std::to_string(random() % 100000))
        .Value<int32_t>(3, static_cast<int32_t>(random() % 5000));
    if (i % 7 != 0) {
      std::string memo(1 + random() % 1400, ' ');
      for (char& c : memo) c = static_cast<char>('a' + random() % 26);
      StoreMemo(cursor, image, memo);
    }
    InsertRecord(cursor, image);
  }
  cursor.Close(false);
}

// The folder that holds the fixture's files, built on first use (the engine must be running).
inline const std::string& PartnersFolder() {
  static test_support::TemporaryFolder folder;
  static bool built = false;
  if (!built) {
    built = true;
    TDataDirectory* directory = GetEngine().OpenDirectory("PartnersFixture", folder.Path(), false);
    WritePartners(*directory, "Partners");
  }
  return folder.Path();
}

inline const char* const kPartnersFiles[] = {"Partners.DAT", "Partners.IDX", "Partners.BLB"};

// Copies the fixture's three files into `folder`, replacing what is there.
inline void CopyPartners(const std::string& folder) {
  for (const char* file : kPartnersFiles) {
    std::filesystem::copy_file(PartnersFolder() + "/" + file, folder + "/" + file,
                               std::filesystem::copy_options::overwrite_existing);
  }
}

// Reads the records one by one through the data file, counting the live ones in `live` as it
// goes (so that a read that fails half-way leaves the count of those before it).
inline void ReadLiveRecords(TDataCursor& cursor, uint32_t& live) {
  TDataFile& data = cursor.Table().DataFile();
  for (uint32_t n = 1; n <= data.GetPhysicalRecordCount(); ++n) {
    TRecord* record = nullptr;
    while (!data.GetRecord(&cursor, n, {.ReadAhead = true}, record)) {
    }
    if (!record->IsDeleted()) ++live;
    data.ReleaseRecord(record);
  }
}
inline uint32_t ReadLiveRecords(TDataCursor& cursor) {
  uint32_t live = 0;
  ReadLiveRecords(cursor, live);
  return live;
}

// The entries of index `slot`, counted along its leaf level from the first leaf through the
// engine's page reads. No more leaves are visited than the file has pages, so a loop of links
// ends.
inline uint32_t CountLeafEntries(TDataCursor& cursor, uint8_t slot) {
  cursor.SetActiveIndex(slot);
  TIndexFile& index = cursor.Table().IndexFile();
  uint32_t number = index.GetRootPage(slot);
  for (int depth = 1; number != 0; ++depth) {
    TPage* page = index.RequirePage(cursor, number);
    const bool leaf = page->IsLeaf();
    const uint32_t child = page->GetEntryLink(1);
    index.ReleasePage(page);
    if (leaf) break;
    if (depth >= kMaxTreeDepth) cursor.Fail(VDB_INDEXCORRUPT);
    number = child;
  }
  uint32_t entries = 0;
  for (uint32_t visited = 0; number != 0 && visited <= index.GetLastPageNumber(); ++visited) {
    TPage* page = index.RequirePage(cursor, number);
    entries += page->EntryCount();
    number = page->NextPage();
    index.ReleasePage(page);
  }
  return entries;
}

// Positions on every entry of index `slot` in key order, at most `limit`, and reads its record;
// returns how many there were.
inline uint32_t ReadByIndex(TDataCursor& cursor, uint8_t slot, uint32_t limit = 0xFFFFFFFF) {
  cursor.SetActiveIndex(slot);
  std::vector<uint8_t> buffer(cursor.GetRecordSize());
  cursor.First();
  uint32_t count = 0;
  while (count < limit && cursor.GetNextRecord(buffer.data()) == 0) ++count;
  return count;
}

}  // namespace tuvaro::engine::testing
