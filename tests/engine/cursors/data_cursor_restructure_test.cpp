// Restructuring of tables made by the engine: which files it leaves, that the rows, their BLOBs
// and every index (the full-text index too) come through, and that a record it cannot carry over
// stops the work with the old files untouched unless the error callback lets it go on.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "engine/base/engine_error.h"
#include "engine/base/little_endian.h"
#include "engine/cursors/cursor_table_fixture.h"
#include "engine/cursors/cursor_test_table.h"
#include "engine/files/file_list.h"
#include "engine/storage/data_file_format.h"
#include "engine/tables/data_session.h"
#include "table_walker.h"

namespace tuvaro::engine::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Runs RestructureTable against a small four-record table and compares what is on disk and in the
// rows before and after. SetUp builds the table, a test edits a copy of NotesDefinition and hands
// it to Restructure, and Rows then reopens the result, checks its indexes and turns the live
// records into plain text rows for comparison. Tests of refused or stopped runs instead compare
// TableFiles and the folder listing with snapshots taken beforehand. Cursors have to be closed or
// out of scope before a restructuring starts, because it needs exclusive access to a table that is
// not open.
constexpr const char* kTable = "Partners";
// Field numbers count from 1 while the Fields vector counts from 0, so field 3 is Fields[2] in the
// definitions below.
constexpr uint16_t kCountField = 3;
constexpr uint16_t kNotesField = 4;

// A row as the caller sees it, whatever the field positions: "-" for a field the table lacks,
// "null" for a NULL value.
struct TPartnerRow {
  uint32_t id = 0;
  std::string name;
  std::string count;
  std::string notes;
  // The comparison covers all four members, so one EXPECT_EQ on a vector checks record IDs, values
  // and physical order together.
  bool operator==(const TPartnerRow&) const = default;
};

// GoogleTest finds PrintTo by argument-dependent lookup, so it has to stay in the namespace of the
// type; without it a failed comparison would print raw bytes.
void PrintTo(const TPartnerRow& row, std::ostream* out) {
  *out << "{" << row.id << ", " << row.name << ", " << row.count << ", " << row.notes << "}";
}

// One call of the error callback. The tests expect code 1 with an index name for a key collision,
// 3 with a field name for a dropped field, 4 with a field name for a failed conversion, and 0 with
// an empty name for an unreadable BLOB.
struct TReportedError {
  int code;
  std::string name;
  bool operator==(const TReportedError&) const = default;
};

void PrintTo(const TReportedError& error, std::ostream* out) {
  *out << "{" << error.code << ", " << error.name << "}";
}

// A unique index on Count, which Bravo and Charlie share.
TIndexDescriptor UniqueCountIndex() { return DefinedIndex("ByCount", {kCountField}, true); }

// Fixture whose table exists before each test body runs. The helpers open their own cursors, so a
// test must not hold the table open when it calls Restructure or Rows.
class RestructureTest : public CursorTableTest {
 protected:
  void SetUp() override {
    // The base fixture comes first because MakeTable already creates a table through it.
    CursorTableTest::SetUp();
    MakeTable();
  }

  // Alpha (count 1, notes), Delta (deleted), Bravo (count 2, notes), Charlie (count 2, none):
  // record IDs 1, 3 and 4 are live.
  void MakeTable() {
    auto cursor = CreateOpen(kTable, NotesDefinition(), true);
    const struct {
      const char* name;
      int32_t count;
      const char* notes;
    } rows[] = {{"Alpha", 1, "first partner notes"},
                {"Delta", 9, "gone"},
                {"Bravo", 2, "second partner notes"},
                {"Charlie", 2, nullptr}};
    for (const auto& row : rows) {
      TRow image(*cursor);
      image.Text(2, row.name).Value(kCountField, row.count);
      // The BLOB is written before the append because WriteBlob works on the record image, which
      // has to be complete when it is stored. Charlie skips this step, so its Notes stay NULL and
      // read back as "null".
      if (row.notes != nullptr) WriteBlob(*cursor, image.data(), kNotesField, row.notes);
      cursor->AppendRecord(image.data(), false);
    }
    // Record 2 is Delta, the second one appended. A failing ASSERT leaves only MakeTable, not the
    // test that called it.
    ASSERT_TRUE(cursor->SetToRecordNumber(2));
    ASSERT_EQ(cursor->GetCurrentRecord(cursor->GetCurrentRecordBuffer(), false), 0);
    // Deleting Delta leaves a gap in the middle: the live record IDs are 1, 3 and 4, and a copy
    // has to keep them rather than number the rows anew.
    cursor->DeleteRecord(cursor->GetCurrentRecordBuffer(), false);
    cursor->Close(false);
  }

