// Adjustments as a reader of the PDF sees them: rotation, automatic
// rotation, flip, mirror, greyscale and negative on converted rasters
// (24-bit BMP, 1-bit TIFF, every frame of a TIFF) and on re-saved JPEG and
// PNG inputs; the depth greyscale leaves; the JPEG quality of temporary and
// re-saved files; PNG alpha flattened for PDF/A.
#include <gtest/gtest.h>
#include <tiffio.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

// libjpeg's header needs FILE declared before it.
#include <jpeglib.h>

#include "imaging/image.h"
#include "imaging_fixtures.h"
#include "support/image_fixtures.h"
#include "support/pdf_probe.h"
#include "support/test_util.h"
#include "zembra.h"

namespace {

using imgtest::B;
using imgtest::G;
using imgtest::Pic;
using imgtest::Put16;
using imgtest::Put32;
using imgtest::Put8;
using imgtest::R;
using imgtest::Rgb;
using imgtest::Rng;
using imgtest::TestPalette;
using zbrpdf::RunOutcome;

// WriteTiff sets a bit just for pixels equal to this exact value, so bilevel pictures must be
// built from kBlack and kWhite, not from near shades.
constexpr uint32_t kBlack = 0x000000;
constexpr uint32_t kWhite = 0xFFFFFF;
// Largest channel difference a JPEG at quality 90 may add inside a block of
// one colour.
constexpr int kJpegTolerance = 12;

// ---- Pictures and what the adjustments make of them ---------------------------------

Pic RandomPic(uint32_t w, uint32_t h, const std::vector<uint32_t>& colours, uint32_t seed) {
  // The seed fixes the picture, so a failure repeats on the next run. The colour list must not be
  // empty here, since its size is the divisor; BlockPic is the one that accepts an empty list.
  Pic p(w, h);
  Rng rng(seed);
  for (uint32_t& c : p.rgb) c = colours[rng.Next() % colours.size()];
  return p;
}

// 16 x 16 blocks of one colour: a JPEG with halved chroma keeps their inside.
Pic BlockPic(uint32_t w, uint32_t h, const std::vector<uint32_t>& colours, uint32_t seed) {
  Pic p(w, h);
  Rng rng(seed);
  // Rounding up covers a partial block at the right edge. A 48 x 32 picture has 3 blocks across
  // and 2 down, and pixel (40, 20) takes its colour from block[1 * 3 + 2], the last of the six.
  const uint32_t across = (w + 15) / 16;
  std::vector<uint32_t> block;
  // An empty colour list means that any 24-bit colour may be drawn.
  for (uint32_t i = 0; i < across * ((h + 15) / 16); ++i)
    block.push_back(colours.empty() ? rng.Next() & 0xFFFFFF : colours[rng.Next() % colours.size()]);
  for (uint32_t y = 0; y < h; ++y)
    for (uint32_t x = 0; x < w; ++x) p.at(x, y) = block[(y / 16) * across + x / 16];
  return p;
}

using Transform = std::function<Pic(const Pic&)>;

// Clockwise as the picture is seen: 90 brings the top edge to the right.
Pic Rot90(const Pic& in) {
  // Width and height swap. For a 48 x 32 input the result is 32 x 48, and its pixel (31, 0) reads
  // in.at(0, 0), so the old top left corner ends up at the top right.
  Pic out(in.h, in.w);
  for (uint32_t y = 0; y < out.h; ++y)
    for (uint32_t x = 0; x < out.w; ++x) out.at(x, y) = in.at(y, in.h - 1 - x);
  return out;
}
// The same picture as Flip followed by Mirror, which is why the case that sets both with
// ZBR_Flip(3) expects it.
Pic Rot180(const Pic& in) {
  Pic out(in.w, in.h);
  for (uint32_t y = 0; y < out.h; ++y)
    for (uint32_t x = 0; x < out.w; ++x) out.at(x, y) = in.at(in.w - 1 - x, in.h - 1 - y);
  return out;
}
// A quarter turn the other way from Rot90: for a 48 x 32 input, pixel (0, 47) of the result reads
// in.at(0, 0), so the old top left corner ends up at the bottom left.
Pic Rot270(const Pic& in) {
  Pic out(in.h, in.w);
  for (uint32_t y = 0; y < out.h; ++y)
    for (uint32_t x = 0; x < out.w; ++x) out.at(x, y) = in.at(in.w - 1 - y, x);
  return out;
}
// Reverses the order of the rows and leaves the columns alone; the tests expect this from
// ZBR_Flip(2).
Pic Flip(const Pic& in) {
  Pic out(in.w, in.h);
  for (uint32_t y = 0; y < out.h; ++y)
    for (uint32_t x = 0; x < out.w; ++x) out.at(x, y) = in.at(x, in.h - 1 - y);
  return out;
}
// Reverses each row from left to right; the tests expect this from ZBR_Flip(1).
Pic Mirror(const Pic& in) {
  Pic out(in.w, in.h);
  for (uint32_t y = 0; y < out.h; ++y)
    for (uint32_t x = 0; x < out.w; ++x) out.at(x, y) = in.at(in.w - 1 - x, y);
  return out;
}
// The weights add up to 1000 and the 500 rounds to nearest. Pure red gives (255 * 299 + 500) /
// 1000 = 76, while black stays 0 and white stays 255, so bilevel pictures pass through greyscale
// unchanged.
uint8_t Luma(uint32_t c) { return static_cast<uint8_t>((R(c) * 299u + G(c) * 587u + B(c) * 114u + 500u) / 1000u); }
// Multiplying by 0x010101 copies the grey level into all three channels: 76 is 0x4C and becomes
// 0x4C4C4C.
Pic Grey(const Pic& in) {
  Pic out = in;
  for (uint32_t& c : out.rgb) c = Luma(c) * 0x010101u;
  return out;
}
// The XOR turns each channel v into 255 - v and leaves the bits above the 24 colour bits alone.
Pic Negative(const Pic& in) {
  Pic out = in;
  for (uint32_t& c : out.rgb) c ^= 0xFFFFFF;
  return out;
}
// Expected result for the cases where automatic rotation must not act.
Pic Same(const Pic& in) { return in; }
// The order matters. On a 48 x 32 picture, Rot90 then Flip puts the old bottom right pixel at the
// top left, while Flip then Rot90 puts the old top left pixel there. Both functions are captured
// by value, so the result can outlive the arguments.
Transform Then(Transform first, Transform second) {
  return [first, second](const Pic& p) { return second(first(p)); };
}

// Brings a decoded image into the same form as the generated pictures, so the transforms and
// PageShows can work on either.
Pic Decoded(const imaging::Image& img) {
  Pic p(img.width, img.height);
  for (uint32_t y = 0; y < img.height; ++y)
    for (uint32_t x = 0; x < img.width; ++x) p.at(x, y) = imgtest::ColourAt(img, x, y);
  return p;
}

// ---- Writers -------------------------------------------------------------------------------

// A BMP with a BITMAPINFOHEADER, bottom row first: 24 bits, or 4 or 8 bits
// with the given palette (the picture's colours must all be in it).
std::string BmpBytes(const Pic& p, int bits, const std::vector<uint32_t>& palette = {}, int32_t xppm = 0,
                     int32_t yppm = 0) {
  // BMP rows are padded to a multiple of four bytes. 48 pixels of 24 bits take 144 bytes and need
  // no padding; 37 pixels of 4 bits need 19 bytes and get 20.
  const uint32_t stride = ((p.w * static_cast<uint32_t>(bits) + 31) / 32) * 4;
  std::string px;
  for (uint32_t r = 0; r < p.h; ++r) {
    const uint32_t y = p.h - 1 - r;
    std::string row(stride, '\0');
    for (uint32_t x = 0; x < p.w; ++x) {
      const uint32_t c = p.at(x, y);
      if (bits == 24) {
        // BMP stores the channels as blue, green, red.
        row[3 * x] = static_cast<char>(B(c));
        row[3 * x + 1] = static_cast<char>(G(c));
        row[3 * x + 2] = static_cast<char>(R(c));
        continue;
      }
      // The pixel value is the position of the first matching palette entry, so a repeated colour
      // does no harm. A colour that is not in the palette would get the index palette.size(),
      // which with 16 entries no longer fits into four bits and would spill into the neighbouring
      // pixel.
      const uint32_t v = static_cast<uint32_t>(std::find(palette.begin(), palette.end(), c) - palette.begin());
      // With 4 bits the even column goes into the high half of the byte: indices 3 and 10 side by
      // side make 0x3A. The OR relies on the row having been filled with zeros.
      if (bits == 8) row[x] = static_cast<char>(v);
      else row[x / 2] = static_cast<char>(row[x / 2] | (v << ((x % 2) ? 0 : 4)));
    }
    px += row;
  }
  std::string dib;
  // The order and width of these writes are the header layout. The positive height is what
  // declares the rows bottom first, in line with the loop above, and the image size may be 0
  // because the data is uncompressed.
  Put32(dib, 40);
  Put32(dib, p.w);
  Put32(dib, p.h);
  Put16(dib, 1);
  Put16(dib, static_cast<uint32_t>(bits));
  Put32(dib, 0);
  Put32(dib, 0);
  // Resolution is in pixels per metre, so 100 dpi is written as 3937. The default 0 states no
  // resolution.
  Put32(dib, static_cast<uint32_t>(xppm));
  Put32(dib, static_cast<uint32_t>(yppm));
  Put32(dib, static_cast<uint32_t>(palette.size()));
  Put32(dib, 0);
  // Palette entries are four bytes: blue, green, red and a zero.
  for (uint32_t c : palette) {
    Put8(dib, B(c));
    Put8(dib, G(c));
    Put8(dib, R(c));
    Put8(dib, 0);
  }
  std::string f = "BM";
  // The file header is 14 bytes, and dib already includes the palette. A 48 x 32 picture at 24
  // bits has its pixels at offset 14 + 40 = 54 and a file size of 54 + 4608 = 4662; sixteen
  // palette entries would move the pixels to offset 118.
  Put32(f, static_cast<uint32_t>(14 + dib.size() + px.size()));
  Put32(f, 0);
  Put32(f, static_cast<uint32_t>(14 + dib.size()));
  return f + dib + px;
}

// Fixes the sample layout in WriteTiff: one bit with 1 for black, one 8-bit palette index, or
// three 8-bit channels.
enum class TiffKind { kMinIsWhite, kPalette, kRgb };

// The tests fill this by position, as in {bilevel, TiffKind::kMinIsWhite, {}, 100, 30}, so the
// field order is part of its use. A palette may hold at most 256 colours, the size of the colour
// map tables in WriteTiff.
struct TiffPage {
  Pic pic;
  TiffKind kind;
  std::vector<uint32_t> palette;  // kPalette
  float xres = 0, yres = 0;       // 0: no tag
  uint16_t compression = COMPRESSION_NONE;
};

// One strip per page, written by libtiff.
void WriteTiff(const std::string& path, const std::vector<TiffPage>& pages) {
  // A failing ASSERT leaves this function but not the test that called it; the test is still
  // marked as failed.
  TIFF* t = TIFFOpen(path.c_str(), "w");
  ASSERT_NE(t, nullptr);
  for (const TiffPage& page : pages) {
    const Pic& p = page.pic;
    const uint16_t bits = page.kind == TiffKind::kMinIsWhite ? 1 : 8;
    const uint16_t spp = page.kind == TiffKind::kRgb ? 3 : 1;
    TIFFSetField(t, TIFFTAG_IMAGEWIDTH, p.w);
    TIFFSetField(t, TIFFTAG_IMAGELENGTH, p.h);
    TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, bits);
    TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, spp);
    TIFFSetField(t, TIFFTAG_PHOTOMETRIC,
                 page.kind == TiffKind::kMinIsWhite ? PHOTOMETRIC_MINISWHITE
                 : page.kind == TiffKind::kPalette  ? PHOTOMETRIC_PALETTE
                                                    : PHOTOMETRIC_RGB);
    TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(t, TIFFTAG_COMPRESSION, page.compression);
    // A strip as tall as the page makes the whole picture strip 0, so the single write below
    // covers it.
    TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, p.h);
    // xres alone decides whether the resolution tags are written, so a page that sets it must set
    // yres as well.
    if (page.xres > 0) {
      TIFFSetField(t, TIFFTAG_XRESOLUTION, page.xres);
      TIFFSetField(t, TIFFTAG_YRESOLUTION, page.yres);
      TIFFSetField(t, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
    }
    // libtiff reads 2 to the power of the bit depth entries from each table, 256 at 8 bits,
    // however short the palette is. The unused ones stay 0.
    std::vector<uint16_t> cr(256), cg(256), cb(256);
    if (page.kind == TiffKind::kPalette) {
      for (size_t i = 0; i < page.palette.size(); ++i) {
        // The TIFF colour map has 16-bit entries. Multiplying by 257 spreads 8 bits over the full
        // range: 255 becomes 65535 and 0x12 becomes 0x1212.
        cr[i] = static_cast<uint16_t>(R(page.palette[i]) * 257);
        cg[i] = static_cast<uint16_t>(G(page.palette[i]) * 257);
        cb[i] = static_cast<uint16_t>(B(page.palette[i]) * 257);
      }
      TIFFSetField(t, TIFFTAG_COLORMAP, cr.data(), cg.data(), cb.data());
    }
    // Rows end on a whole byte: 37 pixels of one bit take 5 bytes, and 48 RGB pixels take 144.
    const size_t rowBytes = (static_cast<size_t>(p.w) * bits * spp + 7) / 8;
    std::vector<uint8_t> data(rowBytes * p.h, 0);
    for (uint32_t y = 0; y < p.h; ++y) {
      uint8_t* row = &data[y * rowBytes];
      for (uint32_t x = 0; x < p.w; ++x) {
        const uint32_t c = p.at(x, y);
        if (page.kind == TiffKind::kMinIsWhite) {
          // The buffer starts as zeros, which is white in this photometric, so just the black
          // pixels are set. The leftmost pixel is the high bit: column 10 is byte 1, mask 0x20.
          if (c == kBlack) row[x / 8] = static_cast<uint8_t>(row[x / 8] | (0x80 >> (x % 8)));
        } else if (page.kind == TiffKind::kRgb) {
          row[3 * x] = R(c);
          row[3 * x + 1] = G(c);
          row[3 * x + 2] = B(c);
        } else {
          row[x] = static_cast<uint8_t>(std::find(page.palette.begin(), page.palette.end(), c) - page.palette.begin());
        }
      }
    }
    ASSERT_GE(TIFFWriteEncodedStrip(t, 0, data.data(), static_cast<tmsize_t>(data.size())), 0);
    // Closes the page and starts an empty directory, which is why the loop sets all the tags again
    // for the next page.
    ASSERT_EQ(TIFFWriteDirectory(t), 1);
  }
  TIFFClose(t);
}

