/*
 * Drives an SMTP server script in a process of its own and turns its control lines into typed
 * records. Options travel once, as command-line switches, and the ready line brings back the port
 * and CA file. After that each query sends one command and converts the data lines of the answer,
 * so it shows what the script reports at that moment and keeps nothing here.
 */
#include "support/smtp_server.h"

namespace tuvaro::testing {
namespace {

std::vector<std::string> StartArguments(const SmtpServerOptions& options) {
  // "--key=value" keeps a value that begins with '-' from reading as an option.
  std::vector<std::string> arguments = {"--user=" + options.user, "--password=" + options.password,
                                        "--refuse=" + options.refusedRecipient,
                                        "--refusal=" + options.refusal};
  // One switch per mechanism, in the given order; an empty list passes none.
  for (const std::string& mechanism : options.authMechanisms) {
    arguments.push_back("--auth=" + mechanism);
  }
  if (options.authLinePerMechanism) arguments.push_back("--auth-line-each");
  if (options.startTls) arguments.push_back("--starttls");
  if (options.implicitTls) arguments.push_back("--implicit-tls");
  // The one switch that turns something off: it is passed when eightBitMime is false, while its
  // neighbours are passed when their option is true.
  if (!options.eightBitMime) arguments.push_back("--no-8bitmime");
  if (options.smtpUtf8) arguments.push_back("--smtputf8");
  return arguments;
}

// Text fields that the line lacks become empty strings, so a test cannot tell a missing field from
// an empty one. Options and recipients may repeat on the line, so they are read as lists.
ReceivedMail ToMail(const ControlLine& line) {
  return {.sender = line.Value("sender").value_or(""),
          .mailOptions = line.Values("mail_option"),
          .recipients = line.Values("recipient"),
          .data = line.Value("data").value_or(""),
          .authMechanism = line.Value("auth").value_or(""),
          .authUser = line.Value("user").value_or(""),
          .tls = line.Number("tls") != 0,
          .connectedAt = std::chrono::steady_clock::time_point(
              std::chrono::nanoseconds(line.Number("connected"))),
          .decodedSubject = line.Value("subject").value_or(""),
          .decodedText = line.Value("text").value_or("")};
}

}  // namespace

// Constructing process_ starts the script and waits for its ready line, so process_ must be
// initialised before port_ and caFile_. Without a "ca" value the file name is empty.
SmtpServer::SmtpServer(const SmtpServerOptions& options)
    : process_("smtp_server.py", StartArguments(options)),
      port_(static_cast<int>(process_.Ready().Number("port"))),
      caFile_(process_.Ready().Value("ca").value_or("")) {}

std::string SmtpServer::Url() const { return "smtp://127.0.0.1:" + std::to_string(port_); }

std::vector<ReceivedMail> SmtpServer::Messages() {
  std::vector<ReceivedMail> messages;
  // An error or time-out in Command throws, so a caller gets the whole list or none.
  for (const ControlLine& line : process_.Command(ControlLine("messages"))) {
    messages.push_back(ToMail(line));
  }
  return messages;
}

std::vector<SmtpAuthAttempt> SmtpServer::AuthAttempts() {
  std::vector<SmtpAuthAttempt> attempts;
  for (const ControlLine& line : process_.Command(ControlLine("auths"))) {
    attempts.push_back({.mechanism = line.Value("mechanism").value_or(""),
                        .user = line.Value("user").value_or(""),
                        .tls = line.Number("tls") != 0});
  }
  return attempts;
}

std::vector<bool> SmtpServer::ConnectionsEndedWithQuit() {
  std::vector<bool> quits;
  for (const ControlLine& line : process_.Command(ControlLine("connections"))) {
    // The number becomes a flag, with any value but zero meaning that the connection ended with
    // QUIT.
    quits.push_back(line.Number("quit") != 0);
  }
  return quits;
}

std::vector<std::string> SmtpServer::RcptArguments() {
  std::vector<std::string> arguments;
  for (const ControlLine& line : process_.Command(ControlLine("rcpts"))) {
    // A line without an argument still adds an empty entry, which keeps the result's count equal
    // to the lines reported.
    arguments.push_back(line.Value("argument").value_or(""));
  }
  return arguments;
}

}  // namespace tuvaro::testing
