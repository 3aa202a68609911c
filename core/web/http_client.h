#pragma once

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

struct sockaddr;

// The HTTP client every page fetch goes through (libcurl underneath): GET of http and https
// addresses with redirects followed (http and https only), the system's fixed request headers,
// a read time-out, the proxy of the options and certificate checks.
//
// Every request keeps the reach of the address it was asked for: one that starts on the public
// Internet never reaches the user's own machine or local network, however its redirects or its
// names' answers point there. Without a proxy the address a connection is made to is judged where
// it is made (IsLocalNetworkAddress), and the first one decides whether the request started on the
// local network; through a proxy, which resolves the names, the address asked for and every
// redirect are judged by their host (IsLocalNetworkHost) before anything is sent. A client whose
// addresses were found on a public page (SetFoundOnPublicPage) starts every request on the public
// Internet, whatever the address asked for.
namespace tuvaro::core {

// Winsock-style socket error numbers, as the status texts and the retry rule know them.
inline constexpr int kConnectionReset = 10054;
inline constexpr int kConnectionTimedOut = 10060;
inline constexpr int kConnectionRefused = 10061;
inline constexpr int kHostNotFound = 11001;

// The system's words for one of the socket error numbers above (the client reports no others);
// empty for any other number.
std::string_view SocketErrorText(int number);

// How a request failed, in the classes the retry rules tell apart.
enum class THTTPFailure {
  kNone,
  kClosedByPeer,  // the server closed the connection without a whole answer
  kSocket,        // a socket error; errorCode holds its Winsock-style number (10060, 11001, ...)
  kProtocol,      // an answer outside 2xx; errorCode holds the HTTP status
  kOther,         // read time-out, deadline, stop, TLS failure, unsupported scheme, the rest
};

// Why the client's reach kept a request from going on (its failure is then kOther).
enum class THTTPRefusal {
  kNone,
  kAnotherSite,   // a redirect away from the site of a client bound to it
  kLocalNetwork,  // a redirect or connection to the local network from a public address
};

struct THTTPResponse {
  THTTPFailure failure = THTTPFailure::kNone;
  THTTPRefusal refusal = THTTPRefusal::kNone;
  std::string refusedAddress;  // the redirect's address or the connection's, when refused
  int errorCode = 0;
  std::string body;         // empty unless the request succeeded
  std::string finalUrl;     // the address that answered, after redirects
  std::string contentType;  // the answer's Content-Type header, empty when it sent none
  bool truncated = false;   // the body was cut at the client's cap (kMaxBodyBytes at most)
  std::string errorText;    // what went wrong, for logs and messages
  // Whether the request started on the local network (its links may lead there too).
  bool localNetwork = false;
};

// The proxy one client uses (ApplyProxySettings fills it from the options).
struct TProxySettings {
  enum class Kind { kNone, kHttp, kSocks4, kSocks5 };
  Kind kind = Kind::kNone;
  std::string server{};
  int port = 0;
  std::string username{};  // HTTP and SOCKS5 only
  std::string password{};
  bool operator==(const TProxySettings&) const = default;
};

// "server:port" of `proxy` as messages name it; empty when there is none.
std::string ProxyAddressText(const TProxySettings& proxy);

// Sets libcurl up for the process, the first time it is called; every user of libcurl calls it
// before its first handle.
void InitializeCurlOnce();

// Makes the libcurl handle `easy` connect through `proxy`, and through no other: none for kNone,
// whatever the environment names. Host names are resolved by a SOCKS 5 proxy.
void ConfigureCurlProxy(void* easy, const TProxySettings& proxy);

// One HTTP client, owned by one worker (or one fetch) and used by its thread; AbortTransfers may
// be called from any thread.
class THTTPClient {
 public:
  // Bodies beyond this size are cut here: pages are read for their text, and a page of this size
  // is far beyond any real one, while a broken or hostile server could send without end.
  static constexpr std::size_t kMaxBodyBytes = 8 * 1024 * 1024;
  static constexpr std::string_view kUserAgent =
      "Mozilla/4.0 (compatible; MSIE 5.5; Windows NT 5.0)";
  static constexpr int kMaxRedirects = 15;
  // The total time a request may take unless its owner sets another.
  static constexpr int kDefaultTotalDeadlineMs = 120000;

  THTTPClient();
  ~THTTPClient();
  THTTPClient(const THTTPClient&) = delete;
  THTTPClient& operator=(const THTTPClient&) = delete;

