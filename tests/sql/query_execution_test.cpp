#include <gtest/gtest.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "engine/base/path_names.h"
#include "engine/file_lock_helper_process.h"
#include "engine/storage/data_file_format.h"
#include "engine/storage/index_file_format.h"
#include "engine/storage/table_file_locks.h"
#include "engine/tables/data_table.h"
#include "platform/table_file_names.h"
#include "sql/sqlite_comparison_fixture.h"

namespace tuvaro::sql::testing {
namespace {

using QueryExecutionTest = SqlExecutionTest;

// Whether thread `thread` of this process pauses in a clock sleep, as the engine does between
// attempts at a lock another process holds; nothing else on a query's way sleeps.
bool PausesBetweenLockAttempts(pid_t thread) {
  std::ifstream call("/proc/self/task/" + std::to_string(thread) + "/syscall");
  long number = -1;
  return (call >> number) && number == SYS_clock_nanosleep;
}

// The table files' write range as the lock helper process's "lock" and "unlock" commands name it.
std::string WriteRange() {
  return std::to_string(engine::kWriteLockOffset) + " " + std::to_string(engine::kWriteLockLength);
}

// A text field written by another program may hold bytes a write here never stores: trailing
// blanks, bytes after the terminator, a text that fills the whole field. Copied into a result, each
// reads as the text a write here would have stored, as other columns and untouched texts do.
TEST_F(QueryExecutionTest, TextsStoredInAnyFormReachTheResultAsAWriteStoresThem) {
  Create("texts", {Field("K", engine::kTypeInteger), Field("S", engine::kTypeString, 6)});
  Fill("texts",
       {{Int(1), Str("ab")}, {Int(2), Str("cd")}, {Int(3), Str("ef")}, {Int(4), Str("gh")}});
  uint16_t offset = 0;
  uint16_t size = 0;
  uint16_t recordSize = 0;
  {
    engine::TDataCursor cursor(*directory_);
    cursor.SetTableName("texts");
    cursor.Open();
    offset = cursor.GetFieldDef(2).Offset;
    size = cursor.GetFieldDef(2).DataSize;
    recordSize = cursor.GetRecordSize();
    cursor.Close(false);
  }
  ASSERT_EQ(size, 7);
  const std::string stored[] = {std::string("ab  \0x\0", 7), std::string("   \0\0\0\0", 7),
                                std::string("abcdefg", 7)};
  {
    std::fstream file(folder_.Path() + "/texts" + std::string(kDataExtension),
                      std::ios::in | std::ios::out | std::ios::binary);
    for (int row = 0; row < 3; ++row) {
      file.seekp(engine::data_file_format::RecordsOffset(2) + row * recordSize + offset + 1);
      file.write(stored[row].data(), size);
    }
    ASSERT_TRUE(file.good());
  }
  EXPECT_EQ(Run("SELECT K, S FROM texts"), "1,ab | 2,NULL | 3,abcdef | 4,gh");
  EXPECT_EQ(Run("SELECT K, S FROM texts ORDER BY S DESC"), "4,gh | 3,abcdef | 1,ab | 2,NULL");
}

// Queries whose row order is not defined: rows compared sorted.
TEST_F(QueryExecutionTest, SelectsJoinsAndFilters) {
  const TRowsCase cases[] = {
      {"SELECT Name, Salary FROM emp WHERE Salary > 150", "Bob,200 | Cid,300 | Dan,400"},
      {"SELECT ID, Name FROM emp WHERE Dept = 10 OR Name = 'Eve'", "1,Ann | 2,Bob | 5,Eve"},
      {"SELECT Name FROM emp WHERE Dept IS NULL", "Dan"},
      {"SELECT Name, Salary * 2 AS Twice FROM emp WHERE ID <= 2", "Ann,200 | Bob,400"},
      {"SELECT Name, Notes FROM emp WHERE ID = 1", "Ann,alpha"},
      {"SELECT Name FROM emp WHERE FALSE", ""},
      // Inner joins: the comma form and JOIN ... ON.
      {"SELECT e.Name, d.Title FROM emp e, dept d WHERE e.Dept = d.ID",
       "Ann,Sales | Bob,Sales | Cid,Admin"},
      {"SELECT e.Name, d.Title FROM emp e JOIN dept d ON e.Dept = d.ID WHERE d.Title = 'Sales'",
       "Ann,Sales | Bob,Sales"},
      {"SELECT e.Name, p.Hours FROM emp e INNER JOIN proj p ON p.Emp = e.ID",
       "Ann,5 | Ann,7 | Cid,2"},
      // Outer joins: the unmatched rows show NULL in every column of the other table, the
      // auto-increment column included.
      {"SELECT e.Name, d.Title FROM emp e LEFT OUTER JOIN dept d ON e.Dept = d.ID",
       "Ann,Sales | Bob,Sales | Cid,Admin | Dan,NULL | Eve,NULL"},
      {"SELECT p.Emp, e.ID, e.Name FROM proj p LEFT JOIN emp e ON p.Emp = e.ID",
       "1,1,Ann | 1,1,Ann | 3,3,Cid | 9,NULL,NULL"},
      {"SELECT d.Title, e.Name FROM emp e RIGHT JOIN dept d ON e.Dept = d.ID",
       "Admin,Cid | Empty,NULL | Sales,Ann | Sales,Bob"},
      {"SELECT e.Name FROM emp e LEFT JOIN dept d ON e.Dept = d.ID WHERE d.ID IS NULL",
       "Dan | Eve"},
      {"SELECT e.Name, d.Title FROM emp e LEFT JOIN dept d ON e.Dept = d.ID AND e.Salary > 150",
       "Ann,NULL | Bob,Sales | Cid,Admin | Dan,NULL | Eve,NULL"},
      // Three tables.
      {"SELECT e.Name, d.Title, p.Hours FROM emp e JOIN dept d ON e.Dept = d.ID "
       "JOIN proj p ON p.Emp = e.ID",
       "Ann,Sales,5 | Ann,Sales,7 | Cid,Admin,2"},
      {"SELECT e.Name, p.Hours, d.Title FROM emp e LEFT JOIN proj p ON p.Emp = e.ID "
       "LEFT JOIN dept d ON e.Dept = d.ID",
       "Ann,5,Sales | Ann,7,Sales | Bob,NULL,Sales | Cid,2,Admin | Dan,NULL,NULL | "
       "Eve,NULL,NULL"},
      // A cross join and a condition between tables that is no equality.
      {"SELECT d.ID, p.Emp FROM dept d, proj p WHERE p.Emp * 10 > d.ID AND d.ID = 20",
       "20,3 | 20,9"},
      // IN with a sub-select.
      {"SELECT Name FROM emp WHERE ID IN (SELECT Emp FROM proj)", "Ann | Cid"},
      {"SELECT Name FROM emp WHERE Dept IN (SELECT ID FROM dept WHERE Title <> 'Sales')", "Cid"},
      // DISTINCT and UNION.
      {"SELECT DISTINCT Dept FROM emp", "10 | 20 | 30 | NULL"},
      {"SELECT Dept FROM emp UNION SELECT ID FROM dept", "10 | 20 | 30 | 40 | NULL"},
      {"SELECT Dept FROM emp WHERE Dept = 10 UNION ALL SELECT ID FROM dept WHERE ID = 10",
       "10 | 10 | 10"},
  };
  for (const TRowsCase& c : cases) {
    EXPECT_EQ(Run(c.Sql, false), c.Expected) << c.Sql;
  }
}

TEST_F(QueryExecutionTest, EveryOrderOfAJoinChainGivesTheSameRows) {
  // The chain t1 - t2 - t3 - t4, with rows that match nothing at each link and a link that
  // matches twice.
  for (const char* table : {"t1", "t2", "t3", "t4"}) {
    ASSERT_EQ(Run(std::string("CREATE TABLE ") + table + " (k INTEGER, n INTEGER)"), "no result");
  }
  const char* inserts[] = {"INSERT INTO t1 VALUES (1, 10)",   "INSERT INTO t1 VALUES (2, 20)",
                           "INSERT INTO t1 VALUES (3, 99)",   "INSERT INTO t2 VALUES (10, 100)",
                           "INSERT INTO t2 VALUES (20, 200)", "INSERT INTO t2 VALUES (20, 100)",
                           "INSERT INTO t3 VALUES (100, 7)",  "INSERT INTO t3 VALUES (200, 8)",
                           "INSERT INTO t3 VALUES (300, 7)",  "INSERT INTO t4 VALUES (7, 70)",
                           "INSERT INTO t4 VALUES (9, 90)"};
  for (const char* insert : inserts) ASSERT_EQ(Run(insert), "no result");
  std::vector<std::string> tables = {"t1", "t2", "t3", "t4"};
  std::vector<std::pair<std::string, std::string>> links = {
      {"t1.n", "t2.k"}, {"t2.n", "t3.k"}, {"t3.n", "t4.k"}};
  // Every order of the tables with every order of the terms, each pair once with the terms as
  // written and once the other way round, across neighbouring table orders.
  int tableOrder = 0;
  do {
    int termOrder = 0;
    do {
      const bool flipped = (tableOrder + termOrder++) % 2 == 1;
      std::string sql = "SELECT t1.k, t2.k, t2.n, t3.k, t4.n FROM " + tables[0];
      for (std::size_t i = 1; i < tables.size(); ++i) sql += ", " + tables[i];
      for (std::size_t i = 0; i < links.size(); ++i) {
        const auto& [left, right] = links[i];
        sql += (i == 0 ? " WHERE " : " AND ") +
               (flipped ? right + " = " + left : left + " = " + right);
      }
      EXPECT_EQ(Run(sql, false), "1,10,100,100,70 | 2,20,100,100,70") << sql;
    } while (std::next_permutation(links.begin(), links.end()));
    ++tableOrder;
  } while (std::next_permutation(tables.begin(), tables.end()));
}

TEST_F(QueryExecutionTest, LastAutoIncReadsItsTableOnlyWhereAnalysisOpensIt) {
  EXPECT_EQ(Run("SELECT LASTAUTOINC('emp') FROM dept WHERE ID = 10"), "5");
  EXPECT_EQ(Run("SELECT IDENT_CURRENT('emp') + ID FROM dept WHERE ID = 20"), "25");
  // In a condition the function would answer 0 without its table: refused instead.
  for (const char* sql : {"SELECT Name FROM emp WHERE ID = LASTAUTOINC('emp')",
                          "DELETE FROM dept WHERE ID < IDENT_CURRENT('emp')",
                          "SELECT d.Title FROM dept d JOIN emp e ON e.ID = LASTAUTOINC('emp')"}) {
    EXPECT_EQ(Error(sql), "Illegal use of LASTAUTOINC() or IDENT_CURRENT() functions") << sql;
  }
  EXPECT_EQ(Run("SELECT COUNT(*) FROM dept"), "3");
}

TEST_F(QueryExecutionTest, ProgressStepsAndAbortKeepTheRowsRead) {
  directory_->Session().SetProgressSteps(5);  // a report every 20 percent
  std::vector<int> reported;
  int abortAt = -1;
  const auto prepare = [&](std::string_view text) -> TQueryStatement& {
    TQueryStatement& statement = Prepare(text);
    statement.SetProgressCallback([&](TQueryStatement&, int percent, bool& abort) {
      reported.push_back(percent);
      if (percent == abortAt) abort = true;
    });
    return statement;
  };
  const auto rowsOf = [&](std::string_view text) {
    reported.clear();
    return Join(Rows(*prepare(text).Execute()));
  };
  EXPECT_EQ(rowsOf("SELECT Name FROM emp"), "Ann | Bob | Cid | Dan | Eve");
  EXPECT_EQ(reported, (std::vector<int>{20, 40, 60, 80, 100}));
  // The row that saw the abort is kept; grouping still runs on what was read.
  abortAt = 40;
  EXPECT_EQ(rowsOf("SELECT Name FROM emp"), "Ann | Bob");
  EXPECT_EQ(reported, (std::vector<int>{20, 40, 100}));
  EXPECT_EQ(rowsOf("SELECT Dept, COUNT(*) FROM emp GROUP BY Dept"), "10,2");
  EXPECT_EQ(rowsOf("SELECT COUNT(*), SUM(Salary) FROM emp WHERE ID > 0"), "2,300");
  // Nothing to read: no division by zero, the final 100 all the same.
  abortAt = -1;
  Create("empty", {Field("A", engine::kTypeInteger)});
  EXPECT_EQ(rowsOf("SELECT A FROM empty"), "");
  EXPECT_EQ(reported, (std::vector<int>{100}));
  EXPECT_EQ(rowsOf("SELECT COUNT(*), SUM(A) FROM empty"), "0,NULL");
  EXPECT_EQ(reported, (std::vector<int>{100}));
}

// The caller's row limit cuts the final rows, after grouping, DISTINCT and sorting as TOP does.
TEST_F(QueryExecutionTest, MaxRowCountLimitsTheFinalRows) {
  struct TCase {
    int32_t Limit;
    const char* Sql;
    const char* Expected;
  };
  const TCase cases[] = {
      {0, "SELECT Name FROM emp", ""},
      {2, "SELECT Name FROM emp", "Ann | Bob"},
      {10, "SELECT Name FROM emp WHERE ID < 4", "Ann | Bob | Cid"},
      {2, "SELECT Dept, COUNT(*) FROM emp GROUP BY Dept", "NULL,1 | 10,2"},
      {3, "SELECT DISTINCT Dept FROM emp ORDER BY Dept DESC", "30 | 20 | 10"},
      {1, "SELECT Name, Salary FROM emp ORDER BY Salary DESC", "Dan,400"},
      {2, "SELECT Name, Salary FROM emp ORDER BY Salary TOP 3", "Eve,NULL | Ann,100"},
      // The UNION's duplicate removal sorts NULL first.
      {3, "SELECT Dept FROM emp UNION SELECT ID FROM dept", "10 | 20 | NULL"},
      {0, "SELECT COUNT(*) FROM emp", ""},
  };
  for (const TCase& c : cases) {
    TQueryStatement& statement = Prepare(c.Sql);
    statement.SetMaxRowCount(c.Limit);
    std::vector<std::string> rows = Rows(*statement.Execute());
    if (std::string_view(c.Sql).find("UNION") != std::string_view::npos) {
      std::sort(rows.begin(), rows.end());
    }
    EXPECT_EQ(Join(rows), c.Expected) << c.Limit << ": " << c.Sql;
  }
}

TEST_F(QueryExecutionTest, WithLocksReleasesTheSourceTablesAfterAnError) {
  Create("big", {Field("V", engine::kTypeLargeInt)});
  Fill("big", {{Int(INT64_MAX)}, {Int(1)}});
  const auto writeLocked = [&](std::string_view name) {
    const engine::TDataTable* table = OpenTable(name);
    return table != nullptr && table->WriteLockHeld();
  };
  TQueryStatement& statement = Prepare("SELECT SUM(V) FROM big WITH LOCKS");
  EXPECT_THROW(statement.Execute(), engine::EVDBEngineError);
  EXPECT_FALSE(writeLocked("big"));
  TQueryStatement& fine = Prepare("SELECT Name FROM emp WHERE ID = 2 WITH LOCKS");
  EXPECT_EQ(Join(Rows(*fine.Execute())), "Bob");
  EXPECT_FALSE(writeLocked("emp"));
}

// Each execution starts afresh: the previous rows, filters and parameter values are gone.
TEST_F(QueryExecutionTest, ExecutingAgainSeesTheTablesAsTheyAreNow) {
  TQueryStatement& statement =
      Prepare("SELECT e.Name, p.Hours FROM emp e JOIN proj p ON p.Emp = e.ID WHERE p.Hours > 4");
  EXPECT_EQ(Join(Rows(*statement.Execute())), "Ann,5 | Ann,7");
  Fill("proj", {{Int(2), Int(9)}});
  EXPECT_EQ(Join(Rows(*statement.Execute())), "Ann,5 | Ann,7 | Bob,9");
  EXPECT_EQ(statement.RowsAffected(), 3);
}

// The read locks a SELECT holds on a table that other processes share are given back while the
// progress handler runs: another process writes at once, and the loop's change check after the
// handler shows its row. Afterwards no lock is left.
TEST_F(QueryExecutionTest, AnotherProcessWritesWhileASelectReportsProgressAndTheSelectSeesIt) {
  Create("nums", {Field("n", engine::kTypeInteger), Field("label", engine::kTypeString, 10)});
  std::vector<std::vector<TCell>> rows;
  for (int n = 1; n <= 10000; ++n) rows.push_back({Int(n), Str("r")});
  Fill("nums", rows);
  engine::testing::TFileLockHelperProcess other(folder_.Path());
  ASSERT_EQ(other.Command("table shared " + folder_.Path() + " nums"), "ok");
  std::vector<std::string> answers;
  TQueryStatement& statement = Prepare("SELECT n FROM nums");
  statement.SetProgressCallback([&](TQueryStatement&, int percent, bool&) {
    if (percent >= 50 && answers.empty()) answers.push_back(other.Command("append late"));
  });
  EXPECT_EQ(Rows(*statement.Execute()).size(), 10001u);
  EXPECT_EQ(answers, std::vector<std::string>{"ok"});
  ASSERT_NE(OpenTable("nums"), nullptr);
  EXPECT_FALSE(OpenTable("nums")->AnyTableLockHeld());
  ASSERT_EQ(other.Command("append later"), "ok");
  EXPECT_EQ(Rows(*statement.Execute()).size(), 10002u);
}

// A prepared point query run again sees what another process did between its runs: a changed
// field that no index holds (only the data file's header moves), a deleted row (the index's moves
// too), and a row added and then changed. The answer is read through the index point each time.
TEST_F(QueryExecutionTest, APointQueryRunAgainSeesAnotherProcesssChanges) {
  Create("nums", {Field("n", engine::kTypeInteger), Field("label", engine::kTypeString, 10)},
         {engine::testing::DefinedIndex("ByN", {1})});
  Fill("nums", {{Int(1), Str("one")}, {Int(2), Str("two")}, {Int(3), Str("three")}});
  engine::testing::TFileLockHelperProcess other(folder_.Path());
  ASSERT_EQ(other.Command("table shared " + folder_.Path() + " nums"), "ok");
  TQueryStatement& statement = Prepare("SELECT label FROM nums WHERE n = ?");
  const auto label = [&](int32_t wanted) {
    const std::string rows = Join(Rows(ExecuteWithInteger(statement, wanted)));
    EXPECT_TRUE(statement.MasterQuery().SourceTables.front()->IndexPointActive());
    return rows;
  };
  EXPECT_EQ(label(2), "two");
  const struct {
    const char* command;
    int32_t wanted;
    const char* rows;
  } steps[] = {
      {"rename 2 deux", 2, "deux"}, {"rename 2 zwei", 2, "zwei"}, {"delete 3", 3, ""},
      {"delete 2", 2, ""},          {"rename 1 uno", 1, "uno"},
  };
  for (const auto& step : steps) {
    ASSERT_EQ(other.Command(step.command), "ok") << step.command;
    EXPECT_EQ(label(step.wanted), step.rows) << step.command;
  }
  ASSERT_NE(OpenTable("nums"), nullptr);
  EXPECT_FALSE(OpenTable("nums")->AnyTableLockHeld());
}

// A prepared point query whose table no other process has changed takes its answer from the
// caches without the table's read lock: another process's writer, holding the write range for its
// commit, does not hold it up (the answer is the table as it stood before that writer's change),
// and a record read from the file on a miss gives back the check lock it took, so that the other
// process can write at once and the next run sees its change.
TEST_F(QueryExecutionTest, APointQueryFromTheCachesNeitherWaitsForAWriterNorKeepsALock) {
  Create("nums", {Field("n", engine::kTypeInteger), Field("label", engine::kTypeString, 10)},
         {engine::testing::DefinedIndex("ByN", {1})});
  Fill("nums", {{Int(1), Str("one")}, {Int(2), Str("two")}, {Int(3), Str("three")}});
  engine::testing::TFileLockHelperProcess other(folder_.Path());
  ASSERT_EQ(other.Command("table shared " + folder_.Path() + " nums"), "ok");
  TQueryStatement& statement = Prepare("SELECT label FROM nums WHERE n = ?");
  const auto label = [&](int32_t wanted) {
    return Join(Rows(ExecuteWithInteger(statement, wanted)));
  };
  EXPECT_EQ(label(2), "two");
  engine::TDataTable* table = OpenTable("nums");
  ASSERT_NE(table, nullptr);
  {
    engine::testing::TFileLockHelperProcess writer(folder_.Path());
    ASSERT_EQ(writer.Command("open shared " + table->IndexFile().FileName()), "ok");
    const std::string range = WriteRange();
    ASSERT_EQ(writer.Command("lock " + range), "ok");
    EXPECT_EQ(label(2), "two");
    EXPECT_EQ(label(1), "one");
    ASSERT_EQ(writer.Command("unlock " + range), "ok");
  }
  table->DataFile().ClearRecordCache();
  EXPECT_EQ(label(3), "three");
  EXPECT_FALSE(table->AnyTableLockHeld());
  ASSERT_EQ(other.Command("rename 3 drei"), "ok");
  EXPECT_EQ(label(3), "drei");
  EXPECT_FALSE(table->AnyTableLockHeld());
}

// A table of numbered rows with an index on the number, shared with another process, and a
// prepared point query over it run once (its plan then kept): the fixture of the index-page misses
// below, which empty the page cache so that the next run reads a leaf from the file.
class QueryPointMissTest : public SqlExecutionTest {
 protected:
  static constexpr int kRows = 3000;

