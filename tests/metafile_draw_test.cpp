// Every drawing record drawn, clipped as GDI clips and filled as GDI fills:
// pixel probes of the rendered native page (one logical unit per point,
// y down from the page's top in the initial map mode).
#include <gtest/gtest.h>

#include <hpdf.h>

#include <functional>

#include "support/meta_render.h"
#include "support/metafile_bitmaps.h"
#include "support/pdf_probe.h"

namespace {

using zbrmeta::RenderOptions;
using zbrmeta::RenderResult;
using zbrtest::EmfWriter;
using zbrtest::Pt;

// Black and white read the same in either byte order, so kBlack can serve both as an expected page
// colour and as a colour argument of a record.
constexpr uint32_t kBlack = 0, kWhite = 0xFFFFFF;

struct Probe {
  int x, y;
  // Pen, brush, text and background records take a COLORREF, 0x00BBGGRR, so a brush of 0x0000FF is
  // expected here as 0xFF0000. Colours given to MakeDib and GradientFill are already written in
  // this order and appear unchanged in the probes.
  uint32_t rgb;  // 0xRRGGBB
};

// The records function runs once for the plain and once for the centred page, each time on a new
// writer, so it must write the same records on both calls.
struct DrawCase {
  const char* label;
  std::function<void(EmfWriter&)> records;
  std::vector<Probe> probes;
};

// A null pen and the black stock brush, then the records; each case plain
// and centred (the measuring pass must leave the drawing as it is).
void RunDrawCases(const std::vector<DrawCase>& cases, bool blackBrush = true) {
  // One renderer serves all the cases, while each run gets a new EmfWriter; that is why every case
  // can number its own objects from 1.
  zbrmeta::MetaRenderer renderer;
  for (const DrawCase& c : cases) {
    for (bool centre : {false, true}) {
      SCOPED_TRACE(testing::Message() << c.label << (centre ? ", centred" : ""));
      EmfWriter emf;
      // Without a pen, filled shapes have no outline, so probes near an edge see the fill alone. A
      // case that needs lines must select a pen of its own.
      emf.SelectObject(0x80000008);
      if (blackBrush) emf.SelectObject(0x80000004);
      c.records(emf);
      RenderOptions o;
      o.centre = centre;
      if (centre) {
        // A frame of marks at the page's edges keeps the drawing where it is.
        const float identity[6] = {1, 0, 0, 1, 0, 0};
        // Mode 1 sets the world transform back to the identity. Otherwise the case that turns its
        // drawing by a quarter would turn the marks too. The map mode and the clip are left as the
        // case set them.
        emf.ModifyWorldTransform(identity, 1);
        // Marks at 0 and 600 stretch the measured width to that of the page, and a drawing as wide
        // as the page is not shifted by centring. The same probes therefore hold for both runs.
        emf.SetPixelV(0, 0, kBlack);
        emf.SetPixelV(600, 0, kBlack);
      }
      RenderResult r = renderer.Render(emf, o);
      zbrmeta::ExpectConverted(r);
      EXPECT_EQ(r.LogCount(zbrmeta::kUnsupportedWarning), 0);
      // At 72 dpi a point is one pixel, so the probe coordinates need no scaling.
      zbrpdf::Raster page = zbrpdf::RenderPage(r.pdf, 1, 72);
      // A failure here returns from the helper, so the remaining cases are not run.
      ASSERT_TRUE(page.ok());
      for (const Probe& p : c.probes) {
        // The expected colour is split into its bytes, 0xFB0004 into 251, 0 and 4, and a distance
        // of up to 8 is allowed for rounding in the rendering.
        EXPECT_LE(zbrpdf::ColourDistance(page, p.x, p.y, p.rgb >> 16, (p.rgb >> 8) & 0xFF, p.rgb & 0xFF), 8)
            << "at " << p.x << "," << p.y;
      }
    }
  }
}

// Both squares list their corners in the same direction. A point in the inner one is therefore
// enclosed twice: an even count, which alternate filling leaves open, and a winding number other
// than zero, which winding fills. Reversing one of them would make winding leave a hole as well.
const std::vector<Pt> kOuter = {{100, 100}, {300, 100}, {300, 300}, {100, 300}};
const std::vector<Pt> kInner = {{150, 150}, {250, 150}, {250, 250}, {150, 250}};

// Figures of one path: every figure kept, the fill mode decides the hole.
TEST(MetaDraw, PathsKeepEveryFigure) {
  // (120, 120) lies in the outer square alone, (200, 200) in both. If a figure were lost, one of
  // these or (280, 280) would have the wrong colour.
  const std::vector<Probe> ring = {{120, 120, kBlack}, {200, 200, kWhite}, {280, 280, kBlack}, {350, 200, kWhite}};
  const std::vector<Probe> solid = {{120, 120, kBlack}, {200, 200, kBlack}};
  RunDrawCases({
      {"two polygons in a bracket, alternate, stroke and fill", [](EmfWriter& e) {
         // Mode 1 is ALTERNATE, mode 2 further down is WINDING.
         e.SetPolyFillMode(1);
         e.BeginPath();
         e.Poly32(3, kOuter);
         e.Poly32(3, kInner);
         e.EndPath();
         e.StrokeAndFillPath();
       }, ring},
      {"two figures of lines from MOVETOEX, alternate", [](EmfWriter& e) {
         e.SetPolyFillMode(1);
         e.BeginPath();
         // Each MoveToEx opens a new figure inside the same path. The polyline adds the other
         // three corners and CloseFigure the last side, so the path ends up with the same two
         // squares as the polygon records give.
         for (const auto* f : {&kOuter, &kInner}) {
           e.MoveToEx((*f)[0].x, (*f)[0].y);
           e.Poly16Record(89, {(*f)[1], (*f)[2], (*f)[3]});
           e.CloseFigure();
         }
         e.EndPath();
         e.StrokeAndFillPath();
       }, ring},
      {"winding fills both", [](EmfWriter& e) {
         e.SetPolyFillMode(2);
         e.BeginPath();
         e.Poly32(3, kOuter);
         e.Poly32(3, kInner);
         e.EndPath();
         e.FillPath();
       }, solid},
      {"32-bit polypolygon, alternate", [](EmfWriter& e) {
         e.SetPolyFillMode(1);
         // No path bracket here: the record itself carries both polygons, and they must be filled
         // together for the hole to appear.
         e.PolyPoly32(8, {kOuter, kInner});
       }, ring},
  });
}

// Records that draw from the current position and leave it at their end.
TEST(MetaDraw, CurrentPositionRecords) {
  zbrmeta::MetaRenderer renderer;
  EmfWriter emf;
  // Five units wide, so a probe on the centre line of a stroke hits solid black and not a smoothed
  // edge.
  emf.CreatePen(1, 0, 5, 0x000000);
  emf.SelectObject(1);
  emf.MoveToEx(50, 50);
  emf.Poly16Record(89, {{150, 50}});   // POLYLINETO16: (50,50)-(150,50)
  emf.Poly32(6, {{150, 150}});         // POLYLINETO from (150,50)
  emf.LineTo(50, 150);                 // then LINETO from (150,150)
  emf.MoveToEx(300, 100);
  emf.AngleArc(300, 100, 50, 0, 90);   // a line to (350,100), a quarter up to (300,50)
  emf.LineTo(300, 20);                 // from the arc's end
  emf.MoveToEx(400, 300);
  emf.ArcTo(400, 300, 500, 400, {500, 350}, {450, 300});  // a line to (500,350), an arc to (450,300)
  emf.LineTo(450, 250);
  emf.PolyDraw({{50, 400}, {150, 400}, {150, 500}}, {6, 2, 2 | 1});  // a closed triangle
  RenderResult r = renderer.Render(emf);
  zbrmeta::ExpectConverted(r);
  EXPECT_EQ(r.LogCount(zbrmeta::kUnsupportedWarning), 0);
  zbrpdf::Raster page = zbrpdf::RenderPage(r.pdf, 1, 72);
  ASSERT_TRUE(page.ok());
  // The probes sit where a wrong current position would show. (336, 65) is the 45 degree point of
  // the angle arc, about 50 from its centre (300, 100); (300, 35) is black only if the next line
  // starts at the arc's end. (100, 450) lies on the side that the close flag adds, from (150, 500)
  // back to (50, 400), while (50, 100) stays white because the first polyline is open.
  const Probe probes[] = {
      {100, 50, kBlack},  {150, 100, kBlack}, {100, 150, kBlack}, {50, 100, kWhite},   // three sides, open
      {325, 100, kBlack}, {336, 65, kBlack},  {300, 35, kBlack},  {275, 100, kWhite},  // angle arc
      {500, 345, kBlack}, {450, 275, kBlack}, {415, 320, kWhite},                      // arc to
      {100, 400, kBlack}, {150, 450, kBlack}, {100, 450, kBlack}, {60, 480, kWhite},   // poly draw, closed
  };
  for (const Probe& p : probes) {
    // This table holds only black and white, so one value does for all three components.
    int v = p.rgb ? 255 : 0;
    EXPECT_LE(zbrpdf::ColourDistance(page, p.x, p.y, v, v, v), 8) << p.x << "," << p.y;
  }
}

TEST(MetaDraw, ShapesPixelsAndGradients) {
  RunDrawCases({
      {"chord: the arc and its chord", [](EmfWriter& e) { e.Chord(100, 100, 300, 300, {300, 200}, {200, 100}); },
       {{260, 140, kBlack}, {210, 190, kWhite}, {150, 250, kWhite}}},
      {"round rectangle: corners cut", [](EmfWriter& e) { e.RoundRect(100, 100, 300, 300, 80, 80); },
       {{102, 102, kWhite}, {200, 102, kBlack}, {200, 200, kBlack}, {298, 298, kWhite}}},
      {"32-bit polygon and Bezier", [](EmfWriter& e) {
         e.Poly32(3, {{100, 100}, {200, 100}, {150, 200}});
         // The black stock pen replaces the null pen, without which the Bezier would leave no
         // mark.
         e.SelectObject(0x80000007);
         // The control points coincide with the end points, so the curve is the straight line from
         // (300, 100) to (400, 100), and its middle can be probed exactly.
         e.Poly32(2, {{300, 100}, {300, 100}, {400, 100}, {400, 100}});
       }, {{150, 120, kBlack}, {110, 190, kWhite}, {350, 100, kBlack}}},
      {"a pattern brush: tiles, then the outline", [](EmfWriter& e) {
         e.CreateDibPatternBrushPt(1, zbrtest::MakeDib(24, 8, 8, std::vector<uint32_t>(64, 0x0000FF)));
         e.SelectObject(1);
         // Six units centred on the edge reach 3 units into the rectangle. The black probe at x
         // 100 therefore also shows that the outline is painted over the tiles.
         e.CreatePen(2, 0, 6, 0x000000);
         e.SelectObject(2);
         e.Rectangle(100, 100, 300, 300);
       }, {{200, 200, 0x0000FF}, {100, 200, kBlack}, {200, 300, kBlack}}},
      {"a rectangle and a round rectangle turned a quarter by the world transform", [](EmfWriter& e) {
         const float quarter[6] = {0, 1, -1, 0, 400, 0};  // (x, y) -> (400 - y, x)
         e.SetWorldTransform(quarter);
         // Turned, this covers x 300 to 350 and y 100 to 300, since x becomes 400 - y. The round
         // rectangle below lands at x 150 to 200, leaving (225, 200) white between them. (200, 75)
         // would be black if the transform were ignored.
         e.Rectangle(100, 50, 300, 100);
         e.RoundRect(100, 200, 300, 250, 20, 20);
       }, {{325, 200, kBlack}, {200, 75, kWhite}, {175, 200, kBlack}, {225, 200, kWhite}}},
      {"a widened path filled: the stroke in the brush colour", [](EmfWriter& e) {
         e.CreatePen(1, 0, 20, 0x0000FF);
         e.SelectObject(1);
         e.BeginPath();
         e.MoveToEx(100, 200);
         e.LineTo(300, 200);
         e.EndPath();
         // Widening replaces the line by the outline of its 20-unit stroke, y 190 to 210. It has
         // to come after EndPath and before the fill. The red of the pen plays no part, as the
         // outline is filled with the black brush.
         e.Record(66, zbrtest::Bytes());  // WIDENPATH
         e.FillPath();
       }, {{200, 200, kBlack}, {200, 195, kBlack}, {200, 180, kWhite}}},
      {"a pixel", [](EmfWriter& e) { e.SetPixelV(200, 200, 0x0000FF); }, {{200, 200, 0xFF0000}, {202, 200, kWhite}}},
      {"horizontal gradient, red to blue", [](EmfWriter& e) {
         // Mode 0 runs from left to right between the two corners. At x 102 a little over 1% of
         // the 200 units is passed, so red has dropped to about 0xFB and blue risen to about 4;
         // half way both are 0x7F.
         e.GradientFill({{100, 100, 0xFF0000}, {300, 200, 0x0000FF}}, {{0, 1}}, 0);
       }, {{102, 150, 0xFB0004}, {298, 150, 0x0400FB}, {200, 150, 0x7F007F}, {200, 250, kWhite}}},
      {"vertical gradient", [](EmfWriter& e) {
         e.GradientFill({{100, 100, 0x000000}, {300, 300, 0xFFFFFF}}, {{0, 1}}, 1);
       }, {{200, 102, 0x020202}, {200, 200, 0x7F7F7F}}},
      {"triangle gradient", [](EmfWriter& e) {
         // All three corners are red, so this checks the shape and not the blending: (110, 290) is
         // inside the bounding box but outside the triangle, whose left side is at x 195 there.
         e.GradientFill({{100, 100, 0xFF0000}, {300, 100, 0xFF0000}, {200, 300, 0xFF0000}}, {{0, 1, 2}}, 2);
       }, {{200, 150, 0xFF0000}, {110, 290, kWhite}}},
  });
}

// Region records: logical units through the mapping.
TEST(MetaDraw, RegionRecords) {
  RunDrawCases({
      {"fill with a table brush", [](EmfWriter& e) {
         e.CreateBrushIndirect(1, 0, 0x0000FF);
         // The record names brush 1 itself. It is never selected, so black in place of red would
         // mean that the current brush was used.
         e.RegionRecord(71, {{100, 100, 200, 200}, {300, 100, 400, 200}}, 1);
       }, {{150, 150, 0xFF0000}, {350, 150, 0xFF0000}, {250, 150, kWhite}}},
      {"frame of 10 by 10", [](EmfWriter& e) {
         // The band is 10 units wide inside the edge: x 105 is in it, x 120 is past it.
         e.RegionRecord(72, {{100, 100, 300, 300}}, 0x80000004, 10, 10);
       }, {{105, 200, kBlack}, {200, 295, kBlack}, {200, 200, kWhite}, {120, 200, kWhite}}},
      {"paint with the selected brush", [](EmfWriter& e) { e.RegionRecord(74, {{100, 100, 200, 200}}); },
       {{150, 150, kBlack}, {250, 150, kWhite}}},
  });
}

// Clipping: rectangles, regions in every mode, paths, offsets, saved levels.
TEST(MetaDraw, ClipsAsGdiClips) {
  // Each case ends with a black 400 x 400 square at (100, 100).
  auto square = [](EmfWriter& e) { e.Rectangle(100, 100, 500, 500); };
  // inA lies in the small square from 100 to 200 that many cases clip to; outA is the centre of
  // the big square, which those clips cut away.
  const Probe inA{150, 150, kBlack}, outA{300, 300, kWhite};
  RunDrawCases({
      {"intersect cuts the square", [&](EmfWriter& e) {
         e.IntersectClipRect(100, 100, 200, 200);
         square(e);
       }, {inA, outA, {250, 150, kWhite}}},
      {"exclude leaves a hole", [&](EmfWriter& e) {
         e.ExcludeClipRect(200, 200, 400, 400);
         square(e);
       }, {inA, {300, 300, kWhite}, {450, 450, kBlack}}},
      {"restore gives the clip back", [&](EmfWriter& e) {
         e.SaveDC();
         e.IntersectClipRect(100, 100, 200, 200);
         e.RestoreDC(-1);
         square(e);
       }, {inA, {300, 300, kBlack}}},
      {"a clip made after a save stays until its restore", [&](EmfWriter& e) {
         e.SaveDC();
         e.IntersectClipRect(100, 100, 200, 200);
         square(e);
         e.RestoreDC(-1);
         // The red square lies outside the clip that was just restored away, so it appears only if
         // the restore really removed that clip. (250, 250) shows that the clip did cut the
         // earlier square.
         e.CreateBrushIndirect(1, 0, 0x0000FF);
         e.SelectObject(1);
         e.Rectangle(300, 300, 400, 400);
       }, {inA, {250, 250, kWhite}, {350, 350, 0xFF0000}}},
      {"region copy", [&](EmfWriter& e) {
         // The modes are those of CombineRgn: 1 and, 2 or, 3 xor, 4 diff, 5 copy.
         e.ExtSelectClipRgn(5, {{100, 100, 200, 200}, {400, 400, 500, 500}});
         square(e);
       }, {inA, outA, {450, 450, kBlack}}},
      {"region and", [&](EmfWriter& e) {
         e.ExtSelectClipRgn(5, {{100, 100, 300, 300}});
         e.ExtSelectClipRgn(1, {{200, 200, 400, 400}});
         square(e);
       }, {{250, 250, kBlack}, {150, 150, kWhite}, {350, 350, kWhite}}},
      {"region or", [&](EmfWriter& e) {
         e.ExtSelectClipRgn(5, {{100, 100, 200, 200}});
         e.ExtSelectClipRgn(2, {{400, 400, 500, 500}});
         square(e);
       }, {inA, outA, {450, 450, kBlack}}},
      {"region xor", [&](EmfWriter& e) {
         e.ExtSelectClipRgn(5, {{100, 100, 300, 300}});
         // Only the overlap, 200 to 300, drops out. (450, 450) is white because it is in neither
         // region, although the square covers it.
         e.ExtSelectClipRgn(3, {{200, 200, 400, 400}});
         square(e);
       }, {inA, {250, 250, kWhite}, {350, 350, kBlack}, {450, 450, kWhite}}},
      {"region diff", [&](EmfWriter& e) {
         e.ExtSelectClipRgn(5, {{100, 100, 300, 300}});
         e.ExtSelectClipRgn(4, {{200, 200, 400, 400}});
         square(e);
       }, {inA, {250, 250, kWhite}, {350, 350, kWhite}}},
      {"a region is in device pixels, a clip rectangle in logical units", [&](EmfWriter& e) {
         // Mode 8 is anisotropic, which must be set before the extents, as they have no effect in
         // a fixed mode.
         e.SetMapMode(8);
         e.SetWindowExtEx(200, 200);
         e.SetViewportExtEx(100, 100);  // two logical units to a device pixel
         e.ExtSelectClipRgn(5, {{100, 100, 300, 300}});
         e.IntersectClipRect(0, 0, 500, 500);  // device 0 to 250
         // This covers device 0 to 500. The region leaves 100 to 300 of it and the rectangle 0 to
         // 250, so 100 to 250 remains: 240 is black, 270 and 50 are white. Reading the region in
         // logical units would give 50 to 150 instead.
         e.Rectangle(0, 0, 1000, 1000);
       }, {{150, 150, kBlack}, {240, 240, kBlack}, {270, 270, kWhite}, {50, 50, kWhite}}},
      {"a null region resets the clip", [&](EmfWriter& e) {
         e.IntersectClipRect(100, 100, 200, 200);
         e.ExtSelectClipRgn(5, {});
         square(e);
       }, {inA, {300, 300, kBlack}}},
      {"offset moves the clip", [&](EmfWriter& e) {
         e.IntersectClipRect(100, 100, 200, 200);
         // The clip moves from 100..200 to 300..400, so the old place turns white and (350, 350)
         // black.
         e.OffsetClipRgn(200, 200);
         square(e);
       }, {{150, 150, kWhite}, {350, 350, kBlack}}},
      {"a clip path", [&](EmfWriter& e) {
         e.BeginPath();
         e.Ellipse(100, 100, 500, 500);
         e.EndPath();
         // The finished path becomes the clip and is used up without being painted. The corners
         // (110, 110) and (490, 490) are inside the ellipse's box but outside the ellipse.
         e.SelectClipPath(5);
         square(e);
       }, {{300, 300, kBlack}, {110, 110, kWhite}, {490, 490, kWhite}}},
      {"a clip path taken away", [&](EmfWriter& e) {
         e.BeginPath();
         e.Poly16Record(86, {{200, 200}, {400, 200}, {400, 400}, {200, 400}});
         e.EndPath();
         // Mode 4 takes the path away from the clip. None was set before, so everything but the
         // path remains.
         e.SelectClipPath(4);
         square(e);
       }, {inA, {300, 300, kWhite}}},
      {"the meta region keeps cutting", [&](EmfWriter& e) {
         e.IntersectClipRect(100, 100, 300, 300);
         // The current clip moves into the meta region, which a later region copy cannot replace.
         // What shows is the overlap of the two, 200 to 300; (400, 400) is in the new region but
         // still cut.
         e.SetMetaRgn();
         e.ExtSelectClipRgn(5, {{200, 200, 500, 500}});
         square(e);
       }, {{250, 250, kBlack}, {150, 150, kWhite}, {400, 400, kWhite}}},
  });
}

// Regions of thousands of rectangles (a clip around text outlines) are
// combined as their bounds beyond a limit, with the warning.
TEST(MetaDraw, HugeRegionsStayBounded) {
  std::vector<std::vector<int32_t>> cells;
  // A chequerboard of 5 x 5 cells, 30 in each of 80 rows, 2400 in all. Odd rows are shifted by 5,
  // so no two cells share a side and the region cannot be simplified by merging them. Together
  // they span 300 x 400, the size of the rectangle drawn below.
  for (int y = 0; y < 80; ++y)
    for (int x = 0; x < 60; x += 2) cells.push_back({x * 5 + (y % 2) * 5, y * 5, x * 5 + (y % 2) * 5 + 5, y * 5 + 5});
  EmfWriter emf;
  emf.SelectObject(0x80000004);
  for (int i = 0; i < 20; ++i) {
    // The first round copies the region, the other nineteen XOR the same cells into it, so every
    // round has thousands of rectangles to combine.
    emf.ExtSelectClipRgn(i == 0 ? 5 : 3, cells);
    emf.RegionRecord(71, cells, 0x80000004);
    emf.Rectangle(0, 0, 300, 400);
  }
  zbrmeta::MetaRenderer renderer;
  RenderResult r = renderer.Render(emf);
  zbrmeta::ExpectConverted(r);
  // The limit may be passed in many rounds, but the warning appears once per metafile. No pixels
  // are probed, since bounds only approximate the region.
  EXPECT_EQ(r.LogCount(zbrmeta::kUnsupportedWarning), 1);
}

// Lines, hatches and bitmaps are cut alike; the saved states stay balanced
// whatever the clip does.
TEST(MetaDraw, ClipCutsLinesAndPatterns) {
  RunDrawCases({
      {"a thick line", [](EmfWriter& e) {
         // The clip ends at x 200, half way between the probes at 150 and 300.
         e.IntersectClipRect(0, 0, 200, 800);
         e.CreatePen(1, 0, 20, 0x000000);
         e.SelectObject(1);
         e.MoveToEx(100, 300);
         e.LineTo(400, 300);
       }, {{150, 300, kBlack}, {300, 300, kWhite}}},
      {"a hatch", [](EmfWriter& e) {
         // Mode 2 is OPAQUE, so the gaps of the hatch are green. The probe at y 150 falls in a
         // gap, while the one at x 300 shows that the background is clipped along with the lines.
         e.SetBkMode(2);
         e.SetBkColor(0x00FF00);
         e.IntersectClipRect(0, 0, 200, 800);
         e.CreateBrushIndirect(1, 2, 0x0000FF, 0);
         e.SelectObject(1);
         e.Rectangle(100, 100, 400, 400);
       }, {{150, 150, 0x00FF00}, {300, 150, kWhite}}},
      {"a bitmap", [](EmfWriter& e) {
         e.IntersectClipRect(0, 0, 200, 800);
         e.StretchDiBits(100, 100, 200, 200, zbrtest::MakeDib(24, 2, 2, {0x0000FF, 0x0000FF, 0x0000FF, 0x0000FF}));
       }, {{150, 150, 0x0000FF}, {250, 150, kWhite}}},
      {"a bitmap wholly outside the clip", [](EmfWriter& e) {
         // The hole contains the whole bitmap, although the clip itself is not empty.
         e.ExcludeClipRect(0, 0, 400, 400);
         e.StretchDiBits(100, 100, 200, 200, zbrtest::MakeDib(24, 2, 2, {0x0000FF, 0x0000FF, 0x0000FF, 0x0000FF}));
       }, {{150, 150, kWhite}, {250, 250, kWhite}}},
  });
}

// The six hatches: 8 x 8 cells in the brush colour, the gaps in the
// background colour when it is opaque and untouched when transparent.
TEST(MetaDraw, HatchedBrushes) {
  struct Case {
    uint32_t style;
    // In a cell of 64 pixels a single line covers 8. The upright cross covers 15, as its two lines
    // share a pixel; the diagonal cross covers 16, as the diagonals of an even-sized cell never
    // meet in one.
    double dark;          // share of hatch pixels
    // For the two crosses this is 0, 0: the pixel is compared with itself, so no direction is
    // checked for them.
    int dx, dy;           // a hatch pixel's neighbour that is one too
  };
  const Case cases[] = {{0, 1.0 / 8, 1, 0}, {1, 1.0 / 8, 0, 1},  {2, 1.0 / 8, 1, 1},
                        {3, 1.0 / 8, -1, 1}, {4, 15.0 / 64, 0, 0}, {5, 16.0 / 64, 0, 0}};
  zbrmeta::MetaRenderer renderer;
  for (const Case& c : cases) {
    for (bool opaque : {true, false}) {
      SCOPED_TRACE(testing::Message() << "style " << c.style << (opaque ? ", opaque" : ", transparent"));
      EmfWriter emf;
      emf.SelectObject(0x80000008);
      // The green ground separates the two modes: a transparent gap shows this green, an opaque
      // one the blue background colour.
      emf.CreateBrushIndirect(1, 0, 0x00FF00);  // a green ground under the hatch
      emf.SelectObject(1);
      emf.Rectangle(0, 0, 300, 300);
      emf.SetBkMode(opaque ? 2 : 1);
      emf.SetBkColor(0xFF0000);                 // blue
      emf.CreateBrushIndirect(2, 2, 0x0000FF, c.style);  // red lines
      emf.SelectObject(2);
      emf.Rectangle(0, 0, 300, 300);
      RenderResult r = renderer.Render(emf);
      zbrmeta::ExpectConverted(r);
      EXPECT_EQ(r.LogCount(zbrmeta::kUnsupportedWarning), 0);
      zbrpdf::Raster page = zbrpdf::RenderPage(r.pdf, 1, 72);
      ASSERT_TRUE(page.ok());
      // The distance allowed is wider than for plain fills, because thin lines have smoothed
      // edges.
      auto red = [&](int x, int y) { return zbrpdf::ColourDistance(page, x, y, 255, 0, 0) <= 40; };
      int hatch = 0, ground = 0, followed = 0, total = 0;
      // 64 x 64 pixels are exactly 8 x 8 cells, so the share of hatch pixels does not depend on
      // where the cells start. For a single line it is 512 of 4096.
      for (int y = 100; y < 164; ++y) {
        for (int x = 100; x < 164; ++x) {
          ++total;
          if (red(x, y)) {
            ++hatch;
            // Counts the hatch pixels whose neighbour in the line's direction is red too. This
            // tells the four single-line styles apart, which all cover the same share.
            followed += red(x + c.dx, y + c.dy);
          } else {
            ground += zbrpdf::ColourDistance(page, x, y, 0, opaque ? 0 : 255, opaque ? 255 : 0) <= 40;
          }
        }
      }
      EXPECT_NEAR(static_cast<double>(hatch) / total, c.dark, 0.04);
      // Diagonal steps touch at their corners, which the renderer smooths.
      EXPECT_GE(ground, (total - hatch) * 8 / 10);
      EXPECT_GE(followed, hatch * 2 / 3);
    }
  }
}

// Mono brushes: 0 pixels in the text colour, 1 pixels in the background
// colour whatever the background mode; a colour table of its own gives
// its own colours.
TEST(MetaDraw, MonoBrushes) {
  std::vector<uint32_t> left(64);  // the left half 1, the right half 0 (cells from x = 0)
  // In each row of 8, pixels 0 to 3 are 1 and pixels 4 to 7 are 0.
  for (int i = 0; i < 64; ++i) left[i] = i % 8 < 4 ? 1 : 0;
  RunDrawCases({
      {"all 0: the text colour", [](EmfWriter& e) {
         e.SetTextColor(0x0000FF);
         e.CreateMonoBrush(1, zbrtest::MakeDib(1, 8, 8, std::vector<uint32_t>(64, 0)));
         e.SelectObject(1);
         e.Rectangle(100, 100, 300, 300);
       }, {{150, 150, 0xFF0000}, {250, 250, 0xFF0000}, {350, 150, kWhite}}},
      {"halves: text and background colours", [&](EmfWriter& e) {
         e.SetTextColor(0x0000FF);
         e.SetBkColor(0x00FF00);
         e.CreateMonoBrush(1, zbrtest::MakeDib(1, 8, 8, left));
         e.SelectObject(1);
         // 96 is a multiple of 8, so the cells start at the rectangle's edge. 97 and 105 are 1
         // modulo 8, in the left half and thus in the background colour; 102 and 110 are 6, in the
         // text colour.
         e.Rectangle(96, 96, 304, 304);
       }, {{97, 150, 0x00FF00}, {102, 150, 0xFF0000}, {105, 150, 0x00FF00}, {110, 150, 0xFF0000}}},
      {"a table of its own", [&](EmfWriter& e) {
         // Usage 0 is DIB_RGB_COLORS: entry 0, blue, colours the right half and entry 1, yellow,
         // the left. The text and background colours are not used.
         e.CreateMonoBrush(1, zbrtest::MakeDib(1, 8, 8, left, {0x0000FF, 0xFFFF00}), 0);
         e.SelectObject(1);
         e.Rectangle(96, 96, 304, 304);
       }, {{97, 150, 0xFFFF00}, {102, 150, 0x0000FF}}},
  });
}

// The cells start at the brush origin (device pixels).
TEST(MetaDraw, HatchesStartAtTheBrushOrigin) {
  zbrmeta::MetaRenderer renderer;
  // Draws the same vertical hatch with the given brush origin and returns where its lines fall
  // within the cell, from 0 to 7.
  auto column = [&](int originX) {
    EmfWriter emf;
    emf.SelectObject(0x80000008);
    emf.Record(13, zbrtest::Bytes().Point(originX, 0));  // SETBRUSHORGEX
    emf.CreateBrushIndirect(1, 2, 0x0000FF, 1);          // red vertical lines
    emf.SelectObject(1);
    emf.Rectangle(0, 0, 300, 300);
    RenderResult r = renderer.Render(emf);
    zbrmeta::ExpectConverted(r);
    EXPECT_EQ(r.LogCount(zbrmeta::kUnsupportedWarning), 0);
    zbrpdf::Raster page = zbrpdf::RenderPage(r.pdf, 1, 72);
    // The column (mod 8) that holds the most red pixels.
    int count[8] = {};
    // Each column modulo 8 is met 8 times over 10 rows, so a fully red one counts 80.
    for (int x = 100; x < 164; ++x)
      for (int y = 100; y < 110; ++y) count[x % 8] += zbrpdf::ColourDistance(page, x, y, 255, 0, 0) <= 40;
    // If no red is found both calls return 0, and the comparison below fails as it should.
    int best = 0;
    for (int i = 1; i < 8; ++i)
      if (count[i] > count[best]) best = i;
    return best;
  };
  const int plain = column(0), moved = column(3);
  // Only the shift counts, not where the lines start. Adding 8 keeps the value from going negative
  // when the shift wraps: from 6 to 1 gives (1 - 6 + 8) % 8 = 3.
  EXPECT_EQ((moved - plain + 8) % 8, 3);
}

// Records that only warned before are drawn without the warning; those that
// cannot be drawn still take it once.
TEST(MetaDraw, TheWarningIsLeftForWhatCannotBeDrawn) {
  zbrmeta::MetaRenderer renderer;
  {
    EmfWriter emf;
    // These records are checked through the log alone; the other tests probe their pixels.
    emf.Poly32(3, kOuter);
    emf.Poly32(4, kOuter);
    emf.Poly32(2, {{0, 0}, {1, 1}, {2, 2}, {3, 3}});
    // The records of types 5 and 6 draw from the current position, so one is set first.
    emf.MoveToEx(0, 0);
    emf.Poly32(5, {{1, 1}, {2, 2}, {3, 3}});
    emf.Poly32(6, {{4, 4}});
    emf.PolyPoly32(7, {kOuter, kInner});
    emf.PolyPoly32(8, {kOuter, kInner});
    emf.Poly16Record(88, {{1, 1}, {2, 2}, {3, 3}});
    emf.Poly16Record(89, {{5, 5}});
    emf.PolyPolyline16({kOuter});
    emf.PolyDraw({{1, 1}, {9, 9}}, {6, 2});
    emf.PolyDraw({{1, 1}, {9, 9}}, {6, 2}, true);
    emf.ArcTo(0, 0, 10, 10, {10, 5}, {5, 0});
    emf.AngleArc(5, 5, 5, 0, 45);
    emf.Chord(0, 0, 10, 10, {10, 5}, {5, 0});
    emf.SetPixelV(3, 3, 0);
    emf.GradientFill({{0, 0, 0}, {10, 10, 0xFFFFFF}}, {{0, 1}}, 0);
    emf.RegionRecord(71, {{0, 0, 5, 5}}, 0x80000004);
    emf.RegionRecord(72, {{0, 0, 5, 5}}, 0x80000004);
    emf.RegionRecord(74, {{0, 0, 5, 5}});
    emf.BeginPath();
    emf.Rectangle(0, 0, 10, 10);
    emf.CloseFigure();
    emf.EndPath();
    // Needs the path closed off by EndPath just above; mode 1 intersects it with the clip.
    emf.SelectClipPath(1);
    emf.ExcludeClipRect(0, 0, 1, 1);
    emf.OffsetClipRgn(1, 1);
    emf.SetArcDirection(2);
    emf.CreateBrushIndirect(1, 2, 0, 3);
    RenderResult r = renderer.Render(emf);
    zbrmeta::ExpectConverted(r);
    EXPECT_EQ(r.LogCount(zbrmeta::kUnsupportedWarning), 0);
  }
  {
    EmfWriter emf;
    emf.RegionRecord(73, {{0, 0, 5, 5}});  // INVERTRGN
    emf.Record(79, zbrtest::Bytes().Fill(100));  // PLGBLT without a bitmap
    RenderResult r = renderer.Render(emf);
    zbrmeta::ExpectConverted(r);
    // Two different types fail here, yet the general warning is logged once. The comparison of the
    // whole log below also fixes the order and rules out further lines.
    EXPECT_EQ(r.LogCount(zbrmeta::kUnsupportedWarning), 1);
    // Each type named once, after the warning.
    EXPECT_EQ(r.log, (std::vector<std::string>{zbrmeta::kUnsupportedWarning, "  Meta record type 73 not converted exactly",
                                               "  Meta record type 79 not converted exactly"}));
  }
}

}  // namespace
