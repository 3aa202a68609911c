#include <dlfcn.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "cursor_table_fixture.h"
#include "engine/base/engine_error.h"
#include "engine/base/little_endian.h"
#include "engine/cursors/data_cursor.h"
#include "engine/expressions/expression_tree.h"
#include "engine/file_lock_helper_process.h"
#include "engine/storage/blob_file.h"
#include "engine/storage/index_file_format.h"
#include "engine/tables/data_session.h"

// A slow disk for the tests of reads from the disk: while `slowReads` is set, each read of a file
// takes 60 microseconds more, as a read the system's cache does not hold takes, and the hints to
// read ahead are counted. Idle otherwise; the calls go on to the C library's.
namespace {

std::atomic<bool> slowReads{false};
std::atomic<int> readAheadHints{0};

template <class TFunction>
TFunction* NextCall(const char* name) {
  return reinterpret_cast<TFunction*>(dlsym(RTLD_NEXT, name));
}

ssize_t SlowRead(ssize_t (*read)(int, void*, size_t, off_t), int fd, void* buffer, size_t count,
                 off_t offset) {
  if (slowReads) std::this_thread::sleep_for(std::chrono::microseconds(60));
  return read(fd, buffer, count, offset);
}

}  // namespace

extern "C" ssize_t pread(int fd, void* buffer, size_t count, off_t offset) {
  static auto* const next = NextCall<ssize_t(int, void*, size_t, off_t)>("pread");
  return SlowRead(next, fd, buffer, count, offset);
}

extern "C" ssize_t pread64(int fd, void* buffer, size_t count, off_t offset) {
  static auto* const next = NextCall<ssize_t(int, void*, size_t, off_t)>("pread64");
  return SlowRead(next, fd, buffer, count, offset);
}

extern "C" int posix_fadvise(int fd, off_t offset, off_t length, int advice) {
  static auto* const next = NextCall<int(int, off_t, off_t, int)>("posix_fadvise");
  if (advice == POSIX_FADV_WILLNEED) ++readAheadHints;
  return next(fd, offset, length, advice);
}

namespace tuvaro::engine {
namespace {

using testing::CursorTableTest;
using testing::DefinedField;
using testing::DefinedIndex;
using testing::EngineErrorOf;
using testing::IntegerOf;
using testing::TextOf;
using testing::TRow;
using testing::WalkNames;

constexpr uint16_t kFilteredId = 1;
constexpr uint16_t kFilteredName = 2;
constexpr uint16_t kFilteredQty = 3;
constexpr uint16_t kFilteredNotes = 4;

// One row of the test table as the brute-force predicates see it.
struct TTestRow {
  std::optional<std::string> Name;
  std::optional<int32_t> Qty;
  std::optional<std::string> Notes;
};

// The text of the engine error `action` raises, with its code.
struct TFailure {
  uint16_t Code = 0;
  std::string Message;
};
TFailure FailureOf(const std::function<void()>& action) {
  try {
    action();
  } catch (const EVDBEngineError& error) {
    return {error.ErrorCode(), error.ErrorMessage()};
  }
  return {};
}

// ID (auto-increment), Name string(20), Qty integer, Notes memo. Indexed: "ByName" on Name,
// "ByNameNoCase" on Name ignoring case, "ByQty" on Qty and the text index on Notes; otherwise
// the primary index alone.
TTableDefinition FilterDefinition(bool indexed = true) {
  TTableDefinition definition;
  definition.Fields = {DefinedField(1, "ID", kTypeInteger, 0, kSubTypeAutoInc),
                       DefinedField(2, "Name", kTypeString, 20),
                       DefinedField(3, "Qty", kTypeInteger),
                       DefinedField(4, "Notes", kTypeBlob, 0, kSubTypeMemo)};
  definition.Indexes = {TIndexDescriptor{}};
  if (!indexed) return definition;
  definition.Indexes.push_back(DefinedIndex("ByName", {2}));
  definition.Indexes.push_back(DefinedIndex("ByNameNoCase", {2}, false, true));
  definition.Indexes.push_back(DefinedIndex("ByQty", {3}));
  definition.TextIndex = DefinedIndex("", {4});
  return definition;
}

class CursorFiltersTest : public CursorTableTest {
 protected:
  void SetUp() override {
    CursorTableTest::SetUp();
    cursor_ = CreateOpen("Filt", FilterDefinition(), false);
  }
  void TearDown() override {
    cursor_.reset();
    CursorTableTest::TearDown();
  }

  void Append(const TTestRow& row) {
    AppendTo(*cursor_, row);
    rows_.push_back(row);
  }
  static void AppendTo(TDataCursor& cursor, const TTestRow& row) {
    TRow image(cursor);
    if (row.Name) {
      image.Text(kFilteredName, *row.Name);
    } else {
      image.Null(kFilteredName);
    }
    if (row.Qty) {
      image.Value<int32_t>(kFilteredQty, *row.Qty);
    } else {
      image.Null(kFilteredQty);
    }
    if (row.Notes) {
      uint32_t size = 0;
      ASSERT_EQ(
          cursor.OpenBlob(kFilteredNotes, image.data(), kBlobOpenReadWrite, false, false, size), 0);
      ASSERT_EQ(cursor.PutBlob(kFilteredNotes, image.data(), 0,
                               reinterpret_cast<const uint8_t*>(row.Notes->data()),
                               static_cast<uint32_t>(row.Notes->size()), false),
                0);
    }
    cursor.AppendRecord(image.data(), false);
    cursor.FreeAllBlobs(true);
  }

  void AppendCounts(int from, int to) {
    for (int i = from; i <= to; ++i) Append({"n" + std::to_string(i), i, std::nullopt});
  }

  // Records "n0000" to "n<count - 1>" with quantities 0 to count - 1: their names sort as their
  // quantities do, over several leaf pages of the name index when count is large.
  void AppendNumberedNames(int count) {
    for (int i = 0; i < count; ++i) {
      char name[16];
      std::snprintf(name, sizeof name, "n%04d", i);
      Append({name, i, std::nullopt});
    }
  }

  TFilter* Add(std::string_view text, TFilterOptions options = {}) {
    return cursor_->AddFilter(text, nullptr, nullptr, options);
  }
  TFilter* AddActive(std::string_view text, TFilterOptions options = {}) {
    TFilter* filter = Add(text, options);
    cursor_->ActivateFilter(filter);
    return filter;
  }

  // The IDs a walk from First to the end delivers, in the cursor's order.
  static std::vector<int32_t> WalkIds(TDataCursor& cursor) {
    std::vector<int32_t> ids;
    std::vector<uint8_t> buffer(cursor.GetRecordSize());
    cursor.First();
    while (cursor.GetNextRecord(buffer.data()) == 0)
      ids.push_back(IntegerOf(cursor, buffer.data(), kFilteredId));
    return ids;
  }
  static std::vector<int32_t> SortedIds(TDataCursor& cursor) {
    std::vector<int32_t> ids = WalkIds(cursor);
    std::sort(ids.begin(), ids.end());
    return ids;
  }
  std::vector<int32_t> SortedIds() { return SortedIds(*cursor_); }

