#include "engine/storage/cache_list.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "engine/storage/cache_entry.h"

namespace tuvaro::engine {
namespace {

struct TCacheListTestItem : TCacheEntry<TCacheListTestItem> {
  uint32_t number = 0;
  uint32_t Number() const { return number; }
};

// Recycling that leaves the modified flag as it is, so that an item can come into the cache
// modified.
struct TKeepModifiedRecycle {
  void operator()(TCacheListTestItem& item) const { item.ResetUseCount(); }
};

using TCacheListUnderTest =
    TCacheList<TCacheListTestItem, TKeepModifiedRecycle, &TCacheListTestItem::Number>;

TCacheListTestItem* AddCacheListTestItem(TCacheListUnderTest& cache, uint32_t number) {
  TCacheListTestItem* item = cache.Add(number, [] {});
  item->number = number;
  return item;
}

std::vector<uint32_t> ListedCacheNumbers(TCacheListUnderTest& cache) {
  return cache.ChangedNumbers();
}

// An item modified outside the cache (a borrowed one given back) is listed under its cache number
// when it comes in: otherwise it would never be written.
TEST(TCacheListTest, ItemModifiedBeforeItComesInIsListed) {
  TCacheListUnderTest cache(4, 4);
  cache.SetCapacity(8);
  auto borrowed = cache.Borrow();
  borrowed->SetModified(true);
  EXPECT_TRUE(ListedCacheNumbers(cache).empty());
  cache.GiveBack(std::move(borrowed));
  TCacheListTestItem* placed = AddCacheListTestItem(cache, 7);
  ASSERT_TRUE(placed->Modified());
  EXPECT_EQ(ListedCacheNumbers(cache), std::vector<uint32_t>{7});
}

// An item that left the cache (trimmed, cleared, or evicted and reused under another number)
// lists nothing under its old number, whatever happens to it afterwards.
TEST(TCacheListTest, ItemOutOfTheCacheKeepsNoPlaceInTheChangedList) {
  TCacheListUnderTest cache(4, 4);
  cache.SetCapacity(1);
  AddCacheListTestItem(cache, 1)->SetModified(true);
  EXPECT_EQ(ListedCacheNumbers(cache), std::vector<uint32_t>{1});
  cache.Clear();
  EXPECT_TRUE(ListedCacheNumbers(cache).empty());
  cache.DropSpares();
  auto pooled = cache.Borrow();
  pooled->SetModified(false);
  pooled->SetModified(true);
  EXPECT_TRUE(ListedCacheNumbers(cache).empty());
  pooled->SetModified(false);
  cache.GiveBack(std::move(pooled));

  TCacheListTestItem* trimmed = AddCacheListTestItem(cache, 2);
  cache.Trim(0, [] {});
  auto reborrowed = cache.Borrow();
  ASSERT_EQ(reborrowed.get(), trimmed);
  reborrowed->SetModified(true);
  EXPECT_TRUE(ListedCacheNumbers(cache).empty());
  reborrowed->SetModified(false);
  cache.GiveBack(std::move(reborrowed));

  cache.SetCapacity(1);
  TCacheListTestItem* evicted = AddCacheListTestItem(cache, 3);
  TCacheListTestItem* reused = AddCacheListTestItem(cache, 4);
  ASSERT_EQ(reused, evicted);
  reused->SetModified(true);
  EXPECT_EQ(ListedCacheNumbers(cache), std::vector<uint32_t>{4});
}

// An emptied cache is filled again from the items it held, the oldest of the MRU list first and
// none of them modified or listed under its old number; beyond the capacity they go to the pool.
TEST(TCacheListTest, ClearedCacheRefillsFromItsOwnItemsOldestFirst) {
  TCacheListUnderTest cache(4, 4);
  cache.SetCapacity(3);
  std::vector<TCacheListTestItem*> held;
  for (uint32_t number = 1; number <= 3; ++number) {
    held.push_back(AddCacheListTestItem(cache, number));
  }
  cache.Touch(held[0]);  // now the newest: taken last
  held[1]->SetModified(true);
  cache.Clear();
  EXPECT_EQ(cache.Size(), 0u);
  EXPECT_TRUE(ListedCacheNumbers(cache).empty());
  const std::vector<TCacheListTestItem*> refilled = {AddCacheListTestItem(cache, 10),
                                                     AddCacheListTestItem(cache, 11),
                                                     AddCacheListTestItem(cache, 12)};
  EXPECT_EQ(refilled, (std::vector<TCacheListTestItem*>{held[1], held[2], held[0]}));
  EXPECT_EQ(cache.Find(10), held[1]);
  EXPECT_EQ(cache.Find(2), nullptr);
  // The test's recycling keeps the modified flag: the item comes in modified, under its new number.
  EXPECT_EQ(ListedCacheNumbers(cache), std::vector<uint32_t>{10});
  held[1]->SetModified(false);

  cache.SetCapacity(1);
  cache.Clear();
  cache.DropSpares();
  auto pooled = cache.Borrow();
  const bool fromTheCache =
      pooled.get() == held[0] || pooled.get() == held[1] || pooled.get() == held[2];
  EXPECT_TRUE(fromTheCache);
  cache.GiveBack(std::move(pooled));
}

}  // namespace
}  // namespace tuvaro::engine
