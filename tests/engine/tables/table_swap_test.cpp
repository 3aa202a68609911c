// A restructure's final swap of files, stopped where a killed process would stop it: the next
// open of the folder finishes it, whatever number of moves was made, so the table always opens
// with every row and its new structure; the new copy is never taken for a stale temporary table.

#include "engine/tables/table_swap.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "engine/cursors/cursor_table_fixture.h"
#include "engine/cursors/partner_rows.h"
#include "engine/cursors/stored_partner_rows.h"
#include "engine/tables/data_session.h"

namespace tuvaro::engine {
namespace {

using testing::StoredPartnerRows;

constexpr const char* kTable = "Partners";
constexpr const char* kCopy = "123450";
constexpr const char* kAside = "123451";
constexpr uint32_t kCopyBlockSize = 1024;

// What a row must keep: its URL and its memos.
using TRows = std::map<uint32_t, std::pair<std::string, uint64_t>>;

class TableSwapTest : public testing::CursorTableTest {
 protected:
  // The table with rows and memos, and a complete copy of it with another BLOB block size under
  // a temporary table's name, as a restructure leaves them just before its swap.
  void MakeTableAndCopy() {
    std::filesystem::remove_all(folder_.Path());
    std::filesystem::create_directories(folder_.Path());
    ReopenFolder();
    {
      auto cursor = CreateOpen(kTable, partner::PartnerTableDefinition(), true);
      partner::AppendPartnerRows(*cursor, 52, 40, "swap");
      rows_ = Rows(*cursor);
    }
    for (const char* extension : {".DAT", ".IDX", ".BLB"}) {
      std::filesystem::copy_file(folder_.File(kTable + std::string(extension)),
                                 folder_.File(kCopy + std::string(extension)));
    }
    TTableDefinition definition = partner::PartnerTableDefinition();
    definition.BlobBlockSize = kCopyBlockSize;
    Cursor(kCopy, true)->RestructureTable(definition, true, -1, nullptr, {}, {}, true);
  }

  static TRows Rows(TDataCursor& cursor) {
    TRows rows;
    for (const auto& [id, row] : StoredPartnerRows(cursor)) rows[id] = {row.Url, row.MemoDigest};
    return rows;
  }

  // What the next run of the program does first: it opens the folder anew.
  void ReopenFolder() {
    GetEngine().CloseDirectory(directory_, true);
    directory_ = GetEngine().OpenDirectory("Tables", folder_.Path(), false);
  }

  // The table opens with every row and the copy's structure.
  void ExpectSwapFinished() {
    auto cursor = Cursor(kTable, true);
    ASSERT_EQ(testing::EngineErrorOf([&] { cursor->Open(); }), 0);
    EXPECT_EQ(cursor->GetBlobBlockSize(), kCopyBlockSize);
    EXPECT_EQ(Rows(*cursor), rows_);
  }

  bool Exists(const std::string& name) const { return std::filesystem::exists(folder_.File(name)); }

  TRows rows_;
};

// Stopped after each number of moves, with backups and with the old table put aside.
TEST_F(TableSwapTest, NextOpenFinishesASwapStoppedAfterAnyMove) {
  for (const char* aside : {"", kAside}) {
    for (std::size_t made = 0;; ++made) {
      SCOPED_TRACE(std::string(aside) + " moves made " + std::to_string(made));
      MakeTableAndCopy();
      const std::vector<TFileMove> moves =
          MovesToSwapIn(directory_->Directory(), kCopy, kTable, aside);
      ASSERT_EQ(moves.size(), 6u);
      {
        TTableSwap swap(directory_->Directory(), kTable);
        swap.WriteRecord(moves);
        for (std::size_t i = 0; i < made && i < moves.size(); ++i) swap.Move(moves[i]);
      }
      ReopenFolder();
      ExpectSwapFinished();
      EXPECT_FALSE(Exists("Partners.SWP"));
      for (const char* gone : {"123450.DAT", "123450.IDX", "123450.BLB", "123451.DAT"}) {
        EXPECT_FALSE(Exists(gone)) << gone;
      }
      EXPECT_EQ(Exists("Partners.DBK"), std::string(aside).empty());
      if (HasFailure() || made == moves.size()) break;
    }
  }
}

// A record cut short while it was written: no move was made, and the table stays as it was.
TEST_F(TableSwapTest, RecordCutShortLeavesTheTableAsItWas) {
  MakeTableAndCopy();
  const std::vector<TFileMove> moves = MovesToSwapIn(directory_->Directory(), kCopy, kTable, "");
  {
    TTableSwap swap(directory_->Directory(), kTable);
    swap.WriteRecord(moves);
  }
  std::filesystem::resize_file(folder_.File("Partners.SWP"), 40);
  ReopenFolder();
  auto cursor = Cursor(kTable, true);
  cursor->Open();
  EXPECT_EQ(cursor->GetBlobBlockSize(), 512);
  EXPECT_EQ(Rows(*cursor), rows_);
  EXPECT_FALSE(Exists("Partners.SWP"));
  EXPECT_FALSE(Exists("123450.DAT"));
}

// While the swapping process lives its record is open: another open of the folder leaves the
// swap and the copy alone, and finishes it once the record is closed.
TEST_F(TableSwapTest, SwapUnderWayIsLeftAlone) {
  MakeTableAndCopy();
  const std::vector<TFileMove> moves = MovesToSwapIn(directory_->Directory(), kCopy, kTable, "");
  {
    TTableSwap swap(directory_->Directory(), kTable);
    swap.WriteRecord(moves);
    for (std::size_t i = 0; i < 3; ++i) swap.Move(moves[i]);
    ReopenFolder();
    EXPECT_TRUE(Exists("Partners.SWP"));
    for (const char* kept : {"123450.DAT", "123450.IDX", "123450.BLB"}) {
      EXPECT_TRUE(Exists(kept)) << kept;
    }
  }
  ReopenFolder();
  ExpectSwapFinished();
}

}  // namespace
}  // namespace tuvaro::engine
