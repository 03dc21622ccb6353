// Bitmap records of the native EMF converter, drawn through RenderEMF onto
// libHaru pages and looked at as a user would: qpdf, pdfimages, pixel
// probes of pdftoppm renderings, the log, and the files left behind.
#include <hpdf.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "core/settings.h"
#include "include/zembra.h"
#include "metafile/converter.h"
#include "metafile/image_cache.h"
#include "support/log_capture.h"
#include "support/meta_render.h"
#include "support/metafile_bitmaps.h"
#include "support/metafile_writer.h"
#include "support/pdf_probe.h"
#include "support/test_util.h"

using namespace zbrtest;

namespace {

constexpr char kWarning[] =
    "Warning: Meta file contains one or more meta record types that cannot be correctly converted into PDF - the "
    "final PDF may not be an exact representation of the meta file";
constexpr float kPage = 200;  // points; one logical unit is one point (72 dpi, offsets 0)

constexpr uint32_t kSrcCopy = 0x00CC0020u, kSrcAnd = 0x008800C6u, kPatCopy = 0x00F00021u;
constexpr uint32_t kSrcInvert = 0x00660046u, kSrcPaint = 0x00EE0086u;
constexpr uint32_t kBlackness = 0x00000042u, kNop = 0x00AA0029u;

struct Rgb {
  int r, g, b;
};
Rgb FromRef(uint32_t rgb) { return {static_cast<int>(rgb >> 16 & 0xFF), static_cast<int>(rgb >> 8 & 0xFF),
                                    static_cast<int>(rgb & 0xFF)}; }

// Each test converts in a scratch folder that is also the temporary folder.
class MetafileImageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    zbrlog::ResetLibraryState();
    temp_ = dir_.File("tmp");
    ASSERT_EQ(RunShell("mkdir -p '" + temp_ + "'").exitCode, 0);
    std::snprintf(Settings.tempPath, sizeof Settings.tempPath, "%s", temp_.c_str());
    log_ = dir_.File("log.txt");
    zbrlog::StartLogInto(log_, 0);
    SetMetaPageDpi(72, 72);
  }
  void TearDown() override {
    ResetMetaConverter();
    zbrlog::ResetLibraryState();
  }

  // Every metafile on its own page of one document, saved; the converter's
  // reset runs after the save, as the job runs it. The results of RenderEMF
  // are kept in results_.
  std::string Convert(const std::vector<EmfWriter>& emfs, const std::string& name = "out") {
    HPDF_Doc pdf = HPDF_New(nullptr, nullptr);
    EXPECT_NE(pdf, nullptr);
    ResetMetaConverter();
    results_.clear();
    for (size_t i = 0; i < emfs.size(); ++i) {
      std::string path = dir_.File(name + std::to_string(i) + ".emf");
      emfs[i].WriteTo(path);
      HPDF_Page page = HPDF_AddPage(pdf);
      HPDF_Page_SetWidth(page, kPage);
      HPDF_Page_SetHeight(page, kPage);
      const zbrmeta::PageBox box = zbrmeta::FrameBox(emfs[i].Build(), kPage, 0, 0, 72);
      results_.push_back(RenderEMF(path.c_str(), pdf, page, box.left, box.bottom, box.width, box.height, 72));
    }
    spillsBeforeSave_ = ListDir(temp_).size();
    std::string out = dir_.File(name + ".pdf");
    EXPECT_EQ(HPDF_SaveToFile(pdf, out.c_str()), HPDF_OK);
    HPDF_Free(pdf);
    ResetMetaConverter();
    EXPECT_EQ(ListDir(temp_), std::vector<std::string>{}) << "the reset deletes every image file";
    auto check = zbrpdf::QpdfCheck(out);
    EXPECT_TRUE(check.clean) << check.output;
    return out;
  }

  int WarningCount() const {
    int n = 0;
    for (const auto& m : zbrpdf::LogMessages(ReadFile(log_))) n += m == kWarning;
    return n;
  }

  ScratchDir dir_{"mfimg"};
  std::string temp_;
  std::string log_;
  std::vector<int> results_;
  size_t spillsBeforeSave_ = 0;
};

// The pictures of a PDF without their masks.
std::vector<zbrpdf::ImageRow> Pictures(const std::string& pdf) {
  std::vector<zbrpdf::ImageRow> out;
  for (const auto& row : zbrpdf::ListImages(pdf)) {
    if (row.type == "image") out.push_back(row);
  }
  return out;
}

// Colour of the page at logical (x, y): 72 dpi renderings map points to pixels.
Rgb At(const zbrpdf::Raster& r, int x, int y) { return {r.R(x, y), r.G(x, y), r.B(x, y)}; }

::testing::AssertionResult Near(const zbrpdf::Raster& r, int x, int y, Rgb want, int tolerance = 6) {
  Rgb got = At(r, x, y);
  if (std::abs(got.r - want.r) <= tolerance && std::abs(got.g - want.g) <= tolerance &&
      std::abs(got.b - want.b) <= tolerance) {
    return ::testing::AssertionSuccess();
  }
  return ::testing::AssertionFailure() << "at " << x << "," << y << ": (" << got.r << "," << got.g << "," << got.b
                                       << "), want (" << want.r << "," << want.g << "," << want.b << ")";
}