  // Restructures the table into `definition`; an error callback is set when given.
  void Restructure(const TTableDefinition& definition, bool noBackup = false,
                   TRestructureErrorCallback onError = {}, TNotifyCallback onProgress = {}) {
    // The cursor is exclusive and deliberately not opened: RestructureTable answers a shared
    // cursor with VDB_NEEDEXCLACCESS and an open one with VDB_TABLEOPEN.
    auto cursor = Cursor(kTable, true);
    // An empty std::function tests as false, so by default no callback is set and a record that
    // cannot be carried over raises an engine error instead.
    if (onError) cursor->SetRestructureErrorCallback(std::move(onError));
    if (onProgress) cursor->SetNotifyCallback(kNotifyRestructureProgress, std::move(onProgress));
    cursor->RestructureTable(definition, true, -1, nullptr, {}, {}, noBackup);
  }

  // The error callback that records every report and lets the work go on (or stop).
  TRestructureErrorCallback Recording(std::vector<TReportedError>& reports, bool goOn = true) {
    // The vector is captured by reference and must outlive the restructuring. The flag that stops
    // further questions is left unnamed and untouched, so every problem is reported; goOn is given
    // as the answer each time.
    return [&reports, goOn](TDataCursor&, int code, std::string_view name, bool&, bool& go) {
      reports.push_back({code, std::string(name)});
      go = goOn;
    };
  }

  // The backups next to the table, as extensions.
  std::vector<std::string> Backups() const {
    // The extensions are probed in a fixed order, and the expected lists have to name them in the
    // same order: .DBK, .IBK, .BBK.
    std::vector<std::string> found;
    for (const char* extension : {".DBK", ".IBK", ".BBK"}) {
      if (std::filesystem::exists(folder_.File(std::string(kTable) + extension))) {
        found.emplace_back(extension);
      }
    }
    return found;
  }

  // Every file in the table folder.
  std::vector<std::string> FolderFiles() const {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder_.Path())) {
      names.push_back(entry.path().filename().string());
    }
    // Directory iteration has no specified order, so the names are sorted to make two listings
    // comparable.
    std::sort(names.begin(), names.end());
    return names;
  }

  // The live rows in physical order, after a check that every index matches them.
  std::vector<TPartnerRow> Rows(bool inMemory = false) {
    auto cursor = Cursor(kTable, true);
    cursor->SetInMemory(inMemory);
    cursor->Open();
    TTableWalker walker(*cursor);
    // The walk comes before the rows are collected, and whatever it reports fails the test. Every
    // test that calls Rows therefore checks the indexes as well as the values.
    EXPECT_THAT(walker.Walk(), IsEmpty());
    std::vector<TPartnerRow> rows;
    for (const auto& [n, stored] : walker.Live()) {
      // Copied because ValueText takes a writable image, while the walker's entry is const here.
      std::vector<uint8_t> image = stored;
      TPartnerRow row;
      // The record ID is read straight from its fixed place in the image, so it does not depend on
      // the field definitions a test has changed.
      row.id = LoadUInt32(image.data() + data_file_format::kRecordId);
      row.name = ValueText(*cursor, image.data(), "Name");
      row.count = ValueText(*cursor, image.data(), "Count");
      row.notes = ValueText(*cursor, image.data(), "Notes");
      rows.push_back(row);
    }
    return rows;
  }

  // Looks the field up by name, so the same call works before and after a restructuring that
  // renumbers fields. The order of the checks matters: a missing field gives "-", then NULL gives
  // "null", and only then is the value read by its type. Anything that is neither a BLOB nor a
  // string is read as an integer.
  static std::string ValueText(TDataCursor& cursor, uint8_t* image, const std::string& name) {
    const uint16_t number = cursor.FieldNumberOf(name);
    if (number == 0) return "-";
    const TFieldDescriptor& field = cursor.GetFieldDef(number);
    bool isNull = false;
    cursor.GetFieldValue(number, image, isNull, nullptr);
    if (isNull) return "null";
    if (field.Type == kTypeBlob) return ReadBlob(cursor, image, number);
    if (field.Type == kTypeString) return TextOf(cursor, image, number);
    return std::to_string(IntegerOf(cursor, image, number));
  }

  // What Rows returns for the untouched table. ID 2 is missing because Delta is deleted. Tests
  // derive their expectation from this list, which relies on Alpha being first and Charlie last.
  static std::vector<TPartnerRow> OriginalRows() {
    return {{1, "Alpha", "1", "first partner notes"},
            {3, "Bravo", "2", "second partner notes"},
            {4, "Charlie", "2", "null"}};
  }
};

