#include "support/pop3_server.h"

namespace tuvaro::testing {

Pop3Server::Pop3Server(const Pop3ServerOptions& options)
    : process_("pop3_server.py", {"--user=" + options.user, "--password=" + options.password}),
      port_(static_cast<int>(process_.Ready().Number("port"))) {}

std::string Pop3Server::Url() const { return "pop3://127.0.0.1:" + std::to_string(port_); }

std::vector<Pop3Login> Pop3Server::Logins() {
  std::vector<Pop3Login> logins;
  for (const ControlLine& line : process_.Command(ControlLine("logins"))) {
    logins.push_back(
        {.user = line.Value("user").value_or(""),
         .accepted = line.Number("accepted") != 0,
         .at = std::chrono::steady_clock::time_point(std::chrono::nanoseconds(line.Number("at")))});
  }
  return logins;
}

}  // namespace tuvaro::testing