  std::unique_ptr<TDataCursor> cursor_;
  std::vector<TTestRow> rows_;
};

TEST_F(CursorFiltersTest, RefusedFilterTextsGiveTheirExactMessagesAndAddNothing) {
  AppendCounts(1, 3);
  struct TCase {
    const char* text;
    const char* message;
  } const cases[] = {
      {"Name = 10", "Type mismatch between column 'Name' and constant '10' in filter expression"},
      {"   ", "filter expression is empty"},
      {"Qty + 1", "filter expression must be a boolean expression"},
      // Tokens after a whole expression would otherwise drop a condition without a word.
      {"Qty = 1 Name = 'n2'", "Unknown or unexpected symbol 'Name' found in filter expression"},
      {"Qty = 1)", "Unknown or unexpected symbol ')' found in filter expression"},
  };
  for (const TCase& c : cases) {
    const TFailure failure = FailureOf([&] { Add(c.text); });
    EXPECT_EQ(failure.Code, VDB_INVALIDFILTER) << c.text;
    EXPECT_EQ(failure.Message, c.message) << c.text;
  }
  const TFailure missing = FailureOf([&] { Add("Missing = 1"); });
  EXPECT_EQ(missing.Code, VDB_INVALIDFILTER);
  EXPECT_TRUE(missing.Message.ends_with(" in filter expression")) << missing.Message;
  const TFailure nothing = FailureOf([&] { cursor_->AddFilter({}, nullptr, nullptr, {}); });
  EXPECT_EQ(nothing.Code, VDB_INVALIDFILTER);
  EXPECT_EQ(nothing.Message, "filter expression is invalid");
  EXPECT_EQ(cursor_->GetFilterCount(), 0u);
  EXPECT_EQ(cursor_->GetRecordCount(), 3u);
}

TEST_F(CursorFiltersTest, ASixtyFifthFilterIsRefusedAndTheOthersStay) {
  AppendCounts(1, 70);
  for (int i = 1; i <= 64; ++i) Add("Qty <> " + std::to_string(i));
  EXPECT_EQ(EngineErrorOf([&] { Add("Qty <> 65"); }), VDB_INTERNALLIMIT);
  EXPECT_EQ(cursor_->GetFilterCount(), 64u);
  cursor_->ActivateFilter(nullptr);
  EXPECT_EQ(cursor_->GetRecordCount(), 6u);
  EXPECT_EQ(SortedIds(), (std::vector<int32_t>{65, 66, 67, 68, 69, 70}));
}

TEST_F(CursorFiltersTest, HandlesNotInTheListAreRefused) {
  AppendCounts(1, 3);
  TFilter* filter = Add("Qty > 1");
  auto other = CreateOpen("Other", FilterDefinition(), false);
  TFilter* foreign = other->AddFilter("Qty > 1", nullptr, nullptr, {});
  EXPECT_EQ(EngineErrorOf([&] { cursor_->ActivateFilter(foreign); }), VDB_NOSUCHFILTER);
  EXPECT_EQ(EngineErrorOf([&] { cursor_->DeactivateFilter(foreign); }), VDB_NOSUCHFILTER);
  EXPECT_EQ(EngineErrorOf([&] { cursor_->DropFilter(foreign); }), VDB_NOSUCHFILTER);
  // Only an active filter takes a new expression.
  TFilter* model = other->AddFilter("Qty > 2", nullptr, nullptr, {});
  EXPECT_EQ(
      EngineErrorOf([&] { cursor_->UpdateFilter(filter, CopyExpressionTree(*model->Tree())); }),
      VDB_NOSUCHFILTER);
  cursor_->ActivateFilter(filter);
  cursor_->UpdateFilter(filter, CopyExpressionTree(*model->Tree()));
  EXPECT_EQ(SortedIds(), (std::vector<int32_t>{3}));
  EXPECT_EQ(cursor_->GetFilterCount(), 1u);
  cursor_->DropFilter(filter);
  EXPECT_EQ(EngineErrorOf([&] { cursor_->DropFilter(filter); }), VDB_NOSUCHFILTER);
  EXPECT_EQ(cursor_->GetRecordCount(), 3u);
}

TEST_F(CursorFiltersTest, ActiveFiltersHideRecordsInRecordAndIndexOrder) {
  for (const char* name : {"delta", "alpha", "echo", "bravo", "charlie"}) {
    Append({name, static_cast<int32_t>(std::strlen(name)), std::nullopt});
  }
  TFilter* filter = Add("Qty = 5");
  EXPECT_EQ(cursor_->GetRecordCount(), 5u) << "an inactive filter hides nothing";
  cursor_->ActivateFilter(filter);
  EXPECT_EQ(cursor_->GetRecordCount(), 3u);
  EXPECT_EQ(WalkNames(*cursor_), (std::vector<std::string>{"delta", "alpha", "bravo"}));
  cursor_->SetIndex("ByName");
  EXPECT_EQ(cursor_->GetRecordCount(), 3u);
  EXPECT_EQ(WalkNames(*cursor_), (std::vector<std::string>{"alpha", "bravo", "delta"}));
  std::vector<uint8_t> buffer(cursor_->GetRecordSize());
  cursor_->Last();
  ASSERT_EQ(cursor_->GetPriorRecord(buffer.data()), 0);
  EXPECT_EQ(TextOf(*cursor_, buffer.data(), kFilteredName), "delta");
  cursor_->DeactivateFilter(filter);
  EXPECT_EQ(cursor_->GetRecordCount(), 5u);
  EXPECT_EQ(WalkNames(*cursor_).size(), 5u);
  cursor_->ActivateFilter(nullptr);
  EXPECT_EQ(WalkNames(*cursor_), (std::vector<std::string>{"alpha", "bravo", "delta"}));
  cursor_->DropFilter(nullptr);
  EXPECT_EQ(cursor_->GetRecordCount(), 5u);
  EXPECT_EQ(cursor_->GetFilterCount(), 0u);
}

TEST_F(CursorFiltersTest, ChangesOfTheCursorKeepTheViewCurrent) {
  AppendCounts(1, 6);
  AddActive("Qty > 3");
  EXPECT_EQ(cursor_->GetRecordCount(), 3u);
  Append({"n9", 9, std::nullopt});
  EXPECT_EQ(cursor_->GetRecordCount(), 4u) << "a passing record shows at once";
  Append({"n0", 0, std::nullopt});
  EXPECT_EQ(cursor_->GetRecordCount(), 4u);
  std::vector<uint8_t> image(cursor_->GetRecordSize());
  cursor_->First();
  ASSERT_EQ(cursor_->GetNextRecord(image.data()), 0);
  EXPECT_EQ(IntegerOf(*cursor_, image.data(), kFilteredQty), 4);
  cursor_->DeleteRecord(image.data(), true);
  EXPECT_EQ(cursor_->GetRecordCount(), 3u);
  ASSERT_EQ(cursor_->GetCurrentRecord(image.data(), false), 0);
  TRow changed(*cursor_);
  std::memcpy(changed.data(), image.data(), image.size());
  changed.Value<int32_t>(kFilteredQty, 1);
  cursor_->ModifyRecord(changed.data(), true, true);
  EXPECT_EQ(cursor_->GetRecordCount(), 2u) << "a record changed to fail the filter leaves";
  EXPECT_EQ(SortedIds(), (std::vector<int32_t>{6, 7}));
  // Kept record by record, the view is the one a rebuild gives.
  Append({"n8", 8, std::nullopt});
  const std::vector<int32_t> kept = SortedIds();
  cursor_->DeactivateFilter(nullptr);
  EXPECT_EQ(cursor_->GetRecordCount(), 8u);
  cursor_->ActivateFilter(nullptr);
  EXPECT_EQ(SortedIds(), kept);
  EXPECT_EQ(cursor_->GetRecordCount(), kept.size());
}

TEST_F(CursorFiltersTest, AFilterBehindTheOthersSeesOnlyWhatTheyPass) {
  AppendCounts(1, 10);
  std::vector<uint32_t> asked;
  TFilter* callback = cursor_->AddFilter(
      {}, nullptr,
      [&asked](TDataCursor& cursor, const uint8_t* record, uint32_t recordNumber) {
        asked.push_back(recordNumber);
        return IntegerOf(cursor, record, kFilteredQty) % 2 == 0;
      },
      {.AfterOthers = true});
  AddActive("Qty >= 7");
  cursor_->ActivateFilter(callback);
  EXPECT_EQ(asked, (std::vector<uint32_t>{7, 8, 9, 10}));
  EXPECT_EQ(SortedIds(), (std::vector<int32_t>{8, 10}));
}

TEST_F(CursorFiltersTest, AConstantFirstComparisonIsItsMirror) {
  AppendCounts(1, 6);
  AddActive("4 < Qty");
  EXPECT_EQ(SortedIds(), (std::vector<int32_t>{5, 6}));
  cursor_->DropFilter(nullptr);
  AddActive("NOT (2 >= Qty)");
  EXPECT_EQ(SortedIds(), (std::vector<int32_t>{3, 4, 5, 6}));
}

TEST_F(CursorFiltersTest, CloneCopiesFiltersAndCloseDropsThem) {
  AppendCounts(1, 5);
  AddActive("Qty <= 2");
  Add("Qty = 1");
  auto clone = cursor_->Clone();
  EXPECT_EQ(clone->GetFilterCount(), 2u);
  EXPECT_EQ(clone->GetRecordCount(), 2u);
  EXPECT_EQ(WalkIds(*clone), (std::vector<int32_t>{1, 2}));
  clone->ActivateFilter(nullptr);
  EXPECT_EQ(WalkIds(*clone), (std::vector<int32_t>{1}));
  EXPECT_EQ(cursor_->GetRecordCount(), 2u) << "the clone's filters are its own";
  cursor_->Close(false);
  EXPECT_EQ(cursor_->GetFilterCount(), 0u);
  cursor_->Open();
  EXPECT_EQ(cursor_->GetRecordCount(), 5u);
}

TEST_F(CursorFiltersTest, MemoAndCaseOptionsReachTheRecords) {
  Append({"Alpha", 1, "red fox"});
  Append({"alpha", 2, "blue whale"});
  Append({"ALPHA", 3, std::nullopt});
  AddActive("Notes LIKE '%fox%'");
  EXPECT_EQ(SortedIds(), (std::vector<int32_t>{1}));
  cursor_->DropFilter(nullptr);
  AddActive("Name = 'alpha'", {.CaseInsensitive = true});
  EXPECT_EQ(SortedIds(), (std::vector<int32_t>{1, 2, 3}));
  cursor_->DropFilter(nullptr);
  AddActive("Name = 'alpha'");
  EXPECT_EQ(SortedIds(), (std::vector<int32_t>{2}));
}

TEST_F(CursorFiltersTest, OptimisationLevelsFollowTheIndexesThatAnswerExactly) {
  AppendCounts(1, 10);
  struct TCase {
    const char* text;
    uint8_t level;
    bool caseInsensitive = false;
  } const cases[] = {
      {"Qty > 5", kLevelFull},
      {"Qty IN (1, 3)", kLevelFull},
      {"Qty BETWEEN 2 AND 4", kLevelFull},
      {"Qty NOT BETWEEN 2 AND 4", kLevelFull},
      {"NOT (Qty = 1)", kLevelFull},
      {"Qty IS NULL", kLevelFull},
      {"Qty > 5 OR Qty < 2", kLevelFull},
      {"Qty > 5 AND Notes LIKE '%x%'", kLevelPartial},
      {"Qty > 5 OR Notes LIKE '%x%'", kLevelNone},
      {"NOT (Qty > 5 AND Notes LIKE '%x%')", kLevelNone},
      {"Notes LIKE '%x%'", kLevelNone},
      // The folded constant keeps its own type: the integer keys cannot answer it.
      {"Qty > 1.5", kLevelNone},
      {"Qty > NULL", kLevelNone},
      {"Name = 'n1'", kLevelFull},
      {"Name = 'n1'", kLevelFull, true},
      {"Name > 'n1'", kLevelFull, true},
      {"UPPER(Name) = 'N1'", kLevelFull},
      // No upper-cased name equals a text with lower-case letters.
      {"UPPER(Name) = 'n1'", kLevelNone},
      {"Name LIKE 'n1%'", kLevelFull},
      {"Name LIKE 'n1%'", kLevelFull, true},
      {"Name LIKE '%1'", kLevelNone},
      {"Name = 'a name longer than twenty'", kLevelNone},
      {"TEXTSEARCH('red fox' IN Notes)", kLevelFull},
      {"TEXTSEARCH('red fox' IN Notes) = FALSE", kLevelNone},
      {"TEXTSEARCH('re*' IN Notes)", kLevelNone},
      {"TEXTSEARCH('the and' IN Notes)", kLevelNone},
      {"TEXTSEARCH('red' IN Name)", kLevelNone},
  };
  for (const TCase& c : cases) {
    TFilter* filter = Add(c.text, {.CaseInsensitive = c.caseInsensitive});
    EXPECT_EQ(filter->OptimizationLevel(), c.level) << c.text;
    cursor_->DropFilter(filter);
  }
  // The indexed side of an AND goes first, so that the other is read only for its records.
  TFilter* filter = Add("Notes LIKE '%x%' AND Qty > 5");
  EXPECT_EQ(filter->OptimizationLevel(), kLevelPartial);
  EXPECT_EQ(filter->Tree()->Left->Code, kOpGreater);
  cursor_->DropFilter(filter);
  // A search of stop words only asks for nothing: every record passes, notes or none.
  AddActive("TEXTSEARCH('the and' IN Notes)");
  EXPECT_EQ(cursor_->GetRecordCount(), 10u);
}

TEST_F(CursorFiltersTest, SelectivityRefusesACommonConditionUnlessAnAndIndexesItsOtherSide) {
  AppendCounts(1, 100);
  TFilter* common = Add("Qty > 5");
  EXPECT_EQ(cursor_->OptimizeFilter(*common->Tree(), true, true), kLevelNone);
  EXPECT_EQ(common->Tree()->Markers[0], 95);
  EXPECT_EQ(common->Tree()->Flags[1], 1);
  EXPECT_EQ(cursor_->OptimizeFilter(*common->Tree(), false, true), kLevelFull);
  TFilter* both = Add("Qty > 5 AND Name = 'n50'");
  EXPECT_EQ(cursor_->OptimizeFilter(*both->Tree(), true, true), kLevelFull);
  EXPECT_EQ(both->Tree()->Markers[0], 1);
  cursor_->ActivateFilter(both);
  EXPECT_EQ(SortedIds(), (std::vector<int32_t>{50}));
  EXPECT_EQ(cursor_->GetActiveIndex(), kPrimaryIndexSlot) << "the active index stays";
}

TEST_F(CursorFiltersTest, AKeyRangeAndFiltersCountOnlyWhatBothLetThrough) {
  AppendCounts(1, 20);
  cursor_->SetIndex("ByQty");
  TRow low(*cursor_);
  TRow high(*cursor_);
  low.Value<int32_t>(kFilteredQty, 5);
  high.Value<int32_t>(kFilteredQty, 14);
  cursor_->SetRange(false, low.data(), high.data(), 1, 1);
  EXPECT_EQ(cursor_->GetRecordCount(), 10u);
  TFilter* filter = AddActive("Name LIKE 'n1%'");
  EXPECT_EQ(cursor_->GetRecordCount(), 5u) << "n10 to n14 within 5..14";
  EXPECT_EQ(WalkIds(*cursor_), (std::vector<int32_t>{10, 11, 12, 13, 14}));
  Append({"n15", 9, std::nullopt});
  Append({"n16", 30, std::nullopt});
  EXPECT_EQ(cursor_->GetRecordCount(), 6u) << "a new record counts only inside the range";
  cursor_->DeactivateFilter(filter);
  EXPECT_EQ(cursor_->GetRecordCount(), 11u);
}

// With filters in index order a record's number counts the visible records before it along the
// index and inside the range, however the cursor got there, across leaf pages and after changes.
// Where the cursor stood decides where it stands once a filter hides the index's first thousand
// entries (spread over several leaves): before the first record it stays before the first
// visible one, on a hidden record it moves to the next visible, on a visible one it stays, after
// the last it stays after the last visible one.
TEST_F(CursorFiltersTest, AFilterHidingTheIndexsFirstEntriesLeavesTheCursorWhereItBelongs) {
  AppendNumberedNames(1500);
  cursor_->SetIndex("ByName");
  struct TCase {
    const char* stand;
    int stepsFromFirst;  // -1: before the first record, -2: after the last
    bool beforeFirst;
    bool afterLast;
    const char* current;  // the record the cursor stands on, or nullptr
    const char* next;     // what a step forward reads, nullptr: the end
    const char* back;     // what a step back from there reads, nullptr: the start
  };
  const TCase cases[] = {
      {"before the first", -1, true, false, nullptr, "n1000", nullptr},
      {"on a hidden record", 500, false, false, "n1000", "n1001", "n1000"},
      {"on the last hidden record", 999, false, false, "n1000", "n1001", "n1000"},
      {"on a visible record", 1300, false, false, "n1300", "n1301", "n1300"},
      {"after the last", -2, false, true, nullptr, nullptr, "n1499"},
  };
  std::vector<uint8_t> image(cursor_->GetRecordSize());
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.stand);
    cursor_->DropFilter(nullptr);
    if (c.stepsFromFirst == -2) {
      cursor_->Last();
    } else {
      cursor_->First();
      for (int i = 0; i <= c.stepsFromFirst; ++i)
        ASSERT_EQ(cursor_->GetNextRecord(image.data()), 0);
    }
    AddActive("Qty >= 1000");
    ASSERT_EQ(cursor_->GetRecordCount(), 500u);
    EXPECT_EQ(cursor_->BeforeFirst(), c.beforeFirst);
    EXPECT_EQ(cursor_->AfterLast(), c.afterLast);
    if (c.current != nullptr) {
      ASSERT_EQ(cursor_->GetCurrentRecord(image.data(), false), 0);
      EXPECT_EQ(TextOf(*cursor_, image.data(), kFilteredName), c.current);
    }
    const auto stepText = [&](uint16_t code) {
      return code == 0 ? TextOf(*cursor_, image.data(), kFilteredName) : std::string("(none)");
    };
    EXPECT_EQ(stepText(cursor_->GetNextRecord(image.data())), c.next ? c.next : "(none)");
    EXPECT_EQ(stepText(cursor_->GetPriorRecord(image.data())), c.back ? c.back : "(none)");
  }
}

