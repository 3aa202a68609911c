#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "cursor_table_fixture.h"
#include "engine/cursors/data_cursor.h"
#include "engine/cursors/fixed_field_store.h"

namespace tuvaro::engine {
// Named: the test programs are built in unity batches, where the files' names would meet.
namespace fixed_field_condition_test {
namespace {

using testing::CursorTableTest;
using testing::DefinedField;
using testing::IntegerOf;
using testing::TRow;

enum : uint16_t {
  kId = 1,
  kName,
  kCode,
  kFlag,
  kSmall,
  kWord,
  kWhole,
  kLarge,
  kRatio,
  kDay,
  kMemo,
};
constexpr int kRecords = 700;

// One field of each type the store holds, a short text of the field's whole capacity at times,
// and a memo, which the store does not hold. No index but the primary one: every filter reads
// the records or the store.
TTableDefinition ConditionDefinition() {
  TTableDefinition definition;
  definition.Fields = {DefinedField(kId, "ID", kTypeInteger, 0, kSubTypeAutoInc),
                       DefinedField(kName, "Name", kTypeString, 12),
                       DefinedField(kCode, "Code", kTypeString, 8),
                       DefinedField(kFlag, "Flag", kTypeBoolean),
                       DefinedField(kSmall, "Small", kTypeSmallInt),
                       DefinedField(kWord, "Tally", kTypeWord),
                       DefinedField(kWhole, "Whole", kTypeInteger),
                       DefinedField(kLarge, "Large", kTypeLargeInt),
                       DefinedField(kRatio, "Ratio", kTypeFloat),
                       DefinedField(kDay, "Day", kTypeDate),
                       DefinedField(kMemo, "Memo", kTypeBlob, 0, kSubTypeMemo)};
  definition.Indexes = {TIndexDescriptor{}};
  return definition;
}

// Names in both cases, beyond ASCII (whose upper case differs, or which a folding by bytes
// would confuse), empty, with the LIKE wildcards as plain characters, and of the field's whole
// capacity.
const char* const kNames[] = {
    "review",  "Review", "REVIEWS", "prereview", "revie", "ärger",        "ÄRGER",      "Straße",
    "STRASSE", "",       "50% off", "a_b",       "ab",    "reviewreview", "xreviewx12", "Ünreview",
    "réview",  "abc",    "ABC",     "aBc",       "ab%",   "zz",           "Zebra",      "review ",
};

// Filters over every held type, NULLs, case, texts beyond ASCII, LIKE's shapes and wildcards,
// and AND/OR/NOT mixes, some with a part the store cannot decide (a memo, arithmetic, a function).
struct TConditionCase {
  const char* Text;
  bool CaseInsensitive;
};
const TConditionCase kConditions[] = {
    {"Small > 3", false},
    {"Small <= -2 OR Small = 0", false},
    {"Small <> 4", false},
    {"Tally >= 40000", false},
    {"Whole < 0", false},
    {"Whole = 7 OR Large > 5000000000", false},
    {"Large <= -5000000000", false},
    {"Ratio > 0.5", false},
    {"Ratio = 0.25 OR Small > 2.5", false},
    {"Flag", false},
    {"Flag = FALSE", false},
    {"NOT Flag", false},
    {"Day > '2024-01-01'", false},
    {"Small IS NULL", false},
    {"Name IS NOT NULL AND Small IS NOT NULL", false},
    {"NOT (Small = 4)", false},
    {"Name = 'review'", false},
    {"Name = 'review'", true},
    {"Name <> 'abc'", true},
    {"Name = 'ärger'", true},
    {"Name = 'ÄRGER'", false},
    {"Name < 'b'", false},
    {"Name >= 'review'", false},
    {"Name > ''", false},
    {"Name = ''", false},
    {"Name LIKE 'review'", true},
    {"Name LIKE 'review'", false},
    {"Name LIKE 'rev%'", true},
    {"Name LIKE 'REV%'", false},
    {"Name LIKE '%view'", true},
    {"Name LIKE '%VIEW%'", true},
    {"Name LIKE '%view%'", false},
    {"Name LIKE '%e%'", true},
    {"Name LIKE '%%re%%'", true},
    {"Name LIKE '%'", false},
    {"Name LIKE ''", false},
    {"Name LIKE '%ger'", true},
    {"Name LIKE '%ÄR%'", true},
    {"Name LIKE 'ab_'", true},
    {"Name LIKE 'a%b'", true},
    {"Name LIKE '%\\%%'", false},
    {"Name LIKE '50%'", false},
    {"Name NOT LIKE '%review%'", true},
    {"Name NOT LIKE 'ab%'", false},
    {"Code LIKE '%x%' OR Name LIKE '%ab%'", true},
    {"(Name LIKE '%rev%' AND Small > 1) OR NOT (Code = 'k3')", true},
    {"Name LIKE '%rev%' AND Whole + 1 > 10", true},
    {"UPPER(Name) = 'REVIEW' OR Small = 1", false},
    {"Name LIKE '%rev%' OR Memo LIKE '%7%'", true},
    {"NOT (Name LIKE '%rev%' OR Flag)", true},
    {"Name = 'review*'", true},
    {"Memo LIKE '%review%'", true},
    {"Memo LIKE 'memo r%'", false},
    {"Memo LIKE '%REVIEW%' OR Name LIKE '%ab%' OR Code LIKE '%x%'", true},
    {"Memo IS NULL OR Small > 3", false},
    {"Memo = 'memo abc 18'", true},
    {"Memo NOT LIKE '%e%' AND Flag", true},
    {"Memo LIKE '%1%' AND UPPER(Memo) LIKE '%VIEW%'", false},
};

class FixedFieldConditionTest : public CursorTableTest {
 protected:
  void TearDown() override {
    cursor_.reset();
    CursorTableTest::TearDown();
  }

