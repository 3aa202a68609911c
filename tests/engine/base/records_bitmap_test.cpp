/*
 * Tests a bitmap of record numbers, the pool that recycles such bitmaps and the heap block that
 * grows in steps. Records count from 1 up to Size, while storage is rounded up to whole 32-bit
 * words, so many cases look at the spare bits between the two. Searches move a record number and a
 * running position together. Their results are checked against fixed examples and against a sorted
 * vector filled with the same random records.
 */
#include "engine/base/records_bitmap.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <set>
#include <vector>

#include "engine/base/heap_block.h"
#include "engine/base/object_pool.h"

namespace tuvaro::engine {
namespace {

// The size must be set first, because SetBit ignores records beyond it.
TRecordsBitmap BitmapWith(int32_t size, std::initializer_list<int32_t> records) {
  TRecordsBitmap bitmap;
  bitmap.SetSize(size);
  for (int32_t record : records) bitmap.SetBit(record);
  return bitmap;
}

std::vector<uint32_t> VisitedRecords(const TRecordsBitmap& bitmap) {
  std::vector<uint32_t> records;
  bitmap.VisitSetRecords([&](uint32_t n) { records.push_back(n); });
  return records;
}

TEST(RecordsBitmapTest, SetSizeRoundsToWordsAndGrowsInBlockSteps) {
  TRecordsBitmap bitmap;
  bitmap.SetSize(33);
  EXPECT_EQ(bitmap.BitCount(), 64);
  EXPECT_EQ(bitmap.WordCount(), 2);
  // Two words are 8 bytes, and the block grows in steps of 256 bytes. Size 3000 below needs 94
  // words or 376 bytes, hence 512.
  EXPECT_EQ(bitmap.Capacity(), 256u);
  // Set before the bitmap grows, to show that the old bits are kept and the added ones start
  // clear.
  bitmap.SetBit(33);
  bitmap.SetSize(3000);
  EXPECT_EQ(bitmap.Capacity(), 512u);
  EXPECT_TRUE(bitmap.GetBit(33));
  EXPECT_FALSE(bitmap.GetBit(2999));
  bitmap.SetSize(0);
  EXPECT_EQ(bitmap.Capacity(), 0u);
}

// A damaged block count may ask for any size; the largest still covers its last record.
TEST(RecordsBitmapTest, LargestSizeCoversItsLastRecord) {
  constexpr int32_t kLargest = 0x7FFFFFFF;
  TRecordsBitmap bitmap;
  bitmap.SetSize(kLargest);
  // Rounding up to whole words gives one more than an int32_t can hold, so the bit count has to be
  // 64 bits wide. The block itself takes 256 MiB until the size is set back to 0.
  EXPECT_EQ(bitmap.BitCount(), int64_t{1} << 31);
  bitmap.SetBit(kLargest);
  EXPECT_TRUE(bitmap.GetBit(kLargest));
  // Starting 40 records back makes the search cross a word boundary before it reaches the last
  // record.
  int32_t n = kLargest - 40;
  int32_t position = 0;
  EXPECT_TRUE(bitmap.FindNext(n, 1, position));
  EXPECT_EQ(n, kLargest);
  EXPECT_FALSE(bitmap.FindNext(n, 1, position));
  EXPECT_EQ(n, kLargest);
  bitmap.SetSize(0);
  EXPECT_EQ(bitmap.Capacity(), 0u);
}

TEST(RecordsBitmapTest, CountingStopsAtSize) {
  TRecordsBitmap bitmap;
  bitmap.SetSize(33);
  bitmap.SetAll();
  // The 33 records take up 64 bits, and the 31 spare ones must not be counted.
  EXPECT_EQ(bitmap.Count(), 33);
  // The record itself is left out, so 32 come before record 33.
  EXPECT_EQ(bitmap.CountBefore(33), 32);
  EXPECT_EQ(bitmap.CountBefore(1), 0);
  EXPECT_FALSE(bitmap.GetBit(0));
  bitmap.Invert();
  EXPECT_EQ(bitmap.Count(), 0);
}

TEST(RecordsBitmapTest, RecordNumbersOutsideTheSizeAreIgnored) {
  TRecordsBitmap empty;  // no block at all
  empty.SetBit(1);
  empty.ClearBit(1);
  EXPECT_FALSE(empty.GetBit(1));

  TRecordsBitmap bitmap;
  bitmap.SetSize(10);
  // 11 still lies in the allocated word, 2049 is the first record beyond the 2048 bits of a
  // 256-byte block, and 1 << 30 is far outside.
  for (int32_t n : {11, 2049, 1 << 30}) {
    bitmap.SetBit(n);
    bitmap.ClearBit(n);
    EXPECT_FALSE(bitmap.GetBit(n)) << n;
  }
  bitmap.SetSize(64);
  // Growing brings record 11 into range, so a bit written for it earlier would show up in the
  // count now.
  EXPECT_EQ(bitmap.Count(), 0);
}

TEST(RecordsBitmapTest, FindNextAndPriorStepOverSetRecords) {
  const TRecordsBitmap bitmap = BitmapWith(100, {5, 9});
  const struct {
    int32_t k;
    bool found;
    int32_t n;
    int32_t position;
  } forward[] = {{1, true, 5, 1}, {2, true, 9, 2}, {3, false, 9, 2}};
  for (const auto& c : forward) {
    int32_t n = 0;
    int32_t position = 0;
    EXPECT_EQ(bitmap.FindNext(n, c.k, position), c.found) << c.k;
    EXPECT_EQ(n, c.n) << c.k;
    EXPECT_EQ(position, c.position) << c.k;
  }
  // Starts one past the size, so that record 100 itself could be found.
  int32_t n = 101;
  int32_t position = 2;
  EXPECT_TRUE(bitmap.FindPrior(n, 1, position));
  EXPECT_EQ(n, 9);
  EXPECT_EQ(position, 1);
  EXPECT_FALSE(bitmap.FindPrior(n, 2, position));
  EXPECT_EQ(n, 5);  // rests on the last set record found
  EXPECT_EQ(position, 0);
}

// Word by word, each set record once, in ascending order; nothing past Size even where the spare
// bits of the last word are set.
TEST(RecordsBitmapTest, VisitsTheSetRecordsAcrossWordEnds) {
  struct TCase {
    const char* What;
    int32_t Size;
    std::vector<int32_t> Set;
    bool All;
  };
  const TCase cases[] = {
      {"no records", 0, {}, false},
      {"none set", 100, {}, false},
      {"all set, spare bits too", 100, {}, true},
      {"all set, whole words", 64, {}, true},
      {"both sides of word ends", 100, {1, 31, 32, 33, 64, 65, 96, 97, 100}, false},
      {"one in a far word", 1000, {999}, false},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.What);
    TRecordsBitmap bitmap;
    bitmap.SetSize(c.Size);
    for (const int32_t record : c.Set) bitmap.SetBit(record);
    if (c.All) bitmap.SetAll();
    std::vector<uint32_t> expected;
    for (int32_t record = 1; record <= c.Size; ++record) {
      if (bitmap.GetBit(record)) expected.push_back(static_cast<uint32_t>(record));
    }
    EXPECT_EQ(VisitedRecords(bitmap), expected);
    // Guards the expectation itself, which was built with GetBit: if that missed records, both
    // lists could be short in the same way.
    EXPECT_EQ(expected.size(), c.All ? static_cast<std::size_t>(c.Size) : c.Set.size());
  }
}

// Word skipping must agree with a plain walk over the set records.
TEST(RecordsBitmapTest, SearchesAgreeWithAPlainWalkOnRandomSets) {
  // A fixed seed gives the same sets in each run, so a failure can be repeated.
  std::mt19937 random(7);
  for (int round = 0; round < 50; ++round) {
    const int32_t size = 1 + static_cast<int32_t>(random() % 1000);
    TRecordsBitmap bitmap;
    bitmap.SetSize(size);
    std::vector<int32_t> records;
    // Full to sparse; every other round so sparse that whole words stay empty.
    const unsigned density = round % 2 == 0 ? 1 + random() % 4 : 40 + random() % 100;
    for (int32_t r = 1; r <= size; ++r) {
      // Sets about one record in density. A density of 1 fills the bitmap completely.
      if (random() % density != 0) continue;
      bitmap.SetBit(r);
      records.push_back(r);
    }
    ASSERT_EQ(bitmap.Count(), static_cast<int32_t>(records.size()));
    ASSERT_EQ(VisitedRecords(bitmap), std::vector<uint32_t>(records.begin(), records.end()));
    for (int trial = 0; trial < 20; ++trial) {
      // Runs from 0 to size + 1, one step outside the records at both ends.
      const int32_t start = static_cast<int32_t>(random() % (size + 2));
      const int32_t k = 1 + static_cast<int32_t>(random() % 40);
      // Points to the first record greater than start, while lower_bound below gives the first
      // that is not less. A set record at start is therefore counted in neither direction.
      const auto after = std::upper_bound(records.begin(), records.end(), start);
      const auto before = std::lower_bound(records.begin(), records.end(), start);
      const int32_t countBefore = static_cast<int32_t>(before - records.begin());
      ASSERT_EQ(bitmap.CountBefore(start), countBefore);

      int32_t n = start;
      int32_t position = 0;
      const int32_t available = static_cast<int32_t>(records.end() - after);
      ASSERT_EQ(bitmap.FindNext(n, k, position), available >= k);
      ASSERT_EQ(position, std::min(k, available));
      // With records 5 and 9, start 0 and k = 3, two are available: n ends on 9, position on 2 and
      // the search reports failure. If there are none, n stays at start.
      ASSERT_EQ(n, available == 0 ? start : *(after + std::min(k, available) - 1));

      n = start;
      position = 0;
      ASSERT_EQ(bitmap.FindPrior(n, k, position), countBefore >= k);
      // Going back counts position down, so it ends negative here.
      ASSERT_EQ(position, -std::min(k, countBefore));
      ASSERT_EQ(n, countBefore == 0 ? start : *(before - std::min(k, countBefore)));
    }
  }
}

TEST(RecordsBitmapTest, CombinesAndCopiesWordByWord) {
  TRecordsBitmap a = BitmapWith(70, {1, 40, 70});
  const TRecordsBitmap b = BitmapWith(70, {40, 69});
  a.AndWith(b);
  // Only 40 is in both sets. The union with b then adds 69, while 1 and 70 stay gone.
  EXPECT_EQ(a.Count(), 1);
  EXPECT_TRUE(a.GetBit(40));
  a.OrWith(b);
  EXPECT_EQ(a.Count(), 2);
  TRecordsBitmap copy;
  copy.Assign(a);
  EXPECT_EQ(copy.Size(), 70);
  EXPECT_TRUE(copy.GetBit(69));
  copy.ClearBit(69);
  EXPECT_EQ(copy.Count(), 1);
}

TEST(RecordsBitmapTest, PoolKeepsAtMost64AndReturnsClearedBitmaps) {
  // The pool holds 64 at most, so taking 70 empties it whatever earlier tests left there.
  std::vector<std::unique_ptr<TRecordsBitmap>> taken;
  for (int i = 0; i < 70; ++i) taken.push_back(NewRecordsBitmap());
  EXPECT_EQ(IdleRecordsBitmapCount(), 0u);
  // Gives this bitmap a mark: the size survives the pool and identifies it later, while the bit
  // must be cleared.
  taken[0]->SetSize(10);
  taken[0]->SetBit(3);
  // Releasing also sets the caller's pointer to null, so the bitmap cannot be used through it any
  // more.
  for (auto& bitmap : taken) ReleaseRecordsBitmap(bitmap);
  EXPECT_EQ(IdleRecordsBitmapCount(), 64u);
  EXPECT_EQ(taken[0], nullptr);

  std::unique_ptr<TRecordsBitmap> reused = NewRecordsBitmap();
  EXPECT_EQ(IdleRecordsBitmapCount(), 63u);
  ReleaseRecordsBitmap(reused);
  // The first released bitmap is the deepest in the pool; take all to reach it.
  std::vector<std::unique_ptr<TRecordsBitmap>> again;
  for (int i = 0; i < 64; ++i) again.push_back(NewRecordsBitmap());
  const auto sized = std::find_if(again.begin(), again.end(),
                                  [](const auto& bitmap) { return bitmap->Size() == 10; });
  ASSERT_NE(sized, again.end());
  EXPECT_EQ((*sized)->Count(), 0);
  for (auto& bitmap : again) ReleaseRecordsBitmap(bitmap);
}

TEST(HeapBlockTest, GrowsInStepsAndNeverShrinks) {
  THeapBlock block;
  block.Realloc(5000, 4096);
  // 5000 bytes round up to two steps of 4096, and the added bytes read as zero.
  EXPECT_EQ(block.Capacity(), 8192u);
  EXPECT_EQ(block.Data()[8191], 0);
  block.Data()[10] = 7;
  // A smaller request keeps the block and its content. Only a request for 0 gives it up.
  block.Realloc(3000, 4096);
  EXPECT_EQ(block.Capacity(), 8192u);
  EXPECT_EQ(block.Data()[10], 7);
  block.Realloc(0, 4096);
  EXPECT_EQ(block.Capacity(), 0u);
}

}  // namespace
}  // namespace tuvaro::engine