TEST_F(CursorFiltersTest, RecordNumbersInIndexOrderCountOnlyVisibleRecords) {
  // Qty runs through 0..1499 in a shuffled order (7919 is prime to 1500).
  for (int i = 1; i <= 1500; ++i) Append({"n" + std::to_string(i), i * 7919 % 1500, std::nullopt});
  cursor_->SetIndex("ByQty");
  TRow low(*cursor_);
  TRow high(*cursor_);
  low.Value<int32_t>(kFilteredQty, 100);
  high.Value<int32_t>(kFilteredQty, 1399);
  cursor_->SetRange(false, low.data(), high.data(), 1, 1);
  AddActive("Name LIKE '%1%'");
  std::vector<int32_t> visibleQty;
  for (const TTestRow& row : rows_) {
    if (*row.Qty >= 100 && *row.Qty <= 1399 && row.Name->find('1') != std::string::npos) {
      visibleQty.push_back(*row.Qty);
    }
  }
  std::sort(visibleQty.begin(), visibleQty.end());
  const auto count = static_cast<uint32_t>(visibleQty.size());
  ASSERT_EQ(cursor_->GetRecordCount(), count);
  std::vector<uint8_t> image(cursor_->GetRecordSize());

  cursor_->First();
  for (uint32_t n = 1; cursor_->GetNextRecord(image.data()) == 0; ++n) {
    ASSERT_EQ(cursor_->GetRecordNumber(), n);
    ASSERT_EQ(IntegerOf(*cursor_, image.data(), kFilteredQty), visibleQty[n - 1]);
  }
  cursor_->Last();
  for (uint32_t n = count; cursor_->GetPriorRecord(image.data()) == 0; --n) {
    ASSERT_EQ(cursor_->GetRecordNumber(), n);
  }
  for (uint32_t n : {count / 2, 1u, count, 7u, count - 3, count / 2 + 1}) {
    EXPECT_TRUE(cursor_->SetToRecordNumber(n)) << n;
    ASSERT_EQ(cursor_->GetCurrentRecord(image.data(), false), 0);
    EXPECT_EQ(IntegerOf(*cursor_, image.data(), kFilteredQty), visibleQty[n - 1]);
    EXPECT_EQ(cursor_->GetRecordNumber(), n);
  }

  // A visible record added before the current one moves it one number on.
  cursor_->SetToRecordNumber(count / 2);
  std::vector<uint8_t> bookmark(cursor_->GetBookmarkSize());
  cursor_->GetBookmark(bookmark.data());
  Append({"n1 added", 100, std::nullopt});
  Append({"hidden", 101, std::nullopt});
  ASSERT_TRUE(cursor_->SetToBookmark(bookmark.data(), false, false));
  EXPECT_EQ(cursor_->GetRecordNumber(), count / 2 + 1);
}