TEST_F(RestructureTest, RenamingAFieldRewritesOnlyItsDescriptor) {
  // The lambda runs at once, and its cursor goes out of scope before Restructure needs exclusive
  // access. The images are kept as stored bytes, so the later comparison would notice any
  // rewritten record, not just a changed value.
  const std::vector<std::vector<uint8_t>> before = [&] {
    auto cursor = Cursor(kTable, true);
    cursor->Open();
    std::vector<std::vector<uint8_t>> images;
    for (uint32_t n : LiveRecords(*cursor)) images.push_back(StoredRecord(*cursor, n));
    return images;
  }();
  TTableDefinition definition = NotesDefinition();
  definition.Fields[1].Name = "Title";
  definition.Description = "renamed";
  Restructure(definition);

  // No backup at all tells this case from the index rebuild, which leaves .IBK, and from the copy,
  // which leaves all three.
  EXPECT_THAT(Backups(), IsEmpty());
  auto cursor = Cursor(kTable, true);
  cursor->Open();
  EXPECT_EQ(cursor->GetFieldDef(2).Name, "Title");
  EXPECT_EQ(cursor->GetTableDescription(), "renamed");
  std::vector<std::vector<uint8_t>> after;
  for (uint32_t n : LiveRecords(*cursor)) after.push_back(StoredRecord(*cursor, n));
  EXPECT_EQ(after, before);
}

