// PNG: decoding of every colour type and depth, transparency, interlace and
// resolution; the encoder checked through libpng's own reader; hostile files.
#include <gtest/gtest.h>
#include <png.h>
#include <zlib.h>

#include <string>
#include <vector>

#include "imaging/image.h"
#include "imaging_fixtures.h"
#include "support/image_fixtures.h"

using namespace imgtest;

namespace {

// Describes one PNG to be made. MakePng turns it into file bytes through libpng's writer, and
// Expected works out the picture from the same fields without libpng, so a decoder can be held
// against both. Only w, h, depth, colorType and rows are needed; the other fields add chunks or
// interlacing.
struct PngFixture {
  uint32_t w = 0, h = 0;
  int depth = 8, colorType = PNG_COLOR_TYPE_RGB;
  bool interlace = false;
  std::vector<uint32_t> palette;
  std::vector<uint8_t> trnsIndex;  // palette images
  // The marker for no key is -1 because 0, black, is itself a valid transparent sample.
  int trnsGrey = -1;               // grey images
  int trnsRgb = -1;                // RGB images: 0xRRGGBB (8-bit) or raw 16-bit grey replicated
  std::vector<uint8_t> rows;       // packed rows, top first, big-endian 16-bit samples
  // Here too -1 means no pHYs chunk, since unit 0 is PNG_RESOLUTION_UNKNOWN, a value that can be
  // written.
  int physUnit = -1;
  uint32_t physX = 0, physY = 0;

