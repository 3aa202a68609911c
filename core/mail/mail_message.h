#pragma once

#include <ctime>
#include <stdexcept>
#include <string>
#include <string_view>

// The text of one outgoing link-request message: headers and body in the Internet message format,
// ready for the SMTP DATA step. Pure functions; any thread.
namespace tuvaro::core {

// A mail that cannot be composed or sent; its message is shown to the user as it stands and never
// holds a password.
class EMailError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// One message as the user wrote it. Texts are UTF-8; the body keeps its own line breaks.
struct TOutgoingMail {
  std::string senderName;
  std::string senderAddress;
  std::string recipientName;  // may be empty: the recipient is then the bare address
  std::string recipientAddress;
  std::string subject;
  std::string body;
};

// The message dated `date`, with `mailAgent` as its X-Mailer. Display names are quoted, a subject
// stands as written; either is RFC 2047-encoded and folded instead when it is not ASCII or would
// make its header line longer than 78 characters. The body is declared as UTF-8 plain text, every
// line ends in CR LF, the last one included, and a body with a line over 998 bytes (the most a
// server must accept) goes out quoted-printable. Dot-stuffing belongs to the transfer. Raises
// EMailError when a name, address, the subject or the mail agent holds a CR, LF or NUL, which would
// let it add headers of its own.
std::string ComposeMailMessage(const TOutgoingMail& mail, std::string_view mailAgent,
                               std::time_t date);

// `date` as an RFC 5322 date in local time with its offset, e.g. "Tue, 08 Oct 2024 14:03:00
// +0200"; English names whatever the user's locale.
std::string FormatMailDate(std::time_t date);

}  // namespace tuvaro::core
