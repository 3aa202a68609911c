#include "partners/partner_row_index.h"

#include <gtest/gtest.h>
#include <unicode/ucol.h>

#include <algorithm>
#include <functional>
#include <numeric>
#include <random>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/text/collation_keys.h"
#include "platform/ascii_case.h"

namespace tuvaro::partners {
namespace {

constexpr char kLocale[] = "en_US";
enum TColumn : int { kRelevance, kURL, kStatus, kLinkText };

// One partner as the index sees it.
struct TRow {
  std::string URL;
  int32_t Relevance;
  std::string Status;
  std::string LinkText;
};

// The index over rows read as a reading gives them: record numbers in the file's order.
class PartnerRowIndexTest : public testing::Test {
 protected:
  PartnerRowIndexTest()
      : index_({TRowColumnKind::Number, TRowColumnKind::Key, TRowColumnKind::Text,
                TRowColumnKind::Text},
               kLocale),
        collator_(core::OpenCaseInsensitiveCollator(kLocale)) {}

  void Read(const std::vector<TRow>& rows) {
    rows_ = rows;
    index_.ClearForReading();
    index_.StartReading(rows.size());
    for (std::size_t at = 0; at < rows.size(); ++at) {
      const uint32_t slot = index_.AddSlot(rows[at].URL, false);
      SetValues(slot, rows[at]);
      index_.AddRecordNumber(static_cast<uint32_t>(10 * (at + 1)));
    }
    index_.FinishReading(true);
  }

  void SetValues(uint32_t slot, const TRow& row) {
    index_.SetNumber(slot, kRelevance, static_cast<uint32_t>(row.Relevance));
    index_.SetText(slot, kStatus, row.Status);
    index_.SetText(slot, kLinkText, row.LinkText);
  }

  TRow& RowOf(std::string_view url) {
    return *std::find_if(rows_.begin(), rows_.end(),
                         [url](const TRow& row) { return row.URL == url; });
  }

  std::vector<std::string> Shown() const {
    std::vector<std::string> urls;
    for (std::size_t row = 0; row < index_.RowCount(); ++row)
      urls.emplace_back(index_.KeyOfRow(row));
    return urls;
  }

  // The order the list promises, worked out the slow way: numbers as signed numbers, texts by
  // the collator ignoring case, ties by URL ignoring ASCII case, then byte by byte.
  int Compare(const TRow& a, const TRow& b, const std::vector<TRowSortKey>& keys) const {
    const auto text = [this](const std::string& x, const std::string& y) {
      UErrorCode status = U_ZERO_ERROR;
      return static_cast<int>(ucol_strcollUTF8(collator_.get(), x.data(),
                                               static_cast<int32_t>(x.size()), y.data(),
                                               static_cast<int32_t>(y.size()), &status));
    };
    for (const TRowSortKey& key : keys) {
      int order = 0;
      switch (key.Column) {
        case kRelevance:
          order = (a.Relevance > b.Relevance) - (a.Relevance < b.Relevance);
          break;
        case kURL:
          order = text(a.URL, b.URL);
          break;
        case kStatus:
          order = text(a.Status, b.Status);
          break;
        default:
          order = text(a.LinkText, b.LinkText);
      }
      if (order != 0) return key.Descending ? -order : order;
    }
    const std::string foldedA = platform::AsciiLowerCase(a.URL);
    const std::string foldedB = platform::AsciiLowerCase(b.URL);
    if (foldedA != foldedB) return foldedA < foldedB ? -1 : 1;
    return a.URL.compare(b.URL);
  }

  void ExpectSorted(const std::vector<TRowSortKey>& keys) const {
    std::unordered_map<std::string_view, const TRow*> byURL;
    for (const TRow& row : rows_) byURL[row.URL] = &row;
    const std::vector<std::string> shown = Shown();
    for (std::size_t row = 1; row < shown.size(); ++row) {
      ASSERT_LT(Compare(*byURL.at(shown[row - 1]), *byURL.at(shown[row]), keys), 0)
          << shown[row - 1] << " before " << shown[row];
    }
    for (std::size_t row = 0; row < shown.size(); ++row)
      ASSERT_EQ(index_.RowOfKey(shown[row]), static_cast<int>(row));
  }

