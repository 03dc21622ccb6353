// The image stamp and the background image as a user sees them in the PDF:
// where the stamp lands on pages of different sizes, how it shrinks to fit,
// the link over it, raster stamps converted through a temporary file, stamps
// and backgrounds that end the run, and the page that takes the background's
// size and resolution.
#include <gif_lib.h>
#include <gtest/gtest.h>
#include <tiffio.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "core/log.h"
#include "core/settings.h"
#include "imaging_fixtures.h"
#include "support/image_fixtures.h"
#include "support/pdf_probe.h"
#include "support/test_util.h"
#include "zembra.h"

namespace {

using zbrpdf::HasMessage;
using zbrpdf::HasMessageStartingWith;
using zbrpdf::Json;
using zbrpdf::PdfJson;
using zbrtest::ListDir;
using zbrtest::PathExists;

// In points. It is used for boxes, links and page sizes alike.
constexpr double kTol = 0.01;

// ---- fixtures of the stamp's own formats ----

zbrimg::JpegOptions SolidJpeg(int width, int height, zbrimg::Rgb8 colour) {
  zbrimg::JpegOptions opt;
  opt.width = width;
  opt.height = height;
  opt.solid = true;
  opt.solidColor = colour;
  return opt;
}

// Returns options rather than a finished file, so a caller can still add a resolution before
// writing, as the 300 dpi backgrounds do.
zbrimg::PngOptions SolidPng(int width, int height, zbrimg::Rgb8 colour) {
  zbrimg::PngOptions opt;
  opt.width = width;
  opt.height = height;
  opt.solid = true;
  opt.solidColor = colour;
  return opt;
}

// A 24-bit BMP in one colour, rows bottom-up.
std::string SolidBmp(uint32_t width, uint32_t height, zbrimg::Rgb8 c) {
  // BMP rows are padded to a multiple of four bytes: 30 pixels take 90 bytes and are stored in 92,
  // while 40 pixels take 120 and need no padding.
  const uint32_t stride = (width * 3 + 3) & ~3u;
  std::string s = "BM";
  // The file size comes first: 14 bytes of file header, 40 of info header, then the rows. The same
  // 54 is written again below as the offset of the pixels.
  imgtest::Put32(s, 54 + stride * height);
  imgtest::Put32(s, 0);
  imgtest::Put32(s, 54);
  imgtest::Put32(s, 40);
  imgtest::Put32(s, width);
  // A positive height is what marks the rows as bottom-up.
  imgtest::Put32(s, height);
  imgtest::Put16(s, 1);
  imgtest::Put16(s, 24);
  imgtest::Put32(s, 0);
  imgtest::Put32(s, stride * height);
  // Pixels per metre, across and down: 2835 is 72 dpi.
  imgtest::Put32(s, 2835);
  imgtest::Put32(s, 2835);
  imgtest::Put32(s, 0);
  imgtest::Put32(s, 0);
  for (uint32_t y = 0; y < height; ++y) {
    for (uint32_t x = 0; x < width; ++x) {
      // Pixels are stored as blue, green, red.
      imgtest::Put8(s, static_cast<uint32_t>(c.b));
      imgtest::Put8(s, static_cast<uint32_t>(c.g));
      imgtest::Put8(s, static_cast<uint32_t>(c.r));
    }
    // Skipping these bytes would shift every later row and make the data shorter than the size
    // given in the header.
    for (uint32_t pad = width * 3; pad < stride; ++pad) imgtest::Put8(s, 0);
  }
  return s;
}

// An uncompressed 24-bit TGA in one colour, top row first.
std::string SolidTga(uint32_t width, uint32_t height, zbrimg::Rgb8 c) {
  std::string s;
  imgtest::Put8(s, 0);
  imgtest::Put8(s, 0);
  imgtest::Put8(s, 2);
  // The five bytes of the colour map description, zero because true colour uses no map.
  for (int i = 0; i < 5; ++i) imgtest::Put8(s, 0);
  imgtest::Put16(s, 0);
  imgtest::Put16(s, 0);
  imgtest::Put16(s, width);
  imgtest::Put16(s, height);
  imgtest::Put8(s, 24);
  // This bit puts the origin at the top left, so the first row stored is the top one.
  imgtest::Put8(s, 0x20);
  for (uint32_t i = 0; i < width * height; ++i) {
    imgtest::Put8(s, static_cast<uint32_t>(c.b));
    imgtest::Put8(s, static_cast<uint32_t>(c.g));
    imgtest::Put8(s, static_cast<uint32_t>(c.r));
  }
  return s;
}

// The write callback of giflib. UserData is the pointer given to EGifOpen, and the return value
// must equal n, since the library takes a smaller count as a failed write.
int AppendGifBytes(GifFileType* gif, const GifByteType* data, int n) {
  static_cast<std::string*>(gif->UserData)->append(reinterpret_cast<const char*>(data), static_cast<size_t>(n));
  return n;
}

// A one-frame GIF whose pixels all take the first of four palette colours.
std::string SolidGif(int width, int height, zbrimg::Rgb8 c) {
  std::string out;
  int err = 0;
  // The library keeps the address of out and appends to it until the file is closed, so out must
  // not be moved or read before then.
  GifFileType* gif = EGifOpen(&out, AppendGifBytes, &err);
  EXPECT_NE(gif, nullptr);
  if (gif == nullptr) return out;
  GifColorType colours[4] = {{static_cast<GifByteType>(c.r), static_cast<GifByteType>(c.g),
                              static_cast<GifByteType>(c.b)},
                             {255, 255, 255},
                             {0, 0, 0},
                             {10, 20, 30}};
  // giflib makes a colour map only for a count that is a power of two, here four.
  ColorMapObject* map = GifMakeMapObject(4, colours);
  EXPECT_EQ(EGifPutScreenDesc(gif, width, height, 8, 0, map), GIF_OK);
  // With no local map, the frame uses the global one set with the screen.
  EXPECT_EQ(EGifPutImageDesc(gif, 0, 0, width, height, false, nullptr), GIF_OK);
  // Palette index 0 for the whole row, which is the colour asked for.
  std::vector<GifPixelType> line(static_cast<size_t>(width), 0);
  for (int y = 0; y < height; ++y) EXPECT_EQ(EGifPutLine(gif, line.data(), width), GIF_OK);
  // Closing writes the trailer byte and releases gif, so it must come before out is returned.
  EGifCloseFile(gif, &err);
  // EGifPutScreenDesc took a copy of the map, so this one still has to be freed here.
  GifFreeMapObject(map);
  return out;
}

struct TiffFrame {
  uint32_t width;
  uint32_t height;
  zbrimg::Rgb8 colour;
};

// An RGB TIFF with one page per frame.
void WriteTiff(const std::string& path, const std::vector<TiffFrame>& frames) {
  TIFF* t = TIFFOpen(path.c_str(), "w");
  ASSERT_NE(t, nullptr);
  for (const TiffFrame& f : frames) {
    // Tags belong to the current directory, and TIFFWriteDirectory starts an empty one, so they
    // are all set again for each frame.
    TIFFSetField(t, TIFFTAG_IMAGEWIDTH, f.width);
    TIFFSetField(t, TIFFTAG_IMAGELENGTH, f.height);
    TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 3);
    TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
    TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(t, TIFFTAG_COMPRESSION, COMPRESSION_NONE);
    TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, f.height);
    // The frame has one colour, so a single row serves for its whole height.
    std::vector<uint8_t> row(static_cast<size_t>(f.width) * 3);
    for (uint32_t x = 0; x < f.width; ++x) {
      row[x * 3] = static_cast<uint8_t>(f.colour.r);
      row[x * 3 + 1] = static_cast<uint8_t>(f.colour.g);
      row[x * 3 + 2] = static_cast<uint8_t>(f.colour.b);
    }
    for (uint32_t y = 0; y < f.height; ++y) ASSERT_EQ(TIFFWriteScanline(t, row.data(), y, 0), 1);
    // Ends the page; the next frame's tags and rows go into a new directory.
    ASSERT_EQ(TIFFWriteDirectory(t), 1);
  }
  TIFFClose(t);
}

