#include "core/web/charset_prescan.h"

#include <algorithm>
#include <string>
#include <vector>

#include "core/web/encoding_labels.h"
#include "platform/ascii_case.h"

namespace tuvaro::core {
namespace {

constexpr std::string_view kCharsetWord = "charset";

// The HTML standard's ASCII whitespace: TAB, LF, FF, CR and SPACE.
bool IsPrescanSpace(char c) { return c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' '; }

bool IsPrescanSpaceOrSlash(char c) { return IsPrescanSpace(c) || c == '/'; }

// The encoding a label names, the label trimmed of ASCII whitespace and read without regard to
// case; empty for a label browsers do not know.
std::string_view EncodingOfTrimmedLabel(std::string_view label) {
  while (!label.empty() && IsPrescanSpace(label.front())) label.remove_prefix(1);
  while (!label.empty() && IsPrescanSpace(label.back())) label.remove_suffix(1);
  return EncodingOfLabel(platform::AsciiLowerCase(label));
}

// A name and value of a tag's attribute, both in lower case as the prescan reads them.
struct TPrescanAttribute {
  std::string name;
  std::string value;
};

// Reads the prescan's view of a page's start: a position that only moves forward, and the
// bytes it reads beyond the end are none.
class TPrescanCursor {
 public:
  explicit TPrescanCursor(std::string_view bytes) : bytes_(bytes) {}

  bool AtEnd() const { return at_ >= bytes_.size(); }
  char Current() const { return Peek(0); }
  // The byte `offset` places ahead; NUL beyond the end.
  char Peek(std::size_t offset) const {
    return at_ + offset < bytes_.size() ? bytes_[at_ + offset] : '\0';
  }
  void Advance(std::size_t count = 1) { at_ += count; }
  bool LookingAt(std::string_view text) const {
    return at_ <= bytes_.size() && bytes_.substr(at_).starts_with(text);
  }
  bool LookingAtNoCase(std::string_view text) const {
    return at_ <= bytes_.size() && platform::StartsWithNoCase(bytes_.substr(at_), text);
  }
  // Moves to the first `text` at or after the position, or to the end.
  void SkipTo(std::string_view text) { at_ = std::min(bytes_.find(text, at_), bytes_.size()); }
  void SkipWhile(bool (*test)(char)) {
    while (!AtEnd() && test(bytes_[at_])) ++at_;
  }

  // The HTML standard's "get an attribute": the next attribute of the tag being read, or false
  // at the tag's end (or the bytes' end).
  bool NextAttribute(TPrescanAttribute& attribute) {
    SkipWhile(IsPrescanSpaceOrSlash);
    if (AtEnd() || Current() == '>') return false;
    attribute = {};
    while (true) {  // the name
      if (AtEnd()) return false;
      const char c = Current();
      if (c == '=' && !attribute.name.empty()) {
        Advance();
        return ReadValue(attribute);
      }
      if (IsPrescanSpace(c)) break;
      if (c == '/' || c == '>') return true;
      attribute.name += platform::AsciiLower(c);
      Advance();
    }
    SkipWhile(IsPrescanSpace);
    if (Current() != '=') return !AtEnd();
    Advance();
    SkipWhile(IsPrescanSpace);
    return ReadValue(attribute);
  }

 private:
  bool ReadValue(TPrescanAttribute& attribute) {
    if (AtEnd()) return false;
    const char quote = Current();
    if (quote == '"' || quote == '\'') {
      for (Advance(); !AtEnd(); Advance()) {
        if (Current() == quote) {
          Advance();
          return true;
        }
        attribute.value += platform::AsciiLower(Current());
      }
      return false;
    }
    if (quote == '>') return true;
    for (; !AtEnd(); Advance()) {
      if (IsPrescanSpace(Current()) || Current() == '>') return true;
      attribute.value += platform::AsciiLower(Current());
    }
    return false;
  }

