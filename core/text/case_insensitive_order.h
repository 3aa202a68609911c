#pragma once

#include <algorithm>
#include <string_view>

// The order of the program's sorted string lists that ignore case: bytes compared after folding
// ASCII letters to lower case (other bytes, UTF-8 included, compare as they stand), with the
// equality and prefix tests that match it. Usable at compile time; any thread.
namespace tuvaro::core {

constexpr char FoldAsciiToLower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

constexpr bool LessIgnoringCase(std::string_view a, std::string_view b) {
  return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
    return FoldAsciiToLower(x) < FoldAsciiToLower(y);
  });
}

constexpr bool EqualIgnoringCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return FoldAsciiToLower(x) == FoldAsciiToLower(y);
         });
}

constexpr bool StartsWithIgnoringCase(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && EqualIgnoringCase(text.substr(0, prefix.size()), prefix);
}

}  // namespace tuvaro::core
