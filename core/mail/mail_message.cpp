#include "core/mail/mail_message.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <random>
#include <vector>

#include "core/text/ascii_text.h"
#include "core/text/base64.h"
#include "core/web/host_identity.h"
#include "platform/ascii_case.h"

namespace tuvaro::core {
namespace {

// Bytes of text per RFC 2047 encoded word: 39 bytes give 52 base64 characters, so that a word with
// its "=?UTF-8?B?" and "?=" and the header's name keeps the line within 78 characters.
constexpr std::size_t kEncodedWordBytes = 39;
// The line length the message format recommends; a longer header text goes out as encoded words.
constexpr std::size_t kRecommendedLineLength = 78;
// The longest line, without its CR LF, that SMTP servers must accept; a body with a longer line
// goes out quoted-printable.
constexpr std::size_t kMaxLineLength = 998;
// The longest quoted-printable line, its soft line break "=" included.
constexpr std::size_t kMaxQuotedPrintableLine = 76;

void RefuseLineBreaks(std::string_view text, std::string_view what) {
  if (text.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos) {
    throw EMailError("The " + std::string(what) +
                     " must not contain line breaks or null characters.");
  }
}

bool IsPrintableAscii(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return c >= 0x20 && c < 0x7F; });
}

bool IsUtf8Continuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// The text as RFC 2047 encoded words, folded onto continuation lines; no word splits a UTF-8
// character.
std::string EncodedWords(std::string_view text) {
  std::string out;
  while (!text.empty()) {
    std::size_t size = std::min(kEncodedWordBytes, text.size());
    while (size < text.size() && size > 1 && IsUtf8Continuation(text[size])) --size;
    if (!out.empty()) out += "\r\n ";
    out += "=?UTF-8?B?" + EncodeBase64(text.substr(0, size)) + "?=";
    text.remove_prefix(size);
  }
  return out;
}

// Whether `text` can stand as it is after "<header>: " on one line of the recommended length.
bool FitsAsWritten(std::string_view header, std::string_view text) {
  return IsPrintableAscii(text) && header.size() + 2 + text.size() <= kRecommendedLineLength;
}

// Free header text (subject, mail agent): as it stands when it is plain ASCII and fits on the
// header's line, else encoded words folded onto lines that servers accept.
std::string UnstructuredText(std::string_view header, std::string_view text) {
  return FitsAsWritten(header, text) ? std::string(text) : EncodedWords(text);
}

// A display name: a quoted string when plain ASCII and short enough (so that commas and the like
// stay part of the name), else encoded words, which may not stand inside quotes.
std::string DisplayName(std::string_view header, std::string_view name) {
  if (!FitsAsWritten(header, name)) return EncodedWords(name);
  std::string quoted = "\"";
  for (char c : name) {
    if (c == '"' || c == '\\') quoted += '\\';
    quoted += c;
  }
  return quoted + '"';
}

// "Name <address>", or the bare address when there is no name.
std::string Mailbox(std::string_view header, std::string_view name, std::string_view address) {
  if (name.empty()) return std::string(address);
  return DisplayName(header, name) + " <" + std::string(address) + ">";
}

// The To header's text: the name with the first address, then the other addresses, separated by
// commas; a list too long for one line is folded after each comma.
std::string RecipientList(std::string_view name, const std::vector<std::string>& addresses) {
  std::vector<std::string> mailboxes;
  std::size_t length = 0;
  for (const std::string& address : addresses) {
    mailboxes.push_back(mailboxes.empty() ? Mailbox("To", name, address) : address);
    length += mailboxes.back().size() + 2;
  }
  const bool fold = std::string_view("To: ").size() + length > kRecommendedLineLength;
  std::string list;
  for (const std::string& mailbox : mailboxes) {
    if (!list.empty()) list += fold ? ",\r\n " : ", ";
    list += mailbox;
  }
  return list;
}

// What a message calls a character that no address may hold.
std::string CharacterName(char c) {
  if (c == ' ') return "blanks";
  if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) return "control characters";
  return "\"" + std::string(1, c) + "\"";
}

