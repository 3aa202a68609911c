// Index pages freed by deletions are used again: a table shrunk to a few rows and grown back to
// nearly its old size keeps its index file within a tenth of its old size, as the data file
// reuses its record slots.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "cursor_table_fixture.h"
#include "engine/cursors/data_cursor.h"
#include "partner_rows.h"
#include "table_walker.h"

namespace tuvaro::engine {
namespace {

using testing::CursorTableTest;
using testing::DefinedField;
using testing::DefinedIndex;
using testing::EngineErrorOf;
using testing::TRow;

// ID (auto-increment, the primary index), Name string(20) with a secondary index, Count.
TTableDefinition NamedRowsDefinition() {
  TTableDefinition definition;
  definition.Fields = {DefinedField(1, "ID", kTypeInteger, 0, kSubTypeAutoInc),
                       DefinedField(2, "Name", kTypeString, 20),
                       DefinedField(3, "Count", kTypeInteger)};
  definition.Indexes = {DefinedIndex("", {1}, true), DefinedIndex("ByName", {2})};
  return definition;
}

class IndexSpaceTest : public CursorTableTest {
 protected:
  void Append(TDataCursor& cursor, uint32_t count) {
    for (uint32_t n = 0; n < count; ++n) {
      TRow row(cursor);
      const uint32_t id = ++appended_;
      row.Text(2, "name" + std::to_string(id)).Value<int32_t>(3, static_cast<int32_t>(id % 97));
      cursor.AppendRecord(row.data(), false);
    }
  }

  // Deletes rows in record order until `keep` are left.
  static void DeleteDownTo(TDataCursor& cursor, uint32_t keep) {
    std::vector<uint8_t> image(cursor.GetRecordSize());
    cursor.SetActiveIndex(kNoActiveIndex);
    cursor.First();
    while (cursor.GetRecordCount() > keep && cursor.GetNextRecord(image.data()) == 0) {
      cursor.DeleteRecord(image.data(), false);
    }
  }

  uintmax_t Size(const char* extension) const {
    return std::filesystem::file_size(folder_.File(std::string("Space") + extension));
  }

  uint32_t appended_ = 0;
};

TEST_F(IndexSpaceTest, ShrinkAndRegrowthKeepTheIndexFileSize) {
  // 2^20 rows deleted down to 1,000 and grown back to 1,024,000, scaled down to 2^14 rows unless
  // TUVARO_INDEX_SPACE_ROWS sets the rows.
  const char* scale = std::getenv("TUVARO_INDEX_SPACE_ROWS");
  const uint32_t rows = scale != nullptr ? static_cast<uint32_t>(std::atoi(scale)) : 1u << 14;
  auto cursor = CreateOpen("Space", NamedRowsDefinition(), true);
  Append(*cursor, rows);
  cursor->Close(false);
  const uintmax_t dataBefore = Size(".DAT");
  const uintmax_t indexBefore = Size(".IDX");
  cursor->Open();
  DeleteDownTo(*cursor, 1000 * rows / (1u << 20) + 1);
  Append(*cursor, rows / 1024 * 1000 - cursor->GetRecordCount());
  cursor->Close(false);
  RecordProperty("IndexBytesBefore", std::to_string(indexBefore));
  RecordProperty("IndexBytesAfter", std::to_string(Size(".IDX")));
  EXPECT_LE(Size(".DAT"), dataBefore);
  EXPECT_LE(Size(".IDX"), indexBefore + indexBefore / 10);
  // Pages that changed their index hold every key of the table and nothing else.
  cursor->Open();
  testing::TTableWalker walker(*cursor);
  EXPECT_EQ(walker.Walk(), std::vector<std::string>{});
}

// A partner table of random URLs emptied in record order: the URL index's pages lose their keys
// in no particular order, down to the pages that splits at the end of the key range left with a
// single entry. The few rows left must still be counted and found through every index, and the
// table must take new rows.
TEST_F(IndexSpaceTest, APartnerTableEmptiedInRecordOrderKeepsItsIndexesWhole) {
  constexpr uint32_t kRows = 1u << 14;
  auto cursor = CreateOpen("Partners", partner::PartnerTableDefinition(), true);
  std::mt19937 random(1);
  std::vector<uint8_t> image(cursor->GetRecordSize());
  for (uint32_t n = 0; n < kRows; ++n) {
    partner::FillRequiredFields(*cursor, random, image.data(),
                                "http://www.site" + std::to_string(random() % 1000000) + "-" +
                                    std::to_string(n) + ".example/" +
                                    partner::PartnerText(random, random() % 40));
    cursor->AppendRecord(image.data(), false);
  }
  DeleteDownTo(*cursor, 16);
  cursor->Close(false);
  bool clean = false;
  EXPECT_EQ(EngineErrorOf([&] { clean = cursor->VerifyOrRepairTable({.VerifyOnly = true}); }), 0);
  EXPECT_TRUE(clean);
  cursor->Open();
  partner::FillRequiredFields(*cursor, random, image.data(), "http://after.example/");
  EXPECT_EQ(EngineErrorOf([&] { cursor->AppendRecord(image.data(), false); }), 0);
  testing::TTableWalker walker(*cursor);
  EXPECT_EQ(walker.Walk(), std::vector<std::string>{});
}

}  // namespace
}  // namespace tuvaro::engine
