#pragma once

#include <string>
#include <string_view>

#include "platform/ascii_case.h"

// Small ASCII text helpers of the page analysis, beside the letter case of platform/ascii_case.h:
// trimming as the rest of the program trims (every byte of code 32 and below counts as a blank)
// and a search that folds ASCII letters only, so that UTF-8 bytes are never changed. Pure
// functions; any thread may call them.
namespace tuvaro::core {

// The line end of mail and of the Internet's other text protocols.
inline constexpr std::string_view kCrLf = "\r\n";

// `s` without leading and trailing bytes of code 32 and below.
std::string_view TrimBlanks(std::string_view s);

// Whether `text` contains `part` when ASCII letters are folded; an empty `part` is never found.
bool ContainsNoCase(std::string_view text, std::string_view part);

}  // namespace tuvaro::core
