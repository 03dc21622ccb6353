// Metafile inputs and stamps on the raster route: the size a metafile
// takes from its header, the megapixel limit, the playback rectangle with
// margins and render scale, WMF conversion, stamps, and hostile files.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "core/log.h"
#include "imaging/image.h"
#include "support/metafile_writer.h"
#include "support/pdf_probe.h"
#include "support/test_util.h"
#include "zembra.h"

namespace {

using zbrpdf::HasMessage;
using zbrpdf::RunOutcome;
using zbrtest::Bytes;
using zbrtest::EmfWriter;
using zbrtest::WmfWriter;

constexpr uint32_t kBlackRef = 0x000000;  // COLORREF
constexpr uint32_t kRedRef = 0x0000FF;
constexpr uint32_t kBsSolid = 0;
constexpr uint32_t kPsNull = 5;
constexpr uint32_t kPsSolid = 0;
constexpr uint32_t kWhiteRefColour = 0xFFFFFF;

// An EMF whose drawn bounds are (left, top)-(right, bottom) in reference
// pixels: one black rectangle over exactly that area.
EmfWriter FilledEmf(int32_t left, int32_t top, int32_t right, int32_t bottom) {
  EmfWriter emf;
  emf.header.bounds[0] = left;
  emf.header.bounds[1] = top;
  emf.header.bounds[2] = right;
  emf.header.bounds[3] = bottom;
  // The frame of the same area at the reference device's 96 dpi.
  emf.header.frame[0] = left * 2540 / 96;
  emf.header.frame[1] = top * 2540 / 96;
  emf.header.frame[2] = right * 2540 / 96;
  emf.header.frame[3] = bottom * 2540 / 96;
  emf.CreatePen(1, kPsNull, 0, kBlackRef);
  emf.CreateBrushIndirect(2, kBsSolid, kBlackRef);
  emf.SelectObject(1);
  emf.SelectObject(2);
  emf.Rectangle(left, top, right + 1, bottom + 1);
  return emf;
}

class MetafileTest : public zbrpdf::JobTest {
 protected:
  // The one image of a single-page PDF, as pdfimages lists it.
  zbrpdf::ImageRow OnlyImage(const std::string& pdf) {
    std::vector<zbrpdf::ImageRow> rows = zbrpdf::ListImages(pdf);
    EXPECT_EQ(rows.size(), 1u);
    return rows.empty() ? zbrpdf::ImageRow{} : rows.front();
  }
  // The EMF as the one input of a fresh job, on either route, its page
  // rendered at 72 dpi (empty when the run failed).
  zbrpdf::Raster RenderedPage(const EmfWriter& emf, bool native) {
    emf.WriteTo(In("page.emf"));
    Fresh();
    if (native) ZBR_MetaToNativePDF();
    Add(In("page.emf"));
    RunOutcome run = MakePdf(Out("page.pdf"));
    EXPECT_EQ(run.result, 0) << run.error << "\n" << run.log;
    return run.result == 0 ? zbrpdf::RenderPage(Out("page.pdf"), 1, 72) : zbrpdf::Raster{};
  }
};

TEST_F(MetafileTest, HeaderRulesGiveTheBitmapSize) {
  struct Case {
    const char* label;
    void (*option)();
    int32_t deviceX, millimetersX;
    int32_t frameRight, frameBottom;
    int width, height;
    int dpi;  // as the details line gives it
  };
  const Case cases[] = {
      {"bounds", nullptr, 1920, 508, 5265, 2619, 200, 100, 96},
      {"device size", ZBR_UseEMFDeviceSize, 1920, 508, 5265, 2619, 1920, 1080, 96},
      {"frame at 96 dpi", ZBR_UseEMFFrameSize, 1920, 508, 2540, 1270, 96, 48, 96},
      // Over 2540 mm (100 inches) the pixel count is 100 times the dpi; a
      // frame of one inch is then dpi pixels wide.
      {"95.99 dpi", ZBR_UseEMFFrameSize, 9599, 2540, 2540, 2540, 96, 96, 96},
      {"299.2 dpi", ZBR_UseEMFFrameSize, 29920, 2540, 2540, 2540, 300, 300, 300},
      {"101 dpi", ZBR_UseEMFFrameSize, 10100, 2540, 2540, 2540, 100, 100, 100},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    Fresh(1);
    if (c.option) c.option();
    EmfWriter emf = FilledEmf(10, 10, 209, 109);
    emf.header.device[0] = c.deviceX;
    emf.header.millimeters[0] = c.millimetersX;
    emf.header.frame[0] = 0;
    emf.header.frame[1] = 0;
    emf.header.frame[2] = c.frameRight;
    emf.header.frame[3] = c.frameBottom;
    emf.WriteTo(In("size.emf"));
    Add(In("size.emf"));
    RunOutcome run = MakePdf(Out("size.pdf"));
    ASSERT_EQ(run.result, 0) << run.error << "\n" << run.log;
    zbrpdf::ImageRow image = OnlyImage(Out("size.pdf"));
    EXPECT_EQ(image.width, c.width);
    EXPECT_EQ(image.height, c.height);
    EXPECT_TRUE(HasMessage(run.log, std::to_string(c.width) + " x " + std::to_string(c.height) + " (" +
                                        std::to_string(c.dpi) + " dpi)"))
        << run.log;
  }
}

// The page takes its size from the drawn bounds, and the bounds fill it
// whatever the frame around them: an Office picture whose frame is the box
// around a word (or smaller than what it draws) is not squeezed or
// stretched. One black rectangle over exactly the bounds covers the page.
TEST_F(MetafileTest, BoundsFillThePageWhateverTheFrame) {
  struct Case {
    const char* label;
    int32_t frameRight, frameBottom;  // 0.01 mm at the reference device's 96 dpi
  };
  const Case cases[] = {
      {"frame far larger than the bounds", 262 * 2540 / 96, 319 * 2540 / 96},
      {"frame smaller than the bounds", 150 * 2540 / 96, 60 * 2540 / 96},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    EmfWriter emf = FilledEmf(33, 11, 232, 94);  // 200 x 84
    emf.header.frame[0] = emf.header.frame[1] = 0;
    emf.header.frame[2] = c.frameRight;
    emf.header.frame[3] = c.frameBottom;
    zbrpdf::Raster page = RenderedPage(emf, false);
    ASSERT_EQ(page.width, 200);
    ASSERT_EQ(page.height, 84);
    for (int y : {1, 42, 82})
      for (int x : {1, 100, 198}) EXPECT_LE(zbrpdf::ColourDistance(page, x, y, 0, 0, 0), 40) << x << "," << y;
  }
}

// Both routes place a picture sized by its bounds the same way: with a frame
// larger than and offset from the bounds (or smaller), the top-left quarter
// of the bounds drawn black lands on the same pixels of the raster page and
// of the native page.
TEST_F(MetafileTest, BothRoutesPlaceTheBoundsAlike) {
  struct Case {
    const char* label;
    int32_t frame[4];  // reference pixels at 96 dpi
  };
  const Case cases[] = {
      {"frame larger and offset", {-40, -25, 300, 180}},
      {"frame inside the bounds", {60, 20, 150, 60}},
  };
  for (const Case& c : cases) {
    for (bool native : {false, true}) {
      SCOPED_TRACE(std::string(c.label) + (native ? ", native" : ", raster"));
      EmfWriter emf = FilledEmf(33, 11, 132, 52);
      const int32_t bounds[4] = {33, 11, 232, 94};  // 200 x 84
      for (int i = 0; i < 4; ++i) emf.header.bounds[i] = bounds[i], emf.header.frame[i] = c.frame[i] * 2540 / 96;
      zbrpdf::Raster page = RenderedPage(emf, native);
      ASSERT_EQ(page.width, 200);
      ASSERT_EQ(page.height, 84);
      struct Probe {
        int x, y;
        bool black;
      };
      const Probe probes[] = {{3, 3, true},     {96, 3, true},    {3, 38, true},    {96, 38, true},
                              {104, 3, false},  {3, 46, false},   {104, 46, false}, {196, 80, false}};
      for (const Probe& p : probes) {
        const int distance = zbrpdf::ColourDistance(page, p.x, p.y, 0, 0, 0);
        if (p.black)
          EXPECT_LE(distance, 40) << p.x << "," << p.y;
        else
          EXPECT_GE(distance, 200) << p.x << "," << p.y;
      }
    }
  }
}

// A word under a scaled window on a 600-dpi reference device, in a frame
// much taller than the word's bounds (as a spreadsheet writes a cell's
// picture): its glyphs keep their size against their spacing, about four
// times as wide as tall, not squeezed flat into the page.
TEST_F(MetafileTest, TextUnderAScaledWindowKeepsItsShape) {
  EmfWriter emf;
  emf.header.device[0] = 4800;
  emf.header.device[1] = 6400;
  emf.header.millimeters[0] = 203;
  emf.header.millimeters[1] = 271;
  const int32_t bounds[4] = {33, 211, 233, 294}, frame[4] = {0, 0, 1107, 1350};
  for (int i = 0; i < 4; ++i) emf.header.bounds[i] = bounds[i], emf.header.frame[i] = frame[i];
  emf.SetMapMode(8);  // MM_ANISOTROPIC
  emf.SetViewportExtEx(262, 319);
  emf.SetWindowExtEx(262, 319);
  emf.SetWindowOrgEx(0, 0);
  emf.SetWindowExtEx(41, 50);
  zbrtest::LogFont font;
  font.height = -11;
  font.faceName = u"Tahoma";
  emf.ExtCreateFontIndirectW(1, font);
  emf.SelectObject(1);
  emf.SetBkMode(1);
  emf.SetTextAlign(6);  // TA_CENTER
  emf.ExtTextOutW(21, 33, u"Hw.txt", 0, {7, 8, 4, 3, 6, 3});
  emf.WriteTo(In("word.emf"));
  Fresh();
  Add(In("word.emf"));
  RunOutcome run = MakePdf(Out("word.pdf"));
  ASSERT_EQ(run.result, 0) << run.error << "\n" << run.log;
  zbrpdf::Raster page = zbrpdf::RenderPage(Out("word.pdf"), 1, 144);
  ASSERT_TRUE(page.ok());
  int x0 = page.width, y0 = page.height, x1 = -1, y1 = -1;
  for (int y = 0; y < page.height; ++y)
    for (int x = 0; x < page.width; ++x)
      if (page.R(x, y) < 128) x0 = std::min(x0, x), x1 = std::max(x1, x), y0 = std::min(y0, y), y1 = std::max(y1, y);
  ASSERT_GE(x1, x0) << "no ink";
  const double ratio = static_cast<double>(x1 - x0 + 1) / (y1 - y0 + 1);
  EXPECT_GT(ratio, 3.0);
  EXPECT_LT(ratio, 5.0);
}

TEST_F(MetafileTest, MegapixelLimitShrinksTheBitmapOrRefusesIt) {
  Fresh(1);
  FilledEmf(0, 0, 3999, 2999).WriteTo(In("big.emf"));
  Add(In("big.emf"));
  RunOutcome run = MakePdf(Out("big.pdf"));
  ASSERT_EQ(run.result, 0) << run.error << "\n" << run.log;
  EXPECT_TRUE(HasMessage(run.log, "Scaled to 1720 x 1290")) << run.log;
  zbrpdf::ImageRow image = OnlyImage(Out("big.pdf"));
  EXPECT_EQ(image.width, 1720);
  EXPECT_EQ(image.height, 1290);

  // Even 2 % of 100000 x 100000 is over the limit: nothing is allocated.
  Fresh();
  ZBR_LoadImageFailureSkip();
  FilledEmf(0, 0, 99999, 99999).WriteTo(In("huge.emf"));
  Add(In("huge.emf"));
  run = MakePdf(Out("huge.pdf"));
  EXPECT_EQ(run.result, 0) << run.error;
  EXPECT_TRUE(zbrpdf::HasMessageStartingWith(run.log, "ERROR: Could not allocate enough memory to create image from EMF") ||
              run.log.find("Could not allocate enough memory to create image from EMF") != std::string::npos)
      << run.log;
}

TEST_F(MetafileTest, HugeHeaderStaysSmallInMemory) {
  // The program in a child process: its peak memory is the run's.
  FilledEmf(0, 0, 99999, 99999).WriteTo(In("huge.emf"));
  zbrtest::CommandResult result =
      zbrtest::Run({ZBR_CLI_PATH, "-c", "ZBR_SilentRunning()", "-c", "ZBR_LoadImageFailSkip()", "-c", "ZBR_Log(\"\", 1)",
                    "-o", Out("huge.pdf"), In("huge.emf")});
  EXPECT_EQ(result.exitCode, 0) << result.err;
  EXPECT_GT(result.peakKiB, 0);
  EXPECT_LT(result.peakKiB, 200L * 1024) << result.err;
}

// A thin-pen polyline of 20,000 long segments (80 KB) stays in memory far
// below what all its pixels would take, on both routes.
TEST_F(MetafileTest, LongThinPolylineStaysSmallInMemory) {
  EmfWriter emf;
  emf.header.bounds[2] = 1399;
  emf.header.bounds[3] = 1499;
  emf.header.frame[2] = 1399 * 2540 / 96;
  emf.header.frame[3] = 1499 * 2540 / 96;
  std::vector<zbrtest::Pt> zigzag;
  for (int i = 0; i < 20000; ++i) zigzag.push_back({(i * 13) % 1399, (i % 2) * 1499});
  emf.Polyline16(zigzag);
  emf.WriteTo(In("zigzag.emf"));
  for (bool native : {false, true}) {
    SCOPED_TRACE(native ? "native" : "raster");
    std::vector<std::string> argv = {ZBR_CLI_PATH, "-c", "ZBR_SilentRunning()", "-o", Out("zigzag.pdf"), In("zigzag.emf")};
    if (native) argv.insert(argv.begin() + 1, {"-c", "ZBR_MetaToNativePDF()"});
    zbrtest::CommandResult result = zbrtest::Run(argv);
    EXPECT_EQ(result.exitCode, 0) << result.err;
    EXPECT_GT(result.peakKiB, 0);
    EXPECT_LT(result.peakKiB, 300L * 1024) << result.err;
    zbrpdf::Raster page = zbrpdf::RenderPage(Out("zigzag.pdf"), 1, 72);
    ASSERT_TRUE(page.ok());
    // The lines cover the page densely: a dark row across the middle.
    int dark = 0;
    for (int x = 0; x < page.width; ++x) dark += page.R(x, page.height / 2) < 128;
    EXPECT_GT(dark, page.width / 2);
  }
}

TEST_F(MetafileTest, VerticalRenderScaleLeavesTheLowerHalfWhite) {
  Fresh();
  ASSERT_EQ(ZBR_MetaVerticalRenderScale(0.5), 0);
  FilledEmf(0, 0, 99, 79).WriteTo(In("half.emf"));
  Add(In("half.emf"));
  RunOutcome run = MakePdf(Out("half.pdf"));
  ASSERT_EQ(run.result, 0) << run.error << "\n" << run.log;
  zbrpdf::Raster page = zbrpdf::RenderPage(Out("half.pdf"), 1, 72);
  ASSERT_EQ(page.width, 100);
  ASSERT_EQ(page.height, 80);
  EXPECT_LE(zbrpdf::ColourDistance(page, 50, 10, 0, 0, 0), 40);
  EXPECT_LE(zbrpdf::ColourDistance(page, 50, 35, 0, 0, 0), 40);
  EXPECT_LE(zbrpdf::ColourDistance(page, 50, 45, 255, 255, 255), 40);
  EXPECT_LE(zbrpdf::ColourDistance(page, 50, 75, 255, 255, 255), 40);
}

// A placeable WMF whose box is (-100, 50)-(900, 650): one black rectangle
// over the whole box.
WmfWriter PlaceableBox() {
  WmfWriter wmf;
  wmf.SetPlaceable(-100, 50, 900, 650, 96);
  wmf.SetWindowOrg(-100, 50);
  wmf.SetWindowExt(1000, 600);
  wmf.CreatePenIndirect(kPsNull, 0, kBlackRef);
  wmf.CreateBrushIndirect(kBsSolid, kBlackRef);
  wmf.SelectObject(0);
  wmf.SelectObject(1);
  wmf.Rectangle(-100, 50, 901, 651);
  return wmf;
}

TEST_F(MetafileTest, PlaceableWmfMarginsFrameTheDrawing) {
  PlaceableBox().WriteTo(In("box.wmf"));
  for (bool margins : {false, true}) {
    SCOPED_TRACE(margins ? "margins" : "no margins");
    Fresh(1);
    if (margins) ZBR_MetaMargins();
    Add(In("box.wmf"));
    RunOutcome run = MakePdf(Out("box.pdf"));
    ASSERT_EQ(run.result, 0) << run.error << "\n" << run.log;
    zbrpdf::ImageRow image = OnlyImage(Out("box.pdf"));
    EXPECT_EQ(image.width, margins ? 1200 : 1000);
    EXPECT_EQ(image.height, margins ? 700 : 600);
    if (margins) {
      EXPECT_TRUE(HasMessage(run.log, "Meta-margins: 100 50 100 50")) << run.log;
    }
    zbrpdf::Raster page = zbrpdf::RenderPage(Out("box.pdf"), 1, 36);
    const int scale = 2;  // 72 dpi pages rendered at 36
    const int left = margins ? 100 : 0, top = margins ? 50 : 0;
    // Inside the playback rectangle black, in the margins white.
    EXPECT_LE(zbrpdf::ColourDistance(page, (left + 500) / scale, (top + 300) / scale, 0, 0, 0), 40);
    EXPECT_LE(zbrpdf::ColourDistance(page, (left + 20) / scale, (top + 20) / scale, 0, 0, 0), 40);
    if (margins) {
      EXPECT_LE(zbrpdf::ColourDistance(page, 40 / scale, 350 / scale, 255, 255, 255), 40);
      EXPECT_LE(zbrpdf::ColourDistance(page, 600 / scale, 20 / scale, 255, 255, 255), 40);
      EXPECT_LE(zbrpdf::ColourDistance(page, 1160 / scale, 350 / scale, 255, 255, 255), 40);
    }
    // The converted EMF is gone and the slot names the WMF again.
    EXPECT_TRUE(run.leftInTemp.empty());
  }
}

// A WMF's page is its whole window with the window's proportions, whatever
// part of it the records draw: a 300 x 100 window (or a placeable box of
// that shape) with one black box in its middle third.
TEST_F(MetafileTest, WmfPageIsItsWholeWindow) {
  struct Case {
    const char* label;
    bool placeable;
    int width, height;  // of the rasterised page
  };
  const Case cases[] = {
      {"window without a box", false, 300, 100},
      {"placeable box of twice the window's units", true, 600, 200},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    WmfWriter wmf;
    if (c.placeable) wmf.SetPlaceable(0, 0, 600, 200, 192);
    wmf.SetWindowOrg(0, 0);
    wmf.SetWindowExt(300, 100);
    wmf.CreatePenIndirect(kPsNull, 0, kBlackRef);
    wmf.CreateBrushIndirect(kBsSolid, kBlackRef);
    wmf.SelectObject(0);
    wmf.SelectObject(1);
    wmf.Rectangle(100, 25, 201, 76);
    wmf.WriteTo(In("window.wmf"));
    Fresh(1);
    Add(In("window.wmf"));
    RunOutcome run = MakePdf(Out("window.pdf"));
    ASSERT_EQ(run.result, 0) << run.error << "\n" << run.log;
    zbrpdf::ImageRow image = OnlyImage(Out("window.pdf"));
    EXPECT_EQ(image.width, c.width);
    EXPECT_EQ(image.height, c.height);
    zbrpdf::Raster page = zbrpdf::RenderPage(Out("window.pdf"), 1, 72);
    ASSERT_TRUE(page.ok());
    const int u = page.width / 300;  // page pixels per window unit
    EXPECT_LE(zbrpdf::ColourDistance(page, 150 * u, 50 * u, 0, 0, 0), 40);
    EXPECT_LE(zbrpdf::ColourDistance(page, 105 * u, 30 * u, 0, 0, 0), 40);
    EXPECT_LE(zbrpdf::ColourDistance(page, 195 * u, 70 * u, 0, 0, 0), 40);
    EXPECT_LE(zbrpdf::ColourDistance(page, 50 * u, 50 * u, 255, 255, 255), 40);
    EXPECT_LE(zbrpdf::ColourDistance(page, 250 * u, 50 * u, 255, 255, 255), 40);
    EXPECT_LE(zbrpdf::ColourDistance(page, 150 * u, 10 * u, 255, 255, 255), 40);
    EXPECT_LE(zbrpdf::ColourDistance(page, 150 * u, 90 * u, 255, 255, 255), 40);
  }
}

TEST_F(MetafileTest, WmfAndEmfStampsOnEveryPage) {
  // A red 60 x 30 stamp.
  EmfWriter emf;
  emf.header.bounds[2] = 59;
  emf.header.bounds[3] = 29;
  emf.header.frame[2] = 59 * 2540 / 96;
  emf.header.frame[3] = 29 * 2540 / 96;
  emf.CreatePen(1, kPsNull, 0, kRedRef);
  emf.CreateBrushIndirect(2, kBsSolid, kRedRef);
  emf.SelectObject(1);
  emf.SelectObject(2);
  emf.Rectangle(0, 0, 60, 30);
  emf.WriteTo(In("stamp.emf"));
  WmfWriter wmf;
  wmf.SetPlaceable(0, 0, 60, 30, 96);
  wmf.SetWindowOrg(0, 0);
  wmf.SetWindowExt(60, 30);
  wmf.CreatePenIndirect(kPsNull, 0, kRedRef);
  wmf.CreateBrushIndirect(kBsSolid, kRedRef);
  wmf.SelectObject(0);
  wmf.SelectObject(1);
  wmf.Rectangle(0, 0, 61, 31);
  wmf.WriteTo(In("stamp.wmf"));
  FilledEmf(0, 0, 199, 199).WriteTo(In("page.emf"));
  for (const char* stamp : {"stamp.emf", "stamp.wmf"}) {
    SCOPED_TRACE(stamp);
    Fresh();
    ASSERT_EQ(ZBR_MetaStampImageScale(100.0), 0);
    ASSERT_EQ(ZBR_ImageStamp(In(stamp).c_str(), 1, 1, 0.0), 0);
    Add(In("page.emf"));
    Add(In("page.emf"));
    RunOutcome run = MakePdf(Out("stamped.pdf"));
    ASSERT_EQ(run.result, 0) << run.error << "\n" << run.log;
    for (int p = 1; p <= 2; ++p) {
      zbrpdf::Raster page = zbrpdf::RenderPage(Out("stamped.pdf"), p, 72);
      ASSERT_TRUE(page.ok());
      // Top left: the red stamp over the black page.
      EXPECT_LE(zbrpdf::ColourDistance(page, 20, 10, 255, 0, 0), 60) << "page " << p;
      EXPECT_LE(zbrpdf::ColourDistance(page, 150, 150, 0, 0, 0), 40) << "page " << p;
    }
    EXPECT_TRUE(run.leftInTemp.empty());
  }
}

TEST_F(MetafileTest, NativeRouteDrawsVectors) {
  Fresh();
  ZBR_MetaToNativePDF();
  FilledEmf(0, 0, 99, 99).WriteTo(In("native.emf"));
  Add(In("native.emf"));
  RunOutcome run = MakePdf(Out("native.pdf"));
  ASSERT_EQ(run.result, 0) << run.error << "\n" << run.log;
  EXPECT_TRUE(zbrpdf::QpdfCheck(Out("native.pdf")).clean);
  EXPECT_TRUE(zbrpdf::ListImages(Out("native.pdf")).empty());
  zbrpdf::Raster page = zbrpdf::RenderPage(Out("native.pdf"), 1, 72);
  ASSERT_TRUE(page.ok());
  EXPECT_LE(zbrpdf::ColourDistance(page, page.width / 2, page.height / 2, 0, 0, 0), 40);

  // A converted WMF is drawn from its temporary EMF, which is gone after
  // the run; the page keeps the WMF's name in the outline.
  PlaceableBox().WriteTo(In("box.wmf"));
  Fresh();
  ZBR_MetaToNativePDF();
  Add(In("box.wmf"));
  run = MakePdf(Out("wmf.pdf"));
  ASSERT_EQ(run.result, 0) << run.error << "\n" << run.log;
  EXPECT_TRUE(zbrpdf::ListImages(Out("wmf.pdf")).empty());
  EXPECT_TRUE(run.leftInTemp.empty());
}

TEST_F(MetafileTest, HostileFilesGoToThePolicyWithTheirMessage) {
  struct Case {
    const char* label;
    const char* name;
    std::string bytes;
    const char* message;
  };
  std::vector<Case> cases;
  {
    // Nothing but the header before the walk breaks.
    EmfWriter emf;
    emf.RawRecord(27 /* MOVETOEX */, 6, std::string(0, '\0'));
    cases.push_back({"record size 6", "short.emf", emf.Build(), "GetEMFBounds failed"});
  }
  {
    EmfWriter emf = FilledEmf(0, 0, 49, 49);
    emf.header.bytes = 1 << 20;
    cases.push_back({"size past the file", "past.emf", emf.Build(), "GetEMFBounds failed"});
  }
  {
    WmfWriter wmf;
    wmf.SetPlaceable(0, 0, 100, 100, 96);
    wmf.RawRecord(0x10000, 0x041B /* RECTANGLE */, std::string(8, '\0'));
    cases.push_back({"placeable, first record past the end", "size.wmf", wmf.Build(),
                     "WMF (placeable type) could not be opened"});
  }
  {
    WmfWriter wmf;
    wmf.RawRecord(2, 0x041B /* RECTANGLE */, std::string(8, '\0'));
    cases.push_back({"first record of 2 words", "tiny.wmf", wmf.Build(), "WMF could not be opened"});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    Fresh();
    ZBR_LoadImageFailureSkip();
    zbrtest::WriteFile(In(c.name), c.bytes);
    Add(In(c.name));
    RunOutcome run = MakePdf(Out("hostile.pdf"));
    EXPECT_EQ(run.result, 0) << run.error;
    EXPECT_NE(run.log.find(c.message), std::string::npos) << run.log;
    EXPECT_TRUE(run.leftInTemp.empty());

    // Without a policy the message ends the run.
    Fresh();
    Add(In(c.name));
    run = MakePdf(Out("hostile.pdf"));
    EXPECT_EQ(run.result, 3);
    EXPECT_EQ(run.error, c.message + (" in [" + In(c.name) + "]"));
  }
}

// An EMF that draws nothing (bounds left empty, as GDI leaves them) is a
// blank page of its frame's size on both routes.
TEST_F(MetafileTest, EmptyEmfIsABlankPageOfItsFrame) {
  EmfWriter emf;
  emf.header.bounds[0] = emf.header.bounds[1] = 0;
  emf.header.bounds[2] = emf.header.bounds[3] = -1;
  emf.header.frame[0] = emf.header.frame[1] = 0;
  emf.header.frame[2] = 5291;  // 200 x 100 reference pixels at 96 dpi
  emf.header.frame[3] = 2645;
  emf.WriteTo(In("empty.emf"));
  for (bool native : {false, true}) {
    SCOPED_TRACE(native ? "native" : "raster");
    Fresh(1);
    if (native) ZBR_MetaToNativePDF();
    Add(In("empty.emf"));
    RunOutcome run = MakePdf(Out("empty.pdf"));
    ASSERT_EQ(run.result, 0) << run.error << "\n" << run.log;
    EXPECT_TRUE(HasMessage(run.log, "200 x 100 (96 dpi)")) << run.log;
    std::vector<zbrpdf::PageSize> sizes = zbrpdf::PageSizes(Out("empty.pdf"));
    ASSERT_EQ(sizes.size(), 1u);
    EXPECT_NEAR(sizes[0].width, 200, 0.5);
    EXPECT_NEAR(sizes[0].height, 100, 0.5);
    zbrpdf::Raster page = zbrpdf::RenderPage(Out("empty.pdf"), 1, 72);
    ASSERT_TRUE(page.ok());
    for (int y = 5; y < page.height; y += 20)
      for (int x = 5; x < page.width; x += 20) EXPECT_LE(zbrpdf::ColourDistance(page, x, y, 255, 255, 255), 10);
  }
}

// Damaged files that other readers draw: what they hold is drawn, with one
// warning that says what was left out, and no failure policy is needed.
TEST_F(MetafileTest, DamagedFilesAreDrawnAsFarAsTheyGo) {
  struct Case {
    const char* label;
    const char* name;
    std::string bytes;
    const char* warning;  // the log's "Warning: PATH: " line goes on with this
  };
  std::vector<Case> cases;
  {
    EmfWriter emf = FilledEmf(0, 0, 49, 49);
    // POLYGON16 claiming 1000 points in a record that holds two.
    emf.RawRecord(86, 36, Bytes().Rect(0, 0, 10, 10).U32(1000).I16(0).I16(0).I16(5).I16(5).str());
    cases.push_back({"count past its record", "count.emf", emf.Build(),
                     "EMF playback: record 6 (type 86) could not be played and was skipped"});
  }
  {
    EmfWriter emf = FilledEmf(0, 0, 49, 49);
    // EXTCREATEFONTINDIRECTW of 20 bytes: no LOGFONTW inside.
    emf.RawRecord(82, 20, Bytes().U32(3).U32(0).U32(0).str());
    cases.push_back({"font record of 20 bytes", "font.emf", emf.Build(),
                     "EMF playback: record 6 (type 82) could not be played and was skipped"});
  }
  {
    EmfWriter emf = FilledEmf(0, 0, 49, 49);
    emf.RawRecord(27 /* MOVETOEX */, 6, std::string(0, '\0'));
    emf.autoEof = false;
    std::string bytes = emf.Build();
    cases.push_back({"record size 6", "short.emf", bytes,
                     "record at byte 208 has size 6 (at least 8 needed); the 6 records before it are kept"});
  }
  {
    WmfWriter wmf;
    wmf.SetPlaceable(0, 0, 100, 100, 96);
    wmf.CreateBrushIndirect(0, kBlackRef);
    wmf.SelectObject(0);
    wmf.Rectangle(0, 0, 100, 100);
    std::string bytes = wmf.Build();
    // The size field counts the 22-byte placeable header too.
    const uint32_t words = (static_cast<uint32_t>(bytes.size()) - 22) / 2 + 11;
    for (int i = 0; i < 4; ++i) bytes[28 + i] = static_cast<char>(words >> (8 * i));
    cases.push_back({"placeable size counting its header", "placeable.wmf", bytes, nullptr});
  }
  {
    WmfWriter wmf;
    wmf.SetWindowOrg(0, 0);
    wmf.SetWindowExt(100, 100);
    wmf.CreateBrushIndirect(0, kBlackRef);
    wmf.SelectObject(0);
    wmf.Rectangle(0, 0, 100, 100);
    wmf.RawRecord(4849692, 0x0324 /* POLYGON */, std::string(8, '\0'));
    wmf.SetEof(false);
    cases.push_back({"record past the end", "broken.wmf", wmf.Build(),
                     "record at byte 74 (4849692 words) runs past the end of the metafile; the 5 records before it are kept"});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    Fresh();
    zbrtest::WriteFile(In(c.name), c.bytes);
    Add(In(c.name));
    RunOutcome run = MakePdf(Out("damaged.pdf"));
    ASSERT_EQ(run.result, 0) << run.error << "\n" << run.log;
    if (c.warning) {
      EXPECT_TRUE(HasMessage(run.log, "Warning: " + In(c.name) + ": " + c.warning)) << run.log;
    } else {
      EXPECT_EQ(run.log.find("Warning:"), std::string::npos) << run.log;
    }
    zbrpdf::Raster page = zbrpdf::RenderPage(Out("damaged.pdf"), 1, 72);
    ASSERT_TRUE(page.ok());
    EXPECT_LE(zbrpdf::ColourDistance(page, page.width / 2, page.height / 2, 0, 0, 0), 40);
    EXPECT_TRUE(zbrpdf::QpdfCheck(Out("damaged.pdf")).clean);
  }
}

}  // namespace

