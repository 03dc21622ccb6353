// Delayed PNG images: every PNG form, checked at load, embedded at save.
#include "pdfext/delayed_png.h"
#include "pdfext/pdfext.h"
#include "pdfext_test_helpers.h"
#include "platform/files.h"
#include "support/image_fixtures.h"

#include <hpdf_doc.h>

#include <png.h>
#include <zlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstring>
#include <vector>
#include <string>
#include <iterator>

using namespace pdfexttest;
using zbrtest::ReadFile;
using zbrtest::ScratchDir;
using zbrtest::WriteFile;

namespace {

// Writes PNG files with known samples, loads them as delayed images, saves the PDF and compares
// the rendered pixels with colours worked out from the samples. MakeFixture, WritePng and Expected
// share one sample array and must index it alike. A second set of files is put together chunk by
// chunk, to place faults behind correct checksums. A load checks the PNG and the save reads it
// again, so the source files must stay in place and unchanged in between; one test breaks that
// rule on purpose.
enum Trns { kNoTrns, kKey, kPalettePartial, kPaletteSplit };

struct PngCase {
  const char* name;
  int colorType;
  int depth;
  bool interlace;
  Trns trns;
  int width;
  int height;
  // expected
  bool passThrough;
  PngMaskKind mask;
  const char* color;  // pdfimages colour column
  // Bits for each component in the PDF; samples of 16 bits are expected as 8.
  int bpc;
};

// A PNG fixture: its samples (one value per channel, at the PNG's depth) and
// what a viewer should show for each pixel over white.
struct PngFixture {
  PngCase c;
  int channels = 1;
  // Row by row, with the channels of a pixel side by side: sample ch of (x, y) is at (y * width +
  // x) * channels + ch.
  std::vector<std::uint32_t> samples;
  std::vector<png_color> palette;
  // Alpha by palette index. It may be shorter than the palette; entries past its end are opaque.
  std::vector<png_byte> trnsAlpha;
  // The single transparent colour of a grey or RGB image, at the PNG's own depth and not scaled to
  // 8 bits.
  png_color_16 key = {};
};

// The largest value of a sample: 1 for depth 1, 15 for depth 4, 255 for depth 8.
std::uint32_t MaxSample(int depth) { return depth == 16 ? 65535u : (1u << depth) - 1; }

// Grey and palette images both take the default, with one level or one index for each pixel.
int ChannelsOf(int colorType) {
  switch (colorType) {
    case PNG_COLOR_TYPE_GRAY_ALPHA: return 2;
    case PNG_COLOR_TYPE_RGB: return 3;
    case PNG_COLOR_TYPE_RGB_ALPHA: return 4;
    default: return 1;
  }
}

// Everything follows from the position, so each run gives the same picture. The palette comes
// first because index samples wrap at its size, and transparency comes last because a key is taken
// from the pixel at (1, 1), which makes sure that at least one pixel matches it.
PngFixture MakeFixture(const PngCase& c) {
  PngFixture f;
  f.c = c;
  f.channels = ChannelsOf(c.colorType);
  const std::uint32_t max = MaxSample(c.depth);
  const bool alpha = (c.colorType & PNG_COLOR_MASK_ALPHA) != 0;
  int entries = 0;
  if (c.colorType == PNG_COLOR_TYPE_PALETTE) {
    // At depth 8 the palette stops at 200 entries, so one shorter than the depth allows is covered
    // too.
    entries = c.depth == 8 ? 200 : (1 << c.depth);
    for (int i = 0; i < entries; ++i) {
      f.palette.push_back({static_cast<png_byte>(i * 53 % 256), static_cast<png_byte>((i * 97 + 40) % 256),
                           static_cast<png_byte>((i * 151 + 90) % 256)});
    }
  }
  for (int y = 0; y < c.height; ++y) {
    for (int x = 0; x < c.width; ++x) {
      for (int ch = 0; ch < f.channels; ++ch) {
        std::uint32_t v;
        if (c.colorType == PNG_COLOR_TYPE_PALETTE) {
          // In a picture of 5 x 4 the sum runs from 0 to 4 + 15 = 19, so at depth 8 each pixel has
          // its own index, while smaller palettes wrap.
          v = static_cast<std::uint32_t>((x + y * 5) % entries);
        } else if (alpha && ch == f.channels - 1) {
          // The levels run along the diagonals and include clear, partial and full alpha. Half of
          // 255 is 127.5, which lround takes to 128.
          static const double kLevels[5] = {1.0, 0.5, 0.0, 1.0, 0.75};
          v = static_cast<std::uint32_t>(std::lround(kLevels[(x + y) % 5] * max));
        } else if (c.depth == 1) {
          v = static_cast<std::uint32_t>((x + y + ch) % 2);
        } else {
          // Spreads the values over the whole range of the depth. At depth 8 the first sample is
          // 9973 % 256 = 245.
          v = static_cast<std::uint32_t>(((x * 3 + y * 5 + ch * 7 + 1) * 9973u) % (max + 1));
        }
        f.samples.push_back(v);
      }
    }
  }
  auto sample = [&](int x, int y, int ch) {
    return f.samples[static_cast<std::size_t>((y * c.width + x) * f.channels + ch)];
  };
  if (c.trns == kKey && c.colorType == PNG_COLOR_TYPE_GRAY) {
    f.key.gray = static_cast<png_uint_16>(sample(1, 1, 0));
  } else if (c.trns == kKey && c.colorType == PNG_COLOR_TYPE_RGB) {
    f.key.red = static_cast<png_uint_16>(sample(1, 1, 0));
    f.key.green = static_cast<png_uint_16>(sample(1, 1, 1));
    f.key.blue = static_cast<png_uint_16>(sample(1, 1, 2));
  } else if (c.trns == kKey) {  // palette: one transparent entry
    // The alpha table ends at the transparent index. Pixel (1, 1) has index 6 at depth 8, which
    // gives seven entries with the last one 0.
    std::uint32_t index = sample(1, 1, 0);
    f.trnsAlpha.assign(index + 1, 255);
    f.trnsAlpha[index] = 0;
  } else if (c.trns == kPalettePartial) {
    // Up to 180 entries get graded alpha, such as 67 for entry 1, which a colour key cannot
    // express. At depth 8 the last 20 of the 200 entries are opaque because the table does not
    // reach them.
    for (int i = 0; i < entries && i < 180; ++i) f.trnsAlpha.push_back(static_cast<png_byte>(i * 67 % 256));
  } else if (c.trns == kPaletteSplit) {
    // Two clear entries with an opaque one between them do not form a single range of indexes, so
    // a soft mask is expected although no entry is half clear.
    f.trnsAlpha = {0, 255, 0};
  }
  return f;
}

// 65535 / 255 is 257, the divisor for 16 bits. Lower depths are stretched so that their maximum
// becomes 255: a 4-bit 7 gives 119.
int To8(std::uint32_t v, int depth) {
  if (depth == 16) return static_cast<int>(std::lround(v / 257.0));
  return static_cast<int>(std::lround(v * 255.0 / MaxSample(depth)));
}

// Works from the samples and never from the written file, so a fault in writing or embedding shows
// up as a difference. Colour and alpha are brought to 8 bits before they are blended, as the PDF
// holds 8 bits at most.
Rgb Expected(const PngFixture& f, int x, int y) {
  const PngCase& c = f.c;
  auto sample = [&](int ch) {
    return f.samples[static_cast<std::size_t>((y * c.width + x) * f.channels + ch)];
  };
  double r, g, b;
  double a = 1.0;
  if (c.colorType == PNG_COLOR_TYPE_PALETTE) {
    std::uint32_t i = sample(0);
    r = f.palette[i].red;
    g = f.palette[i].green;
    b = f.palette[i].blue;
    // An index beyond the alpha table keeps the full alpha set above.
    if (i < f.trnsAlpha.size()) a = f.trnsAlpha[i] / 255.0;
  } else if (c.colorType == PNG_COLOR_TYPE_GRAY || c.colorType == PNG_COLOR_TYPE_GRAY_ALPHA) {
    r = g = b = To8(sample(0), c.depth);
    // The key is compared with the unscaled sample, because several 16-bit values fall on the same
    // 8-bit one.
    if (c.trns == kKey && sample(0) == f.key.gray) a = 0;
  } else {
    r = To8(sample(0), c.depth);
    g = To8(sample(1), c.depth);
    b = To8(sample(2), c.depth);
    if (c.trns == kKey && sample(0) == f.key.red && sample(1) == f.key.green && sample(2) == f.key.blue) a = 0;
  }
  // Alpha is the last channel: number 1 with grey and number 3 with RGB.
  if ((c.colorType & PNG_COLOR_MASK_ALPHA) != 0) a = To8(sample(f.channels - 1), c.depth) / 255.0;
  auto over = [&](double v) { return static_cast<int>(std::lround(v * a + 255.0 * (1.0 - a))); };
  return {over(r), over(g), over(b)};
}

// Fixture writer; the data are well-formed, so libpng's default error
// handling is enough here.
void WritePng(const std::string& path, const PngFixture& f, int idatBuffer = 0, bool text = false) {
  const PngCase& c = f.c;
  FILE* file = std::fopen(path.c_str(), "wb");
  ASSERT_NE(file, nullptr);
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  png_init_io(png, file);
  // This buffer also bounds the size of the IDAT chunks libpng writes, so a small value splits the
  // image data into many chunks.
  if (idatBuffer > 0) png_set_compression_buffer_size(png, static_cast<std::size_t>(idatBuffer));
  png_set_IHDR(png, info, static_cast<png_uint_32>(c.width), static_cast<png_uint_32>(c.height), c.depth,
               c.colorType, c.interlace ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  if (!f.palette.empty()) png_set_PLTE(png, info, f.palette.data(), static_cast<int>(f.palette.size()));
  if (c.trns != kNoTrns) {
    if (c.colorType == PNG_COLOR_TYPE_PALETTE) {
      // For a palette the tRNS chunk is a list of alpha bytes; for grey and RGB it is one colour.
      png_set_tRNS(png, info, f.trnsAlpha.data(), static_cast<int>(f.trnsAlpha.size()), nullptr);
    } else {
      png_color_16 key = f.key;
      png_set_tRNS(png, info, nullptr, 0, &key);
    }
  }
  if (text) {
    png_text t = {};
    t.compression = PNG_TEXT_COMPRESSION_NONE;
    t.key = const_cast<char*>("Comment");
    t.text = const_cast<char*>("a text chunk before the image data");
    png_set_text(png, info, &t, 1);
  }
  // Lets libpng choose among all filter types for each row, so the files do not depend on a single
  // one.
  png_set_filter(png, 0, PNG_ALL_FILTERS);
  png_write_info(png, info);
  // Rows are filled up to whole bytes: five 2-bit samples need (10 + 7) / 8 = 2 bytes.
  const std::size_t rowBytes = (static_cast<std::size_t>(c.width) * f.channels * c.depth + 7) / 8;
  std::vector<std::vector<png_byte>> rows(static_cast<std::size_t>(c.height), std::vector<png_byte>(rowBytes, 0));
  for (int y = 0; y < c.height; ++y) {
    // Starts again for every row, since each PNG row begins on a new byte.
    std::size_t bit = 0;
    for (int i = 0; i < c.width * f.channels; ++i) {
      std::uint32_t v = f.samples[static_cast<std::size_t>(y * c.width * f.channels + i)];
      if (c.depth == 16) {
        // PNG stores 16-bit samples with the high byte first.
        rows[static_cast<std::size_t>(y)][static_cast<std::size_t>(i) * 2] = static_cast<png_byte>(v >> 8);
        rows[static_cast<std::size_t>(y)][static_cast<std::size_t>(i) * 2 + 1] = static_cast<png_byte>(v);
      } else {
        // Samples are packed from the top bit down. At depth 2 the second one starts at bit 2 and
        // is shifted by 8 - 2 - 2 = 4. The row was filled with zeros, which the OR relies on; at
        // depth 8 the shift is 0.
        rows[static_cast<std::size_t>(y)][bit / 8] |= static_cast<png_byte>(v << (8 - c.depth - bit % 8));
        bit += static_cast<std::size_t>(c.depth);
      }
    }
  }
  std::vector<png_bytep> pointers;
  for (auto& row : rows) pointers.push_back(row.data());
  // Takes all the rows in one call, so libpng can make the seven passes of an interlaced file by
  // itself.
  png_write_image(png, pointers.data());
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  std::fclose(file);
}

// The file's IDAT data, joined.
std::string IdatData(const std::string& bytes) {
  std::string out;
  // The chunks begin after the 8 bytes of the signature.
  std::size_t at = 8;
  // Length and type take 8 bytes, so the loop ends when fewer are left.
  while (at + 8 <= bytes.size()) {
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data() + at);
    std::uint32_t length = (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) | p[3];
    std::string type = bytes.substr(at + 4, 4);
    // The IDAT chunks of a file hold one zlib stream, wherever it is split. Joined, they can be
    // compared with a stream in the PDF.
    if (type == "IDAT") out += bytes.substr(at + 8, length);
    // Around the data are 4 bytes each for length, type and CRC; the length field counts the data
    // alone.
    at += 12 + length;
  }
  return out;
}

// Walks the chunks by their lengths as IdatData does, so the same letters inside chunk data are
// not counted.
int CountChunks(const std::string& bytes, const char* want) {
  int n = 0;
  std::size_t at = 8;
  while (at + 8 <= bytes.size()) {
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data() + at);
    std::uint32_t length = (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) | p[3];
    if (bytes.compare(at + 4, 4, want) == 0) ++n;
    at += 12 + length;
  }
  return n;
}