// Copies and index rebuilds keep every row, its record ID and its BLOB, and leave the backups
// the way asks for.
TEST_F(RestructureTest, ChangesKeepRowsAndLeaveTheirBackups) {
  // A changed string size forces a copy of the records and so backs up all three files. The cases
  // that change only indexes back up the index file alone. With noBackup set, neither kind leaves
  // anything behind.
  const struct {
    const char* name;
    std::function<void(TTableDefinition&)> change;
    bool noBackup;
    std::vector<std::string> backups;
  } cases[] = {
      {"string size",
       [](TTableDefinition& d) { d.Fields[1].DeclaredSize = 30; },
       false,
       {".DBK", ".IBK", ".BBK"}},
      {"string size, no backup",
       [](TTableDefinition& d) { d.Fields[1].DeclaredSize = 30; },
       true,
       {}},
      {"added index",
       [](TTableDefinition& d) { d.Indexes.push_back(DefinedIndex("ByCount", {3})); },
       false,
       {".IBK"}},
      {"added index, no backup",
       [](TTableDefinition& d) { d.Indexes.push_back(DefinedIndex("ByCount", {3})); },
       true,
       {}},
      {"full-text index over notes only",
       [](TTableDefinition& d) { d.TextIndex = DefinedIndex("", {4}); },
       false,
       {".IBK"}},
      {"primary key on Name",
       [](TTableDefinition& d) { d.Indexes[0] = DefinedIndex("", {2}); },
       false,
       {".IBK"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Clears the previous case's table and backups, so that MakeTable starts afresh and Backups
    // sees only what this case left. FolderFiles returns a finished list, so removing files does
    // not disturb a running directory iteration.
    for (const auto& file : FolderFiles()) std::filesystem::remove(folder_.File(file));
    MakeTable();
    TTableDefinition definition = NotesDefinition();
    c.change(definition);
    Restructure(definition, c.noBackup);
    EXPECT_EQ(Backups(), c.backups);
    EXPECT_EQ(Rows(), OriginalRows());
    std::vector<std::string> expected = {"Partners.BLB", "Partners.DAT", "Partners.IDX"};
    for (const std::string& backup : c.backups) expected.push_back(kTable + backup);
    // FolderFiles is sorted, so the expected names must be too: with all backups, Partners.BBK
    // comes before Partners.BLB.
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(FolderFiles(), expected) << "only the table and its backups stay";
  }
}

TEST_F(RestructureTest, CopiedTableServesItsIndexesAndTakesNewRows) {
  TTableDefinition definition = NotesDefinition();
  definition.Fields[1].DeclaredSize = 30;
  definition.Indexes.push_back(DefinedIndex("ByCount", {kCountField}));
  Restructure(definition);
  auto cursor = Cursor(kTable, true);
  cursor->Open();
  cursor->SetIndex("ByName");
  EXPECT_THAT(WalkNames(*cursor), ElementsAre("Alpha", "Bravo", "Charlie"));
  EXPECT_TRUE(cursor->TextSearch("partner", "second partner notes"));
  TRow row(*cursor);
  // The text has 25 characters and fits the widened field of 30.
  row.Text(2, "A name longer than twenty").Value(kCountField, 5);
  cursor->AppendRecord(row.data(), false);
  // The highest live ID copied is Charlie's 4, so the appended row gets 5, although only three
  // rows are live.
  EXPECT_EQ(LoadUInt32(row.data() + data_file_format::kRecordId), 5u)
      << "the record IDs go on after the highest one copied";
  // Closed first because the verifier asks for exclusive access to the same table.
  cursor->Close(false);
  auto verifier = Cursor(kTable, true);
  EXPECT_TRUE(verifier->VerifyOrRepairTable({.VerifyOnly = true}));
}

// Two rows that collide on a new unique index, once with a copy and once with an index rebuild.
class RestructureCollisionTest : public RestructureTest,
                                 public ::testing::WithParamInterface<bool> {
 protected:
  // With the parameter true, the wider Name field forces a copy of the records; with false, only
  // the indexes differ and they are rebuilt. Both ways add the unique index on which Bravo and
  // Charlie collide with the value 2.
  TTableDefinition CollidingDefinition() const {
    TTableDefinition definition = NotesDefinition();
    if (GetParam()) definition.Fields[1].DeclaredSize = 30;
    definition.Indexes.push_back(UniqueCountIndex());
    return definition;
  }
};

TEST_P(RestructureCollisionTest, WithoutCallbackRaisesAndLeavesTheOldFiles) {
  const std::vector<std::string> before = TableFiles(kTable);
  const std::vector<std::string> folder = FolderFiles();
  EXPECT_EQ(EngineErrorOf([&] { Restructure(CollidingDefinition()); }), VDB_KEYVIOL);
  EXPECT_EQ(TableFiles(kTable), before);
  // The folder listing catches what the table files alone would not show: a half-built table or a
  // backup left behind by the aborted run.
  EXPECT_EQ(FolderFiles(), folder);
}

TEST_P(RestructureCollisionTest, CallbackThatStopsLeavesTheOldFiles) {
  const std::vector<std::string> before = TableFiles(kTable);
  const std::vector<std::string> folder = FolderFiles();
  std::vector<TReportedError> reports;
  // Stopping through the callback is not an error: the call returns normally, and only the
  // unchanged files show that nothing was done.
  Restructure(CollidingDefinition(), false, Recording(reports, false));
  EXPECT_THAT(reports, ElementsAre(TReportedError{1, "ByCount"}));
  EXPECT_EQ(TableFiles(kTable), before);
  EXPECT_EQ(FolderFiles(), folder);
}

TEST_P(RestructureCollisionTest, CallbackThatGoesOnSkipsTheSecondRow) {
  std::vector<TReportedError> reports;
  Restructure(CollidingDefinition(), false, Recording(reports));
  EXPECT_THAT(reports, ElementsAre(TReportedError{1, "ByCount"}));
  std::vector<TPartnerRow> expected = OriginalRows();
  // Bravo is record 3 and takes the key 2 first; Charlie, record 4, is the duplicate and is left
  // out. It is the last expected row, so pop_back removes it.
  expected.pop_back();
  EXPECT_EQ(Rows(), expected);
}

// Bool() yields false and true, and the lambda turns them into the test name suffixes Rebuild and
// Copy.
INSTANTIATE_TEST_SUITE_P(CopyAndRebuild, RestructureCollisionTest, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "Copy" : "Rebuild"; });

TEST_F(RestructureTest, DroppedFieldGoesOnAndTheRestIsRenumbered) {
  TTableDefinition definition = NotesDefinition();
  definition.Fields.erase(definition.Fields.begin() + 2);  // Count
  // No callback is set here, so dropping Count has to go through without raising anything.
  Restructure(definition);
  std::vector<TPartnerRow> expected = OriginalRows();
  for (TPartnerRow& row : expected) row.count = "-";
  EXPECT_EQ(Rows(), expected);
  auto cursor = Cursor(kTable, true);
  cursor->Open();
  EXPECT_EQ(cursor->FieldNumberOf("Notes"), 3);
  // Notes moves from field 4 to field 3 when Count disappears. The test leaves the definition's
  // text index as it was, so the engine has to carry the new number into it.
  EXPECT_EQ(cursor->GetIndexFields(kSysTextSlot)[1], 3) << "the full-text index follows";

  std::vector<TReportedError> reports;
  auto dropper = Cursor(kTable, true);
  dropper->SetRestructureErrorCallback(Recording(reports));
  // Count is already gone from this definition, so the same position, begin() + 2, now holds
  // Notes.
  definition.Fields.erase(definition.Fields.begin() + 2);  // Notes, from the full-text index too
  definition.TextIndex = DefinedIndex("", {2});
  // The open cursor has to let go of the table before the dropper can work on it exclusively.
  cursor->Close(false);
  dropper->RestructureTable(definition, true, -1, nullptr, {}, {}, false);
  // One report for each of the three live rows, Charlie included, although its Notes are NULL. The
  // deleted record 2 adds none.
  EXPECT_EQ(reports, std::vector<TReportedError>(3, {3, "Notes"}));
}

TEST_F(RestructureTest, FailedConversionStopsOrLeavesTheFieldEmpty) {
  TTableDefinition definition = NotesDefinition();
  definition.Fields[2].Type = kTypeBoolean;  // no integer becomes a boolean
  const std::vector<std::string> before = TableFiles(kTable);
  const std::vector<std::string> folder = FolderFiles();
  EXPECT_EQ(EngineErrorOf([&] { Restructure(definition); }), VDB_INVALIDFLDTYPE);
  EXPECT_EQ(TableFiles(kTable), before);
  EXPECT_EQ(FolderFiles(), folder);

  std::vector<TReportedError> reports;
  // The failed run left the old files in place, so the same definition can be tried again, this
  // time with a callback.
  Restructure(definition, false, Recording(reports));
  EXPECT_EQ(reports, std::vector<TReportedError>(3, {4, "Count"}));
  std::vector<TPartnerRow> expected = OriginalRows();
  // A failed conversion costs only the field: all three rows stay, with Count set to NULL.
  for (TPartnerRow& row : expected) row.count = "null";
  EXPECT_EQ(Rows(), expected);
}

// A damaged file: Alpha's notes point past the end of the BLOB file.
TEST_F(RestructureTest, UnreadableBlobStopsOrSkipsItsRow) {
  {
    auto cursor = Cursor(kTable, true);
    cursor->Open();
    // Computes the file position of the BLOB reference in the first record, which is Alpha's. The
    // first record starts at 127 + 768 * field count, which is 3199 for four fields; the field's
    // offset and the place of the block number within the field are added to that.
    const std::streamoff at = 127 + 768 * cursor->GetFieldCount() +
                              cursor->GetFieldDef(kNotesField).Offset +
                              data_file_format::kBlobFirstBlock;
    // The engine must be done with the table before its bytes are changed behind its back.
    cursor->Close(false);
    // Opening for both input and output keeps the existing contents; output alone would truncate
    // the file. The enclosing block closes the stream, so the change is written out before the
    // table is used again.
    std::fstream file(folder_.File(std::string(kTable) + ".DAT"),
                      std::ios::binary | std::ios::in | std::ios::out);
    file.seekp(at);
    // Little-endian bytes of 0x000003E8, block 1000, far beyond the few short notes stored here.
    const char pastTheEnd[4] = {static_cast<char>(0xE8), 0x03, 0, 0};
    file.write(pastTheEnd, sizeof pastTheEnd);
  }
  TTableDefinition definition = NotesDefinition();
  // The wider string forces a copy, which has to read each live row's BLOB and so meets the
  // damaged one.
  definition.Fields[1].DeclaredSize = 30;
  // Taken after the damage, so the comparison shows that the failed run changed nothing further.
  const std::vector<std::string> before = TableFiles(kTable);
  const std::vector<std::string> folder = FolderFiles();
  EXPECT_NE(EngineErrorOf([&] { Restructure(definition); }), 0);
  EXPECT_EQ(TableFiles(kTable), before);
  EXPECT_EQ(FolderFiles(), folder);

  std::vector<TReportedError> reports;
  Restructure(definition, false, Recording(reports));
  EXPECT_THAT(reports, ElementsAre(TReportedError{0, ""}));
  std::vector<TPartnerRow> expected = OriginalRows();
  // Unlike a failed conversion, an unreadable BLOB costs the whole row: Alpha disappears instead
  // of keeping empty notes.
  expected.erase(expected.begin());
  EXPECT_EQ(Rows(), expected);
}

TEST_F(RestructureTest, AskNoMoreKeepsTheFirstAnswer) {
  TTableDefinition definition = NotesDefinition();
  definition.Fields[2].Type = kTypeBoolean;
  int asked = 0;
  Restructure(definition, false,
              [&asked](TDataCursor&, int, std::string_view, bool& askNoMore, bool&) {
                ++asked;
                askNoMore = true;
              });
  EXPECT_EQ(asked, 1);
  EXPECT_EQ(Rows().size(), 3u);
}

// The new table is built in the table's own folder: the private folder may lie on another file
// system, from which the finished table could not be moved into place.
TEST_F(RestructureTest, CopyBuildsNothingInThePrivateFolder) {
  const std::string privateFolder = GetEngine().GetPrivateDirectory();
  // Looks only at the extensions of live table files, so backups and other files do not count. A
  // folder that does not exist gives an empty list instead of an exception from the directory
  // iterator.
  const auto tableFilesIn = [](const std::string& folder) {
    std::vector<std::string> found;
    if (!std::filesystem::exists(folder)) return found;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
      const std::string extension = entry.path().extension().string();
      if (extension == ".DAT" || extension == ".IDX" || extension == ".BLB") {
        found.push_back(entry.path().filename().string());
      }
    }
    return found;
  };
  TTableDefinition definition = NotesDefinition();
  definition.Fields[1].DeclaredSize = 30;
  std::vector<int> progress;
  std::size_t tablesBeside = 0;
  Restructure(definition, false, {}, [&](TDataCursor&, int percent, std::string_view) {
    progress.push_back(percent);
    // The folders are inspected only during the copy, at 25 and 75 percent, and not at the final
    // report.
    if (percent == 100) return;
    EXPECT_THAT(tableFilesIn(privateFolder), IsEmpty());
    // Keeps the highest count seen, so it is enough that the old and the new table lie side by
    // side at one of the reports.
    tablesBeside = std::max(tablesBeside, tableFilesIn(folder_.Path()).size());
  });
  EXPECT_THAT(progress, ElementsAre(25, 75, 100)) << "records 1, 3 and 4 of 4 (2 is deleted)";
  EXPECT_EQ(tablesBeside, 6u) << "the old table and the new one, three files each";
}