// ---- fixtures ------------------------------------------------------------------------

// Eight colours with components 0 or 255, which survive every depth.
const std::vector<uint32_t> kCorners = {0xFF0000, 0x00FF00, 0x0000FF, 0xFFFF00,
                                        0xFF00FF, 0x00FFFF, 0x000000, 0xFFFFFF};

// The test picture: 8 x 4 pixels, top row first.
constexpr int kW = 8, kH = 4;
uint32_t IndexAt(int x, int y, int colours) { return static_cast<uint32_t>((x + 3 * y) % colours); }

std::vector<uint32_t> Indices(int colours) {
  std::vector<uint32_t> v;
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x) v.push_back(IndexAt(x, y, colours));
  return v;
}

std::vector<uint32_t> Colours(const std::vector<uint32_t>& palette, uint32_t top = 0) {
  std::vector<uint32_t> v;
  for (uint32_t i : Indices(static_cast<int>(palette.size()))) v.push_back(palette[i] | top);
  return v;
}

std::vector<uint32_t> Palette(int entries) {
  std::vector<uint32_t> p;
  for (int i = 0; i < entries; ++i) p.push_back(kCorners[static_cast<size_t>(i) % kCorners.size()]);
  return p;
}

// RLE8 / RLE4 codes of the picture: one run per pixel, end of line, end of bitmap.
Dib RleDib(int bitCount) {
  DibSpec spec;
  spec.width = kW;
  spec.height = kH;
  spec.bitCount = bitCount;
  spec.compression = bitCount == 8 ? 1 : 2;
  spec.palette = Palette(8);
  spec.clrUsed = 8;
  std::string codes;
  for (int r = kH - 1; r >= 0; --r) {  // bottom row first
    for (int x = 0; x < kW; ++x) {
      uint32_t v = IndexAt(x, r, 8);
      codes.push_back(1);
      codes.push_back(static_cast<char>(bitCount == 8 ? v : (v << 4 | v)));
    }
    codes += std::string("\0\0", 2);
  }
  codes += std::string("\0\1", 2);
  return Dib{DibHeader(spec), codes};
}

// The picture drawn 10 points a pixel with its top-left corner at (x0, y0).
void ExpectPicture(const zbrpdf::Raster& r, int x0, int y0, const std::vector<uint32_t>& palette) {
  for (int y = 0; y < kH; ++y) {
    for (int x = 0; x < kW; ++x) {
      EXPECT_TRUE(Near(r, x0 + x * 10 + 5, y0 + y * 10 + 5, FromRef(palette[IndexAt(x, y, static_cast<int>(palette.size()))])))
          << "pixel " << x << "," << y;
    }
  }
}

EmfWriter Stretched(const Dib& dib, int x = 10, int y = 10, uint32_t rop = kSrcCopy) {
  EmfWriter w;
  w.StretchDiBits(x, y, kW * 10, kH * 10, dib, rop);
  return w;
}

// ---- tests ---------------------------------------------------------------------------

TEST_F(MetafileImageTest, OneBitmapOnThreePagesIsOneImageObject) {
  Dib dib = MakeDib(24, kW, kH, Colours(kCorners));
  std::string pdf = Convert({Stretched(dib), Stretched(dib, 50, 60), Stretched(dib)});
  EXPECT_EQ(results_, (std::vector<int>{1, 1, 1}));
  EXPECT_EQ(spillsBeforeSave_, 2u) << "one image file and its .TMP twin";
  auto rows = zbrpdf::ListImages(pdf);
  ASSERT_EQ(rows.size(), 3u);
  for (const auto& row : rows) {
    EXPECT_EQ(row.object, rows[0].object);
    EXPECT_EQ(row.width, kW);
    EXPECT_EQ(row.height, kH);
  }
  // One image XObject in the whole file.
  zbrpdf::PdfJson doc = zbrpdf::InspectPdf(pdf);
  ASSERT_TRUE(doc.ok) << doc.error;
  int images = 0;
  const auto& objects = doc.root["qpdf"][1];
  for (const auto& key : objects.keys()) {
    if (key.rfind("obj:", 0) == 0 && zbrpdf::PdfJson::Text(doc.Object(key.substr(4))["/Subtype"]) == "/Image") {
      ++images;
    }
  }
  EXPECT_EQ(images, 1);
  auto page2 = zbrpdf::RenderPage(pdf, 2);
  ExpectPicture(page2, 50, 60, kCorners);
  EXPECT_EQ(WarningCount(), 0);
}