  // Samples per pixel. Grey and palette images both come out of the default as 1, a palette index
  // counting as a single sample.
  int Channels() const {
    switch (colorType) {
      case PNG_COLOR_TYPE_GRAY_ALPHA: return 2;
      case PNG_COLOR_TYPE_RGB: return 3;
      case PNG_COLOR_TYPE_RGB_ALPHA: return 4;
      default: return 1;
    }
  }
  // Rows start on a whole byte, so the bit count is rounded up: 19 pixels of 1 bit take (19 + 7) /
  // 8 = 3 bytes, the last 5 bits unused. Sample and MakePng both step by this value, and rows must
  // hold h times as many bytes.
  size_t RowBytes() const { return (static_cast<size_t>(w) * depth * Channels() + 7) / 8; }
};

// libpng's write callback: the io pointer is the std::string given to png_set_write_fn, which must
// outlive the writing.
void Collect(png_structp png, png_bytep data, size_t n) {
  static_cast<std::string*>(png_get_io_ptr(png))->append(reinterpret_cast<char*>(data), n);
}
// An empty function rather than null: given null, libpng falls back on its stdio flush, which
// would take the string for a FILE.
void NoFlush(png_structp) {}

// Writes the fixture with libpng, giving the whole file as a string, or an empty one with a test
// failure recorded if libpng reports an error. The caller must have filled rows and, for palette
// images, palette.
std::string MakePng(const PngFixture& s) {
  std::string out;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  // With no error handler of our own, libpng reports errors by jumping back here, so this has to
  // stand before the calls that set up and write the image.
  if (setjmp(png_jmpbuf(png))) {
    ADD_FAILURE() << "libpng failed writing the fixture";
    png_destroy_write_struct(&png, &info);
    return "";
  }
  png_set_write_fn(png, &out, Collect, NoFlush);
  // IHDR goes first because libpng checks later settings, such as the palette's length, against
  // the colour type and depth stored here.
  png_set_IHDR(png, info, s.w, s.h, s.depth, s.colorType, s.interlace ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  std::vector<png_color> pal;
  for (uint32_t c : s.palette) pal.push_back(png_color{R(c), G(c), B(c)});
  if (!pal.empty()) png_set_PLTE(png, info, pal.data(), static_cast<int>(pal.size()));
  png_color_16 tc{};
  // The list may be shorter than the palette; PNG takes the entries past its end as opaque, and
  // Expected does the same.
  if (!s.trnsIndex.empty()) png_set_tRNS(png, info, s.trnsIndex.data(), static_cast<int>(s.trnsIndex.size()), nullptr);
  if (s.trnsGrey >= 0) {
    // The key is a raw sample at the image's own depth, not an 8-bit grey: for a 2-bit image it
    // lies between 0 and 3.
    tc.gray = static_cast<png_uint_16>(s.trnsGrey);
    png_set_tRNS(png, info, nullptr, 0, &tc);
  }
  if (s.trnsRgb >= 0) {
    // Each channel of the key is one 8-bit part of 0xRRGGBB, which matches the raw samples of an
    // 8-bit RGB image.
    tc.red = R(static_cast<uint32_t>(s.trnsRgb));
    tc.green = G(static_cast<uint32_t>(s.trnsRgb));
    tc.blue = B(static_cast<uint32_t>(s.trnsRgb));
    png_set_tRNS(png, info, nullptr, 0, &tc);
  }
  if (s.physUnit >= 0) png_set_pHYs(png, info, s.physX, s.physY, s.physUnit);
  png_write_info(png, info);
  std::vector<png_bytep> rows;
  // libpng wants non-const row pointers. They point into s.rows, so the fixture must stay
  // unchanged until the image is written.
  for (uint32_t y = 0; y < s.h; ++y) rows.push_back(const_cast<png_bytep>(&s.rows[y * s.RowBytes()]));
  // Rows are given whole and in order even for Adam7; png_write_image makes the seven passes
  // itself, so Sample never needs to know about interlacing.
  png_write_image(png, rows.data());
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  return out;
}

// Raw value of channel c at (x, y), y from the top, unscaled. Depths below 8 are packed from the
// high bit down: at depth 2, x = 5 starts at bit 10, which is byte 1, shifted right by 8 - 2 - 2 =
// 4 and masked with 3.
uint32_t Sample(const PngFixture& s, uint32_t x, uint32_t y, int c) {
  const uint8_t* row = &s.rows[y * s.RowBytes()];
  size_t bit = (static_cast<size_t>(x) * s.Channels() + c) * s.depth;
  if (s.depth == 16) return (row[bit / 8] << 8) | row[bit / 8 + 1];
  if (s.depth == 8) return row[bit / 8];
  return (row[bit / 8] >> (8 - s.depth - bit % 8)) & ((1u << s.depth) - 1);
}

// Scales a raw sample to 0..255. Low depths divide evenly, so 2-bit values become 0, 85, 170 and
// 255. At 16 bits the sum rounds to the nearest value and cannot overflow: 65535 gives 16744320 >>
// 16 = 255, and 0x1234 gives 18.
uint8_t To8(const PngFixture& s, uint32_t v) {
  if (s.depth == 16) return static_cast<uint8_t>((v * 255u + 32895u) >> 16);
  return static_cast<uint8_t>(v * 255u / ((1u << s.depth) - 1));
}

// Fills the rows with repeatable noise, unused bits at row ends included, so a decoder that reads
// those bits as pixels shows up. Interlacing, transparency and resolution are left for the caller
// to set.
PngFixture RandomPng(uint32_t w, uint32_t h, int depth, int colorType, uint32_t seed) {
  PngFixture s;
  s.w = w;
  s.h = h;
  s.depth = depth;
  s.colorType = colorType;
  s.rows.resize(s.RowBytes() * h);
  Rng rng(seed);
  for (size_t i = 0; i < s.rows.size(); ++i) s.rows[i] = static_cast<uint8_t>(rng.Next());
  // One entry for each value the depth can hold, so that no random index falls outside the
  // palette.
  if (colorType == PNG_COLOR_TYPE_PALETTE) s.palette = TestPalette(1 << depth, seed + 1);
  return s;
}

// The picture a correct decoder must show, top row first, computed from the raw samples. Alpha
// stays empty unless the colour type or a tRNS field calls for it; SameColours then expects 255
// throughout.
Pic Expected(const PngFixture& s) {
  Pic pic(s.w, s.h);
  bool alpha = s.colorType == PNG_COLOR_TYPE_GRAY_ALPHA || s.colorType == PNG_COLOR_TYPE_RGB_ALPHA ||
               !s.trnsIndex.empty() || s.trnsGrey >= 0 || s.trnsRgb >= 0;
  if (alpha) pic.alpha.assign(static_cast<size_t>(s.w) * s.h, 255);
  for (uint32_t y = 0; y < s.h; ++y)
    for (uint32_t x = 0; x < s.w; ++x) {
      size_t i = static_cast<size_t>(y) * s.w + x;
      uint32_t v = Sample(s, x, y, 0);
      switch (s.colorType) {
        case PNG_COLOR_TYPE_PALETTE:
          pic.rgb[i] = s.palette[v];
          // With no tRNS list this is never true, which matters because pic.alpha is then empty
          // and must not be indexed.
          if (v < s.trnsIndex.size()) pic.alpha[i] = s.trnsIndex[v];
          break;
        case PNG_COLOR_TYPE_GRAY:
        case PNG_COLOR_TYPE_GRAY_ALPHA: {
          uint8_t g = To8(s, v);
          pic.rgb[i] = Rgb(g, g, g);
          if (s.colorType == PNG_COLOR_TYPE_GRAY_ALPHA) pic.alpha[i] = To8(s, Sample(s, x, y, 1));
          // The raw sample is compared, not the scaled grey: 0x1234 and 0x1240 both scale to 18,
          // yet only the one equal to the key turns transparent.
          if (s.trnsGrey >= 0 && static_cast<int>(v) == s.trnsGrey) pic.alpha[i] = 0;
          break;
        }
        default: {
          uint32_t r = Sample(s, x, y, 0), g = Sample(s, x, y, 1), b = Sample(s, x, y, 2);
          pic.rgb[i] = Rgb(To8(s, r), To8(s, g), To8(s, b));
          if (s.colorType == PNG_COLOR_TYPE_RGB_ALPHA) pic.alpha[i] = To8(s, Sample(s, x, y, 3));
          if (s.trnsRgb >= 0 && Rgb(r, g, b) == static_cast<uint32_t>(s.trnsRgb)) pic.alpha[i] = 0;
        }
      }
    }
  return pic;
}

// A PNG form and what it must decode to. wantBpp counts the bits of the colour or index alone;
// alpha is kept apart and told by wantAlpha.
struct FormCase {
  const char* name;
  int depth, colorType;
  bool interlace;
  int wantBpp;
  bool wantAlpha;
};

class PngForms : public ::testing::TestWithParam<FormCase> {};

TEST_P(PngForms, DecodesExactly) {
  const FormCase& c = GetParam();
  // 19 and 13 are not multiples of 8, so the 1, 2 and 4-bit rows end in a partly used byte and the
  // Adam7 passes have uneven sizes. The seed is derived from the case, so a failure repeats with
  // the same pixels.
  PngFixture s = RandomPng(19, 13, c.depth, c.colorType, c.depth * 13 + c.colorType + c.interlace);
  s.interlace = c.interlace;
  imaging::Image img;
  ASSERT_TRUE(Decode(img, MakePng(s), imaging::kFormatPng)) << img.lastError;
  EXPECT_EQ(img.bpp, c.wantBpp);
  EXPECT_EQ(imaging::HasAlpha(img), c.wantAlpha);
  // The fixture writes no pHYs chunk, so the default of 96 is due.
  EXPECT_EQ(img.xDpi, 96);
  EXPECT_TRUE(SameColours(img, Expected(s)));
  if (c.colorType == PNG_COLOR_TYPE_GRAY && c.depth >= 8) {
    EXPECT_TRUE(imaging::IsGrayScale(img));
  }
}

// There is no 2-bit image in memory, so depth 2 is expected at 4 bits per pixel, and 16-bit
// samples are expected reduced to 8. Grey with alpha stays at 8 bits with its alpha beside it.
INSTANTIATE_TEST_SUITE_P(
    All, PngForms,
    ::testing::Values(FormCase{"grey1", 1, PNG_COLOR_TYPE_GRAY, false, 1, false},
                      FormCase{"grey2", 2, PNG_COLOR_TYPE_GRAY, false, 4, false},
                      FormCase{"grey4", 4, PNG_COLOR_TYPE_GRAY, false, 4, false},
                      FormCase{"grey8", 8, PNG_COLOR_TYPE_GRAY, false, 8, false},
                      FormCase{"grey16", 16, PNG_COLOR_TYPE_GRAY, false, 8, false},
                      FormCase{"palette1", 1, PNG_COLOR_TYPE_PALETTE, false, 1, false},
                      FormCase{"palette2", 2, PNG_COLOR_TYPE_PALETTE, false, 4, false},
                      FormCase{"palette2interlaced", 2, PNG_COLOR_TYPE_PALETTE, true, 4, false},
                      FormCase{"palette4", 4, PNG_COLOR_TYPE_PALETTE, false, 4, false},
                      FormCase{"palette8", 8, PNG_COLOR_TYPE_PALETTE, false, 8, false},
                      FormCase{"greyalpha8", 8, PNG_COLOR_TYPE_GRAY_ALPHA, false, 8, true},
                      FormCase{"greyalpha16", 16, PNG_COLOR_TYPE_GRAY_ALPHA, false, 8, true},
                      FormCase{"rgb8", 8, PNG_COLOR_TYPE_RGB, false, 24, false},
                      FormCase{"rgb8interlaced", 8, PNG_COLOR_TYPE_RGB, true, 24, false},
                      FormCase{"rgb16", 16, PNG_COLOR_TYPE_RGB, false, 24, false},
                      FormCase{"rgba8", 8, PNG_COLOR_TYPE_RGB_ALPHA, false, 24, true},
                      FormCase{"rgba8interlaced", 8, PNG_COLOR_TYPE_RGB_ALPHA, true, 24, true},
                      FormCase{"rgba16", 16, PNG_COLOR_TYPE_RGB_ALPHA, false, 24, true},
                      FormCase{"grey8interlaced", 8, PNG_COLOR_TYPE_GRAY, true, 8, false}),
    [](const ::testing::TestParamInfo<FormCase>& i) { return std::string(i.param.name); });

TEST(PngTransparency, TrnsChunksBecomeAlpha) {
  PngFixture pal = RandomPng(9, 7, 4, PNG_COLOR_TYPE_PALETTE, 3);
  // Four entries for a palette of 16: indices 0 to 3 get these alphas, partial ones among them,
  // and indices 4 to 15 stay opaque.
  pal.trnsIndex = {0, 128, 255, 7};
  PngFixture grey = RandomPng(9, 7, 2, PNG_COLOR_TYPE_GRAY, 4);
  // A raw 2-bit sample, shown as grey 170; a decoder comparing the key after scaling would miss
  // it.
  grey.trnsGrey = 2;
  PngFixture rgb = RandomPng(9, 7, 8, PNG_COLOR_TYPE_RGB, 5);
  // Three bytes a pixel, so bytes 3 to 5 of the first row are pixel 1. Setting them ensures that
  // the key occurs at least once among the random pixels.
  rgb.rows[3] = 1, rgb.rows[4] = 2, rgb.rows[5] = 3;  // pixel 1 is the transparent colour
  rgb.trnsRgb = 0x010203;
  // A 16-bit key: pixel 0 carries it, pixel 1 misses it in the low byte only
  // (the same 8-bit grey, but opaque).
  PngFixture grey16 = RandomPng(9, 7, 16, PNG_COLOR_TYPE_GRAY, 6);
  grey16.rows[0] = 0x12, grey16.rows[1] = 0x34;
  grey16.rows[2] = 0x12, grey16.rows[3] = 0x40;
  grey16.trnsGrey = 0x1234;
  for (const PngFixture* s : {&pal, &grey, &rgb, &grey16}) {
    imaging::Image img;
    ASSERT_TRUE(Decode(img, MakePng(*s), imaging::kFormatPng)) << img.lastError;
    ASSERT_TRUE(imaging::HasAlpha(img));
    EXPECT_TRUE(SameColours(img, Expected(*s))) << s->colorType;
  }
}

TEST(PngResolution, PhysChunk) {
  PngFixture s = RandomPng(3, 3, 8, PNG_COLOR_TYPE_GRAY, 1);
  s.physUnit = PNG_RESOLUTION_METER;
  // PNG counts pixels per metre: 11811 x 0.0254 = 299.9994 and 3937 x 0.0254 = 99.9998, so the
  // decoder has to round; cutting off would give 299 and 99. Different values for x and y also
  // show up a swap.
  s.physX = 11811;
  s.physY = 3937;
  imaging::Image img;
  ASSERT_TRUE(Decode(img, MakePng(s), imaging::kFormatPng));
  EXPECT_EQ(img.xDpi, 300);
  EXPECT_EQ(img.yDpi, 100);
  // Without a unit the two numbers give only the pixel's shape, so they must not be taken for a
  // resolution.
  s.physUnit = PNG_RESOLUTION_UNKNOWN;
  ASSERT_TRUE(Decode(img, MakePng(s), imaging::kFormatPng));
  EXPECT_EQ(img.xDpi, 96);
  EXPECT_EQ(img.yDpi, 96);
}

// libpng's simplified reader, independent of ours: RGBA, top row first.
bool ReadWithLibpng(const std::vector<uint8_t>& bytes, uint32_t& w, uint32_t& h, std::vector<uint8_t>& rgba) {
  // The simplified API needs the structure zeroed and its version set before the first call.
  png_image im{};
  im.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&im, bytes.data(), bytes.size())) return false;
  // Set between the two read calls: it asks libpng to convert whatever the file holds to 8-bit
  // RGBA, and PNG_IMAGE_SIZE below depends on it.
  im.format = PNG_FORMAT_RGBA;
  w = im.width;
  h = im.height;
  rgba.assign(PNG_IMAGE_SIZE(im), 0);
  // Stride 0 means tightly packed rows, which is what the caller's (y * w + x) * 4 relies on. No
  // background is needed as alpha is kept.
  bool ok = png_image_finish_read(&im, nullptr, rgba.data(), 0, nullptr) != 0;
  png_image_free(&im);
  return ok;
}

