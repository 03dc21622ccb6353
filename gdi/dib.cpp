// DIB headers and pixels as GDI reads them from metafile records.
#include "gdi/dib.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>

#include "gdi/emf_reader_internal.h"
#include "gdi/emf_types.h"

namespace gdi {

using namespace emfdetail;

namespace {

// Takes sizeof of its first argument, so buf must be a char array such as DibInfo::lastError; a
// pointer would pass only the pointer's size.
#define DIB_ERROR(buf, ...) FormatError((buf), sizeof(buf), __VA_ARGS__)

// The 20 reserved colours of the default logical palette, COLORREF order.
constexpr uint32_t kDefaultPalette[kDefaultPaletteSize] = {
    0x000000, 0x000080, 0x008000, 0x008080, 0x800000, 0x800080, 0x808000,
    0xC0C0C0, 0xC0DCC0, 0xF0CAA6, 0xF0FBFF, 0xA4A0A0, 0x808080, 0x0000FF,
    0x00FF00, 0x00FFFF, 0xFF0000, 0xFF00FF, 0xFFFF00, 0xFFFFFF,
};

bool ValidDepth(uint32_t bpp) {
  return bpp == 1 || bpp == 4 || bpp == 8 || bpp == 16 || bpp == 24 || bpp == 32;
}

// Default masks of BI_RGB pixels wider than 8 bits.
void DefaultMasks(DibInfo& info) {
  // BI_RGB at 16 bits is 5-5-5 with the top bit unused; 5-6-5 pixels have to come with bit-field
  // masks. Depths up to 8 keep their zero masks, since their pixels are palette indices.
  if (info.bitCount == 16) {
    info.masks[0] = 0x7C00;
    info.masks[1] = 0x03E0;
    info.masks[2] = 0x001F;
  } else if (info.bitCount > 16) {
    info.masks[0] = 0x00FF0000;
    info.masks[1] = 0x0000FF00;
    info.masks[2] = 0x000000FF;
  }
}

int ReadCoreHeader(const uint8_t* bmi, size_t bmiSize, DibInfo& info) {
  if (bmiSize < kBitmapCoreHeaderSize) {
    DIB_ERROR(info.lastError, "bitmap core header is cut short (%zu bytes)", bmiSize);
    return kDibErrHeader;
  }
  // Width and height are unsigned 16-bit fields here, so this header cannot express a top-down
  // bitmap and topDown keeps its default.
  info.width = Get16(bmi + 4);
  info.height = Get16(bmi + 6);
  info.bitCount = Get16(bmi + 10);
  info.compression = kBiRgb;
  info.tableOffset = kBitmapCoreHeaderSize;
  return kDibOk;
}

// Accepts any header at least as long as BITMAPINFOHEADER, so the longer V4 and V5 forms read
// through the same offsets. The two size checks have to stay ahead of the field reads, which rely
// on them for their bounds.
int ReadInfoHeader(const uint8_t* bmi, size_t bmiSize, DibInfo& info) {
  if (info.headerSize < kBitmapInfoHeaderSize) {
    DIB_ERROR(info.lastError, "bitmap header size %u is not supported", info.headerSize);
    return kDibErrHeader;
  }
  if (info.headerSize > bmiSize) {
    DIB_ERROR(info.lastError, "bitmap header (%u bytes) exceeds its %zu bytes", info.headerSize, bmiSize);
    return kDibErrHeader;
  }
  int32_t w = GetI32(bmi + 4), h = GetI32(bmi + 8);
  // INT32_MIN has no positive counterpart, so the negation below would overflow.
  if (h == INT32_MIN) {
    DIB_ERROR(info.lastError, "bitmap height %d is out of range", h);
    return kDibErrHeader;
  }
  info.width = w;
  // The sign of the height only gives the row order. It is kept in topDown, and height is stored
  // positive for all later arithmetic.
  info.topDown = h < 0;
  info.height = h < 0 ? -h : h;
  info.bitCount = Get16(bmi + 14);
  info.compression = Get32(bmi + 16);
  info.sizeImage = Get32(bmi + 20);
  info.xPelsPerMeter = GetI32(bmi + 24);
  info.yPelsPerMeter = GetI32(bmi + 28);
  info.colorsUsed = Get32(bmi + 32);
  info.tableOffset = info.headerSize;
  if (info.compression == kBiBitfields) {
    // Headers of 52 bytes or more hold the three colour masks inside themselves at offset 40, and
    // from 56 bytes an alpha mask too, so nothing is inserted before the table.
    if (info.headerSize >= 52) {
      for (int i = 0; i < 3; ++i) info.masks[i] = Get32(bmi + 40 + 4 * i);
      if (info.headerSize >= 56) info.masks[3] = Get32(bmi + 52);
    } else {
      // Three masks follow a BITMAPINFOHEADER, before the colour table.
      if (!Inside(info.headerSize, 12, bmiSize)) {
        DIB_ERROR(info.lastError, "bit-field masks are missing");
        return kDibErrHeader;
      }
      for (int i = 0; i < 3; ++i) info.masks[i] = Get32(bmi + info.headerSize + 4 * i);
      info.tableOffset = info.headerSize + 12;
    }
  }
  return kDibOk;
}

// Runs after either header reader and before ReadTable and the pixel code, which count on its
// results: positive dimensions (they are cast to unsigned), a depth from the fixed set, and masks
// that suit the compression.
int CheckFormat(DibInfo& info) {
  if (info.width <= 0 || info.height <= 0) {
    DIB_ERROR(info.lastError, "bitmap has no pixels (%d x %d)", info.width, info.height);
    return kDibErrHeader;
  }
  if (!ValidDepth(info.bitCount)) {
    DIB_ERROR(info.lastError, "bitmap depth %u is not supported", info.bitCount);
    // Depth 0 is how a header announces embedded JPEG or PNG data, so it counts as unsupported
    // rather than malformed.
    return info.bitCount == 0 ? kDibErrUnsupported : kDibErrHeader;
  }
  const uint32_t c = info.compression, bpp = info.bitCount;
  bool fits = (c == kBiRgb) || (c == kBiRle8 && bpp == 8) || (c == kBiRle4 && bpp == 4) ||
              (c == kBiBitfields && (bpp == 16 || bpp == 32));
  if (!fits) {
    DIB_ERROR(info.lastError, "compression %u is not supported for %u bits", c, bpp);
    // A known compression at the wrong depth, such as RLE8 with 4 bits, is a bad header; JPEG, PNG
    // and higher codes are reported as unsupported.
    return (c == kBiJpeg || c == kBiPng || c > kBiPng) ? kDibErrUnsupported : kDibErrHeader;
  }
  // RLE codes can only move upwards from the bottom row, and DecodeRle never looks at topDown.
  if (info.topDown && (c == kBiRle8 || c == kBiRle4)) {
    DIB_ERROR(info.lastError, "a top-down bitmap cannot be compressed");
    return kDibErrHeader;
  }
  if (c == kBiBitfields) {
    if (info.masks[0] == 0 || info.masks[1] == 0 || info.masks[2] == 0) {
      DIB_ERROR(info.lastError, "a bit-field mask is zero");
      return kDibErrHeader;
    }
    info.hasAlphaMask = info.masks[3] != 0;
  } else {
    info.masks[3] = 0;
    DefaultMasks(info);
  }
  return kDibOk;
}

// Needs the depth already checked, because it shifts by bitCount. The entry size depends on usage:
// RGB entries are 3 bytes after a core header and 4 after the others, palette indices 2, and
// kDibPalIndices has no table.
int ReadTable(size_t bmiSize, DibInfo& info) {
  switch (info.usage) {
    case kDibRgbColors: info.tableEntrySize = info.headerSize == kBitmapCoreHeaderSize ? 3 : 4; break;
    case kDibPalColors: info.tableEntrySize = 2; break;
    case kDibPalIndices: info.tableEntrySize = 0; break;
    default:
      DIB_ERROR(info.lastError, "colour usage %u is not known", info.usage);
      return kDibErrHeader;
  }
  // Leaving here for an entry size of 0 also keeps the division below from dividing by zero.
  if (info.bitCount > 8 || info.tableEntrySize == 0) {
    // A table after a deeper bitmap only helps palette devices; none is read.
    info.tableEntries = 0;
    return kDibOk;
  }
  uint32_t most = 1u << info.bitCount;
  // A count of 0 means a full table, and a count above the depth's maximum is cut to it: at 4 bits
  // both 0 and 300 give 16.
  info.tableEntries = (info.colorsUsed == 0 || info.colorsUsed > most) ? most : info.colorsUsed;
  // A table shorter than the header implies keeps the entries present; the
  // missing ones read as black, as GDI and other readers draw them.
  if (info.tableOffset < bmiSize) {
    uint64_t present = (bmiSize - info.tableOffset) / info.tableEntrySize;
    // With a 40-byte header, 72 bytes in all and 4-byte entries, (72 - 40) / 4 = 8 entries remain
    // of 16. When not even one whole entry is present the count stays as it was, so the check
    // below rejects the table.
    if (present > 0 && present < info.tableEntries) info.tableEntries = static_cast<uint32_t>(present);
  }
  if (!Inside(info.tableOffset, uint64_t{info.tableEntries} * info.tableEntrySize, bmiSize)) {
    DIB_ERROR(info.lastError, "colour table (%u entries) exceeds the bitmap header's %zu bytes",
              info.tableEntries, bmiSize);
    return kDibErrHeader;
  }
  return kDibOk;
}

// One colour channel of a 16- or 32-bit pixel, widened to 8 bits the way GDI
// widens 5- and 6-bit channels (the high bits repeat into the low ones).
struct Channel {
  uint32_t mask = 0;
  int shift = 0;
  // Span from the lowest to the highest set bit; gaps inside a mask count as part of it.
  int width = 0;
};

Channel MakeChannel(uint32_t mask) {
  Channel c;
  c.mask = mask;
  // Without this return the shift search below would never find a set bit. For a mask of 0x03E0 it
  // finds shift 5 and width 5.
  if (mask == 0) return c;
  while (((mask >> c.shift) & 1u) == 0) ++c.shift;
  for (uint32_t m = mask >> c.shift; m != 0; m >>= 1) ++c.width;
  return c;
}

inline uint8_t ChannelValue(const Channel& c, uint32_t px) {
  if (c.width == 0) return 0;
  uint32_t v = (px & c.mask) >> c.shift;
  if (c.width >= 8) return static_cast<uint8_t>(v >> (c.width - 8));
  uint32_t out = v << (8 - c.width);
  // Each pass copies the bits already in place further down until 8 are filled. A 5-bit 10110
  // becomes 10110000, then 10110101; a 1-bit channel takes seven passes to reach 255. Full
  // intensity thus gives 255 at every width.
  for (int filled = c.width; filled < 8; filled += c.width) out |= out >> c.width;
  return static_cast<uint8_t>(out);
}

int Fail(imaging::Image& image, int code, const char* text) {
  char keep[imaging::kErrorTextSize];
  // The message is copied out before Destroy and put back after it, so it survives even when text
  // points into the image being destroyed.
  snprintf(keep, sizeof keep, "%s", text);
  imaging::Destroy(image);
  memcpy(image.lastError, keep, sizeof keep);
  return code;
}

void SetPalette(const uint8_t* bmi, const DibInfo& info, const DibDecodeOptions& o, imaging::Image& image) {
  if (info.usage == kDibPalIndices) {
    image.paletteSize = 1 << info.bitCount;  // the grey ramp Create made
    return;
  }
  const uint8_t* table = bmi + info.tableOffset;
  // Writes all 256 entries, black beyond the table, so a pixel index past the last table entry
  // still has a defined colour.
  for (uint32_t i = 0; i < 256; ++i) {
    imaging::PaletteEntry e{};
    if (i < info.tableEntries) {
      if (info.usage == kDibPalColors) {
        uint32_t index = Get16(table + size_t{i} * 2);
        // The modulo keeps any 16-bit index from the record inside the palette, whichever of the
        // two is used.
        uint32_t cr = (o.logicalPalette && o.logicalPaletteSize)
                          ? o.logicalPalette[index % o.logicalPaletteSize]
                          : kDefaultPalette[index % kDefaultPaletteSize];
        // A COLORREF holds red in its low byte, while the entries are filled blue first, like the
        // table's own bytes below: 0x0000FF becomes {0, 0, 255}, which is red.
        e = imaging::PaletteEntry{static_cast<uint8_t>(cr >> 16), static_cast<uint8_t>(cr >> 8),
                                  static_cast<uint8_t>(cr), 0};
      } else {
        const uint8_t* q = table + size_t{i} * info.tableEntrySize;
        e = imaging::PaletteEntry{q[0], q[1], q[2], 0};
      }
    }
    image.palette[i] = e;
  }
  image.paletteSize = static_cast<int>(info.tableEntries);
}

// Index of pixel x in a row of 1, 4 or 8 bits.
inline uint32_t IndexIn(const uint8_t* row, uint32_t x, uint32_t bitCount) {
  if (bitCount == 8) return row[x];
  // The leftmost pixel sits in the high bits: byte 0xA5 gives 10 for even x and 5 for odd x. At 1
  // bit, pixel 10 is bit 5 of byte 1.
  if (bitCount == 4) return (x & 1) ? (row[x >> 1] & 0x0Fu) : (row[x >> 1] >> 4);
  return (row[x >> 3] >> (7 - (x & 7))) & 1u;
}

// The kept rows (every stepY-th from the bottom) and columns (every
// stepX-th) of uncompressed bits.
void CopyRows(const DibInfo& info, const uint8_t* bits, uint32_t rows, uint32_t alphaMask, uint32_t stepX,
              uint32_t stepY, imaging::Image& image) {
  const uint32_t outW = image.width;
  // Counts pixel bytes without row padding. The size check in DecodeDib lets the last row come
  // without its padding, so copying a full stride could read past the data.
  const size_t rowBytes = (size_t{outW} * info.bitCount + 7) / 8;
  Channel ch[4] = {MakeChannel(info.masks[0]), MakeChannel(info.masks[1]), MakeChannel(info.masks[2]),
                   MakeChannel(alphaMask)};
  for (uint32_t y = 0; y < image.height; ++y) {
    const uint32_t fromBottom = y * stepY;
    // Image rows run from the bottom up, so top-down sources are read backwards. With 10 rows and
    // stepY 3, image row 2 is 6 from the bottom, which is source row 3.
    const uint32_t r = info.topDown ? rows - 1 - fromBottom : fromBottom;
    const uint8_t* src = bits + info.stride * r;
    uint8_t* dst = imaging::Row(image, y);
    if (stepX == 1 && (info.bitCount <= 8 || info.bitCount == 24)) {
      memcpy(dst, src, rowBytes);
      continue;
    }
    if (info.bitCount <= 8) {
      for (uint32_t x = 0; x < outW; ++x) imaging::SetPixelIndex(image, x, y, IndexIn(src, x * stepX, info.bitCount));
      continue;
    }
    if (info.bitCount == 24) {
      for (uint32_t x = 0; x < outW; ++x) memcpy(dst + size_t{x} * 3, src + size_t{x} * stepX * 3, 3);
      continue;
    }
    uint8_t* a = imaging::AlphaRow(image, y);
    const bool wide = info.bitCount == 32;
    for (uint32_t x = 0; x < outW; ++x) {
      const size_t sx = size_t{x} * stepX;
      uint32_t px = wide ? Get32(src + sx * 4) : Get16(src + sx * 2);
      // Output pixels are blue, green, red, whereas the masks are ordered red, green, blue; hence
      // the reversed channel indices.
      dst[3 * x] = ChannelValue(ch[2], px);
      dst[3 * x + 1] = ChannelValue(ch[1], px);
      dst[3 * x + 2] = ChannelValue(ch[0], px);
      if (a) a[x] = ChannelValue(ch[3], px);
    }
  }
}

// RLE8 / RLE4 into a zeroed bottom-up image. Runs and absolute runs are
// clipped at the row end; the stream ends at end-of-bitmap, at its last byte
// or when a code moves past the top row. Only the pixels on the steps' grid
// are stored.
void DecodeRle(const DibInfo& info, const uint8_t* bits, size_t size, bool markHoles, uint32_t stepX,
               uint32_t stepY, imaging::Image& image) {
  const bool rle4 = info.compression == kBiRle4;
  const uint32_t w = static_cast<uint32_t>(info.width), h = static_cast<uint32_t>(info.height);
  uint32_t x = 0, y = 0;
  size_t pos = 0;
  auto put = [&](uint32_t v) {
    // x advances even when the pixel is clipped or off the grid, because it tracks the position in
    // the full-size bitmap. Callers keep y below h.
    if (x < w && x % stepX == 0 && y % stepY == 0) {
      imaging::SetPixelIndex(image, x / stepX, y / stepY, v);
      // Alpha starts at 0 everywhere, so pixels skipped by a delta or an early line end stay
      // transparent.
      if (markHoles) imaging::AlphaRow(image, y / stepY)[x / stepX] = 255;
    }
    ++x;
  };
  // pos never exceeds size, so the unsigned subtraction cannot wrap; the steps below must keep it
  // that way.
  while (y < h && size - pos >= 2) {
    uint32_t n = bits[pos], c = bits[pos + 1];
    pos += 2;
    if (n > 0) {
      uint32_t todo = x < w ? (n < w - x ? n : w - x) : 0;
      for (uint32_t i = 0; i < todo; ++i) put(rle4 ? ((i & 1) ? (c & 0x0F) : (c >> 4)) : c);
      // x moves on as if the whole run had been drawn. With w 10, x 8 and n 5, two pixels are
      // stored and x ends at 13, so later codes on this row stay clipped.
      x += n - todo;
      continue;
    }
    if (c == 0) {  // end of line
      x = 0;
      ++y;
    } else if (c == 1) {  // end of bitmap
      break;
    } else if (c == 2) {  // delta: right and up
      if (size - pos < 2) break;
      x += bits[pos];
      y += bits[pos + 1];
      pos += 2;
    } else {  // absolute run of c pixels, padded to a 16-bit boundary
      size_t bytes = rle4 ? (c + 1) / 2 : c;
      // An RLE4 run of 5 pixels takes 3 bytes and is padded to 4. Only the pixel bytes must be
      // present; the padding may be missing at the end of the data, so the advance below stops at
      // size.
      size_t padded = (bytes + 1) & ~size_t{1};
      if (size - pos < bytes) break;
      uint32_t todo = x < w ? (c < w - x ? c : w - x) : 0;
      for (uint32_t i = 0; i < todo; ++i) {
        uint8_t b = bits[pos + (rle4 ? i / 2 : i)];
        put(rle4 ? ((i & 1) ? (b & 0x0F) : (b >> 4)) : b);
      }
      x += c - todo;
      pos += size - pos < padded ? size - pos : padded;
    }
  }
}

int DpiOf(int32_t pelsPerMeter) {
  // Rounds to the nearest whole DPI: 3780 pixels per metre is 96.012 and gives 96. Zero or
  // negative values give 0.
  return pelsPerMeter > 0 ? static_cast<int>(pelsPerMeter * 0.0254 + 0.5) : 0;
}

}  // namespace

int ReadDibInfo(const uint8_t* bmi, size_t bmiSize, uint32_t usage, DibInfo& info) {
  info = DibInfo{};
  info.usage = usage;
  if (bmi == nullptr || bmiSize < 4) {
    DIB_ERROR(info.lastError, "bitmap header is missing");
    return kDibErrHeader;
  }
  info.headerSize = Get32(bmi);
  int rc = info.headerSize == kBitmapCoreHeaderSize ? ReadCoreHeader(bmi, bmiSize, info)
                                                   : ReadInfoHeader(bmi, bmiSize, info);
  // The order matters: the table size is derived from a depth that CheckFormat has validated. The
  // first failure ends the chain, leaving its message in info.lastError and the remaining fields
  // unset.
  if (rc == kDibOk) rc = CheckFormat(info);
  if (rc == kDibOk) rc = ReadTable(bmiSize, info);
  if (rc != kDibOk) return rc;
  // Rows are padded to 4 bytes: 3 pixels of 24 bits are 72 bits and take 12 bytes. The 64-bit type
  // matters, as the largest width and height at 32 bits bring imageBytes just below 2^64.
  info.stride = ((uint64_t{static_cast<uint32_t>(info.width)} * info.bitCount + 31) / 32) * 4;
  bool rle = info.compression == kBiRle8 || info.compression == kBiRle4;
  info.imageBytes = rle ? 0 : info.stride * static_cast<uint32_t>(info.height);
  return kDibOk;
}

void ChooseDecodeSteps(uint32_t width, uint32_t height, uint64_t shownWidth, uint64_t shownHeight,
                       uint64_t maxPixels, uint32_t& stepX, uint32_t& stepY) {
  stepX = stepY = 1;
  // One pixel is the least any pair of steps can reach, so a limit of 0 would keep the loop below
  // from ending.
  if (maxPixels == 0) maxPixels = 1;
  if (uint64_t{width} * height <= maxPixels) return;
  // Division rounds down so that no fewer pixels are kept than are shown: 10000 wide shown at 3000
  // gives step 3, keeping 3334.
  if (shownWidth > 0 && shownWidth < width) stepX = static_cast<uint32_t>(width / shownWidth);
  if (shownHeight > 0 && shownHeight < height) stepY = static_cast<uint32_t>(height / shownHeight);
  // Must count kept pixels the same way DecodeDib sizes its output, or the limit would not hold
  // there.
  auto decoded = [&] { return uint64_t{(width - 1) / stepX + 1} * ((height - 1) / stepY + 1); };
  while (decoded() > maxPixels) {
    // Both steps grow by the same factor, at least by one each.
    const double factor = std::sqrt(static_cast<double>(decoded()) / static_cast<double>(maxPixels));
    auto grow = [&](uint32_t step, uint32_t extent) {
      const double next = std::ceil(step * factor);
      const uint32_t grown = next >= extent ? extent : static_cast<uint32_t>(next);
      // Growing by at least one until the step equals the extent guarantees that the loop ends, at
      // the latest with a single pixel.
      return grown > step ? grown : (step < extent ? step + 1 : step);
    };
    stepX = grow(stepX, width);
    stepY = grow(stepY, height);
  }
}

uint32_t DefaultPaletteColor(int index) {
  return index >= 0 && index < kDefaultPaletteSize ? kDefaultPalette[index] : 0;
}

int DecodeDib(const uint8_t* bmi, size_t bmiSize, const uint8_t* bits, size_t bitsSize,
              const DibDecodeOptions& options, imaging::Image& image) {
  // Any earlier picture is dropped first, so a failed decode leaves no old pixels behind, only the
  // message set through Fail.
  imaging::Destroy(image);
  image.lastError[0] = '\0';
  DibInfo info;
  int rc = ReadDibInfo(bmi, bmiSize, options.usage, info);
  if (rc != kDibOk) return Fail(image, rc, info.lastError);
  if (bits == nullptr || bitsSize == 0) return Fail(image, kDibErrTruncated, "bitmap has no pixel data");
  const bool rle = info.compression == kBiRle8 || info.compression == kBiRle4;
  const uint32_t w = static_cast<uint32_t>(info.width);
  uint32_t rows = static_cast<uint32_t>(info.height);
  const uint32_t stepX = options.stepX == 0 ? 1 : options.stepX;
  const uint32_t stepY = options.stepY == 0 ? 1 : options.stepY;
  if (options.rows != 0) {
    // Compressed rows have no fixed length, so a partial scan cannot be located or checked by its
    // row count.
    if (rle) return Fail(image, kDibErrUnsupported, "partial scans of a compressed bitmap");
    if (options.rows < rows) rows = options.rows;
  }
  if (!rle) {
    // The last row counts without padding: 10 pixels of 24 bits in 3 rows need 2 * 32 + 30 = 94
    // bytes. RLE data has no size known in advance; DecodeRle checks it as it reads.
    uint64_t need = info.stride * (rows - 1) + (uint64_t{w} * info.bitCount + 7) / 8;
    if (need > bitsSize) {
      char text[160];
      snprintf(text, sizeof text, "bitmap needs %llu pixel bytes, the record holds %zu",
               static_cast<unsigned long long>(need), bitsSize);
      return Fail(image, kDibErrTruncated, text);
    }
  }
  uint32_t alphaMask = 0;
  if (info.bitCount == 32) {
    // An explicit alpha mask wins. Otherwise the top byte serves as alpha only on request and only
    // when no colour mask uses any of its bits.
    if (info.hasAlphaMask) alphaMask = info.masks[3];
    else if (options.keepAlphaByte && ((info.masks[0] | info.masks[1] | info.masks[2]) >> 24) == 0)
      alphaMask = 0xFF000000u;
  }
  const bool withAlpha = alphaMask != 0 || (rle && options.markRleHoles);
  const int outBpp = info.bitCount <= 8 ? info.bitCount : 24;
  // Rounds up, as column 0 and row 0 are always kept: width 10 with step 4 keeps columns 0, 4 and
  // 8. The budget check below uses these reduced sizes, so a large bitmap can pass with big enough
  // steps.
  const uint32_t outW = (w - 1) / stepX + 1, outH = (rows - 1) / stepY + 1;
  uint64_t bytes = uint64_t{imaging::StrideFor(outW, outBpp)} * outH + (withAlpha ? uint64_t{outW} * outH : 0);
  if (outW > imaging::kMaxDimension || outH > imaging::kMaxDimension || bytes > imaging::PixelBudget()) {
    char text[160];
    snprintf(text, sizeof text, "bitmap of %u x %u pixels is too large", outW, outH);
    return Fail(image, kDibErrTooLarge, text);
  }
  if (!imaging::Create(image, outW, outH, outBpp)) return Fail(image, kDibErrMemory, "out of memory for the bitmap");
  if (withAlpha) {
    try {
      image.alpha.assign(size_t{outW} * outH, 0);
    } catch (const std::bad_alloc&) {
      return Fail(image, kDibErrMemory, "out of memory for the bitmap");
    }
  }
  // Has to follow Create, whose grey ramp serves as the palette for kDibPalIndices.
  if (outBpp <= 8) SetPalette(bmi, info, options, image);
  if (rle) DecodeRle(info, bits, bitsSize, options.markRleHoles, stepX, stepY, image);
  else CopyRows(info, bits, rows, alphaMask, stepX, stepY, image);
  imaging::SetDpi(image, DpiOf(info.xPelsPerMeter), DpiOf(info.yPelsPerMeter));
  image.frameCount = 1;
  return kDibOk;
}

}  // namespace gdi
