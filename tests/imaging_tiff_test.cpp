// TIFF decoding: bilevel, grey, palette and colour pages at their own depth,
// strips and tiles, planar data, the RGBA route, orientation, resolution,
// several pages, and hostile files.
#include <gtest/gtest.h>
#include <tiffio.h>

#include <string>
#include <vector>

#include "imaging/image.h"
#include "imaging_fixtures.h"

using namespace imgtest;

namespace {

struct TiffPage {
  uint32_t w = 0, h = 0;
  uint16_t bps = 8, spp = 1, photometric = PHOTOMETRIC_MINISBLACK;
  uint16_t planar = PLANARCONFIG_CONTIG, compression = COMPRESSION_NONE;
  uint16_t orientation = 0;  // 0: no tag
  bool tiled = false;
  uint32_t rps = 0;
  std::vector<uint16_t> extra;
  float xres = 0, yres = 0;
  uint16_t unit = RESUNIT_INCH;
  std::vector<uint16_t> cr, cg, cb;  // colour map
  std::vector<uint8_t> data;         // contiguous samples, top row first, rows packed to bytes
  uint16_t inkset = 0;
  bool jpegRgb = false;

  size_t RowBytes() const { return (static_cast<size_t>(w) * bps * spp + 7) / 8; }
};

void WritePages(const std::string& path, const std::vector<TiffPage>& pages) {
  TIFF* t = TIFFOpen(path.c_str(), "w");
  ASSERT_NE(t, nullptr);
  for (const TiffPage& p : pages) {
    TIFFSetField(t, TIFFTAG_IMAGEWIDTH, p.w);
    TIFFSetField(t, TIFFTAG_IMAGELENGTH, p.h);
    TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, p.bps);
    TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, p.spp);
    TIFFSetField(t, TIFFTAG_PHOTOMETRIC, p.photometric);
    TIFFSetField(t, TIFFTAG_PLANARCONFIG, p.planar);
    TIFFSetField(t, TIFFTAG_COMPRESSION, p.compression);
    if (p.orientation) TIFFSetField(t, TIFFTAG_ORIENTATION, p.orientation);
    if (!p.extra.empty()) TIFFSetField(t, TIFFTAG_EXTRASAMPLES, static_cast<uint16_t>(p.extra.size()), p.extra.data());
    if (p.xres > 0) {
      TIFFSetField(t, TIFFTAG_XRESOLUTION, p.xres);
      TIFFSetField(t, TIFFTAG_YRESOLUTION, p.yres);
      TIFFSetField(t, TIFFTAG_RESOLUTIONUNIT, p.unit);
    }
    if (!p.cr.empty()) TIFFSetField(t, TIFFTAG_COLORMAP, p.cr.data(), p.cg.data(), p.cb.data());
    if (p.inkset) TIFFSetField(t, TIFFTAG_INKSET, p.inkset);
    if (p.jpegRgb) {
      TIFFSetField(t, TIFFTAG_JPEGQUALITY, 95);
      TIFFSetField(t, TIFFTAG_JPEGCOLORMODE, JPEGCOLORMODE_RGB);
    }
    const size_t rowBytes = p.RowBytes();
    if (p.tiled) {
      TIFFSetField(t, TIFFTAG_TILEWIDTH, 16);
      TIFFSetField(t, TIFFTAG_TILELENGTH, 16);
      std::vector<uint8_t> tile(static_cast<size_t>(TIFFTileSize(t)), 0);
      const size_t tileRow = static_cast<size_t>(TIFFTileRowSize(t));
      for (uint32_t y0 = 0; y0 < p.h; y0 += 16) {
        for (uint32_t x0 = 0; x0 < p.w; x0 += 16) {
          std::fill(tile.begin(), tile.end(), 0);
          size_t byteX = static_cast<size_t>(x0) * p.bps * p.spp / 8;
          for (uint32_t r = 0; r < 16 && y0 + r < p.h; ++r) {
            size_t n = std::min(tileRow, rowBytes - byteX);
            memcpy(&tile[r * tileRow], &p.data[(y0 + r) * rowBytes + byteX], n);
          }
          ASSERT_GE(TIFFWriteTile(t, tile.data(), x0, y0, 0, 0), 0);
        }
      }
    } else {
      TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, p.rps ? p.rps : TIFFDefaultStripSize(t, 0));
      if (p.planar == PLANARCONFIG_SEPARATE) {
        // Samples are 8 bits here.
        std::vector<uint8_t> row(p.w);
        for (uint16_t s = 0; s < p.spp; ++s)
          for (uint32_t y = 0; y < p.h; ++y) {
            for (uint32_t x = 0; x < p.w; ++x) row[x] = p.data[y * rowBytes + x * p.spp + s];
            ASSERT_EQ(TIFFWriteScanline(t, row.data(), y, s), 1);
          }
      } else {
        std::vector<uint8_t> row(rowBytes);
        for (uint32_t y = 0; y < p.h; ++y) {
          memcpy(row.data(), &p.data[y * rowBytes], rowBytes);
          ASSERT_EQ(TIFFWriteScanline(t, row.data(), y, 0), 1);
        }
      }
    }
    ASSERT_EQ(TIFFWriteDirectory(t), 1);
  }
  TIFFClose(t);
}

