#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <random>
#include <span>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "cursor_table_fixture.h"
#include "engine/base/little_endian.h"
#include "engine/cursors/data_cursor.h"
#include "engine/file_lock_helper_process.h"
#include "engine/storage/data_file_format.h"
#include "engine/storage/index_file.h"
#include "engine/tables/data_session.h"
#include "partner_rows.h"
#include "stored_partner_rows.h"
#include "table_walker.h"

namespace tuvaro::engine {
namespace {

using testing::CursorTableTest;
using testing::DefinedField;
using testing::DefinedIndex;
using testing::EngineErrorOf;
using testing::IntegerOf;
using testing::NotesDefinition;
using testing::ReadBlob;
using testing::StoredPartnerRows;
using testing::TextOf;
using testing::TFileLockHelperProcess;
using testing::TRow;
using testing::TStoredRow;
using testing::TTableWalker;
using testing::WalkNames;

// Name unique, Count a user primary key: deleted slots are reused.
TTableDefinition UniqueDefinition() {
  TTableDefinition definition = NotesDefinition();
  definition.Indexes = {DefinedIndex("", {3}), DefinedIndex("ByName", {2}, true)};
  return definition;
}

class EditingTest : public CursorTableTest, public ::testing::WithParamInterface<bool> {
 protected:
  bool Exclusive() const { return GetParam(); }

  void Append(TDataCursor& cursor, const std::string& name, int32_t count) {
    TRow row(cursor);
    cursor.AppendRecord(row.Text(2, name).Value<int32_t>(3, count).data(), true);
  }

