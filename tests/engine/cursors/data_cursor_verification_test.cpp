// Verification and repair of tables made by the engine and then damaged the way real files are:
// each damage gives its exact log lines, repair leaves a table that verifies, keeps the good rows
// byte for byte and leaves backups equal to the damaged files.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "engine/base/engine_error.h"
#include "engine/base/little_endian.h"
#include "engine/cursors/cursor_table_fixture.h"
#include "engine/storage/data_file_format.h"
#include "engine/storage/index_file_format.h"

namespace tuvaro::engine::testing {
namespace {

// The expected start and end lines further down spell this name out, so they have to change with
// it.
constexpr const char* kCheckedTable = "Checked";
// Field numbers start at 1 and follow the order of the definition; the code is the third field and
// the notes are the fourth.
constexpr uint16_t kCodeField = 3;
constexpr uint16_t kCheckedNotesField = 4;

// ID (auto-increment), Name string(20), Code integer, Notes memo; "ByName", unique "ByCode", and
// the full-text index over Name and Notes.
TTableDefinition CheckedDefinition() {
  TTableDefinition definition = NotesDefinition();
  // The unique index is what makes two equal codes a damage that repair has to settle by giving up
  // a row.
  definition.Indexes.push_back(DefinedIndex("ByCode", {kCodeField}, true));
  return definition;
}

// Overwrites `bytes` at `offset` of a file.
void PatchFile(const std::string& path, std::streamoff offset, const std::string& bytes) {
  // Opening for both input and output keeps the existing contents and requires the file to exist,
  // so a patch changes only its own bytes.
  std::fstream file(path, std::ios::binary | std::ios::in | std::ios::out);
  file.seekp(offset);
  file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string UInt32Bytes(uint32_t value) {
  std::string bytes(4, '\0');
  StoreUInt32(reinterpret_cast<uint8_t*>(bytes.data()), value);
  return bytes;
}

// Start and completion lines carry the time; they are compared in a fixed form.
std::string WithoutTime(const std::string& line) {
  constexpr std::size_t kTimeSize = 19;  // yyyy-mm-dd hh:nn:ss
  // The size check keeps the subtraction below from wrapping round. Lines without " at " are
  // returned as they are, and even with it a line is cut only if its last 19 characters have their
  // separators in the right places.
  if (line.find(" at ") == std::string::npos || line.size() < kTimeSize) return line;
  const std::string time = line.substr(line.size() - kTimeSize);
  const bool fixedForm =
      time[4] == '-' && time[7] == '-' && time[10] == ' ' && time[13] == ':' && time[16] == ':';
  return fixedForm ? line.substr(0, line.size() - kTimeSize) + "<time>" : line;
}

// Positions that the damage functions need to hit an exact field. They are read from the open
// cursor by MakeTable and are all zero before that.
struct TLayout {
  uint32_t header = 0;
  uint16_t recordSize = 0;
  uint16_t codeOffset = 0;
  uint16_t notesOffset = 0;
  uint32_t textParamsPage = 0;
};

// The members are public because the damage functions in the case table work on the fixture from
// outside, through a reference. A test has to call MakeTable before it uses any path offset or
// stored row.
class VerificationTest : public CursorTableTest {
 public:
  // Three rows: Alpha (code 1, notes), Bravo (code 2, notes), Charlie (code 3, no notes). The
  // record images as stored are kept for the byte comparison after repair.
  void MakeTable() {
    auto cursor = CreateOpen(kCheckedTable, CheckedDefinition(), true);
    const char* names[] = {"Alpha", "Bravo", "Charlie"};
    for (int32_t i = 0; i < 3; ++i) {
      TRow row(*cursor);
      row.Text(2, names[i]).Value(kCodeField, i + 1);
      // Only the first two rows get notes, so the table also contains a row whose memo field was
      // never filled.
      if (i < 2) {
        uint32_t size = 0;
        ASSERT_EQ(cursor->OpenBlob(kCheckedNotesField, row.data(), kBlobOpenReadWrite, false, false,
                                   size),
                  0);
        const std::string notes = std::string("notes of ") + names[i];
        ASSERT_EQ(cursor->PutBlob(kCheckedNotesField, row.data(), 0,
                                  reinterpret_cast<const uint8_t*>(notes.data()),
                                  static_cast<uint32_t>(notes.size()), false),
                  0);
      }
      cursor->AppendRecord(row.data(), false);
    }
    layout_.recordSize = cursor->GetRecordSize();
    // Records begin after 127 fixed bytes and 768 bytes for each field; with four fields that is
    // 127 + 3072 = 3199.
    layout_.header = 127 + 768u * cursor->GetFieldCount();
    layout_.codeOffset = cursor->GetFieldDef(kCodeField).Offset;
    layout_.notesOffset = cursor->GetFieldDef(kCheckedNotesField).Offset;
    // The page number comes from the open table's index file, so it has to be fetched before the
    // close.
    layout_.textParamsPage = cursor->Table().IndexFile().GetDataRootPage(kSysTextSlot);
    // The cursor is closed before StoredRows reads the data file directly, so that the rows come
    // from a finished file.
    cursor->Close(false);
    rows_ = StoredRows();
  }

  // The stored images of the live records in physical order.
  std::vector<std::string> StoredRows() {
    std::vector<std::string> rows;
    const std::string data = FileBytes(Path(".DAT"));
    // Stops at the last whole record, so a fragment at the end of the file is passed over.
    for (std::size_t at = layout_.header; at + layout_.recordSize <= data.size();
         at += layout_.recordSize) {
      // The first byte of a record is 0 while the record is live; rows with another value are
      // skipped.
      if (data[at] == 0) rows.push_back(data.substr(at, layout_.recordSize));
    }
    return rows;
  }

  // The first item of the full-text parameters: the stop-word count.
  void PatchStopWordCount(uint32_t count) {
    // The count lies 4 bytes into the page's contents, after the page header.
    PatchFile(Path(".IDX"), layout_.textParamsPage * kIndexPageSize + kPageHeaderSize + 4,
              UInt32Bytes(count));
  }

  std::string Path(const std::string& extension) const {
    return folder_.File(kCheckedTable + extension);
  }
  std::streamoff RecordAt(uint32_t n) const {
    // Physical record numbers start at 1: record 1 lies right behind the header and record 3 two
    // record sizes further on.
    return layout_.header + static_cast<std::streamoff>(n - 1) * layout_.recordSize;
  }

  // Runs verification or repair and answers its result; the lines go to `lines`.
  bool Run(bool verifyOnly, std::vector<std::string>& lines, bool force = false) {
    // The cursor is exclusive and stays closed, since verification refuses a shared cursor as well
    // as an open one.
    auto cursor = Cursor(kCheckedTable, true);
    // Lines are added to whatever the vector already holds, so a test that runs twice has to clear
    // it in between.
    cursor->SetLogCallback([&lines](TDataCursor&, std::string_view line) {
      lines.push_back(WithoutTime(std::string(line)));
    });
    // The answer is true when nothing wrong was found. A repair that found and fixed damage still
    // answers false, so only a later verification can show that the table is sound.
    return cursor->VerifyOrRepairTable({.VerifyOnly = verifyOnly, .ForceIndexRebuild = force});
  }

  using CursorTableTest::Cursor;
  TLayout layout_;
  std::vector<std::string> rows_;
};

const std::string kVerifyStart = "Verification of table Checked started at <time>";
const std::string kVerifyEnd = "Verification of table Checked completed at <time>";
const std::string kRepairStart = "Repair of table Checked started at <time>";
const std::string kRepairEnd = "Repair of table Checked completed at <time>";
const std::string kMismatch = "Indexes do not match record data and are invalid";

TEST_F(VerificationTest, ConsistentTableVerifiesWithStartAndEndOnlyAndWritesNothing) {
  MakeTable();
  const auto before = TableFiles(kCheckedTable);
  std::vector<std::string> lines;
  EXPECT_TRUE(Run(true, lines));
  EXPECT_EQ(lines, (std::vector<std::string>{kVerifyStart, kVerifyEnd}));
  // The file contents are compared, not just the log, and the absence of a .DBK file shows that
  // verification makes no backup.
  EXPECT_EQ(TableFiles(kCheckedTable), before);
  EXPECT_FALSE(std::filesystem::exists(Path(".DBK")));
}

TEST_F(VerificationTest, ForcedRebuildOfConsistentTableLogsNoMismatchAndKeepsRows) {
  MakeTable();
  std::vector<std::string> lines;
  auto cursor = Cursor(kCheckedTable, true);
  std::vector<std::string> progress;
  cursor->SetLogCallback([&lines](TDataCursor&, std::string_view line) {
    lines.push_back(WithoutTime(std::string(line)));
  });
  cursor->SetProgressCallback([&progress](TDataCursor&, std::string_view text, int percent) {
    progress.push_back(std::string(text) + " " + std::to_string(percent));
  });
  // Forcing the rebuild makes the index pass run although nothing is wrong, and the answer stays
  // true because no error was found.
  EXPECT_TRUE(cursor->VerifyOrRepairTable({.ForceIndexRebuild = true}));
  EXPECT_EQ(lines, (std::vector<std::string>{kRepairStart, kRepairEnd}));
  EXPECT_NE(std::find(progress.begin(), progress.end(), "Rebuilding indexes 100"), progress.end());
  EXPECT_EQ(StoredRows(), rows_);
  lines.clear();
  EXPECT_TRUE(Run(true, lines));
  auto reader = Cursor(kCheckedTable, false);
  reader->Open();
  // Walking the names through a shared cursor proves that the rebuilt indexes can be used as well
  // as verified.
  EXPECT_EQ(WalkNames(*reader), (std::vector<std::string>{"Alpha", "Bravo", "Charlie"}));
}

// A free-record chain whose head is a live record would hand that record's slot to the next
// insert: verification reports it, and after repair an insert keeps every record.
TEST_F(VerificationTest, AFreeChainThatReachesALiveRecordIsFoundAndRepaired) {
  MakeTable();
  PatchFile(Path(".DAT"), data_file_format::kFirstFreeRecord, UInt32Bytes(2));
  std::vector<std::string> lines;
  EXPECT_FALSE(Run(true, lines));
  EXPECT_NE(std::find(lines.begin(), lines.end(), "Invalid next free record pointer"), lines.end())
      << ::testing::PrintToString(lines);
  lines.clear();
  // The result is not looked at here; the verification that follows decides whether the repair
  // worked.
  Run(false, lines);
  lines.clear();
  EXPECT_TRUE(Run(true, lines)) << ::testing::PrintToString(lines);
  auto cursor = Cursor(kCheckedTable, true);
  cursor->Open();
  TRow row(*cursor);
  // Code 4 is new, because a repeated code would be refused by the unique index and hide what is
  // being tested.
  row.Text(2, "Delta").Value(kCodeField, 4);
  EXPECT_EQ(EngineErrorOf([&] { cursor->AppendRecord(row.data(), false); }), 0);
  EXPECT_EQ(cursor->GetRecordCount(), 4u);
  cursor->Close(false);
  const std::vector<std::string> stored = StoredRows();
  ASSERT_EQ(stored.size(), 4u);
  // The first three stored rows equal the original ones in order, so the new record went behind
  // them and not into the slot of record 2.
  EXPECT_TRUE(std::equal(rows_.begin(), rows_.end(), stored.begin()));
}

TEST_F(VerificationTest, VerifyAndRepairRefuseAnOpenOrSharedCursor) {
  MakeTable();
  auto shared = Cursor(kCheckedTable, false);
  // This cursor is closed, so its missing exclusive access is the only ground for refusal. The
  // next one is exclusive, so there it is only the open state.
  EXPECT_EQ(EngineErrorOf([&] { shared->VerifyOrRepairTable({.VerifyOnly = true}); }),
            VDB_NEEDEXCLACCESS);
  auto open = Cursor(kCheckedTable, true);
  open->Open();
  EXPECT_EQ(EngineErrorOf([&] { open->VerifyOrRepairTable({.VerifyOnly = true}); }), VDB_TABLEOPEN);
}

TEST_F(VerificationTest, RepairStopsUnchangedOnAHeaderItCannotMend) {
  MakeTable();
  // Field 3 loses its type: its values cannot be placed, so no record may be rewritten.
  PatchFile(Path(".DAT"),
            data_file_format::kHeaderSize + 2 * data_file_format::kDescriptorSize +
                data_file_format::kFieldType,
            std::string(1, '\0'));
  const auto damaged = TableFiles(kCheckedTable);
  std::vector<std::string> lines;
  EXPECT_EQ(EngineErrorOf([&] { Run(false, lines); }), VDB_HEADERCORRUPT);
  EXPECT_EQ(TableFiles(kCheckedTable), damaged);
  // The backup was made before the repair gave up. It equals the damaged data file, and the
  // table's own files are unchanged too.
  EXPECT_EQ(FileBytes(Path(".DBK")), damaged[0]);
  ASSERT_GE(lines.size(), 2u);
  EXPECT_EQ(lines.front(), kRepairStart);
  // The start line is there but the log does not end with the completion line, so a reader of the
  // log can tell that the repair broke off.
  EXPECT_NE(lines.back(), kRepairEnd);
  // The cursor is given back: the table can be opened again.
  auto cursor = Cursor(kCheckedTable, true);
  // The header is still damaged. This shows only that the failed repair left no table open, since
  // a leftover user would block exclusive access.
  EXPECT_NO_THROW(cursor->VerifyOrRepairTable({.VerifyOnly = true}));
}

TEST_F(VerificationTest, OneRecordReportsEachPassOnceAtItsEnd) {
  auto creator = CreateOpen(kCheckedTable, CheckedDefinition(), true);
  TRow row(*creator);
  row.Text(2, "Only").Value(kCodeField, 1);
  creator->AppendRecord(row.data(), false);
  // The table has to be closed by its creator before another cursor can take it exclusively.
  creator->Close(false);
  auto cursor = Cursor(kCheckedTable, true);
  std::vector<std::string> progress;
  cursor->SetProgressCallback([&progress](TDataCursor&, std::string_view text, int percent) {
    progress.push_back(std::string(text) + " " + std::to_string(percent));
  });
  EXPECT_TRUE(cursor->VerifyOrRepairTable({.ForceIndexRebuild = true}));
  // The header pass reports 0 and 100. The record pass and the index pass each report once, at
  // 100, because their only record is also their last.
  EXPECT_EQ(progress, (std::vector<std::string>{"Repairing headers 0", "Repairing headers 100",
                                                "Repairing record and BLOB data 100",
                                                "Rebuilding indexes 100"}));
}

// One damage: how it is made, the lines of verify and of repair, and which stored rows stay good
// (indexes into the rows as made).
struct TDamageCase {
  // The name becomes part of the test's name. The expected lines must match the whole log, start
  // and end lines included, with each time replaced by its fixed form. Row indexes count from 0
  // while the log counts physical records from 1, so {0, 2} means that records 1 and 3 must
  // survive unchanged.
  const char* name;
  std::function<void(VerificationTest&)> damage;
  std::vector<std::string> verifyLines;
  std::vector<std::string> repairLines;
  std::vector<std::size_t> goodRows;
};

// Joins the table helpers to the parameter, so that one test body serves every kind of damage.
class DamageTest : public VerificationTest, public ::testing::WithParamInterface<TDamageCase> {};

TEST_P(DamageTest, VerifyReportsRepairMendsAndBacksUp) {
  const TDamageCase& damage = GetParam();
  MakeTable();
  damage.damage(*this);
  const auto before = TableFiles(kCheckedTable);
  std::vector<std::string> lines;
  EXPECT_FALSE(Run(true, lines));
  EXPECT_EQ(lines, damage.verifyLines);
  // Verify writes nothing; only opening creates a missing index file.
  const auto damaged = TableFiles(kCheckedTable);
  EXPECT_EQ(damaged[0], before[0]);
  // A missing index file is read as empty contents. In that case verification creates one, so the
  // comparison is made only if the file was there before.
  if (!before[1].empty()) {
    EXPECT_EQ(damaged[1], before[1]);
  }
  EXPECT_EQ(damaged[2], before[2]);

  lines.clear();
  // False although the damage is fixed, because the repair did find errors.
  EXPECT_FALSE(Run(false, lines));
  EXPECT_EQ(lines, damage.repairLines);
  // The backups are compared with the files as they were after verification, which for a missing
  // index file includes the newly created one.
  EXPECT_EQ(FileBytes(Path(".DBK")), damaged[0]);
  EXPECT_EQ(FileBytes(Path(".IBK")), damaged[1]);
  EXPECT_EQ(FileBytes(Path(".BBK")), damaged[2]);

  lines.clear();
  EXPECT_TRUE(Run(true, lines));
  EXPECT_EQ(lines, (std::vector<std::string>{kVerifyStart, kVerifyEnd}));
  const auto stored = StoredRows();
  for (const std::size_t good : damage.goodRows) {
    // Good rows are looked up by content and not by position. Rows that the repair changed or
    // dropped are left out of goodRows and are not compared.
    EXPECT_NE(std::find(stored.begin(), stored.end(), rows_[good]), stored.end()) << "row " << good;
  }
}

// The texts joined here are constants built at start-up. They must stay above this table in the
// same source file, since such objects are built in the order they are defined.
const std::vector<TDamageCase> kDamageCases = {
    {"RecordIdZero",
     [](VerificationTest& test) {
       // Only record 2 is changed, yet the indexes are reported too, because their keys for that
       // record no longer match its ID.
       PatchFile(test.Path(".DAT"), test.RecordAt(2) + data_file_format::kRecordId, UInt32Bytes(0));
     },
     {kVerifyStart, "Logical record ID for physical record # 2 is invalid", kMismatch, kVerifyEnd},
     {kRepairStart, "Logical record ID for physical record # 2 is invalid, error fixed",
      kMismatch + ", starting to fix indexes", "Invalid indexes fixed", kRepairEnd},
     {0, 2}},
    {"BlobPointerPastEnd",
     [](VerificationTest& test) {
       // The file holds two short notes, so block 1000 lies far behind its end. Fixing the pointer
       // changes row 0, which is why only rows 1 and 2 count as good.
       PatchFile(test.Path(".DAT"),
                 test.RecordAt(1) + test.layout_.notesOffset + data_file_format::kBlobFirstBlock,
                 UInt32Bytes(1000));
     },
     {kVerifyStart, "Invalid BLOB offset into BLOB file for physical record # 1", kMismatch,
      kVerifyEnd},
     {kRepairStart, "Invalid BLOB offset into BLOB file for physical record # 1, error fixed",
      kMismatch + ", starting to fix indexes", "Invalid indexes fixed", kRepairEnd},
     {1, 2}},
    {"DeletedRecordStillIndexed",
     [](VerificationTest& test) {
       // The index is saved before the delete and written back after it, so it still holds the
       // keys of a record that the data file calls deleted. Each file is sound by itself, and only
       // comparing the two shows the damage.
       const std::string index = FileBytes(test.Path(".IDX"));
       auto cursor = test.Cursor(kCheckedTable, true);
       cursor->Open();
       cursor->Last();
       std::vector<uint8_t> buffer(cursor->GetRecordSize());
       // After Last the cursor stands behind the final record, so stepping back yields Charlie,
       // the row missing from goodRows.
       ASSERT_EQ(cursor->GetPriorRecord(buffer.data()), 0);
       cursor->DeleteRecord(buffer.data(), false);
       cursor->Close(false);
       std::ofstream(test.Path(".IDX"), std::ios::binary) << index;
     },
     {kVerifyStart, kMismatch, kVerifyEnd},
     {kRepairStart, kMismatch + ", starting to fix indexes", "Invalid indexes fixed", kRepairEnd},
     {0, 1}},
    {"TwoRowsWithOneUniqueKey",
     [](VerificationTest& test) {
       // The value starts one byte into the field. Charlie's code changes from 3 to 2, which Bravo
       // already has, so the unique index cannot hold both and the repair deletes the later
       // record, number 3.
       PatchFile(test.Path(".DAT"), test.RecordAt(3) + test.layout_.codeOffset + 1, UInt32Bytes(2));
     },
     {kVerifyStart, kMismatch, kVerifyEnd},
     {kRepairStart, kMismatch + ", starting to fix indexes",
      "Error rebuilding index keys for physical record # 3, error fixed but physical record "
      "deleted",
      "Invalid indexes fixed", kRepairEnd},
     {0, 1}},
    {"LowAutoIncrementValue",
     [](VerificationTest& test) {
       // Three records already have IDs, so a last value of 1 would lead to IDs being given out
       // twice. No index holds this value, and so no mismatch line is expected.
       PatchFile(test.Path(".DAT"), data_file_format::kLastAutoInc, UInt32Bytes(1));
     },
     {kVerifyStart, "Invalid next available record ID (auto-increment)", kVerifyEnd},
     {kRepairStart, "Invalid next available record ID (auto-increment), error fixed", kRepairEnd},
     {0, 1, 2}},
    {"HalfRecordAtTheEnd",
     [](VerificationTest& test) {
       // The fragment lies behind the last whole record, so all three rows stay good and the
       // indexes need no rebuild.
       std::ofstream(test.Path(".DAT"), std::ios::binary | std::ios::app)
           << std::string(test.layout_.recordSize / 2, '\x5A');
     },
     {kVerifyStart, "Physical records not aligned on even record size boundaries", kVerifyEnd},
     {kRepairStart, "Physical records not aligned on even record size boundaries, error fixed",
      kRepairEnd},
     {0, 1, 2}},
    {"MissingIndexFile",
     [](VerificationTest& test) { std::filesystem::remove(test.Path(".IDX")); },
     {kVerifyStart, kMismatch, kVerifyEnd},
     {kRepairStart, kMismatch + ", starting to fix indexes", "Invalid indexes fixed", kRepairEnd},
     {0, 1, 2}},
    {"LoopedTextParameterChain",
     [](VerificationTest& test) {
       // The count sends the reader past the page, whose link leads back to itself.
       const uint32_t page = test.layout_.textParamsPage;
       // Making the page its own successor means that following the links never reaches an end;
       // the reader has to notice this and stop.
       PatchFile(test.Path(".IDX"), page * kIndexPageSize + kPageNextOffset, UInt32Bytes(page));
       test.PatchStopWordCount(5000);
     },
     {kVerifyStart, "Invalid or corrupt text indexing parameters in index", kMismatch, kVerifyEnd},
     {kRepairStart, "Invalid or corrupt text indexing parameters in index, error fixed",
      kMismatch + ", starting to fix indexes", "Invalid indexes fixed", kRepairEnd},
     {0, 1, 2}},
    {"StopWordCountNoChainHolds",
     [](VerificationTest& test) { test.PatchStopWordCount(0x7FFFFFFF); },
     {kVerifyStart, "Invalid or corrupt text indexing parameters in index", kMismatch, kVerifyEnd},
     {kRepairStart, "Invalid or corrupt text indexing parameters in index, error fixed",
      kMismatch + ", starting to fix indexes", "Invalid indexes fixed", kRepairEnd},
     {0, 1, 2}},
};

INSTANTIATE_TEST_SUITE_P(Fixtures, DamageTest, ::testing::ValuesIn(kDamageCases),
                         [](const ::testing::TestParamInfo<TDamageCase>& info) {
                           // The case name becomes the last part of the test name, so it must be
                           // unique and made of letters, digits or underscores; a failing damage
                           // can then be run by name.
                           return std::string(info.param.name);
                         });

}  // namespace
}  // namespace tuvaro::engine::testing
