// Record dispatch and device-context state: saved states against libHaru's
// limits, the warning and error lines, hostile records, world transforms,
// map modes and the window/viewport scale.
#include <gtest/gtest.h>

#include <hpdf.h>

#include <cmath>
#include <limits>

#include "core/settings.h"
#include "support/meta_render.h"
#include "support/pdf_probe.h"

namespace {

using zbrmeta::Op;
using zbrmeta::RenderOptions;
using zbrmeta::RenderResult;
using zbrtest::Bytes;
using zbrtest::EmfWriter;

// How many log lines are not the one-time warning or the types it names.
int OtherLines(const RenderResult& r) {
  int n = 0;
  // The comparison yields true or false, which adds 1 for each line that is neither the warning
  // nor one of its types.
  for (const std::string& m : r.log) n += !zbrmeta::IsWarningLine(m);
  return n;
}

// SAVEDC and RESTOREDC in every unbalanced form, also on a page that has
// used most of libHaru's 28 graphics states before the drawing.
TEST(MetaState, SavedStatesStayWithinLibharuAndBalance) {
  // The counts drive the loops below. Together they cover a stack that is too short, one far
  // deeper than libHaru allows, and a page whose own states leave little or no room.
  struct Case {
    const char* label;
    int pageSaves;  // q written by the job before the drawing
    int saves;
    int restores;
    bool restoreFirst;
    int warnings;
  };
  const Case cases[] = {
      {"restore as the first record", 0, 0, 1, true, 1},
      {"more restores than saves", 0, 2, 5, false, 1},
      {"101 nested saves, never restored", 0, 101, 0, false, 0},
      {"101 saves, 101 restores", 0, 101, 101, false, 0},
      {"30 saves on a page 20 states deep", 20, 30, 30, false, 0},
      {"a page at libHaru's limit", 27, 3, 3, false, 0},
  };
  zbrmeta::MetaRenderer renderer;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    EmfWriter emf;
    // Nothing has been saved at this point, so the record has no state to return to. It must leave
    // the page's own states alone and give just the warning.
    if (c.restoreFirst) emf.RestoreDC();
    emf.CreateBrushIndirect(1, 0, 0x0000FF);  // red at level 0
    emf.SelectObject(1);
    // The saves come between the two brushes: red belongs to the state being saved and blue to the
    // innermost level. The colour of the rectangle then tells which level was current at the end.
    for (int i = 0; i < c.saves; ++i) emf.SaveDC();
    emf.CreateBrushIndirect(2, 0, 0xFF0000);  // blue inside
    emf.SelectObject(2);
    for (int i = 0; i < c.restores; ++i) emf.RestoreDC();
    emf.Rectangle(10, 10, 60, 60);
    RenderOptions o;
    // The job's own states are opened before the drawing and closed after it. If the drawing wrote
    // one Q too many or too few, the two hooks would no longer pair up.
    o.before = [&](HPDF_Doc, HPDF_Page page) {
      for (int i = 0; i < c.pageSaves; ++i) HPDF_Page_GSave(page);
    };
    o.after = [&](HPDF_Doc, HPDF_Page page) {
      for (int i = 0; i < c.pageSaves; ++i) HPDF_Page_GRestore(page);
    };
    RenderResult r = renderer.Render(emf, o);
    zbrmeta::ExpectConverted(r);
    // Surplus restores share one warning: with 2 saves and 5 restores three have nothing to
    // restore, yet the count is 1. Saves that are never restored are valid and give none.
    EXPECT_EQ(r.LogCount(zbrmeta::kUnsupportedWarning), c.warnings);
    EXPECT_EQ(OtherLines(r), 0);
    // Restored as often as saved, the rectangle is red again; a page with
    // no state left keeps the last colour.
    bool red = c.saves > 0 && c.restores >= c.saves && c.pageSaves < 27;
    // The colour is read from the rendered page because the operators depend on how many real
    // states were available. With 101 saves and no restore it is blue; with 2 saves and 5 restores
    // it is red, as the surplus ones change nothing.
    zbrpdf::Raster page = zbrpdf::RenderPage(r.pdf, 1, 72);
    ASSERT_TRUE(page.ok());
    EXPECT_LE(zbrpdf::ColourDistance(page, 35, 35, red ? 255 : 0, 0, red ? 0 : 255), 8);
  }
}