std::string PagesToBytes(const std::vector<TiffPage>& pages) {
  zbrtest::ScratchDir dir("tif");
  std::string path = dir.File("p.tif");
  WritePages(path, pages);
  return zbrtest::ReadFile(path);
}

uint32_t SampleAt(const TiffPage& p, uint32_t x, uint32_t y, uint32_t s) {
  size_t bit = (static_cast<size_t>(x) * p.spp + s) * p.bps;
  const uint8_t* row = &p.data[y * p.RowBytes()];
  if (p.bps == 16) {
    uint16_t v;
    memcpy(&v, row + bit / 8, 2);
    return v;
  }
  if (p.bps == 8) return row[bit / 8];
  return (row[bit / 8] >> (8 - p.bps - bit % 8)) & ((1u << p.bps) - 1);
}

// Random samples, runs included, and the picture they show.
TiffPage MakePage(uint32_t w, uint32_t h, uint16_t bps, uint16_t spp, uint16_t photometric, uint32_t seed) {
  TiffPage p;
  p.w = w;
  p.h = h;
  p.bps = bps;
  p.spp = spp;
  p.photometric = photometric;
  p.data.resize(p.RowBytes() * h);
  Rng rng(seed);
  for (size_t i = 0; i < p.data.size(); ++i) p.data[i] = (i % 5 == 3 && i) ? p.data[i - 1] : static_cast<uint8_t>(rng.Next());
  if (photometric == PHOTOMETRIC_PALETTE) {
    int n = 1 << bps;
    for (int i = 0; i < n; ++i) {
      uint32_t c = rng.Next();
      p.cr.push_back(static_cast<uint16_t>((c & 0xFF) * 257));
      p.cg.push_back(static_cast<uint16_t>(((c >> 8) & 0xFF) * 257));
      p.cb.push_back(static_cast<uint16_t>(((c >> 16) & 0xFF) * 257));
    }
  }
  return p;
}

