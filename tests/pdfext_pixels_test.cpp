// Image XObjects from decoded pixels: every depth, soft and stencil masks,
// the spill file that holds the compressed samples until the save.
#include "imaging/image.h"
#include "pdfext/pdfext.h"
#include "pdfext_test_helpers.h"
#include "platform/files.h"

#include <hpdf_doc.h>

#include <unistd.h>

#include <string>
#include <vector>

using namespace pdfexttest;
using zbrtest::ReadFile;
using zbrtest::ScratchDir;
using zbrtest::WriteFile;

namespace {

// Embeds small pictures with known pixels, saves the document, renders it and compares each pixel
// with a colour worked out from the source. MakePicture builds the source and Expected predicts
// what is seen over white, so both must turn rows and read alpha in the same way. Other tests look
// at the version in the header, at refused input and at encryption. The compressed samples wait in
// a spill file in a scratch folder, which has to stay in place and unchanged until the save. Most
// pages are drawn at kScale output pixels for each source pixel.
constexpr int kScale = 4;

std::string HeaderOf(const std::string& pdf) { return ReadFile(pdf).substr(0, 8); }

struct PixelCase {
  const char* name;
  int bpp;
  bool greyPalette;  // the palette is the depth's grey ramp
  PixelMaskKind mask;
  // expected pdfimages columns
  const char* color;
  // Counted for each component, so a 24-bit pixel has 8 here.
  int bpc;
};

// Later tests pick rows by index: 6 is rgb, 7 is rgb-soft and 9 is rgb-stencil, so a row inserted
// before them would change what those tests load. A palette that is the grey ramp is expected as
// plain grey, without an index.
const PixelCase kCases[] = {
    {"mono-colours", 1, false, PixelMaskKind::kNone, "index", 1},
    {"mono-grey", 1, true, PixelMaskKind::kNone, "gray", 1},
    {"nibble-palette", 4, false, PixelMaskKind::kNone, "index", 4},
    {"nibble-grey", 4, true, PixelMaskKind::kNone, "gray", 4},
    {"byte-palette", 8, false, PixelMaskKind::kNone, "index", 8},
    {"byte-grey", 8, true, PixelMaskKind::kNone, "gray", 8},
    {"rgb", 24, false, PixelMaskKind::kNone, "rgb", 8},
    {"rgb-soft", 24, false, PixelMaskKind::kSoftMask, "rgb", 8},
    {"palette-stencil", 8, false, PixelMaskKind::kStencil, "index", 8},
    {"rgb-stencil", 24, false, PixelMaskKind::kStencil, "rgb", 8},
};

// A test picture of 13 x 7 pixels (odd sizes, so rows end inside a byte
// and stride padding is in play): every pixel has its own value where the
// depth allows. y counts from the top.
imaging::Image MakePicture(const PixelCase& c) {
  imaging::Image img;
  // EXPECT and not ASSERT, since a fatal assertion returns without a value and does not compile in
  // a function that returns one.
  EXPECT_TRUE(imaging::Create(img, 13, 7, c.bpp));
  // Palettes exist up to 8 bits. For 24 bits the count is 0, which skips the loop and its division
  // by entries - 1.
  const int entries = c.bpp <= 8 ? 1 << c.bpp : 0;
  for (int i = 0; i < entries; ++i) {
    imaging::PaletteEntry e{};
    if (c.greyPalette) {
      // An even ramp from black to white: with 16 entries, entry 1 is 17 and entry 15 is 255.
      e.red = e.green = e.blue = static_cast<uint8_t>(i * 255 / (entries - 1));
    } else {
      // As 53 is odd, the red values of up to 256 entries all differ. Entry 2 becomes 106, 234,
      // 136.
      e.red = static_cast<uint8_t>(i * 53 % 256);
      e.green = static_cast<uint8_t>((i * 97 + 40) % 256);
      e.blue = static_cast<uint8_t>((i * 151 + 90) % 256);
    }
    imaging::SetPaletteColor(img, i, e);
  }
  img.paletteSize = entries;
  for (uint32_t y = 0; y < img.height; ++y) {
    for (uint32_t x = 0; x < img.width; ++x) {
      uint32_t v = (x * 7 + y * 3) % (entries ? entries : 256);
      // A direct colour is packed from three bytes: x = 1 and y = 2 give 19, 74 and 22, so
      // 0x134A16.
      if (c.bpp == 24) v = ((x * 19) & 0xFF) << 16 | ((y * 37) & 0xFF) << 8 | ((x * y * 11) & 0xFF);
      // The image functions count rows from the bottom, so with a height of 7 the top row is 6.
      imaging::SetPixelIndex(img, x, img.height - 1 - y, v);
    }
  }
  if (c.mask != PixelMaskKind::kNone) {
    // One byte for each pixel, with no padding at the row ends. A picture without a mask keeps
    // this plane empty.
    img.alpha.assign(std::size_t{img.width} * img.height, 255);
    for (uint32_t y = 0; y < img.height; ++y) {
      for (uint32_t x = 0; x < img.width; ++x) {
        // Left third clear, middle third half (soft) or clear (stencil: 100 < 128), right opaque.
        uint8_t a = x < 4 ? 0 : x < 8 ? (c.mask == PixelMaskKind::kSoftMask ? 128 : 100) : 255;
        imaging::AlphaRow(img, img.height - 1 - y)[x] = a;
      }
    }
  }
  return img;
}

// What a viewer shows at (x, y) from the top, over white.
Rgb Expected(const imaging::Image& img, const PixelCase& c, uint32_t x, uint32_t y) {
  imaging::PaletteEntry e = imaging::GetPixelColor(img, x, img.height - 1 - y);
  Rgb colour{e.red, e.green, e.blue};
  if (c.mask == PixelMaskKind::kNone) return colour;
  // The pixel's alpha comes back in the reserved field. A stencil has one bit, so values below 128
  // hide the pixel and the others show it in full.
  int a = e.reserved;
  if (c.mask == PixelMaskKind::kStencil) a = a < 128 ? 0 : 255;
  // Blends over white in whole numbers, with 127 added to round the division. For v = 100 and a =
  // 128 this is (12800 + 32385 + 127) / 255 = 177.
  auto over = [a](int v) { return (v * a + 255 * (255 - a) + 127) / 255; };
  return {over(colour.r), over(colour.g), over(colour.b)};
}

// All cases share one document with a page each. The checks after the save pair page i with
// loaded[i], so pages must be added in the order of the list.
TEST(PdfExtPixels, EveryDepthAndMaskEmbedsAndRendersAsTheSource) {
  ScratchDir dir("pix");
  Doc doc;
  struct Loaded {
    PixelCase c;
    imaging::Image picture;
    HPDF_Image image;
  };
  std::vector<Loaded> loaded;
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    Loaded l{c, MakePicture(c), nullptr};
    PdfExtError err;
    std::string spill = dir.File(std::string(c.name) + ".zz");
    // A copy that is destroyed right away: the document keeps no pixels.
    imaging::Image copy = l.picture;
    l.image = LoadPixelImage(doc.pdf, copy, c.mask, 9, spill.c_str(), &err);
    imaging::Destroy(copy);
    ASSERT_NE(l.image, nullptr) << err.text;
    EXPECT_GT(ReadFile(spill).size(), 0u) << "compressed when made";
    EXPECT_EQ(HPDF_Image_GetWidth(l.image), 13u);
    EXPECT_EQ(HPDF_Image_GetHeight(l.image), 7u);
    AddImagePage(doc.pdf, l.image, kScale);
    loaded.push_back(std::move(l));
  }
  std::string pdf = dir.File("pixels.pdf");
  ASSERT_EQ(HPDF_SaveToFile(doc.pdf, pdf.c_str()), HPDF_OK);
  auto check = QpdfCheck(pdf);
  EXPECT_EQ(check.exitCode, 0) << check.out << check.err;
  // The error stream must be empty as well, which asks for more than a zero exit code.
  EXPECT_EQ(check.err, "");

