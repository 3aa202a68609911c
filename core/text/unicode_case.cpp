#include "core/text/unicode_case.h"

#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/uscript.h>
#include <unicode/utf8.h>

#include <algorithm>

#include "platform/ascii_case.h"

namespace tuvaro::core {
namespace {

constexpr std::size_t kShortestUpperCaseWord = 3;

constexpr UChar32 kDotlessI = 0x0131;
constexpr UChar32 kCombiningDotAbove = 0x0307;

bool IsGreek(UChar32 c) {
  UErrorCode status = U_ZERO_ERROR;
  return uscript_getScript(c, &status) == USCRIPT_GREEK;
}

bool IsCombiningMark(UChar32 c) { return (U_GET_GC_MASK(c) & U_GC_M_MASK) != 0; }

// Whether the case-folded `text` holds a letter that search engines read as another: the dotless
// i, the dot that full folding leaves of a capital dotted I, or a Greek letter (which may carry
// an accent).
bool HasLettersToMerge(const icu::UnicodeString& text) {
  for (int32_t at = 0; at < text.length(); ++at) {
    const char16_t unit = text.charAt(at);
    if (unit == kDotlessI || unit == kCombiningDotAbove || (unit >= 0x0370 && unit < 0x0400) ||
        (unit >= 0x1F00 && unit < 0x2000))
      return true;
  }
  return false;
}

// The case-folded `text` with the letters search engines take as one made one: the dotless "ı"
// and the "i" of a capital "İ" are "i", and Greek letters lose their accents (tonos, dialytika
// and the polytonic marks), since capitals are written without them ("ΑΘΗΝΑ" is "αθήνα").
icu::UnicodeString MergeLettersSearchEnginesTakeAsOne(const icu::UnicodeString& folded) {
  UErrorCode status = U_ZERO_ERROR;
  const icu::Normalizer2* decomposer = icu::Normalizer2::getNFDInstance(status);
  icu::UnicodeString merged;
  bool afterGreek = false;
  bool afterI = false;
  for (int32_t at = 0; at < folded.length(); at = folded.moveIndex32(at, 1)) {
    const UChar32 c = folded.char32At(at);
    if (IsCombiningMark(c) && (afterGreek || (afterI && c == kCombiningDotAbove))) continue;
    afterI = c == 'i' || c == kDotlessI;
    afterGreek = IsGreek(c);
    icu::UnicodeString decomposed;
    if (afterGreek && U_SUCCESS(status) && decomposer->getDecomposition(c, decomposed)) {
      for (int32_t k = 0; k < decomposed.length(); k = decomposed.moveIndex32(k, 1)) {
        if (!IsCombiningMark(decomposed.char32At(k))) merged.append(decomposed.char32At(k));
      }
    } else {
      merged.append(c == kDotlessI ? UChar32('i') : c);
    }
  }
  return merged;
}

}  // namespace

std::string FoldCase(std::string_view text) {
  if (platform::IsAsciiText(text)) return platform::AsciiLowerCase(text);
  icu::UnicodeString unicode = icu::UnicodeString::fromUTF8(
      icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
  unicode.foldCase(U_FOLD_CASE_DEFAULT);
  if (HasLettersToMerge(unicode)) unicode = MergeLettersSearchEnginesTakeAsOne(unicode);
  std::string folded;
  folded.reserve(text.size());
  unicode.toUTF8String(folded);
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