  void SetUp() override {
    SqlExecutionTest::SetUp();
    Create("nums", {Field("n", engine::kTypeInteger), Field("label", engine::kTypeString, 10)},
           {engine::testing::DefinedIndex("ByN", {1})});
    std::vector<std::vector<TCell>> rows;
    for (int n = 1; n <= kRows; ++n) rows.push_back({Int(n), Str("r" + std::to_string(n))});
    Fill("nums", rows);
    other_ = std::make_unique<engine::testing::TFileLockHelperProcess>(folder_.Path());
    ASSERT_EQ(other_->Command("table shared " + folder_.Path() + " nums"), "ok");
    statement_ = &Prepare("SELECT label FROM nums WHERE n = ?");
    ASSERT_EQ(Label(1), "r1");
    table_ = OpenTable("nums");
    ASSERT_NE(table_, nullptr);
    indexName_ = table_->IndexFile().FileName();
    table_->IndexFile().ClearPageCache(false);
  }

  std::string Label(int32_t wanted) { return Join(Rows(ExecuteWithInteger(*statement_, wanted))); }

  // A file's bytes overwritten in place, as another process's writer would.
  static void Overwrite(const std::string& name, const std::string& bytes) {
    std::fstream out(name, std::ios::binary | std::ios::in | std::ios::out);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  }
  std::string SideFileName() const {
    return engine::ReplaceFileExtension(indexName_, platform::kIndexFileExtension,
                                        platform::kCommitFileExtension);
  }