  auto rows = ListImages(pdf);
  ScratchDir render("pixr");
  auto pages = RenderPages(pdf, render.path());
  ASSERT_EQ(pages.size(), loaded.size());
  for (std::size_t i = 0; i < loaded.size(); ++i) {
    const PixelCase& c = loaded[i].c;
    SCOPED_TRACE(c.name);
    const ImageRow* image = nullptr;
    const ImageRow* mask = nullptr;
    // Pages are numbered from 1 in the listing. A mask has a row of its own on the page of its
    // image.
    for (const auto& row : rows) {
      if (row.page != static_cast<int>(i) + 1) continue;
      if (row.type == "image") image = &row;
      if (row.type == "smask" || row.type == "mask") mask = &row;
    }
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->object, ObjectNumber(loaded[i].image));
    EXPECT_EQ(image->width, 13);
    EXPECT_EQ(image->height, 7);
    EXPECT_EQ(image->color, c.color);
    EXPECT_EQ(image->bpc, c.bpc);
    // The listing says image for samples kept in no picture format such as JPEG; Flate compression
    // does not change that.
    EXPECT_EQ(image->enc, "image");
    EXPECT_EQ(mask != nullptr, c.mask != PixelMaskKind::kNone);
    if (mask != nullptr) {
      EXPECT_EQ(mask->type, c.mask == PixelMaskKind::kSoftMask ? "smask" : "mask");
      EXPECT_EQ(mask->bpc, c.mask == PixelMaskKind::kSoftMask ? 8 : 1);
      EXPECT_EQ(mask->width, 13);
    }

