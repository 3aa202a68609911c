// ALTER and CREATE a killed process cannot turn into lost rows or a table that cannot be opened:
// a helper process restructures or creates tables and is killed (SIGKILL) at random moments; the
// next open of the folder must find the restructured table with every row and memo, each
// created table opening, and the table whose creation was cut short opening or creatable anew.
// TUVARO_TABLE_CRASH_ROUNDS sets the rounds of each test (a few hundred make a long run).

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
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
#include "power_cut_state.h"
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

  // Runs the helper in `mode` until its writes stop at call `due` (its power or its life goes),
  // and returns every line it wrote; what it wrote and synced is recorded for
  // RestoreDurableState.
  std::vector<std::string> RunUntilCut(const std::string& mode, uint32_t seed, long due) {
    testing::TakeDurableCopies(folder_.Path());
    setenv("TUVARO_POWER_CUT_FOLDER", folder_.Path().c_str(), 1);
    setenv("TUVARO_POWER_CUT_AFTER", std::to_string(due).c_str(), 1);
    std::vector<std::string> lines;
    {
      TFileLockHelperProcess helper(
          folder_.Path(), TUVARO_PARTNER_CRASH_HELPER,
          {folder_.Path(), kTable, "exclusive", std::to_string(seed), mode});
      try {
        for (;;) lines.push_back(helper.ReadLine());
      } catch (const std::runtime_error&) {
      }
    }
    unsetenv("TUVARO_POWER_CUT_FOLDER");
    unsetenv("TUVARO_POWER_CUT_AFTER");
    return lines;
  }

  // Runs the helper in `mode` until its power goes at call `due`, and returns every line it
  // wrote; the folder is then as the power cut left it, with a random part of the later writes
  // when `survivors`.
  std::vector<std::string> RunUntilThePowerGoes(const std::string& mode, uint32_t seed, long due,
                                                bool survivors, std::mt19937& random) {
    std::vector<std::string> lines = RunUntilCut(mode, seed, due);
    testing::RestoreDurableState(folder_.Path(), survivors, random);
    ReopenFolder();
    for (const std::string& line : lines) {
      if (line.starts_with("error")) ADD_FAILURE() << "the helper failed: " << line;
    }
    return lines;
  }

  // The table verifies clean as it stands.
  void ExpectClean(const std::string& table) {
    std::vector<std::string> log;
    auto checker = Cursor(table, true);
    checker->SetLogCallback(
        [&log](TDataCursor&, std::string_view line) { log.emplace_back(line); });
    bool clean = false;
    EXPECT_EQ(EngineErrorOf([&] { clean = checker->VerifyOrRepairTable({.VerifyOnly = true}); }),
              0);
    EXPECT_TRUE(clean) << ::testing::PrintToString(log);
  }

  // What the lines of "create" allow: each acknowledged table opens empty; the one cut short is
  // whole or not there at all, never a table that exists but cannot be opened: the program
  // creates its table only when it does not exist. Every one is deleted afterwards.
  void ExpectCreatedTablesOpen(const std::vector<std::string>& lines) {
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
    if (!cutShort.empty()) ExpectWholeOrCreatable(cutShort);
  }

  // The table is whole (it opens empty) or does not exist and is created as if it never had
  // been; either way it then takes a row. It is deleted afterwards.
  void ExpectWholeOrCreatable(const std::string& table) {
    if (!directory_->TableExists(table, false)) {
      EXPECT_EQ(EngineErrorOf([&] {
                  Cursor(table, true)
                      ->CreateTable(partner::PartnerTableDefinition(), true, nullptr, {}, {},
                                    false);
                }),
                0)
          << table;
    }
    EXPECT_EQ(ReadRows(table), TRows{});
    {
      auto cursor = Cursor(table, true);
      if (EngineErrorOf([&] { cursor->Open(); }) == 0) {
        partner::AppendPartnerRows(*cursor, 1, 1, "after");
        EXPECT_EQ(cursor->GetRecordCount(), 1u) << table;
      }
    }
    EngineErrorOf([&] { Cursor(table, true)->DeleteTable(); });
  }

  // The files of the folder whose names are a temporary table's (digits only).
  std::vector<std::string> TemporaryFilesLeft() const {
    std::vector<std::string> left;
    for (const auto& entry : std::filesystem::directory_iterator(folder_.Path())) {
      const std::string stem = entry.path().stem().string();
      if (entry.is_regular_file() &&
          std::all_of(stem.begin(), stem.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        left.push_back(entry.path().filename().string());
      }
    }
    return left;
  }

  static constexpr const char* kTable = "DB-Altered";
};

// What the helper's lines of "operations" say the table must hold: the rows of every acknowledged
// append (forced: durable once acknowledged) and operation, and what the one in flight may add.
struct TOperationsLog {
  TRows rows;
  std::pair<std::string, uint64_t> appending;  // the announced append, URL empty when none
  bool emptying = false;                       // an announced EMPTY not acknowledged
  // An announced operation that rewrites the files in place (an index rebuild, a repair or
  // emptying), not acknowledged.
  bool inPlace = false;

