#include "engine/storage/large_buffer.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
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

// The per-record arrays of a reading grow one value at a time from nothing to megabytes, and a
// text of them by appends: every block given back goes the way it came, on both sides of the
// size from which blocks are whole huge pages, and the values stay.
TEST(LargeBlockAllocatorTest, ContainersGrowingPastLargeBlocksKeepTheirValues) {
  std::vector<uint32_t, TLargeBlockAllocator<uint32_t>> numbers;
  std::basic_string<char, std::char_traits<char>, TLargeBlockAllocator<char>> text;
  constexpr uint32_t kCount = 1'500'000;
  for (uint32_t at = 0; at < kCount; ++at) {
    numbers.push_back(at * 7 + 1);
    if (at % 4 == 0) text += "abcdefg";
  }
  ASSERT_GE(numbers.capacity() * sizeof(uint32_t),
            TLargeBlockAllocator<uint32_t>::kLargeBlockFrom * 4);
  for (uint32_t at = 0; at < kCount; ++at) ASSERT_EQ(numbers[at], at * 7 + 1) << at;
  ASSERT_EQ(text.size(), std::size_t{kCount} / 4 * 7);
  EXPECT_EQ(text.substr(text.size() - 7), "abcdefg");
  numbers.shrink_to_fit();
  numbers.resize(10);
  numbers.shrink_to_fit();
  EXPECT_EQ(numbers.back(), 9u * 7 + 1);
}

}  // namespace
}  // namespace tuvaro::engine