TEST(MetaState, UnsupportedRecordsWarnOnceAndInvalidTypesAreLogged) {
  EmfWriter emf;
  emf.Record(2, Bytes().Rect(0, 0, 1, 1).U32(0));   // POLYBEZIER: warning only
  emf.Record(53, Bytes().Fill(16));                 // EXTFLOODFILL
  // An unknown type number gets an error line of its own, which names it, apart from the shared
  // warning for records that are known but not handled.
  emf.Record(121, Bytes());                         // beyond the format's types
  emf.SetRop2(7);                                   // R2_XORPEN
  emf.SetRop2(13);
  emf.Record(21, Bytes().U32(4));                   // SETSTRETCHBLTMODE HALFTONE: silent
  emf.Record(98, Bytes().U32(5));                   // SETICMMODE 5
  emf.SetWindowOrgEx(0, 0);
  emf.SetWindowOrgEx(5, 5);
  zbrmeta::MetaRenderer renderer;
  // Centring reads the records twice. The warning is held to one for the whole drawing, but the
  // line for type 121 comes from each pass, hence 2 against 1.
  for (bool centre : {false, true}) {
    RenderOptions o;
    o.centre = centre;
    RenderResult r = renderer.Render(emf, o);
    zbrmeta::ExpectConverted(r);
    EXPECT_EQ(r.LogCount(zbrmeta::kUnsupportedWarning), 1);
    EXPECT_EQ(r.LogCount("ERROR: Meta record type 121 not valid"), centre ? 2 : 1);
  }
}

