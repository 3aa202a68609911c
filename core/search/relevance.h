#pragma once

#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/terminated_check.h"

// The relevance of a candidate site to a project: 0 (not relevant) to 100.
namespace tuvaro::core {

// The five sources of a site that are scored, in scoring order.
enum class TRelevanceSource { kURL, kTitle, kKeywords, kDescription, kPage };

// Weight of each source, indexed by TRelevanceSource; they sum to 100.
inline constexpr std::array<int, 5> RelevanceWeights{5, 40, 20, 5, 30};

// What is scored, as the analysis has it: the address, the cleaned title, keywords and description,
// and the page's HTML.
struct TRelevanceInput {
  std::string url;
  std::string title;
  std::string keywords;
  std::string description;
  std::string page;
};

// A source as it is searched: its page text (ExtractPageText) with '-' made a blank and whitespace
// collapsed. Empty once `terminated` says so.
std::string RelevanceSourceText(std::string_view source, const TTerminatedCheck& terminated = {});

// The raw score of one prepared source text for the project's keyword entries ("keyword~digit"):
// each occurrence (overlapping ones too, without regard to case) of a keyword ('-' read as a
// blank) adds its increment, which starts at 20 for frequency 1, 5 for 2, else 1, and halves
// after each occurrence.
double ScoreSourceText(std::string_view text, const std::vector<std::string>& keywordEntries);

// The relevance 0..100 of a site for the project's keyword entries and excluded words. An excluded
// word in the page text gives 0; otherwise each non-empty source has a share of 100 by its weight,
// of which it earns its score in percent (all of it at 100 and above); the sum is doubled, capped
// at 100 and rounded half to even. Returns 0 when `terminated` says so during the scoring.
int CalculateRelevance(const TRelevanceInput& input, const std::vector<std::string>& keywordEntries,
                       const std::vector<std::string>& excludedWords,
                       const TTerminatedCheck& terminated = {});

}  // namespace tuvaro::core