  // The current record, read as a caller does before changing it.
  std::vector<uint8_t> Read(TDataCursor& cursor) {
    std::vector<uint8_t> image(cursor.GetRecordSize());
    EXPECT_EQ(cursor.GetCurrentRecord(image.data(), false), 0);
    return image;
  }
};

TEST_P(EditingTest, AKeyViolationChangesNothing) {
  auto cursor = CreateOpen("Keys", UniqueDefinition(), Exclusive());
  Append(*cursor, "alpha", 1);
  Append(*cursor, "beta", 2);
  const auto files = TableFiles("Keys");
  TRow twin(*cursor);
  twin.Text(2, "alpha").Value<int32_t>(3, 3);
  EXPECT_EQ(EngineErrorOf([&] { cursor->AppendRecord(twin.data(), true); }), VDB_KEYVIOL);
  TRow samePrimary(*cursor);
  samePrimary.Text(2, "gamma").Value<int32_t>(3, 2);
  EXPECT_EQ(EngineErrorOf([&] { cursor->AppendRecord(samePrimary.data(), true); }), VDB_KEYVIOL);
  EXPECT_EQ(TableFiles("Keys"), files);
  EXPECT_EQ(cursor->GetRecordCount(), 2u);

  // A change into another record's key is refused the same way.
  cursor->SetIndex("ByName");
  ASSERT_TRUE(cursor->SetToRecordNumber(2));
  std::vector<uint8_t> image = Read(*cursor);
  TRow changed(*cursor);
  changed.Text(2, "alpha").Value<int32_t>(3, 2);
  EXPECT_EQ(EngineErrorOf([&] { cursor->ModifyRecord(changed.data(), true, true); }), VDB_KEYVIOL);
  EXPECT_EQ(TableFiles("Keys"), files);
  TRow renamed(*cursor);
  renamed.Text(2, "aardvark").Value<int32_t>(3, 2);
  cursor->ModifyRecord(renamed.data(), true, true);
  EXPECT_EQ(TextOf(*cursor, cursor->GetCurrentRecordBuffer(), 2), "aardvark");
  EXPECT_EQ(cursor->GetRecordNumber(), 1u);  // it moved before "alpha"
  EXPECT_EQ(WalkNames(*cursor), (std::vector<std::string>{"aardvark", "alpha"}));
}

TEST_P(EditingTest, DeletedSlotsAreReusedUnderAUserPrimaryKey) {
  auto cursor = CreateOpen("Reuse", UniqueDefinition(), Exclusive());
  for (int i = 1; i <= 3; ++i) Append(*cursor, "n" + std::to_string(i), i);
  ASSERT_TRUE(cursor->SetToRecordNumber(2));
  cursor->DeleteRecord(Read(*cursor).data(), true);
  EXPECT_EQ(TextOf(*cursor, cursor->GetCurrentRecordBuffer(), 2), "n3");
  Append(*cursor, "n4", 4);
  EXPECT_EQ(cursor->GetPosition(), 2u);  // the freed slot
  EXPECT_EQ(cursor->GetPhysicalRecordCount(), 3u);
  EXPECT_EQ(IntegerOf(*cursor, cursor->GetCurrentRecordBuffer(), 1), 4);  // a new record ID
  EXPECT_EQ(cursor->GetRecordCount(), 3u);
  cursor->SetIndex("ByName");
  EXPECT_EQ(WalkNames(*cursor), (std::vector<std::string>{"n1", "n3", "n4"}));
}

TEST_P(EditingTest, SuppressedAutoIncrementKeepsGivenIdsThatMustBeNew) {
  auto cursor = CreateOpen("Ids", NotesDefinition(), Exclusive());
  Append(*cursor, "first", 1);
  cursor->SuppressAutoInc(true);
  TRow taken(*cursor);
  taken.Text(2, "taken").Value<int32_t>(1, 1);
  EXPECT_EQ(EngineErrorOf([&] { cursor->AppendRecord(taken.data(), true); }), VDB_KEYVIOL);
  TRow given(*cursor);
  given.Text(2, "given").Value<int32_t>(1, 50);
  cursor->AppendRecord(given.data(), true);
  EXPECT_EQ(cursor->GetLastAutoIncValue(), 50u);
  cursor->SuppressAutoInc(false);
  Append(*cursor, "next", 3);
  EXPECT_EQ(IntegerOf(*cursor, cursor->GetCurrentRecordBuffer(), 1), 51);

  // A copy of the current record carries its values but not its ID.
  std::vector<uint8_t> copy(cursor->GetRecordSize());
  EXPECT_EQ(cursor->CloneCurrentRecord(copy.data()), 0);
  EXPECT_EQ(TextOf(*cursor, copy.data(), 2), "next");
  EXPECT_EQ(IntegerOf(*cursor, copy.data(), 1), 0);
  cursor->AppendRecord(copy.data(), true);
  EXPECT_EQ(IntegerOf(*cursor, cursor->GetCurrentRecordBuffer(), 1), 52);
}

TEST_P(EditingTest, AChangeFailingAfterItsFirstStepLeavesTheFilesAsBefore) {
  auto cursor = CreateOpen("Fail", NotesDefinition(), Exclusive());
  Append(*cursor, "kept", 1);
  const auto files = TableFiles("Fail");
  // Two open BLOBs of different records cannot be stored with one record: the keys are in the
  // indexes by then.
  TRow row(*cursor);
  row.Text(2, "lost");
  std::vector<uint8_t> other(cursor->GetRecordSize());
  cursor->InitRecord(other.data());
  StoreUInt32(other.data() + data_file_format::kRecordLink, 7);
  uint32_t size = 0;
  ASSERT_EQ(cursor->OpenBlob(4, row.data(), kBlobOpenReadWrite, false, false, size), 0);
  ASSERT_EQ(cursor->PutBlob(4, row.data(), 0, reinterpret_cast<const uint8_t*>("abc"), 3, false),
            0);
  ASSERT_EQ(cursor->OpenBlob(4, other.data(), kBlobOpenReadWrite, false, false, size), 0);
  ASSERT_EQ(cursor->PutBlob(4, other.data(), 0, reinterpret_cast<const uint8_t*>("xyz"), 3, false),
            0);
  EXPECT_EQ(EngineErrorOf([&] { cursor->AppendRecord(row.data(), true); }), VDB_MEMOCORRUPT);
  cursor->FreeAllBlobs(true);
  EXPECT_EQ(TableFiles("Fail"), files);
  EXPECT_EQ(cursor->GetRecordCount(), 1u);
  EXPECT_EQ(WalkNames(*cursor), (std::vector<std::string>{"kept"}));
  cursor->SetIndex("ByName");
  EXPECT_EQ(WalkNames(*cursor), (std::vector<std::string>{"kept"}));
  Append(*cursor, "after", 2);
  EXPECT_EQ(cursor->GetRecordCount(), 2u);
}

INSTANTIATE_TEST_SUITE_P(ExclusiveAndShared, EditingTest, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "Exclusive" : "Shared"; });

using EditProtocolTest = CursorTableTest;

TEST_F(EditProtocolTest, OptimisticPostsOfAChangedRecordConflictUntilCancelled) {
  GetEngine().SetLockProtocol(1);
  auto first = CreateOpen("Optimistic", NotesDefinition(), false);
  for (const char* name : {"a", "b"}) {
    TRow row(*first);
    first->AppendRecord(row.Text(2, name).data(), false);
  }
  auto second = Cursor("Optimistic", false);
  second->Open();
  ASSERT_TRUE(first->SetToRecordNumber(1));
  ASSERT_TRUE(second->SetToRecordNumber(1));
  std::vector<uint8_t> asRead(first->GetRecordSize());
  ASSERT_EQ(first->GetCurrentRecord(asRead.data(), false), 0);
  ASSERT_EQ(first->GetCurrentRecord(asRead.data(), true), 0);  // the edit begins

  TRow bySecond(*second);
  second->ModifyRecord(bySecond.Text(2, "second").data(), true, true);
  TRow byFirst(*first);
  byFirst.Text(2, "first");
  EXPECT_EQ(EngineErrorOf([&] { first->ModifyRecord(byFirst.data(), true, true); }),
            VDB_KEYORRECDELETED);
  EXPECT_EQ(EngineErrorOf([&] { first->ModifyRecord(byFirst.data(), true, true); }),
            VDB_KEYORRECDELETED);
  // The stale copy is refused when the edit begins, too.
  EXPECT_EQ(EngineErrorOf([&] { first->GetCurrentRecord(asRead.data(), true); }),
            VDB_KEYORRECDELETED);
  first->CancelRecord();
  ASSERT_EQ(first->GetCurrentRecord(asRead.data(), false), 0);
  EXPECT_EQ(TextOf(*first, asRead.data(), 2), "second");
  first->ModifyRecord(byFirst.data(), true, true);
  EXPECT_EQ(WalkNames(*second), (std::vector<std::string>{"first", "b"}));
}

TEST_F(EditProtocolTest, PessimisticEditsLockTheirRecord) {
  auto first = CreateOpen("Pessimistic", NotesDefinition(), false);
  for (const char* name : {"a", "b"}) {
    TRow row(*first);
    first->AppendRecord(row.Text(2, name).data(), false);
  }
  auto second = Cursor("Pessimistic", false);
  second->Open();
  ASSERT_TRUE(first->SetToRecordNumber(1));
  ASSERT_TRUE(second->SetToRecordNumber(1));
  std::vector<uint8_t> image(first->GetRecordSize());
  ASSERT_EQ(first->GetCurrentRecord(image.data(), false), 0);
  ASSERT_EQ(first->GetCurrentRecord(image.data(), true), 0);  // the edit begins

  std::vector<uint8_t> other(second->GetRecordSize());
  ASSERT_EQ(second->GetCurrentRecord(other.data(), false), 0);
  EXPECT_EQ(EngineErrorOf([&] { second->GetCurrentRecord(other.data(), true); }),
            VDB_RECLOCKFAILED);
  EXPECT_EQ(EngineErrorOf([&] { second->DeleteRecord(other.data(), true); }), VDB_RECLOCKFAILED);
  first->DeleteRecord(image.data(), true);  // the record this cursor has in edit
  EXPECT_EQ(first->GetRecordCount(), 1u);

  // A record changed since it was read is refused when the edit begins, and stays unlocked.
  ASSERT_TRUE(first->SetToRecordNumber(1));
  ASSERT_EQ(first->GetCurrentRecord(image.data(), false), 0);
  ASSERT_TRUE(second->SetToRecordNumber(1));
  TRow changed(*second);
  ASSERT_EQ(second->GetCurrentRecord(other.data(), false), 0);
  ASSERT_EQ(second->GetCurrentRecord(other.data(), true), 0);
  second->ModifyRecord(changed.Text(2, "changed").data(), true, true);
  EXPECT_EQ(EngineErrorOf([&] { first->GetCurrentRecord(image.data(), true); }),
            VDB_KEYORRECDELETED);
  EXPECT_FALSE(first->Table().IsCursorLocked(first->GetPosition()));
  ASSERT_EQ(second->GetCurrentRecord(other.data(), false), 0);
  ASSERT_EQ(second->GetCurrentRecord(other.data(), true), 0);
  second->CancelRecord();
  EXPECT_FALSE(second->Table().IsCursorLocked(second->GetPosition()));
}

TEST_F(EditProtocolTest, ExclusiveTablesWriteThroughUnlessTheyDieWithTheProcess) {
  for (bool temporary : {false, true}) {
    SCOPED_TRACE(temporary ? "temporary" : "kept");
    const std::string name = temporary ? "Scratch" : "Kept";
    auto creator = Cursor(name, true);
    creator->CreateTable(NotesDefinition(), true, nullptr, {}, {}, false);
    auto cursor = Cursor(name, true);
    cursor->SetTemporary(temporary);
    cursor->Open();
    const auto before = TableFiles(name);
    TRow row(*cursor);
    cursor->AppendRecord(row.Text(2, "row").data(), true);
    // A kept table's unforced commit waits in its side file until the table files are flushed:
    // no page of it may reach them before its record is on the disk.
    EXPECT_EQ(TableFiles(name), before);
    cursor->FlushOSBuffers();
    const auto after = TableFiles(name);
    EXPECT_EQ(after[0] != before[0], !temporary);
    EXPECT_EQ(after[1] != before[1], !temporary);
    EXPECT_EQ(cursor->IsBufferDirty(), temporary);
    if (!temporary) {
      // The stored header counts the record and the file holds it.
      EXPECT_EQ(LoadUInt32(reinterpret_cast<const uint8_t*>(after[0].data()) +
                           data_file_format::kNextRecordNumber),
                2u);
      EXPECT_EQ(after[0].size(), 127u + 4u * 768u + cursor->GetRecordSize());
    }
    cursor->Close(false);
  }
}

// A batch of appends stores what single appends would, on the temporary table it serves (one
// commit) and on a kept one (a commit each): a key violation stops it after the records before.
TEST_F(EditProtocolTest, ABatchOfAppendsStopsAtAKeyViolationKeepingTheRecordsBefore) {
  for (bool temporary : {true, false}) {
    SCOPED_TRACE(temporary ? "temporary" : "kept");
    const std::string name = temporary ? "BatchScratch" : "BatchKept";
    auto creator = Cursor(name, true);
    creator->CreateTable(UniqueDefinition(), true, nullptr, {}, {}, false);
    auto cursor = Cursor(name, true);
    cursor->SetTemporary(temporary);
    cursor->Open();
    const std::pair<const char*, int32_t> values[] = {{"b", 1}, {"a", 2}, {"b", 3}, {"c", 4}};
    std::vector<TRow> rows;
    for (const auto& [text, count] : values) {
      rows.emplace_back(*cursor).Text(2, text).Value<int32_t>(3, count);
    }
    std::vector<uint8_t*> images;
    for (TRow& row : rows) images.push_back(row.data());
    EXPECT_EQ(EngineErrorOf([&] { cursor->AppendRecords(images); }), VDB_KEYVIOL);
    EXPECT_EQ(cursor->GetRecordCount(), 2u);
    EXPECT_EQ(WalkNames(*cursor), (std::vector<std::string>{"b", "a"}));
    cursor->AppendRecords(std::span(images).subspan(3));
    EXPECT_EQ(cursor->GetRecordCount(), 3u);
    cursor->SetIndex("ByName");
    EXPECT_EQ(WalkNames(*cursor), (std::vector<std::string>{"a", "b", "c"}));
    cursor->Close(false);
  }
}

// Another process on the same table: its changes are seen, its locks are respected.
TEST_F(EditProtocolTest, AnotherProcessesChangesAndLocksReachTheCursor) {
  GetEngine().SetStrictChangeDetection(true);
  GetEngine().SetLockRetryCount(1);
  GetEngine().SetLockWaitTime(1);
  auto cursor = CreateOpen("Processes", NotesDefinition(), false);
  TRow row(*cursor);
  cursor->AppendRecord(row.Text(2, "mine").data(), false);

  TFileLockHelperProcess helper(folder_.Path());
  ASSERT_EQ(helper.Command("table shared " + folder_.Path() + " Processes"), "ok");
  EXPECT_EQ(helper.Command("count"), "1");
  ASSERT_EQ(helper.Command("append theirs"), "ok");
  cursor->First();
  EXPECT_EQ(cursor->GetRecordCount(), 2u);
  EXPECT_EQ(testing::WalkNames(*cursor), (std::vector<std::string>{"mine", "theirs"}));

  ASSERT_EQ(helper.Command("edit 1"), "ok");
  ASSERT_TRUE(cursor->SetToRecordNumber(1));
  std::vector<uint8_t> image(cursor->GetRecordSize());
  ASSERT_EQ(cursor->GetCurrentRecord(image.data(), false), 0);
  EXPECT_EQ(EngineErrorOf([&] { cursor->DeleteRecord(image.data(), true); }), VDB_RECLOCKFAILED);
  EXPECT_EQ(cursor->GetRecordCount(), 2u);
  ASSERT_EQ(helper.Command("cancel"), "ok");
  cursor->DeleteRecord(image.data(), true);
  EXPECT_EQ(helper.Command("count"), "1");

  // An exclusive opener is refused while the table is shared, and the other way round.
  auto exclusive = Cursor("Processes", true);
  ASSERT_EQ(helper.Command("closetable"), "ok");
  cursor->Close(false);
  exclusive->Open();
  EXPECT_EQ(helper.Command("table shared " + folder_.Path() + " Processes"), "error 11013");
}

// --- Random edits against an oracle ----------------------------------------------------------

// What the table should hold: by record ID, the name, count and memo of each live record.
struct TOracleRow {
  std::string name;
  int32_t count = 0;
  std::string notes;
};

class RandomEditsTest : public CursorTableTest {
 protected:
  static constexpr int kEdits = 10000;

