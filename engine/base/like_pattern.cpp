#include "engine/base/like_pattern.h"

#include "engine/base/locale_compare.h"
#include "engine/base/utf8_text.h"

namespace tuvaro::engine {
namespace {

bool SameChar(uint16_t language, uint16_t sort, std::string_view a, std::string_view b,
              bool ignoreCase) {
  if (a == b) return true;
  if (language == 0 && !ignoreCase) return false;
  return LocaleCompareStrings(language, sort, a, b, 0, ignoreCase) == 0;
}

}  // namespace

// Only the most recent '%' is remembered: on a mismatch the text position after it advances by
// one character and matching resumes behind that '%'.
bool MatchesLikePattern(uint16_t language, uint16_t sort, std::string_view text,
                        std::string_view pattern, bool ignoreCase) {
  std::size_t t = 0;
  std::size_t p = 0;
  bool remembered = false;
  std::size_t percentPattern = 0;
  std::size_t percentText = 0;
  const auto goBack = [&] {
    if (!remembered || percentText >= text.size()) return false;
    p = percentPattern;
    percentText += Utf8CharLength(text, percentText);
    t = percentText;
    remembered = false;
    return true;
  };
  while (true) {
    if (pattern.substr(p) == "%") return true;
    if (t >= text.size()) {
      if (p >= pattern.size()) return true;
      if (!goBack()) return false;
      continue;
    }
    if (p < pattern.size() && pattern[p] == '%') {
      remembered = true;
      percentPattern = p;
      percentText = t;
      ++p;
      continue;
    }
    const std::size_t textLength = Utf8CharLength(text, t);
    if (p < pattern.size() && pattern[p] == '_') {
      ++p;
      t += textLength;
      continue;
    }
    if (p < pattern.size()) {
      const std::size_t patternLength = Utf8CharLength(pattern, p);
      if (SameChar(language, sort, text.substr(t, textLength), pattern.substr(p, patternLength),
                   ignoreCase)) {
        p += patternLength;
        t += textLength;
        continue;
      }
    }
    if (!goBack()) return false;
  }
}

}  // namespace tuvaro::engine
