#pragma once

#include <functional>

// Blocking calls of the main thread (a mail transfer, a download) run through here, so that the
// program's window stays painted and responsive while they wait: the GUI layer installs a runner
// that does the work on a helper thread and handles events meanwhile.
namespace tuvaro::platform {

using BlockingCallRunner = std::function<void(const std::function<void()>& work)>;

// Runs `work` to its end through the installed runner and returns when it has finished; an
// exception raised by `work` comes out here, on the caller's thread. `work` must not touch the
// GUI. Without a runner (tests, tools) the work runs directly on the caller's thread.
void RunBlockingCall(const std::function<void()>& work);

// Installs the runner; an empty one restores the direct call. Call on the main thread before any
// blocking call.
void SetBlockingCallRunner(BlockingCallRunner runner);

}  // namespace tuvaro::platform
