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

// The switches the user (or a test) gives stay; lists of features are joined, not replaced, and
// the program's WebRTC policy comes last, where it overrides one given before.
TEST(TWebEngineSwitchesTest, AddsTheProgramsSwitchesToTheOnesGiven) {
  const std::string own = std::string("--disable-blink-features=WebTransport --enable-features=") +
                          kOwnFeatures + " " + kPolicy;
  struct Case {
    const char* given;
    std::string expected;
  };
  const Case cases[] = {
      {"", own},
      {"--disable-gpu  --no-sandbox ", "--disable-gpu --no-sandbox " + own},
      {"--enable-features=Foo --disable-blink-features=Bar",
       std::string("--enable-features=Foo,") + kOwnFeatures +
           " --disable-blink-features=Bar,WebTransport " + kPolicy},
      {"--enable-features= --force-webrtc-ip-handling-policy=default",
       std::string("--enable-features=") + kOwnFeatures +
           " --force-webrtc-ip-handling-policy=default --disable-blink-features=WebTransport " +
           kPolicy},
  };
  for (const Case& c : cases) EXPECT_EQ(WithWebEngineSwitches(c.given), c.expected) << c.given;
}

}  // namespace
}  // namespace tuvaro::core
