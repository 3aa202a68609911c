#include "core/web/http_client.h"

#include <curl/curl.h>

#include <chrono>
#include <memory>
#include <mutex>

#include "core/web/url_resolution.h"
#include "core/web/url_rules.h"
#include "platform/ascii_case.h"

namespace tuvaro::core {
namespace {

using Clock = std::chrono::steady_clock;

// How long one wait for socket activity lasts before the time-out and the stop flag are looked
// at again; AbortTransfers also wakes the wait at once.
constexpr int kPollMilliseconds = 200;

void InitializeCurlOnce() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

bool IsSuccessStatus(long status) { return status >= 200 && status <= 299; }

// "scheme://host:port" of `url` as libcurl itself reads it (the default port of the scheme
// named), so that the site a redirect is checked against is the one libcurl would connect to;
// empty when libcurl cannot read it.
std::string SiteAsCurlReadsIt(const std::string& url) {
  struct TUrlDeleter {
    void operator()(CURLU* handle) const { curl_url_cleanup(handle); }
  };
  const std::unique_ptr<CURLU, TUrlDeleter> handle(curl_url());
  if (!handle || curl_url_set(handle.get(), CURLUPART_URL, url.c_str(), 0) != CURLUE_OK) return {};
  std::string site;
  for (const CURLUPart part : {CURLUPART_SCHEME, CURLUPART_HOST, CURLUPART_PORT}) {
    char* text = nullptr;
    if (curl_url_get(handle.get(), part, &text, CURLU_DEFAULT_PORT) != CURLUE_OK) return {};
    site += part == CURLUPART_SCHEME ? "" : part == CURLUPART_HOST ? "://" : ":";
    // Without regard to the user's locale: under a Turkish one the C library keeps "I" as it is.
    site += platform::AsciiLowerCase(text);
    curl_free(text);
  }
  return site;
}

bool IsRedirectStatus(long status) { return status >= 300 && status <= 399; }

}  // namespace

struct THTTPClient::TTransfer {
  struct TEasyDeleter {
    void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
  };
  std::unique_ptr<CURL, TEasyDeleter> easy{curl_easy_init()};
  std::string body;
  std::size_t maxBodyBytes = kMaxBodyBytes;
  bool truncated = false;
  bool pastDeadline = false;
  std::string refusedRedirect;  // a redirect to another site that was not followed
  const Clock::time_point started = Clock::now();
  Clock::time_point lastActivity = started;
  char errorBuffer[CURL_ERROR_SIZE] = {};

  static std::size_t OnHeader(char*, std::size_t size, std::size_t count, void* self) {
    static_cast<TTransfer*>(self)->NoteActivity();
    return size * count;
  }

  // Keeps the body up to its cap; reaching the cap ends the transfer (a short count).
  static std::size_t OnBody(char* data, std::size_t size, std::size_t count, void* self) {
    auto& transfer = *static_cast<TTransfer*>(self);
    transfer.NoteActivity();
    const std::size_t bytes = size * count;
    const std::size_t room = transfer.maxBodyBytes - transfer.body.size();
    if (bytes > room) {
      transfer.body.append(data, room);
      transfer.truncated = true;
      return 0;
    }
    transfer.body.append(data, bytes);
    return bytes;
  }

  void NoteActivity() { lastActivity = Clock::now(); }
};

THTTPClient::THTTPClient() {
  InitializeCurlOnce();
  multi_ = curl_multi_init();
}

THTTPClient::~THTTPClient() { curl_multi_cleanup(static_cast<CURLM*>(multi_)); }

void THTTPClient::AbortTransfers() {
  aborted_.store(true);
  curl_multi_wakeup(static_cast<CURLM*>(multi_));
}

void THTTPClient::Configure(TTransfer& transfer, const std::string& url,
                            const std::string& referer) {
  CURL* easy = transfer.easy.get();
  curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
  curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
  // One connection per request: on a reused connection that the server closed, libcurl would
  // repeat the request by itself, past the retry rule of the callers.
  curl_easy_setopt(easy, CURLOPT_FORBID_REUSE, 1L);
  const char* const protocols = httpsOnly_ ? "https" : "http,https";
  curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, protocols);
  // Redirects that must stay on the site are followed by hand (RunWithinSite), each checked
  // before libcurl may connect anywhere.
  curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, redirectsWithinSiteOnly_ ? 0L : 1L);
  curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, protocols);
  curl_easy_setopt(easy, CURLOPT_MAXREDIRS, static_cast<long>(kMaxRedirects));
  curl_easy_setopt(easy, CURLOPT_REFERER, referer.c_str());
  curl_easy_setopt(easy, CURLOPT_USERAGENT, kUserAgent.data());  // a literal: NUL-terminated
  curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L);
  if (!caFile_.empty()) curl_easy_setopt(easy, CURLOPT_CAINFO, caFile_.c_str());
  curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, transfer.errorBuffer);
  curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &TTransfer::OnHeader);
  curl_easy_setopt(easy, CURLOPT_HEADERDATA, &transfer);
  curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &TTransfer::OnBody);
  curl_easy_setopt(easy, CURLOPT_WRITEDATA, &transfer);
  ConfigureProxy(easy);
}

