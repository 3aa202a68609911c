#include "platform/ascii_case.h"

#include <bit>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace tuvaro::platform {
namespace {

constexpr std::size_t kBlock = TAsciiNoCaseSearch::kBlock;

// Whether `part` stands at `text` (as long as `part`) when ASCII letters are folded.
bool EqualsNoCaseAt(const char* text, std::string_view part) {
  for (std::size_t i = 0; i < part.size(); ++i) {
    if (AsciiLower(text[i]) != AsciiLower(part[i])) return false;
  }
  return true;
}

// Whether `part` (not empty, not longer than `text`) occurs in `text`, compared only where its
// first byte stands.
bool InByFirstByte(std::string_view text, std::string_view part) {
  const char lower = AsciiLower(part.front());
  const char upper = AsciiUpper(part.front());
  for (std::size_t at = 0; at + part.size() <= text.size(); ++at) {
    if ((text[at] == lower || text[at] == upper) &&
        EqualsNoCaseAt(text.data() + at + 1, part.substr(1)))
      return true;
  }
  return false;
}

// The bit that folds a byte of the text onto `c` in lower case: 0x20 for a letter (setting bit 5
// folds exactly the letters among the bytes equal to a letter), else nothing.
char FoldBit(char c) { return IsAsciiLetter(c) ? '\x20' : '\0'; }

#if defined(__SSE2__)
// Whether a search goes sixteen places at a time: a part of two bytes or more, in a text with
// sixteen places for it at least.
bool GoesByBlocks(std::string_view text, std::string_view part) {
  return part.size() >= 2 && text.size() - part.size() + 1 >= kBlock;
}

// The search where GoesByBlocks: `firsts` and `seconds` hold the part's first two bytes in lower
// case in every byte, the folds their FoldBit.
bool InByBlocks(std::string_view text, std::string_view part, __m128i firsts, __m128i seconds,
                __m128i firstFolds, __m128i secondFolds) {
  const std::size_t places = text.size() - part.size() + 1;
  const std::string_view rest = part.substr(2);
  // Whether the part stands at one of the sixteen places from `from`.
  const auto standsInBlock = [&](std::size_t from) {
    const auto* bytes = reinterpret_cast<const __m128i*>(text.data() + from);
    const auto* nexts = reinterpret_cast<const __m128i*>(text.data() + from + 1);
    const __m128i first = _mm_cmpeq_epi8(_mm_or_si128(_mm_loadu_si128(bytes), firstFolds), firsts);
    const __m128i second =
        _mm_cmpeq_epi8(_mm_or_si128(_mm_loadu_si128(nexts), secondFolds), seconds);
    for (auto marks = static_cast<unsigned>(_mm_movemask_epi8(_mm_and_si128(first, second)));
         marks != 0; marks &= marks - 1) {
      const std::size_t start = from + static_cast<std::size_t>(std::countr_zero(marks));
      if (EqualsNoCaseAt(text.data() + start + 2, rest)) return true;
    }
    return false;
  };
  std::size_t at = 0;
  for (; at + kBlock <= places; at += kBlock) {
    if (standsInBlock(at)) return true;
  }
  // The last sixteen places, some of them seen already.
  return at < places && standsInBlock(places - kBlock);
}
#endif

}  // namespace

bool ContainsAsciiNoCase(std::string_view text, std::string_view part) {
  if (part.size() > text.size()) return false;
  if (part.empty()) return true;
#if defined(__SSE2__)
  if (GoesByBlocks(text, part)) {
    return InByBlocks(text, part, _mm_set1_epi8(AsciiLower(part[0])),
                      _mm_set1_epi8(AsciiLower(part[1])), _mm_set1_epi8(FoldBit(part[0])),
                      _mm_set1_epi8(FoldBit(part[1])));
  }
#endif
  return InByFirstByte(text, part);
}

TAsciiNoCaseSearch::TAsciiNoCaseSearch(std::string_view part) : part_(part) {
  const char first = part.empty() ? '\0' : part[0];
  const char second = part.size() < 2 ? '\0' : part[1];
  std::fill_n(firsts_, kBlock, AsciiLower(first));
  std::fill_n(seconds_, kBlock, AsciiLower(second));
  std::fill_n(firstFolds_, kBlock, FoldBit(first));
  std::fill_n(secondFolds_, kBlock, FoldBit(second));
}

bool TAsciiNoCaseSearch::In(std::string_view text) const {
  if (part_.size() > text.size()) return false;
  if (part_.empty()) return true;
#if defined(__SSE2__)
  if (GoesByBlocks(text, part_)) {
    const auto block = [](const char* bytes) {
      return _mm_load_si128(reinterpret_cast<const __m128i*>(bytes));
    };
    return InByBlocks(text, part_, block(firsts_), block(seconds_), block(firstFolds_),
                      block(secondFolds_));
  }
#endif
  return InByFirstByte(text, part_);
}

}  // namespace tuvaro::platform
