#include "core/web/browser_connection_guard.h"

#include <arpa/inet.h>
#include <curl/curl.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <memory>
#include <optional>
#include <stdexcept>
#include <system_error>
#include <thread>
#include <utility>

#include "core/web/url_resolution.h"

namespace tuvaro::core {
namespace {

using Clock = std::chrono::steady_clock;

// The SOCKS 5 protocol's bytes (RFC 1928).
constexpr unsigned char kSocksVersion = 5;
constexpr unsigned char kNoAuthentication = 0x00;
constexpr unsigned char kNoAcceptableMethod = 0xFF;
constexpr unsigned char kConnectCommand = 0x01;
constexpr unsigned char kIPv4Address = 0x01;
constexpr unsigned char kDomainName = 0x03;
constexpr unsigned char kIPv6Address = 0x04;

enum class TReply : unsigned char {
  kSucceeded = 0x00,
  kGeneralFailure = 0x01,
  kNotAllowed = 0x02,
  kHostUnreachable = 0x04,
  kConnectionRefused = 0x05,
  kCommandNotSupported = 0x07,
  kAddressTypeNotSupported = 0x08,
};

constexpr std::size_t kRelayBufferBytes = 16 * 1024;

std::atomic<TBrowserConnectionGuard*> programGuard{nullptr};

// Where a client asked to be connected: the host as ParseWebHost reads it (IPv6 in brackets).
struct TDestination {
  std::string host;
  int port = 0;

  std::string Key() const { return host + ":" + std::to_string(port); }
};

// The reply to a request; the bound address is left empty (0.0.0.0:0), which clients ignore.
bool SendReply(int client, TReply reply) {
  const std::array<unsigned char, 10> bytes = {
      kSocksVersion, static_cast<unsigned char>(reply), 0, kIPv4Address, 0, 0, 0, 0, 0, 0};
  return send(client, bytes.data(), bytes.size(), MSG_NOSIGNAL) ==
         static_cast<ssize_t>(bytes.size());
}

// Reads `size` bytes from the non-blocking `client` by the deadline; false when it hung up, the
// deadline passed or the guard stops (`wake` readable).
bool ReadExactly(int client, unsigned char* data, std::size_t size, Clock::time_point deadline,
                 int wake) {
  while (size > 0) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) return false;
    std::array<pollfd, 2> waits = {pollfd{client, POLLIN, 0}, pollfd{wake, POLLIN, 0}};
    if (poll(waits.data(), waits.size(), static_cast<int>(left)) < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (waits[1].revents != 0) return false;
    if (waits[0].revents == 0) continue;
    const ssize_t got = recv(client, data, size, 0);
    if (got == 0) return false;
    if (got < 0) {
      if (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK) continue;
      return false;
    }
    data += got;
    size -= static_cast<std::size_t>(got);
  }
  return true;
}

// Reads a client's greeting and request; answers what it does not serve itself (another method,
// command or address type) and returns the destination of a CONNECT that may be served.
std::optional<TDestination> ReadRequest(int client, int wake) {
  const Clock::time_point deadline =
      Clock::now() + std::chrono::milliseconds(TBrowserConnectionGuard::kConnectTimeoutMs);
  std::array<unsigned char, 256> bytes{};
  const auto read = [&](std::size_t size) {
    return ReadExactly(client, bytes.data(), size, deadline, wake);
  };
  if (!read(2) || bytes[0] != kSocksVersion) return std::nullopt;
  const std::size_t methods = bytes[1];
  if (!read(methods)) return std::nullopt;
  const bool noAuthentication = std::memchr(bytes.data(), kNoAuthentication, methods) != nullptr;
  const std::array<unsigned char, 2> choice = {
      kSocksVersion, noAuthentication ? kNoAuthentication : kNoAcceptableMethod};
  if (send(client, choice.data(), choice.size(), MSG_NOSIGNAL) != 2 || !noAuthentication) {
    return std::nullopt;
  }
  if (!read(4) || bytes[0] != kSocksVersion) return std::nullopt;
  if (bytes[1] != kConnectCommand) {
    SendReply(client, TReply::kCommandNotSupported);
    return std::nullopt;
  }
  std::string host;
  std::array<char, INET6_ADDRSTRLEN> text{};
  switch (bytes[3]) {
    case kIPv4Address:
      if (!read(4) || inet_ntop(AF_INET, bytes.data(), text.data(), text.size()) == nullptr)
        return std::nullopt;
      host = text.data();
      break;
    case kIPv6Address:
      if (!read(16) || inet_ntop(AF_INET6, bytes.data(), text.data(), text.size()) == nullptr)
        return std::nullopt;
      host = "[" + std::string(text.data()) + "]";
      break;
    case kDomainName:
      if (!read(1)) return std::nullopt;
      if (const std::size_t length = bytes[0]; !read(length)) {
        return std::nullopt;
      } else {
        host.assign(reinterpret_cast<const char*>(bytes.data()), length);
        // The web engine sends an IPv6 literal as a name, without its brackets.
        if (host.find(':') != std::string::npos) host = "[" + host + "]";
      }
      break;
    default:
      SendReply(client, TReply::kAddressTypeNotSupported);
      return std::nullopt;
  }
  if (!read(2)) return std::nullopt;
  const int port = bytes[0] << 8 | bytes[1];
  // The host is read as every address of the program is, so that libcurl can read no other into
  // the address it is given, and a name is judged in its one form.
  std::optional<std::string> parsed = ParseWebHost(host);
  if (!parsed || port == 0) {
    SendReply(client, TReply::kHostUnreachable);
    return std::nullopt;
  }
  return TDestination{std::move(*parsed), port};
}

// The onward connection of one tunnel, made by libcurl and judged at every socket it opens.
class TOnwardConnection {
 public:
  TOnwardConnection(bool allowedSite, const TProxySettings& upstream,
                    const std::atomic<bool>& stopping)
      : allowedSite_(allowedSite),
        viaProxy_(upstream.kind != TProxySettings::Kind::kNone),
        stopping_(stopping) {}