void THTTPClient::ConfigureProxy(void* handle) const {
  CURL* easy = static_cast<CURL*>(handle);
  // The proxy is always given explicitly: "" keeps libcurl from taking one from the environment.
  if (proxy_.kind == TProxySettings::Kind::kNone) {
    curl_easy_setopt(easy, CURLOPT_PROXY, "");
    return;
  }
  curl_easy_setopt(easy, CURLOPT_PROXY, proxy_.server.c_str());
  curl_easy_setopt(easy, CURLOPT_PROXYPORT, static_cast<long>(proxy_.port));
  switch (proxy_.kind) {
    case TProxySettings::Kind::kHttp:
      curl_easy_setopt(easy, CURLOPT_PROXYTYPE, static_cast<long>(CURLPROXY_HTTP));
      break;
    case TProxySettings::Kind::kSocks4:
      curl_easy_setopt(easy, CURLOPT_PROXYTYPE, static_cast<long>(CURLPROXY_SOCKS4));
      return;  // SOCKS 4 carries no password
    default:
      // Host names are resolved by the proxy, so they never reach the local resolver.
      curl_easy_setopt(easy, CURLOPT_PROXYTYPE, static_cast<long>(CURLPROXY_SOCKS5_HOSTNAME));
      break;
  }
  if (!proxy_.username.empty() || !proxy_.password.empty()) {
    curl_easy_setopt(easy, CURLOPT_PROXYUSERNAME, proxy_.username.c_str());
    curl_easy_setopt(easy, CURLOPT_PROXYPASSWORD, proxy_.password.c_str());
  }
}

// Drives the transfer until it ends, the client is aborted, no byte came for the read time-out or
// the total deadline has passed. Returns libcurl's result, or CURLE_ABORTED_BY_CALLBACK /
// CURLE_OPERATION_TIMEDOUT for the ends of our own.
int THTTPClient::RunTransfer(TTransfer& transfer) {
  CURLM* multi = static_cast<CURLM*>(multi_);
  CURL* easy = transfer.easy.get();
  curl_multi_add_handle(multi, easy);
  CURLcode result = CURLE_OK;
  for (int running = 1;;) {
    curl_multi_perform(multi, &running);
    if (running == 0) {
      int queued = 0;
      const CURLMsg* message = curl_multi_info_read(multi, &queued);
      result = message != nullptr ? message->data.result : CURLE_RECV_ERROR;
      break;
    }
    if (aborted_.load()) {
      result = CURLE_ABORTED_BY_CALLBACK;
      break;
    }
    const Clock::time_point now = Clock::now();
    if (now - transfer.lastActivity > std::chrono::milliseconds(readTimeoutMs_)) {
      result = CURLE_OPERATION_TIMEDOUT;
      break;
    }
    if (now - transfer.started > std::chrono::milliseconds(totalDeadlineMs_)) {
      transfer.pastDeadline = true;
      result = CURLE_OPERATION_TIMEDOUT;
      break;
    }
    curl_multi_poll(multi, nullptr, 0, kPollMilliseconds, nullptr);
  }
  curl_multi_remove_handle(multi, easy);
  return result;
}

int THTTPClient::RunWithinSite(TTransfer& transfer, const std::string& url) {
  CURL* easy = transfer.easy.get();
  const std::string site = SiteAsCurlReadsIt(url);
  for (int redirects = 0;; ++redirects) {
    const int result = RunTransfer(transfer);
    long status = 0;
    curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
    const char* location = nullptr;
    curl_easy_getinfo(easy, CURLINFO_REDIRECT_URL, &location);
    if (result != CURLE_OK || !IsRedirectStatus(status) || location == nullptr) return result;
    if (redirects == kMaxRedirects) return CURLE_TOO_MANY_REDIRECTS;
    // The address belongs to the handle and ends with its next transfer.
    const std::string next(location);
    if (site.empty() || SiteAsCurlReadsIt(next) != site) {
      transfer.refusedRedirect = next;
      return CURLE_ABORTED_BY_CALLBACK;
    }
    transfer.body.clear();
    transfer.truncated = false;
    curl_easy_setopt(easy, CURLOPT_URL, next.c_str());
  }
}

