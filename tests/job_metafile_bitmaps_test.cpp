// Bitmaps inside metafiles through the whole job, on both routes: colour
// pictures as JPEG at the job's quality, icons drawn with mask operations,
// and compressed bitmaps whose header claims far more than the file holds.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "support/metafile_bitmaps.h"
#include "support/metafile_writer.h"
#include "support/pdf_probe.h"
#include "support/test_util.h"
#include "zembra.h"

namespace {

using zbrpdf::RunOutcome;
using zbrtest::Dib;
using zbrtest::DibSpec;
using zbrtest::EmfWriter;
using zbrtest::WmfWriter;

constexpr uint32_t kSrcAnd = 0x008800C6u, kSrcInvert = 0x00660046u;

class MetafileBitmapsTest : public zbrpdf::JobTest {
 protected:
  RunOutcome Convert(const std::string& input, const std::string& output, bool native) {
    if (native) ZBR_MetaToNativePDF();
    Add(input);
    RunOutcome run = MakePdf(output);
    EXPECT_EQ(run.result, 0) << run.error << "\n" << run.log;
    return run;
  }
};

// A photograph-like 400 x 300 picture: gradients under pixel noise.
Dib Photo() {
  std::vector<uint32_t> px;
  uint32_t seed = 99;
  for (int y = 0; y < 300; ++y) {
    for (int x = 0; x < 400; ++x) {
      seed = seed * 1103515245u + 12345u;
      const int noise = static_cast<int>((seed >> 16) % 41) - 20;
      auto ch = [&](int v) { return static_cast<uint32_t>(std::clamp(v + noise, 0, 255)); };
      px.push_back(ch(30 + x / 2) << 16 | ch(50 + y / 2) << 8 | ch(200 - x / 4));
    }
  }
  return zbrtest::MakeDib(24, 400, 300, px);
}

TEST_F(MetafileBitmapsTest, ColourBitmapsAreJpegAtTheJobsQuality) {
  EmfWriter emf;
  emf.header.bounds[2] = 399;
  emf.header.bounds[3] = 299;
  emf.header.frame[2] = 400 * 2540 / 96;
  emf.header.frame[3] = 300 * 2540 / 96;
  emf.StretchDiBits(0, 0, 400, 300, Photo());
  emf.WriteTo(In("photo.emf"));

  Convert(In("photo.emf"), Out("default.pdf"), true);
  std::vector<zbrpdf::ImageRow> rows = zbrpdf::ListImages(Out("default.pdf"));
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].encoding, "jpeg");
  EXPECT_EQ(rows[0].width, 400);
  EXPECT_EQ(rows[0].height, 300);
  const size_t nativeSize = zbrtest::ReadFile(Out("default.pdf")).size();
  EXPECT_LT(nativeSize, 120u * 1024) << "360 KB of pixels, about 300 KB deflated";
  zbrpdf::Raster page = zbrpdf::RenderPage(Out("default.pdf"), 1);
  ASSERT_TRUE(page.ok());
  // The gradient's middle: red 130, green 125, blue 150, give or take the noise.
  EXPECT_LE(zbrpdf::ColourDistance(page, page.width / 2, page.height / 2, 130, 125, 150), 40);

  // ZBR_JpegCompress(5) is quality 40.
  Fresh();
  ASSERT_EQ(ZBR_JpegCompress(5), 0);
  Convert(In("photo.emf"), Out("coarse.pdf"), true);
  rows = zbrpdf::ListImages(Out("coarse.pdf"));
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].encoding, "jpeg");
  EXPECT_LT(zbrtest::ReadFile(Out("coarse.pdf")).size() * 3, nativeSize * 2);
}

