#pragma once

#include <string>
#include <string_view>

// Reading a page's bytes as the program's text: the charset the page names, decoded to UTF-8.
// Pure functions; any thread.
namespace tuvaro::core {

// The page as clean UTF-8 text (platform::CleanUtf8Text), read as a browser reads it: a UTF-8 or
// UTF-16 byte order mark decides first; then the charset the header names, then the one the
// page's META names (found as the HTML standard's prescan finds it, EncodingNamedByMeta; under
// every label browsers accept, read as browsers read it; a META "utf-16" is read as UTF-8); a
// page that names none, or only labels no browser knows, is UTF-8 when its bytes are valid UTF-8,
// else a multi-byte charset ICU's detector is sure of, else the single-byte charset browsers know
// in which its words read as real words (the detector's sure guess or Windows-1252 unless another
// reads clearly better).
std::string PageTextAsUtf8(std::string_view body, std::string_view contentType);

}  // namespace tuvaro::core