THTTPResponse THTTPClient::Get(std::string_view url) {
  THTTPResponse response;
  // libcurl is given the address as the site checks read it (FetchableURL), so that it cannot
  // connect to another host than they saw; an address naming a user is not fetched.
  const std::string address = FetchableURL(url);
  if (address.empty() || aborted_.load()) {
    response.failure = THTTPFailure::kOther;
    response.errorText = url.empty()       ? "No address."
                         : address.empty() ? "Not a web address that may be fetched."
                                           : "The transfer was stopped.";
    return response;
  }
  TTransfer transfer;
  transfer.maxBodyBytes = maxBodyBytes_;
  Configure(transfer, address, GetRootURL(address, true));
  const auto result = static_cast<CURLcode>(
      redirectsWithinSiteOnly_ ? RunWithinSite(transfer, address) : RunTransfer(transfer));
  CURL* easy = transfer.easy.get();
  long status = 0;
  curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
  if (const char* effective = nullptr;
      curl_easy_getinfo(easy, CURLINFO_EFFECTIVE_URL, &effective) == CURLE_OK &&
      effective != nullptr) {
    response.finalUrl = effective;
  }
  if (const char* type = nullptr;
      curl_easy_getinfo(easy, CURLINFO_CONTENT_TYPE, &type) == CURLE_OK && type != nullptr) {
    response.contentType = type;
  }
  response.errorText =
      transfer.errorBuffer[0] != 0 ? transfer.errorBuffer : curl_easy_strerror(result);
  const bool cut = result == CURLE_WRITE_ERROR && transfer.truncated;
  if (result == CURLE_OK || cut) {
    if (IsSuccessStatus(status)) {
      response.body = std::move(transfer.body);
      response.truncated = cut;
      response.errorText.clear();
    } else {
      response.failure = THTTPFailure::kProtocol;
      response.errorCode = static_cast<int>(status);
      response.errorText = "HTTP status " + std::to_string(status);
    }
    return response;
  }
  curl_off_t connectMicroseconds = 0;
  curl_easy_getinfo(easy, CURLINFO_CONNECT_TIME_T, &connectMicroseconds);
  ClassifyFailure(result, connectMicroseconds > 0, response);
  if (transfer.pastDeadline) response.errorText = "The transfer took longer than allowed.";
  if (!transfer.refusedRedirect.empty())
    response.errorText = "Redirected to another site: " + transfer.refusedRedirect;
  return response;
}

std::string_view SocketErrorText(int number) {
  switch (number) {
    case kConnectionReset:
      return "Connection reset by peer";
    case kConnectionTimedOut:
      return "Connection timed out";
    case kConnectionRefused:
      return "Connection refused";
    case kHostNotFound:
      return "Host not found";
    default:
      return {};
  }
}

void THTTPClient::ClassifyFailure(int code, bool connected, THTTPResponse& response) {
  const auto setSocket = [&](int number) {
    response.failure = THTTPFailure::kSocket;
    response.errorCode = number;
    response.errorText = SocketErrorText(number);
  };
  switch (static_cast<CURLcode>(code)) {
    case CURLE_GOT_NOTHING:
    case CURLE_PARTIAL_FILE:
      response.failure = THTTPFailure::kClosedByPeer;
      break;
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
      setSocket(kHostNotFound);
      break;
    case CURLE_COULDNT_CONNECT:
      setSocket(kConnectionRefused);
      break;
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR:
      setSocket(kConnectionReset);
      break;
    case CURLE_OPERATION_TIMEDOUT:
      // Waiting for the connection is a socket time-out; waiting for an answer is a read
      // time-out, which counts with the other failures.
      if (connected) {
        response.failure = THTTPFailure::kOther;
        response.errorText = "Read timed out.";
      } else {
        setSocket(kConnectionTimedOut);
      }
      break;
    case CURLE_ABORTED_BY_CALLBACK:
      response.failure = THTTPFailure::kOther;
      response.errorText = "The transfer was stopped.";
      break;
    default:
      response.failure = THTTPFailure::kOther;
      break;
  }
}

}  // namespace tuvaro::core
