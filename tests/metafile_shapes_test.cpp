// Shapes, path brackets and pattern fills on the page: the operators each
// record writes, where they land (GDI's positions at 72 dpi in the initial
// map mode, one logical unit per point), and the sequences that must never
// reach libHaru without a path.
#include <gtest/gtest.h>

#include <hpdf.h>

#include <chrono>

#include "support/meta_render.h"
#include "support/pdf_probe.h"

namespace {

using zbrmeta::Op;
using zbrmeta::RenderOptions;
using zbrmeta::RenderResult;
using zbrtest::Bytes;
using zbrtest::EmfWriter;
using zbrtest::Pt;

// PDF measures y from the bottom of the page and GDI from the top. A GDI y of 100 is therefore
// expected at 800 - 100 = 700.
constexpr double kPageHeight = 800;

// A solid 24-bit DIB of one colour (0xRRGGBB).
zbrtest::Dib SolidDib(int width, int height, uint32_t rgb) {
  // All rows are the same, so the result doesn't depend on whether the bitmap is read from the top
  // or from the bottom.
  zbrtest::DibSpec spec;
  spec.width = width;
  spec.height = height;
  zbrtest::Dib dib;
  dib.bmi = zbrtest::DibHeader(spec);
  Bytes row;
  // A 24-bit DIB stores blue first, then green, then red. 0x0000FF gives the bytes FF 00 00, which
  // is blue.
  for (int x = 0; x < width; ++x) row.U8(rgb).U8(rgb >> 8).U8(rgb >> 16);
  // DIB rows end on a multiple of four bytes. Eight pixels take 24 bytes and need no padding, but
  // a single pixel takes 3 and gets one more.
  row.Align(4);
  for (int y = 0; y < height; ++y) dib.bits += row.str();
  return dib;
}

// The operator string covers the whole drawing, and an empty one means that the records must leave
// no drawing operator at all.
struct ShapeCase {
  const char* label;
  std::function<void(EmfWriter&)> records;
  std::string ops;
  int warnings;
};

// Each case plain and centred: the measuring pass adds no operator.
void RunShapeCases(const std::vector<ShapeCase>& cases) {
  zbrmeta::MetaRenderer renderer;
  for (const ShapeCase& c : cases) {
    // Centring needs the extent of the drawing first, so the records are gone through once more to
    // measure it. Running both ways shows that this pass neither draws nor warns on its own.
    for (bool centre : {false, true}) {
      SCOPED_TRACE(testing::Message() << c.label << (centre ? ", centred" : ""));
      EmfWriter emf;
      c.records(emf);
      RenderOptions o;
      o.centre = centre;
      RenderResult r = renderer.Render(emf, o);
      // The conversion is checked for rows with an empty string too: writing nothing is only right
      // if the PDF still comes out.
      zbrmeta::ExpectConverted(r);
      EXPECT_EQ(r.DrawingOps(), c.ops);
      EXPECT_EQ(r.LogCount(zbrmeta::kUnsupportedWarning), c.warnings);
    }
  }
}

TEST(MetaShapes, EachShapeWritesItsPath) {
  // An arc runs counter-clockwise from its first point to its second, with one c for each quarter.
  // From (100, 50) to (50, 0) is one quarter, and swapping the points gives the other three. A pie
  // goes from the centre to the arc and back, while a chord closes the arc with h.
  RunShapeCases({
      {"rectangle", [](EmfWriter& e) { e.Rectangle(10, 10, 50, 50); }, "re B", 0},
      {"round rectangle: four round corners", [](EmfWriter& e) { e.RoundRect(10, 10, 50, 50, 5, 5); },
       "m l c l c l c l c h B", 0},
      {"ellipse: four quarters", [](EmfWriter& e) { e.Ellipse(0, 0, 100, 50); }, "m c c c c B", 0},
      {"polygon", [](EmfWriter& e) { e.Polygon16({{0, 0}, {50, 0}, {25, 40}}); }, "m l l h B", 0},
      {"polyline", [](EmfWriter& e) { e.Polyline16({{0, 0}, {50, 0}, {25, 40}}); }, "m l l S", 0},
      {"32-bit polyline", [](EmfWriter& e) { e.Polyline({{0, 0}, {50, 0}}); }, "m l S", 0},
      {"lines", [](EmfWriter& e) {
         // Outside a bracket each LINETO is a path of its own, stroked at once. The second starts
         // at (10, 0), where the first ended, because the current position moves along with the
         // line.
         e.MoveToEx(0, 0);
         e.LineTo(10, 0);
         e.LineTo(10, 10);
       }, "m l S m l S", 0},
      {"Beziers of 7 points: two", [](EmfWriter& e) {
         // The first curve takes four points and each further one three, starting from the last
         // end point: 1 + 2 * 3 = 7. Outside a bracket each curve is stroked separately.
         e.PolyBezier16({{0, 0}, {10, 0}, {20, 10}, {30, 10}, {40, 10}, {50, 0}, {60, 0}});
       }, "m c S m c S", 0},
      {"Beziers of 6 points: one", [](EmfWriter& e) {
         // (6 - 1) / 3 leaves one whole curve. The two points left over can't form another and are
         // dropped without a warning.
         e.PolyBezier16({{0, 0}, {10, 0}, {20, 10}, {30, 10}, {40, 10}, {50, 0}});
       }, "m c S", 0},
      {"Beziers of 3 points: none", [](EmfWriter& e) { e.PolyBezier16({{0, 0}, {10, 0}, {20, 10}}); }, "", 0},
      {"arc, upper right quarter", [](EmfWriter& e) { e.Arc(0, 0, 100, 100, {100, 50}, {50, 0}); }, "m c S", 0},
      {"arc, the other three", [](EmfWriter& e) { e.Arc(0, 0, 100, 100, {50, 0}, {100, 50}); }, "m c c c S", 0},
      {"arc, equal points: full", [](EmfWriter& e) { e.Arc(0, 0, 100, 100, {70, 30}, {70, 30}); }, "m c c c c S", 0},
      {"pie", [](EmfWriter& e) { e.Pie(0, 0, 100, 100, {100, 50}, {50, 0}); }, "m l c l B", 0},
      {"chord: the arc closed by a line", [](EmfWriter& e) { e.Chord(0, 0, 100, 100, {100, 50}, {50, 0}); },
       "m c h B", 0},
      {"null pen: polyline skipped", [](EmfWriter& e) {
         // A polyline and an arc have no inside to fill, so without a pen nothing remains to be
         // painted. The path must not be started either, or it would stay open for the next
         // record.
         e.SelectObject(0x80000008);
         e.Polyline16({{0, 0}, {50, 0}});
         e.Arc(0, 0, 100, 100, {100, 50}, {50, 0});
       }, "", 0},
      {"null pen and brush: areas skipped", [](EmfWriter& e) {
         // With neither outline nor fill, the area shapes write no path. This is valid input, so
         // no warning is expected.
         e.SelectObject(0x80000008);
         e.SelectObject(0x80000005);
         e.Rectangle(10, 10, 50, 50);
         e.Ellipse(10, 10, 50, 50);
         e.Polygon16({{0, 0}, {50, 0}, {25, 40}});
       }, "", 0},
  });
}

// Records that once reached libHaru's painting operators with no path
// under construction (which fails the whole PDF).
TEST(MetaShapes, NothingIsPaintedWithoutAPath) {
  // The rows reach the painting records with an empty path, with no path, or with shapes that
  // leave nothing. The last two span from (1000, 500) to (1000, 499) around the centre (500, 500),
  // about 0.11 degrees, which is too little for a curve.
  RunShapeCases({
      {"empty bracket, fill", [](EmfWriter& e) { e.BeginPath(); e.EndPath(); e.FillPath(); }, "", 0},
      {"empty bracket, stroke", [](EmfWriter& e) { e.BeginPath(); e.EndPath(); e.StrokePath(); }, "", 0},
      {"empty bracket, both", [](EmfWriter& e) { e.BeginPath(); e.EndPath(); e.StrokeAndFillPath(); }, "", 0},
      {"empty bracket, abort", [](EmfWriter& e) { e.BeginPath(); e.AbortPath(); }, "", 0},
      {"fill without a bracket", [](EmfWriter& e) { e.FillPath(); e.StrokePath(); }, "", 0},
      {"a bracket of a Bezier from the current position, closed", [](EmfWriter& e) {
         // PolyBezierTo16 takes its start from the current position, so three points make a whole
         // curve. The h comes from CloseFigure, and FillPath adds only the f.
         e.BeginPath();
         e.MoveToEx(0, 0);
         e.PolyBezierTo16({{10, 0}, {20, 10}, {30, 10}});
         e.CloseFigure();
         e.EndPath();
         e.FillPath();
       }, "m c h f", 0},
      {"a bracket of skipped shapes", [](EmfWriter& e) {
         // The polyline comes after the bracket has ended, so it is no part of the path and the
         // null pen skips it. StrokePath is then left with an empty path.
         e.SelectObject(0x80000008);
         e.BeginPath();
         e.EndPath();
         e.Polyline16({{0, 0}, {50, 0}});
         e.StrokePath();
       }, "", 0},
      {"polygon of no points", [](EmfWriter& e) { e.Polygon16({}); }, "", 0},
      {"polyline of no points", [](EmfWriter& e) { e.Polyline16({}); }, "", 0},
      {"polypolygon of an empty polygon", [](EmfWriter& e) { e.PolyPolygon16({{}}); }, "", 0},
      {"pie under a degree", [](EmfWriter& e) { e.Pie(0, 0, 1000, 1000, {1000, 500}, {1000, 499}); }, "", 0},
      {"arc under a degree", [](EmfWriter& e) { e.Arc(0, 0, 1000, 1000, {1000, 500}, {1000, 499}); }, "", 0},
  });
}

// Between BeginPath and EndPath shapes only add to the path. The paint operator comes from the
// record after the bracket, so each bracket here ends in a single one, or in none when it is
// aborted.
TEST(MetaShapes, PathBrackets) {
  RunShapeCases({
      {"a polygon is closed, filled at FILLPATH", [](EmfWriter& e) {
         e.BeginPath();
         e.Polygon16({{0, 0}, {50, 0}, {25, 40}});
         e.EndPath();
         e.FillPath();
       }, "m l l h f", 0},
      {"lines continue one figure", [](EmfWriter& e) {
         // Inside a bracket LINETO extends the open figure and writes no m of its own. The second
         // MoveToEx begins another figure in the same path, so one S strokes both.
         e.BeginPath();
         e.MoveToEx(0, 0);
         e.LineTo(100, 0);
         e.LineTo(100, 100);
         e.LineTo(0, 100);
         e.MoveToEx(200, 200);
         e.LineTo(300, 200);
         e.EndPath();
         e.StrokePath();
       }, "m l l l m l S", 0},
      {"Beziers join inside a bracket", [](EmfWriter& e) {
         // The same seven points give "m c S m c S" outside a bracket. Here the second curve goes
         // on from the first, so the figure has one m and can be filled as a whole.
         e.BeginPath();
         e.PolyBezier16({{0, 0}, {10, 0}, {20, 10}, {30, 10}, {40, 10}, {50, 0}, {60, 0}});
         e.EndPath();
         e.StrokeAndFillPath();
       }, "m c c h B", 0},  // the figure is closed before it is stroked
      {"the fill mode decides FILLPATH", [](EmfWriter& e) {
         // Mode 1 is alternate, which PDF writes with a star. It applies to filling alone and to
         // filling with stroking, so both brackets are needed: f* for one and B* for the other.
         e.SetPolyFillMode(1);
         e.BeginPath();
         e.Rectangle(0, 0, 10, 10);
         e.EndPath();
         e.FillPath();
         e.BeginPath();
         e.Rectangle(0, 0, 10, 10);
         e.EndPath();
         e.StrokeAndFillPath();
       }, "re f* re B*", 0},
      {"a null pen adds to a bracket", [](EmfWriter& e) {
         // A null pen skips a polyline that is drawn directly, but inside a bracket the shape is
         // geometry and must be kept. StrokePath then writes its S for the gathered path.
         e.SelectObject(0x80000008);
         e.BeginPath();
         e.Polyline16({{0, 0}, {50, 0}});
         e.EndPath();
         e.StrokePath();
       }, "m l S", 0},
      {"abort discards; the next shape paints only itself", [](EmfWriter& e) {
         // Had the aborted shapes stayed behind, their operators would come before the last
         // rectangle or be painted along with it. One re shows that they are gone.
         e.BeginPath();
         e.Rectangle(0, 0, 10, 10);
         e.Ellipse(0, 0, 10, 10);
         e.AbortPath();
         e.Rectangle(20, 20, 30, 30);
       }, "re B", 0},
      // State, objects, fonts and saved states inside a bracket are written
      // before the path: libHaru never sees them while a path is open.
      {"state records inside a bracket", [](EmfWriter& e) {
         // The pen gives RG w d, the font Tf, and the map mode a second Tf. SaveDC and RestoreDC
         // put q and Q around the black brush's rg, so that colour no longer applies when the path
         // is painted. The rectangle, though recorded first, is written last.
         e.BeginPath();
         e.Rectangle(0, 0, 10, 10);
         e.CreatePen(1, 2, 3, 0x0000FF);
         e.SelectObject(1);
         e.SelectObject(0x8000000C);
         e.SetMapMode(1);
         e.SaveDC();
         e.SelectObject(0x80000004);
         e.RestoreDC();
         e.EndPath();
         e.StrokeAndFillPath();
       }, "RG w d Tf Tf q rg Q re B", 0},  // SETMAPMODE sizes the font anew
  });
}

// An outer and an inner square, inner polygons cut holes by the fill mode
// (both squares wound the same way, or the inner one reversed).
TEST(MetaShapes, PolyPolygonHoles) {
  // Listed in this order, outer and inner run the same way round, so a point in the middle has
  // winding number 2. With the reversed square the two turns cancel to 0.
  const std::vector<Pt> outer = {{0, 0}, {200, 0}, {200, 200}, {0, 200}};
  const std::vector<Pt> inner = {{50, 50}, {150, 50}, {150, 150}, {50, 150}};
  const std::vector<Pt> reversed = {{50, 50}, {50, 150}, {150, 150}, {150, 50}};
  struct Case {
    const char* label;
    int fillMode;
    bool reverse;
    bool bracket;
    bool hole;
  };
  // The alternate rule counts crossings, two from the middle to the outside, so direction doesn't
  // matter and there is a hole. The winding rule leaves one only where the sum is 0, which needs
  // the reversed square.
  const Case cases[] = {
      {"alternate", 1, false, false, true},       {"winding, same way", 2, false, false, false},
      {"winding, reversed", 2, true, false, true}, {"alternate in a bracket", 1, false, true, true},
      {"winding in a bracket", 2, false, true, false},
  };
  zbrmeta::MetaRenderer renderer;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    EmfWriter emf;
    // No outline and a black fill: every dark pixel comes from the fill rule, and a hole shows the
    // white page.
    emf.SelectObject(0x80000008);
    emf.SelectObject(0x80000004);
    emf.SetPolyFillMode(c.fillMode);
    if (c.bracket) emf.BeginPath();
    emf.PolyPolygon16({outer, c.reverse ? reversed : inner});
    if (c.bracket) {
      emf.EndPath();
      emf.FillPath();
    }
    RenderResult r = renderer.Render(emf);
    zbrmeta::ExpectConverted(r);
    // Both polygons must share one paint operator. Painted one after the other, the inner square
    // would simply be filled again and no hole could appear.
    EXPECT_EQ(r.Count(c.fillMode == 1 ? "f*" : "f"), 1) << r.content;  // one path, painted once
    zbrpdf::Raster page = zbrpdf::RenderPage(r.pdf, 1, 72);
    ASSERT_TRUE(page.ok());
    EXPECT_LE(zbrpdf::ColourDistance(page, 25, 25, 0, 0, 0), 8);  // the ring
    // (100, 100) lies inside both squares, while (25, 25) above lies only in the outer one, whose
    // inner edge starts at 50.
    int centre = c.hole ? 255 : 0;
    EXPECT_LE(zbrpdf::ColourDistance(page, 100, 100, centre, centre, centre), 8);
  }
}

