#include "core/mail/mail_transport.h"

#include <curl/curl.h>

#include <algorithm>
#include <cstring>
#include <ctime>
#include <exception>
#include <memory>
#include <string>

#include "core/base/message_box.h"
#include "core/text/case_insensitive_order.h"
#include "platform/blocking_call.h"

namespace tuvaro::core {
namespace {

constexpr std::string_view kDefaultMailAgent = "Eudora(R) compatible";
constexpr int kSmtpPort = 25;
constexpr int kPop3Port = 110;
// A dead or silent server ends the call with an error instead of blocking it for ever.
constexpr long kConnectTimeoutSeconds = 30;
constexpr long kResponseTimeoutSeconds = 60;

void Show(const TMailStatus& status, std::string_view text) {
  if (status) status(text);
}

// What the server's EHLO answer offers; after STARTTLS only the answer to the new EHLO counts.
struct SmtpCapabilities {
  bool startTls = false;
  bool login = false;  // AUTH LOGIN
};

// The reply lines one mail connection received: the last one (for the error text) and the SMTP
// capabilities among them.
class ServerReplies {
 public:
  void Add(std::string_view line) {
    last_.assign(line);
    if (line.starts_with("220")) capabilities_.login = false;  // greeting, or TLS starts
    if (!line.starts_with("250") || line.size() < 4) return;
    const std::string_view keyword = line.substr(4);
    if (StartsWithIgnoringCase(keyword, "STARTTLS")) capabilities_.startTls = true;
    // A server may spread its mechanisms over several AUTH lines ("AUTH=LOGIN" beside
    // "AUTH PLAIN"); it offers what any of them names.
    if (StartsWithIgnoringCase(keyword, "AUTH ") || StartsWithIgnoringCase(keyword, "AUTH=")) {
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
      if (end == 5 && StartsWithIgnoringCase(mechanisms, "LOGIN")) return true;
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
  MailConnection(const char* scheme, const TMailServer& server, int standardPort)
      : curl_(curl_easy_init()) {
    if (!curl_) throw EMailError("The mail connection could not be set up.");
    error_[0] = '\0';
    SetUrl(scheme, server.host, server.port == 0 ? standardPort : server.port);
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

  // Runs the transfer; raises EMailError when it fails.
  void Perform() {
    CURLcode code = CURLE_OK;
    platform::RunBlockingCall([&] { code = curl_easy_perform(curl_.get()); });
    if (code == CURLE_OK) return;
    if (!replies_.LastRefusal().empty()) throw EMailError(std::string(replies_.LastRefusal()));
    throw EMailError(error_[0] != '\0' ? error_ : curl_easy_strerror(code));
  }

  // Ends the session (QUIT) and closes the connection.
  void Disconnect() {
    platform::RunBlockingCall([&] { curl_.reset(); });
  }

  const ServerReplies& Replies() const { return replies_; }

 private:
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
  // an error, and the answer to QUIT must not hide the refusal that caused it.
  static int OnDebug(CURL*, curl_infotype type, char* data, size_t size, void* self) {
    auto& connection = *static_cast<MailConnection*>(self);
    std::string_view text(data, size);
    if (type == CURLINFO_HEADER_OUT && StartsWithIgnoringCase(text, "QUIT")) {
      connection.quitting_ = true;
    }
    if (type != CURLINFO_HEADER_IN || connection.quitting_) return 0;
    while (!text.empty()) {
      const std::size_t end = std::min(text.find('\n'), text.size());
      std::string_view line = text.substr(0, end);
      if (line.ends_with('\r')) line.remove_suffix(1);
      if (!line.empty()) connection.replies_.Add(line);
      text.remove_prefix(std::min(end + 1, text.size()));
    }
    return 0;
  }

  std::unique_ptr<CURLU, CurlUrlCleanup> url_;  // outlives the handle that refers to it
  std::unique_ptr<CURL, CurlCleanup> curl_;
  char error_[CURL_ERROR_SIZE];
  ServerReplies replies_;
  bool quitting_ = false;
};

// Logs in to the POP3 server (and leaves again), which opens the SMTP server to this sender.
void LoginToPopServer(const TMailServer& pop, const TMailStatus& status) {
  Show(status, kLoginToPopText);
  MailConnection connection("pop3", pop, kPop3Port);
  connection.SetLogin(pop);
  connection.Set(CURLOPT_USE_SSL, static_cast<long>(CURLUSESSL_TRY));
  connection.Set(CURLOPT_CUSTOMREQUEST, "NOOP");
  connection.Set(CURLOPT_NOBODY, 1L);
  connection.Perform();
  Show(status, kDisconnectingPopText);
  connection.Disconnect();
}

// Connects once without sending, only to learn whether the server offers STARTTLS and, over
// TLS when offered, AUTH LOGIN.
SmtpCapabilities ProbeSmtpServer(const TMailServer& smtp) {
  MailConnection connection("smtp", smtp, kSmtpPort);
  connection.Set(CURLOPT_USE_SSL, static_cast<long>(CURLUSESSL_TRY));
  connection.Set(CURLOPT_CONNECT_ONLY, 1L);
  connection.Perform();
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

void SendToSmtpServer(const TOutgoingMail& mail, const std::string& message,
                      const TMailServer& smtp, const TMailStatus& status) {
  Show(status, kConnectingSmtpText);
  const bool hasLogin = !smtp.userName.empty() && !smtp.password.empty();
  const SmtpCapabilities offered = hasLogin ? ProbeSmtpServer(smtp) : SmtpCapabilities{};

  MailConnection connection("smtp", smtp, kSmtpPort);
  // Once the server has offered TLS, a connection without it is refused, so that the password
  // never travels in the clear.
  connection.Set(CURLOPT_USE_SSL,
                 static_cast<long>(offered.startTls ? CURLUSESSL_ALL : CURLUSESSL_TRY));
  if (hasLogin && offered.login) {
    connection.SetLogin(smtp);
    connection.Set(CURLOPT_LOGIN_OPTIONS, "AUTH=LOGIN");
  }
  connection.Set(CURLOPT_MAIL_FROM, mail.senderAddress.c_str());
  std::unique_ptr<curl_slist, CurlListCleanup> recipients(
      curl_slist_append(nullptr, mail.recipientAddress.c_str()));
  if (!recipients) throw EMailError("The recipient list could not be set up.");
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
  const std::string message = ComposeMailMessage(
      mail, mailAgent.empty() ? kDefaultMailAgent : mailAgent, std::time(nullptr));
  if (popBeforeSmtp) LoginToPopServer(pop, status);
  SendToSmtpServer(mail, message, smtp, status);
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
