#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "cursor_table_fixture.h"
#include "engine/base/engine_languages.h"
#include "engine/base/little_endian.h"
#include "engine/cursors/data_cursor.h"
#include "engine/file_lock_helper_process.h"
#include "engine/storage/data_file.h"
#include "engine/storage/index_file.h"
#include "engine/tables/data_session.h"

namespace tuvaro::engine {
namespace {

using testing::CursorTableTest;
using testing::DefinedField;
using testing::DefinedIndex;
using testing::EngineErrorOf;
using testing::NotesDefinition;
using testing::TextOf;
using testing::TRow;
using testing::WalkNames;

// Each case runs on an exclusive and on a shared cursor, in record order (the internal primary
// index) and in the order of the "ByName" index.
struct TOrderCase {
  bool exclusive;
  bool byName;
};

class NavigationTest : public CursorTableTest, public ::testing::WithParamInterface<TOrderCase> {
 protected:
  // Names appended in this order.
  std::unique_ptr<TDataCursor> Table(const std::vector<std::string>& names) {
    auto cursor = CreateOpen("Nav", NotesDefinition(), GetParam().exclusive);
    for (const std::string& name : names) {
      TRow row(*cursor);
      cursor->AppendRecord(row.Text(2, name).data(), false);
    }
    if (GetParam().byName) cursor->SetIndex("ByName");
    cursor->First();
    return cursor;
  }

