#include "core/search/relevance.h"

#include <algorithm>
#include <cmath>

#include "core/text/text_utilities.h"
#include "core/text/unicode_case.h"
#include "core/web/page_text.h"

namespace tuvaro::core {
namespace {

constexpr double kMaximumScore = 100.0;

double RoundHalfToEven(double value) { return std::nearbyint(value); }

// The first increment of a keyword entry by the frequency digit after its '~'.
double FirstIncrementOf(std::string_view entry) {
  const size_t tilde = entry.find('~');
  const char digit =
      tilde != std::string_view::npos && tilde + 1 < entry.size() ? entry[tilde + 1] : 0;
  if (digit == '1') return 20.0;
  if (digit == '2') return 5.0;
  return 1.0;
}

// A keyword entry ready for searching: the keyword case-folded with '-' read as a blank.
struct TScoredKeyword {
  std::string keyword;
  double firstIncrement;
};

std::vector<TScoredKeyword> PrepareKeywords(const std::vector<std::string>& keywordEntries) {
  std::vector<TScoredKeyword> keywords;
  keywords.reserve(keywordEntries.size());
  for (const std::string& entry : keywordEntries) {
    std::string keyword = FoldCase(std::string_view(entry).substr(0, entry.find('~')));
    std::replace(keyword.begin(), keyword.end(), '-', ' ');
    keywords.push_back({std::move(keyword), FirstIncrementOf(entry)});
  }
  return keywords;
}

// The score of a case-folded source text; overlapping occurrences count, so each search goes on
// one byte after the previous find (a UTF-8 keyword never matches from inside a character). Stops
// early, with what it has, once `terminated` says so.
double ScoreFoldedText(std::string_view text, const std::vector<TScoredKeyword>& keywords,
                       const TTerminatedCheck& terminated) {
  double score = 0.0;
  for (const TScoredKeyword& keyword : keywords) {
    if (IsTerminated(terminated)) break;
    if (keyword.keyword.empty()) continue;
    double increment = keyword.firstIncrement;
    for (size_t found = text.find(keyword.keyword); found != std::string_view::npos;
         found = text.find(keyword.keyword, found + 1)) {
      score += increment;
      increment /= 2.0;
    }
  }
  return score;
}

bool ContainsExcludedWord(std::string_view foldedPageText,
                          const std::vector<std::string>& excludedWords) {
  return std::any_of(excludedWords.begin(), excludedWords.end(), [&](const std::string& word) {
    return foldedPageText.find(FoldCase(word)) != std::string_view::npos;
  });
}

}  // namespace

std::string RelevanceSourceText(std::string_view source, const TTerminatedCheck& terminated) {
  std::string text = ExtractPageText(source, terminated);
  std::replace(text.begin(), text.end(), '-', ' ');
  return NormalizeWhitespace(text);
}

double ScoreSourceText(std::string_view text, const std::vector<std::string>& keywordEntries) {
  return ScoreFoldedText(FoldCase(text), PrepareKeywords(keywordEntries), {});
}

int CalculateRelevance(const TRelevanceInput& input, const std::vector<std::string>& keywordEntries,
                       const std::vector<std::string>& excludedWords,
                       const TTerminatedCheck& terminated) {
  // Scored and searched for excluded words without regard to case in every script.
  const std::array<std::string, 5> sources{
      FoldCase(RelevanceSourceText(input.url, terminated)),
      FoldCase(RelevanceSourceText(input.title, terminated)),
      FoldCase(RelevanceSourceText(input.keywords, terminated)),
      FoldCase(RelevanceSourceText(input.description, terminated)),
      FoldCase(RelevanceSourceText(input.page, terminated))};
  const std::string& pageText = sources[static_cast<size_t>(TRelevanceSource::kPage)];
  if (!pageText.empty() && ContainsExcludedWord(pageText, excludedWords)) return 0;

  int weightSum = 0;
  for (size_t k = 0; k < sources.size(); ++k) {
    if (!sources[k].empty()) weightSum += RelevanceWeights[k];
  }
  if (weightSum == 0) return 0;

  const std::vector<TScoredKeyword> keywords = PrepareKeywords(keywordEntries);
  double sum = 0.0;
  for (size_t k = 0; k < sources.size(); ++k) {
    if (sources[k].empty()) continue;
    const double share = RoundHalfToEven(100.0 / weightSum * RelevanceWeights[k]);
    const double score = ScoreFoldedText(sources[k], keywords, terminated);
    if (IsTerminated(terminated)) return 0;
    sum += score <= kMaximumScore ? share * score / 100.0 : share;
  }
  return static_cast<int>(RoundHalfToEven(std::min(sum * 2.0, kMaximumScore)));
}

}  // namespace tuvaro::core
