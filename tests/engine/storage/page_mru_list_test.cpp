#include "engine/storage/page_mru_list.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <random>
#include <set>
#include <vector>

namespace tuvaro::engine {
namespace {

std::vector<std::unique_ptr<TPage>> NumberedPages(uint32_t count) {
  std::vector<std::unique_ptr<TPage>> pages;
  for (uint32_t number = 1; number <= count; ++number) {
    pages.push_back(std::make_unique<TPage>(nullptr));
    pages.back()->SetPageNumber(number);
  }
  return pages;
}

// Random additions, uses, removals (whose places are handed out again) and clearings, checked
// after every step against a plain model: the two pages used last, and a page to evict that is
// listed and accepted by a test that picks every third page number, nullptr only when no listed
// page passes it.
TEST(TPageMruListTest, KeepsTheLastTwoUsedAndChoosesOnlyListedAcceptedPages) {
  const std::vector<std::unique_ptr<TPage>> pages = NumberedPages(40);
  TPageMruList used;
  std::set<TPage*> listed;
  TPage* newest = nullptr;
  TPage* second = nullptr;
  const auto use = [&](TPage* page) {
    if (page == newest) return;
    second = newest;
    newest = page;
  };
  std::mt19937 random(7);
  const auto everyThird = [](const TPage& page) { return page.PageNumber() % 3 == 0; };
  for (int step = 0; step < 20000; ++step) {
    TPage* page = pages[random() % pages.size()].get();
    if (step % 2000 == 1999) {
      used.Clear();
      for (TPage* cleared : listed) ASSERT_EQ(cleared->mruPlace, TPage::kNotListed);
      listed.clear();
      newest = second = nullptr;
    } else if (!listed.contains(page)) {
      used.AddNewest(page);
      listed.insert(page);
      use(page);
    } else if (random() % 3 == 0) {
      used.Remove(*page);
      listed.erase(page);
      ASSERT_EQ(page->mruPlace, TPage::kNotListed);
      if (newest == page) {
        newest = second;
        second = nullptr;
      } else if (second == page) {
        second = nullptr;
      }
    } else {
      used.MoveToNewest(*page);
      use(page);
    }
    ASSERT_EQ(used.Newest(), newest) << "step " << step;
    ASSERT_EQ(used.SecondNewest(), second) << "step " << step;
    TPage* const chosen = used.OldestWhere(everyThird);
    const bool anyAccepted = std::any_of(listed.begin(), listed.end(),
                                         [&](TPage* candidate) { return everyThird(*candidate); });
    ASSERT_EQ(chosen != nullptr, anyAccepted) << "step " << step;
    if (chosen != nullptr) {
      ASSERT_TRUE(listed.contains(chosen)) << "step " << step;
      ASSERT_TRUE(everyThird(*chosen)) << "step " << step;
    }
  }
}

// As the cache uses it: each miss evicts the page chosen and lists a new one in its place. A page
// used between every two evictions (a tree's root) is never chosen; the others leave in turn, each
// only after every page listed before it has left or been used again.
TEST(TPageMruListTest, AHotPageStaysAndColdPagesLeaveInTurn) {
  const std::vector<std::unique_ptr<TPage>> pages = NumberedPages(200);
  TPageMruList used;
  constexpr std::size_t kCached = 64;
  for (std::size_t i = 0; i < kCached; ++i) used.AddNewest(pages[i].get());
  TPage& root = *pages.front();
  const auto any = [](const TPage&) { return true; };
  std::vector<TPage*> evicted;
  for (std::size_t next = kCached; next < pages.size(); ++next) {
    used.MoveToNewest(root);
    TPage* victim = used.OldestWhere(any);
    ASSERT_NE(victim, &root) << "before page " << next;
    used.Remove(*victim);
    evicted.push_back(victim);
    used.AddNewest(pages[next].get());
  }
  // The cold pages listed first leave first, in the order they were listed.
  for (std::size_t i = 0; i + 1 < kCached; ++i) {
    EXPECT_EQ(evicted[i]->PageNumber(), i + 2) << "eviction " << i;
  }
}

}  // namespace
}  // namespace tuvaro::engine
