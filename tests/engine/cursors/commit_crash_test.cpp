// Commits a killed process cannot tear: a writer process posts changes and transactions to the
// partner table and is killed (SIGKILL) at random moments, most of them inside a commit; the next
// open must find a table that verifies clean without repair, every committed change and
// transaction whole, nothing of an uncommitted transaction, and every memo of a committed row.

#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <random>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "cursor_table_fixture.h"
#include "engine/cursors/data_cursor.h"
#include "engine/file_lock_helper_process.h"
#include "partner_rows.h"
#include "power_cut_state.h"
#include "stored_partner_rows.h"

namespace tuvaro::engine {
namespace {

using testing::CursorTableTest;
using testing::EngineErrorOf;
using testing::StoredPartnerRows;
using testing::TFileLockHelperProcess;
using testing::TStoredRow;

// What the writer was doing when it died, as its lines tell.
struct TWriterLog {
  // Rows by record ID as their committed changes left them.
  std::map<uint32_t, uint64_t> committed;
  // The running transaction's changes: a checksum, or nothing for a delete.
  std::map<uint32_t, std::optional<uint64_t>> transaction;
  bool inTransaction = false;
  // The transaction's commit had started ("P") and had not returned.
  bool committing = false;
  // The change announced and not acknowledged (outside transactions).
  std::string announced;
};

class CommitCrashTest : public CursorTableTest {
 protected:
  static int Rounds() {
    const char* rounds = std::getenv("TUVARO_COMMIT_CRASH_ROUNDS");
    return rounds != nullptr ? std::max(1, std::atoi(rounds)) : 8;
  }

  void CreatePartnerTable() {
    auto creator = Cursor(kTable, true);
    creator->CreateTable(partner::PartnerTableDefinition(), true, nullptr, {}, {}, true);
    log_ = {};
  }

  void TakeLine(const std::string& line) {
    std::istringstream words(line);
    std::string kind;
    words >> kind;
    if (kind == "error") ADD_FAILURE() << "the writer failed: " << line;
    if (kind == "T") {
      log_.transaction.clear();
      log_.inTransaction = true;
    } else if (kind == "P") {
      log_.committing = true;
    } else if (kind == "C") {
      for (const auto& [id, checksum] : log_.transaction) {
        if (checksum) {
          log_.committed[id] = *checksum;
        } else {
          log_.committed.erase(id);
        }
      }
      log_.transaction.clear();
      log_.inTransaction = log_.committing = false;
    } else if (kind == "W") {
      log_.announced = line;
    } else if (kind == "A" || kind == "M" || kind == "D") {
      uint32_t id = 0;
      uint64_t checksum = 0;
      words >> id >> checksum;
      const std::optional<uint64_t> row =
          kind == "D" ? std::nullopt : std::optional<uint64_t>(checksum);
      if (log_.inTransaction) {
        log_.transaction[id] = row;
      } else if (row) {
        log_.committed[id] = *row;
      } else {
        log_.committed.erase(id);
      }
      log_.announced.clear();
    }
  }

  // Starts a writer, kills it after `changes` acknowledged lines (in transactions: after that
  // many commits started, or inside a transaction) and a random pause, and takes every line it
  // wrote before it died.
  void RunWriter(bool exclusive, bool transactions, bool flush, uint32_t seed,
                 std::mt19937& random) {
    TFileLockHelperProcess writer(
        folder_.Path(), TUVARO_PARTNER_CRASH_HELPER,
        {folder_.Path(), kTable, exclusive ? "exclusive" : "shared", std::to_string(seed),
         transactions ? "transactions" : "changes", flush ? "flush" : "noflush"});
    const bool insideTransaction = transactions && random() % 4 == 0;
    const uint32_t due = 1 + random() % (transactions ? 4 : 40);
    const auto pause = std::chrono::microseconds(random() % 3000);
    uint32_t seen = 0;
    for (;;) {
      const std::string line = writer.ReadLine();
      TakeLine(line);
      if (line.starts_with("error")) break;
      const bool counts = transactions ? (insideTransaction ? line.starts_with("W") : line == "P")
                                       : line.starts_with("W");
      if (counts && ++seen >= due) break;
    }
    std::this_thread::sleep_for(pause);
    writer.Kill();
    try {
      for (;;) TakeLine(writer.ReadLine());
    } catch (const std::runtime_error&) {
    }
  }

