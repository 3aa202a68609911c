#include "core/mail/mail_transport.h"

#include <curl/curl.h>
#include <poll.h>

#include <algorithm>
#include <cstring>
#include <ctime>
#include <exception>
#include <memory>
#include <string>

#include "core/base/message_box.h"
#include "core/text/text_utilities.h"
#include "platform/ascii_case.h"
#include "platform/blocking_call.h"
#include "platform/text_encoding.h"

namespace tuvaro::core {
namespace {

constexpr std::string_view kDefaultMailAgent = "Eudora(R) compatible";
constexpr int kSmtpPort = 25;
constexpr int kPop3Port = 110;
// The ports of the TLS-only services (SMTP submission over TLS, POP3S).
constexpr int kSmtpsPort = 465;
constexpr int kPop3sPort = 995;
// A dead or silent server ends the call with an error instead of blocking it for ever.
constexpr long kConnectTimeoutSeconds = 30;
constexpr long kResponseTimeoutSeconds = 60;
// How long the probe waits to say QUIT and hear the answer before it just closes.
constexpr int kQuitTimeoutMilliseconds = 5000;

void Show(const TMailStatus& status, std::string_view text) {
  if (status) status(text);
}

// What the server's EHLO answer offers; after STARTTLS only the answer to the new EHLO counts.
struct SmtpCapabilities {
  bool startTls = false;
  bool login = false;  // AUTH LOGIN
  bool eightBitMime = false;
  bool smtpUtf8 = false;
};

// The TLS port a server of this kind listens on.
int TlsPort(int plainPort) { return plainPort == kSmtpPort ? kSmtpsPort : kPop3sPort; }

// Whether the connection speaks TLS from its first byte: set by the user, or the TLS port.
bool UsesImplicitTls(const TMailServer& server, int plainPort) {
  return server.implicitTls || server.port == TlsPort(plainPort);
}

int EffectivePort(const TMailServer& server, int plainPort) {
  if (server.port != 0) return server.port;
  return UsesImplicitTls(server, plainPort) ? TlsPort(plainPort) : plainPort;
}

std::string UnencryptedLoginRefused(std::string_view kind, const TMailServer& server,
                                    int plainPort) {
  std::string text = ReplaceText(kUnencryptedLoginRefusedText, "%0", kind, false);
  text = ReplaceText(text, "%1", server.host, false);
  return ReplaceText(text, "%2", std::to_string(TlsPort(plainPort)), false);
}

// The reply lines one mail connection received: the last one (for the error text) and the SMTP
// capabilities among them.
class ServerReplies {
 public:
  void Add(std::string_view line) {
    last_.assign(line);
    if (line.starts_with("220")) {  // greeting, or TLS starts: a new EHLO answer follows
      capabilities_.login = false;
      capabilities_.eightBitMime = false;
      capabilities_.smtpUtf8 = false;
    }
    if (!line.starts_with("250") || line.size() < 4) return;
    const std::string_view keyword = line.substr(4);
    if (platform::StartsWithNoCase(keyword, "STARTTLS")) capabilities_.startTls = true;
    if (keyword.size() == 8 && platform::StartsWithNoCase(keyword, "8BITMIME")) {
      capabilities_.eightBitMime = true;
    }
    if (keyword.size() == 8 && platform::StartsWithNoCase(keyword, "SMTPUTF8")) {
      capabilities_.smtpUtf8 = true;
    }
    // A server may spread its mechanisms over several AUTH lines ("AUTH=LOGIN" beside
    // "AUTH PLAIN"); it offers what any of them names.
    if (platform::StartsWithNoCase(keyword, "AUTH ") ||
        platform::StartsWithNoCase(keyword, "AUTH=")) {
      capabilities_.login = capabilities_.login || OffersLogin(keyword.substr(5));
    }
  }

