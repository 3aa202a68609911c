#include "core/web/html_entities.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <unordered_map>

#include "core/web/html5_character_references.h"
#include "platform/ascii_case.h"
#include "platform/text_encoding.h"

namespace tuvaro::core {

const std::array<THTMLEntity, 163> HTMLEntityTable = {
    {{"&sp;", 0x20},     {"&excl;", 0x21},   {"&quot;", 0x22},   {"&num;", 0x23},
     {"&dollar;", 0x24}, {"&percnt;", 0x25}, {"&amp;", 0x26},    {"&apos;", 0x27},
     {"&lpar;", 0x28},   {"&rpar;", 0x29},   {"&ast;", 0x2A},    {"&plus;", 0x2B},
     {"&comma;", 0x2C},  {"&hyphen;", 0x2D}, {"&minus;", 0x2D},  {"&period;", 0x2E},
     {"&sol;", 0x2F},    {"&colon;", 0x3A},  {"&semi;", 0x3B},   {"&lt;", 0x3C},
     {"&equals;", 0x3D}, {"&gt;", 0x3E},     {"&quest;", 0x3F},  {"&commat;", 0x40},
     {"&lsqb;", 0x5B},   {"&bsol;", 0x5C},   {"&rsqb;", 0x5D},   {"&circ;", 0x5E},
     {"&lowbar;", 0x5F}, {"&horbar;", 0x5F}, {"&grave;", 0x60},  {"&lcub;", 0x7B},
     {"&verbar;", 0x7C}, {"&rcub;", 0x7D},   {"&tilde;", 0x7E},  {"&lsquor;", 0x82},
     {"&fnof;", 0x83},   {"&ldquor;", 0x84}, {"&hellip;", 0x85}, {"&ldots;", 0x86},
     {"&dagger;", 0x87}, {"&Dagger;", 0x88}, {"&permil;", 0x89}, {"&Scaron;", 0x8A},
     {"&lsaquo;", 0x8B}, {"&OElig;", 0x8C},  {"&lsquo;", 0x91},  {"&rsquor;", 0x91},
     {"&rsquo;", 0x92},  {"&ldquo;", 0x93},  {"&rdquor;", 0x93}, {"&rdquo;", 0x94},
     {"&bull;", 0x95},   {"&ndash;", 0x96},  {"&endash;", 0x96}, {"&mdash;", 0x97},
     {"&emdash;", 0x97}, {"&tilde;", 0x98},  {"&trade;", 0x99},  {"&scaron;", 0x9A},
     {"&rsaquo;", 0x9B}, {"&oelig;", 0x9C},  {"&Yuml;", 0x9F},   {"&nbsp;", 0x20},
     {"&iexcl;", 0xA1},  {"&cent;", 0xA2},   {"&pound;", 0xA3},  {"&curren;", 0xA4},
     {"&yen;", 0xA5},    {"&brvbar;", 0xA6}, {"&brkbar;", 0xA6}, {"&sect;", 0xA7},
     {"&uml;", 0xA8},    {"&die;", 0xA8},    {"&copy;", 0xA9},   {"&ordf;", 0xAA},
     {"&laquo;", 0xAB},  {"&not;", 0xAC},    {"&shy;", 0xAD},    {"&reg;", 0xAE},
     {"&macr;", 0xAF},   {"&hibar;", 0xAF},  {"&deg;", 0xB0},    {"&plusmn;", 0xB1},
     {"&sup2;", 0xB2},   {"&sup3;", 0xB3},   {"&acute;", 0xB4},  {"&micro;", 0xB5},
     {"&para;", 0xB6},   {"&middot;", 0xB7}, {"&cedil;", 0xB8},  {"&sup1;", 0xB9},
     {"&ordm;", 0xBA},   {"&raquo;", 0xBB},  {"&frac14;", 0xBC}, {"&frac12;", 0xBD},
     {"&half;", 0xBD},   {"&frac34;", 0xBE}, {"&iquest;", 0xBF}, {"&Agrave;", 0xC0},
     {"&Aacute;", 0xC1}, {"&Acirc;", 0xC2},  {"&Atilde;", 0xC3}, {"&Auml;", 0xC4},
     {"&Aring;", 0xC5},  {"&AElig;", 0xC6},  {"&Ccedil;", 0xC7}, {"&Egrave;", 0xC8},
     {"&Eacute;", 0xC9}, {"&Ecirc;", 0xCA},  {"&Euml;", 0xCB},   {"&Igrave;", 0xCC},
     {"&Iacute;", 0xCD}, {"&Icirc;", 0xCE},  {"&Iuml;", 0xCF},   {"&ETH;", 0xD0},
     {"&Ntilde;", 0xD1}, {"&Ograve;", 0xD2}, {"&Oacute;", 0xD3}, {"&Ocirc;", 0xD4},
     {"&Otilde;", 0xD5}, {"&Ouml;", 0xD6},   {"&times;", 0xD7},  {"&Oslash;", 0xD8},
     {"&Ugrave;", 0xD9}, {"&Uacute;", 0xDA}, {"&Ucirc;", 0xDB},  {"&Uuml;", 0xDC},
     {"&Yacute;", 0xDD}, {"&THORN;", 0xDE},  {"&szlig;", 0xDF},  {"&agrave;", 0xE0},
     {"&aacute;", 0xE1}, {"&acirc;", 0xE2},  {"&atilde;", 0xE3}, {"&auml;", 0xE4},
     {"&aring;", 0xE5},  {"&aelig;", 0xE6},  {"&ccedil;", 0xE7}, {"&egrave;", 0xE8},
     {"&eacute;", 0xE9}, {"&ecirc;", 0xEA},  {"&euml;", 0xEB},   {"&igrave;", 0xEC},
     {"&iacute;", 0xED}, {"&icirc;", 0xEE},  {"&iuml;", 0xEF},   {"&eth;", 0xF0},
     {"&ntilde;", 0xF1}, {"&ograve;", 0xF2}, {"&oacute;", 0xF3}, {"&ocirc;", 0xF4},
     {"&otilde;", 0xF5}, {"&ouml;", 0xF6},   {"&divide;", 0xF7}, {"&oslash;", 0xF8},
     {"&ugrave;", 0xF9}, {"&uacute;", 0xFA}, {"&ucirc;", 0xFB},  {"&uuml;", 0xFC},
     {"&yacute;", 0xFD}, {"&thorn;", 0xFE},  {"&yuml;", 0xFF}}};

namespace {

constexpr std::uint32_t kReplacementCharacter = 0xFFFD;
constexpr std::uint32_t kLastCodePoint = 0x10FFFF;
constexpr std::size_t kShortestEntity = 4;  // "&lt;", "&#9;"

std::string Utf8Of(std::uint32_t codePoint) {
  std::string text;
  platform::AppendUtf8(text, codePoint);
  return text;
}

// The blank that "&nbsp;" stands for: page texts are compared, collapsed and cut at plain blanks.
constexpr std::string_view kNoBreakSpaceEntity = "&nbsp;";

// Entity text -> its UTF-8 text: every named reference of HTML as a browser reads it, "&nbsp;" as
// a plain blank, and the older names of HTMLEntityTable that HTML does not know ("&sp;",
// "&endash;") by their row.
const std::unordered_map<std::string_view, std::string>& DecodingMap() {
  static const std::unordered_map<std::string_view, std::string> map = [] {
    std::unordered_map<std::string_view, std::string> entries;
    entries.reserve(HTML5CharacterReferences.size() + HTMLEntityTable.size());
    entries.try_emplace(kNoBreakSpaceEntity, " ");
    for (const THTML5CharacterReference& reference : HTML5CharacterReferences) {
      entries.try_emplace(reference.text, reference.value);
    }
    for (const THTMLEntity& entity : HTMLEntityTable) {
      entries.try_emplace(entity.text, Utf8Of(platform::Windows1252CodePoint(entity.code)));
    }
    return entries;
  }();
  return map;
}

// Longer texts are no named entity; checked first so that a distant ';' costs no hashing.
std::size_t LongestNamedEntity() {
  static const std::size_t longest = [] {
    std::size_t size = 0;
    for (const auto& [text, value] : DecodingMap()) size = std::max(size, text.size());
    return size;
  }();
  return longest;
}

// Whether the decoder reads `entity` back as the character of `code`: rows whose names mean
// another character in HTML ("&tilde;" for '~', "&circ;" for '^') are never written.
bool DecodesTo(const THTMLEntity& entity) {
  const std::string character = Utf8Of(platform::Windows1252CodePoint(entity.code));
  return DecodingMap().at(entity.text) == character;
}

// Windows-1252 code -> entity text of the first row with that code; empty when none.
const std::array<std::string_view, 256>& EncodingMap() {
  static const std::array<std::string_view, 256> map = [] {
    std::array<std::string_view, 256> entries{};
    for (const THTMLEntity& entity : HTMLEntityTable) {
      if (entries[entity.code].empty() && DecodesTo(entity)) entries[entity.code] = entity.text;
    }
    return entries;
  }();
  return map;
}

int DigitValue(char c, std::uint32_t base) {
  const int value = platform::AsciiHexDigitValue(c);
  return value >= 0 && static_cast<std::uint32_t>(value) < base ? value : -1;
}

// The character of "&#digits;" or "&#xhexdigits;" ('x' in either case); nullopt unless everything
// between the prefix and ';' is a digit of its base and the value is above 0. Values 128..159 are
// Windows-1252 codes, as browsers read them; others are code points (U+FFFD for a surrogate or a
// value beyond Unicode).
std::optional<std::string> DecodeNumericEntity(std::string_view entity) {
  std::string_view digits = entity.substr(2, entity.size() - 3);
  std::uint32_t base = 10;
  if (!digits.empty() && (digits.front() == 'x' || digits.front() == 'X')) {
    base = 16;
    digits.remove_prefix(1);
  }
  if (digits.empty()) return std::nullopt;
  std::uint32_t value = 0;
  for (const char c : digits) {
    const int digit = DigitValue(c, base);
    if (digit < 0) return std::nullopt;
    value = std::min<std::uint32_t>(value * base + static_cast<std::uint32_t>(digit),
                                    kLastCodePoint + 1);
  }
  if (value == 0) return std::nullopt;
  if (value <= 0xFF)
    return Utf8Of(platform::Windows1252CodePoint(static_cast<unsigned char>(value)));
  const bool surrogate = value >= 0xD800 && value <= 0xDFFF;
  return Utf8Of(surrogate || value > kLastCodePoint ? kReplacementCharacter : value);
}

// Appends the character of `entity` ("&...;") and returns true, or returns false when the
// entity is not decoded.
bool AppendDecodedEntity(std::string_view entity, std::string& out) {
  if (entity.size() >= kShortestEntity && entity[1] == '#') {
    if (const std::optional<std::string> character = DecodeNumericEntity(entity)) {
      out += *character;
      return true;
    }
  }
  if (entity.size() > LongestNamedEntity()) return false;
  const auto& map = DecodingMap();
  const auto found = map.find(entity);
  if (found == map.end()) return false;
  out += found->second;
  return true;
}

bool IsSafeCharacter(unsigned char c) {
  if (platform::IsAsciiLetterOrDigit(c)) return true;
  return std::string_view(" !#$%&'()*+,-./:;=?@[\\]_").find(static_cast<char>(c)) !=
         std::string_view::npos;
}

// The entity of the character at `offset`, of `length` bytes; empty when it has none.
std::string_view EntityOfCharacter(std::string_view text, std::size_t offset, std::size_t length) {
  const std::uint32_t codePoint = platform::Utf8CodePoint(text, offset, length);
  const std::optional<unsigned char> code = platform::Windows1252Byte(codePoint);
  return code ? EncodingMap()[*code] : std::string_view();
}

}  // namespace

std::string DecodeHTMLEntities(std::string_view text) {
  if (text.size() < kShortestEntity) return std::string(text);
  std::string result;
  result.reserve(text.size());
  // The ';' that ends the entity of every '&' before it; remembered so that many '&' before one
  // distant ';' cost no repeated search.
  std::size_t semicolon = 0;
  std::size_t done = 0;
  for (std::size_t amp = text.find('&'); amp != std::string_view::npos;
       amp = text.find('&', done)) {
    if (semicolon <= amp) {
      semicolon = text.find(';', amp + 1);
      if (semicolon == std::string_view::npos) break;
    }
    result.append(text, done, amp - done);
    if (AppendDecodedEntity(text.substr(amp, semicolon - amp + 1), result)) {
      done = semicolon + 1;
    } else {
      result += '&';
      done = amp + 1;
    }
  }
  result.append(text, done);
  return result;
}

std::string EncodeHTMLEntities(std::string_view text) {
  std::string result;
  result.reserve(text.size());
  for (std::size_t offset = 0; offset < text.size();) {
    const auto c = static_cast<unsigned char>(text[offset]);
    if (IsSafeCharacter(c)) {
      result += static_cast<char>(c);
      ++offset;
      continue;
    }
    const std::size_t length = std::max<std::size_t>(platform::Utf8SequenceLength(text, offset), 1);
    const std::string_view entity =
        length == 1 && c >= 0x80 ? std::string_view() : EntityOfCharacter(text, offset, length);
    result.append(entity.empty() ? text.substr(offset, length) : entity);
    offset += length;
  }
  return result;
}

std::string EscapeHTMLAttribute(std::string_view text) {
  std::string result;
  result.reserve(text.size());
  for (const char c : text) {
    switch (c) {
      case '&':
        result += "&amp;";
        break;
      case '<':
        result += "&lt;";
        break;
      case '>':
        result += "&gt;";
        break;
      case '"':
        result += "&quot;";
        break;
      case '\'':
        result += "&#39;";
        break;
      default:
        result += c;
    }
  }
  return result;
}

}  // namespace tuvaro::core
