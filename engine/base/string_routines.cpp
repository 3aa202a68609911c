#include "engine/base/string_routines.h"

#include "engine/base/utf8_text.h"

namespace tuvaro::engine {

std::string_view TrimLeadingChar(std::string_view text, std::string_view character) {
  if (character.empty()) return text;
  while (text.starts_with(character)) text.remove_prefix(character.size());
  return text;
}

std::string_view TrimTrailingChar(std::string_view text, std::string_view character) {
  if (character.empty()) return text;
  while (text.ends_with(character)) text.remove_suffix(character.size());
  return text;
}

std::string_view TrimChar(std::string_view text, std::string_view character) {
  return TrimTrailingChar(TrimLeadingChar(text, character), character);
}

std::size_t SubstringPosition(std::string_view search, std::string_view text) {
  if (search.empty()) return 0;
  const std::size_t position = text.find(search);
  return position == std::string_view::npos ? 0 : position + 1;
}

std::size_t SubstringOccurrences(std::string_view search, std::string_view text) {
  if (search.empty()) return 0;
  std::size_t count = 0;
  for (std::size_t at = text.find(search); at != std::string_view::npos;
       at = text.find(search, at + search.size())) {
    ++count;
  }
  return count;
}

std::size_t LastSubstringPos(std::string_view search, std::string_view text) {
  if (search.empty()) return 0;
  const std::size_t position = text.rfind(search);
  return position == std::string_view::npos ? 0 : position + 1;
}

std::string ReplaceAllSubstrings(std::string_view oldText, std::string_view newText,
                                 std::string_view text) {
  std::string result;
  result.reserve(text.size());
  ForEachReplacedPiece(oldText, newText, text,
                       [&result](std::string_view piece) { result.append(piece); });
  return result;
}

std::string RemoveLineBreaks(std::string_view text) {
  std::string result;
  result.reserve(text.size());
  for (char c : text) {
    if (c != '\r' && c != '\n') result += c;
  }
  return result;
}

std::string UndoubleQuoteChars(char quote, std::string_view text) {
  const auto handled = [quote](char c) {
    if (quote == '"' || quote == '\'') return c == quote;
    return c == '"' || c == '\'';
  };
  std::string reversed;
  reversed.reserve(text.size());
  for (std::size_t i = text.size(); i > 0; --i) {
    const char c = text[i - 1];
    reversed += c;
    if (handled(c) && i > 1 && text[i - 2] == c) --i;  // the pair's other half
  }
  return std::string(reversed.rbegin(), reversed.rend());
}

std::string PadLeftChars(std::string_view text, std::size_t width, char character) {
  std::string result(text);
  if (result.size() < width) result.insert(0, width - result.size(), character);
  return result;
}

std::string_view LeftChars(std::string_view text, std::size_t n) { return Utf8Prefix(text, n); }

std::string_view RightChars(std::string_view text, std::size_t n) {
  if (n >= text.size()) return text;
  std::size_t start = text.size() - n;
  while (start < text.size() && (static_cast<uint8_t>(text[start]) & 0xC0) == 0x80) ++start;
  return text.substr(start);
}

}  // namespace tuvaro::engine
