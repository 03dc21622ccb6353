// TIFF decoding: bilevel, grey, palette and colour pages at their own depth,
// strips and tiles, planar data, the RGBA route, orientation, resolution,
// several pages, and hostile files.
#include <gtest/gtest.h>
#include <tiffio.h>

#include <cmath>
#include <string>
#include <vector>

#include "imaging/image.h"
#include "imaging_fixtures.h"
#include "support/image_fixtures.h"

using namespace imgtest;

namespace {

// One page to be written. The samples in data are contiguous even when planar asks for separate
// planes; WritePages splits them while writing. Fields left at zero or empty mostly mean that the
// tag is not written, which lets a test check how a page without the tag is read.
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
  uint16_t sampleFormat = 0;  // 0: no tag
  bool sampleRange = false;   // SMinSampleValue and SMaxSampleValue
  double smin = 0, smax = 0;
  std::vector<float> whitePoint;

  // Rows are rounded up to whole bytes. A bilevel row of 37 pixels takes (37 + 7) / 8 = 5 bytes,
  // the last one partly filled. The writer, SampleAt and Expected share this stride, so data must
  // hold RowBytes() * h bytes.
  size_t RowBytes() const { return (static_cast<size_t>(w) * bps * spp + 7) / 8; }
};

// Writes the pages in order, one TIFF directory each. The fatal assertions need a void function,
// and they return from this function only: a caller carries on and meets the problem as a file
// that does not load as expected.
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
    // A page with xres 0 gets none of the three resolution tags, so its expected dpi is the
    // reader's default and not a converted zero.
    if (p.xres > 0) {
      TIFFSetField(t, TIFFTAG_XRESOLUTION, p.xres);
      TIFFSetField(t, TIFFTAG_YRESOLUTION, p.yres);
      TIFFSetField(t, TIFFTAG_RESOLUTIONUNIT, p.unit);
    }
    // libtiff takes 1 << BitsPerSample entries from each of the three arrays, so the bit depth has
    // to be set before this call and the arrays have to be that long.
    if (!p.cr.empty()) TIFFSetField(t, TIFFTAG_COLORMAP, p.cr.data(), p.cg.data(), p.cb.data());
    if (p.inkset) TIFFSetField(t, TIFFTAG_INKSET, p.inkset);
    if (p.sampleFormat) TIFFSetField(t, TIFFTAG_SAMPLEFORMAT, p.sampleFormat);
    if (p.sampleRange) {
      TIFFSetField(t, TIFFTAG_SMINSAMPLEVALUE, p.smin);
      TIFFSetField(t, TIFFTAG_SMAXSAMPLEVALUE, p.smax);
    }
    if (!p.whitePoint.empty()) TIFFSetField(t, TIFFTAG_WHITEPOINT, p.whitePoint.data());
    // These two are pseudo-tags of the JPEG codec, known to libtiff only once the compression is
    // set. The RGB colour mode lets the page be handed over as RGB while the file stores YCbCr.
    if (p.jpegRgb) {
      TIFFSetField(t, TIFFTAG_JPEGQUALITY, 95);
      TIFFSetField(t, TIFFTAG_JPEGCOLORMODE, JPEGCOLORMODE_RGB);
    }
    const size_t rowBytes = p.RowBytes();
    if (p.tiled) {
      TIFFSetField(t, TIFFTAG_TILEWIDTH, 16);
      TIFFSetField(t, TIFFTAG_TILELENGTH, 16);
      // The tile size follows from the depth, the samples per pixel and the tile dimensions, so it
      // is asked for after those tags are set.
      std::vector<uint8_t> tile(static_cast<size_t>(TIFFTileSize(t)), 0);
      const size_t tileRow = static_cast<size_t>(TIFFTileRowSize(t));
      for (uint32_t y0 = 0; y0 < p.h; y0 += 16) {
        for (uint32_t x0 = 0; x0 < p.w; x0 += 16) {
          // Tiles at the right and bottom edges are filled only in part. Without the clearing they
          // would carry samples of the tile written before them.
          std::fill(tile.begin(), tile.end(), 0);
          // x0 is a multiple of 16, so the bit offset divides by 8 without remainder at any depth:
          // for 12-bit grey the second tile starts at 16 * 12 / 8 = byte 24.
          size_t byteX = static_cast<size_t>(x0) * p.bps * p.spp / 8;
          for (uint32_t r = 0; r < 16 && y0 + r < p.h; ++r) {
            // The copy stops at the end of the page row. A 37-pixel RGB row has 111 bytes; its
            // third tile starts at byte 96 and takes 15 bytes, not the full 48.
            size_t n = std::min(tileRow, rowBytes - byteX);
            memcpy(&tile[r * tileRow], &p.data[(y0 + r) * rowBytes + byteX], n);
          }
          ASSERT_GE(TIFFWriteTile(t, tile.data(), x0, y0, 0, 0), 0);
        }
      }
    } else {
      // The default strip size is worked out from the tags set so far, so this comes after them.
      // Tests that need the whole page in one strip set rps to the page height.
      TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, p.rps ? p.rps : TIFFDefaultStripSize(t, 0));
      if (p.planar == PLANARCONFIG_SEPARATE) {
        // Samples are 8 bits here.
        std::vector<uint8_t> row(p.w);
        // The plane is the outer loop because a strip holds rows of one plane only, and compressed
        // strips have to be written row after row.
        for (uint16_t s = 0; s < p.spp; ++s)
          for (uint32_t y = 0; y < p.h; ++y) {
            for (uint32_t x = 0; x < p.w; ++x) row[x] = p.data[y * rowBytes + x * p.spp + s];
            ASSERT_EQ(TIFFWriteScanline(t, row.data(), y, s), 1);
          }
      } else {
        std::vector<uint8_t> row(rowBytes);
        for (uint32_t y = 0; y < p.h; ++y) {
          // The row is copied because libtiff may change the buffer it is given, while the page is
          // const and is used again to work out the expected picture.
          memcpy(row.data(), &p.data[y * rowBytes], rowBytes);
          ASSERT_EQ(TIFFWriteScanline(t, row.data(), y, 0), 1);
        }
      }
    }
    // Ends the page. libtiff then starts a new directory with default fields, which is why every
    // tag is set again for each page of the loop.
    ASSERT_EQ(TIFFWriteDirectory(t), 1);
  }
  TIFFClose(t);
}