  // The cursor goes before the engine stops.
  void TearDown() override {
    cursor_.reset();
    CursorTableTest::TearDown();
  }

  // Words from a small vocabulary, so that records share many of them; now and then a memo of
  // up to 200 KB.
  std::string RandomText(std::mt19937& random, std::size_t bytes) {
    std::string text;
    while (text.size() < bytes) {
      text += "w" + std::to_string(random() % 400) + (random() % 9 == 0 ? ", " : " ");
    }
    text.resize(bytes);
    return text;
  }

  std::size_t MemoSize(std::mt19937& random) {
    const uint32_t kind = random() % 100;
    if (kind < 50) return 0;
    if (kind < 99) return random() % 256;
    return random() % (200 * 1024);
  }

  // A row image with the oracle row's values; the memo is written only when `withNotes`.
  void Fill(TRow& row, const TOracleRow& values, bool withNotes) {
    row.Text(2, values.name).Value<int32_t>(3, values.count);
    if (withNotes) WriteBlobText(row.data(), values.notes);
  }

  void WriteBlobText(uint8_t* image, const std::string& text) {
    uint32_t size = 0;
    ASSERT_EQ(cursor_->OpenBlob(4, image, kBlobOpenReadWrite, false, false, size), 0);
    ASSERT_EQ(cursor_->TruncateBlob(4, image, 0, false), 0);
    ASSERT_EQ(cursor_->PutBlob(4, image, 0, reinterpret_cast<const uint8_t*>(text.data()),
                               static_cast<uint32_t>(text.size()), false),
              0);
  }

