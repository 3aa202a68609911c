#include "sql/row_order.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <numeric>
#include <random>
#include <vector>

namespace tuvaro::sql {
namespace {

// The rows' order as a stable sort by key gives it.
std::vector<uint32_t> StableOrder(const std::vector<uint64_t>& keys) {
  std::vector<uint32_t> rows(keys.size());
  std::iota(rows.begin(), rows.end(), 0u);
  std::stable_sort(rows.begin(), rows.end(),
                   [&keys](uint32_t a, uint32_t b) { return keys[a] < keys[b]; });
  return rows;
}

// Keys that differ in one byte only, in the highest and lowest, in every byte, all the same, and
// none: equal keys keep their rows' order, and the room is reused from one sort to the next.
TEST(RowOrderTest, SortsLikeAStableSortByKey) {
  std::mt19937_64 random(37);
  const auto keysOf = [&random](std::size_t count, uint64_t mask, uint64_t fixed) {
    std::vector<uint64_t> keys(count);
    for (uint64_t& key : keys) key = (random() & mask) | fixed;
    return keys;
  };
  const std::vector<std::vector<uint64_t>> cases = {
      keysOf(1000, 0xFF00000000000000u, 0x11),
      keysOf(1000, 0x3u, 0x8000000000000000u),
      keysOf(5000, ~uint64_t{0}, 0),
      keysOf(5000, 0xF0F0u, 0),
      std::vector<uint64_t>(300, 42),
      {},
      {7},
  };
  TRowSortRoom room;
  for (const std::vector<uint64_t>& input : cases) {
    std::vector<uint64_t> keys = input;
    std::vector<uint32_t> rows(keys.size());
    std::iota(rows.begin(), rows.end(), 0u);
    SortRowsByKey(keys, rows, room);
    EXPECT_EQ(rows, StableOrder(input)) << input.size() << " keys";
    std::vector<uint64_t> sorted = input;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(keys, sorted);
  }
}

}  // namespace
}  // namespace tuvaro::sql
