/*
 * Drives a server script by control lines: routes and their scripted answers are encoded into
 * commands, and the requests it recorded are decoded from its reply. Each public call that sets a
 * route, reads the requests or clears them sends one command through process_, so the routes and
 * the record live in the server process and not in this object. Only the port and the CA file
 * path, taken from the server's ready line, are kept here.
 */
#include "support/fake_web.h"

#include <algorithm>
#include <cctype>

namespace tuvaro::testing {
namespace {

// Each host gets an argument of its own, so the hosts "a.test" and "b.test" with TLS give --tls
// --tls-host=a.test --tls-host=b.test.
std::vector<std::string> StartArguments(const FakeWebOptions& options) {
  std::vector<std::string> arguments;
  if (options.tls) arguments.push_back("--tls");
  for (const std::string& host : options.tlsHosts) arguments.push_back("--tls-host=" + host);
  return arguments;
}

std::string_view CloseMode(FakeAnswer::Close close) {
  switch (close) {
    case FakeAnswer::Close::kBeforeHeaders:
      return "before-headers";
    case FakeAnswer::Close::kMidBody:
      return "mid-body";
    case FakeAnswer::Close::kReset:
      return "reset";
    case FakeAnswer::Close::kNever:
      break;
  }
  return "";
}

void AddAnswer(ControlLine& line, const FakeAnswer& answer) {
  // The bare word opens a group: the fields after it belong to this answer until the next
  // "answer", which is how one route line carries several answers with the same keys.
  line.AddWord("answer").Add("status", answer.status);
  for (const HttpHeader& header : answer.headers) {
    line.Add("header", header.name + ": " + header.value);
  }
  // A filler body wins over body and bodyRepeat, which are then not sent at all.
  if (answer.fillerBytes > 0) {
    line.Add("body-size", static_cast<long long>(answer.fillerBytes));
  } else {
    line.Add("body", answer.body);
    if (answer.bodyRepeat != 1) line.Add("body-repeat", static_cast<long long>(answer.bodyRepeat));
  }
  if (answer.delay.count() > 0) line.Add("delay-ms", answer.delay.count());
  // The interval goes out only together with a piece size; alone it has no effect.
  if (answer.trickleBytes > 0) {
    line.Add("trickle-bytes", static_cast<long long>(answer.trickleBytes));
    line.Add("trickle-ms", answer.trickleInterval.count());
  }
  if (answer.close != FakeAnswer::Close::kNever) line.Add("close", CloseMode(answer.close));
}

HttpHeader SplitHeader(std::string_view line) {
  const std::size_t colon = line.find(':');
  // Splits at the first colon, so the value may hold more of them: "Host: a.test:80" gives "Host"
  // and "a.test:80". Without a colon the whole line becomes the name and the value is empty.
  std::string_view value = colon == std::string_view::npos ? "" : line.substr(colon + 1);
  const std::size_t start = value.find_first_not_of(" \t");
  const std::size_t end = value.find_last_not_of(" \t");
  // A value of blanks only has no first non-blank character and becomes empty; this check also
  // keeps npos from reaching substr as a start position.
  value = start == std::string_view::npos ? "" : value.substr(start, end - start + 1);
  return {std::string(line.substr(0, colon)), std::string(value)};
}

RecordedRequest ToRequest(const ControlLine& line) {
  RecordedRequest request;
  request.method = line.Value("method").value_or("");
  request.target = line.Value("target").value_or("");
  request.version = line.Value("version").value_or("");
  request.site = line.Value("site").value_or("");
  request.path = line.Value("path").value_or("");
  // Text fields that are absent become empty, but the two flags must be there: Number throws when
  // one is missing.
  request.viaProxy = line.Number("proxy") != 0;
  request.tls = line.Number("tls") != 0;
  for (const std::string& header : line.Values("header")) {
    request.headers.push_back(SplitHeader(header));
  }
  request.body = line.Value("body").value_or("");
  return request;
}

bool EqualsIgnoringAsciiCase(std::string_view a, std::string_view b) {
  // The parameters are unsigned char because std::tolower is undefined for negative values other
  // than EOF, which a plain char above 0x7F may give. Texts of different lengths compare unequal.
  return std::ranges::equal(
      a, b, [](unsigned char x, unsigned char y) { return std::tolower(x) == std::tolower(y); });
}

}  // namespace

FakeAnswer FakeAnswer::Html(std::string body) {
  return {.headers = {{"Content-Type", "text/html; charset=utf-8"}}, .body = std::move(body)};
}

FakeAnswer FakeAnswer::Text(int status, std::string body) {
  return {.status = status,
          .headers = {{"Content-Type", "text/plain; charset=utf-8"}},
          .body = std::move(body)};
}

FakeAnswer FakeAnswer::Redirect(int status, std::string location) {
  return {.status = status, .headers = {{"Location", std::move(location)}}};
}

std::optional<std::string> RecordedRequest::Header(std::string_view name) const {
  for (const HttpHeader& header : headers) {
    if (EqualsIgnoringAsciiCase(header.name, name)) return header.value;
  }
  return std::nullopt;
}

FakeWeb::FakeWeb(const FakeWebOptions& options)
    : process_("fake_web.py", StartArguments(options)),
      port_(static_cast<int>(process_.Ready().Number("port"))),
      caFile_(process_.Ready().Value("ca").value_or("")) {}

// An empty path leaves no slash after the port, and the scheme falls back to http.
std::string FakeWeb::ProxyUrl() const { return Url(""); }

std::string FakeWeb::Url(std::string_view path, std::string_view scheme) const {
  return std::string(scheme) + "://127.0.0.1:" + std::to_string(port_) + std::string(path);
}

void FakeWeb::SetRoute(std::string_view site, std::string_view path, const FakeAnswer& answer) {
  SetRouteSequence(site, path, {answer});
}

void FakeWeb::SetRouteSequence(std::string_view site, std::string_view path,
                               const std::vector<FakeAnswer>& answers) {
  ControlLine line("route");
  line.Add("site", site).Add("path", path);
  // The order of the groups on the line is the order in which the answers are used, so they are
  // added just as given.
  for (const FakeAnswer& answer : answers) AddAnswer(line, answer);
  process_.Command(line);
}

std::vector<RecordedRequest> FakeWeb::Requests() {
  std::vector<RecordedRequest> requests;
  for (const ControlLine& line : process_.Command(ControlLine("requests"))) {
    requests.push_back(ToRequest(line));
  }
  return requests;
}

void FakeWeb::ClearRequests() { process_.Command(ControlLine("clear-requests")); }

}  // namespace tuvaro::testing