// A JPEG of the picture without chroma subsampling, so that its blocks
// decode solid; returns the pixels a decoder gets back from it.
Pic WriteJpegOf(const std::string& path, const Pic& p, int quality) {
  // Compression changes the pixels, so the tests must compare with what a decoder reads back from
  // this file, not with the picture that was passed in.
  jpeg_compress_struct c;
  jpeg_error_mgr err;
  c.err = jpeg_std_error(&err);
  jpeg_create_compress(&c);
  // Starting from a null buffer makes libjpeg allocate the memory and enlarge it as needed.
  // Ownership passes to this function, which frees it at the end.
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&c, &buffer, &size);
  c.image_width = p.w;
  c.image_height = p.h;
  c.input_components = 3;
  c.in_color_space = JCS_RGB;
  jpeg_set_defaults(&c);
  jpeg_set_quality(&c, quality, TRUE);
  // Must come after jpeg_set_defaults, which would otherwise set the luminance factors back to 2
  // and halve the chroma.
  for (int i = 0; i < c.num_components; ++i) {
    c.comp_info[i].h_samp_factor = 1;
    c.comp_info[i].v_samp_factor = 1;
  }
  jpeg_start_compress(&c, TRUE);
  std::vector<uint8_t> row(static_cast<size_t>(p.w) * 3);
  // jpeg_write_scanlines advances next_scanline, so the loop has no counter of its own.
  while (c.next_scanline < c.image_height) {
    for (uint32_t x = 0; x < p.w; ++x) {
      const uint32_t colour = p.at(x, c.next_scanline);
      row[3 * x] = R(colour);
      row[3 * x + 1] = G(colour);
      row[3 * x + 2] = B(colour);
    }
    JSAMPROW rows[1] = {row.data()};
    jpeg_write_scanlines(&c, rows, 1);
  }
  jpeg_finish_compress(&c);
  // The buffer pointer and size are final just after jpeg_finish_compress, so the file cannot be
  // written any earlier. jpeg_destroy_compress does not release this buffer, hence the separate
  // free.
  zbrtest::WriteFile(path, std::string(reinterpret_cast<const char*>(buffer), size));
  jpeg_destroy_compress(&c);
  free(buffer);
  imaging::Image back;
  // An ASSERT cannot be used in a function that returns a value, so a failed load is recorded here
  // and execution goes on.
  EXPECT_TRUE(imaging::Load(back, path.c_str(), imaging::kFormatJpeg)) << back.lastError;
  return Decoded(back);
}

