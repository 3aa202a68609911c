/*
 * Turns run reports into pass list entries, parses a stored list back into the same form and
 * compares the two. Both sides meet as plain strings in sorted sets, so an entry must be spelled
 * identically when written and when looked up.
 */
#include "tools/sqllogictest/pass_list.h"

#include <filesystem>

namespace tuvaro::sqllogictest {
namespace {

std::string FileName(const std::string& path) {
  return std::filesystem::path(path).filename().string();
}

std::string Entry(const std::string& fileName, size_t line) {
  return fileName + ":" + std::to_string(line);
}

}  // namespace

std::set<std::string> PassedEntries(const std::vector<TFileReport>& reports) {
  std::set<std::string> entries;
  for (const TFileReport& report : reports) {
    const std::string name = FileName(report.Path);
    for (const size_t line : report.PassedLines) entries.insert(Entry(name, line));
  }
  return entries;
}

std::set<std::string> ReadPassList(std::string_view text) {
  std::set<std::string> entries;
  size_t position = 0;
  while (position < text.size()) {
    size_t end = text.find('\n', position);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(position, end - position);
    position = end + 1;
    // Accepts lists saved with "\r\n"; a remaining "\r" would keep the entry from matching.
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.empty() || line.front() == '#') continue;
    entries.emplace(line);
  }
  return entries;
}

std::vector<std::string> FindRegressions(const std::set<std::string>& listed,
                                         const std::vector<TFileReport>& reports) {
  std::vector<std::string> regressions;
  for (const TFileReport& report : reports) {
    const std::string name = FileName(report.Path);
    // The colon ends the name, so "a.test" does not pick up entries of "a.test2".
    const std::string prefix = name + ":";
    std::set<std::string> passed;
    for (const size_t line : report.PassedLines) passed.insert(Entry(name, line));
    // Entries with one prefix lie together in the sorted set, so the scan starts at the first and
    // stops at the first foreign one. They are in text order: "a.test:10" comes before "a.test:9".
    for (auto entry = listed.lower_bound(prefix);
         entry != listed.end() && entry->starts_with(prefix); ++entry) {
      if (passed.count(*entry) != 0) continue;
      // Puts the report's full path in place of the bare name: "in1.test:17" becomes
      // "corpus/in1.test:17" for a script in corpus.
      regressions.push_back(report.Path + ":" + entry->substr(prefix.size()) +
                            ": passed before, does not pass now");
    }
  }
  return regressions;
}

}  // namespace tuvaro::sqllogictest