TEST_F(MetafileImageTest, EveryDepthDrawsItsPixels) {
  struct DepthCase {
    const char* name;
    Dib dib;
    std::vector<uint32_t> palette;  // colours by IndexAt
    const char* color;              // pdfimages
    int bpc;
  };
  const std::vector<DepthCase> cases = {
      {"1 bit", MakeDib(1, kW, kH, Indices(2), {0xFF0000, 0x0000FF}), {0xFF0000, 0x0000FF}, "index", 1},
      {"4 bits", MakeDib(4, kW, kH, Indices(8), Palette(8)), Palette(8), "index", 4},
      {"8 bits", MakeDib(8, kW, kH, Indices(8), Palette(8)), Palette(8), "index", 8},
      {"16 bits", MakeDib16(kW, kH, Colours(kCorners)), kCorners, "rgb", 8},
      {"24 bits", MakeDib(24, kW, kH, Colours(kCorners)), kCorners, "rgb", 8},
      {"32 bits, top byte ignored", MakeDib(32, kW, kH, Colours(kCorners, 0x40000000u)), kCorners, "rgb", 8},
      {"24 bits top-down", MakeDib(24, kW, kH, Colours(kCorners), {}, true), kCorners, "rgb", 8},
      {"8 bits top-down", MakeDib(8, kW, kH, Indices(8), Palette(8), true), Palette(8), "index", 8},
      {"RLE8", RleDib(8), Palette(8), "index", 8},
      {"RLE4", RleDib(4), Palette(8), "index", 4},
  };
  std::vector<EmfWriter> emfs;
  for (const auto& c : cases) emfs.push_back(Stretched(c.dib));
  std::string pdf = Convert(emfs);
  auto rows = zbrpdf::ListImages(pdf);
  ASSERT_EQ(rows.size(), cases.size());
  for (size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(cases[i].name);
    EXPECT_EQ(rows[i].color, cases[i].color);
    EXPECT_EQ(rows[i].bitsPerComponent, cases[i].bpc);
    EXPECT_EQ(rows[i].width, kW);
    ExpectPicture(zbrpdf::RenderPage(pdf, static_cast<int>(i) + 1), 10, 10, cases[i].palette);
  }
  EXPECT_EQ(WarningCount(), 0);
}

// All three drawing records put a bitmap's top-left corner at (xDest, yDest).
TEST_F(MetafileImageTest, BlitsAndStretchesArePlacedAlike) {
  Dib dib = MakeDib(24, kW, kH, Colours(kCorners));
  std::vector<EmfWriter> emfs(4);
  EmfBlit(emfs[0], 76, 0, 0, kW * 10, kH * 10, kSrcCopy, &dib);
  EmfBlit(emfs[1], 77, 0, 0, kW * 10, kH * 10, kSrcCopy, &dib);
  emfs[2].StretchDiBits(0, 0, kW * 10, kH * 10, dib);
  EmfBlit(emfs[3], 77, 30, 70, kW * 10, kH * 10, kSrcCopy, &dib);
  std::string pdf = Convert(emfs);
  for (int page = 1; page <= 3; ++page) {
    SCOPED_TRACE(page);
    auto r = zbrpdf::RenderPage(pdf, page);
    ExpectPicture(r, 0, 0, kCorners);
    EXPECT_TRUE(Near(r, 5, kH * 10 + 5, {255, 255, 255})) << "nothing below the bitmap";
  }
  ExpectPicture(zbrpdf::RenderPage(pdf, 4), 30, 70, kCorners);
}

TEST_F(MetafileImageTest, EqualBitsWithOtherPalettesAreTwoImages) {
  std::vector<uint32_t> redBlue = {0xFF0000, 0x0000FF}, greenBlack = {0x00FF00, 0x000000};
  Dib a = MakeDib(1, kW, kH, Indices(2), redBlue), b = MakeDib(1, kW, kH, Indices(2), greenBlack);
  ASSERT_EQ(a.bits, b.bits);
  EmfWriter w;
  w.StretchDiBits(10, 10, kW * 10, kH * 10, a);
  w.StretchDiBits(10, 100, kW * 10, kH * 10, b);
  std::string pdf = Convert({w});
  auto rows = zbrpdf::ListImages(pdf);
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_NE(rows[0].object, rows[1].object);
  auto r = zbrpdf::RenderPage(pdf, 1);
  ExpectPicture(r, 10, 10, redBlue);
  ExpectPicture(r, 10, 100, greenBlack);
}

