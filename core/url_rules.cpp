/*
 * Cuts web addresses apart by plain text search to give a site's root, its registrable domain, a
 * file name or a normalized form, and makes rough checks of addresses and e-mail domains. The
 * functions drop the scheme first, and those that need the host then pass the rest to HostOf. The
 * functions that return a part or a form of an address assert that it is not empty; the yes-or-no
 * checks and URLEncode do not. The one state shared between calls is the public suffix list,
 * loaded at first need.
 */
#include "core/url_rules.h"

#include <arpa/inet.h>
#include <libpsl.h>

#include <cmath>
#include <memory>

#include "core/ascii_case.h"
#include "core/assertion.h"
#include "core/text_utilities.h"

namespace tuvaro::core {
namespace {

// Matched in any case but written out as they stand here, so a result built from them has its
// scheme in lower case.
constexpr std::string_view kHttp = "http://";
constexpr std::string_view kHttps = "https://";

// The address without a leading "http://" and then without a leading "https://".
std::string_view WithoutScheme(std::string_view url) {
  if (StartsWithNoCase(url, kHttp)) url.remove_prefix(kHttp.size());
  if (StartsWithNoCase(url, kHttps)) url.remove_prefix(kHttps.size());
  return url;
}

// The host of an address without its scheme: the text before the first '/', then before the
// first ':' (the port). A bracketed IPv6 address is kept whole with its brackets.
std::string_view HostOf(std::string_view rest) {
  rest = rest.substr(0, rest.find('/'));
  if (rest.starts_with('[')) {
    const size_t close = rest.find(']');
    if (close != std::string_view::npos) return rest.substr(0, close + 1);
  }
  return rest.substr(0, rest.find(':'));
}

bool IsIPAddress(const std::string& host) {
  // A leading bracket is enough to count as IPv6; IPv4 has to be a full dotted quad.
  in_addr v4{};
  return inet_pton(AF_INET, host.c_str(), &v4) == 1 || host.starts_with('[');
}

// The newest Public Suffix List at hand: the system's list file or the one built into libpsl.
const psl_ctx_t* PublicSuffixList() {
  struct Free {
    void operator()(psl_ctx_t* list) const { psl_free(list); }
  };
  // Loaded at the first call and kept until the program ends, so a list file updated meanwhile is
  // not seen. The result can still be null, which GetDomainName checks.
  static const std::unique_ptr<psl_ctx_t, Free> latest(psl_latest(nullptr));
  return latest ? latest.get() : psl_builtin();
}

std::string_view Trimmed(std::string_view text) {
  const size_t first = text.find_first_not_of(" \t\r\n");
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
}

// Shared test of "name.xx" domains: a '.', a non-empty first label, a second label of 2 or more.
bool HasPlausibleLabels(std::string_view text) {
  return text.find('.') != std::string_view::npos && !GetNthField(text, ".", 1).empty() &&
         GetNthField(text, ".", 2).size() > 1;
}

}  // namespace

std::string GetRootURL(std::string_view url, bool withScheme) {
  Assert(!url.empty(), "GetRootURL: the address is empty");
  if (!StartsWithNoCase(url, kHttp) && !StartsWithNoCase(url, kHttps)) return std::string(url);
  std::string_view scheme;
  for (std::string_view candidate : {kHttp, kHttps}) {
    if (StartsWithNoCase(url, candidate)) {
      scheme = candidate;
      url.remove_prefix(candidate.size());
    }
  }
  return (withScheme ? std::string(scheme) : std::string()) + AsciiLowerCase(HostOf(url)) + "/";
}

std::string GetDomainName(std::string_view url) {
  Assert(!url.empty(), "GetDomainName: the address is empty");
  std::string host = AsciiLowerCase(HostOf(WithoutScheme(url)));
  if (host.empty() || IsIPAddress(host)) return host;
  const psl_ctx_t* list = PublicSuffixList();
  if (list == nullptr) return host;
  const char* registrable = psl_registrable_domain(list, host.c_str());
  return registrable != nullptr ? std::string(registrable) : host;
}

std::string GetURLFileName(std::string_view url) {
  Assert(!url.empty(), "GetURLFileName: the address is empty");
  const std::string_view rest = WithoutScheme(url);
  const size_t slash = rest.rfind('/');
  return slash == std::string_view::npos ? "/" : std::string(rest.substr(slash + 1));
}

std::string NormalizeURL(std::string_view url) {
  Assert(!url.empty(), "NormalizeURL: the address is empty");
  const bool secure = StartsWithNoCase(url, kHttps);
  if (!secure && !StartsWithNoCase(url, kHttp)) return std::string(url);
  const std::string_view rest = url.substr(secure ? kHttps.size() : kHttp.size());
  const size_t slash = rest.find('/');
  const std::string_view path = slash == std::string_view::npos ? "/" : rest.substr(slash);
  std::string_view host = rest.substr(0, slash);
  long long port = 0;
  // The colons inside a bracketed IPv6 address are not the port's.
  const size_t hostName = HostOf(host).size();
  if (const size_t colon = host.find(':', hostName); colon != std::string_view::npos) {
    const double number = StrToNumber(host.substr(colon + 1));
    // The bound keeps the cast within long long and turns NaN into 0. Port 0 is left out of the
    // result below, as is the scheme's default port.
    port = std::abs(number) < 1e15 ? static_cast<long long>(number) : 0;
    host = host.substr(0, colon);
  }
  std::string result(secure ? kHttps : kHttp);
  result += AsciiLowerCase(host);
  if (port != 0 && port != (secure ? 443 : 80)) result += ":" + std::to_string(port);
  result += path;
  return result;
}

bool IsValidURL(std::string_view url) {
  std::string_view text = WithoutScheme(Trimmed(url));
  if (StartsWithNoCase(text, "www.")) text.remove_prefix(4);
  return text.size() > 3 && HasPlausibleLabels(text);
}

bool IsRootURL(std::string_view url) {
  const size_t scheme = url.find("://");
  // The search starts after "://", so the first slash found ends the host. No slash, or one as the
  // last character, means the root.
  const size_t slash = url.find('/', scheme == std::string_view::npos ? 0 : scheme + 3);
  return slash == std::string_view::npos || slash + 1 == url.size();
}

std::string URLEncode(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string result;
  result.reserve(text.size() * 3);
  for (const char c : text) {
    // Plain char may be signed; the shift below needs 0 to 255 to stay inside kHex. Text is
    // encoded byte by byte, so "é" in UTF-8 becomes "%C3%A9".
    const auto byte = static_cast<unsigned char>(c);
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == ',' ||
        c == '.') {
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