// Each handled record type, cut short or with counts and sizes that point
// outside it: converted with at most the warning, nothing else.
TEST(MetaState, HostileRecordsAreSkipped) {
  std::vector<std::pair<std::string, std::function<void(EmfWriter&)>>> cases;
  // A record with no parameters ends right after its type and size, so reading any field would run
  // into the next record. A handler must check the length before its first access.
  for (uint32_t type : {4u, 9u, 10u, 11u, 12u, 13u, 17u, 18u, 19u, 20u, 21u, 22u, 24u, 25u, 27u, 30u, 35u, 36u, 37u,
                        38u, 39u, 40u, 42u, 43u, 44u, 45u, 47u, 49u, 54u, 70u, 75u, 85u, 86u, 87u, 91u, 95u, 98u,
                        2u, 3u, 5u, 6u, 7u, 8u, 15u, 26u, 28u, 29u, 41u, 46u, 55u, 56u, 57u, 61u, 67u, 71u, 72u,
                        73u, 74u, 88u, 89u, 90u, 92u, 93u, 118u}) {
    // The type is captured by value, because the function is stored and runs long after the loop
    // variable is gone.
    cases.emplace_back("type " + std::to_string(type) + " without parameters",
                       [type](EmfWriter& e) { e.Record(type, Bytes()); });
  }
  cases.emplace_back("POLYGON16 announcing 1000 points", [](EmfWriter& e) {
    // Four 16-bit numbers are two points, against 1000 announced. The count has to be checked
    // against the bytes the record really holds.
    e.Record(86, Bytes().Rect(0, 0, 10, 10).U32(1000).I16(1).I16(2).I16(3).I16(4));
  });
  cases.emplace_back("POLYLINE announcing 0x20000000 points", [](EmfWriter& e) {
    // At 8 bytes a point, 0x20000000 points take 2^32 bytes, which is 0 in 32-bit arithmetic. A
    // size check done in 32 bits would let this count through.
    e.Record(4, Bytes().Rect(0, 0, 10, 10).U32(0x20000000u).Point(1, 2));
  });
  cases.emplace_back("POLYPOLYGON16 counts beyond the points", [](EmfWriter& e) {
    // Two polygons with 2 and 0xFFFFFFFF points add up to 1 in 32 bits, less than the 4 points
    // announced. Each count has to be checked, and not just the sum.
    e.Record(91, Bytes().Rect(0, 0, 10, 10).U32(2).U32(4).U32(2).U32(0xFFFFFFFFu).I16(1).I16(1).I16(2).I16(2));
  });
  cases.emplace_back("POLYPOLYGON16 with 0xFFFFFFFF polygons", [](EmfWriter& e) {
    // Four bytes for each count make a table far longer than the record, and a 32-bit product
    // would wrap to 0xFFFFFFFC.
    e.Record(91, Bytes().Rect(0, 0, 10, 10).U32(0xFFFFFFFFu).U32(0));
  });
  cases.emplace_back("EXTSELECTCLIPRGN region larger than the record", [](EmfWriter& e) {
    // The region data claims 0x7FFFFFF0 bytes, while the record carries one header and one
    // rectangle.
    e.Record(75, Bytes().U32(0x7FFFFFF0u).U32(1).U32(32).U32(1).U32(1).U32(16).Rect(0, 0, 5, 5));
  });
  cases.emplace_back("GDICOMMENT data larger than the record", [](EmfWriter& e) {
    // A size this close to 2^32 wraps to a small number when 16 or more is added, so an end
    // computed as offset plus size could seem to lie inside the record.
    e.Record(70, Bytes().U32(0xFFFFFFF0u).U32(0x43494447u).U32(0x80000001u));
  });
  cases.emplace_back("EXTCREATEPEN with a bitmap outside the record", [](EmfWriter& e) {
    // The eleven values and the 8 bytes of type and size make 52 bytes, so offset 52 is the very
    // end of the record and the 0x1000 bytes announced there lie wholly outside it.
    e.Record(95, Bytes().U32(1).U32(52).U32(0x1000).U32(52).U32(4).U32(0x10000).U32(1).U32(5).U32(0).U32(0).U32(0));
  });
  cases.emplace_back("SELECTOBJECT index 250", [](EmfWriter& e) { e.SelectObject(250); });
  cases.emplace_back("DELETEOBJECT index 0x7FFFFFFF", [](EmfWriter& e) { e.DeleteObject(0x7FFFFFFFu); });
  zbrmeta::MetaRenderer renderer;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.first);
    EmfWriter emf;
    c.second(emf);
    // The rectangle shows that reading goes on at the right place: a bad record must cost neither
    // the records after it nor the state they need.
    emf.Rectangle(10, 10, 20, 20);
    RenderResult r = renderer.Render(emf);
    zbrmeta::ExpectConverted(r);
    for (const std::string& line : r.log) {
      if (!zbrmeta::IsWarningLine(line)) {
        // Besides the warning only the index error may appear, which the rows with indexes 250 and
        // 0x7FFFFFFF can cause. Searching from position 0 tests how the line begins.
        EXPECT_EQ(line.rfind("ERROR: Object index ", 0), 0u) << line;
      }
    }
    // Exactly one re: the rectangle is there, and the broken record has drawn none of its own.
    EXPECT_EQ(r.Count("re"), 1) << r.content;
  }
}

TEST(MetaState, ObjectIndexAboveTheTableIsRefused) {
  EmfWriter emf;
  emf.SelectObject(250);
  // 201 is the first index beyond the limit, so this tests the edge itself on creation, while 250
  // above tests selection. Each logs its own line, and both share the one warning.
  emf.CreatePen(201, 0, 1, 0);
  zbrmeta::MetaRenderer renderer;
  RenderResult r = renderer.Render(emf);
  zbrmeta::ExpectConverted(r);
  EXPECT_EQ(r.LogCount("ERROR: Object index 250 outside limit (200)"), 1);
  EXPECT_EQ(r.LogCount("ERROR: Object index 201 outside limit (200)"), 1);
  EXPECT_EQ(r.LogCount(zbrmeta::kUnsupportedWarning), 1);
}