  bool CountTaken(int32_t count, uint32_t exceptId) const {
    for (const auto& [id, row] : oracle_) {
      if (row.count == count && id != exceptId) return true;
    }
    return false;
  }

  // Stands on a random live record; its ID.
  uint32_t PickRecord(std::mt19937& random) {
    const uint32_t n = random() % cursor_->GetRecordCount() + 1;
    EXPECT_TRUE(cursor_->SetToRecordNumber(n));
    return static_cast<uint32_t>(
        testing::IntegerOf(*cursor_, cursor_->GetCurrentRecordBuffer(), 1));
  }

  void Edit(std::mt19937& random) {
    const uint32_t kind = random() % 10;
    if (kind < 5 || oracle_.empty()) {
      TOracleRow values{RandomText(random, random() % 21), static_cast<int32_t>(random() % 20000),
                        RandomText(random, MemoSize(random))};
      TRow row(*cursor_);
      Fill(row, values, !values.notes.empty());
      if (CountTaken(values.count, 0)) {
        EXPECT_EQ(EngineErrorOf([&] { cursor_->AppendRecord(row.data(), true); }), VDB_KEYVIOL);
        cursor_->FreeAllBlobs(true);
        return;
      }
      cursor_->AppendRecord(row.data(), true);
      cursor_->FreeAllBlobs(true);
      oracle_[static_cast<uint32_t>(testing::IntegerOf(*cursor_, row.data(), 1))] = values;
      return;
    }
    const uint32_t id = PickRecord(random);
    std::vector<uint8_t> image(cursor_->GetRecordSize());
    ASSERT_EQ(cursor_->GetCurrentRecord(image.data(), false), 0);
    if (kind < 8) {
      TOracleRow values = oracle_.at(id);
      if (random() % 2) values.name = RandomText(random, random() % 21);
      if (random() % 2) values.count = static_cast<int32_t>(random() % 20000);
      const bool newNotes = random() % 2;
      if (newNotes) values.notes = RandomText(random, MemoSize(random));
      ASSERT_EQ(cursor_->GetCurrentRecord(image.data(), true), 0);
      TRow row(*cursor_);
      std::memcpy(row.data(), image.data(), image.size());
      Fill(row, values, newNotes);
      if (CountTaken(values.count, id)) {
        EXPECT_EQ(EngineErrorOf([&] { cursor_->ModifyRecord(row.data(), true, true); }),
                  VDB_KEYVIOL);
        cursor_->FreeAllBlobs(true);
        cursor_->CancelRecord();
        return;
      }
      cursor_->ModifyRecord(row.data(), true, true);
      cursor_->FreeAllBlobs(true);
      // The name as stored: trailing blanks go, an empty one is NULL.
      values.name = TextOf(*cursor_, cursor_->GetCurrentRecordBuffer(), 2);
      oracle_[id] = values;
      return;
    }
    cursor_->DeleteRecord(image.data(), true);
    oracle_.erase(id);
  }

