#include "engine/base/like_pattern.h"

#include "engine/base/locale_compare.h"
#include "engine/base/utf8_text.h"
#include "platform/ascii_case.h"

namespace tuvaro::engine {
namespace {

bool SameLikeChar(uint16_t language, uint16_t sort, std::string_view a, std::string_view b,
                  bool ignoreCase) {
  if (a == b) return true;
  if (language == 0 && !ignoreCase) return false;
  return LocaleCompareStrings(language, sort, a, b, 0, ignoreCase) == 0;
}

// The first position from `from` of the ASCII character `c` (of either case when asked).
std::size_t FindAsciiChar(std::string_view text, std::size_t from, char c, bool ignoreCase) {
  if (!ignoreCase || !platform::IsAsciiLetter(c)) return text.find(c, from);
  const char upper = platform::AsciiUpper(c);
  for (std::size_t at = from; at < text.size(); ++at) {
    if (platform::AsciiUpper(text[at]) == upper) return at;
  }
  return std::string_view::npos;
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
    if (t >= text.size()) {
      // The rest of the text is empty: only '%'s are left to match it.
      if (pattern.find_first_not_of('%', p) == std::string_view::npos) return true;
      if (!goBack()) return false;
      continue;
    }
    if (p < pattern.size() && pattern[p] == '%') {
      remembered = true;
      percentPattern = p;
      // A run of '%' matches what one does.
      p = pattern.find_first_not_of('%', p);
      if (p == std::string_view::npos) return true;
      // A plain ASCII character after the % can only match itself (under language 0 no other
      // character equals it), so the text is searched for it instead of tried at every position.
      if (language == 0 && p < pattern.size() && platform::IsAscii(pattern[p]) &&
          pattern[p] != '%' && pattern[p] != '_') {
        t = FindAsciiChar(text, t, pattern[p], ignoreCase);
        if (t == std::string_view::npos) return false;
      }
      percentText = t;
      continue;
    }
    if (p < pattern.size() && language == 0 && platform::IsAscii(text[t]) &&
        platform::IsAscii(pattern[p]) && pattern[p] != '_') {
      // Two ASCII characters in byte order: equal as bytes, or as letters when case is ignored.
      if (text[t] == pattern[p] ||
          (ignoreCase && platform::AsciiUpper(text[t]) == platform::AsciiUpper(pattern[p]))) {
        ++p;
        ++t;
        continue;
      }
      if (!goBack()) return false;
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
      if (SameLikeChar(language, sort, text.substr(t, textLength), pattern.substr(p, patternLength),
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
