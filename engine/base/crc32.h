#pragma once

// zlib's CRC-32 (the polynomial 0xEDB88320, reflected, register started and ended inverted): the
// checksum the side file's records carry. Pure functions; any thread.

#include <cstddef>
#include <cstdint>

namespace tuvaro::engine {

// The CRC-32 of `count` bytes from `bytes`.
uint32_t Crc32(const uint8_t* bytes, std::size_t count);
// The CRC-32 of two byte runs back to back, from each one's CRC-32 and the second one's length.
uint32_t Crc32Combine(uint32_t first, uint32_t second, std::size_t secondLength);

}  // namespace tuvaro::engine
