#include "engine/base/crc32.h"

#include <zlib.h>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace tuvaro::engine {

namespace {

#if defined(__x86_64__)
__attribute__((target("sse4.1"))) __m128i Load16(const uint8_t* at) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
}

// `a` carried forward over the distance the constants stand for, plus `b`.
__attribute__((target("pclmul,sse4.1"))) __m128i Fold(__m128i a, __m128i constants, __m128i b) {
  return _mm_xor_si128(_mm_xor_si128(_mm_clmulepi64_si128(a, constants, 0x00),
                                     _mm_clmulepi64_si128(a, constants, 0x11)),
                       b);
}

// Folds whole 16-byte blocks (64 bytes at least) into zlib's CRC-32 with carry-less multiplies,
// four lanes at a time, then reduces to 32 bits: the constants are powers of x modulo the CRC's
// polynomial, bit-reflected, and the polynomial with its Barrett quotient. `crc` and the result
// are the register inside zlib's CRC (its value inverted).
__attribute__((target("pclmul,sse4.1"))) uint32_t FoldBlocks(const uint8_t* bytes,
                                                             std::size_t count, uint32_t crc) {
  const __m128i fold4 = _mm_set_epi64x(0x01c6e41596, 0x0154442bd4);
  const __m128i fold1 = _mm_set_epi64x(0x00ccaa009e, 0x01751997d0);
  const __m128i fold64 = _mm_set_epi64x(0, 0x0163cd6124);
  const __m128i barrett = _mm_set_epi64x(0x01f7011641, 0x01db710641);
  __m128i lane1 = _mm_xor_si128(Load16(bytes), _mm_cvtsi32_si128(static_cast<int>(crc)));
  __m128i lane2 = Load16(bytes + 16);
  __m128i lane3 = Load16(bytes + 32);
  __m128i lane4 = Load16(bytes + 48);
  bytes += 64;
  count -= 64;
  for (; count >= 64; bytes += 64, count -= 64) {
    lane1 = Fold(lane1, fold4, Load16(bytes));
    lane2 = Fold(lane2, fold4, Load16(bytes + 16));
    lane3 = Fold(lane3, fold4, Load16(bytes + 32));
    lane4 = Fold(lane4, fold4, Load16(bytes + 48));
  }
  __m128i x = Fold(lane1, fold1, lane2);
  x = Fold(x, fold1, lane3);
  x = Fold(x, fold1, lane4);
  for (; count >= 16; bytes += 16, count -= 16) x = Fold(x, fold1, Load16(bytes));
  // 128 bits to 64, then the Barrett reduction to 32.
  const __m128i low32 = _mm_setr_epi32(~0, 0, ~0, 0);
  x = _mm_xor_si128(_mm_srli_si128(x, 8), _mm_clmulepi64_si128(x, fold1, 0x10));
  x = _mm_xor_si128(_mm_clmulepi64_si128(_mm_and_si128(x, low32), fold64, 0x00),
                    _mm_srli_si128(x, 4));
  __m128i quotient = _mm_clmulepi64_si128(_mm_and_si128(x, low32), barrett, 0x10);
  quotient = _mm_clmulepi64_si128(_mm_and_si128(quotient, low32), barrett, 0x00);
  return static_cast<uint32_t>(_mm_extract_epi32(_mm_xor_si128(x, quotient), 1));
}

bool CanFoldBlocks() {
  static const bool can = __builtin_cpu_supports("pclmul") && __builtin_cpu_supports("sse4.1");
  return can;
}
#endif

}  // namespace

// A commit checksums every byte it writes, so the processor's carry-less multiply does the bulk
// where it has one, zlib the rest.
uint32_t Crc32(const uint8_t* bytes, std::size_t count) {
  uLong crc = crc32_z(0, nullptr, 0);
#if defined(__x86_64__)
  if (count >= 64 && CanFoldBlocks()) {
    const std::size_t blocks = count & ~std::size_t{15};
    crc = ~FoldBlocks(bytes, blocks, ~static_cast<uint32_t>(crc));
    bytes += blocks;
    count -= blocks;
  }
#endif
  return static_cast<uint32_t>(crc32_z(crc, bytes, count));
}

uint32_t Crc32Combine(uint32_t first, uint32_t second, std::size_t secondLength) {
  return static_cast<uint32_t>(crc32_combine(first, second, static_cast<z_off_t>(secondLength)));
}

}  // namespace tuvaro::engine
