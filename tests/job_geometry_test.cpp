// Pages made from JPEG and PNG files: their size from pixels and resolution,
// fixed page sizes with shrinking, fitting and alignment, borders and their
// colour, slide-show transitions, and what lands in the PDF (the JPEG file's
// own bytes, the PNG's own pixels).
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "support/image_fixtures.h"
#include "support/pdf_probe.h"
#include "support/test_util.h"
#include "zembra.h"

namespace {

using zbrimg::JpegColor;
using zbrimg::JpegOptions;
using zbrimg::PngOptions;
using zbrpdf::HasMessage;
using zbrpdf::HasMessageStartingWith;
using zbrpdf::PdfJson;

class GeometryTest : public zbrpdf::JobTest {};

// The densities mean what unit says, as in a JFIF header: 0 for no unit, 1 for dots per inch, 2
// for dots per centimetre. The defaults therefore state no resolution.
JpegOptions Jpeg(int width, int height, int unit = 0, int xDensity = 1, int yDensity = 1) {
  JpegOptions opt;
  opt.width = width;
  opt.height = height;
  opt.densityUnit = unit;
  opt.xDensity = xDensity;
  opt.yDensity = yDensity;
  return opt;
}

PngOptions Png(int width, int height) {
  PngOptions opt;
  opt.width = width;
  opt.height = height;
  return opt;
}

// With unit 1 the densities are pixels per metre: 11811 x 0.0254 is 300 dpi after rounding, and
// 5906 gives 150. Unit 0 states only a ratio between the axes.
PngOptions PngWithPhys(int width, int height, unsigned ppmX, unsigned ppmY, int unit) {
  PngOptions opt = Png(width, height);
  opt.phys = true;
  opt.ppmX = ppmX;
  opt.ppmY = ppmY;
  opt.physUnit = unit;
  return opt;
}

// Page size and what its content stream paints.
struct PageView {
  double width = 0;
  double height = 0;
  zbrpdf::PageDrawing drawing;
};

// The index counts from 0, unlike the page numbers RenderPage and ComparePagePixels take. Failures
// are reported with EXPECT, since a function that returns a value cannot use ASSERT.
PageView ViewPage(const std::string& pdf, size_t index) {
  PageView view;
  PdfJson doc = zbrpdf::InspectPdf(pdf);
  EXPECT_TRUE(doc.ok) << doc.error;
  const zbrpdf::Json& box = doc.Page(index)["/MediaBox"];
  view.width = box[2].Number() - box[0].Number();
  view.height = box[3].Number() - box[1].Number();
  view.drawing = zbrpdf::ReadPageDrawing(pdf, doc, index);
  return view;
}

struct GeometryCase {
  const char* label;
  const char* file;  // its extension picks JPEG or PNG
  // Makes the input file. Kept as a function so that one table can hold JPEG and PNG rows with
  // different options.
  std::function<void(const std::string&)> write;
  // Makes the row's settings. The loop calls it after Fresh and before the run, and the row's
  // expectations assume that no other row's settings are still in force.
  std::function<void()> set;
  double pageWidth, pageHeight;
  // In points from the lower left corner of the page, so y is the gap below the image, not above
  // it.
  double x, y, w, h;  // the image as drawn on the page
  bool painted;       // the whole page filled with the border colour first
  // The factor as text with two decimals, compared letter by letter inside the log line.
  const char* note;   // the factor of the scale note, or null for none
};

// The options are captured by value: the table passes temporaries, and a reference to one would
// dangle by the time the loop calls the function.
std::function<void(const std::string&)> WritesJpeg(const JpegOptions& opt) {
  return [opt](const std::string& path) { zbrimg::WriteJpeg(path, opt); };
}
std::function<void(const std::string&)> WritesPng(const PngOptions& opt) {
  return [opt](const std::string& path) { zbrimg::WritePng(path, opt); };
}

TEST_F(GeometryTest, PageSizeShrinkAlignmentAndFitTable) {
  auto none = [] {};
  auto letter = [] { EXPECT_EQ(ZBR_PageSize("Letter", 0), 0); };
  JpegOptions noJfif = Jpeg(192, 96);
  // Without the segment the file has no place to state a density, unlike the row where the segment
  // is there but gives no unit. Both must end at 96 dpi.
  noJfif.jfif = false;
  // Sizes follow pixels x 72 / dpi: 300 pixels at 300 dpi make 72 points, 192 at 96 make 144. On a
  // fixed page an image that is too large is scaled by the smaller of the two side factors: 1190 x
  // 841 on A4 gives 595 / 1190 = 0.50, drawn 595 x 420.5, and centring leaves (842 - 420.5) / 2 =
  // 210.75 below it.
  const GeometryCase cases[] = {
      {"one point per pixel at the default 72 dpi", "a.jpg", WritesJpeg(Jpeg(200, 100)), none, 200, 100, 0, 0, 200,
       100, false, nullptr},
      {"SetDPI 144 halves the page", "a.jpg", WritesJpeg(Jpeg(200, 100)), [] { EXPECT_EQ(ZBR_SetDPI(144), 0); }, 100,
       50, 0, 0, 100, 50, false, nullptr},
      {"SetDPI 0 takes the JFIF dots per inch", "a.jpg", WritesJpeg(Jpeg(300, 150, 1, 300, 300)),
       [] { EXPECT_EQ(ZBR_SetDPI(0), 0); }, 72, 36, 0, 0, 72, 36, false, nullptr},
      {"SetDPI 0 takes JFIF dots per cm (118 is 300 dpi)", "a.jpg", WritesJpeg(Jpeg(300, 150, 2, 118, 118)),
       [] { EXPECT_EQ(ZBR_SetDPI(0), 0); }, 72, 36, 0, 0, 72, 36, false, nullptr},
      {"SetDPI 0, JFIF density without a unit counts as none (96 dpi)", "a.jpg", WritesJpeg(Jpeg(192, 96, 0, 300, 300)),
       [] { EXPECT_EQ(ZBR_SetDPI(0), 0); }, 144, 72, 0, 0, 144, 72, false, nullptr},
      {"SetDPI 0, JPEG without JFIF segment (96 dpi)", "a.jpg", WritesJpeg(noJfif), [] { EXPECT_EQ(ZBR_SetDPI(0), 0); },
       144, 72, 0, 0, 144, 72, false, nullptr},
      {"SetDPI 0 stays on after SetDPI 144", "a.jpg", WritesJpeg(Jpeg(300, 150, 1, 300, 300)),
       [] {
         // The later 144 does not win: at 144 dpi the page would be 150 x 75, while the file's own
         // 300 dpi gives the expected 72 x 36.
         EXPECT_EQ(ZBR_SetDPI(0), 0);
         EXPECT_EQ(ZBR_SetDPI(144), 0);
       },
       72, 36, 0, 0, 72, 36, false, nullptr},
      {"SetDPI 0 uses the horizontal JFIF density on both axes", "a.jpg", WritesJpeg(Jpeg(300, 150, 1, 300, 150)),
       [] { EXPECT_EQ(ZBR_SetDPI(0), 0); }, 72, 36, 0, 0, 72, 36, false, nullptr},
      {"SetDPI 0 takes the PNG's pHYs (11811 per metre is 300 dpi)", "a.png",
       WritesPng(PngWithPhys(300, 150, 11811, 11811, 1)), [] { EXPECT_EQ(ZBR_SetDPI(0), 0); }, 72, 36, 0, 0, 72, 36,
       false, nullptr},
      {"SetDPI 0, pHYs without a unit counts as none (96 dpi)", "a.png", WritesPng(PngWithPhys(192, 96, 3000, 3000, 0)),
       [] { EXPECT_EQ(ZBR_SetDPI(0), 0); }, 144, 72, 0, 0, 144, 72, false, nullptr},
      {"SetDPI 0, PNG without pHYs (96 dpi)", "a.png", WritesPng(Png(192, 96)), [] { EXPECT_EQ(ZBR_SetDPI(0), 0); }, 144,
       72, 0, 0, 144, 72, false, nullptr},
      {"SetDPI 0 uses the horizontal pHYs on both axes", "a.png", WritesPng(PngWithPhys(300, 150, 11811, 5906, 1)),
       [] { EXPECT_EQ(ZBR_SetDPI(0), 0); }, 72, 36, 0, 0, 72, 36, false, nullptr},
      {"borders around an image-sized page", "a.jpg", WritesJpeg(Jpeg(200, 100)),
       [] { EXPECT_EQ(ZBR_SetBorder(10, 10, 10, 10), 0); }, 220, 120, 10, 10, 200, 100, true, nullptr},
      {"uneven borders: the image sits on the left and bottom ones", "a.png", WritesPng(Png(200, 100)),
       [] { EXPECT_EQ(ZBR_SetBorder(5, 7, 11, 13), 0); }, 216, 120, 5, 13, 200, 100, true, nullptr},
      {"A4, twice too wide, centred", "a.jpg", WritesJpeg(Jpeg(1190, 841)), [] { EXPECT_EQ(ZBR_PageSize("A4", 0), 0); },
       595, 842, 0, 210.75, 595, 420.5, true, "0.50"},
      {"fixed page, smaller image at 1/1: nothing painted", "a.jpg", WritesJpeg(Jpeg(200, 100)),
       [=] {
         // The image lies in the lower left corner and most of the page stays free, yet no fill is
         // expected. The next row differs only in its alignment, left at the default, and does
         // expect one.
         letter();
         EXPECT_EQ(ZBR_PageImageAlignment(1, 1), 0);
       },
       612, 792, 0, 0, 200, 100, false, nullptr},
      {"fixed page, smaller image centred by default", "a.jpg", WritesJpeg(Jpeg(200, 100)), letter, 612, 792, 206, 346,
       200, 100, true, nullptr},
      {"landscape A4", "a.png", WritesPng(Png(200, 100)), [] { EXPECT_EQ(ZBR_PageSize("a4", 1), 0); }, 842, 595, 321,
       247.5, 200, 100, true, nullptr},
      {"too tall for A5: height factor, centred across", "a.jpg", WritesJpeg(Jpeg(300, 1190)),
       [] { EXPECT_EQ(ZBR_PageSize("A5", 0), 0); }, 420, 595, 135, 0, 150, 595, true, "0.50"},
      {"too wide and too tall: the smaller factor wins", "a.jpg", WritesJpeg(Jpeg(1000, 1000)), letter, 612, 792, 0, 90,
       612, 612, true, "0.61"},
      {"both factors equal: both sides cut", "a.jpg", WritesJpeg(Jpeg(1224, 1584)), letter, 612, 792, 0, 0, 612, 792,
       false, "0.50"},
      {"shrunk into the area inside the borders", "a.jpg", WritesJpeg(Jpeg(1000, 500)),
       [=] {
         // The borders leave 592 x 772. The factor is 592 / 1000 = 0.592, the drawn height 296,
         // and y is the bottom border plus half the rest: 10 + (772 - 296) / 2 = 248.
         letter();
         EXPECT_EQ(ZBR_SetBorder(10, 10, 10, 10), 0);
       },
       612, 792, 10, 248, 592, 296, true, "0.59"},
      {"fit to page grows a small image, then the shrink cuts it", "a.png", WritesPng(Png(10, 10)),
       [=] {
         // Ten pixels on 612 points would need 1.18 dpi. Taken as the whole number 1 that makes
         // 720 points, too wide for the page, so the shrink follows with 612 / 720 = 0.85.
         letter();
         ZBR_FitImageToPageSize();
       },
       612, 792, 0, 90, 612, 612, true, "0.85"},
      {"fit to page: 100 px on 500 x 800 free points gives 14 dpi", "a.jpg", WritesJpeg(Jpeg(100, 100)),
       [] {
         // The exact value would be 100 x 72 / 500 = 14.4 dpi. At 14 the image is 514.3 points
         // wide, and 500 / 514.3 gives the 0.97 of the note. Below it lie the 20 of the border and
         // half of the 300 points left over, so y is 170.
         EXPECT_EQ(ZBR_PageSize("A4", 0), 0);
         EXPECT_EQ(ZBR_SetBorder(45, 22, 50, 20), 0);
         ZBR_FitImageToPageSize();
       },
       595, 842, 45, 170, 500, 500, true, "0.97"},
      {"fit to page shrinks a tall image to the page height", "a.jpg", WritesJpeg(Jpeg(1000, 2000)),
       [=] {
         // The height decides: 2000 pixels on 792 points leave a width of 396 and (612 - 396) / 2
         // = 108 on either side. The note of 0.99 shows that the fitted size was still slightly
         // too large and was cut by the shrink.
         letter();
         ZBR_FitImageToPageSize();
       },
       612, 792, 108, 0, 396, 792, true, "0.99"},
      {"fit to page does nothing on an image-sized page", "a.jpg", WritesJpeg(Jpeg(200, 100)),
       [] { ZBR_FitImageToPageSize(); }, 200, 100, 0, 0, 200, 100, false, nullptr},
  };
  int n = 0;
  for (const GeometryCase& c : cases) {
    SCOPED_TRACE(c.label);
    // Log flag 1 is needed for the scale note; without it the rows that expect a note would fail.
    Fresh(1);
    std::string input = In(std::to_string(n) + "-" + c.file);
    // Input and output share the row's number, so n may only go up here, after the input's name is
    // built. Separate names keep a row from reading another row's files.
    std::string output = Out(std::to_string(n++) + ".pdf");
    c.write(input);
    // Set for all rows, also those that expect no fill, so an unpainted page cannot be put down to
    // a missing colour. Divided by 255 the three values are the 0.2, 0.4 and 0.6 checked below.
    EXPECT_EQ(ZBR_SetBorderColor_Int(51, 102, 153), 0);
    c.set();
    Add(input);
    zbrpdf::RunOutcome run = MakePdf(output);
    ASSERT_EQ(run.result, 0) << run.error << "\n" << run.log;
    EXPECT_TRUE(zbrpdf::QpdfCheck(output).clean);
    PageView page = ViewPage(output, 0);
    EXPECT_NEAR(page.width, c.pageWidth, 0.01);
    EXPECT_NEAR(page.height, c.pageHeight, 0.01);
    // Fatal, because the next line takes the first image without looking.
    ASSERT_EQ(page.drawing.images.size(), 1u) << page.drawing.content;
    const zbrpdf::DrawnImage& image = page.drawing.images[0];
    EXPECT_NEAR(image.x, c.x, 0.01);
    EXPECT_NEAR(image.y, c.y, 0.01);
    EXPECT_NEAR(image.width, c.w, 0.01);
    EXPECT_NEAR(image.height, c.h, 0.01);
    if (c.painted) {
      // A single rectangle over the whole page, borders included, not one strip for each free
      // side.
      ASSERT_EQ(page.drawing.fills.size(), 1u) << page.drawing.content;
      const zbrpdf::FilledRect& fill = page.drawing.fills[0];
      EXPECT_NEAR(fill.r, 0.2, 0.001);
      EXPECT_NEAR(fill.g, 0.4, 0.001);
      EXPECT_NEAR(fill.b, 0.6, 0.001);
      EXPECT_NEAR(fill.x, 0, 0.01);
      EXPECT_NEAR(fill.y, 0, 0.01);
      EXPECT_NEAR(fill.width, c.pageWidth, 0.01);
      EXPECT_NEAR(fill.height, c.pageHeight, 0.01);
    } else {
      EXPECT_TRUE(page.drawing.fills.empty()) << page.drawing.content;
    }
    if (c.note) {
      EXPECT_TRUE(HasMessage(run.log, std::string("Note: Image scaled by ") + c.note + " to fit within page"))
          << run.log;
    } else {
      // Also guards the rows in which the image fits: no scaling may be reported there.
      EXPECT_FALSE(HasMessageStartingWith(run.log, "Note: Image scaled")) << run.log;
    }
  }
}

TEST_F(GeometryTest, AlignmentOnBothAxesInsideBorders) {
  // Letter with borders 10/20/30/40 leaves 572 x 732 points for a 200 x 100 image.
  const double xs[] = {0, 186, 372};
  // The same upwards, from 732 - 100 = 632. As y counts from the lower edge, vertical alignment 1
  // is the bottom and 3 the top.
  const double ys[] = {0, 316, 632};
  zbrimg::WritePng(In("a.png"), Png(200, 100));
  for (int horizontal = 1; horizontal <= 3; ++horizontal) {
    for (int vertical = 1; vertical <= 3; ++vertical) {
      SCOPED_TRACE("alignment " + std::to_string(horizontal) + "/" + std::to_string(vertical));
      Fresh();
      EXPECT_EQ(ZBR_PageSize("Letter", 0), 0);
      EXPECT_EQ(ZBR_SetBorder(10, 20, 30, 40), 0);
      EXPECT_EQ(ZBR_PageImageAlignment(horizontal, vertical), 0);
      Add(In("a.png"));
      std::string output = Out("align.pdf");
      zbrpdf::RunOutcome run = MakePdf(output);
      ASSERT_EQ(run.result, 0) << run.error;
      PageView page = ViewPage(output, 0);
      ASSERT_EQ(page.drawing.images.size(), 1u);
      // The left border of 10 and, on the next line, the bottom border of 40 are added to the
      // offsets; the top and right ones matter only through the size of the free area.
      EXPECT_NEAR(page.drawing.images[0].x, 10 + xs[horizontal - 1], 0.01);
      EXPECT_NEAR(page.drawing.images[0].y, 40 + ys[vertical - 1], 0.01);
      EXPECT_NEAR(page.drawing.images[0].width, 200, 0.01);
      EXPECT_NEAR(page.drawing.images[0].height, 100, 0.01);
    }
  }
}

TEST_F(GeometryTest, ScaleNoteNeedsLogFlagOne) {
  zbrimg::WriteJpeg(In("wide.jpg"), Jpeg(1190, 841));
  // No flags at all, and another flag without the first: neither may bring out the note.
  for (int flags : {0, 2}) {
    SCOPED_TRACE("log flags " + std::to_string(flags));
    Fresh(flags);
    EXPECT_EQ(ZBR_PageSize("A4", 0), 0);
    Add(In("wide.jpg"));
    zbrpdf::RunOutcome run = MakePdf(Out("wide.pdf"));
    ASSERT_EQ(run.result, 0) << run.error;
    EXPECT_FALSE(HasMessageStartingWith(run.log, "Note: Image scaled")) << run.log;
    // The flag governs only the message. The 1190-point image is still cut to the 595 points of
    // A4.
    EXPECT_NEAR(ViewPage(Out("wide.pdf"), 0).drawing.images.at(0).width, 595, 0.01);
  }
}

TEST_F(GeometryTest, EveryImageStartsAtTheDefaultResolution) {
  // One document: a 300 dpi JPEG, a PNG stating nothing (96), a 150 dpi PNG.
  zbrimg::WriteJpeg(In("1.jpg"), Jpeg(300, 150, 1, 300, 300));
  zbrimg::WritePng(In("2.png"), Png(192, 96));
  zbrimg::WritePng(In("3.png"), PngWithPhys(150, 300, 5906, 5906, 1));
  // Asks for the files' own resolutions, without which the three images would all be laid out at
  // one fixed value.
  EXPECT_EQ(ZBR_SetDPI(0), 0);
  Add(In("1.jpg"));
  Add(In("2.png"));
  Add(In("3.png"));
  zbrpdf::RunOutcome run = MakePdf(Out("three.pdf"));
  ASSERT_EQ(run.result, 0) << run.error;
  std::vector<zbrpdf::PageSize> sizes = zbrpdf::PageSizes(Out("three.pdf"));
  ASSERT_EQ(sizes.size(), 3u);
  EXPECT_NEAR(sizes[0].width, 72, 0.01);
  EXPECT_NEAR(sizes[0].height, 36, 0.01);
  // Were the 300 dpi of the first image carried over, this page would be 46.08 points wide; 144
  // shows that it started again at 96.
  EXPECT_NEAR(sizes[1].width, 144, 0.01);
  EXPECT_NEAR(sizes[1].height, 72, 0.01);
  EXPECT_NEAR(sizes[2].width, 72, 0.01);
  EXPECT_NEAR(sizes[2].height, 144, 0.01);
  // The number is the image's place in the list, from 1 and padded to four digits.
  EXPECT_TRUE(HasMessage(run.log, "0001: [" + In("1.jpg") + "]")) << run.log;
  EXPECT_TRUE(HasMessage(run.log, "0003: [" + In("3.png") + "]")) << run.log;
}

TEST_F(GeometryTest, ImageDetailsLineWithLogFlagOne) {
  // The line is compared whole: size in pixels, bits per pixel, and the resolution the file
  // states, or 96 when it states none.
  struct Case {
    const char* label;
    std::function<void(const std::string&)> write;
    const char* file;
    const char* line;
  };
  JpegOptions grey = Jpeg(40, 30, 1, 150, 150);
  grey.color = JpegColor::kGrey;
  // Four colour channels in the file, but the line is expected to say 24 bits, not 32.
  JpegOptions cmyk = Jpeg(40, 30);
  cmyk.color = JpegColor::kCmyk;
  PngOptions palette2 = PngWithPhys(16, 8, 11811, 11811, 1);
  palette2.colorType = 3;
  palette2.bitDepth = 2;
  PngOptions grey16 = Png(16, 8);
  grey16.colorType = 0;
  grey16.bitDepth = 16;
  PngOptions greyAlpha = Png(16, 8);
  greyAlpha.colorType = 4;
  PngOptions rgba16 = Png(16, 8);
  rgba16.colorType = 6;
  rgba16.bitDepth = 16;
  PngOptions grey1 = Png(16, 8);
  grey1.colorType = 0;
  grey1.bitDepth = 1;
  // Bits per pixel as the decoded picture holds them: 1, 4, 8 or 24 (a
  // 2-bit image widened to 4, 16-bit grey and grey with alpha kept at 8).
  const Case cases[] = {
      {"RGB JPEG with 300 dpi", WritesJpeg(Jpeg(40, 30, 1, 300, 300)), "a.jpg", "40 x 30 (24 bpp, 300 DPI)"},
      {"grey JPEG with 150 dpi", WritesJpeg(grey), "a.jpg", "40 x 30 (8 bpp, 150 DPI)"},
      {"CMYK JPEG stating no resolution", WritesJpeg(cmyk), "a.jpg", "40 x 30 (24 bpp, 96 DPI)"},
      {"RGB PNG stating no resolution", WritesPng(Png(16, 8)), "a.png", "16 x 8 (24 bpp, 96 DPI)"},
      {"2-bit palette PNG at 300 dpi", WritesPng(palette2), "a.png", "16 x 8 (4 bpp, 300 DPI)"},
      {"1-bit grey PNG", WritesPng(grey1), "a.png", "16 x 8 (1 bpp, 96 DPI)"},
      {"16-bit grey PNG", WritesPng(grey16), "a.png", "16 x 8 (8 bpp, 96 DPI)"},
      {"grey PNG with alpha", WritesPng(greyAlpha), "a.png", "16 x 8 (8 bpp, 96 DPI)"},
      {"16-bit RGBA PNG", WritesPng(rgba16), "a.png", "16 x 8 (24 bpp, 96 DPI)"},
  };
  // ZBR_SetDPI is not called here, and still the line must report the file's 300 or 150 dpi: it
  // tells what the file says, not what the page size is worked out from.
  LogFlags(1);
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // Every row writes a file of its own, numbered from 0, since several rows share the same short
    // name.
    std::string input = In(std::to_string(n++) + c.file);
    c.write(input);
    Add(input);
    zbrpdf::RunOutcome run = MakePdf(Out("details.pdf"));
    ASSERT_EQ(run.result, 0) << run.error;
    EXPECT_TRUE(HasMessage(run.log, c.line)) << run.log;
  }
}

