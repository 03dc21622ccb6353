// Helpers shared by the decoders, encoders and operations of the imaging
// layer. Not part of its interface.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "imaging/image.h"

namespace imaging::detail {

// printf-style; the format is always one of our literals.
void SetError(Image& img, const char* fmt, ...) __attribute__((format(printf, 2, 3)));

// Checks a size read from a file against the limits and the pixel budget
// (alpha plane included when withAlpha); sets the error text on failure.
bool CheckSize(Image& img, uint64_t width, uint64_t height, int bpp, bool withAlpha,
               const char* what);

// Replaces the pixels by a zeroed array of the given size (palette and
// resolution untouched). Budget checked; never throws.
bool AllocatePixels(Image& img, uint32_t width, uint32_t height, int bpp, bool withAlpha,
                    const char* what);

// Resizes a vector without throwing.
bool SafeResize(std::vector<uint8_t>& v, size_t n);

// Grey ramp palette of 2^bpp entries (0 black .. last white).
void SetGreyPalette(Image& img);
void SetPaletteEntries(Image& img, int count);  // paletteSize := count, rest black

// Resolution helpers: round, clamp to [1, 1000000], 0/NaN/negative -> 96.
int DpiFromInches(double dotsPerInch);
int DpiFromMeters(double dotsPerMeter);

// Drops an alpha plane that is all 255 (or all 0, which in practice means
// the channel was never written).
void DropUselessAlpha(Image& img);

// The 16 colours of the VGA text palette (red, green, blue).
extern const uint8_t kVga16[16][3];

// Luminance of a colour, 0..255.
inline uint8_t Luma(uint8_t r, uint8_t g, uint8_t b) {
  return static_cast<uint8_t>((r * 299u + g * 587u + b * 114u + 500u) / 1000u);
}

// Bounds-checked little/big-endian reads from a memory block.
struct ByteReader {
  const uint8_t* data = nullptr;
  size_t size = 0;
  size_t pos = 0;

  bool Has(size_t n) const { return pos <= size && size - pos >= n; }
  uint8_t U8() { return Has(1) ? data[pos++] : 0; }
  uint16_t Le16() {
    if (!Has(2)) { pos = size + 1; return 0; }
    uint16_t v = static_cast<uint16_t>(data[pos] | (data[pos + 1] << 8));
    pos += 2;
    return v;
  }
  uint32_t Le32() {
    if (!Has(4)) { pos = size + 1; return 0; }
    uint32_t v = static_cast<uint32_t>(data[pos]) | (static_cast<uint32_t>(data[pos + 1]) << 8) |
                 (static_cast<uint32_t>(data[pos + 2]) << 16) |
                 (static_cast<uint32_t>(data[pos + 3]) << 24);
    pos += 4;
    return v;
  }
  bool Overrun() const { return pos > size; }
};

inline uint16_t Le16At(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
inline uint32_t Le32At(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
         (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

// Packed-pixel access within one row.
inline uint32_t GetPacked(const uint8_t* row, uint32_t x, int bpp) {
  switch (bpp) {
    case 1: return (row[x >> 3] >> (7 - (x & 7))) & 1u;
    case 4: return (x & 1) ? (row[x >> 1] & 0x0Fu) : (row[x >> 1] >> 4);
    case 8: return row[x];
    default: return 0;
  }
}
inline void SetPacked(uint8_t* row, uint32_t x, int bpp, uint32_t v) {
  switch (bpp) {
    case 1: {
      uint8_t mask = static_cast<uint8_t>(0x80u >> (x & 7));
      if (v & 1) row[x >> 3] |= mask; else row[x >> 3] &= static_cast<uint8_t>(~mask);
      break;
    }
    case 4:
      if (x & 1) row[x >> 1] = static_cast<uint8_t>((row[x >> 1] & 0xF0) | (v & 0x0F));
      else row[x >> 1] = static_cast<uint8_t>((row[x >> 1] & 0x0F) | ((v & 0x0F) << 4));
      break;
    case 8: row[x] = static_cast<uint8_t>(v); break;
    default: break;
  }
}

// A read-only view of a whole file: mapped when possible, read otherwise.
class FileData {
 public:
  FileData() = default;
  ~FileData();
  FileData(const FileData&) = delete;
  FileData& operator=(const FileData&) = delete;
  // Sets the image's error text on failure.
  bool Open(const char* path, Image& img);
  const uint8_t* data() const { return data_; }
  size_t size() const { return size_; }

 private:
  const uint8_t* data_ = nullptr;
  size_t size_ = 0;
  void* map_ = nullptr;
  std::vector<uint8_t> copy_;
};

// Decoders. Each starts from an empty image, fills it or sets the error text.
bool DecodeBmp(Image& img, const uint8_t* data, size_t size);
bool DecodeTga(Image& img, const uint8_t* data, size_t size);
bool DecodePcx(Image& img, const uint8_t* data, size_t size);
bool DecodeGif(Image& img, const uint8_t* data, size_t size, int frame);
bool DecodeTiff(Image& img, const uint8_t* data, size_t size, int frame);
// With infoOnly only the size, depth and resolution are read (no pixels).
bool DecodePng(Image& img, const uint8_t* data, size_t size, bool infoOnly = false);
bool DecodeJpeg(Image& img, const uint8_t* data, size_t size, bool infoOnly = false);

bool WriteWholeFile(Image& img, const char* path, const std::vector<uint8_t>& bytes);

}  // namespace imaging::detail
