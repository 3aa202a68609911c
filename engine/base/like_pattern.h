#pragma once

#include <cstdint>
#include <string_view>

namespace tuvaro::engine {

// SQL LIKE: '%' matches any run of characters (also none), '_' exactly one UTF-8 character; there
// is no escape character. Other characters compare one by one with LocaleCompareChars, so under
// language 0 letters match regardless of case.
bool MatchesLikePattern(uint16_t language, uint16_t sort, std::string_view text,
                        std::string_view pattern);

}  // namespace tuvaro::engine
