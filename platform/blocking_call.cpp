#include "platform/blocking_call.h"

#include <utility>

namespace tuvaro::platform {
namespace {

// Set once at start-up on the main thread and only read afterwards.
BlockingCallRunner& Runner() {
  static BlockingCallRunner runner;
  return runner;
}

}  // namespace

void RunBlockingCall(const std::function<void()>& work) {
  if (Runner()) {
    Runner()(work);
  } else {
    work();
  }
}

void SetBlockingCallRunner(BlockingCallRunner runner) { Runner() = std::move(runner); }

}  // namespace tuvaro::platform