TEST_F(GeometryTest, BorderColourAndFreeAreaByPixels) {
  struct Case {
    const char* label;
    std::function<void()> set;
    int pageWidth, pageHeight;
    // Counted from the top, so the row with alignment 1/1, where the image lies at the bottom, has
    // 396 - 20 = 376. In the first row it is simply the left and top borders, 10 and 6.
    int imageLeft, imageTop;  // in the rendering, top row 0
    bool freeAreaPainted;
  };
  // The image is 40 x 20. Borders 10, 6, 14 and 8 make a page of 40 + 24 by 20 + 14; centred on
  // 612 x 396 the image starts at (612 - 40) / 2 = 286 and (396 - 20) / 2 = 188.
  const Case cases[] = {
      {"borders on an image-sized page", [] { EXPECT_EQ(ZBR_SetBorder_Int(10, 6, 14, 8), 0); }, 64, 34, 10, 6, true},
      {"fixed page centred: the free area takes the border colour", [] { EXPECT_EQ(ZBR_PageSize("Statement", 1), 0); },
       612, 396, 286, 188, true},
      {"fixed page at 1/1 without borders: the free area stays white",
       [] {
         EXPECT_EQ(ZBR_PageSize("Statement", 1), 0);
         EXPECT_EQ(ZBR_PageImageAlignment(1, 1), 0);
       },
       612, 396, 0, 376, false},
  };
  PngOptions red = Png(40, 20);
  // One flat colour, so that a pixel inside the image has a known value wherever it is taken.
  red.solid = true;
  red.solidColor = {200, 30, 60};
  zbrimg::WritePng(In("red.png"), red);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    Fresh();
    EXPECT_EQ(ZBR_SetBorderColor_Web("#3366CC"), 0);
    c.set();
    Add(In("red.png"));
    zbrpdf::RunOutcome run = MakePdf(Out("colour.pdf"));
    ASSERT_EQ(run.result, 0) << run.error;
    zbrpdf::Raster page = zbrpdf::RenderPage(Out("colour.pdf"), 1);
    // Fatal, since the pixel positions below hold only if one pixel stands for one point.
    ASSERT_EQ(page.width, c.pageWidth);
    ASSERT_EQ(page.height, c.pageHeight);
    // Inside the image, at its corners and centre.
    for (auto [dx, dy] : {std::pair{2, 2}, std::pair{37, 17}, std::pair{20, 10}})
      EXPECT_LE(zbrpdf::ColourDistance(page, c.imageLeft + dx, c.imageTop + dy, 200, 30, 60), 2) << dx << "," << dy;
    // Outside it: left of the image or at the far right, top and bottom.
    const int outside[][2] = {{c.pageWidth - 2, 1}, {c.pageWidth - 2, c.pageHeight - 2}, {c.imageLeft + 20, 1}};
    // All three points lie clear of the image in every row: two near the right edge, and one in
    // the second pixel row from the top, above the image.
    for (const auto& p : outside) {
      if (c.freeAreaPainted) {
        EXPECT_LE(zbrpdf::ColourDistance(page, p[0], p[1], 0x33, 0x66, 0xCC), 2) << p[0] << "," << p[1];
      } else {
        // White is the bare paper: the border colour was set here too, but must not have been
        // used.
        EXPECT_LE(zbrpdf::ColourDistance(page, p[0], p[1], 255, 255, 255), 2) << p[0] << "," << p[1];
      }
    }
  }
}

