/*
 * Tallies all eight byte positions in one pass, then moves keys and rows together between the
 * caller's vectors and the room.
 */
#include "sql/row_order.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <utility>

namespace tuvaro::sql {

void SortRowsByKey(std::vector<uint64_t>& keys, std::vector<uint32_t>& rows, TRowSortRoom& room) {
  constexpr int kKeyBytes = 8;
  const std::size_t count = keys.size();
  std::array<std::array<uint32_t, 256>, kKeyBytes> places{};
  for (const uint64_t key : keys) {
    for (int byte = 0; byte < kKeyBytes; ++byte) ++places[byte][(key >> (8 * byte)) & 0xFF];
  }
  room.Keys.resize(count);
  room.Rows.resize(count);
  for (int byte = 0; byte < kKeyBytes; ++byte) {
    std::array<uint32_t, 256>& place = places[byte];
    // With no keys, the zero counts match too, so every pass is skipped.
    if (std::find(place.begin(), place.end(), count) != place.end()) continue;
    uint32_t start = 0;
    // Turns counts into first places: 2, 0, 3 become 0, 2, 2.
    for (uint32_t& at : place) start += std::exchange(at, start);
    // Walking forward keeps the order earlier passes gave equal bytes.
    for (std::size_t i = 0; i < count; ++i) {
      const uint32_t at = place[(keys[i] >> (8 * byte)) & 0xFF]++;
      room.Keys[at] = keys[i];
      room.Rows[at] = rows[i];
    }
    keys.swap(room.Keys);
    rows.swap(room.Rows);
  }
}

}  // namespace tuvaro::sql