// The body with every line break (CR LF, or a lone LF or CR) as CR LF, ending in one.
std::string BodyLines(std::string_view body) {
  std::string out;
  out.reserve(body.size() + body.size() / 32 + 2);
  for (std::size_t i = 0; i < body.size(); ++i) {
    const char c = body[i];
    if (c == '\r' || c == '\n') {
      if (c == '\r' && i + 1 < body.size() && body[i + 1] == '\n') ++i;
      out += kCrLf;
    } else {
      out += c;
    }
  }
  if (!body.empty() && !out.ends_with(kCrLf)) out += kCrLf;
  return out;
}

bool HasOverlongLine(std::string_view lines) {
  for (std::size_t start = 0; start < lines.size();) {
    const std::size_t end = std::min(lines.find(kCrLf, start), lines.size());
    if (end - start > kMaxLineLength) return true;
    start = end + kCrLf.size();
  }
  return false;
}

// Lines ended by CR LF in the quoted-printable encoding: '=', bytes outside printable ASCII and a
// blank or tab that ends a line become "=XX"; soft line breaks keep every line within 76
// characters.
std::string QuotedPrintable(std::string_view lines) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(lines.size() + lines.size() / 8);
  std::size_t lineLength = 0;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (lines.substr(i).starts_with(kCrLf)) {
      out += kCrLf;
      lineLength = 0;
      ++i;
      continue;
    }
    const char c = lines[i];
    const bool endsLine = lines.substr(i + 1).starts_with(kCrLf) || i + 1 == lines.size();
    const bool literal =
        (c > ' ' && c < 0x7F && c != '=') || ((c == ' ' || c == '\t') && !endsLine);
    const std::size_t width = literal ? 1 : 3;
    if (lineLength + width >= kMaxQuotedPrintableLine) {
      out += "=\r\n";
      lineLength = 0;
    }
    if (literal) {
      out += c;
    } else {
      out += '=';
      out += kHex[static_cast<unsigned char>(c) >> 4];
      out += kHex[static_cast<unsigned char>(c) & 0x0F];
    }
    lineLength += width;
  }
  return out;
}

bool IsDomainCharacter(char c) { return platform::IsAsciiLetterOrDigit(c) || c == '-' || c == '.'; }

// The domain of an address, when it can stand in a Message-ID as it is.
std::string_view AddressDomain(std::string_view address) {
  const std::size_t at = address.rfind('@');
  if (at == std::string_view::npos) return {};
  const std::string_view domain = address.substr(at + 1);
  const bool usable = !domain.empty() && domain.front() != '.' && domain.back() != '.' &&
                      std::all_of(domain.begin(), domain.end(), IsDomainCharacter);
  return usable ? domain : std::string_view();
}

void AddHeader(std::string& message, std::string_view name, std::string_view value) {
  message.append(name).append(": ").append(value).append(kCrLf);
}

}  // namespace

std::string FormatMailDate(std::time_t date) {
  static constexpr std::array<const char*, 7> kDays = {"Sun", "Mon", "Tue", "Wed",
                                                       "Thu", "Fri", "Sat"};
  static constexpr std::array<const char*, 12> kMonths = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                          "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  std::tm local{};
  localtime_r(&date, &local);
  const long offsetMinutes = local.tm_gmtoff / 60;
  const long absoluteOffset = offsetMinutes < 0 ? -offsetMinutes : offsetMinutes;
  char text[64];
  std::snprintf(text, sizeof text, "%s, %02d %s %04d %02d:%02d:%02d %c%02ld%02ld",
                kDays.at(local.tm_wday), local.tm_mday, kMonths.at(local.tm_mon),
                local.tm_year + 1900, local.tm_hour, local.tm_min, local.tm_sec,
                offsetMinutes < 0 ? '-' : '+', absoluteOffset / 60, absoluteOffset % 60);
  return text;
}

void RefuseUnsafeHeaderTexts(const TOutgoingMail& mail, std::string_view mailAgent) {
  RefuseLineBreaks(mail.senderName, "sender name");
  RefuseLineBreaks(mail.senderAddress, "sender address");
  RefuseLineBreaks(mail.recipientName, "recipient name");
  RefuseLineBreaks(mail.recipientAddress, "recipient address");
  RefuseLineBreaks(mail.subject, "subject");
  RefuseLineBreaks(mailAgent, "mail agent text");
  RefuseUnsafeAddress(mail.senderAddress, "sender address");
  const std::vector<std::string> recipients = SplitRecipientAddresses(mail.recipientAddress);
  if (recipients.empty()) throw EMailError("The mail has no recipient address.");
  for (const std::string& recipient : recipients)
    RefuseUnsafeAddress(recipient, "recipient address");
}