  // The table against the oracle, record by record, then the walker.
  void Check() {
    ASSERT_EQ(cursor_->GetRecordCount(), oracle_.size());
    TTableWalker walker(*cursor_);
    EXPECT_EQ(walker.Walk(), std::vector<std::string>{});
    std::map<uint32_t, TOracleRow> stored;
    for (const auto& [n, record] : walker.Live()) {
      std::vector<uint8_t> image = record;
      const auto id = static_cast<uint32_t>(testing::IntegerOf(*cursor_, image.data(), 1));
      stored[id] = {TextOf(*cursor_, image.data(), 2),
                    testing::IntegerOf(*cursor_, image.data(), 3),
                    ReadBlob(*cursor_, image.data(), 4)};
    }
    ASSERT_EQ(stored.size(), oracle_.size());
    for (const auto& [id, row] : oracle_) {
      const TOracleRow& found = stored.at(id);
      EXPECT_EQ(found.name, TextOf(*cursor_, TRowImage(row).data(), 2)) << id;
      EXPECT_EQ(found.count, row.count) << id;
      EXPECT_TRUE(found.notes == row.notes) << id;
    }
  }

  // The oracle's name as the table stores it.
  std::vector<uint8_t> TRowImage(const TOracleRow& row) {
    TRow image(*cursor_);
    image.Text(2, row.name);
    return std::vector<uint8_t>(image.data(), image.data() + cursor_->GetRecordSize());
  }