  // The table opens and verifies clean as it is; its live rows by record ID.
  std::map<uint32_t, TStoredRow> OpenAndVerify(const std::string& table = kTable) {
    std::vector<std::string> lines;
    auto checker = Cursor(table, true);
    checker->SetLogCallback(
        [&lines](TDataCursor&, std::string_view line) { lines.emplace_back(line); });
    bool clean = false;
    EXPECT_EQ(EngineErrorOf([&] { clean = checker->VerifyOrRepairTable({.VerifyOnly = true}); }),
              0);
    EXPECT_TRUE(clean) << ::testing::PrintToString(lines);
    auto cursor = Cursor(table, true);
    cursor->Open();
    return StoredPartnerRows(*cursor);
  }

  // The stored rows are the committed ones; a transaction whose commit had started may be there
  // whole instead; a single change in flight may be there whole. What is found becomes the
  // committed state of the next round.
  void CheckAfterKill() {
    const std::map<uint32_t, TStoredRow> stored = OpenAndVerify();
    std::map<uint32_t, uint64_t> found;
    for (const auto& [id, row] : stored) found[id] = row.Checksum;
    if (log_.committing) {
      std::map<uint32_t, uint64_t> whole = log_.committed;
      for (const auto& [id, checksum] : log_.transaction) {
        if (checksum) {
          whole[id] = *checksum;
        } else {
          whole.erase(id);
        }
      }
      EXPECT_TRUE(found == log_.committed || found == whole) << "the transaction is torn";
    } else if (!log_.inTransaction && !log_.announced.empty()) {
      ExpectAnnouncedWholeOrAbsent(stored, found);
    } else {
      EXPECT_EQ(found, log_.committed) << (log_.inTransaction ? "an uncommitted transaction" : "");
    }
    log_ = {};
    log_.committed = found;
  }

  // Everything but the announced change is as committed; that one is old, absent or whole.
  void ExpectAnnouncedWholeOrAbsent(const std::map<uint32_t, TStoredRow>& stored,
                                    const std::map<uint32_t, uint64_t>& found) {
    std::istringstream words(log_.announced);
    std::string w, kind, url, status;
    uint32_t id = 0;
    uint64_t digest = 0;
    words >> w >> kind;
    if (kind == "A") words >> url >> digest;
    if (kind == "M") words >> id >> status >> digest;
    if (kind == "D") words >> id;
    std::map<uint32_t, uint64_t> others = found;
    if (kind == "A") {
      for (const auto& [rowId, row] : stored) {
        if (log_.committed.contains(rowId)) continue;
        EXPECT_EQ(row.Url, url);
        EXPECT_EQ(row.MemoDigest, digest) << "the append is torn";
        others.erase(rowId);
      }
    } else if (kind == "M" && stored.contains(id)) {
      const TStoredRow& row = stored.at(id);
      const bool whole = row.Status == status && row.MemoDigest == digest;
      EXPECT_TRUE(row.Checksum == log_.committed[id] || whole) << "the change is torn";
      others[id] = log_.committed[id];
    } else if (kind == "D" && !stored.contains(id)) {
      others[id] = log_.committed[id];
    }
    EXPECT_EQ(others, log_.committed);
  }

