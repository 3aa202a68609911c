#pragma once

#include <string>

namespace tuvaro::platform {

// The current user's system proxy as the environment names it: the first non-empty value of
// http_proxy, HTTP_PROXY, https_proxy, HTTPS_PROXY, all_proxy, ALL_PROXY; empty when none is set.
// The value is returned as written (it may hold a login); callers must not log or show it.
std::string SystemProxySetting();

}  // namespace tuvaro::platform
