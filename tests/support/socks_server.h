#pragma once

#include <string>
#include <string_view>

#include "support/server_process.h"

namespace tuvaro::testing {

struct SocksServerOptions {
  enum class Kind {
    kMicrosocks,  // SOCKS5 (microsocks); with user name and password when both are given
    kDante,       // SOCKS4 and SOCKS5 without authentication (danted)
    kSocks4a,     // SOCKS4 and SOCKS4a (a small server of our own: dante refuses SOCKS4a)
  };
  Kind kind = Kind::kMicrosocks;
  std::string user{};
  std::string password{};
};

// A SOCKS proxy on 127.0.0.1 for proxy tests. Dante and the SOCKS4a server connect only to
// loopback addresses; microsocks binds its outgoing connections to 127.0.0.1. Through SOCKS a
// client reaches the fake web as 127.0.0.1:<port> or localhost:<port> (its default site): the
// fake host names resolve nowhere. Owned by the test; call it from the test's thread.
class SocksServer {
 public:
  // Starts the proxy; throws std::runtime_error when it cannot.
  explicit SocksServer(const SocksServerOptions& options = {});

  int Port() const { return port_; }
  // "<scheme>://127.0.0.1:<port>", e.g. Url("socks5h") for a client's proxy option.
  std::string Url(std::string_view scheme) const;

 private:
  ServerProcess process_;
  int port_;
};

}  // namespace tuvaro::testing
