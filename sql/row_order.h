#pragma once

// The order of rows by a number key, as ORDER BY and the in-memory join tables need it: rows of
// equal keys keep the order they came in, so that a sort by key alone gives the order of a sort
// by key, then row.

#include <cstdint>
#include <vector>

namespace tuvaro::sql {

// Room a sort reuses from one run to the next.
struct TRowSortRoom {
  std::vector<uint64_t> Keys;
  std::vector<uint32_t> Rows;
};

// Sorts `keys` ascending and `rows` (the same size) along with them; rows of equal keys keep
// their order. A stable radix sort, a byte at a time from the lowest: a byte that every key
// shares takes no pass. The vectors may come back exchanged with the room's.
void SortRowsByKey(std::vector<uint64_t>& keys, std::vector<uint32_t>& rows, TRowSortRoom& room);

}  // namespace tuvaro::sql
