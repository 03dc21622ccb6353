// Metafile inputs and stamps on the raster route: the size a metafile
// takes from its header, the megapixel limit, the playback rectangle with
// margins and render scale, WMF conversion, stamps, and hostile files.
#include <gtest/gtest.h>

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
    EmfWriter emf = FilledEmf(0, 0, 49, 49);
    emf.RawRecord(27 /* MOVETOEX */, 6, std::string(0, '\0'));
    cases.push_back({"record size 6", "short.emf", emf.Build(), "GetEMFBounds failed"});
  }
  {
    EmfWriter emf = FilledEmf(0, 0, 49, 49);
    emf.header.bytes = 1 << 20;
    cases.push_back({"size past the file", "past.emf", emf.Build(), "GetEMFBounds failed"});
  }
  {
    EmfWriter emf = FilledEmf(0, 0, 49, 49);
    // POLYGON16 claiming 1000 points in a record that holds two.
    emf.RawRecord(86, 36, Bytes().Rect(0, 0, 10, 10).U32(1000).I16(0).I16(0).I16(5).I16(5).str());
    cases.push_back({"count past its record", "count.emf", emf.Build(), "Windows could not process EMF file"});
  }
  {
    EmfWriter emf = FilledEmf(0, 0, 49, 49);
    // EXTCREATEFONTINDIRECTW of 20 bytes: no LOGFONTW inside.
    emf.RawRecord(82, 20, Bytes().U32(3).U32(0).U32(0).str());
    cases.push_back({"font record of 20 bytes", "font.emf", emf.Build(), "Windows could not process EMF file"});
  }
  {
    WmfWriter wmf;
    wmf.SetPlaceable(0, 0, 100, 100, 96);
    wmf.Rectangle(0, 0, 50, 50);
    std::string bytes = wmf.Build();
    // The size field says far more words than the file holds.
    bytes[28] = static_cast<char>(0xFF);
    bytes[29] = static_cast<char>(0xFF);
    bytes[30] = static_cast<char>(0x0F);
    cases.push_back({"placeable size field", "size.wmf", bytes, "WMF (placeable type) could not be opened"});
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
    EXPECT_EQ(run.error, c.message);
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

TEST_F(MetafileWmfRoutesTest, NativeWmfTakesItsPlaceableBoxAndIgnoresTheViewport) {
  // A 300 x 150 placeable box, black on its left half. The native route
  // keeps the WMF's logical units and ignores the viewport extent of a
  // converted WMF, so a stray one changes nothing. (The raster route, as
  // GDI's conversion without a picture does, frames what was drawn.)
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
    {
      SCOPED_TRACE(viewport ? "viewport extent" : "no viewport extent");
      Fresh();
      ZBR_MetaToNativePDF();
      Add(In("half.wmf"));
      RunOutcome run = MakePdf(Out("half.pdf"));
      ASSERT_EQ(run.result, 0) << run.error << "\n" << run.log;
      std::vector<zbrpdf::PageSize> sizes = zbrpdf::PageSizes(Out("half.pdf"));
      ASSERT_EQ(sizes.size(), 1u);
      EXPECT_NEAR(sizes[0].width, 300, 1);
      EXPECT_NEAR(sizes[0].height, 150, 1);
      zbrpdf::Raster page = zbrpdf::RenderPage(Out("half.pdf"), 1, 72);
      ASSERT_TRUE(page.ok());
      EXPECT_LE(zbrpdf::ColourDistance(page, 70, 75, 0, 0, 0), 40);
      EXPECT_LE(zbrpdf::ColourDistance(page, 230, 75, 255, 255, 255), 40);
      EXPECT_TRUE(run.leftInTemp.empty());
    }
  }
}

}  // namespace
