#pragma once

#include <array>
#include <string>
#include <string_view>

// The HTML character entity codec. The decoder reads references as browsers do (every named
// reference of HTML, decimal and hexadecimal ones); the encoder writes names from one fixed table
// whose codes are Windows-1252 values, as pages were written when the table was made: the
// program's text is UTF-8, so the encoder maps a UTF-8 character back to its Windows-1252 value
// before the lookup. All routines are pure and may be used on any thread.
namespace tuvaro::core {

struct THTMLEntity {
  std::string_view text;  // with '&' and ';'
  unsigned char code;     // Windows-1252
};

// The table in its fixed order; the encoder takes the first row that matches a character and
// that the decoder reads back as that character ("&tilde;" means U+02DC to a browser, so '~' is
// written as it stands).
extern const std::array<THTMLEntity, 163> HTMLEntityTable;

// `text` with character references replaced by their characters, left to right, as a browser
// reads them; a produced character is never decoded again ("&amp;lt;" gives "&lt;"). Texts
// shorter than 4 bytes come back unchanged. Named references are those of HTML (with their ';',
// matched case-sensitively; "&nbsp;" gives a plain blank) and the older names of the table; unknown
// ones stay. "&#digits;" and "&#xhex;" need only digits of their base before ';' and a value above
// 0: 128..159 are the Windows-1252 characters, others the Unicode code point (U+FFFD beyond
// Unicode and for surrogates).
std::string DecodeHTMLEntities(std::string_view text);

// `text` with every character outside the safe set (blank, letters, digits and
// !#$%&'()*+,-./:;=?@[\]_) replaced by its first entity of the table; characters without one
// (control characters, U+00A0, characters outside Windows-1252, invalid UTF-8 bytes) stay.
std::string EncodeHTMLEntities(std::string_view text);

// `text` as an attribute value or element text of a page: '&', '<', '>', '"' and ''' as character
// references, every other byte as it stands, so that a browser reads back exactly `text` and
// nothing in it can end the attribute, open a tag or form a reference of its own.
std::string EscapeHTMLAttribute(std::string_view text);

}  // namespace tuvaro::core
