#pragma once

// The sorts of the partner list's rows: by a 64-bit number per row (radix, sixteen bits a pass)
// and by a dense rank per slot (counting). Both keep the order of equal items, so that sorting
// by each key from the last to the first orders by all of them. Any thread; no state.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "engine/storage/large_buffer.h"

namespace tuvaro::partners {

// The row index's arrays of a value per record (or per distinct text), filled afresh on every
// reading: their large blocks come as whole huge pages, so that filling them does not fault page
// by page.
template <class T>
using TLargeVector = std::vector<T, engine::TLargeBlockAllocator<T>>;
using TLargeText =
    std::basic_string<char, std::char_traits<char>, engine::TLargeBlockAllocator<char>>;
using TNumbers = TLargeVector<uint32_t>;
using TSpans = TLargeVector<std::pair<uint32_t, uint32_t>>;

// A number to sort by and what it stands for.
struct TRadixItem {
  uint64_t Number;
  uint32_t Value;
};
// Sorts `items` by their numbers, keeping the order of equal ones, then calls `orderTies` for
// each run [from, to) of two or more equal numbers (which it may reorder).
void SortByNumber(std::vector<TRadixItem>& items,
                  const std::function<void(std::size_t, std::size_t)>& orderTies);

// Sorts `rows` (slots) by `ranks` of their slots, keeping the order of equal ones, when the ranks
// among them span fewer than `most` numbers; otherwise false, and the rows stay as they were.
// `spare` is room the sort may reuse.
bool CountRowsIntoPlace(TNumbers& rows, const TNumbers& ranks, std::size_t most, TNumbers& spare);

}  // namespace tuvaro::partners
