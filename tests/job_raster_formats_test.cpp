// Raster inputs through the whole job: every depth and coding of BMP, TGA,
// PCX, GIF and TIFF lands in the PDF with the filter its depth calls for and
// renders as the source shows; forced temporary formats; two-colour
// palettes; transparency laid onto white or kept; multi-frame files,
// frames below the minimum size and an undecodable page; the image details
// lines; pages sized from each format's own resolution; extracted copies.
#include <gif_lib.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <tiffio.h>

#include <algorithm>
#include <cstdarg>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "imaging/image.h"
#include "imaging_fixtures.h"
#include "support/image_fixtures.h"
#include "support/pdf_probe.h"
#include "support/test_util.h"
#include "zembra.h"

namespace {

using imgtest::B;
using zbrimg::PcxRle;
using imgtest::G;
using imgtest::Put16;
using imgtest::Put32;
using imgtest::Put8;
using imgtest::R;
using imgtest::Rng;
using imgtest::TestPalette;
using zbrpdf::HasMessage;
using zbrpdf::HasMessageStartingWith;
using zbrpdf::RunOutcome;

// Bilevel writing compares whole colours with these two constants. A min-is-white page sets a bit
// only where the colour equals kBlack exactly, so a near-black pixel would be stored as white.
constexpr uint32_t kBlack = 0x000000;
constexpr uint32_t kWhite = 0xFFFFFF;
// Largest channel difference a temporary JPEG at quality 90 may add inside
// a block of one colour.
constexpr int kJpegTolerance = 12;

// ---- What a fixture shows ---------------------------------------------------------

// Palette indices (or 0xRRGGBB when there is no palette), top row first,
// and an alpha value per pixel when the picture has them.
struct Source {
  // The size in pixels. The list `values` must hold w * h entries and so must `alpha` when it is
  // not empty, because the accessors below index without a range check.
  uint32_t w = 0, h = 0;
  std::vector<uint32_t> palette;
  // Row by row, so pixel (x, y) stands at y * w + x; in a picture 37 wide, pixel (2, 1) is entry
  // 39. Reversing the whole list therefore turns the picture by 180 degrees, which some tests use.
  std::vector<uint32_t> values;
  std::vector<uint8_t> alpha;  // empty: opaque