constexpr int G = PNG_COLOR_TYPE_GRAY;
constexpr int GA = PNG_COLOR_TYPE_GRAY_ALPHA;
constexpr int RGB = PNG_COLOR_TYPE_RGB;
constexpr int RGBA = PNG_COLOR_TYPE_RGB_ALPHA;
constexpr int PAL = PNG_COLOR_TYPE_PALETTE;
constexpr PngMaskKind kNone = PngMaskKind::kNone;
constexpr PngMaskKind kKeyMask = PngMaskKind::kColorKey;
constexpr PngMaskKind kSoft = PngMaskKind::kSoftMask;

// Image data passes through when the depth is at most 8, the file is not interlaced and there is
// no alpha channel. A single transparent colour stays a colour key up to 8 bits; at 16 bits it
// becomes a soft mask, since samples cut to 8 bits could match by accident. The interlaced
// pictures are 11 x 9, large enough for each of the seven passes to hold pixels.
const PngCase kCases[] = {
    {"grey1", G, 1, false, kNoTrns, 5, 4, true, kNone, "gray", 1},
    {"grey2", G, 2, false, kNoTrns, 5, 4, true, kNone, "gray", 2},
    {"grey4", G, 4, false, kNoTrns, 5, 4, true, kNone, "gray", 4},
    {"grey8", G, 8, false, kNoTrns, 5, 4, true, kNone, "gray", 8},
    {"grey16", G, 16, false, kNoTrns, 5, 4, false, kNone, "gray", 8},
    {"rgb8", RGB, 8, false, kNoTrns, 5, 4, true, kNone, "rgb", 8},
    {"rgb16", RGB, 16, false, kNoTrns, 5, 4, false, kNone, "rgb", 8},
    {"pal1", PAL, 1, false, kNoTrns, 5, 4, true, kNone, "index", 1},
    {"pal2", PAL, 2, false, kNoTrns, 5, 4, true, kNone, "index", 2},
    {"pal4", PAL, 4, false, kNoTrns, 5, 4, true, kNone, "index", 4},
    {"pal8", PAL, 8, false, kNoTrns, 5, 4, true, kNone, "index", 8},
    {"greyalpha8", GA, 8, false, kNoTrns, 5, 4, false, kSoft, "gray", 8},
    {"greyalpha16", GA, 16, false, kNoTrns, 5, 4, false, kSoft, "gray", 8},
    {"rgba8", RGBA, 8, false, kNoTrns, 5, 4, false, kSoft, "rgb", 8},
    {"rgba16", RGBA, 16, false, kNoTrns, 5, 4, false, kSoft, "rgb", 8},
    {"grey1-trns", G, 1, false, kKey, 5, 4, true, kKeyMask, "gray", 1},
    {"grey2-trns", G, 2, false, kKey, 5, 4, true, kKeyMask, "gray", 2},
    {"grey4-trns", G, 4, false, kKey, 5, 4, true, kKeyMask, "gray", 4},
    {"grey8-trns", G, 8, false, kKey, 5, 4, true, kKeyMask, "gray", 8},
    {"grey16-trns", G, 16, false, kKey, 5, 4, false, kSoft, "gray", 8},
    {"rgb8-trns", RGB, 8, false, kKey, 5, 4, true, kKeyMask, "rgb", 8},
    {"rgb16-trns", RGB, 16, false, kKey, 5, 4, false, kSoft, "rgb", 8},
    {"pal1-trns", PAL, 1, false, kKey, 5, 4, true, kKeyMask, "index", 1},
    {"pal2-trns", PAL, 2, false, kKey, 5, 4, true, kKeyMask, "index", 2},
    {"pal4-trns-split", PAL, 4, false, kPaletteSplit, 5, 4, true, kSoft, "index", 4},
    {"pal8-trns-partial", PAL, 8, false, kPalettePartial, 5, 4, true, kSoft, "index", 8},
    {"grey1-interlaced", G, 1, true, kNoTrns, 11, 9, false, kNone, "gray", 1},
    {"grey4-interlaced-trns", G, 4, true, kKey, 11, 9, false, kKeyMask, "gray", 4},
    {"grey16-interlaced", G, 16, true, kNoTrns, 11, 9, false, kNone, "gray", 8},
    {"rgb8-interlaced", RGB, 8, true, kNoTrns, 11, 9, false, kNone, "rgb", 8},
    {"pal4-interlaced", PAL, 4, true, kNoTrns, 11, 9, false, kNone, "index", 4},
    {"pal8-interlaced-trns", PAL, 8, true, kPalettePartial, 11, 9, false, kSoft, "index", 8},
    {"rgba8-interlaced", RGBA, 8, true, kNoTrns, 11, 9, false, kSoft, "rgb", 8},
    {"greyalpha16-interlaced", GA, 16, true, kNoTrns, 11, 9, false, kSoft, "gray", 8},
    {"rgb8-wide", RGB, 8, false, kNoTrns, 67, 45, true, kNone, "rgb", 8},
};

