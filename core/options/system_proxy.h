#pragma once

#include <string>
#include <string_view>

// The proxy of the current user's system settings, adopted by the options loader when the
// program's own proxy option has never been set.
namespace tuvaro::core {

// The proxy named by `setting`, one of the forms:
//   "host", "host:port"                       a plain proxy address;
//   "http=host:port;ftp=..."                  a per-protocol list: the "http" entry counts, and a
//                                             list without one names no proxy;
//   "http://user:password@host:port/"         a URL: the login and the path are dropped; a URL of
//                                             any other scheme (SOCKS, HTTPS) names no proxy that
//                                             the options can hold.
// Sets `host` (empty when there is none) and `port` (0 when missing or not a valid port). Never
// raises.
void ParseProxySetting(std::string_view setting, std::string& host, int& port);

// The proxy of the current user's system settings (platform/proxy_environment.h), parsed with
// ParseProxySetting: an empty host and port 0 when there is none. Main thread; never raises.
void GetIEProxySettings(std::string& host, int& port);

}  // namespace tuvaro::core