// ---- what the PDF shows ----

// An image drawn on a page, with the pixel size and filter of its XObject.
struct Placed {
  double x = 0, y = 0, w = 0, h = 0;
  int pixelWidth = 0, pixelHeight = 0;
  std::string filter;
};

// Joins what the page content draws with the XObject it names, so a test sees both the place in
// points and the stored pixels. The order of drawing is kept, and tests rely on it: what lies
// beneath comes first, what covers it after.
std::vector<Placed> ImagesOnPage(const std::string& pdf, const PdfJson& doc, size_t page) {
  std::vector<Placed> placed;
  zbrpdf::PageDrawing drawing = zbrpdf::ReadPageDrawing(pdf, doc, page);
  // Not ASSERT_, which cannot be used in a function that returns a value.
  EXPECT_TRUE(drawing.ok);
  // PDF allows a reference in place of the value at each of these steps, hence the nested Resolve
  // calls.
  const Json& xobjects = doc.Resolve(doc.Resolve(doc.Page(page)["/Resources"])["/XObject"]);
  for (const zbrpdf::DrawnImage& d : drawing.images) {
    const Json& dict = doc.Resolve(xobjects[d.name]);
    Placed p;
    p.x = d.x;
    p.y = d.y;
    p.w = d.width;
    p.h = d.height;
    p.pixelWidth = dict["/Width"].Int();
    p.pixelHeight = dict["/Height"].Int();
    const Json& filter = dict["/Filter"];
    // /Filter may be one name or an array of names; for an array the first one is reported.
    p.filter = filter.IsArray() ? filter[0].String() : filter.String();
    placed.push_back(p);
  }
  return placed;
}

// A link annotation with its rectangle in points. The subtype and action are PDF names and keep
// their leading slash, as in /Link and /URI.
struct Link {
  double left = 0, bottom = 0, right = 0, top = 0;
  std::string subtype, action, uri;
};

// Tests that expect no link rely on an empty list coming back for a page that has no annotations.
std::vector<Link> LinksOnPage(const PdfJson& doc, size_t page) {
  std::vector<Link> links;
  const Json& annots = doc.Resolve(doc.Page(page)["/Annots"]);
  for (const Json& item : annots.items()) {
    const Json& a = doc.Resolve(item);
    const Json& rect = doc.Resolve(a["/Rect"]);
    const Json& action = doc.Resolve(a["/A"]);
    Link link;
    // A PDF rectangle lists the lower left corner first, then the upper right one.
    link.left = rect[0].Number();
    link.bottom = rect[1].Number();
    link.right = rect[2].Number();
    link.top = rect[3].Number();
    link.subtype = a["/Subtype"].String();
    link.action = action["/S"].String();
    link.uri = PdfJson::Text(action["/URI"]);
    links.push_back(link);
  }
  return links;
}

struct MediaBox {
  double width = 0, height = 0;
};

// Takes differences of the corners, so the size is right even for a box that does not start at 0,
// 0.
MediaBox PageBox(const PdfJson& doc, size_t page) {
  const Json& box = doc.Page(page)["/MediaBox"];
  return MediaBox{box[2].Number() - box[0].Number(), box[3].Number() - box[1].Number()};
}

// The one image of this pixel size on the page; fails the test when there
// is not exactly one.
Placed FindDrawn(const std::vector<Placed>& images, int pixelWidth, int pixelHeight) {
  std::vector<Placed> found;
  for (const Placed& p : images)
    if (p.pixelWidth == pixelWidth && p.pixelHeight == pixelHeight) found.push_back(p);
  // Images are told apart by pixel size alone, so a stamp must differ in size from the page's own
  // image.
  EXPECT_EQ(found.size(), 1u) << "images of " << pixelWidth << "x" << pixelHeight << " pixels";
  // The failed count above does not stop the test. A zero box lets the caller's checks run on and
  // fail, where front() on an empty vector would be undefined.
  return found.empty() ? Placed{} : found.front();
}

void ExpectBox(const Placed& p, double x, double y, double w, double h) {
  EXPECT_NEAR(p.x, x, kTol);
  EXPECT_NEAR(p.y, y, kTol);
  EXPECT_NEAR(p.w, w, kTol);
  EXPECT_NEAR(p.h, h, kTol);
}

// The two ways a run can end. RunOk checks success and hands back the parsed PDF, on which the
// helpers above work; ExpectRunEnds checks that the error text agrees in the returned buffer, in
// LastErrorMessage and in the log.
class StampTest : public zbrpdf::JobTest {
 protected:
  // A run that must succeed; returns the PDF's object view.
  PdfJson RunOk(const std::string& pdf) {
    zbrpdf::RunOutcome run = MakePdf(pdf);
    // These checks are not fatal, so after a failed run the test goes on with whatever document
    // could be read.
    EXPECT_EQ(run.result, 0) << run.error << "\n" << run.log;
    last_ = run;
    PdfJson doc = zbrpdf::InspectPdf(pdf);
    EXPECT_TRUE(doc.ok) << doc.error;
    return doc;
  }