TEST_F(RestructureTest, InMemoryTableIsCopiedWithoutBackups) {
  directory_ = GetEngine().OpenDirectory("Memory", "", false);
  {
    auto creator = Cursor("Scratch", true);
    // In-memory mode is set on each cursor separately, and before it creates, opens or
    // restructures the table.
    creator->SetInMemory(true);
    creator->CreateTable(NotesDefinition(), true, nullptr, {}, {}, false);
    auto cursor = Cursor("Scratch", true);
    cursor->SetInMemory(true);
    cursor->Open();
    TRow row(*cursor);
    row.Text(2, "Memory").Value(kCountField, 7);
    WriteBlob(*cursor, row.data(), kNotesField, "kept in memory");
    cursor->AppendRecord(row.data(), false);
    cursor->Close(false);
  }
  TTableDefinition definition = NotesDefinition();
  definition.Fields[1].DeclaredSize = 30;
  auto cursor = Cursor("Scratch", true);
  cursor->SetInMemory(true);
  cursor->RestructureTable(definition, true, -1, nullptr, {}, {}, false);
  cursor->Open();
  // The buffer is sized after Open because the restructuring has widened the record.
  std::vector<uint8_t> image(cursor->GetRecordSize());
  cursor->First();
  ASSERT_EQ(cursor->GetNextRecord(image.data()), 0);
  EXPECT_EQ(TextOf(*cursor, image.data(), 2), "Memory");
  EXPECT_EQ(ReadBlob(*cursor, image.data(), kNotesField), "kept in memory");
  // The stored size is one byte more than the declared 30.
  EXPECT_EQ(cursor->GetFieldDef(2).DataSize, 31);
  EXPECT_EQ(cursor->GetTableRecordCount(), 1u);
  cursor->Close(false);
  for (const char* backup : {"Scratch.DBK", "Scratch.IBK", "Scratch.BBK"}) {
    EXPECT_FALSE(EngineFileExists(backup, true)) << backup;
  }
  // Only the table from SetUp is on disk: neither Scratch nor a temporary copy of it was written
  // to the folder.
  EXPECT_EQ(FolderFiles(),
            (std::vector<std::string>{"Partners.BLB", "Partners.DAT", "Partners.IDX"}));
}