// An image to encode and the colour type and depth the encoder should pick for it.
struct EncodeCase {
  const char* name;
  int bpp;
  int palette;  // 0 grey ramp, 1 colours, 2 black/white
  int alpha;    // 0 none, 1 per index, 2 per pixel
  bool interlace;
  int wantColorType, wantDepth;
};

class PngEncode : public ::testing::TestWithParam<EncodeCase> {};

TEST_P(PngEncode, RoundTripsThroughLibpng) {
  const EncodeCase& c = GetParam();
  imaging::Image img;
  ASSERT_TRUE(imaging::Create(img, 23, 11, c.bpp));
  Rng rng(c.bpp * 3 + c.palette + c.alpha);
  if (c.bpp <= 8 && c.palette == 1) {
    std::vector<uint32_t> pal = TestPalette(1 << c.bpp, 8);
    // The entry's fields run blue, green, red, reserved, hence the reversed order.
    for (int i = 0; i < (1 << c.bpp); ++i) imaging::SetPaletteColor(img, i, imaging::PaletteEntry{B(pal[i]), G(pal[i]), R(pal[i]), 0});
  }
  if (c.bpp == 1 && c.palette == 2) {
    imaging::SetPaletteColor(img, 0, imaging::PaletteEntry{0, 0, 0, 0});
    imaging::SetPaletteColor(img, 1, imaging::PaletteEntry{255, 255, 255, 0});
  }
  // At 24 bits the value set is the colour itself; at lower depths it is an index, kept below 1 <<
  // bpp.
  for (uint32_t y = 0; y < img.height; ++y)
    for (uint32_t x = 0; x < img.width; ++x)
      imaging::SetPixelIndex(img, x, y, c.bpp == 24 ? rng.Next() & 0xFFFFFF : rng.Next() % (1u << c.bpp));
  if (c.alpha) {
    img.alpha.assign(static_cast<size_t>(img.width) * img.height, 255);
    for (uint32_t y = 0; y < img.height; ++y)
      for (uint32_t x = 0; x < img.width; ++x) {
        uint32_t v = imaging::GetPixelIndex(img, x, y);
        // With v * 37 equal indices get equal alpha, cut to 8 bits (index 7: 259 becomes 3), so a
        // tRNS chunk can hold it and the palette survives. Random alpha gives one index several
        // values, which only RGBA can express.
        img.alpha[y * img.width + x] = c.alpha == 1 ? static_cast<uint8_t>(v * 37) : static_cast<uint8_t>(rng.Next());
      }
  }
  imaging::SetDpi(img, 300, 150);
  std::vector<uint8_t> bytes;
  ASSERT_TRUE(imaging::EncodePng(img, 9, c.interlace, bytes)) << img.lastError;
  // The signature takes 8 bytes and the IHDR chunk 25 (length 4, type 4, data 13, CRC 4), so the
  // header bytes read next exist. In the file, depth is at 24, colour type at 25 and interlace at
  // 28.
  ASSERT_GT(bytes.size(), 33u);
  EXPECT_EQ(bytes[24], c.wantDepth);
  EXPECT_EQ(bytes[25], c.wantColorType);
  EXPECT_EQ(bytes[28], c.interlace ? 1 : 0);
  uint32_t w, h;
  std::vector<uint8_t> rgba;
  ASSERT_TRUE(ReadWithLibpng(bytes, w, h, rgba));
  ASSERT_EQ(w, img.width);
  ASSERT_EQ(h, img.height);
  for (uint32_t y = 0; y < h; ++y)
    for (uint32_t x = 0; x < w; ++x) {
      // libpng's rows run from the top and the image's from the bottom, so row 0 there is row h -
      // 1 here.
      imaging::PaletteEntry e = imaging::GetPixelColor(img, x, h - 1 - y);
      const uint8_t* p = &rgba[(y * w + x) * 4];
      ASSERT_EQ(p[3], e.reserved) << x << "," << y;
      if (e.reserved == 0) continue;  // the simplified reader zeroes colour under alpha 0
      if (e.reserved != 255) continue;  // and premultiplies nothing, but rounds through linear light
      ASSERT_EQ(Rgb(p[0], p[1], p[2]), Rgb(e.red, e.green, e.blue)) << x << "," << y;
    }
  // Our own decoder gives back the same pixels and the resolution.
  imaging::Image back;
  ASSERT_TRUE(imaging::DecodeMemory(back, bytes.data(), bytes.size(), imaging::kFormatPng));
  EXPECT_EQ(back.xDpi, 300);
  EXPECT_EQ(back.yDpi, 150);
  // Both images count rows from the bottom, so no flip is needed. Unlike the libpng comparison,
  // this one also checks colours under partial and zero alpha.
  for (uint32_t y = 0; y < h; ++y)
    for (uint32_t x = 0; x < w; ++x) {
      imaging::PaletteEntry a = imaging::GetPixelColor(img, x, y), b = imaging::GetPixelColor(back, x, y);
      ASSERT_EQ(a.reserved, b.reserved);
      ASSERT_EQ(Rgb(a.red, a.green, a.blue), Rgb(b.red, b.green, b.blue));
    }
}

