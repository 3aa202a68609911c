#pragma once

#include <chrono>
#include <string>
#include <vector>

#include "support/server_process.h"

namespace tuvaro::testing {

struct Pop3ServerOptions {
  std::string user = "tester";  // the one accepted login
  std::string password = "secret";
  bool startTls = false;     // offer STLS, with a certificate from a test CA (CaFile)
  bool implicitTls = false;  // TLS from the first byte (POP3S), same certificate
};

// One PASS the POP3 server answered.
struct Pop3Login {
  std::string user{};
  bool accepted = false;
  // When it was answered; CLOCK_MONOTONIC like ReceivedMail::connectedAt, so a test can tell
  // that the POP3 login came before the SMTP connection.
  std::chrono::steady_clock::time_point at{};
  bool tls = false;  // the password arrived encrypted
};

// A small POP3 server on 127.0.0.1 with an empty mailbox (USER, PASS, STAT, LIST, NOOP, CAPA,
// QUIT, STLS when offered; wrong credentials get -ERR) that logs every login, for POP-before-SMTP
// tests. Owned by the test; call it from the test's thread (the server runs in its own process).
class Pop3Server {
 public:
  // Starts the server; throws std::runtime_error when it cannot.
  explicit Pop3Server(const Pop3ServerOptions& options = {});

  int Port() const { return port_; }
  // "pop3://127.0.0.1:<port>".
  std::string Url() const;
  // The PEM file of the test CA; empty without TLS.
  const std::string& CaFile() const { return caFile_; }
  // Every login attempt so far, in order.
  std::vector<Pop3Login> Logins();

 private:
  ServerProcess process_;
  int port_;
  std::string caFile_;
};

}  // namespace tuvaro::testing
