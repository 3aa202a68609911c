#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "cursor_table_fixture.h"
#include "engine/base/engine_error.h"
#include "engine/cursors/data_cursor.h"

namespace tuvaro::engine {
namespace {

using testing::CursorTableTest;
using testing::DefinedField;
using testing::DefinedIndex;
using testing::EngineErrorOf;
using testing::IntegerOf;
using testing::TRow;

constexpr uint16_t kId = 1;
constexpr uint16_t kName = 2;
constexpr uint16_t kQty = 3;
constexpr uint16_t kFirstNote = 4;
constexpr uint16_t kNotes = 10;

// ID (auto-increment), Name string(20), Qty integer and ten notes of string(250); "ByName" and
// "ByQty". Records of 2.5 KB: a pass over 3000 of them is long enough to be read ahead on other
// threads.
TTableDefinition PassDefinition() {
  TTableDefinition definition;
  definition.Fields = {DefinedField(kId, "ID", kTypeInteger, 0, kSubTypeAutoInc),
                       DefinedField(kName, "Name", kTypeString, 20),
                       DefinedField(kQty, "Qty", kTypeInteger)};
  for (uint16_t note = 0; note < kNotes; ++note) {
    definition.Fields.push_back(
        DefinedField(kFirstNote + note, "Note" + std::to_string(note), kTypeString, 250));
  }
  definition.Indexes = {TIndexDescriptor{}, DefinedIndex("ByName", {kName}),
                        DefinedIndex("ByQty", {kQty})};
  return definition;
}

class RecordPassTest : public CursorTableTest {
 protected:
  void TearDown() override {
    cursor_.reset();
    CursorTableTest::TearDown();
  }

  void Open(bool exclusive, const std::string& name = "Pass") {
    cursor_ = CreateOpen(name, PassDefinition(), exclusive);
    // Qty 0..9 over 3000 records; every seventh record deleted again, so that slots of deleted
    // records lie among the others.
    for (int i = 1; i <= 3000; ++i) {
      TRow row(*cursor_);
      row.Text(kName, "n" + std::to_string(i)).Value<int32_t>(kQty, i % 10);
      cursor_->AppendRecord(row.data(), false);
    }
    std::vector<uint8_t> image(cursor_->GetRecordSize());
    // From the end down, so that the positions still to come stay where they were.
    for (uint32_t n = 2996; n >= 7; n -= 7) {
      ASSERT_TRUE(cursor_->SetToRecordNumber(n));
      ASSERT_EQ(cursor_->GetCurrentRecord(image.data(), false), 0);
      cursor_->DeleteRecord(image.data(), false);
    }
    cursor_->FlushBuffers({.Force = true, .Headers = kAllHeaders});
  }

  // Opens the table of Open again: its cache holds none of the records, and its writes are no
  // longer gathered for a commit, which kept the records from being read ahead.
  void Reopen(const std::string& name, bool exclusive) {
    cursor_.reset();
    cursor_ = Cursor(name, exclusive);
    cursor_->Open();
  }

  // The table of Open under a name of its own, held alone or shared, opened again (Reopen);
  // returns the name.
  std::string OpenAndReopen(bool exclusive) {
    const std::string name = exclusive ? "Alone" : "Shared";
    cursor_.reset();
    Open(exclusive, name);
    Reopen(name, exclusive);
    return name;
  }

  // The IDs of the records the pass visits, in the order it visits them; {-1} when the cursor
  // refused the pass.
  std::vector<int32_t> VisitedIds() {
    std::vector<int32_t> ids;
    const bool served = cursor_->VisitStoredRecordsInView(
        [&](uint32_t, const uint8_t* image) { ids.push_back(IntegerOf(*cursor_, image, kId)); });
    if (!served) ids.insert(ids.begin(), -1);
    return ids;
  }

  // The pass names each record by its number in the file; a filtered view tells the same numbers
  // from its bitmap alone, and an unfiltered one refuses.
  void ExpectRecordNumbersOfTheView(bool filtered) {
    std::vector<std::pair<uint32_t, int32_t>> passed;
    ASSERT_TRUE(cursor_->VisitStoredRecordsInView([&](uint32_t record, const uint8_t* image) {
      passed.emplace_back(record, IntegerOf(*cursor_, image, kId));
    }));
    std::vector<uint32_t> numbers;
    const bool told =
        cursor_->VisitRecordNumbersInView([&](uint32_t record) { numbers.push_back(record); });
    EXPECT_EQ(told, filtered);
    for (std::size_t at = 0; at < passed.size(); ++at) {
      // Each record was appended into a fresh slot in the order of its ID: its number is its ID.
      EXPECT_EQ(passed[at].first, static_cast<uint32_t>(passed[at].second));
      if (told) {
        EXPECT_EQ(numbers.at(at), passed[at].first);
      }
    }
    if (told) {
      EXPECT_EQ(numbers.size(), passed.size());
    }
  }