// The palette8trns and palette8alpha cases differ only in how alpha is spread, and that alone
// moves the expected type from palette to RGBA. In the same way bilevel and onebitcolours differ
// only in their two colours.
INSTANTIATE_TEST_SUITE_P(
    All, PngEncode,
    ::testing::Values(EncodeCase{"bilevel", 1, 2, 0, false, PNG_COLOR_TYPE_GRAY, 1},
                      EncodeCase{"onebitcolours", 1, 1, 0, false, PNG_COLOR_TYPE_PALETTE, 1},
                      EncodeCase{"grey4", 4, 0, 0, false, PNG_COLOR_TYPE_GRAY, 4},
                      EncodeCase{"palette4", 4, 1, 0, true, PNG_COLOR_TYPE_PALETTE, 4},
                      EncodeCase{"grey8", 8, 0, 0, false, PNG_COLOR_TYPE_GRAY, 8},
                      EncodeCase{"palette8", 8, 1, 0, false, PNG_COLOR_TYPE_PALETTE, 8},
                      EncodeCase{"palette8trns", 8, 1, 1, false, PNG_COLOR_TYPE_PALETTE, 8},
                      EncodeCase{"palette8alpha", 8, 1, 2, false, PNG_COLOR_TYPE_RGB_ALPHA, 8},
                      EncodeCase{"rgb", 24, 0, 0, false, PNG_COLOR_TYPE_RGB, 8},
                      EncodeCase{"rgbinterlaced", 24, 0, 0, true, PNG_COLOR_TYPE_RGB, 8},
                      EncodeCase{"rgba", 24, 0, 2, false, PNG_COLOR_TYPE_RGB_ALPHA, 8}),
    [](const ::testing::TestParamInfo<EncodeCase>& i) { return std::string(i.param.name); });