namespace {

// A small EMF with one text record.
void WriteMarkedEmf(const std::string& path, const std::vector<std::u16string>& texts) {
  EmfWriter emf = FilledEmf(0, 0, 99, 49);
  int y = 10;
  for (const std::u16string& text : texts) {
    emf.ExtTextOutW(5, y, text);
    y += 15;
  }
  emf.WriteTo(path);
}

class MetafileSplitTest : public zbrpdf::JobTest {};

TEST_F(MetafileSplitTest, ChangedMarkedTextStartsTheNextPdf) {
  WriteMarkedEmf(In("1.emf"), {u"ID:A"});
  WriteMarkedEmf(In("2.emf"), {u"other text", u"ID:A"});
  WriteMarkedEmf(In("3.emf"), {u"ID:B"});
  Fresh();
  ZBR_MetaToNativePDF();
  ASSERT_EQ(ZBR_MetaSplitPDFOnTextChange("ID:"), 0);
  for (const char* name : {"1.emf", "2.emf", "3.emf"}) Add(In(name));
  RunOutcome run = MakePdf(Out("split.pdf"));
  ASSERT_EQ(run.result, 0) << run.error << "\n" << run.log;
  EXPECT_TRUE(HasMessage(run.log, "Note: Detected meta split text change in this image - will not process this image "
                                  "until have saved PDF"))
      << run.log;
  EXPECT_EQ(zbrtest::ListDir(OutDir()), (std::vector<std::string>{"split-0001.pdf", "split-0002.pdf"}));
  EXPECT_EQ(zbrpdf::PageSizes(Out("split-0001.pdf")).size(), 2u);
  EXPECT_EQ(zbrpdf::PageSizes(Out("split-0002.pdf")).size(), 1u);
}

TEST_F(MetafileSplitTest, TwoMarkedTextsInOneMetafileNeverSplitWithoutEnd) {
  // Each file changes the value twice; every image is still placed once,
  // and the run ends.
  WriteMarkedEmf(In("1.emf"), {u"ID:A", u"ID:B"});
  WriteMarkedEmf(In("2.emf"), {u"ID:A", u"ID:B"});
  WriteMarkedEmf(In("3.emf"), {u"ID:A", u"ID:B"});
  Fresh();
  ZBR_MetaToNativePDF();
  ASSERT_EQ(ZBR_MetaSplitPDFOnTextChange("ID:"), 0);
  for (const char* name : {"1.emf", "2.emf", "3.emf"}) Add(In(name));
  RunOutcome run = MakePdf(Out("loop.pdf"));
  ASSERT_EQ(run.result, 0) << run.error << "\n" << run.log;
  size_t pages = 0;
  for (const std::string& name : zbrtest::ListDir(OutDir())) pages += zbrpdf::PageSizes(Out(name)).size();
  EXPECT_EQ(pages, 3u);
}

}  // namespace

