/*
 * Drives the worker loop's start, collect and cancel functions with real link-harvesting threads
 * whose web requests go to a fake web. Start prepares a worker and hands it to the shared worker
 * list, and CollectAll polls that list until it is empty. Tick values are passed in by hand, so a
 * worker can be made overdue without waiting.
 */
#include "ui/support/worker_loop.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "core/project/project.h"
#include "core/search/get_links_thread.h"
#include "core/search/partner_search.h"
#include "support/fake_web.h"
#include "support/qt_application.h"
#include "support/worker_fixtures.h"

namespace tuvaro::ui {
namespace {

using namespace std::chrono_literals;

// Harvest workers on a result page that answers at once and on one that never does.
class WorkerLoopTest : public ::testing::Test {
 protected:
  WorkerLoopTest() : proxy_(web_) {
    test_support::TestApplication();
    web_.SetRoute("quick.test", "/r",
                  testing::FakeAnswer::Html("<a href=\"http://a.test/\">a</a>"));
    // The 60s delay outlasts both the 20s collecting limit and the 15s expectation, so a test
    // cannot pass by waiting for this answer.
    web_.SetRoute("hang.test", "/r", {.body = "<a href=\"http://b.test/\">b</a>", .delay = 60s});
  }

  void Start(const std::string& url, std::uint64_t startTicks) {
    auto worker = std::make_unique<core::GetLinksThread>();
    // The result is passed on, not checked here, so that StartWorker itself decides about an
    // unprepared worker.
    const bool prepared = worker->Prepare(&project_, url);
    StartWorker(workers_, std::move(worker), prepared, startTicks);
  }

  // Collects until every worker has left, with the hanging one overdue from the start.
  std::vector<std::string> CollectAll(std::uint64_t limitMs) {
    std::vector<std::string> taken;
    // Bounds the polling in real time, so a worker that never leaves fails the test instead of
    // hanging it.
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    while (workers_.Count() > 0 && std::chrono::steady_clock::now() < deadline) {
      // With the clock fixed at 1000000 and a limit of 1000, a start at 1 gives 999999 elapsed
      // ticks, a start at 1000000 gives 0.
      CollectWorkers(
          workers_, 1000000, [limitMs](const core::TWorkerThread&) { return limitMs; },
          [&taken](core::TWorkerThread& worker) {
            // The cast holds because Start puts only GetLinksThread objects in the list.
            const auto& links = static_cast<core::GetLinksThread&>(worker).GetLinks();
            taken.push_back(worker.Succeeded() && !links.empty() ? *links.begin() : "failed");
          });
    }
    return taken;
  }

  // Order matters: proxy_ is built from web_, and workers_ is destroyed before the project_ its
  // workers were given.
  testing::FakeWeb web_;
  testing::ProxyThroughFakeWeb proxy_;
  core::TProject project_{"Worker Loop"};
  core::TLinkWorkers workers_;
};

TEST_F(WorkerLoopTest, AFinishedWorkerIsTakenOnceAndAnOverdueOneIsStoppedThenCollected) {
  Start("http://quick.test/r", 1000000);
  Start("http://hang.test/r", 1);
  const auto started = std::chrono::steady_clock::now();
  std::vector<std::string> taken = CollectAll(1000);
  EXPECT_LT(std::chrono::steady_clock::now() - started, 15s);
  // Sorted because the order in which the workers leave is not fixed.
  std::sort(taken.begin(), taken.end());
  EXPECT_EQ(taken, (std::vector<std::string>{"failed", "http://a.test/"}));
}

TEST_F(WorkerLoopTest, AWorkerThatCannotBePreparedIsRefusedAndNeverListed) {
  EXPECT_THROW(Start("", 1), core::EWorkerNotStarted);
  EXPECT_EQ(workers_.Count(), 0);
}

TEST_F(WorkerLoopTest, CancellingStopsHangingWorkersAndCountsDown) {
  Start("http://hang.test/r", 1);
  Start("http://hang.test/r?2", 1);
  std::vector<int> left;
  CancelWorkers(workers_, [&left](int count) { left.push_back(count); });
  EXPECT_EQ(workers_.Count(), 0);
  // Stops the test here, since back() on an empty vector is undefined.
  ASSERT_FALSE(left.empty());
  EXPECT_EQ(left.back(), 0);
}

}  // namespace
}  // namespace tuvaro::ui