  // The names in the cursor's order.
  std::vector<std::string> Ordered(std::vector<std::string> names) const {
    if (GetParam().byName) std::sort(names.begin(), names.end());
    return names;
  }
};

TEST_P(NavigationTest, AnEmptyTableAnswersWithCodesAndZeroedBuffers) {
  auto cursor = Table({});
  std::vector<uint8_t> buffer(cursor->GetRecordSize(), 0xAA);
  const std::vector<uint8_t> zeros(buffer.size(), 0);
  cursor->First();
  EXPECT_EQ(cursor->GetNextRecord(buffer.data()), VDB_EOF);
  EXPECT_EQ(buffer, zeros);
  std::fill(buffer.begin(), buffer.end(), 0xAA);
  cursor->Last();
  EXPECT_EQ(cursor->GetPriorRecord(buffer.data()), VDB_BOF);
  EXPECT_EQ(buffer, zeros);
  std::fill(buffer.begin(), buffer.end(), 0xAA);
  EXPECT_EQ(cursor->GetCurrentRecord(buffer.data(), false), VDB_NOCURRREC);
  EXPECT_EQ(buffer, zeros);
  EXPECT_EQ(cursor->GetRecordCount(), 0u);
  EXPECT_FALSE(cursor->SetToRecordNumber(1));
}

TEST_P(NavigationTest, TheEndsOfTheViewAreAnsweredNotRaised) {
  auto cursor = Table({"delta", "alpha", "charlie", "bravo"});
  const auto names = Ordered({"delta", "alpha", "charlie", "bravo"});
  std::vector<uint8_t> buffer(cursor->GetRecordSize());
  EXPECT_EQ(cursor->GetCurrentRecord(buffer.data(), false), VDB_BOF);
  EXPECT_EQ(cursor->GetPriorRecord(buffer.data()), VDB_BOF);
  ASSERT_EQ(cursor->GetNextRecord(buffer.data()), 0);
  EXPECT_EQ(TextOf(*cursor, buffer.data(), 2), names[0]);
  ASSERT_EQ(cursor->GetNextRecord(buffer.data()), 0);
  EXPECT_EQ(TextOf(*cursor, buffer.data(), 2), names[1]);
  EXPECT_EQ(cursor->GetRecordNumber(), 2u);

  cursor->Last();
  EXPECT_EQ(cursor->GetNextRecord(buffer.data()), VDB_EOF);
  EXPECT_EQ(cursor->GetCurrentRecord(buffer.data(), false), VDB_EOF);
  ASSERT_EQ(cursor->GetPriorRecord(buffer.data()), 0);
  EXPECT_EQ(TextOf(*cursor, buffer.data(), 2), names[3]);
  EXPECT_EQ(cursor->GetRecordNumber(), 4u);

  // Ten asked for with three left: three delivered.
  cursor->First();
  ASSERT_EQ(cursor->GetNextRecord(nullptr), 0);
  uint32_t count = 10;
  std::vector<uint8_t> block(10u * cursor->GetRecordSize());
  EXPECT_EQ(cursor->ReadRecordBlock(count, block.data()), VDB_EOF);
  EXPECT_EQ(count, 3u);
  EXPECT_EQ(TextOf(*cursor, block.data() + 2u * cursor->GetRecordSize(), 2), names[3]);
}

TEST_P(NavigationTest, RecordNumbersAndBookmarksFollowTheView) {
  auto cursor = Table({"delta", "alpha", "charlie", "bravo", "echo"});
  const auto names = Ordered({"delta", "alpha", "charlie", "bravo", "echo"});
  for (uint32_t n = 1; n <= names.size(); ++n) {
    ASSERT_TRUE(cursor->SetToRecordNumber(n));
    std::vector<uint8_t> buffer(cursor->GetRecordSize());
    ASSERT_EQ(cursor->GetCurrentRecord(buffer.data(), false), 0);
    EXPECT_EQ(TextOf(*cursor, buffer.data(), 2), names[n - 1]);
  }
  EXPECT_FALSE(cursor->SetToRecordNumber(9));
  EXPECT_EQ(cursor->GetCurrentRecord(nullptr, false), VDB_EOF);

  ASSERT_TRUE(cursor->SetToRecordNumber(3));
  std::vector<uint8_t> third(cursor->GetBookmarkSize());
  cursor->GetBookmark(third.data());
  EXPECT_EQ(cursor->GetBookmarkSize(), GetParam().byName ? cursor->KeySize() : 4);
  cursor->First();
  EXPECT_TRUE(cursor->SetToBookmark(third.data(), false, false));
  EXPECT_EQ(cursor->GetRecordNumber(), 3u);
  std::vector<uint8_t> fourth(cursor->GetBookmarkSize());
  ASSERT_TRUE(cursor->SetToRecordNumber(4));
  cursor->GetBookmark(fourth.data());
  EXPECT_EQ(cursor->CompareBookmarks(third.data(), fourth.data()), -1);
  EXPECT_EQ(cursor->CompareBookmarks(fourth.data(), third.data()), 1);
  EXPECT_EQ(cursor->CompareBookmarks(third.data(), third.data()), 0);

  // The bookmarked record goes: the bookmark leads to its next neighbour, and says so.
  ASSERT_TRUE(cursor->SetToRecordNumber(3));
  std::vector<uint8_t> image(cursor->GetRecordSize());
  ASSERT_EQ(cursor->GetCurrentRecord(image.data(), false), 0);
  cursor->DeleteRecord(image.data(), true);
  EXPECT_EQ(cursor->GetRecordNumber(), 3u);
  EXPECT_EQ(TextOf(*cursor, cursor->GetCurrentRecordBuffer(), 2), names[3]);
  cursor->First();
  EXPECT_FALSE(cursor->SetToBookmark(third.data(), false, false));
  EXPECT_EQ(TextOf(*cursor, cursor->GetCurrentRecordBuffer(), 2), names[3]);
  EXPECT_EQ(WalkNames(*cursor), (std::vector<std::string>{names[0], names[1], names[3], names[4]}));
}

INSTANTIATE_TEST_SUITE_P(Orders, NavigationTest,
                         ::testing::Values(TOrderCase{true, false}, TOrderCase{false, false},
                                           TOrderCase{true, true}, TOrderCase{false, true}));

using NavigationRecordOrderTest = CursorTableTest;

TEST_F(NavigationRecordOrderTest, BookmarksOfDeletedRecordsSnapToTheirNeighbours) {
  auto cursor = CreateOpen("Snap", NotesDefinition(), true);
  for (const char* name : {"a", "b", "c", "d"}) {
    TRow row(*cursor);
    cursor->AppendRecord(row.Text(2, name).data(), false);
  }
  std::vector<uint8_t> image(cursor->GetRecordSize());
  for (uint32_t n : {4u, 2u}) {  // the last record, then one in the middle
    ASSERT_TRUE(cursor->SetToRecordNumber(n));
    ASSERT_EQ(cursor->GetCurrentRecord(image.data(), false), 0);
    cursor->DeleteRecord(image.data(), false);
  }
  uint8_t bookmark[4];
  StoreUInt32(bookmark, 2);
  EXPECT_FALSE(cursor->SetToBookmark(bookmark, false, false));
  EXPECT_EQ(cursor->GetPosition(), 3u);  // the next record after it
  EXPECT_EQ(cursor->GetRecordNumber(), 2u);
  StoreUInt32(bookmark, 4);
  EXPECT_FALSE(cursor->SetToBookmark(bookmark, false, false));
  EXPECT_EQ(cursor->GetPosition(), 3u);  // none after it: the last one before it
  StoreUInt32(bookmark, 1);
  EXPECT_TRUE(cursor->SetToBookmark(bookmark, false, false));
  StoreUInt32(bookmark, 0);
  cursor->SetToBookmark(bookmark, false, false);  // 0 leaves the cursor alone
  EXPECT_EQ(cursor->GetPosition(), 1u);
  EXPECT_EQ(cursor->GetRecordCount(), 2u);

  // Read-ahead counts the visible records that follow physically: 1 (3 is next but 2 is gone).
  ASSERT_TRUE(cursor->SetToRecordNumber(1));
  EXPECT_EQ(cursor->GetReadAheadCount(10, 1), 1u);
  TRow row(*cursor);
  cursor->AppendRecord(row.Text(2, "e").data(), false);
  ASSERT_TRUE(cursor->SetToRecordNumber(2));
  EXPECT_EQ(cursor->GetPosition(), 3u);
  EXPECT_EQ(cursor->GetReadAheadCount(10, 1), 1u);  // 4 is deleted
  EXPECT_EQ(cursor->GetReadAheadCount(10, 2), 1u);  // 2 is deleted
  ASSERT_TRUE(cursor->SetToRecordNumber(3));
  EXPECT_EQ(cursor->GetPosition(), 5u);
  EXPECT_EQ(cursor->GetReadAheadCount(10, 1), 1u);
}

// A cursor opened in record order leaves its view to be built when it is first looked at (the
// deleted records need not be walked for a cursor that only adds records): what it adds or
// deletes before then shows in the view, and its count is right all along.
TEST_F(NavigationRecordOrderTest, ChangesBeforeTheFirstLookAtTheViewShowInIt) {
  {
    auto cursor = CreateOpen("Pending", NotesDefinition(), true);
    for (const char* name : {"a", "b", "c", "d"}) {
      TRow row(*cursor);
      cursor->AppendRecord(row.Text(2, name).data(), false);
    }
    std::vector<uint8_t> image(cursor->GetRecordSize());
    for (uint32_t n : {3u, 1u}) {  // positions: the later first
      ASSERT_TRUE(cursor->SetToRecordNumber(n));
      ASSERT_EQ(cursor->GetCurrentRecord(image.data(), false), 0);
      cursor->DeleteRecord(image.data(), false);
    }
  }
  const auto sortedNames = [](TDataCursor& cursor) {
    std::vector<std::string> names = WalkNames(cursor);
    std::sort(names.begin(), names.end());
    return names;
  };
  for (const char* added : {"e", "f"}) {
    SCOPED_TRACE(added);
    auto cursor = Cursor("Pending", true);
    cursor->Open();
    const uint32_t before = cursor->GetRecordCount();
    std::vector<uint8_t> image(cursor->GetRecordSize());
    EXPECT_EQ(cursor->GetCurrentRecord(image.data(), false), VDB_BOF);
    TRow row(*cursor);
    cursor->AppendRecord(row.Text(2, added).data(), false);
    EXPECT_EQ(cursor->GetRecordCount(), before + 1);
    std::vector<std::string> expected{"b", "d", "e"};
    if (std::string(added) == "f") expected.push_back("f");
    EXPECT_EQ(sortedNames(*cursor), expected);
  }
}

TEST_F(NavigationRecordOrderTest, SetIndexSwitchesOrdersAndDropsTheRange) {
  auto cursor = CreateOpen("Index", NotesDefinition(), false);
  for (const char* name : {"c", "a", "b"}) {
    TRow row(*cursor);
    cursor->AppendRecord(row.Text(2, name).data(), false);
  }
  cursor->SetIndex("byname");
  EXPECT_EQ(cursor->GetActiveIndex(), 1);
  TRow low(*cursor), high(*cursor);
  low.Text(2, "b");
  high.Text(2, "c");
  cursor->SetRange(false, low.data(), high.data(), 1, 1);
  EXPECT_EQ(cursor->GetRecordCount(), 2u);
  cursor->SetIndex("BYNAME");  // the active index: nothing happens, the range survives
  EXPECT_TRUE(cursor->RangeActive());
  EXPECT_EQ(EngineErrorOf([&] { cursor->SetIndex("Missing"); }), VDB_INVALIDINDEXNAME);
  EXPECT_FALSE(cursor->RangeActive());
  EXPECT_EQ(cursor->GetActiveIndex(), 1);

  // The empty name is the primary index; internal, it orders by record with 4-byte bookmarks.
  ASSERT_TRUE(cursor->SetToRecordNumber(2));
  EXPECT_EQ(TextOf(*cursor, cursor->GetCurrentRecordBuffer(), 2), "b");
  cursor->SetIndex("");
  EXPECT_TRUE(cursor->InRecordOrder());
  EXPECT_EQ(cursor->GetBookmarkSize(), 4);
  EXPECT_EQ(TextOf(*cursor, cursor->GetCurrentRecordBuffer(), 2), "b");  // still on its record
  EXPECT_EQ(cursor->GetRecordNumber(), 3u);
  EXPECT_EQ(WalkNames(*cursor), (std::vector<std::string>{"c", "a", "b"}));
}

TEST_F(NavigationRecordOrderTest, AMissingRangeBoundLeavesThatSideOpen) {
  const uint16_t german = MakeLanguageId(7, 1);
  for (uint16_t language : {uint16_t{0}, german}) {
    for (bool descending : {false, true}) {
      SCOPED_TRACE(std::to_string(language) + (descending ? " descending" : ""));
      TTableDefinition definition = NotesDefinition();
      definition.LanguageId = language;
      definition.Indexes[1] = DefinedIndex("ByName", {2}, false, false, descending);
      const std::string name = "Open" + std::to_string(language) + (descending ? "D" : "A");
      auto cursor = CreateOpen(name, definition, true);
      for (const char* text : {"a", "b", "c", "d"}) {
        TRow row(*cursor);
        cursor->AppendRecord(row.Text(2, text).data(), false);
      }
      cursor->SetIndex("ByName");
      TRow b(*cursor);
      b.Text(2, "b");
      // From "b" on: b, c, d ascending; b, a descending.
      cursor->SetRange(false, b.data(), nullptr, 1, 0);
      EXPECT_EQ(cursor->GetRecordCount(), descending ? 2u : 3u);
      cursor->SetRange(false, nullptr, b.data(), 0, 1);
      EXPECT_EQ(cursor->GetRecordCount(), descending ? 3u : 2u);
      EXPECT_EQ(WalkNames(*cursor).front(), descending ? "d" : "a");
      cursor->SetRange(false, nullptr, nullptr, 0, 0);
      EXPECT_EQ(cursor->GetRecordCount(), 4u);
    }
  }
}

TEST_F(NavigationRecordOrderTest, ClonesTakeTheIndexRangeFieldsAndPosition) {
  auto cursor = CreateOpen("Clone", NotesDefinition(), true);
  for (const char* name : {"c", "a", "b", "d"}) {
    TRow row(*cursor);
    cursor->AppendRecord(row.Text(2, name).data(), false);
  }
  cursor->SetIndex("ByName");
  TRow low(*cursor);
  low.Text(2, "b");
  cursor->SetRange(false, low.data(), nullptr, 1, 0);
  cursor->First();  // before "b", which is loaded
  auto clone = cursor->Clone();
  EXPECT_TRUE(clone->IsClone());
  EXPECT_EQ(clone->GetRecordCount(), 3u);
  EXPECT_EQ(clone->GetFieldCount(), cursor->GetFieldCount());
  std::vector<uint8_t> buffer(clone->GetRecordSize());
  ASSERT_EQ(clone->GetNextRecord(buffer.data()), 0);
  EXPECT_EQ(TextOf(*clone, buffer.data(), 2), "b");

  // The clone sees its source's appends; the source its clone's.
  TRow row(*cursor);
  cursor->AppendRecord(row.Text(2, "bb").data(), false);
  ASSERT_EQ(clone->GetNextRecord(buffer.data()), 0);
  EXPECT_EQ(TextOf(*clone, buffer.data(), 2), "bb");
  EXPECT_EQ(clone->GetRecordCount(), 4u);
}

// Two cursors of the process on one shared table, and the session's two change detections.
class ChangeDetectionTest : public CursorTableTest, public ::testing::WithParamInterface<bool> {};

TEST_P(ChangeDetectionTest, ACursorSeesAnotherCursorsChangesAndKeepsItsRecord) {
  GetEngine().SetStrictChangeDetection(GetParam());
  auto writer = CreateOpen("Shared", NotesDefinition(), false);
  for (const char* name : {"a", "b", "c"}) {
    TRow row(*writer);
    writer->AppendRecord(row.Text(2, name).data(), false);
  }
  auto reader = Cursor("Shared", false);
  reader->SetReadOnly(true);
  reader->Open();
  ASSERT_TRUE(reader->SetToRecordNumber(2));

  // A record before the reader's goes; one is appended.
  writer->First();
  std::vector<uint8_t> image(writer->GetRecordSize());
  ASSERT_EQ(writer->GetNextRecord(image.data()), 0);
  writer->DeleteRecord(image.data(), true);
  TRow row(*writer);
  writer->AppendRecord(row.Text(2, "d").data(), false);

  std::vector<uint8_t> buffer(reader->GetRecordSize());
  ASSERT_EQ(reader->GetCurrentRecord(buffer.data(), false), 0);
  EXPECT_EQ(TextOf(*reader, buffer.data(), 2), "b");
  EXPECT_EQ(reader->GetRecordNumber(), 1u);
  EXPECT_EQ(reader->GetRecordCount(), 3u);
  EXPECT_EQ(WalkNames(*reader), (std::vector<std::string>{"b", "c", "d"}));
}

// Seek, KeyExists, GoToRecordNumber and OpenBlob are operations of their own: each sees the changes
// made since the last one and gives the check lock back, also when a page read had to take it (cold
// caches).
TEST_P(ChangeDetectionTest, KeyAndNumberOperationsCheckForChangesAndReleaseTheCheckLock) {
  GetEngine().SetStrictChangeDetection(GetParam());
  TTableDefinition definition = NotesDefinition();
  definition.Indexes[1].SetUnique(true);
  auto writer = CreateOpen("Shared", definition, false);
  for (const char* name : {"a", "b", "c"}) {
    TRow row(*writer);
    writer->AppendRecord(row.Text(2, name).data(), false);
  }
  auto reader = Cursor("Shared", false);
  reader->Open();
  std::vector<uint8_t> buffer(reader->GetRecordSize());
  std::vector<uint8_t> key(kMaxKeySize);
  const auto keyOf = [&](const char* name, TDataCursor& cursor) {
    TRow row(cursor);
    cursor.BuildKey(row.Text(2, name).data(), key.data());
    return key.data();
  };
  struct TCase {
    const char* name;
    bool byName;
    std::function<void(TDataCursor&)> operation;
    const char* expected;  // the reader's record afterwards
  };
  const TCase cases[] = {
      {"GoToRecordNumber", false, [](TDataCursor& c) { c.GoToRecordNumber(4); }, "d"},
      {"Seek", true, [&](TDataCursor& c) { EXPECT_TRUE(c.Seek(keyOf("e", c), false)); }, "e"},
      {"KeyExists", true, [&](TDataCursor& c) { EXPECT_TRUE(c.KeyExists(keyOf("f", c))); }, "b"},
      {"OpenBlob", false,
       [&](TDataCursor& c) {
         std::vector<uint8_t> image(c.GetRecordSize());
         uint32_t size = 0;
         EXPECT_EQ(c.OpenBlob(4, image.data(), kBlobOpenRead, false, false, size), 0);
         EXPECT_EQ(c.FreeBlob(4, image.data(), false), 0);
       },
       "b"},
  };
  const char* appended[] = {"d", "e", "f", "g"};
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].name);
    reader->SetIndex(cases[i].byName ? "ByName" : "");
    ASSERT_TRUE(reader->SetToRecordNumber(2));
    TRow row(*writer);
    writer->AppendRecord(row.Text(2, appended[i]).data(), false);
    reader->DropBuffers(false, false);
    cases[i].operation(*reader);
    EXPECT_FALSE(reader->Table().CheckLockHeld());
    ASSERT_EQ(reader->GetCurrentRecord(buffer.data(), false), 0);
    EXPECT_EQ(TextOf(*reader, buffer.data(), 2), cases[i].expected);
    EXPECT_EQ(reader->GetRecordCount(), 4u + i);
  }
}

