#pragma once

// Word splitting of the full-text index, its default parameters, and the character sets and
// character tests that go with them.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "engine/base/language_string_list.h"

namespace tuvaro::engine {

// A set of byte values: byte c is bit c mod 8 of byte c div 8.
class TCharSet {
 public:
  bool Contains(uint8_t c) const { return (bits_[c / 8] >> (c % 8)) & 1; }
  void Add(uint8_t c) { bits_[c / 8] = static_cast<uint8_t>(bits_[c / 8] | (1 << (c % 8))); }
  const std::array<uint8_t, 32>& Bytes() const { return bits_; }
  std::array<uint8_t, 32>& Bytes() { return bits_; }
  bool operator==(const TCharSet&) const = default;

 private:
  std::array<uint8_t, 32> bits_{};
};

inline constexpr std::size_t kMaxWordLength = 60;  // bytes, cut on a character boundary

// Splits `text` into words: a byte of `spaces` ends a word (except '*' with allowWildcard), a byte
// of `include` (or '*' with allowWildcard) joins it, any other byte is skipped. Words longer than
// 60 bytes keep their first 60 (whole characters). With countOccurrences the sorted `list` gets
// each distinct word once with its count (at most 65535); without it every occurrence with its
// 0-based byte offset. Words are not case-folded here. The list is cleared first.
void ExtractTextWords(std::string_view text, TLanguageStringList& list, bool allowWildcard,
                      bool countOccurrences, const TCharSet& include, const TCharSet& spaces);

// The 22 default stop words, and the default space and include sets.
void GetDefaultTextIndexParams(TLanguageStringList& stopWords, TCharSet& spaces, TCharSet& include);

// The members 1..255 in ascending order, and back.
std::string CharSetToString(const TCharSet& set);
TCharSet StringToCharSet(std::string_view text);

// The items between blanks (two blanks in a row give an empty item).
std::vector<std::string> SplitAtSpaces(std::string_view text);
// token := the text before the first separator, text := the text after it; without a separator
// the whole text is the token and text becomes empty.
std::string SplitFirstToken(std::string& text, char separator);

bool IsIdentStartChar(uint8_t c);  // A-Z, a-z, '_', 128..254
bool IsDigitChar(uint8_t c);
bool IsIdentChar(uint8_t c);
bool IsIdentExtraChar(uint8_t c);    // '!', '$', '@'
bool IsDefaultSpaceChar(uint8_t c);  // the 13 punctuation characters of the default space set

}  // namespace tuvaro::engine