  uint32_t Index(uint32_t x, uint32_t y) const { return values[static_cast<size_t>(y) * w + x]; }
  // With a palette the value is an index into it, without one it is the colour itself. Comparing
  // pages through this method lets a test ignore how the input stored its pixels.
  uint32_t Colour(uint32_t x, uint32_t y) const {
    uint32_t v = Index(x, y);
    return palette.empty() ? v : palette[v];
  }
  uint8_t Alpha(uint32_t x, uint32_t y) const { return alpha.empty() ? 255 : alpha[static_cast<size_t>(y) * w + x]; }
  // As laid over the white page.
  zbrimg::Pic Shows() const {
    zbrimg::Pic pic(w, h);
    // Blends with rounding to the nearest value. Alpha 255 gives v back unchanged and alpha 0
    // gives 255; black at alpha 128 gives (0 + 255 * 127 + 127) / 255 = 127.
    auto over = [](uint32_t v, uint32_t a) { return static_cast<uint8_t>((v * a + 255u * (255u - a) + 127u) / 255u); };
    for (uint32_t y = 0; y < h; ++y)
      for (uint32_t x = 0; x < w; ++x) {
        const uint32_t c = Colour(x, y), a = Alpha(x, y);
        pic.at(x, y) = imgtest::Rgb(over(R(c), a), over(G(c), a), over(B(c), a));
      }
    return pic;
  }
};

// Index and grey level are the same number here: entry 0x80 is 0x808080. The grey TGA and TIFF
// writers store the index as the grey sample, so a grey source needs this palette to show what
// Colour() says.
std::vector<uint32_t> GreyRamp() {
  std::vector<uint32_t> p;
  for (uint32_t i = 0; i < 256; ++i) p.push_back(i * 0x010101u);
  return p;
}

// The same seed gives the same picture on each run. The palette must not be empty, since its size
// is the divisor below.
Source RandomIndexed(uint32_t w, uint32_t h, std::vector<uint32_t> palette, uint32_t seed) {
  // The palette is moved into the Source, so from here on its size has to be read from s.palette
  // and not from the parameter.
  Source s{w, h, std::move(palette), {}, {}};
  Rng rng(seed);
  for (uint32_t i = 0; i < w * h; ++i) s.values.push_back(rng.Next() % static_cast<uint32_t>(s.palette.size()));
  return s;
}

// The flag only changes which index means which colour: with whiteFirst, index 0 is white. A
// reader that takes index 0 for black regardless would show such a picture inverted.
Source BlackAndWhite(uint32_t w, uint32_t h, uint32_t seed, bool whiteFirst) {
  return RandomIndexed(w, h, whiteFirst ? std::vector<uint32_t>{kWhite, kBlack} : std::vector<uint32_t>{kBlack, kWhite},
                       seed);
}

// 16 x 16 blocks of one value each: JPEG coding with halved chroma keeps
// the inside of such a block. Without a palette every block gets a colour.
Source Blocks(uint32_t w, uint32_t h, std::vector<uint32_t> palette, uint32_t seed) {
  // An empty palette is allowed here, unlike in RandomIndexed: the block values are then 24-bit
  // colours and the Source stays without a palette.
  Source s{w, h, std::move(palette), {}, {}};
  Rng rng(seed);
  std::vector<uint32_t> block;
  // The block count is rounded up in both directions so that partial blocks at the right and lower
  // edge have a value too: 40 x 30 pixels need 3 * 2 = 6 blocks.
  for (uint32_t i = 0; i < ((w + 15) / 16) * ((h + 15) / 16); ++i)
    block.push_back(s.palette.empty() ? rng.Next() & 0xFFFFFF : rng.Next() % static_cast<uint32_t>(s.palette.size()));
  // Blocks are numbered row by row. In a picture 48 wide there are 3 across, so pixel (20, 17)
  // takes block 1 * 3 + 1 = 4.
  for (uint32_t y = 0; y < h; ++y)
    for (uint32_t x = 0; x < w; ++x) s.values.push_back(block[(y / 16) * ((w + 15) / 16) + x / 16]);
  return s;
}

// Widens a 5-bit level to 8 bits with rounding: level 16 becomes (16 * 255 + 15) / 31 = 132.
uint8_t Scale5(uint32_t q) { return static_cast<uint8_t>((q * 255u + 15u) / 31u); }
// The inverse of Scale5, also rounded: 132 gives (132 * 31 + 127) / 255 = 16 again. Because the
// pair returns to the same level, a colour snapped once is stored in 5 bits without further loss.
uint32_t To5(uint8_t c) { return (c * 31u + 127u) / 255u; }

// Colours a 16-bit (5-5-5) TGA can hold exactly.
Source Snapped5(Source s) {
  // Treats each value as a colour, so the source must have no palette; indices would be damaged. A
  // channel of 200 becomes level 24 and then 197, which is what the 16-bit file can give back.
  for (uint32_t& v : s.values) v = imgtest::Rgb(Scale5(To5(R(v))), Scale5(To5(G(v))), Scale5(To5(B(v))));
  return s;
}

// ---- Writers --------------------------------------------------------------------------

uint32_t PackedStride(uint32_t w, int bits) { return ((w * static_cast<uint32_t>(bits) + 31) / 32) * 4; }

// RLE8 / RLE4: runs in encoded mode, stretches of three or more differing
// pixels in absolute mode, every row ended, the bitmap ended.
std::string BmpRle(const Source& s, int bits) {
  // Only bits 4 and 8 make sense here. The result is the pixel data alone; BmpBytes adds the
  // headers and records its length.
  std::string out;
  for (uint32_t r = 0; r < s.h; ++r) {
    // Rows are stored bottom first: of 21 rows, the first one written is y = 20.
    const uint32_t y = s.h - 1 - r;
    std::vector<uint32_t> v;
    for (uint32_t x = 0; x < s.w; ++x) v.push_back(s.Index(x, y));
    size_t x = 0;
    while (x < v.size()) {
      // Counts how many equal pixels start at x. The count goes into one byte, so a longer run is
      // split after 255 pixels.
      size_t run = 1;
      while (x + run < v.size() && run < 255 && v[x + run] == v[x]) ++run;
      if (run >= 2) {
        Put8(out, static_cast<uint32_t>(run));
        // In RLE4 the byte holds two pixels that a decoder uses alternately, so a run of one
        // colour needs the index in both halves: index 5 is written as 0x55.
        Put8(out, bits == 8 ? v[x] : (v[x] << 4) | v[x]);
        x += run;
        continue;
      }
      // Extends the stretch up to the pixel where the next run starts. For 1 2 3 3 it stops at n =
      // 2, because the third pixel equals the fourth, and the pair is then coded as a run.
      size_t n = 1;
      while (x + n < v.size() && n < 255 && !(x + n + 1 < v.size() && v[x + n] == v[x + n + 1])) ++n;
      // Absolute mode cannot express fewer than three pixels: after a zero byte the values 0, 1
      // and 2 mean end of row, end of bitmap and a position jump.
      if (n >= 3) {
        Put8(out, 0);
        Put8(out, static_cast<uint32_t>(n));
        std::string data;
        for (size_t i = 0; i < n; ++i) {
          // In RLE4 an even pixel opens a byte with its index in the upper half, and the odd pixel
          // after it is merged into the lower half of that same byte.
          if (bits == 8) Put8(data, v[x + i]);
          else if (i % 2 == 0) Put8(data, v[x + i] << 4);
          else data.back() = static_cast<char>(data.back() | static_cast<char>(v[x + i]));
        }
        // Absolute data must end on a 16-bit boundary. Five RLE4 pixels fill 3 bytes and get one
        // zero byte; the pixel count written before them does not include that padding.
        if (data.size() % 2) Put8(data, 0);
        out += data;
      } else {
        // A stretch of one or two pixels goes out as runs of length 1 instead. In RLE4 the single
        // pixel is the upper half of the byte.
        for (size_t i = 0; i < n; ++i) {
          Put8(out, 1);
          Put8(out, bits == 8 ? v[x + i] : v[x + i] << 4);
        }
      }
      x += n;
    }
    Put8(out, 0);
    // The pair 0 0 ends a row and 0 1 ends the bitmap. The last row gets only the second, which
    // closes both.
    Put8(out, r + 1 < s.h ? 0 : 1);
  }
  return out;
}

// compression 0 (rows), 1 (RLE8) or 2 (RLE4); resolution in pixels per metre.
// 16 and 32 bits carry the source's alpha, in bit fields (1-5-5-5, 8-8-8-8).
std::string BmpBytes(const Source& s, int bits, int compression = 0, int32_t xppm = 0, int32_t yppm = 0) {
  // At 16 and 32 bits the masks are written into the file, and the `compression` argument is
  // overridden below, so callers can leave it out for these depths.
  const bool fields = bits == 16 || bits == 32;
  if (fields) compression = 6;  // BI_ALPHABITFIELDS
  std::string px;
  // The RLE form must match the depth, 1 with 8 bits and 2 with 4 bits, because the depth alone
  // decides how BmpRle packs its bytes.
  if (!fields && compression != 0) {
    px = BmpRle(s, bits);
  } else {
    // Rows are padded to whole 32-bit words: 37 pixels take 8 bytes at 1 bit and 20 bytes at 4
    // bits. The zero fill of the row supplies the padding.
    const uint32_t stride = PackedStride(s.w, bits);
    for (uint32_t r = 0; r < s.h; ++r) {
      const uint32_t y = s.h - 1 - r;
      std::string row(stride, '\0');
      for (uint32_t x = 0; x < s.w; ++x) {
        uint32_t v = s.Index(x, y);
        if (bits == 32) {
          // The colour's low byte is blue, so shifting upwards writes blue, green, red, and the
          // fourth byte is the alpha. This order agrees with the 32-bit masks written below.
          for (int i = 0; i < 4; ++i) row[4 * x + i] = static_cast<char>(i < 3 ? (v >> (8 * i)) : s.Alpha(x, y));
        } else if (bits == 16) {
          // One bit of alpha is left at this depth, so anything from 128 upwards counts as opaque.
          // Sources should use only alpha 0 and 255 here, or the expected page would differ from
          // the file.
          const uint32_t p = (s.Alpha(x, y) >= 128 ? 0x8000u : 0u) | (To5(R(v)) << 10) | (To5(G(v)) << 5) | To5(B(v));
          row[2 * x] = static_cast<char>(p & 0xFF);
          row[2 * x + 1] = static_cast<char>(p >> 8);
        } else if (bits == 24) {
          row[3 * x] = static_cast<char>(B(v));
          row[3 * x + 1] = static_cast<char>(G(v));
          row[3 * x + 2] = static_cast<char>(R(v));
        } else if (bits == 8) {
          row[x] = static_cast<char>(v);
        } else if (bits == 4) {
          // The left pixel of each pair sits in the upper half of the byte.
          row[x / 2] = static_cast<char>(row[x / 2] | (v << ((x % 2) ? 0 : 4)));
        } else {
          // The leftmost pixel is the highest bit: x = 0 shifts by 7 and x = 7 by 0.
          row[x / 8] = static_cast<char>(row[x / 8] | ((v & 1) << (7 - x % 8)));
        }
      }
      px += row;
    }
  }
  std::string dib;
  Put32(dib, 40);
  // A positive height marks the rows as stored bottom up, matching the order in which both row
  // loops write them.
  Put32(dib, s.w);
  Put32(dib, s.h);
  Put16(dib, 1);
  Put16(dib, static_cast<uint32_t>(bits));
  Put32(dib, static_cast<uint32_t>(compression));
  // Run-length data has no length that follows from the dimensions, so its size is stated. For
  // plain rows and bit fields zero is a valid entry.
  Put32(dib, compression && !fields ? static_cast<uint32_t>(px.size()) : 0);
  Put32(dib, static_cast<uint32_t>(xppm));
  Put32(dib, static_cast<uint32_t>(yppm));
  // The number of palette entries. Zero stands for the full table of the depth, so it is used when
  // the palette is full: 16 colours at 4 bits give 0, 200 colours at 8 bits give 200.
  Put32(dib, bits <= 8 && s.palette.size() < (1u << bits) ? static_cast<uint32_t>(s.palette.size()) : 0);
  Put32(dib, 0);
  // The masks stand directly after the 40-byte header, in the order red, green, blue, alpha. They
  // are part of `dib`, so the pixel offset below already counts them.
  if (bits == 16) {
    for (uint32_t m : {0x7C00u, 0x03E0u, 0x001Fu, 0x8000u}) Put32(dib, m);
  } else if (bits == 32) {
    for (uint32_t m : {0x00FF0000u, 0x0000FF00u, 0x000000FFu, 0xFF000000u}) Put32(dib, m);
  }
  if (bits <= 8) {
    // Each entry is blue, green, red and a zero byte.
    for (uint32_t c : s.palette) {
      Put8(dib, B(c));
      Put8(dib, G(c));
      Put8(dib, R(c));
      Put8(dib, 0);
    }
  }
  std::string f = "BM";
  Put32(f, static_cast<uint32_t>(14 + dib.size() + px.size()));
  Put32(f, 0);
  // Where the pixels start: 14 + 40 = 54 for a 24-bit file, 62 for a 1-bit file with two palette
  // entries, 70 with the four masks of a 16-bit one.
  Put32(f, static_cast<uint32_t>(14 + dib.size()));
  return f + dib + px;
}

// Types 1 and 9 colour-mapped (24-bit map), 2 and 10 true colour at 16, 24
// or 32 bits, 3 and 11 grey at 8 bits or 16 (grey and alpha). RLE packets
// run freely across rows. 32 bits and 16-bit grey carry the source's alpha.
std::string TgaBytes(const Source& s, uint8_t type, uint8_t depth, bool topDown) {
  const bool mapped = type == 1 || type == 9;
  std::string f;
  Put8(f, 0);
  Put8(f, mapped ? 1 : 0);
  Put8(f, type);
  Put16(f, 0);
  // The map length is the palette's real size, so a 200-colour palette gives a map of 200 entries
  // with no filler.
  Put16(f, mapped ? static_cast<uint32_t>(s.palette.size()) : 0);
  Put8(f, mapped ? 24 : 0);
  Put16(f, 0);
  Put16(f, 0);
  Put16(f, s.w);
  Put16(f, s.h);
  Put8(f, depth);
  const bool grey = type == 3 || type == 11;
  // Bit 0x20 says that the top row comes first, and the low four bits give the number of alpha
  // bits. A bottom-up 32-bit file gets 0x08. For 16-bit colour they stay 0, so its top bit is not
  // declared as alpha.
  Put8(f, (topDown ? 0x20u : 0u) | (depth == 32 || (grey && depth == 16) ? 8u : 0u));
  if (mapped) {
    for (uint32_t c : s.palette) {
      Put8(f, B(c));
      Put8(f, G(c));
      Put8(f, R(c));
    }
  }
  // All pixels are first collected in file order, already in their stored form. The packet loop
  // below then sees one long list and can let a packet cross from one row to the next.
  std::vector<uint32_t> stored;
  for (uint32_t r = 0; r < s.h; ++r) {
    const uint32_t y = topDown ? r : s.h - 1 - r;
    for (uint32_t x = 0; x < s.w; ++x) {
      uint32_t v = s.Index(x, y);
      // The grey value is the low byte and alpha the high one, so the little-endian output puts
      // grey first.
      if (grey && depth == 16) v |= static_cast<uint32_t>(s.Alpha(x, y)) << 8;
      else if (depth == 16) v = (To5(R(v)) << 10) | (To5(G(v)) << 5) | To5(B(v));
      else if (depth == 32) v |= static_cast<uint32_t>(s.Alpha(x, y)) << 24;
      stored.push_back(v);
    }
  }
  const int bytes = (depth + 7) / 8;
  // Writes the low bytes of a pixel, lowest first. For 24 bits a stored 0xRRGGBB therefore comes
  // out as blue, green, red.
  auto put = [&](uint32_t v) {
    for (int i = 0; i < bytes; ++i) Put8(f, v >> (8 * i));
  };
  // The run-length types are the plain ones plus 8, so everything below 9 is written as it is.
  if (type < 9) {
    for (uint32_t v : stored) put(v);
    return f;
  }
  size_t i = 0;
  while (i < stored.size()) {
    // The packet's count is 7 bits holding the length minus one, which limits a packet to 128
    // pixels.
    size_t run = 1;
    while (i + run < stored.size() && run < 128 && stored[i + run] == stored[i]) ++run;
    if (run >= 2) {
      // The top bit marks a run: five equal pixels become 0x84 followed by one pixel.
      Put8(f, 0x80u | static_cast<uint32_t>(run - 1));
      put(stored[i]);
      i += run;
      continue;
    }
    // Collects pixels that each differ from the one before. It therefore overshoots by one when a
    // run follows: for 1 2 3 3 it stops at n = 3, with the first 3 already taken in.
    size_t n = 1;
    while (i + n < stored.size() && n < 128 && stored[i + n] != stored[i + n - 1]) ++n;
    // Gives that pixel back so that the pair is coded as a run, leaving n = 2 in the example. The
    // check on n keeps at least one pixel in the packet, without which the loop would not advance.
    if (i + n < stored.size() && n > 1) --n;  // the next run starts there
    Put8(f, static_cast<uint32_t>(n - 1));
    for (size_t k = 0; k < n; ++k) put(stored[i + k]);
    i += n;
  }
  return f;
}


// Version 5, run-length coded: 1 bit (palette black, white), 1 bit in four
// planes with the 16 colours in the header, 8 bits with the 256 colours at
// the end, 8 bits in three planes.
std::string PcxBytes(const Source& s, uint8_t bits, uint8_t planes, uint16_t hdpi = 0, uint16_t vdpi = 0) {
  // Bytes per row of one plane, rounded up to an even number as the format requires: 37 pixels at
  // 1 bit need 5 bytes and get 6, at 8 bits 37 and get 38.
  uint32_t bpl = (s.w * bits + 7) / 8;
  bpl += bpl & 1;
  std::string f;
  Put8(f, 0x0A);
  Put8(f, 5);
  Put8(f, 1);
  Put8(f, bits);
  Put16(f, 0);
  Put16(f, 0);
  // The header holds the last column and row, not the size, hence the minus one. The two zeros
  // before are the first column and row.
  Put16(f, s.w - 1);
  Put16(f, s.h - 1);
  Put16(f, hdpi);
  Put16(f, vdpi);
  // The header always has room for 16 colours. They are filled in only for the four-plane form;
  // the other forms leave them black.
  for (uint32_t i = 0; i < 16; ++i) {
    uint32_t c = (planes == 4 && i < s.palette.size()) ? s.palette[i] : 0;
    Put8(f, R(c));
    Put8(f, G(c));
    Put8(f, B(c));
  }
  Put8(f, 0);
  Put8(f, planes);
  // The length of one plane's row, not of the whole scan line, so a reader multiplies it by the
  // number of planes.
  Put16(f, bpl);
  Put16(f, 1);
  while (f.size() < 128) Put8(f, 0);
  for (uint32_t y = 0; y < s.h; ++y) {
    // One scan line holds the planes one after the other, each `bpl` bytes long, so plane p starts
    // at p * bpl. Padding bytes stay zero.
    std::string line(static_cast<size_t>(bpl) * planes, '\0');
    for (uint32_t x = 0; x < s.w; ++x) {
      uint32_t v = s.Index(x, y);
      if (planes == 3) {
        line[x] = static_cast<char>(R(v));
        line[bpl + x] = static_cast<char>(G(v));
        line[2 * bpl + x] = static_cast<char>(B(v));
      } else if (bits == 1) {
        // Plane p takes bit p of the index: index 5 sets the pixel's bit in planes 0 and 2. With a
        // single plane this is the plain 1-bit picture.
        for (uint32_t p = 0; p < planes; ++p)
          if ((v >> p) & 1) line[p * bpl + x / 8] = static_cast<char>(line[p * bpl + x / 8] | (0x80 >> (x % 8)));
      } else {
        line[x] = static_cast<char>(v);
      }
    }
    // Coding each scan line by itself keeps a run from crossing into the next line.
    f += PcxRle(line);
  }
  if (bits == 8 && planes == 1) {
    // The marker byte in front of the trailing palette. Readers look for it 769 bytes before the
    // end of the file, so nothing may be written after the 256 entries, and a shorter palette is
    // filled up with black.
    Put8(f, 0x0C);
    for (uint32_t i = 0; i < 256; ++i) {
      uint32_t c = i < s.palette.size() ? s.palette[i] : 0;
      Put8(f, R(c));
      Put8(f, G(c));
      Put8(f, B(c));
    }
  }
  return f;
}

// The write callback for giflib: UserData is the string handed to EGifOpen. It must report the
// full count, since giflib takes any other number for a failed write.
int AppendGifBytes(GifFileType* gif, const GifByteType* data, int n) {
  static_cast<std::string*>(gif->UserData)->append(reinterpret_cast<const char*>(data), static_cast<size_t>(n));
  return n;
}

// Every frame covers the whole screen, with the first frame's palette as the
// global colour table and its own as a local one where it differs. Pixels
// of alpha 0 are written as the `transparent` index, when there is one.
std::string GifBytes(const std::vector<Source>& frames, int transparent = -1) {
  // At least one frame is needed; the first gives the screen size and the global table.
  const Source& first = frames.front();
  std::string out;
  int err = 0;
  // The encoder keeps the address of `out` and writes through it until it is closed, so the string
  // has to live, unmoved, until then.
  GifFileType* gif = EGifOpen(&out, AppendGifBytes, &err);
  if (gif == nullptr) return std::string();
  std::vector<GifColorType> colours;
  for (uint32_t c : first.palette) colours.push_back(GifColorType{R(c), G(c), B(c)});
  // giflib accepts only table sizes that are powers of two and returns null otherwise, which is
  // why the GIF sources use palettes of 2, 4, 16 or 256 colours.
  ColorMapObject* map = GifMakeMapObject(static_cast<int>(colours.size()), colours.data());
  // Graphic control extensions belong to GIF89a. The version has to be chosen before the screen
  // descriptor, because that call also writes the file's signature.
  EGifSetGifVersion(gif, true);
  bool ok = EGifPutScreenDesc(gif, static_cast<int>(first.w), static_cast<int>(first.h), 8, 0, map) == GIF_OK;
  for (const Source& f : frames) {
    if (transparent >= 0) {
      // The four bytes are the transparency flag with no disposal method, a delay of zero in two
      // bytes, and the transparent index. The extension applies to the next image only, so it is
      // written again before each frame.
      GifByteType gcb[4] = {1, 0, 0, static_cast<GifByteType>(transparent)};
      ok = ok && EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, 4, gcb) == GIF_OK;
    }
    ColorMapObject* local = nullptr;
    // Frames with the first frame's palette rely on the global table. A frame with another palette
    // gets a local one, and such a file no longer has one palette for all its frames.
    if (f.palette != first.palette) {
      std::vector<GifColorType> own;
      for (uint32_t c : f.palette) own.push_back(GifColorType{R(c), G(c), B(c)});
      local = GifMakeMapObject(static_cast<int>(own.size()), own.data());
    }
    ok = ok && EGifPutImageDesc(gif, 0, 0, static_cast<int>(f.w), static_cast<int>(f.h), false, local) == GIF_OK;
    for (uint32_t y = 0; ok && y < f.h; ++y) {
      // Pixels with alpha 0 take the transparent index whatever their own value is. A source with
      // such pixels therefore needs a transparent index passed in.
      std::vector<GifPixelType> line;
      for (uint32_t x = 0; x < f.w; ++x)
        line.push_back(static_cast<GifPixelType>(f.Alpha(x, y) == 0 ? transparent : static_cast<int>(f.Index(x, y))));
      ok = EGifPutLine(gif, line.data(), static_cast<int>(f.w)) == GIF_OK;
    }
    // The image descriptor call makes its own copy of the table, so this one can be freed as soon
    // as the frame is written.
    if (local != nullptr) GifFreeMapObject(local);
    // giflib's encoder drops its copy of a local table without freeing it.
    if (gif->Image.ColorMap != nullptr) {
      GifFreeMapObject(gif->Image.ColorMap);
      gif->Image.ColorMap = nullptr;
    }
  }
  // Closing writes the file's end marker into `out`, so it has to come before the string is
  // returned.
  EGifCloseFile(gif, &err);
  GifFreeMapObject(map);
  // Any failed step clears `ok` and stops further writing; the caller then gets an empty string
  // and not half a file.
  return ok ? out : std::string();
}

