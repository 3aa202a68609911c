#pragma once

// The one home of ASCII character tests, letter case and case-blind comparison. Only the 26
// letters have a case here: every other byte, the bytes of UTF-8 sequences included, stays as it
// is and compares by its unsigned value, so that names, keywords and addresses fold the same way
// in every library. Inline and usable at compile time, but for the search in a text
// (TAsciiNoCaseSearch): the parsers and the engine's key code call them per character. Pure
// functions; any thread.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <type_traits>

namespace tuvaro::platform {

// Whether `c` is a 7-bit byte (below 0x80).
constexpr bool IsAscii(char c) { return static_cast<unsigned char>(c) < 0x80; }

// Whether every byte of `text` is a 7-bit byte; true for an empty text. Searches ask it of every
// text of every record they read: at run time eight bytes are tested at once.
constexpr bool IsAsciiText(std::string_view text) {
  if (std::is_constant_evaluated() || text.size() < sizeof(uint64_t)) {
    return std::all_of(text.begin(), text.end(), [](char c) { return IsAscii(c); });
  }
  constexpr uint64_t kHighBits = 0x8080808080808080u;
  uint64_t bytes = 0;
  for (std::size_t at = 0; at + sizeof bytes < text.size(); at += sizeof bytes) {
    std::memcpy(&bytes, text.data() + at, sizeof bytes);
    if ((bytes & kHighBits) != 0) return false;
  }
  // The last eight bytes, some of them tested already.
  std::memcpy(&bytes, text.data() + text.size() - sizeof bytes, sizeof bytes);
  return (bytes & kHighBits) == 0;
}

constexpr bool IsAsciiDigit(char c) { return c >= '0' && c <= '9'; }

constexpr bool IsAsciiLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

constexpr bool IsAsciiLetterOrDigit(char c) { return IsAsciiLetter(c) || IsAsciiDigit(c); }

constexpr char AsciiLower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; }

constexpr char AsciiUpper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c; }

// The value of hexadecimal digit `c` (letters in either case), or -1 when `c` is none.
constexpr int AsciiHexDigitValue(char c) {
  if (IsAsciiDigit(c)) return c - '0';
  const char lower = AsciiLower(c);
  return lower >= 'a' && lower <= 'f' ? lower - 'a' + 10 : -1;
}

// A copy of `text` with its ASCII letters in lower case.
inline std::string AsciiLowerCase(std::string_view text) {
  std::string result(text);
  for (char& c : result) c = AsciiLower(c);
  return result;
}

// A copy of `text` with its ASCII letters in upper case.
inline std::string AsciiUpperCase(std::string_view text) {
  std::string result(text);
  for (char& c : result) c = AsciiUpper(c);
  return result;
}

// Whether `a` and `b` are equal when ASCII letters are folded.
constexpr bool EqualsNoCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return AsciiLower(x) == AsciiLower(y);
         });
}

// A search for `part` in text after text when ASCII letters are folded (an empty part is found
// in every text), asked of every searched text of every record a filter reads: where the
// processor compares sixteen bytes at once, the places of the part's first two bytes are found
// sixteen at a time, with what they are compared with made once. The part must outlive it.
class TAsciiNoCaseSearch {
 public:
  explicit TAsciiNoCaseSearch(std::string_view part);
  // Whether the part occurs in `text`.
  bool In(std::string_view text) const;

  // The bytes compared at once.
  static constexpr std::size_t kBlock = 16;

 private:
  std::string_view part_;
  // Each a block of one byte: the part's first and second bytes in lower case, and the bit that
  // folds a byte of the text onto them (0x20 for a letter, else nothing).
  alignas(kBlock) char firsts_[kBlock];
  alignas(kBlock) char seconds_[kBlock];
  alignas(kBlock) char firstFolds_[kBlock];
  alignas(kBlock) char secondFolds_[kBlock];
};

// Whether `part` occurs in `text` when ASCII letters are folded (true for an empty `part`): the
// search of TAsciiNoCaseSearch, for a part looked for once.
bool ContainsAsciiNoCase(std::string_view text, std::string_view part);

// Whether `text` begins with `prefix` when ASCII letters are folded.
constexpr bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && EqualsNoCase(text.substr(0, prefix.size()), prefix);
}

// -1, 0 or 1 as `a` sorts before, with or after `b`: bytes compared as unsigned values after
// folding ASCII letters to lower case, a text before every longer one it begins.
constexpr int CompareNoCase(std::string_view a, std::string_view b) {
  const std::size_t common = std::min(a.size(), b.size());
  for (std::size_t i = 0; i < common; ++i) {
    const auto x = static_cast<unsigned char>(AsciiLower(a[i]));
    const auto y = static_cast<unsigned char>(AsciiLower(b[i]));
    if (x != y) return x < y ? -1 : 1;
  }
  return (a.size() > b.size()) - (a.size() < b.size());
}

// The order of CompareNoCase for sorted containers and algorithms; transparent, so that a set
// of strings is searched with a string_view.
struct TCaseInsensitiveLess {
  constexpr bool operator()(std::string_view a, std::string_view b) const {
    return CompareNoCase(a, b) < 0;
  }
  using is_transparent = void;
};

}  // namespace tuvaro::platform
