// Helpers shared by the EMF reader, its record views and the DIB decoder.
// Not part of their interface.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace gdi::emfdetail {

// printf-style into a fixed error buffer; the format is always one of our literals.
void FormatError(char* buffer, size_t size, const char* fmt, ...) __attribute__((format(printf, 3, 4)));

inline uint16_t Get16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
inline uint32_t Get32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
         (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}
inline int32_t GetI32(const uint8_t* p) { return static_cast<int32_t>(Get32(p)); }
inline float GetF32(const uint8_t* p) {
  uint32_t v = Get32(p);
  float f;
  memcpy(&f, &v, sizeof f);
  return f;
}

// True when [offset, offset + n) lies inside a block of `size` bytes.
inline bool Inside(uint64_t offset, uint64_t n, uint64_t size) {
  return offset <= size && n <= size - offset;
}

}  // namespace gdi::emfdetail
