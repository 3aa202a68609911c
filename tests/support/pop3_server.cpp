/*
 * Drives a POP3 server script in a process of its own. Options become command-line switches, the
 * ready line supplies the port and CA file, and Logins asks the script afresh on each call.
 */
#include "support/pop3_server.h"

namespace tuvaro::testing {
namespace {

std::vector<std::string> StartArguments(const Pop3ServerOptions& options) {
  std::vector<std::string> arguments = {"--user=" + options.user, "--password=" + options.password};
  if (options.startTls) arguments.push_back("--stls");
  if (options.implicitTls) arguments.push_back("--implicit-tls");
  return arguments;
}

}  // namespace

// Constructing process_ waits for the ready line, so process_ must stay declared before port_ and
// caFile_, which read from it.
Pop3Server::Pop3Server(const Pop3ServerOptions& options)
    : process_("pop3_server.py", StartArguments(options)),
      port_(static_cast<int>(process_.Ready().Number("port"))),
      caFile_(process_.Ready().Value("ca").value_or("")) {}

std::string Pop3Server::Url() const { return "pop3://127.0.0.1:" + std::to_string(port_); }

std::vector<Pop3Login> Pop3Server::Logins() {
  std::vector<Pop3Login> logins;
  // Command throws if the script fails midway, so a partial list is never returned.
  for (const ControlLine& line : process_.Command(ControlLine("logins"))) {
    logins.push_back(
        {.user = line.Value("user").value_or(""),
         .accepted = line.Number("accepted") != 0,
         .at = std::chrono::steady_clock::time_point(std::chrono::nanoseconds(line.Number("at"))),
         .tls = line.Number("tls") != 0});
  }
  return logins;
}

}  // namespace tuvaro::testing
