// Pixel operations at every depth: quarter turns, flip, mirror, grey,
// negative, depth changes, resampling, imports and format detection.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "imaging/image.h"
#include "imaging_fixtures.h"

using namespace imgtest;

namespace {

// An image of the given depth with random values, a colour palette and,
// when asked, an alpha plane.
imaging::Image RandomImage(uint32_t w, uint32_t h, int bpp, bool alpha, uint32_t seed) {
  // Pixel values are drawn from the generator before any alpha, so one seed and size gives the
  // same picture with and without an alpha plane. EXPECT_TRUE is used because ASSERT macros can't
  // appear in a function that returns a value.
  imaging::Image img;
  EXPECT_TRUE(imaging::Create(img, w, h, bpp));
  Rng rng(seed);
  if (bpp <= 8) {
    std::vector<uint32_t> pal = TestPalette(1 << bpp, seed + 3);
    // The entry is filled blue, green, red, while the test palette holds 0xRRGGBB values. All 1 <<
    // bpp entries are set, so any index drawn below has a colour.
    for (int i = 0; i < (1 << bpp); ++i) imaging::SetPaletteColor(img, i, imaging::PaletteEntry{B(pal[i]), G(pal[i]), R(pal[i]), 0});
  }
  // A 24-bit pixel takes a whole 0xRRGGBB value; a palette pixel takes an index below 1 << bpp,
  // for example 0 to 15 at 4 bits.
  for (uint32_t y = 0; y < h; ++y)
    for (uint32_t x = 0; x < w; ++x)
      imaging::SetPixelIndex(img, x, y, bpp == 24 ? rng.Next() & 0xFFFFFF : rng.Next() % (1u << bpp));
  if (alpha) {
    // One byte per pixel with no row padding, unlike the pixel rows. The product is formed in
    // size_t so that it can't wrap at 32 bits.
    img.alpha.resize(static_cast<size_t>(w) * h);
    for (uint8_t& a : img.alpha) a = static_cast<uint8_t>(rng.Next());
  }
  return img;
}

// Values and alpha in top-down order, as a test sees the picture.
struct Grid {
  uint32_t w, h;
  std::vector<uint32_t> v;
  // Holds 0 to 255, or -1 where the image has no alpha plane, so a plane lost by an operation
  // differs from one that is merely zero.
  std::vector<int> a;
  uint32_t at(uint32_t x, uint32_t y) const { return v[y * w + x]; }
  int alphaAt(uint32_t x, uint32_t y) const { return a[y * w + x]; }
};

// Palette images yield indices here, not colours, so comparing two grids shows that values moved
// without being remapped. The image stores its bottom row first, so shown row y is read from
// stored row height - 1 - y.
Grid GridOf(const imaging::Image& img) {
  Grid g{img.width, img.height, {}, {}};
  for (uint32_t y = 0; y < img.height; ++y)
    for (uint32_t x = 0; x < img.width; ++x) {
      g.v.push_back(imaging::GetPixelIndex(img, x, img.height - 1 - y));
      const uint8_t* ar = imaging::AlphaRow(img, img.height - 1 - y);
      g.a.push_back(ar ? ar[x] : -1);
    }
  return g;
}

using Mapper = void (*)(const Grid& in, uint32_t x, uint32_t y, uint32_t& sx, uint32_t& sy);

// Walks the result and asks the mapper which source pixel belongs at each place, so every result
// pixel is checked once. The sizes are asserted first because the grid lookups rely on them. A
// failed ASSERT leaves this helper only; the calling test goes on.
void ExpectMapped(const Grid& before, const imaging::Image& after, uint32_t w, uint32_t h, Mapper map,
                  const char* what) {
  ASSERT_EQ(after.width, w) << what;
  ASSERT_EQ(after.height, h) << what;
  Grid g = GridOf(after);
  for (uint32_t y = 0; y < h; ++y)
    for (uint32_t x = 0; x < w; ++x) {
      uint32_t sx, sy;
      map(before, x, y, sx, sy);
      ASSERT_EQ(g.at(x, y), before.at(sx, sy)) << what << " at " << x << "," << y;
      ASSERT_EQ(g.alphaAt(x, y), before.alphaAt(sx, sy)) << what << " alpha at " << x << "," << y;
    }
}

// Picture seen clockwise by 90: the shown (x, y) comes from stored (y, H-1-x).
void Cw90(const Grid& in, uint32_t x, uint32_t y, uint32_t& sx, uint32_t& sy) { sx = y; sy = in.h - 1 - x; }
void Cw180(const Grid& in, uint32_t x, uint32_t y, uint32_t& sx, uint32_t& sy) { sx = in.w - 1 - x; sy = in.h - 1 - y; }
// On a 13 x 7 picture the result is 7 x 13, and its top-left pixel (0, 0) comes from (12, 0), the
// old top-right corner.
void Cw270(const Grid& in, uint32_t x, uint32_t y, uint32_t& sx, uint32_t& sy) { sx = in.w - 1 - y; sy = x; }
void Flipped(const Grid& in, uint32_t x, uint32_t y, uint32_t& sx, uint32_t& sy) { sx = x; sy = in.h - 1 - y; }
void Mirrored(const Grid& in, uint32_t x, uint32_t y, uint32_t& sx, uint32_t& sy) { sx = in.w - 1 - x; sy = y; }

struct DepthCase {
  int bpp;
  bool alpha;
};

class OpsAtDepth : public ::testing::TestWithParam<DepthCase> {};

TEST_P(OpsAtDepth, QuarterTurnsMoveEveryPixel) {
  const DepthCase& c = GetParam();
  // The swap flag marks turns that exchange width and height. The angles -90 and 450 must act as
  // 270 and 90, so whole turns are taken off and negative angles wrap round.
  struct { double angle; Mapper map; bool swap; } turns[] = {
      {90, Cw90, true}, {180, Cw180, false}, {270, Cw270, true}, {-90, Cw270, true}, {450, Cw90, true}};
  // Small sizes and sizes with whole 8 x 8 blocks and ragged edges.
  struct { uint32_t w, h; } sizes[] = {{13, 7}, {37, 21}, {16, 24}, {1, 9}};
  for (auto& z : sizes)
    for (auto& t : turns) {
      imaging::Image img = RandomImage(z.w, z.h, c.bpp, c.alpha, 11 + z.w);
      // The two resolutions differ so that a quarter turn that forgot to exchange them would be
      // noticed.
      imaging::SetDpi(img, 300, 150);
      // Rotate works in place, so the source grid has to be taken before the call.
      Grid before = GridOf(img);
      ASSERT_TRUE(imaging::Rotate(img, t.angle)) << img.lastError;
      EXPECT_EQ(img.bpp, c.bpp);
      // The row length must follow the new width: a 13 x 7 picture at 8 bits goes from 16-byte
      // rows to 8-byte rows after a quarter turn.
      EXPECT_EQ(img.stride, imaging::StrideFor(img.width, c.bpp));
      ExpectMapped(before, img, t.swap ? z.h : z.w, t.swap ? z.w : z.h, t.map, "rotate");
      EXPECT_EQ(img.xDpi, t.swap ? 150 : 300) << t.angle;
      EXPECT_EQ(img.yDpi, t.swap ? 300 : 150) << t.angle;
    }
  // Four quarter turns give the picture back.
  imaging::Image img = RandomImage(9, 5, c.bpp, c.alpha, 12);
  // The stored bytes are compared, row padding included, which is stricter than comparing grids:
  // unused bits at the row ends must come back as they were too.
  std::vector<uint8_t> pixels = img.pixels;
  for (int i = 0; i < 4; ++i) ASSERT_TRUE(imaging::Rotate(img, 90));
  EXPECT_EQ(img.pixels, pixels);
  // Turns of 0 and 360 degrees count as success and leave the pixels alone, unlike the angles that
  // are refused.
  ASSERT_TRUE(imaging::Rotate(img, 0));
  ASSERT_TRUE(imaging::Rotate(img, 360));
  EXPECT_EQ(img.pixels, pixels);
}

TEST_P(OpsAtDepth, FlipAndMirror) {
  const DepthCase& c = GetParam();
  // At 1 bit these widths give a single used bit, one full byte, and a full byte plus five bits.
  // At 4 bits, 13 pixels also leave the last byte half used, so mirroring can't simply reverse
  // bytes.
  for (uint32_t w : {1u, 8u, 13u}) {
    imaging::Image img = RandomImage(w, 6, c.bpp, c.alpha, w);
    Grid before = GridOf(img);
    ASSERT_TRUE(imaging::Flip(img));
    ExpectMapped(before, img, w, 6, Flipped, "flip");
    imaging::Image m = RandomImage(w, 5, c.bpp, c.alpha, w + 1);
    Grid mb = GridOf(m);
    ASSERT_TRUE(imaging::Mirror(m));
    ExpectMapped(mb, m, w, 5, Mirrored, "mirror");
  }
  // A half turn followed by a flip mirrors the picture.
  imaging::Image a = RandomImage(10, 4, c.bpp, c.alpha, 3);
  // The copy has to be made before the turn, since both routes must start from the same picture.
  imaging::Image b = a;
  ASSERT_TRUE(imaging::Rotate(a, 180));
  ASSERT_TRUE(imaging::Flip(a));
  ASSERT_TRUE(imaging::Mirror(b));
  // Shown pixel (0, 0) after the flip is (0, 3) of the turned picture, which is (9, 0) of the 10 x
  // 4 original, just where Mirror takes it from. Only pixel values are compared here, not alpha.
  EXPECT_EQ(GridOf(a).v, GridOf(b).v);
}

TEST_P(OpsAtDepth, GreyAndNegativeChangeColoursOnly) {
  const DepthCase& c = GetParam();
  imaging::Image img = RandomImage(11, 4, c.bpp, c.alpha, 21);
  // Negative and GrayScale change the image in place, so this copy serves as the reference for
  // both halves of the test.
  imaging::Image ref = img;
  ASSERT_TRUE(imaging::Negative(img));
  for (uint32_t y = 0; y < 4; ++y)
    for (uint32_t x = 0; x < 11; ++x) {
      // Colours are compared after palette lookup, so an operation may change either the palette
      // or the indices. The reserved field carries the pixel's alpha and must pass through
      // untouched.
      imaging::PaletteEntry a = imaging::GetPixelColor(ref, x, y), b = imaging::GetPixelColor(img, x, y);
      ASSERT_EQ(b.red, 255 - a.red);
      ASSERT_EQ(b.green, 255 - a.green);
      ASSERT_EQ(b.blue, 255 - a.blue);
      ASSERT_EQ(b.reserved, a.reserved);
    }
  EXPECT_EQ(img.bpp, c.bpp);

  img = ref;
  ASSERT_TRUE(imaging::GrayScale(img));
  // True colour drops to 8 bits because one grey channel is enough; palette images keep their
  // depth and have only their colours changed.
  EXPECT_EQ(img.bpp, c.bpp == 24 ? 8 : c.bpp);
  if (img.bpp == 8) {
    EXPECT_TRUE(imaging::IsGrayScale(img));
  }
  for (uint32_t y = 0; y < 4; ++y)
    for (uint32_t x = 0; x < 11; ++x) {
      imaging::PaletteEntry a = imaging::GetPixelColor(ref, x, y), b = imaging::GetPixelColor(img, x, y);
      // The weights add up to 1000 and the 500 rounds to nearest, so white gives exactly 255 and
      // the result fits a byte. Pure red gives (76245 + 500) / 1000 = 76.
      uint8_t luma = static_cast<uint8_t>((a.red * 299u + a.green * 587u + a.blue * 114u + 500u) / 1000u);
      ASSERT_EQ(b.red, luma);
      ASSERT_EQ(b.green, luma);
      ASSERT_EQ(b.blue, luma);
      ASSERT_EQ(b.reserved, a.reserved);
    }
}

TEST_P(OpsAtDepth, DepthIncreaseKeepsColours) {
  const DepthCase& c = GetParam();
  for (int target : {4, 8, 24}) {
    imaging::Image img = RandomImage(9, 3, c.bpp, c.alpha, 31);
    imaging::Image ref = img;
    ASSERT_TRUE(imaging::IncreaseBpp(img, target)) << img.lastError;
    // A target at or below the present depth succeeds and changes nothing: an 8-bit image asked
    // for 4 bits stays at 8.
    EXPECT_EQ(img.bpp, std::max(c.bpp, target));
    for (uint32_t y = 0; y < 3; ++y)
      for (uint32_t x = 0; x < 9; ++x) {
        imaging::PaletteEntry a = imaging::GetPixelColor(ref, x, y), b = imaging::GetPixelColor(img, x, y);
        // Indices may be renumbered or replaced by direct colour when the depth grows, so only the
        // colours seen are compared.
        ASSERT_EQ(Rgb(a.red, a.green, a.blue), Rgb(b.red, b.green, b.blue));
        ASSERT_EQ(a.reserved, b.reserved);
      }
  }
}

INSTANTIATE_TEST_SUITE_P(All, OpsAtDepth,
                         ::testing::Values(DepthCase{1, false}, DepthCase{4, false}, DepthCase{8, false},
                                           DepthCase{24, false}, DepthCase{8, true}, DepthCase{24, true},
                                           DepthCase{1, true}),
                         [](const ::testing::TestParamInfo<DepthCase>& i) {
                           // Test names must be unique and alphanumeric; the suffix separates bpp8
                           // from bpp8alpha.
                           return "bpp" + std::to_string(i.param.bpp) + (i.param.alpha ? "alpha" : "");
                         });

TEST(Ops, RotateRefusesOtherAngles) {
  imaging::Image img = RandomImage(4, 3, 8, false, 1);
  std::vector<uint8_t> px = img.pixels;
  // A refused angle must leave a message and an untouched image, so the caller can go on using it.
  EXPECT_FALSE(imaging::Rotate(img, 45));
  EXPECT_NE(img.lastError[0], 0);
  EXPECT_EQ(img.pixels, px);
  EXPECT_EQ(img.width, 4u);
  // A default image has no pixels; each operation below has to report failure instead of working
  // on it.
  imaging::Image empty;
  EXPECT_FALSE(imaging::Rotate(empty, 90));
  EXPECT_FALSE(imaging::Flip(empty));
  EXPECT_FALSE(imaging::Mirror(empty));
  EXPECT_FALSE(imaging::GrayScale(empty));
  EXPECT_FALSE(imaging::Negative(empty));
  EXPECT_FALSE(imaging::IncreaseBpp(empty, 24));
  EXPECT_FALSE(imaging::Resample(empty, 2, 2));
  // The image is valid here, so it is the target depth that gets refused: 16 and 2 bits are not
  // supported.
  EXPECT_FALSE(imaging::IncreaseBpp(img, 16));
  EXPECT_FALSE(imaging::DecreaseBpp(img, 2));
}

TEST(Ops, NegativeOfGreyKeepsTheIdentityPalette) {
  imaging::Image img = RandomImage(5, 5, 8, false, 2);
  ASSERT_TRUE(imaging::GrayScale(img));
  ASSERT_TRUE(imaging::IsGrayScale(img));
  imaging::Image ref = img;
  // For a grey image the pixel values are inverted and the palette is left alone. Inverting the
  // palette would look the same on screen but would end the rule that index equals grey level,
  // which IsGrayScale reports.
  ASSERT_TRUE(imaging::Negative(img));
  EXPECT_TRUE(imaging::IsGrayScale(img));
  for (uint32_t y = 0; y < 5; ++y)
    for (uint32_t x = 0; x < 5; ++x)
      EXPECT_EQ(imaging::GetPixelIndex(img, x, y), 255 - imaging::GetPixelIndex(ref, x, y));
}

TEST(Ops, DepthDecrease) {
  // Few colours: exact palettes at 8 and 4 bits.
  imaging::Image img;
  ASSERT_TRUE(imaging::Create(img, 20, 10, 24));
  const uint32_t colours[5] = {0xFF0000, 0x00FF00, 0x0000FF, 0x123456, 0xFFFFFF};
  // The diagonal pattern puts all five colours in every row, and neighbours always differ.
  for (uint32_t y = 0; y < 10; ++y)
    for (uint32_t x = 0; x < 20; ++x) imaging::SetPixelIndex(img, x, y, colours[(x + y) % 5]);
  for (int target : {8, 4}) {
    imaging::Image d = img;
    ASSERT_TRUE(imaging::DecreaseBpp(d, target)) << d.lastError;
    EXPECT_EQ(d.bpp, target);
    // The palette size counts the colours really used, not the 256 or 16 that the depth allows.
    EXPECT_EQ(d.paletteSize, 5);
    for (uint32_t y = 0; y < 10; ++y)
      for (uint32_t x = 0; x < 20; ++x) ASSERT_EQ(ColourAt(d, x, y), ColourAt(img, x, y));
  }
  // Many colours: the nearest palette colour, never far off.
  imaging::Image many = RandomImage(64, 32, 24, false, 9);
  // 2048 random pixels hold far more than 256 colours, so no exact palette can exist. The limits
  // below apply to each channel separately, and green has the tighter one.
  imaging::Image d8 = many;
  ASSERT_TRUE(imaging::DecreaseBpp(d8, 8));
  EXPECT_EQ(d8.bpp, 8);
  for (uint32_t y = 0; y < 32; ++y)
    for (uint32_t x = 0; x < 64; ++x) {
      uint32_t a = ColourAt(many, x, y), b = ColourAt(d8, x, y);
      ASSERT_LE(std::abs(R(a) - R(b)), 26);
      ASSERT_LE(std::abs(G(a) - G(b)), 22);
      ASSERT_LE(std::abs(B(a) - B(b)), 26);
    }
  imaging::Image d4 = many;
  ASSERT_TRUE(imaging::DecreaseBpp(d4, 4));
  EXPECT_EQ(d4.bpp, 4);
  // To 1 bit: a luminance threshold, 0 black and 1 white.
  imaging::Image d1 = many;
  ASSERT_TRUE(imaging::DecreaseBpp(d1, 1));
  EXPECT_EQ(d1.bpp, 1);
  EXPECT_EQ(ColourAt(d1, 0, 0) == 0 || ColourAt(d1, 0, 0) == 0xFFFFFF, true);
  for (uint32_t y = 0; y < 32; ++y)
    for (uint32_t x = 0; x < 64; ++x) {
      uint32_t a = ColourAt(many, x, y);
      // Same rounding as the grey conversion. Grey 128 gives 128500 / 1000 = 128 and turns white;
      // grey 127 gives 127 and turns black.
      uint32_t luma = (R(a) * 299u + G(a) * 587u + B(a) * 114u + 500u) / 1000u;
      ASSERT_EQ(ColourAt(d1, x, y), luma >= 128 ? 0xFFFFFFu : 0u);
    }
  // Already at or below the depth: nothing to do.
  ASSERT_TRUE(imaging::DecreaseBpp(d1, 8));
  EXPECT_EQ(d1.bpp, 1);
}

TEST(Resample, SameSizeIsExact) {
  for (int bpp : {8, 24}) {
    imaging::Image img = RandomImage(17, 9, bpp, true, 4);
    // RandomImage makes a colour palette, which would resample to 24 bits. Turning it grey first
    // keeps the result at 8 bits, so the depth check below holds for both passes.
    if (bpp == 8) {
      ASSERT_TRUE(imaging::GrayScale(img));
    }
    imaging::Image ref = img;
    ASSERT_TRUE(imaging::Resample(img, 17, 9)) << img.lastError;
    EXPECT_EQ(img.bpp, bpp);
    for (uint32_t y = 0; y < 9; ++y)
      for (uint32_t x = 0; x < 17; ++x) {
        imaging::PaletteEntry a = imaging::GetPixelColor(ref, x, y), b = imaging::GetPixelColor(img, x, y);
        ASSERT_EQ(Rgb(a.red, a.green, a.blue), Rgb(b.red, b.green, b.blue)) << x << "," << y;
        ASSERT_EQ(a.reserved, b.reserved);
      }
  }
}

TEST(Resample, ConstantStaysConstantAtAnySize) {
  imaging::Image img;
  ASSERT_TRUE(imaging::Create(img, 30, 20, 24));
  // The three channels differ, so a channel swap would show as well as a drift in brightness.
  for (uint32_t y = 0; y < 20; ++y)
    for (uint32_t x = 0; x < 30; ++x) imaging::SetPixelIndex(img, x, y, 0x4080C0);
  // Covers whole and fractional shrinking, enlarging, a single pixel, and widening while the
  // height shrinks. The filter weights must add up to one everywhere, or some size would shift the
  // constant colour.
  struct { uint32_t w, h; } sizes[] = {{15, 10}, {7, 3}, {60, 41}, {1, 1}, {300, 2}};
  for (auto& s : sizes) {
    imaging::Image r = img;
    ASSERT_TRUE(imaging::Resample(r, s.w, s.h));
    ASSERT_EQ(r.width, s.w);
    ASSERT_EQ(r.height, s.h);
    for (uint32_t y = 0; y < s.h; ++y)
      for (uint32_t x = 0; x < s.w; ++x) ASSERT_EQ(ColourAt(r, x, y), 0x4080C0u);
  }
  imaging::Image one;
  ASSERT_TRUE(imaging::Create(one, 1, 1, 24));
  imaging::SetPixelIndex(one, 0, 0, 0x112233);
  // With one source pixel, every neighbour the filter wants lies outside the image, so edge
  // handling alone decides the result.
  ASSERT_TRUE(imaging::Resample(one, 5, 4));
  EXPECT_EQ(ColourAt(one, 4, 3), 0x112233u);
  EXPECT_FALSE(imaging::Resample(one, 0, 4));
  EXPECT_NE(one.lastError[0], 0);
}

TEST(Resample, HalvingAveragesAndKeepsDepthKind) {
  // Black left half, white right half: flat areas stay pure, the edge
  // becomes grey.
  imaging::Image img;
  ASSERT_TRUE(imaging::Create(img, 40, 8, 1));
  imaging::SetPaletteColor(img, 0, imaging::PaletteEntry{0, 0, 0, 0});
  imaging::SetPaletteColor(img, 1, imaging::PaletteEntry{255, 255, 255, 0});
  // The edge lies between source columns 19 and 20, so after halving it falls between result
  // columns 9 and 10.
  for (uint32_t y = 0; y < 8; ++y)
    for (uint32_t x = 0; x < 40; ++x) imaging::SetPixelIndex(img, x, y, x < 20 ? 0 : 1);
  ASSERT_TRUE(imaging::Resample(img, 20, 4));
  EXPECT_EQ(img.bpp, 8);  // a grey palette resamples in grey
  EXPECT_TRUE(imaging::IsGrayScale(img));
  EXPECT_EQ(ColourAt(img, 2, 1), 0u);
  EXPECT_EQ(ColourAt(img, 17, 1), 0xFFFFFFu);
  // Result column 10 covers source columns 20 and 21, both white. A value below 255 therefore
  // needs a filter that also reaches back across the edge; plain averaging of two columns would
  // not pass.
  uint32_t mid = R(ColourAt(img, 10, 1));
  EXPECT_GT(mid, 0u);
  EXPECT_LT(mid, 255u);
  // A colour palette resamples in true colour.
  imaging::Image pal = RandomImage(10, 10, 4, false, 8);
  ASSERT_TRUE(imaging::Resample(pal, 5, 5));
  EXPECT_EQ(pal.bpp, 24);
}

TEST(Import, PixelBuffers) {
  const uint32_t w = 5, h = 3;
  std::vector<uint8_t> bgrx(w * 4 * h);
  // The step of 7 gives all 60 bytes different values modulo 256, so any mixed-up channel, pixel
  // or row is caught.
  for (size_t i = 0; i < bgrx.size(); ++i) bgrx[i] = static_cast<uint8_t>(i * 7);
  for (bool topDown : {true, false}) {
    imaging::Image img;
    ASSERT_TRUE(imaging::FromPixels(img, w, h, bgrx.data(), w * 4, 32, topDown, true));
    ASSERT_TRUE(imaging::HasAlpha(img));
    EXPECT_EQ(img.bpp, 24);
    for (uint32_t r = 0; r < h; ++r)
      for (uint32_t x = 0; x < w; ++x) {
        const uint8_t* s = &bgrx[(r * w + x) * 4];
        // For three rows given top-down, buffer row 0 lands in image row 2; given bottom-up, it
        // stays row 0.
        uint32_t y = topDown ? h - 1 - r : r;  // bottom-up row of the image
        imaging::PaletteEntry e = imaging::GetPixelColor(img, x, y);
        ASSERT_EQ(e.blue, s[0]);
        ASSERT_EQ(e.green, s[1]);
        ASSERT_EQ(e.red, s[2]);
        ASSERT_EQ(e.reserved, s[3]);
      }
  }
  std::vector<uint8_t> bgr(16 * h, 0x5A);  // 15 bytes of pixels, padded rows
  imaging::Image img;
  ASSERT_TRUE(imaging::FromPixels(img, w, h, bgr.data(), 16, 24, false, false));
  EXPECT_FALSE(imaging::HasAlpha(img));
  EXPECT_EQ(ColourAt(img, 4, 2), 0x5A5A5Au);
  // Five 24-bit pixels need 15 bytes, so a row step of 10 is refused. The next two calls fail on
  // an unsupported depth and on zero width.
  EXPECT_FALSE(imaging::FromPixels(img, w, h, bgr.data(), 10, 24, false, false));
  EXPECT_FALSE(imaging::FromPixels(img, w, h, bgr.data(), 16, 16, false, false));
  EXPECT_FALSE(imaging::FromPixels(img, 0, h, bgr.data(), 16, 24, false, false));
}

TEST(Core, CreateAndPaletteAccess) {
  imaging::Image img;
  EXPECT_FALSE(imaging::Create(img, 0, 5, 8));
  EXPECT_FALSE(imaging::Create(img, 5, 5, 16));
  EXPECT_FALSE(imaging::Create(img, imaging::kMaxDimension + 1, 1, 1));
  // 10,000,000,000 pixels don't fit in 32 bits; a product formed in that width would wrap to
  // 1,410,065,408, so the limit must be checked in a wider type.
  EXPECT_FALSE(imaging::Create(img, 100000, 100000, 24));  // over the pixel budget
  EXPECT_NE(img.lastError[0], 0);
  ASSERT_TRUE(imaging::Create(img, 5, 5, 8));
  // A new 8-bit image starts with the grey palette where index equals level; changing the single
  // entry 7 below is enough to end that.
  EXPECT_TRUE(imaging::IsGrayScale(img));
  EXPECT_EQ(img.stride, 8u);
  imaging::SetPaletteColor(img, 300, imaging::PaletteEntry{1, 2, 3, 0});  // ignored
  imaging::SetPaletteColor(img, 7, imaging::PaletteEntry{1, 2, 3, 0});
  EXPECT_FALSE(imaging::IsGrayScale(img));
  EXPECT_NE(imaging::Palette(img), nullptr);
  // Create is called on an image already in use and must replace it fully: no palette remains at
  // 24 bits.
  ASSERT_TRUE(imaging::Create(img, 5, 5, 24));
  EXPECT_EQ(imaging::Palette(img), nullptr);
  EXPECT_FALSE(imaging::IsGrayScale(img));
  // Rows run from 0 to 4, so row 5 yields null instead of a pointer past the pixels.
  EXPECT_EQ(imaging::Row(img, 5), nullptr);
  imaging::Destroy(img);
  EXPECT_FALSE(imaging::IsValid(img));
  // Rows round up to whole bytes, then to a multiple of 4: 33 bits take 5 bytes, hence 8, and
  // three 24-bit pixels take 9 bytes, hence 12.
  EXPECT_EQ(imaging::StrideFor(1, 1), 4u);
  EXPECT_EQ(imaging::StrideFor(33, 1), 8u);
  EXPECT_EQ(imaging::StrideFor(3, 24), 12u);
  EXPECT_EQ(imaging::StrideFor(9, 4), 8u);
}

TEST(Core, BilevelPageStaysSmall) {
  // An A4 page at 600 dpi, 1 bit: about 4 MB, also after a quarter turn.
  imaging::Image img;
  ASSERT_TRUE(imaging::Create(img, 4960, 7016, 1));
  // 4960 bits are 620 bytes, times 7016 rows gives 4,349,920. After the turn, 877 bytes pad to
  // 880, times 4960 rows gives 4,364,800. Widening to 8 bits would break the limit.
  EXPECT_LT(img.pixels.size(), 4500000u);
  imaging::SetPixelIndex(img, 0, 7015, 1);  // top-left corner
  ASSERT_TRUE(imaging::Rotate(img, 90));
  EXPECT_EQ(img.bpp, 1);
  EXPECT_LT(img.pixels.size(), 4500000u);
  EXPECT_EQ(imaging::GetPixelIndex(img, 7015, 4959), 1u);  // now top-right
}

TEST(Detect, FirstBytes) {
  // Strings with zero bytes inside need an explicit length, or the literal would end at the first
  // zero. The TGA header has no signature, so detection must judge its fields: the same header
  // with width 0 is unknown.
  struct { const char* name; std::string bytes; int want; } cases[] = {
      {"png", std::string("\x89PNG\r\n\x1a\n", 8), imaging::kFormatPng},
      {"jpeg", "\xFF\xD8\xFF\xE0", imaging::kFormatJpeg},
      {"gif87", "GIF87a", imaging::kFormatGif},
      {"gif89", "GIF89a", imaging::kFormatGif},
      {"bmp", "BM" + std::string(30, '\0'), imaging::kFormatBmp},
      {"tiffle", std::string("II*\0\x08\0\0\0", 8), imaging::kFormatTiff},
      {"tiffbe", std::string("MM\0*\0\0\0\x08", 8), imaging::kFormatTiff},
      {"pcx", std::string("\x0A\x05\x01\x08", 4) + std::string(124, '\0'), imaging::kFormatPcx},
      {"pcxversion6", std::string("\x0A\x06\x01\x08", 4) + std::string(124, '\0'), imaging::kFormatUnknown},
      {"tga", std::string("\0\0\x02\0\0\0\0\0\0\0\0\0\x04\0\x04\0\x18\0", 18), imaging::kFormatTga},
      {"tgazerowidth", std::string("\0\0\x02\0\0\0\0\0\0\0\0\0\0\0\x04\0\x18\0", 18), imaging::kFormatUnknown},
      {"text", "hello world, this is not an image", imaging::kFormatUnknown},
      {"empty", "", imaging::kFormatUnknown},
  };
  for (auto& c : cases)
    EXPECT_EQ(imaging::DetectFormat(reinterpret_cast<const uint8_t*>(c.bytes.data()), c.bytes.size()), c.want)
        << c.name;
}

TEST(Load, UnknownFormatAndFrames) {
  std::string bmp = "BM";
  imaging::Image img;
  EXPECT_FALSE(Decode(img, bmp, 99));
  EXPECT_NE(img.lastError[0], 0);
  // Single-frame formats have no frame 1.
  imaging::Image g;
  ASSERT_TRUE(imaging::Create(g, 4, 4, 8));
  std::vector<uint8_t> png;
  ASSERT_TRUE(imaging::EncodePng(g, 6, false, png));
  EXPECT_TRUE(imaging::DecodeMemory(img, png.data(), png.size(), imaging::kFormatPng, 0));
  EXPECT_EQ(img.frameCount, 1);
  EXPECT_FALSE(imaging::DecodeMemory(img, png.data(), png.size(), imaging::kFormatPng, 1));
  // Named as JPEG, found to be PNG: the retry succeeds; decoding as JPEG alone fails.
  EXPECT_FALSE(imaging::DecodeMemory(img, png.data(), png.size(), imaging::kFormatJpeg));
  // The given format is tried first, then the one found from the bytes; the format field reports
  // what really decoded.
  ASSERT_TRUE(imaging::LoadMemory(img, png.data(), png.size(), imaging::kFormatJpeg));
  EXPECT_EQ(img.format, imaging::kFormatPng);
  // Both failing: the first failure's text stays.
  std::vector<uint8_t> broken = png;
  // Forty bytes keep the PNG signature and header but cut into what follows, so the data is still
  // recognised as PNG and the retry fails too.
  broken.resize(40);
  EXPECT_FALSE(imaging::LoadMemory(img, broken.data(), broken.size(), imaging::kFormatJpeg));
  EXPECT_EQ(std::string(img.lastError).rfind("JPEG", 0), 0u) << img.lastError;
}

}  // namespace
