// BMP decoding: every depth, RLE, bit fields, row orders, OS/2 headers,
// resolution, DIB import and hostile files.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "imaging/image.h"
#include "imaging_fixtures.h"

using namespace imgtest;

namespace {

// Builds BMP files byte by byte from a plain description and checks that the decoder gives back
// the picture, or refuses the bytes with an error text. A BmpFixture goes through DibHeader and
// PixelData, and MakeBmp joins the two results behind a 14-byte file header; the DIB import test
// passes the two halves on as separate buffers. The expected colours or indices are worked out
// beside the stored values, top row first, while the decoded image is read with rows counted from
// the bottom. Bad files are made by patching fixed offsets of a valid one, so those offsets depend
// on the header layout written here.
struct BmpFixture {
  uint32_t w = 0, h = 0;
  int bits = 8;
  // Written to the header unchanged. The value 3 also makes DibHeader append three colour masks
  // after a 40-byte header.
  uint32_t compression = 0;
  bool topDown = false;
  uint32_t headerSize = 40;
  // Zero stands for a full palette of 2^bits entries, so a shorter palette needs its count here.
  // DibHeader writes all of palette whatever this says.
  uint32_t clrUsed = 0;
  std::vector<uint32_t> palette;  // 0xRRGGBB
  std::vector<uint32_t> values;   // top row first: indices, or 16/32-bit raw pixels, or 0xRRGGBB for 24
  // In the order red, green, blue, alpha. The alpha mask reaches the file only with headers of 56
  // bytes or more.
  uint32_t masks[4] = {0, 0, 0, 0};
  int32_t xppm = 0, yppm = 0;
  std::string rle;  // pixel data used as is when set
};

// Gives the info header, any masks and the palette without the file header, which is also the form
// that a DIB import takes.
std::string DibHeader(const BmpFixture& s) {
  std::string d;
  // The 12-byte header has 16-bit sizes and three-byte palette entries. It has no fields for
  // compression, resolution or colour count, so those settings, and topDown, have no effect here.
  if (s.headerSize == 12) {
    Put32(d, 12);
    Put16(d, s.w);
    Put16(d, s.h);
    Put16(d, 1);
    Put16(d, static_cast<uint32_t>(s.bits));
    for (uint32_t c : s.palette) {
      Put8(d, B(c));
      Put8(d, G(c));
      Put8(d, R(c));
    }
    return d;
  }
  Put32(d, s.headerSize);
  Put32(d, s.w);
  // A negative height marks rows stored top first: a height of 4 is written as 0xFFFFFFFC.
  Put32(d, s.topDown ? static_cast<uint32_t>(-static_cast<int32_t>(s.h)) : s.h);
  Put16(d, 1);
  Put16(d, static_cast<uint32_t>(s.bits));
  Put32(d, s.compression);
  Put32(d, 0);
  Put32(d, static_cast<uint32_t>(s.xppm));
  Put32(d, static_cast<uint32_t>(s.yppm));
  Put32(d, s.clrUsed);
  Put32(d, 0);
  // Longer headers hold the masks inside their declared size and are filled up with zeros: 124
  // bytes are 40 of fields, 16 of masks and 68 of filling. A 40-byte header has no room for them,
  // so with compression 3 they follow it and push the palette back by 12 bytes.
  if (s.headerSize >= 52) {
    for (int i = 0; i < 3; ++i) Put32(d, s.masks[i]);
    if (s.headerSize >= 56) Put32(d, s.masks[3]);
    while (d.size() < s.headerSize) Put8(d, 0);
  } else if (s.compression == 3) {
    for (int i = 0; i < 3; ++i) Put32(d, s.masks[i]);
  }
  // Entries are blue, green, red and a zero byte, one byte more than in the 12-byte header's
  // palette.
  for (uint32_t c : s.palette) {
    Put8(d, B(c));
    Put8(d, G(c));
    Put8(d, R(c));
    Put8(d, 0);
  }
  return d;
}

// Packs the values into stored rows. Without an rle stream, values must hold w * h entries, as
// nothing here checks the index.
std::string PixelData(const BmpFixture& s) {
  if (!s.rle.empty()) return s.rle;
  // Rows are padded to a multiple of four bytes. Seven pixels of 24 bits are 168 bits: (168 + 31)
  // / 32 = 6 words, so 24 bytes for 21 bytes of colour.
  size_t stride = ((static_cast<size_t>(s.w) * s.bits + 31) / 32) * 4;
  std::string out;
  for (uint32_t r = 0; r < s.h; ++r) {
    uint32_t y = s.topDown ? r : s.h - 1 - r;  // stored row r is picture row y
    std::string row(stride, '\0');
    for (uint32_t x = 0; x < s.w; ++x) {
      uint32_t v = s.values[static_cast<size_t>(y) * s.w + x];
      switch (s.bits) {
        // The leftmost pixel takes the highest bits of a byte. With 2 bits, pixel 5 goes into byte
        // 1 shifted by 6 - 2 * 1 = 4; with 4 bits, even pixels take the upper half. The values are
        // ORed in, which works because the row starts as zeros.
        case 1: row[x / 8] = static_cast<char>(row[x / 8] | ((v & 1) << (7 - x % 8))); break;
        case 2: row[x / 4] = static_cast<char>(row[x / 4] | ((v & 3) << (6 - 2 * (x % 4)))); break;
        case 4: row[x / 2] = static_cast<char>(row[x / 2] | ((v & 15) << ((x % 2) ? 0 : 4))); break;
        case 8: row[x] = static_cast<char>(v); break;
        case 16: Set16(row, 2 * x, v); break;
        case 24:
          row[3 * x] = static_cast<char>(B(v));
          row[3 * x + 1] = static_cast<char>(G(v));
          row[3 * x + 2] = static_cast<char>(R(v));
          break;
        case 32: Set32(row, 4 * x, v); break;
      }
    }
    out += row;
  }
  return out;
}

std::string MakeBmp(const BmpFixture& s) {
  std::string dib = DibHeader(s);
  std::string px = PixelData(s);
  std::string f = "BM";
  Put32(f, static_cast<uint32_t>(14 + dib.size() + px.size()));
  Put32(f, 0);
  // Pixels start right after the palette: with a 40-byte header and 256 colours that is 14 + 40 +
  // 1024 = 1078.
  Put32(f, static_cast<uint32_t>(14 + dib.size()));
  return f + dib + px;
}

// Stretches a channel of fewer than 8 bits to 0..255, rounding to nearest by adding half the
// divisor. For 5 bits, 16 becomes (16 * 255 + 15) / 31 = 132, and the largest value 31 becomes
// 255. bits must be at least 1, or the division is by zero.
uint8_t Scale(uint32_t v, int bits) {
  uint32_t maxv = (1u << bits) - 1;
  return static_cast<uint8_t>((v * 255u + maxv / 2) / maxv);
}

// A palette fixture with random indices, and the picture it shows.
BmpFixture PaletteFixture(uint32_t w, uint32_t h, int bits, int entries, uint32_t seed, Pic& pic) {
  BmpFixture s;
  s.w = w;
  s.h = h;
  s.bits = bits;
  s.palette = TestPalette(entries, seed);
  Rng rng(seed * 7 + 1);
  pic = Pic(w, h);
  for (uint32_t i = 0; i < w * h; ++i) {
    // The remainder keeps the index inside the palette, also when the palette has fewer entries
    // than the depth allows.
    uint32_t v = rng.Next() % static_cast<uint32_t>(entries);
    s.values.push_back(v);
    pic.rgb[i] = s.palette[v];
  }
  return s;
}

struct DepthCase {
  const char* name;
  int bits;
  uint32_t w, h;
  int entries;
  bool topDown;
  uint32_t headerSize;
  // Files of 2 bits per pixel are expected to come back with 4; depths 1, 4 and 8 stay as they
  // are.
  int wantBpp;
};

class BmpPaletteDepths : public ::testing::TestWithParam<DepthCase> {};

// Colours and indices are compared separately, since a reordered palette with matching indices
// would still show the right colours. GetPixelIndex counts rows from the bottom, hence c.h - 1 - y
// for picture row y.
TEST_P(BmpPaletteDepths, DecodesIndicesAndColours) {
  const DepthCase& c = GetParam();
  Pic pic;
  BmpFixture s = PaletteFixture(c.w, c.h, c.bits, c.entries, 77 + c.bits, pic);
  s.topDown = c.topDown;
  s.headerSize = c.headerSize;
  // Five colours at 4 bits need the count 5, or a reader would assume 16 entries and take pixel
  // bytes for colours. The 12-byte header has no field for it, so its cases use full palettes.
  if (c.headerSize != 12 && c.entries < (1 << c.bits)) s.clrUsed = static_cast<uint32_t>(c.entries);
  imaging::Image img;
  ASSERT_TRUE(Decode(img, MakeBmp(s), imaging::kFormatBmp)) << img.lastError;
  EXPECT_EQ(img.bpp, c.wantBpp);
  EXPECT_EQ(img.frameCount, 1);
  EXPECT_EQ(img.format, imaging::kFormatBmp);
  EXPECT_TRUE(SameColours(img, pic));
  // Indices are kept as stored.
  for (uint32_t y = 0; y < c.h; ++y)
    for (uint32_t x = 0; x < c.w; ++x)
      ASSERT_EQ(imaging::GetPixelIndex(img, x, c.h - 1 - y), s.values[y * c.w + x]) << x << "," << y;
}

// The widths leave partly filled bytes and row padding. At 1 bit, 13 pixels use two of four bytes,
// and 33 pixels pass the 32-bit limit and need a row of eight.
INSTANTIATE_TEST_SUITE_P(
    All, BmpPaletteDepths,
    ::testing::Values(DepthCase{"bits1", 1, 13, 5, 2, false, 40, 1}, DepthCase{"bits1wide", 1, 33, 3, 2, false, 40, 1},
                      DepthCase{"bits2", 2, 7, 4, 4, false, 40, 4}, DepthCase{"bits4", 4, 9, 6, 16, false, 40, 4},
                      DepthCase{"bits4few", 4, 5, 3, 5, false, 40, 4}, DepthCase{"bits8", 8, 11, 7, 256, false, 40, 8},
                      DepthCase{"bits8few", 8, 6, 6, 20, false, 40, 8},
                      DepthCase{"bits8topdown", 8, 5, 4, 256, true, 40, 8},
                      DepthCase{"bits4topdown", 4, 5, 4, 16, true, 40, 4},
                      DepthCase{"os2bits8", 8, 6, 3, 256, false, 12, 8},
                      DepthCase{"os2bits1", 1, 9, 2, 2, false, 12, 1},
                      DepthCase{"v5bits8", 8, 3, 3, 256, false, 124, 8}),
    [](const ::testing::TestParamInfo<DepthCase>& i) { return std::string(i.param.name); });

struct TrueCase {
  const char* name;
  int bits;
  uint32_t compression;
  uint32_t headerSize;
  uint32_t masks[4];
  bool topDown;
  bool wantAlpha;
};

class BmpTrueColour : public ::testing::TestWithParam<TrueCase> {};

TEST_P(BmpTrueColour, DecodesTo24Bits) {
  const TrueCase& c = GetParam();
  BmpFixture s;
  s.w = 7;
  s.h = 5;
  s.bits = c.bits;
  s.compression = c.compression;
  s.headerSize = c.headerSize;
  s.topDown = c.topDown;
  memcpy(s.masks, c.masks, sizeof s.masks);
  Pic pic(s.w, s.h);
  Rng rng(c.bits * 31 + c.compression);
  uint32_t m[4];
  // These are the masks for working out the expected picture. Without bit fields the file holds no
  // masks, so the format's defaults apply: 5-5-5 for 16 bits and 8-8-8 for the rest.
  if (c.compression == 3) memcpy(m, c.masks, sizeof m);
  else if (c.bits == 16) { m[0] = 0x7C00; m[1] = 0x3E0; m[2] = 0x1F; m[3] = 0; }
  else { m[0] = 0xFF0000; m[1] = 0xFF00; m[2] = 0xFF; m[3] = 0; }
  if (c.wantAlpha) pic.alpha.assign(s.w * s.h, 255);
  for (uint32_t i = 0; i < s.w * s.h; ++i) {
    uint32_t raw = rng.Next();
    // Bits beyond the depth are cut so that the expected colour comes from what the file can hold.
    // At 32 bits all of them stay, so the rgbx32 case has random bytes in its unused top byte and
    // must still show no alpha.
    if (c.bits == 16) raw &= 0xFFFF;
    if (c.bits == 24) raw &= 0xFFFFFF;
    s.values.push_back(raw);
    if (c.bits == 24) {
      pic.rgb[i] = raw;
      continue;
    }
    uint8_t ch[4];
    for (int k = 0; k < 4; ++k) {
      // A missing channel has to be skipped before the shift is computed, because __builtin_ctz is
      // undefined for zero.
      if (!m[k]) { ch[k] = 0; continue; }
      int shift = __builtin_ctz(m[k]);
      int bits = __builtin_popcount(m[k]);
      uint32_t v = (raw & m[k]) >> shift;
      // Channels of 8 bits or more keep their top 8: the 10-bit value 513 gives 513 >> 2 = 128.
      // Narrower ones are stretched: mask 0x07E0 has shift 5 and 6 bits, so a value of 32 becomes
      // 130.
      ch[k] = bits >= 8 ? static_cast<uint8_t>(v >> (bits - 8)) : Scale(v, bits);
    }
    pic.rgb[i] = Rgb(ch[0], ch[1], ch[2]);
    if (c.wantAlpha) pic.alpha[i] = ch[3];
  }
  imaging::Image img;
  ASSERT_TRUE(Decode(img, MakeBmp(s), imaging::kFormatBmp)) << img.lastError;
  EXPECT_EQ(img.bpp, 24);
  EXPECT_EQ(imaging::HasAlpha(img), c.wantAlpha);
  EXPECT_TRUE(SameColours(img, pic));
}

// The bgra32v5 case alone has an alpha mask and expects alpha. The 40-byte bit-field cases have
// their masks behind the header, the 124-byte ones inside it.
INSTANTIATE_TEST_SUITE_P(
    All, BmpTrueColour,
    ::testing::Values(TrueCase{"rgb555", 16, 0, 40, {0, 0, 0, 0}, false, false},
                      TrueCase{"rgb565", 16, 3, 40, {0xF800, 0x07E0, 0x001F, 0}, false, false},
                      TrueCase{"rgb444v5", 16, 3, 124, {0x0F00, 0x00F0, 0x000F, 0}, false, false},
                      TrueCase{"rgb24", 24, 0, 40, {0, 0, 0, 0}, false, false},
                      TrueCase{"rgb24topdown", 24, 0, 40, {0, 0, 0, 0}, true, false},
                      TrueCase{"rgbx32", 32, 0, 40, {0, 0, 0, 0}, false, false},
                      TrueCase{"bgra32v5", 32, 3, 124, {0xFF0000, 0xFF00, 0xFF, 0xFF000000}, false, true},
                      TrueCase{"rgb101010", 32, 3, 40, {0x3FF00000, 0x000FFC00, 0x000003FF, 0}, true, false}),
    [](const ::testing::TestParamInfo<TrueCase>& i) { return std::string(i.param.name); });

// Dots per inch are pixels per metre times 0.0254, rounded: 11811 gives 299.9994 and must become
// 300. Zero or negative values fall back to 96, and each axis does so alone, as the pair -5 and
// 2835 shows with 96 and 72.
TEST(BmpResolution, PixelsPerMetreBecomeDpi) {
  struct { int32_t x, y; int wantX, wantY; } cases[] = {
      {3780, 3780, 96, 96}, {11811, 5906, 300, 150}, {0, 0, 96, 96}, {-5, 2835, 96, 72}};
  for (auto& c : cases) {
    Pic pic;
    BmpFixture s = PaletteFixture(2, 2, 8, 256, 3, pic);
    s.xppm = c.x;
    s.yppm = c.y;
    imaging::Image img;
    ASSERT_TRUE(Decode(img, MakeBmp(s), imaging::kFormatBmp));
    EXPECT_EQ(img.xDpi, c.wantX) << c.x;
    EXPECT_EQ(img.yDpi, c.wantY) << c.y;
  }
}

// RLE streams written by hand, with the picture each should give.
struct RleCase {
  const char* name;
  int bits;
  uint32_t w, h;
  // Codes are pairs of count and value. After a zero, 0 ends the line, 1 ends the bitmap, 2 moves
  // by the next two bytes, and 3 or more starts that many literal pixels. In rle8runs, 3 5 1 6
  // draws 5 5 5 6 as the bottom row, and after 0 0 the pairs 2 7 2 8 draw 7 7 8 8 above it.
  std::vector<uint8_t> stream;
  std::vector<uint32_t> indices;  // top row first; 0 where nothing was drawn
  // When false, decoding must fail with a text, and indices stays empty because it is never read.
  bool ok;
};

class BmpRle : public ::testing::TestWithParam<RleCase> {};

TEST_P(BmpRle, Decodes) {
  const RleCase& c = GetParam();
  BmpFixture s;
  s.w = c.w;
  s.h = c.h;
  s.bits = c.bits;
  // RLE8 is compression 1 and RLE4 is 2. In RLE4 a value byte holds two indices that alternate, so
  // 5 0x12 draws 1 2 1 2 1.
  s.compression = c.bits == 8 ? 1 : 2;
  s.palette = TestPalette(1 << c.bits, 9);
  s.rle.assign(c.stream.begin(), c.stream.end());
  imaging::Image img;
  bool ok = Decode(img, MakeBmp(s), imaging::kFormatBmp);
  ASSERT_EQ(ok, c.ok) << img.lastError;
  if (!ok) {
    EXPECT_NE(img.lastError[0], 0);
    return;
  }
  EXPECT_EQ(img.bpp, c.bits);
  for (uint32_t y = 0; y < c.h; ++y)
    for (uint32_t x = 0; x < c.w; ++x)
      EXPECT_EQ(imaging::GetPixelIndex(img, x, c.h - 1 - y), c.indices[y * c.w + x]) << x << "," << y;
}

// Rows are stored bottom first, so the first row of the stream is the last
// row of the picture.
INSTANTIATE_TEST_SUITE_P(
    All, BmpRle,
    ::testing::Values(
        RleCase{"rle8runs", 8, 4, 2, {3, 5, 1, 6, 0, 0, 2, 7, 2, 8, 0, 1}, {7, 7, 8, 8, 5, 5, 5, 6}, true},
        // absolute run of 3 (padded to an even count), end of line, a delta of (1, 0)
        RleCase{"rle8absolute", 8, 4, 3, {0, 3, 1, 2, 3, 0, 0, 0, 0, 2, 1, 0, 1, 9, 0, 1},
                {0, 0, 0, 0, 0, 9, 0, 0, 1, 2, 3, 0}, true},
        // a run past the width is clipped, the next line starts clean
        RleCase{"rle8overrun", 8, 3, 2, {200, 4, 0, 0, 1, 1, 0, 1}, {1, 0, 0, 4, 4, 4}, true},
        // an absolute run past the width is clipped too
        RleCase{"rle8absoluteoverrun", 8, 2, 1, {0, 5, 1, 2, 3, 4, 5, 0, 0, 1}, {1, 2}, true},
        // no end-of-bitmap code after the last row: fine
        RleCase{"rle8noend", 8, 2, 2, {2, 1, 0, 0, 2, 3}, {3, 3, 1, 1}, true},
        // delta beyond the bottom ends the picture
        RleCase{"rle8deltaout", 8, 2, 2, {1, 4, 0, 2, 0, 200, 1, 5}, {0, 0, 4, 0}, true},
        // data ends while rows are missing
        RleCase{"rle8truncated", 8, 2, 4, {2, 1, 0, 0}, {}, false},
        // absolute run longer than the data
        RleCase{"rle8absolutetruncated", 8, 8, 1, {0, 8, 1, 2}, {}, false},
        RleCase{"rle4runs", 4, 5, 1, {5, 0x12, 0, 1}, {1, 2, 1, 2, 1}, true},
        RleCase{"rle4absolute", 4, 4, 2, {0, 3, 0x34, 0x50, 0, 0, 4, 0xAB, 0, 1}, {0xA, 0xB, 0xA, 0xB, 3, 4, 5, 0},
                true}),
    [](const ::testing::TestParamInfo<RleCase>& i) { return std::string(i.param.name); });

// A small RLE8 file of 6000 x 6000 pixels loads within 48 MB, but its
// quarter turn needs the turned copy beside it: the two count together.
TEST(BmpBudget, RotationCountsTheImageAndItsCopy) {
  BmpFixture s;
  s.w = s.h = 6000;
  s.bits = 8;
  s.compression = 1;
  s.palette = TestPalette(256, 4);
  // The explicit length 4 is needed because the text contains zero bytes, at which a plain C
  // string would end.
  for (int i = 0; i < 299; ++i) s.rle += std::string("\x04\x07\x00\x00", 4);  // a short run, end of line
  s.rle += std::string("\x00\x01", 2);                                        // end of bitmap
  const std::string file = MakeBmp(s);
  // The file has 1078 bytes before the pixels, 299 * 4 for the lines and 2 for the end: 2276 in
  // all.
  ASSERT_LT(file.size(), 3000u);
  {
    // One image takes 6000 * 6000 = 36,000,000 bytes. That fits into 48 << 20 = 50,331,648, but
    // two take 72,000,000 and need the later budget of 80 << 20 = 83,886,080. The inner block ends
    // this budget's life before the larger one is created.
    ScopedPixelBudget budget(uint64_t{48} << 20);
    imaging::Image img;
    ASSERT_TRUE(Decode(img, file, imaging::kFormatBmp)) << img.lastError;
    EXPECT_FALSE(imaging::Rotate(img, 90));
    EXPECT_TRUE(ErrorHas(img, "needs more memory than allowed")) << img.lastError;
    EXPECT_EQ(img.width, 6000u);  // left as it was
  }
  ScopedPixelBudget budget(uint64_t{80} << 20);
  imaging::Image img;
  ASSERT_TRUE(Decode(img, file, imaging::kFormatBmp)) << img.lastError;
  ASSERT_TRUE(imaging::Rotate(img, 90)) << img.lastError;
  // Row 5999 counts from the bottom, so this is the top left pixel, where a clockwise turn puts
  // the bottom left one. A turn the other way would bring an undrawn 0 here.
  EXPECT_EQ(imaging::GetPixelIndex(img, 0, 5999), 7u);  // the bottom row's run, now down the left side
}

// Header and pixels go in as separate buffers with no file header. Six pixels of 4 bits fill a
// four-byte row, so the bits are 12 bytes, and taking 6 away leaves one and a half rows.
TEST(BmpDib, ImportsHeaderPaletteAndBits) {
  Pic pic;
  BmpFixture s = PaletteFixture(6, 3, 4, 16, 21, pic);
  std::string info = DibHeader(s);
  std::string bits = PixelData(s);
  imaging::Image img;
  ASSERT_TRUE(imaging::FromDib(img, reinterpret_cast<const uint8_t*>(info.data()), info.size(),
                               reinterpret_cast<const uint8_t*>(bits.data()), bits.size()))
      << img.lastError;
  EXPECT_EQ(img.bpp, 4);
  EXPECT_TRUE(SameColours(img, pic));
  // Short bits are refused.
  EXPECT_FALSE(imaging::FromDib(img, reinterpret_cast<const uint8_t*>(info.data()), info.size(),
                                reinterpret_cast<const uint8_t*>(bits.data()), bits.size() - 6));
  EXPECT_NE(img.lastError[0], 0);
  // The same image held a good picture before the failed import, so this also shows that the old
  // picture does not stay behind.
  EXPECT_FALSE(imaging::IsValid(img));
}

TEST(BmpFile, LoadsFromPathAndRetriesByContent) {
  zbrtest::ScratchDir dir("bmp");
  Pic pic;
  BmpFixture s = PaletteFixture(4, 4, 8, 256, 5, pic);
  std::string path = dir.File("picture.tga");  // wrong name, right bytes
  zbrtest::WriteFile(path, MakeBmp(s));
  imaging::Image img;
  // Both the name and the requested format say TGA. Loading must still succeed, and the image must
  // report the format that its bytes have.
  ASSERT_TRUE(imaging::Load(img, path.c_str(), imaging::kFormatTga)) << img.lastError;
  EXPECT_EQ(img.format, imaging::kFormatBmp);
  EXPECT_TRUE(SameColours(img, pic));
  EXPECT_EQ(imaging::DetectFileFormat(path.c_str()), imaging::kFormatBmp);
  EXPECT_FALSE(imaging::Load(img, dir.File("missing.bmp").c_str(), imaging::kFormatBmp));
  EXPECT_NE(std::string(img.lastError).find("cannot open"), std::string::npos) << img.lastError;
}

struct BadCase {
  const char* name;
  std::string bytes;
};

// Starts from a valid 8 x 8 file of 14 + 40 + 1024 + 64 = 1142 bytes. The info header begins at
// 14, with width at +4, height at +8, bit count at +14 and compression at +16. s is set back to
// the valid file before a new patch so that faults do not add up.
std::vector<BadCase> BadBmps() {
  Pic pic;
  BmpFixture good = PaletteFixture(8, 8, 8, 256, 1, pic);
  std::string ok = MakeBmp(good);
  std::vector<BadCase> v;
  v.push_back({"empty", ""});
  v.push_back({"magiconly", "BM"});
  v.push_back({"wrongmagic", "XM" + ok.substr(2)});
  v.push_back({"headertruncated", ok.substr(0, 30)});
  v.push_back({"pixelstruncated", ok.substr(0, ok.size() - 20)});
  std::string s = ok;
  Set32(s, 14 + 4, 0);
  v.push_back({"zerowidth", s});
  s = ok;
  Set32(s, 14 + 8, 0);
  v.push_back({"zeroheight", s});
  s = ok;
  // The product of these sizes is close to 2^62; kept in 32 bits it would wrap to 1 and look tiny.
  Set32(s, 14 + 4, 0x7FFFFFFF);
  Set32(s, 14 + 8, 0x7FFFFFFF);
  v.push_back({"hugedims", s});
  s = ok;
  // Claims 3,600,000,000 bytes of pixels where 64 are present.
  Set32(s, 14 + 4, 60000);
  Set32(s, 14 + 8, 60000);
  v.push_back({"largedimsfewbytes", s});
  s = ok;
  // As a signed number this is the smallest int32_t, whose negation for a top-down picture does
  // not fit the type.
  Set32(s, 14 + 8, 0x80000000u);
  v.push_back({"heightintmin", s});
  s = ok;
  Set16(s, 14 + 14, 7);
  v.push_back({"badbitcount", s});
  s = ok;
  Set32(s, 14 + 16, 9);
  v.push_back({"badcompression", s});
  s = ok;
  Set32(s, 14, 300);
  v.push_back({"badheadersize", s});
  s = ok.substr(0, 14 + 40 + 1024);
  // Offset 10 holds the start of the pixels, here almost 4 GiB into a file of 1078 bytes.
  Set32(s, 10, 0xFFFFFF00u);
  v.push_back({"offsetpastend", s});
  s = ok;
  Set32(s, 14 + 16, 1);  // RLE8 claimed for a 8x8 with nothing but zero bytes
  s = s.substr(0, 14 + 40 + 1024 + 4);
  v.push_back({"rletooshort", s});
  // The stream is well formed, as an end of bitmap alone may leave a picture blank. What is left
  // to refuse is the claim of 1,600,000,000 pixels from a file of 1080 bytes.
  BmpFixture big;
  big.w = 40000;
  big.h = 40000;
  big.bits = 8;
  big.compression = 1;
  big.palette = TestPalette(256, 2);
  big.rle = std::string("\x00\x01", 2);
  v.push_back({"rlehugefromtiny", MakeBmp(big)});
  return v;
}

TEST(BmpBadInput, FailsCleanlyWithText) {
  for (const BadCase& c : BadBmps()) {
    // A new image for each case keeps an error text from an earlier case out of the checks. For
    // the empty case, data() still gives a valid pointer with size 0.
    imaging::Image img;
    EXPECT_FALSE(Decode(img, c.bytes, imaging::kFormatBmp)) << c.name;
    EXPECT_NE(img.lastError[0], 0) << c.name;
    EXPECT_FALSE(imaging::IsValid(img)) << c.name;
    // The retrying entry point fails the same way and keeps the text.
    EXPECT_FALSE(imaging::LoadMemory(img, reinterpret_cast<const uint8_t*>(c.bytes.data()), c.bytes.size(),
                                     imaging::kFormatBmp))
        << c.name;
    EXPECT_NE(img.lastError[0], 0) << c.name;
  }
}

}  // namespace
