/*
 * Runs INSERT, UPDATE, DELETE and transaction statements on small fixture tables and compares the
 * count of changed rows, the rows left and, for rollbacks, the bytes of the table files. Change
 * turns a script's outcome into one string, a count or an error, and Table then reads the rows
 * back through a fresh SELECT. The last prepared statement stays in statement_, so its counts are
 * read before another one takes its place, and it is dropped before other processes or raw file
 * reads come in. Concurrency is tested with real helper processes, and the update of an indexed
 * key is held against SQLite.
 */
#include <sqlite3.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>

#include "engine/file_lock_helper_process.h"
#include "sql/sql_execution_fixture.h"

namespace tuvaro::sql::testing {
namespace {

class RowChangesTest : public SqlExecutionTest {
 protected:
  // Runs every statement of `text`; the rows affected, or the error as Error gives it.
  std::string Change(std::string_view text) {
    // Preparing is inside the try as well, so a statement refused while it is parsed yields text
    // just like one that fails while it runs.
    try {
      Prepare(text).Execute();
    } catch (const engine::EVDBEngineError& error) {
      // Only VDB_SQLPARSE errors are compared by their message; other engine errors are reduced to
      // their number, as in "engine error 9729".
      if (error.ErrorCode() != engine::VDB_SQLPARSE) {
        return "engine error " + std::to_string(error.ErrorCode());
      }
      return "error: " + error.ErrorMessage();
    }
    // For a script this is no total: a DELETE of one row, three INSERTs of one row each and a
    // ROLLBACK give "1".
    return std::to_string(statement_->RowsAffected());
  }

  // The rows come sorted as text, not by number or storage order, so key 101 stands before key 4
  // in an expected string.
  std::string Table(std::string_view name) {
    return Run("SELECT * FROM " + std::string(name), false);
  }

  // A table nums (n INTEGER, label VARCHAR(10)) holding n = 1 .. count.
  void CreateNumbers(int count) {
    // A failing ASSERT leaves only this helper; the calling test goes on.
    ASSERT_EQ(Change("CREATE TABLE nums (n INTEGER, label VARCHAR(10))"), "0");
    std::vector<std::vector<TCell>> rows;
    for (int n = 1; n <= count; ++n) rows.push_back({Int(n), Str("r" + std::to_string(n))});
    Fill("nums", rows);
  }

