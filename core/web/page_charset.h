#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// Reading a page's bytes as the program's text: the charset the page names, decoded to UTF-8.
// Pure functions; any thread.
namespace tuvaro::core {

// How far into a page its META charset is looked for, as browsers do.
inline constexpr std::size_t kCharsetSniffBytes = 1024;

// The charset a page names: the "charset" parameter of its Content-Type header, else the first
// "charset=" within the page's first kCharsetSniffBytes bytes (a META charset or the content of a
// META http-equiv Content-Type). Empty when neither names one.
std::string PageCharset(std::string_view contentType, std::string_view html);

// The page as clean UTF-8 text in the charset it names (platform::TextFromCharset): invalid bytes
// replaced and control characters other than tab and line breaks dropped.
std::string PageTextAsUtf8(std::string_view body, std::string_view contentType);

}  // namespace tuvaro::core