TEST(PngSave, WritesFileAndUsesImageOptions) {
  zbrtest::ScratchDir dir("png");
  imaging::Image img;
  ASSERT_TRUE(imaging::Create(img, 64, 64, 8));
  for (uint32_t y = 0; y < 64; ++y)
    for (uint32_t x = 0; x < 64; ++x) imaging::SetPixelIndex(img, x, y, (x * y) & 0xFF);
  // Save takes no compression argument, so the choice is stored on the image under the format it
  // is meant for.
  imaging::SetCodecOption(img, imaging::kPngBestCompression, imaging::kFormatPng);
  EXPECT_EQ(imaging::GetCodecOption(img, imaging::kFormatPng), imaging::kPngBestCompression);
  std::string path = dir.File("out.png");
  ASSERT_TRUE(imaging::Save(img, path.c_str(), imaging::kFormatPng)) << img.lastError;
  imaging::Image back;
  ASSERT_TRUE(imaging::Load(back, path.c_str(), imaging::kFormatPng)) << back.lastError;
  // A grey image must come back as grey with the same indices, not merely with the same colours.
  EXPECT_TRUE(imaging::IsGrayScale(back));
  EXPECT_EQ(back.pixels, img.pixels);
  // A folder that does not exist: a clean failure.
  EXPECT_FALSE(imaging::Save(img, dir.File("no/such/dir.png").c_str(), imaging::kFormatPng));
  EXPECT_NE(img.lastError[0], 0);
  EXPECT_FALSE(imaging::Save(img, path.c_str(), imaging::kFormatBmp));
  imaging::Image empty;
  EXPECT_FALSE(imaging::SavePng(empty, path.c_str(), 6, false));
  EXPECT_NE(empty.lastError[0], 0);
}

