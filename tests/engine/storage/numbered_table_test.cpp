#include "engine/storage/numbered_table.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

namespace tuvaro::engine {
namespace {

struct TNumberedTableCase {
  const char* name;
  uint32_t first;
  uint32_t step;
};

// Numbers in the patterns files really produce: records appended in order, slots far apart, runs
// that share their low bits (which pile onto the same slot of their blocks), and numbers at the
// top of the range.
const TNumberedTableCase kNumberedTableCases[] = {
    {"dense", 1, 1},         {"every other", 1, 2},
    {"same low bits", 8, 8}, {"power-of-two gaps", 4096, 4096},
    {"odd gaps", 7, 13},     {"top of the range", 0xFFFFF000u, 1},
};

std::vector<uint32_t> NumbersOf(const TNumberedTableCase& pattern, int count) {
  std::vector<uint32_t> numbers;
  for (int i = 0; i < count; ++i) numbers.push_back(pattern.first + pattern.step * uint32_t(i));
  return numbers;
}

// Insertions through several growths, then removals in an order unlike the insertion order (which
// close holes across runs and across the end of the table), checked against a plain map after
// every step: an item lost or found under the wrong number would hand a cursor another record.
TEST(TNumberedTableTest, KeepsEveryItemUnderItsNumberThroughGrowthAndRemovals) {
  for (const TNumberedTableCase& pattern : kNumberedTableCases) {
    SCOPED_TRACE(pattern.name);
    const std::vector<uint32_t> numbers = NumbersOf(pattern, 600);
    TNumberedTable<uint32_t> table;
    std::map<uint32_t, uint32_t*> model;
    for (uint32_t number : numbers) {
      auto item = std::make_unique<uint32_t>(number);
      uint32_t* placed = item.get();
      ASSERT_TRUE(table.Insert(number, item));
      model[number] = placed;
    }
    auto again = std::make_unique<uint32_t>(0);
    EXPECT_FALSE(table.Insert(numbers[300], again));
    EXPECT_NE(again, nullptr);  // a refused item stays with the caller
    for (std::size_t i = 0; i < numbers.size(); i += 3) {
      const uint32_t number = numbers[(i * 7) % numbers.size()];
      if (model.count(number) == 0) continue;
      std::unique_ptr<uint32_t> taken = table.Take(number);
      ASSERT_EQ(taken.get(), model[number]);
      model.erase(number);
      EXPECT_EQ(table.Take(number), nullptr);
    }
    EXPECT_EQ(table.size(), model.size());
    for (uint32_t number : numbers) {
      const auto it = model.find(number);
      EXPECT_EQ(table.Find(number), it == model.end() ? nullptr : it->second) << number;
    }
    EXPECT_EQ(table.Find(pattern.first + pattern.step * 600u), nullptr);
  }
}

}  // namespace
}  // namespace tuvaro::engine