// kPalette1: one bit per pixel with a two-entry colour map; kGreyAlpha and
// kRgba carry the source's alpha as an extra sample.
enum class TiffKind { kMinIsWhite, kMinIsBlack, kGrey, kPalette, kPalette1, kRgb, kGreyAlpha, kRgba };

// The tests fill this by position, as in {src, kind, compression, predictor, xres, yres,
// fillOrder, rowsPerStrip}. Inserting or reordering fields would silently change what those tables
// mean.
struct TiffPage {
  Source src;
  TiffKind kind = TiffKind::kRgb;
  uint16_t compression = COMPRESSION_NONE;
  uint16_t predictor = 0;  // 0: no tag
  // The vertical value is written only together with a horizontal one, so xres = 0 leaves out both
  // tags and the unit.
  float xres = 0, yres = 0;  // 0: no tag
  uint16_t fillOrder = FILLORDER_MSB2LSB;
  uint32_t rowsPerStrip = 0;  // 0: the whole page in one strip
};

// Written by libtiff with its own encoders.
void WriteTiff(const std::string& path, const std::vector<TiffPage>& pages) {
  // A failed assertion leaves only this function. The calling test carries on unless it checks for
  // the failure itself.
  TIFF* t = TIFFOpen(path.c_str(), "w");
  ASSERT_NE(t, nullptr);
  for (const TiffPage& p : pages) {
    const Source& s = p.src;
    const bool bilevel = p.kind == TiffKind::kMinIsWhite || p.kind == TiffKind::kMinIsBlack;
    const bool palette = p.kind == TiffKind::kPalette || p.kind == TiffKind::kPalette1;
    const bool withAlpha = p.kind == TiffKind::kGreyAlpha || p.kind == TiffKind::kRgba;
    const bool colour = p.kind == TiffKind::kRgb || p.kind == TiffKind::kRgba;
    const uint16_t bits = bilevel || p.kind == TiffKind::kPalette1 ? 1 : 8;
    // Samples per pixel: 1 for bilevel, grey and palette pages, 2 for grey with alpha, 3 for RGB
    // and 4 for RGB with alpha.
    const uint16_t spp = static_cast<uint16_t>((colour ? 3 : 1) + (withAlpha ? 1 : 0));
    uint16_t photometric = PHOTOMETRIC_RGB;
    if (p.kind == TiffKind::kMinIsWhite) photometric = PHOTOMETRIC_MINISWHITE;
    if (p.kind == TiffKind::kMinIsBlack || p.kind == TiffKind::kGrey || p.kind == TiffKind::kGreyAlpha)
      photometric = PHOTOMETRIC_MINISBLACK;
    if (palette) photometric = PHOTOMETRIC_PALETTE;
    TIFFSetField(t, TIFFTAG_IMAGEWIDTH, s.w);
    TIFFSetField(t, TIFFTAG_IMAGELENGTH, s.h);
    TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, bits);
    TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, spp);
    TIFFSetField(t, TIFFTAG_PHOTOMETRIC, photometric);
    TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(t, TIFFTAG_COMPRESSION, p.compression);
    if (withAlpha) {
      // Unassociated means that the colours are not multiplied by the alpha. This matches Source,
      // where Shows() does the blending itself.
      const uint16_t extra[1] = {EXTRASAMPLE_UNASSALPHA};
      TIFFSetField(t, TIFFTAG_EXTRASAMPLES, 1, extra);
    }
    // The predictor tag belongs to the codec: libtiff knows it only once the compression is set,
    // so this has to stay after that call.
    if (p.predictor) TIFFSetField(t, TIFFTAG_PREDICTOR, p.predictor);
    const uint32_t rowsPerStrip = p.rowsPerStrip ? p.rowsPerStrip : s.h;
    TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, rowsPerStrip);
    if (p.fillOrder != FILLORDER_MSB2LSB) TIFFSetField(t, TIFFTAG_FILLORDER, p.fillOrder);
    if (p.xres > 0) {
      TIFFSetField(t, TIFFTAG_XRESOLUTION, p.xres);
      if (p.yres > 0) TIFFSetField(t, TIFFTAG_YRESOLUTION, p.yres);
      TIFFSetField(t, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
    }
    std::vector<uint16_t> cr, cg, cb;
    if (palette) {
      // libtiff expects exactly 2^bits entries in each of the three arrays, so a palette shorter
      // than the depth is filled up with black.
      for (uint32_t i = 0; i < (1u << bits); ++i) {
        uint32_t c = i < s.palette.size() ? s.palette[i] : 0;
        // Colour maps hold 16 bits per channel. Multiplying by 257 repeats the byte, so 0xFF
        // becomes 0xFFFF and 0x20 becomes 0x2020, and taking the high byte gives the colour back.
        cr.push_back(static_cast<uint16_t>(R(c) * 257));
        cg.push_back(static_cast<uint16_t>(G(c) * 257));
        cb.push_back(static_cast<uint16_t>(B(c) * 257));
      }
      TIFFSetField(t, TIFFTAG_COLORMAP, cr.data(), cg.data(), cb.data());
    }
    // Rows are padded to whole bytes only: 37 bilevel pixels take 5 bytes, 48 RGBA pixels 192.
    const size_t rowBytes = (static_cast<size_t>(s.w) * bits * spp + 7) / 8;
    std::vector<uint8_t> data(rowBytes * s.h, 0);
    for (uint32_t y = 0; y < s.h; ++y) {
      uint8_t* row = &data[y * rowBytes];
      for (uint32_t x = 0; x < s.w; ++x) {
        const uint32_t c = s.Colour(x, y);
        if (bilevel || bits == 1) {
          // What a set bit means depends on the kind: black for min-is-white, white for
          // min-is-black, and palette entry 1 for the two-colour palette. Bilevel pages go by
          // colour, so the source's own palette order does not matter to them.
          bool set = p.kind == TiffKind::kMinIsWhite ? c == kBlack : bilevel ? c == kWhite : s.Index(x, y) == 1;
          if (set) row[x / 8] = static_cast<uint8_t>(row[x / 8] | (0x80 >> (x % 8)));
        } else if (colour) {
          row[spp * x] = R(c);
          row[spp * x + 1] = G(c);
          row[spp * x + 2] = B(c);
        } else {
          // Grey and palette pages both store the index; for grey this is right only with the
          // GreyRamp palette.
          row[spp * x] = static_cast<uint8_t>(s.Index(x, y));
        }
        // Alpha is the last sample of the pixel, after the grey or the three colours.
        if (withAlpha) row[spp * x + spp - 1] = s.Alpha(x, y);
      }
    }
    // The last strip may be shorter: 21 rows in strips of 8 give 8, 8 and 5. The size passed on
    // has to be that of the real rows, or libtiff would read past the page's data.
    for (uint32_t y = 0, strip = 0; y < s.h; y += rowsPerStrip, ++strip) {
      const size_t rows = std::min<size_t>(rowsPerStrip, s.h - y);
      ASSERT_GE(TIFFWriteEncodedStrip(t, strip, &data[y * rowBytes], static_cast<tmsize_t>(rows * rowBytes)), 0);
    }
    // Finishes this page and starts an empty directory, so the next round must set every tag anew.
    ASSERT_EQ(TIFFWriteDirectory(t), 1);
  }
  TIFFClose(t);
}

// Gives page `page` of a little-endian TIFF a compression no decoder knows.
void BreakTiffPage(std::string& tiff, int page) {
  // The readers below put the low byte first, so the function stops on a big-endian file before it
  // can follow wrong offsets.
  ASSERT_EQ(tiff.substr(0, 2), "II");
  auto u16 = [&](size_t at) {
    return static_cast<uint32_t>(static_cast<uint8_t>(tiff[at]) | (static_cast<uint8_t>(tiff[at + 1]) << 8));
  };
  auto u32 = [&](size_t at) { return u16(at) | (u16(at + 2) << 16); };
  // Byte 4 of the header holds the offset of the first directory.
  size_t ifd = u32(4);
  // A directory is a 2-byte count, 12 bytes per entry and then the offset of the next one; with 10
  // entries that link is 122 bytes in. The page is counted from zero and must exist, since the end
  // of the chain is not checked.
  for (int i = 0; i < page; ++i) ifd = u32(ifd + 2 + 12 * u16(ifd));
  bool found = false;
  for (uint32_t k = 0; k < u16(ifd); ++k) {
    size_t entry = ifd + 2 + 12 * k;
    if (u16(entry) == TIFFTAG_COMPRESSION) {
      // An entry is tag, type, count and value in 2 + 2 + 4 + 4 bytes, so the value starts at byte
      // 8. The compression is a short and occupies the first two bytes of it.
      imgtest::Set16(tiff, entry + 8, 50000);
      found = true;
    }
  }
  ASSERT_TRUE(found);
}

// Overwrites the data of page `page` with zero bytes: no G4 decoder makes
// a picture of it.
void ZeroTiffStrip(const std::string& path, int page) {
  uint64_t offset = 0, length = 0;
  {
    TIFF* t = TIFFOpen(path.c_str(), "r");
    ASSERT_NE(t, nullptr);
    ASSERT_EQ(TIFFSetDirectory(t, static_cast<tdir_t>(page)), 1);
    // libtiff owns these arrays and frees them on closing. That is why the two numbers are copied
    // out before TIFFClose.
    uint64_t* offsets = nullptr;
    uint64_t* counts = nullptr;
    ASSERT_EQ(TIFFGetField(t, TIFFTAG_STRIPOFFSETS, &offsets), 1);
    ASSERT_EQ(TIFFGetField(t, TIFFTAG_STRIPBYTECOUNTS, &counts), 1);
    // Only the first strip is taken, so the page has to be written in one strip, as it is when
    // rowsPerStrip is 0.
    offset = offsets[0];
    length = counts[0];
    TIFFClose(t);
  }
  std::string bytes = zbrtest::ReadFile(path);
  ASSERT_LE(offset + length, bytes.size());
  // As many bytes go in as come out. The file keeps its length, and the offsets of the other pages
  // and directories stay right.
  bytes.replace(static_cast<size_t>(offset), static_cast<size_t>(length), static_cast<size_t>(length), '\0');
  zbrtest::WriteFile(path, bytes);
}

// ---- What the PDF holds -----------------------------------------------------------------

struct Embedded {
  // The text fields are compared as they are with what the image listing prints.
  const char* encoding;  // as pdfimages -list names it
  const char* colour;
  int bpc;
  bool exact;  // lossless: every pixel exact; else JPEG inside the blocks
};
const Embedded kCcitt{"ccitt", "gray", 1, true};
const Embedded kPalette4{"image", "index", 4, true};
const Embedded kPalette8{"image", "index", 8, true};
const Embedded kGreyPng{"image", "gray", 8, true};
const Embedded kColourPng{"image", "rgb", 8, true};
// An 8-bit grey picture keeps a single grey component in its temporary JPEG.
const Embedded kGreyJpeg{"jpeg", "gray", 8, false};
const Embedded kColourJpeg{"jpeg", "rgb", 8, false};