namespace {

// The same EMF by both routes: the native page and the rasterised page
// show the same colours at a grid of points (a few edge pixels may differ
// by antialiasing or rounding).
class MetafileRoutesTest : public zbrpdf::JobTest {
 protected:
  zbrpdf::Raster Render(const std::string& emf, bool native, const std::string& name) {
    Fresh();
    if (native) ZBR_MetaToNativePDF();
    // Lossless temporaries, so the raster route shows exact colours.
    EXPECT_EQ(ZBR_NonIntrinsicImageFormat(1, 0), 0);
    Add(emf);
    RunOutcome run = MakePdf(Out(name));
    EXPECT_EQ(run.result, 0) << run.error << "\n" << run.log;
    return zbrpdf::RenderPage(Out(name), 1, 72);
  }
};

EmfWriter Canvas200x100() {
  EmfWriter emf;
  emf.header.bounds[2] = 199;
  emf.header.bounds[3] = 99;
  emf.header.frame[2] = 199 * 2540 / 96;
  emf.header.frame[3] = 99 * 2540 / 96;
  emf.CreatePen(1, kPsNull, 0, kBlackRef);
  emf.SelectObject(1);
  return emf;
}

TEST_F(MetafileRoutesTest, NativeDrawingAgreesWithTheRasterRoute) {
  struct Case {
    const char* label;
    void (*draw)(EmfWriter&);
  };
  const Case cases[] = {
      {"rectangles", [](EmfWriter& e) {
         e.CreateBrushIndirect(2, kBsSolid, kRedRef);
         e.SelectObject(2);
         e.Rectangle(20, 10, 120, 60);
       }},
      {"ellipse", [](EmfWriter& e) {
         e.CreateBrushIndirect(2, kBsSolid, 0x00FF0000);
         e.SelectObject(2);
         e.Ellipse(40, 10, 160, 90);
       }},
      {"polygon with a hole", [](EmfWriter& e) {
         // The converter starts in WINDING fill, GDI in ALTERNATE: the
         // drawing says which it means.
         e.SetPolyFillMode(1);
         e.CreateBrushIndirect(2, kBsSolid, kBlackRef);
         e.SelectObject(2);
         e.PolyPolygon16({{{10, 10}, {190, 10}, {190, 90}, {10, 90}}, {{60, 30}, {140, 30}, {140, 70}, {60, 70}}});
       }},
      {"map mode and extents", [](EmfWriter& e) {
         e.SetMapMode(8);  // MM_ANISOTROPIC
         e.SetWindowExtEx(1000, 1000);
         e.SetViewportExtEx(200, 100);
         e.CreateBrushIndirect(2, kBsSolid, 0x0000FF00);
         e.SelectObject(2);
         e.Rectangle(500, 0, 1000, 500);
       }},
      {"wide pen", [](EmfWriter& e) {
         e.CreatePen(3, kPsSolid, 8, kBlackRef);
         e.SelectObject(3);
         e.MoveToEx(10, 50);
         e.LineTo(190, 50);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    EmfWriter emf = Canvas200x100();
    c.draw(emf);
    const std::string path = In(std::string(c.label) + ".emf");
    emf.WriteTo(path);
    zbrpdf::Raster raster = Render(path, false, "raster.pdf");
    zbrpdf::Raster native = Render(path, true, "native.pdf");
    ASSERT_EQ(native.width, raster.width);
    ASSERT_EQ(native.height, raster.height);
    int probes = 0, differ = 0;
    // Probes 2 points off the drawings' edges: the raster route maps the
    // frame onto the bitmap (here 200/199), which moves edges by a point.
    for (int y = 2; y < raster.height; y += 10) {
      for (int x = 2; x < raster.width; x += 10) {
        ++probes;
        if (zbrpdf::ColourDistance(native, x, y, raster.R(x, y), raster.G(x, y), raster.B(x, y)) > 60) ++differ;
      }
    }
    EXPECT_LE(differ, probes / 50) << differ << " of " << probes << " probes differ";
  }
}

TEST_F(MetafileRoutesTest, OneBitmapOnThreePagesIsOneImage) {
  imaging::Image bitmap;
  ASSERT_TRUE(imaging::Create(bitmap, 16, 8, 24));
  for (uint32_t y = 0; y < 8; ++y)
    for (uint32_t x = 0; x < 16; ++x) imaging::SetPixelIndex(bitmap, x, y, x < 8 ? 0xFF0000u : 0x0000FFu);
  EmfWriter emf = Canvas200x100();
  emf.StretchDiBits(20, 20, 160, 60, zbrtest::DibFromImage(bitmap));
  emf.WriteTo(In("bitmap.emf"));
  imaging::Destroy(bitmap);
  Fresh();
  ZBR_MetaToNativePDF();
  for (int i = 0; i < 3; ++i) Add(In("bitmap.emf"));
  RunOutcome run = MakePdf(Out("three.pdf"));
  ASSERT_EQ(run.result, 0) << run.error << "\n" << run.log;
  std::vector<zbrpdf::ImageRow> images = zbrpdf::ListImages(Out("three.pdf"));
  ASSERT_EQ(images.size(), 3u);  // one row per page that draws it
  EXPECT_EQ(images[0].object, images[1].object);
  EXPECT_EQ(images[1].object, images[2].object);
  EXPECT_TRUE(run.leftInTemp.empty());
}

}  // namespace

namespace {

class MetafileTextTest : public zbrpdf::JobTest {};

TEST_F(MetafileTextTest, NativeTextIsSearchableInAnEmbeddedFace) {
  EmfWriter emf = Canvas200x100();
  zbrtest::LogFont font;
  font.height = -20;
  font.weight = 700;
  font.italic = 1;
  font.faceName = u"Arial";
  emf.ExtCreateFontIndirectW(5, font);
  emf.SelectObject(5);
  emf.ExtTextOutW(10, 30, u"Invoice 4711");
  emf.WriteTo(In("text.emf"));
  Fresh();
  ZBR_MetaToNativePDF();
  ZBR_EmbedFonts();
  Add(In("text.emf"));
  RunOutcome run = MakePdf(Out("text.pdf"));
  ASSERT_EQ(run.result, 0) << run.error << "\n" << run.log;
  EXPECT_EQ(zbrpdf::FlattenWhitespace(zbrpdf::PdfText(Out("text.pdf"))).find("Invoice 4711") != std::string::npos, true)
      << zbrpdf::PdfText(Out("text.pdf"));
  zbrtest::CommandResult fonts = zbrtest::Run({"pdffonts", Out("text.pdf")});
  EXPECT_NE(fonts.out.find("LiberationSans-BoldItalic"), std::string::npos) << fonts.out;
  EXPECT_NE(fonts.out.find(" yes "), std::string::npos) << fonts.out;  // embedded
  EXPECT_TRUE(run.leftInTemp.empty());
}

// A face that only starts like one of libHaru's CJK fonts once lost the
// whole PDF with every other image in it, whatever the failure policy.
TEST_F(MetafileTextTest, CjkLookalikeFacesKeepTheWholePdf) {
  const char16_t* faces[] = {u"SimSun-ExtB", u"MingLiU_HKSCS", u"MingLiU-ExtB"};
  const uint8_t charsets[] = {134, 136, 136};
  for (int i = 0; i < 3; ++i) {
    EmfWriter emf = Canvas200x100();
    zbrtest::LogFont font;
    font.height = -20;
    font.faceName = faces[i];
    font.charSet = charsets[i];
    emf.ExtCreateFontIndirectW(5, font);
    emf.SelectObject(5);
    emf.ExtTextOutW(10, 30, charsets[i] == 134 ? u"中文" : u"中文字");
    emf.WriteTo(In("cjk.emf"));
    FilledEmf(0, 0, 49, 49).WriteTo(In("box.emf"));
    Fresh();
    ZBR_MetaToNativePDF();
    ZBR_LoadImageFailureSkip();
    Add(In("box.emf"));
    Add(In("cjk.emf"));
    RunOutcome run = MakePdf(Out("both.pdf"));
    ASSERT_EQ(run.result, 0) << run.error << "\n" << run.log;
    EXPECT_EQ(zbrpdf::PdfInfo(Out("both.pdf"))["Pages"], "2");
    EXPECT_TRUE(zbrpdf::QpdfCheck(Out("both.pdf")).clean);
    EXPECT_NE(zbrpdf::PdfText(Out("both.pdf")).find(charsets[i] == 134 ? "中文" : "中文字"), std::string::npos);
  }
}

}  // namespace

namespace {

class MetafileWmfRoutesTest : public zbrpdf::JobTest {};

TEST_F(MetafileWmfRoutesTest, NativeWmfTakesItsPlaceableBoxAndDrawsWhatTheRasterRouteDraws) {
  // A 300 x 150 placeable box, black on its left half. Both routes draw the
  // same converted EMF, its viewport extent records as GDI plays them, and
  // the native page shows what the raster page shows.
  for (bool viewport : {false, true}) {
    WmfWriter wmf;
    wmf.SetPlaceable(0, 0, 300, 150, 96);
    wmf.SetWindowOrg(0, 0);
    wmf.SetWindowExt(300, 150);
    if (viewport) wmf.Record(0x020E /* SETVIEWPORTEXT */, {75, 150});
    wmf.CreatePenIndirect(kPsNull, 0, kBlackRef);
    wmf.CreateBrushIndirect(kBsSolid, kBlackRef);
    wmf.SelectObject(0);
    wmf.SelectObject(1);
    wmf.Rectangle(0, 0, 151, 151);
    wmf.WriteTo(In("half.wmf"));
    SCOPED_TRACE(viewport ? "viewport extent" : "no viewport extent");
    zbrpdf::Raster pages[2];
    for (int native = 0; native < 2; ++native) {
      Fresh();
      if (native) ZBR_MetaToNativePDF();
      Add(In("half.wmf"));
      const std::string out = Out(native ? "native.pdf" : "raster.pdf");
      RunOutcome run = MakePdf(out);
      ASSERT_EQ(run.result, 0) << run.error << "\n" << run.log;
      std::vector<zbrpdf::PageSize> sizes = zbrpdf::PageSizes(out);
      ASSERT_EQ(sizes.size(), 1u);
      EXPECT_NEAR(sizes[0].width, 300, 1);
      EXPECT_NEAR(sizes[0].height, 150, 1);
      pages[native] = zbrpdf::RenderPage(out, 1, 72);
      ASSERT_TRUE(pages[native].ok());
      EXPECT_TRUE(run.leftInTemp.empty());
    }
    if (!viewport) {
      EXPECT_LE(zbrpdf::ColourDistance(pages[1], 70, 75, 0, 0, 0), 40);
    }
    for (int x : {10, 70, 140, 160, 230, 290}) {
      for (int y : {10, 60, 140}) {  // off the edges of either picture
        EXPECT_LE(zbrpdf::ColourDistance(pages[1], x, y, pages[0].R(x, y), pages[0].G(x, y), pages[0].B(x, y)), 40)
            << "at " << x << "," << y;
      }
    }
  }
}

}  // namespace
