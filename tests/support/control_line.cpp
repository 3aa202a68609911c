/*
 * Turns a name and its ordered fields into one tab-separated line and back. Encode escapes each
 * part before it writes the separators, and Decode splits at the separators before it unescapes,
 * so a tab or '=' inside a value is not taken for structure. The lookups scan the fields in order
 * and pass over bare words.
 */
#include "support/control_line.h"

#include <charconv>
#include <stdexcept>

#include "platform/ascii_case.h"

namespace tuvaro::testing {
namespace {

constexpr char kFieldSeparator = '\t';
constexpr std::string_view kHexDigits = "0123456789ABCDEF";

// Escapes every byte that would end a field or a line, or split key from value.
bool NeedsEscape(unsigned char byte) {
  // '%' belongs to the set so that a value holding the text "%41" comes back as that text and not
  // as "A".
  return byte <= 0x20 || byte >= 0x7F || byte == '%' || byte == '=';
}

void AppendEscaped(std::string& out, std::string_view text) {
  // The byte is unsigned so that the shift gives an index from 0 to 15 even for bytes from 0x80
  // up; '=' (0x3D) becomes "%3D".
  for (unsigned char byte : text) {
    if (NeedsEscape(byte)) {
      out += '%';
      out += kHexDigits[byte >> 4];
      out += kHexDigits[byte & 0x0F];
    } else {
      out += static_cast<char>(byte);
    }
  }
}

std::string Unescape(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    // An escape needs two hex digits after the percent sign: "%41" gives 4 * 16 + 1 = 65, which is
    // 'A'. A cut-off "%4" at the end is copied character by character.
    if (text[i] == '%' && i + 2 < text.size() && platform::AsciiHexDigitValue(text[i + 1]) >= 0 &&
        platform::AsciiHexDigitValue(text[i + 2]) >= 0) {
      out += static_cast<char>(platform::AsciiHexDigitValue(text[i + 1]) * 16 +
                               platform::AsciiHexDigitValue(text[i + 2]));
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

}  // namespace

ControlLine::ControlLine(std::string name) : name_(std::move(name)) {}

ControlLine& ControlLine::Add(std::string_view key, std::string_view value) {
  fields_.push_back({std::string(key), std::string(value)});
  return *this;
}

ControlLine& ControlLine::Add(std::string_view key, long long value) {
  return Add(key, std::to_string(value));
}

ControlLine& ControlLine::AddWord(std::string_view word) {
  fields_.push_back({std::string(word), std::nullopt});
  return *this;
}

std::string ControlLine::Encode() const {
  std::string line;
  AppendEscaped(line, name_);
  for (const Field& field : fields_) {
    line += kFieldSeparator;
    AppendEscaped(line, field.key);
    // An empty value still writes its '=', which keeps "key=" apart from the bare word "key" when
    // decoded.
    if (field.value) {
      line += '=';
      AppendEscaped(line, *field.value);
    }
  }
  return line;
}

ControlLine ControlLine::Decode(std::string_view line) {
  std::size_t end = line.find(kFieldSeparator);
  // Without a tab, end is npos: the whole line is the name and the loop does not run.
  ControlLine decoded(Unescape(line.substr(0, end)));
  while (end != std::string_view::npos) {
    const std::size_t start = end + 1;
    end = line.find(kFieldSeparator, start);
    const std::string_view raw =
        line.substr(start, end == std::string_view::npos ? end : end - start);
    const std::size_t equals = raw.find('=');
    if (equals == std::string_view::npos) {
      decoded.AddWord(Unescape(raw));
    } else {
      decoded.Add(Unescape(raw.substr(0, equals)), Unescape(raw.substr(equals + 1)));
    }
  }
  return decoded;
}

std::optional<std::string> ControlLine::Value(std::string_view key) const {
  for (const Field& field : fields_) {
    if (field.key == key && field.value) return field.value;
  }
  return std::nullopt;
}

long long ControlLine::Number(std::string_view key) const {
  const std::optional<std::string> text = Value(key);
  long long number = 0;
  // A value out of range for long long also makes from_chars report an error, and so throws.
  if (!text ||
      std::from_chars(text->data(), text->data() + text->size(), number).ec != std::errc{}) {
    throw std::runtime_error("control line '" + name_ + "' has no number " + std::string(key));
  }
  return number;
}

std::vector<std::string> ControlLine::Values(std::string_view key) const {
  std::vector<std::string> values;
  for (const Field& field : fields_) {
    if (field.key == key && field.value) values.push_back(*field.value);
  }
  return values;
}

}  // namespace tuvaro::testing