// A filter keeping few records in index order, across leaf pages: stepping from the first
// record to the end and back reads the records in order with their numbers, leaves the cursor
// after the last (before the first) one, and numbers follow a visible record added before them.
TEST_F(CursorFiltersTest, FewRecordsKeptInIndexOrderAreSteppedAndNumberedToEitherEnd) {
  AppendNumberedNames(1500);
  cursor_->SetIndex("ByName");
  struct TCase {
    const char* filter;
    std::vector<std::string> names;
  };
  // Few records are found by their keys, more (the last case) by walking the leaves.
  TCase many{"Qty >= 1460 OR Qty < 5", {}};
  for (const int qty : {0, 1, 2, 3, 4}) many.names.push_back("n000" + std::to_string(qty));
  for (int qty = 1460; qty < 1500; ++qty) many.names.push_back("n" + std::to_string(qty));
  const TCase cases[] = {
      {"Qty = 1499", {"n1499"}},
      {"Qty = 0", {"n0000"}},
      {"Qty = 3 OR Qty = 1498", {"n0003", "n1498"}},
      {"Qty >= 1497 OR Qty = 700", {"n0700", "n1497", "n1498", "n1499"}},
      many,
  };
  std::vector<uint8_t> image(cursor_->GetRecordSize());
  const auto name = [&] { return TextOf(*cursor_, image.data(), kFilteredName); };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.filter);
    cursor_->DropFilter(nullptr);
    AddActive(c.filter);
    const auto count = static_cast<uint32_t>(c.names.size());
    ASSERT_EQ(cursor_->GetRecordCount(), count);
    for (int pass = 0; pass < 2; ++pass) {
      cursor_->First();
      EXPECT_TRUE(cursor_->BeforeFirst());
      for (uint32_t n = 1; n <= count; ++n) {
        ASSERT_EQ(cursor_->GetNextRecord(image.data()), 0) << n;
        EXPECT_EQ(name(), c.names[n - 1]);
        EXPECT_EQ(cursor_->GetRecordNumber(), n);
      }
      EXPECT_EQ(cursor_->GetNextRecord(image.data()), VDB_EOF);
      EXPECT_TRUE(cursor_->AfterLast());
      EXPECT_EQ(cursor_->GetNextRecord(image.data()), VDB_EOF);
      for (uint32_t n = count; n >= 1; --n) {
        ASSERT_EQ(cursor_->GetPriorRecord(image.data()), 0) << n;
        EXPECT_EQ(name(), c.names[n - 1]);
        EXPECT_EQ(cursor_->GetRecordNumber(), n);
      }
      EXPECT_EQ(cursor_->GetPriorRecord(image.data()), VDB_BOF);
      EXPECT_TRUE(cursor_->BeforeFirst());
      ASSERT_EQ(cursor_->GetNextRecord(image.data()), 0);
      EXPECT_EQ(name(), c.names[0]);
    }
  }
  // Visible records another cursor adds before the one the cursor stands on number it further on.
  std::unique_ptr<TDataCursor> other = cursor_->Clone();
  cursor_->DropFilter(nullptr);
  AddActive("Qty = 1499 OR Qty < 0");
  cursor_->First();
  ASSERT_EQ(cursor_->GetNextRecord(image.data()), 0);
  EXPECT_EQ(cursor_->GetRecordNumber(), 1u);
  AppendTo(*other, {"a", -1, std::nullopt});
  EXPECT_EQ(cursor_->GetRecordNumber(), 2u);
  AppendTo(*other, {"b", -2, std::nullopt});
  AppendTo(*other, {"z", -3, std::nullopt});
  EXPECT_EQ(cursor_->GetRecordNumber(), 3u);
  ASSERT_EQ(cursor_->GetNextRecord(image.data()), 0);
  EXPECT_EQ(name(), "z");
  EXPECT_EQ(cursor_->GetRecordNumber(), 4u);
  EXPECT_EQ(cursor_->GetNextRecord(image.data()), VDB_EOF);
}

