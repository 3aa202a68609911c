#include "engine/base/utf8_text.h"

#include <unicode/utf8.h>

#include <algorithm>
#include <cstdint>

namespace tuvaro::engine {

std::size_t Utf8CharLength(std::string_view text, std::size_t pos) {
  const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
  if (bytes[pos] < 0x80) return 1;
  int32_t offset = static_cast<int32_t>(pos);
  UChar32 codePoint = 0;
  U8_NEXT(bytes, offset, static_cast<int32_t>(text.size()), codePoint);
  return codePoint < 0 ? 1 : static_cast<std::size_t>(offset) - pos;
}

bool IsWellFormedUtf8(std::string_view text) {
  for (std::size_t pos = 0; pos < text.size();) {
    const std::size_t length = Utf8CharLength(text, pos);
    if (length == 1 && static_cast<uint8_t>(text[pos]) >= 0x80) return false;
    pos += length;
  }
  return true;
}

std::size_t Utf8CharCount(std::string_view text) {
  std::size_t count = 0;
  for (std::size_t pos = 0; pos < text.size(); pos += Utf8CharLength(text, pos)) ++count;
  return count;
}

std::size_t Utf8Advance(std::string_view text, std::size_t from, std::size_t count) {
  for (; count > 0 && from < text.size(); --count) from += Utf8CharLength(text, from);
  return std::min(from, text.size());
}

std::string_view Utf8Prefix(std::string_view text, std::size_t maxBytes) {
  if (text.size() <= maxBytes) return text;
  std::size_t end = 0;
  while (end < maxBytes) {
    const std::size_t length = Utf8CharLength(text, end);
    if (end + length > maxBytes) break;
    end += length;
  }
  return text.substr(0, end);
}

}  // namespace tuvaro::engine