// ---- What the PDF holds -------------------------------------------------------------------

struct Embedded {
  const char* encoding;  // as pdfimages -list names it
  const char* colour;
  int bpc;
  bool lossless;  // every pixel exact; else JPEG, inside the 16 x 16 blocks
};
// Serves as both the colour and the grey expectation for the 1-bit inputs: greyscale must leave
// them at one bit.
const Embedded kCcitt{"ccitt", "gray", 1, true};
const Embedded kColourPng{"image", "rgb", 8, true};
const Embedded kGreyPng{"image", "gray", 8, true};
const Embedded kColourJpeg{"jpeg", "rgb", 8, false};
// An 8-bit grey picture keeps a single grey component in its JPEG.
const Embedded kGreyJpeg{"jpeg", "gray", 8, false};

// Rendered at 4 x 72 dpi, sampled at the centre of each 4 x 4 cell.
// Lossless pages match within `tolerance` (greyscale rounds); JPEG pages
// within its error, leaving out the outer ring of each block, where halved
// chroma mixes in the neighbour.
::testing::AssertionResult PageShows(const std::string& pdf, int page, const Pic& want, bool lossless,
                                     int tolerance = 0) {
  // 288 dpi gives four raster pixels per point, so the size check below also demands a page of one
  // point per image pixel: 48 x 32 must render as 192 x 128. Picture pixel (5, 3) is then sampled
  // at (22, 14).
  zbrpdf::Raster raster = zbrpdf::RenderPage(pdf, page, 288);
  if (raster.width != static_cast<int>(want.w) * 4 || raster.height != static_cast<int>(want.h) * 4)
    return ::testing::AssertionFailure() << "page " << page << " renders " << raster.width << " x " << raster.height
                                         << ", expected " << want.w * 4 << " x " << want.h * 4;
  const int allowed = lossless ? tolerance : kJpegTolerance;
  for (uint32_t y = 0; y < want.h; ++y) {
    for (uint32_t x = 0; x < want.w; ++x) {
      // Positions are counted from the picture's corner, so the sides of a JPEG picture must be
      // multiples of 16. If one were 40 wide, mirroring would move a block edge from column 16 to
      // column 24, where this test does not skip it.
      if (!lossless && (x % 16 == 0 || x % 16 == 15 || y % 16 == 0 || y % 16 == 15)) continue;
      const uint32_t c = want.at(x, y);
      int d = zbrpdf::ColourDistance(raster, static_cast<int>(x) * 4 + 2, static_cast<int>(y) * 4 + 2, R(c), G(c), B(c));
      if (d > allowed)
        return ::testing::AssertionFailure() << "page " << page << ": pixel " << x << "," << y << " differs by " << d;
    }
  }
  return ::testing::AssertionSuccess();
}