INSTANTIATE_TEST_SUITE_P(Detection, ChangeDetectionTest, ::testing::Bool());

// Reads in index order take the records of the leaf ahead as one batch, read in file order into the
// record cache. Whoever changes the table between two reads of a batch (a clone of an exclusive
// cursor, another cursor or another process on a shared table), the reader sees what it sees
// reading record by record, as it does with a cache of two records, which leaves no room for a
// batch.
enum class TEditor { kClone, kOtherCursor, kOtherProcess };

class IndexOrderBatchTest : public CursorTableTest, public ::testing::WithParamInterface<TEditor> {
 protected:
  static constexpr uint32_t kRows = 40;

  // Record k holds "nXX" with XX = (k - 1) * 17 mod 40: the index order jumps about the file.
  static std::string NameOf(uint32_t record) {
    char name[8];
    std::snprintf(name, sizeof name, "n%02u", (record - 1) * 17 % kRows);
    return name;
  }
  static uint32_t RecordOf(const std::string& name) {
    for (uint32_t k = 1; k <= kRows; ++k) {
      if (NameOf(k) == name) return k;
    }
    return 0;
  }

  std::unique_ptr<TDataCursor> Reader(const std::string& table, uint32_t cachedRecords) {
    GetEngine().SetDataBufferCount(cachedRecords);
    GetEngine().SetStrictChangeDetection(GetParam() == TEditor::kOtherProcess);
    auto reader = CreateOpen(table, NotesDefinition(), GetParam() == TEditor::kClone);
    for (uint32_t k = 1; k <= kRows; ++k) {
      TRow row(*reader);
      reader->AppendRecord(row.Text(2, NameOf(k)).data(), false);
    }
    if (!inRecordOrder_) reader->SetIndex("ByName");
    if (GetParam() == TEditor::kClone) {
      local_ = reader->Clone();
    } else if (GetParam() == TEditor::kOtherCursor) {
      local_ = Cursor(table, false);
      local_->Open();
    } else {
      helper_ = std::make_unique<testing::TFileLockHelperProcess>(folder_.Path());
      EXPECT_EQ(helper_->Command("table shared " + folder_.Path() + " " + table), "ok");
    }
    if (local_) local_->SetIndex("");
    reader->DropBuffers(false, false);
    return reader;
  }

