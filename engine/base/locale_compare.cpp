#include "engine/base/locale_compare.h"

#include <unicode/uchar.h>
#include <unicode/ucol.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstring>
#include <mutex>

#include "engine/base/engine_languages.h"
#include "platform/ascii_case.h"

namespace tuvaro::engine {
namespace {

constexpr uint16_t kTurkishPrimary = 0x1F;

// One ICU collator per language, sort order and case rule, opened on first use and shared by all
// threads (ICU collators are safe for concurrent comparisons).
class TCollatorCache {
 public:
  ~TCollatorCache() {
    for (std::atomic<UCollator*>& slot : slots_) ucol_close(slot.load());
  }

  // nullptr when the language and sort are not the engine's or ICU cannot open them.
  UCollator* Get(uint16_t language, uint16_t sort, bool ignoreCase) {
    const int position = LanguagePosition(language);
    if (position < 0 || sort > kSortGermanPhoneBook) return nullptr;
    std::atomic<UCollator*>& slot = slots_[(position * 2 + sort) * 2 + (ignoreCase ? 1 : 0)];
    if (UCollator* collator = slot.load(std::memory_order_acquire)) return collator;
    std::lock_guard<std::mutex> guard(openLock_);
    if (UCollator* collator = slot.load(std::memory_order_acquire)) return collator;
    UCollator* collator = Open(IcuLocaleOf(language, sort), ignoreCase);
    slot.store(collator, std::memory_order_release);
    return collator;
  }

 private:
  static constexpr std::size_t kSlots = 99 * 2 * 2;

  // Primary strength ignores accents (nonspacing marks) and case; the case level brings case
  // back when it counts. Punctuation stays significant (ICU's default, non-ignorable).
  static UCollator* Open(const std::string& locale, bool ignoreCase) {
    if (locale.empty()) return nullptr;
    UErrorCode status = U_ZERO_ERROR;
    UCollator* collator = ucol_open(locale.c_str(), &status);
    if (U_FAILURE(status)) return nullptr;
    ucol_setStrength(collator, UCOL_PRIMARY);
    ucol_setAttribute(collator, UCOL_CASE_LEVEL, ignoreCase ? UCOL_OFF : UCOL_ON, &status);
    return collator;
  }

  std::array<std::atomic<UCollator*>, kSlots> slots_{};
  std::mutex openLock_;
};

TCollatorCache& Collators() {
  static TCollatorCache cache;
  return cache;
}

// A thread's comparisons mostly run under one table's language: the last collator it used is
// kept at hand, which spares the shared cache in the inner loops of sorts and filters.
UCollator* CollatorFor(uint16_t language, uint16_t sort, bool ignoreCase) {
  struct TLastCollator {
    uint32_t Key = 0;
    UCollator* Collator = nullptr;
  };
  thread_local TLastCollator last;
  const uint32_t key = (static_cast<uint32_t>(language) << 16 | sort << 1 | ignoreCase) + 1;
  if (last.Key != key) last = {key, Collators().Get(language, sort, ignoreCase)};
  return last.Collator;
}

std::string_view Prefix(std::string_view text, std::size_t length) {
  return length == 0 ? text : text.substr(0, std::min(length, text.size()));
}

// Maps one code point, keeping it when the mapping would change its UTF-8 length (and Turkish
// dotted and dotless i, whose pairs differ in length).
UChar32 MapCodePoint(UChar32 c, bool upper, bool turkish) {
  if (turkish && (upper ? c == 'i' : c == 'I')) return c;
  const UChar32 mapped = upper ? u_toupper(c) : u_tolower(c);
  return U8_LENGTH(mapped) == U8_LENGTH(c) ? mapped : c;
}

char MapAscii(char c, bool upper, bool turkish) {
  // The Turkish dotless and dotted i are other letters than 'I' and 'i'.
  if (turkish && c == (upper ? 'i' : 'I')) return c;
  return upper ? platform::AsciiUpper(c) : platform::AsciiLower(c);
}

void MapCase(uint16_t language, char* text, std::size_t length, bool upper) {
  const bool turkish = (language & 0x3FF) == kTurkishPrimary;
  auto* bytes = reinterpret_cast<uint8_t*>(text);
  const auto end = static_cast<int32_t>(length);
  for (int32_t i = 0; i < end;) {
    if (bytes[i] < 0x80) {
      text[i] = MapAscii(text[i], upper, turkish);
      ++i;
      continue;
    }
    const int32_t start = i;
    UChar32 c;
    U8_NEXT(bytes, i, end, c);
    if (c < 0) continue;  // a byte of no character stays as it is
    const UChar32 mapped = MapCodePoint(c, upper, turkish);
    if (mapped == c) continue;
    int32_t at = start;
    U8_APPEND_UNSAFE(bytes, at, mapped);
  }
}

// Reads a text byte by byte as if it had been upper-cased under language 0.
class TUpperCaseReader {
 public:
  explicit TUpperCaseReader(std::string_view text) : text_(text) {}