  ~TOnwardConnection() {
    curl_easy_cleanup(easy_);
    curl_slist_free_all(resolve_);
  }
  TOnwardConnection(const TOnwardConnection&) = delete;
  TOnwardConnection& operator=(const TOnwardConnection&) = delete;

  // Connects to `destination`; the reply that tells the client how it went.
  TReply Connect(const TDestination& destination, const TProxySettings& upstream,
                 const std::vector<std::string>& resolveEntries) {
    if (easy_ == nullptr) return TReply::kGeneralFailure;
    for (const std::string& entry : resolveEntries) {
      resolve_ = curl_slist_append(resolve_, entry.c_str());
    }
    const std::string url =
        "http://" + destination.host + ":" + std::to_string(destination.port) + "/";
    curl_easy_setopt(easy_, CURLOPT_URL, url.c_str());
    curl_easy_setopt(easy_, CURLOPT_PROTOCOLS_STR, "http");
    curl_easy_setopt(easy_, CURLOPT_CONNECT_ONLY, 1L);
    curl_easy_setopt(easy_, CURLOPT_NOSIGNAL, 1L);
    // A connection given up while its name is being looked up ends at once, rather than after the
    // lookup: the guard's end waits for every connection.
    curl_easy_setopt(easy_, CURLOPT_QUICK_EXIT, 1L);
    curl_easy_setopt(easy_, CURLOPT_CONNECTTIMEOUT_MS,
                     static_cast<long>(TBrowserConnectionGuard::kConnectTimeoutMs));
    curl_easy_setopt(easy_, CURLOPT_OPENSOCKETFUNCTION, &TOnwardConnection::OnOpenSocket);
    curl_easy_setopt(easy_, CURLOPT_OPENSOCKETDATA, this);
    curl_easy_setopt(easy_, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(easy_, CURLOPT_XFERINFOFUNCTION, &TOnwardConnection::OnProgress);
    curl_easy_setopt(easy_, CURLOPT_XFERINFODATA, this);
    if (resolve_ != nullptr) curl_easy_setopt(easy_, CURLOPT_RESOLVE, resolve_);
    ConfigureCurlProxy(easy_, upstream);
    const CURLcode result = curl_easy_perform(easy_);
    if (refused_) return TReply::kNotAllowed;
    if (result != CURLE_OK) return ReplyForFailure(result);
    curl_socket_t socket = CURL_SOCKET_BAD;
    if (curl_easy_getinfo(easy_, CURLINFO_ACTIVESOCKET, &socket) != CURLE_OK ||
        socket == CURL_SOCKET_BAD) {
      return TReply::kGeneralFailure;
    }
    socket_ = socket;
    return TReply::kSucceeded;
  }

  // The connected socket (owned by libcurl's handle, closed with this).
  int Socket() const { return socket_; }

 private:
  static curl_socket_t OnOpenSocket(void* self, curlsocktype, curl_sockaddr* address) {
    if (!static_cast<TOnwardConnection*>(self)->MayConnectTo(&address->addr)) {
      return CURL_SOCKET_BAD;
    }
    return socket(address->family, address->socktype | SOCK_CLOEXEC, address->protocol);
  }

  static int OnProgress(void* self, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    return static_cast<TOnwardConnection*>(self)->stopping_.load() ? 1 : 0;
  }

  bool MayConnectTo(const sockaddr* address) {
    // Through a proxy every connection goes to the proxy the user chose; the host asked of it
    // was judged by name.
    if (viaProxy_ || allowedSite_) return true;
    if (!ConnectsToLocalNetwork(address)) return true;
    refused_ = true;
    return false;
  }

  TReply ReplyForFailure(CURLcode result) const {
    switch (result) {
      case CURLE_COULDNT_RESOLVE_HOST:
      case CURLE_OPERATION_TIMEDOUT:
        return TReply::kHostUnreachable;
      case CURLE_COULDNT_CONNECT:
        // Through a proxy, the proxy itself could not be reached.
        return viaProxy_ ? TReply::kGeneralFailure : TReply::kConnectionRefused;
      case CURLE_PROXY:
        return ReplyForProxyFailure();
      default:
        return TReply::kGeneralFailure;
    }
  }

  // The upstream proxy's own answer, passed on.
  TReply ReplyForProxyFailure() const {
    long code = CURLPX_OK;
    curl_easy_getinfo(easy_, CURLINFO_PROXY_ERROR, &code);
    switch (code) {
      case CURLPX_REPLY_NOT_ALLOWED:
        return TReply::kNotAllowed;
      case CURLPX_REPLY_CONNECTION_REFUSED:
        return TReply::kConnectionRefused;
      case CURLPX_REPLY_HOST_UNREACHABLE:
      case CURLPX_REPLY_NETWORK_UNREACHABLE:
      case CURLPX_REPLY_TTL_EXPIRED:
        return TReply::kHostUnreachable;
      default:
        return TReply::kGeneralFailure;
    }
  }

  CURL* const easy_ = curl_easy_init();
  curl_slist* resolve_ = nullptr;
  const bool allowedSite_;
  const bool viaProxy_;
  const std::atomic<bool>& stopping_;
  bool refused_ = false;
  int socket_ = -1;
};

// One direction of a tunnel: bytes read from `from` wait in the buffer until `to` has taken them;
// `from`'s end is passed on once all it sent has gone.
struct TDirection {
  int from;
  int to;
  std::array<char, kRelayBufferBytes> buffer{};
  std::size_t start = 0;
  std::size_t end = 0;
  bool readEnded = false;
  bool passedOn = false;  // `to` was told of the end

