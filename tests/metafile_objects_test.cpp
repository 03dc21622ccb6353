// The GDI object table as the page sees it: pens (colour, width, dash),
// brushes (solid, null, hatched), the stock objects, deletion and the
// object index limit.
#include <gtest/gtest.h>

#include <hpdf.h>

#include "support/meta_render.h"
#include "support/pdf_probe.h"

namespace {

using zbrmeta::Op;
using zbrmeta::RenderOptions;
using zbrmeta::RenderResult;
using zbrtest::EmfWriter;

// Pens at 96 dpi (0.75 points per logical unit), then a rectangle.
TEST(MetaObjects, PensSetColourWidthAndDash) {
  // Each row runs its records, then draws one rectangle. The operator string, the warning count
  // and any dash are compared, so a row states both what selecting the pen writes and how the
  // rectangle is painted.
  struct Case {
    const char* label;
    std::function<void(EmfWriter&)> records;
    std::string ops;             // what selection and rectangle write
    double width;                // of the w operator, when one is written
    std::vector<double> dash;    // operands of d
    int warnings;
  };
  const std::vector<Case> cases = {
      {"dotted, selected twice", [](EmfWriter& e) {
         // Arguments are slot, style, width and colour. The colour holds red in its low byte, so
         // 0x0000FF is red here. Selecting the same pen again repeats RG and w but not d, since
         // the dash pattern is already current.
         e.CreatePen(1, 2, 1, 0x0000FF);
         e.SelectObject(1);
         e.SelectObject(1);
       }, "RG w d RG w re B", 0.75, {1, 1, 0}, 0},
      {"dash", [](EmfWriter& e) { e.CreatePen(1, 1, 1, 0); e.SelectObject(1); }, "RG w d re B", 0.75, {6, 2, 0}, 0},
      {"dash dot", [](EmfWriter& e) { e.CreatePen(1, 3, 1, 0); e.SelectObject(1); }, "RG w d re B", 0.75,
       {3, 2, 1, 2, 0}, 0},
      {"dash dot dot", [](EmfWriter& e) { e.CreatePen(1, 4, 1, 0); e.SelectObject(1); }, "RG w d re B", 0.75,
       {3, 2, 1, 2, 1, 2, 0}, 0},
      {"inside frame is solid", [](EmfWriter& e) { e.CreatePen(1, 6, 4, 0); e.SelectObject(1); }, "RG w re B", 3,
       {}, 0},
      {"width 10", [](EmfWriter& e) { e.CreatePen(1, 0, 10, 0); e.SelectObject(1); }, "RG w re B", 7.5, {}, 0},
      {"width 0 is 1", [](EmfWriter& e) { e.CreatePen(1, 0, 0, 0); e.SelectObject(1); }, "RG w re B", 0.75, {}, 0},
      {"null pen fills only", [](EmfWriter& e) { e.CreatePen(1, 5, 1, 0); e.SelectObject(1); }, "re f", 0, {}, 0},
      {"negative window extent", [](EmfWriter& e) {
         // Mode 8 scales by viewport over window, here 200 / -100 = -2 across. A line width takes
         // the magnitude: 10 * 2 = 20 pixels, and 20 * 0.75 = 15 points.
         e.SetMapMode(8);
         e.SetWindowExtEx(-100, 100);
         e.SetViewportExtEx(200, 200);
         e.CreatePen(1, 0, 10, 0);
         e.SelectObject(1);
       }, "RG w re B", 15, {}, 0},
      {"geometric dashed pen", [](EmfWriter& e) {
         // Style 0x10001 joins the geometric type bit with dash style 1. A geometric width is in
         // logical units and follows the mapping: 4 * 0.75 = 3 points.
         e.ExtCreatePen(1, 0x10001, 4, 0x00FF00);
         e.SelectObject(1);
       }, "RG w d re B", 3, {6, 2, 0}, 0},
      {"cosmetic pen is one device pixel wide", [](EmfWriter& e) {
         // Without the geometric bit the pen is cosmetic, so the 9 passed as its width has no
         // effect and one pixel at 96 dpi, 0.75 points, is expected.
         e.ExtCreatePen(1, 0x00000, 9, 0x00FF00);
         e.SelectObject(1);
       }, "RG w re B", 0.75, {}, 0},
      // Ten device pixels to a logical unit: width 0 stays one pixel.
      {"width 0 under a zooming window", [](EmfWriter& e) {
         e.SetMapMode(8);
         e.SetWindowExtEx(100, 100);
         e.SetViewportExtEx(1000, 1000);
         e.CreatePen(1, 0, 0, 0);
         e.SelectObject(1);
       }, "RG w re B", 0.75, {}, 0},
      {"width 5 under a shrinking window: at least a pixel", [](EmfWriter& e) {
         // The window shrinks by ten, so 5 units come to 0.5 pixels. The width is raised to one
         // whole pixel, which gives 0.75 points and not 0.375.
         e.SetMapMode(8);
         e.SetWindowExtEx(1000, 1000);
         e.SetViewportExtEx(100, 100);
         e.CreatePen(1, 0, 5, 0);
         e.SelectObject(1);
       }, "RG w re B", 0.75, {}, 0},
      {"width 1 under a zooming window", [](EmfWriter& e) {
         // Width 1 is a true logical width and grows with the window: 1 * 10 pixels * 0.75 = 7.5
         // points. This is what sets it apart from width 0 under the same mapping.
         e.SetMapMode(8);
         e.SetWindowExtEx(100, 100);
         e.SetViewportExtEx(1000, 1000);
         e.CreatePen(1, 0, 1, 0);
         e.SelectObject(1);
       }, "RG w re B", 7.5, {}, 0},
      {"deleting the selected pen keeps it on the page", [](EmfWriter& e) {
         // Selection must outlive the table entry: after the delete the slot is free, yet the
         // rectangle is still stroked at 4 * 0.75 = 3 points. A pen looked up again by index at
         // drawing time would be lost.
         e.CreatePen(1, 0, 4, 0x0000FF);
         e.SelectObject(1);
         e.DeleteObject(1);
       }, "RG w re B", 3, {}, 0},
      {"a free slot", [](EmfWriter& e) { e.SelectObject(7); }, "re B", 0, {}, 1},
  };
  // One renderer serves all the rows, so pens or table entries left over from one metafile would
  // show up in the operators of the next.
  zbrmeta::MetaRenderer renderer;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    EmfWriter emf;
    c.records(emf);
    emf.Rectangle(10, 10, 50, 50);
    RenderOptions o;
    o.pageDpi = 96;
    RenderResult r = renderer.Render(emf, o);
    zbrmeta::ExpectConverted(r);
    // The whole sequence is compared, so an extra colour, width or dash operator fails the row
    // just as a lost one does.
    EXPECT_EQ(r.DrawingOps(), c.ops);
    EXPECT_EQ(r.LogCount(zbrmeta::kUnsupportedWarning), c.warnings);
    std::vector<Op> w = r.Named("w");
    if (w.size() > 1) {
      ASSERT_EQ(w.back().args.size(), 1u);
      EXPECT_NEAR(w.back().args[0], c.width, 0.001);
    }
    // The operands of d are the dash array followed by its phase: {6, 2, 0} means six on, two off,
    // starting at 0. Exactly one d is expected, also where the pen is selected twice.
    std::vector<Op> d = r.Named("d");
    if (!c.dash.empty()) {
      ASSERT_EQ(d.size(), 1u);
      EXPECT_EQ(d[0].args, c.dash);
    }
  }
}