  // A run that must end with the error text (exact, or its start when
  // prefix is set), result 3 and no PDF.
  void ExpectRunEnds(const std::string& pdf, const std::string& text, bool prefix) {
    zbrpdf::RunOutcome run = MakePdf(pdf);
    EXPECT_EQ(run.result, 3) << run.log;
    if (prefix) {
      EXPECT_EQ(run.error.compare(0, text.size(), text), 0) << run.error;
    } else {
      EXPECT_EQ(run.error, text);
    }
    // The text in the caller's buffer and the one kept by the library must be the same.
    EXPECT_EQ(run.error, LastErrorMessage());
    // The log carries the error in one of two forms, and either will do.
    EXPECT_TRUE(HasMessageStartingWith(run.log, "Error: " + run.error) ||
                HasMessage(run.log, "PDF Error " + run.error))
        << run.log;
    // A run that ends early must not leave a partial PDF behind.
    EXPECT_FALSE(PathExists(pdf));
  }

  // The outcome of the latest RunOk, kept for tests that look into its log. ExpectRunEnds does not
  // set it.
  zbrpdf::RunOutcome last_;
};

// ---- placement and link ----

TEST_F(StampTest, NinePositionsOnTwoPageSizesWithTheirLinks) {
  // Two page sizes in one run show that the place is worked out anew for each page.
  zbrimg::WriteJpeg(In("a4.jpg"), SolidJpeg(595, 842, {200, 200, 200}));
  zbrimg::WriteJpeg(In("wide.jpg"), SolidJpeg(400, 300, {200, 200, 200}));
  zbrimg::WritePng(In("stamp.png"), SolidPng(144, 72, {220, 0, 0}));
  // y counts from the bottom, so the top position has the largest value. On the 595 x 842 page it
  // is 842 - 72 - 10 = 760, the middle is (842 - 72) / 2 = 385, and the right edge gives x = 595 -
  // 144 - 10 = 441.
  struct PageCase {
    double width, height;
    double x[3];  // left, centre, right
    double y[3];  // top, middle, bottom
  };
  // Stamp 144 x 72, margin 10.
  const PageCase pages[] = {{595, 842, {10, 225.5, 441}, {760, 385, 10}},
                            {400, 300, {10, 128, 246}, {218, 114, 10}}};
  for (int vertical = 1; vertical <= 3; ++vertical) {
    for (int horizontal = 1; horizontal <= 3; ++horizontal) {
      SCOPED_TRACE("vertical " + std::to_string(vertical) + ", horizontal " + std::to_string(horizontal));
      Fresh();
      // Each position gets its own address, so a link kept from an earlier round would show.
      const std::string url = "https://example.com/stamp/" + std::to_string(vertical) + std::to_string(horizontal);
      ASSERT_EQ(ZBR_ImageStamp(In("stamp.png").c_str(), vertical, horizontal, 10.0), 0);
      ASSERT_EQ(ZBR_StampURL(url.c_str()), 0);
      Add(In("a4.jpg"));
      Add(In("wide.jpg"));
      const std::string pdf = Out("pos.pdf");
      PdfJson doc = RunOk(pdf);
      ASSERT_EQ(doc.PageRefs().size(), 2u);
      for (size_t page = 0; page < 2; ++page) {
        SCOPED_TRACE("page " + std::to_string(page + 1));
        const PageCase& pc = pages[page];
        MediaBox box = PageBox(doc, page);
        EXPECT_NEAR(box.width, pc.width, kTol);
        EXPECT_NEAR(box.height, pc.height, kTol);
        std::vector<Placed> images = ImagesOnPage(pdf, doc, page);
        ASSERT_EQ(images.size(), 2u);
        // The page's own image first, the stamp over it.
        EXPECT_EQ(images[0].pixelWidth, static_cast<int>(pc.width));
        const Placed& stamp = images[1];
        EXPECT_EQ(stamp.pixelWidth, 144);
        // Positions count from 1, the arrays from 0.
        const double x = pc.x[horizontal - 1], y = pc.y[vertical - 1];
        ExpectBox(stamp, x, y, 144, 72);
        std::vector<Link> links = LinksOnPage(doc, page);
        ASSERT_EQ(links.size(), 1u);
        EXPECT_EQ(links[0].subtype, "/Link");
        EXPECT_EQ(links[0].action, "/URI");
        EXPECT_EQ(links[0].uri, url);
        // The clickable area reaches one point beyond the stamp on all four sides.
        EXPECT_NEAR(links[0].left, x - 1, kTol);
        EXPECT_NEAR(links[0].bottom, y - 1, kTol);
        EXPECT_NEAR(links[0].right, x + 144 + 1, kTol);
        EXPECT_NEAR(links[0].top, y + 72 + 1, kTol);
      }
      // The name is used again in the next round, which must not find this round's PDF if it
      // writes none.
      unlink(pdf.c_str());
    }
  }
}

// A stamp is first cut to the width left for it, then its reduced height is tested against the
// height left. Both cuts scale both sides, and a margin counts twice along an axis where the stamp
// is not centred.
TEST_F(StampTest, ShrinksToFitKeepingItsAspectRatio) {
  struct ShrinkCase {
    const char* label;
    int stampW, stampH;
    int pageW, pageH;
    int vertical, horizontal;
    double margin;
    double x, y, w, h;
  };
  // Two cases on a 400 x 300 page with margin 10 show the order. 800 x 800 is cut to the width of
  // 380, then from 380 high to 280, and ends as 280 x 280. 800 x 400 becomes 380 x 190, which is
  // under 280, so it stays, and its y is 300 - 10 - 190 = 100. On the 150 x 400 page, margin 30
  // leaves 90 across, so the stamp is 90 x 45 and sits at (400 - 45) / 2 = 177.5.
  const ShrinkCase cases[] = {
      {"1000 wide, centred on a 595 page: full width, height by the same factor", 1000, 200, 595, 842, 3, 2, 10, 0,
       10, 595, 119},
      {"280 wide, margin 50, left on a 300 page: both margins kept", 280, 140, 300, 400, 3, 1, 50, 50, 50, 200, 100},
      {"tall stamp, margin 21: height limit, width by the same factor", 100, 1000, 595, 842, 1, 3, 21, 494, 21, 80,
       800},
      {"width limit, then the height limit on the reduced size", 800, 800, 400, 300, 1, 1, 10, 10, 10, 280, 280},
      {"the height limit tests the reduced size: no second cut", 800, 400, 400, 300, 1, 1, 10, 10, 100, 380, 190},
      {"margin on one axis only: the centred axis takes none", 100, 50, 150, 400, 2, 1, 30, 30, 177.5, 90, 45},
      {"centred on both axes: margins of 100 play no part", 150, 50, 150, 150, 2, 2, 100, 0, 50, 150, 50},
      {"a small stamp never grows", 20, 10, 595, 842, 2, 2, 0, 287.5, 416, 20, 10},
  };
  for (const ShrinkCase& c : cases) {
    SCOPED_TRACE(c.label);
    Fresh();
    const std::string page = In("page-" + std::to_string(c.pageW) + "x" + std::to_string(c.pageH) + ".jpg");
    const std::string stamp = In("stamp-" + std::to_string(c.stampW) + "x" + std::to_string(c.stampH) + ".png");
    // The names hold the sizes, so cases that share a page, such as the three on 595 x 842, use
    // one file.
    if (!PathExists(page)) zbrimg::WriteJpeg(page, SolidJpeg(c.pageW, c.pageH, {255, 255, 255}));
    if (!PathExists(stamp)) zbrimg::WritePng(stamp, SolidPng(c.stampW, c.stampH, {0, 0, 200}));
    ASSERT_EQ(ZBR_ImageStamp(stamp.c_str(), c.vertical, c.horizontal, c.margin), 0);
    ASSERT_EQ(ZBR_StampURL("https://example.com/"), 0);
    Add(page);
    const std::string pdf = Out("shrink.pdf");
    PdfJson doc = RunOk(pdf);
    // Shrinking changes the drawn box and not the stored pixels, so the stamp is still found by
    // its full pixel size.
    Placed drawn = FindDrawn(ImagesOnPage(pdf, doc, 0), c.stampW, c.stampH);
    ExpectBox(drawn, c.x, c.y, c.w, c.h);
    // Compared as cross products, which needs no division. Multiplying by the pixel counts also
    // enlarges rounding errors, hence the wider tolerance.
    EXPECT_NEAR(drawn.w * c.stampH, drawn.h * c.stampW, 0.05) << "aspect ratio";
    std::vector<Link> links = LinksOnPage(doc, 0);
    ASSERT_EQ(links.size(), 1u);
    // The link follows the reduced stamp, not its original size.
    EXPECT_NEAR(links[0].left, c.x - 1, kTol);
    EXPECT_NEAR(links[0].bottom, c.y - 1, kTol);
    EXPECT_NEAR(links[0].right, c.x + c.w + 1, kTol);
    EXPECT_NEAR(links[0].top, c.y + c.h + 1, kTol);
    unlink(pdf.c_str());
  }
}