  void Open() {
    GetEngine().SetDataBufferCount(8);
    cursor_ = CreateOpen("Conditions", ConditionDefinition(), true);
    for (int i = 1; i <= kRecords; ++i) {
      TRow row = NewRow(i);
      // NULL memos, and memos too long for the store among short ones.
      if (i % 5 != 0) WriteMemo(*cursor_, row.data(), MemoText(i));
      cursor_->AppendRecord(row.data(), false);
      cursor_->FreeAllBlobs(true);
    }
    cursor_->FlushBuffers({.Force = true, .Headers = kAllHeaders});
  }

  TRow NewRow(int i) {
    TRow row(*cursor_);
    const std::string name = kNames[i % std::size(kNames)];
    row.Text(kName, i % 29 == 0 ? "fullcapacity" : name)
        .Text(kCode, "k" + std::to_string(i % 9) + (i % 4 == 0 ? "x" : ""))
        .Value<uint16_t>(kFlag, i % 3 == 0 ? 1 : 0)
        .Value<int16_t>(kSmall, static_cast<int16_t>(i % 11 - 5))
        .Value<uint16_t>(kWord, static_cast<uint16_t>(i * 97))
        .Value<int32_t>(kWhole, i % 13 - 6)
        .Value<int64_t>(kLarge, (i % 2 == 0 ? 1 : -1) * int64_t{i} * 20000000)
        .Value<double>(kRatio, (i % 8) / 8.0)
        .Value<int32_t>(kDay, 738000 + i * 3);
    if (i % 7 == 0) row.Null(kSmall);
    if (i % 17 == 0) row.Null(kName);
    if (i % 19 == 0) row.Null(kRatio);
    if (i % 23 == 0) row.Null(kFlag);
    return row;
  }

  // Some memos hold a zero byte, whose text ends there, as an expression reads it.
  static std::string MemoText(int i) {
    if (i % 50 == 1) return std::string(5000, 'e') + "review";
    if (i % 50 == 12) return std::string("xx\0review", 9);
    return std::string("memo ") + kNames[(i * 7) % std::size(kNames)] + " " + std::to_string(i);
  }

