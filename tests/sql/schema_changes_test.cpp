/*
 * Runs CREATE, ALTER and DROP statements and compares the table's structure, rows or file bytes
 * afterwards. Ddl runs a script and lets its statement go, so that Layout can then open the table
 * with a cursor of its own and write its columns and indexes as one string. Refused changes are
 * checked the same way as successful ones, since they must leave the structure, and where rows
 * would be lost every byte, as it was.
 */
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>

#include "sql/sql_execution_fixture.h"

namespace tuvaro::sql::testing {
namespace {

class SchemaChangesTest : public SqlExecutionTest {
 protected:
  // Runs `text`; "ok", or the error as the fixture's Error gives it.
  std::string Ddl(std::string_view text) {
    const std::string error = Error(text);
    // The statement goes before the result is returned, so it holds no table when the caller
    // opens, alters or drops one next.
    statement_.reset();
    return error == "no error" ? "ok" : error;
  }

  // The table's columns as "number:name" in column order, and its indexes as "name(fields)". The
  // stored numbers follow the column order again once the new structure is written.
  std::string Layout(std::string_view name) {
    engine::TDataCursor cursor(*directory_);
    cursor.SetTableName(name);
    cursor.Open();
    std::string text;
    for (uint16_t position = 1; position <= cursor.GetFieldCount(); ++position) {
      const engine::TFieldDescriptor& field = cursor.GetCursorFieldDef(position);
      text += (position > 1 ? " " : "") + std::to_string(field.Number) + ":" + field.Name;
    }
    // Slot 0 is the primary key, which has no name and so prints as " | (1) unique"; named indexes
    // follow, hence the inclusive bound. Without a primary key the slot has no fields and is
    // skipped.
    for (uint8_t slot = 0; slot <= cursor.GetIndexCount(); ++slot) {
      const engine::TIndexDescriptor index = cursor.GetIndexDef(slot);
      if (index.FieldCount() == 0) continue;
      text += " | " + index.Name() + "(";
      for (int i = 0; i < index.FieldCount(); ++i) {
        // Indexes are given by field number, so they show whether a key followed its column:
        // adding c at position 1 moves a from 1 to 2, and the key from (1) to (2).
        text += (i > 0 ? "," : "") + std::to_string(index.FieldNumber(i));
      }
      text += index.Unique() ? ") unique" : ")";
    }
    cursor.Close(false);
    return text;
  }