  // "rename" or "delete" the record holding `name`, or "append" a record holding `name`.
  void Edit(const std::string& op, const std::string& name, const std::string& text = "") {
    if (helper_) {
      const std::string line = op == "append"
                                   ? "append " + name
                                   : op + " " + std::to_string(RecordOf(name)) + " " + text;
      ASSERT_EQ(helper_->Command(line), "ok");
      return;
    }
    std::vector<uint8_t> image(local_->GetRecordSize());
    if (op == "append") {
      TRow row(*local_);
      local_->AppendRecord(row.Text(2, name).data(), false);
      return;
    }
    ASSERT_TRUE(local_->SetToRecordNumber(RecordOf(name)));
    ASSERT_EQ(local_->GetCurrentRecord(image.data(), false), 0);
    if (op == "delete") {
      local_->DeleteRecord(image.data(), false);
      return;
    }
    ASSERT_EQ(local_->GetCurrentRecord(image.data(), true), 0);
    TRow renamed(*local_);
    std::memcpy(renamed.data(), image.data(), image.size());
    renamed.Text(2, text);
    local_->ModifyRecord(renamed.data(), true, false);
  }

  // Every name the reader reads: `readFirst` records, the edit, then on to the end.
  std::vector<std::string> ReadAround(const std::string& table, uint32_t cachedRecords,
                                      bool forward, uint32_t readFirst,
                                      const std::function<void()>& edit) {
    auto reader = Reader(table, cachedRecords);
    std::vector<uint8_t> buffer(reader->GetRecordSize());
    std::vector<std::string> read;
    const auto step = [&] {
      return forward ? reader->GetNextRecord(buffer.data()) : reader->GetPriorRecord(buffer.data());
    };
    if (forward) {
      reader->First();
    } else {
      reader->Last();
    }
    for (uint32_t i = 0; i < readFirst && step() == 0; ++i) {
      read.push_back(TextOf(*reader, buffer.data(), 2));
      EXPECT_EQ(reader->GetRecordNumber(), forward ? i + 1 : kRows - i);
    }
    edit();
    while (step() == 0) read.push_back(TextOf(*reader, buffer.data(), 2));
    reader.reset();
    local_.reset();
    helper_.reset();
    return read;
  }