// Brushes and the background: a rectangle with a pen, and one without.
TEST(MetaObjects, BrushesAndTheBackground) {
  // The pen flag picks the outline before the row's records run, and the last three numbers are
  // the colour expected at one pixel inside the rectangle. Operators alone would not show whether
  // a hatch left its gaps open or filled.
  struct Case {
    const char* label;
    std::function<void(EmfWriter&)> records;
    bool pen;
    std::string ops;
    int warnings;
    int r, g, b;  // the rectangle's inside on the rendered page
  };
  const std::vector<Case> cases = {
      {"solid", [](EmfWriter& e) { e.CreateBrushIndirect(1, 0, 0x0000FF); e.SelectObject(1); }, false, "rg re f", 0,
       255, 0, 0},
      {"null brush strokes only", [](EmfWriter& e) { e.CreateBrushIndirect(1, 1, 0x0000FF); e.SelectObject(1); },
       true, "re S", 0, 255, 255, 255},
      // (32, 32) lies between the lines of the cross hatch.
      {"hatched, transparent, no pen: the hatch alone", [](EmfWriter& e) {
         // Style 2 is a hatch and the last argument, 4, selects the cross. In the default
         // transparent mode the gaps keep the page's white, so the probe expects 255, 255, 255
         // although the hatch lines are red.
         e.CreateBrushIndirect(1, 2, 0x0000FF, 4);
         e.SelectObject(1);
       }, false, "q cs scn re f Q", 0, 255, 255, 255},
      {"hatched, transparent, with a pen: hatch and outline", [](EmfWriter& e) {
         e.CreateBrushIndirect(1, 2, 0x0000FF, 4);
         e.SelectObject(1);
       }, true, "q cs scn re B Q", 0, 255, 255, 255},
      {"hatched, opaque: over the background colour", [](EmfWriter& e) {
         // Background mode 2 is opaque, so the gaps take the background colour, 0x00FF00 or green.
         // The operators equal those of the transparent row, so only the probed pixel tells the
         // two apart.
         e.SetBkMode(2);
         e.SetBkColor(0x00FF00);
         e.CreateBrushIndirect(1, 2, 0x0000FF, 4);
         e.SelectObject(1);
       }, false, "q cs scn re f Q", 0, 0, 255, 0},
      {"a pattern style is grey", [](EmfWriter& e) { e.CreateBrushIndirect(1, 3, 0x0000FF); e.SelectObject(1); },
       false, "rg re f", 1, 64, 64, 64},
      {"black stock brush", [](EmfWriter& e) { e.SelectObject(0x80000004); }, false, "rg re f", 0, 0, 0, 0},
      {"grey stock brush", [](EmfWriter& e) { e.SelectObject(0x80000002); }, false, "rg re f", 0, 128, 128, 128},
      {"null stock brush", [](EmfWriter& e) { e.SelectObject(0x80000005); }, true, "re S", 0, 255, 255, 255},
      {"stock object 9", [](EmfWriter& e) { e.SelectObject(0x80000009); }, false, "re f", 1, 255, 255, 255},
  };
  zbrmeta::MetaRenderer renderer;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    EmfWriter emf;
    // The pen goes in ahead of the row's records, so what they select comes on top of it. Stock
    // objects are named by the high bit and need no creating record.
    emf.SelectObject(c.pen ? 0x80000007 : 0x80000008);  // black or null pen
    c.records(emf);
    emf.Rectangle(10, 10, 60, 60);
    RenderResult r = renderer.Render(emf);
    zbrmeta::ExpectConverted(r);
    std::string ops = r.DrawingOps();
    // With the black pen the string may begin with its RG, which belongs to the setup above and
    // not to the brush under test. Searching backwards from position 0 is a test for a prefix: "RG
    // re S" becomes "re S".
    if (c.pen && ops.rfind("RG ", 0) == 0) ops.erase(0, 3);  // the black pen's colour
    EXPECT_EQ(ops, c.ops);
    EXPECT_EQ(r.LogCount(zbrmeta::kUnsupportedWarning), c.warnings);
    // At 72 dpi one pixel is one point, so the probe at (32, 32) uses the same coordinates as the
    // rectangle from 10 to 60.
    zbrpdf::Raster page = zbrpdf::RenderPage(r.pdf, 1, 72);
    ASSERT_TRUE(page.ok());
    EXPECT_LE(zbrpdf::ColourDistance(page, 32, 32, c.r, c.g, c.b), 8);
  }
}