    const Raster& page = pages[i];
    ASSERT_EQ(page.width, 13 * kScale);
    ASSERT_EQ(page.height, 7 * kScale);
    int bad = 0;
    for (uint32_t y = 0; y < 7; ++y) {
      for (uint32_t x = 0; x < 13; ++x) {
        Rgb want = Expected(loaded[i].picture, c, x, y);
        // Reads inside the 4 x 4 block of each source pixel, away from edges the renderer may
        // soften: pixel (3, 1) is read at (14, 6).
        Rgb got = page.At(static_cast<int>(x) * kScale + 2, static_cast<int>(y) * kScale + 2);
        // Every bad pixel is counted, but only the first three are described.
        if (!Near(got, want, 4) && ++bad <= 3) {
          ADD_FAILURE() << "pixel " << x << "," << y << " is " << Describe(got) << ", want " << Describe(want);
        }
      }
    }
    EXPECT_EQ(bad, 0);
  }
  EXPECT_EQ(HeaderOf(pdf), "%PDF-1.4");
}

// The version a mask needs, and no mask where the image has no alpha plane.
TEST(PdfExtPixels, MaskKindsAndVersions) {
  ScratchDir dir("pixver");
  struct Case {
    const PixelCase& picture;
    // Passed apart from the picture's own mask, so a picture with an alpha plane can also be
    // loaded without a mask.
    PixelMaskKind asked;
    bool dropAlpha;
    const char* header;
    const char* maskType;  // "" for none
  } cases[] = {
      {kCases[9], PixelMaskKind::kStencil, false, "%PDF-1.3", "mask"},
      {kCases[7], PixelMaskKind::kSoftMask, false, "%PDF-1.4", "smask"},
      {kCases[7], PixelMaskKind::kSoftMask, true, "%PDF-1.3", ""},
      {kCases[7], PixelMaskKind::kNone, false, "%PDF-1.3", ""},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(n);
    Doc doc;
    imaging::Image img = MakePicture(c.picture);
    if (c.dropAlpha) img.alpha.clear();
    std::string name = dir.File(std::to_string(n++));
    HPDF_Image image = LoadPixelImage(doc.pdf, img, c.asked, -1, (name + ".zz").c_str(), nullptr);
    ASSERT_NE(image, nullptr);
    AddImagePage(doc.pdf, image, 1);
    ASSERT_EQ(HPDF_SaveToFile(doc.pdf, (name + ".pdf").c_str()), HPDF_OK);
    EXPECT_EQ(HeaderOf(name + ".pdf"), c.header);
    auto rows = ListImages(name + ".pdf");
    // The second row is the mask's, and rows[1] relies on the image being listed first.
    ASSERT_EQ(rows.size(), std::string(c.maskType).empty() ? 1u : 2u);
    if (rows.size() == 2) {
      EXPECT_EQ(rows[1].type, c.maskType);
    }
  }
}

