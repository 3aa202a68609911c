#include "engine/base/records_bitmap.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "engine/base/object_pool.h"

namespace tuvaro::engine {
namespace {

constexpr uint32_t kBlockStep = 256;
constexpr std::size_t kBitmapPoolCapacity = 64;

struct TClearBitmap {
  void operator()(TRecordsBitmap& bitmap) const { bitmap.ClearAll(); }
};

TObjectPool<TRecordsBitmap, TClearBitmap>& BitmapPool() {
  static TObjectPool<TRecordsBitmap, TClearBitmap> pool(kBitmapPoolCapacity);
  return pool;
}

// Bits 0..count - 1 set (count 0..32).
uint32_t LowBits(int32_t count) { return count >= 32 ? ~0u : (1u << count) - 1; }

// The set bits of a word, inline: without a popcount instruction in the target std::popcount
// is a library call per word, which dominated filtering a large table.
int32_t SetBits(uint32_t word) {
  word -= (word >> 1) & 0x55555555u;
  word = (word & 0x33333333u) + ((word >> 2) & 0x33333333u);
  word = (word + (word >> 4)) & 0x0F0F0F0Fu;
  return static_cast<int32_t>((word * 0x01010101u) >> 24);
}

}  // namespace

void TRecordsBitmap::SetSize(int32_t n) {
  if (n == size_) return;
  size_ = std::max(n, 0);
  // Rounded up in 64 bits: a size near the int32 limit (a damaged count) must not wrap.
  bitCount_ = (int64_t{size_} + 31) / 32 * 32;
  bits_.Realloc(bitCount_ / 8, kBlockStep);
}

// A record number from a damaged file must not reach past the block.
bool TRecordsBitmap::Covers(int32_t n) const { return n >= 1 && n <= size_; }

uint32_t TRecordsBitmap::WordAt(int32_t index) const {
  uint32_t word;
  std::memcpy(&word, bits_.Data() + index * 4, sizeof word);
  return word;
}

void TRecordsBitmap::SetWordAt(int32_t index, uint32_t bits) {
  std::memcpy(bits_.Data() + index * 4, &bits, sizeof bits);
}

bool TRecordsBitmap::GetBit(int32_t n) const {
  if (!Covers(n)) return false;
  return (WordAt((n - 1) / 32) >> ((n - 1) % 32)) & 1u;
}

void TRecordsBitmap::SetBit(int32_t n) {
  if (!Covers(n)) return;
  bits_.Data()[(n - 1) / 8] |= static_cast<uint8_t>(1u << ((n - 1) % 8));
}

void TRecordsBitmap::ClearBit(int32_t n) {
  if (!Covers(n)) return;
  bits_.Data()[(n - 1) / 8] &= static_cast<uint8_t>(~(1u << ((n - 1) % 8)));
}

int32_t TRecordsBitmap::Count() const { return CountFirst(size_); }

int32_t TRecordsBitmap::CountBefore(int32_t n) const {
  return CountFirst(static_cast<int32_t>(std::clamp<int64_t>(int64_t{n} - 1, 0, size_)));
}

int32_t TRecordsBitmap::CountFirst(int32_t records) const {
  if (records <= 0) return 0;
  const int32_t fullWords = records / 32;
  int32_t count = 0;
  for (int32_t w = 0; w < fullWords; ++w) count += SetBits(WordAt(w));
  if (records % 32 != 0) count += SetBits(WordAt(fullWords) & LowBits(records % 32));
  return count;
}

bool TRecordsBitmap::FindNext(int32_t& n, int32_t k, int32_t& position) const {
  int32_t found = 0;
  // 64 bits, so that stepping past the last record of a bitmap of the largest size cannot wrap.
  int64_t record = int64_t{std::max(n, 0)} + 1;
  const int32_t lastWord = (size_ - 1) / 32;
  while (record <= size_ && found < k) {
    if ((record - 1) % 32 == 0) {
      // Empty words hold nothing to count: a sparse view is crossed without looking at bits.
      auto word = static_cast<int32_t>((record - 1) / 32);
      while (word < lastWord && WordAt(word) == 0) ++word;
      record = int64_t{word} * 32 + 1;
    }
    const auto bit = static_cast<int32_t>((record - 1) % 32);
    const auto span = static_cast<int32_t>(std::min<int64_t>(32 - bit, size_ - record + 1));
    uint32_t bits = (WordAt(static_cast<int32_t>((record - 1) / 32)) >> bit) & LowBits(span);
    const int32_t setCount = SetBits(bits);
    if (found + setCount < k) {
      if (setCount > 0) n = static_cast<int32_t>(record + 31 - std::countl_zero(bits));
      found += setCount;
      record += span;
      continue;
    }
    for (int32_t skip = k - found - 1; skip > 0; --skip) bits &= bits - 1;
    n = static_cast<int32_t>(record + std::countr_zero(bits));
    found = k;
  }
  position += found;
  return found == k;
}

void TRecordsBitmap::VisitSetRecords(const std::function<void(uint32_t n)>& visit) const {
  const int32_t words = WordCount();
  for (int32_t index = 0; index < words; ++index) {
    uint32_t bits = WordAt(index);
    // The spare bits after Size may be set (Invert, SetAll).
    if (index == words - 1 && size_ % 32 != 0) bits &= LowBits(size_ % 32);
    const auto first = static_cast<uint32_t>(index) * 32 + 1;
    for (; bits != 0; bits &= bits - 1) {
      visit(first + static_cast<uint32_t>(std::countr_zero(bits)));
    }
  }
}

bool TRecordsBitmap::FindPrior(int32_t& n, int32_t k, int32_t& position) const {
  int32_t found = 0;
  int32_t record = std::min(n - 1, size_);
  while (record >= 1 && found < k) {
    const int32_t bit = (record - 1) % 32;
    const int32_t first = record - bit;  // record of bit 0 of this word
    uint32_t bits = WordAt((record - 1) / 32) & LowBits(bit + 1);
    const int32_t setCount = SetBits(bits);
    if (found + setCount < k) {
      if (setCount > 0) n = first + std::countr_zero(bits);
      found += setCount;
      record = first - 1;
      continue;
    }
    for (int32_t skip = k - found - 1; skip > 0; --skip) {
      bits &= ~(1u << (31 - std::countl_zero(bits)));
    }
    n = first + 31 - std::countl_zero(bits);
    found = k;
  }
  position -= found;
  return found == k;
}

// The word operations work byte by byte: the same bits, and the compiler widens the loops.
void TRecordsBitmap::AndWith(const TRecordsBitmap& other) {
  const uint8_t* source = other.bits_.Data();
  uint8_t* bytes = bits_.Data();
  for (int64_t i = 0; i < bitCount_ / 8; ++i) bytes[i] &= source[i];
}

void TRecordsBitmap::OrWith(const TRecordsBitmap& other) {
  const uint8_t* source = other.bits_.Data();
  uint8_t* bytes = bits_.Data();
  for (int64_t i = 0; i < bitCount_ / 8; ++i) bytes[i] |= source[i];
}

void TRecordsBitmap::Invert() {
  uint8_t* bytes = bits_.Data();
  for (int64_t i = 0; i < bitCount_ / 8; ++i) bytes[i] = static_cast<uint8_t>(~bytes[i]);
}

void TRecordsBitmap::ClearAll() { std::fill_n(bits_.Data(), bits_.Capacity(), uint8_t{0}); }

void TRecordsBitmap::SetAll() { std::fill_n(bits_.Data(), bits_.Capacity(), uint8_t{0xFF}); }

void TRecordsBitmap::Assign(const TRecordsBitmap& other) {
  bits_.Realloc(static_cast<int64_t>(other.Capacity()), kBlockStep);
  SetSize(other.size_);
  std::copy_n(other.bits_.Data(), other.Capacity(), bits_.Data());
}

std::unique_ptr<TRecordsBitmap> NewRecordsBitmap() { return BitmapPool().Get(); }

void ReleaseRecordsBitmap(std::unique_ptr<TRecordsBitmap>& bitmap) {
  BitmapPool().Release(std::move(bitmap));
  bitmap.reset();
}

std::size_t IdleRecordsBitmapCount() { return BitmapPool().IdleCount(); }

}  // namespace tuvaro::engine
