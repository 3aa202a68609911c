#include "core/text/unicode_case.h"

#include <unicode/uchar.h>
#include <unicode/unorm2.h>
#include <unicode/uscript.h>
#include <unicode/ustring.h>
#include <unicode/utf16.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <cstring>
#include <utility>

#include "platform/ascii_case.h"

namespace tuvaro::core {
namespace {

constexpr std::size_t kShortestUpperCaseWord = 3;

constexpr UChar32 kDotlessI = 0x0131;
constexpr UChar32 kCombiningDotAbove = 0x0307;
constexpr UChar32 kNotUTF8Substitute = 0xFFFD;
// A decomposition holds a few characters; Greek ones a letter and up to three marks.
constexpr int32_t kLongestDecomposition = 8;

bool IsGreek(UChar32 c) {
  UErrorCode status = U_ZERO_ERROR;
  return uscript_getScript(c, &status) == USCRIPT_GREEK;
}

bool IsCombiningMark(UChar32 c) { return (U_GET_GC_MASK(c) & U_GC_M_MASK) != 0; }

// Whether the case-folded `units` hold a letter that search engines read as another: the dotless
// i, the dot that full folding leaves of a capital dotted I, or a Greek letter (which may carry
// an accent).
bool HasLettersToMerge(std::u16string_view units) {
  return std::ranges::any_of(units, [](char16_t unit) {
    return unit == kDotlessI || unit == kCombiningDotAbove || (unit >= 0x0370 && unit < 0x0400) ||
           (unit >= 0x1F00 && unit < 0x2000);
  });
}

// Whether the folded form `folded` of a character is made of characters that neither compose
// with nor are dropped after their neighbours: no marks, nothing composition may change (NFC
// quick check "yes", which no character that may combine with the one before it has).
bool FoldsOnItsOwn(std::string_view folded) {
  const auto length = static_cast<int32_t>(folded.size());
  for (int32_t at = 0; at < length;) {
    UChar32 c = 0;
    U8_NEXT(folded.data(), at, length, c);
    if (c < 0 || IsCombiningMark(c) || u_getCombiningClass(c) != 0 ||
        u_getIntPropertyValue(c, UCHAR_NFC_QUICK_CHECK) != UNORM_YES)
      return false;
  }
  return true;
}

void AppendCodePoint(std::u16string& units, UChar32 c) {
  if (U_IS_BMP(c)) {
    units.push_back(static_cast<char16_t>(c));
  } else {
    units.push_back(U16_LEAD(c));
    units.push_back(U16_TRAIL(c));
  }
}

// Runs the ICU conversion `convert(destination, capacity, status)`, which returns the result's
// length, into `out`: `out` is grown to `guess` first, and once more when the result is longer.
// An empty result on failure.
template <class Convert>
void ConvertInto(std::u16string& out, std::size_t guess, Convert&& convert) {
  if (out.size() < guess) out.resize(guess);
  UErrorCode status = U_ZERO_ERROR;
  int32_t length = convert(out.data(), static_cast<int32_t>(out.size()), status);
  if (status == U_BUFFER_OVERFLOW_ERROR) {
    out.resize(static_cast<std::size_t>(length));
    status = U_ZERO_ERROR;
    length = convert(out.data(), static_cast<int32_t>(out.size()), status);
  }
  out.resize(U_SUCCESS(status) ? static_cast<std::size_t>(length) : 0);
}

}  // namespace

std::string_view TCaseFolder::Fold(std::string_view text) {
  if (platform::IsAsciiText(text)) {
    char* out = FoldedRoom(text.size());
    std::transform(text.begin(), text.end(), out, platform::AsciiLower);
    return {out, text.size()};
  }
  const std::size_t length = FoldCharacterByCharacter(text);
  if (length != std::string_view::npos) return {folded_.data(), length};
  FoldThroughUnicode(text);
  return folded_;
}

char* TCaseFolder::FoldedRoom(std::size_t bytes) {
  // Grown, never shrunk: the texts of one filter's records are folded into the same room.
  if (folded_.size() < bytes) folded_.resize(bytes);
  return folded_.data();
}

void TCaseFolder::FoldThroughUnicode(std::string_view text) {
  ReadUTF8(text);
  FoldUnits();
  if (HasLettersToMerge(units_)) MergeLettersSearchEnginesTakeAsOne();
  Compose();
  WriteUTF8();
}

std::size_t TCaseFolder::FoldCharacterByCharacter(std::string_view text) {
  // An ASCII character folds to one byte, any other (two bytes or more) to at most Folded's; each
  // folding is copied whole, so that room for one more stands at the end.
  constexpr std::size_t kFoldedBytes = std::tuple_size_v<decltype(TCharacterFolding::Folded)>;
  char* const start = FoldedRoom(text.size() * ((kFoldedBytes + 1) / 2) + kFoldedBytes);
  char* out = start;
  const auto length = static_cast<int32_t>(text.size());
  for (int32_t at = 0; at < length;) {
    UChar32 c = 0;
    U8_NEXT(text.data(), at, length, c);
    if (c < 0 || !U_IS_BMP(c)) return std::string_view::npos;
    if (c < 0x80) {
      *out++ = platform::AsciiLower(static_cast<char>(c));
      continue;
    }
    const TCharacterFolding& folding = FoldingOf(static_cast<char32_t>(c));
    if (!folding.OnItsOwn) return std::string_view::npos;
    std::memcpy(out, folding.Folded.data(), kFoldedBytes);
    out += folding.Length;
  }
  return static_cast<std::size_t>(out - start);
}

bool TCaseFolder::KeepsAsciiOnlyInPlace(std::string_view text) {
  const auto length = static_cast<int32_t>(text.size());
  for (int32_t at = 0; at < length;) {
    // ASCII and the bytes after a lead are passed one by one, and so is a two-byte lead all of
    // whose characters leave ASCII alone (Cyrillic's, for one): the character is not decoded.
    // A byte after a lead that does not begin a character is not UTF-8 and becomes U+FFFD.
    const auto byte = static_cast<uint8_t>(text[at]);
    if (byte < 0xC0 || TwoByteLeadLeavesAsciiAlone(byte)) {
      ++at;
      continue;
    }
    UChar32 c = 0;
    U8_NEXT(text.data(), at, length, c);
    // Bytes that are not UTF-8 (c negative) fold to U+FFFD, which is not ASCII.
    if (c < 0x80) continue;
    if (!U_IS_BMP(c) || FoldingOf(static_cast<char32_t>(c)).TouchesAscii) return false;
  }
  return true;
}

bool TCaseFolder::LearnTwoByteLead(uint8_t lead) {
  // The 64 characters the lead begins, worked out once.
  const char32_t first = static_cast<char32_t>(lead & 0x1F) << 6;
  bool quiet = true;
  for (char32_t c = first; c < first + 64 && quiet; ++c) quiet = !FoldingOf(c).TouchesAscii;
  twoByteLeads_[lead - kFirstTwoByteLead] =
      quiet ? TLeadKnowledge::LeavesAsciiAlone : TLeadKnowledge::MayTouchAscii;
  return quiet;
}

const TCaseFolder::TCharacterFolding& TCaseFolder::WorkOutFoldingOf(char32_t c) {
  if (foldings_.empty()) foldings_.resize(0x10000 / kPageCharacters);
  std::unique_ptr<TFoldingPage>& page = foldings_[c / kPageCharacters];
  if (!page) page = std::make_unique<TFoldingPage>();
  TCharacterFolding& folding = (*page)[c % kPageCharacters];
  if (folding.Known) return folding;
  folding.Known = true;
  // A mark may compose with the letter before it, or be dropped after an "i" or a Greek letter.
  if (IsCombiningMark(static_cast<UChar32>(c))) {
    folding.TouchesAscii = true;
    return folding;
  }
  char character[U8_MAX_LENGTH];
  int32_t length = 0;
  U8_APPEND_UNSAFE(character, length, static_cast<UChar32>(c));
  TCaseFolder alone;
  alone.FoldThroughUnicode(std::string_view(character, static_cast<std::size_t>(length)));
  const std::string_view folded = alone.folded_;
  folding.TouchesAscii =
      std::ranges::any_of(folded, [](char byte) { return platform::IsAscii(byte); });
  folding.OnItsOwn = folded.size() <= folding.Folded.size() && FoldsOnItsOwn(folded);
  if (folding.OnItsOwn) {
    std::copy(folded.begin(), folded.end(), folding.Folded.begin());
    folding.Length = static_cast<uint8_t>(folded.size());
  }
  return folding;
}

void TCaseFolder::ReadUTF8(std::string_view text) {
  // A UTF-8 text never has more UTF-16 units than bytes.
  ConvertInto(units_, text.size(), [&](char16_t* to, int32_t capacity, UErrorCode& status) {
    int32_t length = 0;
    u_strFromUTF8WithSub(to, capacity, &length, text.data(), static_cast<int32_t>(text.size()),
                         kNotUTF8Substitute, nullptr, &status);
    return length;
  });
}

void TCaseFolder::FoldUnits() {
  ConvertInto(spare_, units_.size(), [&](char16_t* to, int32_t capacity, UErrorCode& status) {
    return u_strFoldCase(to, capacity, units_.data(), static_cast<int32_t>(units_.size()),
                         U_FOLD_CASE_DEFAULT, &status);
  });
  std::swap(units_, spare_);
}

// The dotless "ı" and the "i" of a capital "İ" become "i", and Greek letters lose their accents
// (tonos, dialytika and the polytonic marks), since capitals are written without them ("ΑΘΗΝΑ"
// is "αθήνα").
void TCaseFolder::MergeLettersSearchEnginesTakeAsOne() {
  UErrorCode status = U_ZERO_ERROR;
  const UNormalizer2* decomposer = unorm2_getNFDInstance(&status);
  spare_.clear();
  bool afterGreek = false;
  bool afterI = false;
  const auto length = static_cast<int32_t>(units_.size());
  for (int32_t at = 0; at < length;) {
    UChar32 c = 0;
    U16_NEXT(units_.data(), at, length, c);
    if (IsCombiningMark(c) && (afterGreek || (afterI && c == kCombiningDotAbove))) continue;
    afterI = c == 'i' || c == kDotlessI;
    afterGreek = IsGreek(c);
    char16_t decomposed[kLongestDecomposition];
    UErrorCode decomposing = U_ZERO_ERROR;
    const int32_t parts = afterGreek && U_SUCCESS(status)
                              ? unorm2_getDecomposition(decomposer, c, decomposed,
                                                        kLongestDecomposition, &decomposing)
                              : -1;
    if (parts < 0 || U_FAILURE(decomposing)) {
      AppendCodePoint(spare_, c == kDotlessI ? UChar32('i') : c);
      continue;
    }
    for (int32_t k = 0; k < parts;) {
      UChar32 part = 0;
      U16_NEXT(decomposed, k, parts, part);
      if (!IsCombiningMark(part)) AppendCodePoint(spare_, part);
    }
  }
  std::swap(units_, spare_);
}

void TCaseFolder::Compose() {
  UErrorCode status = U_ZERO_ERROR;
  const UNormalizer2* composer = unorm2_getNFCInstance(&status);
  const auto length = static_cast<int32_t>(units_.size());
  if (U_FAILURE(status) || unorm2_quickCheck(composer, units_.data(), length, &status) == UNORM_YES)
    return;
  ConvertInto(spare_, units_.size(), [&](char16_t* to, int32_t capacity, UErrorCode& converting) {
    return unorm2_normalize(composer, units_.data(), length, to, capacity, &converting);
  });
  std::swap(units_, spare_);
}

void TCaseFolder::WriteUTF8() {
  // A UTF-16 unit never takes more than three bytes of UTF-8.
  folded_.resize(units_.size() * 3);
  UErrorCode status = U_ZERO_ERROR;
  int32_t length = 0;
  u_strToUTF8WithSub(folded_.data(), static_cast<int32_t>(folded_.size()), &length, units_.data(),
                     static_cast<int32_t>(units_.size()), kNotUTF8Substitute, nullptr, &status);
  folded_.resize(U_SUCCESS(status) ? static_cast<std::size_t>(length) : 0);
}

std::string FoldCase(std::string_view text) {
  TCaseFolder folder;
  return std::string(folder.Fold(text));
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
