#include "engine/storage/page_mru_list.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <list>
#include <map>
#include <memory>
#include <random>
#include <vector>

namespace tuvaro::engine {
namespace {

// Random additions, moves to the front, removals (whose places are handed out again) and
// clearings, checked after every step against a plain list: the newest two pages and the
// oldest page accepted by a test that picks every third page number. The plain list leaves a
// page where it is when it was put in front fewer moves ago than a quarter of the listed pages.
TEST(TPageMruListTest, KeepsTheOrderOfUseThroughReusedPlacesAndClearing) {
  std::vector<std::unique_ptr<TPage>> pages;
  for (uint32_t number = 1; number <= 40; ++number) {
    pages.push_back(std::make_unique<TPage>(nullptr));
    pages.back()->SetPageNumber(number);
  }
  TPageMruList used;
  std::list<TPage*> expected;  // newest first
  std::map<const TPage*, uint32_t> putInFront;
  uint32_t moves = 0;
  const auto toFront = [&](TPage* page) {
    expected.push_front(page);
    putInFront[page] = ++moves;
  };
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
      toFront(page);
    } else if (random() % 3 == 0) {
      used.Remove(*page);
      expected.erase(listed);
      ASSERT_EQ(page->mruPlace, TPage::kNotListed);
    } else {
      used.MoveToNewest(*page);
      if (listed != expected.begin() && moves - putInFront[page] >= expected.size() / 4) {
        expected.erase(listed);
        toFront(page);
      }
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

// A page in daily use stays among the newest without being moved, and is never the one chosen to
// leave while older pages are there; a page that has drifted out of the newest quarter comes to
// the front again when it is used.
TEST(TPageMruListTest, AHotPageIsNeverTheOldestAndADriftedPageComesToTheFront) {
  std::vector<std::unique_ptr<TPage>> pages;
  TPageMruList used;
  for (uint32_t number = 1; number <= 64; ++number) {
    pages.push_back(std::make_unique<TPage>(nullptr));
    pages.back()->SetPageNumber(number);
    used.AddNewest(pages.back().get());
  }
  TPage& root = *pages.front();
  const auto any = [](const TPage&) { return true; };
  for (std::size_t leaf = 1; leaf < pages.size(); ++leaf) {
    used.MoveToNewest(root);
    used.MoveToNewest(*pages[leaf]);
    ASSERT_NE(used.OldestWhere(any), &root) << "after leaf " << leaf;
  }
  // Not used for more moves than a quarter of the pages: used again, it is the newest.
  for (std::size_t leaf = 1; leaf <= pages.size() / 4; ++leaf) used.MoveToNewest(*pages[leaf]);
  used.MoveToNewest(root);
  EXPECT_EQ(used.Newest(), &root);
}

}  // namespace
}  // namespace tuvaro::engine