  void Take(const std::string& line) {
    std::istringstream words(line);
    std::string kind, what;
    words >> kind >> what;
    if (kind == "W" && what == "A") {
      words >> appending.first >> appending.second;
    } else if (kind == "A") {
      rows[static_cast<uint32_t>(std::stoul(what))] = appending;
      appending = {};
    } else if (kind == "W" && what == "O") {
      std::string n, operation;
      words >> n >> operation;
      emptying = operation == "empty";
      inPlace = operation != "copy";
    } else if (kind == "O") {
      if (emptying) rows.clear();
      emptying = inPlace = false;
    }
  }

  // `found` is what the lines allow after a power cut.
  bool Allows(const TRows& found) const {
    if (found == rows || (emptying && found.empty())) return true;
    if (appending.first.empty() || found.size() != rows.size() + 1) return false;
    TRows others = found;
    for (auto row = others.begin(); row != others.end(); ++row) {
      if (!rows.contains(row->first) && row->second == appending) {
        others.erase(row);
        break;
      }
    }
    return others == rows;
  }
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

// A power cut anywhere in appends and the operations that replace or rewrite a table's files (a
// restructure that copies the table or rebuilds an index, a repair, emptying): the table opens
// and verifies clean with every acknowledged row; the step in flight is whole or absent, but for
// an operation that rewrites the files in place, after which a repair may be needed. The
// folder's renames and unlinks are lost with the power too, unless synced.
TEST_F(TableOperationCrashTest, APowerCutInAnOperationOnTheFilesLosesNoRow) {
  CreateOpen(kTable, partner::PartnerTableDefinition(), true);
  std::mt19937 random(5202);
  TOperationsLog log;
  const int rounds = Rounds(6);
  for (int round = 0; round < rounds; ++round) {
    const long due = static_cast<long>(random() % 900);
    SCOPED_TRACE("round " + std::to_string(round) + ", power cut at call " + std::to_string(due));
    for (const std::string& line : RunUntilThePowerGoes(
             "operations", 300u + static_cast<uint32_t>(round), due, round % 2 == 1, random)) {
      log.Take(line);
    }
    // Files rewritten in place are mended by a repair when the power went in the middle.
    if (log.inPlace) {
      EXPECT_EQ(EngineErrorOf([&] {
                  Cursor(kTable, true)
                      ->VerifyOrRepairTable({.BlobCheck = true, .ForceIndexRebuild = true});
                }),
                0);
    }
    ExpectClean(kTable);
    const TRows found = ReadRows(kTable);
    EXPECT_TRUE(log.Allows(found))
        << found.size() << " rows found, " << log.rows.size() << " acknowledged";
    if (HasFailure()) return;
    log = TOperationsLog{};
    log.rows = found;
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
    ExpectCreatedTablesOpen(lines);
    if (HasFailure()) return;
  }
}

// A creation killed before each of its writes, syncs and moves in turn (the first table's and the
// start of the next one's): what it leaves is a whole table or none, index or BLOB files without
// a data file included, and the table is then simply created; the file it was made under is gone
// once the folder is opened again.
TEST_F(TableOperationCrashTest, ACreationKilledAtAnyStepLeavesTheTableWholeOrAbsent) {
  constexpr long kStepsOfTheFirstCreations = 40;
  for (long due = 0; due < kStepsOfTheFirstCreations; ++due) {
    SCOPED_TRACE("killed before call " + std::to_string(due));
    const std::vector<std::string> lines = RunUntilCut("create", 600 + due, due);
    // A kill keeps every write made: only the layer's record of the disk goes.
    std::filesystem::remove_all(testing::DurableFolder(folder_.Path()));
    ReopenFolder();
    EXPECT_EQ(TemporaryFilesLeft(), std::vector<std::string>());
    ExpectCreatedTablesOpen(lines);
    if (HasFailure()) return;
  }
}

// A power cut anywhere in CREATE TABLE, the later writes kept in part or not at all: every table
// whose creation was acknowledged opens, as its new files' headers and names reached the disk
// before; the one in flight opens or is created anew.
TEST_F(TableOperationCrashTest, APowerCutInCreateLeavesEveryAcknowledgedTableOpenable) {
  std::mt19937 random(5203);
  const int rounds = Rounds(8);
  for (int round = 0; round < rounds; ++round) {
    const long due = static_cast<long>(random() % 80);
    SCOPED_TRACE("round " + std::to_string(round) + ", power cut at call " + std::to_string(due));
    ExpectCreatedTablesOpen(RunUntilThePowerGoes("create", 400u + static_cast<uint32_t>(round), due,
                                                 round % 2 == 1, random));
    if (HasFailure()) return;
  }
}

}  // namespace
}  // namespace tuvaro::engine