void ExpectImage(const zbrpdf::ImageRow& row, const Pic& want, const Embedded& e) {
  // want is the picture after the adjustments, so a quarter turn shows up here as swapped width
  // and height. EXPECT lets one run report all the fields that differ.
  EXPECT_EQ(row.type, "image");
  EXPECT_EQ(row.width, static_cast<int>(want.w));
  EXPECT_EQ(row.height, static_cast<int>(want.h));
  EXPECT_EQ(row.encoding, e.encoding);
  EXPECT_EQ(row.color, e.colour);
  EXPECT_EQ(row.bitsPerComponent, e.bpc);
}

// The first value of the first quantisation table of a JPEG stream.
int FirstQuantValue(const std::string& jpeg) {
  // Starts after the two-byte start marker and steps from segment to segment. The result is -1 if
  // no table is found, which cannot equal a QuantAtQuality value, as those are at least 1.
  size_t i = 2;
  while (i + 6 < jpeg.size() && static_cast<uint8_t>(jpeg[i]) == 0xFF) {
    const uint8_t marker = static_cast<uint8_t>(jpeg[i + 1]);
    // The length is big-endian and counts its own two bytes but not the marker, so the step below
    // adds 2: a segment at offset 2 with length 16 is followed by one at offset 20.
    const size_t length = (static_cast<size_t>(static_cast<uint8_t>(jpeg[i + 2])) << 8) | static_cast<uint8_t>(jpeg[i + 3]);
    if (marker == 0xDB) {
      // The high half of this byte gives the precision of the table: 0 means one byte per value,
      // otherwise two.
      const bool wide = (static_cast<uint8_t>(jpeg[i + 4]) >> 4) != 0;
      return wide ? (static_cast<uint8_t>(jpeg[i + 5]) << 8) | static_cast<uint8_t>(jpeg[i + 6])
                  : static_cast<uint8_t>(jpeg[i + 5]);
    }
    // Compressed data follows the scan header and has no segment lengths to step over.
    if (marker == 0xDA) break;
    i += 2 + length;
  }
  return -1;
}

// libjpeg's luminance DC value at a quality.
int QuantAtQuality(int quality) {
  // 16 is the unscaled table entry. Quality 90 gives scale 20 and (320 + 50) / 100 = 3; 75 gives
  // 8, 50 gives 16, 40 gives 20, 30 gives 27, and 100 is clamped up to 1. Close qualities can
  // share a value (91 also gives 3), so the tests use ones that are far apart. The quality must
  // not be 0.
  const int scale = quality < 50 ? 5000 / quality : 200 - 2 * quality;
  return std::clamp((16 * scale + 50) / 100, 1, 255);
}

// ---- The inputs ------------------------------------------------------------------------------

struct Input {
  const char* label;
  const char* file;
  std::function<Pic(const std::string& path)> write;  // writes the file, returns what it shows
  Embedded colour;                                    // after most adjustments
  Embedded grey;                                      // after greyscale
  int greyTolerance;                                  // greyscale rounding on lossless pages
};

