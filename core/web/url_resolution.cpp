#include "core/web/url_resolution.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <vector>

#include "core/text/ascii_text.h"
#include "core/web/host_identity.h"
#include "platform/ascii_case.h"
#include "platform/text_encoding.h"

namespace tuvaro::core {
namespace {

constexpr std::string_view kSchemeSeparator = "://";

bool IsSchemeChar(char c) {
  return platform::IsAsciiLetterOrDigit(c) || c == '+' || c == '-' || c == '.';
}

// The path without its query and fragment, and what follows it.
std::pair<std::string_view, std::string_view> SplitOffQuery(std::string_view path) {
  const size_t end = path.find_first_of("?#");
  if (end == std::string_view::npos) return {path, {}};
  return {path.substr(0, end), path.substr(end)};
}

// The path with its "." and ".." segments applied; the path begins with '/'.
std::string RemoveDotSegments(std::string_view path) {
  std::vector<std::string_view> segments;
  size_t start = 1;
  while (start <= path.size()) {
    size_t end = path.find('/', start);
    if (end == std::string_view::npos) end = path.size();
    const std::string_view segment = path.substr(start, end - start);
    const bool last = end == path.size();
    if (segment == "..") {
      if (!segments.empty()) segments.pop_back();
      if (last) segments.emplace_back();  // "a/.." names the folder: keep its trailing '/'
    } else if (segment == ".") {
      if (last) segments.emplace_back();
    } else {
      segments.push_back(segment);
    }
    start = end + 1;
  }
  std::string result;
  for (const std::string_view segment : segments) {
    result += '/';
    result += segment;
  }
  return result.empty() ? "/" : result;
}

bool IsControlByteOrBlank(char c) {
  const auto code = static_cast<unsigned char>(c);
  return code <= ' ' || code == 0x7F;
}

// Whether a control character begins at `offset`: C0, DEL, C1 (as UTF-8), or one that changes the
// layout out of sight (a bidi override makes "moc.evil" read as "live.com").
bool IsControlCharacterAt(std::string_view text, size_t offset) {
  const auto byte = static_cast<unsigned char>(text[offset]);
  if (byte < 0x20 || byte == 0x7F) return true;
  if (byte < 0x80) return false;
  const size_t length = platform::Utf8SequenceLength(text, offset);
  if (length < 2) return false;
  const std::uint32_t codePoint = platform::Utf8CodePoint(text, offset, length);
  return (codePoint >= 0x80 && codePoint <= 0x9F) || platform::IsHiddenLayoutControl(codePoint);
}

// The default port of a special scheme; 0 for any other scheme.
int DefaultPort(std::string_view scheme) {
  if (scheme == "http" || scheme == "ws") return 80;
  if (scheme == "https" || scheme == "wss") return 443;
  return 0;
}

// The input as the URL Standard reads it: C0 controls and blanks at both ends dropped, tabs and
// line breaks inside dropped.
std::string StrippedInput(std::string_view url) {
  while (!url.empty() && IsControlByteOrBlank(url.front()) && url.front() != 0x7F)
    url.remove_prefix(1);
  while (!url.empty() && IsControlByteOrBlank(url.back()) && url.back() != 0x7F)
    url.remove_suffix(1);
  std::string input;
  input.reserve(url.size());
  for (const char c : url) {
    if (c != '\t' && c != '\n' && c != '\r') input += c;
  }
  return input;
}

// One part of an IPv4 address as the URL Standard reads it: decimal, octal after a leading '0',
// hexadecimal after "0x"; nothing when it is no such number.
std::optional<std::uint64_t> IPv4Number(std::string_view part) {
  if (part.empty()) return std::nullopt;
  int radix = 10;
  if (part.size() >= 2 && part[0] == '0' && (part[1] == 'x' || part[1] == 'X')) {
    radix = 16;
    part.remove_prefix(2);
  } else if (part.size() >= 2 && part[0] == '0') {
    radix = 8;
    part.remove_prefix(1);
  }
  std::uint64_t value = 0;
  for (const char c : part) {
    const int digit = platform::AsciiHexDigitValue(c);
    if (digit < 0 || digit >= radix) return std::nullopt;
    value = value * radix + digit;
    if (value > 0xFFFFFFFFu) value = 0x100000000u;  // too large either way; no overflow
  }
  return value;
}

std::vector<std::string_view> DotSeparatedParts(std::string_view host) {
  std::vector<std::string_view> parts;
  size_t start = 0;
  while (true) {
    const size_t dot = host.find('.', start);
    parts.push_back(host.substr(start, dot == std::string_view::npos ? dot : dot - start));
    if (dot == std::string_view::npos) return parts;
    start = dot + 1;
  }
}

// Whether the last label of a domain is a number, which makes the whole host an IPv4 address.
bool EndsInANumber(std::vector<std::string_view> parts) {
  if (parts.back().empty()) {
    if (parts.size() == 1) return false;
    parts.pop_back();
  }
  const std::string_view last = parts.back();
  if (!last.empty() && std::all_of(last.begin(), last.end(), platform::IsAsciiDigit)) return true;
  return last.size() >= 2 && last[0] == '0' && (last[1] == 'x' || last[1] == 'X') &&
         IPv4Number(last).has_value();
}

// The dotted form of an IPv4 host ("127.1", "0x7f000001" and "0177.0.0.1" are all 127.0.0.1);
// nothing when it is not a valid address.
std::optional<std::string> DottedIPv4(std::vector<std::string_view> parts) {
  if (parts.back().empty() && parts.size() > 1) parts.pop_back();
  if (parts.size() > 4) return std::nullopt;
  std::uint64_t address = 0;
  for (size_t i = 0; i < parts.size(); ++i) {
    const std::optional<std::uint64_t> number = IPv4Number(parts[i]);
    if (!number) return std::nullopt;
    const bool last = i + 1 == parts.size();
    const std::uint64_t limit = last ? std::uint64_t{1} << (8 * (5 - parts.size())) : 256;
    if (*number >= limit) return std::nullopt;
    address = last ? address * limit + *number : address * 256 + *number;
  }
  std::string dotted;
  for (int shift = 24; shift >= 0; shift -= 8) {
    if (!dotted.empty()) dotted += '.';
    dotted += std::to_string((address >> shift) & 0xFF);
  }
  return dotted;
}

// "[...]" in the URL Standard's form: lower-case hexadecimal pieces, the first longest run of
// two or more zero pieces as "::"; nothing when it is no IPv6 address.
std::optional<std::string> BracketedIPv6(std::string_view inside) {
  std::array<unsigned char, 16> bytes{};
  if (inside.find('%') != std::string_view::npos ||
      inet_pton(AF_INET6, std::string(inside).c_str(), bytes.data()) != 1) {
    return std::nullopt;
  }
  std::array<unsigned, 8> pieces{};
  for (size_t i = 0; i < 8; ++i) pieces[i] = bytes[2 * i] * 256u + bytes[2 * i + 1];
  size_t runStart = 8, runLength = 0;
  for (size_t i = 0; i < 8;) {
    size_t end = i;
    while (end < 8 && pieces[end] == 0) ++end;
    if (end - i > runLength && end - i >= 2) {
      runStart = i;
      runLength = end - i;
    }
    i = end == i ? i + 1 : end;
  }
  std::string text = "[";
  static constexpr char kHex[] = "0123456789abcdef";
  for (size_t i = 0; i < 8; ++i) {
    if (i == runStart) {
      text += i == 0 ? "::" : ":";
      i += runLength - 1;
      continue;
    }
    std::string piece;
    for (unsigned value = pieces[i]; piece.empty() || value != 0; value /= 16)
      piece.insert(piece.begin(), kHex[value % 16]);
    text += piece;
    if (i != 7) text += ':';
  }
  return text + "]";
}

// Code points no domain may hold once decoded (the URL Standard's forbidden domain code points).
bool IsForbiddenInDomain(char c) {
  return IsControlByteOrBlank(c) ||
         std::string_view("#%/:<>?@[\\]^|").find(c) != std::string_view::npos;
}

}  // namespace

std::optional<std::string> ParseWebHost(std::string_view text) {
  if (text.empty()) return std::nullopt;
  if (text.front() == '[') {
    if (text.back() != ']') return std::nullopt;
    return BracketedIPv6(text.substr(1, text.size() - 2));
  }
  const std::string decoded = DecodePercentEscapes(text);
  std::optional<std::string> domain =
      platform::IsAsciiText(decoded) && !ContainsNoCase(decoded, "xn--")
          ? platform::AsciiLowerCase(decoded)
          : DomainToAscii(decoded);
  if (!domain || domain->empty()) return std::nullopt;
  if (std::any_of(domain->begin(), domain->end(), IsForbiddenInDomain)) return std::nullopt;
  const std::vector<std::string_view> parts = DotSeparatedParts(*domain);
  if (EndsInANumber(parts)) return DottedIPv4(parts);
  return domain;
}

namespace {

// The port of an authority (the text after the host's ':'); nothing when it is not a number up
// to 65535. An empty port is the scheme's default.
std::optional<int> ParsedPort(std::string_view text, int defaultPort) {
  if (text.empty()) return defaultPort;
  int port = 0;
  for (const char c : text) {
    if (!platform::IsAsciiDigit(c)) return std::nullopt;
    port = port * 10 + (c - '0');
    if (port > 65535) return std::nullopt;
  }
  return port;
}

// `text` with the bytes a browser escapes in a path or query as percent escapes.
std::string Escaped(std::string_view text, std::string_view alsoEscaped) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string escaped;
  escaped.reserve(text.size());
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte <= 0x20 || byte >= 0x7F || alsoEscaped.find(c) != std::string_view::npos) {
      escaped += '%';
      escaped += kHex[byte >> 4];
      escaped += kHex[byte & 0xF];
    } else {
      escaped += c;
    }
  }
  return escaped;
}

