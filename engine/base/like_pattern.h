#pragma once

#include <cstdint>
#include <string_view>

namespace tuvaro::engine {

// SQL LIKE: '%' matches any run of characters (also none), '_' exactly one UTF-8 character; there
// is no escape character. Other characters compare one by one under the language (accents count
// under language 0 only), ignoring case exactly when `ignoreCase` is set, in every language.
bool MatchesLikePattern(uint16_t language, uint16_t sort, std::string_view text,
                        std::string_view pattern, bool ignoreCase);

}  // namespace tuvaro::engine
