#pragma once

#include <array>
#include <chrono>
#include <string>
#include <thread>

#include "core/options.h"
#include "core/worker_thread.h"
#include "support/fake_web.h"

namespace tuvaro::testing {

// Points the proxy options at a fake web for one test (so workers reach its sites by name) and
// restores them, and the search-engine connect modes, afterwards. Used on the test's thread while
// no worker runs.
class ProxyThroughFakeWeb {
 public:
  explicit ProxyThroughFakeWeb(const FakeWeb& web)
      : useProxy_(core::UseProxy),
        kind_(core::ProxyKind),
        server_(core::ProxyServer),
        port_(core::ProxyPort),
        connectModes_(core::SearchEngineConnectModes) {
    core::UseProxy = true;
    core::ProxyKind = "HTTP";
    core::ProxyServer = "127.0.0.1";
    core::ProxyPort = web.Port();
  }
  ~ProxyThroughFakeWeb() {
    core::UseProxy = useProxy_;
    core::ProxyKind = kind_;
    core::ProxyServer = server_;
    core::ProxyPort = port_;
    core::SearchEngineConnectModes = connectModes_;
  }
  ProxyThroughFakeWeb(const ProxyThroughFakeWeb&) = delete;
  ProxyThroughFakeWeb& operator=(const ProxyThroughFakeWeb&) = delete;

 private:
  bool useProxy_;
  std::string kind_;
  std::string server_;
  int port_;
  std::array<std::string, core::kSearchEngineConnectCount> connectModes_;
};

// Runs a prepared worker as its owners do: resumes it, polls it every 10 ms, stops it once
// `ownerLimit` has passed, and waits for it. Returns how long that took.
inline std::chrono::milliseconds RunAsOwner(core::TWorkerThread& worker,
                                            std::chrono::milliseconds ownerLimit) {
  using Clock = std::chrono::steady_clock;
  const Clock::time_point start = Clock::now();
  worker.Resume();
  while (!worker.IsFinished()) {
    if (Clock::now() - start > ownerLimit) worker.Stop();
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  worker.WaitFor();
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);
}

}  // namespace tuvaro::testing
