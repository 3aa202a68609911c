#include "engine/base/text_words.h"

#include <algorithm>
#include <limits>

#include "engine/base/utf8_text.h"
#include "platform/ascii_case.h"

namespace tuvaro::engine {
namespace {

constexpr std::string_view kDefaultSpacePunctuation = "*+,-./:;<=>\\`";
constexpr const char* kDefaultStopWords[] = {
    "A",  "AN",   "AND", "BE",   "FOR", "HOW", "IN",   "IS",   "IT",    "OF",  "ON",
    "OR", "THAT", "THE", "THIS", "TO",  "WAS", "WHAT", "WHEN", "WHICH", "WHY", "WILL"};
constexpr uint32_t kMaxOccurrences = 65535;

// Counted words are appended and merged once at the end: inserting each into the sorted list
// would move the list for every word of a long text.
void EmitWord(std::string_view word, std::size_t offset, TLanguageStringList& list,
              bool countOccurrences) {
  if (countOccurrences) {
    list.Append(std::string(word), 1);
  } else {
    list.Add(std::string(word), static_cast<uint32_t>(offset));
  }
}

}  // namespace

void ExtractTextWords(std::string_view text, TLanguageStringList& list, bool allowWildcard,
                      bool countOccurrences, const TCharSet& include, const TCharSet& spaces) {
  list.Clear();
  std::string word;
  word.reserve(kMaxWordLength + 4);
  std::size_t wordOffset = 0;
  const auto flush = [&] {
    if (word.empty()) return;
    // A word cut at 60 bytes must not end inside a character.
    EmitWord(Utf8Prefix(word, kMaxWordLength), wordOffset, list, countOccurrences);
    word.clear();
  };
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<uint8_t>(text[i]);
    const bool wildcard = allowWildcard && c == '*';
    if (spaces.Contains(c) && !wildcard) {
      flush();
    } else if (include.Contains(c) || wildcard) {
      if (word.empty()) wordOffset = i;
      // One byte more than fits, so that Utf8Prefix sees whether a character was cut.
      if (word.size() <= kMaxWordLength) word += static_cast<char>(c);
    }
  }
  flush();
  if (countOccurrences) list.SortMerging(kMaxOccurrences);
}

void GetDefaultTextIndexParams(TLanguageStringList& stopWords, TCharSet& spaces,
                               TCharSet& include) {
  stopWords.Reserve(std::size(kDefaultStopWords));
  for (const char* word : kDefaultStopWords) stopWords.Add(word);
  spaces = TCharSet();
  for (int c = 1; c <= 32; ++c) spaces.Add(static_cast<uint8_t>(c));
  for (char c : kDefaultSpacePunctuation) spaces.Add(static_cast<uint8_t>(c));
  include = TCharSet();
  for (int c = 33; c <= 254; ++c) {
    if (IsIdentChar(static_cast<uint8_t>(c))) include.Add(static_cast<uint8_t>(c));
  }
}

std::string CharSetToString(const TCharSet& set) {
  std::string text;
  for (int c = 1; c <= 255; ++c) {
    if (set.Contains(static_cast<uint8_t>(c))) text += static_cast<char>(c);
  }
  return text;
}

TCharSet StringToCharSet(std::string_view text) {
  TCharSet set;
  for (char c : text) set.Add(static_cast<uint8_t>(c));
  return set;
}

std::vector<std::string> SplitAtSpaces(std::string_view text) {
  std::vector<std::string> items;
  std::string rest(text);
  while (!rest.empty()) items.push_back(SplitFirstToken(rest, ' '));
  return items;
}

std::string SplitFirstToken(std::string& text, char separator) {
  const std::size_t position = text.find(separator);
  std::string token = text.substr(0, position);
  text = position == std::string::npos ? std::string() : text.substr(position + 1);
  return token;
}

bool IsIdentStartChar(uint8_t c) {
  return platform::IsAsciiLetter(c) || c == '_' || (c >= 128 && c <= 254);
}

bool IsIdentChar(uint8_t c) {
  return IsIdentStartChar(c) || platform::IsAsciiDigit(static_cast<char>(c));
}

bool IsIdentExtraChar(uint8_t c) { return c == '!' || c == '$' || c == '@'; }

bool IsDefaultSpaceChar(uint8_t c) {
  return c != 0 && kDefaultSpacePunctuation.find(static_cast<char>(c)) != std::string_view::npos;
}

}  // namespace tuvaro::engine
