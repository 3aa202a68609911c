#include "core/options/system_proxy.h"

#include <cmath>

#include "core/base/constants.h"
#include "core/text/text_utilities.h"
#include "platform/ascii_case.h"
#include "platform/proxy_environment.h"

namespace tuvaro::core {
namespace {

constexpr std::string_view kBlanks = " \t\r\n";

std::string_view TrimSpaceTabCrLf(std::string_view text) {
  const size_t first = text.find_first_not_of(kBlanks);
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(kBlanks) - first + 1);
}

// The entry of the HTTP proxy: the "http=" entry of a per-protocol list, else the first entry.
// Nothing (an empty view) when a per-protocol list has no "http" entry.
std::string_view HttpEntry(std::string_view setting) {
  if (const int pos = FindPos(setting, "http=", false); pos > 0) {
    setting.remove_prefix(static_cast<size_t>(pos - 1) + 5);
    return setting.substr(0, setting.find(';'));
  }
  setting = setting.substr(0, setting.find(';'));
  // "ftp=host" and the like name proxies for other protocols only. A '=' after "://" belongs to
  // a login or a path.
  const size_t equals = setting.find('=');
  if (equals != std::string_view::npos && equals < setting.find("://")) return {};
  return setting;
}

// The "host:port" part of a URL; nothing for a scheme other than http.
std::string_view AuthorityOfUrl(std::string_view entry) {
  const size_t schemeEnd = entry.find("://");
  if (schemeEnd == std::string_view::npos) return entry;
  const std::string_view scheme = entry.substr(0, schemeEnd);
  if (scheme.size() != 4 || !platform::StartsWithNoCase(scheme, "http")) return {};
  std::string_view authority = entry.substr(schemeEnd + 3);
  authority = authority.substr(0, authority.find('/'));
  // The login is never adopted, so it goes with its '@' (a password may itself hold '@').
  if (const size_t at = authority.rfind('@'); at != std::string_view::npos) {
    authority.remove_prefix(at + 1);
  }
  return authority;
}

int PortNumber(std::string_view text) {
  const double number = std::round(StrToNumber(text));
  return number >= 1 && number <= kHighestPort ? static_cast<int>(number) : 0;
}

}  // namespace

void ParseProxySetting(std::string_view setting, std::string& host, int& port) {
  host.clear();
  port = 0;
  std::string_view authority =
      TrimSpaceTabCrLf(AuthorityOfUrl(TrimSpaceTabCrLf(HttpEntry(TrimSpaceTabCrLf(setting)))));
  // A bracketed IPv6 address keeps its brackets; its port follows the ']', and an address whose
  // ']' is missing has none.
  const size_t portSearchFrom = authority.starts_with('[') ? authority.find(']') : 0;
  const size_t hostEnd = portSearchFrom == std::string_view::npos
                             ? std::string_view::npos
                             : authority.find(':', portSearchFrom);
  if (hostEnd != std::string_view::npos) {
    port = PortNumber(authority.substr(hostEnd + 1));
    authority = authority.substr(0, hostEnd);
  }
  host = TrimSpaceTabCrLf(authority);
  if (host.empty()) port = 0;
}

void GetIEProxySettings(std::string& host, int& port) {
  ParseProxySetting(platform::SystemProxySetting(), host, port);
}

}  // namespace tuvaro::core
