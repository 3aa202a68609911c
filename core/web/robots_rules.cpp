/*
 * Turns robots.txt text into a list of barred path prefixes and checks addresses against the list
 * kept for their site. The parser stores nothing itself: its result has to be passed to SetRules
 * before IsAllowed can bar anything. Storing, asking and checking share OriginOfURL as map key, so
 * the case of scheme and host makes no difference.
 */
#include "core/web/robots_rules.h"

#include <optional>

#include "core/text/ascii_text.h"
#include "core/web/url_resolution.h"
#include "platform/ascii_case.h"

namespace tuvaro::core {
namespace {

constexpr std::string_view kUserAgentKey = "USER-AGENT:";
constexpr std::string_view kDisallowKey = "DISALLOW:";

// One break serves the whole text. CR LF is tried first, since its LF alone would match too and
// leave a CR on each line.
std::string_view LineBreakOf(std::string_view text) {
  if (text.find("\r\n") != std::string_view::npos) return "\r\n";
  if (text.find('\n') != std::string_view::npos) return "\n";
  return "\r";
}

// A "User-agent:" line names all robots when its 12th or 13th character is '*'.
bool NamesAllRobots(std::string_view line) {
  return (line.size() > 11 && line[11] == '*') || (line.size() > 12 && line[12] == '*');
}

// Expects a line that already matched kDisallowKey; without a '#', the whole rest is kept.
std::string_view DisallowedPathOf(std::string_view line) {
  std::string_view path = line.substr(kDisallowKey.size());
  path = path.substr(0, path.find('#'));
  return TrimBlanks(path);
}

}  // namespace

std::vector<std::string> ParseRobotsTxt(std::string_view text, const TTerminatedCheck& terminated) {
  std::vector<std::string> paths;
  const std::string_view lineBreak = LineBreakOf(text);
  bool inSectionForAll = false;
  size_t start = 0;
  while (start < text.size() && !IsTerminated(terminated)) {
    size_t end = text.find(lineBreak, start);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view line = text.substr(start, end - start);
    // After the last line this lies beyond the text, which ends the loop.
    start = end + lineBreak.size();
    if (line.empty() || line.front() == '#') continue;
    if (platform::StartsWithNoCase(line, kUserAgentKey)) {
      inSectionForAll = NamesAllRobots(line);
    } else if (inSectionForAll && platform::StartsWithNoCase(line, kDisallowKey)) {
      const std::string_view path = DisallowedPathOf(line);
      if (!path.empty()) paths.emplace_back(path);
    }
  }
  return paths;
}

bool TRobotsRules::Knows(std::string_view url) const {
  return disallowedBySite_.contains(OriginOfURL(url));
}

// An empty list still makes the site known, with nothing barred.
void TRobotsRules::SetRules(std::string_view url, std::vector<std::string> disallowedPaths) {
  disallowedBySite_[OriginOfURL(url)] = std::move(disallowedPaths);
}

bool TRobotsRules::IsAllowed(std::string_view url) const {
  const std::optional<TURLParts> parts = SplitURL(url);
  if (!parts) return true;
  const auto site = disallowedBySite_.find(OriginOfURL(url));
  if (site == disallowedBySite_.end()) return true;
  const std::string_view path = parts->path.empty() ? "/" : parts->path;
  for (const std::string& disallowed : site->second) {
    if (path.starts_with(disallowed)) return false;
  }
  return true;
}

}  // namespace tuvaro::core