  static constexpr const char* kTable = "DB-Commits";
  // Beyond this many rows the next round starts on a new table, so that long runs stay small.
  static constexpr std::size_t kRowsBeforeNewTable = 1500;
  TWriterLog log_;
};

// Rounds cycle through exclusive and shared, single changes and transactions, forced flushing on
// and off. TUVARO_COMMIT_CRASH_ROUNDS sets the number of rounds (8: each combination once).
TEST_F(CommitCrashTest, AKilledWriterLeavesEveryCommitWholeOrAbsent) {
  CreatePartnerTable();
  std::mt19937 random(20261215);
  const int rounds = Rounds();
  for (int round = 0; round < rounds; ++round) {
    const bool exclusive = round % 2 == 0;
    const bool transactions = round / 2 % 2 == 0;
    const bool flush = round / 4 % 2 == 1;
    SCOPED_TRACE("round " + std::to_string(round) + (exclusive ? " exclusive" : " shared") +
                 (transactions ? " transactions" : " changes") + (flush ? " flush" : ""));
    try {
      RunWriter(exclusive, transactions, flush, 7000u + static_cast<uint32_t>(round), random);
    } catch (const std::runtime_error& error) {
      FAIL() << "the writer ended before it was killed: " << error.what();
    }
    CheckAfterKill();
    if (HasFailure()) return;
    if (log_.committed.size() > kRowsBeforeNewTable) {
      ASSERT_EQ(EngineErrorOf([&] { Cursor(kTable, true)->DeleteTable(); }), 0);
      CreatePartnerTable();
    }
  }
}

// A power cut: the writer cuts its own power at a random write, cut or sync call (the power-cut
// layer), and every write it had not synced is lost. The table must open and verify clean, hold
// every acknowledged forced commit, and otherwise the state after some acknowledged commit no
// older than the last acknowledged flush; the change in flight may be there whole. Rounds
// alternate forced flushing on and off, and every other pair lets a random part of the unsynced
// writes survive. TUVARO_POWER_CUT_ROUNDS sets the number of rounds (8).
class PowerCutTest : public CommitCrashTest {
 protected:
  static int PowerCutRounds() {
    const char* rounds = std::getenv("TUVARO_POWER_CUT_ROUNDS");
    return rounds != nullptr ? std::max(1, std::atoi(rounds)) : 8;
  }

  // Runs the writer until its power goes at call `due`; `states_` gathers the committed state
  // after each acknowledged change, from the last acknowledged flush on.
  void RunUntilThePowerGoes(bool flush, uint32_t seed, long due) {
    states_ = {log_.committed};
    setenv("TUVARO_POWER_CUT_FOLDER", folder_.Path().c_str(), 1);
    setenv("TUVARO_POWER_CUT_AFTER", std::to_string(due).c_str(), 1);
    {
      TFileLockHelperProcess writer(folder_.Path(), TUVARO_PARTNER_CRASH_HELPER,
                                    {folder_.Path(), kTable, "exclusive", std::to_string(seed),
                                     "checkpoints", flush ? "flush" : "noflush"});
      try {
        for (;;) {
          const std::string line = writer.ReadLine();
          TakeLine(line);
          if (line == "F") states_ = {log_.committed};
          if (line.starts_with("A") || line.starts_with("M") || line.starts_with("D")) {
            states_.push_back(log_.committed);
          }
        }
      } catch (const std::runtime_error&) {
      }
    }
    unsetenv("TUVARO_POWER_CUT_FOLDER");
    unsetenv("TUVARO_POWER_CUT_AFTER");
  }

  void CheckAfterPowerCut(bool flush) {
    if (!flush) {
      const std::map<uint32_t, TStoredRow> stored = OpenAndVerify();
      std::map<uint32_t, uint64_t> found;
      for (const auto& [id, row] : stored) found[id] = row.Checksum;
      if (std::find(states_.begin(), states_.end(), found) != states_.end()) {
        log_ = {};
        log_.committed = found;
        return;
      }
    }
    CheckAfterKill();
  }