// The writers capture their pictures and options by value, because they run after this function
// has returned and its locals are gone.
std::vector<Input> Inputs() {
  const Pic blocks = BlockPic(48, 32, {}, 7);
  // A width of 37 leaves three unused bits at the end of each row, which a mirror or a turn must
  // not bring into the picture.
  const Pic bilevel = RandomPic(37, 21, {kBlack, kWhite}, 8);
  zbrimg::PngOptions rgb;
  rgb.width = 23;
  rgb.height = 17;
  rgb.colorType = 2;
  rgb.seed = 9;
  zbrimg::PngOptions mono = rgb;
  mono.width = 37;
  mono.height = 21;
  mono.colorType = 0;
  mono.bitDepth = 1;
  mono.seed = 10;
  return {
      {"24-bit BMP", "a.bmp",
       [blocks](const std::string& path) {
         zbrtest::WriteFile(path, BmpBytes(blocks, 24));
         return blocks;
       },
       kColourJpeg, kGreyJpeg, 0},
      {"1-bit TIFF", "a.tif",
       [bilevel](const std::string& path) {
         WriteTiff(path, {{bilevel, TiffKind::kMinIsWhite, {}}});
         return bilevel;
       },
       kCcitt, kCcitt, 0},
      // G4 data that could go into the PDF as it stands must be decoded first.
      {"1-bit G4 TIFF", "a.tif",
       [bilevel](const std::string& path) {
         WriteTiff(path, {{bilevel, TiffKind::kMinIsWhite, {}, 0, 0, COMPRESSION_CCITTFAX4}});
         return bilevel;
       },
       kCcitt, kCcitt, 0},
      {"re-saved JPEG", "a.jpg", [blocks](const std::string& path) { return WriteJpegOf(path, blocks, 100); },
       kColourJpeg, kGreyJpeg, 0},
      {"re-saved PNG", "a.png",
       [rgb](const std::string& path) {
         // The writer fills this with the picture that the PNG shows, which becomes the source for
         // the expected result.
         Pic shows;
         zbrimg::WritePng(path, rgb, &shows);
         return shows;
       },
       kColourPng, kGreyPng, 1},
      // Saved again as the raw 1-bit file.
      {"re-saved 1-bit PNG", "a.png",
       [mono](const std::string& path) {
         Pic shows;
         zbrimg::WritePng(path, mono, &shows);
         return shows;
       },
       kCcitt, kCcitt, 0},
  };
}

class AdjustmentsTest : public zbrpdf::JobTest {};

// ---- Adjustments on every kind of input -------------------------------------------------------

TEST_F(AdjustmentsTest, EachAdjustmentOnEachKindOfInput) {
  // set makes the library calls, and expected computes the same effect on the source picture
  // without the library.
  struct Case {
    const char* label;
    std::function<void()> set;
    Transform expected;
    bool grey;  // the picture ends up grey
  };
  // Every input is wider than tall at the same resolution both ways.
  const Case cases[] = {
      {"rotate 90", [] { ASSERT_EQ(ZBR_Rotate(90), 0); }, Rot90, false},
      {"rotate 180", [] { ASSERT_EQ(ZBR_Rotate(180), 0); }, Rot180, false},
      {"rotate 270", [] { ASSERT_EQ(ZBR_Rotate(270), 0); }, Rot270, false},
      {"mirror", [] { ASSERT_EQ(ZBR_Flip(1), 0); }, Mirror, false},
      {"flip", [] { ASSERT_EQ(ZBR_Flip(2), 0); }, Flip, false},
      {"flip and mirror", [] { ASSERT_EQ(ZBR_Flip(3), 0); }, Rot180, false},
      {"rotate 90, then flip",
       [] {
         ASSERT_EQ(ZBR_Rotate(90), 0);
         ASSERT_EQ(ZBR_Flip(2), 0);
       },
       Then(Rot90, Flip), false},
      {"rotate 180 and flip mirror",
       [] {
         // Turning by 180 degrees reverses rows and columns, and the flip then restores the rows,
         // so just the columns remain reversed.
         ASSERT_EQ(ZBR_Rotate(180), 0);
         ASSERT_EQ(ZBR_Flip(2), 0);
       },
       Mirror, false},
      {"rotate 270, then mirror",
       [] {
         // This gives the same picture as rotate 90, then flip: in both, result pixel (x, y) of a
         // 48 x 32 source is its pixel (47 - y, 31 - x).
         ASSERT_EQ(ZBR_Rotate(270), 0);
         ASSERT_EQ(ZBR_Flip(1), 0);
       },
       Then(Rot270, Mirror), false},
      {"greyscale", [] { ZBR_Grayscale(); }, Grey, true},
      {"negative", [] { ZBR_Negative(); }, Negative, false},
      {"mirror, greyscale and negative",
       [] {
         ASSERT_EQ(ZBR_Flip(1), 0);
         ZBR_Grayscale();
         ZBR_Negative();
       },
       Then(Then(Mirror, Grey), Negative), true},
      {"auto-rotate landscape pictures by 90", [] { ASSERT_EQ(ZBR_AutoRotate(1, 90), 0); }, Rot90, false},
      {"auto-rotate landscape pictures by 270", [] { ASSERT_EQ(ZBR_AutoRotate(1, 270), 0); }, Rot270, false},
      {"auto-rotate portrait pictures leaves a landscape one", [] { ASSERT_EQ(ZBR_AutoRotate(2, 90), 0); }, Same,
       false},
      {"auto-rotate portrait pictures, else rotate 180",
       [] {
         // The source is landscape, so the portrait mode does not act and the plain rotation
         // applies.
         ASSERT_EQ(ZBR_AutoRotate(2, 90), 0);
         ASSERT_EQ(ZBR_Rotate(180), 0);
       },
       Rot180, false},
      {"auto-rotate wins over the rotation",
       [] {
         // The automatic angle replaces the other one, although ZBR_Rotate is called later. Adding
         // the two would make 360 degrees and leave the picture as it was.
         ASSERT_EQ(ZBR_AutoRotate(1, 270), 0);
         ASSERT_EQ(ZBR_Rotate(90), 0);
       },
       Rot270, false},
  };
  const std::vector<Input> inputs = Inputs();
  int n = 0;
  for (const Input& input : inputs) {
    SCOPED_TRACE(input.label);
    // Some inputs share a file name, so the number keeps a later one from overwriting an earlier
    // one.
    const std::string path = In(std::to_string(n++) + input.file);
    const Pic source = input.write(path);
    for (const Case& c : cases) {
      SCOPED_TRACE(c.label);
      // Settings must not carry over from the previous case, so Fresh comes first, then the
      // adjustments, then the input.
      Fresh();
      c.set();
      Add(path);
      RunOutcome run = MakePdf(Out("adjusted.pdf"));
      ASSERT_EQ(run.result, 0) << run.error << "\n" << run.log;
      const Pic want = c.expected(source);
      const Embedded& e = c.grey ? input.grey : input.colour;
      std::vector<zbrpdf::ImageRow> rows = zbrpdf::ListImages(Out("adjusted.pdf"));
      ASSERT_EQ(rows.size(), 1u);
      ExpectImage(rows[0], want, e);
      EXPECT_TRUE(PageShows(Out("adjusted.pdf"), 1, want, e.lossless, c.grey ? input.greyTolerance : 0));
    }
  }
}