// The page rendered at 4 x 72 dpi and sampled at the centre of each 4 x 4
// cell. Lossless images must match exactly; JPEG images within its error,
// leaving out the outer ring of each 16 x 16 block, where halved chroma
// mixes in the neighbouring block.
::testing::AssertionResult PageShows(const std::string& pdf, int page, const Source& src, bool exact) {
  // The exact comparison goes through the blended picture, so a source with alpha is expected as
  // it looks on white paper.
  if (exact) {
    zbrpdf::PixelComparison cmp = zbrpdf::ComparePagePixels(pdf, page, src.Shows());
    if (!cmp.sized) return ::testing::AssertionFailure() << "page " << page << " is not " << src.w << " x " << src.h;
    if (cmp.worst != 0)
      return ::testing::AssertionFailure() << "page " << page << ": pixel " << cmp.x << "," << cmp.y << " differs by "
                                           << cmp.worst;
    return ::testing::AssertionSuccess();
  }
  // 288 dpi is 4 x 72. With one pixel per point, each source pixel covers 4 x 4 raster pixels, and
  // the size check below also catches a page of the wrong size.
  zbrpdf::Raster raster = zbrpdf::RenderPage(pdf, page, 288);
  if (raster.width != static_cast<int>(src.w) * 4 || raster.height != static_cast<int>(src.h) * 4)
    return ::testing::AssertionFailure() << "page " << page << " renders " << raster.width << " x " << raster.height;
  const zbrimg::Pic shows = src.Shows();
  for (uint32_t y = 0; y < src.h; ++y) {
    for (uint32_t x = 0; x < src.w; ++x) {
      // Leaves the 14 x 14 inner pixels of each block. The blocks line up with those of Blocks(),
      // so a lossy source has to come from there.
      if (x % 16 == 0 || x % 16 == 15 || y % 16 == 0 || y % 16 == 15) continue;
      uint32_t c = shows.at(x, y);
      // Samples at offset 2 in the cell: source pixel 1 is read at raster position 6, in the
      // middle of 4 to 7, away from any smoothing at the edges.
      int d = zbrpdf::ColourDistance(raster, static_cast<int>(x) * 4 + 2, static_cast<int>(y) * 4 + 2, R(c), G(c), B(c));
      if (d > kJpegTolerance)
        return ::testing::AssertionFailure() << "page " << page << ": pixel " << x << "," << y << " differs by " << d;
    }
  }
  return ::testing::AssertionSuccess();
}

// One image on each page, with the filter, colour space and depth given,
// the page the image's size at 72 dpi, and the pixels of the source.
void ExpectPages(const std::string& pdf, const std::vector<Source>& pages, const std::vector<Embedded>& embedded) {
  // The `embedded` list must have an entry for each page, as it is indexed alongside `pages`
  // without a check of its own.
  EXPECT_TRUE(zbrpdf::QpdfCheck(pdf).clean);
  std::vector<zbrpdf::ImageRow> rows = zbrpdf::ListImages(pdf);
  std::vector<zbrpdf::PageSize> sizes = zbrpdf::PageSizes(pdf);
  ASSERT_EQ(sizes.size(), pages.size());
  // Asserted before the loop because the loop indexes both lists. Together with the page number
  // checked below, equal counts mean one image on each page, in page order.
  ASSERT_EQ(rows.size(), pages.size());
  for (size_t i = 0; i < pages.size(); ++i) {
    SCOPED_TRACE("page " + std::to_string(i + 1));
    const Source& src = pages[i];
    const Embedded& e = embedded[i];
    EXPECT_EQ(rows[i].page, static_cast<int>(i + 1));
    EXPECT_EQ(rows[i].type, "image");
    EXPECT_EQ(rows[i].width, static_cast<int>(src.w));
    EXPECT_EQ(rows[i].height, static_cast<int>(src.h));
    EXPECT_EQ(rows[i].encoding, e.encoding);
    EXPECT_EQ(rows[i].color, e.colour);
    EXPECT_EQ(rows[i].bitsPerComponent, e.bpc);
    // One point per pixel holds only as long as the test sets no resolution; tests that do set one
    // check their sizes separately.
    EXPECT_NEAR(sizes[i].width, src.w, 0.01);
    EXPECT_NEAR(sizes[i].height, src.h, 0.01);
    EXPECT_TRUE(PageShows(pdf, static_cast<int>(i + 1), src, e.exact));
  }
}

// The image details lines of a log ("W x H (..."), in order.
std::vector<std::string> DetailsLines(const std::string& log) {
  // Returns the position after the digits starting at `at`, or npos when there is none, so that an
  // empty number is not taken for one.
  auto digitsAt = [](const std::string& m, size_t at) {
    size_t end = at;
    while (end < m.size() && m[end] >= '0' && m[end] <= '9') ++end;
    return end > at ? end : std::string::npos;
  };
  std::vector<std::string> lines;
  for (const std::string& m : zbrpdf::LogMessages(log)) {
    // For "48 x 32 (24 bpp" the width ends at 2, " x " follows, the height runs from 5 to 7 and "
    // (" must come next. Other log messages drop out at one of these steps.
    size_t w = digitsAt(m, 0);
    if (w == std::string::npos || m.compare(w, 3, " x ") != 0) continue;
    size_t h = digitsAt(m, w + 3);
    if (h != std::string::npos && m.compare(h, 2, " (") == 0) lines.push_back(m);
  }
  return lines;
}

using Writer = std::function<Source(const std::string& path)>;

// Both arguments are captured by value, so the writer can sit in a table of cases after the
// lambdas and sources it was built from have gone. Nothing is encoded until it is called with a
// path.
Writer Bytes(std::function<std::string(const Source&)> encode, Source src) {
  return [encode, src](const std::string& path) {
    zbrtest::WriteFile(path, encode(src));
    return src;
  };
}

// The counterpart of Bytes for files that libtiff writes itself to the path and that cannot be
// handed over as a string.
Writer Tiff(TiffPage page) {
  return [page](const std::string& path) {
    WriteTiff(path, {page});
    return page.src;
  };
}

class RasterFormatsTest : public zbrpdf::JobTest {
 protected:
  // Converts one input with the settings `set` makes and checks its pages.
  void ExpectConverted(const std::string& input, const std::function<void()>& set, const std::vector<Source>& pages,
                       const std::vector<Embedded>& embedded) {
    // The reset has to come before the settings, which would otherwise not belong to the run that
    // follows.
    Fresh();
    set();
    Add(input);
    RunOutcome run = MakePdf(Out("converted.pdf"));
    // This assertion ends the helper but not the calling loop, so the remaining cases of a table
    // still run.
    ASSERT_EQ(run.result, 0) << run.error << "\n" << run.log;
    ExpectPages(Out("converted.pdf"), pages, embedded);
  }
};

// Writes an input file and says what each of its pages shows.
using PagesWriter = std::function<std::vector<Source>(const std::string& path)>;

// Like Bytes, but it returns a list, so that formats with one page can share a table with files of
// several.
PagesWriter OnePage(std::function<std::string(const Source&)> encode, Source src) {
  return [encode, src](const std::string& path) {
    zbrtest::WriteFile(path, encode(src));
    return std::vector<Source>{src};
  };
}

// ---- Each format at each depth ----------------------------------------------------------

TEST_F(RasterFormatsTest, EachFormatAndDepthEmbedsWithItsFilterAndPixels) {
  struct Case {
    const char* label;
    const char* file;
    Writer write;
    Embedded embedded;
  };
  // A width of 37 is a multiple of neither 8, 4 nor 2, so rows end in unused bits or padding bytes
  // and an error in the row length shifts the picture.
  const Source bw = BlackAndWhite(37, 21, 11, false), wb = BlackAndWhite(37, 21, 12, true);
  const Source p16 = RandomIndexed(37, 21, TestPalette(16, 13), 14);
  const Source p256 = RandomIndexed(37, 21, TestPalette(256, 15), 16);
  // A palette of 200 colours leaves the 8-bit range partly unused, which tests that the colour
  // map's stated length is respected.
  const Source p200 = RandomIndexed(37, 21, TestPalette(200, 17), 18);
  // Grey and true colour come out as JPEG, so these sources are made of blocks that survive the
  // coding. The random pictures above are used where each pixel has to match exactly.
  const Source grey = Blocks(48, 32, GreyRamp(), 19);
  // It has no alpha list, so the 32-bit TGA cases write alpha 255 throughout and expect the same
  // page as the 24-bit ones.
  const Source colour = Blocks(48, 32, {}, 20);
  // Snapped beforehand, so that the expected colours are those which 5 bits per channel can hold;
  // otherwise the rounding would count as an error.
  const Source colour5 = Snapped5(Blocks(48, 32, {}, 21));
  // A 2-entry GIF table decodes at 1 bit: black and white, white first.
  const Source gifBw = BlackAndWhite(37, 21, 22, true);
  auto bmp = [](int bits, int compression = 0) {
    return [bits, compression](const Source& s) { return BmpBytes(s, bits, compression); };
  };
  auto tga = [](uint8_t type, uint8_t depth, bool topDown) {
    return [type, depth, topDown](const Source& s) { return TgaBytes(s, type, depth, topDown); };
  };
  auto pcx = [](uint8_t bits, uint8_t planes) {
    return [bits, planes](const Source& s) { return PcxBytes(s, bits, planes); };
  };
  auto gif = [](const Source& s) { return GifBytes({s}); };
  const Case cases[] = {
      {"BMP 1 bit, palette black first", "a.bmp", Bytes(bmp(1), bw), kCcitt},
      {"BMP 1 bit, palette white first", "a.bmp", Bytes(bmp(1), wb), kCcitt},
      {"BMP 4 bits", "a.bmp", Bytes(bmp(4), p16), kPalette4},
      {"BMP 4 bits RLE", "a.bmp", Bytes(bmp(4, 2), p16), kPalette4},
      {"BMP 8 bits colour palette", "a.bmp", Bytes(bmp(8), p256), kPalette8},
      {"BMP 8 bits RLE", "a.bmp", Bytes(bmp(8, 1), p256), kPalette8},
      {"BMP 8 bits grey", "a.bmp", Bytes(bmp(8), grey), kGreyJpeg},
      {"BMP 24 bits", "a.bmp", Bytes(bmp(24), colour), kColourJpeg},
      {"TGA colour-mapped", "a.tga", Bytes(tga(1, 8, false), p200), kPalette8},
      {"TGA colour-mapped RLE", "a.tga", Bytes(tga(9, 8, true), p200), kPalette8},
      {"TGA grey", "a.tga", Bytes(tga(3, 8, false), grey), kGreyJpeg},
      {"TGA grey RLE", "a.tga", Bytes(tga(11, 8, true), grey), kGreyJpeg},
      {"TGA 16 bits", "a.tga", Bytes(tga(2, 16, false), colour5), kColourJpeg},
      {"TGA 16 bits RLE", "a.tga", Bytes(tga(10, 16, true), colour5), kColourJpeg},
      {"TGA 24 bits", "a.tga", Bytes(tga(2, 24, true), colour), kColourJpeg},
      {"TGA 24 bits RLE", "a.tga", Bytes(tga(10, 24, false), colour), kColourJpeg},
      {"TGA 32 bits", "a.tga", Bytes(tga(2, 32, false), colour), kColourJpeg},
      {"TGA 32 bits RLE", "a.tga", Bytes(tga(10, 32, true), colour), kColourJpeg},
      {"PCX 1 bit", "a.pcx", Bytes(pcx(1, 1), bw), kCcitt},
      {"PCX 4 bits in four planes", "a.pcx", Bytes(pcx(1, 4), p16), kPalette4},
      {"PCX 8 bits", "a.pcx", Bytes(pcx(8, 1), p256), kPalette8},
      {"PCX 24 bits in three planes", "a.pcx", Bytes(pcx(8, 3), colour), kColourJpeg},
      {"GIF 2 colours", "a.gif", Bytes(gif, gifBw), kCcitt},
      {"GIF 16 colours", "a.gif", Bytes(gif, p16), kPalette4},
      {"GIF 256 colours", "a.gif", Bytes(gif, p256), kPalette8},
      {"TIFF 1 bit min-is-white", "a.tif", Tiff({bw, TiffKind::kMinIsWhite}), kCcitt},
      {"TIFF 1 bit min-is-black G4", "a.tif", Tiff({wb, TiffKind::kMinIsBlack, COMPRESSION_CCITTFAX4}), kCcitt},
      {"TIFF 1 bit min-is-white G4", "a.tif", Tiff({bw, TiffKind::kMinIsWhite, COMPRESSION_CCITTFAX4}), kCcitt},
      {"TIFF 1 bit G4, bits LSB first", "a.tif",
       Tiff({bw, TiffKind::kMinIsWhite, COMPRESSION_CCITTFAX4, 0, 0, 0, FILLORDER_LSB2MSB}), kCcitt},
      {"TIFF 1 bit G4 in strips of 8 rows", "a.tif",
       Tiff({wb, TiffKind::kMinIsBlack, COMPRESSION_CCITTFAX4, 0, 0, 0, FILLORDER_MSB2LSB, 8}), kCcitt},
      {"TIFF 1 bit G3", "a.tif", Tiff({bw, TiffKind::kMinIsWhite, COMPRESSION_CCITTFAX3}), kCcitt},
      {"TIFF 8 bits grey LZW", "a.tif", Tiff({grey, TiffKind::kGrey, COMPRESSION_LZW}), kGreyJpeg},
      {"TIFF 8 bits palette LZW", "a.tif", Tiff({p256, TiffKind::kPalette, COMPRESSION_LZW}), kPalette8},
      {"TIFF 24 bits", "a.tif", Tiff({colour, TiffKind::kRgb}), kColourJpeg},
      {"TIFF 24 bits LZW with predictor", "a.tif", Tiff({colour, TiffKind::kRgb, COMPRESSION_LZW, 2}), kColourJpeg},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    Fresh();
    // The running number gives each case an input of its own, such as "0a.bmp", while the
    // extension stays the one belonging to the format.
    const std::string input = In(std::to_string(n++) + c.file);
    Source src = c.write(input);
    Add(input);
    RunOutcome run = MakePdf(Out("format.pdf"));
    ASSERT_EQ(run.result, 0) << run.error << "\n" << run.log;
    ExpectPages(Out("format.pdf"), {src}, {c.embedded});
  }
}

