#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <string_view>
#include <vector>

namespace tuvaro::engine {

// zlib-format deflate at level 9 of a whole buffer. Signals VDB_COMPRESS (15001) on failure.
std::vector<uint8_t> CompressBuffer(std::string_view input);

// Inflates a whole zlib-format buffer. Signals VDB_UNCOMPRESS (15002) on any failure, including
// data that ends early, carries bytes after its end or inflates to more than `maxLength` bytes
// (which bounds what data from a peer can make this allocate).
std::vector<uint8_t> DecompressBuffer(
    std::string_view input, std::size_t maxLength = std::numeric_limits<std::size_t>::max() - 1);

}  // namespace tuvaro::engine