  bool AtEnd() const { return next_ == pendingEnd_ && position_ >= text_.size(); }

  uint8_t Next() {
    if (next_ == pendingEnd_) Fill();
    return pending_[next_++];
  }

 private:
  void Fill() {
    const auto* bytes = reinterpret_cast<const uint8_t*>(text_.data());
    next_ = 0;
    if (bytes[position_] < 0x80) {
      pending_[0] = static_cast<uint8_t>(MapAscii(text_[position_++], true, false));
      pendingEnd_ = 1;
      return;
    }
    const auto start = static_cast<int32_t>(position_);
    auto end = start;
    UChar32 c;
    U8_NEXT(bytes, end, static_cast<int32_t>(text_.size()), c);
    position_ = static_cast<std::size_t>(end);
    pendingEnd_ = end - start;
    std::memcpy(pending_, bytes + start, pendingEnd_);
    if (c >= 0) {
      int32_t at = 0;
      U8_APPEND_UNSAFE(pending_, at, MapCodePoint(c, true, false));
    }
  }

  std::string_view text_;
  std::size_t position_ = 0;
  uint8_t pending_[4] = {};
  int32_t next_ = 0;
  int32_t pendingEnd_ = 0;
};

int CompareUpperCased(std::string_view a, std::string_view b) {
  // The plain loop serves ASCII; the reader takes over at the first other byte.
  std::size_t i = 0;
  const std::size_t common = std::min(a.size(), b.size());
  for (; i < common; ++i) {
    const auto x = static_cast<uint8_t>(a[i]);
    const auto y = static_cast<uint8_t>(b[i]);
    if (x >= 0x80 || y >= 0x80) break;
    const auto ux = static_cast<uint8_t>(MapAscii(a[i], true, false));
    const auto uy = static_cast<uint8_t>(MapAscii(b[i], true, false));
    if (ux != uy) return ux < uy ? -1 : 1;
  }
  TUpperCaseReader x(a.substr(i));
  TUpperCaseReader y(b.substr(i));
  while (!x.AtEnd() && !y.AtEnd()) {
    const uint8_t bx = x.Next();
    const uint8_t by = y.Next();
    if (bx != by) return bx < by ? -1 : 1;
  }
  return x.AtEnd() ? (y.AtEnd() ? 0 : -1) : 1;
}

int CollatorCompare(UCollator* collator, std::string_view a, std::string_view b) {
  UErrorCode status = U_ZERO_ERROR;
  const UCollationResult result =
      ucol_strcollUTF8(collator, a.data(), static_cast<int32_t>(a.size()), b.data(),
                       static_cast<int32_t>(b.size()), &status);
  if (U_FAILURE(status)) return CompareTextBytes(a, b);
  return result == UCOL_LESS ? -1 : (result == UCOL_GREATER ? 1 : 0);
}

}  // namespace

int CompareStringsUnderLanguage(uint16_t language, uint16_t sort, std::string_view a,
                                std::string_view b, std::size_t length, bool ignoreCase) {
  a = Prefix(a, length);
  b = Prefix(b, length);
  if (language != 0) {
    if (UCollator* collator = CollatorFor(language, sort, ignoreCase)) {
      return CollatorCompare(collator, a, b);
    }
  }
  return ignoreCase ? CompareUpperCased(a, b) : CompareTextBytes(a, b);
}

int LocaleCompareChars(uint16_t language, uint16_t sort, std::string_view a, std::string_view b) {
  if (language != 0) {
    if (UCollator* collator = CollatorFor(language, sort, false)) {
      return CollatorCompare(collator, a, b);
    }
  }
  return CompareUpperCased(a, b);
}

void LocaleUpperCase(uint16_t language, uint16_t, char* text, std::size_t length) {
  MapCase(language, text, length, true);
}

void LocaleLowerCase(uint16_t language, uint16_t, char* text, std::size_t length) {
  MapCase(language, text, length, false);
}

}  // namespace tuvaro::engine