// An embedded object's icon as Office writes it into a WMF: the AND mask by
// DIBSTRETCHBLT with SRCAND, then the colour picture with SRCINVERT, black
// where the mask is white. Both routes show the page around the icon.
TEST_F(MetafileBitmapsTest, IconsShowThePageAroundThem) {
  constexpr int kSide = 32;
  std::vector<uint32_t> mask, colour;
  for (int y = 0; y < kSide; ++y) {
    for (int x = 0; x < kSide; ++x) {
      const bool inside = x >= 8 && x < 24 && y >= 8 && y < 24;
      mask.push_back(inside ? 0u : 1u);
      colour.push_back(inside ? 0x2040E0u : 0x000000u);
    }
  }
  WmfWriter wmf;
  wmf.SetPlaceable(0, 0, kSide * 4, kSide * 4, 96);
  wmf.SetWindowOrg(0, 0);
  wmf.SetWindowExt(kSide * 4, kSide * 4);
  wmf.DibStretchBlt(0, 0, kSide * 4, kSide * 4, zbrtest::MakeDib(1, kSide, kSide, mask, {0x000000, 0xFFFFFF}),
                    kSrcAnd);
  wmf.DibStretchBlt(0, 0, kSide * 4, kSide * 4, zbrtest::MakeDib(24, kSide, kSide, colour), kSrcInvert);
  wmf.WriteTo(In("icon.wmf"));
  for (bool native : {false, true}) {
    SCOPED_TRACE(native ? "native" : "raster");
    Fresh();
    Convert(In("icon.wmf"), Out("icon.pdf"), native);
    zbrpdf::Raster page = zbrpdf::RenderPage(Out("icon.pdf"), 1);
    ASSERT_TRUE(page.ok());
    const int w = page.width, h = page.height;
    for (int probe : {1, 3, 7}) {
      EXPECT_LE(zbrpdf::ColourDistance(page, w * probe / 8, h / 8, 255, 255, 255), 30) << probe;
      EXPECT_LE(zbrpdf::ColourDistance(page, w / 8, h * probe / 8, 255, 255, 255), 30) << probe;
    }
    EXPECT_LE(zbrpdf::ColourDistance(page, w / 2, h / 2, 0x20, 0x40, 0xE0), 30);
  }
}

// One RLE8 bitmap of 32000 x 32000 pixels in a few hundred bytes: codes
// for a few rows, the rest of the picture in colour 0 (red). It is drawn on
// both routes, in far less memory than its pixels would take.
Dib RleBomb() {
  DibSpec spec;
  spec.width = 32000;
  spec.height = 32000;
  spec.bitCount = 8;
  spec.compression = 1;  // BI_RLE8
  spec.clrUsed = 2;
  spec.palette = {0xFF0000, 0x0000FF};
  std::string codes;
  for (int row = 0; row < 8; ++row) {
    for (int run = 0; run < 8; ++run) codes += std::string("\xFF\x01", 2);
    codes += std::string("\0\0", 2);
  }
  codes += std::string("\0\1", 2);
  return Dib{zbrtest::DibHeader(spec), codes};
}

TEST_F(MetafileBitmapsTest, HugeCompressedBitmapsStayWithinMemory) {
  const Dib dib = RleBomb();
  EmfWriter emf;
  emf.StretchDiBits(0, 0, 100, 100, dib);
  emf.WriteTo(In("bomb.emf"));
  WmfWriter wmf;
  wmf.SetPlaceable(0, 0, 100, 100, 96);
  wmf.SetWindowOrg(0, 0);
  wmf.SetWindowExt(100, 100);
  zbrtest::WmfStretchDib(wmf, 0, 0, 100, 100, dib);
  wmf.WriteTo(In("bomb.wmf"));
  ASSERT_LT(zbrtest::ReadFile(In("bomb.emf")).size(), 5000u);
  ASSERT_LT(zbrtest::ReadFile(In("bomb.wmf")).size(), 4000u);

  for (const char* input : {"bomb.emf", "bomb.wmf"}) {
    for (bool native : {false, true}) {
      SCOPED_TRACE(std::string(input) + (native ? " native" : " raster"));
      const std::string out = Out(std::string(native ? "native-" : "raster-") + input + ".pdf");
      std::vector<std::string> argv = {ZBR_CLI_PATH, "-c", "ZBR_SilentRunning()", "-c", "ZBR_Log(\"\", 1)"};
      if (native) argv.insert(argv.end(), {"-c", "ZBR_MetaToNativePDF()"});
      argv.insert(argv.end(), {"-o", out, In(input)});
      zbrtest::CommandResult run = zbrtest::Run(argv);
      ASSERT_EQ(run.exitCode, 0) << run.err;
      EXPECT_GT(run.peakKiB, 0);
      EXPECT_LT(run.peakKiB, 300L * 1024) << "its pixels would take 1 GB";
      zbrpdf::Raster page = zbrpdf::RenderPage(out, 1);
      ASSERT_TRUE(page.ok());
      EXPECT_LE(zbrpdf::ColourDistance(page, page.width / 2, page.height / 2, 255, 0, 0), 30);
      EXPECT_EQ(run.out.find("Warning: Meta file"), std::string::npos) << run.out;
    }
  }
}

}  // namespace