// The room left is 150 - 2 * 100 = -50, 150 - 2 * 80 = -10 and 200 - 2 * 100 = 0 points. Zero is
// treated like a negative room. The run itself must still succeed.
TEST_F(StampTest, PageNarrowerThanItsMarginsGetsNoStamp) {
  struct NarrowCase {
    const char* label;
    int pageW, pageH;
    int vertical, horizontal;
    double margin;
  };
  // A negative size would mirror the stamp; it is left out instead.
  const NarrowCase cases[] = {
      {"150 wide, margins 2 x 100 across", 150, 150, 2, 1, 100},
      {"150 high, margins 2 x 80 up and down", 400, 150, 3, 2, 80},
      {"exactly as wide as its margins", 200, 400, 2, 3, 100},
  };
  zbrimg::WritePng(In("stamp.png"), SolidPng(100, 40, {0, 0, 200}));
  for (const NarrowCase& c : cases) {
    SCOPED_TRACE(c.label);
    Fresh();
    const std::string page = In("page-" + std::to_string(c.pageW) + "x" + std::to_string(c.pageH) + ".jpg");
    if (!PathExists(page)) zbrimg::WriteJpeg(page, SolidJpeg(c.pageW, c.pageH, {255, 255, 255}));
    ASSERT_EQ(ZBR_ImageStamp(In("stamp.png").c_str(), c.vertical, c.horizontal, c.margin), 0);
    ASSERT_EQ(ZBR_StampURL("https://example.com/"), 0);
    Add(page);
    const std::string pdf = Out("narrow.pdf");
    PdfJson doc = RunOk(pdf);
    std::vector<Placed> images = ImagesOnPage(pdf, doc, 0);
    ASSERT_EQ(images.size(), 1u) << "only the page's own image";
    // The pixel width shows that the image left is the page's own.
    EXPECT_EQ(images[0].pixelWidth, c.pageW);
    // No stamp drawn, so no link over it either.
    EXPECT_TRUE(LinksOnPage(doc, 0).empty());
    unlink(pdf.c_str());
  }
}

TEST_F(StampTest, LinkOnlyWithAUrlAndWithTheWholeUrl) {
  zbrimg::WriteJpeg(In("page.jpg"), SolidJpeg(300, 200, {255, 255, 255}));
  zbrimg::WritePng(In("stamp.png"), SolidPng(40, 20, {0, 0, 200}));
  // Filled up to exactly 128 characters, the longest address stored whole. The letter depends on
  // the position, so lost or shifted characters would show.
  std::string url128 = "https://example.com/";
  while (url128.size() < 128) url128 += static_cast<char>('a' + url128.size() % 26);
  struct UrlCase {
    const char* label;
    std::string setUrl;  // empty: no ZBR_StampURL call
    // A result of 1 reports that the address was cut; the link is still made, with the part that
    // was kept.
    int setResult;
    std::string linkUrl;  // empty: no annotation
  };
  const UrlCase cases[] = {
      {"no URL", "", 0, ""},
      {"128 characters", url128, 0, url128},
      {"129 characters keep the first 128", url128 + "z", 1, url128},
  };
  for (const UrlCase& c : cases) {
    SCOPED_TRACE(c.label);
    Fresh();
    ASSERT_EQ(ZBR_ImageStamp(In("stamp.png").c_str(), 3, 3, 5.0), 0);
    if (!c.setUrl.empty()) {
      EXPECT_EQ(ZBR_StampURL(c.setUrl.c_str()), c.setResult);
    }
    Add(In("page.jpg"));
    const std::string pdf = Out("link.pdf");
    PdfJson doc = RunOk(pdf);
    // The stamp is drawn with or without a link, at the lower right: 300 - 40 - 5 = 255.
    ExpectBox(FindDrawn(ImagesOnPage(pdf, doc, 0), 40, 20), 255, 5, 40, 20);
    std::vector<Link> links = LinksOnPage(doc, 0);
    if (c.linkUrl.empty()) {
      // Without an address the page has no /Annots entry at all, not an empty one.
      EXPECT_FALSE(doc.Page(0).Has("/Annots")) << doc.Page(0).Dump();
    } else {
      ASSERT_EQ(links.size(), 1u);
      EXPECT_EQ(links[0].uri, c.linkUrl);
    }
    unlink(pdf.c_str());
  }
}