// The path and query after the authority, as a browser sends them: '\' read as '/', "." and ".."
// segments applied, the fragment dropped.
std::string PathAsSent(std::string_view rest) {
  rest = rest.substr(0, rest.find('#'));
  const size_t queryStart = std::min(rest.find('?'), rest.size());
  std::string path(rest.substr(0, queryStart));
  std::replace(path.begin(), path.end(), '\\', '/');
  if (path.empty()) path = "/";
  std::string sent = Escaped(RemoveDotSegments(path), "\"<>`{}");
  if (queryStart < rest.size()) sent += Escaped(rest.substr(queryStart), "\"<>'");
  return sent;
}

bool IsLoopbackOrPrivateIPv4(std::uint32_t address) {
  const auto in = [address](std::uint32_t network, int bits) {
    return (address >> (32 - bits)) == (network >> (32 - bits));
  };
  return in(0x00000000, 8) || in(0x7F000000, 8) || in(0x0A000000, 8) || in(0xAC100000, 12) ||
         in(0xC0A80000, 16) || in(0xA9FE0000, 16) || in(0x64400000, 10);
}

// An IPv6 address (16 bytes) of the user's machine or network: loopback, unspecified, an
// IPv4-mapped local address, unique-local (fc00::/7), link-local (fe80::/10) or site-local
// (fec0::/10, deprecated but still routed inside some networks).
bool IsLocalIPv6(const unsigned char* bytes) {
  const auto zero = [](unsigned char b) { return b == 0; };
  const bool zeroPrefix = std::all_of(bytes, bytes + 10, zero);
  if (zeroPrefix && bytes[10] == 0xFF && bytes[11] == 0xFF) {  // ::ffff:a.b.c.d
    return IsLoopbackOrPrivateIPv4(static_cast<std::uint32_t>(bytes[12]) << 24 | bytes[13] << 16 |
                                   bytes[14] << 8 | bytes[15]);
  }
  const bool loopbackOrUnspecified = zeroPrefix && bytes[10] == 0 && bytes[11] == 0 &&
                                     std::all_of(bytes + 12, bytes + 15, zero) && bytes[15] <= 1;
  return loopbackOrUnspecified || (bytes[0] & 0xFE) == 0xFC ||
         (bytes[0] == 0xFE && (bytes[1] & 0x80) == 0x80);
}

}  // namespace