// Takes the pages through a real file, since WritePages works on a path, and hands back its bytes
// for the tests that decode from memory.
std::string PagesToBytes(const std::vector<TiffPage>& pages) {
  zbrtest::ScratchDir dir("tif");
  std::string path = dir.File("p.tif");
  WritePages(path, pages);
  return zbrtest::ReadFile(path);
}

// Reads one stored sample without libtiff, so that the expected values do not depend on the code
// under test. It handles 16 and 8 bits and the widths 1, 2 and 4, whose samples do not cross a
// byte. The first sample sits in the high bits: at 4 bits, x = 0 shifts by 4 and x = 1 by 0.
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
  // Bytes 3, 8, 13 and so on repeat the byte before them, which gives the run-length and
  // dictionary codecs something to shorten. The same seed gives the same page again.
  for (size_t i = 0; i < p.data.size(); ++i) p.data[i] = (i % 5 == 3 && i) ? p.data[i - 1] : static_cast<uint8_t>(rng.Next());
  if (photometric == PHOTOMETRIC_PALETTE) {
    int n = 1 << bps;
    for (int i = 0; i < n; ++i) {
      uint32_t c = rng.Next();
      // Multiplying by 257 puts the byte in both halves of the 16-bit entry: 0x12 becomes 0x1212.
      // Expected gets the exact 8-bit colour back by taking the high byte.
      p.cr.push_back(static_cast<uint16_t>((c & 0xFF) * 257));
      p.cg.push_back(static_cast<uint16_t>(((c >> 8) & 0xFF) * 257));
      p.cb.push_back(static_cast<uint16_t>(((c >> 16) & 0xFF) * 257));
    }
  }
  return p;
}

// Works out the picture from the stored samples alone, in stored order: orientation is ignored,
// and so are the sample format and the value range. It covers the unsigned depths SampleAt can
// read; other sample forms have hand-written colours in SampleCases.
Pic Expected(const TiffPage& p) {
  Pic pic(p.w, p.h);
  bool alpha = p.extra.size() == 1 && p.extra[0] == EXTRASAMPLE_UNASSALPHA;
  if (alpha) pic.alpha.assign(static_cast<size_t>(p.w) * p.h, 255);
  uint32_t maxv = p.bps == 16 ? 65535 : (1u << p.bps) - 1;
  // Depths up to 8 scale to the full range: a 2-bit 2 becomes 2 * 255 / 3 = 170. The division is
  // exact for 1, 2, 4 and 8 bits, so these need no tolerance. 16-bit samples keep their high byte.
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
        // Each ink is taken off the light that black leaves. With cyan 100 and black 55, red is
        // 200 * 155 / 255 = 121, rounded down; the decoder may round otherwise, so CMYK
        // comparisons allow a difference of 1. The samples are used as bytes, so this branch holds
        // for 8 bits only.
        case PHOTOMETRIC_SEPARATED: {
          uint32_t k = 255 - SampleAt(p, x, y, 3);
          c = Rgb(k * (255 - v) / 255, k * (255 - SampleAt(p, x, y, 1)) / 255, k * (255 - SampleAt(p, x, y, 2)) / 255);
          break;
        }
      }
      pic.at(x, y) = c;
      // The alpha sample follows the colour samples, so it is the last one of the pixel.
      if (alpha) pic.alpha[y * p.w + x] = to8(SampleAt(p, x, y, p.spp - 1));
    }
  return pic;
}

// One stored form and what its decoding must give. In the table planar is written as a number, 1
// for contiguous and 2 for separate. The tolerance goes to SameColours: 0 where nothing is lost,
// more for CMYK rounding and for JPEG.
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
  // 37 x 21 is a multiple of neither 8 nor 16, so packed rows end inside a byte, and tiled pages
  // need 3 x 2 tiles with the right and bottom ones partly used.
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
        // With x up to 36 and y up to 20 the ramps end at 216 and 200, so neither wraps past 255
        // and makes the sharp edge that JPEG would blur.
        px[0] = static_cast<uint8_t>(x * 6);
        px[1] = static_cast<uint8_t>(y * 10);
        px[2] = 128;
      }
  }
  TiffPage ref = p;
  // The page is tagged YCbCr but its data is still RGB, so the reference copy is tagged RGB before
  // Expected reads it.
  if (c.compression == COMPRESSION_JPEG) ref.photometric = PHOTOMETRIC_RGB;
  Pic pic = Expected(ref);
  imaging::Image img;
  ASSERT_TRUE(Decode(img, PagesToBytes({p}), imaging::kFormatTiff)) << img.lastError;
  EXPECT_EQ(img.bpp, c.wantBpp);
  EXPECT_EQ(imaging::HasAlpha(img), c.wantAlpha);
  EXPECT_EQ(img.frameCount, 1);
  EXPECT_TRUE(SameColours(img, pic, c.tolerance));
  // GetPixelIndex counts rows from the bottom, so stored row 0 is compared with row 20 of the
  // image. The indices must equal the stored bits for min-is-white pages too: their colours cannot
  // come from inverting the bits.
  if (c.bps == 1) {
    // Bilevel pages keep the stored bits.
    for (uint32_t y = 0; y < p.h; ++y)
      for (uint32_t x = 0; x < p.w; ++x) ASSERT_EQ(imaging::GetPixelIndex(img, x, p.h - 1 - y), SampleAt(p, x, y, 0));
  }
  if (c.bps >= 8 && c.spp == 1 && c.photometric != PHOTOMETRIC_PALETTE) {
    EXPECT_TRUE(imaging::IsGrayScale(img));
  }
}