  // Writes `text` over memo field kMemo of `image`; the BLOB stays open.
  static void WriteMemo(TDataCursor& cursor, uint8_t* image, const std::string& text) {
    uint32_t size = 0;
    ASSERT_EQ(cursor.OpenBlob(kMemo, image, kBlobOpenReadWrite, false, false, size), 0);
    ASSERT_EQ(cursor.TruncateBlob(kMemo, image, 0, false), 0);
    ASSERT_EQ(cursor.PutBlob(kMemo, image, 0, reinterpret_cast<const uint8_t*>(text.data()),
                             static_cast<uint32_t>(text.size()), false),
              0);
  }

  std::vector<int32_t> Ids(TDataCursor& cursor, const TConditionCase& condition) {
    return IdsThrough(cursor, cursor.AddFilter(condition.Text, nullptr, nullptr,
                                               {.CaseInsensitive = condition.CaseInsensitive}));
  }

  // The ids of the records `filter` (added to `cursor`) lets through, ascending; the filter is
  // dropped after.
  static std::vector<int32_t> IdsThrough(TDataCursor& cursor, TFilter* filter) {
    cursor.ActivateFilter(filter);
    std::vector<int32_t> ids;
    std::vector<uint8_t> image(cursor.GetRecordSize());
    cursor.First();
    while (cursor.GetNextRecord(image.data()) == 0)
      ids.push_back(IntegerOf(cursor, image.data(), kId));
    cursor.DropFilter(filter);
    std::sort(ids.begin(), ids.end());
    return ids;
  }

  // Every condition gives the rows of the tree evaluator on a cursor that reads the records
  // (a new one, whose store is empty): on its scans, and from the store from the third run on.
  void ExpectEvaluatorRows() {
    for (const TConditionCase& condition : kConditions) {
      SCOPED_TRACE(std::string(condition.Text) + (condition.CaseInsensitive ? " (ci)" : ""));
      const std::vector<int32_t> read = Ids(*cursor_->Clone(), condition);
      for (int run = 1; run <= 3; ++run) {
        SCOPED_TRACE(run);
        EXPECT_EQ(Ids(*cursor_, condition), read);
      }
    }
  }

  // Record `n` with a new name, Small and memo.
  void Change(TDataCursor& cursor, uint32_t n, const std::string& name, int16_t small,
              const std::string& memo) {
    ASSERT_TRUE(cursor.SetToRecordNumber(n));
    std::vector<uint8_t> image(cursor.GetRecordSize());
    ASSERT_EQ(cursor.GetCurrentRecord(image.data(), true), 0);
    WriteMemo(cursor, image.data(), memo);
    std::vector<uint8_t> value(cursor.GetFieldDef(kName).DataSize, 0);
    std::copy(name.begin(), name.end(), value.begin());
    cursor.SetFieldValue(kName, image.data(), value.data(), false, false);
    cursor.SetFieldValue(kSmall, image.data(), reinterpret_cast<const uint8_t*>(&small), false,
                         false);
    cursor.ModifyRecord(image.data(), true, false);
    cursor.FreeAllBlobs(true);
  }

  // The records a callback filter lets through: a name holding "rev", a memo holding "review",
  // or no memo text (NULL or empty); the callback reads only those two fields.
  // The test of CallbackIds, from a record's name and memo.
  static bool NameOrMemoPasses(std::string_view name, std::string_view memo) {
    return name.find("rev") != std::string_view::npos || memo.find("review") != std::string::npos ||
           memo.empty();
  }