// Builds a chunk by hand so that files libpng would refuse to write can be made. The length counts
// the data alone, while the CRC covers type and data; Chunk("IEND", "") is thus 12 bytes with
// length 0.
std::string Chunk(const char* type, const std::string& data) {
  std::string c;
  uint32_t n = static_cast<uint32_t>(data.size());
  // PNG numbers are big-endian: the shift runs 24, 16, 8, 0, so a length of 13 is written 0, 0, 0,
  // 13.
  for (int i = 3; i >= 0; --i) Put8(c, n >> (8 * i));
  std::string body = std::string(type, 4) + data;
  uint32_t crc = static_cast<uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(body.data()), static_cast<uInt>(body.size())));
  c += body;
  for (int i = 3; i >= 0; --i) Put8(c, crc >> (8 * i));
  return c;
}

// The 13 header bytes, the last three being compression, filter and interlace, all 0. Values go in
// unchecked, but the CRC is right, so a bad width or depth has to be refused for itself and not as
// a damaged chunk.
std::string Ihdr(uint32_t w, uint32_t h, int depth, int type) {
  std::string d;
  for (int i = 3; i >= 0; --i) Put8(d, w >> (8 * i));
  for (int i = 3; i >= 0; --i) Put8(d, h >> (8 * i));
  Put8(d, static_cast<uint32_t>(depth));
  Put8(d, static_cast<uint32_t>(type));
  Put8(d, 0);
  Put8(d, 0);
  Put8(d, 0);
  return Chunk("IHDR", d);
}

