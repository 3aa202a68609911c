/*
 * Runs a page table beside a std::map that records which page object belongs under each number.
 * Inserts hand over ownership and takes hand it back, so the map keeps bare addresses and the
 * checks compare identity, not content. A second test puts the same calls to a table that never
 * held a page.
 */
#include "engine/storage/page_table.h"

#include <gtest/gtest.h>

#include <map>
#include <random>
#include <vector>

namespace tuvaro::engine {
namespace {

std::unique_ptr<TPage> NewPage(uint32_t number) {
  auto page = std::make_unique<TPage>(nullptr);
  page->SetPageNumber(number);
  return page;
}

// Random insertions and removals, checked against a map after every step: the removals close
// their holes among clustered entries (numbers from a narrow range collide often), and growing
// the table keeps every page.
TEST(TPageTableTest, KeepsEveryPageThroughInsertionsRemovalsAndGrowth) {
  for (const uint32_t range : {64u, 5000u, 4'000'000u}) {
    SCOPED_TRACE(range);
    TPageTable table;
    std::map<uint32_t, TPage*> expected;
    std::mt19937 random(range);
    for (int step = 0; step < 20000; ++step) {
      // Two of three steps insert on average: with range 64 most inserts soon meet a taken number,
      // with 4,000,000 nearly all add a page.
      const uint32_t number = 1 + random() % range;
      if (random() % 3 != 0) {
        std::unique_ptr<TPage> page = NewPage(number);
        // Read before Insert, which leaves `page` null on success.
        TPage* raw = page.get();
        const bool inserted = table.Insert(number, page);
        ASSERT_EQ(inserted, !expected.contains(number));
        ASSERT_EQ(page == nullptr, inserted) << "a refused page stays with the caller";
        if (inserted) expected[number] = raw;
      } else {
        const std::unique_ptr<TPage> taken = table.Take(number);
        const auto found = expected.find(number);
        ASSERT_EQ(taken.get(), found == expected.end() ? nullptr : found->second);
        if (found != expected.end()) expected.erase(found);
      }
      ASSERT_EQ(table.size(), expected.size());
      // Between these full comparisons only the size and the number just used are checked.
      if (step % 1000 == 0) {
        for (const auto& [key, page] : expected) ASSERT_EQ(table.Find(key), page) << key;
      }
    }
    for (const auto& [key, page] : expected) ASSERT_EQ(table.Find(key), page) << key;
    std::vector<uint32_t> released;
    table.Clear([&](std::unique_ptr<TPage> page) { released.push_back(page->PageNumber()); });
    EXPECT_EQ(released.size(), expected.size());
    EXPECT_EQ(table.size(), 0u);
    // `expected` still holds the old entries, so this looks up a number that was listed before
    // Clear.
    EXPECT_EQ(table.Find(expected.empty() ? 1 : expected.begin()->first), nullptr);
  }
}

TEST(TPageTableTest, EmptyTableFindsAndTakesNothing) {
  TPageTable table;
  EXPECT_EQ(table.Find(7), nullptr);
  EXPECT_EQ(table.Take(7), nullptr);
  int visited = 0;
  table.ForEach([&](TPage&) { ++visited; });
  EXPECT_EQ(visited, 0);
}

}  // namespace
}  // namespace tuvaro::engine