  std::unique_ptr<TDataCursor> cursor_;
  std::map<uint32_t, TOracleRow> oracle_;
};

TEST_F(RandomEditsTest, TenThousandSeededEditsKeepEveryIndexInStep) {
  TTableDefinition definition = NotesDefinition();
  definition.Indexes.push_back(DefinedIndex("ByCount", {3}, true));
  cursor_ = CreateOpen("Random", definition, false);
  std::mt19937 random(20240517);
  for (int edit = 1; edit <= kEdits; ++edit) {
    Edit(random);
    if (HasFatalFailure()) return;
    if (edit % 2500 == 0) Check();
  }
  cursor_->Close(false);
  cursor_->Open();
  Check();
}

// --- A writer killed at random ---------------------------------------------------------------

// Rounds of a writer process posting to the partner table, exclusive in the first half of the
// rounds and shared in the second, killed (SIGKILL) either while it waits between two changes or
// at once after some acknowledged change, most likely inside the next one. After a kill inside a
// change the program checks the table as it does on its own (verify; repair when damaged; verify
// again) and the next round writes on what the check left. TUVARO_CRASH_ROUNDS sets the number of
// rounds.
class CrashTest : public CursorTableTest {
 protected:
  static int Rounds() {
    const char* rounds = std::getenv("TUVARO_CRASH_ROUNDS");
    return rounds != nullptr ? std::max(1, std::atoi(rounds)) : 4;
  }