TEST(PngBadInput, FailsCleanlyWithText) {
  const std::string sig("\x89PNG\r\n\x1a\n", 8);
  std::string good = MakePng(RandomPng(40, 30, 8, PNG_COLOR_TYPE_RGB, 9));
  // Shared by the handmade files. In corruptzlib the header is an ordinary 10 x 10 grey one, so
  // there the failure must come from this data.
  std::string idat = Chunk("IDAT", "\x78\x9c\xff\xff\xff\xff\xff\xff");
  std::string end = Chunk("IEND", "");
  // Offsets into the good file: 20 cuts inside IHDR's width and height; byte 29 (8 + 4 + 4 + 13)
  // is the first of IHDR's CRC; dropping 40 bytes removes the 12 of IEND, the IDAT's CRC and the
  // end of its data.
  struct { const char* name; std::string bytes; } cases[] = {
      {"empty", ""},
      {"wrongsignature", "\x89PNX" + good.substr(4)},
      {"signatureonly", sig},
      {"ihdrtruncated", good.substr(0, 20)},
      {"idattruncated", good.substr(0, good.size() - 40)},
      {"ihdrcrc", [&] { std::string s = good; s[29] = static_cast<char>(s[29] ^ 1); return s; }()},
      {"zerowidth", sig + Ihdr(0, 10, 8, 2) + idat + end},
      {"zeroheight", sig + Ihdr(10, 0, 8, 2) + idat + end},
      {"hugedims", sig + Ihdr(0x7FFFFFFF, 0x7FFFFFFF, 8, 2) + idat + end},
      {"overbudget", sig + Ihdr(100000, 100000, 8, 6) + idat + end},
      {"badcolortype", sig + Ihdr(10, 10, 8, 5) + idat + end},
      {"baddepth", sig + Ihdr(10, 10, 3, 0) + idat + end},
      {"paletteless", sig + Ihdr(10, 10, 8, 3) + idat + end},
      {"corruptzlib", sig + Ihdr(10, 10, 8, 0) + idat + end},
      {"noidat", sig + Ihdr(10, 10, 8, 0) + end},
  };
  for (auto& k : cases) {
    imaging::Image img;
    EXPECT_FALSE(Decode(img, k.bytes, imaging::kFormatPng)) << k.name;
    EXPECT_NE(img.lastError[0], 0) << k.name;
    // Input with any bytes at all must give a text that begins with the format's name; for empty
    // input some text is enough.
    if (!k.bytes.empty()) {
      EXPECT_EQ(std::string(img.lastError).rfind("PNG: ", 0), 0u) << img.lastError;
    }
    EXPECT_FALSE(imaging::IsValid(img)) << k.name;
  }
}