std::string DecodePercentEscapes(std::string_view text) {
  std::string decoded;
  decoded.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size()) {
      const int high = platform::AsciiHexDigitValue(text[i + 1]);
      const int low = platform::AsciiHexDigitValue(text[i + 2]);
      if (high >= 0 && low >= 0) {
        decoded += static_cast<char>(high * 16 + low);
        i += 2;
        continue;
      }
    }
    decoded += text[i];
  }
  return decoded;
}

std::optional<TWebURL> ParseWebURL(std::string_view url) {
  const std::string input = StrippedInput(url);
  const size_t colon = input.find(':');
  if (colon == std::string::npos || colon == 0 || !platform::IsAsciiLetter(input[0]) ||
      !std::all_of(input.begin(), input.begin() + colon, IsSchemeChar)) {
    return std::nullopt;
  }
  TWebURL parsed;
  parsed.scheme = platform::AsciiLowerCase(std::string_view(input).substr(0, colon));
  const int defaultPort = DefaultPort(parsed.scheme);
  if (defaultPort == 0) return std::nullopt;
  std::string_view rest = std::string_view(input).substr(colon + 1);
  while (!rest.empty() && (rest.front() == '/' || rest.front() == '\\')) rest.remove_prefix(1);
  const TAuthority authority = ReadAuthority(rest);
  const std::optional<std::string> host = ParseWebHost(authority.host);
  const std::optional<int> port = ParsedPort(authority.port, defaultPort);
  if (!host || !port) return std::nullopt;
  parsed.userInfo = authority.userInfo;
  parsed.host = *host;
  parsed.port = *port;
  parsed.path = PathAsSent(rest.substr(authority.end));
  return parsed;
}