  void CreatePartnerTable() {
    auto creator = Cursor(kTable, true);
    creator->CreateTable(partner::PartnerTableDefinition(), true, nullptr, {}, {}, true);
    acknowledged_.clear();
  }

  // The change the writer announced and has not acknowledged.
  struct TInFlight {
    std::string Kind;  // "A", "M" or "D"; empty when no change is in flight
    uint32_t Id = 0;
    std::string Url;
    std::string Status;
    uint64_t MemoDigest = 0;
  };

  // Takes one line of the writer; answers whether it acknowledged a change.
  bool TakeLine(const std::string& line) {
    std::istringstream words(line);
    std::string kind;
    words >> kind;
    if (kind == "W") {
      inFlight_ = {};
      words >> inFlight_.Kind;
      if (inFlight_.Kind == "A") words >> inFlight_.Url >> inFlight_.MemoDigest;
      if (inFlight_.Kind == "M") words >> inFlight_.Id >> inFlight_.Status >> inFlight_.MemoDigest;
      if (inFlight_.Kind == "D") words >> inFlight_.Id;
      return false;
    }
    if (kind == "error") ADD_FAILURE() << "the writer failed: " << line;
    if (kind != "A" && kind != "M" && kind != "D") return false;
    uint32_t id = 0;
    uint64_t checksum = 0;
    words >> id >> checksum;
    if (kind == "D") {
      acknowledged_.erase(id);
    } else {
      acknowledged_[id] = checksum;
    }
    inFlight_ = {};
    return true;
  }

  // Runs the writer until it is killed; true when it was killed between two changes. Lines the
  // writer wrote before the kill are all taken: the changes they acknowledge are done.
  bool RunWriter(bool exclusive, uint32_t seed, std::mt19937& random) {
    TFileLockHelperProcess writer(
        folder_.Path(), TUVARO_PARTNER_CRASH_HELPER,
        {folder_.Path(), kTable, exclusive ? "exclusive" : "shared", std::to_string(seed)});
    inFlight_ = {};
    const bool betweenChanges = random() % 2 == 0;
    const uint32_t changes = 5 + random() % 60;
    uint32_t seen = 0;
    for (;;) {
      const std::string line = writer.ReadLine();
      seen += TakeLine(line);
      const bool due = seen >= changes || line.starts_with("error");
      if (line == "pause" && due && betweenChanges) {
        writer.Kill();
        return true;
      }
      if (line == "pause") writer.Send("go");
      if (due && !betweenChanges) {
        writer.Kill();
        TakeRemainingLines(writer);
        return false;
      }
    }
  }

  // A line cut off by the kill is no acknowledgement.
  void TakeRemainingLines(TFileLockHelperProcess& writer) {
    try {
      for (;;) TakeLine(writer.ReadLine());
    } catch (const std::runtime_error&) {
    }
  }