  std::unique_ptr<TDataCursor> local_;
  std::unique_ptr<testing::TFileLockHelperProcess> helper_;
  bool inRecordOrder_ = false;
};

TEST_P(IndexOrderBatchTest, ChangesBetweenReadsOfABatchShowAsInARecordByRecordRead) {
  std::vector<std::string> all;
  for (uint32_t i = 0; i < kRows; ++i) all.push_back(NameOf(i * 33 % kRows + 1));
  ASSERT_TRUE(std::is_sorted(all.begin(), all.end()));
  const auto without = [&](const std::string& gone) {
    std::vector<std::string> names = all;
    std::erase(names, gone);
    return names;
  };
  const auto replaced = [&](const std::string& old, const std::string& now) {
    std::vector<std::string> names = all;
    *std::find(names.begin(), names.end(), old) = now;
    return names;
  };
  const auto reversed = [](std::vector<std::string> names) {
    std::reverse(names.begin(), names.end());
    return names;
  };
  struct TCase {
    const char* name;
    bool forward;
    uint32_t readFirst;  // records read before the edit
    std::function<void()> edit;
    std::vector<std::string> expected;  // every name read; empty: as record by record
  };
  const TCase cases[] = {
      {"nothing", true, 5, [] {}, all},
      {"the record after next renamed", true, 5, [this] { Edit("rename", "n06", "n06x"); },
       replaced("n06", "n06x")},
      {"the next record deleted", true, 5, [this] { Edit("delete", "n05"); }, without("n05")},
      {"a record appended just ahead", true, 6, [this] { Edit("append", "n05a"); }, {}},
      {"a record ahead moved behind the cursor",
       true,
       5,
       [this] { Edit("rename", "n07", "a07"); },
       {}},
      {"backwards, the record after next renamed", false, 5,
       [this] { Edit("rename", "n33", "n33x"); }, reversed(replaced("n33", "n33x"))},
      {"backwards, the next record deleted", false, 4, [this] { Edit("delete", "n35"); },
       reversed(without("n35"))},
  };
  int number = 0;
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string table = "Batch" + std::to_string(++number);
    const auto single = ReadAround(table + "S", 2, c.forward, c.readFirst, c.edit);
    const auto batched = ReadAround(table + "B", 64, c.forward, c.readFirst, c.edit);
    EXPECT_EQ(batched, single);
    if (!c.expected.empty()) {
      EXPECT_EQ(batched, c.expected);
    }
  }
}

