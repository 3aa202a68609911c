#include "core/qt/web_engine_switches.h"

#include <cstdlib>
#include <vector>

namespace tuvaro::core {
namespace {

constexpr char kFlagsVariable[] = "QTWEBENGINE_CHROMIUM_FLAGS";

struct TListSwitch {
  std::string_view name;  // with its "=", as it starts its flag
  std::string_view items;
};

// WebTransport (QUIC datagrams, from a page or a worker) is no interface of any page.
// The private-network rules refuse a page on a public address (or one reached through a
// less private one) every request to a more private address: subresources, frames, workers;
// a page of a secure site may only after the target's consent (a preflight).
constexpr TListSwitch kListSwitches[] = {
    {"--disable-blink-features=", "WebTransport"},
    {"--enable-features=",
     "BlockInsecurePrivateNetworkRequests,BlockInsecurePrivateNetworkRequestsForNavigations,"
     "PrivateNetworkAccessForWorkers,PrivateNetworkAccessSendPreflights,"
     "PrivateNetworkAccessRespectPreflightResults"},
};

// WebRTC may use UDP only through a proxy, which the program never gives it: no STUN, no TURN by
// UDP, no datagrams to a peer.
constexpr std::string_view kPolicySwitch =
    "--force-webrtc-ip-handling-policy=disable_non_proxied_udp";

std::vector<std::string> SplitAtBlanks(std::string_view text) {
  std::vector<std::string> words;
  size_t start = 0;
  while (start < text.size()) {
    const size_t end = std::min(text.find(' ', start), text.size());
    if (end > start) words.emplace_back(text.substr(start, end - start));
    start = end + 1;
  }
  return words;
}

}  // namespace

std::string WithWebEngineSwitches(std::string_view flags) {
  std::vector<std::string> words = SplitAtBlanks(flags);
  for (const TListSwitch& list : kListSwitches) {
    bool joined = false;
    for (std::string& word : words) {
      if (word.starts_with(list.name)) {
        word += (word.size() > list.name.size() ? "," : "") + std::string(list.items);
        joined = true;
      }
    }
    if (!joined) words.push_back(std::string(list.name) + std::string(list.items));
  }
  words.emplace_back(kPolicySwitch);  // the last of a switch given twice counts
  std::string result;
  for (const std::string& word : words) result += (result.empty() ? "" : " ") + word;
  return result;
}

void SetWebEngineSwitches() {
  const char* given = std::getenv(kFlagsVariable);
  setenv(kFlagsVariable, WithWebEngineSwitches(given != nullptr ? given : "").c_str(), 1);
}

}  // namespace tuvaro::core