// A chunk whose length field claims more than the file holds is never
// allocated: 44 bytes of PNG, alone or inside a BMP, fail cleanly without
// the process asking for the 2 GB the chunk claims.
TEST(PngBadInput, OversizedChunkIsNotAllocated) {
  for (const char* type : {"tEXt", "zTXt", "iTXt"}) {
    const std::string png = zbrimg::PngWithOversizedChunk(type);
    ASSERT_EQ(png.size(), 44u);
    const std::pair<std::string, int> files[] = {{png, imaging::kFormatPng},
                                                 {zbrimg::BmpAroundPng(png, 1, 1), imaging::kFormatBmp}};
    for (const auto& [bytes, format] : files) {
      // Decoding runs in a child process so that its memory growth can be measured apart from that
      // of the other tests.
      zbrimg::ChildRun run = zbrimg::RunInChild(uint64_t{4} << 30, [&] {
        imaging::Image img;
        // The words are looked for anywhere in the text, since for the BMP the PNG error need not
        // come first.
        return !Decode(img, bytes, format) && std::string(img.lastError).find("PNG: ") != std::string::npos;
      });
      EXPECT_TRUE(run.finished && run.result) << type << " in format " << format;
      // 64 MB leaves ample room for ordinary work, yet is far below the 2 GB claimed.
      EXPECT_LT(run.peakGrowth, uint64_t{64} << 20) << type << " in format " << format;
    }
  }
  // Whole text chunks are passed over: the picture reads as without them.
  PngFixture s = RandomPng(7, 5, 8, PNG_COLOR_TYPE_RGB, 21);
  std::string plain = MakePng(s);
  // Byte 33 is where IHDR ends, so the text chunks land between it and the image data. The string
  // lengths are given because the data holds zero bytes: "Comment", a zero and "a note" make 7 + 1
  // + 6 = 14.
  std::string withText = plain.substr(0, 33) + Chunk("tEXt", std::string("Comment\0a note", 14)) +
                         Chunk("zTXt", std::string("Title\0\0\x78\x9c\x03\x00\x00\x00\x00\x01", 15)) + plain.substr(33);
  imaging::Image img;
  ASSERT_TRUE(Decode(img, withText, imaging::kFormatPng)) << img.lastError;
  EXPECT_TRUE(SameColours(img, Expected(s)));
}

}  // namespace
