#pragma once

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/server_process.h"

namespace tuvaro::testing {

struct HttpHeader {
  std::string name{};
  std::string value{};
};

// One scripted answer of a fake web route. Content-Length is added unless headers give one.
// Like every options struct of these fixtures, each member has an initializer, so that a
// designated initializer may leave any of them out without a g++ warning.
struct FakeAnswer {
  enum class Close {
    kNever,
    kBeforeHeaders,  // the connection closes (after delay) without a byte of answer
    kMidBody,        // full headers, then half of the body, then the connection closes
    kReset,          // the connection is reset (RST) without a byte of answer
  };

  int status = 200;
  std::vector<HttpHeader> headers{};  // sent in this order
  std::string body{};
  std::size_t bodyRepeat = 1;          // the body goes out this many times over
  std::size_t fillerBytes = 0;         // > 0: a filler body of this many bytes replaces body
  std::chrono::milliseconds delay{0};  // pause before the status line
  std::size_t trickleBytes = 0;        // > 0: the body goes out in pieces of this many bytes,
  std::chrono::milliseconds trickleInterval{0};  // with this pause between two pieces
  Close close = Close::kNever;

  // 200 with Content-Type text/html.
  static FakeAnswer Html(std::string body);
  // The status with a text/plain body.
  static FakeAnswer Text(int status, std::string body);
  // A redirect (301, 302, ...) to location, which may be absolute, on another host, or relative.
  static FakeAnswer Redirect(int status, std::string location);
};

// A request as the fake web received it.
struct RecordedRequest {
  std::string method{};
  std::string target{};  // as sent: an absolute URI through the proxy, else the path
  std::string version{};
  std::string site{};     // the site that served it: host in lower case without port
  std::string path{};     // path and query
  bool viaProxy = false;  // an absolute URI, a CONNECT, or a request inside a CONNECT tunnel
  bool tls = false;
  std::vector<HttpHeader> headers{};  // in the order sent
  std::string body{};

  // The value of the first header of this name (ASCII case-insensitive); nullopt when absent.
  std::optional<std::string> Header(std::string_view name) const;
};

struct FakeWebOptions {
  // Also speak HTTPS on the same port (directly and through CONNECT), with a certificate for
  // tlsHosts, localhost and 127.0.0.1 signed by a test CA made at start (see CaFile).
  bool tls = false;
  std::vector<std::string> tlsHosts{};
};

// A local web of sites for network tests: one HTTP/1.1 server on 127.0.0.1 that is also an HTTP
// forward proxy. A request is served from the site its host names, whether it comes through the
// proxy ("GET http://www.partner-a.test/x") or directly ("GET /x" with "Host: www.partner-a.test");
// 127.0.0.1 and localhost name kDefaultSite. The test sets routes (site and path, with the query
// when it matters; a route without query also serves any query) with scripted answers; other
// paths answer 404, and an unknown host through the proxy 502. Every request is recorded.
// Owned by the test; call it from the test's thread (the server runs in its own process).
class FakeWeb {
 public:
  static constexpr std::string_view kDefaultSite = "127.0.0.1";

  // Starts the server; throws std::runtime_error when it cannot.
  explicit FakeWeb(const FakeWebOptions& options = {});

  int Port() const { return port_; }
  // "http://127.0.0.1:<port>", for a client's HTTP proxy option.
  std::string ProxyUrl() const;
  // "<scheme>://127.0.0.1:<port><path>": the default site, reached directly.
  std::string Url(std::string_view path, std::string_view scheme = "http") const;
  // The PEM file of the test CA; empty without TLS.
  const std::string& CaFile() const { return caFile_; }

  // Every request to site and path gets this answer.
  void SetRoute(std::string_view site, std::string_view path, const FakeAnswer& answer);
  // The n-th request gets the n-th answer ("500 then 200"); the last answer repeats.
  void SetRouteSequence(std::string_view site, std::string_view path,
                        const std::vector<FakeAnswer>& answers);

  // Every request so far, in the order received.
  std::vector<RecordedRequest> Requests();
  void ClearRequests();

 private:
  ServerProcess process_;
  int port_;
  std::string caFile_;
};

}  // namespace tuvaro::testing
