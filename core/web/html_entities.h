#pragma once

#include <array>
#include <string>
#include <string_view>

// The HTML character entity codec: one fixed table of named entities, read in both directions.
//
// Entity codes are Windows-1252 values, as pages were written when the table was made; the
// program's text is UTF-8, so a decoded entity becomes the UTF-8 form of that Windows-1252
// character and the encoder maps a UTF-8 character back to its Windows-1252 value before the
// lookup. All routines are pure and may be used on any thread.
namespace tuvaro::core {

struct THTMLEntity {
  std::string_view text;  // with '&' and ';'
  unsigned char code;     // Windows-1252
};

// The table in its fixed order; both directions take the first row that matches, so
// "&tilde;" (rows 35 and 58) always decodes to '~', and a code with two names encodes to the
// earlier one.
extern const std::array<THTMLEntity, 163> HTMLEntityTable;

// `text` with "&name;" and "&#digits;" entities replaced by their characters, left to right; a
// produced character is never decoded again ("&amp;lt;" gives "&lt;"). Texts shorter than 4
// bytes come back unchanged. Named entities match the table case-sensitively; unknown ones
// stay. A decimal entity needs only digits between "&#" and ';' and a value above 0: 128..159
// are the Windows-1252 characters, others the Unicode code point (U+FFFD beyond Unicode);
// hexadecimal forms stay as written.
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