TEST_F(GeometryTest, SlideShowTransitionOnEveryPage) {
  struct Case {
    int type;
    const char* style;
    // Null for the two styles that carry neither a direction nor a motion, Dissolve and R; value
    // is not looked at then.
    const char* key;  // the direction or motion entry the style carries
    const char* value;
  };
  const Case cases[] = {
      {1, "/Wipe", "/Di", "0"},       {2, "/Wipe", "/Di", "90"},    {3, "/Wipe", "/Di", "180"},
      {4, "/Wipe", "/Di", "270"},     {5, "/Split", "/M", "/O"},    {6, "/Split", "/M", "/I"},
      {7, "/Split", "/M", "/O"},      {8, "/Split", "/M", "/I"},    {9, "/Box", "/M", "/O"},
      {10, "/Box", "/M", "/I"},       {11, "/Blinds", "/Dm", "/H"}, {12, "/Blinds", "/Dm", "/V"},
      {13, "/Dissolve", nullptr, ""}, {14, "/Glitter", "/Di", "0"}, {15, "/Glitter", "/Di", "270"},
      {16, "/Glitter", "/Di", "315"}, {17, "/R", nullptr, ""},
  };
  zbrimg::WriteJpeg(In("1.jpg"), Jpeg(20, 10));
  zbrimg::WritePng(In("2.png"), Png(10, 20));
  for (const Case& c : cases) {
    SCOPED_TRACE("transition " + std::to_string(c.type));
    Fresh();
    // The 2.5 is how long the transition lasts and ends up in the /D of the transition; the 7 is
    // how long the page is shown and ends up in the page's own /Dur.
    EXPECT_EQ(ZBR_SlideShow(c.type, 2.5, 7), 0);
    Add(In("1.jpg"));
    Add(In("2.png"));
    ASSERT_EQ(MakePdf(Out("show.pdf")).result, 0);
    PdfJson doc = zbrpdf::InspectPdf(Out("show.pdf"));
    ASSERT_TRUE(doc.ok) << doc.error;
    // Two images, one JPEG and one PNG, so both kinds of page are seen to carry the entry.
    for (size_t page = 0; page < 2; ++page) {
      const zbrpdf::Json& trans = doc.Resolve(doc.Page(page)["/Trans"]);
      EXPECT_EQ(trans["/S"].String(), c.style) << trans.Dump();
      EXPECT_DOUBLE_EQ(trans["/D"].Number(), 2.5);
      EXPECT_DOUBLE_EQ(doc.Page(page)["/Dur"].Number(), 7);
      if (c.key) {
        const zbrpdf::Json& v = trans[c.key];
        // An angle is a number in the PDF and a motion is a name, while the table holds text for
        // both; a number is turned into text first, so 90 matches "90".
        EXPECT_EQ(v.IsNumber() ? std::to_string(v.Int()) : v.String(), c.value) << trans.Dump();
      }
      // Barn doors say which way they open.
      if (c.type >= 5 && c.type <= 8) {
        // Split carries two entries, and the table has room for one. Types 5 and 6 are horizontal,
        // 7 and 8 vertical, and within each pair the motion goes outwards, then inwards.
        EXPECT_EQ(trans["/Dm"].String(), c.type <= 6 ? "/H" : "/V");
      }
    }
  }
  // Without a slide show no page carries a transition.
  Fresh();
  Add(In("1.jpg"));
  ASSERT_EQ(MakePdf(Out("plain.pdf")).result, 0);
  PdfJson plain = zbrpdf::InspectPdf(Out("plain.pdf"));
  EXPECT_FALSE(plain.Page(0).Has("/Trans"));
  EXPECT_FALSE(plain.Page(0).Has("/Dur"));
}