// The records run in one metafile, so the expected string also shows what is not written: no RG
// for the null pen, and one Tf for each font selected.
TEST(MetaObjects, StockPensAndFonts) {
  EmfWriter emf;
  emf.SelectObject(0x80000008);  // null pen
  emf.Rectangle(0, 0, 10, 10);
  emf.SelectObject(0x80000006);  // white pen: strokes again
  emf.Rectangle(0, 0, 10, 10);
  emf.SelectObject(0x8000000D);  // SYSTEM_FONT: Times-Roman at 10 points
  emf.SelectObject(0x8000000A);  // OEM_FIXED_FONT: Courier
  zbrmeta::MetaRenderer renderer;
  RenderResult r = renderer.Render(emf);
  zbrmeta::ExpectConverted(r);
  EXPECT_EQ(r.DrawingOps(), "re f RG re B Tf Tf");
  std::vector<Op> stroke = r.Named("RG");
  // The last RG is the white pen's, and 1, 1, 1 is white in PDF's range from 0 to 1.
  EXPECT_EQ(stroke.back().args, (std::vector<double>{1, 1, 1}));
  for (const Op& tf : r.Named("Tf")) EXPECT_EQ(tf.args, (std::vector<double>{10}));
  zbrpdf::PdfJson json = zbrpdf::InspectPdf(r.pdf);
  // The page's /Resources and the /Font dictionary inside it may each be an indirect reference, so
  // both are resolved before the keys are read.
  const zbrpdf::Json& fonts = json.Resolve(json.Resolve(json.Page(0)["/Resources"])["/Font"]);
  std::vector<std::string> names;
  for (const std::string& key : fonts.keys()) names.push_back(zbrpdf::PdfJson::Text(json.Resolve(fonts[key])["/BaseFont"]));
  // Resource names and their order are no part of what is tested, so the base font names are
  // sorted before the comparison.
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"/Courier", "/Times-Roman"}));
}

// The built-in fonts belong to one document: the next one gets its own.
TEST(MetaObjects, StockFontsAreLoadedForEachDocument) {
  EmfWriter emf;
  emf.SelectObject(0x8000000C);
  zbrmeta::MetaRenderer renderer;
  // The same metafile goes through the same renderer three times. A font handle kept from an
  // earlier run would belong to another document, and a flag saying that the font is already set
  // would leave out the Tf.
  for (int i = 0; i < 3; ++i) {
    RenderResult r = renderer.Render(emf);
    zbrmeta::ExpectConverted(r);
    EXPECT_EQ(r.Count("Tf"), 1);
  }
}

}  // namespace
