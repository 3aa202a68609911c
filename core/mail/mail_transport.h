#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "core/mail/mail_message.h"

// Sends link requests from the user's own mail account: SMTP, optionally after a POP3 login
// ("POP before SMTP"). No proxy is applied to mail connections.
namespace tuvaro::core {

// One mail server of the user's account. Port 0 means the protocol's standard port (25 for SMTP,
// 110 for POP3; 465 and 995 with implicit TLS). A password is only ever sent over TLS unless
// `allowUnencryptedPassword` is set.
struct TMailServer {
  std::string host;
  int port = 0;
  std::string userName;
  std::string password;  // never logged, shown or put into an error text
  // A PEM file of further certificate authorities (or the server's own certificate) trusted for
  // TLS besides the system's store, for a private server; empty: the system's store alone.
  std::string caFile{};
  // TLS from the first byte (SMTPS, POP3S) instead of STARTTLS; also chosen by port 465 or 995.
  bool implicitTls = false;
  // The user's "Allow sending my password unencrypted": a server without TLS gets the login.
  bool allowUnencryptedPassword = false;
};

// Receives the progress texts of SendEmail; it should show each at once (the call blocks).
using TMailStatus = std::function<void(std::string_view text)>;

// The progress texts, in the order a sending shows them (the POP3 ones only with a POP3 login).
inline constexpr std::string_view kLoginToPopText = "Login to POP server... Please wait.";
inline constexpr std::string_view kDisconnectingPopText =
    "Disconnecting from POP server... Please wait.";
inline constexpr std::string_view kConnectingSmtpText = "Connecting to SMTP server... Please wait.";
inline constexpr std::string_view kSendingText = "Sending message... Please wait.";
// Shown once the server has accepted the message.
inline constexpr std::string_view kDisconnectingSmtpText =
    "Disconnecting from SMTP server... Please wait.";
inline constexpr std::string_view kSentText = "Mail has been sent successfully.";
inline constexpr std::string_view kNotSentText =
    "The mail could not be sent. Please double-check your email settings.";
// Raised instead of sending a password in the clear; "%0" is the kind of server ("SMTP" or
// "POP"), "%1" its host name and "%2" the port of its TLS-only service.
inline constexpr std::string_view kUnencryptedLoginRefusedText =
    "Your password was not sent to the %0 server \"%1\", because the server does not offer an "
    "encrypted connection, so anyone on the way could read the password.\n\nAsk your mail "
    "provider for the server's encrypted port (usually %2), or tick \"Allow sending my password "
    "unencrypted\" in the email options if you accept the risk.";

// Sends `mail` through `smtp`, first logging in to `pop` when `popBeforeSmtp` is set. Uses
// implicit TLS or STARTTLS whenever the server offers it and then insists on it; authenticates
// with AUTH LOGIN only when both user name and password are set and the server offers LOGIN, else
// sends unauthenticated. A login (SMTP AUTH, POP3 PASS) that would go out unencrypted is refused
// with kUnencryptedLoginRefusedText unless the account allows it. The body goes out
// quoted-printable when it is not ASCII and the server did not offer 8BITMIME. `status` (may be
// empty) gets each step's text; an empty `mailAgent` gives "Eudora(R) compatible". Returns true on
// success. Every failure (a refused header text, connection, TLS, login, refusal, time-out) shows
// the failure text through `status` and one information message box with the error, and returns
// false; nothing is raised. Main thread.
bool SendEmail(const TOutgoingMail& mail, const TMailServer& smtp, bool popBeforeSmtp,
               const TMailServer& pop, const TMailStatus& status, std::string_view mailAgent);

// The same sending for callers that report failures themselves: raises EMailError, or whatever
// `status` raises (which ends the sending at that step), and shows nothing.
void SendEmailOrRaise(const TOutgoingMail& mail, const TMailServer& smtp, bool popBeforeSmtp,
                      const TMailServer& pop, const TMailStatus& status,
                      std::string_view mailAgent);

}  // namespace tuvaro::core
