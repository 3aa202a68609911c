/*
 * Places rows by counting instead of comparing them. Both functions count how many items carry
 * each value, turn the counts into first positions, and copy the items in their old order into a
 * second buffer that is then swapped in. SortByNumber does this for each sixteen-bit digit,
 * CountRowsIntoPlace once over the ranks present.
 */
#include "partners/partner_row_sorts.h"

#include <algorithm>

namespace tuvaro::partners {

void SortByNumber(std::vector<TRadixItem>& items,
                  const std::function<void(std::size_t, std::size_t)>& orderTies) {
  // Sixteen bits at a time from the lowest, each pass keeping the order of the one before;
  // a digit all numbers share takes no pass.
  constexpr std::size_t kDigits = 4;
  constexpr std::size_t kValues = std::size_t{1} << 16;
  const std::size_t count = items.size();
  std::vector<uint32_t> counts(kDigits * kValues, 0);
  for (const TRadixItem& item : items) {
    for (std::size_t digit = 0; digit < kDigits; ++digit)
      ++counts[digit * kValues + ((item.Number >> (16 * digit)) & 0xFFFF)];
  }
  std::vector<TRadixItem> spare(count);
  for (std::size_t digit = 0; digit < kDigits; ++digit) {
    uint32_t* digitCounts = counts.data() + digit * kValues;
    // When the first item's digit was counted `count` times, all items share it. The empty test
    // guards items[0].
    if (count == 0 || digitCounts[(items[0].Number >> (16 * digit)) & 0xFFFF] == count) continue;
    uint32_t next = 0;
    // Counts become first positions: 2, 0, 3 turn into 0, 2, 2.
    for (std::size_t value = 0; value < kValues; ++value)
      next += std::exchange(digitCounts[value], next);
    for (const TRadixItem& item : items)
      spare[digitCounts[(item.Number >> (16 * digit)) & 0xFFFF]++] = item;
    items.swap(spare);
  }
  for (std::size_t from = 0; from < count;) {
    std::size_t to = from + 1;
    while (to < count && items[to].Number == items[from].Number) ++to;
    // Numbers 5, 7, 7, 9 give one call, orderTies(1, 3).
    if (to - from > 1) orderTies(from, to);
    from = to;
  }
}

bool CountRowsIntoPlace(TNumbers& rows, const TNumbers& ranks, std::size_t most, TNumbers& spare) {
  if (rows.empty()) return true;
  uint32_t low = UINT32_MAX;
  uint32_t high = 0;
  for (const uint32_t slot : rows) {
    low = std::min(low, ranks[slot]);
    high = std::max(high, ranks[slot]);
  }
  if (std::size_t{high - low} >= most) return false;
  // starts[r]: where the rows of rank low + r begin.
  std::vector<uint32_t> starts(std::size_t{high - low} + 2, 0);
  // Counting one place further on makes the sums starts: ranks 10, 12, 10 give 0, 2, 0, 1, then 0,
  // 2, 2, 3.
  for (const uint32_t slot : rows) ++starts[ranks[slot] - low + 1];
  for (std::size_t at = 1; at < starts.size(); ++at) starts[at] += starts[at - 1];
  spare.resize(rows.size());
  for (const uint32_t slot : rows) spare[starts[ranks[slot] - low]++] = slot;
  rows.swap(spare);
  return true;
}

}  // namespace tuvaro::partners