TEST_F(RasterFormatsTest, ForcedTemporaryFormat) {
  struct Case {
    const char* label;
    // As the table below uses them, 1 asks for PNG, 2 for JPEG and 3 for the automatic choice. The
    // step is 0 for PNG and 35 for the other two.
    int format, step;  // ZBR_NonIntrinsicImageFormat
    const char* file;
    Writer write;
    Embedded embedded;
  };
  // Random colours: only a lossless file can carry them exactly.
  const Source noisy = RandomIndexed(37, 21, TestPalette(256, 31), 32);
  // The same picture with its palette resolved into colours. It has no palette, so it can be
  // written at 24 bits, yet its neighbouring pixels still differ too much for JPEG to pass the
  // exact check.
  Source trueColour = noisy;
  trueColour.palette.clear();
  for (size_t i = 0; i < noisy.values.size(); ++i) trueColour.values[i] = noisy.palette[noisy.values[i]];
  const Source noisyGrey = RandomIndexed(37, 21, GreyRamp(), 33);
  const Source bw = BlackAndWhite(37, 21, 34, true);
  // Forcing JPEG turns even a 1-bit page into a lossy colour image, so these sources have to be
  // block pictures too.
  const Source bwBlocks = Blocks(48, 32, {kWhite, kBlack}, 35);
  const Source p16Blocks = Blocks(48, 32, TestPalette(16, 36), 37);
  const Source p256Blocks = Blocks(48, 32, TestPalette(256, 38), 39);
  const Source colourBlocks = Blocks(48, 32, {}, 40);
  auto bmp = [](int bits) { return [bits](const Source& s) { return BmpBytes(s, bits); }; };
  const Case cases[] = {
      {"PNG: 24 bits", 1, 0, "a.bmp", Bytes(bmp(24), trueColour), kColourPng},
      {"PNG: 8 bits grey", 1, 0, "a.tga", Bytes([](const Source& s) { return TgaBytes(s, 3, 8, false); }, noisyGrey),
       kGreyPng},
      {"PNG: 1 bit stays the raw 1-bit file", 1, 0, "a.bmp", Bytes(bmp(1), bw), kCcitt},
      {"PNG: G4 TIFF", 1, 0, "a.tif", Tiff({bw, TiffKind::kMinIsWhite, COMPRESSION_CCITTFAX4}), kCcitt},
      {"JPEG: G4 TIFF", 2, 35, "a.tif", Tiff({bwBlocks, TiffKind::kMinIsBlack, COMPRESSION_CCITTFAX4}), kColourJpeg},
      {"JPEG: 1 bit", 2, 35, "a.bmp", Bytes(bmp(1), bwBlocks), kColourJpeg},
      {"JPEG: 4 bits", 2, 35, "a.bmp", Bytes(bmp(4), p16Blocks), kColourJpeg},
      {"JPEG: 8 bits colour palette", 2, 35, "a.gif", Bytes([](const Source& s) { return GifBytes({s}); }, p256Blocks),
       kColourJpeg},
      {"JPEG: 24 bits", 2, 35, "a.bmp", Bytes(bmp(24), colourBlocks), kColourJpeg},
      {"automatic: 24 bits", 3, 35, "a.bmp", Bytes(bmp(24), colourBlocks), kColourJpeg},
      {"automatic: 4 bits", 3, 35, "a.bmp", Bytes(bmp(4), p16Blocks), kPalette4},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    Fresh();
    ASSERT_EQ(ZBR_NonIntrinsicImageFormat(c.format, c.step), 0);
    const std::string input = In(std::to_string(n++) + c.file);
    Source src = c.write(input);
    Add(input);
    RunOutcome run = MakePdf(Out("forced.pdf"));
    ASSERT_EQ(run.result, 0) << run.error << "\n" << run.log;
    ExpectPages(Out("forced.pdf"), {src}, {c.embedded});
  }
}

// ---- Two colours and transparency ----------------------------------------------------------

const Embedded kPalette1{"image", "index", 1, true};

TEST_F(RasterFormatsTest, TwoColourPalettesKeepTheirColours) {
  // Only black and white go as CCITT data; any other pair of colours keeps
  // its palette, whichever of them comes first or is the brighter.
  constexpr uint32_t kBlue = 0x0000FF, kGreen = 0x00FF00, kRed = 0xFF0000, kYellow = 0xFFFF00;
  struct Case {
    const char* label;
    const char* file;
    PagesWriter write;
    // Settings made after the reset and before the input is added; an empty function leaves the
    // defaults.
    std::function<void()> set;
    Embedded embedded;
  };
  const auto one = OnePage;
  auto bmp1 = [](const Source& s) { return BmpBytes(s, 1); };
  // The three pages differ in size as well as in colours, so a page that ended up in the wrong
  // place would fail the size check too.
  const std::vector<Source> pages = {RandomIndexed(37, 21, {kGreen, kBlack}, 131),
                                     RandomIndexed(40, 16, {kWhite, kRed}, 132),
                                     RandomIndexed(29, 13, {kBlue, kYellow}, 133)};
  // A 1-bit PNG turned by a rotation is saved again.
  const Source png = RandomIndexed(37, 21, {kBlue, kGreen}, 134);
  Source turned = png;
  // Turning by 180 degrees moves pixel i to position n - 1 - i: of 37 * 21 = 777 pixels the first
  // becomes number 776. Width and height stay as they are.
  std::reverse(turned.values.begin(), turned.values.end());
  const Case cases[] = {
      {"BMP blue and green", "a.bmp", one(bmp1, RandomIndexed(37, 21, {kBlue, kGreen}, 135)), [] {}, kPalette1},
      {"BMP white and blue", "a.bmp", one(bmp1, RandomIndexed(37, 21, {kWhite, kBlue}, 136)), [] {}, kPalette1},
      {"BMP two greys", "a.bmp", one(bmp1, RandomIndexed(37, 21, {0x202020, 0xE0E0E0}, 137)), [] {}, kPalette1},
      {"GIF red and yellow", "a.gif", one([](const Source& s) { return GifBytes({s}); },
                                          RandomIndexed(37, 21, {kRed, kYellow}, 138)), [] {}, kPalette1},
      {"TIFF pages of green, red and blue", "a.tif",
       [pages](const std::string& path) {
         std::vector<TiffPage> tiff;
         // A palette kind is needed here: the bilevel kinds have no colour map and could carry
         // only black and white.
         for (const Source& p : pages) tiff.push_back({p, TiffKind::kPalette1});
         WriteTiff(path, tiff);
         return pages;
       },
       [] {}, kPalette1},
      {"1-bit PNG saved again", "a.png",
       [png, turned](const std::string& path) {
         imaging::Image img;
         EXPECT_TRUE(imaging::Create(img, png.w, png.h, 1));
         for (int i = 0; i < 2; ++i)
           imaging::SetPaletteColor(img, i, imaging::PaletteEntry{B(png.palette[i]), G(png.palette[i]), R(png.palette[i]), 0});
         // The image is addressed from the bottom row up while Source counts from the top, so y is
         // mirrored here.
         for (uint32_t y = 0; y < png.h; ++y)
           for (uint32_t x = 0; x < png.w; ++x) imaging::SetPixelIndex(img, x, png.h - 1 - y, png.Index(x, y));
         std::vector<uint8_t> bytes;
         EXPECT_TRUE(imaging::EncodePng(img, 9, false, bytes));
         zbrtest::WriteFile(path, std::string(bytes.begin(), bytes.end()));
         // What is reported is the turned picture, not the one written, because the case's setting
         // rotates the page by 180 degrees.
         return std::vector<Source>{turned};
       },
       [] { ASSERT_EQ(ZBR_Rotate(180), 0); }, kPalette1},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const std::string input = In(std::to_string(n++) + c.file);
    const std::vector<Source> shows = c.write(input);
    // Each page of a file is expected to be embedded the same way, so the one entry is repeated
    // for as many pages as the writer reported.
    ExpectConverted(input, c.set, shows, std::vector<Embedded>(shows.size(), c.embedded));
  }
}

// One alpha value per 16 x 16 block, each from `levels`.
Source WithBlockAlpha(Source s, const std::vector<uint8_t>& levels, uint32_t seed) {
  Rng rng(seed);
  const uint32_t across = (s.w + 15) / 16;
  std::vector<uint8_t> block;
  // A level can be listed more than once to make it more likely: {0, 255, 255} leaves about a
  // third of the blocks transparent. The list must not be empty.
  for (uint32_t i = 0; i < across * ((s.h + 15) / 16); ++i) block.push_back(levels[rng.Next() % levels.size()]);
  // Replaces any alpha the source already had; without this the list would grow beyond one value
  // per pixel.
  s.alpha.clear();
  for (uint32_t y = 0; y < s.h; ++y)
    for (uint32_t x = 0; x < s.w; ++x) s.alpha.push_back(block[(y / 16) * across + x / 16]);
  return s;
}

// A palette picture whose transparent blocks hold index `transparent`, which
// no opaque pixel uses.
Source TransparentAt(Source s, uint32_t transparent, uint32_t seed) {
  s = WithBlockAlpha(s, {0, 255, 255}, seed);
  for (size_t i = 0; i < s.values.size(); ++i) {
    // Opaque pixels that used the transparent index move on to the next one, wrapping at the end:
    // index 3 of 4 becomes 0. With black and white and index 0 transparent, all opaque pixels end
    // up white, so the whole page should be white and any black pixel is an error.
    if (s.alpha[i] == 0) s.values[i] = transparent;
    else if (s.values[i] == transparent) s.values[i] = (transparent + 1) % static_cast<uint32_t>(s.palette.size());
  }
  return s;
}

TEST_F(RasterFormatsTest, TransparentPixelsComeOutWhite) {
  // A JPEG or CCITT temporary has no alpha: the picture is laid onto white
  // before it is written. A PNG keeps its alpha, except in PDF/A-1, which
  // allows no soft masks: there it is laid onto white too.
  struct Case {
    const char* label;
    const char* file;
    PagesWriter write;
    std::function<void()> set;
    // One entry per page, first for an ordinary PDF and then for PDF/A. They differ only where the
    // temporary file could have kept its transparency.
    std::vector<Embedded> plain, pdfa;
  };
  const auto one = OnePage;
  auto tiff = [](Source src, TiffKind kind) {
    return [src, kind](const std::string& path) {
      WriteTiff(path, {{src, kind}});
      return std::vector<Source>{src};
    };
  };
  // The middle level tests real blending: a black channel at alpha 128 has to come out as 127,
  // neither black nor white.
  const std::vector<uint8_t> partial = {0, 128, 255};
  const Source colour = WithBlockAlpha(Blocks(48, 32, {}, 141), partial, 142);
  const Source grey = WithBlockAlpha(Blocks(48, 32, GreyRamp(), 143), partial, 144);
  const Source greyGif = TransparentAt(Blocks(48, 32, GreyRamp(), 145), 7, 146);
  // Two colours, the transparent one black: its pixels showed black.
  const Source bwGif = TransparentAt(Blocks(48, 32, {kBlack, kWhite}, 147), 0, 148);
  // Frames of two colour tables make a 24-bit second frame; where neither
  // paints, nothing is shown.
  const Source frame0 = TransparentAt(Blocks(48, 32, TestPalette(4, 149), 150), 3, 151);
  const Source frame1 = TransparentAt(Blocks(48, 32, TestPalette(4, 152), 153), 3, 154);
  // What the second page shows: the second frame's pixel where it is opaque, otherwise the first
  // frame's. It has no palette, since its colours can come from either table.
  Source both{48, 32, {}, {}, {}};
  for (size_t i = 0; i < frame0.values.size(); ++i) {
    const Source& top = frame1.alpha[i] != 0 ? frame1 : frame0;
    both.values.push_back(top.palette[top.values[i]]);
    // The alpha comes from whichever frame was chosen, so it is 0 only where both frames are
    // transparent; there the page is white.
    both.alpha.push_back(top.alpha[i]);
  }
  // A 1-bit PNG with a key colour, turned and saved again.
  zbrimg::PngOptions mono;
  mono.width = 37;
  mono.height = 21;
  mono.colorType = 0;
  mono.bitDepth = 1;
  // Gives the 1-bit picture its key colour. The picture expected on the page is the one WritePng
  // hands back further down.
  mono.trns = true;
  mono.seed = 155;
  const Case cases[] = {
      {"32-bit BMP", "a.bmp", one([](const Source& s) { return BmpBytes(s, 32); }, colour), [] {}, {kColourJpeg},
       {kColourJpeg}},
      {"16-bit BMP", "a.bmp",
       one([](const Source& s) { return BmpBytes(s, 16); }, WithBlockAlpha(Snapped5(Blocks(48, 32, {}, 156)), {0, 255}, 157)),
       [] {}, {kColourJpeg}, {kColourJpeg}},
      {"32-bit TGA", "a.tga", one([](const Source& s) { return TgaBytes(s, 2, 32, false); }, colour), [] {},
       {kColourJpeg}, {kColourJpeg}},
      {"grey TGA with alpha", "a.tga", one([](const Source& s) { return TgaBytes(s, 3, 16, true); }, grey), [] {},
       {kGreyJpeg}, {kGreyJpeg}},
      {"RGBA TIFF", "a.tif", tiff(colour, TiffKind::kRgba), [] {}, {kColourJpeg}, {kColourJpeg}},
      {"grey TIFF with alpha", "a.tif", tiff(grey, TiffKind::kGreyAlpha), [] {}, {kGreyJpeg}, {kGreyJpeg}},
      {"grey GIF with a transparent colour", "a.gif", one([](const Source& s) { return GifBytes({s}, 7); }, greyGif),
       [] {}, {kGreyJpeg}, {kGreyJpeg}},
      {"black-and-white GIF with a transparent colour", "a.gif",
       one([](const Source& s) { return GifBytes({s}, 0); }, bwGif), [] {}, {kPalette1}, {kCcitt}},
      {"GIF frames of two colour tables", "a.gif",
       [frame0, frame1, both](const std::string& path) {
         zbrtest::WriteFile(path, GifBytes({frame0, frame1}, 3));
         return std::vector<Source>{frame0, both};
       },
       [] {}, {kPalette4, kColourJpeg}, {kPalette4, kColourJpeg}},
      {"1-bit PNG with a key colour saved again", "a.png",
       [mono](const std::string& path) {
         zbrimg::Pic shows;
         zbrimg::WritePng(path, mono, &shows);
         // No palette and no alpha: the colours are taken over as the fixture reported them.
         Source s{shows.w, shows.h, {}, {}, {}};
         s.values.assign(shows.rgb.rbegin(), shows.rgb.rend());  // turned by 180 degrees
         return std::vector<Source>{s};
       },
       [] { ASSERT_EQ(ZBR_Rotate(180), 0); }, {kPalette1}, {kCcitt}},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const std::string input = In(std::to_string(n++) + c.file);
    // The input is written once and converted twice, so both kinds of PDF are judged against the
    // same file and the same expected pages.
    const std::vector<Source> shows = c.write(input);
    {
      SCOPED_TRACE("plain PDF");
      ExpectConverted(input, c.set, shows, c.plain);
    }
    {
      SCOPED_TRACE("PDF/A");
      // The case's own setting is applied first and the PDF/A level on top, both after the reset
      // in ExpectConverted.
      ExpectConverted(input, [&c] { c.set(); ASSERT_EQ(ZBR_PDFALevel("1B"), 0); }, shows, c.pdfa);
    }
  }
}

