/*
 * Round-trips buffers through the zlib-based compressor and checks that bad or oversized input
 * ends in an engine error rather than in partial output. The packed bytes are viewed as text with
 * an explicit length, so zero bytes survive the trip. The page scrambler is tested separately,
 * first with given seeds and then through the seeds held by the engine.
 */
#include "engine/base/compression.h"

#include <gtest/gtest.h>

#include <string>

#include "engine/base/engine_error.h"
#include "engine/base/page_scrambler.h"

namespace tuvaro::engine {
namespace {

std::string_view AsText(const std::vector<uint8_t>& bytes) {
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

TEST(CompressionTest, RoundTripsBuffersOfAnySize) {
  std::string large;
  // 251 is prime, so the pattern runs through every value from 0 to 250, zero bytes included,
  // before it repeats.
  for (int i = 0; i < 100000; ++i) large += static_cast<char>(i * 7 % 251);
  for (const std::string& input :
       {std::string(), std::string("x"), std::string(5000, 'a'), large}) {
    const std::vector<uint8_t> packed = CompressBuffer(input);
    EXPECT_EQ(AsText(DecompressBuffer(AsText(packed))), input);
  }
}

TEST(CompressionTest, DamagedDataSignalsUncompress) {
  std::vector<uint8_t> packed = CompressBuffer(std::string(1000, 'q'));
  const std::string truncated(AsText(packed).substr(0, packed.size() / 2));
  std::string trailing(AsText(packed));
  trailing += "junk";
  for (const std::string& bad : {truncated, trailing, std::string("not zlib")}) {
    try {
      DecompressBuffer(bad);
      ADD_FAILURE() << "no error";
    } catch (const EVDBEngineError& error) {
      EXPECT_EQ(error.ErrorCode(), VDB_UNCOMPRESS);
      EXPECT_STREQ(error.what(), "VDB Engine Error # 15002 Error uncompressing data");
    }
  }
}

TEST(CompressionTest, InflatingBeyondTheLimitSignalsUncompress) {
  const std::vector<uint8_t> packed = CompressBuffer(std::string(100000, 'z'));
  // The limit is inclusive: 100000 bytes pass at 100000 and fail at 99999.
  EXPECT_EQ(DecompressBuffer(AsText(packed), 100000).size(), 100000u);
  try {
    DecompressBuffer(AsText(packed), 99999);
    ADD_FAILURE() << "no error";
  } catch (const EVDBEngineError& error) {
    EXPECT_EQ(error.ErrorCode(), VDB_UNCOMPRESS);
  }
}

TEST(PageScramblerTest, ScramblingIsItsOwnInverseAndUsesTheSeeds) {
  uint8_t bytes[300];
  for (int i = 0; i < 300; ++i) bytes[i] = static_cast<uint8_t>(i);
  ScrambleBuffer(bytes, 300, {0x10, 0x01});
  // The first seed goes up by one per byte and the second goes down, wrapping from 0x00 to 0xFF at
  // byte 2.
  EXPECT_EQ(bytes[0], 0x00 ^ 0x10 ^ 0x01);
  EXPECT_EQ(bytes[1], 0x01 ^ 0x11 ^ 0x00);
  EXPECT_EQ(bytes[2], 0x02 ^ 0x12 ^ 0xFF);
  UnscrambleBuffer(bytes, 300, {0x10, 0x01});
  for (int i = 0; i < 300; ++i) ASSERT_EQ(bytes[i], static_cast<uint8_t>(i));
  ScrambleBuffer(bytes, 0, {1, 2});
  EXPECT_EQ(bytes[0], 0);

  EXPECT_EQ(PageScramblerSeeds().A, kDefaultPageScramblerSeeds.A);
  SetPageScramblerSeeds({1, 2});
  EXPECT_EQ(PageScramblerSeeds().B, 2);
  // The seeds outlive this test, so the defaults are put back for whatever runs next.
  SetPageScramblerSeeds(kDefaultPageScramblerSeeds);
}

}  // namespace
}  // namespace tuvaro::engine