std::string TWebURL::Site() const { return scheme + "://" + host + ":" + std::to_string(port); }

std::string TWebURL::Serialized() const {
  std::string text = scheme + "://" + host;
  if (port != DefaultPort(scheme)) text += ":" + std::to_string(port);
  return text + path;
}

namespace {

// `url` parsed when it is an http or https address that names no user: one a page may be
// fetched from.
std::optional<TWebURL> FetchableWebURL(std::string_view url) {
  std::optional<TWebURL> parsed = ParseWebURL(url);
  if (!parsed || parsed->userInfo || (parsed->scheme != "http" && parsed->scheme != "https"))
    return std::nullopt;
  return parsed;
}

}  // namespace

std::string SiteOfURL(std::string_view url) {
  const std::optional<TWebURL> parsed = FetchableWebURL(url);
  return parsed ? parsed->Site() : std::string();
}

std::string FetchableURL(std::string_view url) {
  const std::optional<TWebURL> parsed = FetchableWebURL(url);
  return parsed ? parsed->Serialized() : std::string();
}

bool IsLocalOnlyHostName(std::string_view host) {
  if (host.ends_with('.')) host.remove_suffix(1);  // "localhost." is localhost
  if (host.empty() || host.starts_with('[')) return false;
  in_addr address{};
  if (inet_pton(AF_INET, std::string(host).c_str(), &address) == 1) return false;
  // Names whose meaning is given only by the user's machine or network: a single label is
  // completed by his resolver's search list ("router", "wpad"), and these suffixes are reserved
  // for home and private networks, never delegated on the Internet.
  static constexpr std::string_view kLocalSuffixes[] = {".localhost", ".local",     ".localdomain",
                                                        ".lan",       ".home.arpa", ".internal"};
  if (host.find('.') == std::string_view::npos) return true;
  if (platform::EqualsNoCase(host, "home.arpa")) return true;
  for (const std::string_view suffix : kLocalSuffixes) {
    if (host.size() > suffix.size() &&
        platform::EqualsNoCase(host.substr(host.size() - suffix.size()), suffix)) {
      return true;
    }
  }
  // The machine's own name stands in its /etc/hosts for one of its own addresses (127.0.1.1).
  std::array<char, 256> name{};
  return gethostname(name.data(), name.size() - 1) == 0 && name[0] != 0 &&
         platform::EqualsNoCase(host, std::string_view(name.data()));
}

bool IsLocalNetworkHost(std::string_view host) {
  if (IsLocalOnlyHostName(host)) return true;
  if (host.ends_with('.')) host.remove_suffix(1);
  if (host.starts_with('[')) {
    std::array<unsigned char, 16> bytes{};
    const std::string inside(host.substr(1, host.size() - 2));
    return inet_pton(AF_INET6, inside.c_str(), bytes.data()) == 1 && IsLocalIPv6(bytes.data());
  }
  in_addr address{};
  if (inet_pton(AF_INET, std::string(host).c_str(), &address) != 1) return false;
  return IsLoopbackOrPrivateIPv4(ntohl(address.s_addr));
}

bool IsLocalNetworkURL(std::string_view url) {
  const std::optional<TWebURL> parsed = ParseWebURL(url);
  return parsed && IsLocalNetworkHost(parsed->host);
}

bool IsLocalNetworkAddress(const sockaddr* address) {
  if (address == nullptr) return false;
  if (address->sa_family == AF_INET) {
    sockaddr_in in{};
    std::memcpy(&in, address, sizeof in);
    return IsLoopbackOrPrivateIPv4(ntohl(in.sin_addr.s_addr));
  }
  if (address->sa_family == AF_INET6) {
    sockaddr_in6 in6{};
    std::memcpy(&in6, address, sizeof in6);
    return IsLocalIPv6(in6.sin6_addr.s6_addr);
  }
  return true;  // a Unix socket or any other family lies on this machine
}