// All forms go into one document with a page each, and page i is later checked against loaded[i].
// The fixture is kept with the image, so the colours can be worked out after the save.
TEST(PdfExtPng, EveryFormEmbedsAndRendersAsTheSource) {
  ScratchDir dir("png");
  Doc doc;
  struct Loaded {
    PngFixture fixture;
    std::string path;
    HPDF_Image image;
  };
  std::vector<Loaded> loaded;
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    Loaded l{MakeFixture(c), dir.File(std::string(c.name) + ".png"), nullptr};
    const bool wide = std::string(c.name) == "rgb8-wide";
    // The wide image is split into many IDAT chunks around a text chunk.
    WritePng(l.path, l.fixture, wide ? 32 : 0, wide);
    // Makes sure the small buffer did split the data; otherwise this case would not cover joined
    // chunks.
    if (wide) {
      ASSERT_GT(CountChunks(ReadFile(l.path), "IDAT"), 3);
    }

    PngLayout layout;
    PdfExtError err;
    // The inspection needs no document, so the way chosen for each form is checked before anything
    // is added to the PDF.
    ASSERT_EQ(InspectPngFile(l.path.c_str(), &layout, &err), HPDF_OK) << err.text;
    EXPECT_EQ(layout.passThrough, c.passThrough);
    EXPECT_EQ(layout.mask, c.mask);
    EXPECT_EQ(layout.outBits, c.bpc);
    EXPECT_EQ(layout.interlaced, c.interlace);

    l.image = LoadDelayedPngImage(doc.pdf, l.path.c_str(), &err);
    ASSERT_NE(l.image, nullptr) << err.text;
    EXPECT_EQ(HPDF_Image_GetWidth(l.image), static_cast<HPDF_UINT>(c.width));
    EXPECT_EQ(HPDF_Image_GetHeight(l.image), static_cast<HPDF_UINT>(c.height));
    AddImagePage(doc.pdf, l.image, 4);
    loaded.push_back(l);
  }
  std::string pdf = dir.File("forms.pdf");
  // The image data is read from the PNG files here, so they must still be in the scratch folder.
  ASSERT_EQ(HPDF_SaveToFile(doc.pdf, pdf.c_str()), HPDF_OK);
  auto check = QpdfCheck(pdf);
  EXPECT_EQ(check.exitCode, 0) << check.out << check.err;

  auto rows = ListImages(pdf);
  ScratchDir render("pngr");
  auto pages = RenderPages(pdf, render.path());
  ASSERT_EQ(pages.size(), loaded.size());
  for (std::size_t i = 0; i < loaded.size(); ++i) {
    const PngCase& c = loaded[i].fixture.c;
    SCOPED_TRACE(c.name);
    const int object = ObjectNumber(loaded[i].image);
    const ImageRow* image = nullptr;
    const ImageRow* smask = nullptr;
    for (const auto& row : rows) {
      // The image is found by its object number. Its soft mask is another object and is found by
      // the page, counted from 1.
      if (row.object == object && row.type == "image") image = &row;
      if (row.page == static_cast<int>(i) + 1 && row.type == "smask") smask = &row;
    }
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->type, "image");
    EXPECT_EQ(image->color, c.color);
    EXPECT_EQ(image->bpc, c.bpc);
    EXPECT_EQ(image->enc, "image");
    // A colour key is only an entry in the image's dictionary, so it must not show up as a mask
    // image.
    EXPECT_EQ(smask != nullptr, c.mask == kSoft);
    if (smask != nullptr) {
      EXPECT_EQ(smask->color, "gray");
      EXPECT_EQ(smask->bpc, 8);
    }
    // Passing through means that the PDF stream equals the joined IDAT data byte for byte; the
    // reader of the PDF then undoes the PNG row filters.
    if (c.passThrough) {
      EXPECT_EQ(RawStream(pdf, object), IdatData(ReadFile(loaded[i].path)));
    }

    const Raster& page = pages[i];
    ASSERT_EQ(page.width, c.width * 4);
    ASSERT_EQ(page.height, c.height * 4);
    int bad = 0;
    for (int y = 0; y < c.height; ++y) {
      for (int x = 0; x < c.width; ++x) {
        Rgb want = Expected(loaded[i].fixture, x, y);
        // Reads within the 4 x 4 block of a pixel: (2, 1) is read at (10, 6).
        Rgb got = page.At(x * 4 + 2, y * 4 + 2);
        if (!Near(got, want, 4) && ++bad <= 3) {
          ADD_FAILURE() << "pixel " << x << "," << y << " is " << Describe(got) << ", want " << Describe(want);
        }
      }
    }
    EXPECT_EQ(bad, 0);
  }
}