// A stamp side in points is its pixels * 72 / dpi: 144 pixels give 144 points at 72 dpi, 72 at 144
// dpi and 288 at 36 dpi.
TEST_F(StampTest, StampPixelsBecomePointsAtTheRunsResolution) {
  zbrimg::WritePng(In("stamp.png"), SolidPng(144, 72, {0, 0, 200}));
  zbrimg::JpegOptions dense = SolidJpeg(300, 150, {255, 255, 255});
  // Unit 1 means dots per inch, so the page's image carries 300 dpi of its own.
  dense.densityUnit = 1;
  dense.xDensity = 300;
  dense.yDensity = 300;
  zbrimg::WriteJpeg(In("300dpi.jpg"), dense);
  struct DpiCase {
    const char* label;
    std::function<void()> set;
    double w, h;
  };
  // The order of the cases matters: the ones that set nothing come after runs with another
  // resolution, and would show it if it had stayed.
  const DpiCase cases[] = {
      {"default 72 dpi", [] {}, 144, 72},
      {"ZBR_SetDPI(144)", [] { ASSERT_EQ(ZBR_SetDPI(144), 0); }, 72, 36},
      // The previous case's pages left 144 dpi behind, the next ones 300.
      {"after a run at 144 dpi, back at 72", [] {}, 144, 72},
      {"each image's own resolution: the stamp stays at the default", [] { ASSERT_EQ(ZBR_SetDPI(0), 0); }, 144, 72},
      {"after a run whose page was 300 dpi", [] {}, 144, 72},
      {"ZBR_SetDPI(36) after the 300 dpi page", [] { ASSERT_EQ(ZBR_SetDPI(36), 0); }, 288, 144},
  };
  for (const DpiCase& c : cases) {
    SCOPED_TRACE(c.label);
    Fresh();
    c.set();
    // A fixed page keeps its height of 842 whatever the resolution, so the expected y depends on
    // the stamp alone.
    ASSERT_EQ(ZBR_PageSize("A4", 0), 0);
    ASSERT_EQ(ZBR_ImageStamp(In("stamp.png").c_str(), 1, 1, 0.0), 0);
    Add(In("300dpi.jpg"));
    const std::string pdf = Out("dpi.pdf");
    PdfJson doc = RunOk(pdf);
    ExpectBox(FindDrawn(ImagesOnPage(pdf, doc, 0), 144, 72), 0, 842 - c.h, c.w, c.h);
    unlink(pdf.c_str());
  }
}

TEST_F(StampTest, OnEveryImagePageButNotOnAPlaceholder) {
  zbrimg::WriteJpeg(In("first.jpg"), SolidJpeg(300, 200, {255, 255, 255}));
  zbrimg::WriteJpeg(In("third.jpg"), SolidJpeg(200, 300, {255, 255, 255}));
  zbrimg::WritePng(In("stamp.png"), SolidPng(40, 20, {0, 0, 200}));
  ASSERT_EQ(ZBR_ImageStamp(In("stamp.png").c_str(), 1, 3, 5.0), 0);
  ASSERT_EQ(ZBR_StampURL("https://example.com/"), 0);
  // The page that stands in for an image that cannot be loaded; with it the document keeps three
  // pages.
  ASSERT_EQ(ZBR_LoadImageFailurePage_Int(250, 250, 255, 255, 255, "Missing: FN-NAME"), 0);
  Add(In("first.jpg"));
  // Listed, then gone before the run.
  zbrtest::WriteFile(In("second.jpg"), "listed");
  // The file has to exist when it is added and be gone when the job runs, so the unlink comes
  // between the two.
  Add(In("second.jpg"));
  ASSERT_EQ(unlink(In("second.jpg").c_str()), 0);
  Add(In("third.jpg"));
  const std::string pdf = Out("three.pdf");
  PdfJson doc = RunOk(pdf);
  ASSERT_EQ(doc.PageRefs().size(), 3u);
  // Upper right with margin 5: on the 300 x 200 page, x = 300 - 40 - 5 = 255 and y = 200 - 20 - 5
  // = 175.
  ExpectBox(FindDrawn(ImagesOnPage(pdf, doc, 0), 40, 20), 255, 175, 40, 20);
  EXPECT_TRUE(ImagesOnPage(pdf, doc, 1).empty());
  EXPECT_TRUE(LinksOnPage(doc, 1).empty());
  ExpectBox(FindDrawn(ImagesOnPage(pdf, doc, 2), 40, 20), 155, 275, 40, 20);
  EXPECT_EQ(LinksOnPage(doc, 2).size(), 1u);
}

// ---- stamp types ----

TEST_F(StampTest, RasterStampsAreConvertedThroughADeletedTemporaryFile) {
  const zbrimg::Rgb8 green{0, 160, 0};
  struct RasterCase {
    const char* label;
    const char* name;
    std::function<void(const std::string&)> write;
    int pixelW, pixelH;  // what the stamp shows
    const char* filter;  // of the stamp's image in the PDF
  };
  // The filter tells how the converted stamp was stored: the true-colour sources arrive as JPEG
  // data, the palette GIF without loss. The second TIFF page has another size and colour, so
  // taking it by mistake would fail both checks.
  const RasterCase cases[] = {
      {"24-bit BMP", "stamp.bmp", [&](const std::string& p) { zbrtest::WriteFile(p, SolidBmp(40, 20, green)); },
       40, 20, "/DCTDecode"},
      {"24-bit TGA", "stamp.tga", [&](const std::string& p) { zbrtest::WriteFile(p, SolidTga(40, 20, green)); },
       40, 20, "/DCTDecode"},
      {"palette GIF", "stamp.gif", [&](const std::string& p) { zbrtest::WriteFile(p, SolidGif(40, 20, green)); },
       40, 20, "/FlateDecode"},
      {"two-page TIFF: the first page only", "stamp.tif",
       [&](const std::string& p) { WriteTiff(p, {{40, 20, green}, {30, 60, {0, 0, 255}}}); }, 40, 20,
       "/DCTDecode"},
  };
  zbrimg::WriteJpeg(In("page.jpg"), SolidJpeg(200, 100, {255, 255, 255}));
  for (const RasterCase& c : cases) {
    SCOPED_TRACE(c.label);
    Fresh();
    const std::string stamp = In(c.name);
    c.write(stamp);
    // Listed after the stamp is written and before the run, so that any difference later comes
    // from the run.
    const std::vector<std::string> inputs = ListDir(InDir());
    ASSERT_EQ(ZBR_ImageStamp(stamp.c_str(), 1, 1, 10.0), 0);
    Add(In("page.jpg"));
    const std::string pdf = Out("raster.pdf");
    PdfJson doc = RunOk(pdf);
    EXPECT_TRUE(HasMessage(last_.log, "Image Stamp [" + stamp + "]")) << last_.log;
    std::vector<Placed> images = ImagesOnPage(pdf, doc, 0);
    ASSERT_EQ(images.size(), 2u);
    Placed drawn = FindDrawn(images, c.pixelW, c.pixelH);
    // Upper left with margin 10: the 20 points of height put y at 100 - 10 - 20 = 70.
    ExpectBox(drawn, 10, 100 - 10 - c.pixelH, c.pixelW, c.pixelH);
    EXPECT_EQ(drawn.filter, c.filter);
    zbrpdf::Raster r = zbrpdf::RenderPage(pdf, 1);
    ASSERT_TRUE(r.ok());
    // Rows of the rendered page count from the top, so the middle of the stamp is at 30, 20. The
    // allowance of 12 leaves room for the loss in JPEG coding.
    EXPECT_LE(zbrpdf::ColourDistance(r, 10 + c.pixelW / 2, 10 + c.pixelH / 2, green.r, green.g, green.b), 12);
    EXPECT_LE(zbrpdf::ColourDistance(r, 150, 80, 255, 255, 255), 12) << "the page around the stamp";
    // The conversion went to the temporary folder (which the fixture finds
    // empty again), never beside the stamp; the setting still names it.
    EXPECT_EQ(ListDir(InDir()), inputs);
    EXPECT_STREQ(Settings.stampImagePath, stamp.c_str());
    unlink(pdf.c_str());
  }
}