  bool Empty() const { return start == end; }
  short ReadEvents() const { return !readEnded && Empty() ? POLLIN : 0; }
  short WriteEvents() const { return Empty() ? 0 : POLLOUT; }

  // Moves what `from` and `to` are ready for; false on a failure of either socket. Sets
  // `progress` when anything moved.
  bool Move(short fromEvents, short toEvents, bool& progress) {
    if (ReadEvents() != 0 && (fromEvents & (POLLIN | POLLHUP | POLLERR)) != 0) {
      const ssize_t got = recv(from, buffer.data(), buffer.size(), 0);
      if (got < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) return false;
      if (got >= 0) {
        progress = true;
        end = static_cast<std::size_t>(got);
        start = 0;
        readEnded = got == 0;
      }
    }
    if (!Empty() && (toEvents & (POLLOUT | POLLHUP | POLLERR)) != 0) {
      const ssize_t sent = send(to, buffer.data() + start, end - start, MSG_NOSIGNAL);
      if (sent < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) return false;
      if (sent > 0) {
        progress = true;
        start += static_cast<std::size_t>(sent);
      }
    }
    if (readEnded && Empty() && !passedOn) {
      shutdown(to, SHUT_WR);
      passedOn = true;
      progress = true;
    }
    return true;
  }
};

// Relays bytes both ways between the two non-blocking sockets until both sides have ended, one
// fails or the guard stops (`wake` readable). An open tunnel may live as long as its sides want
// (a WebSocket does).
void Relay(int client, int server, int wake) {
  auto directions = std::make_unique<std::array<TDirection, 2>>();
  (*directions)[0].from = client;
  (*directions)[0].to = server;
  (*directions)[1].from = server;
  (*directions)[1].to = client;
  TDirection& up = (*directions)[0];
  TDirection& down = (*directions)[1];
  while (!up.passedOn || !down.passedOn) {
    std::array<pollfd, 3> waits = {
        pollfd{client, static_cast<short>(up.ReadEvents() | down.WriteEvents()), 0},
        pollfd{server, static_cast<short>(down.ReadEvents() | up.WriteEvents()), 0},
        pollfd{wake, POLLIN, 0}};
    if (poll(waits.data(), waits.size(), -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    if (waits[2].revents != 0) return;
    bool progress = false;
    if (!up.Move(waits[0].revents, waits[1].revents, progress) ||
        !down.Move(waits[1].revents, waits[0].revents, progress)) {
      return;
    }
    // A side that hung up or failed while nothing could be moved ends the tunnel, rather than
    // waking the wait again at once.
    const short broken = POLLHUP | POLLERR | POLLNVAL;
    if (!progress && ((waits[0].revents | waits[1].revents) & broken) != 0) return;
  }
}

}  // namespace

TBrowserConnectionGuard::TBrowserConnectionGuard() {
  InitializeCurlOnce();
  listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  const bool listening =
      listener_ >= 0 && bind(listener_, reinterpret_cast<sockaddr*>(&address), length) == 0 &&
      listen(listener_, SOMAXCONN) == 0 &&
      getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) == 0 &&
      pipe2(wake_, O_CLOEXEC) == 0;
  if (!listening) {
    const std::string reason = std::strerror(errno);
    if (listener_ >= 0) close(listener_);
    throw std::runtime_error("The browser's connection guard cannot listen on 127.0.0.1: " +
                             reason);
  }
  port_ = ntohs(address.sin_port);
  running_ = 1;
  std::thread([this] {
    Accept();
    EndConnectionThread();
  }).detach();
}

TBrowserConnectionGuard::~TBrowserConnectionGuard() {
  TBrowserConnectionGuard* installed = this;
  programGuard.compare_exchange_strong(installed, nullptr);
  stopping_.store(true);
  const char byte = 0;
  while (write(wake_[1], &byte, 1) < 0 && errno == EINTR) {
  }
  std::unique_lock lock(mutex_);
  allEnded_.wait(lock, [this] { return running_ == 0; });
  close(listener_);
  close(wake_[0]);
  close(wake_[1]);
}

void TBrowserConnectionGuard::SetUpstreamProxy(const TProxySettings& proxy) {
  const std::lock_guard lock(mutex_);
  // An HTTP proxy is no way on for a tunnel to any port: the web engine speaks to it itself.
  upstream_ = proxy.kind == TProxySettings::Kind::kHttp ? TProxySettings{} : proxy;
}

void TBrowserConnectionGuard::AllowLocalSite(std::string_view host, int port) {
  const std::optional<std::string> parsed = ParseWebHost(host);
  if (!parsed) return;
  const std::lock_guard lock(mutex_);
  localSites_.insert(TDestination{*parsed, port}.Key());
}

void TBrowserConnectionGuard::SetResolveEntriesForTests(std::vector<std::string> entries) {
  const std::lock_guard lock(mutex_);
  resolveEntries_ = std::move(entries);
}

bool TBrowserConnectionGuard::IsAllowedLocalSite(const std::string& hostAndPort) {
  const std::lock_guard lock(mutex_);
  return localSites_.contains(hostAndPort);
}

TProxySettings TBrowserConnectionGuard::Upstream() {
  const std::lock_guard lock(mutex_);
  return upstream_;
}

std::vector<std::string> TBrowserConnectionGuard::ResolveEntries() {
  const std::lock_guard lock(mutex_);
  return resolveEntries_;
}

void TBrowserConnectionGuard::Accept() {
  while (!stopping_.load()) {
    std::array<pollfd, 2> waits = {pollfd{listener_, POLLIN, 0}, pollfd{wake_[0], POLLIN, 0}};
    if (poll(waits.data(), waits.size(), -1) < 0 && errno != EINTR) return;
    if (waits[1].revents != 0) return;
    if (waits[0].revents == 0) continue;
    const int client = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (client >= 0) {
      StartConnectionThread(client);
    } else if (errno != EINTR && errno != EAGAIN && errno != ECONNABORTED) {
      // Out of descriptors or memory: a pause, rather than a busy loop, until some are free.
      pollfd wait{wake_[0], POLLIN, 0};
      poll(&wait, 1, 100);
    }
  }
}

void TBrowserConnectionGuard::StartConnectionThread(int client) {
  {
    const std::lock_guard lock(mutex_);
    ++running_;
  }
  try {
    std::thread([this, client] {
      Serve(client);
      close(client);
      EndConnectionThread();
    }).detach();
  } catch (const std::system_error&) {
    // No thread to be had: the connection is refused by closing it.
    close(client);
    EndConnectionThread();
  }
}

void TBrowserConnectionGuard::EndConnectionThread() {
  const std::lock_guard lock(mutex_);
  --running_;
  allEnded_.notify_all();
}

void TBrowserConnectionGuard::Serve(int client) {
  const std::optional<TDestination> destination = ReadRequest(client, wake_[0]);
  if (!destination) return;
  const TProxySettings upstream = Upstream();
  const bool allowedSite = IsAllowedLocalSite(destination->Key());
  // A proxy resolves the name and connects where it points: the name is all that can be judged.
  if (upstream.kind != TProxySettings::Kind::kNone && !allowedSite &&
      IsLocalNetworkHost(destination->host)) {
    SendReply(client, TReply::kNotAllowed);
    return;
  }
  TOnwardConnection onward(allowedSite, upstream, stopping_);
  const TReply reply = onward.Connect(*destination, upstream, ResolveEntries());
  if (!SendReply(client, reply) || reply != TReply::kSucceeded) return;
  Relay(client, onward.Socket(), wake_[0]);
}

TBrowserConnectionGuard* BrowserConnectionGuard() { return programGuard.load(); }

void SetBrowserConnectionGuard(TBrowserConnectionGuard* guard) { programGuard.store(guard); }

void AllowLocalStart(std::string_view url) {
  TBrowserConnectionGuard* const guard = BrowserConnectionGuard();
  if (guard == nullptr) return;
  const std::optional<TWebURL> parsed = ParseWebURL(url);
  if (parsed && IsLocalNetworkHost(parsed->host)) guard->AllowLocalSite(parsed->host, parsed->port);
}

}  // namespace tuvaro::core