// Random conditions over a table with NULLs, mixed case, duplicates and a memo give the rows a
// brute-force predicate gives, with and without the indexes that answer them.
using TPredicate = std::function<bool(const TTestRow&)>;
using TCondition = std::pair<std::string, TPredicate>;

class TRandomFilter {
 public:
  explicit TRandomFilter(std::mt19937& random) : random_(random) {}

  TCondition Make(int depth) {
    if (depth == 0 || Pick(3) == 0) return Atom();
    auto [left, leftTest] = Make(depth - 1);
    auto [right, rightTest] = Make(depth - 1);
    switch (Pick(3)) {
      case 0:
        return {"(" + left + ") AND (" + right + ")", [leftTest, rightTest](const TTestRow& row) {
                  return leftTest(row) && rightTest(row);
                }};
      case 1:
        return {"(" + left + ") OR (" + right + ")", [leftTest, rightTest](const TTestRow& row) {
                  return leftTest(row) || rightTest(row);
                }};
      default:
        return {"NOT (" + left + ")", [leftTest](const TTestRow& row) { return !leftTest(row); }};
    }
  }

  static const std::vector<std::string>& Words() {
    static const std::vector<std::string> words = {"ab", "Ab", "AB", "abc", "cd", "ce", "x", "zz"};
    return words;
  }

 private:
  int Pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(random_); }
  std::string Word() { return Words()[Pick(static_cast<int>(Words().size()))]; }

  static std::string Upper(std::string text) {
    for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
  }
  static bool HasWord(const std::optional<std::string>& text, const std::string& word) {
    if (!text) return false;
    std::string rest = Upper(*text) + " ";
    for (std::size_t at = 0, space = 0; (space = rest.find(' ', at)) != std::string::npos;
         at = space + 1) {
      if (rest.substr(at, space - at) == Upper(word)) return true;
    }
    return false;
  }

  TCondition Comparison() {
    static const char* const kOperators[] = {"=", "<>", "<", ">", "<=", ">="};
    const int op = Pick(6);
    const auto compare = [op](auto a, auto b) {
      switch (op) {
        case 0:
          return a == b;
        case 1:
          return a != b;
        case 2:
          return a < b;
        case 3:
          return a > b;
        case 4:
          return a <= b;
        default:
          return a >= b;
      }
    };
    // A NULL is unequal to every value and ordered against none.
    if (Pick(2) == 0) {
      const int k = Pick(12) - 1;
      return {std::string("Qty ") + kOperators[op] + " " + std::to_string(k),
              [compare, op, k](const TTestRow& row) {
                return row.Qty ? compare(*row.Qty, k) : op == 1;
              }};
    }
    const std::string word = Word();
    if (Pick(3) == 0 && (op == 0 || op == 1)) {
      const std::string upper = Pick(2) == 0 ? Upper(word) : word;
      return {std::string("UPPER(Name) ") + kOperators[op] + " '" + upper + "'",
              [compare, op, upper](const TTestRow& row) {
                return row.Name ? compare(Upper(*row.Name), upper) : op == 1;
              }};
    }
    // Ordered against a text, a NULL counts as the empty text.
    return {std::string("Name ") + kOperators[op] + " '" + word + "'",
            [compare, op, word](const TTestRow& row) {
              return row.Name ? compare(*row.Name, word)
                     : op < 2 ? op == 1
                              : compare(std::string(), word);
            }};
  }

  TCondition Predicate() {
    const int a = Pick(10);
    const int b = Pick(10);
    switch (Pick(5)) {
      case 0: {
        const bool negated = Pick(2) == 0;
        return {"Qty " + std::string(negated ? "NOT " : "") + "BETWEEN " + std::to_string(a) +
                    " AND " + std::to_string(b),
                [a, b, negated](const TTestRow& row) {
                  return negated != (row.Qty && *row.Qty >= a && *row.Qty <= b);
                }};
      }
      case 1: {
        const bool negated = Pick(2) == 0;
        return {"Qty " + std::string(negated ? "NOT " : "") + "IN (" + std::to_string(a) + ", " +
                    std::to_string(b) + ", NULL)",
                [a, b, negated](const TTestRow& row) {
                  return negated != (!row.Qty || *row.Qty == a || *row.Qty == b);
                }};
      }
      case 2: {
        const std::string prefix = Word().substr(0, 1 + Pick(2));
        return {"Name LIKE '" + prefix + "%'", [prefix](const TTestRow& row) {
                  return row.Name && row.Name->starts_with(prefix);
                }};
      }
      case 3:
        return {"Qty > " + std::to_string(a) + ".5",
                [a](const TTestRow& row) { return row.Qty && *row.Qty > a; }};
      default: {
        const std::string word = Word();
        const std::string other = Pick(2) == 0 ? Word() : "the";
        return {"TEXTSEARCH('" + word + " " + other + "' IN Notes)",
                [word, other](const TTestRow& row) {
                  return HasWord(row.Notes, word) && (other == "the" || HasWord(row.Notes, other));
                }};
      }
    }
  }

  TCondition Atom() {
    switch (Pick(5)) {
      case 0:
      case 1:
        return Comparison();
      case 2:
        return Predicate();
      case 3:
        return Pick(2) == 0
                   ? TCondition{"Qty IS NULL", [](const TTestRow& row) { return !row.Qty; }}
                   : TCondition{"Name IS NOT NULL",
                                [](const TTestRow& row) { return row.Name.has_value(); }};
      default: {
        const std::string word = Word();
        return {"Notes LIKE '%" + word + "%'", [word](const TTestRow& row) {
                  return row.Notes && row.Notes->find(word) != std::string::npos;
                }};
      }
    }
  }

  std::mt19937& random_;
};

// --- Scans of tables opened exclusively ---------------------------------------------------
// From its third scan on, such a table is read where a mapping of the data file holds it; what this
// session has changed and not yet written, and a file cut short under the table, must still come
// out right.

class ExclusiveScanTest : public CursorFiltersTest {
 protected:
  void SetUp() override {
    CursorTableTest::SetUp();
    cursor_ = CreateOpen("Mapped", FilterDefinition(false), true);
  }

  // The commits reach the table file, which the scans map, at the flush.
  void Flush() {
    cursor_->FlushBuffers({.Force = true, .Headers = kAllHeaders});
    cursor_->FlushOSBuffers();
  }

