// A transaction that loses a lock to another process is rolled back whole, and its commit says so;
// the other process's changes stay whole.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <memory>
#include <span>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "cursor_table_fixture.h"
#include "engine/base/engine_error.h"
#include "engine/base/little_endian.h"
#include "engine/cursors/data_cursor.h"
#include "engine/file_lock_helper_process.h"
#include "engine/files/file_handler.h"
#include "engine/storage/data_file_format.h"
#include "engine/storage/index_file.h"
#include "engine/storage/table_file_locks.h"
#include "engine/tables/data_directory.h"
#include "engine/tables/data_session.h"
#include "support/patience.h"

namespace tuvaro::engine {
namespace {

using testing::CursorTableTest;
using testing::EngineErrorOf;
using testing::TFileLockHelperProcess;

class TransactionLockTest : public CursorTableTest {
 protected:
  std::unique_ptr<TDataCursor> CreateNamed(const std::string& name, int rows) {
    auto cursor = CreateOpen(name, testing::NotesDefinition(), false);
    for (int n = 0; n < rows; ++n) Append(*cursor, name + std::to_string(n));
    return cursor;
  }

  static void Append(TDataCursor& cursor, const std::string& name) {
    testing::TRow row(cursor);
    row.Text(2, name);
    cursor.AppendRecord(row.data(), true);
  }

  // The records a walk through the table finds, whatever the stored count says.
  static uint32_t Scanned(TDataCursor& cursor) {
    std::vector<uint8_t> image(cursor.GetRecordSize());
    uint32_t scanned = 0;
    cursor.First();
    while (cursor.GetNextRecord(image.data()) == 0) ++scanned;
    return scanned;
  }

  static uint32_t Count(TDataCursor& cursor) {
    cursor.First();
    return cursor.GetRecordCount();
  }

  // Helper processes, each with shared cursors on First and Second.
  using THelpers = std::vector<std::unique_ptr<TFileLockHelperProcess>>;

  THelpers PairHelpers(int count) {
    THelpers helpers;
    for (int n = 0; n < count; ++n) {
      helpers.push_back(std::make_unique<TFileLockHelperProcess>(folder_.Path()));
      EXPECT_EQ(helpers.back()->Command("pair " + folder_.Path() + " First Second"), "ok");
    }
    return helpers;
  }

  // The first number of a helper's answer "<done> <lock errors>", which must own no lock error.
  static int DoneWithoutLockErrors(TFileLockHelperProcess& helper, int seconds) {
    std::istringstream answer(helper.ReadLine((seconds + 10) * 1000));
    int done = 0;
    int lockErrors = -1;
    answer >> done >> lockErrors;
    EXPECT_EQ(lockErrors, 0) << answer.str();
    return done;
  }