TEST(PdfExtPng, ColourKeyAndDecodeParametersAreWritten) {
  ScratchDir dir("pngkeys");
  Doc doc;
  // At depth 4 the key is the sample at (1, 1): 9 * 9973 % 16 = 13.
  PngFixture grey = MakeFixture({"g", G, 4, false, kKey, 5, 4, true, kKeyMask, "gray", 4});
  PngFixture pal = MakeFixture({"p", PAL, 8, false, kKey, 5, 4, true, kKeyMask, "index", 8});
  WritePng(dir.File("g.png"), grey);
  WritePng(dir.File("p.png"), pal);
  HPDF_Image g = LoadDelayedPngImage(doc.pdf, dir.File("g.png").c_str(), nullptr);
  HPDF_Image p = LoadDelayedPngImage(doc.pdf, dir.File("p.png").c_str(), nullptr);
  ASSERT_NE(g, nullptr);
  ASSERT_NE(p, nullptr);
  AddImagePage(doc.pdf, g, 1);
  AddImagePage(doc.pdf, p, 1);
  std::string pdf = dir.File("k.pdf");
  ASSERT_EQ(HPDF_SaveToFile(doc.pdf, pdf.c_str()), HPDF_OK);
  std::string qdf = QdfText(pdf, dir.path());
  // A colour key mask lists a lowest and a highest value for each component, so one colour gives
  // the same number twice.
  const std::string gk = std::to_string(grey.key.gray);
  EXPECT_NE(qdf.find("/Mask [\n    " + gk + "\n    " + gk + "\n  ]"), std::string::npos);
  // The alpha table ends at the transparent entry, so its size less one is the index: 6 in this
  // fixture.
  const std::string pk = std::to_string(pal.trnsAlpha.size() - 1);
  EXPECT_NE(qdf.find("/Mask [\n    " + pk + "\n    " + pk + "\n  ]"), std::string::npos);
  // Predictor 15 tells the reader that every row begins with a PNG filter byte. Columns must be
  // the image width, or the rows would be cut at the wrong places.
  EXPECT_NE(qdf.find("/Predictor 15"), std::string::npos);
  EXPECT_NE(qdf.find("/Columns 5"), std::string::npos);
  EXPECT_NE(qdf.find("/Indexed"), std::string::npos);
  EXPECT_EQ(ReadFile(pdf).find("%PDF-1.3"), 0u);  // no soft mask, no version change
}