// The converted stamp has to serve all PDFs of the run, not just the first one written.
TEST_F(StampTest, BmpStampOnEveryPdfOfARunThatMakesOnePdfPerImage) {
  zbrtest::WriteFile(In("stamp.bmp"), SolidBmp(30, 10, {0, 0, 180}));
  zbrimg::WriteJpeg(In("first.jpg"), SolidJpeg(120, 80, {255, 255, 255}));
  zbrimg::WriteJpeg(In("second.jpg"), SolidJpeg(90, 60, {255, 255, 255}));
  ASSERT_EQ(ZBR_ImageStamp(In("stamp.bmp").c_str(), 3, 1, 5.0), 0);
  Add(In("first.jpg"));
  Add(In("second.jpg"));
  // The star takes the name of each input, which gives one PDF per image.
  zbrpdf::RunOutcome run = MakePdf(Out("*.pdf"));
  ASSERT_EQ(run.result, 0) << run.error << run.log;
  ASSERT_EQ(ListDir(OutDir()), (std::vector<std::string>{"first.pdf", "second.pdf"}));
  for (const char* name : {"first.pdf", "second.pdf"}) {
    SCOPED_TRACE(name);
    PdfJson doc = zbrpdf::InspectPdf(Out(name));
    ASSERT_TRUE(doc.ok) << doc.error;
    ExpectBox(FindDrawn(ImagesOnPage(Out(name), doc, 0), 30, 10), 5, 5, 30, 10);
  }
  // After both PDFs the setting must still hold the BMP's path, not that of the converted file.
  EXPECT_STREQ(Settings.stampImagePath, In("stamp.bmp").c_str());
}

TEST_F(StampTest, StampOfNoKnownTypeIsPassedOverSilently) {
  zbrtest::WriteFile(In("stamp.txt"), "CONFIDENTIAL\n");
  zbrimg::WriteJpeg(In("page.jpg"), SolidJpeg(100, 50, {255, 255, 255}));
  // Flag 1 adds image details to the log, which makes the job look into the stamp file; the
  // outcome must be the same without it.
  for (int logFlags : {0, 1}) {
    SCOPED_TRACE("log flags " + std::to_string(logFlags));
    Fresh(logFlags);
    ASSERT_EQ(ZBR_ImageStamp(In("stamp.txt").c_str(), 1, 1, 0.0), 0);
    ASSERT_EQ(ZBR_StampURL("https://example.com/"), 0);
    Add(In("page.jpg"));
    const std::string pdf = Out("txt.pdf");
    PdfJson doc = RunOk(pdf);
    std::vector<Placed> images = ImagesOnPage(pdf, doc, 0);
    ASSERT_EQ(images.size(), 1u);
    EXPECT_EQ(images[0].pixelWidth, 100);
    EXPECT_TRUE(LinksOnPage(doc, 0).empty());
    // The log names the stamp even though nothing is drawn, and no error line may follow.
    EXPECT_TRUE(HasMessage(last_.log, "Image Stamp [" + In("stamp.txt") + "]")) << last_.log;
    EXPECT_FALSE(HasMessageStartingWith(last_.log, "ERROR")) << last_.log;
    EXPECT_FALSE(HasMessageStartingWith(last_.log, "Error")) << last_.log;
    unlink(pdf.c_str());
  }
}

TEST_F(StampTest, StampThatCannotBeReadEndsTheRun) {
  zbrimg::JpegOptions jpegOpt = SolidJpeg(40, 20, {0, 0, 0});
  const std::string jpeg = zbrimg::JpegBytes(jpegOpt);
  const std::string png = zbrimg::PngBytes(SolidPng(40, 20, {0, 0, 0}));
  const std::string brokenJpeg = zbrimg::Truncated(jpeg, zbrimg::JpegFrameOffset(jpeg) + 6);
  // The headers take 54 bytes, so 30 end inside the info header.
  std::string brokenBmp = SolidBmp(40, 20, {0, 0, 0}).substr(0, 30);
  struct BrokenCase {
    const char* label;
    const char* name;
    std::string bytes;
    // This decides who meets the damage first. With 1 the stamp is read for its details, so a
    // broken JPEG gives a different error than with 0.
    int logFlags;
    const char* error;  // the run's error text, or its start
    bool prefix;
  };
  const BrokenCase cases[] = {
      {"BMP cut in its header", "s.bmp", brokenBmp, 0, "BMP stamp image load failed", true},
      {"GIF of its signature only", "s.gif", "GIF89a", 0, "GIF stamp image load failed", true},
      {"TIFF of its byte order only", "s.tif", "II*\0", 0, "TIF stamp image load failed", true},
      {"TGA without pixels", "s.tga", SolidTga(40, 20, {0, 0, 0}).substr(0, 18), 0, "TGA stamp image load failed",
       true},
      // Without image details only the PDF library reads a JPEG or PNG stamp.
      {"JPEG cut in its frame header", "s.jpg", brokenJpeg, 0, "0x1031 (", true},
      {"JPEG cut in its frame header, image details logged", "s.jpg", brokenJpeg, 1, "JPG stamp image load failed",
       true},
      {"PNG cut in its header, image details logged", "s.png", zbrimg::Truncated(png, 20), 1,
       "PNG stamp image load failed", true},
      {"WMF stamp", "s.wmf", "not read at all", 0, "WMF stamp image could not be opened", false},
      {"EMF stamp", "s.emf", "not read at all", 0, "GetEMFBounds for stamp image failed", false},
  };
  // The page itself is sound, so an error can come from the stamp alone.
  zbrimg::WriteJpeg(In("page.jpg"), SolidJpeg(100, 50, {255, 255, 255}));
  for (const BrokenCase& c : cases) {
    SCOPED_TRACE(c.label);
    Fresh(c.logFlags);
    zbrtest::WriteFile(In(c.name), c.bytes);
    ASSERT_EQ(ZBR_ImageStamp(In(c.name).c_str(), 1, 1, 0.0), 0);
    Add(In("page.jpg"));
    // The text names the stamp.
    const std::string named = " in [" + In(c.name) + "]";
    // An exact case must equal the text plus the stamp's path. For a prefix case the part between
    // start and path is left open, and the next check covers the end.
    ExpectRunEnds(Out("stamp.pdf"), c.prefix ? c.error : c.error + named, c.prefix);
    EXPECT_TRUE(std::string(LastErrorMessage()).ends_with(named)) << LastErrorMessage();
  }

  // No buffer: the same failure is result 1.
  Fresh();
  // The damaged BMP written by the first case is used again.
  ASSERT_EQ(ZBR_ImageStamp(In("s.bmp").c_str(), 1, 1, 0.0), 0);
  Add(In("page.jpg"));
  zbrpdf::RunOutcome run = MakePdfWithoutBuffer(Out("stamp.pdf"));
  EXPECT_EQ(run.result, 1);
  EXPECT_FALSE(PathExists(Out("stamp.pdf")));
}

