#pragma once

#include <ctime>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

// The text of one outgoing link-request message: headers and body in the Internet message format,
// ready for the SMTP DATA step. Pure functions; any thread.
namespace tuvaro::core {

// A mail that cannot be composed or sent; its message is shown to the user as it stands and never
// holds a password.
class EMailError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// An address that no server of the user's account can deliver to (its mailbox is not ASCII and
// the server does not take UTF-8): its message says all there is to say, since the account's
// settings are not at fault.
class EUndeliverableAddress : public EMailError {
 public:
  using EMailError::EMailError;
};

// One message as the user wrote it. Texts are UTF-8; the body keeps its own line breaks.
struct TOutgoingMail {
  std::string senderName;
  std::string senderAddress;
  std::string recipientName;     // may be empty: the recipient is then the bare address
  std::string recipientAddress;  // one address, or several separated by commas or semicolons
  std::string subject;
  std::string body;
};

// What the receiving server accepts besides plain 7-bit text.
struct TMailTransferOptions {
  bool eightBitMime = false;  // the server offered 8BITMIME: 8-bit body lines may go as they are
  bool smtpUtf8 = false;      // the server offered SMTPUTF8: addresses may go in UTF-8
};

// The message dated `date`, with `mailAgent` as its X-Mailer and a new Message-ID. Addresses stand
// as AddressForTransfer gives them. The recipient
// name goes with the first recipient address; display names are quoted, a subject stands as
// written; either is RFC 2047-encoded and folded instead when it is not ASCII or would make its
// header line longer than 78 characters. The body is declared as UTF-8 plain text, every line ends
// in CR LF, the last one included; it goes out quoted-printable when a line is over 998 bytes (the
// most a server must accept) or when it is not ASCII and the server did not offer 8BITMIME.
// Dot-stuffing belongs to the transfer. Raises as RefuseUnsafeHeaderTexts: such a text would add
// headers or envelope commands of its own.
std::string ComposeMailMessage(const TOutgoingMail& mail, std::string_view mailAgent,
                               std::time_t date, TMailTransferOptions transfer);

// Raises EMailError when a name, address, the subject or the mail agent holds a CR, LF or NUL,
// when there is no recipient address, or when the sender address or a recipient address holds a
// character no e-mail address may hold (see RefuseUnsafeAddress).
void RefuseUnsafeHeaderTexts(const TOutgoingMail& mail, std::string_view mailAgent);

// The addresses of a recipient text as the user types them: separated by commas or semicolons,
// each without surrounding blanks; empty entries are left out.
std::vector<std::string> SplitRecipientAddresses(std::string_view text);

// Raises EMailError, naming the address and the character, when `address` holds a blank, a
// control character or one of " ( ) , : ; < > [ \ ]: in the SMTP envelope such an address would
// close its angle brackets and add parameters or further recipients of its own. `what` names the
// address in the message ("recipient address", "sender address").
void RefuseUnsafeAddress(std::string_view address, std::string_view what);

// `address` as the headers and the envelope carry it: as written when the server takes UTF-8
// addresses (SMTPUTF8), else with its domain in ASCII form ("post@müller-fotos.test" goes as
// "post@xn--mller-fotos-thb.test"). Raises EUndeliverableAddress, naming the address (`what` as in
// RefuseUnsafeAddress), when its part before the '@' is not ASCII and the server does not take
// UTF-8: no server without SMTPUTF8 can deliver it.
std::string AddressForTransfer(std::string_view address, std::string_view what,
                               TMailTransferOptions transfer);

// A new, unique Message-ID ("<unique@domain>") whose domain is that of `senderAddress` (the part
// after its last '@'); "localhost" when the address has no usable domain.
std::string NewMessageId(std::string_view senderAddress);

// `date` as an RFC 5322 date in local time with its offset, e.g. "Tue, 08 Oct 2024 14:03:00
// +0200"; English names whatever the user's locale.
std::string FormatMailDate(std::time_t date);

}  // namespace tuvaro::core