// Soft masks belong to PDF 1.4, so one such image raises the header from the 1.3 that other files
// keep.
TEST(PdfExtPng, SoftMaskRaisesTheVersionTo14) {
  ScratchDir dir("pngver");
  Doc doc;
  WritePng(dir.File("a.png"), MakeFixture({"a", RGBA, 8, false, kNoTrns, 5, 4, false, kSoft, "rgb", 8}));
  HPDF_Image image = LoadDelayedPngImage(doc.pdf, dir.File("a.png").c_str(), nullptr);
  ASSERT_NE(image, nullptr);
  AddImagePage(doc.pdf, image, 1);
  ASSERT_EQ(HPDF_SaveToFile(doc.pdf, dir.File("a.pdf").c_str()), HPDF_OK);
  EXPECT_EQ(ReadFile(dir.File("a.pdf")).find("%PDF-1.4"), 0u);
}

TEST(PdfExtPng, BadFilesFailCleanlyAndLeaveTheDocumentUsable) {
  ScratchDir dir("pngbad");
  PngFixture fixture = MakeFixture({"rgb", RGB, 8, false, kNoTrns, 40, 30, true, kNone, "rgb", 8});
  WritePng(dir.File("good.png"), fixture);
  std::string bytes = ReadFile(dir.File("good.png"));
  std::string idat = IdatData(bytes);
  std::size_t idatAt = bytes.find("IDAT");
  ASSERT_NE(idatAt, std::string::npos);

  std::string badCrc = bytes;
  // The type takes 4 bytes, so idatAt + 4 is the first data byte; the flipped bit lies in the
  // middle of the data and the stored CRC no longer fits.
  badCrc[idatAt + 4 + idat.size() / 2] = static_cast<char>(badCrc[idatAt + 4 + idat.size() / 2] ^ 0x40);
  std::string headerCrc = bytes;
  // Signature, length and type take 8 + 4 + 4 = 16 bytes, so this is the first byte of the IHDR
  // data.
  headerCrc[16] = static_cast<char>(headerCrc[16] ^ 0x01);  // IHDR width, CRC left as it was
  WriteFile(dir.File("crc.png"), badCrc);
  WriteFile(dir.File("ihdr.png"), headerCrc);
  WriteFile(dir.File("half.png"), bytes.substr(0, bytes.size() / 2));
  // IEND has no data, so its length, type and CRC make up the last 12 bytes. All the image data is
  // still there, yet the file must be refused.
  WriteFile(dir.File("noend.png"), bytes.substr(0, bytes.size() - 12));
  WriteFile(dir.File("empty.png"), "");
  // A signature with nothing after it is taken for a PNG and fails in libpng, while an empty file
  // is not taken for one; the two get different codes.
  WriteFile(dir.File("sig.png"), bytes.substr(0, 8));
  WriteFile(dir.File("magic.png"), "\xFF\xD8\xFF\xE0" + bytes.substr(4));
  mkdir(dir.File("folder.png").c_str(), 0700);

  Doc doc;
  const HPDF_UINT before = doc.ObjectCount();
  struct Case {
    const char* name;
    HPDF_STATUS code;
  } cases[] = {{"crc.png", HPDF_LIBPNG_ERROR},        {"ihdr.png", HPDF_LIBPNG_ERROR},
               {"half.png", HPDF_LIBPNG_ERROR},       {"noend.png", HPDF_LIBPNG_ERROR},
               {"empty.png", HPDF_INVALID_PNG_IMAGE}, {"sig.png", HPDF_LIBPNG_ERROR},
               {"magic.png", HPDF_INVALID_PNG_IMAGE}, {"folder.png", HPDF_FILE_OPEN_ERROR},
               {"missing.png", HPDF_FILE_OPEN_ERROR}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    PdfExtError err;
    EXPECT_EQ(LoadDelayedPngImage(doc.pdf, dir.File(c.name).c_str(), &err), nullptr);
    EXPECT_EQ(err.code, c.code) << err.text;
    EXPECT_NE(err.text[0], '\0');
    // Checked after each failure, so the trace names the file that left an object or an error
    // behind. A clear error record is what lets the document take the good image below.
    EXPECT_EQ(doc.ObjectCount(), before);
    EXPECT_EQ(HPDF_GetError(doc.pdf), HPDF_OK);
    PdfExtError inspect;
    EXPECT_NE(InspectPngFile(dir.File(c.name).c_str(), nullptr, &inspect), HPDF_OK);
  }
  for (const char* name : {"crc.png", "half.png", "empty.png", "magic.png"}) {
    std::string data = ReadFile(dir.File(name));
    // Neither a layout nor an error has to be asked for; both pointers may be null.
    EXPECT_NE(InspectPngMemory(reinterpret_cast<const std::uint8_t*>(data.data()), data.size(), nullptr, nullptr),
              HPDF_OK)
        << name;
  }
  // The undamaged bytes pass in the same way, so the refusals above come from the damage and not
  // from reading out of memory.
  EXPECT_EQ(InspectPngMemory(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size(), nullptr, nullptr),
            HPDF_OK);

  PdfExtError err;
  // The same document that met all the failures now takes a sound image, and the saved file lists
  // that one alone.
  HPDF_Image image = LoadDelayedPngImage(doc.pdf, dir.File("good.png").c_str(), &err);
  ASSERT_NE(image, nullptr) << err.text;
  AddImagePage(doc.pdf, image, 1);
  std::string pdf = dir.File("out.pdf");
  ASSERT_EQ(HPDF_SaveToFile(doc.pdf, pdf.c_str()), HPDF_OK);
  EXPECT_EQ(QpdfCheck(pdf).exitCode, 0);
  EXPECT_EQ(ListImages(pdf).size(), 1u);
}

