// A commit that cannot be written (the disk is full) changes nothing, and the table stays usable:
// every later read and write works, and the table verifies clean. Two ways to run out of room:
// the process's file size limit (RLIMIT_FSIZE, so that writes fail in the file layer as on a full
// disk, everywhere), and a real 2 MB tmpfs where mounting one is allowed.

#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "cursor_table_fixture.h"
#include "engine/base/engine_error.h"
#include "engine/cursors/data_cursor.h"
#include "engine/tables/data_directory.h"
#include "engine/tables/data_session.h"
#include "engine/tables/engine_library.h"
#include "partner_rows.h"
#include "table_walker.h"

namespace tuvaro::engine {
namespace {

using testing::CursorTableTest;
using testing::EngineErrorOf;
using testing::TTableWalker;

// Exit codes of the child that fills the table, each naming what went wrong.
enum TChildResult : int {
  kChildDone = 0,
  kNoWriteFailure = 10,
  kOtherError = 11,
  kCountChanged = 12,
  kTableDamaged = 13,
  kNotUsableAfterwards = 14,
};

class CommitFullDiskTest : public CursorTableTest {
 protected:
  std::unique_ptr<TDataCursor> CursorIn(TDataDirectory& directory, const std::string& table,
                                        bool exclusive) {
    auto cursor = std::make_unique<TDataCursor>(directory);
    cursor->SetTableName(table);
    cursor->SetExclusive(exclusive);
    return cursor;
  }

  // Runs `body` in a child process and answers its exit code (-signal when a signal ended it).
  static int InChild(const std::function<int()>& body) {
    const pid_t child = fork();
    if (child == 0) {
      int result = kOtherError;
      try {
        result = body();
      } catch (...) {
      }
      _exit(result);
    }
    int status = 0;
    waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
  }

  void Append(TDataCursor& cursor, std::mt19937& random, int n) {
    std::vector<uint8_t> image(cursor.GetRecordSize());
    partner::FillPartnerRow(cursor, random, image.data(),
                            "http://full" + std::to_string(n) + ".example/", nullptr);
    cursor.AppendRecord(image.data(), true);
    cursor.FreeAllBlobs(true);
  }

  // The table as the walker sees it: no finding.
  static bool Sound(TDataCursor& cursor) {
    TTableWalker walker(cursor);
    return walker.Walk().empty();
  }

  // Appends until a write fails; answers the child's result. Each failed commit must leave the
  // count and the table as they were; afterwards `roomAgain` gives room back and one more append
  // must work. The rows in the table at the end go to "rows.txt".
  int FillUntilFull(TDataDirectory& directory, TDataCursor& cursor, bool transactions,
                    const std::function<void()>& roomAgain) {
    std::mt19937 random(99);
    int appended = static_cast<int>(cursor.GetTableRecordCount());
    for (int attempt = 0; attempt < 5000; ++attempt) {
      const uint32_t before = cursor.GetTableRecordCount();
      uint16_t code = 0;
      if (transactions) {
        code = EngineErrorOf([&] {
          directory.StartTransaction();
          for (int i = 0; i < 25; ++i) Append(cursor, random, appended + i);
          directory.Commit(true, false);
        });
        if (directory.InTransaction()) return kOtherError;
      } else {
        code = EngineErrorOf([&] { Append(cursor, random, appended); });
      }
      if (code == 0) {
        appended = static_cast<int>(cursor.GetTableRecordCount());
        continue;
      }
      if (code != VDB_WRITEERR) return kOtherError;
      if (cursor.GetTableRecordCount() != before) return kCountChanged;
      cursor.First();
      if (!Sound(cursor)) return kTableDamaged;
      roomAgain();
      if (EngineErrorOf([&] { Append(cursor, random, 100000 + attempt); }) != 0) {
        return kNotUsableAfterwards;
      }
      std::ofstream(folder_.File("rows.txt")) << cursor.GetTableRecordCount();
      return kChildDone;
    }
    return kNoWriteFailure;
  }