TEST_F(GeometryTest, JpegFileIsEmbeddedByteForByte) {
  struct Case {
    const char* label;
    JpegColor color;
    const char* colourSpace;
    const char* pdfimagesColour;
    bool decodeArray;
  };
  const Case cases[] = {
      {"grey", JpegColor::kGrey, "/DeviceGray", "gray", false},
      {"RGB", JpegColor::kRgb, "/DeviceRGB", "rgb", false},
      {"CMYK with inverted ink values", JpegColor::kCmyk, "/DeviceCMYK", "cmyk", true},
  };
  for (bool details : {false, true}) {
    // Log flag 1 reads the file for its details; the bytes embedded stay the file's.
    LogFlags(details ? 1 : 0);
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.label) + (details ? ", log flag 1" : ""));
      // Neither side is a multiple of 8, the size of a JPEG block, so the picture ends inside a
      // block and the dictionary must still give the true 37 x 23.
      JpegOptions opt = Jpeg(37, 23);
      opt.color = c.color;
      opt.quality = 75;
      // The bytes are kept to be compared with the stream in the PDF, so decoding and compressing
      // the image again would show.
      std::string bytes = zbrimg::JpegBytes(opt);
      zbrtest::WriteFile(In("photo.jpg"), bytes);
      Add(In("photo.jpg"));
      ASSERT_EQ(MakePdf(Out("photo.pdf")).result, 0);
      PdfJson doc = zbrpdf::InspectPdf(Out("photo.pdf"));
      ASSERT_TRUE(doc.ok) << doc.error;
      const zbrpdf::Json& image = doc.root["pages"][0]["images"][0];
      int object = PdfJson::ObjectNumber(image["object"]);
      // Without a real object number the stream and dictionary checks below would have nothing to
      // look at, so the test stops here.
      ASSERT_GT(object, 0) << doc.root["pages"].Dump();
      // Compared inside EXPECT_TRUE, because EXPECT_EQ would print both binary strings on a
      // failure.
      EXPECT_TRUE(zbrpdf::RawStreamData(Out("photo.pdf"), object) == bytes) << "stream differs from the file";
      const zbrpdf::Json& dict = doc.Object(image["object"].String());
      EXPECT_EQ(dict["/ColorSpace"].String(), c.colourSpace);
      EXPECT_EQ(dict["/Width"].Int(), 37);
      EXPECT_EQ(dict["/Height"].Int(), 23);
      EXPECT_EQ(dict["/BitsPerComponent"].Int(), 8);
      if (c.decodeArray) {
        // One pair per ink, each turning the range round: a stored 0 counts as full ink and a
        // stored 255 as none. This is what undoes the inversion without touching the file's bytes.
        EXPECT_EQ(dict["/Decode"].Dump(), "[1, 0, 1, 0, 1, 0, 1, 0]");
      } else {
        EXPECT_FALSE(dict.Has("/Decode"));
      }
      std::vector<zbrpdf::ImageRow> rows = zbrpdf::ListImages(Out("photo.pdf"));
      // One row only: the image must not be stored a second time, nor come with a separate mask.
      ASSERT_EQ(rows.size(), 1u);
      EXPECT_EQ(rows[0].encoding, "jpeg");
      EXPECT_EQ(rows[0].color, c.pdfimagesColour);
      // The text "_FILE_NAME" must not be found anywhere in the bytes of the finished PDF.
      EXPECT_EQ(zbrtest::ReadFile(Out("photo.pdf")).find("_FILE_NAME"), std::string::npos);
    }
  }
}