TEST(PdfExtPixels, RefusalsAddNothingAndLeaveNoFile) {
  ScratchDir dir("pixbad");
  Doc doc;
  const HPDF_UINT before = doc.ObjectCount();
  imaging::Image good = MakePicture(kCases[6]);
  imaging::Image empty;
  imaging::Image broken = good;
  // Half the pixel bytes under an unchanged width and height.
  broken.pixels.resize(broken.pixels.size() / 2);
  imaging::Image odd = good;
  odd.bpp = 16;
  // An existing file is never written over.
  std::string taken = dir.File("taken");
  WriteFile(taken, "keep");
  struct Refusal {
    const char* name;
    HPDF_Doc pdf;
    const imaging::Image* image;
    std::string spill;
    HPDF_STATUS code;
  } refusals[] = {
      {"no document", nullptr, &good, dir.File("a"), HPDF_INVALID_DOCUMENT},
      {"no spill name", doc.pdf, &good, "", HPDF_INVALID_PARAMETER},
      {"empty image", doc.pdf, &empty, dir.File("b"), HPDF_INVALID_IMAGE},
      {"short pixels", doc.pdf, &broken, dir.File("c"), HPDF_INVALID_IMAGE},
      {"odd depth", doc.pdf, &odd, dir.File("d"), HPDF_INVALID_IMAGE},
      {"spill exists", doc.pdf, &good, taken, HPDF_FILE_OPEN_ERROR},
      {"no folder", doc.pdf, &good, dir.File("none/e"), HPDF_FILE_OPEN_ERROR},
  };
  for (const auto& r : refusals) {
    SCOPED_TRACE(r.name);
    PdfExtError err;
    EXPECT_EQ(LoadPixelImage(r.pdf, *r.image, PixelMaskKind::kNone, -1, r.spill.c_str(), &err), nullptr);
    EXPECT_EQ(err.code, r.code);
    EXPECT_NE(std::string(err.text), "");
  }
  EXPECT_EQ(doc.ObjectCount(), before);
  // Refusals are told through err alone; the document's own error record stays clear.
  EXPECT_EQ(HPDF_GetError(doc.pdf), HPDF_OK);
  EXPECT_EQ(ReadFile(taken), "keep");
  EXPECT_EQ(zbrtest::ListDir(dir.path()), std::vector<std::string>{"taken"});
}

TEST(PdfExtPixels, SpillFileChangedBeforeTheSaveFailsTheSave) {
  ScratchDir dir("pixchg");
  for (const char* change : {"deleted", "cut"}) {
    SCOPED_TRACE(change);
    // Declared before the document, so it is destroyed after the document that holds its address.
    ErrorLog log;
    Doc doc(ErrorLog::Handler, &log);
    imaging::Image img = MakePicture(kCases[7]);
    std::string spill = dir.File(std::string(change) + ".zz");
    HPDF_Image image = LoadPixelImage(doc.pdf, img, PixelMaskKind::kSoftMask, -1, spill.c_str(), nullptr);
    ASSERT_NE(image, nullptr);
    AddImagePage(doc.pdf, image, 1);
    if (std::string(change) == "deleted") {
      unlink(spill.c_str());
    } else {
      std::string bytes = ReadFile(spill);
      // One byte less is the smallest cut, so a file that still exists but is shorter must be
      // noticed as well.
      WriteFile(spill, bytes.substr(0, bytes.size() - 1));
    }
    std::string pdf = dir.File(std::string(change) + ".pdf");
    PdfSaveResult saved = SavePdf(doc.pdf, -1, pdf.c_str(), PdfSaveMode::kReplace, nullptr);
    EXPECT_EQ(saved.failure, PdfSaveFailure::kLibrary);
    EXPECT_NE(saved.text, "");
    EXPECT_FALSE(log.codes.empty());
    EXPECT_FALSE(FileExists(pdf.c_str()));
  }
}

TEST(PdfExtPixels, EncryptedDocumentKeepsThePixels) {
  ScratchDir dir("pixenc");
  Doc doc;
  imaging::Image img = MakePicture(kCases[7]);
  HPDF_Image image = LoadPixelImage(doc.pdf, img, PixelMaskKind::kSoftMask, -1, dir.File("e.zz").c_str(), nullptr);
  ASSERT_NE(image, nullptr);
  AddImagePage(doc.pdf, image, kScale);
  // Set after the load, when the spill file is already written, so the encryption has to be
  // applied while the samples go into the PDF. The empty user password lets the tools open the
  // file without one.
  ASSERT_EQ(HPDF_SetPassword(doc.pdf, "owner", ""), HPDF_OK);
  std::string pdf = dir.File("enc.pdf");
  ASSERT_EQ(HPDF_SaveToFile(doc.pdf, pdf.c_str()), HPDF_OK);
  EXPECT_EQ(QpdfCheck(pdf).exitCode, 0);
  ScratchDir render("pixencr");
  auto pages = RenderPages(pdf, render.path());
  ASSERT_EQ(pages.size(), 1u);
  // One row is enough, as it crosses the clear, the half and the opaque columns.
  for (uint32_t x = 0; x < 13; ++x) {
    Rgb want = Expected(img, kCases[7], x, 3);
    EXPECT_TRUE(Near(pages[0].At(static_cast<int>(x) * kScale + 2, 3 * kScale + 2), want, 4)) << x;
  }
}

}  // namespace
