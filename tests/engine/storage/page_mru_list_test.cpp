#include "engine/storage/page_mru_list.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <list>
#include <memory>
#include <random>
#include <vector>

namespace tuvaro::engine {
namespace {

// Random additions, moves to the front, removals (whose places are handed out again) and
// clearings, checked after every step against a plain list: the newest two pages and the
// oldest page accepted by a test that picks every third page number.
TEST(TPageMruListTest, KeepsTheOrderOfUseThroughReusedPlacesAndClearing) {
  std::vector<std::unique_ptr<TPage>> pages;
  for (uint32_t number = 1; number <= 40; ++number) {
    pages.push_back(std::make_unique<TPage>(nullptr));
    pages.back()->SetPageNumber(number);
  }
  TPageMruList used;
  std::list<TPage*> expected;  // newest first
  std::mt19937 random(7);
  const auto everyThird = [](const TPage& page) { return page.PageNumber() % 3 == 0; };
  for (int step = 0; step < 20000; ++step) {
    TPage* page = pages[random() % pages.size()].get();
    const auto listed = std::find(expected.begin(), expected.end(), page);
    if (step % 2000 == 1999) {
      used.Clear();
      for (TPage* cleared : expected) ASSERT_EQ(cleared->mruPlace, TPage::kNotListed);
      expected.clear();
    } else if (listed == expected.end()) {
      used.AddNewest(page);
      expected.push_front(page);
    } else if (random() % 3 == 0) {
      used.Remove(*page);
      expected.erase(listed);
      ASSERT_EQ(page->mruPlace, TPage::kNotListed);
    } else {
      used.MoveToNewest(*page);
      expected.erase(listed);
      expected.push_front(page);
    }
    ASSERT_EQ(used.Newest(), expected.empty() ? nullptr : expected.front()) << "step " << step;
    ASSERT_EQ(used.SecondNewest(), expected.size() < 2 ? nullptr : *std::next(expected.begin()))
        << "step " << step;
    const auto oldest = std::find_if(expected.rbegin(), expected.rend(),
                                     [&](TPage* candidate) { return everyThird(*candidate); });
    ASSERT_EQ(used.OldestWhere(everyThird), oldest == expected.rend() ? nullptr : *oldest)
        << "step " << step;
  }
}

}  // namespace
}  // namespace tuvaro::engine