  // The IDs a walk of the view delivers, sorted: what the pass must visit.
  std::vector<int32_t> WalkedIds() {
    std::vector<int32_t> ids;
    std::vector<uint8_t> image(cursor_->GetRecordSize());
    cursor_->First();
    while (cursor_->GetNextRecord(image.data()) == 0)
      ids.push_back(IntegerOf(*cursor_, image.data(), kId));
    std::sort(ids.begin(), ids.end());
    return ids;
  }

  // A record changed and a record appended, both still in the cache, are seen by a pass after
  // `passesBefore` others.
  void ExpectChangesNotYetWrittenSeen(int passesBefore) {
    for (int pass = 0; pass < passesBefore; ++pass) VisitedIds();
    std::vector<uint8_t> image(cursor_->GetRecordSize());
    ASSERT_TRUE(cursor_->SetToRecordNumber(1500));
    ASSERT_EQ(cursor_->GetCurrentRecord(image.data(), true), 0);
    const int32_t changedId = IntegerOf(*cursor_, image.data(), kId);
    TRow changed(*cursor_);
    std::copy(image.begin(), image.end(), changed.data());
    changed.Value<int32_t>(kQty, 4242);
    cursor_->ModifyRecord(changed.data(), true, false);
    TRow appended(*cursor_);
    appended.Text(kName, "late").Value<int32_t>(kQty, 4243);
    cursor_->AppendRecord(appended.data(), false);

    std::vector<int32_t> seen;
    std::vector<int32_t> bigQtyIds;
    ASSERT_TRUE(cursor_->VisitStoredRecordsInView([&](uint32_t, const uint8_t* record) {
      seen.push_back(IntegerOf(*cursor_, record, kId));
      if (IntegerOf(*cursor_, record, kQty) > 4000) bigQtyIds.push_back(seen.back());
    }));
    std::sort(seen.begin(), seen.end());
    EXPECT_EQ(seen, WalkedIds());
    ASSERT_EQ(bigQtyIds.size(), 2u);
    EXPECT_EQ(bigQtyIds[0], changedId);
  }