  // Many rows: few statuses and relevances (most rows tie under them), link texts that differ in
  // case only, URLs with punctuation and case; `beyondAscii` adds texts only the collator keys.
  static std::vector<TRow> ManyRows(int count, bool beyondAscii) {
    std::mt19937 random(11);
    const char* const statuses[] = {"Undecided", "Not relevant", "Link request not sent"};
    const char* const marks[] = {"-", ".", "_", "/", ":"};
    std::vector<TRow> rows;
    for (int number = 0; number < count; ++number) {
      const std::string stem = number % 3 == 0 ? "WWW" : "www";
      rows.push_back({"http://" + stem + marks[random() % 5] + "s" +
                          std::to_string(random() % 400) + marks[random() % 5] +
                          std::to_string(number) + ".test/",
                      static_cast<int32_t>(random() % 7) - 3, statuses[random() % 3],
                      (random() % 2 == 0 ? "Page " : "page ") + std::to_string(random() % 300)});
    }
    if (beyondAscii) {
      rows.push_back({"http://www.t\u00E9st.test/", 1, "\u00C9tat", "\u00E9b\u00E8ne"});
      rows.push_back({"http://www.Tes.test/", 1, "etat", "ebene"});
    }
    return rows;
  }

  TPartnerRowIndex index_;
  core::TCollator collator_;
  std::vector<TRow> rows_;
};

TEST_F(PartnerRowIndexTest, EveryOrderOfManyRowsWithTiesIsTheOrderOfTheirValues) {
  const std::vector<std::vector<TRowSortKey>> orders{
      {{kURL, false}},
      {{kURL, true}},
      {{kStatus, false}},
      {{kRelevance, true}, {kURL, false}},
      {{kRelevance, false}},
      {{kLinkText, false}, {kURL, false}},
      {{kStatus, true}, {kRelevance, false}, {kLinkText, false}},
      {{kStatus, false}, {kStatus, true}, {kLinkText, true}},
  };
  // Enough rows that the URLs' keys are made by several workers when the collator makes them.
  for (const bool beyondAscii : {false, true}) {
    SCOPED_TRACE(beyondAscii ? "texts beyond ASCII" : "ASCII texts");
    Read(ManyRows(20000, beyondAscii));
    // A reading sorts by the keys it finds.
    ExpectSorted(index_.SortKeys());
    for (const std::vector<TRowSortKey>& keys : orders) {
      SCOPED_TRACE(keys.front().Column * 10 + static_cast<int>(keys.size()));
      index_.SetSortKeys(keys);
      ASSERT_EQ(index_.RowCount(), rows_.size());
      ExpectSorted(keys);
    }
  }
}

TEST_F(PartnerRowIndexTest, AChangedInsertedOrRemovedRowTakesItsPlaceAmongTheOthers) {
  Read(ManyRows(300, false));
  const std::vector<TRowSortKey> keys{{kStatus, false}, {kRelevance, true}};
  index_.SetSortKeys(keys);
  // A changed row moves to its place.
  const std::size_t changedRow = 17;
  TRow& changed = RowOf(index_.KeyOfRow(changedRow));
  changed.Status = "Aardvark";
  changed.Relevance = -100;
  SetValues(index_.SlotOfRow(changedRow), changed);
  const std::size_t to = index_.PlaceOfChangedRow(changedRow);
  EXPECT_EQ(to, 0u);
  index_.MoveRow(changedRow, to);
  ExpectSorted(keys);
  // A new row, a status never seen before, joins them.
  rows_.push_back({"http://www.new.test/", 3, "Zulu", "new"});
  const uint32_t slot = index_.AddSlot(rows_.back().URL, true);
  SetValues(slot, rows_.back());
  index_.ForgetRecordNumbers();
  EXPECT_FALSE(index_.KnowsRecords());
  const std::size_t at = index_.PlaceOfNewSlot(slot);
  EXPECT_EQ(at, rows_.size() - 1);
  index_.InsertRow(at, slot);
  ExpectSorted(keys);
  // A removed row is no longer found; the rows after it move up.
  const std::string removed(index_.KeyOfRow(5));
  const uint32_t removedSlot = index_.SlotOfRow(5);
  EXPECT_EQ(index_.RemoveRow(5, false), removedSlot);
  EXPECT_EQ(index_.RowOfKey(removed), -1);
  rows_.erase(std::find_if(rows_.begin(), rows_.end(),
                           [&](const TRow& row) { return row.URL == removed; }));
  EXPECT_EQ(index_.RowCount(), rows_.size());
  ExpectSorted(keys);
}

TEST_F(PartnerRowIndexTest, AFilterPicksItsRowsFromAllRowsAndTheyComeBackWhileTheTableStands) {
  const int source = 0;
  const std::vector<TRow> all = ManyRows(500, true);
  Read(all);
  index_.SetSortKeys({{kLinkText, false}});
  const std::vector<std::string> allShown = Shown();
  // The view: the records of every third row, in the file's order.
  const auto viewOf = [this](std::size_t every) {
    TSlotsInView view = index_.SlotsInView();
    for (std::size_t at = 0; at < rows_.size(); at += every)
      view.Add(static_cast<uint32_t>(10 * (at + 1)));
    return view;
  };
  ASSERT_TRUE(index_.CanNarrow(&source, 1, true));
  ASSERT_TRUE(index_.NarrowTo(viewOf(3), &source, 1));
  std::vector<std::string> picked;
  for (std::size_t at = 0; at < all.size(); at += 3) picked.push_back(all[at].URL);
  std::vector<std::string> expected;
  std::copy_if(allShown.begin(), allShown.end(), std::back_inserter(expected),
               [&](const std::string& url) {
                 return std::find(picked.begin(), picked.end(), url) != picked.end();
               });
  EXPECT_EQ(Shown(), expected);
  EXPECT_EQ(index_.RowOfKey(all[1].URL), -1);
  // A second filter picks from all rows again, in a new order too.
  EXPECT_TRUE(index_.AsideRowsInStep(&source, 1));
  EXPECT_FALSE(index_.CanNarrow(&source, 2, false));
  ASSERT_TRUE(index_.CanNarrow(&source, 1, false));
  index_.SetSortKeys({{kRelevance, false}});
  ASSERT_TRUE(index_.NarrowTo(viewOf(2), &source, 1));
  EXPECT_EQ(index_.RowCount(), (all.size() + 1) / 2);
  ExpectSorted({{kRelevance, false}});
  // A view with a record no slot has does not match the rows: nothing changes.
  TSlotsInView stranger = index_.SlotsInView();
  stranger.Add(5);
  EXPECT_FALSE(index_.NarrowTo(stranger, &source, 1));
  EXPECT_EQ(index_.RowCount(), (all.size() + 1) / 2);
  // The filter off: all rows come back, in the order of now.
  ASSERT_TRUE(index_.TakeBackAllRows(&source, 1, all.size()));
  EXPECT_EQ(index_.RowCount(), all.size());
  ExpectSorted({{kRelevance, false}});
  EXPECT_FALSE(index_.HasAsideRows());
}

TEST_F(PartnerRowIndexTest, RowsSetAsideComeBackOnlyToTheTableTheyMatch) {
  const int source = 0;
  const int other = 0;
  const struct {
    const void* source;
    uint64_t changes;
    std::size_t count;
    bool back;
  } cases[] = {
      {&source, 4, 40, true},
      {&other, 4, 40, false},
      {&source, 5, 40, false},
      {&source, 4, 39, false},
  };
  for (const auto& c : cases) {
    Read(ManyRows(40, false));
    const std::vector<std::string> allShown = Shown();
    index_.SetAllRowsAside(&source, 4);
    // A filtered reading: a few rows only.
    Read(std::vector<TRow>(rows_.begin(), rows_.begin() + 3));
    ASSERT_EQ(index_.RowCount(), 3u);
    rows_ = ManyRows(40, false);
    EXPECT_EQ(index_.TakeBackAllRows(c.source, c.changes, c.count), c.back);
    EXPECT_FALSE(index_.HasAsideRows()) << "set aside rows are taken back or forgotten";
    if (c.back) {
      EXPECT_EQ(Shown(), allShown);
    }
  }
}

TEST_F(PartnerRowIndexTest, AnEditedRowMovesAmongTheRowsSetAsideAndADeletedOneLeavesThem) {
  const int source = 0;
  Read(ManyRows(100, false));
  index_.SetSortKeys({{kRelevance, false}});
  TSlotsInView view = index_.SlotsInView();
  for (std::size_t at = 0; at < rows_.size(); at += 2)
    view.Add(static_cast<uint32_t>(10 * (at + 1)));
  ASSERT_TRUE(index_.NarrowTo(view, &source, 7));
  // The first shown row gets the highest relevance; the second is deleted.
  const uint32_t edited = index_.SlotOfRow(0);
  TRow& row = RowOf(index_.SlotKey(edited));
  row.Relevance = 99;
  SetValues(edited, row);
  index_.MoveRow(0, index_.PlaceOfChangedRow(0));
  index_.MoveAsideRow(edited);
  const std::string deleted(index_.KeyOfRow(0));
  index_.DropAsideRow(index_.RemoveRow(0, false));
  rows_.erase(std::find_if(rows_.begin(), rows_.end(),
                           [&](const TRow& each) { return each.URL == deleted; }));
  index_.SetAsideChanges(9);
  ASSERT_TRUE(index_.TakeBackAllRows(&source, 9, rows_.size()));
  EXPECT_EQ(index_.KeyOfRow(rows_.size() - 1), row.URL);
  ExpectSorted({{kRelevance, false}});
}

// Numbers that differ in one 16-bit digit only, or in all, or not at all, come out as a stable
// sort puts them, and every run of equal numbers is handed over once.
TEST(SortByNumberTest, SortsStablyAndHandsOverEachRunOfEqualNumbers) {
  std::mt19937_64 random(3);
  const std::vector<std::function<uint64_t()>> makers{
      [&] { return random(); },
      [&] { return (random() % 5) << 48; },
      [&] { return uint64_t{7} << 32 | (random() % 3) << 16 | 0xFFFF; },
      [] { return uint64_t{42}; },
  };
  for (std::size_t maker = 0; maker < makers.size(); ++maker) {
    SCOPED_TRACE(maker);
    std::vector<TRadixItem> items;
    for (uint32_t value = 0; value < 3000; ++value) items.push_back({makers[maker](), value});
    std::vector<TRadixItem> expected = items;
    std::stable_sort(expected.begin(), expected.end(),
                     [](auto& a, auto& b) { return a.Number < b.Number; });
    std::vector<std::pair<std::size_t, std::size_t>> runs;
    SortByNumber(items, [&](std::size_t from, std::size_t to) { runs.emplace_back(from, to); });
    ASSERT_EQ(items.size(), expected.size());
    for (std::size_t at = 0; at < items.size(); ++at) {
      ASSERT_EQ(items[at].Number, expected[at].Number) << at;
      ASSERT_EQ(items[at].Value, expected[at].Value) << at;
    }
    std::vector<std::pair<std::size_t, std::size_t>> expectedRuns;
    for (std::size_t from = 0; from < expected.size();) {
      std::size_t to = from + 1;
      while (to < expected.size() && expected[to].Number == expected[from].Number) ++to;
      if (to - from > 1) expectedRuns.emplace_back(from, to);
      from = to;
    }
    EXPECT_EQ(runs, expectedRuns);
  }
}

// Counting sorts stably when the ranks among the rows span fewer numbers than allowed, and
// leaves the rows alone otherwise.
TEST(CountRowsIntoPlaceTest, SortsStablyWithinTheSpanAndRefusesBeyondIt) {
  const TNumbers ranks{7, 5, 7, 6, 1000, 5};
  const struct {
    TNumbers rows;
    std::size_t most;
    bool sorted;
    TNumbers expected;
  } cases[] = {
      {{0, 1, 2, 3, 5}, 3, true, {1, 5, 3, 0, 2}},
      {{2, 0, 3}, 2, true, {3, 2, 0}},
      {{0, 1, 2, 3, 4}, 100, false, {0, 1, 2, 3, 4}},
      {{}, 1, true, {}},
  };
  for (const auto& c : cases) {
    TNumbers rows = c.rows;
    TNumbers spare;
    EXPECT_EQ(CountRowsIntoPlace(rows, ranks, c.most, spare), c.sorted);
    EXPECT_EQ(rows, c.expected);
  }
}

}  // namespace
}  // namespace tuvaro::partners
