// CRC-32 by folding: 16-byte blocks are multiplied forward without carries
// and XORed into the blocks after them, four lanes at a time, and the 128
// bits left are reduced to the 32-bit remainder (Barrett reduction). The
// constants are powers of x modulo the CRC polynomial, bit-reflected, as
// the reflected CRC needs them. Short pieces and the bytes after the last
// whole block go to zlib.
#include "imaging/crc32.h"

#include <zlib.h>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace imaging {
namespace {

#if defined(__x86_64__)

constexpr size_t kFoldFrom = 64;  // the four lanes' first blocks

__attribute__((target("pclmul,sse4.1"))) inline __m128i Fold(__m128i x, __m128i k) {
  return _mm_xor_si128(_mm_clmulepi64_si128(x, k, 0x00), _mm_clmulepi64_si128(x, k, 0x11));
}

__attribute__((target("pclmul,sse4.1"))) inline __m128i Load(const uint8_t* p) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}

// The running (not inverted) remainder over `size` bytes, a multiple of
// 16 and at least kFoldFrom.
__attribute__((target("pclmul,sse4.1"))) uint32_t FoldBlocks(uint32_t crc, const uint8_t* p, size_t size) {
  const __m128i kFourLanes = _mm_set_epi64x(0x1c6e41596, 0x154442bd4);  // x^(4*128+32), x^(4*128-32)
  const __m128i kOneLane = _mm_set_epi64x(0x0ccaa009e, 0x1751997d0);    // x^(128+32), x^(128-32)
  const __m128i kTo32 = _mm_set_epi64x(0, 0x163cd6124);                 // x^64
  const __m128i kBarrett = _mm_set_epi64x(0x1f7011641, 0x1db710641);    // floor(x^64 / P), P
  const __m128i kLow32 = _mm_set_epi32(0, 0, 0, -1);

  __m128i x1 = _mm_xor_si128(Load(p), _mm_cvtsi32_si128(static_cast<int>(crc)));
  __m128i x2 = Load(p + 16), x3 = Load(p + 32), x4 = Load(p + 48);
  p += 64;
  size -= 64;
  while (size >= 64) {
    x1 = _mm_xor_si128(Fold(x1, kFourLanes), Load(p));
    x2 = _mm_xor_si128(Fold(x2, kFourLanes), Load(p + 16));
    x3 = _mm_xor_si128(Fold(x3, kFourLanes), Load(p + 32));
    x4 = _mm_xor_si128(Fold(x4, kFourLanes), Load(p + 48));
    p += 64;
    size -= 64;
  }
  x1 = _mm_xor_si128(Fold(x1, kOneLane), x2);
  x1 = _mm_xor_si128(Fold(x1, kOneLane), x3);
  x1 = _mm_xor_si128(Fold(x1, kOneLane), x4);
  while (size >= 16) {
    x1 = _mm_xor_si128(Fold(x1, kOneLane), Load(p));
    p += 16;
    size -= 16;
  }
  // 128 bits to 64, then to 32 plus the 32 that Barrett reduction removes.
  x1 = _mm_xor_si128(_mm_srli_si128(x1, 8), _mm_clmulepi64_si128(x1, kOneLane, 0x10));
  x1 = _mm_xor_si128(_mm_srli_si128(x1, 4), _mm_clmulepi64_si128(_mm_and_si128(x1, kLow32), kTo32, 0x00));
  __m128i q = _mm_clmulepi64_si128(_mm_and_si128(x1, kLow32), kBarrett, 0x10);
  q = _mm_clmulepi64_si128(_mm_and_si128(q, kLow32), kBarrett, 0x00);
  return static_cast<uint32_t>(_mm_extract_epi32(_mm_xor_si128(x1, q), 1));
}

bool HasCarrylessMultiply() {
  static const bool has = __builtin_cpu_supports("pclmul") && __builtin_cpu_supports("sse4.1");
  return has;
}

#endif

uint32_t ZlibCrc32(uint32_t crc, const uint8_t* data, size_t size) {
  uLong c = crc;
  // zlib counts in uInt.
  while (size > 0) {
    const uInt n = size > (1u << 30) ? (1u << 30) : static_cast<uInt>(size);
    c = crc32(c, data, n);
    data += n;
    size -= n;
  }
  return static_cast<uint32_t>(c);
}

}  // namespace

uint32_t Crc32(uint32_t crc, const uint8_t* data, size_t size) {
#if defined(__x86_64__)
  if (size >= kFoldFrom && HasCarrylessMultiply()) {
    const size_t blocks = size & ~size_t{15};
    crc = ~FoldBlocks(~crc, data, blocks);
    data += blocks;
    size -= blocks;
  }
#endif
  return ZlibCrc32(crc, data, size);
}

}  // namespace imaging
