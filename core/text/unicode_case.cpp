#include "core/text/unicode_case.h"

#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

#include <algorithm>

#include "platform/ascii_case.h"

namespace tuvaro::core {
namespace {

constexpr std::size_t kShortestUpperCaseWord = 3;

}  // namespace

std::string FoldCase(std::string_view text) {
  if (platform::IsAsciiText(text)) return platform::AsciiLowerCase(text);
  icu::UnicodeString unicode = icu::UnicodeString::fromUTF8(
      icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
  std::string folded;
  folded.reserve(text.size());
  unicode.foldCase(U_FOLD_CASE_DEFAULT).toUTF8String(folded);
  return folded;
}

bool ContainsFoldedCase(std::string_view text, std::string_view part) {
  if (part.empty()) return true;
  return FoldCase(text).find(FoldCase(part)) != std::string::npos;
}

bool IsUpperCaseWord(std::string_view word) {
  std::size_t characters = 0;
  bool hasCasedLetter = false;
  const auto length = static_cast<int32_t>(word.size());
  for (int32_t offset = 0; offset < length;) {
    UChar32 c = 0;
    U8_NEXT(word.data(), offset, length, c);
    ++characters;
    if (c < 0) continue;
    if (u_isULowercase(c)) return false;
    if (u_isUUppercase(c) || u_istitle(c)) hasCasedLetter = true;
  }
  return hasCasedLetter && characters >= kShortestUpperCaseWord;
}

}  // namespace tuvaro::core