// In record order the steps forward take the records from runs read outside the record cache.
// A change made between two steps shows at the next step as it would reading record by record,
// also for records the change wrote and the cache, holding two records, gave up again.
TEST_P(IndexOrderBatchTest, ChangesAheadOfARunShowAtTheNextStepInRecordOrder) {
  inRecordOrder_ = true;
  std::vector<std::string> all;
  for (uint32_t k = 1; k <= kRows; ++k) all.push_back(NameOf(k));
  const auto edited = [&](std::vector<std::pair<uint32_t, std::string>> renamed, uint32_t deleted,
                          const std::string& appended) {
    std::vector<std::string> names = all;
    for (const auto& [record, name] : renamed) names[record - 1] = name;
    if (deleted != 0) names.erase(names.begin() + deleted - 1);
    if (!appended.empty()) names.push_back(appended);
    return names;
  };
  struct TCase {
    const char* name;
    uint32_t readFirst;  // records read before the edit
    std::function<void()> edit;
    std::vector<std::string> expected;
  };
  const TCase cases[] = {
      {"nothing", 5, [] {}, all},
      {"the record after next renamed", 5, [this] { Edit("rename", NameOf(7), "r07"); },
       edited({{7, "r07"}}, 0, "")},
      {"three records ahead renamed, the first no longer cached", 5,
       [this] {
         Edit("rename", NameOf(8), "r08");
         Edit("rename", NameOf(9), "r09");
         Edit("rename", NameOf(30), "r30");
       },
       edited({{8, "r08"}, {9, "r09"}, {30, "r30"}}, 0, "")},
      {"the next record deleted", 5, [this] { Edit("delete", NameOf(6)); }, edited({}, 6, "")},
      {"a record appended", 39, [this] { Edit("append", "z41"); }, edited({}, 0, "z41")},
  };
  int number = 0;
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string table = "Run" + std::to_string(++number);
    EXPECT_EQ(ReadAround(table, 2, true, c.readFirst, c.edit), c.expected);
  }
}

