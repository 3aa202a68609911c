#pragma once

#include <string>
#include <vector>

#include "core/base/terminated_check.h"
#include "core/search/email_discovery.h"

// The analysis of one candidate partner site, as the analysis worker runs it on its own thread:
// title, META keywords and description, relevance, robots rules and contact addresses.
namespace tuvaro::core {

// What one analysis works on. The project's lists are copies taken when the worker was prepared,
// so no other thread can change them while the analysis reads them.
struct TSiteAnalysisJob {
  std::string url{};
  std::string domain{};  // registrable domain of url
  bool infoOnly = false;
  bool rootOnly = false;
  std::vector<std::string> keywordEntries{};  // the project's K list ("keyword~digit")
  std::vector<std::string> excludedWords{};   // the project's KE list
};

struct TSiteAnalysisResult {
  bool succeeded = false;  // false: the site was not read (no page, empty page, or stopped)
  std::string title{};
  std::string keywords{};
  std::string description{};
  int relevance = 0;             // 0 after a successful full analysis means "not relevant"
  std::string emailAddresses{};  // comma-separated, in order of finding
};

// Analyses the site: fetches the job's address (its site root with `rootOnly`), cleans the
// title, keywords and description, and unless `infoOnly` scores the relevance, reads the robots
// rules and searches the page and the site's contact-like pages for addresses. Robots rules and
// contact pages are read with the scheme and host the page was finally read from. Stopping
// (through `terminated`) or a failed fetch ends it without success; errors never escape.
TSiteAnalysisResult AnalyseSite(const TSiteAnalysisJob& job, const TPageFetcher& fetch,
                                const TTerminatedCheck& terminated = {});

}  // namespace tuvaro::core
