// Truevision TGA: colour-mapped (types 1, 9), true-colour (2, 10) and grey
// (3, 11) images at 8, 15, 16, 24 and 32 bits, raw or run-length coded, in
// any of the four origins.
#include <cstring>

#include "imaging/image.h"
#include "imaging/internal.h"

namespace imaging {
using namespace detail;

namespace {

// Reads the stored pixels of one row, raw or run-length coded. Packets may
// run across row ends, so the packet state lives between calls.
struct TgaStream {
  // Borrowed, not owned; the file data must outlive the stream.
  const uint8_t* data;
  size_t size;
  size_t pos;
  bool rle;
  int bytesPerPixel;
  // Together with run and value this carries an unfinished packet over to the next ReadRow call.
  uint32_t left = 0;   // pixels left in the current packet
  bool run = false;
  uint8_t value[4] = {};

  // Fills one row, or returns false when the data runs out. With a width of 10, a run packet of 15
  // pixels fills the first row and leaves 5 pixels, still in value, for the start of the second.
  bool ReadRow(uint8_t* out, uint32_t width) {
    const size_t bpp = static_cast<size_t>(bytesPerPixel);
    if (!rle) {
      size_t n = bpp * width;
      // Relies on pos never exceeding size, as the subtraction is unsigned; the caller starts the
      // stream within the data and each advance is checked first.
      if (size - pos < n) return false;
      memcpy(out, data + pos, n);
      pos += n;
      return true;
    }
    uint32_t x = 0;
    while (x < width) {
      if (left == 0) {
        if (size - pos < 1) return false;
        uint8_t h = data[pos++];
        // The low seven bits hold the count less one: 0x00 is a raw packet of 1 pixel, 0xFF a run
        // of 128.
        left = (h & 0x7Fu) + 1;
        run = (h & 0x80) != 0;
        if (run) {
          if (size - pos < bpp) return false;
          memcpy(value, data + pos, bpp);
          pos += bpp;
        }
      }
      uint32_t n = left < width - x ? left : width - x;
      if (run) {
        for (uint32_t i = 0; i < n; ++i) memcpy(out + (x + i) * bpp, value, bpp);
      } else {
        // Only the part of a raw packet that belongs to this row has to be present now; the rest
        // is checked by the next call.
        if (size - pos < n * bpp) return false;
        memcpy(out + x * bpp, data + pos, n * bpp);
        pos += n * bpp;
      }
      x += n;
      left -= n;
    }
    return true;
  }
};

// 5-bit channel to 8 bits, rounded.
inline uint8_t Scale5(uint32_t v) { return static_cast<uint8_t>((v * 255u + 15u) / 31u); }

// Blue sits in the low five bits and red in bits 10 to 14, so 0x7C00 becomes pure red, 0, 0, 255
// in the output order. The top bit is left to the caller.
inline void From555(uint16_t v, uint8_t* bgr) {
  bgr[0] = Scale5(v & 31u);
  bgr[1] = Scale5((v >> 5) & 31u);
  bgr[2] = Scale5((v >> 10) & 31u);
}

}  // namespace

namespace detail {

// All header checks and the plausibility test of the data size come before AllocatePixels, so a
// tiny file that claims a huge image is refused without a large allocation.
bool DecodeTga(Image& img, const uint8_t* data, size_t size) {
  if (size < 18) {
    SetError(img, "TGA: file is truncated");
    return false;
  }
  const uint8_t idLength = data[0], cmapType = data[1], type = data[2];
  const uint16_t cmapFirst = Le16At(data + 3), cmapLength = Le16At(data + 5);
  const uint8_t cmapEntryBits = data[7];
  const uint32_t width = Le16At(data + 12), height = Le16At(data + 14);
  const uint8_t depth = data[16], desc = data[17];
  const int alphaBits = desc & 0x0F;
  const bool rightToLeft = (desc & 0x10) != 0, topDown = (desc & 0x20) != 0;

  const bool mapped = type == 1 || type == 9;
  const bool grey = type == 3 || type == 11;
  const bool rle = type >= 9;
  if (!(mapped || grey || type == 2 || type == 10)) {
    SetError(img, "TGA: unsupported image type %u", type);
    return false;
  }
  if (cmapType > 1) {
    SetError(img, "TGA: bad colour map type %u", cmapType);
    return false;
  }
  if (mapped && (cmapType != 1 || depth != 8)) {
    SetError(img, "TGA: unsupported colour-mapped form (%u bits)", depth);
    return false;
  }
  if (grey && depth != 8 && depth != 16) {
    SetError(img, "TGA: unsupported grey depth %u", depth);
    return false;
  }
  if (type == 2 || type == 10) {
    if (depth != 15 && depth != 16 && depth != 24 && depth != 32) {
      SetError(img, "TGA: unsupported depth %u", depth);
      return false;
    }
  }
  if (width == 0 || height == 0) {
    SetError(img, "TGA: image has no pixels (%u x %u)", width, height);
    return false;
  }

  size_t pos = 18 + static_cast<size_t>(idLength);
  int cmapEntryBytes = 0;
  // A true-colour or grey file may carry a colour map too; its entry size is needed to step over
  // it. Without a map cmapEntryBytes stays 0, so a stray length in the header skips nothing.
  if (cmapType == 1) {
    if (cmapEntryBits != 15 && cmapEntryBits != 16 && cmapEntryBits != 24 && cmapEntryBits != 32) {
      SetError(img, "TGA: unsupported colour map entry size %u", cmapEntryBits);
      return false;
    }
    cmapEntryBytes = (cmapEntryBits + 7) / 8;
  }
  const size_t cmapBytes = static_cast<size_t>(cmapLength) * cmapEntryBytes;
  // The first test must come first, as size - pos would wrap around if the identification field
  // ran past the end.
  if (pos > size || size - pos < cmapBytes) {
    SetError(img, "TGA: file is truncated");
    return false;
  }
  const uint8_t* cmap = data + pos;
  pos += cmapBytes;

  const int bytesPerPixel = (depth + 7) / 8;
  const uint64_t pixels = static_cast<uint64_t>(width) * height;
  const size_t avail = size - pos;
  if (!rle && pixels * bytesPerPixel > avail) {
    SetError(img, "TGA: image data is truncated");
    return false;
  }
  // A packet yields at most 128 pixels, so 1000 bytes can never fill more than 128000. This is
  // only an upper bound; ReadRow finds the data that ends early.
  if (rle && pixels > static_cast<uint64_t>(avail) * 128) {
    SetError(img, "TGA: image data is truncated");
    return false;
  }

  const int outBpp = (mapped || grey) ? 8 : 24;
  // For 16-bit colour the top bit counts as alpha only if the descriptor declares alpha bits,
  // while 32-bit pixels get an alpha plane regardless. In 16-bit grey the second byte is the
  // alpha.
  const bool wantAlpha = (depth == 32 && !grey) || (grey && depth == 16) ||
                         (depth == 16 && !grey && !mapped && alphaBits >= 1);
  if (!AllocatePixels(img, width, height, outBpp, wantAlpha, "TGA")) return false;

  if (mapped) {
    for (uint32_t i = 0; i < cmapLength; ++i) {
      uint32_t index = cmapFirst + i;
      // Pixels are 8-bit indices, so entries beyond 255 cannot be used. The map may start at
      // cmapFirst, which shifts where its entries land.
      if (index > 255) break;
      const uint8_t* e = cmap + static_cast<size_t>(i) * cmapEntryBytes;
      uint8_t bgr[3];
      // Entries of 15 and 16 bits take two bytes; longer ones start with blue, green and red, and
      // a fourth byte is ignored.
      if (cmapEntryBytes == 2) From555(Le16At(e), bgr);
      else memcpy(bgr, e, 3);
      img.palette[index] = PaletteEntry{bgr[0], bgr[1], bgr[2], 0};
    }
    img.paletteSize = 256;
  } else if (grey) {
    SetGreyPalette(img);
  }

  std::vector<uint8_t> line;
  BudgetCharge lineCharge;
  if (!ChargedResize(img, lineCharge, line, static_cast<size_t>(width) * bytesPerPixel, "TGA")) return false;
  TgaStream in{data, size, pos, rle, bytesPerPixel};
  for (uint32_t r = 0; r < height; ++r) {
    if (!in.ReadRow(line.data(), width)) {
      SetError(img, "TGA: image data is truncated");
      return false;
    }
    // Image rows are kept bottom row first. A top-down file of 4 rows therefore fills rows 3, 2, 1
    // and 0, and a bottom-up file goes straight through.
    const uint32_t ty = topDown ? height - 1 - r : r;
    uint8_t* dst = Row(img, ty);
    uint8_t* a = AlphaRow(img, ty);
    const uint8_t* s = line.data();
    for (uint32_t c = 0; c < width; ++c, s += bytesPerPixel) {
      const uint32_t x = rightToLeft ? width - 1 - c : c;
      if (outBpp == 8) {
        dst[x] = s[0];
        // The second byte exists here, because an 8-bit result has an alpha plane only for 16-bit
        // grey.
        if (a) a[x] = s[1];
        continue;
      }
      uint8_t* p = dst + 3 * static_cast<size_t>(x);
      switch (bytesPerPixel) {
        case 2: {
          uint16_t v = Le16At(s);
          From555(v, p);
          if (a) a[x] = (v & 0x8000) ? 255 : 0;
          break;
        }
        case 3:
          p[0] = s[0];
          p[1] = s[1];
          p[2] = s[2];
          break;
        default:
          p[0] = s[0];
          p[1] = s[1];
          p[2] = s[2];
          if (a) a[x] = s[3];
          break;
      }
    }
  }
  // Looks at the finished plane, so it has to follow the row loop.
  if (wantAlpha) DropUselessAlpha(img);
  return true;
}

}  // namespace detail
}  // namespace imaging