// ---- Multi-frame files --------------------------------------------------------------------

struct Frame {
  // Keeps a frame and its expected embedding together, so that reordering the frames of a case
  // reorders the expectations with them.
  TiffPage page;
  Embedded embedded;
};

Frame BilevelFrame(uint32_t seed) {
  return {{BlackAndWhite(37, 21, seed, true), TiffKind::kMinIsWhite, COMPRESSION_CCITTFAX4}, kCcitt};
}
Frame ColourFrame(uint32_t seed) { return {{Blocks(48, 32, {}, seed), TiffKind::kRgb, COMPRESSION_LZW}, kColourJpeg}; }
// Uses two seeds, the given one for the palette and the next for the pixels: PaletteFrame(44)
// takes 44 and 45.
Frame PaletteFrame(uint32_t seed) {
  return {{RandomIndexed(29, 13, TestPalette(256, seed), seed + 1), TiffKind::kPalette}, kPalette8};
}

void WriteFrames(const std::string& path, const std::vector<Frame>& frames) {
  std::vector<TiffPage> pages;
  for (const Frame& f : frames) pages.push_back(f.page);
  WriteTiff(path, pages);
}

TEST_F(RasterFormatsTest, EveryTiffFrameBecomesAPageWhateverItsFormat) {
  // Each frame's temporary file has the extension of its own format; the
  // embedding finds it after trying the first frame's extension.
  struct Case {
    const char* label;
    std::vector<Frame> frames;
  };
  // Each of the three formats comes first once, so the extension tried first is at some point
  // wrong for each of the others.
  const Case cases[] = {
      {"1 bit, 24 bits, 8 bits", {BilevelFrame(41), ColourFrame(42), PaletteFrame(43)}},
      {"8 bits, 24 bits, 1 bit", {PaletteFrame(44), ColourFrame(46), BilevelFrame(47)}},
      {"24 bits, 1 bit, 8 bits", {ColourFrame(48), BilevelFrame(49), PaletteFrame(50)}},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    Fresh();
    const std::string input = In(std::to_string(n++) + "frames.tif");
    WriteFrames(input, c.frames);
    Add(input);
    RunOutcome run = MakePdf(Out("frames.pdf"));
    ASSERT_EQ(run.result, 0) << run.error << "\n" << run.log;
    std::vector<Source> pages;
    std::vector<Embedded> embedded;
    for (const Frame& f : c.frames) {
      pages.push_back(f.page.src);
      embedded.push_back(f.embedded);
    }
    ExpectPages(Out("frames.pdf"), pages, embedded);
  }
}

TEST_F(RasterFormatsTest, EveryGifFrameBecomesAPage) {
  // All frames share one palette, so the file has only a global colour table and every frame can
  // stay a 4-bit palette image.
  const std::vector<uint32_t> palette = TestPalette(16, 51);
  const std::vector<Source> frames = {RandomIndexed(37, 21, palette, 52), RandomIndexed(37, 21, palette, 53),
                                      RandomIndexed(37, 21, palette, 54)};
  zbrtest::WriteFile(In("anim.gif"), GifBytes(frames));
  Add(In("anim.gif"));
  RunOutcome run = MakePdf(Out("anim.pdf"));
  ASSERT_EQ(run.result, 0) << run.error << "\n" << run.log;
  ExpectPages(Out("anim.pdf"), frames, {kPalette4, kPalette4, kPalette4});
}