  // The table after the child: it opens, verifies clean and holds the rows the child counted.
  void ExpectSoundWithChildsRows(TDataDirectory& directory, const std::string& table) {
    std::vector<std::string> lines;
    auto checker = CursorIn(directory, table, true);
    checker->SetLogCallback(
        [&lines](TDataCursor&, std::string_view line) { lines.emplace_back(line); });
    bool clean = false;
    EXPECT_EQ(EngineErrorOf([&] { clean = checker->VerifyOrRepairTable({.VerifyOnly = true}); }),
              0);
    EXPECT_TRUE(clean) << ::testing::PrintToString(lines);
    auto cursor = CursorIn(directory, table, true);
    cursor->Open();
    uint32_t rows = 0;
    std::ifstream(folder_.File("rows.txt")) >> rows;
    EXPECT_EQ(cursor->GetRecordCount(), rows);
  }

  void CreatePartnerTable(TDataDirectory& directory, const std::string& table) {
    CursorIn(directory, table, true)
        ->CreateTable(partner::PartnerTableDefinition(), true, nullptr, {}, {}, true);
  }
};

// The limit lies a few blocks beyond the BLOB file: a transaction's side file outgrows it before
// any table file is touched, a single append's new blocks outgrow it while the table files grow.
TEST_F(CommitFullDiskTest, AFailedWriteInTheFileLayerRollsTheCommitBack) {
  struct TCase {
    const char* name;
    bool exclusive;
    bool transactions;
  };
  const TCase cases[] = {{"exclusive changes", true, false},
                         {"shared changes", false, false},
                         {"exclusive transaction", true, true},
                         {"shared transaction", false, true}};
  int tableNumber = 0;
  for (const TCase& test : cases) {
    SCOPED_TRACE(test.name);
    const std::string table = "DB-Full" + std::to_string(++tableNumber);
    CreatePartnerTable(*directory_, table);
    const int result = InChild([&] {
      std::signal(SIGXFSZ, SIG_IGN);
      auto cursor = Cursor(table, test.exclusive);
      cursor->Open();
      std::mt19937 random(7);
      for (int n = 0; n < 40; ++n) Append(*cursor, random, n);
      const auto blobBytes = std::filesystem::file_size(folder_.File(table + ".BLB"));
      rlimit limit{static_cast<rlim_t>(blobBytes + 4096), RLIM_INFINITY};
      setrlimit(RLIMIT_FSIZE, &limit);
      return FillUntilFull(*directory_, *cursor, test.transactions, [] {
        rlimit none{RLIM_INFINITY, RLIM_INFINITY};
        setrlimit(RLIMIT_FSIZE, &none);
      });
    });
    EXPECT_EQ(result, kChildDone);
    ExpectSoundWithChildsRows(*directory_, table);
  }
}

// A real full disk: a 2 MB tmpfs filled by appends with memos, single and in transactions.
TEST_F(CommitFullDiskTest, AFullTmpfsLeavesTheTableUsable) {
  const std::string small = folder_.File("small");
  std::filesystem::create_directory(small);
  if (mount("tmpfs", small.c_str(), "tmpfs", 0, "size=2m") != 0) {
    GTEST_SKIP() << "mounting a 2 MB tmpfs is not allowed here (" << std::strerror(errno)
                 << "); the file size limit test covers a full disk";
  }
  struct TUnmount {
    std::string path;
    ~TUnmount() { umount2(path.c_str(), MNT_DETACH); }
  } unmount{small};
  TDataDirectory& directory = *GetEngine().OpenDirectory("Small", small, false);
  for (const bool transactions : {false, true}) {
    SCOPED_TRACE(transactions ? "transactions" : "changes");
    const std::string table = std::string("DB-Tmpfs") + (transactions ? "T" : "C");
    CreatePartnerTable(directory, table);
    // Room comes back when the other table goes.
    const std::string other = std::string("DB-Filler") + (transactions ? "T" : "C");
    CreatePartnerTable(directory, other);
    const int result = InChild([&] {
      // Shared, so that its commits need no room for a deferred record beside its files.
      auto filler = CursorIn(directory, other, false);
      filler->Open();
      std::mt19937 random(3);
      for (int n = 0; n < 40; ++n) Append(*filler, random, n);
      filler->Close(false);
      auto cursor = CursorIn(directory, table, false);
      cursor->Open();
      return FillUntilFull(directory, *cursor, transactions,
                           [&] { CursorIn(directory, other, true)->DeleteTable(); });
    });
    EXPECT_EQ(result, kChildDone);
    ExpectSoundWithChildsRows(directory, table);
    CursorIn(directory, table, true)->DeleteTable();
  }
  GetEngine().CloseDirectory(&directory, false);
}

}  // namespace
}  // namespace tuvaro::engine
