#pragma once

// Small text routines of the engine (TRIM, POS, OCCURS, REPLACE and the parsers' helpers). Text
// is UTF-8; positions count bytes from 1, and 0 means "not found".

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace tuvaro::engine {

// The text of zero-terminated bytes: those before the first zero, at most `capacity` of them.
inline std::string_view ZeroTerminatedText(const uint8_t* bytes, std::size_t capacity) {
  const auto* text = reinterpret_cast<const char*>(bytes);
  return {text, strnlen(text, capacity)};
}

// Remove the leading, trailing or both runs of `character` (the bytes of one character).
std::string_view TrimLeadingChar(std::string_view text, std::string_view character);
std::string_view TrimTrailingChar(std::string_view text, std::string_view character);
std::string_view TrimChar(std::string_view text, std::string_view character);

// Position of the first occurrence of `search` (which starts on a character boundary), 0 when
// absent or when `search` is empty.
std::size_t SubstringPosition(std::string_view search, std::string_view text);
// Non-overlapping occurrences counted left to right; 0 for an empty `search`.
std::size_t SubstringOccurrences(std::string_view search, std::string_view text);
// Position of the last occurrence, 0 when absent.
std::size_t LastSubstringPos(std::string_view search, std::string_view text);
// Every non-overlapping occurrence of `oldText`, left to right, replaced by `newText`.
std::string ReplaceAllSubstrings(std::string_view oldText, std::string_view newText,
                                 std::string_view text);
// The same replacement handed piece by piece to `emit`, for callers that write the result into a
// buffer of their own. An empty `oldText` leaves the text as it is.
template <class Emit>
void ForEachReplacedPiece(std::string_view oldText, std::string_view newText, std::string_view text,
                          Emit&& emit) {
  std::size_t from = 0;
  if (!oldText.empty()) {
    for (std::size_t at = text.find(oldText); at != std::string_view::npos;
         at = text.find(oldText, from)) {
      emit(text.substr(from, at - from));
      emit(newText);
      from = at + oldText.size();
    }
  }
  emit(text.substr(from));
}

std::string RemoveLineBreaks(std::string_view text);
// Scanning from the end, each pair of adjacent quotes becomes one: '"' handles double quotes,
// '\'' single quotes, any other value both kinds.
std::string UndoubleQuoteChars(char quote, std::string_view text);

std::string PadLeftChars(std::string_view text, std::size_t width, char character);
// The first or last `n` bytes, never cutting a character.
std::string_view LeftChars(std::string_view text, std::size_t n);
std::string_view RightChars(std::string_view text, std::size_t n);

}  // namespace tuvaro::engine
