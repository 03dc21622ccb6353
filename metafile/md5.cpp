// MD5 as RFC 1321 defines it: four rounds of sixteen steps on 64-byte
// blocks, padding with 0x80 and zeros to 56 bytes modulo 64, then the bit
// length as 64 little-endian bits.
#include "metafile/md5.h"

#include <cstring>

namespace {

// Turns a stream of bytes into a 16-byte digest, keeping all working data in the caller's
// Md5Context, so separate contexts don't affect each other. Md5Init must run first. Md5Update then
// feeds every full 64-byte block to Md5Transform and holds the remainder in the buffer. Md5Final
// pads by calling Md5Update itself and then writes out the state; Md5HexDigest calls Md5Final, so
// a digest ends with one or the other, not both.
constexpr uint32_t kInit[4] = {0x67452301u, 0xEFCDAB89u, 0x98BADCFEu, 0x10325476u};

// T[i] = floor(2^32 * |sin(i + 1)|).
constexpr uint32_t kT[64] = {
    0xD76AA478u, 0xE8C7B756u, 0x242070DBu, 0xC1BDCEEEu, 0xF57C0FAFu, 0x4787C62Au, 0xA8304613u, 0xFD469501u,
    0x698098D8u, 0x8B44F7AFu, 0xFFFF5BB1u, 0x895CD7BEu, 0x6B901122u, 0xFD987193u, 0xA679438Eu, 0x49B40821u,
    0xF61E2562u, 0xC040B340u, 0x265E5A51u, 0xE9B6C7AAu, 0xD62F105Du, 0x02441453u, 0xD8A1E681u, 0xE7D3FBC8u,
    0x21E1CDE6u, 0xC33707D6u, 0xF4D50D87u, 0x455A14EDu, 0xA9E3E905u, 0xFCEFA3F8u, 0x676F02D9u, 0x8D2A4C8Au,
    0xFFFA3942u, 0x8771F681u, 0x6D9D6122u, 0xFDE5380Cu, 0xA4BEEA44u, 0x4BDECFA9u, 0xF6BB4B60u, 0xBEBFBC70u,
    0x289B7EC6u, 0xEAA127FAu, 0xD4EF3085u, 0x04881D05u, 0xD9D4D039u, 0xE6DB99E5u, 0x1FA27CF8u, 0xC4AC5665u,
    0xF4292244u, 0x432AFF97u, 0xAB9423A7u, 0xFC93A039u, 0x655B59C3u, 0x8F0CCC92u, 0xFFEFF47Du, 0x85845DD1u,
    0x6FA87E4Fu, 0xFE2CE6E0u, 0xA3014314u, 0x4E0811A1u, 0xF7537E82u, 0xBD3AF235u, 0x2AD7D2BBu, 0xEB86D391u,
};

// Rotation amounts, four per round.
constexpr int kS[4][4] = {{7, 12, 17, 22}, {5, 9, 14, 20}, {4, 11, 16, 23}, {6, 10, 15, 21}};

// n must be 1 to 31, since a shift by 32 is undefined; kS stays within 4 to 23.
inline uint32_t Rotl(uint32_t x, int n) { return (x << n) | (x >> (32 - n)); }

// Little-endian bytes to words.
void Md5Decode(uint32_t* out, const uint8_t* in, size_t words) {
  for (size_t i = 0; i < words; ++i) {
    const uint8_t* p = in + i * 4;
    // Each byte is widened before its shift, so p[3] can't reach a sign bit. Going byte by byte
    // also allows unaligned input on a host of either byte order.
    out[i] = uint32_t{p[0]} | (uint32_t{p[1]} << 8) | (uint32_t{p[2]} << 16) | (uint32_t{p[3]} << 24);
  }
}

// Words to little-endian bytes.
void Md5Encode(uint8_t* out, const uint32_t* in, size_t words) {
  for (size_t i = 0; i < words; ++i) {
    out[i * 4] = static_cast<uint8_t>(in[i]);
    out[i * 4 + 1] = static_cast<uint8_t>(in[i] >> 8);
    out[i * 4 + 2] = static_cast<uint8_t>(in[i] >> 16);
    out[i * 4 + 3] = static_cast<uint8_t>(in[i] >> 24);
  }
}

void Md5Transform(uint32_t state[4], const uint8_t block[64]) {
  uint32_t x[16];
  Md5Decode(x, block, 16);
  uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
  for (int i = 0; i < 64; ++i) {
    const int round = i / 16;
    uint32_t f;
    int k;
    switch (round) {
      case 0: f = (b & c) | (~b & d); k = i; break;
      // The steps 5, 3 and 7 are odd, so each round uses all sixteen words once. Here i = 16, 17,
      // 18 gives k = 1, 6, 11.
      case 1: f = (b & d) | (c & ~d); k = (1 + 5 * i) % 16; break;
      case 2: f = b ^ c ^ d; k = (5 + 3 * i) % 16; break;
      default: f = c ^ (b | ~d); k = (7 * i) % 16; break;
    }
    const uint32_t next = b + Rotl(a + f + x[k] + kT[i], kS[round][i % 4]);
    a = d;
    d = c;
    c = b;
    b = next;
  }
  // Added to the old state, not stored over it: this chains each block to those before it.
  state[0] += a;
  state[1] += b;
  state[2] += c;
  state[3] += d;
}

}  // namespace

