#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

// Collation keys of texts in a language's order ignoring case: the collator's own keys, and for
// printable ASCII texts keys made without it, which cost far less. Keys compare as bytes. A
// collator may be used by one thread at a time; a clone serves another thread.
struct UCollator;

namespace tuvaro::core {

// Closes a collator held by a unique_ptr.
struct TCollatorClose {
  void operator()(UCollator* collator) const;
};
using TCollator = std::unique_ptr<UCollator, TCollatorClose>;

// The order of `locale` (an ICU locale name such as "de_DE") ignoring case; the root order when
// ICU knows no collation for it.
TCollator OpenCaseInsensitiveCollator(const std::string& locale);
// A copy of `collator` for another thread; null when ICU cannot make one.
TCollator CloneCollator(const UCollator* collator);

// The collator's key of one text, made in room of its own: field texts fit its arrays, a longer
// text takes the vectors.
class TCollationKeyRoom {
 public:
  // The key of `text` (UTF-8, a malformed sequence read as U+FFFD) without its closing zero byte,
  // valid until the next call.
  std::string_view KeyOf(const UCollator* collator, std::string_view text);

 private:
  std::array<char16_t, 512> chars_;
  std::vector<char16_t> longChars_;
  std::array<uint8_t, 512> bytes_;
  std::vector<uint8_t> longBytes_;
};

// Appends the collator's key of `text` to `keys` (a std::string, whatever its allocator).
template <class Text>
void AppendCollationKey(const UCollator* collator, std::string_view text, Text& keys) {
  TCollationKeyRoom room;
  const std::string_view key = room.KeyOf(collator, text);
  keys.append(key.data(), key.size());
}

// Collation keys of printable ASCII texts made without the collator: each character becomes the
// rank of its weight, so keys compare as bytes in the collator's order. Only for a collator under
// which every printable ASCII character is one weight (no contractions, no expansions, nothing
// ignorable, and characters alike in their first-level weight alike in all levels compared): then
// the collator orders such texts character by character, a text before its longer ones.
class TAsciiCollationKeys {
 public:
  explicit TAsciiCollationKeys(const UCollator* collator);
  bool Usable() const { return usable_; }
  // Appends the key of `text` to `keys` (a std::string, whatever its allocator); false (and
  // nothing appended) when the text has a character that is not printable ASCII or the collator
  // is not usable.
  template <class Text>
  bool AppendKey(std::string_view text, Text& keys) const;
  // Whether AppendKey would take `text`.
  bool Serves(std::string_view text) const;
  // The byte of a key that stands for printable ASCII character `c`.
  uint8_t Rank(char c) const { return ranks_[static_cast<unsigned char>(c) & 0x7F]; }

 private:
  // The key byte of `c`; 0 for a character that is not printable ASCII.
  uint8_t RankOrNone(char c) const {
    const auto byte = static_cast<unsigned char>(c);
    return byte < ranks_.size() ? ranks_[byte] : 0;
  }

  std::array<uint8_t, 128> ranks_{};
  bool usable_ = false;
};

template <class Text>
bool TAsciiCollationKeys::AppendKey(std::string_view text, Text& keys) const {
  if (!usable_) return false;
  const std::size_t offset = keys.size();
  keys.resize(offset + text.size());
  char* key = keys.data() + offset;
  for (const char c : text) {
    const uint8_t rank = RankOrNone(c);
    if (rank == 0) {
      keys.resize(offset);
      return false;
    }
    *key++ = static_cast<char>(rank);
  }
  return true;
}

}  // namespace tuvaro::core