  // The records the filter should pass, counted over rows_.
  std::size_t Expected(int32_t above) const {
    return static_cast<std::size_t>(
        std::count_if(rows_.begin(), rows_.end(),
                      [&](const TTestRow& row) { return row.Qty && *row.Qty > above; }));
  }

  // The filter's bitmap built afresh by a scan of every record.
  std::size_t ScannedCount(TFilter* filter) {
    cursor_->DeactivateFilter(filter);
    cursor_->ActivateFilter(filter);
    return cursor_->GetRecordCount();
  }

  // Sets Qty of the record with ID `id`.
  void ChangeQty(int32_t id, int32_t qty) {
    std::vector<uint8_t> image(cursor_->GetRecordSize());
    cursor_->First();
    while (cursor_->GetNextRecord(image.data()) == 0) {
      if (IntegerOf(*cursor_, image.data(), kFilteredId) != id) continue;
      TRow changed(*cursor_);
      std::memcpy(changed.data(), image.data(), image.size());
      changed.Value<int32_t>(kFilteredQty, qty);
      cursor_->ModifyRecord(changed.data(), true, true);
      rows_[static_cast<std::size_t>(id - 1)].Qty = qty;
      return;
    }
  }
};

TEST_F(ExclusiveScanTest, ScansFollowWhatTheSessionChangesWrittenOrNot) {
  for (int i = 0; i < 3000; ++i) Append({"n" + std::to_string(i), i % 10, std::nullopt});
  Flush();
  TFilter* filter = AddActive("Qty > 6");
  ASSERT_EQ(cursor_->GetRecordCount(), Expected(6));

  // Changed in the cache only, then written: either way the scan sees the change.
  cursor_->DeactivateFilter(filter);
  for (int32_t id : {1, 2, 1500, 2999}) ChangeQty(id, 9);
  EXPECT_EQ(ScannedCount(filter), Expected(6)) << "changes still in the cache";
  Flush();
  EXPECT_EQ(ScannedCount(filter), Expected(6)) << "changes written";

  // Appended past the end the file had at the first scan.
  for (int i = 0; i < 2000; ++i) Append({"m" + std::to_string(i), 8, std::nullopt});
  EXPECT_EQ(ScannedCount(filter), Expected(6)) << "appends not yet written";
  Flush();
  EXPECT_EQ(ScannedCount(filter), Expected(6)) << "appends written";
  EXPECT_EQ(Expected(6), 2902u);
}

TEST_F(ExclusiveScanTest, AFileCutShortUnderTheTableGivesAnErrorNotACrash) {
  for (int i = 0; i < 3000; ++i) Append({"n" + std::to_string(i), i % 10, std::nullopt});
  Flush();
  // Two filters over different fields, scanned in turn: the cursor's store of short fields, which
  // would answer the later scans without reading the file, is filled only by a scan over the
  // fields the scan before read.
  TFilter* byNotes = AddActive("Qty > 6 OR Notes = 'never written'");
  TFilter* filter = AddActive("Qty > 6 OR Name = 'never written'");
  for (int scan = 2; scan <= 4; ++scan) {
    ASSERT_EQ(ScannedCount(scan % 2 == 0 ? byNotes : filter), Expected(6))
        << "scanned again: the fourth through the mapping";
  }
  // Another program cuts the file while the table is open: the records after the cut are gone.
  const std::string path = folder_.File("Mapped.DAT");
  const auto size = static_cast<off_t>(testing::FileBytes(path).size());
  ASSERT_EQ(truncate(path.c_str(), size / 2), 0);
  const uint16_t code = EngineErrorOf([&] { ScannedCount(filter); });
  EXPECT_TRUE(code == VDB_READERR || code == VDB_FILECORRUPT) << code;
}

// A search over a name and a memo: the memo's condition written last, as the partner list's
// search writes its memo field, is still read last, only for the records the name leaves open,
// and the scans that read through the mapping read the memo's chain without opening it.
TEST_F(ExclusiveScanTest, AMemoIsReadLastAndThroughTheMappingWithTheSameRows) {
  for (int i = 0; i < 3000; ++i) {
    std::optional<std::string> notes;
    if (i % 7 != 0) notes = i % 3 == 0 ? "a note with a hit" : "a plain note";
    Append({(i % 5 == 0 ? "hit" : "n") + std::to_string(i), i % 10, notes});
  }
  Flush();
  std::size_t expected = 0;
  for (const TTestRow& row : rows_) {
    expected +=
        row.Name->starts_with("hit") || (row.Notes && row.Notes->find("hit") != std::string::npos);
  }
  TFilter* search = AddActive("Name LIKE 'hit%' OR Notes LIKE '%hit%'");
  ASSERT_EQ(cursor_->GetRecordCount(), expected);
  for (int scan = 2; scan <= 5; ++scan) {
    EXPECT_EQ(ScannedCount(search), expected) << "scan " << scan << ", from the fourth mapped";
  }
  cursor_->DropFilter(search);

  // Every record is decided by its name: the memo is never opened.
  TFilter* decided = AddActive("Name LIKE 'n%' OR Name LIKE 'hit%' OR Notes LIKE '%hit%'");
  const auto blobReads = [&] { return cursor_->Table().BlobFile().Counters().Requests; };
  const uint32_t before = blobReads();
  EXPECT_EQ(ScannedCount(decided), rows_.size());
  EXPECT_EQ(blobReads(), before) << "the memo was read for records the names decided";
  cursor_->DropFilter(decided);
  AddActive("Name LIKE 'none%' OR Notes LIKE '%hit%'");
  EXPECT_GT(blobReads(), before) << "a memo the names leave open is read";
}

// A callback that only reads the records it is asked about is handed them where the mapping holds
// them, and reads a memo as an expression does: the same rows as the expression, scan after scan,
// and as the same callback given copies.
TEST_F(ExclusiveScanTest, ACallbackReadingInPlaceFindsWhatTheExpressionFinds) {
  for (int i = 0; i < 3000; ++i) {
    std::optional<std::string> notes;
    if (i % 7 != 0) notes = i % 3 == 0 ? "a note with a hit" : "a plain note";
    Append({(i % 5 == 0 ? "hit" : "n") + std::to_string(i), i % 10, notes});
  }
  Flush();
  TFilter* expression = AddActive("Name LIKE 'hit%' OR Notes LIKE '%hit%'");
  const std::size_t expected = cursor_->GetRecordCount();
  cursor_->DropFilter(expression);
  std::string notes;
  const auto search = [&notes](TDataCursor& cursor, const uint8_t* record, uint32_t) {
    if (TextOf(cursor, record, kFilteredName).starts_with("hit")) return true;
    cursor.ReadFilterBlobText(kFilteredNotes, record, notes);
    return notes.find("hit") != std::string::npos;
  };
  for (const bool inPlace : {true, false}) {
    TFilter* filter = cursor_->AddFilter({}, nullptr, search, {.ReadsStoredImage = inPlace});
    cursor_->ActivateFilter(filter);
    for (int scan = 1; scan <= 5; ++scan) {
      EXPECT_EQ(ScannedCount(filter), expected) << "scan " << scan << ", in place " << inPlace;
    }
    cursor_->DropFilter(filter);
  }
}

// The first block of the memo that the `n`th record (from 1) of `cursor` stores.
uint32_t StoredNotesBlock(TDataCursor& cursor, int n) {
  std::vector<uint8_t> image(cursor.GetRecordSize());
  cursor.First();
  for (int i = 0; i < n; ++i) EXPECT_EQ(cursor.GetNextRecord(image.data()), 0);
  return LoadUInt32(image.data() + cursor.GetFieldDef(kFilteredNotes).Offset + 1u);
}