TEST_F(AdjustmentsTest, AutomaticRotationMeasuresThePictureInInches) {
  // 48 x 32 pixels at 100 x 50 dpi and 37 x 21 pixels at 100 x 30 dpi are
  // taller than wide on paper; a 32 x 32 picture is square.
  const Pic wide = BlockPic(48, 32, {}, 21);
  const Pic bilevel = RandomPic(37, 21, {kBlack, kWhite}, 22);
  const Pic square = BlockPic(32, 32, {}, 23);
  // 3937 and 1969 pixels per metre are 100 and 50 dpi, so 48 x 32 pixels measure 0.48 x 0.64
  // inches.
  zbrtest::WriteFile(In("tall.bmp"), BmpBytes(wide, 24, {}, 3937, 1969));
  // 37 / 100 by 21 / 30 makes 0.37 x 0.70 inches, again taller than wide.
  WriteTiff(In("tall.tif"), {{bilevel, TiffKind::kMinIsWhite, {}, 100, 30}});
  zbrtest::WriteFile(In("square.bmp"), BmpBytes(square, 24));
  struct Case {
    const char* label;
    const char* file;
    const Pic* source;
    bool lossless;
    int mode, angle, rotate;
    Transform expected;
  };
  // Mode 1 acts on landscape pictures and mode 2 on portrait ones. A square is neither, so both
  // modes leave it to the plain rotation.
  const Case cases[] = {
      {"BMP, landscape mode", "tall.bmp", &wide, false, 1, 90, 0, Same},
      {"BMP, portrait mode", "tall.bmp", &wide, false, 2, 90, 0, Rot90},
      {"TIFF, landscape mode", "tall.tif", &bilevel, true, 1, 270, 0, Same},
      {"TIFF, portrait mode", "tall.tif", &bilevel, true, 2, 270, 0, Rot270},
      {"square, portrait mode", "square.bmp", &square, false, 2, 90, 0, Same},
      {"square, landscape mode", "square.bmp", &square, false, 1, 90, 0, Same},
      {"square, portrait mode, else rotate 270", "square.bmp", &square, false, 2, 90, 270, Rot270},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    Fresh();
    ASSERT_EQ(ZBR_AutoRotate(c.mode, c.angle), 0);
    if (c.rotate) {
      ASSERT_EQ(ZBR_Rotate(c.rotate), 0);
    }
    Add(In(c.file));
    RunOutcome run = MakePdf(Out("auto.pdf"));
    ASSERT_EQ(run.result, 0) << run.error << "\n" << run.log;
    // The resolution decides the orientation but not the page size: PageShows still expects one
    // point per pixel here.
    EXPECT_TRUE(PageShows(Out("auto.pdf"), 1, c.expected(*c.source), c.lossless));
  }
}

TEST_F(AdjustmentsTest, GreyscaleKeepsOneAndFourBitDepths) {
  struct Case {
    const char* label;
    const char* file;
    std::function<Pic(const std::string&)> write;
    Embedded embedded;
    int tolerance;
  };
  const std::vector<uint32_t> p16 = TestPalette(16, 31), p256 = TestPalette(256, 32);
  const Pic four = RandomPic(37, 21, p16, 33);
  // This picture ends up as a JPEG, so it needs solid blocks; the random pixels of the 4-bit one
  // can be compared because it stays lossless.
  const Pic eight = BlockPic(48, 32, p256, 34);
  const Pic bilevel = RandomPic(37, 21, {kBlack, kWhite}, 35);
  zbrimg::PngOptions png4;
  png4.width = 37;
  png4.height = 21;
  png4.colorType = 3;
  png4.bitDepth = 4;
  png4.seed = 36;
  const Case cases[] = {
      {"4-bit BMP", "a.bmp",
       [&](const std::string& path) {
         zbrtest::WriteFile(path, BmpBytes(four, 4, p16));
         return four;
       },
       {"image", "index", 4, true}, 1},
      {"4-bit palette PNG, saved again", "a.png",
       [&](const std::string& path) {
         Pic shows;
         zbrimg::WritePng(path, png4, &shows);
         return shows;
       },
       {"image", "index", 4, true}, 1},
      {"1-bit TIFF", "a.tif",
       [&](const std::string& path) {
         WriteTiff(path, {{bilevel, TiffKind::kMinIsWhite, {}}});
         return bilevel;
       },
       kCcitt, 0},
      {"8-bit colour palette BMP", "a.bmp",
       [&](const std::string& path) {
         zbrtest::WriteFile(path, BmpBytes(eight, 8, p256));
         return eight;
       },
       kGreyJpeg, 0},
      {"8-bit palette TIFF", "a.tif",
       [&](const std::string& path) {
         WriteTiff(path, {{eight, TiffKind::kPalette, p256}});
         return eight;
       },
       kGreyJpeg, 0},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    Fresh();
    ZBR_Grayscale();
    const std::string path = In(std::to_string(n++) + c.file);
    // The writer has to run before Add, as it creates the file as well as returning the source
    // picture.
    const Pic want = Grey(c.write(path));
    Add(path);
    RunOutcome run = MakePdf(Out("grey.pdf"));
    ASSERT_EQ(run.result, 0) << run.error << "\n" << run.log;
    std::vector<zbrpdf::ImageRow> rows = zbrpdf::ListImages(Out("grey.pdf"));
    ASSERT_EQ(rows.size(), 1u);
    ExpectImage(rows[0], want, c.embedded);
    EXPECT_TRUE(PageShows(Out("grey.pdf"), 1, want, c.embedded.lossless, c.tolerance));
  }
}