void Md5Init(Md5Context* ctx) {
  std::memcpy(ctx->state, kInit, sizeof kInit);
  ctx->count[0] = ctx->count[1] = 0;
  std::memset(ctx->buffer, 0, sizeof ctx->buffer);
  std::memset(ctx->padding, 0, sizeof ctx->padding);
  ctx->padding[0] = 0x80;
}

void Md5Update(Md5Context* ctx, const uint8_t* data, size_t length) {
  // Bytes waiting in the buffer: after 70 bytes count[0] is 560, and 560 / 8 modulo 64 is 6.
  size_t index = (ctx->count[0] >> 3) & 0x3F;
  const uint64_t bits = uint64_t{length} << 3;  // modulo 2^64, as the length field is
  const uint32_t low = static_cast<uint32_t>(bits);
  ctx->count[0] += low;
  // An unsigned sum smaller than what was added has wrapped, so carry one.
  if (ctx->count[0] < low) ++ctx->count[1];
  ctx->count[1] += static_cast<uint32_t>(bits >> 32);

  const size_t room = 64 - index;
  size_t i = 0;
  // With index 60 and length 70, 4 bytes complete the buffer, bytes 4 to 67 go as one block, and
  // the last 2 start the buffer again.
  if (length >= room) {
    std::memcpy(ctx->buffer + index, data, room);
    Md5Transform(ctx->state, ctx->buffer);
    // Whole blocks straight from the caller's data.
    for (i = room; i + 63 < length; i += 64) Md5Transform(ctx->state, data + i);
    index = 0;
  }
  if (length > i) std::memcpy(ctx->buffer + index, data + i, length - i);
}

void Md5Final(Md5Context* ctx, uint8_t digest[kMd5DigestSize]) {
  uint8_t bits[8];
  // Taken before the padding, because Md5Update counts the padding too.
  Md5Encode(bits, ctx->count, 2);
  const size_t index = (ctx->count[0] >> 3) & 0x3F;
  // Between 1 and 64, so ctx->padding suffices: index 10 gives 46, index 60 gives 60 and runs into
  // a second block.
  const size_t padLength = index < 56 ? 56 - index : 120 - index;
  Md5Update(ctx, ctx->padding, padLength);
  Md5Update(ctx, bits, 8);
  Md5Encode(digest, ctx->state, 4);
  std::memset(ctx->buffer, 0, sizeof ctx->buffer);
}

void Md5HexDigest(Md5Context* ctx, char out[kMd5HexSize]) {
  static const char kDigits[] = "0123456789ABCDEF";
  uint8_t digest[kMd5DigestSize];
  Md5Final(ctx, digest);
  for (size_t i = 0; i < kMd5DigestSize; ++i) {
    out[i * 2] = kDigits[digest[i] >> 4];
    out[i * 2 + 1] = kDigits[digest[i] & 0x0F];
  }
  out[32] = '\0';
}