// Where shapes land: GDI's device positions at one pixel per point.
TEST(MetaShapes, PixelsWhereGdiPutsThem) {
  EmfWriter emf;
  // Without a pen no outline widens the shapes, so probes close to an edge test the fill alone.
  emf.SelectObject(0x80000008);
  emf.SelectObject(0x80000004);
  emf.Ellipse(100, 100, 300, 200);  // centre (200, 150)
  emf.BeginPath();
  emf.MoveToEx(400, 100);
  emf.LineTo(500, 100);
  emf.LineTo(500, 200);  // a triangle: lines of one figure fill it
  emf.EndPath();
  emf.FillPath();
  // The centre is (200, 400). From (300, 400) counter-clockwise to (200, 300) is the upper right
  // quarter, and the probes take one point from each quarter.
  emf.Pie(100, 300, 300, 500, {300, 400}, {200, 300});  // the upper right quarter
  zbrmeta::MetaRenderer renderer;
  RenderResult r = renderer.Render(emf);
  zbrmeta::ExpectConverted(r);
  zbrpdf::Raster page = zbrpdf::RenderPage(r.pdf, 1, 72);
  ASSERT_TRUE(page.ok());
  struct Probe {
    int x, y;
    bool black;
  };
  // (110, 110) is inside the ellipse's box but outside its curve: 0.9 squared plus 0.8 squared is
  // 1.45, above 1. (105, 150) is just inside, with 0.95 squared. In the triangle x - 400 must
  // exceed y - 100: 90 against 10 at (490, 110), but 10 against 90 at (410, 190).
  const Probe probes[] = {
      {200, 150, true},  {110, 110, false}, {290, 190, false}, {105, 150, true},  // ellipse
      {490, 110, true},  {410, 190, false},                                      // triangle
      {250, 350, true},  {150, 350, false}, {250, 450, false}, {150, 450, false},  // pie quarter
  };
  for (const Probe& p : probes) {
    int v = p.black ? 0 : 255;
    EXPECT_LE(zbrpdf::ColourDistance(page, p.x, p.y, v, v, v), 8) << p.x << "," << p.y;
  }
  // The ellipse starts at its top and runs counter-clockwise on the page.
  std::vector<Op> m = r.Named("m");
  // The ellipse is the first shape recorded, so the first m and the first c belong to it. The
  // check keeps the indexing below within the vector.
  ASSERT_FALSE(m.empty());
  EXPECT_NEAR(m[0].args[0], 200, 0.01);
  EXPECT_NEAR(m[0].args[1], kPageHeight - 100, 0.01);
  std::vector<Op> c = r.Named("c");
  ASSERT_GE(c.size(), 1u);
  // The operands of c are two control points and then the end point, so numbers 4 and 5 hold where
  // the first quarter ends.
  EXPECT_NEAR(c[0].args[4], 100, 0.01);  // then the left end
  EXPECT_NEAR(c[0].args[5], kPageHeight - 150, 0.01);
}