bool IsWebAddress(std::string_view url) {
  return platform::StartsWithNoCase(url, "http://") || platform::StartsWithNoCase(url, "https://");
}

std::string WebLinkURL(std::string_view url) {
  const auto blankOrControl = [](char c) { return static_cast<unsigned char>(c) <= 0x20; };
  while (!url.empty() && blankOrControl(url.front())) url.remove_prefix(1);
  while (!url.empty() && blankOrControl(url.back())) url.remove_suffix(1);
  std::string link;
  link.reserve(url.size());
  for (size_t offset = 0; offset < url.size(); ++offset) {
    const char c = url[offset];
    if (c == '\t' || c == '\r' || c == '\n') continue;
    if (IsControlCharacterAt(url, offset)) return {};
    link += c;
  }
  if (!IsWebAddress(link) || !SplitURL(link)) return {};
  return link;
}

bool HasScheme(std::string_view link) {
  const size_t separator = link.find(kSchemeSeparator);
  if (separator == std::string_view::npos || separator == 0) return false;
  const std::string_view scheme = link.substr(0, separator);
  if (!platform::IsAsciiLetter(scheme[0])) {
    return false;
  }
  for (const char c : scheme) {
    if (!IsSchemeChar(c)) return false;
  }
  return true;
}

TAuthority ReadAuthority(std::string_view afterScheme) {
  TAuthority authority;
  authority.end = std::min(afterScheme.find_first_of("/?#\\"), afterScheme.size());
  std::string_view text = afterScheme.substr(0, authority.end);
  authority.valid = std::none_of(text.begin(), text.end(), IsControlByteOrBlank);
  if (const size_t at = text.rfind('@'); at != std::string_view::npos) {
    authority.userInfo = true;
    text.remove_prefix(at + 1);
  }
  // The colons inside a bracketed IPv6 address are not the port's.
  const size_t close = text.starts_with('[') ? text.find(']') : std::string_view::npos;
  const size_t colon = text.find(':', close == std::string_view::npos ? 0 : close);
  authority.host = text.substr(0, colon);
  if (colon != std::string_view::npos) authority.port = text.substr(colon + 1);
  return authority;
}

std::optional<TURLParts> SplitURL(std::string_view url) {
  if (!HasScheme(url)) return std::nullopt;
  const size_t separator = url.find(kSchemeSeparator);
  const std::string_view rest = url.substr(separator + kSchemeSeparator.size());
  const TAuthority authority = ReadAuthority(rest);
  std::string_view host = authority.host;
  if (host.ends_with('.')) host.remove_suffix(1);
  if (!authority.valid || host.empty()) return std::nullopt;
  return TURLParts{.scheme = url.substr(0, separator),
                   .authority = rest.substr(0, authority.end),
                   .host = host,
                   .port = authority.port,
                   .path = rest.substr(authority.end)};
}

std::string OriginOfURL(std::string_view url) {
  const std::optional<TURLParts> parts = SplitURL(url);
  if (!parts) return {};
  std::string origin = platform::AsciiLowerCase(parts->scheme) + std::string(kSchemeSeparator) +
                       platform::AsciiLowerCase(parts->host);
  if (!parts->port.empty()) origin += ":" + std::string(parts->port);
  return origin;
}

std::string ResolveURL(std::string_view baseURL, std::string_view link) {
  if (HasScheme(link)) return std::string(link);
  const std::optional<TURLParts> base = SplitURL(baseURL);
  if (!base) return {};
  const std::string scheme(base->scheme);
  if (link.starts_with("//")) return scheme + ":" + std::string(link);
  const std::string origin = scheme + std::string(kSchemeSeparator) + std::string(base->authority);

  if (link.empty()) return std::string(baseURL);
  if (link.front() == '#')
    return std::string(baseURL.substr(0, baseURL.find('#'))) + std::string(link);
  const std::string_view basePath = SplitOffQuery(base->path).first;
  if (link.front() == '?')
    return origin + std::string(basePath.empty() ? "/" : basePath) + std::string(link);
  std::string merged;
  if (link.front() == '/') {
    merged = link;
  } else {
    const size_t folderEnd = basePath.rfind('/');
    merged =
        folderEnd == std::string_view::npos ? "/" : std::string(basePath.substr(0, folderEnd + 1));
    merged += link;
  }
  const auto [path, query] = SplitOffQuery(merged);
  return origin + RemoveDotSegments(path) + std::string(query);
}

}  // namespace tuvaro::core
