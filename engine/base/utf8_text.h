#pragma once

#include <cstddef>
#include <string_view>

namespace tuvaro::engine {

// Byte length of the UTF-8 character that starts at `pos` of `text` (pos < size): the length of a
// well-formed sequence, or 1 for a byte that does not start one, so that every byte of any text
// belongs to exactly one "character".
std::size_t Utf8CharLength(std::string_view text, std::size_t pos);

// True when every byte of `text` belongs to a well-formed UTF-8 character.
bool IsWellFormedUtf8(std::string_view text);

// The number of characters of `text`.
std::size_t Utf8CharCount(std::string_view text);

// The byte offset at which the character `count` characters after the one at `from` starts, or
// the size of `text` when it has fewer characters.
std::size_t Utf8Advance(std::string_view text, std::size_t from, std::size_t count);

// The longest prefix of `text` of at most `maxBytes` bytes that does not end inside a character.
std::string_view Utf8Prefix(std::string_view text, std::size_t maxBytes);

}  // namespace tuvaro::engine
