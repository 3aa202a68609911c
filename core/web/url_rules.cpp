#include "core/web/url_rules.h"

#include <arpa/inet.h>
#include <libpsl.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <optional>

#include "core/base/assertion.h"
#include "core/text/ascii_text.h"
#include "core/text/text_utilities.h"
#include "core/web/host_identity.h"
#include "core/web/html_entities.h"
#include "core/web/url_resolution.h"
#include "platform/ascii_case.h"

namespace tuvaro::core {
namespace {

constexpr std::string_view kHttp = "http://";
constexpr std::string_view kHttps = "https://";

// The address without a leading "http://" and then without a leading "https://".
std::string_view WithoutScheme(std::string_view url) {
  if (platform::StartsWithNoCase(url, kHttp)) url.remove_prefix(kHttp.size());
  if (platform::StartsWithNoCase(url, kHttps)) url.remove_prefix(kHttps.size());
  return url;
}

// "http://" or "https://" when the address names that scheme ("http:" or "https:", in any case);
// empty when it names neither.
std::string_view WebSchemeOf(std::string_view url) {
  if (platform::StartsWithNoCase(url, "http:")) return kHttp;
  if (platform::StartsWithNoCase(url, "https:")) return kHttps;
  return {};
}

bool IsSlash(char c) { return c == '/' || c == '\\'; }

// An address as the rules read it.
struct TSiteAddress {
  std::string_view scheme;    // kHttp or kHttps; empty for an address written without a scheme
  TAuthority authority;       // as written
  std::string host;           // ASCII form in lower case, without a trailing dot
  bool browserReads = false;  // ParseWebHost reads the host: an address a browser may go to
  std::string_view rest;      // what follows the authority
};

// `url` read as a browser reads an http address: its authority after the scheme and two slashes
// ('\' counts as '/') or, without a scheme, from its start, split by ReadAuthority, its host read
// by ParseWebHost once its character references are decoded (as a browser gets a link's address).
// A host no browser goes to (a forbidden character, an IPv4 number out of range) is never fetched;
// it keeps the form it has always been compared in (HostKey), which partners stored with such an
// address hold as their domain. Nothing when the host is empty, the authority holds a control byte
// or a blank, or the scheme is not followed by two slashes and a host (a browser would skip a
// third slash; no rule guesses).
std::optional<TSiteAddress> ReadSiteAddress(std::string_view url) {
  url = TrimBlanks(url);
  TSiteAddress site;
  site.scheme = WebSchemeOf(url);
  if (!site.scheme.empty()) {
    url.remove_prefix(site.scheme.size() - 2);
    if (url.size() < 2 || !IsSlash(url[0]) || !IsSlash(url[1])) return std::nullopt;
    url.remove_prefix(2);
  }
  site.authority = ReadAuthority(url);
  if (!site.authority.valid) return std::nullopt;
  std::optional<std::string> host = ParseWebHost(DecodeHTMLEntities(site.authority.host));
  site.browserReads = host.has_value();
  site.host = host ? *std::move(host) : HostKey(site.authority.host);
  if (site.host.ends_with('.')) site.host.pop_back();
  if (site.host.empty()) return std::nullopt;
  site.rest = url.substr(site.authority.end);
  return site;
}

// The path of a normal form: it begins with '/', as a browser writes it; a '\\' that ends the
// host stands for that '/'.
void AppendNormalPath(std::string_view path, std::string& result) {
  if (path.starts_with('\\')) path.remove_prefix(1);
  if (!path.starts_with('/')) result += '/';
  result += path;
}

bool IsIPAddress(const std::string& host) {
  in_addr v4{};
  return inet_pton(AF_INET, host.c_str(), &v4) == 1 || host.starts_with('[');
}

// The newest Public Suffix List at hand: the system's list file or the one built into libpsl.
const psl_ctx_t* PublicSuffixList() {
  struct Free {
    void operator()(psl_ctx_t* list) const { psl_free(list); }
  };
  static const std::unique_ptr<psl_ctx_t, Free> latest(psl_latest(nullptr));
  return latest ? latest.get() : psl_builtin();
}

// Shared test of "name.xx" domains: a '.', a non-empty first label, a second label of 2 or more.
bool HasPlausibleLabels(std::string_view text) {
  return text.find('.') != std::string_view::npos && !GetNthField(text, ".", 1).empty() &&
         GetNthField(text, ".", 2).size() > 1;
}

// Characters no host name holds that would end an HTML attribute or start a tag where the
// address is written into a page (a link directory, the preview).
bool HasMarkupCharacter(std::string_view host) {
  return host.find_first_of("<>\"'") != std::string_view::npos;
}

// NormalizeURL, with the host in its ASCII form (HostKey) when `asciiHost` is set.
std::string NormalForm(std::string_view address, bool asciiHost) {
  if (WebSchemeOf(TrimBlanks(address)).empty()) return std::string(address);
  const std::optional<TSiteAddress> site = ReadSiteAddress(address);
  if (!site) return {};
  const double number = StrToNumber(site->authority.port);
  const long long port = std::abs(number) < 1e15 ? static_cast<long long>(number) : 0;
  std::string result(site->scheme);
  result += asciiHost ? site->host : NormalHost(site->host);
  if (port != 0 && port != (site->scheme == kHttps ? 443 : 80)) {
    result += ":" + std::to_string(port);
  }
  AppendNormalPath(site->rest, result);
  return result;
}

// Whether `host` is `domain` or a name under it.
bool IsNameUnder(std::string_view host, std::string_view domain) {
  if (domain.empty() || host.size() < domain.size()) return false;
  const size_t start = host.size() - domain.size();
  return platform::EqualsNoCase(host.substr(start), domain) &&
         (start == 0 || host[start - 1] == '.');
}

// Whether `domain` stands in `text` (a path and query; '\\' is '/' there) as a whole name: after
// one of the bytes that end what comes before a host in a passed-on address and before one that
// ends a host.
bool StandsAsNameIn(std::string_view text, std::string_view domain) {
  constexpr std::string_view kBefore = "/\\=.@";
  constexpr std::string_view kAfter = "/\\:?&#";
  if (domain.empty()) return false;
  for (size_t at = 1; at + domain.size() <= text.size(); ++at) {
    if (kBefore.find(text[at - 1]) == std::string_view::npos) continue;
    const size_t end = at + domain.size();
    if (end < text.size() && kAfter.find(text[end]) == std::string_view::npos) continue;
    if (platform::EqualsNoCase(text.substr(at, domain.size()), domain)) return true;
  }
  return false;
}

}  // namespace

std::string GetRootURL(std::string_view address, bool withScheme) {
  Assert(!address.empty(), "GetRootURL: the address is empty");
  const std::string_view scheme = WebSchemeOf(TrimBlanks(address));
  if (scheme.empty()) return std::string(address);
  const std::optional<TSiteAddress> site = ReadSiteAddress(address);
  if (!site) return {};
  return (withScheme ? std::string(scheme) : std::string()) + NormalHost(site->host) + "/";
}

std::string GetDomainName(std::string_view url) {
  Assert(!url.empty(), "GetDomainName: the address is empty");
  const std::optional<TSiteAddress> site = ReadSiteAddress(url);
  if (!site) return {};
  const std::string& host = site->host;
  if (IsIPAddress(host)) return host;
  const psl_ctx_t* list = PublicSuffixList();
  if (list == nullptr) return host;
  const char* registrable = psl_registrable_domain(list, host.c_str());
  return registrable != nullptr ? std::string(registrable) : host;
}

bool NamesDomain(std::string_view url, std::span<const std::string> domains) {
  const std::optional<TSiteAddress> site = ReadSiteAddress(url);
  if (!site) return false;
  const std::string_view pathAndQuery = site->rest.substr(0, site->rest.find('#'));
  return std::any_of(domains.begin(), domains.end(), [&](const std::string& domain) {
    return IsNameUnder(site->host, domain) || StandsAsNameIn(pathAndQuery, domain);
  });
}

std::string GetURLFileName(std::string_view url) {
  Assert(!url.empty(), "GetURLFileName: the address is empty");
  const std::string_view rest = WithoutScheme(url);
  const size_t slash = rest.rfind('/');
  return slash == std::string_view::npos ? "/" : std::string(rest.substr(slash + 1));
}

std::string NormalizeURL(std::string_view address) {
  Assert(!address.empty(), "NormalizeURL: the address is empty");
  return NormalForm(address, false);
}

std::string URLKey(std::string_view address) {
  Assert(!address.empty(), "URLKey: the address is empty");
  return NormalForm(address, true);
}

std::string WithHTTPScheme(std::string_view url) {
  if (platform::StartsWithNoCase(url, kHttp) || platform::StartsWithNoCase(url, kHttps))
    return std::string(url);
  return std::string(kHttp).append(url);
}

bool IsValidURL(std::string_view url) {
  std::string_view text = WithoutScheme(TrimBlanks(url));
  if (platform::StartsWithNoCase(text, "www.")) text.remove_prefix(4);
  if (text.size() <= 3 || !HasPlausibleLabels(text)) return false;
  const std::optional<TSiteAddress> site = ReadSiteAddress(url);
  return site && site->browserReads && !HasMarkupCharacter(site->host);
}

bool IsRootURL(std::string_view url) {
  const size_t scheme = url.find("://");
  const size_t slash = url.find('/', scheme == std::string_view::npos ? 0 : scheme + 3);
  return slash == std::string_view::npos || slash + 1 == url.size();
}

std::string URLEncode(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string result;
  result.reserve(text.size() * 3);
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (platform::IsAsciiLetterOrDigit(c) || c == ',' || c == '.') {
      result += c;
    } else if (c == ' ') {
      result += '+';
    } else {
      result += '%';
      result += kHex[byte >> 4];
      result += kHex[byte & 0x0F];
    }
  }
  return result;
}

bool IsValidEmailAddress(std::string_view address) {
  return address.size() >= 6 && GetFieldCount(address, "@") == 2 &&
         HasPlausibleLabels(GetNthField(address, "@", 2));
}

}  // namespace tuvaro::core
