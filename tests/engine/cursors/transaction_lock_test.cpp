// A transaction that loses a lock to another process is rolled back whole, and its commit says so;
// the other process's changes stay whole.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "cursor_table_fixture.h"
#include "engine/base/engine_error.h"
#include "engine/cursors/data_cursor.h"
#include "engine/file_lock_helper_process.h"
#include "engine/storage/table_file_locks.h"
#include "engine/tables/data_directory.h"
#include "engine/tables/data_session.h"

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

  static uint32_t Count(TDataCursor& cursor) {
    cursor.First();
    return cursor.GetRecordCount();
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
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(3);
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

}  // namespace
}  // namespace tuvaro::engine