  // The table opens, the walker finds nothing, and its live rows by record ID.
  std::map<uint32_t, TStoredRow> StoredRows() {
    auto cursor = Cursor(kTable, true);
    cursor->Open();
    return StoredPartnerRows(*cursor);
  }

  // After a kill between changes: every acknowledged row reads back as it was acknowledged and
  // nothing else is there.
  void CheckSurvivors() {
    std::map<uint32_t, uint64_t> checksums;
    for (const auto& [id, row] : StoredRows()) checksums[id] = row.Checksum;
    EXPECT_EQ(checksums, acknowledged_);
  }

  // Verification or repair of the table as the program runs it; its result.
  bool CheckTable(bool verifyOnly, std::vector<std::string>& lines) {
    auto cursor = Cursor(kTable, true);
    cursor->SetLogCallback(
        [&lines](TDataCursor&, std::string_view line) { lines.emplace_back(line); });
    bool result = false;
    EXPECT_EQ(
        EngineErrorOf([&] { result = cursor->VerifyOrRepairTable({.VerifyOnly = verifyOnly}); }),
        0);
    return result;
  }

  // After a kill inside a change: the program's check ends with verify true, every acknowledged
  // row reads back byte-identical and the change in flight is whole or absent. The rows found
  // are what the next round's writer continues from.
  void CheckAfterKillInChange() {
    std::vector<std::string> lines;
    if (!CheckTable(true, lines)) {
      CheckTable(false, lines);
      std::vector<std::string> again;
      EXPECT_TRUE(CheckTable(true, again)) << ::testing::PrintToString(again);
    }
    const std::map<uint32_t, TStoredRow> stored = StoredRows();
    ExpectInFlightWholeOrAbsent(stored);
    std::map<uint32_t, uint64_t> checksums;
    for (const auto& [id, row] : stored) checksums[id] = row.Checksum;
    EXPECT_EQ(checksums, acknowledged_) << ::testing::PrintToString(lines);
    acknowledged_ = std::move(checksums);
  }

  // Checks the in-flight change's row: the old row or none, or the whole new one, which then
  // counts as acknowledged; the rest of `stored` must be what was acknowledged.
  void ExpectInFlightWholeOrAbsent(const std::map<uint32_t, TStoredRow>& stored) {
    if (inFlight_.Kind == "A") {
      for (auto row = stored.begin(); row != stored.end(); ++row) {
        if (acknowledged_.contains(row->first)) continue;
        EXPECT_EQ(row->second.Url, inFlight_.Url);
        EXPECT_EQ(row->second.MemoDigest, inFlight_.MemoDigest) << "the append is torn";
        acknowledged_[row->first] = row->second.Checksum;
        break;
      }
    } else if (inFlight_.Kind == "M" && stored.contains(inFlight_.Id)) {
      const TStoredRow& row = stored.at(inFlight_.Id);
      const bool whole = row.Status == inFlight_.Status && row.MemoDigest == inFlight_.MemoDigest;
      EXPECT_TRUE(row.Checksum == acknowledged_[inFlight_.Id] || whole) << "the change is torn";
      if (whole) acknowledged_[inFlight_.Id] = row.Checksum;
    } else if (inFlight_.Kind == "D" && !stored.contains(inFlight_.Id)) {
      acknowledged_.erase(inFlight_.Id);
    }
  }

  static constexpr const char* kTable = "DB-Crash";
  std::map<uint32_t, uint64_t> acknowledged_;
  TInFlight inFlight_;
};

TEST_F(CrashTest, AKilledWriterLosesNoAcknowledgedChange) {
  CreatePartnerTable();
  std::mt19937 random(4711);
  const int rounds = Rounds();
  for (int round = 0; round < rounds; ++round) {
    const bool exclusive = round < (rounds + 1) / 2;
    SCOPED_TRACE("round " + std::to_string(round) + (exclusive ? " exclusive" : " shared"));
    if (RunWriter(exclusive, 1000u + static_cast<uint32_t>(round), random)) {
      CheckSurvivors();
    } else {
      CheckAfterKillInChange();
    }
    if (HasFailure()) return;
  }
}

}  // namespace
}  // namespace tuvaro::engine
