// Pages PDF cannot hold (under 3 or over 14400 points a side) never end a
// run: every kind of input and route is scaled into that range, keeping its
// proportions and filling its page, with one log line naming the image.
#include <gtest/gtest.h>
#include <tiffio.h>

#include <functional>
#include <string>
#include <vector>

#include "support/image_fixtures.h"
#include "support/metafile_writer.h"
#include "support/pdf_probe.h"
#include "support/test_util.h"
#include "zembra.h"

namespace {

using zbrpdf::HasMessage;
using zbrpdf::HasMessageStartingWith;
using zbrtest::EmfWriter;

// The empty subclass gives these tests a suite name of their own, while In, Out, Fresh, Add and
// MakePdf come from JobTest. The helpers below write inputs of extreme shape or density; the tests
// run the job on them and measure the page, the drawn image and the log line.
class PageRangeTest : public zbrpdf::JobTest {};

// Sets nothing but the size. The cases rely on one pixel then counting as one point: 1 x 36 pixels
// scaled by 3 must give a page of 3 x 108 points.
void WritePng(const std::string& path, int width, int height) {
  zbrimg::PngOptions opt;
  opt.width = width;
  opt.height = height;
  zbrimg::WritePng(path, opt);
}

// JPEG stores each side in 16 bits, so a side must stay within 65535; the longest one used here is
// 62728.
void WriteJpeg(const std::string& path, int width, int height) {
  zbrimg::JpegOptions opt;
  opt.width = width;
  opt.height = height;
  zbrimg::WriteJpeg(path, opt);
}

// One pixel, palette of two colours.
void WriteGif1x1(const std::string& path) {
  static const unsigned char kGif[] = {'G',  'I',  'F',  '8',  '9',  'a',  1,    0,    1,    0,    0x80, 0,
                                       0,    0xFF, 0,    0,    0,    0,    0xFF, 0x2C, 0,    0,    0,    0,
                                       1,    0,    1,    0,    0,    2,    2,    0x44, 0x01, 0,    0x3B};
  // The length is passed because the data holds zero bytes, at which a plain C string would end.
  zbrtest::WriteFile(path, std::string(reinterpret_cast<const char*>(kGif), sizeof kGif));
}

// One blue pixel, uncompressed true colour.
void WriteTga1x1(const std::string& path) {
  // The header fields left at zero mean no ID text and no colour map. Width and height are 16-bit
  // little-endian, so setting the low byte alone gives 1.
  std::string tga(18, '\0');
  tga[2] = 2;    // true colour
  tga[12] = 1;   // width
  tga[14] = 1;   // height
  tga[16] = 24;  // bits per pixel
  // TGA stores blue, green, red, so FF 00 00 is blue. The explicit 3 keeps the two zero bytes in
  // the string.
  tga += std::string("\xFF\x00\x00", 3);
  zbrtest::WriteFile(path, tga);
}

// A grey TIFF at the given pixels per centimetre, as microscopes write them.
void WriteTiffPerCm(const std::string& path, uint32_t width, uint32_t height, float perCm) {
  TIFF* t = TIFFOpen(path.c_str(), "w");
  // A failed ASSERT_ leaves this helper, not the test that called it. It can be used here because
  // the function returns void.
  ASSERT_NE(t, nullptr);
  TIFFSetField(t, TIFFTAG_IMAGEWIDTH, width);
  TIFFSetField(t, TIFFTAG_IMAGELENGTH, height);
  TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 8);
  TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 1);
  TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK);
  TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  // Putting all rows in one strip lets the single write to strip 0 below carry the whole image.
  TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, height);
  TIFFSetField(t, TIFFTAG_XRESOLUTION, perCm);
  TIFFSetField(t, TIFFTAG_YRESOLUTION, perCm);
  // Without this tag a reader takes the resolution as per inch. Per centimetre, 10000 means 25400
  // dpi, so 50 rows are 50 * 72 / 25400 = 0.1417 points high; 3 / 0.1417 gives the factor 21.17
  // expected below.
  TIFFSetField(t, TIFFTAG_RESOLUTIONUNIT, RESUNIT_CENTIMETER);
  std::vector<unsigned char> rows(static_cast<size_t>(width) * height, 128);
  ASSERT_GE(TIFFWriteEncodedStrip(t, 0, rows.data(), static_cast<tmsize_t>(rows.size())), 0);
  // Closing also writes the directory with the tags set above; before that the file cannot be read
  // as a TIFF.
  TIFFClose(t);
}

