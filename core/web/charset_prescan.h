#pragma once

#include <cstddef>
#include <string_view>

// Where a page names its charset, read as the HTML standard reads it. Pure functions; any thread.
namespace tuvaro::core {

// How far into a page its META charset is looked for, as browsers do.
inline constexpr std::size_t kCharsetSniffBytes = 1024;

// The encoding (a result of EncodingOfLabel) that the "charset" parameter of a Content-Type
// value names ("text/html; charset=\"windows-1251\""): parameters are read by name, without regard
// to case, and quoted values whole, so that "mycharset=koi8-r" or a quoted "a;charset=koi8-r"
// names nothing; the first well-formed charset parameter counts. Empty when there is none or
// browsers do not know its label.
std::string_view EncodingOfContentType(std::string_view contentType);

// The encoding the first kCharsetSniffBytes of `page` name, found as the HTML standard's prescan
// finds it: only a META tag names the page's charset, by its CHARSET attribute or by an
// HTTP-EQUIV "content-type" with a CONTENT that names one; a charset attribute of any other tag
// (SCRIPT, LINK) names that resource's charset, and comments, other tags' attribute values and
// text say nothing. A META naming UTF-16 names UTF-8 (a page that names its charset in ASCII is
// no UTF-16 page), and one naming x-user-defined windows-1252. Empty when no META names an
// encoding browsers know.
std::string_view EncodingNamedByMeta(std::string_view page);

}  // namespace tuvaro::core
