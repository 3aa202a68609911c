#include "engine/files/mapping_cost.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace tuvaro::engine {
namespace {

constexpr int64_t kMegabyte = int64_t{1} << 20;
constexpr int64_t kJudged = TMappingCost::kJudgedBytes;

// Plain reads of `readBytes` in `readNs`, then first touches in steps of a megabyte costing
// `touchNsPerMegabyte` each, until `touchBytes` were touched.
TMappingCost Noted(int64_t readBytes, int64_t readNs, int64_t touchBytes,
                   int64_t touchNsPerMegabyte) {
  TMappingCost cost;
  cost.NoteRead(readBytes, readNs);
  for (int64_t touched = 0; touched < touchBytes; touched += kMegabyte)
    cost.NoteFirstTouch(kMegabyte, touchNsPerMegabyte);
  return cost;
}

TEST(MappingCostTest, TheFirstTouchIsJudgedAgainstPlainReadsOnceEnoughWasTouched) {
  // A megabyte read in 100 microseconds.
  constexpr int64_t kReadNsPerMegabyte = 100'000;
  const struct {
    const char* what;
    int64_t readBytes;
    int64_t touchBytes;
    int64_t touchNsPerMegabyte;
    bool judging;
    bool pays;
  } cases[] = {
      {"cheap touches", 4 * kJudged, kJudged, kReadNsPerMegabyte / 2, false, true},
      {"touches as dear as the limit", 4 * kJudged, kJudged, 3 * kReadNsPerMegabyte, false, true},
      {"dear touches", 4 * kJudged, kJudged, 12 * kReadNsPerMegabyte, false, false},
      {"dear touches, too few yet", 4 * kJudged, kJudged - kMegabyte, 12 * kReadNsPerMegabyte, true,
       true},
      {"dear touches, too few reads to compare", kJudged - kMegabyte, kJudged,
       12 * kReadNsPerMegabyte, false, true},
  };
  for (const auto& c : cases) {
    const TMappingCost cost = Noted(c.readBytes, c.readBytes / kMegabyte * kReadNsPerMegabyte,
                                    c.touchBytes, c.touchNsPerMegabyte);
    EXPECT_EQ(cost.Judging(), c.judging) << c.what;
    EXPECT_EQ(cost.MappingPays(), c.pays) << c.what;
  }
}

TEST(MappingCostTest, AJudgementStandsUntilReset) {
  TMappingCost cost = Noted(4 * kJudged, 4 * kJudged / kMegabyte * 100'000, kJudged, 1'200'000);
  ASSERT_FALSE(cost.MappingPays());
  // Cheap touches later do not bring the mapping back while the file stays open.
  cost.NoteFirstTouch(64 * kMegabyte, 1);
  EXPECT_FALSE(cost.MappingPays());
  cost.Reset();
  EXPECT_TRUE(cost.Judging());
  EXPECT_TRUE(cost.MappingPays());
}

}  // namespace
}  // namespace tuvaro::engine