// SRCAND of a 1-bit mask, then the 24-bit picture: one image, the page
// showing where mask bits are set. Without a picture after it the mask is
// drawn as it is, before the next record, or at the end of the pass: never
// on a later page or document.
TEST_F(MetafileImageTest, PendingMaskMergesOrIsDrawnOnItsOwnPage) {
  std::vector<uint32_t> maskBits;
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x) maskBits.push_back(x < 4 ? 1u : 0u);  // left half set
  Dib mask = MakeDib(1, kW, kH, maskBits, {0x000000, 0xFFFFFF});
  Dib picture = MakeDib(24, kW, kH, std::vector<uint32_t>(kW * kH, 0x0000FF));
  Dib other = MakeDib(24, kW, kH, std::vector<uint32_t>(kW * kH, 0x00FF00));

  std::vector<EmfWriter> emfs(4);
  // 1: merged.
  EmfBlit(emfs[0], 77, 10, 10, kW * 10, kH * 10, kSrcAnd, &mask);
  emfs[0].StretchDiBits(10, 10, kW * 10, kH * 10, picture, 0x00EE0086u);
  // 2: the same picture without a mask: its own image, all blue.
  emfs[1].StretchDiBits(10, 10, kW * 10, kH * 10, picture);
  // 3: the mask followed by a rectangle: drawn first, in its own colours.
  EmfBlit(emfs[2], 77, 10, 10, kW * 10, kH * 10, kSrcAnd, &mask);
  emfs[2].Rectangle(150, 150, 190, 190);
  // 4: the mask as the last record: drawn at the pass's end.
  EmfBlit(emfs[3], 77, 10, 10, kW * 10, kH * 10, kSrcAnd, &mask);
  std::vector<EmfWriter> second(1);
  second[0].StretchDiBits(10, 100, kW * 10, kH * 10, other);

  std::string pdf = Convert(emfs);
  auto rows = Pictures(pdf);
  ASSERT_EQ(rows.size(), 4u);
  EXPECT_EQ(rows[0].page, 1);
  EXPECT_NE(rows[0].object, rows[1].object) << "the merged image has its own key";
  auto r1 = zbrpdf::RenderPage(pdf, 1);
  EXPECT_TRUE(Near(r1, 15, 15, {255, 255, 255}));
  EXPECT_TRUE(Near(r1, 85, 45, {0, 0, 255}));
  auto r2 = zbrpdf::RenderPage(pdf, 2);
  EXPECT_TRUE(Near(r2, 15, 15, {0, 0, 255}));
  for (int page = 3; page <= 4; ++page) {
    SCOPED_TRACE(page);
    auto r = zbrpdf::RenderPage(pdf, page);
    EXPECT_TRUE(Near(r, 15, 15, {255, 255, 255}));
    EXPECT_TRUE(Near(r, 85, 45, {0, 0, 0}));
    EXPECT_EQ(rows[static_cast<size_t>(page) - 1].page, page);
  }
  // A second document after the first: nothing of the mask.
  std::string next = Convert(second, "next");
  auto rows2 = Pictures(next);
  ASSERT_EQ(rows2.size(), 1u);
  auto r = zbrpdf::RenderPage(next, 1);
  EXPECT_TRUE(Near(r, 15, 15, {255, 255, 255}));
  EXPECT_TRUE(Near(r, 15, 105, {0, 255, 0}));
}

// A photograph-like picture: smooth gradients under pixel noise, which
// deflate cannot squeeze but JPEG can.
Dib Photo(int width, int height) {
  std::vector<uint32_t> px;
  uint32_t seed = 12345;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      seed = seed * 1103515245u + 12345u;
      const int noise = static_cast<int>((seed >> 16) % 33) - 16;
      auto ch = [&](int v) { return static_cast<uint32_t>(std::clamp(v + noise, 0, 255)); };
      px.push_back(ch(40 + 180 * x / width) << 16 | ch(60 + 150 * y / height) << 8 | ch(120));
    }
  }
  return MakeDib(24, width, height, px);
}

// Colour bitmaps become JPEG images at the job's JPEG quality; small ones,
// those with transparent pixels and flat drawings that deflate smaller stay
// lossless.
TEST_F(MetafileImageTest, ColourPicturesBecomeJpegAtTheJobsQuality) {
  Dib photo = Photo(400, 300);
  EmfWriter w;
  w.StretchDiBits(0, 0, 200, 150, photo);
  std::string fine = Convert({w}, "fine");
  auto rows = zbrpdf::ListImages(fine);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].encoding, "jpeg");
  EXPECT_EQ(rows[0].width, 400);
  EXPECT_EQ(rows[0].color, "rgb");
  const size_t fineSize = ReadFile(fine).size();
  EXPECT_LT(fineSize, 150u * 1024) << "the 360 KB of pixels deflate to about 300 KB";
  auto r = zbrpdf::RenderPage(fine, 1);
  // The gradient's colour at (100, 75): red 130, green 135, blue 120, with noise.
  EXPECT_TRUE(Near(r, 100, 75, {130, 135, 120}, 30));
  EXPECT_TRUE(Near(r, 100, 160, {255, 255, 255})) << "nothing below the picture";

  Settings.jpegQuality = 40;
  std::string coarse = Convert({w}, "coarse");
  EXPECT_EQ(zbrpdf::ListImages(coarse)[0].encoding, "jpeg");
  EXPECT_LT(ReadFile(coarse).size() * 3, fineSize * 2) << "the quality setting reaches the image";
  Settings.jpegQuality = 90;

  std::vector<uint32_t> greenAndBlue;
  for (int i = 0; i < 64 * 64; ++i) greenAndBlue.push_back(i % 64 < 32 ? 0x00FF00u : 0x0000FFu);
  Dib keyed = MakeDib(24, 64, 64, greenAndBlue);
  EmfWriter lossless;
  lossless.StretchDiBits(10, 10, kW * 10, kH * 10, MakeDib(24, kW, kH, Colours(kCorners)));
  EmfBlit(lossless, 116, 10, 100, 64, 64, 0x0000FF00u, &keyed);  // TRANSPARENTBLT of green
  lossless.StretchDiBits(100, 100, 64, 64, MakeDib(24, 64, 64, greenAndBlue));
  rows = zbrpdf::ListImages(Convert({lossless}, "lossless"));
  ASSERT_EQ(rows.size(), 4u);
  EXPECT_EQ(rows[0].encoding, "image");
  EXPECT_EQ(rows[1].encoding, "image");
  EXPECT_EQ(rows[2].type, "mask");
  EXPECT_EQ(rows[3].encoding, "image") << "two flat colours";
  EXPECT_EQ(rows[3].color, "rgb");
}

