// OCR text carried in scanned TIFF files, through the whole job: the text
// files saved beside the PDF (one per page, or one per PDF with a
// separator) hold exactly the cleaned text of each page, and the text layer
// puts each page's text on that page, beneath the image, for little- and
// big-endian files alike.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "imaging_fixtures.h"
#include "support/image_fixtures.h"
#include "support/pdf_probe.h"
#include "support/test_util.h"
#include "zembra.h"

namespace {

using imgtest::B;
using imgtest::G;
using imgtest::R;
using imgtest::Rng;
using zbrpdf::RunOutcome;
using zbrtest::ListDir;
using zbrtest::PathExists;
using zbrtest::ReadFile;

constexpr uint32_t kBlack = 0x000000;
constexpr uint32_t kWhite = 0xFFFFFF;

// ---- A scanned TIFF, written byte by byte in either byte order ----------------------------

enum class Kind { kBilevel, kBilevelG4, kGrey, kRgb };

struct ScanPage {
  uint32_t w = 0, h = 0;
  Kind kind = Kind::kGrey;
  std::vector<uint32_t> colours;   // 0xRRGGBB, top row first
  std::optional<std::string> ocr;  // the tag's whole data
  uint16_t ocrTag = 37677;
};

class TiffBytes {
 public:
  explicit TiffBytes(bool bigEndian) : big_(bigEndian) {}
  void Set16(size_t at, uint32_t v) {
    s_[at] = static_cast<char>(big_ ? (v >> 8) & 0xFF : v & 0xFF);
    s_[at + 1] = static_cast<char>(big_ ? v & 0xFF : (v >> 8) & 0xFF);
  }
  void Set32(size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) s_[at + static_cast<size_t>(i)] = static_cast<char>((v >> (big_ ? 8 * (3 - i) : 8 * i)) & 0xFF);
  }
  void Add16(uint32_t v) {
    s_.append(2, '\0');
    Set16(s_.size() - 2, v);
  }
  void Add32(uint32_t v) {
    s_.append(4, '\0');
    Set32(s_.size() - 4, v);
  }
  // Pads to an even offset, appends the bytes and returns where they start.
  uint32_t AddBlock(const std::string& bytes) {
    if (s_.size() % 2) s_ += '\0';
    uint32_t at = static_cast<uint32_t>(s_.size());
    s_ += bytes;
    return at;
  }
  std::string& bytes() { return s_; }

 private:
  bool big_;
  std::string s_;
};

// The rows of a page, packed; bilevel pages min-is-white (a set bit is black).
std::string PackedRows(const ScanPage& p) {
  const bool bilevel = p.kind == Kind::kBilevel || p.kind == Kind::kBilevelG4;
  const size_t rowBytes = bilevel ? (p.w + 7) / 8 : static_cast<size_t>(p.w) * (p.kind == Kind::kRgb ? 3 : 1);
  std::string rows(rowBytes * p.h, '\0');
  for (uint32_t y = 0; y < p.h; ++y)
    for (uint32_t x = 0; x < p.w; ++x) {
      const uint32_t c = p.colours[static_cast<size_t>(y) * p.w + x];
      char* row = &rows[y * rowBytes];
      if (bilevel) {
        if (c == kBlack) row[x / 8] = static_cast<char>(row[x / 8] | (0x80 >> (x % 8)));
      } else if (p.kind == Kind::kRgb) {
        row[3 * x] = static_cast<char>(R(c));
        row[3 * x + 1] = static_cast<char>(G(c));
        row[3 * x + 2] = static_cast<char>(B(c));
      } else {
        row[x] = static_cast<char>(B(c));
      }
    }
  return rows;
}

// The CCITT G4 coding of a bilevel page, as libtiff's encoder makes it.
std::string G4Data(const ScanPage& p) { return zbrimg::G4Coded(p.w, p.h, PackedRows(p)); }

