#pragma once

// Comparison and case mapping of text under an engine language (see engine_languages.h). Text is
// UTF-8. Language 0 compares bytes (which for UTF-8 is code-point order); other languages compare
// with ICU under the language's locale, ignoring nonspacing marks and treating punctuation as
// significant. Case mapping changes a character only when its mapping keeps the byte length, so
// that texts keep their sizes in records and keys. Thread-safe; no state besides a process-wide
// cache of ICU collators.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace tuvaro::engine {

// Byte order of whole texts: LocaleCompareStrings under language 0 without ignoring case.
inline int CompareTextBytes(std::string_view a, std::string_view b) {
  const int order = a.compare(b);
  return (order > 0) - (order < 0);
}

// LocaleCompareStrings for every case but whole texts in byte order.
int CompareStringsUnderLanguage(uint16_t language, uint16_t sort, std::string_view a,
                                std::string_view b, std::size_t length, bool ignoreCase);

// -1, 0 or 1. A `length` of 0 compares the whole texts, another length the first `length` bytes
// of each. Under language 0 with ignoreCase both texts are compared upper-cased. Byte order is
// inline: keys, filters and sorts compare in their inner loops.
inline int LocaleCompareStrings(uint16_t language, uint16_t sort, std::string_view a,
                                std::string_view b, std::size_t length, bool ignoreCase) {
  if (language == 0 && length == 0 && !ignoreCase) return CompareTextBytes(a, b);
  return CompareStringsUnderLanguage(language, sort, a, b, length, ignoreCase);
}

// -1, 0 or 1 for two characters (each the bytes of one UTF-8 character). Language 0 compares
// them upper-cased; other languages compare with case significant.
int LocaleCompareChars(uint16_t language, uint16_t sort, std::string_view a, std::string_view b);

// Map `length` bytes at `text` in place. Language 0 maps as US English.
void LocaleUpperCase(uint16_t language, uint16_t sort, char* text, std::size_t length);
void LocaleLowerCase(uint16_t language, uint16_t sort, char* text, std::size_t length);
inline void LocaleUpperCase(uint16_t language, uint16_t sort, std::string& text) {
  LocaleUpperCase(language, sort, text.data(), text.size());
}
inline void LocaleLowerCase(uint16_t language, uint16_t sort, std::string& text) {
  LocaleLowerCase(language, sort, text.data(), text.size());
}

}  // namespace tuvaro::engine
