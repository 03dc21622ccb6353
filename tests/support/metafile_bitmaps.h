// Bitmap records for EMF fixtures, beside EmfWriter::StretchDiBits: the blit
// family (BITBLT, STRETCHBLT, ALPHABLEND, TRANSPARENTBLT), MASKBLT and
// SETDIBITSTODEVICE, each with its bitmap after the fixed fields, blits of
// part of a bitmap, WMF's STRETCHDIB, and DIBs built from a picture given
// row by row.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "support/metafile_writer.h"

namespace zbrtest {

// BITBLT 76, STRETCHBLT 77, ALPHABLEND 114 or TRANSPARENTBLT 116 onto (x, y,
// cx, cy); rop is the raster operation, the BLENDFUNCTION or the transparent
// COLORREF. A null dib writes a record without a bitmap (a pattern blit).
// The source size of the stretch records is the bitmap's.
void EmfBlit(EmfWriter& w, uint32_t type, int32_t x, int32_t y, int32_t cx, int32_t cy, uint32_t rop,
             const Dib* dib, uint32_t usage = 0);

// A source rectangle in a bitmap's pixels (top-down for the blits, from the
// bottom row of a bottom-up bitmap for STRETCHDIBITS, as GDI counts them).
struct SourceRect {
  int32_t x = 0, y = 0, cx = 0, cy = 0;
};

// STRETCHBLT 77 of part of a DIB onto (x, y, cx, cy).
void EmfStretchBltPart(EmfWriter& w, int32_t x, int32_t y, int32_t cx, int32_t cy, uint32_t rop, const Dib& dib,
                       const SourceRect& source);

// STRETCHDIBITS 81 of part of a DIB onto (x, y, cx, cy), any source size.
void EmfStretchDiBitsPart(EmfWriter& w, int32_t x, int32_t y, int32_t cx, int32_t cy, uint32_t rop, const Dib& dib,
                          const SourceRect& source);

// The WMF STRETCHDIB record (DIB_RGB_COLORS) of a whole DIB onto (x, y, w, h).
void WmfStretchDib(WmfWriter& w, int16_t x, int16_t y, int16_t cx, int16_t cy, const Dib& dib,
                   uint32_t rop = 0x00CC0020u);

// MASKBLT 78 of src through a 1-bit mask (both at their origin) with a ROP4.
void EmfMaskBlt(EmfWriter& w, int32_t x, int32_t y, int32_t cx, int32_t cy, uint32_t rop4, const Dib& src,
                const Dib& mask);

// SETDIBITSTODEVICE 80 at (x, y): scans rows from startScan (bits holds only
// those), the source rectangle the whole bitmap of width x height.
void EmfSetDiBitsToDevice(EmfWriter& w, int32_t x, int32_t y, int32_t width, int32_t height, const Dib& dib,
                          uint32_t startScan, uint32_t scans);

// A DIB from pixel values given top row first: palette indices for 1, 4 and
// 8 bits, 0xRRGGBB for 24 bits and 0xAARRGGBB for 32 bits (AA the fourth
// byte). Bottom-up unless topDown.
Dib MakeDib(int bitCount, int width, int height, const std::vector<uint32_t>& topDownPixels,
            const std::vector<uint32_t>& palette = {}, bool topDown = false);

// 16-bit 5-5-5 DIB (BI_RGB) from 0xRRGGBB values, top row first.
Dib MakeDib16(int width, int height, const std::vector<uint32_t>& topDownPixels);

}  // namespace zbrtest