  std::unique_ptr<TDataCursor> cursor_;
};

TEST_F(RecordPassTest, VisitsTheViewInRecordOrderReadOrMappedAndLeavesTheCursor) {
  Open(true);
  struct TCase {
    const char* View;
    const char* Index;
    const char* Filter;
  };
  const TCase cases[] = {
      {"an index, no filter: every record in use", "ByName", nullptr},
      {"an index and a filter", "ByQty", "Qty > 6"},
      {"record order and a filter", "", "Name LIKE 'n1%'"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.View);
    cursor_->SetIndex(c.Index);
    TFilter* filter = nullptr;
    if (c.Filter != nullptr) {
      filter = cursor_->AddFilter(c.Filter, nullptr, nullptr, {});
      cursor_->ActivateFilter(filter);
    }
    const std::vector<int32_t> expected = WalkedIds();
    ASSERT_FALSE(expected.empty());
    // The cursor stands on the third record of its order; the passes do not move it.
    std::vector<uint8_t> image(cursor_->GetRecordSize());
    cursor_->First();
    for (int step = 0; step < 3; ++step) ASSERT_EQ(cursor_->GetNextRecord(image.data()), 0);
    const int32_t third = IntegerOf(*cursor_, image.data(), kId);
    // The first passes read the records, the later ones see them through the file's mapping.
    for (int pass = 1; pass <= 4; ++pass) {
      SCOPED_TRACE("pass " + std::to_string(pass));
      EXPECT_EQ(VisitedIds(), expected) << "record order is the order of the IDs";
    }
    ASSERT_EQ(cursor_->GetCurrentRecord(image.data(), false), 0);
    EXPECT_EQ(IntegerOf(*cursor_, image.data(), kId), third);
    ExpectRecordNumbersOfTheView(filter != nullptr);
    if (filter != nullptr) cursor_->DropFilter(filter);
  }
}

// The passes before the one checked: none (the records are read ahead on other threads), or
// enough that the next ones see the records through the file's mapping.
constexpr int kPassesBefore[] = {0, 4};

TEST_F(RecordPassTest, ChangesOfTheSessionNotYetWrittenAreSeen) {
  for (const int passesBefore : kPassesBefore) {
    SCOPED_TRACE("passes before: " + std::to_string(passesBefore));
    cursor_.reset();
    Open(true, "Pass" + std::to_string(passesBefore));
    ExpectChangesNotYetWrittenSeen(passesBefore);
  }
}

TEST_F(RecordPassTest, RecordsReadByNumberComeInTheOrderAskedWithoutTheDeletedOnes) {
  Open(true);
  // A record changed and not yet written (its number is its ID); 14 deleted; 9999 past the
  // file's slots.
  std::vector<uint8_t> image(cursor_->GetRecordSize());
  ASSERT_TRUE(cursor_->SetToRecordNumber(1500));
  ASSERT_EQ(cursor_->GetCurrentRecord(image.data(), true), 0);
  const auto changedId = static_cast<uint32_t>(IntegerOf(*cursor_, image.data(), kId));
  TRow changed(*cursor_);
  std::copy(image.begin(), image.end(), changed.data());
  changed.Value<int32_t>(kQty, 4242);
  cursor_->ModifyRecord(changed.data(), true, false);
  const std::vector<uint32_t> asked{2999, 14, changedId, 9999, 3, 1};
  std::vector<std::pair<uint32_t, int32_t>> read;
  ASSERT_TRUE(cursor_->VisitStoredRecords(asked, [&](uint32_t record, const uint8_t* stored) {
    read.emplace_back(record, IntegerOf(*cursor_, stored, kQty));
  }));
  EXPECT_EQ(read, (std::vector<std::pair<uint32_t, int32_t>>{
                      {2999, 9}, {changedId, 4242}, {3, 3}, {1, 1}}));
  ASSERT_EQ(cursor_->GetCurrentRecord(image.data(), false), 0);
  EXPECT_EQ(IntegerOf(*cursor_, image.data(), kId), static_cast<int32_t>(changedId))
      << "the cursor stays where it was";
}

TEST_F(RecordPassTest, CursorsItCannotServeAreLeftToTheirCaller) {
  Open(false);
  EXPECT_EQ(VisitedIds(), std::vector<int32_t>{-1}) << "a shared table";
  cursor_.reset();
  cursor_ = Cursor("Pass", true);
  cursor_->Open();
  cursor_->SetIndex("ByQty");
  TRow low(*cursor_);
  TRow high(*cursor_);
  low.Value<int32_t>(kQty, 2);
  high.Value<int32_t>(kQty, 3);
  cursor_->SetRange(false, low.data(), high.data(), 1, 1);
  EXPECT_EQ(VisitedIds(), std::vector<int32_t>{-1}) << "a key range on an index";
  // With a filter the range is part of the view's bitmap, which the pass follows.
  TFilter* filter = cursor_->AddFilter("Qty = 3", nullptr, nullptr, {});
  cursor_->ActivateFilter(filter);
  EXPECT_EQ(VisitedIds(), WalkedIds());
}

TEST_F(RecordPassTest, AFileCutShortUnderTheTableGivesAnErrorNotACrash) {
  for (const int passesBefore : kPassesBefore) {
    SCOPED_TRACE("passes before: " + std::to_string(passesBefore));
    const std::string name = "Pass" + std::to_string(passesBefore);
    cursor_.reset();
    Open(true, name);
    for (int pass = 0; pass < passesBefore; ++pass) VisitedIds();
    const std::string path = folder_.File(name + ".DAT");
    const auto size = static_cast<off_t>(testing::FileBytes(path).size());
    ASSERT_EQ(truncate(path.c_str(), size / 2), 0);
    const uint16_t code = EngineErrorOf([&] { VisitedIds(); });
    EXPECT_TRUE(code == VDB_READERR || code == VDB_FILECORRUPT) << code;
  }
}

// The IDs (record numbers) Open leaves in use that `passes` lets through.
std::vector<int32_t> IdsInUse(const std::function<bool(int32_t id)>& passes) {
  std::vector<int32_t> ids;
  for (int32_t id = 1; id <= 3000; ++id) {
    if ((id % 7 != 0 || id > 2996) && passes(id)) ids.push_back(id);
  }
  return ids;
}

// The first scans of a filter (one no index answers) over a table held alone read the records ahead
// on other threads (the scan's own among them); a shared table's scan reads them one run at a
// time. Both pass the same rows, the second scan (which fills the store of short fields) too.
TEST_F(RecordPassTest, FilterScansReadAheadPassTheRowsOfAScanReadRunByRun) {
  struct TCase {
    const char* Filter;
    std::function<bool(int32_t id)> Passes;
  };
  const TCase cases[] = {
      {"Qty + 0 > 6", [](int32_t id) { return id % 10 > 6; }},
      {"Name LIKE '%1%'",
       [](int32_t id) { return std::to_string(id).find('1') != std::string::npos; }},
      {"Qty * 2 = 6 OR Name LIKE '%2990'", [](int32_t id) { return id % 10 == 3 || id == 2990; }},
  };
  for (const bool exclusive : {true, false}) {
    SCOPED_TRACE(exclusive ? "held alone" : "shared");
    OpenAndReopen(exclusive);
    for (const TCase& c : cases) {
      SCOPED_TRACE(c.Filter);
      TFilter* filter = cursor_->AddFilter(c.Filter, nullptr, nullptr, {});
      for (int scan = 1; scan <= 2; ++scan) {
        cursor_->ActivateFilter(filter);
        EXPECT_EQ(WalkedIds(), IdsInUse(c.Passes)) << "scan " << scan;
        cursor_->DeactivateFilter(filter);
      }
      cursor_->DropFilter(filter);
    }
  }
  // A record changed and not written: its run is read again through the cache.
  cursor_.reset();
  Open(true, "Changed");
  Reopen("Changed", true);
  std::vector<uint8_t> image(cursor_->GetRecordSize());
  ASSERT_TRUE(cursor_->SetToRecordNumber(1500));
  ASSERT_EQ(cursor_->GetCurrentRecord(image.data(), true), 0);
  const int32_t changedId = IntegerOf(*cursor_, image.data(), kId);
  // Moved to the other side of the filter's bound.
  const int32_t qty = IntegerOf(*cursor_, image.data(), kQty) > 6 ? 0 : 9;
  TRow changed(*cursor_);
  std::copy(image.begin(), image.end(), changed.data());
  changed.Value<int32_t>(kQty, qty);
  cursor_->ModifyRecord(changed.data(), true, false);
  TFilter* filter = cursor_->AddFilter("Qty + 0 > 6", nullptr, nullptr, {});
  cursor_->ActivateFilter(filter);
  EXPECT_EQ(WalkedIds(),
            IdsInUse([&](int32_t id) { return id == changedId ? qty > 6 : id % 10 > 6; }));
}

TEST_F(RecordPassTest, AFilterScanOfAFileCutShortGivesAnErrorNotACrash) {
  for (const bool exclusive : {true, false}) {
    SCOPED_TRACE(exclusive ? "held alone" : "shared");
    const std::string name = OpenAndReopen(exclusive);
    const std::string path = folder_.File(name + ".DAT");
    const auto size = static_cast<off_t>(testing::FileBytes(path).size());
    ASSERT_EQ(truncate(path.c_str(), size / 2), 0);
    TFilter* filter = cursor_->AddFilter("Qty + 0 > 6", nullptr, nullptr, {});
    const uint16_t code = EngineErrorOf([&] { cursor_->ActivateFilter(filter); });
    EXPECT_TRUE(code == VDB_READERR || code == VDB_FILECORRUPT) << code;
  }
}

// The record numbers of a filtered view come from its bitmap a word at a time: none, all, and
// some on both sides of word ends.
TEST_F(RecordPassTest, RecordNumbersOfAViewNoneSomeOrAll) {
  Open(true);
  for (const char* text : {"Qty > 100", "Qty >= 0", "Qty = 0 OR Qty = 1 OR Qty = 2"}) {
    SCOPED_TRACE(text);
    TFilter* filter = cursor_->AddFilter(text, nullptr, nullptr, {});
    cursor_->ActivateFilter(filter);
    std::vector<uint32_t> numbers;
    ASSERT_TRUE(
        cursor_->VisitRecordNumbersInView([&](uint32_t record) { numbers.push_back(record); }));
    const std::vector<int32_t> walked = WalkedIds();
    EXPECT_EQ(numbers, std::vector<uint32_t>(walked.begin(), walked.end()));
    cursor_->DropFilter(filter);
  }
}

}  // namespace
}  // namespace tuvaro::engine
