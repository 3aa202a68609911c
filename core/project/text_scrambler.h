#pragma once

#include <string>
#include <string_view>

// The reversible scrambler of the search-source files ("Sources.tuvaro",
// "SourcesCompetitors.tuvaro"). Works on raw bytes. Any thread.
namespace tuvaro::core {

// The byte that begins every scrambled text.
inline constexpr char kScrambledTextMarker = '\x01';

// A text that begins with kScrambledTextMarker is unscrambled; any other non-empty text is
// scrambled (the result begins with the marker). The empty text stays empty.
std::string ScrambleText(std::string_view text);

}  // namespace tuvaro::core