// The rectangle (10, 20)-(60, 50) under a world transform record; the
// page at 72 dpi in map mode 7 takes logical units as points.
TEST(MetaState, WorldTransformRecords) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  // The expected place is given from the top of the page, as GDI counts, and is turned into PDF's
  // bottom corner in the comparison.
  struct Case {
    const char* label;
    std::function<void(EmfWriter&)> records;
    double x, yTop, w, h;  // the rectangle on the page (y from the top)
    int warnings;
  };
  // The six numbers are the 2 x 2 matrix followed by the shift: x becomes 2 * 10 + 100 = 120, y
  // becomes 2 * 20 + 100 = 140, and 50 x 30 becomes 100 x 60.
  const float twice[6] = {2, 0, 0, 2, 100, 100};
  const float shift[6] = {1, 0, 0, 1, 5, 7};
  const float withNan[6] = {nan, 0, 0, 1, 0, 0};
  const float withInf[6] = {1, 0, 0, 1, inf, 0};
  // 3e38 is just below the largest float, about 3.4e38, so the matrix itself is finite but the
  // product of two such matrices is not.
  const float huge[6] = {3e38f, 0, 0, 3e38f, 0, 0};
  const std::vector<Case> cases = {
      {"set", [&](EmfWriter& e) { e.SetWorldTransform(twice); }, 120, 140, 100, 60, 0},
      {"NaN is ignored", [&](EmfWriter& e) { e.SetWorldTransform(withNan); }, 10, 20, 50, 30, 1},
      {"infinity is ignored", [&](EmfWriter& e) { e.ModifyWorldTransform(withInf, 2); }, 10, 20, 50, 30, 1},
      {"identity", [&](EmfWriter& e) {
         e.SetWorldTransform(twice);
         // Mode 1 resets to the identity and doesn't use the matrix in the record, so the NaN in
         // it must not cause a warning.
         e.ModifyWorldTransform(withNan, 1);
       }, 10, 20, 50, 30, 0},
      {"left multiply", [&](EmfWriter& e) {
         e.SetWorldTransform(twice);
         // x is (10 + 5) * 2 + 100 = 130 and y is (20 + 7) * 2 + 100 = 154: the shift is doubled
         // as well.
         e.ModifyWorldTransform(shift, 2);  // shift first, then twice
       }, 130, 154, 100, 60, 0},
      {"right multiply", [&](EmfWriter& e) {
         e.SetWorldTransform(twice);
         // x is 10 * 2 + 100 + 5 = 125 and y is 20 * 2 + 100 + 7 = 147: here the shift is added
         // undoubled.
         e.ModifyWorldTransform(shift, 3);  // twice first, then shift
       }, 125, 147, 100, 60, 0},
      {"set by modify", [&](EmfWriter& e) { e.ModifyWorldTransform(shift, 4); }, 15, 27, 50, 30, 0},
      {"a singular transform is refused", [&](EmfWriter& e) {
         // The determinant is 1 * 4 - 2 * 2 = 0, so the plane would collapse to a line and the
         // mapping could not be inverted. The former transform stays in force.
         const float flat[6] = {1, 2, 2, 4, 0, 0};
         e.SetWorldTransform(flat);
       }, 10, 20, 50, 30, 1},
      {"RESTOREDC takes the mapping back", [&](EmfWriter& e) {
         e.SaveDC();
         e.SetWorldTransform(twice);
         // The window origin is changed along with the transform, since both are part of the saved
         // state. If either survived the restore, the rectangle would move.
         e.SetWindowOrgEx(-30, -40);
         e.RestoreDC();
       }, 10, 20, 50, 30, 0},
      {"a product beyond float is ignored", [&](EmfWriter& e) {
         // The first record is accepted without a warning, and only the product is refused. The
         // identity at the end brings the rectangle back to a place that can be measured, which
         // also shows that the refusal left the state usable.
         e.SetWorldTransform(huge);
         e.ModifyWorldTransform(huge, 3);
         e.ModifyWorldTransform(withNan, 1);
       }, 10, 20, 50, 30, 1},
  };
  zbrmeta::MetaRenderer renderer;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    EmfWriter emf;
    c.records(emf);
    emf.Rectangle(10, 20, 60, 50);
    RenderResult r = renderer.Render(emf);
    zbrmeta::ExpectConverted(r);
    EXPECT_EQ(r.LogCount(zbrmeta::kUnsupportedWarning), c.warnings);
    std::vector<Op> re = r.Named("re");
    ASSERT_EQ(re.size(), 1u) << r.content;
    ASSERT_EQ(re[0].args.size(), 4u);
    EXPECT_NEAR(re[0].args[0], c.x, 0.01);
    // The second operand of re is the lower edge: 800 less the top less the height. For the first
    // row that is 800 - 140 - 60 = 600.
    EXPECT_NEAR(re[0].args[1], 800 - c.yTop - c.h, 0.01);
    EXPECT_NEAR(re[0].args[2], c.w, 0.01);
    EXPECT_NEAR(re[0].args[3], c.h, 0.01);
  }
}