TEST_F(StampTest, MetafileInputsThatAreNoMetafilesEndTheRun) {
  zbrimg::WriteJpeg(In("page.jpg"), SolidJpeg(100, 50, {255, 255, 255}));
  struct MetaCase {
    const char* name;
    const char* error;
  };
  const MetaCase cases[] = {{"drawing.wmf", "WMF could not be opened"}, {"drawing.emf", "GetEMFBounds failed"}};
  for (const MetaCase& c : cases) {
    SCOPED_TRACE(c.name);
    Fresh();
    zbrtest::WriteFile(In(c.name), "not read at all");
    // A good page comes first, so the run fails with a page already in hand and must still leave
    // no PDF.
    Add(In("page.jpg"));
    Add(In(c.name));
    ExpectRunEnds(Out("meta.pdf"), c.error + (" in [" + In(c.name) + "]"), false);
  }
}

// ---- background ----

TEST_F(StampTest, BackgroundSizeFollowsItsResolutionAndSizesThePage) {
  zbrimg::PngOptions at300 = SolidPng(600, 300, {230, 230, 255});
  at300.phys = true;
  // Pixels per metre: 300 / 0.0254 = 11811.
  at300.ppmX = at300.ppmY = 11811;  // 300 dpi
  zbrimg::WritePng(In("bg300.png"), at300);
  zbrimg::JpegOptions jpeg300 = SolidJpeg(600, 300, {230, 230, 255});
  jpeg300.densityUnit = 1;
  jpeg300.xDensity = jpeg300.yDensity = 300;
  zbrimg::WriteJpeg(In("bg300.jpg"), jpeg300);
  zbrimg::WritePng(In("odd.png"), SolidPng(836, 1112, {230, 230, 255}));
  zbrimg::WriteJpeg(In("page.jpg"), SolidJpeg(40, 20, {0, 0, 0}));
  struct BackgroundCase {
    const char* label;
    const char* file;
    int dpiSetting;  // 0: none set
    double w, h;     // the background in points
    int pageW, pageH;
    int dpiAfter;  // backgroundImageDpi after the run
  };
  // 600 pixels are 144 points at 300 dpi and 288 at 150. For the odd size, 836 * 72 / 100 = 601.92
  // gives a page 601 wide, and 1112 gives 800.64 and 800.
  const BackgroundCase cases[] = {
      {"PNG 600 x 300 at 300 dpi, its own resolution", "bg300.png", 0, 144, 72, 144, 72, 300},
      {"the same at backgroundImageDpi 150", "bg300.png", 150, 288, 144, 288, 144, 150},
      {"JPEG 600 x 300 at 300 dpi", "bg300.jpg", 0, 144, 72, 144, 72, 300},
      {"836 x 1112 at 100 dpi: the page sides are cut, not rounded", "odd.png", 100, 601.92, 800.64, 601, 800, 100},
  };
  for (const BackgroundCase& c : cases) {
    SCOPED_TRACE(c.label);
    Fresh();
    ASSERT_EQ(ZBR_BackgroundImage(In(c.file).c_str()), 0);
    if (c.dpiSetting) {
      ASSERT_EQ(ZBR_BackgroundImageDPI(c.dpiSetting), 0);
    }
    // Puts the image in the lower left corner, so its expected place does not depend on the size
    // of the background.
    ASSERT_EQ(ZBR_PageImageAlignment(1, 1), 0);
    Add(In("page.jpg"));
    const std::string pdf = Out("bg.pdf");
    PdfJson doc = RunOk(pdf);
    MediaBox box = PageBox(doc, 0);
    EXPECT_NEAR(box.width, c.pageW, kTol);
    EXPECT_NEAR(box.height, c.pageH, kTol);
    std::vector<Placed> images = ImagesOnPage(pdf, doc, 0);
    ASSERT_EQ(images.size(), 2u);
    // The background first, at its own size, the page's image over it.
    EXPECT_NE(images[0].pixelWidth, 40);
    // The background keeps its fractions, so in the odd case it is slightly larger than the page.
    ExpectBox(images[0], 0, 0, c.w, c.h);
    ExpectBox(images[1], 0, 0, 40, 20);
    // The run writes the page size and the resolution it used back into the settings, where later
    // runs find them.
    EXPECT_EQ(Settings.pageWidth, c.pageW);
    EXPECT_EQ(Settings.pageHeight, c.pageH);
    EXPECT_EQ(Settings.backgroundImageDpi, c.dpiAfter);
    unlink(pdf.c_str());
  }
}

// Fresh() is not called between the three runs, because the settings that carry over are what is
// tested.
TEST_F(StampTest, PageSizeOfTheBackgroundStaysForLaterRuns) {
  zbrimg::PngOptions at300 = SolidPng(600, 300, {230, 230, 255});
  at300.phys = true;
  at300.ppmX = at300.ppmY = 11811;
  zbrimg::WritePng(In("bg.png"), at300);
  zbrimg::WriteJpeg(In("page.jpg"), SolidJpeg(40, 20, {0, 0, 0}));
  ASSERT_EQ(ZBR_BackgroundImage(In("bg.png").c_str()), 0);
  Add(In("page.jpg"));
  PdfJson first = RunOk(Out("first.pdf"));
  EXPECT_NEAR(PageBox(first, 0).width, 144, kTol);

  // No setter empties the background path; the run that follows has none.
  Settings.backgroundImagePath[0] = '\0';
  Add(In("page.jpg"));
  PdfJson second = RunOk(Out("second.pdf"));
  EXPECT_NEAR(PageBox(second, 0).width, 144, kTol);
  EXPECT_NEAR(PageBox(second, 0).height, 72, kTol);
  std::vector<Placed> images = ImagesOnPage(Out("second.pdf"), second, 0);
  ASSERT_EQ(images.size(), 1u);
  // Centred on the page size that was kept: (144 - 40) / 2 = 52 and (72 - 20) / 2 = 26.
  ExpectBox(images[0], 52, 26, 40, 20);

  // Drops the kept size, so the page follows its image again.
  ASSERT_EQ(ZBR_PageSize("Image", 0), 0);
  Add(In("page.jpg"));
  PdfJson third = RunOk(Out("third.pdf"));
  EXPECT_NEAR(PageBox(third, 0).width, 40, kTol);
  EXPECT_NEAR(PageBox(third, 0).height, 20, kTol);
}