  std::unique_ptr<engine::testing::TFileLockHelperProcess> other_;
  TQueryStatement* statement_ = nullptr;
  engine::TDataTable* table_ = nullptr;
  std::string indexName_;
};

// A kept point plan that misses the caches copies the leaf from the file's mapping without the
// table's lock. Another process's writer holds the table and has its pages half written: the copy
// is not kept; the query waits for the writer's lock and reads the pages as the writer leaves them.
// The reader learns of the writer from the side file's mark, which a commit keeps set while it
// overwrites the table files, or, when the side file holds no mark, from the write range.
TEST_F(QueryPointMissTest, APointQueryNeverKeepsAnIndexPageAWriterIsWriting) {
  const std::string sideFile = SideFileName();
  ASSERT_EQ(engine::testing::FileBytes(sideFile).substr(0, 8), std::string(8, '\0'))
      << "a shared open leaves a side file that shows no commit under way";
  const struct {
    const char* shows;
    bool markSet;
  } cases[] = {{"the side file's mark", true}, {"the write range alone", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.shows);
    table_->IndexFile().ClearPageCache(false);
    engine::testing::TFileLockHelperProcess writer(folder_.Path());
    ASSERT_EQ(writer.Command("open shared " + indexName_), "ok");
    const std::string range = WriteRange();
    ASSERT_EQ(writer.Command("lock " + range), "ok");
    if (c.markSet) {
      Overwrite(sideFile, "TVCOMMIT");
    } else {
      ASSERT_EQ(truncate(sideFile.c_str(), 0), 0);
    }
    const std::string stored = engine::testing::FileBytes(indexName_);
    std::string halfWritten = stored;
    std::fill(halfWritten.begin() + engine::kIndexPageSize, halfWritten.end(), '\xA5');
    Overwrite(indexName_, halfWritten);
    std::string unlocked;
    const pid_t queryThread = gettid();
    std::atomic<bool> queryDone = false;
    std::thread finish([&] {
      // The writer finishes once the query waits for its lock (or has returned without waiting).
      while (!queryDone && !PausesBetweenLockAttempts(queryThread))
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      Overwrite(indexName_, stored);
      Overwrite(sideFile, std::string(8, '\0'));
      unlocked = writer.Command("unlock " + range);
    });
    std::string found;
    EXPECT_NO_THROW(found = Label(2500));
    queryDone = true;
    finish.join();
    EXPECT_EQ(found, "r2500");
    EXPECT_EQ(unlocked, "ok");
    EXPECT_FALSE(table_->AnyTableLockHeld());
  }
}

// Another program cuts the index file short under the shared table: the leaf the query needs is
// gone from under the mapping it is copied through. The query fails with a read error, as a read
// of the short file does, instead of the process dying of a bus error.
TEST_F(QueryPointMissTest, APointQueryOnAnIndexFileCutShortFailsWithAReadError) {
  ASSERT_EQ(truncate(indexName_.c_str(), engine::kIndexPageSize), 0);
  try {
    Label(2500);
    ADD_FAILURE() << "the query read a page the file no longer holds";
  } catch (const engine::EVDBEngineError& error) {
    EXPECT_EQ(error.ErrorCode(), engine::VDB_READERR);
  }
  EXPECT_FALSE(table_->AnyTableLockHeld());
}

// A point on a unique index finds the value's one record, or none: at either end of the index,
// between its keys, past them, and after the record was deleted.
TEST_F(QueryExecutionTest, APointOnAUniqueIndexFindsTheOneRecordOrNone) {
  Create("uniq", {Field("k", engine::kTypeInteger), Field("v", engine::kTypeInteger)},
         {engine::testing::DefinedIndex("ByK", {1}, true)});
  std::vector<std::vector<TCell>> rows;
  for (int k = 2; k <= 2000; k += 2) rows.push_back({Int(k), Int(k * 10)});
  Fill("uniq", rows);
  TQueryStatement& statement = Prepare("SELECT v FROM uniq WHERE k = ?");
  const auto valueOf = [&](int32_t wanted) {
    const std::string found = Join(Rows(ExecuteWithInteger(statement, wanted)));
    EXPECT_TRUE(statement.MasterQuery().SourceTables.front()->IndexPointActive());
    return found;
  };
  const struct {
    int32_t wanted;
    const char* rows;
  } cases[] = {{0, ""}, {2, "20"}, {3, ""}, {1000, "10000"}, {2000, "20000"}, {2001, ""}};
  for (const auto& c : cases) EXPECT_EQ(valueOf(c.wanted), c.rows) << c.wanted;
  Prepare("DELETE FROM uniq WHERE k = 1000").Execute();
  TQueryStatement& again = Prepare("SELECT v FROM uniq WHERE k = 1000");
  EXPECT_EQ(Join(Rows(*again.Execute())), "");
  EXPECT_EQ(Run("SELECT v FROM uniq WHERE k = 998"), "9980");
}

// A point on an index that allows duplicates counts the value's entries from the entry it reaches
// and the next one on that leaf: values with no entry, one or three, over many leaves, so that
// runs of a value and lone entries also end a leaf or start the next.
TEST_F(QueryExecutionTest, APointOnADuplicateIndexFindsEveryEntryOfItsValue) {
  Create("dups", {Field("k", engine::kTypeInteger), Field("v", engine::kTypeInteger)},
         {engine::testing::DefinedIndex("ByK", {1})});
  const auto copies = [](int k) { return k % 5 == 0 ? 0 : k % 7 == 0 ? 3 : 1; };
  std::vector<std::vector<TCell>> rows;
  for (int k = 1; k <= 3000; ++k) {
    for (int copy = 0; copy < copies(k); ++copy) rows.push_back({Int(k), Int(k * 10 + copy)});
  }
  Fill("dups", rows);
  TQueryStatement& statement = Prepare("SELECT v FROM dups WHERE k = ?");
  for (int k = 0; k <= 3001; ++k) {
    std::vector<std::string> expected;
    for (int copy = 0; k >= 1 && k <= 3000 && copy < copies(k); ++copy) {
      expected.push_back(std::to_string(k * 10 + copy));
    }
    ASSERT_EQ(Join(Rows(ExecuteWithInteger(statement, k))), Join(expected)) << k;
    ASSERT_TRUE(statement.MasterQuery().SourceTables.front()->IndexPointActive());
  }
}

// A prepared point query keeps its plan between runs only while its index serves it: a value
// with more entries than a point takes falls back to a filter, the next value takes the point
// again, and a parameter of another type has the conditions checked and placed afresh.
TEST_F(QueryExecutionTest, APreparedPointQueryKeepsItsPlanOnlyWhileTheIndexServesIt) {
  Create("kept", {Field("k", engine::kTypeInteger), Field("v", engine::kTypeInteger)},
         {engine::testing::DefinedIndex("ByK", {1})});
  std::vector<std::vector<TCell>> rows;
  for (int k = 1; k <= 100; ++k) rows.push_back({Int(k), Int(k * 10)});
  for (int i = 0; i < 5000; ++i) rows.push_back({Int(7), Int(70)});
  Fill("kept", rows);
  TQueryStatement& statement = Prepare("SELECT v FROM kept WHERE k = ?");
  const auto pointActive = [&] {
    return statement.MasterQuery().SourceTables.front()->IndexPointActive();
  };
  EXPECT_EQ(Join(Rows(ExecuteWithInteger(statement, 5))), "50");
  EXPECT_TRUE(pointActive());
  const std::vector<std::string> sevens = Rows(ExecuteWithInteger(statement, 7));
  EXPECT_EQ(sevens.size(), 5001u);
  EXPECT_TRUE(std::all_of(sevens.begin(), sevens.end(), [](const auto& v) { return v == "70"; }));
  EXPECT_FALSE(pointActive());
  EXPECT_EQ(Join(Rows(ExecuteWithInteger(statement, 8))), "80");
  EXPECT_TRUE(pointActive());
  static constexpr TParameterDescriptor kFloat{engine::kTypeFloat, 0, 8, 0, 0};
  const double nine = 9;
  std::array<uint8_t, 1 + sizeof nine> bound{1};
  std::memcpy(&bound[1], &nine, sizeof nine);
  EXPECT_EQ(Join(Rows(*statement.Execute({&kFloat, 1}, bound))), "90");
  EXPECT_FALSE(pointActive());
  EXPECT_EQ(Join(Rows(ExecuteWithInteger(statement, 10))), "100");
  EXPECT_TRUE(pointActive());
  EXPECT_EQ(Join(Rows(ExecuteWithInteger(statement, 101))), "");
}

// Rows read through an index point come in the order a scan of the table gives them, also after
// deleted records' places were taken again by later rows (whose index entries sort differently),
// and with more matches than an index point takes.
TEST_F(QueryExecutionTest, AnIndexPointGivesTheRowsInTheOrderAScanGives) {
  Create("dup", {Field("k", engine::kTypeInteger), Field("v", engine::kTypeInteger)},
         {engine::testing::DefinedIndex("ByK", {1})});
  std::vector<std::vector<TCell>> rows;
  for (int v = 1; v <= 6000; ++v) rows.push_back({Int(v % 5 == 0 ? 2 : 1), Int(v)});
  Fill("dup", rows);
  Prepare("DELETE FROM dup WHERE v <= 600").Execute();
  rows.clear();
  for (int v = 6001; v <= 6400; ++v) rows.push_back({Int(v % 5 == 0 ? 2 : 1), Int(v)});
  Fill("dup", rows);
  for (const char* k : {"1", "2", "3"}) {
    const std::string scanned = Run(std::string("SELECT v FROM dup WHERE k + 0 = ") + k, false);
    EXPECT_EQ(Run(std::string("SELECT v FROM dup WHERE k = ") + k, false), scanned) << k;
  }
}

// WHERE conditions answered by indexes where the twins have them: the rows are the same as with
// the conditions tested record by record, and as SQLite's.
class QueryExecutionIndexesTest : public SqliteComparisonTest {};

// Tables made by the same SQLite statements in both engines, and queries whose rows must be
// SQLite's: a case gives SQLite's text and, where this dialect writes it otherwise, ours.
class SqliteAgreementTest : public SqliteComparisonTest {
 protected:
  struct TCase {
    const char* Sqlite;
    const char* Ours = nullptr;  // nullptr: the same text
  };