  // The bytes of every file of table `name`, by extension.
  std::map<std::string, std::string> TableFiles(std::string_view name) {
    // A file that cannot be opened reads as an empty string, so the map has its three entries even
    // for a table without one of the files.
    std::map<std::string, std::string> files;
    for (const std::string_view extension : {".DAT", ".IDX", ".BLB"}) {
      std::ifstream file(folder_.Path() + "/" + std::string(name) + std::string(extension),
                         std::ios::binary);
      files[std::string(extension)] = {std::istreambuf_iterator<char>(file), {}};
    }
    return files;
  }
};

// Affected is what Change must return for Text, and Rows is what Table must then give for the
// table named here, which need not be the only one the statement reads.
struct TChangeCase {
  const char* Text;
  const char* Affected;
  const char* Table;
  const char* Rows;  // sorted
};

TEST_F(RowChangesTest, StatementsChangeTheirRowsAndCountThem) {
  // Columns an INSERT leaves out become NULL: counting the three departments into Hours alone adds
  // "NULL,3". Assignments read the old row, so 1,5 in proj becomes 101,10.
  const TChangeCase cases[] = {
      {"INSERT INTO dept VALUES (50, 'Ops')", "1", "dept",
       "10,Sales | 20,Admin | 40,Empty | 50,Ops"},
      {"INSERT INTO dept (Title) VALUES ('NoId')", "1", "dept",
       "10,Sales | 20,Admin | 40,Empty | NULL,NoId"},
      {"INSERT INTO dept (ID, Title) VALUES (60, NULL)", "1", "dept",
       "10,Sales | 20,Admin | 40,Empty | 60,NULL"},
      {"INSERT INTO proj SELECT ID, Salary FROM emp WHERE Salary > 250", "2", "proj",
       "1,5 | 1,7 | 3,2 | 3,300 | 4,400 | 9,4"},
      {"INSERT INTO proj (Hours) SELECT COUNT(*) FROM dept", "1", "proj",
       "1,5 | 1,7 | 3,2 | 9,4 | NULL,3"},
      {"UPDATE dept SET Title = 'X' WHERE ID >= 20", "2", "dept", "10,Sales | 20,X | 40,X"},
      {"UPDATE proj SET Hours = Hours * 2, Emp = Emp + 100", "4", "proj",
       "101,10 | 101,14 | 103,4 | 109,8"},
      {"UPDATE dept SET Title = 'None' WHERE ID = 99", "0", "dept",
       "10,Sales | 20,Admin | 40,Empty"},
      {"DELETE FROM proj WHERE Emp = 1", "2", "proj", "3,2 | 9,4"},
      {"DELETE FROM proj", "4", "proj", ""},
      {"DELETE FROM dept WHERE ID IN (SELECT Dept FROM emp)", "2", "dept", "40,Empty"},
      // A row met through several joined rows is changed and counted once.
      {"UPDATE dept SET Title = 'Busy' FROM dept INNER JOIN emp ON dept.ID = emp.Dept", "2", "dept",
       "10,Busy | 20,Busy | 40,Empty"},
  };
  for (const TChangeCase& test : cases) {
    SCOPED_TRACE(test.Text);
    // The framework has already run SetUp once. Tearing down and setting up again gives each case
    // the original rows; otherwise the case after "DELETE FROM proj" would start with that table
    // empty.
    TearDown();
    SetUp();
    EXPECT_EQ(Change(test.Text), test.Affected);
    EXPECT_EQ(Table(test.Table), test.Rows);
  }
}

TEST_F(RowChangesTest, ValuesThatDoNotConvertNameColumnAndValue) {
  // A parameter's type is known only when it runs.
  const TParameterDescriptor text[] = {{engine::kTypeString, 0, 4, 0, 0}};
  // These bytes carry the text abc, which has no integer value for ID; the message must quote it.
  const uint8_t abc[] = {1, 'a', 'b', 'c', 0};
  EXPECT_EQ(Error("INSERT INTO dept (ID) VALUES (?)", text, abc),
            "Type mismatch between column ID and constant value abc in INSERT statement");
  // Title can take its value and only ID cannot, so the check of dept below also shows that no row
  // keeps the new Title.
  EXPECT_EQ(Error("UPDATE dept SET Title = 'T', ID = ? WHERE ID > 10", text, abc),
            "Type mismatch between column ID and constant value abc in UPDATE statement");
  // The own transaction was rolled back: no row changed.
  EXPECT_EQ(Table("dept"), "10,Sales | 20,Admin | 40,Empty");
}

TEST_F(RowChangesTest, CommitIntervalMustBeAtLeastOne) {
  // Zero is refused by the parser, so nothing is deleted and the next statement still finds all 4
  // rows. One is the smallest interval accepted.
  EXPECT_EQ(Change("DELETE FROM proj COMMIT INTERVAL 0"),
            "error: Integer value expected after INTERVAL keyword, instead found '0'");
  EXPECT_EQ(Change("DELETE FROM proj COMMIT INTERVAL 1 FLUSH"), "4");
}

TEST_F(RowChangesTest, RollbackLeavesFilesAsBeforeAndRowsAsBeforeTheTransaction) {
  // The snapshot comes before the script. The DELETE on proj runs ahead of START TRANSACTION and
  // so is not part of what ROLLBACK takes back; only dept is compared.
  const std::map<std::string, std::string> before = TableFiles("dept");
  EXPECT_EQ(Change("DELETE FROM proj WHERE Emp = 9; START TRANSACTION;"
                   "INSERT INTO dept VALUES (1, 'a'); INSERT INTO dept VALUES (2, 'b');"
                   "INSERT INTO dept VALUES (3, 'c'); ROLLBACK"),
            "1");
  statement_.reset();
  EXPECT_EQ(TableFiles("dept"), before);
  EXPECT_EQ(Table("dept"), "10,Sales | 20,Admin | 40,Empty");
  // The same first row ended with COMMIT instead stays, which shows that it was the ROLLBACK that
  // removed the rows above.
  EXPECT_EQ(Change("START TRANSACTION; INSERT INTO dept VALUES (1, 'a'); COMMIT"), "1");
  EXPECT_EQ(Table("dept"), "1,a | 10,Sales | 20,Admin | 40,Empty");
}

TEST_F(RowChangesTest, KeyViolationPartWayKeepsOnlyWhatWasCommitted) {
  ASSERT_EQ(Change("CREATE TABLE uniq (k INTEGER, PRIMARY KEY (k))"), "0");
  ASSERT_EQ(Change("INSERT INTO uniq VALUES (4)"), "1");
  // proj's Emp values are 1, 1, 3, 9: the second 1 fails after the interval commit of the first.
  EXPECT_EQ(Change("INSERT INTO uniq SELECT Emp FROM proj COMMIT INTERVAL 1"), "engine error 9729");
  // The error left Change without a count, so it is taken from the query itself: one row was in
  // when the second 1 failed.
  EXPECT_EQ(statement_->MasterQuery().RowsAffected, 1);
  EXPECT_EQ(Table("uniq"), "1 | 4");
  // Without interval commits nothing stays.
  EXPECT_EQ(Change("INSERT INTO uniq SELECT ID FROM dept UNION ALL SELECT 10 FROM dept"),
            "engine error 9729");
  // The source gives 10, 20 and 40 before it repeats 10, so rows had already gone in when the key
  // failed, and they were all taken back.
  EXPECT_EQ(Table("uniq"), "1 | 4");
  // In the caller's transaction the rows before the failure stay until ROLLBACK.
  TQueryStatement& start = Prepare("START TRANSACTION");
  start.Execute();
  EXPECT_EQ(Change("INSERT INTO uniq SELECT ID + 100 FROM emp UNION ALL SELECT 101 FROM dept"),
            "engine error 9729");
  // The failed INSERT must neither commit nor roll back a transaction it did not start. The five
  // emp rows gave 101 to 105 before 101 came again.
  EXPECT_TRUE(directory_->InTransaction());
  EXPECT_EQ(Table("uniq"), "1 | 101 | 102 | 103 | 104 | 105 | 4");
  EXPECT_EQ(Change("ROLLBACK"), "0");
  EXPECT_EQ(Table("uniq"), "1 | 4");
}

TEST_F(RowChangesTest, TransactionStatementsRefuseTheWrongState) {
  const std::string name = directory_->Directory();
  EXPECT_EQ(Change("COMMIT"), "error: Transaction not in progress for database '" + name + "'");
  EXPECT_EQ(Change("ROLLBACK WORK"),
            "error: Transaction not in progress for database '" + name + "'");
  // The first START succeeds and only the second is refused, so a transaction is still open here.
  // The COMMIT FLUSH that follows depends on it and ends it.
  EXPECT_EQ(Change("START TRANSACTION; START TRANSACTION"),
            "error: Transaction already in progress for database '" + name + "'");
  EXPECT_EQ(Change("COMMIT FLUSH"), "0");
  EXPECT_FALSE(directory_->InTransaction());
}

TEST_F(RowChangesTest, AbortedDeleteKeepsWhatItDeletedForOtherProcesses) {
  CreateNumbers(100);
  // Counting from another process shows what has been committed, not what this process has deleted
  // so far within its transaction.
  engine::testing::TFileLockHelperProcess other(folder_.Path());
  ASSERT_EQ(other.Command("table shared " + folder_.Path() + " nums"), "ok");
  std::vector<std::string> seen;
  TQueryStatement& statement = Prepare("DELETE FROM nums WHERE n > 0 COMMIT INTERVAL 10");
  // With 100 rows, one percent is one row. At 15 percent 15 rows are deleted but only the first 10
  // are committed, so the other process still counts 90.
  statement.SetProgressCallback([&](TQueryStatement&, int percent, bool& abort) {
    seen.push_back(std::to_string(percent) + ":" + other.Command("count"));
    // Setting abort at 40 stops the deletion, yet the callback is called once more with 100 at the
    // end.
    abort = percent >= 40;
  });
  statement.Execute();
  EXPECT_EQ(statement.RowsAffected(), 40);
  // Every step sees the rows of the interval commits gone; the abort commits the rest.
  EXPECT_EQ(Join(seen), "5:100 | 10:90 | 15:90 | 20:80 | 25:80 | 30:70 | 35:70 | 40:60 | 100:60");
  EXPECT_EQ(other.Command("count"), "60");
  // The smallest number left is 41, so the 40 deleted rows were n = 1 to 40 and none was skipped.
  EXPECT_EQ(Run("SELECT MIN(n), COUNT(*) FROM nums"), "41,60");
}

TEST_F(RowChangesTest, InsertSelectWorksForEveryMixOfEmptyTablesAndTransactions) {
  // An empty source into a table with rows once waited on a lock the process held itself.
  for (const bool sourceRows : {false, true}) {
    for (const bool targetRows : {false, true}) {
      for (const bool inTransaction : {false, true}) {
        // The tables of all eight rounds live side by side, so each round needs its own name:
        // "stx" has rows in source and target and runs in a transaction, "ena" has none and runs
        // without one.
        const std::string name = std::string(sourceRows ? "s" : "e") + (targetRows ? "t" : "n") +
                                 (inTransaction ? "x" : "a");
        ASSERT_EQ(Change("CREATE TABLE src" + name + " (a INTEGER)"), "0");
        ASSERT_EQ(Change("CREATE TABLE dst" + name + " (a INTEGER)"), "0");
        if (sourceRows) {
          ASSERT_EQ(Change("INSERT INTO src" + name + " VALUES (2)"), "1");
        }
        if (targetRows) {
          ASSERT_EQ(Change("INSERT INTO dst" + name + " VALUES (1)"), "1");
        }
        const std::string insert = "INSERT INTO dst" + name + " SELECT * FROM src" + name;
        EXPECT_EQ(Change(inTransaction ? "START TRANSACTION; " + insert + "; COMMIT" : insert),
                  sourceRows ? "1" : "0")
            << name;
        // The target's own row 1 must survive and the source's row 2 must join it: both give "1 |
        // 2", an empty source leaves "1" or nothing.
        std::string expected = targetRows ? "1" : "";
        if (sourceRows) expected += targetRows ? " | 2" : "2";
        EXPECT_EQ(Table("dst" + name), expected) << name;
        EXPECT_FALSE(directory_->InTransaction()) << name;
      }
    }
  }
}

// Two processes run `sql` `runs` times each, both at once; the rows each says it changed.
std::vector<int64_t> RaceTwoProcesses(const std::string& folder, int runs, const std::string& sql) {
  using Helper = engine::testing::TFileLockHelperProcess;
  Helper first(folder, TUVARO_SQL_STATEMENT_HELPER);
  Helper second(folder, TUVARO_SQL_STATEMENT_HELPER);
  std::vector<int64_t> affected;
  // Both helpers have the folder open before either gets its work, so that the start-up of the
  // second does not leave the first running alone.
  for (Helper* helper : {&first, &second}) EXPECT_EQ(helper->Command("open " + folder), "ok");
  const std::string command = "repeat " + std::to_string(runs) + " " + sql;
  // Send does not wait for an answer. Both commands are under way before the first ReadLine;
  // waiting after each would run the processes one after the other.
  first.Send(command);
  second.Send(command);
  for (Helper* helper : {&first, &second}) {
    const std::string answer = helper->ReadLine();
    // An answer that starts with no digit is an error text. EXPECT is used because ASSERT needs a
    // void function; atoll then yields 0, so the result still has two entries.
    EXPECT_TRUE(!answer.empty() && std::isdigit(static_cast<unsigned char>(answer[0]))) << answer;
    affected.push_back(std::atoll(answer.c_str()));
  }
  return affected;
}

TEST_F(RowChangesTest, ConcurrentUpdatesOfOneRowLoseNone) {
  ASSERT_EQ(Change("CREATE TABLE c (id INTEGER, v INTEGER)"), "0");
  ASSERT_EQ(Change("INSERT INTO c VALUES (1, 0)"), "1");
  ASSERT_EQ(Change("INSERT INTO c VALUES (2, 0)"), "1");
  statement_.reset();
  const std::vector<int64_t> updated =
      RaceTwoProcesses(folder_.Path(), 300, "UPDATE c SET v = v + 1 WHERE id = 1");
  // Each process must count its 300 updates, and v must reach 300 + 300 = 600. An update based on
  // a value read before the other process wrote would leave v lower.
  EXPECT_EQ(updated, (std::vector<int64_t>{300, 300}));
  EXPECT_EQ(Run("SELECT id, v FROM c"), "1,600 | 2,0");
}

TEST_F(RowChangesTest, ConcurrentDeletesRemoveAndCountEachRowOnce) {
  CreateNumbers(300);
  statement_.reset();
  // Both processes delete the same rows in the same order, each row by its own statement, and
  // then whatever is left in one go.
  const std::vector<int64_t> deleted =
      RaceTwoProcesses(folder_.Path(), 150, "DELETE FROM nums WHERE n = {i} + 1");
  // Which process gets a given row is left to chance, so only the sum is fixed: 150 rows, although
  // 300 statements aimed at them.
  EXPECT_EQ(deleted[0] + deleted[1], 150);
  const std::vector<int64_t> rest = RaceTwoProcesses(folder_.Path(), 1, "DELETE FROM nums");
  EXPECT_EQ(rest[0] + rest[1], 150);
  EXPECT_EQ(Run("SELECT COUNT(*) FROM nums"), "0");
}

TEST_F(RowChangesTest, ProgressOfAnEmptyChangeEndsAtHundred) {
  std::vector<int> seen;
  TQueryStatement& statement = Prepare("DELETE FROM proj WHERE Emp = 99");
  statement.SetProgressCallback(
      [&](TQueryStatement&, int percent, bool&) { seen.push_back(percent); });
  statement.Execute();
  // No row of proj has Emp 99, so there are no steps to report and the closing call is the only
  // one.
  EXPECT_EQ(seen, std::vector<int>{100});
  EXPECT_EQ(statement.RowsAffected(), 0);
}

TEST_F(RowChangesTest, DeleteOnRecordsAbove32768BytesCompletes) {
  // 140 columns of 250 characters: the default interval would be 32768 div 35000 = 0.
  std::string create = "CREATE TABLE wide (";
  for (int i = 0; i < 140; ++i)
    create += (i > 0 ? ", c" : "c") + std::to_string(i) + " VARCHAR(250)";
  ASSERT_EQ(Change(create + ")"), "0");
  // Three rows are enough, since the interval depends on the record's width and not on the number
  // of rows.
  for (int i = 0; i < 3; ++i) ASSERT_EQ(Change("INSERT INTO wide (c0) VALUES ('x')"), "1");
  EXPECT_EQ(Change("DELETE FROM wide"), "3");
  EXPECT_EQ(Run("SELECT COUNT(*) FROM wide"), "0");
}

// The rows of `query` in SQLite, as the fixture prints them, sorted.
std::string SqliteRows(sqlite3* db, const std::string& query) {
  std::vector<std::string> rows;
  sqlite3_stmt* statement = nullptr;
  // Should preparing fail, the statement stays null: sqlite3_step then returns no row and
  // sqlite3_finalize does nothing, so the result is an empty string.
  EXPECT_EQ(sqlite3_prepare_v2(db, query.c_str(), -1, &statement, nullptr), SQLITE_OK);
  while (sqlite3_step(statement) == SQLITE_ROW) {
    std::string row;
    for (int i = 0; i < sqlite3_column_count(statement); ++i) {
      // SQLite returns a null pointer for NULL, and the text lasts only until the next step, so it
      // is copied into the row at once.
      const auto* text = sqlite3_column_text(statement, i);
      row += (i > 0 ? "," : "") +
             std::string(text != nullptr ? reinterpret_cast<const char*>(text) : "NULL");
    }
    rows.push_back(row);
  }
  sqlite3_finalize(statement);
  // The same text order as Table gives, so the two strings can be compared directly.
  std::sort(rows.begin(), rows.end());
  std::string joined;
  for (const std::string& row : rows) joined += (joined.empty() ? "" : " | ") + row;
  return joined;
}

TEST_F(RowChangesTest, UpdateOfAnIndexedKeyChangesEachRowOnceAsSqliteDoes) {
  const std::string setup[] = {"CREATE TABLE t (a INTEGER, b INTEGER)", "CREATE INDEX ta ON t (a)"};
  const std::string update = "UPDATE t SET a = a + 10 WHERE a > 5";
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(":memory:", &db), SQLITE_OK);
  for (const std::string& text : setup) {
    ASSERT_EQ(Change(text), "0");
    ASSERT_EQ(sqlite3_exec(db, text.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
  }
  // 31 is prime, so i * 7 mod 31 gives each key from 1 to 30 once but out of order: 7, 14, 21, 28,
  // 4 and so on.
  for (int i = 1; i <= 30; ++i) {
    const std::string insert =
        "INSERT INTO t VALUES (" + std::to_string((i * 7) % 31) + ", " + std::to_string(i) + ")";
    ASSERT_EQ(Change(insert), "1");
    ASSERT_EQ(sqlite3_exec(db, insert.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
  }
  ASSERT_EQ(sqlite3_exec(db, update.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
  // The keys 6 to 30 qualify, so both counts are 25. Key 6 becomes 16, which is still above 5 and
  // lies ahead in the index ta; a scan that met it again there would change it twice.
  EXPECT_EQ(Change(update), std::to_string(sqlite3_changes(db)));
  EXPECT_EQ(Table("t"), SqliteRows(db, "SELECT a, b FROM t"));
  sqlite3_close(db);
}

}  // namespace
}  // namespace tuvaro::sql::testing
