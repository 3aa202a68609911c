/*
 * Checks that blocking work runs on the caller's own thread while no runner is installed, and on
 * another thread under the Qt runner, whose caller goes on handling events. Either way an
 * exception thrown by the work reaches the caller.
 */
#include "platform/blocking_call.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTimer>
#include <atomic>
#include <chrono>
#include <stdexcept>
#include <thread>

#include "platform/qt/qt_blocking_call.h"
#include "support/patience.h"

namespace tuvaro::platform {
namespace {

TEST(BlockingCallTest, RunsDirectlyWithoutARunner) {
  std::thread::id ranOn;
  RunBlockingCall([&] { ranOn = std::this_thread::get_id(); });
  EXPECT_EQ(ranOn, std::this_thread::get_id());
  EXPECT_THROW(RunBlockingCall([] { throw std::runtime_error("failed"); }), std::runtime_error);
}

TEST(BlockingCallTest, QtRunnerHandlesEventsWhileTheWorkWaits) {
  int argc = 1;
  char name[] = "platform_tests";
  char* argv[] = {name, nullptr};
  QCoreApplication application(argc, argv);
  InstallQtBlockingCalls();

  // The work waits for an event that only the caller's thread can deliver.
  std::atomic<bool> eventHandled = false;
  // A zero timer fires only once this thread's event loop runs, so a caller that merely waited
  // would leave the flag false until the deadline.
  QTimer::singleShot(0, [&] { eventHandled = true; });
  std::thread::id ranOn;
  RunBlockingCall([&] {
    ranOn = std::this_thread::get_id();
    const auto deadline = std::chrono::steady_clock::now() + test_support::kPatience;
    while (!eventHandled && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  });
  EXPECT_TRUE(eventHandled);
  EXPECT_NE(ranOn, std::this_thread::get_id());

  EXPECT_THROW(RunBlockingCall([] { throw std::runtime_error("failed"); }), std::runtime_error);
  // The empty runner replaces the Qt one before the local application object is destroyed.
  SetBlockingCallRunner({});
}

}  // namespace
}  // namespace tuvaro::platform