// Opened exclusively, a walk in index order takes each record straight from the file's mapping:
// nothing is read or copied into the record cache, yet the walk shows what the file and this
// session's unwritten changes hold, after the file grew past the mapping and after it was emptied.
TEST_F(NavigationRecordOrderTest, AWalkInIndexOrderReadsThroughTheMappingAndSeesEveryChange) {
  GetEngine().SetDataBufferCount(64);
  auto cursor = CreateOpen("Walk", NotesDefinition(), true);
  std::vector<std::string> names;
  const auto append = [&](int count) {
    for (int i = 0; i < count; ++i) {
      names.push_back("n" + std::to_string(100000 + names.size() * 7919 % 100003));
      TRow row(*cursor);
      cursor->AppendRecord(row.Text(2, names.back()).data(), false);
    }
  };
  const auto expectWalk = [&](const char* when) {
    SCOPED_TRACE(when);
    std::vector<std::string> sorted = names;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(WalkNames(*cursor), sorted);
  };
  append(40);
  cursor->SetIndex("ByName");
  cursor->FlushBuffers({.Force = true, .Headers = kAllHeaders});
  // The commits reach the file, which the walk maps, at the flush.
  cursor->FlushOSBuffers();
  cursor->DropBuffers(false, false);
  const uint32_t before = cursor->Table().DataFile().Counters().Reads;
  expectWalk("a cold cache");
  EXPECT_LT(cursor->Table().DataFile().Counters().Reads - before, 40u / 4);
  EXPECT_LT(cursor->Table().DataFile().CachedRecordCount(), 4u);

  // Renamed records stay changed in the cache; the appends grow the file past its end known when
  // it was mapped.
  for (const std::string& name : {names[1], names[2]}) {
    std::vector<uint8_t> image(cursor->GetRecordSize());
    ASSERT_TRUE(cursor->FindKey(false, TRow(*cursor).Text(2, name).data(), nullptr, 0, false, 0));
    ASSERT_EQ(cursor->GetCurrentRecord(image.data(), true), 0);
    TRow renamed(*cursor);
    std::memcpy(renamed.data(), image.data(), image.size());
    cursor->ModifyRecord(renamed.Text(2, name + "x").data(), true, false);
    *std::find(names.begin(), names.end(), name) += "x";
  }
  append(6000);
  expectWalk("changes in the cache and a grown file");

  cursor->EmptyTable();
  names.clear();
  append(3);
  expectWalk("an emptied file");
}

