// RenderEMF as the job calls it: files that are no EMF, centring with the
// job's offset, the measuring pass, the page's graphics state around the
// drawing and the state each metafile starts from.
#include <gtest/gtest.h>

#include <hpdf.h>

#include "core/settings.h"
#include "metafile/converter.h"
#include "support/meta_render.h"
#include "support/pdf_probe.h"

namespace {

using zbrmeta::Op;
using zbrmeta::RenderOptions;
using zbrmeta::RenderResult;
using zbrtest::EmfWriter;

TEST(MetaDriver, FileThatIsNoEmfDrawsNothing) {
  zbrmeta::MetaRenderer renderer;
  for (const std::string& bytes : {std::string("not a metafile at all, just text"), std::string()}) {
    RenderResult r = renderer.RenderBytes(bytes);
    EXPECT_EQ(r.result, 0);
    EXPECT_EQ(r.pdfError, 0u);
    EXPECT_TRUE(r.checkClean) << r.checkOutput;
    EXPECT_TRUE(r.ops.empty()) << r.content;
  }
  HPDF_Doc doc = HPDF_New(nullptr, nullptr);
  HPDF_Page page = HPDF_AddPage(doc);
  EXPECT_EQ(RenderEMF(renderer.File("missing.emf").c_str(), doc, page, 0, 0, 600, 800, 96), 0);
  EXPECT_EQ(RenderEMF(nullptr, doc, page, 0, 0, 600, 800, 96), 0);
  HPDF_Free(doc);
}

TEST(MetaDriver, PageInsideATextObjectIsRefused) {
  zbrmeta::MetaRenderer renderer;
  EmfWriter emf;
  emf.Rectangle(10, 10, 50, 50);
  RenderOptions o;
  o.before = [](HPDF_Doc, HPDF_Page page) { HPDF_Page_BeginText(page); };
  o.after = [](HPDF_Doc, HPDF_Page page) { HPDF_Page_EndText(page); };
  RenderResult r = renderer.Render(emf, o);
  EXPECT_EQ(r.result, 0);
  EXPECT_EQ(r.pdfError, 0u);
  EXPECT_EQ(r.Names(), "BT ET");
}

// A rectangle from x 100 to 300 in page units (map mode 7 at 72 dpi: one
// logical unit is one point), on a 600-point page.
TEST(MetaDriver, CentringKeepsTheJobsOffset) {
  struct Case {
    float offset;
    bool centre;
    int left, right;  // of the drawing in logical units
    double x;         // where the rectangle is drawn
  };
  const Case cases[] = {
      {0, false, 100, 300, 100}, {36, false, 100, 300, 136},  // no centring: the job's position
      {0, true, 100, 300, 200},  {36, true, 100, 300, 200},   // centred, whatever the offset
      {0, true, 0, 600, 0},      {36, true, 0, 600, 36},      // as wide as the page: the job's offset
  };
  zbrmeta::MetaRenderer renderer;
  for (const Case& c : cases) {
    EmfWriter emf;
    emf.Rectangle(c.left, 100, c.right, 200);
    RenderOptions o;
    o.xOffset = c.offset;
    o.centre = c.centre;
    RenderResult r = renderer.Render(emf, o);
    SCOPED_TRACE(testing::Message() << "offset " << c.offset << " centre " << c.centre << " left " << c.left);
    ASSERT_EQ(r.result, 1);
    std::vector<Op> rects = r.Named("re");
    ASSERT_EQ(rects.size(), 1u) << r.content;
    const Op& re = rects[0];
    ASSERT_EQ(re.args.size(), 4u);
    EXPECT_NEAR(re.args[0], c.x, 0.01);
    EXPECT_NEAR(re.args[2], c.right - c.left, 0.01);
  }
}

// With centring on the same records run twice; only the drawing pass may
// write, so a drawing as wide as the page gives the very same page.
TEST(MetaDriver, MeasuringPassWritesNothing) {
  EmfWriter emf;
  emf.SaveDC();
  emf.SetMapMode(8);
  emf.CreatePen(1, 2, 4, 0x0000FF);
  emf.SelectObject(1);
  emf.SelectObject(0x8000000C);  // a stock font
  emf.CreateBrushIndirect(2, 0, 0x00FF00);
  emf.SelectObject(2);
  emf.BeginPath();
  emf.Rectangle(0, 0, 600, 100);
  emf.EndPath();
  emf.FillPath();
  emf.Ellipse(0, 100, 600, 300);
  emf.RestoreDC();
  emf.Record(121, zbrtest::Bytes());  // an invalid type: logged in both passes
  zbrmeta::MetaRenderer renderer;
  RenderOptions plain;
  RenderOptions centred;
  centred.centre = true;
  RenderResult a = renderer.Render(emf, plain);
  RenderResult b = renderer.Render(emf, centred);
  ASSERT_EQ(a.result, 1);
  ASSERT_EQ(b.result, 1);
  EXPECT_EQ(a.content, b.content);
  EXPECT_EQ(a.LogCount("ERROR: Meta record type 121 not valid"), 1);
  EXPECT_EQ(b.LogCount("ERROR: Meta record type 121 not valid"), 2);
  EXPECT_TRUE(b.checkClean) << b.checkOutput;
}

// What the job draws after the metafile (stamp, link, Bates text) sees the
// page's own state: no colour, width, dash or clip of the drawing.
TEST(MetaDriver, PageStateAfterTheDrawingIsTheStateBefore) {
  EmfWriter emf;
  emf.CreateBrushIndirect(1, 0, 0x0000FF);  // red
  emf.SelectObject(1);
  emf.CreatePen(2, 1, 8, 0x00FF00);
  emf.SelectObject(2);
  emf.SaveDC();
  emf.SaveDC();  // never restored
  emf.Rectangle(10, 10, 100, 100);
  zbrmeta::MetaRenderer renderer;
  int depthBefore = 0, depthAfter = 0;
  RenderOptions o;
  o.before = [&](HPDF_Doc, HPDF_Page page) { depthBefore = static_cast<int>(HPDF_Page_GetGStateDepth(page)); };
  o.after = [&](HPDF_Doc, HPDF_Page page) {
    depthAfter = static_cast<int>(HPDF_Page_GetGStateDepth(page));
    // The job's own fill, in the page's default colour.
    HPDF_Page_Rectangle(page, 300, 300, 100, 100);
    HPDF_Page_Fill(page);
  };
  RenderResult r = renderer.Render(emf, o);
  ASSERT_EQ(r.result, 1);
  EXPECT_EQ(depthAfter, depthBefore);
  EXPECT_TRUE(r.Balanced()) << r.content;
  EXPECT_TRUE(r.checkClean) << r.checkOutput;
  zbrpdf::Raster page = zbrpdf::RenderPage(r.pdf, 1, 72);
  ASSERT_TRUE(page.ok());
  EXPECT_LE(zbrpdf::ColourDistance(page, 350, 450, 0, 0, 0), 8);   // black, as the page had it
  EXPECT_LE(zbrpdf::ColourDistance(page, 55, 55, 255, 0, 0), 8);  // the metafile's red rectangle
}

// Each metafile begins afresh: map mode 7, identity transform, the black
// 1-point pen and white brush, an empty object table.
TEST(MetaDriver, EachMetafileStartsFromTheSameState) {
  zbrmeta::MetaRenderer renderer;
  EmfWriter first;
  first.SetMapMode(1);
  const float scale[6] = {2, 0, 0, 2, 50, 50};
  first.SetWorldTransform(scale);
  first.CreatePen(1, 0, 10, 0x0000FF);
  first.SelectObject(1);
  first.SetPolyFillMode(1);
  EmfWriter second;
  second.SelectObject(1);  // the first metafile's pen is gone: a free slot
  second.Rectangle(10, 20, 110, 70);
  std::string a = renderer.File("first.emf"), b = renderer.File("second.emf"), pdf = renderer.File("two.pdf");
  zbrtest::WriteFile(a, first.Build());
  zbrtest::WriteFile(b, second.Build());
  SetMetaPageDpi(96, 96);
  Settings.silentRunning = 1;  // the free slot's warning
  HPDF_Doc doc = HPDF_New(nullptr, nullptr);
  HPDF_Page p1 = HPDF_AddPage(doc);
  HPDF_Page p2 = HPDF_AddPage(doc);
  const double height = HPDF_Page_GetHeight(p2);
  const zbrmeta::PageBox box = zbrmeta::FrameBox(second.Build(), static_cast<float>(height), 0, 0, 96);
  EXPECT_EQ(RenderEMF(a.c_str(), doc, p1, box.left, box.bottom, box.width, box.height, 96), 1);
  EXPECT_EQ(RenderEMF(b.c_str(), doc, p2, box.left, box.bottom, box.width, box.height, 96), 1);
  ASSERT_EQ(HPDF_SaveToFile(doc, pdf.c_str()), HPDF_OK);
  HPDF_Free(doc);
  ResetMetaConverter();
  zbrpdf::PdfJson json = zbrpdf::InspectPdf(pdf);
  std::vector<Op> ops = zbrmeta::ParseOps(zbrpdf::ReadPageDrawing(pdf, json, 1).content);
  std::string names;
  for (const Op& o : ops) names += o.name + " ";
  EXPECT_EQ(names, "q J RG rg w re B Q ");
  for (const Op& o : ops) {
    if (o.name == "RG") {
      EXPECT_EQ(o.args, (std::vector<double>{0, 0, 0}));
    } else if (o.name == "rg") {
      EXPECT_EQ(o.args, (std::vector<double>{1, 1, 1}));
    } else if (o.name == "w") {
      EXPECT_EQ(o.args, (std::vector<double>{1}));
    }
    if (o.name == "re") {
      // A fresh MM_TEXT at 96 dpi: 0.75 points per unit, y flipped from the top.
      ASSERT_EQ(o.args.size(), 4u);
      EXPECT_NEAR(o.args[0], 7.5, 0.01);
      EXPECT_NEAR(o.args[1], height - 52.5, 0.01);
      EXPECT_NEAR(o.args[2], 75, 0.01);
      EXPECT_NEAR(o.args[3], 37.5, 0.01);
    }
  }
  SetMetaPageDpi(72, 72);
  Settings.silentRunning = 0;
}

// A libHaru failure in the middle of the drawing (here a font of another
// document): the job's error handler resets the converter, which waits for
// RenderEMF to return; nothing more is written and the result is 0.
TEST(MetaDriver, LibharuFailureEndsTheDrawing) {
  zbrmeta::MetaRenderer renderer;
  EmfWriter emf;
  emf.Rectangle(10, 10, 20, 20);
  emf.SelectObject(0x8000000C);
  emf.Rectangle(30, 30, 40, 40);
  std::string path = renderer.File("fails.emf");
  zbrtest::WriteFile(path, emf.Build());
  static int handlerCalls;
  handlerCalls = 0;
  auto handler = [](HPDF_STATUS, HPDF_STATUS, void*) {
    ++handlerCalls;
    ResetMetaConverter();
  };
  HPDF_Doc fonts = HPDF_New(nullptr, nullptr);
  HPDF_Doc doc = HPDF_New(handler, nullptr);
  HPDF_Page page = HPDF_AddPage(doc);
  ResetMetaConverter();
  EXPECT_EQ(RenderEMF(path.c_str(), fonts, page, 0, 0, 600, 800, 96), 0);
  EXPECT_GE(handlerCalls, 1);
  // The page's states are given back even so (libHaru would leak them).
  EXPECT_EQ(HPDF_Page_GetGStateDepth(page), 1u);
  HPDF_ResetError(doc);
  // The converter works again for the next document.
  HPDF_Page next = HPDF_AddPage(fonts);
  EXPECT_EQ(RenderEMF(path.c_str(), fonts, next, 0, 0, 600, 800, 96), 1);
  EXPECT_EQ(HPDF_GetError(fonts), 0u);
  HPDF_Free(doc);
  HPDF_Free(fonts);
  ResetMetaConverter();
}

}  // namespace