// Memos of one block and of several, with the word at their start, across a block's end and at
// their very end: a filter finds every one, with the same rows whether the table is shared (its
// BLOB file read ahead along the file) or held alone (read where it lies), scan after scan.
TEST_F(ExclusiveScanTest, MemosOfOneAndOfSeveralBlocksFilterAlikeSharedAndHeldAlone) {
  const uint32_t dataBytes = cursor_->GetBlobBlockDataSize();
  const auto notes = [&](int i) -> std::optional<std::string> {
    const uint32_t lengths[] = {0, 10, dataBytes, dataBytes + 1, 5 * dataBytes + 7};
    const uint32_t length = lengths[i % 5];
    if (i % 11 == 0) return std::nullopt;
    std::string text(length, 'x');
    const uint32_t at[] = {0, dataBytes - 2, length - 5};
    if (i % 3 == 0 && length >= 5) text.replace(std::min(at[i / 3 % 3], length - 5), 5, "zebra");
    return text;
  };
  auto shared = CreateOpen("SharedNotes", FilterDefinition(false), false);
  for (int i = 0; i < 600; ++i) {
    const TTestRow row{"n" + std::to_string(i), i, notes(i)};
    Append(row);
    AppendTo(*shared, row);
  }
  Flush();
  std::vector<std::string> expected;
  for (const TTestRow& row : rows_) {
    if (row.Notes && row.Notes->find("zebra") != std::string::npos) expected.push_back(*row.Name);
  }
  ASSERT_GT(expected.size(), 50u);
  for (TDataCursor* cursor : {cursor_.get(), shared.get()}) {
    const bool alone = cursor == cursor_.get();
    SCOPED_TRACE(alone ? "held alone" : "shared");
    TBlobFile& blobs = cursor->Table().BlobFile();
    blobs.ClearBlockCache();
    const uint32_t readsBefore = blobs.Counters().PhysicalReads;
    TFilter* filter = cursor->AddFilter("Notes LIKE '%zebra%'", nullptr, nullptr, {});
    for (int scan = 1; scan <= 4; ++scan) {
      cursor->DeactivateFilter(filter);
      cursor->ActivateFilter(filter);
      EXPECT_EQ(WalkNames(*cursor), expected) << "scan " << scan;
    }
    cursor->DropFilter(filter);
    // Held alone, the memos are read where they lie; shared, the file is read.
    EXPECT_EQ(blobs.Counters().PhysicalReads == readsBefore, alone);
  }
}

// A damaged memo chain that a filter's scan meets raises what an open of the memo raises, on a
// shared table and on one held alone, whose BLOB file is read where it lies; never a crash.
TEST_F(ExclusiveScanTest, ADamagedMemoChainStopsAFilterWithTheOpensError) {
  const struct {
    const char* name;
    std::function<void(TBlock& first, TBlock& second)> damage;
    uint16_t code;
  } cases[] = {
      {"second block of another BLOB", [](TBlock&, TBlock& b) { b.SetBlobId(4242); },
       VDB_KEYORRECDELETED},
      {"link past the file", [](TBlock& b, TBlock&) { b.SetNextBlock(999999); }, VDB_MEMOCORRUPT},
      {"link back to the first block",
       [](TBlock& first, TBlock& b) { b.SetNextBlock(first.BlockNumber()); }, VDB_MEMOCORRUPT},
      {"a chain that ends early", [](TBlock&, TBlock& b) { b.SetNextBlock(0); }, VDB_ENDOFBLOB},
      {"a size the file cannot hold", [](TBlock& b, TBlock&) { b.SetTotalSize(0x7FFFFFF0); },
       VDB_MEMOCORRUPT},
  };
  const std::string memo(cursor_->GetBlobBlockDataSize() * 4, 'm');
  int table = 0;
  for (const auto& c : cases) {
    for (const bool exclusive : {true, false}) {
      SCOPED_TRACE(std::string(c.name) + (exclusive ? ", held alone" : ", shared"));
      auto cursor =
          CreateOpen("Damaged" + std::to_string(++table), FilterDefinition(false), exclusive);
      for (int i = 0; i < 20; ++i) AppendTo(*cursor, {"n" + std::to_string(i), i, memo});
      TBlobFile& blobs = cursor->Table().BlobFile();
      TBlock* first = nullptr;
      ASSERT_TRUE(blobs.GetBlock(nullptr, StoredNotesBlock(*cursor, 10), false, 1, first));
      TBlock* second = nullptr;
      ASSERT_TRUE(blobs.GetBlock(nullptr, first->NextBlock(), false, 1, second));
      c.damage(*first, *second);
      blobs.ReleaseBlock(second);
      blobs.ReleaseBlock(first);
      // Read back from the file, as a later session would meet it.
      blobs.WriteDirtyBlocks();
      blobs.ClearBlockCache();
      TFilter* filter = cursor->AddFilter("Notes LIKE '%zebra%'", nullptr, nullptr, {});
      EXPECT_EQ(EngineErrorOf([&] { cursor->ActivateFilter(filter); }), c.code);
    }
  }
}

// --- Index ranges of tables opened exclusively -------------------------------------------------
// A range the index answers over many leaves is kept with the index's edit count; a filter asked
// again while the index is unchanged takes its records from there. Every change of the index must
// show in the next answer, and a damaged leaf must raise the engine's error each time it is asked.

class ExclusiveIndexRangeTest : public CursorFiltersTest {
 protected:
  static constexpr const char* kFilter = "Name >= 'n01000'";

  void SetUp() override {
    CursorTableTest::SetUp();
    cursor_ = CreateOpen("Ranged", FilterDefinition(), true);
    // About 140 names to a leaf: the range spans some forty leaves.
    for (int i = 0; i < 6000; ++i) Append({NameOf(i), i, std::nullopt});
    cursor_->SetIndex("ByName");
  }

  static std::string NameOf(int i) {
    char name[8];
    std::snprintf(name, sizeof name, "n%05d", i);
    return name;
  }

  // The names the filter should pass, in the index's order.
  std::vector<std::string> Expected() const {
    std::vector<std::string> names;
    for (const TTestRow& row : rows_) {
      if (row.Name && *row.Name >= "n01000") names.push_back(*row.Name);
    }
    std::sort(names.begin(), names.end());
    return names;
  }

  // The names the filter passes, activated afresh.
  std::vector<std::string> Filtered() {
    TFilter* filter = AddActive(kFilter);
    std::vector<std::string> names = WalkNames(*cursor_);
    EXPECT_EQ(cursor_->GetRecordCount(), names.size());
    cursor_->DropFilter(filter);
    return names;
  }

  // The record named `name` as the cursor reads it, the cursor standing on it.
  TRow Find(const std::string& name) {
    TRow image(*cursor_);
    cursor_->First();
    while (cursor_->GetNextRecord(image.data()) == 0) {
      if (TextOf(*cursor_, image.data(), kFilteredName) == name) return image;
    }
    ADD_FAILURE() << name << " not found";
    return image;
  }
  void Rename(const std::string& from, const std::string& to) {
    TRow image = Find(from);
    image.Text(kFilteredName, to);
    cursor_->ModifyRecord(image.data(), true, true);
    for (TTestRow& row : rows_) {
      if (row.Name == from) row.Name = to;
    }
  }
  void Remove(const std::string& name) {
    TRow image = Find(name);
    cursor_->DeleteRecord(image.data(), true);
    std::erase_if(rows_, [&](const TTestRow& row) { return row.Name == name; });
  }
};

