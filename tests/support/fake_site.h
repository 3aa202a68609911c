#pragma once

#include <map>
#include <string>
#include <vector>

#include "core/search/email_discovery.h"

namespace tuvaro::testing {

// Pages of sites held in memory, for the analysis steps that take a page fetcher: each address
// answers its page, others an empty text (a failed fetch). Records the addresses fetched, in
// order. Used from the test's thread.
class FakeSite {
 public:
  void Set(const std::string& url, const std::string& text) { pages_[url] = text; }

  core::TPageFetcher Fetcher() {
    return [this](const std::string& url, core::TFetchKind) {
      fetched_.push_back(url);
      const auto page = pages_.find(url);
      return core::TFetchedPage{page == pages_.end() ? "" : page->second, url};
    };
  }

  const std::vector<std::string>& Fetched() const { return fetched_; }

 private:
  std::map<std::string, std::string> pages_;
  std::vector<std::string> fetched_;
};

}  // namespace tuvaro::testing