Pic Expected(const TiffPage& p) {
  Pic pic(p.w, p.h);
  bool alpha = p.extra.size() == 1 && p.extra[0] == EXTRASAMPLE_UNASSALPHA;
  if (alpha) pic.alpha.assign(static_cast<size_t>(p.w) * p.h, 255);
  uint32_t maxv = p.bps == 16 ? 65535 : (1u << p.bps) - 1;
  auto to8 = [&](uint32_t v) -> uint8_t {
    if (p.bps == 16) return static_cast<uint8_t>(v >> 8);
    return static_cast<uint8_t>(v * 255 / maxv);
  };
  for (uint32_t y = 0; y < p.h; ++y)
    for (uint32_t x = 0; x < p.w; ++x) {
      uint32_t c = 0;
      uint32_t v = SampleAt(p, x, y, 0);
      switch (p.photometric) {
        case PHOTOMETRIC_MINISBLACK: c = Rgb(to8(v), to8(v), to8(v)); break;
        case PHOTOMETRIC_MINISWHITE: {
          uint8_t g = static_cast<uint8_t>(255 - to8(v));
          c = Rgb(g, g, g);
          break;
        }
        case PHOTOMETRIC_PALETTE: c = Rgb(p.cr[v] >> 8, p.cg[v] >> 8, p.cb[v] >> 8); break;
        case PHOTOMETRIC_RGB: c = Rgb(to8(v), to8(SampleAt(p, x, y, 1)), to8(SampleAt(p, x, y, 2))); break;
        case PHOTOMETRIC_SEPARATED: {
          uint32_t k = 255 - SampleAt(p, x, y, 3);
          c = Rgb(k * (255 - v) / 255, k * (255 - SampleAt(p, x, y, 1)) / 255, k * (255 - SampleAt(p, x, y, 2)) / 255);
          break;
        }
      }
      pic.at(x, y) = c;
      if (alpha) pic.alpha[y * p.w + x] = to8(SampleAt(p, x, y, p.spp - 1));
    }
  return pic;
}

struct FormCase {
  const char* name;
  uint16_t bps, spp, photometric, compression, planar;
  bool tiled;
  std::vector<uint16_t> extra;
  int wantBpp;
  bool wantAlpha;
  int tolerance;
};

class TiffForms : public ::testing::TestWithParam<FormCase> {};

TEST_P(TiffForms, DecodesAtOwnDepth) {
  const FormCase& c = GetParam();
  TiffPage p = MakePage(37, 21, c.bps, c.spp, c.photometric, c.bps * 7 + c.spp + c.compression);
  p.compression = c.compression;
  p.planar = c.planar;
  p.tiled = c.tiled;
  p.extra = c.extra;
  if (c.photometric == PHOTOMETRIC_SEPARATED) p.inkset = INKSET_CMYK;
  if (c.compression == COMPRESSION_JPEG) {
    p.photometric = PHOTOMETRIC_YCBCR;
    p.jpegRgb = true;
    // Smooth content, so that JPEG stays close.
    for (uint32_t y = 0; y < p.h; ++y)
      for (uint32_t x = 0; x < p.w; ++x) {
        uint8_t* px = &p.data[(y * p.w + x) * 3];
        px[0] = static_cast<uint8_t>(x * 6);
        px[1] = static_cast<uint8_t>(y * 10);
        px[2] = 128;
      }
  }
  TiffPage ref = p;
  if (c.compression == COMPRESSION_JPEG) ref.photometric = PHOTOMETRIC_RGB;
  Pic pic = Expected(ref);
  imaging::Image img;
  ASSERT_TRUE(Decode(img, PagesToBytes({p}), imaging::kFormatTiff)) << img.lastError;
  EXPECT_EQ(img.bpp, c.wantBpp);
  EXPECT_EQ(imaging::HasAlpha(img), c.wantAlpha);
  EXPECT_EQ(img.frameCount, 1);
  EXPECT_TRUE(SameColours(img, pic, c.tolerance));
  if (c.bps == 1) {
    // Bilevel pages keep the stored bits.
    for (uint32_t y = 0; y < p.h; ++y)
      for (uint32_t x = 0; x < p.w; ++x) ASSERT_EQ(imaging::GetPixelIndex(img, x, p.h - 1 - y), SampleAt(p, x, y, 0));
  }
  if (c.bps >= 8 && c.spp == 1 && c.photometric != PHOTOMETRIC_PALETTE) {
    EXPECT_TRUE(imaging::IsGrayScale(img));
  }
}

