#pragma once

#include <chrono>
#include <string>
#include <vector>

#include "support/server_process.h"

namespace tuvaro::testing {

struct SmtpServerOptions {
  std::vector<std::string> authMechanisms{};  // offered in EHLO: "LOGIN", "PLAIN"; none: no AUTH
  bool authLinePerMechanism = false;          // one EHLO line "AUTH <mechanism>" per mechanism
  std::string user = "tester";                // the one accepted login
  std::string password = "secret";
  std::string refusedRecipient{};  // RCPT TO this address is answered with `refusal`
  std::string refusal = "550 5.1.1 Recipient refused";  // sent as these bytes
  bool startTls = false;     // offer STARTTLS, with a certificate from a test CA (CaFile)
  bool implicitTls = false;  // TLS from the first byte (SMTPS), same certificate
  bool eightBitMime = true;  // offer 8BITMIME
  bool smtpUtf8 = false;     // offer SMTPUTF8 (UTF-8 addresses in envelope and headers)
};

// Credentials a client sent with AUTH, accepted or not.
struct SmtpAuthAttempt {
  std::string mechanism{};
  std::string user{};
  bool tls = false;  // the connection was encrypted when they arrived
};

// A message the SMTP server accepted.
struct ReceivedMail {
  std::string sender{};                    // the envelope's MAIL FROM
  std::vector<std::string> mailOptions{};  // its parameters as sent ("SMTPUTF8", "SIZE=120")
  std::vector<std::string> recipients{};
  std::string data{};           // raw DATA as received (headers and body, CR LF line ends)
  std::string authMechanism{};  // "LOGIN" or "PLAIN"; empty when the client did not authenticate
  std::string authUser{};
  bool tls = false;  // STARTTLS was in force
  // When the client connected; steady_clock is CLOCK_MONOTONIC, the clock of every test server,
  // so this orders against Pop3Login::at and the test's own steady_clock::now().
  std::chrono::steady_clock::time_point connectedAt{};
  // The subject and the text (line ends as LF) as a standard mail reader decodes them.
  std::string decodedSubject{};
  std::string decodedText{};
};

// An SMTP server on 127.0.0.1 (aiosmtpd) that keeps every accepted message for the test.
// Owned by the test; call it from the test's thread (the server runs in its own process).
class SmtpServer {
 public:
  // Starts the server; throws std::runtime_error when it cannot.
  explicit SmtpServer(const SmtpServerOptions& options = {});

  int Port() const { return port_; }
  // "smtp://127.0.0.1:<port>".
  std::string Url() const;
  // The PEM file of the test CA; empty without STARTTLS.
  const std::string& CaFile() const { return caFile_; }
  // Every accepted message so far, in the order received.
  std::vector<ReceivedMail> Messages();
  // Every AUTH that reached the server, in order.
  std::vector<SmtpAuthAttempt> AuthAttempts();
  // For every connection so far, in order: whether the client ended it with QUIT.
  std::vector<bool> ConnectionsEndedWithQuit();
  // The argument of every RCPT command so far ("TO:<a@x.test>"), accepted or refused, in order.
  std::vector<std::string> RcptArguments();

 private:
  ServerProcess process_;
  int port_;
  std::string caFile_;
};

}  // namespace tuvaro::testing