// Coordinates far outside what a PDF can hold still give a clean file.
TEST(MetaState, HugeCoordinatesStayWritable) {
  const float huge[6] = {1e30f, 0, 0, 1e30f, 1e30f, -1e30f};
  EmfWriter emf;
  emf.SetWorldTransform(huge);
  emf.CreatePen(1, 0, 0x7FFFFFFF, 0);
  emf.SelectObject(1);
  // The width is 0xFFFFFFFE, more than a signed 32-bit integer holds, so the subtraction has to be
  // done in a wider type even before the transform multiplies it by 1e30.
  emf.Rectangle(-0x7FFFFFFF, -0x7FFFFFFF, 0x7FFFFFFF, 0x7FFFFFFF);
  emf.Ellipse(-0x7FFFFFFF, -0x7FFFFFFF, 0x7FFFFFFF, 0x7FFFFFFF);
  emf.MoveToEx(0x7FFFFFFF, 0);
  emf.LineTo(-0x7FFFFFFF, 0x7FFFFFFF);
  zbrmeta::MetaRenderer renderer;
  RenderResult r = renderer.Render(emf);
  zbrmeta::ExpectConverted(r);
  // Every operand of every operator is held to 32767 in magnitude. A NaN fails too, because it
  // compares false with any number.
  for (const Op& o : r.ops)
    for (double v : o.args) EXPECT_LE(std::fabs(v), 32767.0) << o.name;
}

// Window and viewport extents, the isotropic rule and the WMF cases: a
// rectangle of 100 x 100 logical units.
TEST(MetaState, WindowAndViewportScale) {
  // The rectangle measures 100 units each way, so the expected width and height are simply 100
  // times the scale of each axis.
  struct Case {
    const char* label;
    std::function<void(EmfWriter&)> records;
    bool fromWmf;
    double w, h;
  };
  const std::vector<Case> cases = {
      {"MM_TEXT ignores extents", [](EmfWriter& e) {
         e.SetWindowExtEx(1000, 500);
         e.SetViewportExtEx(500, 500);
       }, false, 100, 100},
      {"isotropic shrinks the viewport to equal units", [](EmfWriter& e) {
         // The axes would scale by 500 / 1000 = 0.5 and 500 / 500 = 1. Mode 7 takes the smaller
         // for both, so the rectangle stays a square of 50.
         e.SetMapMode(7);
         e.SetWindowExtEx(1000, 500);
         e.SetViewportExtEx(500, 500);
       }, false, 50, 50},
      {"scaled extents", [](EmfWriter& e) {
         // The window becomes 3000 x 250 and the viewport 250 x 1500. The width is 100 * 250 /
         // 3000, about 8.33, and the height 100 * 1500 / 250 = 600.
         e.SetMapMode(8);
         e.SetWindowExtEx(1000, 500);
         e.SetViewportExtEx(500, 500);
         e.Record(32, Bytes().I32(3).I32(1).I32(1).I32(2));  // SCALEWINDOWEXTEX: x * 3, y / 2
         e.Record(31, Bytes().I32(1).I32(2).I32(3).I32(1));  // SCALEVIEWPORTEXTEX: x / 2, y * 3
       }, false, 100.0 * 250 / 3000, 100.0 * 1500 / 250},
      {"anisotropic keeps both", [](EmfWriter& e) {
         // These are the extents of the isotropic row, but mode 8 lets each axis keep its own
         // scale: 0.5 across and 1 down.
         e.SetMapMode(8);
         e.SetWindowExtEx(1000, 500);
         e.SetViewportExtEx(500, 500);
       }, false, 50, 100},
      {"a zero extent is refused", [](EmfWriter& e) {
         e.SetMapMode(8);
         e.SetWindowExtEx(100, 100);
         // The record is dropped as a whole and without a warning, so both axes keep the 100 set
         // before. The scale is 300 / 100 = 3, and no division by zero can arise.
         e.SetWindowExtEx(0, 100);
         e.SetViewportExtEx(300, 300);
       }, false, 300, 300},
      {"a WMF comment keeps the viewport extent", [](EmfWriter& e) {
         e.SetMapMode(8);
         e.GdiComment(Bytes().U32(0x43494447u).U32(0x80000001u).U32(0x300).Fill(12).str());
         e.SetWindowExtEx(100, 100);
         e.SetViewportExtEx(300, 300);
       }, false, 300, 300},
      {"an EMF+ comment does not", [](EmfWriter& e) {
         e.SetMapMode(8);
         e.GdiComment(Bytes().U32(0x2B464D45u).Fill(12).str());
         e.SetWindowExtEx(100, 100);
         e.SetViewportExtEx(300, 300);
       }, false, 300, 300},
      {"converted from a WMF", [](EmfWriter& e) {
         e.SetMapMode(8);
         e.SetWindowExtEx(100, 100);
         e.SetViewportExtEx(300, 300);
       }, true, 300, 300},
  };
  zbrmeta::MetaRenderer renderer;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    EmfWriter emf;
    c.records(emf);
    emf.Rectangle(0, 0, 100, 100);
    RenderOptions o;
    // The flag comes from the caller's options and not from the records, and the extents apply as
    // usual: 300 / 100 * 100 = 300.
    o.fromWmf = c.fromWmf;
    RenderResult r = renderer.Render(emf, o);
    zbrmeta::ExpectConverted(r);
    EXPECT_EQ(r.LogCount(zbrmeta::kUnsupportedWarning), 0);
    std::vector<Op> re = r.Named("re");
    ASSERT_EQ(re.size(), 1u);
    ASSERT_EQ(re[0].args.size(), 4u);
    EXPECT_NEAR(re[0].args[2], c.w, 0.01);
    EXPECT_NEAR(re[0].args[3], c.h, 0.01);
  }
}