// Pattern brushes: one point per bitmap pixel, tiles on a grid from the
// page's origin over the path's bounds, each fill in its own saved state.
TEST(MetaShapes, PatternFills) {
  zbrmeta::MetaRenderer renderer;
  {
    SCOPED_TRACE("tiles over the bounds (20, 30)-(50, 45)");
    EmfWriter emf;
    emf.CreateDibPatternBrushPt(1, SolidDib(8, 8, 0x0000FF));
    emf.SelectObject(1);
    // The y values are turned round so that the rectangle lies at 30 to 45 counted from the
    // bottom, the direction in which the tile positions are read below.
    emf.Rectangle(20, 800 - 45, 50, 800 - 30);
    RenderResult r = renderer.Render(emf);
    zbrmeta::ExpectConverted(r);
    EXPECT_EQ(r.LogCount(zbrmeta::kUnsupportedWarning), 0);
    EXPECT_EQ(r.Count("Do"), 15);
    std::vector<double> xs, ys;
    // Each tile has its own cm: operands 0 and 3 are its size, 4 and 5 its corner. Looking along
    // the row at 24 and up the column at 16 gives both axes of the grid.
    for (const Op& o : r.Named("cm")) {
      ASSERT_EQ(o.args.size(), 6u);
      EXPECT_EQ(o.args[0], 8);
      EXPECT_EQ(o.args[3], 8);
      if (o.args[5] == 24) xs.push_back(o.args[4]);
      if (o.args[4] == 16) ys.push_back(o.args[5]);
    }
    // The grid starts at the multiple of 8 at or below each edge: 20 gives 16 and 30 gives 24. It
    // goes on while a tile starts before the far edge, 50 or 45, which makes 5 * 3 = 15 tiles.
    EXPECT_EQ(xs, (std::vector<double>{16, 24, 32, 40, 48}));
    EXPECT_EQ(ys, (std::vector<double>{24, 32, 40}));
    std::string ops = r.DrawingOps();
    // The shape becomes a clip and n ends its path unpainted. The tiles reach past the rectangle
    // on its sides, from 16 to 56 across, and the clip cuts them back to it.
    EXPECT_EQ(ops.substr(0, 9), "q re W n ");
  }
  {
    SCOPED_TRACE("a second pattern shape is not clipped by the first");
    EmfWriter emf;
    emf.SelectObject(0x80000008);
    // SolidDib takes 0xRRGGBB, so this is blue, while the same number given to a pen or solid
    // brush record means red.
    emf.CreateDibPatternBrushPt(1, SolidDib(8, 8, 0x0000FF));
    emf.SelectObject(1);
    emf.Rectangle(16, 16, 64, 64);
    // The ellipse has no point in common with the first rectangle. If the clip of that fill were
    // still in force, nothing of the ellipse would be visible.
    emf.Ellipse(200, 200, 300, 300);
    emf.SelectObject(0x80000004);
    emf.Rectangle(400, 400, 440, 440);  // and the next brush fills where it should
    RenderResult r = renderer.Render(emf);
    zbrmeta::ExpectConverted(r);
    zbrpdf::Raster page = zbrpdf::RenderPage(r.pdf, 1, 72);
    ASSERT_TRUE(page.ok());
    EXPECT_LE(zbrpdf::ColourDistance(page, 40, 40, 0, 0, 255), 8);
    EXPECT_LE(zbrpdf::ColourDistance(page, 250, 250, 0, 0, 255), 8);
    EXPECT_LE(zbrpdf::ColourDistance(page, 205, 205, 255, 255, 255), 8);  // outside the ellipse
    EXPECT_LE(zbrpdf::ColourDistance(page, 420, 420, 0, 0, 0), 8);
  }
  {
    SCOPED_TRACE("a 1 x 1 pattern on a huge rectangle");
    EmfWriter emf;
    emf.CreateDibPatternBrushPt(1, SolidDib(1, 1, 0x00FF00));
    emf.SelectObject(1);
    // One tile for each point would mean 10^12 images. The tiles stop at 16384 and one warning is
    // logged, so the file stays within bounds and the conversion still succeeds.
    emf.Rectangle(0, 0, 1000000, 1000000);
    RenderResult r = renderer.Render(emf);
    zbrmeta::ExpectConverted(r);
    EXPECT_EQ(r.LogCount(zbrmeta::kUnsupportedWarning), 1);
    EXPECT_EQ(r.Count("Do"), 16384);
  }
}

}  // namespace