// One strip per page (uncompressed, or G4 for kBilevelG4); the directories
// in page order.
std::string ScanTiff(bool bigEndian, const std::vector<ScanPage>& pages) {
  constexpr uint16_t kShort = 3, kLong = 4, kUndefined = 7;
  TiffBytes t(bigEndian);
  t.bytes() = bigEndian ? "MM" : "II";
  t.Add16(42);
  t.Add32(0);
  size_t link = 4;
  for (const ScanPage& p : pages) {
    const bool g4 = p.kind == Kind::kBilevelG4;
    const uint32_t spp = p.kind == Kind::kRgb ? 3 : 1;
    const uint32_t bits = p.kind == Kind::kBilevel || g4 ? 1 : 8;
    const std::string strip = g4 ? G4Data(p) : PackedRows(p);
    const uint32_t stripAt = t.AddBlock(strip);
    uint32_t bitsAt = 0;
    if (spp == 3) {
      bitsAt = t.AddBlock(std::string(6, '\0'));
      for (int i = 0; i < 3; ++i) t.Set16(bitsAt + 2 * static_cast<size_t>(i), 8);
    }
    const uint32_t ocrAt = p.ocr ? t.AddBlock(*p.ocr) : 0;

    struct Entry {
      uint16_t tag, type;
      uint32_t count, value;
    };
    std::vector<Entry> entries = {
        {256, kLong, 1, p.w},
        {257, kLong, 1, p.h},
        {258, kShort, spp, spp == 3 ? bitsAt : bits},
        {259, kShort, 1, g4 ? 4u : 1u},
        {262, kShort, 1, bits == 1 ? 0u : p.kind == Kind::kGrey ? 1u : 2u},
        {273, kLong, 1, stripAt},
        {277, kShort, 1, spp},
        {278, kLong, 1, p.h},
        {279, kLong, 1, static_cast<uint32_t>(strip.size())},
    };
    if (p.ocr) entries.push_back({p.ocrTag, kUndefined, static_cast<uint32_t>(p.ocr->size()), ocrAt});
    const uint32_t ifd = t.AddBlock("");
    t.Set32(link, ifd);
    t.Add16(static_cast<uint32_t>(entries.size()));
    for (const Entry& e : entries) {
      t.Add16(e.tag);
      t.Add16(e.type);
      t.Add32(e.count);
      const size_t at = t.bytes().size();
      t.Add32(0);
      // A short that fits the entry sits in its first two bytes.
      if (e.type == kShort && e.count == 1) t.Set16(at, e.value);
      else t.Set32(at, e.value);
    }
    link = t.bytes().size();
    t.Add32(0);
  }
  return t.bytes();
}

// Six bytes of the scanner's own before the text; they are never text.
std::string OcrData(const std::string& text) { return "JUNK42" + text + std::string(1, '\0'); }

std::vector<uint32_t> RandomColours(uint32_t w, uint32_t h, Kind kind, uint32_t seed) {
  Rng rng(seed);
  std::vector<uint32_t> c;
  for (uint32_t i = 0; i < w * h; ++i) {
    uint32_t v = rng.Next();
    if (kind == Kind::kBilevel || kind == Kind::kBilevelG4) c.push_back(v & 1 ? kBlack : kWhite);
    else if (kind == Kind::kGrey) c.push_back((v & 0xFF) * 0x010101u);
    else c.push_back(v & 0xFFFFFF);
  }
  return c;
}

ScanPage Page(uint32_t w, uint32_t h, Kind kind, uint32_t seed, std::optional<std::string> text,
              uint16_t tag = 37677) {
  ScanPage p;
  p.w = w;
  p.h = h;
  p.kind = kind;
  p.colours = RandomColours(w, h, kind, seed);
  if (text) p.ocr = OcrData(*text);
  p.ocrTag = tag;
  return p;
}

// Page texts as the scanner stored them, and as the job cleans them: runs of
// blanks and control bytes one blank, none at a line's ends, CR LF lines.
const char kFirstRaw[] = "  Invoice\t 4711\r\n  total  99 EUR \r\n";
const char kFirstClean[] = "Invoice 4711\r\ntotal 99 EUR\r\n";
const char kThirdRaw[] = "Caf\xC3\xA9 \x01 au  lait";
const char kThirdClean[] = "Caf\xC3\xA9 au lait";

// Three pages of different depths and codings; the second has no text, the
// third carries it in the other OCR tag.
std::string ThreePageScan(bool bigEndian) {
  return ScanTiff(bigEndian, {Page(120, 40, Kind::kBilevelG4, 1, kFirstRaw), Page(90, 30, Kind::kGrey, 2, std::nullopt),
                              Page(64, 48, Kind::kRgb, 3, kThirdRaw, 37679)});
}

