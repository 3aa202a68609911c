// A transaction that loses a lock to another process is rolled back whole, and its commit says so;
// the other process's changes stay whole.

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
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

}  // namespace
}  // namespace tuvaro::engine
