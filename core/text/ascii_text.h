#pragma once

#include <string>
#include <string_view>

#include "core/text/ascii_case.h"

// Small ASCII text helpers of the page analysis, beside those of core/text/ascii_case.h: trimming
// as the rest of the program trims (every byte of code 32 and below counts as a blank) and
// comparisons that fold ASCII letters only, so that UTF-8 bytes are never changed. Pure functions;
// any thread may call them.
namespace tuvaro::core {

// The line end of mail and of the Internet's other text protocols.
inline constexpr std::string_view kCrLf = "\r\n";

// `s` without leading and trailing bytes of code 32 and below.
std::string_view TrimBlanks(std::string_view s);

// Whether `a` and `b` are equal when ASCII letters are folded.
bool EqualsNoCase(std::string_view a, std::string_view b);

// Whether `text` contains `part` when ASCII letters are folded; an empty `part` is never found.
bool ContainsNoCase(std::string_view text, std::string_view part);

// Orders texts by byte value after folding ASCII letters: the order of the sorted,
// case-insensitive lists of links and addresses.
struct TCaseInsensitiveLess {
  bool operator()(std::string_view a, std::string_view b) const;
  using is_transparent = void;
};

}  // namespace tuvaro::core