// Another program that ignores the table's lock may cut its file short during a walk through the
// mapping: the walk then fails with an error instead of the process dying of a bus error.
TEST_F(NavigationRecordOrderTest, AFileCutShortUnderAWalkThroughTheMappingGivesAnErrorNotACrash) {
  auto cursor = CreateOpen("Cut", NotesDefinition(), true);
  for (int i = 0; i < 400; ++i) {
    TRow row(*cursor);
    cursor->AppendRecord(row.Text(2, "n" + std::to_string(1000 + i * 7919 % 1009)).data(), false);
  }
  cursor->SetIndex("ByName");
  cursor->FlushBuffers({.Force = true, .Headers = kAllHeaders});
  // The commits reach the file, which the walk maps, at the flush.
  cursor->FlushOSBuffers();
  cursor->DropBuffers(false, false);
  ASSERT_EQ(WalkNames(*cursor).size(), 400u);
  const std::string path = folder_.File("Cut.DAT");
  const auto size = static_cast<off_t>(testing::FileBytes(path).size());
  ASSERT_EQ(truncate(path.c_str(), size / 2), 0);
  const uint16_t code = EngineErrorOf([&] { WalkNames(*cursor); });
  EXPECT_TRUE(code == VDB_READERR || code == VDB_FILECORRUPT) << code;
}

INSTANTIATE_TEST_SUITE_P(Editors, IndexOrderBatchTest,
                         ::testing::Values(TEditor::kClone, TEditor::kOtherCursor,
                                           TEditor::kOtherProcess));

}  // namespace
}  // namespace tuvaro::engine