  void ExpectSQLitesRows(const TCase& c) {
    EXPECT_EQ(Run(c.Ours != nullptr ? c.Ours : c.Sqlite, false), SqliteRows(c.Sqlite)) << c.Sqlite;
  }

  // Ten rows, col0 0, 10, ... 90 in a shuffled order, under a unique index of each kind.
  void MakeUniqueKeyTable() {
    std::vector<std::string> statements = {
        "CREATE TABLE tu (pk INTEGER PRIMARY KEY, col0 INTEGER, col1 FLOAT, col2 INTEGER, "
        "col3 INTEGER)",
        "CREATE UNIQUE INDEX tu_col0 ON tu (col0)", "CREATE UNIQUE INDEX tu_col2 ON tu (col2 DESC)",
        "CREATE UNIQUE INDEX tu_col31 ON tu (col3, col1)"};
    for (const int pk : {3, 7, 0, 9, 1, 5, 8, 2, 6, 4}) {
      statements.push_back("INSERT INTO tu VALUES (" + std::to_string(pk) + ", " +
                           std::to_string(pk * 10) + ", " + std::to_string(pk) + ".5, " +
                           std::to_string(-pk) + ", " + std::to_string(pk / 3) + ")");
    }
    RunInBoth(statements);
  }
};

// A range over a unique integer index reaches its last key, whichever bound the range has.
TEST_F(SqliteAgreementTest, RangesOverAUniqueIndexReachTheLargestKey) {
  MakeUniqueKeyTable();
  const TCase cases[] = {
      {"SELECT pk FROM tu WHERE col0 > 80"},
      {"SELECT COUNT(*) FROM tu WHERE col0 > 80"},
      {"SELECT pk FROM tu WHERE col0 >= 90"},
      {"SELECT pk FROM tu WHERE col0 > 85"},
      {"SELECT pk FROM tu WHERE col0 >= 70 AND col0 <= 90"},
      {"SELECT pk FROM tu WHERE col0 BETWEEN 50 AND 90"},
      {"SELECT pk FROM tu WHERE col0 > 80 AND col0 < 1000"},
      {"SELECT pk FROM tu WHERE col0 < 10"},
      {"SELECT pk FROM tu WHERE col0 <= 0"},
      {"SELECT pk FROM tu WHERE col0 = 90 OR col0 = 0"},
      {"SELECT pk FROM tu WHERE col0 IN (90, 0, 45)"},
      {"SELECT pk FROM tu WHERE col2 < -8"},
      {"SELECT pk FROM tu WHERE col2 >= -1"},
      {"SELECT pk FROM tu WHERE col2 BETWEEN -9 AND -8"},
      {"SELECT pk FROM tu WHERE col3 > 2"},
      {"SELECT pk FROM tu WHERE col3 = 3"},
      {"SELECT pk FROM tu WHERE col3 >= 1 AND col3 <= 2"},
      {"SELECT pk FROM tu WHERE col3 = 3 AND col1 > 9"},
      {"SELECT pk FROM tu WHERE col1 > 8"},
  };
  for (const TCase& c : cases) ExpectSQLitesRows(c);
}

// A column that refers to no table keeps its value beside aggregates over no row.
TEST_F(SqliteAgreementTest, ConstantsBesideAggregatesOverNoRow) {
  MakeUniqueKeyTable();
  const TCase cases[] = {
      {"SELECT COUNT(*), 22 FROM tu WHERE col0 > 1000"},
      {"SELECT 22, COUNT(*), MAX(col0), 7 * 3 FROM tu WHERE col0 > 1000"},
      {"SELECT COUNT(*), 22 FROM tu WHERE col0 > 50"},
      {"SELECT MIN(col0), 'x' FROM tu WHERE col0 < 0"},
  };
  for (const TCase& c : cases) ExpectSQLitesRows(c);
}

// Aliases that swap two columns' names: a GROUP BY or ORDER BY name is a column as written before
// it is any column's alias, so two different names never group or sort by one column.
TEST_F(SqliteAgreementTest, AliasesThatSwapNamesLeaveEachNameItsOwnColumn) {
  RunInBoth({"CREATE TABLE tg (a INTEGER, b INTEGER, c INTEGER)", "INSERT INTO tg VALUES (1, 0, 5)",
             "INSERT INTO tg VALUES (2, 0, 5)", "INSERT INTO tg VALUES (3, 81, 6)",
             "INSERT INTO tg VALUES (3, 81, 7)"});
  const TCase cases[] = {
      {"SELECT b AS a, a AS b FROM tg GROUP BY b, a"},
      {"SELECT b AS a, a AS b FROM tg GROUP BY a, b"},
      {"SELECT b AS a, a AS b, COUNT(*) FROM tg GROUP BY b, a"},
      {"SELECT b AS a, a AS b, SUM(c) FROM tg GROUP BY a, b"},
      {"SELECT tg.b AS a, tg.a AS b FROM tg GROUP BY tg.a, tg.b"},
      {"SELECT b AS x, a AS y, COUNT(*) FROM tg GROUP BY x, y"},
  };
  for (const TCase& c : cases) ExpectSQLitesRows(c);
  // SQLite sorts by an alias before a column as written, and tests a column as written in
  // HAVING; here ORDER BY takes the column as written first, as GROUP BY does, and HAVING the
  // first result column of that name.
  const TRowsCase ours[] = {
      {"SELECT b AS a, a AS b FROM tg ORDER BY b DESC, a", "81,3 | 81,3 | 0,1 | 0,2"},
      {"SELECT b AS a, a AS b FROM tg ORDER BY a DESC", "81,3 | 81,3 | 0,2 | 0,1"},
      {"SELECT b AS a, a AS b FROM tg GROUP BY b, a ORDER BY a DESC", "81,3 | 0,2 | 0,1"},
      {"SELECT b AS a, a AS b, COUNT(*) FROM tg GROUP BY b, a HAVING a > 0", "81,3,2"},
  };
  for (const TRowsCase& c : ours) EXPECT_EQ(Run(c.Sql), c.Expected) << c.Sql;
}

// Texts of one, two and more characters, some of two bytes, and a NULL; tti has an index on s.
TEST_F(SqliteAgreementTest, TextFunctionsAndLikeCountCharacters) {
  std::vector<std::string> statements;
  for (const char* table : {"tt", "tti"}) {
    const std::string name = table;
    statements.push_back("CREATE TABLE " + name + " (pk INTEGER PRIMARY KEY, s VARCHAR(10))");
    for (const char* row : {"1, 'a'", "2, 'ab'", "3, 'B\xC3\xA9'", "4, NULL", "5, 'b'",
                            "6, 'x\xC3\xA9y\xC3\xA9'", "7, '\xC3\xA9\xC3\xA9'"}) {
      statements.push_back("INSERT INTO " + name + " VALUES (" + row + ")");
    }
  }
  statements.push_back("CREATE INDEX tti_s ON tti (s)");
  RunInBoth(statements);
  const TCase cases[] = {
      {"SELECT pk FROM tt WHERE s LIKE 'a%%'"},
      {"SELECT pk FROM tt WHERE s LIKE '_%%'"},
      {"SELECT pk FROM tt WHERE s LIKE '%%'"},
      {"SELECT pk FROM tt WHERE s LIKE '%%b'"},
      {"SELECT pk FROM tt WHERE s LIKE 'a%%%%'"},
      {"SELECT pk FROM tt WHERE s LIKE '%_%%_'"},
      {"SELECT pk FROM tt WHERE s LIKE '_\xC3\xA9'"},
      {"SELECT pk FROM tt WHERE s LIKE '__'"},
      {"SELECT pk FROM tti WHERE s LIKE 'a%%'"},
      {"SELECT pk, LENGTH(s) FROM tt"},
      {"SELECT LENGTH('B\xC3\xA9') FROM tt WHERE pk = 1"},
      {"SELECT pk, substr(s, 2, 2) FROM tt WHERE pk IN (2, 3, 4, 6)",
       "SELECT pk, SUBSTRING(s FROM 2 FOR 2) FROM tt WHERE pk IN (2, 3, 4, 6)"},
      {"SELECT pk, substr(s, 3) FROM tt WHERE pk = 6",
       "SELECT pk, SUBSTRING(s FROM 3) FROM tt "
       "WHERE pk = 6"},
      {"SELECT pk, instr(s, 'y') FROM tt", "SELECT pk, POS('y' IN s) FROM tt"},
      {"SELECT pk, instr(s, '\xC3\xA9') FROM tt", "SELECT pk, POS('\xC3\xA9' IN s) FROM tt"},
      {"SELECT pk, trim(s, '\xC3\xA9') FROM tt WHERE pk IN (3, 4, 6)",
       "SELECT pk, TRIM(BOTH '\xC3\xA9' FROM s) FROM tt WHERE pk IN (3, 4, 6)"},
      {"SELECT pk, rtrim(s, '\xC3\xA9') FROM tt WHERE pk = 3 OR pk = 6",
       "SELECT pk, TRIM(TRAILING '\xC3\xA9' FROM s) FROM tt WHERE pk = 3 OR pk = 6"},
  };
  for (const TCase& c : cases) ExpectSQLitesRows(c);
  // Case mapping follows the characters' own cases where SQLite's maps ASCII only; a text cut
  // to its field keeps whole characters of its bytes.
  const TRowsCase ours[] = {
      {"SELECT UPPER(s), LOWER(s) FROM tt WHERE pk = 6", "X\xC3\x89Y\xC3\x89,x\xC3\xA9y\xC3\xA9"},
      {"SELECT LENGTH(UPPER(s)) FROM tt WHERE pk = 7", "2"},
      {"SELECT CAST(s AS CHAR(3)) FROM tt WHERE pk = 6", "x\xC3\xA9"},
      {"SELECT CAST(s AS CHAR(2)) FROM tt WHERE pk = 6", "x"},
  };
  for (const TRowsCase& c : ours) EXPECT_EQ(Run(c.Sql), c.Expected) << c.Sql;
  Run("CREATE TABLE cut (s VARCHAR(3))");
  Run("INSERT INTO cut VALUES ('a\xC3\xA9\xC3\xA9')");
  Run("INSERT INTO cut (s) SELECT s FROM tt WHERE pk = 7");
  EXPECT_EQ(Run("SELECT s, LENGTH(s) FROM cut"), "a\xC3\xA9,2 | \xC3\xA9,1");
}

// A NULL text compares as the empty text wherever the comparison stands: in the select list,
// inside IF(), and as a WHERE condition with or without an index on the column.
TEST_F(SqliteAgreementTest, ANullTextComparesTheSameEverywhere) {
  Run("CREATE TABLE tn (pk INTEGER, s VARCHAR(10))");
  Run("CREATE TABLE tni (pk INTEGER, s VARCHAR(10))");
  Run("CREATE INDEX ByS ON tni (s)");
  for (const char* table : {"tn", "tni"}) {
    const std::string name = table;
    Run("INSERT INTO " + name + " VALUES (1, 'a')");
    Run("INSERT INTO " + name + " VALUES (2, NULL)");
    Run("INSERT INTO " + name + " VALUES (3, 'c')");
  }
  for (const char* table : {"tn", "tni"}) {
    for (const char* comparison : {"'b' >= s", "s <= 'b'", "'b' > s", "s < 'b'", "s >= 'b'",
                                   "'b' < s", "NOT ('b' >= s)", "s > ''"}) {
      const std::string where =
          Run(std::string("SELECT pk FROM ") + table + " WHERE " + comparison);
      std::string selected;
      for (const char* pk : {"1", "2", "3"}) {
        const std::string row = Run(std::string("SELECT pk, ") + comparison + ", IF(" + comparison +
                                    ", 1, 0) FROM " + table + " WHERE pk = " + pk);
        ASSERT_TRUE(row == std::string(pk) + ",TRUE,1" || row == std::string(pk) + ",FALSE,0")
            << row;
        if (row.find("TRUE") != std::string::npos) {
          selected += (selected.empty() ? "" : " | ") + std::string(pk);
        }
      }
      EXPECT_EQ(where, selected) << table << ": " << comparison;
    }
  }
  EXPECT_EQ(Run("SELECT pk FROM tni WHERE 'b' >= s"), "1 | 2");
}

// IN lists of constants, short and long, in WHERE and in the select list, over a column with
// NULLs, with and without an index on it: SQLite's rows under the rule that a NULL value is in a
// list exactly when the list holds a NULL (and NOT IN the reverse), which SQLite writes with
// IS NULL.
TEST_F(SqliteAgreementTest, InListsGiveSQLitesRowsUnderTheNullRule) {
  std::string longList;  // 0, 3, 6, ... past the values the tables hold, 2,000 constants
  for (int k = 0; k < 2000; ++k) longList += (k > 0 ? ", " : "") + std::to_string(3 * k - 9);
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"SELECT b.x, b.w FROM TB b WHERE b.w IN (1, 3, 5)", ""},
      {"SELECT b.x, b.w FROM TB b WHERE b.w IN (3.0, 4.5, 1)", ""},
      {"SELECT b.x, b.w FROM TB b WHERE b.w NOT IN (1, 3, 5) OR b.w IS NULL",
       "SELECT b.x, b.w FROM TB b WHERE b.w NOT IN (1, 3, 5)"},
      {"SELECT b.x, b.w FROM TB b WHERE b.w IN (2, 4) OR b.w IS NULL",
       "SELECT b.x, b.w FROM TB b WHERE b.w IN (2, NULL, 4)"},
      {"SELECT b.x, b.w FROM TB b WHERE b.w NOT IN (2, 4) AND b.w IS NOT NULL",
       "SELECT b.x, b.w FROM TB b WHERE b.w NOT IN (2, NULL, 4)"},
      {"SELECT b.x, b.w FROM TB b WHERE b.w IN (" + longList + ")", ""},
      {"SELECT b.x, b.w FROM TB b WHERE b.w NOT IN (" + longList + ") OR b.w IS NULL",
       "SELECT b.x, b.w FROM TB b WHERE b.w NOT IN (" + longList + ")"},
      {"SELECT b.x, b.w FROM TB b WHERE b.y IN (" + longList + ") AND b.x NOT IN (1, 2)", ""},
      {"SELECT b.x, b.x IN (" + longList + ") FROM TB b",
       "SELECT b.x, IF(b.x IN (" + longList + "), 1, 0) FROM TB b"},
      {"SELECT COUNT(*) FROM TB b, TC c WHERE b.y = c.y AND c.w IN (" + longList + ")", ""},
  };
  for (const auto& [sqlite, ours] : cases) {
    for (const char* table : {"tb", "tbi"}) {
      std::string sqliteText = sqlite;
      std::string ourText = ours.empty() ? sqlite : ours;
      for (std::string* text : {&sqliteText, &ourText}) {
        text->replace(text->find("TB"), 2, table);
        const std::size_t tc = text->find("TC");
        if (tc != std::string::npos)
          text->replace(tc, 2, table == std::string("tb") ? "tc" : "tci");
      }
      // SQLite has only the plain tables; the indexed twins hold the same rows.
      std::string sqliteOnPlain = sqliteText;
      for (const char* twin : {"tbi ", "tci "}) {
        const std::size_t at = sqliteOnPlain.find(twin);
        if (at != std::string::npos) sqliteOnPlain.erase(at + 2, 1);
      }
      EXPECT_EQ(Run(ourText, false), SqliteRows(sqliteOnPlain)) << ourText;
    }
  }
}

