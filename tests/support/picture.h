// The one picture model of the fixtures, and the little-endian byte writers
// that hand-made files are built with.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace zbrimg {

// What a picture shows: colours 0xRRGGBB, top row first, with an alpha
// value per pixel when it has one (laid over white when it is drawn).
struct Pic {
  uint32_t w = 0, h = 0;
  std::vector<uint32_t> rgb;
  std::vector<uint8_t> alpha;  // empty: opaque
  Pic() = default;
  Pic(uint32_t width, uint32_t height) : w(width), h(height), rgb(static_cast<size_t>(width) * height, 0) {}
  uint32_t& at(uint32_t x, uint32_t y) { return rgb[static_cast<size_t>(y) * w + x]; }
  uint32_t at(uint32_t x, uint32_t y) const { return rgb[static_cast<size_t>(y) * w + x]; }
};

inline uint32_t Rgb(uint8_t r, uint8_t g, uint8_t b) {
  return (static_cast<uint32_t>(r) << 16) | (static_cast<uint32_t>(g) << 8) | b;
}
inline uint8_t R(uint32_t c) { return static_cast<uint8_t>(c >> 16); }
inline uint8_t G(uint32_t c) { return static_cast<uint8_t>(c >> 8); }
inline uint8_t B(uint32_t c) { return static_cast<uint8_t>(c); }

// Small deterministic generator, so failures reproduce.
struct Rng {
  uint32_t s;
  explicit Rng(uint32_t seed) : s(seed ? seed : 1) {}
  uint32_t Next() {
    s ^= s << 13;
    s ^= s >> 17;
    s ^= s << 5;
    return s;
  }
};

inline void Put8(std::string& s, uint32_t v) { s.push_back(static_cast<char>(v & 0xFF)); }
inline void Put16(std::string& s, uint32_t v) {
  Put8(s, v);
  Put8(s, v >> 8);
}
inline void Put32(std::string& s, uint32_t v) {
  Put16(s, v);
  Put16(s, v >> 16);
}
inline void Set16(std::string& s, size_t at, uint32_t v) {
  s[at] = static_cast<char>(v & 0xFF);
  s[at + 1] = static_cast<char>((v >> 8) & 0xFF);
}
inline void Set32(std::string& s, size_t at, uint32_t v) {
  Set16(s, at, v);
  Set16(s, at + 2, v >> 16);
}

// PCX run-length coding of one scan line: runs of up to 63 equal bytes, and
// bytes from 0xC0 up always as a run.
inline std::string PcxRle(const std::string& raw) {
  std::string out;
  size_t i = 0;
  while (i < raw.size()) {
    size_t run = 1;
    while (i + run < raw.size() && run < 63 && raw[i + run] == raw[i]) ++run;
    uint8_t b = static_cast<uint8_t>(raw[i]);
    if (run > 1 || b >= 0xC0) Put8(out, 0xC0u | static_cast<uint32_t>(run));
    Put8(out, b);
    i += run;
  }
  return out;
}

}  // namespace zbrimg
