#include "platform/proxy_environment.h"

#include <cstdlib>

namespace tuvaro::platform {

std::string SystemProxySetting() {
  // The program fetches plain HTTP first of all, so the HTTP proxy is preferred.
  static constexpr const char* kVariables[] = {"http_proxy",  "HTTP_PROXY", "https_proxy",
                                               "HTTPS_PROXY", "all_proxy",  "ALL_PROXY"};
  for (const char* name : kVariables) {
    const char* value = std::getenv(name);
    if (value != nullptr && value[0] != '\0') return value;
  }
  return {};
}

}  // namespace tuvaro::platform