TEST_F(QueryExecutionIndexesTest, ConditionsGiveTheSameRowsWithAndWithoutIndexes) {
  const char* const sqliteAlike[] = {
      "SELECT a.x, a.y FROM ta a WHERE a.y = 3",
      "SELECT a.x, a.z FROM ta a WHERE a.y > 2 AND a.z <= 3",
      "SELECT a.x FROM ta a WHERE a.y BETWEEN 1 AND 3 OR a.z = 5",
      "SELECT a.x, a.y FROM ta a WHERE a.x IN (1, 4) AND NOT a.y < 2",
      "SELECT b.x, b.w FROM tb b WHERE b.w IS NULL OR b.w >= 4",
      "SELECT a.x, b.w FROM ta a, tb b WHERE a.x = b.x AND b.y = 2 AND a.z < 4",
      "SELECT a.x, b.w FROM ta a LEFT JOIN tb b ON a.x = b.x AND b.y = 1 WHERE a.y > 3",
      "SELECT COUNT(*) FROM ta a WHERE a.y = 3",
      "SELECT a.y, COUNT(*), SUM(a.z) FROM ta a WHERE a.x >= 2 GROUP BY a.y",
      // Ranges of one column, open or closed, strict or not, an empty one among them.
      "SELECT a.x, a.y FROM ta a WHERE a.y > 4",
      "SELECT a.x, a.y FROM ta a WHERE a.y >= 5 AND a.y <= 5 AND a.z > 1",
      "SELECT a.x, a.z FROM ta a WHERE a.z BETWEEN 4 AND 5 AND a.x < 3",
      "SELECT a.x FROM ta a WHERE a.x < 1",
      "SELECT a.x FROM ta a WHERE a.x > 5",
      "SELECT b.x, b.w FROM tb b WHERE b.w <= 1",
  };
  for (const char* sql : sqliteAlike) {
    const std::string expected = SqliteRows(sql);
    EXPECT_EQ(Run(sql, false), expected) << sql;
    EXPECT_EQ(Run(OnIndexedTables(sql), false), expected) << OnIndexedTables(sql);
  }
  // NULL compares unlike SQL here (<> and NOT IN keep NULL rows): the twins alone must agree.
  const char* const nullSensitive[] = {
      "SELECT b.x, b.w FROM tb b WHERE b.w <> 3",
      "SELECT b.x, b.w FROM tb b WHERE b.w NOT IN (1, 2) AND NOT b.w BETWEEN 4 AND 5",
      "SELECT c.y, c.w FROM tc c WHERE c.w < 3 OR c.w IS NULL",
  };
  for (const char* sql : nullSensitive) {
    EXPECT_EQ(Run(OnIndexedTables(sql), false), Run(sql, false)) << sql;
  }
}