std::string PageText(const std::string& pdf, int page) {
  zbrtest::CommandResult r =
      zbrtest::Run({"pdftotext", "-f", std::to_string(page), "-l", std::to_string(page), "-enc", "UTF-8", pdf, "-"});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  std::string out;
  for (char c : r.out) {
    const bool blank = c == ' ' || c == '\n' || c == '\r' || c == '\f';
    if (!blank) out += c;
    else if (!out.empty() && out.back() != ' ') out += ' ';
  }
  while (!out.empty() && out.back() == ' ') out.pop_back();
  return out;
}

class OcrJobTest : public zbrpdf::JobTest {};

// ---- Text files beside the PDF ------------------------------------------------------------------

TEST_F(OcrJobTest, OneTextFilePerPage) {
  struct Case {
    const char* output;  // as given to ZBR_MakePDF
    const char* pdf;     // the PDF written
    const char* first;   // the text files of pages 1 and 3
    const char* third;
  };
  const Case cases[] = {
      {"scan.pdf", "scan.pdf", "scan-1.txt", "scan-3.txt"},
      {"scan", "scan.pdf", "scan-1.txt", "scan-3.txt"},
      {"v1.2.pdf", "v1.2.pdf", "v1.2-1.txt", "v1.2-3.txt"},
  };
  for (bool bigEndian : {false, true}) {
    SCOPED_TRACE(bigEndian ? "big-endian" : "little-endian");
    zbrtest::WriteFile(In("scan.tif"), ThreePageScan(bigEndian));
    for (const Case& c : cases) {
      SCOPED_TRACE(c.output);
      Fresh();
      for (const std::string& name : ListDir(OutDir())) unlink(Out(name).c_str());
      ZBR_SaveTIFFOCRText("FilePerPage");
      Add(In("scan.tif"));
      RunOutcome run = MakePdf(Out(c.output));
      ASSERT_EQ(run.result, 0) << run.error << "\n" << run.log;
      EXPECT_EQ(ListDir(OutDir()), (std::vector<std::string>{c.first, c.third, c.pdf}));
      EXPECT_EQ(ReadFile(Out(c.first)), kFirstClean);
      EXPECT_EQ(ReadFile(Out(c.third)), kThirdClean);
      // Saving alone puts no text on the pages.
      EXPECT_EQ(PageText(Out(c.pdf), 1), "");
    }
  }
}

TEST_F(OcrJobTest, OneTextFilePerPdfWithSeparator) {
  struct Case {
    const char* option;     // given to ZBR_SaveTIFFOCRText
    const char* separator;  // as it stands between two page texts
  };
  const Case cases[] = {
      {"--\\n==", "--\r\n=="},
      {"", ""},
      {"* * *", "* * *"},
  };
  for (bool bigEndian : {false, true}) {
    SCOPED_TRACE(bigEndian ? "big-endian" : "little-endian");
    zbrtest::WriteFile(In("scan.tif"), ThreePageScan(bigEndian));
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string("option ") + c.option);
      const std::string expected = std::string(kFirstClean) + "\r\n" + c.separator + "\r\n" + kThirdClean;
      // A second run starts the file afresh.
      for (int runNumber = 1; runNumber <= 2; ++runNumber) {
        SCOPED_TRACE("run " + std::to_string(runNumber));
        Fresh();
        ZBR_SaveTIFFOCRText(c.option);
        Add(In("scan.tif"));
        RunOutcome run = MakePdf(Out("scan.pdf"));
        ASSERT_EQ(run.result, 0) << run.error << "\n" << run.log;
        EXPECT_EQ(ListDir(OutDir()), (std::vector<std::string>{"scan.pdf", "scan.txt"}));
        EXPECT_EQ(ReadFile(Out("scan.txt")), expected);
      }
    }
  }
}

TEST_F(OcrJobTest, PerPageFilesOfEarlierRunsAreAppendedTo) {
  zbrtest::WriteFile(In("scan.tif"), ThreePageScan(false));
  for (int runNumber = 1; runNumber <= 2; ++runNumber) {
    Fresh();
    ZBR_SaveTIFFOCRText("FilePerPage");
    ZBR_SaveTIFFOCRText("##");
    Add(In("scan.tif"));
    RunOutcome run = MakePdf(Out("scan.pdf"));
    ASSERT_EQ(run.result, 0) << run.error << "\n" << run.log;
  }
  EXPECT_EQ(ReadFile(Out("scan-1.txt")), std::string(kFirstClean) + "\r\n##\r\n" + kFirstClean);
  EXPECT_EQ(ReadFile(Out("scan-3.txt")), std::string(kThirdClean) + "\r\n##\r\n" + kThirdClean);
  EXPECT_FALSE(PathExists(Out("scan.txt")));
}

