// ALTER and CREATE a killed process cannot turn into lost rows or a table that cannot be opened:
// a helper process restructures or creates tables and is killed (SIGKILL) at random moments; the
// next open of the folder must find the restructured table with every row and memo, each
// created table opening, and the table whose creation was cut short opening or creatable anew.
// TUVARO_TABLE_CRASH_ROUNDS sets the rounds of each test (a few hundred make a long run).

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <map>
#include <random>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "cursor_table_fixture.h"
#include "engine/cursors/data_cursor.h"
#include "engine/file_lock_helper_process.h"
#include "engine/tables/data_session.h"
#include "partner_rows.h"
#include "stored_partner_rows.h"

namespace tuvaro::engine {
namespace {

using testing::CursorTableTest;
using testing::EngineErrorOf;
using testing::StoredPartnerRows;
using testing::TFileLockHelperProcess;

// What a row must keep through a restructure: its URL and its memos.
using TRows = std::map<uint32_t, std::pair<std::string, uint64_t>>;

class TableOperationCrashTest : public CursorTableTest {
 protected:
  static int Rounds(int otherwise) {
    const char* rounds = std::getenv("TUVARO_TABLE_CRASH_ROUNDS");
    return rounds != nullptr ? std::max(1, std::atoi(rounds)) : otherwise;
  }

  // Starts the helper in `mode`, kills it a random while after its `due`th announcement, and
  // returns every line it wrote.
  std::vector<std::string> RunAndKill(const std::string& mode, uint32_t seed, uint32_t due,
                                      std::chrono::microseconds pause) {
    TFileLockHelperProcess helper(
        folder_.Path(), TUVARO_PARTNER_CRASH_HELPER,
        {folder_.Path(), kTable, "exclusive", std::to_string(seed), mode});
    std::vector<std::string> lines;
    uint32_t seen = 0;
    for (;;) {
      lines.push_back(helper.ReadLine());
      if (lines.back().starts_with("error")) ADD_FAILURE() << lines.back();
      if (lines.back().starts_with("error") || (lines.back().starts_with("W") && ++seen >= due)) {
        break;
      }
    }
    std::this_thread::sleep_for(pause);
    helper.Kill();
    try {
      for (;;) lines.push_back(helper.ReadLine());
    } catch (const std::runtime_error&) {
    }
    return lines;
  }

  // What the next run of the program does first: it opens the folder anew.
  void ReopenFolder() {
    GetEngine().CloseDirectory(directory_, true);
    directory_ = GetEngine().OpenDirectory("Tables", folder_.Path(), false);
  }

  TRows ReadRows(const std::string& table) {
    auto cursor = Cursor(table, true);
    TRows rows;
    EXPECT_EQ(EngineErrorOf([&] { cursor->Open(); }), 0) << table;
    if (!cursor->IsOpen()) return rows;
    for (const auto& [id, row] : StoredPartnerRows(*cursor)) rows[id] = {row.Url, row.MemoDigest};
    return rows;
  }

  static constexpr const char* kTable = "DB-Altered";
};

// Restructures copy the table (a new BLOB block size), rebuild an index in place or only rewrite
// descriptors, with and without backups; the kill lands anywhere in them.
TEST_F(TableOperationCrashTest, KilledAlterLosesNoRow) {
  TRows rows;
  {
    auto cursor = CreateOpen(kTable, partner::PartnerTableDefinition(), true);
    partner::AppendPartnerRows(*cursor, 300, 300, "alter");
  }
  rows = ReadRows(kTable);
  ASSERT_EQ(rows.size(), 300u);
  std::mt19937 random(5200);
  const int rounds = Rounds(6);
  for (int round = 0; round < rounds; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    const auto pause = std::chrono::microseconds(random() % 120000);
    RunAndKill("alter", 100u + static_cast<uint32_t>(round), 1 + random() % 2, pause);
    ReopenFolder();
    EXPECT_EQ(ReadRows(kTable), rows);
    if (HasFailure()) return;
  }
}

// Each created table opens; the one whose creation was cut short opens or is created anew.
TEST_F(TableOperationCrashTest, KilledCreateLeavesNoTableThatCannotBeOpened) {
  std::mt19937 random(5201);
  const int rounds = Rounds(6);
  for (int round = 0; round < rounds; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    const auto pause = std::chrono::microseconds(random() % 3000);
    const std::vector<std::string> lines =
        RunAndKill("create", 200u + static_cast<uint32_t>(round), 1 + random() % 4, pause);
    ReopenFolder();
    std::string cutShort;
    for (const std::string& line : lines) {
      std::istringstream words(line);
      std::string kind, what, name;
      words >> kind >> what >> name;
      if (kind == "W") cutShort = what == "C" ? name : "";
      if (kind != "C") continue;
      cutShort.clear();
      EXPECT_EQ(ReadRows(what), TRows{}) << what;
      EXPECT_EQ(EngineErrorOf([&] { Cursor(what, true)->DeleteTable(); }), 0);
    }
    if (!cutShort.empty()) {
      auto cursor = Cursor(cutShort, true);
      if (EngineErrorOf([&] { cursor->Open(); }) == 0) {
        cursor->Close(false);
      } else {
        EXPECT_EQ(EngineErrorOf([&] {
                    cursor->CreateTable(partner::PartnerTableDefinition(), true, nullptr, {}, {},
                                        false);
                  }),
                  0)
            << cutShort;
        EXPECT_EQ(ReadRows(cutShort), TRows{});
      }
      EngineErrorOf([&] { Cursor(cutShort, true)->DeleteTable(); });
    }
    if (HasFailure()) return;
  }
}

}  // namespace
}  // namespace tuvaro::engine