INSTANTIATE_TEST_SUITE_P(
    All, TiffForms,
    ::testing::Values(
        FormCase{"bilevelG4", 1, 1, PHOTOMETRIC_MINISWHITE, COMPRESSION_CCITTFAX4, 1, false, {}, 1, false, 0},
        FormCase{"bilevelG3", 1, 1, PHOTOMETRIC_MINISWHITE, COMPRESSION_CCITTFAX3, 1, false, {}, 1, false, 0},
        FormCase{"bilevelBlack", 1, 1, PHOTOMETRIC_MINISBLACK, COMPRESSION_NONE, 1, false, {}, 1, false, 0},
        FormCase{"bilevelTiled", 1, 1, PHOTOMETRIC_MINISWHITE, COMPRESSION_PACKBITS, 1, true, {}, 1, false, 0},
        FormCase{"grey2", 2, 1, PHOTOMETRIC_MINISBLACK, COMPRESSION_NONE, 1, false, {}, 4, false, 0},
        FormCase{"grey4white", 4, 1, PHOTOMETRIC_MINISWHITE, COMPRESSION_LZW, 1, false, {}, 4, false, 0},
        FormCase{"grey8", 8, 1, PHOTOMETRIC_MINISBLACK, COMPRESSION_LZW, 1, false, {}, 8, false, 0},
        FormCase{"grey8white", 8, 1, PHOTOMETRIC_MINISWHITE, COMPRESSION_ADOBE_DEFLATE, 1, false, {}, 8, false, 0},
        FormCase{"grey16", 16, 1, PHOTOMETRIC_MINISBLACK, COMPRESSION_NONE, 1, false, {}, 8, false, 0},
        FormCase{"greyAlpha", 8, 2, PHOTOMETRIC_MINISBLACK, COMPRESSION_NONE, 1, false, {EXTRASAMPLE_UNASSALPHA}, 8, true, 0},
        FormCase{"palette1", 1, 1, PHOTOMETRIC_PALETTE, COMPRESSION_NONE, 1, false, {}, 1, false, 0},
        FormCase{"palette4", 4, 1, PHOTOMETRIC_PALETTE, COMPRESSION_PACKBITS, 1, false, {}, 4, false, 0},
        FormCase{"palette8", 8, 1, PHOTOMETRIC_PALETTE, COMPRESSION_LZW, 1, false, {}, 8, false, 0},
        FormCase{"palette8tiled", 8, 1, PHOTOMETRIC_PALETTE, COMPRESSION_NONE, 1, true, {}, 8, false, 0},
        FormCase{"rgb", 8, 3, PHOTOMETRIC_RGB, COMPRESSION_ADOBE_DEFLATE, 1, false, {}, 24, false, 0},
        FormCase{"rgbPlanar", 8, 3, PHOTOMETRIC_RGB, COMPRESSION_LZW, 2, false, {}, 24, false, 0},
        FormCase{"rgbTiled", 8, 3, PHOTOMETRIC_RGB, COMPRESSION_NONE, 1, true, {}, 24, false, 0},
        FormCase{"rgba", 8, 4, PHOTOMETRIC_RGB, COMPRESSION_NONE, 1, false, {EXTRASAMPLE_UNASSALPHA}, 24, true, 0},
        FormCase{"rgb16", 16, 3, PHOTOMETRIC_RGB, COMPRESSION_NONE, 1, false, {}, 24, false, 0},
        FormCase{"cmyk", 8, 4, PHOTOMETRIC_SEPARATED, COMPRESSION_NONE, 1, false, {}, 24, false, 1},
        FormCase{"jpegYcbcr", 8, 3, PHOTOMETRIC_RGB, COMPRESSION_JPEG, 1, false, {}, 24, false, 12}),
    [](const ::testing::TestParamInfo<FormCase>& i) { return std::string(i.param.name); });