// ---- The text layer ------------------------------------------------------------------------------

TEST_F(OcrJobTest, EachPageCarriesItsOwnTextBeneathTheImage) {
  struct Case {
    const char* label;
    bool save;
  };
  const Case cases[] = {{"layer only", false}, {"layer and a text file", true}};
  for (bool bigEndian : {false, true}) {
    SCOPED_TRACE(bigEndian ? "big-endian" : "little-endian");
    const std::vector<ScanPage> pages = {Page(120, 40, Kind::kBilevel, 4, kFirstRaw),
                                         Page(64, 48, Kind::kRgb, 5, kThirdRaw, 37679)};
    zbrtest::WriteFile(In("two.tif"), ScanTiff(bigEndian, pages));
    for (const Case& c : cases) {
      SCOPED_TRACE(c.label);
      Fresh();
      for (const std::string& name : ListDir(OutDir())) unlink(Out(name).c_str());
      ZBR_IncludeTIFFOCRText();
      if (c.save) ZBR_SaveTIFFOCRText(nullptr);
      Add(In("two.tif"));
      RunOutcome run = MakePdf(Out("two.pdf"));
      ASSERT_EQ(run.result, 0) << run.error << "\n" << run.log;
      EXPECT_EQ(PageText(Out("two.pdf"), 1), "Invoice 4711 total 99 EUR");
      EXPECT_EQ(PageText(Out("two.pdf"), 2), "Caf\xC3\xA9 au lait");
      EXPECT_EQ(ListDir(OutDir()), c.save ? (std::vector<std::string>{"two.pdf", "two.txt"})
                                          : std::vector<std::string>{"two.pdf"});
      // The image covers the text: the bilevel page shows its pixels alone.
      zbrimg::Pic shows(pages[0].w, pages[0].h);
      shows.rgb = pages[0].colours;
      zbrpdf::PixelComparison cmp = zbrpdf::ComparePagePixels(Out("two.pdf"), 1, shows);
      EXPECT_TRUE(cmp.sized);
      EXPECT_EQ(cmp.worst, 0) << "pixel " << cmp.x << "," << cmp.y;
    }
  }
}

TEST_F(OcrJobTest, PageWithoutTextShowsNoneOfItsNeighbours) {
  zbrtest::WriteFile(In("scan.tif"), ThreePageScan(true));
  ZBR_IncludeTIFFOCRText();
  Add(In("scan.tif"));
  RunOutcome run = MakePdf(Out("scan.pdf"));
  ASSERT_EQ(run.result, 0) << run.error << "\n" << run.log;
  EXPECT_EQ(PageText(Out("scan.pdf"), 1), "Invoice 4711 total 99 EUR");
  EXPECT_EQ(PageText(Out("scan.pdf"), 2), "");
  EXPECT_EQ(PageText(Out("scan.pdf"), 3), "Caf\xC3\xA9 au lait");
  EXPECT_EQ(zbrpdf::PdfText(Out("scan.pdf")).find("JUNK"), std::string::npos);
}

TEST_F(OcrJobTest, TextFileBesideAJpegEmbeddedAsItIs) {
  zbrimg::JpegOptions opt;
  opt.width = 80;
  opt.height = 40;
  zbrimg::WriteJpeg(In("photo.jpg"), opt);
  zbrtest::WriteFile(In("photo.txt"), "Beside the photo");
  zbrtest::WriteFile(In("scan.tif"), ThreePageScan(false));
  ZBR_IncludeTIFFOCRText();
  ZBR_SaveTIFFOCRText("FilePerPage");
  Add(In("photo.jpg"));
  Add(In("scan.tif"));
  RunOutcome run = MakePdf(Out("mixed.pdf"));
  ASSERT_EQ(run.result, 0) << run.error << "\n" << run.log;
  EXPECT_EQ(PageText(Out("mixed.pdf"), 1), "Beside the photo");
  EXPECT_EQ(PageText(Out("mixed.pdf"), 2), "Invoice 4711 total 99 EUR");
  EXPECT_EQ(ReadFile(Out("mixed-1.txt")), "Beside the photo");
  EXPECT_EQ(ReadFile(Out("mixed-2.txt")), kFirstClean);
  EXPECT_EQ(ReadFile(Out("mixed-4.txt")), kThirdClean);
  EXPECT_FALSE(PathExists(Out("mixed-3.txt")));
}

}  // namespace
