#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/terminated_check.h"

// The robots exclusion rules that the candidate analysis honours before it reads a contact page.
namespace tuvaro::core {

// The Disallow paths that a robots.txt text sets for all robots, in file order. Lines end with
// CR LF, or else LF, or else CR. A "User-agent:" line opens a section for all robots when its 12th
// or 13th character is '*' and closes it otherwise; inside such a section "Disallow:" gives a path
// (cut before '#', trimmed). An empty path allows everything and adds nothing. Both keys are read
// without regard to case. Stops early, with the paths read so far, once `terminated` says so.
std::vector<std::string> ParseRobotsTxt(std::string_view text,
                                        const TTerminatedCheck& terminated = {});

// The robots rules of the sites (scheme, host and port) one analysis has read. Rules apply only to
// their own site, and a path is barred when it begins with a disallowed path. Owned by one worker
// and used on its thread only.
class TRobotsRules {
 public:
  // Whether the rules of the site of `url` have been stored.
  bool Knows(std::string_view url) const;
  // Stores the rules of the site of `url`, replacing earlier ones.
  void SetRules(std::string_view url, std::vector<std::string> disallowedPaths);
  // False when the path of `url` begins with a disallowed path of its site; true for a site
  // without rules and for an address that is not absolute.
  bool IsAllowed(std::string_view url) const;

 private:
  std::map<std::string, std::vector<std::string>, std::less<>> disallowedBySite_;
};

}  // namespace tuvaro::core