  // The last reply when it refused something (SMTP 4xx/5xx, POP3 -ERR); else empty.
  std::string_view LastRefusal() const {
    const bool refused =
        last_.starts_with('4') || last_.starts_with('5') || last_.starts_with("-ERR");
    return refused ? std::string_view(last_) : std::string_view();
  }

  const SmtpCapabilities& Capabilities() const { return capabilities_; }

 private:
  static bool OffersLogin(std::string_view mechanisms) {
    while (!mechanisms.empty()) {
      const std::size_t end = std::min(mechanisms.find(' '), mechanisms.size());
      if (end == 5 && platform::StartsWithNoCase(mechanisms, "LOGIN")) return true;
      mechanisms.remove_prefix(std::min(end + 1, mechanisms.size()));
    }
    return false;
  }

  std::string last_;
  SmtpCapabilities capabilities_;
};

struct CurlCleanup {
  void operator()(CURL* curl) const { curl_easy_cleanup(curl); }
};
struct CurlUrlCleanup {
  void operator()(CURLU* url) const { curl_url_cleanup(url); }
};
struct CurlListCleanup {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

// One libcurl connection to a mail server: direct (no proxy), limited to its protocol, with
// certificate checks and time-outs, and with the server's replies recorded. Errors come out as
// EMailError with the server's refusal or libcurl's description; credentials never appear in them.
class MailConnection {
 public:
  // `plainPort` names the protocol: 25 SMTP, 110 POP3; implicit TLS makes it SMTPS or POP3S.
  MailConnection(const TMailServer& server, int plainPort) : curl_(curl_easy_init()) {
    if (!curl_) throw EMailError("The mail connection could not be set up.");
    error_[0] = '\0';
    const bool implicitTls = UsesImplicitTls(server, plainPort);
    const char* scheme = plainPort == kSmtpPort ? (implicitTls ? "smtps" : "smtp")
                                                : (implicitTls ? "pop3s" : "pop3");
    SetUrl(scheme, server.host, EffectivePort(server, plainPort));
    Set(CURLOPT_ERRORBUFFER, error_);
    Set(CURLOPT_PROTOCOLS_STR, scheme);
    Set(CURLOPT_PROXY, "");
    Set(CURLOPT_NOSIGNAL, 1L);
    Set(CURLOPT_CONNECTTIMEOUT, kConnectTimeoutSeconds);
    Set(CURLOPT_SERVER_RESPONSE_TIMEOUT, kResponseTimeoutSeconds);
    if (!server.caFile.empty()) Set(CURLOPT_CAINFO, server.caFile.c_str());
    Set(CURLOPT_DEBUGFUNCTION, &MailConnection::OnDebug);
    Set(CURLOPT_DEBUGDATA, this);
    Set(CURLOPT_VERBOSE, 1L);  // only feeds OnDebug, which keeps the server's replies
  }

  template <typename Value>
  void Set(CURLoption option, Value value) {
    if (const CURLcode code = curl_easy_setopt(curl_.get(), option, value); code != CURLE_OK) {
      throw EMailError(curl_easy_strerror(code));
    }
  }

  void SetLogin(const TMailServer& server) {
    Set(CURLOPT_USERNAME, server.userName.c_str());
    Set(CURLOPT_PASSWORD, server.password.c_str());
  }

  // STARTTLS (or STLS) before anything else, else the connection ends with `refusal` (empty:
  // libcurl's own description) before a command that could carry a secret is sent.
  void RequireTls(std::string refusal) {
    Set(CURLOPT_USE_SSL, static_cast<long>(CURLUSESSL_ALL));
    tlsRefusal_ = std::move(refusal);
  }

