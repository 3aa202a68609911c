/*
 * Trims by narrowing a view, so nothing is copied and the result is valid only while the caller's
 * text lives; the search relies on FindPos returning 0 for not found.
 */
#include "core/text/ascii_text.h"

#include <algorithm>

#include "core/text/text_utilities.h"

namespace tuvaro::core {
namespace {

bool IsBlank(char c) { return static_cast<unsigned char>(c) <= 32; }

}  // namespace

std::string_view TrimBlanks(std::string_view s) {
  while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
  while (!s.empty() && IsBlank(s.back())) s.remove_suffix(1);
  return s;
}

bool ContainsNoCase(std::string_view text, std::string_view part) {
  return FindPos(text, part, false) != 0;
}

}  // namespace tuvaro::core
