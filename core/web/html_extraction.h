#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

// What the system reads from a page besides its text: the content of an element such as TITLE,
// and the CONTENT of META tags. Searches ignore ASCII letter case. Pure functions; any thread.
namespace tuvaro::core {

// The text strictly between the first "<tagName" and the first "</tagName" after the '>' that
// follows it, entity-decoded with `decode`, not trimmed. Empty when any of the three is missing.
std::string GetTagContent(std::string_view html, std::string_view tagName, bool decode);

// The decoded content of the page's TITLE element; empty when there is none.
std::string GetHTMLTitle(std::string_view html);

// The CONTENT values of every META tag whose NAME or HTTP-EQUIV is `name` (written plainly or
// in either quotes), quotes removed and trimmed, joined by single blanks; empty when none.
std::string GetMetaContent(std::string_view name, std::string_view html);

// The page's META keywords, entity-decoded, split at commas (at blanks when there is no comma),
// trimmed, sorted without regard to ASCII case and without duplicates; when a text without commas
// has fewer than 4 fields, its words joined by single blanks join the list. nullopt when the page
// has no keywords.
std::optional<std::vector<std::string>> GetMetaKeywordList(std::string_view html);

}  // namespace tuvaro::core