TEST_F(StampTest, OffsetMovesOnlyTheImage) {
  zbrimg::PngOptions at300 = SolidPng(600, 300, {230, 230, 255});
  at300.phys = true;
  at300.ppmX = at300.ppmY = 11811;  // 144 x 72 points
  zbrimg::WritePng(In("bg.png"), at300);
  zbrimg::WriteJpeg(In("page.jpg"), SolidJpeg(40, 20, {0, 0, 0}));
  struct OffsetCase {
    const char* label;
    int alignH, alignV;
    int offsetX, offsetY;
    double border;
    double bgX, bgY;
    double imageX, imageY;
    bool painted;  // the whole page filled first
  };
  // With borders of 5 the image is centred in what they leave: (144 - 10 - 40) / 2 = 47 across and
  // (72 - 10 - 20) / 2 = 21 up, each added to the border and then to the offset. The offset is not
  // held to the page: in the centred case the image's top is at 56 + 20 = 76 on a page 72 high.
  const OffsetCase cases[] = {
      {"aligned 1/1, no offset", 1, 1, 0, 0, 0, 0, 0, 0, 0, false},
      {"aligned 1/1, offset 20/30: the fill test ignores it", 1, 1, 20, 30, 0, 0, 0, 20, 30, false},
      {"centred, offset 20/30", 2, 2, 20, 30, 0, 0, 0, 52 + 20, 26 + 30, true},
      {"borders 5: the background on the border corner", 2, 2, 20, 30, 5, 5, 5, 5 + 47 + 20, 5 + 21 + 30, true},
  };
  for (const OffsetCase& c : cases) {
    SCOPED_TRACE(c.label);
    Fresh();
    ASSERT_EQ(ZBR_BackgroundImage(In("bg.png").c_str()), 0);
    ASSERT_EQ(ZBR_OffsetToBackgroundImage(c.offsetX, c.offsetY), 0);
    ASSERT_EQ(ZBR_PageImageAlignment(c.alignH, c.alignV), 0);
    ASSERT_EQ(ZBR_SetBorder(c.border, c.border, c.border, c.border), 0);
    ASSERT_EQ(ZBR_SetBorderColor_Int(255, 0, 0), 0);
    Add(In("page.jpg"));
    const std::string pdf = Out("offset.pdf");
    PdfJson doc = RunOk(pdf);
    EXPECT_NEAR(PageBox(doc, 0).width, 144, kTol);
    // Borders do not enlarge a page whose size comes from the background.
    EXPECT_NEAR(PageBox(doc, 0).height, 72, kTol);
    zbrpdf::PageDrawing drawing = zbrpdf::ReadPageDrawing(pdf, doc, 0);
    EXPECT_EQ(drawing.fills.size(), c.painted ? 1u : 0u) << drawing.content;
    std::vector<Placed> images = ImagesOnPage(pdf, doc, 0);
    ASSERT_EQ(images.size(), 2u);
    ExpectBox(images[0], c.bgX, c.bgY, 144, 72);
    ExpectBox(images[1], c.imageX, c.imageY, 40, 20);
    unlink(pdf.c_str());
  }
}

TEST_F(StampTest, GifBackgroundIsPassedOver) {
  zbrtest::WriteFile(In("bg.gif"), SolidGif(60, 30, {0, 0, 255}));
  zbrimg::WriteJpeg(In("page.jpg"), SolidJpeg(40, 20, {0, 0, 0}));
  // Result 3 is the refusal; the path has to be stored some other way to reach the job's own
  // handling.
  EXPECT_EQ(ZBR_BackgroundImage(In("bg.gif").c_str()), 3);
  // The setter refuses the name, so the stored path is written directly.
  snprintf(Settings.backgroundImagePath, sizeof Settings.backgroundImagePath, "%s", In("bg.gif").c_str());
  Add(In("page.jpg"));
  PdfJson doc = RunOk(Out("gif.pdf"));
  // The page has the size of its image, 40 x 20, and not the 60 x 30 of the GIF.
  EXPECT_NEAR(PageBox(doc, 0).width, 40, kTol);
  EXPECT_NEAR(PageBox(doc, 0).height, 20, kTol);
  EXPECT_EQ(ImagesOnPage(Out("gif.pdf"), doc, 0).size(), 1u);
  EXPECT_FALSE(HasMessageStartingWith(last_.log, "ERROR")) << last_.log;
  // A background that is passed over must not leave a page size for later runs.
  EXPECT_EQ(Settings.pageWidth, 0);
}

TEST_F(StampTest, BackgroundThatCannotBeReadEndsTheRun) {
  const std::string jpeg = zbrimg::JpegBytes(SolidJpeg(60, 30, {0, 0, 0}));
  const std::string png = zbrimg::PngBytes(SolidPng(60, 30, {0, 0, 0}));
  struct BrokenCase {
    const char* label;
    const char* name;
    std::string bytes;
    const char* error;
  };
  // The imaging layer's failure is no error of its own; the PDF library's is.
  const BrokenCase cases[] = {
      {"JPEG cut in its frame header", "bg.jpg", zbrimg::Truncated(jpeg, zbrimg::JpegFrameOffset(jpeg) + 6),
       "0x1031 ("},
      {"PNG cut in its header", "bg.png", zbrimg::Truncated(png, 20), "0x"},
      {"text named .png", "text.png", "just some text\n", "0x"},
  };
  zbrimg::WriteJpeg(In("page.jpg"), SolidJpeg(40, 20, {0, 0, 0}));
  // Unlike a JPEG or PNG stamp, a broken background gives the same error with and without image
  // details in the log.
  for (int logFlags : {0, 1}) {
    for (const BrokenCase& c : cases) {
      SCOPED_TRACE(std::string(c.label) + ", log flags " + std::to_string(logFlags));
      Fresh(logFlags);
      zbrtest::WriteFile(In(c.name), c.bytes);
      ASSERT_EQ(ZBR_BackgroundImage(In(c.name).c_str()), 0);
      Add(In("page.jpg"));
      // Just the start of the text is compared; for the two PNG names that is no more than the
      // beginning of the error code.
      ExpectRunEnds(Out("bg.pdf"), c.error, true);
    }
  }
}

}  // namespace
