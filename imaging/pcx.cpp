// ZSoft PCX: 1-bit, 2- and 4-bit (packed or in 2 to 4 bit planes), 8-bit with
// the 256-colour palette at the end, and 24-bit in three planes (a fourth
// plane is alpha).
#include <cstring>

#include "imaging/image.h"
#include "imaging/internal.h"

namespace imaging {
using namespace detail;

namespace {

// Run-length decoder whose runs may cross scan-line and plane boundaries.
struct PcxStream {
  const uint8_t* data;
  size_t size;
  size_t pos;
  bool rle;
  // An unfinished run stays here between Fill calls, so a run of 40 that meets the end of a
  // 30-byte line gives its last 10 bytes to the next line.
  uint32_t runLeft = 0;
  uint8_t runValue = 0;

  // Delivers exactly n bytes, or false when the input ends first, in which case out may be partly
  // written. The unsigned subtraction below relies on pos never exceeding size.
  bool Fill(uint8_t* out, size_t n) {
    if (!rle) {
      if (size - pos < n) return false;
      memcpy(out, data + pos, n);
      pos += n;
      return true;
    }
    size_t i = 0;
    while (i < n) {
      if (runLeft) {
        size_t k = runLeft < n - i ? runLeft : n - i;
        memset(out + i, runValue, k);
        i += k;
        runLeft -= static_cast<uint32_t>(k);
        continue;
      }
      if (pos >= size) return false;
      uint8_t c = data[pos++];
      // Two set top bits mark a run: the low six bits are the count and the next byte is the
      // value, so C5 07 gives five bytes of 07. A count of zero yields nothing and the loop reads
      // on. Literals are therefore limited to values below C0.
      if ((c & 0xC0) == 0xC0) {
        if (pos >= size) return false;
        runLeft = c & 0x3Fu;
        runValue = data[pos++];
      } else {
        out[i++] = c;
      }
    }
    return true;
  }
};

}  // namespace

namespace detail {

bool DecodePcx(Image& img, const uint8_t* data, size_t size) {
  // The signature is tested before the header length, so a short file of another kind is reported
  // as not PCX rather than as truncated.
  if (size < 1 || data[0] != 0x0A) {
    SetError(img, "PCX: not a PCX file");
    return false;
  }
  if (size < 128) {
    SetError(img, "PCX: file is truncated");
    return false;
  }
  const uint8_t version = data[1], encoding = data[2], bitsPerPixel = data[3];
  const uint16_t xmin = Le16At(data + 4), ymin = Le16At(data + 6);
  const uint16_t xmax = Le16At(data + 8), ymax = Le16At(data + 10);
  const uint16_t hdpi = Le16At(data + 12), vdpi = Le16At(data + 14);
  const uint8_t* headerPalette = data + 16;
  const uint32_t planes = data[65];
  const uint32_t bytesPerLine = Le16At(data + 66);
  if (encoding > 1) {
    SetError(img, "PCX: unsupported encoding %u", encoding);
    return false;
  }
  if (xmax < xmin || ymax < ymin) {
    SetError(img, "PCX: image has no pixels");
    return false;
  }
  // Both corners are inclusive: 0 to 639 is 640 pixels. The full range gives 65536, which needs
  // more than 16 bits.
  const uint32_t width = static_cast<uint32_t>(xmax - xmin) + 1;
  const uint32_t height = static_cast<uint32_t>(ymax - ymin) + 1;

  // Zero marks an unsupported form. Two-bit pixels and separate bit planes both become 4-bit
  // palette indices.
  int outBpp = 0;
  bool alpha = false;
  if (bitsPerPixel == 1 && planes == 1) outBpp = 1;
  else if (bitsPerPixel == 1 && planes >= 2 && planes <= 4) outBpp = 4;
  else if ((bitsPerPixel == 2 || bitsPerPixel == 4) && planes == 1) outBpp = 4;
  else if (bitsPerPixel == 8 && planes == 1) outBpp = 8;
  else if (bitsPerPixel == 8 && (planes == 3 || planes == 4)) {
    outBpp = 24;
    alpha = planes == 4;
  }
  if (!outBpp) {
    SetError(img, "PCX: unsupported form (%u bits x %u planes)", bitsPerPixel, planes);
    return false;
  }
  // Each plane's line must hold the full width, as the row loops below index it without further
  // checks. Ten 1-bit pixels need two bytes; one is refused.
  if (static_cast<uint64_t>(bytesPerLine) * 8 < static_cast<uint64_t>(width) * bitsPerPixel) {
    SetError(img, "PCX: bad bytes per line %u for width %u", bytesPerLine, width);
    return false;
  }

  // The 256-colour palette sits in the last 769 bytes, after a 0x0C mark.
  size_t dataEnd = size;
  bool endPalette = false;
  // The size test keeps the palette from overlapping the header, so dataEnd is never below 128.
  if (outBpp == 8 && size >= 128 + 769 && data[size - 769] == 0x0C) {
    endPalette = true;
    dataEnd = size - 769;
  }
  const uint64_t lineBytes = static_cast<uint64_t>(bytesPerLine) * planes;
  const uint64_t avail = dataEnd - 128;
  // Rounding 31.5 up to 32 keeps valid files in, while a tiny file claiming huge dimensions fails
  // before pixels are allocated.
  const uint64_t limit = encoding ? avail * 32 : avail;  // a run codes at most 63 bytes in 2
  if (lineBytes * height > limit) {
    SetError(img, "PCX: image data is truncated");
    return false;
  }
  if (!AllocatePixels(img, width, height, outBpp, alpha, "PCX")) return false;

  if (outBpp == 1) {
    img.palette[0] = PaletteEntry{0, 0, 0, 0};
    img.palette[1] = PaletteEntry{255, 255, 255, 0};
    SetPaletteEntries(img, 2);
  } else if (outBpp == 4) {
    bool empty = true;
    for (int i = 0; i < 48; ++i)
      if (headerPalette[i]) empty = false;
    for (int i = 0; i < 16; ++i) {
      // The header stores red first and PaletteEntry takes blue first, hence the reversed indices.
      const uint8_t* e = (version == 3 || empty) ? kVga16[i] : headerPalette + 3 * i;
      img.palette[i] = PaletteEntry{e[2], e[1], e[0], 0};
    }
    SetPaletteEntries(img, 16);
  } else if (outBpp == 8) {
    if (endPalette) {
      const uint8_t* p = data + size - 768;
      for (int i = 0; i < 256; ++i) img.palette[i] = PaletteEntry{p[3 * i + 2], p[3 * i + 1], p[3 * i], 0};
      SetPaletteEntries(img, 256);
    } else {
      SetGreyPalette(img);
    }
  }
  img.xDpi = hdpi ? hdpi : kDefaultDpi;
  img.yDpi = vdpi ? vdpi : kDefaultDpi;

  std::vector<uint8_t> line;
  BudgetCharge lineCharge;
  if (!ChargedResize(img, lineCharge, line, static_cast<size_t>(lineBytes), "PCX")) return false;
  PcxStream in{data, dataEnd, 128, encoding == 1};
  const size_t bpl = bytesPerLine;
  for (uint32_t r = 0; r < height; ++r) {
    // One call fetches all planes of a row, each bytesPerLine long, padding included.
    if (!in.Fill(line.data(), line.size())) {
      SetError(img, "PCX: image data is truncated");
      return false;
    }
    const uint32_t ty = height - 1 - r;  // PCX rows run top to bottom
    uint8_t* dst = Row(img, ty);
    const uint8_t* s = line.data();
    if (outBpp == 1 || (outBpp == 4 && bitsPerPixel == 4) || outBpp == 8) {
      memcpy(dst, s, (static_cast<size_t>(width) * bitsPerPixel + 7) / 8);
    } else if (outBpp == 4 && bitsPerPixel == 2) {
      // The leftmost pixel is in the top bits: x = 5 reads byte 1 shifted right by 4.
      for (uint32_t x = 0; x < width; ++x) SetPacked(dst, x, 4, (s[x >> 2] >> (6 - 2 * (x & 3))) & 3u);
    } else if (outBpp == 4) {
      for (uint32_t x = 0; x < width; ++x) {
        uint32_t v = 0;
        // Plane p supplies bit p of the index, so bits set in planes 0 and 2 give colour 5.
        for (uint32_t p = 0; p < planes; ++p) v |= ((s[p * bpl + (x >> 3)] >> (7 - (x & 7))) & 1u) << p;
        SetPacked(dst, x, 4, v);
      }
    } else {
      uint8_t* a = AlphaRow(img, ty);
      for (uint32_t x = 0; x < width; ++x) {
        // Planes come as red, green, blue; the image stores blue first.
        dst[3 * x] = s[2 * bpl + x];
        dst[3 * x + 1] = s[bpl + x];
        dst[3 * x + 2] = s[x];
        if (a) a[x] = s[3 * bpl + x];
      }
    }
  }
  if (alpha) DropUselessAlpha(img);
  return true;
}

}  // namespace detail
}  // namespace imaging
