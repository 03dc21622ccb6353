// Where a metafile's drawing lands on the page, on both routes: GDI's
// mapping (y-up windows, origins, world transforms), the header's frame on
// the page's corner, the page's alignment, and WMF windows against their
// box. The native page must show what the raster page shows.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "support/metafile_writer.h"
#include "support/pdf_probe.h"
#include "support/test_util.h"
#include "zembra.h"

namespace {

using zbrpdf::RunOutcome;
using zbrtest::Bytes;
using zbrtest::EmfWriter;
using zbrtest::Pt;
using zbrtest::WmfWriter;

constexpr uint32_t kBlackRef = 0x000000;
constexpr uint32_t kBsSolid = 0;
constexpr uint32_t kPsNull = 5;

// A reference device of exactly 100 pixels per 25.4 mm on both axes, so
// that bounds and frame agree to the pixel.
void HundredDpiHeader(EmfWriter& e, int32_t left, int32_t top, int32_t width, int32_t height) {
  e.header.device[0] = e.header.device[1] = 1000;
  e.header.millimeters[0] = e.header.millimeters[1] = 254;
  const int32_t b[4] = {left, top, left + width - 1, top + height - 1};
  for (int i = 0; i < 4; ++i) e.header.bounds[i] = b[i];
  const int32_t f[4] = {left * 254 / 10, top * 254 / 10, (left + width) * 254 / 10, (top + height) * 254 / 10};
  for (int i = 0; i < 4; ++i) e.header.frame[i] = f[i];
}

void BlackFill(EmfWriter& e) {
  e.CreatePen(1, kPsNull, 0, kBlackRef);
  e.CreateBrushIndirect(2, kBsSolid, kBlackRef);
  e.SelectObject(1);
  e.SelectObject(2);
}

void BlackFill(WmfWriter& w) {
  w.CreatePenIndirect(kPsNull, 0, kBlackRef);
  w.CreateBrushIndirect(kBsSolid, kBlackRef);
  w.SelectObject(0);
  w.SelectObject(1);
}

struct Probe {
  int x, y;  // page pixels at 72 dpi, from the top-left corner
  bool black;
};

struct Case {
  const char* label;
  const char* file;  // name in the input folder
  std::function<void(const std::string& path)> write;
  double width, height;  // the page
  std::vector<Probe> probes;
  std::function<void()> settings;  // before the image is added
};

class MetafileMappingTest : public zbrpdf::JobTest {
 protected:
  struct Drawn {
    RunOutcome run;
    std::vector<zbrpdf::PageSize> sizes;
    zbrpdf::Raster page;
  };

  Drawn Convert(const Case& c, bool native) {
    Fresh();
    if (c.settings) c.settings();
    if (native) ZBR_MetaToNativePDF();
    Add(In(c.file));
    Drawn d;
    const std::string out = Out(std::string(native ? "native-" : "raster-") + c.file + ".pdf");
    d.run = MakePdf(out);
    if (d.run.result != 0) return d;
    d.sizes = zbrpdf::PageSizes(out);
    d.page = zbrpdf::RenderPage(out, 1, 72);
    return d;
  }

