#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace tuvaro::engine {

// Entry i is the byte that stands at position i when all 256 one-byte texts are sorted under the
// language and sort (entry 0 the lowest). Bytes that collate equal keep byte order, so a map
// never depends on the sort's whims. Language 0 gives the identity. Range building uses it.
using TCollationMap = std::array<uint8_t, 256>;

// The map of (language, sort), from the process-wide cache, built there on first use.
// Thread-safe.
TCollationMap GetLanguageCharMap(uint16_t language, uint16_t sort);

// Maps held by the cache.
std::size_t CachedLanguageCharMapCount();

}  // namespace tuvaro::engine