TEST_F(AdjustmentsTest, EveryFrameOfATiffIsAdjusted) {
  const std::vector<uint32_t> palette = TestPalette(256, 41);
  const std::vector<TiffPage> pages = {{RandomPic(37, 21, {kBlack, kWhite}, 42), TiffKind::kMinIsWhite, {}},
                                       {BlockPic(48, 32, {}, 43), TiffKind::kRgb, {}},
                                       {RandomPic(29, 13, palette, 44), TiffKind::kPalette, palette}};
  WriteTiff(In("three.tif"), pages);
  // Set once before the file is added, and expected on all three of its frames.
  ASSERT_EQ(ZBR_Rotate(90), 0);
  ZBR_Negative();
  Add(In("three.tif"));
  RunOutcome run = MakePdf(Out("three.pdf"));
  ASSERT_EQ(run.result, 0) << run.error << "\n" << run.log;
  std::vector<zbrpdf::ImageRow> rows = zbrpdf::ListImages(Out("three.pdf"));
  ASSERT_EQ(rows.size(), 3u);
  // The negative keeps the 8-bit palette frame indexed and lossless, whereas greyscale turns such
  // pictures into a grey JPEG. That is why random pixels will do for the third frame.
  const Embedded embedded[] = {kCcitt, kColourJpeg, {"image", "index", 8, true}};
  for (size_t k = 0; k < 3; ++k) {
    SCOPED_TRACE("frame " + std::to_string(k + 1));
    const Pic want = Negative(Rot90(pages[k].pic));
    ExpectImage(rows[k], want, embedded[k]);
    EXPECT_TRUE(PageShows(Out("three.pdf"), static_cast<int>(k + 1), want, embedded[k].lossless));
  }
}

// ---- JPEG quality of temporary and re-saved files -----------------------------------------------

TEST_F(AdjustmentsTest, JpegQualityOfTemporaryAndResavedFiles) {
  const Pic blocks = BlockPic(48, 32, {}, 51);
  zbrtest::WriteFile(In("a.bmp"), BmpBytes(blocks, 24));
  // The decoded pixels are not needed, since this test looks at the stream's bytes and
  // quantisation table.
  WriteJpegOf(In("a.jpg"), blocks, 75);
  const std::string original = zbrtest::ReadFile(In("a.jpg"));
  // Checks the input itself: its value of 8 must differ from the values expected after
  // recompression, or the cases below would prove nothing.
  ASSERT_EQ(FirstQuantValue(original), QuantAtQuality(75));
  struct Case {
    const char* label;
    const char* file;
    std::function<void()> set;
    int quality;  // 0: the input file itself is embedded
  };
  // The qualities expected for the steps follow 30 + 2 * step: step 0 gives 30, step 5 gives 40,
  // step 10 gives 50 and step 35 gives 100. Without a step, 90 is expected.
  const Case cases[] = {
      {"temporary JPEG", "a.bmp", [] {}, 90},
      {"temporary JPEG, forced at step 0", "a.bmp", [] { ASSERT_EQ(ZBR_NonIntrinsicImageFormat(2, 0), 0); }, 30},
      {"temporary JPEG, automatic at step 10", "a.bmp", [] { ASSERT_EQ(ZBR_NonIntrinsicImageFormat(3, 10), 0); }, 50},
      {"temporary JPEG ignores the recompression quality", "a.bmp", [] { ASSERT_EQ(ZBR_JpegCompress(5), 0); }, 90},
      {"JPEG input left alone", "a.jpg", [] {}, 0},
      {"JPEG input with details and its own resolution", "a.jpg",
       [this] {
         ASSERT_EQ(ZBR_SetDPI(0), 0);
         LogFlags(1);
       },
       0},
      {"JPEG input rotated", "a.jpg", [] { ASSERT_EQ(ZBR_Rotate(90), 0); }, 90},
      {"JPEG input rotated and recompressed at step 5", "a.jpg",
       [] {
         ASSERT_EQ(ZBR_Rotate(90), 0);
         ASSERT_EQ(ZBR_JpegCompress(5), 0);
       },
       40},
      {"JPEG input recompressed at step 35", "a.jpg", [] { ASSERT_EQ(ZBR_JpegCompress(35), 0); }, 100},
      {"JPEG input rotated, forced temporary quality not used", "a.jpg",
       [] {
         ASSERT_EQ(ZBR_Rotate(90), 0);
         ASSERT_EQ(ZBR_NonIntrinsicImageFormat(2, 0), 0);
       },
       90},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    Fresh();
    c.set();
    Add(In(c.file));
    RunOutcome run = MakePdf(Out("quality.pdf"));
    ASSERT_EQ(run.result, 0) << run.error << "\n" << run.log;
    std::vector<zbrpdf::ImageRow> rows = zbrpdf::ListImages(Out("quality.pdf"));
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].encoding, "jpeg");
    const std::string stream = zbrpdf::RawStreamData(Out("quality.pdf"), rows[0].object);
    // The whole stream must match the input byte for byte; an equal quantisation table would not
    // rule out a second compression.
    if (c.quality == 0) {
      EXPECT_TRUE(stream == original);
    } else {
      EXPECT_FALSE(stream == original);
      EXPECT_EQ(FirstQuantValue(stream), QuantAtQuality(c.quality));
    }
  }
}

