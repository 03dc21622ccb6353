// Device-independent bitmaps as metafile records carry them: a BITMAPINFO
// (BITMAPCOREHEADER, BITMAPINFOHEADER, V4 or V5 header, bit-field masks,
// colour table) and a separate pixel array.
//
// ReadDibInfo checks the header and its colour table against the bytes given
// for them and reports the geometry without touching pixels. DecodeDib turns
// header and bits into an imaging::Image with GDI's reading of the format:
// - 1, 4 and 8 bits stay palette images (the raw index values are kept, so a
//   caller may recolour the palette: mono brushes, DIB_PAL_INDICES);
// - 16, 24 and 32 bits become 24-bit images; BI_RGB 16 bits is 5-5-5; the top
//   byte of BI_RGB 32-bit pixels is ignored unless keepAlphaByte asks for it
//   (AC_SRC_ALPHA blends); a V4/V5 alpha mask with BI_BITFIELDS gives an alpha
//   plane. Alpha planes are kept as read, never dropped for being uniform;
// - BI_RLE8 / BI_RLE4 with end-of-line, end-of-bitmap, delta and absolute
//   runs; runs past the row end are clipped, moves past the picture end the
//   stream; with markRleHoles the pixels no code wrote get alpha 0 (GDI leaves
//   them untouched when it draws unstretched with SRCCOPY), written ones 255;
// - bottom-up (height > 0) and top-down (height < 0, uncompressed only) rows;
//   the image is always stored bottom-up (imaging's layout);
// - with steps above 1, only every stepX-th column and stepY-th row (from the
//   bottom-left pixel) is kept, as the rows are read, so a bitmap far larger
//   than what shows of it never takes its full size in memory.
// Sizes are checked against the bits length and imaging's pixel budget
// (imaging::SetPixelBudget) before anything is allocated.
//
// Every function reports failure by its result code and leaves a short text
// in lastError (DibInfo) or the image's lastError; nothing throws.
#pragma once

#include <cstddef>
#include <cstdint>

#include "imaging/image.h"

namespace gdi {

// Result codes.
enum : int {
  kDibOk = 0,
  kDibErrHeader = 1,       // header or colour table malformed or not inside its bytes
  kDibErrUnsupported = 2,  // a valid but unsupported form (BI_JPEG, BI_PNG, odd depths)
  kDibErrTruncated = 3,    // fewer pixel bytes than the header needs
  kDibErrTooLarge = 4,     // above imaging's size limit or pixel budget
  kDibErrMemory = 5,
};

constexpr size_t kDibErrorTextSize = 256;
constexpr size_t kBitmapCoreHeaderSize = 12;
constexpr size_t kBitmapInfoHeaderSize = 40;
constexpr size_t kBitmapV4HeaderSize = 108;
constexpr size_t kBitmapV5HeaderSize = 124;

struct DibInfo {
  uint32_t headerSize = 0;     // 12 (core) or >= 40
  int32_t width = 0;           // > 0
  int32_t height = 0;          // rows, > 0 (the sign is in topDown)
  bool topDown = false;        // first stored row is the top row
  uint16_t bitCount = 0;       // 1, 4, 8, 16, 24 or 32
  uint32_t compression = 0;    // kBiRgb, kBiRle8, kBiRle4, kBiBitfields
  uint32_t colorsUsed = 0;     // biClrUsed as stored
  uint32_t usage = 0;          // the colour usage the table was read with (kDib*Colors/Indices)
  uint32_t tableEntries = 0;   // colour table entries: <= 2^bitCount, 0 above 8 bits or for DIB_PAL_INDICES
  uint32_t tableEntrySize = 0; // 4 RGBQUAD, 3 RGBTRIPLE (core header), 2 palette index (DIB_PAL_COLORS)
  uint32_t tableOffset = 0;    // of the colour table from the header start (after any masks)
  uint32_t masks[4] = {};      // red, green, blue, alpha: the masks in force for 16 and 32 bits
  bool hasAlphaMask = false;   // BI_BITFIELDS with a non-zero V4/V5 alpha mask
  uint32_t sizeImage = 0;      // biSizeImage as stored
  int32_t xPelsPerMeter = 0;
  int32_t yPelsPerMeter = 0;
  uint64_t stride = 0;         // bytes per stored row (4-byte aligned)
  uint64_t imageBytes = 0;     // uncompressed pixel bytes for all rows; 0 for RLE
  char lastError[kDibErrorTextSize] = {};
};

// Reads the header at bmi (bmiSize bytes: header, masks and colour table must
// all lie inside). usage is the record's colour usage: DIB_RGB_COLORS reads
// RGBQUADs, DIB_PAL_COLORS u16 palette indices, DIB_PAL_INDICES no table. A
// biClrUsed above 2^bitCount is clamped; 0 means the full 2^bitCount table.
int ReadDibInfo(const uint8_t* bmi, size_t bmiSize, uint32_t usage, DibInfo& info);

// Colour of entry `index` of the default logical palette (the 20 system
// colours), as a COLORREF 0x00BBGGRR; 0 beyond the table.
constexpr int kDefaultPaletteSize = 20;
uint32_t DefaultPaletteColor(int index);

struct DibDecodeOptions {
  uint32_t usage = 0;  // kDibRgbColors, kDibPalColors or kDibPalIndices
  // DIB_PAL_COLORS: the selected logical palette, COLORREF-style entries
  // (red in the lowest byte; the top byte, peFlags, is ignored). Index i of
  // the DIB's table takes entry i mod logicalPaletteSize; without a palette
  // the default palette is used.
  const uint32_t* logicalPalette = nullptr;
  uint32_t logicalPaletteSize = 0;
  // 32-bit pixels without an alpha mask: keep the fourth byte as alpha.
  bool keepAlphaByte = false;
  // RLE: an alpha plane marks the pixels the stream wrote (255) and skipped (0).
  bool markRleHoles = false;
  // The bits hold only this many stored rows (SETDIBITSTODEVICE's cScans);
  // the image is that tall. 0 = all rows of the header. Uncompressed only.
  uint32_t rows = 0;
  // Keep every stepX-th column and stepY-th row: the image is
  // ceil(width / stepX) x ceil(rows / stepY). 0 counts as 1.
  uint32_t stepX = 1;
  uint32_t stepY = 1;
};

// Decoding steps for a width x height bitmap: 1 and 1 while it has at most
// maxPixels; otherwise steps that leave no fewer columns and rows than are
// shown (shownWidth, shownHeight; 0 = unknown), raised until the decoded
// image has at most maxPixels.
void ChooseDecodeSteps(uint32_t width, uint32_t height, uint64_t shownWidth, uint64_t shownHeight,
                       uint64_t maxPixels, uint32_t& stepX, uint32_t& stepY);

// Decodes a DIB into `image` (emptied first). Palette images get their
// colour table as palette: DIB_RGB_COLORS entries, DIB_PAL_COLORS entries
// looked up in the logical palette, DIB_PAL_INDICES a grey ramp (1 bit:
// black, white).
int DecodeDib(const uint8_t* bmi, size_t bmiSize, const uint8_t* bits, size_t bitsSize,
              const DibDecodeOptions& options, imaging::Image& image);

}  // namespace gdi