// An EMF of width x height reference pixels (96 dpi), filled black.
void WriteEmf(const std::string& path, int32_t width, int32_t height) {
  EmfWriter emf;
  // The bounds are inclusive pixel positions, so a width of 20000 ends at 19999.
  emf.header.bounds[2] = width - 1;
  emf.header.bounds[3] = height - 1;
  // The frame is in hundredths of a millimetre, 2540 to the inch: 2 pixels at 96 dpi are 5080 /
  // 96, cut to 52. The product is formed in 64 bits because widths above about 845000 would
  // overflow 32.
  emf.header.frame[2] = static_cast<int32_t>(static_cast<int64_t>(width) * 2540 / 96);
  emf.header.frame[3] = static_cast<int32_t>(static_cast<int64_t>(height) * 2540 / 96);
  // Index 0 of a metafile's object table is reserved, so the first object made is 1. The brush
  // must be created, then selected, before the rectangle is drawn, or the fill would use the
  // default brush.
  emf.CreateBrushIndirect(1, 0, 0x000000);
  emf.SelectObject(1);
  emf.Rectangle(0, 0, width, height);
  emf.WriteTo(path);
}

// One input with its settings and the expected result. Sizes and positions are in points, with x
// and y measured from the lower left corner of the page.
struct RangeCase {
  const char* label;
  const char* file;
  std::function<void(const std::string&)> write;
  std::function<void()> set;
  double pageWidth, pageHeight;
  bool raster;        // the page shows one image whose place is checked
  double x, y, w, h;  // the image as drawn
  const char* note;   // what follows "Note: Image [path] " in the log, or null for no note
};

