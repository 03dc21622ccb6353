// BMP files and device-independent bitmaps: 1, 2, 4, 8, 16, 24 and 32 bits,
// RLE4 and RLE8, bit fields, top-down rows, OS/2 core and 2.x headers, and
// embedded JPEG or PNG data.
#include <cstring>

#include "imaging/image.h"
#include "imaging/internal.h"

namespace imaging {
using namespace detail;

namespace {

// Turns BMP files, in-memory DIBs and raw 24- or 32-bit buffers into an Image with bottom-up rows.
// DecodeBmp strips the 14-byte file header and works out where the pixels start, then hands over
// to DecodeDib, which FromDib also calls for bitmaps without a file header. DecodeDib relies on
// ParseHeader for a DibHeader in one common form, checks depth, compression and data size, and
// allocates pixels before it reads the palette or any row. Uncompressed rows are copied or
// converted there, RLE goes through DecodeRle, and embedded JPEG or PNG data goes to those
// decoders. FromPixels takes a separate path with no header at all.
enum : uint32_t {
  kBiRgb = 0,
  kBiRle8 = 1,
  kBiRle4 = 2,
  kBiBitfields = 3,
  kBiJpeg = 4,
  kBiPng = 5,
  kBiAlphaBitfields = 6,
};

// One channel of a bit-field pixel.
struct Channel {
  uint32_t mask = 0;
  int shift = 0;
  int bits = 0;
  // Channels of 8 bits or more keep their top 8 bits; narrower ones are scaled to 0..255 with
  // rounding, so full intensity stays 255. With 5 bits, 16 becomes (16 * 255 + 15) / 31 = 132 and
  // 31 becomes 255. A channel with no mask reads as 0.
  uint8_t Get(uint32_t px) const {
    if (bits == 0) return 0;
    uint32_t v = (px & mask) >> shift;
    if (bits >= 8) return static_cast<uint8_t>(v >> (bits - 8));
    uint32_t maxv = (1u << bits) - 1;
    return static_cast<uint8_t>((v * 255u + maxv / 2) / maxv);
  }
};

// Derives shift and width from the mask: 0x7C00 gives shift 10 and 5 bits, while 0xF0F0 is cut
// down to 0xF0 with shift 4 and 4 bits.
Channel MakeChannel(uint32_t mask) {
  Channel c;
  c.mask = mask;
  // An empty mask must leave here, as the search for its lowest set bit would never find one.
  if (!mask) return c;
  while (!((mask >> c.shift) & 1u)) ++c.shift;
  uint32_t m = mask >> c.shift;
  while (m & 1u) {
    ++c.bits;
    m >>= 1;
  }
  // A mask with holes keeps only its lowest contiguous run.
  c.mask = ((c.bits >= 32) ? 0xFFFFFFFFu : ((1u << c.bits) - 1)) << c.shift;
  return c;
}

// Header fields in one form for all header sizes. Fields that a short header lacks keep the
// defaults given here, so ParseHeader expects a fresh object.
struct DibHeader {
  uint32_t headerSize = 0;
  // 64 bits wide so that a stored height of -2^31 can be negated without overflow.
  int64_t width = 0;
  int64_t height = 0;  // positive; topDown tells the order
  bool topDown = false;
  uint32_t bitCount = 0;
  // The code as stored; 3 and 4 mean something else when os2 is set, so test both together.
  uint32_t compression = 0;
  uint32_t xppm = 0, yppm = 0;
  uint32_t clrUsed = 0;
  bool os2 = false;
  bool hasMasks = false;
  uint32_t masks[4] = {};
  size_t paletteOffset = 0;  // from the start of the header
  int paletteEntrySize = 4;
};

// Reads a field only when headerSize covers it, and checks headerSize against infoSize first, so
// those reads stay inside the buffer. It does not judge depth, compression or dimensions;
// DecodeDib does that.
bool ParseHeader(Image& img, const uint8_t* info, size_t infoSize, DibHeader& h) {
  if (infoSize < 12) {
    SetError(img, "BMP: header is truncated");
    return false;
  }
  h.headerSize = Le32At(info);
  if (h.headerSize < 12 || h.headerSize > infoSize) {
    SetError(img, "BMP: bad header size %u", h.headerSize);
    return false;
  }
  // The 12-byte core header has unsigned 16-bit dimensions, so it cannot express top-down rows,
  // and its palette entries take 3 bytes instead of 4.
  if (h.headerSize == 12) {
    h.os2 = true;
    h.width = Le16At(info + 4);
    h.height = Le16At(info + 6);
    h.bitCount = Le16At(info + 10);
    h.paletteEntrySize = 3;
    h.paletteOffset = 12;
    return true;
  }
  // OS/2 2.x headers take any size from 16 to 64; Windows adds 108 and 124.
  if (h.headerSize < 16 || (h.headerSize > 64 && h.headerSize != 108 && h.headerSize != 124)) {
    SetError(img, "BMP: bad header size %u", h.headerSize);
    return false;
  }
  h.os2 = h.headerSize == 16 || h.headerSize == 64;
  int32_t w = static_cast<int32_t>(Le32At(info + 4));
  int32_t hh = static_cast<int32_t>(Le32At(info + 8));
  h.width = w;
  if (hh < 0) {
    h.topDown = true;
    h.height = -static_cast<int64_t>(hh);
  } else {
    h.height = hh;
  }
  h.bitCount = Le16At(info + 14);
  uint32_t hs = h.headerSize;
  if (hs >= 20) h.compression = Le32At(info + 16);
  if (hs >= 28) h.xppm = Le32At(info + 24);
  if (hs >= 32) h.yppm = Le32At(info + 28);
  if (hs >= 36) h.clrUsed = Le32At(info + 32);
  h.paletteOffset = hs;
  if (!h.os2 && (h.compression == kBiBitfields || h.compression == kBiAlphaBitfields)) {
    int n = h.compression == kBiAlphaBitfields ? 4 : 3;
    // Headers from 52 bytes on hold the colour masks themselves, and from 56 bytes on the alpha
    // mask too. In between, an alpha mask follows the header and pushes the palette back by 4
    // bytes.
    if (hs >= 52) {
      for (int i = 0; i < 3; ++i) h.masks[i] = Le32At(info + 40 + 4 * i);
      if (hs >= 56) h.masks[3] = Le32At(info + 52);
      else if (n == 4 && infoSize >= hs + 4) h.masks[3] = Le32At(info + hs);
      if (n == 4 && hs < 56) h.paletteOffset = hs + 4;
    } else {
      // The masks follow a 40-byte header.
      if (infoSize < hs + 4u * n) {
        SetError(img, "BMP: bit-field masks are missing");
        return false;
      }
      for (int i = 0; i < n; ++i) h.masks[i] = Le32At(info + hs + 4 * i);
      // The palette starts after the masks: a 40-byte header with three masks puts it at 40 + 12 =
      // 52.
      h.paletteOffset = hs + 4u * n;
    }
    h.hasMasks = true;
  }
  return true;
}

// The caller keeps entries at or below 2^bitCount. A fourth byte in an entry is skipped and stored
// as 0.
void ReadPalette(Image& img, const DibHeader& h, const uint8_t* info, size_t infoSize,
                 int entries) {
  // Entries cut off by the end of the data stay black.
  for (int i = 0; i < entries; ++i) {
    size_t off = h.paletteOffset + static_cast<size_t>(i) * h.paletteEntrySize;
    if (off + 3 > infoSize) break;
    img.palette[i] = PaletteEntry{info[off], info[off + 1], info[off + 2], 0};
  }
  // The full count is set even when the loop stopped early, so pixel values that refer to the
  // cut-off entries still have one.
  SetPaletteEntries(img, entries);
}

// Maps the n-th row as stored to the image's bottom-up row.
inline uint32_t TargetRow(const DibHeader& h, uint32_t stored) {
  return h.topDown ? static_cast<uint32_t>(h.height) - 1 - stored : stored;
}

// Follows the stream with a cursor (x, y), where y counts rows as stored. The cursor may leave the
// image, since runs and deltas are not trusted to fit; pixels outside are dropped while the stream
// is still consumed in step.
bool DecodeRle(Image& img, const DibHeader& h, const uint8_t* bits, size_t size) {
  const bool rle4 = h.compression == kBiRle4;
  const uint32_t w = img.width, hgt = img.height;
  uint32_t x = 0, y = 0;
  size_t pos = 0;
  bool ended = false;
  auto put = [&](uint32_t v) {
    if (x < w && y < hgt) SetPacked(Row(img, TargetRow(h, y)), x, img.bpp, v);
    ++x;
  };
  while (!ended && y < hgt) {
    // Running out of data between codes is not an error yet; the check after the loop decides by
    // the row reached.
    if (size - pos < 2) break;
    uint32_t n = bits[pos], c = bits[pos + 1];
    pos += 2;
    if (n > 0) {
      // A run: clip it to the row instead of walking past the width.
      uint32_t room = x < w ? w - x : 0;
      uint32_t todo = n < room ? n : room;
      // RLE4 alternates the two nibbles of c, high one first, counted from the start of the run
      // and not from x: n = 5 with c = 0x12 gives 1, 2, 1, 2, 1.
      for (uint32_t i = 0; i < todo; ++i) put(rle4 ? ((i & 1) ? (c & 0x0F) : (c >> 4)) : c);
      // The clipped pixels still move the cursor, so a later delta starts from where the stream
      // says it is.
      x += n - todo;
      continue;
    }
    switch (c) {
      case 0:  // end of line
        x = 0;
        ++y;
        break;
      case 1:  // end of bitmap
        ended = true;
        break;
      case 2:  // delta
        if (size - pos < 2) {
          pos = size;
          break;
        }
        x += bits[pos];
        y += bits[pos + 1];
        pos += 2;
        break;
      default: {  // absolute run of c pixels
        size_t bytes = rle4 ? (c + 1) / 2 : c;
        // Absolute runs are padded to an even number of bytes: 5 RLE4 pixels take 3 bytes and
        // occupy 4.
        size_t padded = (bytes + 1) & ~static_cast<size_t>(1);
        // Only the pixel bytes are required. The pad byte may be missing at the end of the data,
        // which is why the advance below is clipped to what remains.
        if (size - pos < bytes) {
          pos = size;
          SetError(img, "BMP: RLE data is truncated");
          return false;
        }
        uint32_t room = x < w ? w - x : 0;
        uint32_t todo = c < room ? c : room;
        for (uint32_t i = 0; i < todo; ++i) {
          uint8_t b = bits[pos + (rle4 ? i / 2 : i)];
          put(rle4 ? ((i & 1) ? (b & 0x0F) : (b >> 4)) : b);
        }
        x += c - todo;
        pos += (size - pos < padded) ? size - pos : padded;
        break;
      }
    }
  }
  // Files often end without the end-of-bitmap code; missing rows are not.
  if (!ended && y + 1 < hgt) {
    SetError(img, "BMP: RLE data is truncated");
    return false;
  }
  return true;
}

// Shared by DecodeBmp and FromDib. On failure the image may already hold allocated or partly
// decoded pixels, so cleaning up is left to the caller; FromDib does it itself.
bool DecodeDib(Image& img, const uint8_t* info, size_t infoSize, const uint8_t* bits,
               size_t bitsSize) {
  DibHeader h;
  if (!ParseHeader(img, info, infoSize, h)) return false;
  // Comes before the depth and size checks, so the header's own dimensions and bit count play no
  // part for embedded images. Its resolution replaces the decoder's only when it is not zero.
  if (!h.os2 && (h.compression == kBiJpeg || h.compression == kBiPng)) {
    bool ok = h.compression == kBiJpeg ? DecodeJpeg(img, bits, bitsSize)
                                       : DecodePng(img, bits, bitsSize);
    if (ok && h.xppm) img.xDpi = DpiFromMeters(h.xppm);
    if (ok && h.yppm) img.yDpi = DpiFromMeters(h.yppm);
    return ok;
  }
  if (h.os2 && ((h.compression == 3 && h.bitCount == 1) || h.compression == 4)) {
    SetError(img, "BMP: OS/2 Huffman and RLE24 compression are not supported");
    return false;
  }
  const uint32_t bc = h.bitCount;
  if (bc != 1 && bc != 2 && bc != 4 && bc != 8 && bc != 16 && bc != 24 && bc != 32) {
    SetError(img, "BMP: unsupported bit count %u", bc);
    return false;
  }
  uint32_t comp = h.compression;
  // 0xFFFF marks a compression that does not go with the depth, so that the one test below rejects
  // it; the message still prints the stored code.
  if (comp == kBiRle8 && bc != 8) comp = 0xFFFF;
  if (comp == kBiRle4 && bc != 4) comp = 0xFFFF;
  if ((comp == kBiBitfields || comp == kBiAlphaBitfields) && bc != 16 && bc != 32) comp = 0xFFFF;
  if (comp != kBiRgb && comp != kBiRle8 && comp != kBiRle4 && comp != kBiBitfields &&
      comp != kBiAlphaBitfields) {
    SetError(img, "BMP: unsupported compression %u for %u bits", h.compression, bc);
    return false;
  }
  // Besides rejecting empty images, this keeps hh - 1 below from wrapping.
  if (h.width <= 0 || h.height <= 0) {
    SetError(img, "BMP: image has no pixels (%lld x %lld)", static_cast<long long>(h.width),
             static_cast<long long>(h.height));
    return false;
  }
  const bool rle = comp == kBiRle8 || comp == kBiRle4;
  const uint64_t w = static_cast<uint64_t>(h.width), hh = static_cast<uint64_t>(h.height);
  // Stored rows are padded to 4 bytes: 10 pixels of 24 bits take 30 bytes and a stride of 32.
  const uint64_t srcStride = ((w * bc + 31) / 32) * 4;
  if (!rle) {
    // The last row may lack its padding, so two such rows need 32 + 30 = 62 bytes. Neither side
    // exceeds 2^31, so the sum fits in 64 bits.
    uint64_t need = srcStride * (hh - 1) + (w * bc + 7) / 8;
    if (need > bitsSize) {
      SetError(img, "BMP: pixel data is truncated");
      return false;
    }
  } else if (w * hh / 65536 > bitsSize) {
    // No RLE stream packs that many pixels into so few bytes.
    SetError(img, "BMP: pixel data is truncated");
    return false;
  }

  // 2-bit pixels are widened to 4 bits, and 16 and 32 bits become 24 with alpha held apart; 1, 4,
  // 8 and 24 stay as they are.
  int outBpp = bc <= 8 ? (bc == 2 ? 4 : static_cast<int>(bc)) : 24;
  Channel ch[4];
  bool wantAlpha = false;
  if (bc == 16 || bc == 32) {
    // Order is red, green, blue, alpha. Without bit fields the alpha mask stays 0, so the spare
    // bits of a pixel are ignored.
    uint32_t m[4] = {0, 0, 0, 0};
    if (comp == kBiBitfields || comp == kBiAlphaBitfields) {
      memcpy(m, h.masks, sizeof m);
      if (comp == kBiBitfields && h.headerSize < 56) m[3] = 0;
    } else if (bc == 16) {
      m[0] = 0x7C00;
      m[1] = 0x03E0;
      m[2] = 0x001F;
    } else {
      m[0] = 0x00FF0000;
      m[1] = 0x0000FF00;
      m[2] = 0x000000FF;
    }
    for (int i = 0; i < 4; ++i) ch[i] = MakeChannel(m[i]);
    wantAlpha = ch[3].bits > 0;
  }
  if (!AllocatePixels(img, static_cast<uint32_t>(w), static_cast<uint32_t>(hh), outBpp, wantAlpha,
                      "BMP"))
    return false;
  if (bc <= 8) {
    int maxEntries = 1 << bc;
    int entries = maxEntries;
    // Zero, or a count too large for the depth, means a full table.
    if (h.clrUsed > 0 && h.clrUsed < static_cast<uint32_t>(maxEntries))
      entries = static_cast<int>(h.clrUsed);
    ReadPalette(img, h, info, infoSize, entries);
  }
  img.xDpi = h.xppm ? DpiFromMeters(static_cast<int32_t>(h.xppm)) : kDefaultDpi;
  img.yDpi = h.yppm ? DpiFromMeters(static_cast<int32_t>(h.yppm)) : kDefaultDpi;

  if (rle) return DecodeRle(img, h, bits, bitsSize);

  const uint32_t W = img.width;
  for (uint32_t r = 0; r < img.height; ++r) {
    const uint8_t* src = bits + srcStride * r;
    uint32_t ty = TargetRow(h, r);
    uint8_t* dst = Row(img, ty);
    size_t avail = bitsSize - static_cast<size_t>(srcStride * r);
    switch (bc) {
      case 1:
      case 4:
      case 8:
      case 24: {
        // Counts the row's pixel bytes without the stride's padding.
        size_t n = (static_cast<size_t>(W) * bc + 7) / 8;
        memcpy(dst, src, n < avail ? n : avail);
        break;
      }
      case 2:
        for (uint32_t x = 0; x < W; ++x) {
          // Four pixels per byte, leftmost in the top bits: x = 5 reads byte 1 shifted right by 4.
          uint32_t v = (src[x >> 2] >> (6 - 2 * (x & 3))) & 3u;
          SetPacked(dst, x, 4, v);
        }
        break;
      case 16:
      case 32: {
        uint8_t* a = AlphaRow(img, ty);
        for (uint32_t x = 0; x < W; ++x) {
          uint32_t px = bc == 16 ? Le16At(src + 2 * static_cast<size_t>(x))
                                 : Le32At(src + 4 * static_cast<size_t>(x));
          // Image pixels are stored blue, green, red, the reverse of the mask order.
          dst[3 * x] = ch[2].Get(px);
          dst[3 * x + 1] = ch[1].Get(px);
          dst[3 * x + 2] = ch[0].Get(px);
          if (a) a[x] = ch[3].Get(px);
        }
        break;
      }
      default:
        break;
    }
  }
  if (wantAlpha) DropUselessAlpha(img);
  return true;
}

}  // namespace

namespace detail {

// Parses the header only to locate the pixels; DecodeDib parses it again and does the full
// validation.
bool DecodeBmp(Image& img, const uint8_t* data, size_t size) {
  if (size < 2 || data[0] != 'B' || data[1] != 'M') {
    SetError(img, "BMP: not a BMP file");
    return false;
  }
  if (size < 14 + 12) {
    SetError(img, "BMP: file is truncated");
    return false;
  }
  const uint8_t* info = data + 14;
  // Runs to the end of the file, not of the header, so that masks and palette behind the header
  // are within reach.
  size_t infoSize = size - 14;
  uint32_t off = Le32At(data + 10);
  DibHeader h;
  if (!ParseHeader(img, info, infoSize, h)) return false;
  // The pixel offset is often wrong in old files; fall back to the end of
  // the colour table when it points into the headers or past the file.
  size_t paletteBytes = 0;
  // The depth is not validated yet, but the test keeps the shift small; odd values such as 3 are
  // refused later by DecodeDib.
  if (h.bitCount <= 8) {
    size_t entries = 1u << h.bitCount;
    if (h.clrUsed > 0 && h.clrUsed < entries) entries = h.clrUsed;
    paletteBytes = entries * static_cast<size_t>(h.paletteEntrySize);
  }
  size_t computed = 14 + h.paletteOffset + paletteBytes;
  size_t minimum = 14 + h.paletteOffset;
  size_t start = off;
  // For 8 bits with a 40-byte header and a full palette, minimum is 54 and computed is 54 + 1024 =
  // 1078. An offset between the two is kept as it stands.
  if (off < minimum || off >= size) start = computed;
  if (start >= size) {
    SetError(img, "BMP: bad pixel data offset %u", off);
    return false;
  }
  return DecodeDib(img, info, infoSize, data + start, size - start);
}

}  // namespace detail

bool FromDib(Image& img, const uint8_t* info, size_t infoSize, const uint8_t* bits,
             size_t bitsSize) {
  Destroy(img);
  img.lastError[0] = 0;
  BudgetScope scope;
  if (!info || !bits || bitsSize == 0) {
    SetError(img, "bitmap has no pixel data");
    return false;
  }
  // A failure can come after rows were written, as with cut-off RLE data, so the partial image is
  // dropped while the message survives.
  if (!DecodeDib(img, info, infoSize, bits, bitsSize) || !IsValid(img)) {
    DestroyKeepingError(img);
    return false;
  }
  img.frameCount = 1;
  return true;
}

// The buffer's length is not passed in, so the caller must guarantee srcStride * (height - 1) plus
// one row of pixels. Bytes are copied in the order found, so they must already be blue, green, red
// and, for 32 bits, alpha.
bool FromPixels(Image& img, uint32_t width, uint32_t height, const uint8_t* pixels,
                size_t srcStride, int srcBpp, bool topDown, bool keepAlpha) {
  Destroy(img);
  img.lastError[0] = 0;
  BudgetScope scope;
  if (!pixels || (srcBpp != 24 && srcBpp != 32)) {
    SetError(img, "import: unsupported pixel buffer");
    return false;
  }
  size_t bpp = static_cast<size_t>(srcBpp) / 8;
  // A larger stride is fine, as the extra bytes of each row are skipped; a smaller one would make
  // rows overlap.
  if (srcStride < static_cast<size_t>(width) * bpp) {
    SetError(img, "import: row stride is too small");
    return false;
  }
  // Without keepAlpha the fourth byte of 32-bit pixels is dropped; 24-bit input has none to keep.
  bool alpha = keepAlpha && srcBpp == 32;
  if (!AllocatePixels(img, width, height, 24, alpha, "import")) return false;
  for (uint32_t r = 0; r < height; ++r) {
    const uint8_t* src = pixels + srcStride * r;
    uint32_t ty = topDown ? height - 1 - r : r;
    uint8_t* dst = Row(img, ty);
    if (srcBpp == 24) {
      memcpy(dst, src, static_cast<size_t>(width) * 3);
    } else {
      uint8_t* a = AlphaRow(img, ty);
      for (uint32_t x = 0; x < width; ++x) {
        dst[3 * x] = src[4 * x];
        dst[3 * x + 1] = src[4 * x + 1];
        dst[3 * x + 2] = src[4 * x + 2];
        if (a) a[x] = src[4 * x + 3];
      }
    }
  }
  img.frameCount = 1;
  return true;
}

}  // namespace imaging