TEST_F(ExclusiveIndexRangeTest, EveryChangeOfTheIndexShowsInTheNextAnswer) {
  ASSERT_EQ(Filtered(), Expected());
  EXPECT_EQ(cursor_->Table().IndexFile().RangeMemo().Count(), 1u) << "the walked range is kept";
  ASSERT_EQ(Filtered(), Expected()) << "answered from what was kept";
  const std::vector<std::pair<const char*, std::function<void()>>> changes = {
      {"a record appended inside the range",
       [&] {
         Append({"n09000", 1, std::nullopt});
       }},
      {"a record renamed out of the range", [&] { Rename("n03000", "a03000"); }},
      {"a record renamed into the range", [&] { Rename("n00500", "z00500"); }},
      {"a record of the range deleted", [&] { Remove("n04000"); }},
      {"the changes written",
       [&] { cursor_->FlushBuffers({.Force = true, .Headers = kAllHeaders}); }},
  };
  for (const auto& [change, apply] : changes) {
    SCOPED_TRACE(change);
    apply();
    EXPECT_EQ(Filtered(), Expected()) << "the first answer after the change";
    EXPECT_EQ(Filtered(), Expected()) << "the answer asked again";
  }
  EXPECT_EQ(Expected().size(), 5000u);
}

// From a slow disk the walk hints the leaves ahead of it to the system, from the branch pages
// above them, and still reads the same records.
TEST_F(ExclusiveIndexRangeTest, AWalkFromASlowDiskHintsTheLeavesAheadWithTheSameRecords) {
  cursor_->FlushBuffers({.Force = true, .Headers = kAllHeaders});
  // Closed and opened again: no page of the index in the cache.
  cursor_.reset();
  cursor_ = Cursor("Ranged", true);
  cursor_->Open();
  cursor_->SetIndex("ByName");
  readAheadHints = 0;
  slowReads = true;
  TFilter* filter = AddActive(kFilter);
  slowReads = false;
  EXPECT_GT(readAheadHints, 20) << "the leaves after the first few were hinted";
  EXPECT_EQ(WalkNames(*cursor_), Expected());
  cursor_->DropFilter(filter);
}

TEST_F(ExclusiveIndexRangeTest, ADamagedLeafOfTheRangeRaisesTheEngineErrorEachTime) {
  ASSERT_EQ(Filtered(), Expected());
  cursor_.reset();
  // A leaf in the middle of the range: the page that holds the key of n03000.
  const std::string path = folder_.File("Ranged.IDX");
  std::string bytes = testing::FileBytes(path);
  const std::size_t at = bytes.find("n03000");
  ASSERT_NE(at, std::string::npos);
  const std::size_t page = at / kIndexPageSize * kIndexPageSize;
  const std::pair<const char*, std::function<void(std::string&)>> damages[] = {
      {"an unknown page kind", [&](std::string& image) { image[page + kPageKindOffset] = 0x7F; }},
      {"more entries than the page holds",
       [&](std::string& image) {
         image[page + kPageEntryCountOffset] = image[page + kPageEntryCountOffset + 1] = 0x7F;
       }},
  };
  for (const auto& [damage, apply] : damages) {
    SCOPED_TRACE(damage);
    std::string damaged = bytes;
    apply(damaged);
    std::ofstream(path, std::ios::binary | std::ios::trunc) << damaged;
    cursor_ = Cursor("Ranged", true);
    cursor_->Open();
    cursor_->SetIndex("ByName");
    for (int ask = 1; ask <= 2; ++ask) {
      EXPECT_EQ(EngineErrorOf([&] { AddActive(kFilter); }), VDB_INDEXCORRUPT) << "ask " << ask;
      cursor_->DropFilter(nullptr);
    }
    cursor_.reset();
  }
}

TEST_F(CursorFiltersTest, AnotherProcessesAppendsReachAScanOfASharedTable) {
  GetEngine().SetStrictChangeDetection(true);
  AppendCounts(1, 50);
  TFilter* filter = AddActive("Name = 'theirs'");
  EXPECT_EQ(cursor_->GetRecordCount(), 0u);
  testing::TFileLockHelperProcess helper(folder_.Path());
  ASSERT_EQ(helper.Command("table shared " + folder_.Path() + " Filt"), "ok");
  ASSERT_EQ(helper.Command("append theirs"), "ok");
  cursor_->DeactivateFilter(filter);
  cursor_->ActivateFilter(filter);
  EXPECT_EQ(cursor_->GetRecordCount(), 1u);
  EXPECT_EQ(WalkNames(*cursor_), (std::vector<std::string>{"theirs"}));

  // Opened exclusively, the table cannot be changed by another process under the mapping.
  ASSERT_EQ(helper.Command("closetable"), "ok");
  cursor_.reset();
  cursor_ = Cursor("Filt", true);
  cursor_->Open();
  cursor_->ActivateFilter(cursor_->AddFilter("Name = 'theirs'", nullptr, nullptr, {}));
  EXPECT_EQ(cursor_->GetRecordCount(), 1u);
  EXPECT_EQ(helper.Command("table shared " + folder_.Path() + " Filt"), "error 11013");
}

TEST_F(CursorFiltersTest, RandomFiltersGiveTheSameRowsWithAndWithoutIndexes) {
  // Opened exclusively: its scans read the records where the data file's mapping holds them.
  auto plain = CreateOpen("Plain", FilterDefinition(false), true);
  std::mt19937 random(20261214);
  const auto& words = TRandomFilter::Words();
  const auto pick = [&](int n) { return std::uniform_int_distribution<int>(0, n - 1)(random); };
  for (int i = 0; i < 1000; ++i) {
    TTestRow row;
    if (pick(8) != 0) row.Name = words[pick(static_cast<int>(words.size()))];
    if (pick(6) != 0) row.Qty = pick(10);
    if (pick(3) != 0) {
      row.Notes = words[pick(static_cast<int>(words.size()))] + " and " +
                  words[pick(static_cast<int>(words.size()))];
    }
    Append(row);
    AppendTo(*plain, row);
  }
  TRandomFilter make(random);
  for (int round = 0; round < 500; ++round) {
    auto [text, test] = make.Make(3);
    std::vector<int32_t> expected;
    for (std::size_t i = 0; i < rows_.size(); ++i) {
      if (test(rows_[i])) expected.push_back(static_cast<int32_t>(i + 1));
    }
    // Checking selectivity lets a range over most of the table be answered through its rest.
    TFilter* filter = AddActive(text, {.CheckSelectivity = round % 2 == 1});
    TFilter* scanned = plain->AddFilter(text, nullptr, nullptr, {});
    plain->ActivateFilter(scanned);
    EXPECT_EQ(cursor_->GetRecordCount(), expected.size()) << text;
    EXPECT_EQ(SortedIds(), expected) << text;
    EXPECT_EQ(SortedIds(*plain), expected) << text << " (no secondary index)";
    if (round % 10 == 0) {
      cursor_->SetIndex("ByName");
      EXPECT_EQ(SortedIds(), expected) << text << " (index order)";
      cursor_->SetActiveIndex(kPrimaryIndexSlot);
    }
    if (round % 10 == 5) {
      // A key range over most of the table.
      cursor_->SetIndex("ByQty");
      TRow low(*cursor_);
      TRow high(*cursor_);
      low.Value<int32_t>(kFilteredQty, 1);
      high.Value<int32_t>(kFilteredQty, 9);
      cursor_->SetRange(false, low.data(), high.data(), 1, 1);
      std::vector<int32_t> inRange;
      for (int32_t id : expected) {
        if (rows_[id - 1].Qty && *rows_[id - 1].Qty >= 1) inRange.push_back(id);
      }
      EXPECT_EQ(SortedIds(), inRange) << text << " (Qty 1..9)";
      cursor_->ResetRange();
      cursor_->SetActiveIndex(kPrimaryIndexSlot);
    }
    cursor_->DropFilter(filter);
    plain->DropFilter(scanned);
  }
}

}  // namespace
}  // namespace tuvaro::engine
