/*
 * Takes TWorkerThread through its life with a small worker that fetches one page from a local fake
 * web. A worker is built suspended, started with Resume, polled with IsFinished and joined with
 * WaitFor, after which its result and page are read. Other tests stop it in the middle of a
 * request, let its job throw, or terminate it before it starts.
 */
#include "core/search/worker_thread.h"

#include <gtest/gtest.h>

#include <chrono>
#include <stdexcept>
#include <string>
#include <thread>

#include "core/web/page_retrieval.h"
#include "support/fake_web.h"
#include "support/patience.h"

namespace tuvaro::core {
namespace {

using testing::FakeAnswer;
using testing::FakeWeb;
using Clock = std::chrono::steady_clock;

// A worker whose job fetches one page, as the real workers do.
class TFetchWorker : public TWorkerThread {
 public:
  explicit TFetchWorker(std::string url, bool raise = false)
      : TWorkerThread(kSinglePageReadTimeout), url_(std::move(url)), raise_(raise) {}
  // The thread must end here and not later in the base class: Execute uses url_ and page_, which
  // are destroyed before the base destructor runs.
  ~TFetchWorker() override {
    Stop();
    WaitFor();
  }
  // Returns a reference to text the worker thread writes, so read it after WaitFor.
  const std::string& Page() const { return page_; }

 protected:
  void Execute() override {
    if (raise_) throw std::runtime_error("job failed");
    // Terminated is asked first, so a worker ended before its start sends no request. The callback
    // lets a running download notice a later stop.
    const bool fetched =
        !Terminated() && DownloadWithRetry(HTTP(), url_, page_, [this] { return Terminated(); });
    // A page that was fetched but is empty counts as a failure too.
    SetReturnValue(fetched && !page_.empty() ? 0 : -1);
    Terminate();
  }

 private:
  const std::string url_;
  const bool raise_;
  std::string page_;
};

// Polls like the owners' loops; gives up after `limit`.
bool PollUntilFinished(TWorkerThread& worker, std::chrono::milliseconds limit) {
  // The steady clock keeps the limit right when the system time changes. IsFinished is asked
  // before the clock, so a worker that ends during the last sleep still counts.
  const auto end = Clock::now() + limit;
  while (!worker.IsFinished()) {
    if (Clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

TEST(TWorkerThreadTest, RunsItsJobAndHandsOverTheResult) {
  FakeWeb web;
  web.SetRoute(FakeWeb::kDefaultSite, "/", FakeAnswer::Html("the page"));
  TFetchWorker worker(web.Url("/"));
  EXPECT_FALSE(worker.IsFinished());  // suspended until resumed
  worker.Resume();
  ASSERT_TRUE(PollUntilFinished(worker, test_support::kPatience));
  worker.WaitFor();
  EXPECT_TRUE(worker.Succeeded());
  EXPECT_EQ(worker.Page(), "the page");
  EXPECT_FALSE(worker.Stop());  // already finished: nothing happens
  EXPECT_TRUE(worker.Succeeded());
}

TEST(TWorkerThreadTest, StopEndsARunningRequestPromptlyWithTheJobsFailure) {
  FakeWeb web;
  web.SetRoute(FakeWeb::kDefaultSite, "/slow", {.body = "slow", .delay = std::chrono::seconds(30)});
  TFetchWorker worker(web.Url("/slow"));
  worker.Resume();
  // Gives the worker time to get into the request, which the 30 second delay then keeps open.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_FALSE(worker.IsFinished());

  const auto stopped = Clock::now();
  EXPECT_TRUE(worker.Stop());
  worker.WaitFor();
  // Far below the 30 seconds of the answer, so the request was broken off and not waited out.
  EXPECT_LT(Clock::now() - stopped, std::chrono::seconds(1));
  EXPECT_TRUE(worker.IsFinished());
  EXPECT_FALSE(worker.Succeeded());
  EXPECT_EQ(web.Requests().size(), 1u);  // no second request for a stopped worker
}

TEST(TWorkerThreadTest, AJobThatRaisesIsFinishedAndNotSucceeded) {
  // The job throws before it downloads, so nothing connects to this address.
  TFetchWorker worker("http://127.0.0.1:1/", true);
  worker.Resume();
  ASSERT_TRUE(PollUntilFinished(worker, test_support::kPatience));
  worker.WaitFor();
  EXPECT_FALSE(worker.Succeeded());
  EXPECT_NE(worker.FatalException(), nullptr);
}

TEST(TWorkerThreadTest, AnUnpreparedWorkerIsTerminatedResumedAndWaitedFor) {
  FakeWeb web;
  TFetchWorker worker(web.Url("/"));
  // Terminated is already true by the time the thread can run, so no page is fetched and the
  // worker does not report success.
  worker.Terminate();
  worker.Resume();
  worker.WaitFor();
  EXPECT_FALSE(worker.Succeeded());
  EXPECT_TRUE(web.Requests().empty());
}

TEST(TWorkerThreadTest, KeepsTheOwnersStartTicks) {
  TFetchWorker worker("http://127.0.0.1:1/");
  // The ticks are set without Resume having been called.
  EXPECT_GT(worker.GetStartTicks(), 0u);
  worker.SetStartTicks(42);
  EXPECT_EQ(worker.GetStartTicks(), 42u);
}

}  // namespace
}  // namespace tuvaro::core
