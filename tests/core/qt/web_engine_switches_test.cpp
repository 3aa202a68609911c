#include "core/qt/web_engine_switches.h"

#include <gtest/gtest.h>

#include <string>

namespace tuvaro::core {
namespace {

constexpr char kOwnFeatures[] =
    "BlockInsecurePrivateNetworkRequests,BlockInsecurePrivateNetworkRequestsForNavigations,"
    "PrivateNetworkAccessForWorkers,PrivateNetworkAccessSendPreflights,"
    "PrivateNetworkAccessRespectPreflightResults";
constexpr char kPolicy[] = "--force-webrtc-ip-handling-policy=disable_non_proxied_udp";
constexpr int kGuardPort = 4321;
constexpr char kGuard[] = " --proxy-server=socks5://127.0.0.1:4321 --proxy-bypass-list=<-loopback>";

// The switches the user (or a test) gives stay; lists of features are joined, not replaced, and
// the program's WebRTC policy comes last, where it overrides one given before. Every proxy switch
// given goes: the engine's one way out is the program's guard.
TEST(TWebEngineSwitchesTest, AddsTheProgramsSwitchesToTheOnesGiven) {
  const std::string own = std::string("--disable-blink-features=WebTransport --enable-features=") +
                          kOwnFeatures + " " + kPolicy + kGuard;
  struct Case {
    const char* given;
    std::string expected;
  };
  const Case cases[] = {
      {"", own},
      {"--disable-gpu  --no-sandbox ", "--disable-gpu --no-sandbox " + own},
      {"--enable-features=Foo --disable-blink-features=Bar",
       std::string("--enable-features=Foo,") + kOwnFeatures +
           " --disable-blink-features=Bar,WebTransport " + kPolicy + kGuard},
      {"--enable-features= --force-webrtc-ip-handling-policy=default",
       std::string("--enable-features=") + kOwnFeatures +
           " --force-webrtc-ip-handling-policy=default --disable-blink-features=WebTransport " +
           kPolicy + kGuard},
      {"--no-proxy-server -proxy-server=http://p:1 --proxy-bypass-list=* --proxy-pac-url=x "
       "--proxy-auto-detect -winhttp-proxy-resolver --proxy-serverless",
       "--proxy-serverless " + own},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(WithWebEngineSwitches(c.given, kGuardPort), c.expected) << c.given;
  }
}

// Without a guard the engine is sent to a port where nothing of the user's can listen, never
// past the guard.
TEST(TWebEngineSwitchesTest, WithoutAGuardTheEngineReachesNothing) {
  EXPECT_NE(WithWebEngineSwitches("--proxy-server=direct://", 0)
                .find("--proxy-server=socks5://127.0.0.1:1 --proxy-bypass-list=<-loopback>"),
            std::string::npos);
}

}  // namespace
}  // namespace tuvaro::core
