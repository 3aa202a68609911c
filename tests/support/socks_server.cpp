/*
 * Turns the options into arguments for socks_server.py, hands them to a ServerProcess and takes
 * the port it reports, from which Url() builds proxy addresses.
 */
#include "support/socks_server.h"

#include <vector>

namespace tuvaro::testing {
namespace {

std::string KindName(SocksServerOptions::Kind kind) {
  switch (kind) {
    case SocksServerOptions::Kind::kDante:
      return "dante";
    case SocksServerOptions::Kind::kSocks4a:
      return "socks4a";
    case SocksServerOptions::Kind::kMicrosocks:
      break;
  }
  return "microsocks";
}

std::vector<std::string> StartArguments(const SocksServerOptions& options) {
  return {"--kind=" + KindName(options.kind), "--user=" + options.user,
          "--password=" + options.password};
}

}  // namespace

// process_ is declared before port_, so it is already constructed when the port is read from its
// Ready() answer; swapping the two members would break this.
SocksServer::SocksServer(const SocksServerOptions& options)
    : process_("socks_server.py", StartArguments(options)),
      port_(static_cast<int>(process_.Ready().Number("port"))) {}

std::string SocksServer::Url(std::string_view scheme) const {
  return std::string(scheme) + "://127.0.0.1:" + std::to_string(port_);
}

}  // namespace tuvaro::testing