  std::vector<std::map<uint32_t, uint64_t>> states_;
};

TEST_F(PowerCutTest, APowerCutLosesNoForcedCommitAndTearsNoCommit) {
  CreatePartnerTable();
  std::mt19937 random(20261216);
  const int rounds = PowerCutRounds();
  for (int round = 0; round < rounds; ++round) {
    const bool flush = round % 2 == 1;
    const long due = static_cast<long>(random() % 600);
    SCOPED_TRACE("round " + std::to_string(round) + (flush ? " flush" : " noflush") +
                 ", power cut at call " + std::to_string(due));
    testing::TakeDurableCopies(folder_.Path());
    try {
      RunUntilThePowerGoes(flush, 9000u + static_cast<uint32_t>(round), due);
    } catch (const std::runtime_error& error) {
      FAIL() << "the writer did not start: " << error.what();
    }
    testing::RestoreDurableState(folder_.Path(), round % 4 >= 2, random);
    CheckAfterPowerCut(flush);
    if (HasFailure()) return;
    if (log_.committed.size() > kRowsBeforeNewTable) {
      ASSERT_EQ(EngineErrorOf([&] { Cursor(kTable, true)->DeleteTable(); }), 0);
      CreatePartnerTable();
    }
  }
}

// What a commit killed at the two moments that matter leaves: its whole record in the side file
// with the table files not yet overwritten, or a record cut short before any table file was
// touched. Made from a real commit (an append with a long memo): the table files are put back as
// they were before it and its record is made unspent again, whole, cut short or with one byte
// changed.
// A real commit of table `table` (an append with a long memo after five rows) and what a process
// killed between writing its record and overwriting the table files would leave.
struct TKilledCommit {
  std::vector<std::string> before;  // the table files before the commit
  std::vector<std::string> after;   // and after it
  std::string record;               // the side file's record, unspent
};

class SideFileTest : public CommitCrashTest {
 protected:
  TKilledCommit MakeCommit(const std::string& table) {
    TKilledCommit commit;
    auto cursor = CreateOpen(table, partner::PartnerTableDefinition(), false);
    std::mt19937 random(5);
    std::vector<uint8_t> image(cursor->GetRecordSize());
    for (int n = 0; n < 5; ++n) {
      partner::FillPartnerRow(*cursor, random, image.data(),
                              "http://side" + std::to_string(n) + ".example/");
      cursor->AppendRecord(image.data(), true);
      cursor->FreeAllBlobs(true);
    }
    commit.before = TableFiles(table);
    partner::FillPartnerRow(*cursor, random, image.data(), "http://side.example/");
    partner::SetMemo(*cursor, image.data(), partner::kNotes, partner::PartnerText(random, 20000));
    cursor->AppendRecord(image.data(), true);
    cursor->FreeAllBlobs(true);
    cursor.reset();
    commit.after = TableFiles(table);
    commit.record = testing::FileBytes(folder_.File(table + ".JNL"));
    if (commit.record.size() > 8) commit.record.replace(0, 8, "TVCOMMIT");
    // The side file may hold the tail of a longer, older record after the record's length.
    if (commit.record.size() >= 24) {
      uint64_t length = 0;
      for (int i = 7; i >= 0; --i)
        length = length << 8 | static_cast<uint8_t>(commit.record[16 + i]);
      if (length <= commit.record.size()) commit.record.resize(length);
    }
    return commit;
  }