  std::vector<int32_t> CallbackIds(TDataCursor& cursor, const TFilterOptions& options) {
    std::string memo;
    const TFilterCallback search = [&memo](TDataCursor& asked, const uint8_t* image, uint32_t) {
      const TFieldDescriptor& field = asked.GetFieldDef(kName);
      // The flag byte, then the text (not ended by a zero at the field's whole capacity).
      const auto* name = reinterpret_cast<const char*>(image + field.Offset + 1);
      const std::string_view text = image[field.Offset] == 0
                                        ? std::string_view()
                                        : std::string_view(name, strnlen(name, field.DataSize));
      asked.ReadFilterBlobText(kMemo, image, memo);
      return NameOrMemoPasses(text, memo);
    };
    return IdsThrough(cursor, cursor.AddFilter({}, nullptr, search, options));
  }

  std::unique_ptr<TDataCursor> cursor_;
};

TEST_F(FixedFieldConditionTest, ConditionsOverTheStoreGiveTheEvaluatorsRows) {
  Open();
  ASSERT_TRUE(cursor_->VisitStoredRecordsInView([](uint32_t, const uint8_t*) {}));
  ExpectEvaluatorRows();
}

TEST_F(FixedFieldConditionTest, ConditionsOverTheStoreFollowChangesOfEitherCursor) {
  Open();
  std::unique_ptr<TDataCursor> other = cursor_->Clone();
  const TConditionCase conditions[] = {{"Name LIKE '%review%' AND Small > 0", true},
                                       {"Memo LIKE '%fresh%' OR Name = 'zz'", true}};
  const auto expectRows = [&](uint32_t in, uint32_t out) {
    for (const TConditionCase& condition : conditions) {
      SCOPED_TRACE(condition.Text);
      // The store is filled on the second run and answers from the third.
      for (int run = 1; run <= 3; ++run) {
        SCOPED_TRACE(run);
        const std::vector<int32_t> ids = Ids(*cursor_, condition);
        EXPECT_TRUE(std::binary_search(ids.begin(), ids.end(), static_cast<int32_t>(in)));
        EXPECT_FALSE(std::binary_search(ids.begin(), ids.end(), static_cast<int32_t>(out)));
        EXPECT_EQ(ids, Ids(*cursor_->Clone(), condition));
      }
    }
  };
  Change(*cursor_, 3, "review", 3, "fresh");
  expectRows(3, 4);
  Change(*cursor_, 4, "my REVIEW", 3, "FRESH memo");
  Change(*cursor_, 3, "gone", 3, "stale");
  expectRows(4, 3);
  Change(*other, 3, "reviewed", 2, "fresh again");
  Change(*other, 4, "gone", 3, "stale");
  expectRows(3, 4);
}

TEST_F(FixedFieldConditionTest, FiltersTakingTurnsOverDifferentTextsKeepEachOthersTexts) {
  Open();
  const TConditionCase conditions[] = {{"Name LIKE '%rev%'", true},
                                       {"Memo LIKE '%review%' OR Small = 2", true},
                                       {"Code LIKE '%x%' AND Small > 0", false}};
  std::vector<std::vector<int32_t>> read;
  for (const TConditionCase& condition : conditions)
    read.push_back(Ids(*cursor_->Clone(), condition));
  // Each filter's second scan fills the store with its texts, the ones held coming along.
  for (std::size_t i = 0; i < std::size(conditions); ++i) {
    SCOPED_TRACE(conditions[i].Text);
    for (int run = 1; run <= 2; ++run) EXPECT_EQ(Ids(*cursor_, conditions[i]), read[i]);
  }
  for (const uint16_t field : {kName, kMemo, kCode}) {
    EXPECT_TRUE(cursor_->FixedFieldStoreHolds(field)) << field;
  }
  for (int turn = 0; turn < 2; ++turn) {
    for (std::size_t i = 0; i < std::size(conditions); ++i) {
      SCOPED_TRACE(conditions[i].Text);
      EXPECT_EQ(Ids(*cursor_, conditions[i]), read[i]);
    }
  }
  EXPECT_TRUE(cursor_->FixedFieldStoreHolds(kMemo));
}

// A callback that names the fields it reads is answered from the store once its fields are held,
// with the rows its scans give: memos held, too long to hold, NULL and holding a zero byte, after
// changes of either cursor; and so is one that answers from the texts of its fields, asked by them.
TEST_F(FixedFieldConditionTest, ACallbackNamingItsFieldsGetsItsScansRowsFromTheStore) {
  Open();
  std::unique_ptr<TDataCursor> other = cursor_->Clone();
  int textAnswers = 0;
  const TFilterOptions named{.ReadsStoredImage = true, .ReadFields = {kName, kMemo}};
  const TFilterOptions answeringFromTexts{
      .ReadsStoredImage = true,
      .ReadFields = {kMemo, kName},
      .AnswerFromTexts = [&textAnswers](std::span<const std::string_view> texts) {
        ++textAnswers;
        return NameOrMemoPasses(texts[1], texts[0]);
      }};
  const auto expectScannedRows = [&] {
    const std::vector<int32_t> scanned = CallbackIds(*cursor_->Clone(), {.ReadsStoredImage = true});
    ASSERT_FALSE(scanned.empty());
    // A memo with a zero byte reads as far as the zero, as an expression reads it.
    EXPECT_FALSE(std::binary_search(scanned.begin(), scanned.end(), 12));
    EXPECT_EQ(scanned, Ids(*cursor_->Clone(), {"Name LIKE '%rev%' OR Memo LIKE '%review%' OR "
                                               "Memo IS NULL OR Memo = ''",
                                               false}));
    // The first run reads the records, the second fills the store, the third reads the store.
    for (const TFilterOptions* options : {&named, &answeringFromTexts}) {
      for (int run = 1; run <= 3; ++run) {
        SCOPED_TRACE(run);
        textAnswers = 0;
        EXPECT_EQ(CallbackIds(*cursor_, *options), scanned);
      }
    }
    EXPECT_GT(textAnswers, kRecords / 2) << "the store's texts answered too few records";
  };
  expectScannedRows();
  EXPECT_TRUE(cursor_->FixedFieldStoreHolds(kName));
  EXPECT_TRUE(cursor_->FixedFieldStoreHolds(kMemo));
  // A NULL memo gets a text, a held one is emptied, a long one shortened.
  Change(*cursor_, 5, "plain", 1, "fresh review");
  Change(*cursor_, 2, "plain", 1, "");
  Change(*cursor_, 51, "plain", 1, "short");
  Change(*cursor_, 7, "plain", 1, std::string("yy\0review", 9));
  expectScannedRows();
  Change(*other, 10, "preview", 1, "plain");
  Change(*other, 3, "plain", 1, "plain");
  expectScannedRows();
}

// The name and memo texts a callback filter that may answer from texts was asked about, as
// sorted (name, memo) pairs, how many of its answers came from the texts and how many from an
// image, and the rows it let through.
struct TSeenTexts {
  std::vector<std::pair<std::string, std::string>> Texts;
  int FromTexts = 0;
  int FromImages = 0;
  std::vector<int32_t> Ids;
};

// The store's fill asks a callback by the texts it has just taken, one read of each memo: the
// callback sees the texts of the same records as when it reads the records or the store, memos
// read up to a zero byte, empty, at the store's limit and past it, through changes of either
// cursor between runs.
TEST_F(FixedFieldConditionTest, ACallbackSeesTheSameTextsOnTheStoresFillAndLaterRuns) {
  Open();
  std::unique_ptr<TDataCursor> other = cursor_->Clone();
  constexpr std::size_t kLimit = TFixedFieldStore::kMostMemoBytes;
  Change(*cursor_, 2, "empty memo", 1, "");
  Change(*cursor_, 3, "at the limit", 1, std::string(kLimit - 6, 'a') + "review");
  Change(*cursor_, 4, "past it", 1, std::string(kLimit - 5, 'a') + "review");
  // With `fromTexts` the callback names its fields and answers from their texts too.
  const auto seen = [](TDataCursor& cursor, bool fromTexts) {
    TSeenTexts seen;
    const auto passes = [&seen](std::string_view name, std::string_view memo) {
      seen.Texts.emplace_back(name, memo);
      return NameOrMemoPasses(name, memo);
    };
    std::string memo;
    const TFilterCallback fromImage = [&](TDataCursor& asked, const uint8_t* image, uint32_t) {
      ++seen.FromImages;
      const TFieldDescriptor& field = asked.GetFieldDef(kName);
      const auto* name = reinterpret_cast<const char*>(image + field.Offset + 1);
      asked.ReadFilterBlobText(kMemo, image, memo);
      return passes(image[field.Offset] == 0
                        ? std::string_view()
                        : std::string_view(name, strnlen(name, field.DataSize)),
                    memo);
    };
    TFilterOptions options;
    if (fromTexts) {
      options = {.ReadsStoredImage = true,
                 .ReadFields = {kName, kMemo},
                 .AnswerFromTexts = [&](std::span<const std::string_view> texts) {
                   ++seen.FromTexts;
                   return passes(texts[0], texts[1]);
                 }};
    }
    seen.Ids = IdsThrough(cursor, cursor.AddFilter({}, nullptr, fromImage, options));
    std::sort(seen.Texts.begin(), seen.Texts.end());
    return seen;
  };
  const auto expectSameTexts = [&](const char* change, int fillRun) {
    SCOPED_TRACE(change);
    // A cursor that never fills a store reads every record and memo.
    const TSeenTexts read = seen(*cursor_->Clone(), false);
    const auto memoOf = [&read](std::size_t size) {
      return std::count_if(read.Texts.begin(), read.Texts.end(),
                           [size](const auto& texts) { return texts.second.size() == size; });
    };
    ASSERT_EQ(memoOf(kLimit), 1);
    ASSERT_EQ(memoOf(kLimit + 1), 1);
    ASSERT_GT(memoOf(0), 0);
    // A memo holding a zero byte reads up to it.
    ASSERT_TRUE(std::any_of(read.Texts.begin(), read.Texts.end(),
                            [](const auto& texts) { return texts.second == "xx"; }));
    const auto pastLimit =
        std::count_if(read.Texts.begin(), read.Texts.end(),
                      [&](const auto& texts) { return texts.second.size() > kLimit; });
    for (int run = 1; run <= 3; ++run) {
      SCOPED_TRACE(run);
      const TSeenTexts asked = seen(*cursor_, true);
      EXPECT_EQ(asked.Ids, read.Ids);
      EXPECT_TRUE(asked.Texts == read.Texts) << "the callback saw other texts";
      if (run != fillRun) continue;
      // Only the records the store does not take are asked about their images.
      EXPECT_EQ(asked.FromImages, pastLimit);
      EXPECT_EQ(asked.FromTexts + asked.FromImages, static_cast<int>(read.Texts.size()));
    }
  };
  // The first run notes the fields, the second fills the store, the third reads it.
  expectSameTexts("before any change", 2);
  Change(*cursor_, 5, "plain", 1, "fresh review");
  Change(*cursor_, 3, "at the limit", 1, std::string(kLimit - 7, 'b') + "review!");
  expectSameTexts("this cursor changed records", 0);
  // The store is dropped and filled again on the next run.
  Change(*other, 6, "plain", 1, "");
  Change(*other, 2, "now reviewed", 1, std::string("zz\0review", 9));
  expectSameTexts("another cursor changed records", 1);
  // This cursor's changes leave so many records out of the store that the next run goes on
  // filling it, while another cursor's change of a held record waits in the cache, newer than
  // the store.
  for (uint32_t n = 100; n < 400; ++n) Change(*cursor_, n, "plain", 1, "memo " + std::to_string(n));
  directory_->StartTransaction();
  Change(*other, 8, "in the cache", 1, "newer review");
  ASSERT_TRUE(cursor_->FixedFieldStoreCurrent());
  expectSameTexts("a fill goes on over a record changed in the cache", 0);
  directory_->Rollback();
}

}  // namespace
}  // namespace fixed_field_condition_test
}  // namespace tuvaro::engine