// The eight orientations, each against the picture it should show.
TEST(TiffOrientation, NativeAndRgbaPagesAgree) {
  for (uint16_t photometric : {PHOTOMETRIC_RGB, PHOTOMETRIC_SEPARATED}) {
    TiffPage p = MakePage(5, 3, 8, photometric == PHOTOMETRIC_RGB ? 3 : 4, photometric, 99);
    if (photometric == PHOTOMETRIC_SEPARATED) p.inkset = INKSET_CMYK;
    p.xres = 200;
    p.yres = 100;
    Pic stored = Expected(p);
    for (uint16_t o = 1; o <= 8; ++o) {
      p.orientation = o;
      imaging::Image img;
      ASSERT_TRUE(Decode(img, PagesToBytes({p}), imaging::kFormatTiff)) << img.lastError;
      const bool transposed = o >= 5;
      Pic want(transposed ? 3 : 5, transposed ? 5 : 3);
      for (uint32_t r = 0; r < 3; ++r)
        for (uint32_t c = 0; c < 5; ++c) {
          // Where stored pixel (row r, column c) is shown.
          uint32_t x = 0, y = 0;
          switch (o) {
            case 1: x = c; y = r; break;
            case 2: x = 4 - c; y = r; break;
            case 3: x = 4 - c; y = 2 - r; break;
            case 4: x = c; y = 2 - r; break;
            case 5: x = r; y = c; break;
            case 6: x = 2 - r; y = c; break;
            case 7: x = 2 - r; y = 4 - c; break;
            case 8: x = r; y = 4 - c; break;
          }
          want.at(x, y) = stored.at(c, r);
        }
      EXPECT_TRUE(SameColours(img, want, 1)) << "orientation " << o << " photometric " << photometric;
      EXPECT_EQ(img.xDpi, transposed ? 100 : 200) << o;
      EXPECT_EQ(img.yDpi, transposed ? 200 : 100) << o;
    }
  }
}

TEST(TiffResolution, UnitsBecomeDpi) {
  struct { float x, y; uint16_t unit; int wantX, wantY; } cases[] = {
      {300, 300, RESUNIT_INCH, 300, 300}, {118.11f, 47.244f, RESUNIT_CENTIMETER, 300, 120},
      {72, 72, RESUNIT_NONE, 96, 96}, {0, 0, RESUNIT_INCH, 96, 96}, {204, 98, RESUNIT_INCH, 204, 98}};
  for (auto& c : cases) {
    TiffPage p = MakePage(4, 4, 1, 1, PHOTOMETRIC_MINISWHITE, 1);
    p.xres = c.x;
    p.yres = c.y;
    p.unit = c.unit;
    imaging::Image img;
    ASSERT_TRUE(Decode(img, PagesToBytes({p}), imaging::kFormatTiff)) << img.lastError;
    EXPECT_EQ(img.xDpi, c.wantX) << c.x;
    EXPECT_EQ(img.yDpi, c.wantY) << c.y;
  }
}

TEST(TiffPages, ThreePagesOfDifferentDepths) {
  TiffPage a = MakePage(64, 40, 1, 1, PHOTOMETRIC_MINISWHITE, 1);
  a.compression = COMPRESSION_CCITTFAX4;
  a.xres = a.yres = 300;
  TiffPage b = MakePage(20, 30, 8, 1, PHOTOMETRIC_PALETTE, 2);
  b.compression = COMPRESSION_LZW;
  b.xres = b.yres = 150;
  TiffPage c = MakePage(17, 9, 8, 3, PHOTOMETRIC_RGB, 3);
  zbrtest::ScratchDir dir("tifpages");
  std::string path = dir.File("three.tif");
  WritePages(path, {a, b, c});
  const TiffPage* pages[3] = {&a, &b, &c};
  const int bpp[3] = {1, 8, 24};
  const int dpi[3] = {300, 150, 96};
  for (int k = 0; k < 3; ++k) {
    imaging::Image img;
    ASSERT_TRUE(imaging::Load(img, path.c_str(), imaging::kFormatTiff, k)) << img.lastError;
    EXPECT_EQ(img.frameCount, 3);
    EXPECT_EQ(img.frame, k);
    EXPECT_EQ(img.bpp, bpp[k]);
    EXPECT_EQ(img.xDpi, dpi[k]);
    EXPECT_TRUE(SameColours(img, Expected(*pages[k]))) << "page " << k;
  }
  imaging::Image img;
  EXPECT_FALSE(imaging::Load(img, path.c_str(), imaging::kFormatTiff, 3));
  EXPECT_NE(std::string(img.lastError).find("frame 3"), std::string::npos) << img.lastError;
  // A 1-bit page stays packed: about an eighth of a byte per pixel.
  ASSERT_TRUE(imaging::Load(img, path.c_str(), imaging::kFormatTiff, 0));
  EXPECT_EQ(img.pixels.size(), 8u * 40u);
}

