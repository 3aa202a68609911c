#include "core/project/text_scrambler.h"

#include <array>
#include <cstddef>

namespace tuvaro::core {
namespace {

// Added to the byte at each position (cycling); every search-source file ever delivered was
// scrambled with exactly these values, so they must never change.
constexpr std::array<int, 20> kOffsets{3,  -5, 7,  -2, 11,  -13, 4, 9,  -6, 1,
                                       -8, 12, -3, 5,  -10, 2,   8, -7, 6,  -4};

char Shifted(char c, int offset) {
  return static_cast<char>(static_cast<unsigned char>(c) + offset);
}

}  // namespace

std::string ScrambleText(std::string_view text) {
  if (text.empty()) return {};
  const bool unscramble = text.front() == kScrambledTextMarker;
  if (unscramble) text.remove_prefix(1);
  std::string result;
  result.reserve(text.size() + 1);
  if (!unscramble) result += kScrambledTextMarker;
  for (std::size_t k = 0; k < text.size(); ++k) {
    const int offset = kOffsets[k % kOffsets.size()];
    result += Shifted(text[k], unscramble ? -offset : offset);
  }
  return result;
}

}  // namespace tuvaro::core
