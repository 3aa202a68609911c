#pragma once

// ASCII character tests and case folding of the parsers and name checks. Only ASCII letters fold,
// so the bytes of UTF-8 sequences are never changed. Inline: the parsers call them per character.

#include <algorithm>
#include <string_view>

namespace tuvaro::engine {

inline bool IsAsciiDigit(char c) { return c >= '0' && c <= '9'; }

inline bool IsAscii(char c) { return static_cast<unsigned char>(c) < 0x80; }

inline bool IsAsciiLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

inline char AsciiUpper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c; }

// Whether `a` and `b` are equal when ASCII letters are folded.
inline bool EqualIgnoringAsciiCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return AsciiUpper(x) == AsciiUpper(y);
         });
}

}  // namespace tuvaro::engine