// One inch in each map mode: the metafile at 96 dpi on a page laid out at
// 96 dpi. The fixed modes take the magnitude of logical values, so the
// y-up modes draw below the origin as GDI shows them.
TEST(MetaState, MapModesPlaceOneInch) {
  // Each row gives the logical units that make an inch and the sign y needs to go down the page,
  // so one rectangle formula serves all the modes.
  struct Case {
    int mode;
    int inch;  // logical units per inch
    int ySign;
  };
  // MM_ISOTROPIC starts as MM_LOMETRIC; MM_ANISOTROPIC keeps MM_TEXT's extents.
  const Case cases[] = {{1, 96, 1},   {2, 254, -1},  {3, 2540, -1}, {4, 100, -1},
                        {5, 1000, -1}, {6, 1440, -1}, {7, 254, -1},  {8, 96, 1}};
  zbrmeta::MetaRenderer renderer;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    EmfWriter emf;
    // 960 pixels over 254 mm, which is 10 inches, make 96 dpi. The metric and inch modes need the
    // device's physical size to turn their units into pixels.
    emf.header.device[0] = emf.header.device[1] = 960;  // 96 dpi on both axes
    emf.header.millimeters[0] = emf.header.millimeters[1] = 254;
    emf.SetMapMode(c.mode);
    // The rectangle runs from one to two inches, right of and below the origin. In mode 2 that is
    // 254 to 508 across and -254 to -508 down.
    emf.Rectangle(c.inch, c.ySign * c.inch, 2 * c.inch, c.ySign * 2 * c.inch);
    RenderOptions o;
    o.pageDpi = 96;
    o.metafileDpi = 96;
    // The offsets are in points and are added after scaling. The left edge is 36 + 72 = 108, and
    // the bottom edge, two inches down, is 800 - 18 - 144 = 638.
    o.xOffset = 36;
    o.yOffset = 18;
    RenderResult r = renderer.Render(emf, o);
    zbrmeta::ExpectConverted(r);
    std::vector<Op> re = r.Named("re");
    ASSERT_EQ(re.size(), 1u);
    ASSERT_EQ(re[0].args.size(), 4u);
    EXPECT_NEAR(re[0].args[0], 36 + 72, 0.05);
    EXPECT_NEAR(re[0].args[1], 800 - 18 - 144, 0.05);
    EXPECT_NEAR(re[0].args[2], 72, 0.05);
    EXPECT_NEAR(re[0].args[3], 72, 0.05);
  }
}