  // Whether a writer of another process marks that it waits for the table's write lock (before
  // the test's patience runs out).
  bool WriterWaitsFor(const std::string& table) {
    TFileHandler index;
    index.SetFileName(folder_.File(table + ".IDX"));
    index.Open();
    const auto until = std::chrono::steady_clock::now() + test_support::kPatience;
    while (!index.RangeLocked(kWriterWaitingOffset, 1)) {
      if (std::chrono::steady_clock::now() > until) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
  }

  // What one run did: the rows the writers appended, the statements the readers ran.
  struct TRun {
    int writes = 0;
    int statements = 0;
  };

  // The writer processes append rows for `seconds` beside the reader processes, which run
  // `statements` for as long (nothing when empty); these are sent first, so that they are under
  // way when the writers start.
  static TRun RunBeside(THelpers& writers, THelpers& readers, const std::string& statements,
                        int seconds) {
    const std::string period = " " + std::to_string(seconds);
    if (!statements.empty()) {
      for (auto& reader : readers) reader->Send(statements + period);
    }
    for (auto& writer : writers) writer->Send("writeone" + period);
    TRun run;
    for (auto& writer : writers) run.writes += DoneWithoutLockErrors(*writer, seconds);
    if (statements.empty()) return run;
    for (auto& reader : readers) {
      const int done = DoneWithoutLockErrors(*reader, seconds);
      EXPECT_GT(done, 0) << "the readers had no turn";
      run.statements += done;
    }
    return run;
  }
};

// This process changes table A, then wants the record of table B that the other process has in
// edit, while the other process appends to B. The lock is refused: the commit raises 10249 and
// rolls back the change to A; B holds the other process's row. A new transaction then commits.
TEST_F(TransactionLockTest, ATransactionThatLostALockCommitsNothing) {
  auto first = CreateNamed("First", 3);
  auto second = CreateNamed("Second", 3);
  GetEngine().SetLockRetryCount(0);
  TFileLockHelperProcess other(folder_.Path());
  ASSERT_EQ(other.Command("table shared " + folder_.Path() + " Second"), "ok");
  ASSERT_EQ(other.Command("edit 1"), "ok");
  ASSERT_EQ(other.Command("append the other process's row"), "ok");

  directory_->StartTransaction();
  Append(*first, "lost");
  std::vector<uint8_t> image(second->GetRecordSize());
  second->SetToRecordNumber(1);
  EXPECT_EQ(EngineErrorOf([&] { second->GetCurrentRecord(image.data(), true); }),
            VDB_RECLOCKFAILED);
  EXPECT_EQ(EngineErrorOf([&] { directory_->Commit(true, false); }), VDB_LOCKTIMEOUT);
  EXPECT_FALSE(directory_->InTransaction());
  EXPECT_EQ(Count(*first), 3u);
  EXPECT_EQ(Count(*second), 4u);

  ASSERT_EQ(other.Command("cancel"), "ok");
  directory_->StartTransaction();
  Append(*first, "kept");
  directory_->Commit(true, false);
  EXPECT_EQ(Count(*first), 4u);
  first.reset();
  auto reopened = Cursor("First", true);
  reopened->Open();
  EXPECT_EQ(Count(*reopened), 4u);
}

// A statement of another process reads both tables: it holds a read slot of the first while it
// takes one of the second. This process's commit of a transaction over both must not wait for
// the first table's write lock while it holds the second's, or each would wait for the other
// until both failed: the reader gets the second table's slot while the commit waits, and the
// commit goes through once the reader is done.
TEST_F(TransactionLockTest, ACommitWaitingForOneTableLeavesTheOthersToReaders) {
  auto first = CreateNamed("First", 2);
  auto second = CreateNamed("Second", 2);
  const std::string slot = std::to_string(ReadLockOffset(7)) + " 1";
  directory_->StartTransaction();
  Append(*first, "first");
  Append(*second, "second");
  TFileLockHelperProcess readsFirst(folder_.Path());
  ASSERT_EQ(readsFirst.Command("open shared " + folder_.File("First.IDX")), "ok");
  ASSERT_EQ(readsFirst.Command("lock " + slot), "ok");
  uint16_t commitError = 0;
  std::thread commit(
      [&] { commitError = EngineErrorOf([&] { directory_->Commit(true, false); }); });

  TFileLockHelperProcess readsSecond(folder_.Path());
  ASSERT_EQ(readsSecond.Command("open shared " + folder_.File("Second.IDX")), "ok");
  bool slotHad = false;
  const auto until = std::chrono::steady_clock::now() + test_support::kPatience;
  while (!slotHad && std::chrono::steady_clock::now() < until) {
    slotHad = readsSecond.Command("lock " + slot) == "ok";
    if (!slotHad) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_TRUE(slotHad) << "the commit kept the second table's write lock while it waited";
  EXPECT_EQ(readsFirst.Command("unlock " + slot), "ok");
  if (slotHad) {
    EXPECT_EQ(readsSecond.Command("unlock " + slot), "ok");
  }
  commit.join();
  EXPECT_EQ(commitError, 0);
  EXPECT_EQ(Count(*first), 3u);
  EXPECT_EQ(Count(*second), 3u);
}

// Two processes run statements that read both tables (the second under the first's read lock, as
// a NOT IN sub-select does) while 2 to 8 others commit transactions that append to both: every
// writer gets its transactions through without a lock error, where a commit waiting for one
// table's write range while readers came and went on the other used to fail or crawl.
// TUVARO_TWO_TABLE_MIX_ROUNDS sets the rounds (1: two writers); round r runs 2 + r % 7 writers.
TEST_F(TransactionLockTest, TwoTableStatementsLeaveOtherProcessesTransactionsThrough) {
  const char* setting = std::getenv("TUVARO_TWO_TABLE_MIX_ROUNDS");
  const int rounds = setting != nullptr ? std::max(1, std::atoi(setting)) : 1;
  CreateNamed("First", 20).reset();
  CreateNamed("Second", 20).reset();
  constexpr int kTransactions = 40;
  for (int round = 0; round < rounds; ++round) {
    const int writers = 2 + round % 7;
    SCOPED_TRACE("round " + std::to_string(round) + ", " + std::to_string(writers) + " writers");
    std::vector<std::unique_ptr<TFileLockHelperProcess>> readers;
    std::vector<std::unique_ptr<TFileLockHelperProcess>> committers;
    for (int n = 0; n < 2 + writers; ++n) {
      auto helper = std::make_unique<TFileLockHelperProcess>(folder_.Path());
      ASSERT_EQ(helper->Command("pair " + folder_.Path() + " First Second"), "ok");
      (n < 2 ? readers : committers).push_back(std::move(helper));
    }
    // Each answer comes within the helper's silence limit of 10 seconds.
    for (auto& reader : readers) reader->Send("readpair 6");
    for (auto& committer : committers) {
      committer->Send("commitpair " + std::to_string(kTransactions) + " 9");
    }
    for (auto& committer : committers) {
      std::istringstream answer(committer->ReadLine());
      int commits = 0;
      int lockErrors = -1;
      answer >> commits >> lockErrors;
      EXPECT_EQ(commits, kTransactions) << answer.str();
      EXPECT_EQ(lockErrors, 0) << answer.str();
    }
    for (auto& reader : readers) {
      std::istringstream answer(reader->ReadLine());
      int statements = 0;
      int lockErrors = -1;
      answer >> statements >> lockErrors;
      EXPECT_GT(statements, 0) << answer.str();
      EXPECT_EQ(lockErrors, 0) << answer.str();
    }
    if (HasFailure()) return;
  }
}

// Two processes hold the read lock of one table each, as statements do, and another process's
// writer waits for each table. A new reader of the first table waits behind its writer and sees
// its row. Each holder then takes the other table's read lock: a holder that waited there
// behind the writer would close a circle (holder, writer, other holder, other writer), so it
// takes it at once, and once the holders let go every process ends its work.
TEST_F(TransactionLockTest, AWaitingWriterHoldsNewReadersBackWithoutACircle) {
  CreateNamed("First", 2).reset();
  CreateNamed("Second", 2).reset();
  auto readers = PairHelpers(3);
  TFileLockHelperProcess& holdsFirst = *readers[0];
  TFileLockHelperProcess& holdsSecond = *readers[1];
  TFileLockHelperProcess& comesLater = *readers[2];
  ASSERT_EQ(holdsFirst.Command("hold first"), "2");
  ASSERT_EQ(holdsSecond.Command("hold second"), "2");
  TFileLockHelperProcess writesFirst(folder_.Path());
  TFileLockHelperProcess writesSecond(folder_.Path());
  ASSERT_EQ(writesFirst.Command("table shared " + folder_.Path() + " First"), "ok");
  ASSERT_EQ(writesSecond.Command("table shared " + folder_.Path() + " Second"), "ok");
  writesFirst.Send("append first row");
  writesSecond.Send("append second row");
  ASSERT_TRUE(WriterWaitsFor("First"));
  ASSERT_TRUE(WriterWaitsFor("Second"));

  comesLater.Send("hold first");
  EXPECT_EQ(holdsFirst.Command("hold second"), "2");
  EXPECT_EQ(holdsSecond.Command("hold first"), "2");
  EXPECT_EQ(holdsFirst.Command("release"), "ok");
  EXPECT_EQ(holdsSecond.Command("release"), "ok");
  EXPECT_EQ(writesFirst.ReadLine(), "ok");
  EXPECT_EQ(writesSecond.ReadLine(), "ok");
  EXPECT_EQ(comesLater.ReadLine(), "3");
  EXPECT_EQ(comesLater.Command("release"), "ok");
}

// Four processes append rows to two tables alone, beside two processes whose statements each
// read one table, and beside two whose statements read both, the second under the first's read
// lock as a NOT IN sub-select does. A writer that waits for a table keeps new readers out until
// it has had its turn, so the writers keep at least half of the rows they append alone beside the
// first readers and a quarter beside the second, where readers that came and went without a pause
// left them a small part. The readers have their turns all the same, and nobody fails.
// TUVARO_WRITER_FAIRNESS_SECONDS sets the length of each run (default 1).
TEST_F(TransactionLockTest, WritersKeepTheirShareBesideReaders) {
  const char* setting = std::getenv("TUVARO_WRITER_FAIRNESS_SECONDS");
  const int seconds = setting != nullptr ? std::max(1, std::atoi(setting)) : 1;
  CreateNamed("First", 20).reset();
  CreateNamed("Second", 20).reset();
  THelpers writers = PairHelpers(4);
  THelpers readers = PairHelpers(2);
  struct {
    const char* statements;
    double share;
    TRun total;
  } runs[] = {{"", 1.0, {}}, {"readone", 0.5, {}}, {"readnotin", 0.25, {}}};
  // The runs take turns, so that a change in the machine's load weighs on each of them alike.
  for (int round = 0; round < 2; ++round) {
    for (auto& run : runs) {
      const TRun done = RunBeside(writers, readers, run.statements, seconds);
      run.total.writes += done.writes;
      run.total.statements += done.statements;
    }
  }
  const int alone = runs[0].total.writes;
  ASSERT_GT(alone, 0);
  for (const auto& beside : std::span(runs).subspan(1)) {
    const double kept = static_cast<double>(beside.total.writes) / alone;
    std::cout << "writers beside " << beside.statements << " readers: " << beside.total.writes
              << " rows of " << alone << " alone (" << kept << "), readers "
              << beside.total.statements << " statements\n";
    EXPECT_GE(kept, beside.share) << beside.statements;
  }
}

// A process whose in-memory index header was marked changed without being written (a temporary
// index on a shared table does so) may hold the very change counter that another process's
// commit stored next. Its next change must still take over that commit's header, with its record
// count, and not write its own stale one over it.
TEST_F(TransactionLockTest, AHeaderMarkedInMemoryDoesNotHideAnotherProcesssCommit) {
  auto mine = CreateNamed("First", 3);
  TIndexFile& index = mine->Table().IndexFile();
  TFileLockHelperProcess other(folder_.Path());
  ASSERT_EQ(other.Command("table shared " + folder_.Path() + " First"), "ok");
  ASSERT_EQ(other.Command("append the other process's row"), "ok");
  ASSERT_EQ(other.Command("append and another"), "ok");
  const std::string stored = testing::FileBytes(folder_.File("First.IDX"));
  const uint32_t storedCounter = LoadUInt32(reinterpret_cast<const uint8_t*>(stored.data()));
  ASSERT_GT(storedCounter, index.GetChangeCount());
  while (index.GetChangeCount() < storedCounter) index.MarkHeaderChanged();

  Append(*mine, "mine");
  mine.reset();
  ASSERT_EQ(other.Command("closetable"), "ok");
  auto reopened = Cursor("First", true);
  reopened->Open();
  EXPECT_EQ(reopened->GetTableRecordCount(), 6u);
  EXPECT_EQ(Scanned(*reopened), 6u);
}

// Two writers and a reader held at the points where the headers are written and compared: the
// first writer's commit is in the files while it still holds its locks, the reader waits for it,
// and the second writer, once it has the transaction lock, compares the stored headers with its
// own before its rows go on top. Each commit counts, in the reader's count as in the table's,
// also when the first commit left the index counter at the very value the others read last (a
// writer that counted on from a header of its own): its record count and pages moved all the
// same, and a header kept over them would be written back, five rows below the records.
TEST_F(TransactionLockTest, WritersHeldAtTheirHeaderStepsCommitOnTopOfEachOther) {
  for (const bool counterAsSeen : {false, true}) {
    SCOPED_TRACE(counterAsSeen ? "the counter left as seen" : "the counter moved");
    CreateNamed("First", 3).reset();
    CreateNamed("Second", 1).reset();
    THelpers writers;
    for (int n = 0; n < 2; ++n) {
      writers.push_back(std::make_unique<TFileLockHelperProcess>(folder_.Path()));
      ASSERT_EQ(writers.back()->Command("pair " + folder_.Path() + " First Second"), "ok");
    }
    TFileLockHelperProcess reader(folder_.Path());
    ASSERT_EQ(reader.Command("table shared " + folder_.Path() + " First"), "ok");
    TFileLockHelperProcess& first = *writers[0];
    TFileLockHelperProcess& second = *writers[1];
    ASSERT_EQ(first.Command("holdat written First"), "ok");
    ASSERT_EQ(second.Command("holdat compare First"), "ok");
    const std::string indexFile = folder_.File("First.IDX");
    const std::string seen = testing::FileBytes(indexFile).substr(0, 4);

    first.Send("commitfive 10 1");
    ASSERT_EQ(first.ReadLine(), "held");
    if (counterAsSeen) {
      std::fstream stored(indexFile, std::ios::in | std::ios::out | std::ios::binary);
      stored.write(seen.data(), static_cast<std::streamsize>(seen.size()));
    }
    second.Send("commitfive 10 1");
    reader.Send("count");
    first.Send("go");
    ASSERT_EQ(first.ReadLine(), "1 0");
    ASSERT_EQ(second.ReadLine(), "held");
    EXPECT_EQ(reader.ReadLine(), "8");
    second.Send("go");
    ASSERT_EQ(second.ReadLine(), "1 0");
    EXPECT_EQ(reader.Command("count"), "13");

    writers.clear();
    ASSERT_EQ(reader.Command("closetable"), "ok");
    auto reopened = Cursor("First", true);
    reopened->Open();
    EXPECT_EQ(reopened->GetTableRecordCount(), 13u);
    EXPECT_EQ(Scanned(*reopened), 13u);
    reopened.reset();
    for (const char* table : {"First", "Second"}) Cursor(table, true)->DeleteTable();
  }
}

// A writer that opens the table while another's commit overwrites a header may read it
// half-written: the new change counter before the old record count (index header) or the old slot
// count and record IDs (data header). Its transaction lock then finds the stored counters at the
// values it read: its rows, kept on that header, went under a count five below the records (the
// index's case) or over the other commit's rows (the data file's). The file is set as that read
// found it while the writer opens, then made whole again.
TEST_F(TransactionLockTest, AHeaderReadHalfWrittenAtOpenIsTakenOverBeforeTheCommit) {
  struct TCase {
    const char* file;
    std::size_t headerSize;
  };
  for (const TCase& header : {TCase{"First.IDX", kIndexPageSize},
                              TCase{"First.DAT", std::size_t{data_file_format::kHeaderSize}}}) {
    SCOPED_TRACE(header.file);
    CreateNamed("First", 3).reset();
    CreateNamed("Second", 1).reset();
    const std::string path = folder_.File(header.file);
    const std::string before = testing::FileBytes(path).substr(0, header.headerSize);
    {
      TFileLockHelperProcess first(folder_.Path());
      ASSERT_EQ(first.Command("pair " + folder_.Path() + " First Second"), "ok");
      ASSERT_EQ(first.Command("commitfive 10 1"), "1 0");
    }
    const std::string after = testing::FileBytes(path).substr(0, header.headerSize);
    const auto store = [&path](const std::string& image) {
      std::fstream stored(path, std::ios::in | std::ios::out | std::ios::binary);
      stored.write(image.data(), static_cast<std::streamsize>(image.size()));
    };
    // Every header keeps its change counter in its first four bytes.
    store(after.substr(0, 4) + before.substr(4));
    {
      TFileLockHelperProcess second(folder_.Path());
      ASSERT_EQ(second.Command("pair " + folder_.Path() + " First Second"), "ok");
      store(after);
      EXPECT_EQ(second.Command("commitfive 10 1"), "1 0");
    }

    auto reopened = Cursor("First", true);
    reopened->Open();
    EXPECT_EQ(reopened->GetTableRecordCount(), 13u);
    EXPECT_EQ(Scanned(*reopened), 13u);
    reopened.reset();
    EXPECT_TRUE(Cursor("First", true)->VerifyOrRepairTable({.VerifyOnly = true}));
    for (const char* table : {"First", "Second"}) Cursor(table, true)->DeleteTable();
  }
}

// Writers committing five-row transactions beside readers that count the rows, each count a
// statement that opens the table anew (as do half the writers' transactions, so that headers are
// read while others write them), with strict change detection and without: a reader never
// sees the stored count go down, every committed transaction's rows are counted, the count is the
// rows a scan finds, and the table verifies clean. A lost count shows in few runs of many:
// TUVARO_COUNT_RACE_RUNS sets the runs of each kind (default 2) and TUVARO_COUNT_RACE_SECONDS the
// length of each (default 1), for a longer soak than the suite's.
TEST_F(TransactionLockTest, CountsStayTrueWithWritersBesideReaders) {
  const auto setting = [](const char* name, int otherwise) {
    const char* value = std::getenv(name);
    return value != nullptr ? std::max(1, std::atoi(value)) : otherwise;
  };
  const int seconds = setting("TUVARO_COUNT_RACE_SECONDS", 1);
  const int runs = setting("TUVARO_COUNT_RACE_RUNS", 2);
  const std::string period = " " + std::to_string(seconds);
  constexpr uint32_t kFirstRows = 20;
  for (int run = 1; run <= runs; ++run) {
    for (const std::string detection : {"", " loose"}) {
      SCOPED_TRACE(
          (detection.empty() ? "strict change detection, run " : "loose change detection, run ") +
          std::to_string(run));
      CreateNamed("First", kFirstRows).reset();
      CreateNamed("Second", 1).reset();
      THelpers writers;
      for (int n = 0; n < 4; ++n) {
        writers.push_back(std::make_unique<TFileLockHelperProcess>(folder_.Path()));
        ASSERT_EQ(writers.back()->Command("pair " + folder_.Path() + " First Second" + detection),
                  "ok");
      }
      THelpers readers;
      for (int n = 0; n < 2; ++n) {
        readers.push_back(std::make_unique<TFileLockHelperProcess>(folder_.Path()));
        readers.back()->Send("countfresh " + folder_.Path() + " First" + period + detection);
      }
      // Half the writers open the table anew for each transaction, as a statement does.
      for (std::size_t n = 0; n < writers.size(); ++n) {
        writers[n]->Send((n % 2 == 0 ? "commitfive" : "reopenfive") + period);
      }
      uint32_t commits = 0;
      for (auto& writer : writers) {
        std::istringstream answer(writer->ReadLine((seconds + 10) * 1000));
        uint32_t done = 0;
        uint32_t lockErrors = 0;
        ASSERT_TRUE(answer >> done >> lockErrors) << answer.str();
        commits += done;
      }
      for (auto& reader : readers) {
        std::istringstream answer(reader->ReadLine((seconds + 10) * 1000));
        uint32_t done = 0;
        uint32_t lockErrors = 0;
        uint32_t drops = 0;
        ASSERT_TRUE(answer >> done >> lockErrors >> drops) << answer.str();
        EXPECT_GT(done, 0u) << "the readers had no turn";
        EXPECT_EQ(drops, 0u) << "a reader saw the count go down";
      }
      EXPECT_GT(commits, 0u);
      writers.clear();
      readers.clear();

      auto cursor = Cursor("First", true);
      cursor->Open();
      const uint32_t expected = kFirstRows + 5 * commits;
      const uint32_t counted = cursor->GetTableRecordCount();
      const uint32_t scanned = Scanned(*cursor);
      std::cout << "run " << run << (detection.empty() ? " strict" : " loose") << ": count "
                << counted << ", scan " << scanned << ", committed " << expected << "\n";
      EXPECT_EQ(counted, expected);
      EXPECT_EQ(scanned, expected);
      cursor->Close(false);
      std::vector<std::string> log;
      auto checker = Cursor("First", true);
      checker->SetLogCallback(
          [&log](TDataCursor&, std::string_view line) { log.emplace_back(line); });
      EXPECT_TRUE(checker->VerifyOrRepairTable({.VerifyOnly = true}))
          << ::testing::PrintToString(log);
      checker.reset();
      for (const char* table : {"First", "Second"}) Cursor(table, true)->DeleteTable();
    }
  }
}

}  // namespace
}  // namespace tuvaro::engine