std::string AddressForTransfer(std::string_view address, std::string_view what,
                               TMailTransferOptions transfer) {
  if (transfer.smtpUtf8 || platform::IsAsciiText(address)) return std::string(address);
  const std::string_view localPart = address.substr(0, address.rfind('@'));
  if (!platform::IsAsciiText(localPart)) {
    throw EUndeliverableAddress(
        "The " + std::string(what) + " \"" + std::string(address) +
        "\" cannot be used with this mail server, because the part before the @ is "
        "not ASCII and the server does not accept such addresses (SMTPUTF8).");
  }
  return EmailAddressWithAsciiDomain(address);
}

std::vector<std::string> SplitRecipientAddresses(std::string_view text) {
  std::vector<std::string> addresses;
  for (;;) {
    const std::size_t end = text.find_first_of(",;");
    const std::string_view address = TrimBlanks(text.substr(0, end));
    if (!address.empty()) addresses.emplace_back(address);
    if (end == std::string_view::npos) return addresses;
    text.remove_prefix(end + 1);
  }
}

void RefuseUnsafeAddress(std::string_view address, std::string_view what) {
  static constexpr std::string_view kForbidden = " \"(),:;<>[\\]";
  const auto unsafe = std::find_if(address.begin(), address.end(), [](char c) {
    return kForbidden.find(c) != std::string_view::npos || static_cast<unsigned char>(c) < 0x20 ||
           c == 0x7F;
  });
  if (unsafe == address.end()) return;
  std::string text = "The " + std::string(what) + " \"" + std::string(address) +
                     "\" cannot be used, because an email address cannot contain " +
                     CharacterName(*unsafe) + ".";
  if (what == "recipient address") text += " Separate several addresses with commas.";
  throw EMailError(text);
}

std::string NewMessageId(std::string_view senderAddress) {
  // 128 random bits make the left part unique without any state kept between messages.
  static thread_local std::mt19937_64 generator{std::random_device{}() ^
                                                (std::uint64_t{std::random_device{}()} << 32)};
  const std::string_view domain = AddressDomain(senderAddress);
  char unique[40];
  std::snprintf(unique, sizeof unique, "%016llx.%016llx",
                static_cast<unsigned long long>(generator()),
                static_cast<unsigned long long>(generator()));
  return "<" + std::string(unique) + "@" + std::string(domain.empty() ? "localhost" : domain) + ">";
}

std::string ComposeMailMessage(const TOutgoingMail& mail, std::string_view mailAgent,
                               std::time_t date, TMailTransferOptions transfer) {
  RefuseUnsafeHeaderTexts(mail, mailAgent);

  const std::string body = BodyLines(mail.body);
  const bool ascii = platform::IsAsciiText(body);
  const bool quoted = HasOverlongLine(body) || (!ascii && !transfer.eightBitMime);
  std::string message;
  AddHeader(message, "Date", FormatMailDate(date));
  const std::string sender = AddressForTransfer(mail.senderAddress, "sender address", transfer);
  std::vector<std::string> recipients;
  for (const std::string& address : SplitRecipientAddresses(mail.recipientAddress))
    recipients.push_back(AddressForTransfer(address, "recipient address", transfer));
  AddHeader(message, "From", Mailbox("From", mail.senderName, sender));
  AddHeader(message, "To", RecipientList(mail.recipientName, recipients));
  AddHeader(message, "Subject", UnstructuredText("Subject", mail.subject));
  AddHeader(message, "Message-ID", NewMessageId(EmailAddressWithAsciiDomain(mail.senderAddress)));
  AddHeader(message, "MIME-Version", "1.0");
  AddHeader(message, "Content-Type", "text/plain; charset=UTF-8");
  AddHeader(message, "Content-Transfer-Encoding",
            quoted ? "quoted-printable" : (ascii ? "7bit" : "8bit"));
  AddHeader(message, "X-Mailer", UnstructuredText("X-Mailer", mailAgent));
  message += kCrLf;
  message += quoted ? QuotedPrintable(body) : body;
  return message;
}

}  // namespace tuvaro::core