  // Runs the transfer; raises EMailError when it fails.
  void Perform() {
    CURLcode code = CURLE_OK;
    platform::RunBlockingCall([&] { code = curl_easy_perform(curl_.get()); });
    if (code == CURLE_OK) return;
    if (code == CURLE_USE_SSL_FAILED && !tlsRefusal_.empty()) throw EMailError(tlsRefusal_);
    // The server's words reach a message box: a hostile server's escape sequences, controls and
    // invisible characters must not disguise them.
    if (!replies_.LastRefusal().empty())
      throw EMailError(platform::ForeignTextForDisplay(replies_.LastRefusal()));
    throw EMailError(
        platform::ForeignTextForDisplay(error_[0] != '\0' ? error_ : curl_easy_strerror(code)));
  }

  // Ends a connect-only session with QUIT and waits for the answer, as a well-behaved client
  // does; libcurl alone would just drop the connection. The capabilities are already known, so
  // a server that does not answer is simply left.
  void Quit() {
    platform::RunBlockingCall([&] {
      if (SendAll("QUIT\r\n")) AwaitReply();
    });
  }

  // Ends the session (QUIT) and closes the connection.
  void Disconnect() {
    platform::RunBlockingCall([&] { curl_.reset(); });
  }

  const ServerReplies& Replies() const { return replies_; }

 private:
  bool WaitForSocket(short events) {
    curl_socket_t socket = CURL_SOCKET_BAD;
    if (curl_easy_getinfo(curl_.get(), CURLINFO_ACTIVESOCKET, &socket) != CURLE_OK ||
        socket == CURL_SOCKET_BAD) {
      return false;
    }
    pollfd entry{.fd = socket, .events = events, .revents = 0};
    return poll(&entry, 1, kQuitTimeoutMilliseconds) > 0;
  }

  bool SendAll(std::string_view text) {
    while (!text.empty()) {
      std::size_t sent = 0;
      const CURLcode code = curl_easy_send(curl_.get(), text.data(), text.size(), &sent);
      if (code == CURLE_AGAIN) {
        if (!WaitForSocket(POLLOUT)) return false;
      } else if (code != CURLE_OK) {
        return false;
      }
      text.remove_prefix(sent);
    }
    return true;
  }

  // Reads until a complete final reply line ("221 ...", "+OK ...") or the end of the connection.
  void AwaitReply() {
    std::string received;
    for (;;) {
      char buffer[512];
      std::size_t size = 0;
      const CURLcode code = curl_easy_recv(curl_.get(), buffer, sizeof buffer, &size);
      if (code == CURLE_AGAIN) {
        if (!WaitForSocket(POLLIN)) return;
        continue;
      }
      if (code != CURLE_OK || size == 0) return;
      received.append(buffer, size);
      const std::size_t lineStart = received.rfind('\n', received.size() - 2);
      const std::string_view lastLine =
          std::string_view(received).substr(lineStart == std::string::npos ? 0 : lineStart + 1);
      if (lastLine.ends_with("\r\n") && (lastLine.size() < 4 || lastLine[3] != '-')) return;
    }
  }

  void SetUrl(const char* scheme, const std::string& host, int port) {
    url_.reset(curl_url());
    if (!url_) throw EMailError("The mail connection could not be set up.");
    const std::string portText = std::to_string(port);
    for (auto [part, value] :
         {std::pair{CURLUPART_SCHEME, scheme}, std::pair{CURLUPART_HOST, host.c_str()},
          std::pair{CURLUPART_PORT, portText.c_str()}}) {
      if (const CURLUcode code = curl_url_set(url_.get(), part, value, 0); code != CURLUE_OK) {
        throw EMailError("The mail server \"" + host + ":" + portText +
                         "\" cannot be used: " + curl_url_strerror(code) + ".");
      }
    }
    Set(CURLOPT_CURLU, url_.get());
  }