// A text chunk whose length says 0x7FFFFFFF in a 44-byte file: refused
// without the 2 GB the length asks for, from a file and from memory.
TEST(PdfExtPng, OversizedChunkIsNotAllocated) {
  ScratchDir dir("pngchunk");
  for (const char* type : {"tEXt", "zTXt", "iTXt"}) {
    SCOPED_TRACE(type);
    const std::string png = zbrimg::PngWithOversizedChunk(type);
    const std::string path = dir.File(std::string(type) + ".png");
    WriteFile(path, png);
    // Both checks run in one child process. The result is true only if each of them refuses the
    // file with the libpng error.
    zbrimg::ChildRun run = zbrimg::RunInChild(std::uint64_t{4} << 30, [&] {
      PdfExtError fromFile, fromMemory;
      return InspectPngFile(path.c_str(), nullptr, &fromFile) == HPDF_LIBPNG_ERROR &&
             InspectPngMemory(reinterpret_cast<const std::uint8_t*>(png.data()), png.size(), nullptr, &fromMemory) ==
                 HPDF_LIBPNG_ERROR;
    });
    EXPECT_TRUE(run.finished && run.result);
    // The limit is 64 MiB, far below what the stated chunk length would need.
    EXPECT_LT(run.peakGrowth, std::uint64_t{64} << 20);
  }
}

// ---- Hand-built files: faults behind sound chunk CRCs ----

std::string PngChunk(const char* type, const std::string& data) {
  std::string chunk;
  // The length counts the data only, without type and CRC, and is written with the high byte
  // first.
  for (int shift = 24; shift >= 0; shift -= 8) chunk += static_cast<char>((data.size() >> shift) & 0xFF);
  chunk += std::string(type, 4) + data;
  // A chunk's CRC covers its type and data but not its length. The second call goes on from the
  // first result, as if both were one block.
  uLong crc = crc32(0L, reinterpret_cast<const Bytef*>(type), 4);
  crc = crc32(crc, reinterpret_cast<const Bytef*>(data.data()), static_cast<uInt>(data.size()));
  for (int shift = 24; shift >= 0; shift -= 8) chunk += static_cast<char>((crc >> shift) & 0xFF);
  return chunk;
}

// compressBound gives room for the worst case; compress2 then puts the real size into size, and
// the string is cut to it.
std::string Deflated(const std::string& raw) {
  uLongf size = compressBound(static_cast<uLong>(raw.size()));
  std::string out(size, '\0');
  EXPECT_EQ(compress2(reinterpret_cast<Bytef*>(out.data()), &size, reinterpret_cast<const Bytef*>(raw.data()),
                      static_cast<uLong>(raw.size()), 9),
            Z_OK);
  out.resize(size);
  return out;
}

// An 8-bit RGB image of 40 x 30: its filtered rows (filter byte, then the
// samples), and a file made of IHDR, the given IDAT data and what follows.
constexpr int kHandWidth = 40, kHandHeight = 30;

// Each row is 1 + 40 * 3 = 121 bytes. The filter byte only names a filter and the samples are not
// changed to suit it, so the picture has no meaning, but the rows can be decoded. A count below
// the image height gives a file with too little data.
std::string FilteredRows(int rows) {
  std::string raw;
  for (int y = 0; y < rows; ++y) {
    raw += static_cast<char>(y % 5);  // every filter type in turn
    for (int i = 0; i < kHandWidth * 3; ++i) raw += static_cast<char>((i * 7 + y * 13) & 0xFF);
  }
  return raw;
}

// The image data may be given in several pieces, each with its own chunk. Whatever is passed as
// after replaces the closing IEND, so a caller that adds a chunk has to add IEND too.
std::string HandPng(const std::vector<std::string>& idats, const std::string& after = PngChunk("IEND", "")) {
  std::string ihdr;
  for (std::uint32_t v : {std::uint32_t{kHandWidth}, std::uint32_t{kHandHeight}})
    for (int shift = 24; shift >= 0; shift -= 8) ihdr += static_cast<char>((v >> shift) & 0xFF);
  // The length is given because the literal holds zero bytes and would otherwise end at the first
  // of them.
  ihdr += std::string("\x08\x02\x00\x00\x00", 5);  // 8 bits, RGB, no interlace
  std::string png = "\x89PNG\r\n\x1a\n" + PngChunk("IHDR", ihdr);
  for (const std::string& data : idats) png += PngChunk("IDAT", data);
  return png + after;
}