// Icons: an AND mask (SRCAND of a 1-bit bitmap, white where the page stays)
// and then the picture (SRCINVERT or SRCPAINT, black where the page stays)
// over the same box. The page shows around the icon, as GDI leaves it.
TEST_F(MetafileImageTest, IconMaskPairsLetThePageShowAroundTheIcon) {
  std::vector<uint32_t> maskIndices, picture;
  for (int y = 0; y < kH; ++y) {
    for (int x = 0; x < kW; ++x) {
      maskIndices.push_back(x < 4 ? 1u : 0u);  // left half white
      picture.push_back(x < 4 ? 0x000000u : 0x0000FFu);
    }
  }
  const std::vector<uint32_t> blackWhite = {0x000000, 0xFFFFFF}, whiteBlack = {0xFFFFFF, 0x000000};
  Dib mask = MakeDib(1, kW, kH, maskIndices, blackWhite);
  std::vector<uint32_t> flipped;
  for (uint32_t i : maskIndices) flipped.push_back(1 - i);
  Dib maskWhiteFirst = MakeDib(1, kW, kH, flipped, whiteBlack);
  // The mask above two rows of something else, as icon resources stack them.
  std::vector<uint32_t> tall = maskIndices;
  tall.insert(tall.end(), kW * 2, 0u);
  Dib tallMask = MakeDib(1, kW, kH + 2, tall, blackWhite);
  Dib colour = MakeDib(24, kW, kH, picture);
  Dib red = MakeDib(24, 1, 1, {0xFF0000});
  const int box[4] = {10, 10, kW * 10, kH * 10};

  // One blit of the whole bitmap onto the box (or the box moved down to y),
  // by BITBLT 76, STRETCHBLT 77 or STRETCHDIBITS 81; a mask of more rows
  // than the box shows gives its top kH rows.
  auto blit = [&](EmfWriter& w, uint32_t type, uint32_t rop, const Dib& dib, int y) {
    if (&dib == &tallMask) return EmfStretchBltPart(w, box[0], y, box[2], box[3], rop, dib, {0, 0, kW, kH});
    if (type == 81) return w.StretchDiBits(box[0], y, box[2], box[3], dib, rop);
    EmfBlit(w, type, box[0], y, box[2], box[3], rop, &dib);
  };
  struct Case {
    const char* name;
    uint32_t maskType;
    const Dib* mask;
    uint32_t colourType, colourRop;
    int colourY;
    Rgb left, right;  // at the middle of each half of the box
  };
  const Rgb pageRed = {255, 0, 0}, blue = {0, 0, 255}, black = {0, 0, 0};
  const std::vector<Case> cases = {
      {"STRETCHBLT then STRETCHBLT SRCINVERT", 77, &mask, 77, kSrcInvert, box[1], pageRed, blue},
      {"BITBLT then BITBLT SRCPAINT", 76, &mask, 76, kSrcPaint, box[1], pageRed, blue},
      {"the top of a taller mask, then STRETCHDIBITS SRCINVERT", 77, &tallMask, 81, kSrcInvert, box[1], pageRed, blue},
      {"STRETCHDIBITS pair, mask palette white first", 81, &maskWhiteFirst, 81, kSrcInvert, box[1], pageRed, blue},
      {"a copy over the mask paints over it", 77, &mask, 77, kSrcCopy, box[1], black, blue},
      {"a mask alone keeps the page under its white pixels", 77, &mask, 77, kSrcInvert, 100, pageRed, black},
  };
  std::vector<EmfWriter> emfs;
  for (const auto& c : cases) {
    EmfWriter w;
    w.StretchDiBits(0, 0, 200, 200, red);
    blit(w, c.maskType, kSrcAnd, *c.mask, box[1]);
    blit(w, c.colourType, c.colourRop, colour, c.colourY);
    emfs.push_back(std::move(w));
  }
  std::string pdf = Convert(emfs);
  for (size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(cases[i].name);
    auto r = zbrpdf::RenderPage(pdf, static_cast<int>(i) + 1);
    EXPECT_TRUE(Near(r, 25, 25, cases[i].left));
    EXPECT_TRUE(Near(r, 75, 25, cases[i].right));
    EXPECT_TRUE(Near(r, 150, 150, pageRed));
  }
  EXPECT_EQ(WarningCount(), 0);
}