  std::string_view bytes_;
  std::size_t at_ = 0;
};

// The HTML standard's "extracting a character encoding from a meta element" on a CONTENT value:
// the first "charset" followed, after blanks, by '=' gives the (possibly quoted) label after it.
std::string_view EncodingOfCharsetParameter(std::string_view text) {
  const std::string lower = platform::AsciiLowerCase(text);
  std::size_t at = 0;
  while (true) {
    at = lower.find(kCharsetWord, at);
    if (at == std::string::npos) return {};
    at += kCharsetWord.size();
    while (at < text.size() && IsPrescanSpace(text[at])) ++at;
    if (at < text.size() && text[at] == '=') break;
  }
  ++at;
  while (at < text.size() && IsPrescanSpace(text[at])) ++at;
  if (at >= text.size()) return {};
  if (text[at] == '"' || text[at] == '\'') {
    const std::size_t end = text.find(text[at], at + 1);
    if (end == std::string_view::npos) return {};
    return EncodingOfTrimmedLabel(text.substr(at + 1, end - at - 1));
  }
  std::size_t end = at;
  while (end < text.size() && !IsPrescanSpace(text[end]) && text[end] != ';') ++end;
  return EncodingOfTrimmedLabel(text.substr(at, end - at));
}

// One "name=value" parameter of a header value (RFC 9110): its name, and its value unquoted (a
// quoted string's backslash escapes resolved). Blanks around the name and the value are dropped,
// as browsers drop them; a parameter without '=' or with an unterminated quote is not well formed.
struct THeaderParameter {
  std::string_view name;
  std::string value;
  bool wellFormed = false;
};

// The parameter after the ';' at `at`, and `at` moved to the ';' after it (or the end): a ';'
// inside a quoted value ends nothing, so that no parameter can hide inside another's value.
THeaderParameter NextHeaderParameter(std::string_view text, std::size_t& at) {
  const auto skipBlanks = [&] {
    while (at < text.size() && IsPrescanSpace(text[at])) ++at;
  };
  ++at;  // the ';'
  skipBlanks();
  THeaderParameter parameter;
  const std::size_t nameStart = at;
  while (at < text.size() && text[at] != '=' && text[at] != ';') ++at;
  parameter.name = text.substr(nameStart, at - nameStart);
  while (!parameter.name.empty() && IsPrescanSpace(parameter.name.back()))
    parameter.name.remove_suffix(1);
  if (at >= text.size() || text[at] != '=') return parameter;
  ++at;
  skipBlanks();
  if (at < text.size() && text[at] == '"') {
    for (++at; at < text.size() && text[at] != '"'; ++at) {
      if (text[at] == '\\' && at + 1 < text.size()) ++at;
      parameter.value += text[at];
    }
    if (at >= text.size()) return parameter;
    parameter.wellFormed = true;
    at = std::min(text.find(';', at), text.size());
    return parameter;
  }
  const std::size_t valueStart = at;
  at = std::min(text.find(';', at), text.size());
  parameter.value = text.substr(valueStart, at - valueStart);
  parameter.wellFormed = true;
  return parameter;
}

// The encoding the attributes of one META tag name, read from just after "<meta": empty when the
// tag names none.
std::string_view EncodingOfMetaTag(TPrescanCursor& cursor) {
  bool gotPragma = false;
  enum class TNeedPragma { kUnknown, kYes, kNo } needPragma = TNeedPragma::kUnknown;
  std::string_view charset;
  bool charsetSeen = false;
  std::vector<std::string> names;  // an attribute counts where it first stands
  TPrescanAttribute attribute;
  while (cursor.NextAttribute(attribute)) {
    if (std::find(names.begin(), names.end(), attribute.name) != names.end()) continue;
    names.push_back(attribute.name);
    if (attribute.name == "http-equiv") {
      gotPragma = gotPragma || attribute.value == "content-type";
    } else if (attribute.name == "content" && !charsetSeen) {
      if (const std::string_view named = EncodingOfCharsetParameter(attribute.value);
          !named.empty()) {
        charset = named;
        charsetSeen = true;
        needPragma = TNeedPragma::kYes;
      }
    } else if (attribute.name == "charset" && !charsetSeen) {
      charset = EncodingOfTrimmedLabel(attribute.value);
      charsetSeen = true;
      needPragma = TNeedPragma::kNo;
    }
  }
  if (needPragma == TNeedPragma::kUnknown || (needPragma == TNeedPragma::kYes && !gotPragma))
    return {};
  if (charset.starts_with("UTF-16")) return "UTF-8";
  if (charset == "x-user-defined") return "windows-1252";
  return charset;
}

// Passes over a tag that is not META: its name, then its attributes (whose values may hold '>').
void SkipOtherTag(TPrescanCursor& cursor) {
  while (!cursor.AtEnd() && !IsPrescanSpace(cursor.Current()) && cursor.Current() != '>')
    cursor.Advance();
  TPrescanAttribute attribute;
  while (cursor.NextAttribute(attribute)) {
  }
}

}  // namespace

std::string_view EncodingOfContentType(std::string_view contentType) {
  // The media type before the first ';' holds no parameter.
  std::size_t at = std::min(contentType.find(';'), contentType.size());
  while (at < contentType.size()) {
    const THeaderParameter parameter = NextHeaderParameter(contentType, at);
    if (parameter.wellFormed && platform::EqualsNoCase(parameter.name, kCharsetWord))
      return EncodingOfTrimmedLabel(parameter.value);
  }
  return {};
}

std::string_view EncodingNamedByMeta(std::string_view page) {
  TPrescanCursor cursor(page.substr(0, kCharsetSniffBytes));
  for (; !cursor.AtEnd(); cursor.Advance()) {
    if (cursor.LookingAt("<!--")) {
      // A comment ends at the first "-->" whose '>' comes after the "<!" ("<!-->" is whole).
      cursor.Advance(2);
      cursor.SkipTo("-->");
      cursor.Advance(2);
    } else if (cursor.LookingAtNoCase("<meta") && IsPrescanSpaceOrSlash(cursor.Peek(5))) {
      cursor.Advance(6);
      if (const std::string_view encoding = EncodingOfMetaTag(cursor); !encoding.empty())
        return encoding;
    } else if (cursor.LookingAt("<") &&
               (platform::IsAsciiLetter(cursor.Peek(1)) ||
                (cursor.Peek(1) == '/' && platform::IsAsciiLetter(cursor.Peek(2))))) {
      cursor.Advance(cursor.Peek(1) == '/' ? 2 : 1);
      SkipOtherTag(cursor);
    } else if (cursor.LookingAt("<!") || cursor.LookingAt("</") || cursor.LookingAt("<?")) {
      cursor.SkipTo(">");
    }
  }
  return {};
}

}  // namespace tuvaro::core