TEST(PdfExtPng, FaultsBehindSoundChunksAreFoundAsByDecodingEveryRow) {
  // Data copied into the PDF as it stands is checked without being
  // decoded; each verdict and text stays that of decoding every row.
  const std::string rows = FilteredRows(kHandHeight);
  const std::string data = Deflated(rows);
  std::string badFilter = rows;
  // Row 7 begins at 7 * 121 = 847. PNG filter types run from 0 to 4, so 5 is the first that does
  // not exist. The change is made before compression, so chunk CRC and zlib checksum both fit the
  // bad data.
  badFilter[static_cast<std::size_t>(7 * (kHandWidth * 3 + 1))] = 5;  // row 7
  std::string badAdler = data;
  // A zlib stream ends with its Adler-32 checksum. With the last byte changed all rows still
  // unpack, and only the final check can fail.
  badAdler.back() = static_cast<char>(badAdler.back() ^ 0x01);
  const std::string half1 = data.substr(0, data.size() / 2), half2 = data.substr(data.size() / 2);
  struct Case {
    const char* label;
    std::string bytes;
    bool ok;
    const char* text;  // the start of the failure text after the file name
  };
  const Case cases[] = {
      {"sound", HandPng({data}), true, ""},
      {"IDAT data in two chunks", HandPng({half1, half2}), true, ""},
      {"text after the image data", HandPng({data}, PngChunk("tEXt", std::string("a\0b", 3)) + PngChunk("IEND", "")),
       true, ""},
      {"an empty IDAT chunk", HandPng({data, ""}), true, ""},
      {"a filter type beyond Paeth", HandPng({Deflated(badFilter)}), false, "bad adaptive filter value"},
      {"a row too few", HandPng({Deflated(FilteredRows(kHandHeight - 1))}), false, "Not enough image data"},
      {"a wrong zlib checksum", HandPng({badAdler}), false, ""},
      {"no zlib stream", HandPng({std::string(64, '\x55')}), false, ""},
  };
  ScratchDir dir("pnghand");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // The name is the same for each case, so a verdict has to come from the present content and
    // not from an earlier one.
    const std::string path = dir.File("hand.png");
    WriteFile(path, c.bytes);
    PngLayout layout;
    PdfExtError err;
    HPDF_STATUS ret = InspectPngFile(path.c_str(), &layout, &err);
    if (c.ok) {
      EXPECT_EQ(ret, HPDF_OK) << err.text;
      // The sound files must be of the kind that is copied, or the check made without decoding
      // would not be tested.
      EXPECT_TRUE(layout.passThrough);
      continue;
    }
    EXPECT_EQ(ret, HPDF_LIBPNG_ERROR);
    const std::string prefix = "invalid PNG file " + path + ": ";
    // A search from position 0 backwards can match only at the start, so this tests a prefix.
    EXPECT_EQ(std::string(err.text).rfind(prefix + c.text, 0), 0u) << err.text;
  }
}

// Inspects the same paths twice, once plainly and once while a PngChecksAhead object is alive.
// Status, text and data size must be equal, so callers cannot tell which way a verdict was
// reached.
TEST(PdfExtPng, ChecksMadeAheadGiveTheVerdictsOfChecksAtLoad) {
  ScratchDir dir("pngahead");
  std::vector<std::string> paths;
  const std::string good = HandPng({Deflated(FilteredRows(kHandHeight))});
  std::string badFilter = FilteredRows(kHandHeight);
  // Rows are 121 bytes long, so this is the filter byte of row 1.
  badFilter[kHandWidth * 3 + 1] = 9;
  std::string badCrc = good;
  // The signature and the IHDR chunk take 8 + 25 bytes and the IDAT header 8 more, so the data
  // begins at 41 and byte 60 lies within it.
  badCrc[60] = static_cast<char>(badCrc[60] ^ 0x20);
  const std::string files[] = {good, HandPng({Deflated(badFilter)}), badCrc, good.substr(0, good.size() / 2), ""};
  for (std::size_t i = 0; i < std::size(files); ++i) {
    paths.push_back(dir.File("f" + std::to_string(i) + ".png"));
    WriteFile(paths.back(), files[i]);
  }
  // This path is listed without a file, so a failure to open is compared as well.
  paths.push_back(dir.File("missing.png"));
  struct Verdict {
    HPDF_STATUS status;
    std::string text;
    // Taken from the layout, to compare more than the status where a file passes.
    std::uint64_t idatBytes;
  };
  auto checkAll = [&] {
    std::vector<Verdict> out;
    for (const std::string& path : paths) {
      PngLayout layout;
      PdfExtError err;
      HPDF_STATUS ret = InspectPngFile(path.c_str(), &layout, &err);
      out.push_back({ret, err.text, layout.idatBytes});
    }
    return out;
  };
  const std::vector<Verdict> atLoad = checkAll();
  std::vector<Verdict> ahead;
  {
    // The object lives only in this block, and the second round runs inside it. Moved outside, it
    // would just repeat the plain checks.
    PngChecksAhead checks(paths);
    ahead = checkAll();
  }
  ASSERT_EQ(ahead.size(), atLoad.size());
  for (std::size_t i = 0; i < atLoad.size(); ++i) {
    SCOPED_TRACE(paths[i]);
    EXPECT_EQ(ahead[i].status, atLoad[i].status);
    EXPECT_EQ(ahead[i].text, atLoad[i].text);
    EXPECT_EQ(ahead[i].idatBytes, atLoad[i].idatBytes);
  }
  // Equal verdicts would prove little if all were alike, so the first file must pass and the five
  // after it must fail.
  EXPECT_EQ(atLoad[0].status, HPDF_OK);
  for (std::size_t i = 1; i < atLoad.size(); ++i) EXPECT_NE(atLoad[i].status, HPDF_OK);

  // A file changed after its check was made ahead is checked again.
  {
    PngChecksAhead checks({paths[0], paths[2]});
    PdfExtError err;
    EXPECT_EQ(InspectPngFile(paths[0].c_str(), nullptr, &err), HPDF_OK) << err.text;
    // This file was damaged when the checks began and is sound now. Both contents have the same
    // size, so the length does not show the change; an old verdict would refuse the image.
    WriteFile(paths[2], good);
    Doc doc;
    HPDF_Image image = LoadDelayedPngImage(doc.pdf, paths[2].c_str(), &err);
    EXPECT_NE(image, nullptr) << err.text;
  }
}