  // Milliseconds a request may wait for its connection or for the next bytes of its answer.
  void SetReadTimeout(int milliseconds) { readTimeoutMs_ = milliseconds; }
  int ReadTimeout() const { return readTimeoutMs_; }

  // Milliseconds one request may take in all, redirects included, however steadily its bytes
  // come: a server that sends a byte just within every read time-out cannot keep it alive.
  void SetTotalDeadline(int milliseconds) { totalDeadlineMs_ = milliseconds; }
  int TotalDeadline() const { return totalDeadlineMs_; }

  void SetProxy(const TProxySettings& proxy) { proxy_ = proxy; }
  const TProxySettings& Proxy() const { return proxy_; }

  // The certificate authorities https answers are checked against: a PEM file; empty (the
  // default) means the system's store.
  void SetCertificateAuthorityFile(std::string path) { caFile_ = std::move(path); }

  // Limits the client to https, for the address and for every redirect: a request for any other
  // scheme fails, and a redirect to one is not followed.
  void SetHttpsOnly() { httpsOnly_ = true; }

  // Limits redirects to the requested address's own site (scheme, host and port, as SiteOfURL
  // reads them): a redirect elsewhere is not followed, no byte goes there, and the request fails
  // (kOther, kAnotherSite). For a fetch that works on one site for the program, such as an import.
  void SetRedirectsWithinSiteOnly() { redirectsWithinSiteOnly_ = true; }

  // Starts every request on the public Internet, whatever its own address: for addresses found on
  // a public page (a search result, a link on another site's page), which may name the user's
  // router as well as any site. Without a proxy no connection to the local network is made, from
  // the first one on; through a proxy an address on it is refused by its host before anything is
  // sent. A refused request fails (kOther, kLocalNetwork).
  void SetFoundOnPublicPage() { foundOnPublicPage_ = true; }

  // Bodies beyond `bytes` (at most kMaxBodyBytes) are cut and marked truncated.
  void SetMaxBodyBytes(std::size_t bytes) { maxBodyBytes_ = std::min(bytes, kMaxBodyBytes); }

  // GETs `url` with the Referer set to its root address and the fixed User-Agent; the failure
  // field tells how it failed. Never raises for network failures.
  THTTPResponse Get(std::string_view url);

  // Makes the running request fail within a moment, and every later one at once (as a read
  // time-out of 1 ms would). Any thread.
  void AbortTransfers();
  bool Aborted() const { return aborted_.load(); }

 private:
  struct TTransfer;
  void Configure(TTransfer& transfer, const std::string& url, const std::string& referer);
  int RunTransfer(TTransfer& transfer);
  // Runs the transfer and follows its redirects by hand, each checked (RedirectRefusal) before
  // libcurl may connect anywhere.
  int RunFollowingRedirects(TTransfer& transfer);
  // Sets where the request for `address` (FetchableURL) starts: on the public Internet when its
  // address was found on a public page, else through a proxy where its host lies and without one
  // where its first connection goes.
  void DecideStartingReach(TTransfer& transfer, const std::string& address) const;
  // Why `next`, the address asked for or a redirect's (FetchableURL of its location: empty when
  // it names no web address, which leaves a bound client's site), is not requested; kNone when it
  // may be.
  THTTPRefusal AddressRefusal(const TTransfer& transfer, const std::string& next) const;
  bool ViaProxy() const { return proxy_.kind != TProxySettings::Kind::kNone; }
  static void ClassifyFailure(int curlCode, bool connected, THTTPResponse& response);

  int readTimeoutMs_ = 30000;
  int totalDeadlineMs_ = kDefaultTotalDeadlineMs;
  TProxySettings proxy_;
  std::string caFile_;
  bool httpsOnly_ = false;
  bool redirectsWithinSiteOnly_ = false;
  bool foundOnPublicPage_ = false;
  std::size_t maxBodyBytes_ = kMaxBodyBytes;
  std::atomic<bool> aborted_{false};
  // libcurl's multi handle (CURLM), kept for the client's life so that AbortTransfers may wake
  // a running transfer from another thread.
  void* multi_ = nullptr;
};

// For tests: connections to 127.0.0.1 on `port` count as connections to a public address, so that
// a local server can stand for a site on the Internet; 0, the program's value, ends it.
void SetPublicStandInPortForTests(int port);

// Whether a connection to `address` reaches the user's own machine or network
// (IsLocalNetworkAddress), the tests' public stand-in (SetPublicStandInPortForTests) aside: the
// one rule of every connection the program judges.
bool ConnectsToLocalNetwork(const sockaddr* address);

}  // namespace tuvaro::core