  void Check(const Case& c) {
    SCOPED_TRACE(c.label);
    c.write(In(c.file));
    Drawn raster = Convert(c, false), native = Convert(c, true);
    for (const Drawn* d : {&raster, &native}) {
      SCOPED_TRACE(d == &native ? "native" : "raster");
      ASSERT_EQ(d->run.result, 0) << d->run.error << "\n" << d->run.log;
      ASSERT_EQ(d->sizes.size(), 1u);
      EXPECT_NEAR(d->sizes[0].width, c.width, 1);
      EXPECT_NEAR(d->sizes[0].height, c.height, 1);
      ASSERT_TRUE(d->page.ok());
      for (const Probe& p : c.probes) {
        const int v = p.black ? 0 : 255;
        EXPECT_LE(zbrpdf::ColourDistance(d->page, p.x, p.y, v, v, v), 60) << "at " << p.x << "," << p.y;
      }
    }
    // Beyond the probes: the two pages agree almost everywhere (edges may
    // fall a pixel apart).
    ASSERT_EQ(raster.page.width, native.page.width);
    ASSERT_EQ(raster.page.height, native.page.height);
    int compared = 0, differ = 0;
    for (int y = 2; y < raster.page.height; y += 5) {
      for (int x = 2; x < raster.page.width; x += 5) {
        ++compared;
        differ += zbrpdf::ColourDistance(native.page, x, y, raster.page.R(x, y), raster.page.G(x, y),
                                         raster.page.B(x, y)) > 100;
      }
    }
    EXPECT_LE(differ, compared / 25) << differ << " of " << compared << " probes differ";
  }
};

TEST_F(MetafileMappingTest, LogicalPointsLandWhereGdiPutsThem) {
  const std::vector<Case> cases = {
      {"y-up anisotropic window with its origin", "yup.emf",
       [](const std::string& path) {
         EmfWriter e;
         HundredDpiHeader(e, 0, 0, 200, 150);
         e.SetMapMode(8);
         e.SetWindowOrgEx(0, 7020);
         e.SetWindowExtEx(9360, -7020);
         e.SetViewportExtEx(200, 150);
         BlackFill(e);
         e.Rectangle(0, 7020, 4680, 3510);  // the top-left quarter
         e.WriteTo(path);
       },
       200, 150, {{50, 37, true}, {150, 37, false}, {50, 112, false}, {150, 112, false}}, nullptr},
      {"HIMETRIC with negative y", "himetric.emf",
       [](const std::string& path) {
         EmfWriter e;
         HundredDpiHeader(e, 0, 0, 200, 150);
         e.SetMapMode(3);  // 0.01 mm, y up: 2540 units are 100 pixels
         BlackFill(e);
         e.Rectangle(2540, -1270, 5080, -2540);  // x 100..200, y 50..100 pixels
         e.WriteTo(path);
       },
       200, 150, {{150, 75, true}, {50, 75, false}, {150, 25, false}, {150, 125, false}}, nullptr},
      {"viewport origin and a window origin", "origins.emf",
       [](const std::string& path) {
         EmfWriter e;
         HundredDpiHeader(e, 0, 0, 200, 150);
         e.SetWindowOrgEx(-20, -10);
         e.SetViewportOrgEx(30, 40);
         BlackFill(e);
         e.Rectangle(0, 0, 50, 50);  // pixels 50..100 across, 50..100 down
         e.WriteTo(path);
       },
       200, 150, {{75, 75, true}, {40, 75, false}, {75, 40, false}, {110, 110, false}}, nullptr},
      {"rotation by the world transform", "rotated.emf",
       [](const std::string& path) {
         EmfWriter e;
         HundredDpiHeader(e, 0, 0, 200, 150);
         const float turn[6] = {0, 1, -1, 0, 150, 0};  // x' = 150 - y, y' = x
         e.SetWorldTransform(turn);
         BlackFill(e);
         e.Polygon16({{0, 0}, {100, 0}, {100, 40}, {0, 40}});  // a bar standing at x 110..150
         e.WriteTo(path);
       },
       200, 150, {{130, 50, true}, {50, 20, false}, {130, 120, false}, {170, 50, false}}, nullptr},
      {"the frame's corner at the page's corner", "corner.emf",
       [](const std::string& path) {
         EmfWriter e;
         HundredDpiHeader(e, 50, 80, 200, 100);
         BlackFill(e);
         e.Rectangle(50, 80, 150, 130);  // the frame's top-left quarter
         e.WriteTo(path);
       },
       200, 100, {{50, 25, true}, {150, 25, false}, {50, 75, false}, {190, 95, false}}, nullptr},
      {"meta-margins: the frame inside its margins", "margins.emf",
       [](const std::string& path) {
         EmfWriter e;
         HundredDpiHeader(e, 50, 80, 200, 100);
         BlackFill(e);
         e.Rectangle(50, 80, 150, 130);
         e.WriteTo(path);
       },
       300, 260, {{100, 105, true}, {25, 105, false}, {100, 40, false}, {200, 105, false}, {100, 155, false}},
       [] { ZBR_MetaMargins(); }},
      {"a GDIC comment does not take the viewport away", "gdic.emf",
       [](const std::string& path) {
         EmfWriter e;
         HundredDpiHeader(e, 0, 0, 100, 100);
         e.GdiComment(Bytes().U32(0x43494447u).U32(0x80000001u).U32(0x300).U32(0).U32(0).U32(18).Fill(18).str());
         e.SetMapMode(8);
         e.SetViewportExtEx(100, 100);
         e.SetWindowExtEx(1000, 1000);
         BlackFill(e);
         e.Rectangle(0, 0, 500, 500);
         e.WriteTo(path);
       },
       100, 100, {{25, 25, true}, {75, 25, false}, {25, 75, false}, {75, 75, false}}, nullptr},
      {"a placeable WMF whose window is not its box", "window.wmf",
       [](const std::string& path) {
         WmfWriter w;
         w.SetPlaceable(0, 0, 222, 111, 96);
         w.SetWindowOrg(0, 0);
         w.SetWindowExt(4416, 2208);
         BlackFill(w);
         w.Rectangle(0, 0, 2208, 1104);      // the top-left quarter
         w.Rectangle(4300, 2100, 4416, 2208);  // and the far corner
         w.WriteTo(path);
       },
       222, 111, {{55, 27, true}, {166, 27, false}, {55, 83, false}, {150, 80, false}}, nullptr},
  };
  for (const Case& c : cases) Check(c);
}

// Page composition counts y up from the bottom: aligned to the bottom, the
// drawing sits on the page's lower edge on both routes.
TEST_F(MetafileMappingTest, AlignmentPlacesTheDrawingAsTheRasterImage) {
  auto write = [](const std::string& path) {
    EmfWriter e;
    HundredDpiHeader(e, 0, 0, 200, 150);
    BlackFill(e);
    e.Rectangle(0, 0, 100, 75);  // the drawing's top-left quarter
    e.WriteTo(path);
  };
  const std::vector<Case> cases = {
      {"bottom left", "bottom.emf", write, 612, 792,
       {{50, 792 - 150 + 37, true}, {150, 792 - 150 + 37, false}, {50, 37, false}, {50, 792 - 150 - 40, false}},
       [] {
         ZBR_PageSize("Letter", 0);
         ZBR_PageImageAlignment(1, 1);
       }},
      {"top right", "top.emf", write, 612, 792,
       {{612 - 150, 37, true}, {612 - 50, 37, false}, {50, 37, false}, {612 - 150, 792 - 37, false}},
       [] {
         ZBR_PageSize("Letter", 0);
         ZBR_PageImageAlignment(3, 3);
       }},
  };
  for (const Case& c : cases) Check(c);
}

// The raster route shrinks a large metafile's bitmap to the megapixel limit
// and by the scale percentage; the native page takes the same size.
TEST_F(MetafileMappingTest, NativePageTakesTheRasterPageSize) {
  auto write = [](const std::string& path) {
    EmfWriter e;
    HundredDpiHeader(e, 0, 0, 2000, 1500);  // 3 megapixels
    BlackFill(e);
    e.Rectangle(0, 0, 1000, 750);
    e.WriteTo(path);
  };
  const std::vector<Case> cases = {
      {"the default 2.2 megapixels: 87 percent", "large.emf", write, 1740, 1305,
       {{435, 326, true}, {1300, 326, false}, {435, 979, false}}, nullptr},
      {"and half of that", "scaled.emf", write, 870, 652,
       {{217, 163, true}, {650, 163, false}, {217, 489, false}}, [] { ZBR_MetaImageScale(50); }},
  };
  for (const Case& c : cases) Check(c);
}

}  // namespace
