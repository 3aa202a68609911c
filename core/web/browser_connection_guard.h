#pragma once

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "core/web/http_client.h"

// The one way out of the embedded web engine: a SOCKS 5 server on 127.0.0.1 that the engine is
// told to send every connection to (web_engine_switches.h), so that no page, whatever its scripts
// do (WebRTC by TCP among them, which no request check sees), opens a connection the program has
// not judged. Each connection is made onward as the plain client makes its own (http_client.h):
// an address of the user's own machine or network is refused, judged where the connection is made,
// unless it belongs to a local site the program itself started a page on (AllowLocalSite);
// through a SOCKS proxy of the options, which resolves the names, the name alone is judged.
namespace tuvaro::core {

class TBrowserConnectionGuard {
 public:
  // The longest wait for a client's request and for the onward connection, as long as the plain
  // client waits for a page's server by default.
  static constexpr int kConnectTimeoutMs = 60000;

  // Starts listening on 127.0.0.1, on a port the kernel picks, and serving from a thread of its
  // own. Throws std::runtime_error when it cannot listen.
  TBrowserConnectionGuard();
  // Stops serving and ends every open tunnel; returns once none is left.
  ~TBrowserConnectionGuard();
  TBrowserConnectionGuard(const TBrowserConnectionGuard&) = delete;
  TBrowserConnectionGuard& operator=(const TBrowserConnectionGuard&) = delete;

  int Port() const { return port_; }

  // Makes the onward connections go through `proxy` (kNone: directly); an HTTP proxy is not
  // chained (the web engine speaks to it itself) and counts as none. Any thread.
  void SetUpstreamProxy(const TProxySettings& proxy);

  // Lets every later connection to `host` (as a web address writes it; ParseWebHost reads it) on
  // `port` through, wherever it leads: a local site the program started a page on. Any thread.
  void AllowLocalSite(std::string_view host, int port);

  // For tests: libcurl's CURLOPT_RESOLVE entries ("host:port:address") used for every onward
  // connection, so that a test's names lead where it says.
  void SetResolveEntriesForTests(std::vector<std::string> entries);

 private:
  void Accept();
  void Serve(int client);
  void StartConnectionThread(int client);
  void EndConnectionThread();
  bool IsAllowedLocalSite(const std::string& hostAndPort);
  // What a connection needs to know of the settings, copied under the mutex.
  TProxySettings Upstream();
  std::vector<std::string> ResolveEntries();

  int listener_ = -1;
  int port_ = 0;
  int wake_[2] = {-1, -1};  // written once at the end; every wait watches its reading end
  std::atomic<bool> stopping_{false};
  std::mutex mutex_;
  std::condition_variable allEnded_;
  int running_ = 0;  // threads serving (the accepting one included)
  TProxySettings upstream_;
  std::set<std::string> localSites_;  // "host:port"
  std::vector<std::string> resolveEntries_;
};

// The program's guard, installed at start by the owner of the one it made; null when none runs.
TBrowserConnectionGuard* BrowserConnectionGuard();
void SetBrowserConnectionGuard(TBrowserConnectionGuard* guard);

// Lets the site of `url` through the program's guard when `url` names an address on the local
// network (IsLocalNetworkURL): called wherever the program itself starts a page there. Nothing
// else is let through; nothing happens without a guard.
void AllowLocalStart(std::string_view url);

}  // namespace tuvaro::core
