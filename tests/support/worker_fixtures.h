#pragma once

#include <array>
#include <chrono>
#include <string>
#include <thread>
#include <utility>

#include "core/options/options.h"
#include "core/search/worker_thread.h"
#include "support/fake_web.h"

namespace tuvaro::testing {

// Sets the proxy options for one test and restores them afterwards. Used on the test's thread
// while no worker runs.
class ProxyOptions {
 public:
  ProxyOptions(bool use, std::string kind, std::string server, int port, std::string user = "",
               std::string password = "")
      : saved_{core::UseProxy,  core::ProxyKind,     core::ProxyServer,
               core::ProxyPort, core::ProxyUsername, core::ProxyPassword} {
    core::UseProxy = use;
    core::ProxyKind = std::move(kind);
    core::ProxyServer = std::move(server);
    core::ProxyPort = port;
    core::ProxyUsername = std::move(user);
    core::ProxyPassword = std::move(password);
  }
  ~ProxyOptions() {
    core::UseProxy = saved_.use;
    core::ProxyKind = saved_.kind;
    core::ProxyServer = saved_.server;
    core::ProxyPort = saved_.port;
    core::ProxyUsername = saved_.user;
    core::ProxyPassword = saved_.password;
  }
  ProxyOptions(const ProxyOptions&) = delete;
  ProxyOptions& operator=(const ProxyOptions&) = delete;

 private:
  struct Saved {
    bool use;
    std::string kind, server;
    int port;
    std::string user, password;
  } saved_;
};

// Points the proxy options at a fake web for one test (so workers reach its sites by name) and
// restores them, and the search-engine connect modes, afterwards. Used on the test's thread while
// no worker runs.
class ProxyThroughFakeWeb {
 public:
  explicit ProxyThroughFakeWeb(const FakeWeb& web)
      : proxy_(true, "HTTP", "127.0.0.1", web.Port()),
        connectModes_(core::SearchEngineConnectModes) {}
  ~ProxyThroughFakeWeb() { core::SearchEngineConnectModes = connectModes_; }
  ProxyThroughFakeWeb(const ProxyThroughFakeWeb&) = delete;
  ProxyThroughFakeWeb& operator=(const ProxyThroughFakeWeb&) = delete;

 private:
  ProxyOptions proxy_;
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
