/*
 * Lays out bitmap records for metafile fixtures and packs the pixels they carry. MakeDib and
 * MakeDib16 give a Dib, a header with its palette plus the pixel bytes; an EMF writer puts its
 * fixed fields into a Bytes body, appends those two blocks and hands the body to
 * EmfWriter::Record. EMF offsets count from the record's start, including the eight bytes of type
 * and size ahead of the body, so the fixed sizes must match the fields written and Padded must
 * match the Align calls.
 */
#include "support/metafile_bitmaps.h"

namespace zbrtest {

namespace {

// Width and height from a BITMAPINFOHEADER (height as a magnitude).
void DibSize(const Dib& dib, int32_t& w, int32_t& h) {
  w = h = 0;
  if (dib.bmi.size() < 12) return;
  auto le32 = [&](size_t at) {
    uint32_t v = 0;
    for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<uint8_t>(dib.bmi[at + i]);
    return static_cast<int32_t>(v);
  };
  w = le32(4);
  h = le32(8);
  // A negative height marks rows stored top first; the record needs the plain row count.
  if (h < 0) h = -h;
}

uint32_t Padded(size_t n) { return static_cast<uint32_t>((n + 3) & ~size_t{3}); }

// The twelve bytes of xSrc, ySrc and an identity xformSrc, then crBkColorSrc.
void SourceFields(Bytes& b) {
  b.I32(0).I32(0).F32(1).F32(0).F32(0).F32(1).F32(0).F32(0).U32(0xFFFFFF);
}

}  // namespace

void EmfBlit(EmfWriter& w, uint32_t type, int32_t x, int32_t y, int32_t cx, int32_t cy, uint32_t rop,
             const Dib* dib, uint32_t usage) {
  const bool stretch = type != 76;
  // Type 76 has no source size fields; the other types end their fixed part with two more, eight
  // bytes.
  const uint32_t fixed = stretch ? 108 : 100;
  Bytes b;
  // Bounds include their last pixel: x 10 with cx 20 ends at 29.
  b.Rect(x, y, x + cx - 1, y + cy - 1).I32(x).I32(y).I32(cx).I32(cy).U32(rop);
  SourceFields(b);
  b.U32(usage);
  if (dib == nullptr) {
    // Zero offsets and sizes mark the absent bitmap; a stretch record then repeats the destination
    // size as its source size.
    b.U32(0).U32(0).U32(0).U32(0);
    if (stretch) b.I32(cx).I32(cy);
  } else {
    const uint32_t offBits = fixed + Padded(dib->bmi.size());
    b.U32(fixed).U32(static_cast<uint32_t>(dib->bmi.size())).U32(offBits).U32(static_cast<uint32_t>(dib->bits.size()));
    if (stretch) {
      int32_t sw, sh;
      DibSize(*dib, sw, sh);
      b.I32(sw).I32(sh);
    }
    b.Raw(dib->bmi).Align(4).Raw(dib->bits);
  }
  w.Record(type, b);
}

void EmfStretchBltPart(EmfWriter& w, int32_t x, int32_t y, int32_t cx, int32_t cy, uint32_t rop, const Dib& dib,
                       const SourceRect& source) {
  const uint32_t fixed = 108;
  Bytes b;
  b.Rect(x, y, x + cx - 1, y + cy - 1).I32(x).I32(y).I32(cx).I32(cy).U32(rop);
  // SourceFields would force the source origin to (0, 0), so the same fields are written out with
  // the caller's origin.
  b.I32(source.x).I32(source.y).F32(1).F32(0).F32(0).F32(1).F32(0).F32(0).U32(0xFFFFFF);
  b.U32(0);
  const uint32_t offBits = fixed + Padded(dib.bmi.size());
  b.U32(fixed).U32(static_cast<uint32_t>(dib.bmi.size())).U32(offBits).U32(static_cast<uint32_t>(dib.bits.size()));
  b.I32(source.cx).I32(source.cy);
  b.Raw(dib.bmi).Align(4).Raw(dib.bits);
  w.Record(77, b);
}

void EmfStretchDiBitsPart(EmfWriter& w, int32_t x, int32_t y, int32_t cx, int32_t cy, uint32_t rop, const Dib& dib,
                          const SourceRect& source) {
  const uint32_t fixed = 80;
  const uint32_t offBits = fixed + Padded(dib.bmi.size());
  Bytes b;
  // Here the source rectangle comes before the offsets and the destination size comes last, unlike
  // the blit records.
  b.Rect(x, y, x + cx - 1, y + cy - 1).I32(x).I32(y).I32(source.x).I32(source.y).I32(source.cx).I32(source.cy);
  b.U32(fixed).U32(static_cast<uint32_t>(dib.bmi.size())).U32(offBits).U32(static_cast<uint32_t>(dib.bits.size()));
  b.U32(0).U32(rop).I32(cx).I32(cy);
  b.Raw(dib.bmi).Align(4).Raw(dib.bits);
  w.Record(81, b);
}

void WmfStretchDib(WmfWriter& w, int16_t x, int16_t y, int16_t cx, int16_t cy, const Dib& dib, uint32_t rop) {
  int32_t sw = 0, sh = 0;
  DibSize(dib, sw, sh);
  Bytes b;
  // rop, usage, then srcHeight, srcWidth, ySrc, xSrc, destHeight, destWidth, yDest, xDest.
  b.U32(rop).U16(0).I16(static_cast<int16_t>(sh)).I16(static_cast<int16_t>(sw)).I16(0).I16(0);
  b.I16(cy).I16(cx).I16(y).I16(x);
  // The record has no offset fields, so the pixels follow the header and palette directly.
  b.Raw(dib.bmi).Raw(dib.bits);
  w.RecordBytes(0x0F43, b.str());
}

void EmfMaskBlt(EmfWriter& w, int32_t x, int32_t y, int32_t cx, int32_t cy, uint32_t rop4, const Dib& src,
                const Dib& mask) {
  const uint32_t offBmi = 128;
  // Each offset starts where the padded block before it ends: a 40-byte header, 16 bytes of pixels
  // and a 48-byte mask header give 168, 184 and 232.
  const uint32_t offBits = offBmi + Padded(src.bmi.size());
  const uint32_t offMaskBmi = offBits + Padded(src.bits.size());
  const uint32_t offMaskBits = offMaskBmi + Padded(mask.bmi.size());
  Bytes b;
  b.Rect(x, y, x + cx - 1, y + cy - 1).I32(x).I32(y).I32(cx).I32(cy).U32(rop4);
  SourceFields(b);
  b.U32(0).U32(offBmi).U32(static_cast<uint32_t>(src.bmi.size())).U32(offBits).U32(static_cast<uint32_t>(src.bits.size()));
  b.I32(0).I32(0).U32(0).U32(offMaskBmi).U32(static_cast<uint32_t>(mask.bmi.size())).U32(offMaskBits);
  b.U32(static_cast<uint32_t>(mask.bits.size()));
  b.Raw(src.bmi).Align(4).Raw(src.bits).Align(4).Raw(mask.bmi).Align(4).Raw(mask.bits);
  w.Record(78, b);
}

void EmfSetDiBitsToDevice(EmfWriter& w, int32_t x, int32_t y, int32_t width, int32_t height, const Dib& dib,
                          uint32_t startScan, uint32_t scans) {
  const uint32_t offBmi = 76;
  const uint32_t offBits = offBmi + Padded(dib.bmi.size());
  Bytes b;
  // The source size comes from the arguments, not from the DIB header, so bits may hold fewer rows
  // than the rectangle covers.
  b.Rect(x, y, x + width - 1, y + height - 1).I32(x).I32(y).I32(0).I32(0).I32(width).I32(height);
  b.U32(offBmi).U32(static_cast<uint32_t>(dib.bmi.size())).U32(offBits).U32(static_cast<uint32_t>(dib.bits.size()));
  b.U32(0).U32(startScan).U32(scans);
  b.Raw(dib.bmi).Align(4).Raw(dib.bits);
  w.Record(80, b);
}

// pixels needs at least width * height values, since they are read by index.
Dib MakeDib(int bitCount, int width, int height, const std::vector<uint32_t>& pixels,
            const std::vector<uint32_t>& palette, bool topDown) {
  DibSpec spec;
  spec.width = width;
  spec.height = topDown ? -height : height;
  spec.bitCount = bitCount;
  spec.palette = palette;
  spec.clrUsed = static_cast<uint32_t>(palette.size());
  // Rows are padded to four bytes: 3 pixels of 24 bits take 9 bytes and a stride of 12.
  const size_t stride = (static_cast<size_t>(width) * bitCount + 31) / 32 * 4;
  std::string bits(stride * static_cast<size_t>(height), '\0');
  for (int r = 0; r < height; ++r) {
    const int stored = topDown ? r : height - 1 - r;
    char* row = &bits[stride * static_cast<size_t>(stored)];
    for (int x = 0; x < width; ++x) {
      const uint32_t v = pixels[static_cast<size_t>(r) * width + x];
      if (bitCount <= 8) {
        const int per = 8 / bitCount;
        // The leftmost pixel takes the highest bits: at 4 bits, x 0 shifts by 4 and x 1 by 0. The
        // OR below relies on the zero fill.
        const int shift = 8 - bitCount * (x % per + 1);
        row[x / per] = static_cast<char>(static_cast<uint8_t>(row[x / per]) | ((v & ((1u << bitCount) - 1)) << shift));
      } else {
        const int n = bitCount / 8;
        // Low byte first puts 0xRRGGBB in the file as blue, green, red.
        row[x * n] = static_cast<char>(v & 0xFF);
        row[x * n + 1] = static_cast<char>((v >> 8) & 0xFF);
        row[x * n + 2] = static_cast<char>((v >> 16) & 0xFF);
        if (n == 4) row[x * n + 3] = static_cast<char>(v >> 24);
      }
    }
  }
  return Dib{DibHeader(spec), bits};
}

Dib MakeDib16(int width, int height, const std::vector<uint32_t>& pixels) {
  DibSpec spec;
  spec.width = width;
  spec.height = height;
  spec.bitCount = 16;
  const size_t stride = (static_cast<size_t>(width) * 16 + 31) / 32 * 4;
  std::string bits(stride * static_cast<size_t>(height), '\0');
  for (int r = 0; r < height; ++r) {
    char* row = &bits[stride * static_cast<size_t>(height - 1 - r)];
    for (int x = 0; x < width; ++x) {
      const uint32_t v = pixels[static_cast<size_t>(r) * width + x];
      // Keeps the top five bits of each channel: 0xFF8040 becomes 31, 16 and 8, packed as 0x7E08
      // and stored as 08 7E.
      const uint32_t p = (((v >> 19) & 0x1F) << 10) | (((v >> 11) & 0x1F) << 5) | ((v >> 3) & 0x1F);
      row[x * 2] = static_cast<char>(p & 0xFF);
      row[x * 2 + 1] = static_cast<char>(p >> 8);
    }
  }
  return Dib{DibHeader(spec), bits};
}

}  // namespace zbrtest
