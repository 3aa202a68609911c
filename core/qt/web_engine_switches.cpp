#include "core/qt/web_engine_switches.h"

#include <algorithm>
#include <cstdlib>
#include <iterator>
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

// Where the engine sends its connections when the guard could not listen: a port below 1024,
// where no program of the user can listen, so that the engine reaches nothing rather than going
// round the guard.
constexpr int kNowherePort = 1;

// The engine's ways to a proxy other than the program's: each would override or bypass it.
constexpr std::string_view kProxySwitchNames[] = {"no-proxy-server",   "proxy-server",
                                                  "proxy-bypass-list", "proxy-pac-url",
                                                  "proxy-auto-detect", "winhttp-proxy-resolver"};

// Whether `word` is one of kProxySwitchNames, with or without a value; the engine takes "-" and
// "--" alike before a switch.
bool IsProxySwitch(std::string_view word) {
  if (!word.starts_with('-')) return false;
  word.remove_prefix(word.starts_with("--") ? 2 : 1);
  const std::string_view name = word.substr(0, word.find('='));
  return std::find(std::begin(kProxySwitchNames), std::end(kProxySwitchNames), name) !=
         std::end(kProxySwitchNames);
}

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

std::string WithWebEngineSwitches(std::string_view flags, int guardPort) {
  std::vector<std::string> words = SplitAtBlanks(flags);
  std::erase_if(words, [](const std::string& word) { return IsProxySwitch(word); });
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
  // Every connection, to the machine's own addresses too, goes to the guard, which resolves the
  // names: the engine's implicit bypass of loopback addresses is taken away.
  words.push_back("--proxy-server=socks5://127.0.0.1:" +
                  std::to_string(guardPort > 0 ? guardPort : kNowherePort));
  words.emplace_back("--proxy-bypass-list=<-loopback>");
  std::string result;
  for (const std::string& word : words) result += (result.empty() ? "" : " ") + word;
  return result;
}

void SetWebEngineSwitches(int guardPort) {
  const char* given = std::getenv(kFlagsVariable);
  setenv(kFlagsVariable, WithWebEngineSwitches(given != nullptr ? given : "", guardPort).c_str(),
         1);
}

}  // namespace tuvaro::core