TEST_F(AdjustmentsTest, ResaveLeavesTheTemporaryFormatAndQualityAsTheyWere) {
  // A re-saved input uses its own format and the recompression quality for
  // that one save; the raster input after it gets the temporary settings.
  const Pic blocks = BlockPic(48, 32, {}, 61);
  zbrtest::WriteFile(In("b.bmp"), BmpBytes(blocks, 24));
  WriteJpegOf(In("a.jpg"), blocks, 75);
  zbrimg::PngOptions png;
  png.width = 23;
  png.height = 17;
  zbrimg::WritePng(In("a.png"), png);
  struct Case {
    const char* label;
    const char* first;
    std::function<void()> set;
    const char* firstEncoding;
    int firstQuality;  // 0: not a JPEG
    int bmpQuality;
  };
  const Case cases[] = {
      {"JPEG, then BMP with a forced temporary JPEG", "a.jpg",
       [] { ASSERT_EQ(ZBR_NonIntrinsicImageFormat(2, 0), 0); }, "jpeg", 90, 30},
      {"PNG, then BMP with the automatic choice", "a.png", [] {}, "image", 0, 90},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    Fresh();
    c.set();
    // Applies to both inputs. The rotation is what forces the first file to be saved again, so
    // that the BMP after it can show whether that save changed the temporary settings.
    ASSERT_EQ(ZBR_Rotate(90), 0);
    Add(In(c.first));
    Add(In("b.bmp"));
    RunOutcome run = MakePdf(Out("two.pdf"));
    ASSERT_EQ(run.result, 0) << run.error << "\n" << run.log;
    std::vector<zbrpdf::ImageRow> rows = zbrpdf::ListImages(Out("two.pdf"));
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].encoding, c.firstEncoding);
    if (c.firstQuality) {
      EXPECT_EQ(FirstQuantValue(zbrpdf::RawStreamData(Out("two.pdf"), rows[0].object)), QuantAtQuality(c.firstQuality));
    }
    EXPECT_EQ(rows[1].encoding, "jpeg");
    EXPECT_EQ(FirstQuantValue(zbrpdf::RawStreamData(Out("two.pdf"), rows[1].object)), QuantAtQuality(c.bmpQuality));
    EXPECT_TRUE(PageShows(Out("two.pdf"), 2, Rot90(blocks), false));
  }
}

// A 16-bit PNG whose tRNS key differs from other pixels only below 8 bits:
// re-saved, it keeps exactly the transparency of its 16-bit samples.
TEST_F(AdjustmentsTest, ResavedSixteenBitKeyKeepsExactTransparency) {
  struct Case {
    const char* label;
    int colorType;
    std::function<void()> set;
    Transform expected;
  };
  const Case cases[] = {
      {"grey, rotated", 0, [] { ASSERT_EQ(ZBR_Rotate(180), 0); }, Rot180},
      {"grey, flipped", 0, [] { ASSERT_EQ(ZBR_Flip(2), 0); }, Flip},
      {"RGB, rotated", 2, [] { ASSERT_EQ(ZBR_Rotate(90), 0); }, Rot90},
      {"RGB, greyscale", 2, [] { ZBR_Grayscale(); }, Grey},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    zbrimg::PngOptions opt;
    opt.width = 21;
    opt.height = 13;
    opt.colorType = c.colorType;
    opt.bitDepth = 16;
    opt.trns = true;
    // n is read here and advanced where the path is built, so the seed and the file name of a case
    // carry the same number.
    opt.seed = static_cast<unsigned>(90 + n);
    Pic shows;
    const std::string path = In(std::to_string(n++) + "key16.png");
    zbrimg::WritePng(path, opt, &shows);
    Fresh();
    c.set();
    Add(path);
    RunOutcome run = MakePdf(Out("key16.pdf"));
    ASSERT_EQ(run.result, 0) << run.error << "\n" << run.log;
    // The comparison is with the picture as it shows on the page. The greyscale case can use it
    // too, because Luma leaves white at 255.
    EXPECT_TRUE(PageShows(Out("key16.pdf"), 1, c.expected(shows), true, 2));
  }
}

// ---- PDF/A -----------------------------------------------------------------------------------------

TEST_F(AdjustmentsTest, PdfaFlattensPngAlphaOntoWhite) {
  struct Case {
    const char* label;
    int colorType, bitDepth;
    bool trns;
  };
  const Case cases[] = {
      {"RGBA", 6, 8, false},
      {"16-bit RGBA", 6, 16, false},
      {"grey with alpha", 4, 8, false},
      {"palette with partial tRNS", 3, 8, true},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    zbrimg::PngOptions opt;
    opt.width = 23;
    opt.height = 17;
    opt.colorType = c.colorType;
    opt.bitDepth = c.bitDepth;
    opt.trns = c.trns;
    opt.seed = static_cast<unsigned>(70 + n);
    Pic shows;
    const std::string path = In(std::to_string(n++) + "alpha.png");
    zbrimg::WritePng(path, opt, &shows);
    // The plain PDF is the control: its one soft mask proves that the input really has
    // transparency. The PDF/A run must have no mask and still show the same page.
    for (bool pdfa : {false, true}) {
      SCOPED_TRACE(pdfa ? "PDF/A" : "plain PDF");
      Fresh();
      if (pdfa) {
        ASSERT_EQ(ZBR_PDFALevel("1B"), 0);
      }
      Add(path);
      RunOutcome run = MakePdf(Out("alpha.pdf"));
      ASSERT_EQ(run.result, 0) << run.error << "\n" << run.log;
      int masks = 0;
      // The comparison adds 1 for a soft mask row and 0 for other rows.
      for (const zbrpdf::ImageRow& row : zbrpdf::ListImages(Out("alpha.pdf"))) masks += row.type == "smask";
      EXPECT_EQ(masks, pdfa ? 0 : 1);
      // Blending rounds by a step either way.
      EXPECT_TRUE(PageShows(Out("alpha.pdf"), 1, shows, true, 2));
    }
  }
}

}  // namespace
