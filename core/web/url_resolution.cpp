#include "core/web/url_resolution.h"

#include <algorithm>
#include <vector>

#include "core/text/ascii_text.h"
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
  if (const size_t at = text.rfind('@'); at != std::string_view::npos) text.remove_prefix(at + 1);
  // The colons inside a bracketed IPv6 address are not the port's.
  const size_t close = text.starts_with('[') ? text.find(']') : std::string_view::npos;
  const size_t colon = text.find(':', close == std::string_view::npos ? 0 : close);
  authority.host = text.substr(0, colon);
  if (colon != std::string_view::npos) authority.port = text.substr(colon + 1);
  if (authority.host.ends_with('.')) authority.host.remove_suffix(1);
  return authority;
}

std::optional<TURLParts> SplitURL(std::string_view url) {
  if (!HasScheme(url)) return std::nullopt;
  const size_t separator = url.find(kSchemeSeparator);
  const std::string_view rest = url.substr(separator + kSchemeSeparator.size());
  const TAuthority authority = ReadAuthority(rest);
  if (!authority.valid || authority.host.empty()) return std::nullopt;
  return TURLParts{.scheme = url.substr(0, separator),
                   .authority = rest.substr(0, authority.end),
                   .host = authority.host,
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