TEST_F(RestructureTest, RefusesOpenSharedOrBadlyDefinedRuns) {
  const std::vector<std::string> before = TableFiles(kTable);
  auto open = Cursor(kTable, true);
  open->Open();
  EXPECT_EQ(EngineErrorOf([&] {
              open->RestructureTable(NotesDefinition(), true, -1, nullptr, {}, {}, false);
            }),
            VDB_TABLEOPEN);
  // Closed so that the next refusal can come only from the shared cursor, not from a table still
  // in use.
  open->Close(false);
  auto shared = Cursor(kTable, false);
  EXPECT_EQ(EngineErrorOf([&] {
              shared->RestructureTable(NotesDefinition(), true, -1, nullptr, {}, {}, false);
            }),
            VDB_NEEDEXCLACCESS);
  TTableDefinition tooMany = NotesDefinition();
  // 31 secondary indexes: one more than an index file holds.
  for (int i = 0; i < 30; ++i)
    tooMany.Indexes.push_back(DefinedIndex("I" + std::to_string(i), {3}));
  // The definition's own ByName plus the thirty added here make the 31.
  EXPECT_EQ(EngineErrorOf([&] { Restructure(tooMany); }), VDB_INDEXLIMIT);
  TTableDefinition badKey = NotesDefinition();
  // The table has no field 9, so the key description itself is invalid and must be refused before
  // any work starts.
  badKey.Indexes[1] = DefinedIndex("ByName", {9});
  EXPECT_EQ(EngineErrorOf([&] { Restructure(badKey); }), VDB_INVALIDIDXDESC);
  // One comparison at the end covers all four refusals: none of them may have touched the files.
  EXPECT_EQ(TableFiles(kTable), before);
}

}  // namespace
}  // namespace tuvaro::engine::testing
