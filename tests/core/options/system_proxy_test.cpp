/*
 * Checks how a proxy setting becomes a host and a port, first from text alone and then from the
 * process environment. The parsing test runs a table of settings through ParseProxySetting. The
 * environment test calls GetIEProxySettings after each variable it adds, with ProxyEnvironment
 * clearing the variables before and after.
 */
#include "core/options/system_proxy.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>

namespace tuvaro::core {
namespace {

TEST(SystemProxyTest, ParsesEveryFormOfProxySetting) {
  struct Case {
    const char* setting;
    const char* host;
    int port;
  };
  // Port 0 means no usable port: 99999 exceeds 65535 and "abc" is no number, yet both keep the
  // host. With "user:p@ss:w=rd@" the host starts after the last '@', and the '=' does not make the
  // setting a per-scheme list.
  const Case cases[] = {
      {"", "", 0},
      {"proxy.example:3128", "proxy.example", 3128},
      {"proxy.example", "proxy.example", 0},
      {"  proxy.example:8080  ", "proxy.example", 8080},
      {"ftp=ftp.example:21;HTTP=web.example:8080;https=secure.example:443", "web.example", 8080},
      {"http=web.example;ftp=ftp.example:21", "web.example", 0},
      {"ftp=ftp.example:21;https=secure.example:443", "", 0},
      {"http://proxy.example:3128/", "proxy.example", 3128},
      {"HTTP://proxy.example:3128", "proxy.example", 3128},
      {"http://user:p@ss:w=rd@proxy.example:8000/path", "proxy.example", 8000},
      {"http://proxy.example", "proxy.example", 0},
      {"socks5://socks.example:1080", "", 0},
      {"https://secure.example:443", "", 0},
      {"http://[::1]:8080/", "[::1]", 8080},
      {"proxy.example:99999", "proxy.example", 0},
      {"proxy.example:abc", "proxy.example", 0},
      {":8080", "", 0},
      {"[::1", "[::1", 0},
      {"http://[::1", "[::1", 0},
  };
  for (const Case& c : cases) {
    // Stale values make the cases expecting "" and 0 fail unless the parser writes both outputs.
    std::string host = "stale";
    int port = -1;
    ParseProxySetting(c.setting, host, port);
    EXPECT_EQ(host, c.host) << c.setting;
    EXPECT_EQ(port, c.port) << c.setting;
  }
}

// Sets one proxy variable for a test and clears every proxy variable around it.
class ProxyEnvironment {
 public:
  // Drops variables inherited from the shell, which would otherwise decide the result; they are
  // not restored.
  ProxyEnvironment() { ClearAll(); }
  ~ProxyEnvironment() { ClearAll(); }
  void Set(const char* name, const char* value) { setenv(name, value, 1); }

 private:
  static void ClearAll() {
    for (const char* name :
         {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"}) {
      unsetenv(name);
    }
  }
};

TEST(SystemProxyTest, ReadsTheProxyVariablesInEitherCaseHttpFirst) {
  ProxyEnvironment environment;
  std::string host;
  int port = 0;
  GetIEProxySettings(host, port);
  EXPECT_EQ(host, "");
  EXPECT_EQ(port, 0);

  // Variables set earlier stay set, so each later result proves precedence.
  environment.Set("ALL_PROXY", "http://all.example:1");
  GetIEProxySettings(host, port);
  EXPECT_EQ(host, "all.example");

  environment.Set("HTTPS_PROXY", "secure.example:2");
  GetIEProxySettings(host, port);
  EXPECT_EQ(host, "secure.example");

  environment.Set("HTTP_PROXY", "http://upper.example:3");
  GetIEProxySettings(host, port);
  EXPECT_EQ(host, "upper.example");

  environment.Set("http_proxy", "lower.example:4");
  GetIEProxySettings(host, port);
  EXPECT_EQ(host, "lower.example");
  EXPECT_EQ(port, 4);
}

}  // namespace
}  // namespace tuvaro::core
