#include "engine/base/crc32.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdint>
#include <vector>

namespace tuvaro::engine {
namespace {

uint32_t ZlibCrc(const uint8_t* bytes, std::size_t count) {
  return static_cast<uint32_t>(crc32_z(crc32_z(0, nullptr, 0), bytes, count));
}

std::vector<uint8_t> Bytes(std::size_t count) {
  std::vector<uint8_t> bytes(count);
  uint32_t state = 2463534242u;
  for (uint8_t& byte : bytes) {
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    byte = static_cast<uint8_t>(state);
  }
  return bytes;
}

// The carry-less fold takes whole 16-byte blocks from 64 bytes on and zlib the rest: lengths
// around each edge, from an unaligned start, must give zlib's value, which records have carried.
TEST(Crc32Test, EqualsZlibAtEveryEdgeOfTheFold) {
  const std::vector<uint8_t> bytes = Bytes(4200);
  for (const std::size_t start : {0, 1, 7}) {
    for (const std::size_t count : {0, 1, 15, 16, 63, 64, 65, 79, 80, 127, 128, 129, 4096, 4193}) {
      SCOPED_TRACE(testing::Message() << "start " << start << ", " << count << " bytes");
      EXPECT_EQ(Crc32(bytes.data() + start, count), ZlibCrc(bytes.data() + start, count));
    }
  }
}

TEST(Crc32Test, CombineEqualsTheCrcOfBothRunsBackToBack) {
  const std::vector<uint8_t> bytes = Bytes(1000);
  for (const std::size_t split : {0, 24, 500, 1000}) {
    const uint32_t first = Crc32(bytes.data(), split);
    const uint32_t second = Crc32(bytes.data() + split, bytes.size() - split);
    EXPECT_EQ(Crc32Combine(first, second, bytes.size() - split), Crc32(bytes.data(), bytes.size()))
        << "split at " << split;
  }
}

}  // namespace
}  // namespace tuvaro::engine