// Each case runs as a job of its own, so a page size, a placement and a note can be tied to one
// image.
TEST_F(PageRangeTest, EveryKindOfImageIsScaledIntoThePageRange) {
  // The loop calls set for every case, and calling an empty std::function throws, so cases without
  // settings pass this instead of null.
  auto none = [] {};
  // The factors can be worked out by hand. The 3 x 62728 JPEG shrinks by 14400 / 62728 = 0.2296,
  // leaving it 0.69 wide, so the page stays at 3 and the image is centred. The 20000 x 8 JPEG has
  // side borders of 100, which leave 14400 - 200 = 14200 for the image: factor 0.71, height 5.68,
  // and 25.68 with the two borders of 10. The thin PNG beside a left border of 1 needs 2 more
  // points of width, hence factor 2 and height 72.
  const RangeCase cases[] = {
      {"a 1 x 36 PNG grows to 3 points wide", "thin.png", [](const std::string& p) { WritePng(p, 1, 36); }, none, 3,
       108, true, 0, 0, 3, 108, "scaled by 3 to keep its page within 3 to 14400 points"},
      {"the same PNG rotated onto its side", "thin.png", [](const std::string& p) { WritePng(p, 1, 36); },
       [] { EXPECT_EQ(ZBR_Rotate(90), 0); }, 108, 3, true, 0, 0, 108, 3,
       "scaled by 3 to keep its page within 3 to 14400 points"},
      {"a 1 x 1 GIF", "dot.gif", WriteGif1x1, none, 3, 3, true, 0, 0, 3, 3,
       "scaled by 3 to keep its page within 3 to 14400 points"},
      {"a 1 x 1 TGA", "dot.tga", WriteTga1x1, none, 3, 3, true, 0, 0, 3, 3,
       "scaled by 3 to keep its page within 3 to 14400 points"},
      {"a JPEG too long for a page and too thin after shrinking", "strip.jpg",
       [](const std::string& p) { WriteJpeg(p, 3, 62728); }, none, 3, 14400, true, (3 - 3 * 14400.0 / 62728) / 2, 0,
       3 * 14400.0 / 62728, 14400,
       "scaled by 0.2296 to keep its page within 3 to 14400 points, centred across a page 3 points wide"},
      {"a TIFF at 10000 pixels per cm under its own resolution", "micro.tif",
       [](const std::string& p) { WriteTiffPerCm(p, 100, 50, 10000); }, [] { EXPECT_EQ(ZBR_SetDPI(0), 0); }, 6, 3,
       true, 0, 0, 6, 3, "scaled by 21.17 to keep its page within 3 to 14400 points"},
      {"a wide JPEG keeps its borders", "wide.jpg", [](const std::string& p) { WriteJpeg(p, 20000, 8); },
       [] { EXPECT_EQ(ZBR_SetBorder(100, 10, 100, 10), 0); }, 14400, 25.68, true, 100, 10, 14200, 5.68,
       "scaled by 0.71 to keep its page within 3 to 14400 points"},
      {"a thin PNG with a left border: the page grows by the image alone", "thin.png",
       [](const std::string& p) { WritePng(p, 1, 36); }, [] { EXPECT_EQ(ZBR_SetBorder(1, 0, 0, 0), 0); }, 3, 72, true,
       1, 0, 2, 72, "scaled by 2 to keep its page within 3 to 14400 points"},
      {"a fixed page is in range already: a 1 x 1 GIF stays one point", "dot.gif", WriteGif1x1,
       [] { EXPECT_EQ(ZBR_PageSize("Letter", 0), 0); }, 612, 792, true, 305.5, 395.5, 1, 1, nullptr},
      {"an EMF played into a bitmap, too wide", "wide.emf", [](const std::string& p) { WriteEmf(p, 20000, 50); }, none,
       14400, 36, true, 0, 0, 14400, 36, "scaled by 0.72 to keep its page within 3 to 14400 points"},
      {"an EMF drawn natively, too wide", "wide.emf", [](const std::string& p) { WriteEmf(p, 20000, 50); },
       [] { ZBR_MetaToNativePDF(); }, 14400, 36, false, 0, 0, 0, 0,
       "scaled by 0.72 to keep its page within 3 to 14400 points"},
      {"a tiny EMF played into a bitmap", "dot.emf", [](const std::string& p) { WriteEmf(p, 2, 1); }, none, 6, 3, true,
       0, 0, 6, 3, "scaled by 3 to keep its page within 3 to 14400 points"},
      {"an image in range is left alone", "fine.png", [](const std::string& p) { WritePng(p, 3, 14400); }, none, 3,
       14400, true, 0, 0, 3, 14400, nullptr},
  };
  int n = 0;
  for (const RangeCase& c : cases) {
    SCOPED_TRACE(c.label);
    Fresh();
    const std::string input = In(std::to_string(n) + "-" + c.file);
    // The counter moves on here, after the input name has used it, so 0-thin.png goes with 0.pdf.
    // The number keeps cases that share a file name, such as the two thin.png ones, apart.
    const std::string output = Out(std::to_string(n++) + ".pdf");
    c.write(input);
    c.set();
    Add(input);
    zbrpdf::RunOutcome run = MakePdf(output);
    ASSERT_EQ(run.result, 0) << run.error << "\n" << run.log;
    EXPECT_TRUE(zbrpdf::QpdfCheck(output).clean);
    std::vector<zbrpdf::PageSize> sizes = zbrpdf::PageSizes(output);
    ASSERT_EQ(sizes.size(), 1u);
    EXPECT_NEAR(sizes[0].width, c.pageWidth, 0.01);
    EXPECT_NEAR(sizes[0].height, c.pageHeight, 0.01);
    // The natively drawn EMF leaves no image object to measure, so for it the page size and the
    // note are the whole check.
    if (c.raster) {
      zbrpdf::PdfJson doc = zbrpdf::InspectPdf(output);
      ASSERT_TRUE(doc.ok) << doc.error;
      zbrpdf::PageDrawing drawing = zbrpdf::ReadPageDrawing(output, doc, 0);
      // A fatal check, because images[0] is read next.
      ASSERT_EQ(drawing.images.size(), 1u) << drawing.content;
      EXPECT_NEAR(drawing.images[0].x, c.x, 0.01);
      EXPECT_NEAR(drawing.images[0].y, c.y, 0.01);
      EXPECT_NEAR(drawing.images[0].width, c.w, 0.01);
      EXPECT_NEAR(drawing.images[0].height, c.h, 0.01);
    }
    if (c.note) {
      EXPECT_TRUE(HasMessage(run.log, "Note: Image [" + input + "] " + c.note)) << run.log;
    } else {
      // A null note means that no image note may appear at all, whatever factor it gives.
      EXPECT_FALSE(HasMessageStartingWith(run.log, "Note: Image [")) << run.log;
    }
  }
}