TEST_F(QueryExecutionIndexesTest, AnIndexedConditionFiltersTheCursorInsteadOfEachRow) {
  const auto placement = [this](const std::string& sql) {
    Run(sql, false);
    const TDataQuery& query = statement_->MasterQuery();
    const TSourceTable& table = *query.SourceTables.front();
    return std::to_string(table.Cursor->GetFilterCount()) + " filter(s), " +
           (table.IndexPointActive() ? "index point, " : "") +
           (query.ResidualConditionPresent ? "residual" : "no residual");
  };
  // A point condition reads its few rows through the index, which are its rows: nothing is left
  // to test.
  EXPECT_EQ(placement("SELECT a.x FROM tai a WHERE a.y = 3"),
            "0 filter(s), index point, no residual");
  // So do the few rows between the bounds on one column; the other conditions test them.
  for (const char* range :
       {"a.y = 3 AND a.z = 4", "a.y > 4", "a.y BETWEEN 5 AND 9", "a.x < 1 AND a.y >= 2"}) {
    EXPECT_EQ(placement(std::string("SELECT a.x FROM tai a WHERE ") + range),
              "0 filter(s), index point, residual")
        << range;
  }
  EXPECT_EQ(placement("SELECT a.x FROM ta a WHERE a.y = 3"), "0 filter(s), residual");
  // A condition that matches most of the table is left to the records.
  EXPECT_EQ(placement("SELECT a.x FROM tai a WHERE a.y >= 0"), "0 filter(s), residual");
}

TEST_F(QueryExecutionIndexesTest, ABoundParameterIsAConstantTheIndexAnswers) {
  TQueryStatement& statement = Prepare("SELECT a.x FROM tai a WHERE a.y = ?");
  for (const int32_t wanted : {3, 1}) {
    std::vector<std::string> rows = Rows(ExecuteWithInteger(statement, wanted));
    std::sort(rows.begin(), rows.end());
    const std::string sql = "SELECT a.x FROM ta a WHERE a.y = " + std::to_string(wanted);
    EXPECT_EQ(Join(rows), SqliteRows(sql)) << sql;
    EXPECT_TRUE(statement.MasterQuery().SourceTables.front()->IndexPointActive());
  }
}

}  // namespace
}  // namespace tuvaro::sql::testing