// A TIFF written by hand: one strip, the given tags.
std::string HandTiff(uint32_t w, uint32_t h, uint16_t bps, uint16_t spp, uint16_t photometric, uint32_t stripOffset,
                     uint32_t stripBytes, const std::string& data, uint32_t rps = 0) {
  std::string f = "II";
  Put16(f, 42);
  Put32(f, 8);
  struct E { uint16_t tag, type; uint32_t count, value; };
  std::vector<E> e = {{256, 4, 1, w}, {257, 4, 1, h}, {258, 3, 1, bps}, {259, 3, 1, 1}, {262, 3, 1, photometric},
                      {273, 4, 1, stripOffset}, {277, 3, 1, spp}, {278, 4, 1, rps ? rps : h}, {279, 4, 1, stripBytes}};
  Put16(f, static_cast<uint32_t>(e.size()));
  for (const E& x : e) {
    Put16(f, x.tag);
    Put16(f, x.type);
    Put32(f, x.count);
    Put32(f, x.value);
  }
  Put32(f, 0);
  return f + data;
}

TEST(TiffBadInput, FailsCleanlyWithText) {
  std::string good = PagesToBytes({MakePage(30, 20, 8, 3, PHOTOMETRIC_RGB, 4)});
  std::string g4 = [] {
    TiffPage p = MakePage(300, 200, 1, 1, PHOTOMETRIC_MINISWHITE, 5);
    p.compression = COMPRESSION_CCITTFAX4;
    return PagesToBytes({p});
  }();
  const uint32_t dataAt = 8 + 2 + 9 * 12 + 4;
  struct { const char* name; std::string bytes; int frame; } cases[] = {
      {"empty", "", 0},
      {"wrongmagic", "IX" + good.substr(2), 0},
      {"headeronly", good.substr(0, 8), 0},
      {"truncated", good.substr(0, good.size() / 2), 0},
      {"g4truncated", g4.substr(0, 40), 0},
      {"badifdoffset", [&] { std::string s = good; Set32(s, 4, 0x7FFFFFF0); return s; }(), 0},
      {"zerowidth", HandTiff(0, 10, 8, 1, 1, dataAt, 100, std::string(100, 'x')), 0},
      {"zeroheight", HandTiff(10, 0, 8, 1, 1, dataAt, 100, std::string(100, 'x')), 0},
      {"hugedims", HandTiff(2000000, 2000000, 8, 1, 1, dataAt, 100, std::string(100, 'x')), 0},
      {"overbudget", HandTiff(100000, 100000, 8, 1, 1, dataAt, 100, std::string(100, 'x')), 0},
      {"stripoffsetpastend", HandTiff(10, 10, 8, 1, 1, 0x10000000, 100, std::string(100, 'x')), 0},
      {"stripshort", HandTiff(100, 100, 8, 1, 1, dataAt, 10000, std::string(50, 'x')), 0},
      {"badbps", HandTiff(10, 10, 13, 1, 1, dataAt, 100, std::string(100, 'x')), 0},
      {"badphotometric", HandTiff(10, 10, 8, 1, 77, dataAt, 100, std::string(100, 'x')), 0},
      {"palettewithoutmap", HandTiff(10, 10, 4, 1, 3, dataAt, 50, std::string(50, 'x')), 0},
      {"framebeyondcount", good, 1},
  };
  for (auto& k : cases) {
    imaging::Image img;
    EXPECT_FALSE(Decode(img, k.bytes, imaging::kFormatTiff, k.frame)) << k.name;
    EXPECT_NE(img.lastError[0], 0) << k.name;
    EXPECT_FALSE(imaging::IsValid(img)) << k.name;
  }
  // The hand-made file itself is sound.
  std::string px(100, '\0');
  for (int i = 0; i < 100; ++i) px[i] = static_cast<char>(i);
  imaging::Image img;
  ASSERT_TRUE(Decode(img, HandTiff(10, 10, 8, 1, 1, dataAt, 100, px), imaging::kFormatTiff)) << img.lastError;
  EXPECT_EQ(ColourAt(img, 3, 2), Rgb(23, 23, 23));
}

}  // namespace