// A SRCPAINT that follows no mask ORs its bitmap onto the page: under its
// black pixels the page stays (an Office thumbnail painted so came out as a
// black box).
TEST_F(MetafileImageTest, SourcePaintWithoutAMaskKeepsThePageUnderBlack) {
  std::vector<uint32_t> picture;
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x) picture.push_back(x < 4 ? 0x000000u : 0x0000FFu);
  Dib colour = MakeDib(24, kW, kH, picture);
  Dib red = MakeDib(24, 1, 1, {0xFF0000});
  const uint32_t types[] = {76, 77, 81};  // BITBLT, STRETCHBLT, STRETCHDIBITS
  std::vector<EmfWriter> emfs;
  for (uint32_t type : types) {
    EmfWriter w;
    w.StretchDiBits(0, 0, 200, 200, red);
    if (type == 81) {
      w.StretchDiBits(10, 10, kW * 10, kH * 10, colour, kSrcPaint);
    } else {
      EmfBlit(w, type, 10, 10, kW * 10, kH * 10, kSrcPaint, &colour);
    }
    emfs.push_back(std::move(w));
  }
  std::string pdf = Convert(emfs);
  for (size_t i = 0; i < emfs.size(); ++i) {
    SCOPED_TRACE(types[i]);
    auto r = zbrpdf::RenderPage(pdf, static_cast<int>(i) + 1);
    EXPECT_TRUE(Near(r, 25, 25, {255, 0, 0}));
    EXPECT_TRUE(Near(r, 75, 25, {0, 0, 255}));
  }
  EXPECT_EQ(WarningCount(), 0);
}

// A fuzzer's find: source sizes of INT32_MIN in STRETCHDIBITS. The whole
// bitmap is drawn at its destination, as for any other source size.
TEST_F(MetafileImageTest, SourceSizesOfInt32MinAreHarmless) {
  Dib dib = MakeDib(24, kW, kH, Colours(kCorners));
  const std::vector<SourceRect> sources = {
      {0, 0, INT32_MIN, kH}, {0, 0, kW, INT32_MIN}, {0, 0, INT32_MIN, INT32_MIN}, {INT32_MIN, INT32_MIN, INT32_MIN, INT32_MIN}};
  std::vector<EmfWriter> emfs;
  for (const auto& source : sources) {
    EmfWriter w;
    EmfStretchDiBitsPart(w, 10, 10, kW * 10, kH * 10, kSrcCopy, dib, source);
    emfs.push_back(std::move(w));
  }
  std::string pdf = Convert(emfs);
  EXPECT_EQ(results_, std::vector<int>(sources.size(), 1));
  for (size_t i = 0; i < sources.size(); ++i) {
    SCOPED_TRACE(i);
    ExpectPicture(zbrpdf::RenderPage(pdf, static_cast<int>(i) + 1), 10, 10, kCorners);
  }
}

// MASKBLT, TRANSPARENTBLT and ALPHABLEND over a red background.
TEST_F(MetafileImageTest, MaskedAndBlendedBitmapsLetTheBackgroundThrough) {
  Dib red = MakeDib(24, 1, 1, {0xFF0000});
  std::vector<uint32_t> leftHalf;
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x) leftHalf.push_back(x < 4 ? 1u : 0u);
  Dib mask = MakeDib(1, kW, kH, leftHalf, {0x000000, 0xFFFFFF});
  Dib blue = MakeDib(24, kW, kH, std::vector<uint32_t>(kW * kH, 0x0000FF));
  // Left half green (the transparent colour), right half blue.
  std::vector<uint32_t> keyed;
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x) keyed.push_back(x < 4 ? 0x00FF00u : 0x0000FFu);
  Dib keyDib = MakeDib(24, kW, kH, keyed);
  // Premultiplied: left half alpha 0 (no colour), right half alpha 128 of blue.
  std::vector<uint32_t> premultiplied;
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x) premultiplied.push_back(x < 4 ? 0u : 0x80000080u);
  Dib alphaDib = MakeDib(32, kW, kH, premultiplied);

  std::vector<EmfWriter> emfs(4);
  for (auto& w : emfs) w.StretchDiBits(0, 0, 200, 200, red);
  EmfMaskBlt(emfs[0], 10, 10, kW * 10, kH * 10, 0xAACC0020u, blue, mask);
  EmfBlit(emfs[1], 116, 10, 10, kW * 10, kH * 10, 0x0000FF00u, &keyDib);
  EmfBlit(emfs[2], 114, 10, 10, kW * 10, kH * 10, 0x01FF0000u, &alphaDib);   // per-pixel alpha
  EmfBlit(emfs[3], 114, 10, 10, kW * 10, kH * 10, 0x00800000u, &blue);      // constant alpha 128
  std::string pdf = Convert(emfs);
  const Rgb halfBlue = {127, 0, 128};
  const Rgb want[4][2] = {{{0, 0, 255}, {255, 0, 0}},
                          {{255, 0, 0}, {0, 0, 255}},
                          {{255, 0, 0}, halfBlue},
                          {halfBlue, halfBlue}};
  for (int page = 0; page < 4; ++page) {
    SCOPED_TRACE(page);
    auto r = zbrpdf::RenderPage(pdf, page + 1);
    EXPECT_TRUE(Near(r, 25, 25, want[page][0]));
    EXPECT_TRUE(Near(r, 75, 25, want[page][1]));
    EXPECT_TRUE(Near(r, 150, 150, {255, 0, 0}));
  }
  EXPECT_EQ(WarningCount(), 0);
}

