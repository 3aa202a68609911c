#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// Reading a page's bytes as the program's text: the charset the page names, decoded to UTF-8.
// Pure functions; any thread.
namespace tuvaro::core {

// How far into a page its META charset is looked for, as browsers do.
inline constexpr std::size_t kCharsetSniffBytes = 1024;

// The page as clean UTF-8 text (platform::CleanUtf8Text), read as a browser reads it: a UTF-8 or
// UTF-16 byte order mark decides first; then the charset the header names, then the one the
// page's start names (under every label browsers accept; a META "utf-16" is read as UTF-8); a
// page that names none, or only labels no browser knows, is UTF-8 when its bytes are valid UTF-8,
// else a multi-byte charset ICU's detector is sure of, else the single-byte charset (Windows-1252,
// the Central-European and the Cyrillic ones, or the detector's sure guess) in which its words
// read as real words, Windows-1252 when none reads clearly better.
std::string PageTextAsUtf8(std::string_view body, std::string_view contentType);

}  // namespace tuvaro::core
