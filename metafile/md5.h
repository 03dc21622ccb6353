// MD5 message digest (RFC 1321), used to recognise a bitmap that a metafile
// draws again. Plain data, no resources; the caller keeps the context.
#pragma once

#include <cstddef>
#include <cstdint>

struct Md5Context {
  uint32_t state[4];     // A, B, C, D
  uint32_t count[2];     // bits given so far, low word first
  uint8_t buffer[64];    // input not yet transformed
  uint8_t padding[64];   // 0x80 and zeros, for Md5Final
};

constexpr size_t kMd5DigestSize = 16;
constexpr size_t kMd5HexSize = 33;  // 32 digits and a NUL

void Md5Init(Md5Context* ctx);
// Adds bytes; may be called any number of times.
void Md5Update(Md5Context* ctx, const uint8_t* data, size_t length);
// Finishes the digest: the four state words as little-endian bytes. The
// context is spent afterwards (Md5Init starts another digest).
void Md5Final(Md5Context* ctx, uint8_t digest[kMd5DigestSize]);
// Finishes the digest as 32 upper-case hexadecimal digits and a NUL.
void Md5HexDigest(Md5Context* ctx, char out[kMd5HexSize]);