// The three tiny images are scaled and the JPEG between them is not, so one run shows that scaling
// a page does not carry over to its neighbours.
TEST_F(PageRangeTest, OddImagesAmongOthersMakeOneDocument) {
  // Through the host program, as a user runs it: every image gets its page.
  WritePng(In("thin.png"), 1, 36);
  WriteGif1x1(In("dot.gif"));
  WriteJpeg(In("photo.jpg"), 40, 30);
  WriteTga1x1(In("dot.tga"));
  const std::string pdf = Out("all.pdf");
  zbrtest::CommandResult run = zbrtest::Run({zbrtest::CliPath(), "-c", "ZBR_Log(\"\", 0)", "-o", pdf, In("thin.png"),
                                             In("dot.gif"), In("photo.jpg"), In("dot.tga")});
  ASSERT_EQ(run.exitCode, 0) << run.err << run.out;
  // The notes are expected on standard output, so a run that merely scales images must leave the
  // error stream empty.
  EXPECT_EQ(run.err, "");
  std::vector<zbrpdf::PageSize> sizes = zbrpdf::PageSizes(pdf);
  ASSERT_EQ(sizes.size(), 4u);
  // In the order of the command line: PNG, GIF, JPEG, TGA. The 40 x 30 JPEG is in range and keeps
  // its size.
  const double expected[4][2] = {{3, 108}, {3, 3}, {40, 30}, {3, 3}};
  for (size_t i = 0; i < 4; ++i) {
    EXPECT_NEAR(sizes[i].width, expected[i][0], 0.01) << "page " << i + 1;
    EXPECT_NEAR(sizes[i].height, expected[i][1], 0.01) << "page " << i + 1;
  }
  EXPECT_NE(run.out.find("Note: Image [" + In("dot.tga") + "] scaled by 3"), std::string::npos) << run.out;
  EXPECT_EQ(run.out.find("Note: Image [" + In("photo.jpg") + "]"), std::string::npos) << run.out;
}

TEST_F(PageRangeTest, AHugeBackgroundScalesTheFixedPageWithIt) {
  // The background sets the page: 20000 x 100 pixels at its 96 dpi are
  // 15000 x 75 points.
  WritePng(In("back.png"), 20000, 100);
  WritePng(In("small.png"), 10, 10);
  ASSERT_EQ(ZBR_BackgroundImage(In("back.png").c_str()), 0);
  Add(In("small.png"));
  zbrpdf::RunOutcome run = MakePdf(Out("back.pdf"));
  ASSERT_EQ(run.result, 0) << run.error << "\n" << run.log;
  std::vector<zbrpdf::PageSize> sizes = zbrpdf::PageSizes(Out("back.pdf"));
  ASSERT_EQ(sizes.size(), 1u);
  // 15000 points must come down to 14400, a factor of 0.96, which takes the height from 75 to 72.
  EXPECT_NEAR(sizes[0].width, 14400, 0.01);
  EXPECT_NEAR(sizes[0].height, 72, 0.01);
  zbrpdf::PdfJson doc = zbrpdf::InspectPdf(Out("back.pdf"));
  ASSERT_TRUE(doc.ok) << doc.error;
  zbrpdf::PageDrawing drawing = zbrpdf::ReadPageDrawing(Out("back.pdf"), doc, 0);
  ASSERT_EQ(drawing.images.size(), 2u) << drawing.content;
  // The background fills the page; the image sits centred on it at its size.
  EXPECT_NEAR(drawing.images[0].width, 14400, 0.01);
  EXPECT_NEAR(drawing.images[0].height, 72, 0.01);
  EXPECT_NEAR(drawing.images[1].width, 10, 0.01);
  // Centred on the scaled page: (14400 - 10) / 2 = 7195.
  EXPECT_NEAR(drawing.images[1].x, 7195, 0.01);
  EXPECT_TRUE(HasMessage(run.log, "Note: Background image [" + In("back.png") +
                                      "] scaled by 0.96 to keep its page within 3 to 14400 points"))
      << run.log;
  // The small image keeps its 10 points, so the background's note must be the only one; the two
  // notes differ in how they begin.
  EXPECT_FALSE(HasMessageStartingWith(run.log, "Note: Image [")) << run.log;
}

}  // namespace