  // Collects whatever files the table has rather than a fixed list of extensions, so a file added
  // or left behind by a failed change makes two snapshots differ too.
  std::map<std::string, std::string> FileBytes(std::string_view name) {
    std::map<std::string, std::string> files;
    for (const auto& entry : std::filesystem::directory_iterator(folder_.Path())) {
      const std::string file = entry.path().filename().string();
      // The dot keeps out tables whose names merely begin the same way: "t." matches t's files but
      // not those of a table tx.
      if (!file.starts_with(std::string(name) + ".")) continue;
      std::ifstream stream(entry.path(), std::ios::binary);
      files[file] = {std::istreambuf_iterator<char>(stream), {}};
    }
    return files;
  }
};

// Layout describes t even when the statement is about another table, such as the failed CREATE of
// u, which must leave t alone.
struct TDdlCase {
  const char* Text;
  const char* Result;
  const char* Layout;  // of table t afterwards, "" when it does not exist
};

TEST_F(SchemaChangesTest, DefinitionStatementsAndTheirErrors) {
  const char* const create = "CREATE TABLE t (a INTEGER, b VARCHAR(10), PRIMARY KEY (a))";
  // AT 1 puts a column first, while 0 and 99 both put it last and a negative position is refused.
  // One bad part stops the whole ALTER: with REDEFINE at -2, the ADD before it has no effect
  // either. In a script, by contrast, statements run one by one, so the first CREATE INDEX stands
  // when the second finds the name taken.
  const TDdlCase cases[] = {
      {"CREATE TABLE IF NOT EXISTS t (x INTEGER)", "ok", "1:a 2:b | (1) unique"},
      {"CREATE TABLE t (x INTEGER)", "engine error 13060", "1:a 2:b | (1) unique"},
      {"CREATE TABLE u (a INTEGER, PRIMARY KEY (zz))",
       "Invalid field name 'zz' specified for index ''", "1:a 2:b | (1) unique"},
      {"CREATE INDEX tb ON t (b)", "ok", "1:a 2:b | (1) unique | tb(2)"},
      {"CREATE INDEX tb ON t (nope)", "Invalid field name 'nope' specified for index 'tb'",
       "1:a 2:b | (1) unique"},
      {"CREATE INDEX IF NOT EXISTS tb ON t (b); CREATE INDEX IF NOT EXISTS tb ON t (a)", "ok",
       "1:a 2:b | (1) unique | tb(2)"},
      {"CREATE INDEX tb ON t (b); DROP INDEX t.tb", "ok", "1:a 2:b | (1) unique"},
      {"DROP INDEX t.nothing", "engine error 10022", "1:a 2:b | (1) unique"},
      {"DROP INDEX IF EXISTS t.nothing", "ok", "1:a 2:b | (1) unique"},
      {"DROP INDEX t.PRIMARY", "ok", "1:a 2:b"},
      {"DROP INDEX t.PRIMARY; DROP INDEX IF EXISTS t.PRIMARY", "ok", "1:a 2:b"},
      {"DROP TABLE t", "ok", ""},
      {"DROP TABLE IF EXISTS nothing", "ok", "1:a 2:b | (1) unique"},
      {"ALTER TABLE t ADD c INTEGER AT 1", "ok", "1:c 2:a 3:b | (2) unique"},
      {"ALTER TABLE t ADD c INTEGER AT 99", "ok", "1:a 2:b 3:c | (1) unique"},
      {"ALTER TABLE t ADD c INTEGER AT 0", "ok", "1:a 2:b 3:c | (1) unique"},
      {"ALTER TABLE t ADD c INTEGER AT -1", "AT column position must be greater than or equal to 1",
       "1:a 2:b | (1) unique"},
      {"ALTER TABLE t ADD c INTEGER, REDEFINE b VARCHAR(20) AT -2",
       "AT column position must be greater than or equal to 1", "1:a 2:b | (1) unique"},
      {"ALTER TABLE t ADD c INTEGER, DROP b", "ok", "1:a 2:c | (1) unique"},
      {"ALTER TABLE t REDEFINE b bb VARCHAR(20) AT 1", "ok", "1:bb 2:a | (2) unique"},
      {"ALTER TABLE t REDEFINE zz INTEGER", "Column zz not found", "1:a 2:b | (1) unique"},
      {"ALTER TABLE t DROP zz", "Column zz not found", "1:a 2:b | (1) unique"},
      {"ALTER TABLE t ADD PRIMARY KEY (b)", "Cannot REDEFINE the primary key using the ADD keyword",
       "1:a 2:b | (1) unique"},
      {"ALTER TABLE t DROP PRIMARY KEY, ADD PRIMARY KEY (b)", "ok", "1:a 2:b | (2) unique"},
      {"ALTER TABLE t REDEFINE PRIMARY KEY (zz)", "Invalid field name 'zz' specified for index ''",
       "1:a 2:b | (1) unique"},
  };
  for (const TDdlCase& test : cases) {
    SCOPED_TRACE(test.Text);
    TearDown();
    SetUp();
    // Clears away a t the fixture may have made, so that the layout comes from the CREATE below
    // alone.
    ASSERT_EQ(Ddl("DROP TABLE IF EXISTS t"), "ok");
    ASSERT_EQ(Ddl(create), "ok");
    EXPECT_EQ(Ddl(test.Text), test.Result);
    // A dropped table cannot be opened by Layout, so its absence is asked of the directory.
    if (*test.Layout == 0) {
      EXPECT_FALSE(directory_->TableExists("t", false));
    } else {
      EXPECT_EQ(Layout("t"), test.Layout);
    }
  }
}

TEST_F(SchemaChangesTest, AlterTableKeepsRowsAndValues) {
  ASSERT_EQ(Ddl("CREATE TABLE t (a INTEGER, b VARCHAR(10))"), "ok");
  ASSERT_EQ(Ddl("INSERT INTO t VALUES (1, 'one'); INSERT INTO t VALUES (2, 'two')"), "ok");
  // c, numbered above a and b, takes none of their values; a and b keep theirs.
  ASSERT_EQ(Ddl("ALTER TABLE t ADD c INTEGER AT 1, REDEFINE b VARCHAR(20)"), "ok");
  // The new first column is NULL in both rows, and the values moved with their columns: had they
  // gone by position, c would show 1 and 2.
  EXPECT_EQ(Run("SELECT * FROM t"), "NULL,1,one | NULL,2,two");
}

TEST_F(SchemaChangesTest, AlterTableThatWouldLoseRowsChangesNoByte) {
  ASSERT_EQ(Ddl("CREATE TABLE t (a INTEGER, b VARCHAR(10))"), "ok");
  ASSERT_EQ(Ddl("INSERT INTO t VALUES (1, 'x'); INSERT INTO t VALUES (1, 'y')"), "ok");
  // One snapshot serves both refusals below, so the second also shows that nothing of the first
  // was left.
  const std::map<std::string, std::string> before = FileBytes("t");
  // Both rows have a = 1, so a unique key on a could keep only one of them.
  EXPECT_EQ(Ddl("ALTER TABLE t ADD PRIMARY KEY (a)"),
            "ALTER TABLE would lose rows with duplicate keys in the index ''; the table is "
            "unchanged");
  EXPECT_EQ(FileBytes("t"), before);
  // Neither 'x' nor 'y' has an integer value, so the new type would empty b in both rows.
  EXPECT_EQ(Ddl("ALTER TABLE t REDEFINE b INTEGER"),
            "ALTER TABLE would lose values that cannot be converted to the type of the column "
            "'b'; the table is unchanged");
  EXPECT_EQ(FileBytes("t"), before);
  EXPECT_EQ(Run("SELECT * FROM t"), "1,x | 1,y");
}

TEST_F(SchemaChangesTest, InMemoryTablesAndTextIndexes) {
  EXPECT_EQ(Ddl("CREATE TABLE MEMORY m (a INTEGER, n VARCHAR(40) TEXT INDEX (n))"), "ok");
  engine::TDataSession& session = directory_->Session();
  // The table is still found after Ddl has let its statement go, so it belongs to the in-memory
  // database and not to the statement. The directory opened here is closed again below.
  engine::TDataDirectory* memory = session.OpenDirectory(kMemoryDatabase, "", false);
  EXPECT_TRUE(memory->TableExists("m", true));
  session.CloseDirectory(memory, false);
  EXPECT_EQ(Ddl("CREATE TABLE x (a INTEGER TEXT INDEX (zz))"),
            "Invalid field name 'zz' specified for text index");
  EXPECT_EQ(Ddl("DROP TABLE MEMORY m"), "ok");
}

}  // namespace
}  // namespace tuvaro::sql::testing
