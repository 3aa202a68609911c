// Malformed, truncated and mutated pages never crash the HTML routines nor break their promises.
// The mutations are seeded, so a failure repeats; the regression pages are inputs that once
// broke a routine (found by tests/core/web/fuzz/html_fuzzer.cpp).
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "core/web/html_invariants.h"
#include "platform/file_io.h"
#include "support/page_corpus.h"

namespace tuvaro::core {
namespace {

std::vector<std::string> ReadFolder(const std::filesystem::path& folder) {
  std::vector<std::string> pages;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    pages.push_back(platform::ReadWholeFile(entry.path().string()).value());
  }
  return pages;
}

// Bytes that steer the tokenizer between its modes.
constexpr std::string_view kSyntaxBytes = "<>\"'&#;=/!-%?@ \t\nSsABCDEFGHIJKLMNOPQRTUVWXYZ\xA5\x1F";

std::string Mutate(std::string page, std::mt19937& random) {
  std::uniform_int_distribution<int> kind(0, 4);
  const int edits = 1 + static_cast<int>(random() % 8);
  for (int e = 0; e < edits && !page.empty(); ++e) {
    const std::size_t at = random() % page.size();
    const char syntax = kSyntaxBytes[random() % kSyntaxBytes.size()];
    switch (kind(random)) {
      case 0:
        page.resize(at);  // truncated
        break;
      case 1:
        page[at] = syntax;
        break;
      case 2:
        page.insert(at, 1, syntax);
        break;
      case 3:
        page.erase(at, random() % 64);
        break;
      default:
        page[at] = static_cast<char>(random());
        break;
    }
  }
  return page;
}

TEST(HTMLRobustnessTest, RegressionPagesKeepThePromises) {
  const std::vector<std::string> pages =
      ReadFolder(TUVARO_SOURCE_DIR "/tests/core/web/html_regression");
  ASSERT_FALSE(pages.empty()) << "the regression pages were not found";
  for (const std::string& page : pages) {
    EXPECT_EQ(CheckHTMLRoutines(page), "") << page.substr(0, 200);
  }
}

TEST(HTMLRobustnessTest, MutatedCorpusPagesKeepThePromises) {
  TUVARO_SKIP_WITHOUT_PAGE_CORPUS();
  std::vector<std::string> pages = ReadFolder(testing::PageCorpusFolder());
  // Small pages take many mutations cheaply; the big ones a few each.
  std::sort(pages.begin(), pages.end(),
            [](const std::string& a, const std::string& b) { return a.size() < b.size(); });
  std::mt19937 random(20240611);
  for (std::size_t p = 0; p < pages.size(); ++p) {
    const int rounds = pages[p].size() < 20'000 ? 200 : 3;
    for (int round = 0; round < rounds; ++round) {
      const std::string page = Mutate(pages[p], random);
      const std::string broken = CheckHTMLRoutines(page);
      ASSERT_EQ(broken, "") << "page " << p << " round " << round;
    }
  }
}

}  // namespace
}  // namespace tuvaro::core