// PDF/A-1 allows no soft masks: a blended bitmap keeps a stencil instead.
TEST_F(MetafileImageTest, PdfaDocumentsGetStencilsForBlends) {
  Settings.pdfaEnabled = 1;
  Dib blue = MakeDib(24, kW, kH, std::vector<uint32_t>(kW * kH, 0x0000FF));
  EmfWriter w;
  EmfBlit(w, 114, 10, 10, kW * 10, kH * 10, 0x00C00000u, &blue);  // constant alpha 192
  std::string pdf = Convert({w});
  Settings.pdfaEnabled = 0;
  auto rows = zbrpdf::ListImages(pdf);
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[1].type, "mask");
  EXPECT_TRUE(Near(zbrpdf::RenderPage(pdf, 1), 25, 25, {0, 0, 255}));
}

// SETDIBITSTODEVICE: a whole bitmap, and the same bitmap in two bands.
TEST_F(MetafileImageTest, SetDiBitsToDeviceDrawsWholeBitmapsAndBands) {
  std::vector<uint32_t> colours = Colours(kCorners);
  Dib whole = MakeDib(24, kW, kH, colours);
  const size_t stride = (kW * 3 + 3) / 4 * 4;
  // Bottom-up bits: scans 0 and 1 are the bottom two rows.
  Dib bottom{whole.bmi, whole.bits.substr(0, stride * 2)};
  Dib top{whole.bmi, whole.bits.substr(stride * 2)};
  std::vector<EmfWriter> emfs(2);
  EmfSetDiBitsToDevice(emfs[0], 20, 30, kW, kH, whole, 0, kH);
  EmfSetDiBitsToDevice(emfs[1], 20, 30, kW, kH, bottom, 0, 2);
  EmfSetDiBitsToDevice(emfs[1], 20, 30, kW, kH, top, 2, 2);
  std::string pdf = Convert(emfs);
  for (int page = 1; page <= 2; ++page) {
    SCOPED_TRACE(page);
    auto r = zbrpdf::RenderPage(pdf, page, 720);  // one logical unit = 10 pixels
    for (int y = 0; y < kH; ++y)
      for (int x = 0; x < kW; ++x)
        EXPECT_TRUE(Near(r, (20 + x) * 10 + 5, (30 + y) * 10 + 5, FromRef(colours[static_cast<size_t>(y) * kW + x])))
            << x << "," << y;
  }
  EXPECT_EQ(WarningCount(), 0);
}

// BITBLT without a bitmap paints with the brush, in black or not at all.
TEST_F(MetafileImageTest, PatternBlitsFillAsTheirOperationSays) {
  EmfWriter w;
  w.CreateBrushIndirect(1, 0, 0x0000FF);  // BS_SOLID red (COLORREF)
  w.SelectObject(1);
  EmfBlit(w, 76, 10, 10, 40, 40, kNop, nullptr);
  EmfBlit(w, 76, 60, 10, 40, 40, kBlackness, nullptr);
  EmfBlit(w, 76, 110, 10, 40, 40, 0x00550009u, nullptr);  // DSTINVERT, transparent background: nothing
  EmfBlit(w, 76, 10, 60, 40, 40, kPatCopy, nullptr);
  w.Rectangle(110, 110, 150, 150);  // the brush is still in force after BLACKNESS
  std::string pdf = Convert({w});
  auto r = zbrpdf::RenderPage(pdf, 1);
  EXPECT_TRUE(Near(r, 30, 30, {255, 255, 255}));
  EXPECT_TRUE(Near(r, 80, 30, {0, 0, 0}));
  EXPECT_TRUE(Near(r, 130, 30, {255, 255, 255}));
  EXPECT_TRUE(Near(r, 30, 80, {255, 0, 0}));
  EXPECT_TRUE(Near(r, 130, 130, {255, 0, 0}));
}

// With extractedImagesPath set, each new bitmap goes once to the job's
// saver: PNG at 8 bits or fewer, JPEG above; one found again is not saved.
std::vector<std::pair<int, int>> savedCopies;  // format, bits per pixel
bool CountingSaver(imaging::Image& image, int format) {
  savedCopies.emplace_back(format, image.bpp);
  return true;
}