TEST_F(RasterFormatsTest, FramesBelowTheMinimumSizeAreSkipped) {
  // Frames of 40 x 30, 10 x 30 and 40 x 8 pixels.
  const std::vector<Source> frames = {Blocks(40, 30, {}, 61), Blocks(10, 30, {}, 62), Blocks(40, 8, {}, 63)};
  std::vector<TiffPage> pages;
  for (const Source& s : frames) pages.push_back({s, TiffKind::kRgb});
  WriteTiff(In("sizes.tif"), pages);
  struct Case {
    int minWidth, minHeight;
    // The messages count frames from 1 while `kept` holds positions from 0, so a skipped "frame 2"
    // is the missing 1 in the list.
    std::vector<std::string> skipped;  // log lines
    std::vector<size_t> kept;          // frames that make pages
  };
  // The last case sets the limits to exactly the smallest width and height present, 10 and 8. All
  // frames stay, so a frame equal to the minimum is not skipped.
  const Case cases[] = {
      {20, 1, {"Skipping image frame 2: width 10 < min required image width 20"}, {0, 2}},
      {1, 10, {"Skipping image frame 3: height 8 < min required image height 10"}, {0, 1}},
      {20, 10,
       {"Skipping image frame 2: width 10 < min required image width 20",
        "Skipping image frame 3: height 8 < min required image height 10"},
       {0}},
      {10, 8, {}, {0, 1, 2}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("minimum " + std::to_string(c.minWidth) + " x " + std::to_string(c.minHeight));
    Fresh();
    ASSERT_EQ(ZBR_MinImageSize(c.minWidth, c.minHeight), 0);
    Add(In("sizes.tif"));
    RunOutcome run = MakePdf(Out("sizes.pdf"));
    ASSERT_EQ(run.result, 0) << run.error << "\n" << run.log;
    std::vector<std::string> skipped;
    for (const std::string& m : zbrpdf::LogMessages(run.log))
      if (m.rfind("Skipping", 0) == 0) skipped.push_back(m);
    EXPECT_EQ(skipped, c.skipped) << run.log;
    std::vector<zbrpdf::PageSize> sizes = zbrpdf::PageSizes(Out("sizes.pdf"));
    ASSERT_EQ(sizes.size(), c.kept.size());
    for (size_t i = 0; i < c.kept.size(); ++i) {
      EXPECT_NEAR(sizes[i].width, frames[c.kept[i]].w, 0.01);
      EXPECT_NEAR(sizes[i].height, frames[c.kept[i]].h, 0.01);
    }
  }
}

TEST_F(RasterFormatsTest, UndecodableSecondPage) {
  // The middle frame is the one to be broken, so there are readable frames on both sides to show
  // where the run stops or goes on.
  const std::vector<Frame> frames = {BilevelFrame(71), PaletteFrame(72), ColourFrame(73)};
  WriteFrames(In("broken.tif"), frames);
  std::string bytes = zbrtest::ReadFile(In("broken.tif"));
  // Pages are counted from zero here, so this is the one that the messages call page 2 of 3.
  BreakTiffPage(bytes, 1);
  zbrtest::WriteFile(In("broken.tif"), bytes);
  // The text names the page and what went wrong with it (the codec's words follow).
  const std::string missing = "TIFF page 2 of 3 could not be read: cannot read strip: ";

  {
    SCOPED_TRACE("no failure policy");
    // This part has to run first: it depends on no failure policy being set and on no broken.pdf
    // from an earlier run, since it ends by checking that none was written.
    Add(In("broken.tif"));
    RunOutcome run = MakePdf(Out("broken.pdf"));
    EXPECT_EQ(run.result, 3);
    // A search limited to position 0 is a test for a prefix; the words of the codec after it are
    // left open.
    EXPECT_EQ(run.error.rfind(missing, 0), 0u) << run.error;
    // The log writes "Error: " when the failure ends the run and "ERROR: " when a policy deals
    // with it, as the two parts below expect.
    EXPECT_TRUE(HasMessageStartingWith(run.log, "Error: " + missing)) << run.log;
    EXPECT_FALSE(zbrtest::PathExists(Out("broken.pdf")));
  }
  {
    SCOPED_TRACE("skipped");
    Fresh();
    ZBR_LoadImageFailureSkip();
    Add(In("broken.tif"));
    RunOutcome run = MakePdf(Out("broken.pdf"));
    ASSERT_EQ(run.result, 0) << run.error << "\n" << run.log;
    EXPECT_TRUE(HasMessage(run.log, "Skipping over failed image")) << run.log;
    EXPECT_TRUE(HasMessageStartingWith(run.log, "ERROR: " + missing)) << run.log;
    // The list simply closes up: the third frame becomes page 2.
    ExpectPages(Out("broken.pdf"), {frames[0].page.src, frames[2].page.src}, {frames[0].embedded, frames[2].embedded});
  }
  {
    SCOPED_TRACE("placeholder page");
    Fresh();
    ASSERT_EQ(ZBR_LoadImageFailurePage_Int(300, 200, 255, 0, 0, "Missing: FN-NAME"), 0);
    Add(In("broken.tif"));
    RunOutcome run = MakePdf(Out("broken.pdf"));
    ASSERT_EQ(run.result, 0) << run.error << "\n" << run.log;
    EXPECT_TRUE(HasMessageStartingWith(run.log, "ERROR: " + missing)) << run.log;
    std::vector<zbrpdf::PageSize> sizes = zbrpdf::PageSizes(Out("broken.pdf"));
    // The placeholder takes the broken frame's place, so the count stays 3 and the last frame is
    // still page 3.
    ASSERT_EQ(sizes.size(), 3u);
    EXPECT_NEAR(sizes[1].width, 300, 0.01);
    EXPECT_NEAR(sizes[1].height, 200, 0.01);
    EXPECT_TRUE(PageShows(Out("broken.pdf"), 1, frames[0].page.src, true));
    EXPECT_TRUE(PageShows(Out("broken.pdf"), 3, frames[2].page.src, false));
  }
}

TEST_F(RasterFormatsTest, UndecodableG4DataGoesToTheFailurePolicy) {
  // G4 data that no decoder can read is a page that cannot be read, also
  // where the data could go into the PDF as it stands.
  const Source good = Blocks(48, 32, {}, 75);
  zbrtest::WriteFile(In("good.bmp"), BmpBytes(good, 24));
  const std::vector<Source> frames = {BlackAndWhite(37, 21, 76, true), BlackAndWhite(40, 16, 77, false),
                                      BlackAndWhite(29, 13, 78, true)};
  std::vector<TiffPage> pages;
  for (const Source& f : frames) pages.push_back({f, TiffKind::kMinIsWhite, COMPRESSION_CCITTFAX4});
  // Holds only the first of the three frames, to compare a file whose single page fails with one
  // that has good pages around the bad one.
  WriteTiff(In("one.tif"), {pages[0]});
  ZeroTiffStrip(In("one.tif"), 0);
  WriteTiff(In("three.tif"), pages);
  // Zeroing only the second strip leaves its directory intact. The page's size and compression can
  // still be read, and the failure shows only when the data is decoded.
  ZeroTiffStrip(In("three.tif"), 1);
  struct Case {
    const char* label;
    const char* file;
    bool skip;
    std::string error;                // start of the run's error text; empty: the run succeeds
    std::vector<Source> pagesAfter;   // after the good image's page
  };
  // The two failures are reported differently: a single-page file gets a general load error, a
  // file of several pages names the page.
  const Case cases[] = {
      {"one page, no policy", "one.tif", false, "TIF image load failed", {}},
      {"one page, skipped", "one.tif", true, "", {}},
      {"second of three pages, no policy", "three.tif", false, "TIFF page 2 of 3 could not be read: ", {}},
      {"second of three pages, skipped", "three.tif", true, "", {frames[0], frames[2]}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    Fresh();
    if (c.skip) ZBR_LoadImageFailureSkip();
    // A failed run leaves an earlier PDF in place.
    unlink(Out("g4.pdf").c_str());
    // This page comes first in each case, so a run that skips the only page of one.tif still has
    // something to write.
    Add(In("good.bmp"));
    Add(In(c.file));
    RunOutcome run = MakePdf(Out("g4.pdf"));
    if (!c.error.empty()) {
      EXPECT_EQ(run.result, 3) << run.log;
      EXPECT_EQ(run.error.rfind(c.error, 0), 0u) << run.error;
      EXPECT_FALSE(zbrtest::PathExists(Out("g4.pdf")));
      continue;
    }
    ASSERT_EQ(run.result, 0) << run.error << "\n" << run.log;
    EXPECT_TRUE(HasMessage(run.log, "Skipping over failed image")) << run.log;
    std::vector<Source> all = {good};
    std::vector<Embedded> embedded = {kColourJpeg};
    for (const Source& f : c.pagesAfter) {
      all.push_back(f);
      embedded.push_back(kCcitt);
    }
    ExpectPages(Out("g4.pdf"), all, embedded);
  }
}

// The single strip of a TIFF page, as stored.
std::string TiffStrip(const std::string& path, int page = 0) {
  TIFF* t = TIFFOpen(path.c_str(), "r");
  // Returns an empty string for any failure, which in the comparisons below cannot equal a real
  // image stream.
  if (t == nullptr) return std::string();
  uint64_t* offsets = nullptr;
  uint64_t* counts = nullptr;
  std::string strip;
  if (TIFFSetDirectory(t, static_cast<tdir_t>(page)) == 1 && TIFFGetField(t, TIFFTAG_STRIPOFFSETS, &offsets) == 1 &&
      TIFFGetField(t, TIFFTAG_STRIPBYTECOUNTS, &counts) == 1)
    strip = zbrtest::ReadFile(path).substr(static_cast<size_t>(offsets[0]), static_cast<size_t>(counts[0]));
  TIFFClose(t);
  return strip;
}

// The libtiff handlers are plain functions without a context argument, so the count has to live
// outside them. It is reset at the start of each decoding.
int LibtiffComplaints = 0;
void CountComplaint(const char*, const char*, va_list) { ++LibtiffComplaints; }

// A bilevel min-is-white page as libtiff decodes it, and how often libtiff
// warned or failed on the way.
Source DecodedByLibtiff(const std::string& path, int* complaints) {
  LibtiffComplaints = 0;
  // The handlers apply to the whole process. The old ones are kept and put back at the end so that
  // later libtiff calls report as before.
  TIFFErrorHandler oldWarning = TIFFSetWarningHandler(CountComplaint);
  TIFFErrorHandler oldError = TIFFSetErrorHandler(CountComplaint);
  Source s;
  // White stands first because a clear bit is white in a min-is-white page; the bit read below can
  // then serve directly as the index.
  s.palette = {kWhite, kBlack};
  if (TIFF* t = TIFFOpen(path.c_str(), "r")) {
    TIFFGetField(t, TIFFTAG_IMAGEWIDTH, &s.w);
    TIFFGetField(t, TIFFTAG_IMAGELENGTH, &s.h);
    std::vector<uint8_t> row(static_cast<size_t>(TIFFScanlineSize(t)));
    for (uint32_t y = 0; y < s.h; ++y) {
      // A row that cannot be read is counted, and its pixels are still added, so `values` keeps
      // its w * h entries and the accessors stay within the list.
      if (TIFFReadScanline(t, row.data(), y, 0) < 0) ++LibtiffComplaints;
      for (uint32_t x = 0; x < s.w; ++x) s.values.push_back((row[x / 8] >> (7 - x % 8)) & 1);
    }
    TIFFClose(t);
  }
  TIFFSetWarningHandler(oldWarning);
  TIFFSetErrorHandler(oldError);
  *complaints = LibtiffComplaints;
  return s;
}

TEST_F(RasterFormatsTest, G4DataPassesThroughOnlyWhereReadersDecodeItAsLibtiffDoes) {
  // A row with an empty run inside it (white 4, black 3, white 0, black 2,
  // then white to the end) and rows below coded against it. libtiff keeps
  // the empty run's two changing elements for the next row, a PDF reader
  // merges them: from the second row on their pictures differ, with no
  // warning from either.
  std::string quirk = "001 1011 10 001 00110101 11 1";
  // Each further row is three vertical codes with no offset. They fit the merged reading, whose
  // first row changes at 4, at 4 + 3 + 0 + 2 = 9 and at the end; a decoder that keeps the two
  // extra elements at 7 ends up elsewhere.
  for (int y = 1; y < 12; ++y) quirk += " 1 1 1";
  // The end-of-block mark that closes G4 data, two end-of-line codes in a row.
  quirk += " 000000000001 000000000001";
  zbrimg::WriteG4Tiff(In("quirk.tif"), 40, 12, zbrimg::PackBits(quirk));
  WriteTiff(In("plain.tif"), {{BlackAndWhite(37, 21, 79, true), TiffKind::kMinIsWhite, COMPRESSION_CCITTFAX4}});
  struct Case {
    const char* label;
    const char* file;
    bool passedThrough;  // the strip is the PDF's image stream
  };
  const Case cases[] = {
      {"libtiff's own G4 data", "plain.tif", true},
      {"an empty run inside a row", "quirk.tif", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    Fresh();
    // Starts at -1 so that a count that was never filled in cannot pass for zero complaints.
    int complaints = -1;
    // libtiff's own reading is the reference for what the page must show, for the ordinary file as
    // well as for the unusual one.
    const Source shows = DecodedByLibtiff(In(c.file), &complaints);
    EXPECT_EQ(complaints, 0);
    Add(In(c.file));
    RunOutcome run = MakePdf(Out("g4.pdf"));
    ASSERT_EQ(run.result, 0) << run.error << "\n" << run.log;
    // Both files must arrive as CCITT images with libtiff's pixels. For the unusual one this is
    // possible only if the picture was coded again, which the stream comparison below confirms.
    ExpectPages(Out("g4.pdf"), {shows}, {kCcitt});
    std::vector<zbrpdf::ImageRow> rows = zbrpdf::ListImages(Out("g4.pdf"));
    ASSERT_EQ(rows.size(), 1u);
    // Compares the stream as stored, without decoding it, since only identical bytes show that the
    // data was passed on.
    EXPECT_EQ(zbrpdf::RawStreamData(Out("g4.pdf"), rows[0].object) == TiffStrip(In(c.file)), c.passedThrough);
  }
}

TEST_F(RasterFormatsTest, ManyG4PagesEachGetTheirOwnVerdict) {
  // More pages than there are threads to check them: the walk of the file
  // and the checks run together, and every answer must land on its page.
  constexpr int kPages = 40, kUnreadable = 23, kUncompressed = 29;
  std::vector<TiffPage> pages;
  // Sizes run from 20 to 26 by 9 to 13 pixels and repeat only after 35 pages, and each page has
  // its own seed. An answer given to a neighbouring page would therefore show up as a wrong size
  // or picture.
  for (int k = 0; k < kPages; ++k) {
    pages.push_back({BlackAndWhite(20 + static_cast<uint32_t>(k % 7), 9 + static_cast<uint32_t>(k % 5),
                                   200 + static_cast<uint32_t>(k), k % 2 == 0),
                     TiffKind::kMinIsWhite,
                     static_cast<uint16_t>(k == kUncompressed ? COMPRESSION_NONE : COMPRESSION_CCITTFAX4)});
  }
  WriteTiff(In("many.tif"), pages);
  ZeroTiffStrip(In("many.tif"), kUnreadable);
  // Each page's strip as stored, to tell which went into the PDF unchanged.
  std::vector<std::string> strips;
  // Read after the strip was zeroed. The entry of the unreadable page is never compared, because
  // that page is not in the PDF.
  for (int k = 0; k < kPages; ++k) strips.push_back(TiffStrip(In("many.tif"), k));

  Fresh();
  ZBR_LoadImageFailureSkip();
  Add(In("many.tif"));
  RunOutcome run = MakePdf(Out("many.pdf"));
  ASSERT_EQ(run.result, 0) << run.error << "\n" << run.log;
  // Page 24 in the message is position 23, as the log counts from 1.
  EXPECT_TRUE(HasMessageStartingWith(run.log, "ERROR: TIFF page 24 of 40 could not be read: ")) << run.log;
  std::vector<Source> shown;
  std::vector<Embedded> embedded;
  for (int k = 0; k < kPages; ++k) {
    if (k == kUnreadable) continue;
    shown.push_back(pages[static_cast<size_t>(k)].src);
    embedded.push_back(kCcitt);
  }
  ExpectPages(Out("many.pdf"), shown, embedded);
  std::vector<zbrpdf::ImageRow> rows = zbrpdf::ListImages(Out("many.pdf"));
  ASSERT_EQ(rows.size(), shown.size());
  for (size_t i = 0; i < rows.size(); ++i) {
    // Finds the TIFF page behind a PDF page: up to 22 the numbers agree, and from 23 on they are
    // one apart because of the skipped page, so image 23 is TIFF position 24.
    const int k = static_cast<int>(i) + (static_cast<int>(i) >= kUnreadable ? 1 : 0);
    SCOPED_TRACE("TIFF page " + std::to_string(k + 1));
    // Every page but the uncompressed one must carry its strip unchanged. That one has to be coded
    // first, so its stream differs from what the file held.
    EXPECT_EQ(zbrpdf::RawStreamData(Out("many.pdf"), rows[i].object) == strips[static_cast<size_t>(k)],
              k != kUncompressed);
  }
}

// ---- Image details and resolution -----------------------------------------------------------

TEST_F(RasterFormatsTest, ImageDetailsLinesWithLogFlagOne) {
  struct Case {
    const char* label;
    const char* file;
    Writer write;
    std::vector<std::string> lines;
  };
  const Source p16 = RandomIndexed(37, 21, TestPalette(16, 81), 82);
  const Source p256 = RandomIndexed(37, 21, TestPalette(256, 83), 84);
  // The frames share one palette so that each stays at 4 bits, which the expected lines state for
  // all three.
  const std::vector<Source> gifFrames = {p16, RandomIndexed(37, 21, p16.palette, 85), p16};
  TiffPage first{BlackAndWhite(37, 21, 86, true), TiffKind::kMinIsWhite, COMPRESSION_CCITTFAX4, 0, 200, 200};
  // Different values in the two directions make the line name both; equal ones, as on the first
  // page, are given as a single number.
  TiffPage second{Blocks(48, 32, {}, 87), TiffKind::kRgb, COMPRESSION_NONE, 0, 300, 150};
  TiffPage third{RandomIndexed(29, 13, TestPalette(256, 88), 89), TiffKind::kPalette};
  // A BMP states pixels per metre: 11811 * 0.0254 is 300 dpi when rounded. Formats that state
  // nothing are listed with 96. The number of frames appears only on the first line of a file.
  const Case cases[] = {
      {"BMP at 300 dpi", "a.bmp",
       Bytes([](const Source& s) { return BmpBytes(s, 8, 0, 11811, 11811); }, p256), {"37 x 21 (8 bpp, 300 DPI)"}},
      {"BMP stating no resolution", "a.bmp", Bytes([](const Source& s) { return BmpBytes(s, 4); }, p16),
       {"37 x 21 (4 bpp, 96 DPI)"}},
      {"PCX at 150 x 75 dpi: the horizontal value", "a.pcx",
       Bytes([](const Source& s) { return PcxBytes(s, 1, 4, 150, 75); }, p16), {"37 x 21 (4 bpp, 150 DPI)"}},
      {"TGA of 32 bits", "a.tga", Bytes([](const Source& s) { return TgaBytes(s, 2, 32, false); }, Blocks(48, 32, {}, 90)),
       {"48 x 32 (24 bpp, 96 DPI)"}},
      {"GIF of three frames", "a.gif", Bytes([gifFrames](const Source&) { return GifBytes(gifFrames); }, p16),
       {"37 x 21 (4 bpp, 96 DPI) (3 frames)", "37 x 21 (4 bpp, 96 DPI)", "37 x 21 (4 bpp, 96 DPI)"}},
      {"TIFF of three frames", "a.tif",
       [=](const std::string& path) {
         WriteTiff(path, {first, second, third});
         return first.src;
       },
       {"37 x 21 (1 bpp, 200 DPI) (3 frames)", "48 x 32 (24 bpp, 300 x 150 DPI)", "29 x 13 (8 bpp, 96 DPI)"}},
      {"TIFF of one frame at 300 x 150 dpi", "a.tif", Tiff(second), {"48 x 32 (24 bpp, 300 x 150 DPI) (1 frames)"}},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const std::string input = In(std::to_string(n++) + c.file);
    c.write(input);
    // The same input is run with the flag on and then off. In the second run no details line may
    // appear, though the conversion itself is unchanged.
    for (int flags : {1, 0}) {
      SCOPED_TRACE("log flags " + std::to_string(flags));
      Fresh(flags);
      Add(input);
      RunOutcome run = MakePdf(Out("details.pdf"));
      ASSERT_EQ(run.result, 0) << run.error << "\n" << run.log;
      EXPECT_EQ(DetailsLines(run.log), flags ? c.lines : std::vector<std::string>()) << run.log;
    }
  }
}

TEST_F(RasterFormatsTest, PagesSizedFromEachFormatsOwnResolution) {
  struct Case {
    const char* label;
    const char* file;
    Writer write;
    std::function<void()> set;
    std::vector<zbrpdf::PageSize> sizes;  // points
  };
  const Source s = Blocks(40, 30, {}, 91);
  const Source p16 = RandomIndexed(40, 30, TestPalette(16, 92), 93);
  // Zero asks for each image's own resolution; without this call the pages come out at 72 dpi, as
  // one of the last cases shows.
  auto imageDpi = [] { ASSERT_EQ(ZBR_SetDPI(0), 0); };
  // A JPEG header announcing 60000 x 60000 pixels at 2880 x 1440 dpi,
  // without any picture data: its pixels would not fit in memory, so the
  // resolution can only come from the header.
  zbrimg::JpegOptions big;
  // The picture itself is small and valid. Only its header is changed afterwards, so everything
  // around the size fields is correctly formed.
  big.width = 16;
  big.height = 16;
  big.densityUnit = 1;
  big.xDensity = 2880;
  big.yDensity = 1440;
  std::string hugeJpeg = zbrimg::JpegBytes(big);
  const size_t sof = zbrimg::JpegFrameOffset(hugeJpeg);
  ASSERT_NE(sof, std::string::npos);
  // After the frame marker come two bytes of length and one of precision, so the height is at 5
  // and the width at 7. Both are two bytes with the high one first: 60000 becomes 0xEA 0x60.
  for (size_t at : {sof + 5, sof + 7}) {
    hugeJpeg[at] = static_cast<char>(60000 >> 8);
    hugeJpeg[at + 1] = static_cast<char>(60000 & 0xFF);
  }
  // Cuts the file four bytes into the picture data. The headers remain complete, but nothing is
  // left that could be decoded.
  hugeJpeg = zbrimg::Truncated(hugeJpeg, zbrimg::JpegScanDataOffset(hugeJpeg) + 4);
  zbrimg::JpegOptions jpeg;
  jpeg.width = 40;
  jpeg.height = 30;
  jpeg.densityUnit = 1;
  jpeg.xDensity = 150;
  jpeg.yDensity = 300;
  zbrimg::PngOptions png;
  png.width = 40;
  png.height = 30;
  png.phys = true;
  // PNG states pixels per metre: 5906 * 0.0254 is about 150, and 11811 in the other direction
  // about 300.
  png.ppmX = 5906;  // 150 dpi
  png.ppmY = 11811;
  const TiffPage tiff{s, TiffKind::kRgb, COMPRESSION_NONE, 0, 300, 150};
  // A size is pixels * 72 / dpi. At 300 dpi, 40 pixels are 9.6 points; where the format uses both
  // values, 30 pixels at 150 dpi are 14.4 points high. The header-only JPEG gives 60000 * 72 /
  // 2880 = 1500 both ways, since only the horizontal value counts.
  const Case cases[] = {
      {"BMP at 300 x 150 dpi: the horizontal value", "a.bmp",
       Bytes([](const Source& x) { return BmpBytes(x, 24, 0, 11811, 5906); }, s), imageDpi, {{9.6, 7.2}}},
      {"PCX at 200 x 100 dpi: the horizontal value", "a.pcx",
       Bytes([](const Source& x) { return PcxBytes(x, 8, 3, 200, 100); }, s), imageDpi, {{14.4, 10.8}}},
      {"TGA states none: 96 dpi", "a.tga", Bytes([](const Source& x) { return TgaBytes(x, 2, 24, false); }, s),
       imageDpi, {{30, 22.5}}},
      {"GIF states none: 96 dpi", "a.gif", Bytes([](const Source& x) { return GifBytes({x}); }, p16), imageDpi,
       {{30, 22.5}}},
      {"TIFF at 300 x 150 dpi: both values", "a.tif", Tiff(tiff), imageDpi, {{9.6, 14.4}}},
      {"G4 TIFF at 300 x 150 dpi: both values", "a.tif",
       Tiff({BlackAndWhite(40, 30, 95, true), TiffKind::kMinIsWhite, COMPRESSION_CCITTFAX4, 0, 300, 150}), imageDpi,
       {{9.6, 14.4}}},
      // libtiff writes a vertical resolution of 0 when only the horizontal one is set.
      {"TIFF whose vertical resolution is 0: the horizontal value", "a.tif",
       Tiff({s, TiffKind::kRgb, COMPRESSION_NONE, 0, 200, 0}), imageDpi, {{14.4, 10.8}}},
      {"TIFF frames all take the first frame's resolution", "a.tif",
       [&](const std::string& path) {
         // The later frames state 100 and 50 dpi, yet 48 x 32 pixels are expected as 17.28 x 11.52
         // points, which is 200 dpi, the value of the first frame.
         WriteTiff(path, {{s, TiffKind::kRgb, COMPRESSION_NONE, 0, 200, 200},
                          {Blocks(48, 32, {}, 94), TiffKind::kRgb, COMPRESSION_NONE, 0, 100, 100},
                          {p16, TiffKind::kPalette, COMPRESSION_NONE, 0, 50, 25}});
         return s;
       },
       imageDpi, {{14.4, 10.8}, {17.28, 11.52}, {14.4, 10.8}}},
      {"JPEG at 150 x 300 dpi: the horizontal value", "a.jpg",
       [jpeg](const std::string& path) {
         zbrimg::WriteJpeg(path, jpeg);
         // The returned source is not used in this test, which compares page sizes only, so an
         // empty one is enough.
         return Source{};
       },
       imageDpi, {{19.2, 14.4}}},
      {"JPEG header only", "a.jpg",
       [hugeJpeg](const std::string& path) {
         zbrtest::WriteFile(path, hugeJpeg);
         return Source{};
       },
       imageDpi, {{1500, 1500}}},
      {"PNG at 150 x 300 dpi: the horizontal value", "a.png",
       [png](const std::string& path) {
         zbrimg::WritePng(path, png);
         return Source{};
       },
       imageDpi, {{19.2, 14.4}}},
      {"own resolution not asked for: 72 dpi", "a.tif", Tiff(tiff), [] {}, {{40, 30}}},
      {"144 dpi set", "a.bmp", Bytes([](const Source& x) { return BmpBytes(x, 24, 0, 11811, 5906); }, s),
       [] { ASSERT_EQ(ZBR_SetDPI(144), 0); }, {{20, 15}}},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    Fresh();
    // Applied after the reset, so the resolution set for one case does not reach the next.
    c.set();
    const std::string input = In(std::to_string(n++) + c.file);
    c.write(input);
    Add(input);
    RunOutcome run = MakePdf(Out("dpi.pdf"));
    ASSERT_EQ(run.result, 0) << run.error << "\n" << run.log;
    std::vector<zbrpdf::PageSize> sizes = zbrpdf::PageSizes(Out("dpi.pdf"));
    ASSERT_EQ(sizes.size(), c.sizes.size());
    for (size_t i = 0; i < sizes.size(); ++i) {
      EXPECT_NEAR(sizes[i].width, c.sizes[i].width, 0.01) << "page " << i + 1;
      EXPECT_NEAR(sizes[i].height, c.sizes[i].height, 0.01) << "page " << i + 1;
    }
  }
}

// ---- Extracted copies --------------------------------------------------------------------------

::testing::AssertionResult PngShows(const std::string& path, const Source& src) {
  std::string bytes = zbrtest::ReadFile(path);
  // Checks the signature itself, so that a file of another format under a .png name is reported as
  // such and not as a decoding error.
  if (bytes.compare(0, 8, "\x89PNG\r\n\x1a\n") != 0) return ::testing::AssertionFailure() << path << " is not a PNG";
  imaging::Image img;
  if (!imaging::Load(img, path.c_str(), imaging::kFormatPng))
    return ::testing::AssertionFailure() << path << ": " << img.lastError;
  if (img.width != src.w || img.height != src.h)
    return ::testing::AssertionFailure() << path << " is " << img.width << " x " << img.height;
  // Compares colours and not indices, so a copy may arrange its palette differently as long as it
  // shows the same picture.
  for (uint32_t y = 0; y < src.h; ++y)
    for (uint32_t x = 0; x < src.w; ++x)
      if (imgtest::ColourAt(img, x, y) != src.Colour(x, y))
        return ::testing::AssertionFailure() << path << ": pixel " << x << "," << y << " differs";
  return ::testing::AssertionSuccess();
}

TEST_F(RasterFormatsTest, TiffFramesAreCopiedBeforeAdjustment) {
  // A folder of its own, apart from the inputs and the PDF, so that listing it gives the extracted
  // copies and nothing else.
  const std::string folder = dir_.File("extracted");
  ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
  const std::vector<Frame> frames = {BilevelFrame(101), ColourFrame(102), PaletteFrame(103)};
  WriteFrames(In("three.tif"), frames);
  // Other formats are never copied.
  zbrtest::WriteFile(In("other.bmp"), BmpBytes(Blocks(48, 32, {}, 104), 24));
  zbrtest::WriteFile(In("other.gif"), GifBytes({RandomIndexed(37, 21, TestPalette(16, 105), 106)}));

  ASSERT_EQ(ZBR_SaveExtractedImages(folder.c_str()), 0);
  // The rotation makes the difference visible: a copy taken after it would be 21 x 37 and fail the
  // size check in PngShows.
  ASSERT_EQ(ZBR_Rotate(90), 0);
  // The TIFF stands between two files that are not copied. If they were counted, its frames would
  // not start at 001.
  Add(In("other.bmp"));
  Add(In("three.tif"));
  Add(In("other.gif"));
  RunOutcome run = MakePdf(Out("extracted.pdf"));
  ASSERT_EQ(run.result, 0) << run.error << "\n" << run.log;
  EXPECT_EQ(zbrtest::ListDir(folder), (std::vector<std::string>{"001.png", "002.png", "003.png"}));
  for (int k = 0; k < 3; ++k) {
    SCOPED_TRACE("frame " + std::to_string(k + 1));
    // File numbers start at 1 while the frames are counted from 0, so frame 0 is found in 001.png.
    EXPECT_TRUE(PngShows(folder + "/00" + std::to_string(k + 1) + ".png", frames[static_cast<size_t>(k)].page.src));
  }
  // The pages themselves are turned.
  std::vector<zbrpdf::PageSize> sizes = zbrpdf::PageSizes(Out("extracted.pdf"));
  // One BMP page, three TIFF pages and one GIF page. Entry 1 is the first TIFF frame, whose 37 x
  // 21 pixels give a page of 21 x 37 points after the quarter turn.
  ASSERT_EQ(sizes.size(), 5u);
  EXPECT_NEAR(sizes[1].width, 21, 0.01);
  EXPECT_NEAR(sizes[1].height, 37, 0.01);

  // The numbering runs on in the next run and over a reset.
  Fresh();
  // Set again because the reset came before it. The folder still holds the three earlier copies,
  // and the new ones must not overwrite them.
  ASSERT_EQ(ZBR_SaveExtractedImages(folder.c_str()), 0);
  Add(In("three.tif"));
  run = MakePdf(Out("extracted.pdf"));
  ASSERT_EQ(run.result, 0) << run.error << "\n" << run.log;
  EXPECT_EQ(zbrtest::ListDir(folder),
            (std::vector<std::string>{"001.png", "002.png", "003.png", "004.png", "005.png", "006.png"}));
  // The new copies follow the same order: 004 is the first frame again and 006 the third.
  EXPECT_TRUE(PngShows(folder + "/004.png", frames[0].page.src));
  EXPECT_TRUE(PngShows(folder + "/006.png", frames[2].page.src));
}

}  // namespace
