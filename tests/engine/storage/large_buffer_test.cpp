#include "engine/storage/large_buffer.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

namespace tuvaro::engine {
namespace {

// A commit's record grows from bytes to megabytes while it is written: each growth keeps what
// the record holds, also across the size from which blocks are huge-page aligned.
TEST(LargeBufferTest, GrowingKeepsTheBytesInUse) {
  TLargeBuffer buffer;
  std::vector<uint8_t> expected;
  for (std::size_t size : {24u, 4096u, 100'000u, 3'000'000u, 5'000'000u}) {
    buffer.Grow(size, expected.size());
    ASSERT_GE(buffer.size(), size);
    if (!expected.empty()) {
      ASSERT_EQ(std::memcmp(buffer.data(), expected.data(), expected.size()), 0) << size;
    }
    const std::size_t used = expected.size();
    expected.resize(size);
    for (std::size_t i = used; i < size; ++i) expected[i] = static_cast<uint8_t>(i * 131 + 7);
    std::memcpy(buffer.data() + used, expected.data() + used, size - used);
  }
  const std::size_t room = buffer.size();
  buffer.Grow(room - 1, 0);
  EXPECT_EQ(buffer.size(), room) << "a buffer with room enough stays as it is";
  EXPECT_EQ(std::memcmp(buffer.data(), expected.data(), expected.size()), 0);
}

}  // namespace
}  // namespace tuvaro::engine
