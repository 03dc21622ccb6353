// Image files written by the tests themselves: JPEG through libjpeg, PNG
// through libpng (every colour type and depth), and damaged copies of them;
// TIFF pages of hand-coded G4 data.
// Each writer can also say what the picture looks like, so a rendering of
// the PDF can be compared with it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "support/picture.h"

namespace zbrimg {

struct Rgb8 {
  int r = 0;
  int g = 0;
  int b = 0;
};


enum class JpegColor { kGrey, kRgb, kCmyk };

struct JpegOptions {
  int width = 32;
  int height = 32;
  JpegColor color = JpegColor::kRgb;
  int quality = 90;
  bool jfif = true;     // write a JFIF APP0 segment (never for CMYK)
  int densityUnit = 0;  // JFIF: 0 aspect ratio only, 1 dots per inch, 2 dots per cm
  int xDensity = 1;
  int yDensity = 1;
  bool solid = false;  // one colour over the whole picture
  Rgb8 solidColor{};
  unsigned seed = 1;  // varies the pattern otherwise
};

// The encoded file; throws std::runtime_error when libjpeg refuses.
std::string JpegBytes(const JpegOptions& opt);
void WriteJpeg(const std::string& path, const JpegOptions& opt);

// Offset of the first SOFn marker, and of the first entropy-coded byte
// after the first SOS segment; npos when the file has none.
size_t JpegFrameOffset(const std::string& jpeg);
size_t JpegScanDataOffset(const std::string& jpeg);

struct PngOptions {
  int width = 8;
  int height = 8;
  int colorType = 2;       // 0 grey, 2 RGB, 3 palette, 4 grey + alpha, 6 RGBA
  int bitDepth = 8;        // 1, 2, 4, 8 or 16 as the colour type allows
  bool interlace = false;  // Adam7
  // tRNS: a key colour for grey and RGB (a share of the pixels carry it; at
  // 16 bits as many miss it in the low byte only),
  // alpha values 0, 255 and 128 in turn for the palette entries.
  bool trns = false;
  bool phys = false;
  unsigned ppmX = 0;  // pHYs pixels per unit
  unsigned ppmY = 0;
  int physUnit = 1;    // 1 metre, 0 aspect ratio only
  bool solid = false;  // one colour (colour types 2 and 6 opaque, 0 grey from r)
  Rgb8 solidColor{};
  unsigned seed = 1;
};

// The encoded file and, when asked, what it shows laid over white; throws
// std::runtime_error for a combination PNG does not allow.
std::string PngBytes(const PngOptions& opt, Pic* shows = nullptr);
void WritePng(const std::string& path, const PngOptions& opt, Pic* shows = nullptr);

// The first `keep` bytes.
std::string Truncated(const std::string& bytes, size_t keep);

// A copy whose first chunk of the given type has a wrong CRC; throws when
// the file has no such chunk.
std::string WithBrokenChunkCrc(const std::string& png, const char* chunkType);

// Offset of the first chunk of the given type (its length field), or npos.
size_t PngChunkOffset(const std::string& png, const char* chunkType);

// A 1 x 1 grey PNG that ends inside a chunk of the given type whose length
// field says 0x7FFFFFFF: 44 bytes.
std::string PngWithOversizedChunk(const char* chunkType);

// A BMP file whose pixel data is the given PNG file (BI_PNG).
std::string BmpAroundPng(const std::string& png, int width, int height);

// Runs `work` in a child process and reports how far the child's address
// space grew beyond what it had when it started (its peak, VmPeak), so a
// test sees what a decoder asked for even when it never touched it. The
// child may grow by `capBytes` at most, so that a regression cannot take
// the machine's memory.
struct ChildRun {
  bool finished = false;  // exited normally (not killed)
  bool result = false;    // what `work` returned
  uint64_t peakGrowth = 0;
};
ChildRun RunInChild(uint64_t capBytes, const std::function<bool()>& work);

// Bytes of a bit string such as "001 1011 10" (spaces ignored), the first
// bit in the most significant bit, the last byte filled with zero bits.
std::string PackBits(const std::string& bits);

// A one-page bilevel TIFF (min-is-white, rows top first) whose page is
// `strip` as its single CCITT G4 strip, written as it stands; throws
// std::runtime_error when libtiff refuses.
void WriteG4Tiff(const std::string& path, uint32_t width, uint32_t height, const std::string& strip);

// The CCITT G4 coding of packed bilevel rows ((width + 7) / 8 bytes each,
// top row first, 1 = black), as libtiff's encoder makes it.
std::string G4Coded(uint32_t width, uint32_t height, const std::string& rows);

}  // namespace zbrimg
