#include "core/web/http_client.h"

#include <arpa/inet.h>
#include <curl/curl.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>

#include "core/web/url_resolution.h"
#include "core/web/url_rules.h"

namespace tuvaro::core {
namespace {

using Clock = std::chrono::steady_clock;

// How long one wait for socket activity lasts before the time-out and the stop flag are looked
// at again; AbortTransfers also wakes the wait at once.
constexpr int kPollMilliseconds = 200;

bool IsSuccessStatus(long status) { return status >= 200 && status <= 299; }

// Tests let one port of 127.0.0.1 stand for a public site (SetPublicStandInPortForTests).
std::atomic<int> publicStandInPort{0};

bool IsPublicStandIn(const sockaddr* address) {
  const int port = publicStandInPort.load();
  if (port == 0 || address->sa_family != AF_INET) return false;
  sockaddr_in in{};
  std::memcpy(&in, address, sizeof in);
  return ntohl(in.sin_addr.s_addr) == INADDR_LOOPBACK && ntohs(in.sin_port) == port;
}

// A resolved address as it is told to the user: "127.0.0.1", "[::1]".
std::string AddressText(const sockaddr* address) {
  std::array<char, INET6_ADDRSTRLEN> text{};
  if (address->sa_family == AF_INET) {
    sockaddr_in in{};
    std::memcpy(&in, address, sizeof in);
    return inet_ntop(AF_INET, &in.sin_addr, text.data(), text.size()) ? text.data() : "";
  }
  if (address->sa_family == AF_INET6) {
    sockaddr_in6 in6{};
    std::memcpy(&in6, address, sizeof in6);
    if (inet_ntop(AF_INET6, &in6.sin6_addr, text.data(), text.size()) != nullptr)
      return "[" + std::string(text.data()) + "]";
  }
  return "";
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
  // Whether the request started on the local network: decided by the first connection without a
  // proxy, by the host asked for through one, and never for an address found on a public page.
  enum class TReach { kUndecided, kLocalNetwork, kPublic };
  TReach reach = TReach::kUndecided;
  bool viaProxy = false;
  std::string site;  // SiteOfURL of the address asked for
  THTTPRefusal refusal = THTTPRefusal::kNone;
  std::string refusedAddress;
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

  // Opens the socket of each connection libcurl makes, once its address is resolved: the only
  // place where the address connected to is known for sure.
  static curl_socket_t OnOpenSocket(void* self, curlsocktype, curl_sockaddr* address) {
    if (!static_cast<TTransfer*>(self)->MayConnectTo(&address->addr)) return CURL_SOCKET_BAD;
    return socket(address->family, address->socktype | SOCK_CLOEXEC, address->protocol);
  }

  bool MayConnectTo(const sockaddr* address) {
    // Through a proxy every connection goes to the proxy the user chose; the hosts asked of it
    // were judged by name.
    if (viaProxy) return true;
    const bool local = ConnectsToLocalNetwork(address);
    if (reach == TReach::kUndecided) reach = local ? TReach::kLocalNetwork : TReach::kPublic;
    if (!local || reach == TReach::kLocalNetwork) return true;
    refusal = THTTPRefusal::kLocalNetwork;
    refusedAddress = AddressText(address);
    return false;
  }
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
  // Redirects are followed by hand (RunFollowingRedirects), each checked before libcurl may
  // connect anywhere.
  curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(easy, CURLOPT_OPENSOCKETFUNCTION, &TTransfer::OnOpenSocket);
  curl_easy_setopt(easy, CURLOPT_OPENSOCKETDATA, &transfer);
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
  ConfigureCurlProxy(easy, proxy_);
}

void ConfigureCurlProxy(void* handle, const TProxySettings& proxy) {
  CURL* easy = static_cast<CURL*>(handle);
  // The proxy is always given explicitly: "" keeps libcurl from taking one from the environment.
  if (proxy.kind == TProxySettings::Kind::kNone) {
    curl_easy_setopt(easy, CURLOPT_PROXY, "");
    return;
  }
  curl_easy_setopt(easy, CURLOPT_PROXY, proxy.server.c_str());
  // No host goes around the proxy (a no_proxy variable would send it directly): the hosts asked
  // of the proxy are judged by name, which only holds when every request goes to it.
  curl_easy_setopt(easy, CURLOPT_NOPROXY, "");
  curl_easy_setopt(easy, CURLOPT_PROXYPORT, static_cast<long>(proxy.port));
  switch (proxy.kind) {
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
  if (!proxy.username.empty() || !proxy.password.empty()) {
    curl_easy_setopt(easy, CURLOPT_PROXYUSERNAME, proxy.username.c_str());
    curl_easy_setopt(easy, CURLOPT_PROXYPASSWORD, proxy.password.c_str());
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

int THTTPClient::RunFollowingRedirects(TTransfer& transfer) {
  CURL* easy = transfer.easy.get();
  for (int redirects = 0;; ++redirects) {
    const int result = RunTransfer(transfer);
    long status = 0;
    curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
    const char* location = nullptr;
    curl_easy_getinfo(easy, CURLINFO_REDIRECT_URL, &location);
    if (result != CURLE_OK || !IsRedirectStatus(status) || location == nullptr) return result;
    if (redirects == kMaxRedirects) return CURLE_TOO_MANY_REDIRECTS;
    // The next address is given to libcurl as the checks read it, so that it cannot connect to
    // another host than they saw. The location belongs to the handle and ends with its next
    // transfer.
    const std::string next = FetchableURL(location);
    transfer.refusal = AddressRefusal(transfer, next);
    if (transfer.refusal != THTTPRefusal::kNone) {
      transfer.refusedAddress = next.empty() ? std::string(location) : next;
      return CURLE_ABORTED_BY_CALLBACK;
    }
    if (next.empty()) return CURLE_UNSUPPORTED_PROTOCOL;  // no http or https address
    transfer.body.clear();
    transfer.truncated = false;
    curl_easy_setopt(easy, CURLOPT_URL, next.c_str());
  }
}

void THTTPClient::DecideStartingReach(TTransfer& transfer, const std::string& address) const {
  using TReach = TTransfer::TReach;
  if (foundOnPublicPage_) {
    transfer.reach = TReach::kPublic;
  } else if (transfer.viaProxy) {
    transfer.reach = IsLocalNetworkURL(address) ? TReach::kLocalNetwork : TReach::kPublic;
  }
}

THTTPRefusal THTTPClient::AddressRefusal(const TTransfer& transfer, const std::string& next) const {
  if (redirectsWithinSiteOnly_ && SiteOfURL(next) != transfer.site)
    return THTTPRefusal::kAnotherSite;
  // Without a proxy the connection itself is judged (TTransfer::MayConnectTo); a proxy would
  // resolve the name and connect where it points, so the name is all that can be judged here.
  if (transfer.viaProxy && transfer.reach != TTransfer::TReach::kLocalNetwork &&
      IsLocalNetworkURL(next)) {
    return THTTPRefusal::kLocalNetwork;
  }
  return THTTPRefusal::kNone;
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
  transfer.viaProxy = ViaProxy();
  transfer.site = SiteOfURL(address);
  DecideStartingReach(transfer, address);
  // The address asked for is judged as its redirects are: through a proxy a public request for a
  // local host goes nowhere.
  transfer.refusal = AddressRefusal(transfer, address);
  if (transfer.refusal != THTTPRefusal::kNone) transfer.refusedAddress = address;
  const auto result = transfer.refusal != THTTPRefusal::kNone
                          ? CURLE_ABORTED_BY_CALLBACK
                          : static_cast<CURLcode>(RunFollowingRedirects(transfer));
  response.localNetwork = transfer.reach == TTransfer::TReach::kLocalNetwork;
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
  if (transfer.refusal != THTTPRefusal::kNone) {
    response.failure = THTTPFailure::kOther;
    response.refusal = transfer.refusal;
    response.refusedAddress = std::move(transfer.refusedAddress);
    response.errorText = response.refusal == THTTPRefusal::kAnotherSite
                             ? "Redirected to another site: " + response.refusedAddress
                             : "Refused to reach the local network (" + response.refusedAddress +
                                   ") from a public address.";
    return response;
  }
  curl_off_t connectMicroseconds = 0;
  curl_easy_getinfo(easy, CURLINFO_CONNECT_TIME_T, &connectMicroseconds);
  ClassifyFailure(result, connectMicroseconds > 0, response);
  if (transfer.pastDeadline) response.errorText = "The transfer took longer than allowed.";
  return response;
}

std::string ProxyAddressText(const TProxySettings& proxy) {
  if (proxy.kind == TProxySettings::Kind::kNone) return {};
  return proxy.server + ":" + std::to_string(proxy.port);
}

void InitializeCurlOnce() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

void SetPublicStandInPortForTests(int port) { publicStandInPort.store(port); }

bool ConnectsToLocalNetwork(const sockaddr* address) {
  return IsLocalNetworkAddress(address) && !IsPublicStandIn(address);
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
