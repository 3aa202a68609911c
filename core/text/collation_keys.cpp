#include "core/text/collation_keys.h"

#include <unicode/ucol.h>
#include <unicode/uset.h>
#include <unicode/ustring.h>

#include <algorithm>

namespace tuvaro::core {
namespace {

constexpr UChar kFirstPrintable = 0x20;
constexpr UChar kLastPrintable = 0x7E;

// Whether the collator maps some printable ASCII character to more than one weight, or some run
// of printable ASCII characters to one.
bool HasAsciiContractionOrExpansion(const UCollator* collator) {
  USet* contractions = uset_openEmpty();
  USet* expansions = uset_openEmpty();
  UErrorCode status = U_ZERO_ERROR;
  ucol_getContractionsAndExpansions(collator, contractions, expansions, true, &status);
  bool found = U_FAILURE(status);
  for (UChar c = kFirstPrintable; !found && c <= kLastPrintable; ++c)
    found = uset_contains(expansions, c);
  for (int32_t item = 0; !found && item < uset_getItemCount(contractions); ++item) {
    std::array<UChar, 32> text{};
    UChar32 start = 0;
    UChar32 end = 0;
    const int32_t length = uset_getItem(contractions, item, &start, &end, text.data(),
                                        static_cast<int32_t>(text.size()), &status);
    // A longer run than the room holds is counted as one, to be safe.
    found = U_FAILURE(status) || length > static_cast<int32_t>(text.size()) ||
            (length > 0 &&
             std::all_of(text.begin(), text.begin() + length, [](UChar c) { return c < 0x80; }));
  }
  uset_close(contractions);
  uset_close(expansions);
  return found;
}

// Converts `text` into `room`; the length, which is more than the room when it does not fit.
int32_t ToUTF16(std::string_view text, UChar* room, int32_t roomSize, UErrorCode& status) {
  int32_t length = 0;
  u_strFromUTF8WithSub(room, roomSize, &length, text.data(), static_cast<int32_t>(text.size()),
                       0xFFFD, nullptr, &status);
  return length;
}

}  // namespace

void TCollatorClose::operator()(UCollator* collator) const { ucol_close(collator); }

TCollator OpenCaseInsensitiveCollator(const std::string& locale) {
  UErrorCode status = U_ZERO_ERROR;
  TCollator collator(ucol_open(locale.c_str(), &status));
  if (U_FAILURE(status)) {
    status = U_ZERO_ERROR;
    collator.reset(ucol_open("", &status));
  }
  ucol_setStrength(collator.get(), UCOL_SECONDARY);
  return collator;
}

TCollator CloneCollator(const UCollator* collator) {
  UErrorCode status = U_ZERO_ERROR;
  TCollator clone(ucol_clone(collator, &status));
  if (U_FAILURE(status)) clone.reset();
  return clone;
}

std::string_view TCollationKeyRoom::KeyOf(const UCollator* collator, std::string_view text) {
  UErrorCode status = U_ZERO_ERROR;
  const UChar* chars = chars_.data();
  int32_t length = ToUTF16(text, chars_.data(), static_cast<int32_t>(chars_.size()), status);
  if (status == U_BUFFER_OVERFLOW_ERROR) {
    status = U_ZERO_ERROR;
    longChars_.resize(static_cast<std::size_t>(length));
    length = ToUTF16(text, longChars_.data(), length, status);
    chars = longChars_.data();
  }
  // A text ICU cannot take at all is keyed as an empty one.
  if (U_FAILURE(status)) length = 0;
  const uint8_t* key = bytes_.data();
  int32_t size =
      ucol_getSortKey(collator, chars, length, bytes_.data(), static_cast<int32_t>(bytes_.size()));
  if (size > static_cast<int32_t>(bytes_.size())) {
    longBytes_.resize(static_cast<std::size_t>(size));
    size = ucol_getSortKey(collator, chars, length, longBytes_.data(), size);
    key = longBytes_.data();
  }
  // The key's closing zero byte orders nothing.
  return {reinterpret_cast<const char*>(key), static_cast<std::size_t>(std::max(size, 1) - 1)};
}

TAsciiCollationKeys::TAsciiCollationKeys(const UCollator* collator) {
  if (collator == nullptr) return;
  UErrorCode status = U_ZERO_ERROR;
  if (ucol_getAttribute(collator, UCOL_ALTERNATE_HANDLING, &status) != UCOL_NON_IGNORABLE ||
      ucol_getAttribute(collator, UCOL_NUMERIC_COLLATION, &status) != UCOL_OFF ||
      ucol_getAttribute(collator, UCOL_CASE_LEVEL, &status) != UCOL_OFF || U_FAILURE(status) ||
      HasAsciiContractionOrExpansion(collator)) {
    return;
  }
  TCollator primary = CloneCollator(collator);
  if (primary == nullptr) return;
  ucol_setStrength(primary.get(), UCOL_PRIMARY);
  std::vector<UChar> characters;
  for (UChar c = kFirstPrintable; c <= kLastPrintable; ++c) {
    // An ignorable character vanishes from a text's order instead of taking a place in it.
    if (ucol_strcoll(primary.get(), &c, 1, nullptr, 0) == UCOL_EQUAL) return;
    characters.push_back(c);
  }
  for (std::size_t first = 0; first < characters.size(); ++first) {
    for (std::size_t second = first + 1; second < characters.size(); ++second) {
      const UChar a = characters[first];
      const UChar b = characters[second];
      // Characters alike in their first weight must be alike in all: otherwise a later level
      // decides between texts that differ further on.
      if (ucol_strcoll(primary.get(), &a, 1, &b, 1) == UCOL_EQUAL &&
          ucol_strcoll(collator, &a, 1, &b, 1) != UCOL_EQUAL) {
        return;
      }
    }
  }
  std::sort(characters.begin(), characters.end(), [collator](UChar a, UChar b) {
    return ucol_strcoll(collator, &a, 1, &b, 1) == UCOL_LESS;
  });
  uint8_t rank = 0;
  for (std::size_t at = 0; at < characters.size(); ++at) {
    if (at == 0 ||
        ucol_strcoll(collator, &characters[at - 1], 1, &characters[at], 1) != UCOL_EQUAL) {
      ++rank;
    }
    ranks_[characters[at]] = rank;
  }
  usable_ = true;
}

bool TAsciiCollationKeys::Serves(std::string_view text) const {
  return usable_ &&
         std::all_of(text.begin(), text.end(), [this](char c) { return RankOrNone(c) != 0; });
}

}  // namespace tuvaro::core