  // Puts the table files back as they were before the commit and `sideFile` beside them.
  void LeaveKilled(const std::string& table, const TKilledCommit& commit,
                   const std::string& sideFile) {
    const char* extensions[] = {".DAT", ".IDX", ".BLB"};
    for (int i = 0; i < 3; ++i) {
      std::ofstream(folder_.File(table + extensions[i]), std::ios::binary | std::ios::trunc)
          << commit.before[i];
    }
    std::ofstream(folder_.File(table + ".JNL"), std::ios::binary | std::ios::trunc) << sideFile;
  }
};

// What a commit killed at the two moments that matter leaves: its whole record in the side file
// with the table files not yet overwritten, or a record cut short before any table file was
// touched; made from a real commit, whole, cut short or with one byte changed.
TEST_F(SideFileTest, ASideFileIsFinishedWhenWholeAndDiscardedWhenNot) {
  const std::string table = "DB-Side";
  const TKilledCommit commit = MakeCommit(table);
  ASSERT_NE(commit.before, commit.after);
  const std::string& record = commit.record;
  ASSERT_GT(record.size(), 8u);
  const std::vector<std::string>& before = commit.before;
  const std::vector<std::string>& after = commit.after;

  struct TCase {
    const char* name;
    std::string sideFile;
    bool finished;
  };
  std::string changed = record;
  changed[changed.size() / 2] ^= 0x40;
  const TCase cases[] = {{"whole", record, true},
                         {"cut short", record.substr(0, record.size() - 1), false},
                         {"cut in its header", record.substr(0, 12), false},
                         {"a byte changed", changed, false}};
  for (const TCase& test : cases) {
    SCOPED_TRACE(test.name);
    LeaveKilled(table, commit, test.sideFile);
    auto reopened = Cursor(table, false);
    ASSERT_EQ(EngineErrorOf([&] { reopened->Open(); }), 0);
    EXPECT_EQ(reopened->GetRecordCount(), test.finished ? 6u : 5u);
    reopened.reset();
    EXPECT_TRUE(TableFiles(table) == (test.finished ? after : before));
    // Whatever the side file held, it holds no unspent record now.
    EXPECT_NE(testing::FileBytes(folder_.File(table + ".JNL")).substr(0, 8), "TVCOMMIT");
  }
}

// A side file left by an earlier version must still be finished: a record ends in zlib's CRC-32
// of every byte before its trailer (a record of some 20 KB: checksummed in blocks where the
// processor can).
TEST_F(SideFileTest, ARecordEndsInTheCrc32OfItsBytes) {
  const TKilledCommit commit = MakeCommit("DB-Checksum");
  const std::string& record = commit.record;
  ASSERT_GT(record.size(), 24u);
  const auto byteAt = [&](std::size_t at) { return static_cast<uint8_t>(record[at]); };
  const auto little32 = [&](std::size_t at) {
    return uint32_t{byteAt(at)} | uint32_t{byteAt(at + 1)} << 8 | uint32_t{byteAt(at + 2)} << 16 |
           uint32_t{byteAt(at + 3)} << 24;
  };
  const std::size_t length = little32(16);
  ASSERT_GE(length, 32u);
  ASSERT_LE(length, record.size());
  const std::size_t body = length - 8;
  const auto* bytes = reinterpret_cast<const Bytef*>(record.data());
  EXPECT_EQ(little32(body), static_cast<uint32_t>(crc32_z(crc32_z(0, nullptr, 0), bytes, body)));
}

// A process that has the table open while another dies in the middle of a commit finishes that
// commit when it next takes the write lock, and writes its own change after it: both are there.
TEST_F(SideFileTest, AWriterSharingTheTableFinishesTheCommitOfOneThatDied) {
  const std::string table = "DB-Shared";
  const TKilledCommit commit = MakeCommit(table);
  auto survivor = Cursor(table, false);
  survivor->Open();
  LeaveKilled(table, commit, commit.record);
  std::mt19937 random(9);
  std::vector<uint8_t> image(survivor->GetRecordSize());
  partner::FillPartnerRow(*survivor, random, image.data(), "http://survivor.example/");
  survivor->AppendRecord(image.data(), true);
  survivor->FreeAllBlobs(true);
  survivor.reset();
  EXPECT_EQ(OpenAndVerify(table).size(), 7u);
}

}  // namespace
}  // namespace tuvaro::engine
