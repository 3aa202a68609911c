#include "core/search/link_workers.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <vector>

#include "core/project/project.h"
#include "core/search/get_links_thread.h"
#include "support/fake_web.h"
#include "support/worker_fixtures.h"

namespace tuvaro::core {
namespace {

using testing::FakeWeb;
using testing::ProxyThroughFakeWeb;
using namespace std::chrono_literals;

TEST(LinkWorkersPaceTest, StartsOnlyBelowTheLimitAndAfterTheGap) {
  struct {
    int running;
    int maxRunning;
    std::uint64_t now;
    std::int64_t lastStart;
    bool mayStart;
    std::int64_t gapMs = kWorkerStartGapMs;
  } const cases[] = {
      {0, 1, 1000, 0, true},
      {1, 1, 1000, 0, false},
      {0, 4, 1000, 750, false},
      {0, 4, 1000, 749, true},
      {3, 4, 1000, 749, true},
      {0, 0, 1000, 0, false},
      {0, 4, 100, 100 - 251, true},  // a pass without a URL lets the next one start at once
      // An owner's own gap: still more than it must have passed, and never two in one tick.
      {0, 4, 1000, 899, true, 100},
      {0, 4, 1000, 900, false, 100},
      {0, 4, 1000, 999, true, 0},
      {0, 4, 1000, 1000, false, 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(MayStartWorker(c.running, c.maxRunning, c.now, c.lastStart, c.gapMs), c.mayStart)
        << c.running << " of " << c.maxRunning << " at " << c.now << ", last " << c.lastStart
        << ", gap " << c.gapMs;
  }
}

TEST(LinkWorkersPaceTest, AWorkerIsOverdueOnlyAfterItsWholeLimit) {
  EXPECT_FALSE(IsOverdue(5000, kHarvestTimeLimitMs, 5000 + kHarvestTimeLimitMs));
  EXPECT_TRUE(IsOverdue(5000, kHarvestTimeLimitMs, 5001 + kHarvestTimeLimitMs));
  EXPECT_FALSE(IsOverdue(5000, kAnalysisTimeLimitMs, 5001 + kHarvestTimeLimitMs));
}

// Workers that hang on a server that never answers.
class LinkWorkersCancelTest : public ::testing::Test {
 protected:
  LinkWorkersCancelTest() : proxy_(web_) {
    web_.SetRoute("search.test", "/find", {.body = "<a href=\"http://x.test/\">", .delay = 60s});
  }

  void StartHangingWorkers(int count) {
    for (int i = 0; i < count; ++i) {
      auto worker = std::make_unique<GetLinksThread>();
      ASSERT_TRUE(worker->Prepare(&project_, "http://search.test/find?q=" + std::to_string(i)));
      workers_.Start(std::move(worker), 1234);
    }
  }

  FakeWeb web_;
  ProxyThroughFakeWeb proxy_;
  TProject project_{"Widgets"};
  TLinkWorkers workers_;
};

TEST_F(LinkWorkersCancelTest, StopsEveryRunningWorkerAndFreesItWhenItHasEnded) {
  StartHangingWorkers(3);
  ASSERT_EQ(workers_.Count(), 3);
  EXPECT_EQ(workers_[0].GetStartTicks(), 1234u);
  std::vector<int> left;
  int walks = 0;

  const auto start = std::chrono::steady_clock::now();
  workers_.CancelAll([&left](int count) { left.push_back(count); }, [&walks] { ++walks; });

  EXPECT_LT(std::chrono::steady_clock::now() - start, 10s);
  EXPECT_EQ(workers_.Count(), 0);
  // The first walk stops all three; later walks free them, the counts falling to none. Workers
  // that end at once are all freed by the second walk, which then has no pause after it.
  ASSERT_GE(walks, 1);
  ASSERT_GE(left.size(), 6u);
  EXPECT_EQ(std::vector<int>(left.begin(), left.begin() + 3), (std::vector<int>{3, 3, 3}));
  EXPECT_EQ(left.back(), 0);
}

}  // namespace
}  // namespace tuvaro::core
