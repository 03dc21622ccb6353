// JPEG: decoding of grey, colour and CMYK files, resolution from JFIF and
// Exif, the encoder checked through libjpeg's own decoder, hostile files.
#include <gtest/gtest.h>

#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <jpeglib.h>

#include "imaging/image.h"
#include "imaging_fixtures.h"

using namespace imgtest;

namespace {

// Checks JPEG support in both directions against libjpeg itself. For decoding, Gradient fills a
// JpegFixture with samples, MakeJpeg has CompressCore turn it into a file in memory, and the
// decoded image is compared with the colours that Expected works out from the same samples. For
// encoding, the output of EncodeJpeg goes through DecompressCore and is compared pixel by pixel
// with the source image. Both cores leave libjpeg errors by longjmp, so objects with destructors
// must stay in their callers. The bad-input cases damage a good file at offsets counted from its
// frame header.
struct TestJpegError {
  // Must stay the first member: libjpeg hands back a pointer to this part, and TestErrorExit casts
  // it to the whole struct to reach the jump buffer.
  jpeg_error_mgr pub;
  jmp_buf jump;
};

// libjpeg requires that error_exit does not return. The jump makes setjmp in the running core
// return 1, and that core then destroys its codec object and returns false.
void TestErrorExit(j_common_ptr c) { longjmp(reinterpret_cast<TestJpegError*>(c->err)->jump, 1); }

struct JpegFixture {
  uint32_t w = 0, h = 0;
  int components = 3;  // 1 grey, 3 RGB, 4 CMYK
  bool adobe = true;   // CMYK only
  bool jfif = true;
  // Units as in JFIF: 0 gives only an aspect ratio, 1 is dots per inch, 2 is dots per centimetre.
  int densityUnit = 0, xDensity = 1, yDensity = 1;
  bool progressive = false;
  // Without marker and length, which jpeg_write_marker adds. Empty means no APP1 segment.
  std::string app1;  // raw APP1 payload
  std::vector<uint8_t> samples;  // top row first, interleaved
};

// libjpeg compress into memory; the jump frame holds no C++ objects.
bool CompressCore(const JpegFixture* s, unsigned char** buf, unsigned long* size) {
  jpeg_compress_struct c;
  TestJpegError err;
  c.err = jpeg_std_error(&err.pub);
  err.pub.error_exit = TestErrorExit;
  // Armed before jpeg_create_compress, because any libjpeg call from there on may end in
  // error_exit.
  if (setjmp(err.jump)) {
    jpeg_destroy_compress(&c);
    return false;
  }
  jpeg_create_compress(&c);
  // With a null *buf libjpeg allocates the memory itself. The final pointer and size are stored by
  // jpeg_finish_compress, and the caller has to free the buffer.
  jpeg_mem_dest(&c, buf, size);
  c.image_width = s->w;
  c.image_height = s->h;
  c.input_components = s->components;
  c.in_color_space = s->components == 1 ? JCS_GRAYSCALE : s->components == 3 ? JCS_RGB : JCS_CMYK;
  // Needs in_color_space already set, and resets the other parameters, so quality, markers,
  // density and progression must all come after it.
  jpeg_set_defaults(&c);
  jpeg_set_quality(&c, 100, TRUE);
  if (s->components == 4) c.write_Adobe_marker = s->adobe;
  // JFIF covers only grey and YCbCr, so a CMYK fixture gets no such header whatever its jfif flag
  // says.
  c.write_JFIF_header = s->jfif && s->components != 4;
  c.density_unit = static_cast<UINT8>(s->densityUnit);
  c.X_density = static_cast<UINT16>(s->xDensity);
  c.Y_density = static_cast<UINT16>(s->yDensity);
  if (s->progressive) jpeg_simple_progression(&c);
  jpeg_start_compress(&c, TRUE);
  // Extra markers are only allowed between jpeg_start_compress and the first scanline.
  if (!s->app1.empty())
    jpeg_write_marker(&c, JPEG_APP0 + 1, reinterpret_cast<const JOCTET*>(s->app1.data()),
                      static_cast<unsigned>(s->app1.size()));
  while (c.next_scanline < c.image_height) {
    // libjpeg's row type is not const, though compression only reads the samples. next_scanline
    // moves on with each row written, which ends the loop.
    JSAMPROW row = const_cast<JSAMPROW>(&s->samples[static_cast<size_t>(c.next_scanline) * s->w * s->components]);
    jpeg_write_scanlines(&c, &row, 1);
  }
  jpeg_finish_compress(&c);
  jpeg_destroy_compress(&c);
  return true;
}

std::string MakeJpeg(const JpegFixture& s) {
  unsigned char* buf = nullptr;
  unsigned long size = 0;
  bool ok = CompressCore(&s, &buf, &size);
  // The string is built here and not in CompressCore, where a jump could skip its destructor. A
  // failed compression yields an empty string and a recorded failure, but the test runs on.
  std::string out = ok ? std::string(reinterpret_cast<char*>(buf), size) : std::string();
  free(buf);
  EXPECT_TRUE(ok);
  return out;
}

struct Decoded {
  uint32_t w = 0, h = 0;
  int components = 0;
  std::vector<uint8_t> samples;
};

bool DecompressCore(const uint8_t* data, size_t n, Decoded* out) {
  jpeg_decompress_struct d;
  TestJpegError err;
  d.err = jpeg_std_error(&err.pub);
  err.pub.error_exit = TestErrorExit;
  if (setjmp(err.jump)) {
    jpeg_destroy_decompress(&d);
    return false;
  }
  jpeg_create_decompress(&d);
  jpeg_mem_src(&d, data, static_cast<unsigned long>(n));
  jpeg_read_header(&d, TRUE);
  d.do_fancy_upsampling = FALSE;  // no chroma blending across the test's block edges
  jpeg_start_decompress(&d);
  out->w = d.output_width;
  out->h = d.output_height;
  out->components = d.output_components;
  // The output size and component count are settled by jpeg_start_decompress, so the buffer can't
  // be sized earlier. The vector belongs to the caller, out of the jump's way.
  out->samples.resize(static_cast<size_t>(out->w) * out->h * out->components);
  while (d.output_scanline < d.output_height) {
    JSAMPROW row = &out->samples[static_cast<size_t>(d.output_scanline) * out->w * out->components];
    jpeg_read_scanlines(&d, &row, 1);
  }
  jpeg_finish_decompress(&d);
  jpeg_destroy_decompress(&d);
  return true;
}

// Smooth content, so that quality-100 JPEG is within a few levels.
JpegFixture Gradient(uint32_t w, uint32_t h, int components) {
  JpegFixture s;
  s.w = w;
  s.h = h;
  s.components = components;
  // Both sides must be at least 2, as the ramps divide by w - 1 and h - 1. The first three
  // channels weigh the x and y ramps 1:3, 2:2 and 3:1, so the top right pixel gets 255/4 = 63,
  // 510/4 = 127 and 765/4 = 191.
  for (uint32_t y = 0; y < h; ++y)
    for (uint32_t x = 0; x < w; ++x)
      for (int c = 0; c < components; ++c)
        s.samples.push_back(static_cast<uint8_t>((x * 255 / (w - 1) * (c + 1) + y * 255 / (h - 1) * (3 - c % 3)) / 4));
  return s;
}

Pic Expected(const JpegFixture& s) {
  Pic pic(s.w, s.h);
  for (uint32_t i = 0; i < s.w * s.h; ++i) {
    const uint8_t* p = &s.samples[i * s.components];
    if (s.components == 1) {
      pic.rgb[i] = Rgb(p[0], p[0], p[0]);
    } else if (s.components == 3) {
      pic.rgb[i] = Rgb(p[0], p[1], p[2]);
    } else {
      uint32_t c = p[0], m = p[1], y = p[2], k = p[3];
      // Adobe files store inks inverted, 255 meaning none, and the fixture's samples count as such
      // already. Plain CMYK is turned round first: cyan 55 with black 0 becomes 200 and 255,
      // giving red 200 * 255 / 255 = 200.
      if (!s.adobe) {
        c = 255 - c;
        m = 255 - m;
        y = 255 - y;
        k = 255 - k;
      }
      pic.rgb[i] = Rgb(c * k / 255, m * k / 255, y * k / 255);
    }
  }
  return pic;
}

struct FormCase {
  const char* name;
  int components;
  bool adobe;
  bool progressive;
  int wantBpp;
};

class JpegForms : public ::testing::TestWithParam<FormCase> {};

TEST_P(JpegForms, DecodesWithinTolerance) {
  const FormCase& c = GetParam();
  // Neither side is a multiple of 8, so the last blocks of each row and column are only partly
  // used.
  JpegFixture s = Gradient(45, 29, c.components);
  s.adobe = c.adobe;
  s.progressive = c.progressive;
  imaging::Image img;
  ASSERT_TRUE(Decode(img, MakeJpeg(s), imaging::kFormatJpeg)) << img.lastError;
  EXPECT_EQ(img.bpp, c.wantBpp);
  EXPECT_FALSE(imaging::HasAlpha(img));
  // JPEG loses a little even at quality 100, hence the tolerance of 6 levels per channel.
  EXPECT_TRUE(SameColours(img, Expected(s), 6));
  if (c.components == 1) {
    EXPECT_TRUE(imaging::IsGrayScale(img));
  }
}

INSTANTIATE_TEST_SUITE_P(All, JpegForms,
                         ::testing::Values(FormCase{"grey", 1, false, false, 8}, FormCase{"rgb", 3, false, false, 24},
                                           FormCase{"rgbprogressive", 3, false, true, 24},
                                           FormCase{"cmykadobe", 4, true, false, 24},
                                           FormCase{"cmykplain", 4, false, false, 24}),
                         [](const ::testing::TestParamInfo<FormCase>& i) { return std::string(i.param.name); });

std::string ExifWithResolution(uint32_t num, uint32_t den, uint16_t unit) {
  // The length is given because the literal holds zero bytes, at which a plain C string would end.
  std::string e("Exif\0\0", 6);
  std::string t = "II";
  Put16(t, 42);
  Put32(t, 8);
  Put16(t, 3);
  // One 12-byte directory entry. The header takes 8 bytes, the entry count 2, three entries 36 and
  // the closing link 4, so the directory ends at offset 50, counted from "II".
  auto entry = [&](uint16_t tag, uint16_t type, uint32_t count, uint32_t value) {
    Put16(t, tag);
    Put16(t, type);
    Put32(t, count);
    Put32(t, value);
  };
  // A rational doesn't fit the 4-byte value field, so both entries point to the same num/den pair
  // at offset 50. The unit is short enough to sit in the field itself.
  entry(0x011A, 5, 1, 50);
  entry(0x011B, 5, 1, 50);
  entry(0x0128, 3, 1, unit);
  Put32(t, 0);
  while (t.size() < 50) Put8(t, 0);
  Put32(t, num);
  Put32(t, den);
  return e + t;
}

TEST(JpegResolution, JfifAndExif) {
  // Per-centimetre values are converted and rounded: 118 * 2.54 = 299.7 gives 300, 59 * 2.54 =
  // 149.9 gives 150, and the Exif value 1181/10 * 2.54 = 299.97 gives 300. Files without a usable
  // resolution must report 96.
  struct { int unit, x, y; bool jfif; std::string app1; int wantX, wantY; } cases[] = {
      {1, 300, 300, true, "", 300, 300},
      {1, 200, 100, true, "", 200, 100},
      {2, 118, 59, true, "", 300, 150},
      {0, 1, 1, true, "", 96, 96},
      {0, 1, 1, false, "", 96, 96},
      {0, 1, 1, false, ExifWithResolution(400, 2, 2), 200, 200},
      {0, 1, 1, false, ExifWithResolution(1181, 10, 3), 300, 300},
      {1, 150, 150, true, ExifWithResolution(400, 2, 2), 150, 150},  // JFIF wins
      {0, 1, 1, false, ExifWithResolution(400, 0, 2), 96, 96},       // zero denominator
  };
  for (auto& c : cases) {
    JpegFixture s = Gradient(8, 8, 3);
    s.densityUnit = c.unit;
    s.xDensity = c.x;
    s.yDensity = c.y;
    s.jfif = c.jfif;
    s.app1 = c.app1;
    imaging::Image img;
    ASSERT_TRUE(Decode(img, MakeJpeg(s), imaging::kFormatJpeg)) << img.lastError;
    EXPECT_EQ(img.xDpi, c.wantX) << c.unit << " " << c.x;
    EXPECT_EQ(img.yDpi, c.wantY) << c.unit << " " << c.y;
  }
}

struct EncodeCase {
  const char* name;
  int bpp;
  // True keeps the palette that Create left in place; such images are expected to come out with a
  // single component.
  bool greyPalette;
  int wantComponents;
};

class JpegEncode : public ::testing::TestWithParam<EncodeCase> {};

TEST_P(JpegEncode, RoundTripsThroughLibjpeg) {
  const EncodeCase& c = GetParam();
  imaging::Image img;
  ASSERT_TRUE(imaging::Create(img, 48, 32, c.bpp));
  if (c.bpp <= 8 && !c.greyPalette) {
    std::vector<uint32_t> pal = TestPalette(1 << c.bpp, 4);
    for (int i = 0; i < (1 << c.bpp); ++i) imaging::SetPaletteColor(img, i, imaging::PaletteEntry{B(pal[i]), G(pal[i]), R(pal[i]), 0});
  }
  // Flat blocks of one chroma MCU, which JPEG keeps almost exactly.
  for (uint32_t y = 0; y < img.height; ++y)
    for (uint32_t x = 0; x < img.width; ++x) {
      // The 48 x 32 image has 3 x 2 blocks, numbered 0, 7, 14 and 3, 10, 17. Taken modulo 16 they
      // still differ (17 becomes 1), so misplaced blocks show up at 4 bits too.
      uint32_t block = (x / 16) * 7 + (y / 16) * 3;
      uint32_t v = c.bpp == 24 ? ((block * 0x2F1B37u) & 0xFFFFFF) : block % (1u << c.bpp);
      imaging::SetPixelIndex(img, x, y, v);
    }
  // Different values for the two axes, so that swapping them would be noticed.
  imaging::SetDpi(img, 240, 120);
  std::vector<uint8_t> bytes;
  ASSERT_TRUE(imaging::EncodeJpeg(img, 100, 0, bytes)) << img.lastError;
  Decoded d;
  ASSERT_TRUE(DecompressCore(bytes.data(), bytes.size(), &d));
  ASSERT_EQ(d.w, img.width);
  ASSERT_EQ(d.h, img.height);
  EXPECT_EQ(d.components, c.wantComponents);
  for (uint32_t y = 0; y < d.h; ++y)
    for (uint32_t x = 0; x < d.w; ++x) {
      // Image rows count from the bottom and JPEG rows from the top: y = 0 is compared with image
      // row 31.
      imaging::PaletteEntry e = imaging::GetPixelColor(img, x, d.h - 1 - y);
      const uint8_t* p = &d.samples[(static_cast<size_t>(y) * d.w + x) * d.components];
      uint8_t r = p[0], g = d.components == 3 ? p[1] : p[0], b = d.components == 3 ? p[2] : p[0];
      ASSERT_LE(std::abs(r - e.red), 8) << x << "," << y;
      ASSERT_LE(std::abs(g - e.green), 8) << x << "," << y;
      ASSERT_LE(std::abs(b - e.blue), 8) << x << "," << y;
    }
  imaging::Image back;
  ASSERT_TRUE(imaging::DecodeMemory(back, bytes.data(), bytes.size(), imaging::kFormatJpeg));
  EXPECT_EQ(back.xDpi, 240);
  EXPECT_EQ(back.yDpi, 120);
}

INSTANTIATE_TEST_SUITE_P(All, JpegEncode,
                         ::testing::Values(EncodeCase{"rgb", 24, false, 3}, EncodeCase{"grey8", 8, true, 1},
                                           EncodeCase{"palette8", 8, false, 3}, EncodeCase{"palette4", 4, false, 3},
                                           EncodeCase{"bilevel", 1, true, 1}),
                         [](const ::testing::TestParamInfo<EncodeCase>& i) { return std::string(i.param.name); });

bool HasMarker(const std::vector<uint8_t>& b, uint8_t marker) {
  // A plain byte search, not a segment parser. Within scan data an FF byte is followed by a
  // stuffed 00 or a restart marker, so compressed pixels can't pass for a frame header.
  for (size_t i = 0; i + 1 < b.size(); ++i)
    if (b[i] == 0xFF && b[i + 1] == marker) return true;
  return false;
}

TEST(JpegEncode, OptionsAndQuality) {
  imaging::Image img;
  ASSERT_TRUE(imaging::Create(img, 64, 64, 24));
  Rng rng(5);
  // Smooth red and green ramps with six bits of noise in blue, which gives the quality and table
  // settings detail to act on.
  for (uint32_t y = 0; y < 64; ++y)
    for (uint32_t x = 0; x < 64; ++x) imaging::SetPixelIndex(img, x, y, (x * 4) << 16 | (y * 4) << 8 | (rng.Next() & 0x3F));
  std::vector<uint8_t> plain, progressive, optimized, low;
  ASSERT_TRUE(imaging::EncodeJpeg(img, 90, 0, plain));
  ASSERT_TRUE(imaging::EncodeJpeg(img, 90, imaging::kJpegProgressive | imaging::kJpegOptimize, progressive));
  ASSERT_TRUE(imaging::EncodeJpeg(img, 90, imaging::kJpegOptimize, optimized));
  ASSERT_TRUE(imaging::EncodeJpeg(img, 10, 0, low));
  EXPECT_TRUE(HasMarker(plain, 0xC0));  // baseline
  EXPECT_FALSE(HasMarker(plain, 0xC2));
  EXPECT_TRUE(HasMarker(progressive, 0xC2));  // progressive
  EXPECT_LT(optimized.size(), plain.size());
  EXPECT_LT(low.size(), plain.size());
  // Quality is clamped, not refused.
  std::vector<uint8_t> clamped;
  EXPECT_TRUE(imaging::EncodeJpeg(img, 255, 0, clamped));
  EXPECT_TRUE(imaging::EncodeJpeg(img, 0, 0, clamped));
  // Save() uses the image's settings.
  zbrtest::ScratchDir dir("jpg");
  std::string path = dir.File("out.jpg");
  // Save takes no quality or options, so they must be set on the image beforehand. Quality 10 is
  // what makes the file smaller than the quality 90 one above.
  imaging::SetJpegQuality(img, 10);
  imaging::SetCodecOption(img, imaging::kJpegProgressive | imaging::kJpegOptimize, imaging::kFormatJpeg);
  ASSERT_TRUE(imaging::Save(img, path.c_str(), imaging::kFormatJpeg)) << img.lastError;
  std::string file = zbrtest::ReadFile(path);
  std::vector<uint8_t> fb(file.begin(), file.end());
  EXPECT_TRUE(HasMarker(fb, 0xC2));
  EXPECT_LT(fb.size(), plain.size());
  imaging::Image back;
  ASSERT_TRUE(imaging::Load(back, path.c_str(), imaging::kFormatJpeg)) << back.lastError;
  EXPECT_EQ(back.width, 64u);
}

TEST(JpegDecode, MissingEndMarkerIsFine) {
  std::string f = MakeJpeg(Gradient(40, 40, 3));
  ASSERT_EQ(static_cast<uint8_t>(f[f.size() - 1]), 0xD9);
  imaging::Image img;
  // Only the two bytes of the end marker are cut and the scan data is whole, unlike the
  // scantruncated case below, which must fail.
  EXPECT_TRUE(Decode(img, f.substr(0, f.size() - 2), imaging::kFormatJpeg)) << img.lastError;
}

TEST(JpegBadInput, FailsCleanlyWithText) {
  std::string good = MakeJpeg(Gradient(64, 48, 3));
  // Offsets from the FF C0 marker: height at 5 and 6, width at 7 and 8, component count at 9.
  // Cutting at 6 therefore splits the height.
  size_t sofAt = good.find("\xFF\xC0");
  ASSERT_NE(sofAt, std::string::npos);
  struct { const char* name; std::string bytes; } cases[] = {
      {"empty", ""},
      {"wrongmagic", "\xFF\xD9" + good.substr(2)},
      {"soionly", "\xFF\xD8"},
      {"headertruncated", good.substr(0, sofAt + 6)},
      {"scantruncated", good.substr(0, good.size() / 2)},
      {"zerowidth", [&] { std::string s = good; s[sofAt + 7] = 0; s[sofAt + 8] = 0; return s; }()},
      {"zeroheight", [&] { std::string s = good; s[sofAt + 5] = 0; s[sofAt + 6] = 0; return s; }()},
      {"hugedims", [&] { std::string s = good; for (int i = 5; i <= 8; ++i) s[sofAt + i] = static_cast<char>(0xFF); return s; }()},
      {"nocomponents", [&] { std::string s = good; s[sofAt + 9] = 0; return s; }()},
      {"garbage", std::string("\xFF\xD8\xFF") + std::string(200, 'x')},
  };
  for (auto& k : cases) {
    // A fresh image for each case, so error text left by an earlier one can't satisfy the check.
    imaging::Image img;
    EXPECT_FALSE(Decode(img, k.bytes, imaging::kFormatJpeg)) << k.name;
    EXPECT_NE(img.lastError[0], 0) << k.name;
    EXPECT_FALSE(imaging::IsValid(img)) << k.name;
  }
}

}  // namespace
