/*
 * ASCII-only text helpers: comparisons fold A-Z through one function, independent of locale, so
 * bytes of UTF-8 letters outside ASCII must match exactly.
 */
#include "core/ascii_text.h"

#include <algorithm>

#include "core/text_utilities.h"

namespace tuvaro::core {
namespace {

char FoldAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Without the unsigned cast, UTF-8 bytes above 127 would be negative where char is signed and
// count as blanks.
bool IsBlank(char c) { return static_cast<unsigned char>(c) <= 32; }

}  // namespace

// The result points into the caller's text, so it must not outlive it; all-blank input gives an
// empty view.
std::string_view TrimBlanks(std::string_view s) {
  while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
  while (!s.empty() && IsBlank(s.back())) s.remove_suffix(1);
  return s;
}

std::string ToLowerAscii(std::string_view s) {
  std::string lower(s);
  std::transform(lower.begin(), lower.end(), lower.begin(), FoldAscii);
  return lower;
}

bool EqualsNoCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return FoldAscii(x) == FoldAscii(y);
         });
}

bool ContainsNoCase(std::string_view text, std::string_view part) {
  // FindPos reports no match as 0, not npos.
  return FindPos(text, part, false) != 0;
}

bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && EqualsNoCase(text.substr(0, prefix.size()), prefix);
}

bool TCaseInsensitiveLess::operator()(std::string_view a, std::string_view b) const {
  return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
    // Folding to lower case puts "_" (95) before "A" (compared as 97); unsigned comparison keeps
    // non-ASCII bytes after ASCII.
    return static_cast<unsigned char>(FoldAscii(x)) < static_cast<unsigned char>(FoldAscii(y));
  });
}

}  // namespace tuvaro::core