TEST(MetaState, ViewportOriginKeepsItsSign) {
  zbrmeta::MetaRenderer renderer;
  for (int ignore : {0, 1}) {
    // This setting is global, so it must be in place before the rendering starts.
    Settings.ignoreViewportOrg = ignore;
    EmfWriter emf;
    emf.SetViewportOrgEx(-100, 50);
    emf.Rectangle(0, 0, 10, 10);
    RenderResult r = renderer.Render(emf);
    // Reset before any check, because a failed ASSERT leaves the test at once and would hand the
    // changed setting on to later tests.
    Settings.ignoreViewportOrg = 0;
    zbrmeta::ExpectConverted(r);
    EXPECT_EQ(r.LogCount(zbrmeta::kUnsupportedWarning), ignore);
    std::vector<Op> re = r.Named("re");
    ASSERT_EQ(re.size(), 1u);
    // With the origin in force x is -100, left of the page, and y is 800 - 50 - 10 = 740. When it
    // is ignored the rectangle stays at 0 and 790, and one warning says so.
    EXPECT_NEAR(re[0].args[0], ignore ? 0 : -100, 0.01);
    EXPECT_NEAR(re[0].args[1], ignore ? 790 : 740, 0.01);
  }
}

// Clip records that leave a shape wholly inside the clip write no clip
// operator for it: the null region resets the clip, and what a difference
// takes away lies elsewhere.
TEST(MetaState, ClipRecordsWriteNoClip) {
  EmfWriter emf;
  emf.IntersectClipRect(0, 0, 10, 10);
  emf.ExtSelectClipRgn(1, {{0, 0, 5, 5}});
  // Mode 5 replaces the clip, and with no region that means no clip at all. Without this reset the
  // 5 x 5 clip from the records above would hide the rectangle drawn below.
  emf.ExtSelectClipRgn(5, {});
  // Mode 4 takes the two areas out of the clip. Neither touches the rectangle from 400 to 500, so
  // it can be written without any clip.
  emf.ExtSelectClipRgn(4, {{100, 100, 200, 200}, {300, 300, 310, 320}});
  emf.Rectangle(400, 400, 500, 500);
  zbrmeta::MetaRenderer renderer;
  RenderResult r = renderer.Render(emf);
  zbrmeta::ExpectConverted(r);
  EXPECT_EQ(r.LogCount(zbrmeta::kUnsupportedWarning), 0);
  // Either clip operator would count, whichever fill rule it uses. The single re checked next also
  // shows that no clip rectangle was written as a path.
  EXPECT_EQ(r.Count("W") + r.Count("W*"), 0);
  EXPECT_EQ(r.Count("re"), 1);
}

TEST(MetaState, PolygonFillMode) {
  struct Case {
    std::vector<int> modes;
    const char* paint;
  };
  // Winding is the default, painted with B, and mode 1 gives B*. The values 3 and 0 are no fill
  // modes and leave the last valid one standing: alternate after {1, 3}, winding after {2, 0}.
  const Case cases[] = {{{}, "B"}, {{1}, "B*"}, {{1, 3}, "B*"}, {{1, 2}, "B"}, {{2, 0}, "B"}};
  zbrmeta::MetaRenderer renderer;
  for (const Case& c : cases) {
    EmfWriter emf;
    for (int m : c.modes) emf.SetPolyFillMode(m);
    emf.Polygon16({{0, 0}, {50, 0}, {25, 40}});
    RenderResult r = renderer.Render(emf);
    zbrmeta::ExpectConverted(r);
    EXPECT_EQ(r.Count(c.paint), 1) << r.content;
  }
}

}  // namespace