// Pairs an image that is copied with one that is decoded, as the save has to notice a changed file
// on both ways. Each pair has its own PNG, document and log, so no error carries over to the next.
TEST(PdfExtPng, FileChangedBeforeTheSaveFailsTheSave) {
  ScratchDir dir("pngchg");
  struct Form {
    const char* name;
    PngCase c;
  } forms[] = {{"copied", {"c", RGB, 8, false, kNoTrns, 40, 30, true, kNone, "rgb", 8}},
               {"decoded", {"d", RGBA, 8, false, kNoTrns, 40, 30, false, kSoft, "rgb", 8}}};
  struct Change {
    const char* what;
    // Zero skips the comparison with a fixed code, so for a damaged file it is enough that some
    // error is set.
    HPDF_STATUS code;
  } changes[] = {{"deleted", HPDF_FILE_OPEN_ERROR}, {"grown", HPDF_FILE_IO_ERROR}, {"damaged", 0}};
  for (const auto& form : forms) {
    for (const auto& change : changes) {
      std::string label = std::string(form.name) + "-" + change.what;
      SCOPED_TRACE(label);
      std::string path = dir.File(label + ".png");
      WritePng(path, MakeFixture(form.c));
      std::string bytes = ReadFile(path);
      ErrorLog log;
      Doc doc(ErrorLog::Handler, &log);
      PdfExtError err;
      HPDF_Image image = LoadDelayedPngImage(doc.pdf, path.c_str(), &err);
      ASSERT_NE(image, nullptr) << err.text;
      AddImagePage(doc.pdf, image, 1);
      std::string w = change.what;
      if (w == "deleted") {
        unlink(path.c_str());
      } else if (w == "grown") {
        // A byte after the end leaves every chunk as it was, so it is the changed file itself that
        // must be noticed and not a fault in the image.
        WriteFile(path, bytes + "x");
      } else {
        // Same size, one bit of the image data flipped: the chunk CRC no longer matches.
        std::size_t at = bytes.find("IDAT") + 20;
        // The type takes 4 of the 20 bytes, so the flipped bit is 16 bytes into the image data.
        bytes[at] = static_cast<char>(bytes[at] ^ 0x10);
        WriteFile(path, bytes);
      }
      std::string pdf = dir.File(label + ".pdf");
      PdfSaveResult saved = SavePdf(doc.pdf, -1, pdf.c_str(), PdfSaveMode::kReplace, nullptr);
      EXPECT_EQ(saved.failure, PdfSaveFailure::kLibrary);
      HPDF_STATUS ret = HPDF_GetError(doc.pdf);
      EXPECT_NE(ret, HPDF_OK);
      if (change.code != 0) {
        EXPECT_EQ(ret, change.code);
      }
      ASSERT_FALSE(log.codes.empty());
      // The handler's first code must be the one the document keeps, so the cause is not covered
      // by errors that follow from it.
      EXPECT_EQ(log.codes.front(), ret);
      EXPECT_NE(saved.text, "");
      // The failed save must not leave a PDF under the target name.
      EXPECT_FALSE(FileExists(pdf.c_str()));
    }
  }
}

// One image is copied and the other decoded, so both ways of writing the data have to pass through
// the encryption.
TEST(PdfExtPng, EncryptedDocumentKeepsTheImage) {
  ScratchDir dir("pngenc");
  PngFixture copied = MakeFixture({"c", PAL, 4, false, kNoTrns, 5, 4, true, kNone, "index", 4});
  PngFixture decoded = MakeFixture({"d", RGBA, 8, false, kNoTrns, 5, 4, false, kSoft, "rgb", 8});
  WritePng(dir.File("c.png"), copied);
  WritePng(dir.File("d.png"), decoded);
  Doc doc;
  HPDF_Image c = LoadDelayedPngImage(doc.pdf, dir.File("c.png").c_str(), nullptr);
  HPDF_Image d = LoadDelayedPngImage(doc.pdf, dir.File("d.png").c_str(), nullptr);
  ASSERT_NE(c, nullptr);
  ASSERT_NE(d, nullptr);
  AddImagePage(doc.pdf, c, 4);
  AddImagePage(doc.pdf, d, 4);
  // Set after both loads and before the save, which is when the image data is read and written.
  // The user password is empty, so the file opens without asking for one.
  ASSERT_EQ(HPDF_SetPassword(doc.pdf, "owner", ""), HPDF_OK);
  std::string pdf = dir.File("enc.pdf");
  ASSERT_EQ(HPDF_SaveToFile(doc.pdf, pdf.c_str()), HPDF_OK);
  EXPECT_EQ(QpdfCheck(pdf).exitCode, 0);
  ScratchDir render("pngencr");
  auto pages = RenderPages(pdf, render.path());
  ASSERT_EQ(pages.size(), 2u);
  for (int y = 0; y < 4; ++y) {
    for (int x = 0; x < 5; ++x) {
      // Page 0 holds the copied image and page 1 the decoded one, in the order in which the pages
      // were added.
      EXPECT_TRUE(Near(pages[0].At(x * 4 + 2, y * 4 + 2), Expected(copied, x, y), 4));
      EXPECT_TRUE(Near(pages[1].At(x * 4 + 2, y * 4 + 2), Expected(decoded, x, y), 4));
    }
  }
}

}  // namespace