TEST_F(GeometryTest, PngPixelsArrivePixelForPixel) {
  struct Case {
    int colorType;
    int depth;
  };
  // All fifteen pairs of colour type and depth the PNG format allows: grey 0, RGB 2, palette 3,
  // grey with alpha 4 and RGBA 6.
  const Case cases[] = {{0, 1}, {0, 2}, {0, 4}, {0, 8}, {0, 16}, {2, 8}, {2, 16}, {3, 1},
                        {3, 2}, {3, 4}, {3, 8}, {4, 8}, {4, 16}, {6, 8}, {6, 16}};
  for (const Case& c : cases) {
    SCOPED_TRACE("colour type " + std::to_string(c.colorType) + ", depth " + std::to_string(c.depth));
    // An odd width makes rows at depths 1, 2 and 4 end inside a byte: 23 pixels of 1 bit take 2
    // bytes and 7 bits. Misread padding would then shift or spoil the rows.
    PngOptions opt = Png(23, 17);
    opt.colorType = c.colorType;
    opt.bitDepth = c.depth;
    // Gives each pair its own picture, as 302 for type 3 at depth 2, so a picture left over from
    // the round before would not match.
    opt.seed = static_cast<unsigned>(c.colorType * 100 + c.depth);
    // Filled by WritePng with what the file should look like; the rendered page is compared with
    // this and not with the PNG read back.
    zbrimg::Pic shows;
    zbrimg::WritePng(In("p.png"), opt, &shows);
    Add(In("p.png"));
    ASSERT_EQ(MakePdf(Out("p.pdf")).result, 0);
    EXPECT_TRUE(zbrpdf::QpdfCheck(Out("p.pdf")).clean);
    zbrpdf::PixelComparison pixels = zbrpdf::ComparePagePixels(Out("p.pdf"), 1, shows);
    // Checked first and fatal, as the pixel differences are only looked at once the sizes are
    // known to agree.
    ASSERT_TRUE(pixels.sized);
    // Alpha is blended by the renderer, so allow a little rounding there.
    EXPECT_LE(pixels.worst, (c.colorType >= 4) ? 3 : 1) << "worst pixel " << pixels.x << "," << pixels.y;
  }
}

}  // namespace