// A 2-bit page is expected at 4 bits per pixel, and 16-bit samples come down to 8 per channel. The
// last argument names each test after its row, so the names must be unique and hold only letters,
// digits and underscores.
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
    // The sides differ, so a result with width and height mixed up cannot match. The random
    // samples make a wrong flip visible.
    TiffPage p = MakePage(5, 3, 8, photometric == PHOTOMETRIC_RGB ? 3 : 4, photometric, 99);
    if (photometric == PHOTOMETRIC_SEPARATED) p.inkset = INKSET_CMYK;
    // Different values on the two axes show whether the resolution is turned together with the
    // picture.
    p.xres = 200;
    p.yres = 100;
    // The stored picture is the same for all eight orientations, so it is worked out once, before
    // the tag is set.
    Pic stored = Expected(p);
    for (uint16_t o = 1; o <= 8; ++o) {
      p.orientation = o;
      imaging::Image img;
      ASSERT_TRUE(Decode(img, PagesToBytes({p}), imaging::kFormatTiff)) << img.lastError;
      // Orientations 5 to 8 exchange rows and columns, so the 5 x 3 page is shown as 3 x 5.
      const bool transposed = o >= 5;
      Pic want(transposed ? 3 : 5, transposed ? 5 : 3);
      for (uint32_t r = 0; r < 3; ++r)
        for (uint32_t c = 0; c < 5; ++c) {
          // Where stored pixel (row r, column c) is shown.
          uint32_t x = 0, y = 0;
          // For orientation 6, a quarter turn clockwise, the first stored pixel (r = 0, c = 0)
          // goes to x = 2, y = 0, the top right corner, and the end of that row (c = 4) goes to x
          // = 2, y = 4, the bottom right one.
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
  // 118.11 per centimetre is 299.9994 per inch, so the result must be rounded and not cut off. A
  // page without a unit, or without the tags (the 0 case, which WritePages leaves out), gets 96.
  // The 204 by 98 case keeps the axes apart.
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

// ---- sample forms converted to 8 bits per channel ----

uint64_t FloatBits(float f) {
  uint32_t v;
  memcpy(&v, &f, 4);
  return v;
}
uint64_t DoubleBits(double d) {
  uint64_t v;
  memcpy(&v, &d, 8);
  return v;
}

// One row of pixels, each a list of raw sample bits (two's complement for
// signed samples, IEEE bits for floating point ones): whole-byte samples
// in host order as libtiff takes them, other widths packed most
// significant bit first.
TiffPage SampleRow(uint16_t photometric, uint16_t bps, uint16_t spp, uint16_t format,
                   const std::vector<std::vector<uint64_t>>& pixels) {
  TiffPage p;
  p.w = static_cast<uint32_t>(pixels.size());
  p.h = 1;
  p.bps = bps;
  p.spp = spp;
  p.photometric = photometric;
  p.sampleFormat = format;
  // The bits below are only ever set, never cleared, so the row has to start as zeros.
  p.data.assign(p.RowBytes(), 0);
  size_t bit = 0;
  for (const auto& px : pixels)
    for (uint16_t c = 0; c < spp; ++c, bit += bps) {
      const uint64_t v = px[c];
      if (bps % 8 == 0) {
        memcpy(&p.data[bit / 8], &v, bps / 8);  // a little-endian host, as the test machines are
      } else {
        // Puts the value down bit by bit, highest first, across byte borders. The 12-bit samples
        // 4095, 0, 2048 become the bytes FF F0 00 80 00, the last four bits being padding.
        for (int b = bps - 1; b >= 0; --b) {
          const size_t at = bit + (bps - 1 - b);
          if ((v >> b) & 1) p.data[at / 8] |= static_cast<uint8_t>(0x80 >> (at % 8));
        }
      }
    }
  return p;
}

// A one-row page and the colours worked out for it by hand, one per pixel. An empty wantAlpha
// leaves the alpha of the wanted picture unset.
struct SampleCase {
  const char* name;
  TiffPage page;
  std::vector<uint32_t> want;  // colour of each pixel
  int tolerance = 0;
  std::vector<uint8_t> wantAlpha = {};
};

// Shared by the test that decodes each page alone and the one that puts all of them in one file,
// so a case added here is run by both. The order of the list is the page order of that file.
std::vector<SampleCase> SampleCases() {
  const uint16_t kUint = SAMPLEFORMAT_UINT, kInt = SAMPLEFORMAT_INT, kFloat = SAMPLEFORMAT_IEEEFP;
  auto grey = [](std::initializer_list<uint8_t> v) {
    std::vector<uint32_t> out;
    for (uint8_t g : v) out.push_back(Rgb(g, g, g));
    return out;
  };
  std::vector<SampleCase> cases;
  // L* 100 with a* = b* = 0 is white (not 255,252,221); L* 50 is sRGB grey 119.
  cases.push_back({"cielab8", SampleRow(PHOTOMETRIC_CIELAB, 8, 3, 0, {{255, 0, 0}, {0, 0, 0}, {128, 0, 0}, {138, 81, 70}}),
                   {0xFFFFFF, 0x000000, 0x777777, 0xFF0000}, 2});
  // L* is unsigned over the full range while a* and b* are signed around 0, so 32768 of 65535 is
  // L* 50 with no colour.
  cases.push_back({"cielab16", SampleRow(PHOTOMETRIC_CIELAB, 16, 3, 0, {{65535, 0, 0}, {0, 0, 0}, {32768, 0, 0}}),
                   grey({255, 0, 119}), 1});
  // The ICC form stores a* and b* with an offset of 128, so 128 is neutral here where the CIELAB
  // pages have 0.
  cases.push_back({"icclab8", SampleRow(PHOTOMETRIC_ICCLAB, 8, 3, 0, {{255, 128, 128}, {0, 128, 128}, {128, 128, 128}}),
                   grey({255, 0, 119}), 1});
  {
    SampleCase c{"cielabD65", SampleRow(PHOTOMETRIC_CIELAB, 8, 3, 0, {{255, 0, 0}, {128, 0, 0}}), grey({255, 119}), 1};
    // Lab is relative to the page's white point, so L* 100 must still be pure white and L* 50 a
    // neutral grey under this one, without a tint.
    c.page.whitePoint = {0.3127f, 0.3290f};
    cases.push_back(c);
  }
  // Signed samples run from the most negative (black) to the most positive.
  cases.push_back({"int16grey", SampleRow(PHOTOMETRIC_MINISBLACK, 16, 1, kInt, {{0x8000}, {0xFFFF}, {0}, {0x7FFF}}),
                   grey({0, 127, 128, 255})});
  // Half the range is added: -128 becomes 0, 0 becomes 128 and 127 becomes 255. Read as unsigned,
  // 0 would come out black.
  cases.push_back({"int8grey", SampleRow(PHOTOMETRIC_MINISBLACK, 8, 1, kInt, {{0x80}, {0}, {0x7F}}), grey({0, 128, 255})});
  cases.push_back({"int32grey", SampleRow(PHOTOMETRIC_MINISBLACK, 32, 1, kInt, {{0x80000000u}, {0}, {0x7FFFFFFF}}),
                   grey({0, 128, 255})});
  cases.push_back({"int16rgb", SampleRow(PHOTOMETRIC_RGB, 16, 3, kInt, {{0x7FFF, 0x8000, 0}}), {0xFF0080}});
  // Wide and odd integer widths keep their top 8 bits.
  cases.push_back({"grey10", SampleRow(PHOTOMETRIC_MINISBLACK, 10, 1, kUint, {{0}, {512}, {1023}, {5}}), grey({0, 128, 255, 1})});
  // The sample is shifted down by 4: 2048 gives 128 and 17 gives 1.
  cases.push_back({"grey12", SampleRow(PHOTOMETRIC_MINISBLACK, 12, 1, kUint, {{0}, {2048}, {4095}, {17}}), grey({0, 128, 255, 1})});
  cases.push_back({"grey14", SampleRow(PHOTOMETRIC_MINISBLACK, 14, 1, kUint, {{0}, {8192}, {16383}}), grey({0, 128, 255})});
  cases.push_back({"grey24", SampleRow(PHOTOMETRIC_MINISBLACK, 24, 1, kUint, {{0}, {0x800000}, {0xFFFFFF}}), grey({0, 128, 255})});
  cases.push_back({"grey32", SampleRow(PHOTOMETRIC_MINISBLACK, 32, 1, kUint, {{0}, {0x80000000u}, {0xFFFFFFFFu}}),
                   grey({0, 128, 255})});
  cases.push_back({"grey12white", SampleRow(PHOTOMETRIC_MINISWHITE, 12, 1, kUint, {{0}, {4095}}), grey({255, 0})});
  // Widths below 8 are scaled and not shifted: 21 * 255 / 63 = 85, where a shift by 2 would give
  // 84, and 252 in place of white.
  cases.push_back({"grey6", SampleRow(PHOTOMETRIC_MINISBLACK, 6, 1, kUint, {{0}, {21}, {63}}), grey({0, 85, 255})});
  // A pixel takes 36 bits, so the second one starts in the middle of a byte.
  cases.push_back({"rgb12", SampleRow(PHOTOMETRIC_RGB, 12, 3, kUint, {{4095, 0, 0}, {0, 4095, 0}, {0, 0, 2048}}),
                   {0xFF0000, 0x00FF00, 0x000080}});
  {
    // The second pixel has small values on purpose: 4, 8 and 12 shifted down by 2 give 1, 2 and 3,
    // so a sample unpacked a bit off or in the wrong channel shows.
    SampleCase c{"rgb10lzw", SampleRow(PHOTOMETRIC_RGB, 10, 3, kUint, {{1023, 0, 512}, {4, 8, 12}}), {0xFF0080, 0x010203}};
    c.page.compression = COMPRESSION_LZW;
    cases.push_back(c);
  }
  {
    SampleCase c{"grey12tiled", SampleRow(PHOTOMETRIC_MINISBLACK, 12, 1, kUint, {{4095}, {0}, {2048}}), grey({255, 0, 128})};
    c.page.tiled = true;
    cases.push_back(c);
  }
  {
    // Alpha is brought to 8 bits in the same way as the colour: 2048 gives 128 and 4095 gives 255.
    SampleCase c{"grey12alpha", SampleRow(PHOTOMETRIC_MINISBLACK, 12, 2, kUint, {{4095, 2048}, {0, 4095}}), grey({255, 0}),
                 0, {128, 255}};
    c.page.extra = {EXTRASAMPLE_UNASSALPHA};
    cases.push_back(c);
  }
  // A fourth RGB sample that no ExtraSamples tag names is alpha, as other
  // readers take it.
  cases.push_back({"rgb8fourthsample",
                   SampleRow(PHOTOMETRIC_RGB, 8, 4, kUint, {{255, 0, 0, 255}, {0, 0, 0, 0}, {0, 255, 0, 128}}),
                   {0xFF0000, 0x000000, 0x00FF00}, 0, {255, 0, 128}});
  {
    // An extra sample of unspecified meaning is expected as alpha as well. The first pixel has
    // alpha 0 and keeps its blue, so colours are not multiplied by alpha.
    SampleCase c{"rgb8unspecifiedextra",
                 SampleRow(PHOTOMETRIC_RGB, 8, 4, kUint, {{0, 0, 255, 0}, {9, 9, 9, 255}}), {0x0000FF, 0x090909}, 0,
                 {0, 255}};
    c.page.extra = {EXTRASAMPLE_UNSPECIFIED};
    cases.push_back(c);
  }
  {
    // Half yellow takes 128 off the blue channel: 255 - 128 = 127, which is 0x7F.
    SampleCase c{"cmyk16",
                 SampleRow(PHOTOMETRIC_SEPARATED, 16, 4, kUint,
                           {{65535, 0, 0, 0}, {0, 65535, 0, 0}, {0, 0, 0, 65535}, {0, 0, 0, 0}, {0, 0, 32768, 0}}),
                 {0x00FFFF, 0xFF00FF, 0x000000, 0xFFFFFF, 0xFFFF7F}};
    c.page.inkset = INKSET_CMYK;
    cases.push_back(c);
  }
  // Floating point: 0..1, or the SMinSampleValue..SMaxSampleValue range.
  cases.push_back({"float32grey",
                   SampleRow(PHOTOMETRIC_MINISBLACK, 32, 1, kFloat,
                             {{FloatBits(0)}, {FloatBits(0.5f)}, {FloatBits(1)}, {FloatBits(2)}, {FloatBits(-1)},
                              {FloatBits(NAN)}}),
                   grey({0, 128, 255, 255, 0, 0})});
  {
    // With the range tags, 0 lies halfway between -1 and 1 and becomes 128. In the case before,
    // without them, 0 is black and values outside 0..1 are clamped to the ends.
    SampleCase c{"float32range",
                 SampleRow(PHOTOMETRIC_MINISBLACK, 32, 1, kFloat, {{FloatBits(-1)}, {FloatBits(0)}, {FloatBits(1)}}),
                 grey({0, 128, 255})};
    c.page.sampleRange = true;
    c.page.smin = -1;
    c.page.smax = 1;
    cases.push_back(c);
  }
  cases.push_back({"float64rgb", SampleRow(PHOTOMETRIC_RGB, 64, 3, kFloat, {{DoubleBits(1), DoubleBits(0), DoubleBits(0.5)}}),
                   {0xFF0080}});
  // Half-precision floats: 0x3800 is 0.5 and 0x3C00 is 1.
  cases.push_back({"float16grey", SampleRow(PHOTOMETRIC_MINISBLACK, 16, 1, kFloat, {{0x0000}, {0x3800}, {0x3C00}}),
                   grey({0, 128, 255})});
  return cases;
}

// Lab, signed, wide and odd integer, 16-bit CMYK and floating-point pages
// come out at 8 bits per channel with the colours they stand for.
TEST(TiffSamples, ConvertedToEightBits) {
  for (const SampleCase& c : SampleCases()) {
    SCOPED_TRACE(c.name);
    imaging::Image img;
    ASSERT_TRUE(Decode(img, PagesToBytes({c.page}), imaging::kFormatTiff)) << img.lastError;
    Pic want(c.page.w, 1);
    want.rgb = c.want;
    if (!c.wantAlpha.empty()) want.alpha = c.wantAlpha;
    EXPECT_TRUE(SameColours(img, want, c.tolerance));
    // Only the two grey photometrics give 8 bits per pixel. Lab pages come out at 24 even when all
    // their pixels are neutral.
    const bool colour = c.page.photometric != PHOTOMETRIC_MINISBLACK && c.page.photometric != PHOTOMETRIC_MINISWHITE;
    EXPECT_EQ(img.bpp, colour ? 24 : 8);
  }
}

// The same forms as the pages of one file, loaded in order: every page
// is read (none is refused for its sample width).
TEST(TiffSamples, EveryPageOfAMixedFile) {
  const std::vector<SampleCase> cases = SampleCases();
  std::vector<TiffPage> pages;
  for (const SampleCase& c : cases) pages.push_back(c.page);
  zbrtest::ScratchDir dir("tifsamples");
  const std::string path = dir.File("mixed.tif");
  WritePages(path, pages);
  // One image serves all the loads, so anything kept from a page of one depth or format would show
  // in the next.
  imaging::Image img;
  for (size_t k = 0; k < cases.size(); ++k) {
    SCOPED_TRACE(cases[k].name);
    ASSERT_TRUE(imaging::Load(img, path.c_str(), imaging::kFormatTiff, static_cast<int>(k))) << img.lastError;
    EXPECT_EQ(img.frameCount, static_cast<int>(cases.size()));
    Pic want(cases[k].page.w, 1);
    want.rgb = cases[k].want;
    if (!cases[k].wantAlpha.empty()) want.alpha = cases[k].wantAlpha;
    EXPECT_TRUE(SameColours(img, want, cases[k].tolerance));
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
  // Pages are counted from 0. The third has no resolution tags, hence the 96 in its place in the
  // dpi table.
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
  // Index 3 is one past the last page. The load must fail, and the message must name the frame
  // that was asked for. The same image is then used again for a load that works.
  EXPECT_FALSE(imaging::Load(img, path.c_str(), imaging::kFormatTiff, 3));
  EXPECT_NE(std::string(img.lastError).find("frame 3"), std::string::npos) << img.lastError;
  // A 1-bit page stays packed: about an eighth of a byte per pixel.
  ASSERT_TRUE(imaging::Load(img, path.c_str(), imaging::kFormatTiff, 0));
  // 64 pixels at one bit are exactly 8 bytes, so the rows need no padding and 40 of them make 320
  // bytes.
  EXPECT_EQ(img.pixels.size(), 8u * 40u);
}

// The file stays open at its directory between the loads of its pages:
// pages asked for in order, again, or out of order are those decoded from
// memory, and so are the G4 strips asked for through the same image.
TEST(TiffPages, FilePagesInAnyOrder) {
  std::vector<TiffPage> pages;
  for (int k = 0; k < 12; ++k) {
    // Bilevel, grey and RGB pages take turns, each with its own width and seed, so a page taken
    // for its neighbour differs in size as well as in content.
    TiffPage p = MakePage(9 + k, 5 + k % 4, k % 3 == 0 ? 1 : 8, k % 3 == 2 ? 3 : 1,
                          k % 3 == 0 ? PHOTOMETRIC_MINISWHITE : k % 3 == 1 ? PHOTOMETRIC_MINISBLACK : PHOTOMETRIC_RGB,
                          100 + k);
    if (k % 3 == 0) p.compression = COMPRESSION_CCITTFAX4;
    // Only page 4 is turned. The second order below loads it twice in a row, so an orientation
    // applied wrongly on the repeat would show.
    p.orientation = k == 4 ? ORIENTATION_BOTRIGHT : 0;
    pages.push_back(p);
  }
  zbrtest::ScratchDir dir("tiforder");
  const std::string path = dir.File("pages.tif");
  WritePages(path, pages);
  const std::string file = zbrtest::ReadFile(path);
  // The three orders step forward, repeat and jump about, and go backwards from the last page.
  for (const std::vector<int>& order : {std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}, {4, 4, 2, 11, 0, 5},
                                        {11, 10, 9}})
    ExpectFramesAsFromMemory(path, file, imaging::kFormatTiff, order);

  imaging::Image img;
  for (int k = 0; k < 12; ++k) {
    SCOPED_TRACE(k);
    imaging::CcittG4Strip strip, alone;
    // Asks about the strip and then loads the page through the same image, so the two uses of the
    // open file alternate. The overload without an image gives the answer to compare with. Offset
    // and length must agree for pages that are not G4 too.
    const bool g4 = imaging::TiffCcittG4Strip(img, path.c_str(), k, &strip);
    EXPECT_EQ(g4, k % 3 == 0);
    EXPECT_EQ(imaging::TiffCcittG4Strip(path.c_str(), k, &alone), g4);
    EXPECT_EQ(strip.offset, alone.offset);
    EXPECT_EQ(strip.length, alone.length);
    if (g4) {
      EXPECT_EQ(strip.frameCount, 12);
    }
    ASSERT_TRUE(imaging::Load(img, path.c_str(), imaging::kFormatTiff, k)) << img.lastError;
    // Page k is 9 + k pixels wide, so the width alone tells which page was loaded.
    EXPECT_EQ(img.width, pages[static_cast<size_t>(k)].w);
  }
}

// A file replaced, or written over with a new modification time, between
// two loads is read again.
TEST(TiffPages, ChangedFileIsReadAgain) {
  zbrtest::ScratchDir dir("tifchange");
  const std::string path = dir.File("pages.tif");
  const std::vector<TiffPage> first = {MakePage(8, 6, 8, 1, PHOTOMETRIC_MINISBLACK, 1),
                                       MakePage(8, 6, 8, 1, PHOTOMETRIC_MINISBLACK, 2),
                                       MakePage(8, 6, 8, 1, PHOTOMETRIC_MINISBLACK, 3)};
  // The second set has the same dimensions and depth with every sample inverted. Stale data would
  // still decode without an error, and only the colour comparison can tell it apart.
  std::vector<TiffPage> second = first;
  for (TiffPage& p : second)
    for (uint8_t& v : p.data) v = static_cast<uint8_t>(255 - v);
  // Written here only to get the bytes of the second file; each round below starts by putting the
  // first one back.
  WritePages(path, second);
  const std::string secondBytes = zbrtest::ReadFile(path);
  for (bool inPlace : {false, true}) {
    SCOPED_TRACE(inPlace ? "written over" : "replaced");
    WritePages(path, first);
    imaging::Image img;
    ASSERT_TRUE(imaging::Load(img, path.c_str(), imaging::kFormatTiff, 0)) << img.lastError;
    ReplaceFile(path, secondBytes, inPlace);
    // Asks for another page than the first load did, so the reader has to move on within a file
    // that has changed since it was opened.
    ASSERT_TRUE(imaging::Load(img, path.c_str(), imaging::kFormatTiff, 1)) << img.lastError;
    EXPECT_TRUE(SameColours(img, Expected(second[1])));
  }
}

// libtiff's fax decoder keeps state between reads of damaged data: a page
// read again through the open file gives what a fresh decode gives.
TEST(TiffPages, DamagedPageReadTwiceAsFromMemory) {
  zbrtest::ScratchDir dir("tiftwice");
  const std::string path = dir.File("damaged.tif");
  for (uint32_t seed = 1; seed <= 64; ++seed) {
    SCOPED_TRACE(seed);
    TiffPage p = MakePage(37, 21, 1, 1, PHOTOMETRIC_MINISWHITE, seed);
    p.compression = COMPRESSION_CCITTFAX4;
    WritePages(path, {p});
    std::string bytes = zbrtest::ReadFile(path);
    // The file is opened only to learn where strip 0 lies. It is closed again before the damaged
    // bytes are written over it.
    TIFF* t = TIFFOpen(path.c_str(), "r");
    ASSERT_NE(t, nullptr);
    const uint64_t at = TIFFGetStrileOffset(t, 0), n = TIFFGetStrileByteCount(t, 0);
    TIFFClose(t);
    Rng rng(seed * 31);
    for (uint64_t i = 0; i < n; ++i)  // about one byte in four replaced
      if (rng.Next() % 4 == 0) bytes[static_cast<size_t>(at + i)] = static_cast<char>(rng.Next());
    zbrtest::WriteFile(path, bytes);
    // The reference comes from memory in an image of its own. Damage may or may not make the
    // decoding fail, and either is accepted as long as each load from the file ends the same way
    // with the same pixels.
    imaging::Image want;
    const bool fromMemory = Decode(want, bytes, imaging::kFormatTiff);
    // Loaded, loaded again, and loaded after the G4 test read its first rows.
    imaging::Image img;
    for (int round = 0; round < 3; ++round) {
      // The answer is ignored: the call is made for what it does to the decoder's state before the
      // third load.
      if (round == 2) {
        imaging::CcittG4Strip strip;
        imaging::TiffCcittG4Strip(img, path.c_str(), 0, &strip);
      }
      ASSERT_EQ(imaging::Load(img, path.c_str(), imaging::kFormatTiff, 0), fromMemory) << round;
      if (fromMemory) {
        EXPECT_TRUE(SameImage(img, want)) << round;
      }
    }
  }
}

// A page that cannot be read says why, and the pages after it still read.
TEST(TiffPages, UnreadablePageBetweenGoodOnes) {
  std::vector<TiffPage> pages = {MakePage(8, 6, 8, 1, PHOTOMETRIC_MINISBLACK, 1),
                                 MakePage(8, 6, 8, 3, PHOTOMETRIC_RGB, 2),
                                 MakePage(8, 6, 8, 1, PHOTOMETRIC_MINISBLACK, 3)};
  // Compressed so that the page can be spoiled: any bytes are valid samples in an uncompressed
  // page, but not a valid deflate stream.
  pages[1].compression = COMPRESSION_ADOBE_DEFLATE;
  zbrtest::ScratchDir dir("tifbad");
  const std::string path = dir.File("pages.tif");
  WritePages(path, pages);
  std::string bytes = zbrtest::ReadFile(path);
  {
    // Garbage in place of page 2's compressed data.
    TIFF* t = TIFFOpen(path.c_str(), "r");
    ASSERT_NE(t, nullptr);
    // libtiff counts directories from 0, so this is the second page. Only its strip data is
    // overwritten; the directories that lead to the third page stay whole.
    ASSERT_EQ(TIFFSetDirectory(t, 1), 1);
    const uint64_t at = TIFFGetStrileOffset(t, 0), n = TIFFGetStrileByteCount(t, 0);
    TIFFClose(t);
    for (uint64_t i = 0; i < n; ++i) bytes[static_cast<size_t>(at + i)] = static_cast<char>(0xA5);
  }
  zbrtest::WriteFile(path, bytes);
  imaging::Image img;
  ASSERT_TRUE(imaging::Load(img, path.c_str(), imaging::kFormatTiff, 0)) << img.lastError;
  EXPECT_FALSE(imaging::Load(img, path.c_str(), imaging::kFormatTiff, 1));
  EXPECT_TRUE(ErrorHas(img, "TIFF: cannot read strip: ")) << img.lastError;
  ASSERT_TRUE(imaging::Load(img, path.c_str(), imaging::kFormatTiff, 2)) << img.lastError;
  EXPECT_TRUE(SameColours(img, Expected(pages[2])));
}

// A TIFF written by hand: one strip, the given tags.
std::string HandTiff(uint32_t w, uint32_t h, uint16_t bps, uint16_t spp, uint16_t photometric, uint32_t stripOffset,
                     uint32_t stripBytes, const std::string& data, uint32_t rps = 0) {
  // Little-endian header: the byte order mark, the number 42 and the offset 8, where the directory
  // follows at once.
  std::string f = "II";
  Put16(f, 42);
  Put32(f, 8);
  // A directory entry of 12 bytes. Type 3 is a 16-bit and type 4 a 32-bit value. Writing a 16-bit
  // value with Put32 is right in a little-endian file, as it has to fill the first two bytes of
  // the field.
  struct E { uint16_t tag, type; uint32_t count, value; };
  // The tags are in ascending order, as TIFF requires. The strip offset and byte count are written
  // as given, even when they do not match the data, which is how the tests make files that claim
  // too much.
  std::vector<E> e = {{256, 4, 1, w}, {257, 4, 1, h}, {258, 3, 1, bps}, {259, 3, 1, 1}, {262, 3, 1, photometric},
                      {273, 4, 1, stripOffset}, {277, 3, 1, spp}, {278, 4, 1, rps ? rps : h}, {279, 4, 1, stripBytes}};
  Put16(f, static_cast<uint32_t>(e.size()));
  for (const E& x : e) {
    Put16(f, x.tag);
    Put16(f, x.type);
    Put32(f, x.count);
    Put32(f, x.value);
  }
  // A next-directory offset of 0 ends the chain, so the file has one page.
  Put32(f, 0);
  return f + data;
}

// 230 bytes that call themselves a 23,000 x 23,000 CMYK page: the strip
// the file holds cannot fill it, so the page fails before its buffers are
// made (not after 3.6 GB of them were zero-filled).
TEST(TiffBudget, DataTooShortForThePageFailsBeforeAllocating) {
  // Header, entry count, nine entries of 12 bytes and the next offset: the data starts at byte
  // 122. This has to change if HandTiff gets more tags.
  const uint32_t dataAt = 8 + 2 + 9 * 12 + 4;
  // The page needs 23000 * 23000 * 4 = 2,116,000,000 bytes and the strip claims 2,147,483,647, so
  // the tags agree with each other. Only a comparison with the real length of the file shows that
  // 100 bytes are there.
  const std::string file = HandTiff(23000, 23000, 8, 4, PHOTOMETRIC_SEPARATED, dataAt, 0x7FFFFFFF, std::string(100, 'x'));
  ASSERT_LT(file.size(), 240u);
  // Run in a child process so that the growth in memory is that of this decode and not of the
  // tests before it.
  zbrimg::ChildRun run = zbrimg::RunInChild(uint64_t{4} << 30, [&] {
    imaging::Image img;
    return !Decode(img, file, imaging::kFormatTiff) && ErrorHas(img, "page data is truncated");
  });
  EXPECT_TRUE(run.finished && run.result);
  EXPECT_LT(run.peakGrowth, uint64_t{64} << 20);
  // Compressed data is measured by the most its codec can expand.
  TiffPage lzw = MakePage(2000, 2000, 8, 1, PHOTOMETRIC_MINISBLACK, 5);
  // Four million zeros shrink to a small fraction under LZW. The check for short data must not
  // refuse such a page just because its file is much smaller than its pixels.
  std::fill(lzw.data.begin(), lzw.data.end(), 0);
  lzw.compression = COMPRESSION_LZW;
  lzw.rps = 2000;
  std::string whole = PagesToBytes({lzw});
  imaging::Image img;
  EXPECT_TRUE(Decode(img, whole, imaging::kFormatTiff)) << img.lastError;
}

// The strip buffer and the page's pixels count against one budget: each
// fits in 6 MB, the two together do not.
TEST(TiffBudget, StripAndPixelsCountTogether) {
  TiffPage p = MakePage(2000, 2000, 8, 1, PHOTOMETRIC_MINISBLACK, 6);
  std::fill(p.data.begin(), p.data.end(), 0x40);
  p.compression = COMPRESSION_LZW;
  p.rps = 2000;  // one strip of 4 MB
  const std::string file = PagesToBytes({p});
  {
    // Strip and pixels take 4,000,000 bytes each. One fits in 6 MiB (6,291,456), both together
    // need 8,000,000 and fit only in the 9 MiB allowed below. The inner block ends this budget
    // before the next one is set.
    ScopedPixelBudget budget(uint64_t{6} << 20);
    imaging::Image img;
    EXPECT_FALSE(Decode(img, file, imaging::kFormatTiff));
    EXPECT_TRUE(ErrorHas(img, "needs more memory than allowed")) << img.lastError;
  }
  ScopedPixelBudget budget(uint64_t{9} << 20);
  imaging::Image img;
  ASSERT_TRUE(Decode(img, file, imaging::kFormatTiff)) << img.lastError;
  // The last pixel of the last row shows that the strip was decoded to its end.
  EXPECT_EQ(ColourAt(img, 1999, 1999), 0x404040u);
}

TEST(TiffBadInput, FailsCleanlyWithText) {
  // A good RGB file and a good G4 file, from which some cases are made by cutting or patching; the
  // others come from HandTiff with one or more wrong fields.
  std::string good = PagesToBytes({MakePage(30, 20, 8, 3, PHOTOMETRIC_RGB, 4)});
  std::string g4 = [] {
    TiffPage p = MakePage(300, 200, 1, 1, PHOTOMETRIC_MINISWHITE, 5);
    p.compression = COMPRESSION_CCITTFAX4;
    return PagesToBytes({p});
  }();
  const uint32_t dataAt = 8 + 2 + 9 * 12 + 4;
  // The frame is 0 except in the last case, where the file is good and the page asked for does not
  // exist.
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
    // A new image for each case, so the error text and the invalid state checked below come from
    // this decode alone.
    imaging::Image img;
    EXPECT_FALSE(Decode(img, k.bytes, imaging::kFormatTiff, k.frame)) << k.name;
    EXPECT_NE(img.lastError[0], 0) << k.name;
    EXPECT_FALSE(imaging::IsValid(img)) << k.name;
  }
  // The hand-made file itself is sound.
  std::string px(100, '\0');
  // Sample i has the value i, so the grey at (3, 2) must be 2 * 10 + 3 = 23. This also shows that
  // HandTiff's layout reads correctly when its fields are consistent, so the failures above come
  // from the fields given to it.
  for (int i = 0; i < 100; ++i) px[i] = static_cast<char>(i);
  imaging::Image img;
  ASSERT_TRUE(Decode(img, HandTiff(10, 10, 8, 1, 1, dataAt, 100, px), imaging::kFormatTiff)) << img.lastError;
  EXPECT_EQ(ColourAt(img, 3, 2), Rgb(23, 23, 23));
}

}  // namespace
