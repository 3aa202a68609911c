#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

namespace tuvaro::engine {

// zlib-format deflate at level 9 of a whole buffer. Signals VDB_COMPRESS (15001) on failure.
std::vector<uint8_t> CompressBuffer(std::string_view input);

// Inflates a whole zlib-format buffer. Signals VDB_UNCOMPRESS (15002) on any failure, including
// data that ends early or carries bytes after its end.
std::vector<uint8_t> DecompressBuffer(std::string_view input);

}  // namespace tuvaro::engine