  // Keeps each line the server sent until the client says QUIT: libcurl quits before it returns
  // an error, and the answer to QUIT must not hide the refusal that caused it. A line may come
  // in pieces when the server's answer arrives in several reads, so a piece without its end
  // waits for the rest.
  static int OnDebug(CURL*, curl_infotype type, char* data, size_t size, void* self) {
    auto& connection = *static_cast<MailConnection*>(self);
    std::string_view text(data, size);
    if (type == CURLINFO_HEADER_OUT && platform::StartsWithNoCase(text, "QUIT")) {
      connection.quitting_ = true;
    }
    if (type != CURLINFO_HEADER_IN || connection.quitting_) return 0;
    std::string& pending = connection.partialLine_;
    pending.append(text);
    std::size_t start = 0;
    for (std::size_t end; (end = pending.find('\n', start)) != std::string::npos; start = end + 1) {
      std::string_view line = std::string_view(pending).substr(start, end - start);
      if (line.ends_with('\r')) line.remove_suffix(1);
      if (!line.empty()) connection.replies_.Add(line);
    }
    pending.erase(0, start);
    return 0;
  }

  std::unique_ptr<CURLU, CurlUrlCleanup> url_;  // outlives the handle that refers to it
  std::unique_ptr<CURL, CurlCleanup> curl_;
  char error_[CURL_ERROR_SIZE];
  ServerReplies replies_;
  std::string partialLine_;  // the start of a reply line whose end has not arrived yet
  bool quitting_ = false;
  std::string tlsRefusal_;
};

// Logs in to the POP3 server (and leaves again), which opens the SMTP server to this sender.
void LoginToPopServer(const TMailServer& pop, const TMailStatus& status) {
  Show(status, kLoginToPopText);
  MailConnection connection(pop, kPop3Port);
  connection.SetLogin(pop);
  if (!UsesImplicitTls(pop, kPop3Port)) {
    if (pop.allowUnencryptedPassword) {
      connection.Set(CURLOPT_USE_SSL, static_cast<long>(CURLUSESSL_TRY));
    } else {
      connection.RequireTls(UnencryptedLoginRefused("POP", pop, kPop3Port));
    }
  }
  connection.Set(CURLOPT_CUSTOMREQUEST, "NOOP");
  connection.Set(CURLOPT_NOBODY, 1L);
  connection.Perform();
  Show(status, kDisconnectingPopText);
  connection.Disconnect();
}

// Connects once without sending, only to learn whether the server offers STARTTLS and, over
// TLS when offered, AUTH LOGIN, 8BITMIME and SMTPUTF8; ends with QUIT. libcurl cannot be told to
// skip a login it cannot do, nor to choose the body's encoding once the transfer has begun, hence
// the separate connection.
SmtpCapabilities ProbeSmtpServer(const TMailServer& smtp) {
  MailConnection connection(smtp, kSmtpPort);
  if (!UsesImplicitTls(smtp, kSmtpPort)) {
    connection.Set(CURLOPT_USE_SSL, static_cast<long>(CURLUSESSL_TRY));
  }
  connection.Set(CURLOPT_CONNECT_ONLY, 1L);
  connection.Perform();
  connection.Quit();
  return connection.Replies().Capabilities();
}

struct UploadSource {
  std::string_view rest;