TEST_F(MetafileImageTest, EachNewBitmapIsExtractedOnce) {
  savedCopies.clear();
  SetExtractedImageSaver(CountingSaver);
  std::snprintf(Settings.extractedImagesPath, sizeof Settings.extractedImagesPath, "%s", dir_.path().c_str());
  Dib colour = MakeDib(24, kW, kH, Colours(kCorners));
  Dib indexed = MakeDib(8, kW, kH, Indices(8), Palette(8));
  EmfWriter w = Stretched(colour);
  w.StretchDiBits(10, 100, kW * 10, kH * 10, indexed);
  Convert({w, Stretched(colour)});
  SetExtractedImageSaver(nullptr);
  EXPECT_EQ(savedCopies, (std::vector<std::pair<int, int>>{{imaging::kFormatJpeg, 24}, {imaging::kFormatPng, 8}}));
}

// Records whose fields do not fit, and bitmaps that cannot be drawn: the one
// warning, no image, a clean PDF, and the conversion goes on.
TEST_F(MetafileImageTest, HostileBitmapRecordsTakeTheWarning) {
  Dib good = MakeDib(24, kW, kH, Colours(kCorners));
  auto withHeader = [&](int32_t w, int32_t h, int bits, uint32_t clrUsed, size_t bitsSize) {
    DibSpec s;
    s.width = w;
    s.height = h;
    s.bitCount = bits;
    s.clrUsed = clrUsed;
    if (bits <= 8) s.palette = Palette(clrUsed ? static_cast<int>(clrUsed > 256 ? 2 : clrUsed) : 1 << bits);
    return Dib{DibHeader(s), std::string(bitsSize, '\x11')};
  };
  struct Hostile {
    const char* name;
    std::function<void(EmfWriter&)> write;
  };
  const std::vector<Hostile> cases = {
      {"width 0", [&](EmfWriter& w) { w.StretchDiBits(10, 10, 80, 40, withHeader(0, 4, 24, 0, 96)); }},
      {"height 0", [&](EmfWriter& w) { w.StretchDiBits(10, 10, 80, 40, withHeader(8, 0, 24, 0, 96)); }},
      {"above the pixel cap", [&](EmfWriter& w) { w.StretchDiBits(10, 10, 80, 40, withHeader(65536, 65536, 1, 2, 64)); }},
      {"bits cut short", [&](EmfWriter& w) { w.StretchDiBits(10, 10, 80, 40, withHeader(8, 4, 24, 0, 50)); }},
      {"colour table outside", [&](EmfWriter& w) {
         Dib d = withHeader(8, 4, 8, 2, 32);
         d.bmi = d.bmi.substr(0, 40);  // says 2 entries, holds none (a short table keeps those present)
         w.StretchDiBits(10, 10, 80, 40, d);
       }},
      {"colour count huge", [&](EmfWriter& w) {
         Dib d = withHeader(8, 4, 8, 0x40000000u, 32);
         d.bmi = d.bmi.substr(0, 40);
         w.StretchDiBits(10, 10, 80, 40, d);
       }},
      {"offsets outside the record", [&](EmfWriter& w) {
         Bytes b;
         b.Rect(0, 0, 9, 9).I32(10).I32(10).I32(0).I32(0).I32(8).I32(4);
         b.U32(0x7FFFFFF0u).U32(40).U32(80).U32(96).U32(0).U32(kSrcCopy).I32(80).I32(40);
         w.Record(81, b);
       }},
      {"record too short", [&](EmfWriter& w) { w.RawRecord(81, 40, std::string(32, '\0')); }},
      {"blit too short", [&](EmfWriter& w) { w.RawRecord(77, 60, std::string(52, '\0')); }},
      {"usage 2", [&](EmfWriter& w) { w.StretchDiBits(10, 10, 80, 40, good, kSrcCopy, 2); }},
      {"RLE bitmap said to be top-down", [&](EmfWriter& w) {
         Dib d = RleDib(8);
         d.bmi[8] = d.bmi[9] = d.bmi[10] = d.bmi[11] = '\xFF';  // height -1
         w.StretchDiBits(10, 10, 80, 40, d);
       }},
      {"mask blit with a bad mask", [&](EmfWriter& w) {
         Dib m{withHeader(8, 4, 1, 2, 16).bmi.substr(0, 20), std::string(16, '\0')};
         EmfMaskBlt(w, 10, 10, 80, 40, 0xAACC0020u, good, m);
       }},
      {"bitmap band beyond the bitmap", [&](EmfWriter& w) { EmfSetDiBitsToDevice(w, 10, 10, kW, kH, good, 9, 2); }},
  };
  std::vector<EmfWriter> emfs;
  for (const auto& c : cases) {
    EmfWriter w;
    c.write(w);
    w.Rectangle(150, 150, 190, 190);  // the conversion goes on
    emfs.push_back(std::move(w));
  }
  std::string pdf = Convert(emfs);
  for (const auto& row : zbrpdf::ListImages(pdf)) ADD_FAILURE() << "image on page " << row.page;
  EXPECT_EQ(WarningCount(), static_cast<int>(cases.size())) << "one warning per metafile";
  for (size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(cases[i].name);
    EXPECT_EQ(results_[i], 1);
  }
}

}  // namespace