  static size_t Read(char* buffer, size_t size, size_t count, void* self) {
    auto& source = *static_cast<UploadSource*>(self);
    const size_t n = std::min(size * count, source.rest.size());
    std::memcpy(buffer, source.rest.data(), n);
    source.rest.remove_prefix(n);
    return n;
  }
};

void SendToSmtpServer(const TOutgoingMail& mail, std::string_view mailAgent,
                      const TMailServer& smtp, const TMailStatus& status) {
  Show(status, kConnectingSmtpText);
  const SmtpCapabilities offered = ProbeSmtpServer(smtp);
  const bool implicitTls = UsesImplicitTls(smtp, kSmtpPort);
  const bool login = !smtp.userName.empty() && !smtp.password.empty() && offered.login;
  const bool unencryptedLogin = login && !implicitTls && !offered.startTls;
  if (unencryptedLogin && !smtp.allowUnencryptedPassword) {
    throw EMailError(UnencryptedLoginRefused("SMTP", smtp, kSmtpPort));
  }
  const TMailTransferOptions transfer{.eightBitMime = offered.eightBitMime,
                                      .smtpUtf8 = offered.smtpUtf8};
  const std::string message = ComposeMailMessage(mail, mailAgent, std::time(nullptr), transfer);

  MailConnection connection(smtp, kSmtpPort);
  if (!implicitTls) {
    // Once the server has offered TLS, a connection without it is refused (someone on the way
    // may have removed the offer); a login never goes without it unless the user allowed that.
    if (offered.startTls || (login && !smtp.allowUnencryptedPassword)) {
      connection.RequireTls(login ? UnencryptedLoginRefused("SMTP", smtp, kSmtpPort) : "");
    } else {
      connection.Set(CURLOPT_USE_SSL, static_cast<long>(CURLUSESSL_TRY));
    }
  }
  if (login) {
    connection.SetLogin(smtp);
    connection.Set(CURLOPT_LOGIN_OPTIONS, "AUTH=LOGIN");
  }
  // The envelope carries each address as the headers do (AddressForTransfer). libcurl announces
  // SMTPUTF8 exactly when the server offers it and an envelope address is not ASCII, and every
  // address of the headers stands in the envelope: so a message whose headers hold an address in
  // UTF-8 ("post@müller-fotos.test", also in the copy to the sender's own address) goes with
  // SMTPUTF8, as such headers must. libcurl writes the domain of such an address in ASCII form
  // under a UTF-8 locale and as written under another; a server that offers SMTPUTF8 takes both.
  const std::string sender = AddressForTransfer(mail.senderAddress, "sender address", transfer);
  connection.Set(CURLOPT_MAIL_FROM, sender.c_str());
  // One RCPT per address: a server refuses a list inside one pair of angle brackets.
  std::unique_ptr<curl_slist, CurlListCleanup> recipients;
  for (const std::string& address : SplitRecipientAddresses(mail.recipientAddress)) {
    const std::string recipient = AddressForTransfer(address, "recipient address", transfer);
    curl_slist* list = curl_slist_append(recipients.get(), recipient.c_str());
    if (list == nullptr) throw EMailError("The recipient list could not be set up.");
    if (!recipients) recipients.reset(list);  // later appends keep the list's head
  }
  connection.Set(CURLOPT_MAIL_RCPT, recipients.get());
  UploadSource source{message};
  connection.Set(CURLOPT_UPLOAD, 1L);
  connection.Set(CURLOPT_READFUNCTION, &UploadSource::Read);
  connection.Set(CURLOPT_READDATA, &source);
  connection.Set(CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(message.size()));

  Show(status, kSendingText);
  connection.Perform();
  Show(status, kDisconnectingSmtpText);
  connection.Disconnect();
}

}  // namespace

void SendEmailOrRaise(const TOutgoingMail& mail, const TMailServer& smtp, bool popBeforeSmtp,
                      const TMailServer& pop, const TMailStatus& status,
                      std::string_view mailAgent) {
  const std::string_view agent = mailAgent.empty() ? kDefaultMailAgent : mailAgent;
  RefuseUnsafeHeaderTexts(mail, agent);  // before any connection
  if (popBeforeSmtp) LoginToPopServer(pop, status);
  SendToSmtpServer(mail, agent, smtp, status);
  Show(status, kSentText);
}

bool SendEmail(const TOutgoingMail& mail, const TMailServer& smtp, bool popBeforeSmtp,
               const TMailServer& pop, const TMailStatus& status, std::string_view mailAgent) {
  try {
    SendEmailOrRaise(mail, smtp, popBeforeSmtp, pop, status, mailAgent);
    return true;
  } catch (const std::exception& error) {
    Show(status, kNotSentText);
    ShowMessageBox(nullptr, error.what(), 'i');
    return false;
  }
}

}  // namespace tuvaro::core
