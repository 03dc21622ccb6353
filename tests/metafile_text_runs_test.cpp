// Text runs on a page of their own: right-to-left reordering, the alignment
// of the baseline, rotation, underline and the measuring pass, seen through
// pdftotext's word boxes and the page's operators.
#include <gtest/gtest.h>
#include <hpdf.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "core/settings.h"
#include "metafile/converter_state.h"
#include "metafile/mapping.h"
#include "metafile/text_records.h"
#include "support/meta_render.h"
#include "support/pdf_probe.h"
#include "support/test_util.h"

namespace {

TEST(MetaTextRuns, ReverseRtlText) {
  struct Case {
    std::string in, out;
  };
  const Case cases[] = {
      {"abc \xE0\xE1\xE2\xE3", "\xE3\xE2\xE1\xE0 abc"},
      {"abc XY", "abc XY"},  // all below 0x80: back in reading order
      {"abc \xC1\xC2", "\xC2\xC1 abc"},
      {"   ", "   "},
      {"", ""},
      {"\xE0 12 \xE1", "\xE1 12 \xE0"},
  };
  for (const Case& c : cases) EXPECT_EQ(ReverseRtlText(c.in.c_str()), c.out) << c.in;
}

// A page with Helvetica 20 selected, the converter's state pointed at it.
class MetaTextRunPage : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_ = MetaState;
    savedSettings_ = Settings;
    Open();
  }
  void TearDown() override {
    Close();
    MetaState = saved_;
    Settings = savedSettings_;
  }
  void Open() {
    pdf_ = HPDF_New(nullptr, nullptr);
    ASSERT_NE(pdf_, nullptr);
    page_ = HPDF_AddPage(pdf_);
    HPDF_Page_SetWidth(page_, 600);
    HPDF_Page_SetHeight(page_, 800);
    font_ = HPDF_GetFont(pdf_, "Helvetica", "WinAnsiEncoding");
    HPDF_Page_SetFontAndSize(page_, font_, 20);
    MetaConverterState fresh;
    MetaState = fresh;
    MetaState.pdfDoc = pdf_;
    MetaState.drawPage = page_;
    MetaState.drawPageWidth = 600;
    MetaState.drawPageHeight = 800;
    MetaState.pageDpiX = MetaState.pageDpiY = 72;
    MetaState.metafileDpi = 72;
    MetaState.mapMode = 1;
    MetaState.clipBox[0] = 0;
    MetaState.clipBox[1] = 800;
    MetaState.clipBox[2] = 600;
    MetaState.clipBox[3] = 0;
    MetaState.selectedPdfFont = font_;
    MetaState.fontSize = 20;
    MetaState.entryGStateDepth = HPDF_Page_GetGStateDepth(page_);
  }
  void Close() {
    if (pdf_ != nullptr) HPDF_Free(pdf_);
    pdf_ = nullptr;
  }
  void Reopen() {
    Close();
    Open();
  }
  // The page saved; the words pdftotext finds on it.
  std::vector<zbrpdf::WordBox> Words() {
    const std::string file = dir_.File("run.pdf");
    EXPECT_EQ(HPDF_SaveToFile(pdf_, file.c_str()), static_cast<HPDF_STATUS>(HPDF_OK));
    return zbrpdf::WordBoxes(file, 1);
  }
  // Where a logical point lands on the page, pdftotext's way (top at 0).
  static void PagePoint(int x, int y, double& px, double& top) {
    float fx = static_cast<float>(x), fy = static_cast<float>(y);
    MapPoint(fx, fy);
    px = fx;
    top = 800 - fy;
  }
  void Draw(const char* text, int x, int y, const TextRunRect& rect = {}) {
    DrawAnsiText(text, x, y, rect, nullptr, 0, false, 84, nullptr);
  }

  MetaConverterState saved_;
  JobSettings savedSettings_;
  HPDF_Doc pdf_ = nullptr;
  HPDF_Page page_ = nullptr;
  HPDF_Font font_ = nullptr;
  zbrtest::ScratchDir dir_{"runs"};
};

TEST_F(MetaTextRunPage, HorizontalAlignment) {
  struct Case {
    int alignH;
    int edge;  // 0: the word starts at x, 1: it is centred on x, 2: it ends at x
  };
  for (const Case c : {Case{0, 0}, Case{1, 1}, Case{2, 2}}) {
    Reopen();
    MetaState.textAlignH = c.alignH;
    MetaState.textAlignV = 1;
    Draw("Hello", 200, 300, TextRunRect{100, 280, 500, 320});
    const auto words = Words();
    ASSERT_EQ(words.size(), 1u);
    double px, top;
    // Centred text is centred on its reference point, as GDI centres it;
    // the rectangle (the record's bounds, in device units) plays no part.
    PagePoint(200, 300, px, top);
    const double at = c.edge == 0 ? words[0].xMin : c.edge == 1 ? (words[0].xMin + words[0].xMax) / 2 : words[0].xMax;
    EXPECT_NEAR(at, px, 1.5) << "alignment " << c.alignH;
  }
}

TEST_F(MetaTextRunPage, VerticalAlignment) {
  // Helvetica: ascent 718, descent -207 of 1000.
  const double a = 718.0 / (718 + 207) * 20, d = 207.0 / (718 + 207) * 20;
  struct Case {
    int alignV;
    double baselineBelowRef;  // points
  };
  for (const Case c : {Case{0, a}, Case{1, 0}, Case{2, -d}}) {
    Reopen();
    MetaState.textAlignV = c.alignV;
    double px, top;
    PagePoint(200, 300, px, top);
    Draw("Hello", 200, 300);
    const auto words = Words();
    ASSERT_EQ(words.size(), 1u);
    // pdftotext's box runs from the font's ascent to its descent line.
    const double baselineTop = top + c.baselineBelowRef;
    EXPECT_NEAR(words[0].yMax, baselineTop + 207.0 / 1000 * 20, 2.0) << "alignment " << c.alignV;
  }
}

TEST_F(MetaTextRunPage, EscapementTurnsTheWord) {
  for (int escapement : {900, 2700}) {
    Reopen();
    MetaState.fontEscapement = escapement;
    MetaState.textAlignV = 1;
    Draw("Hello", 200, 300);
    const auto words = Words();
    ASSERT_EQ(words.size(), 1u);
    double px, top;
    PagePoint(200, 300, px, top);
    const auto& w = words[0];
    EXPECT_GT(w.yMax - w.yMin, w.xMax - w.xMin) << escapement;  // upright box
    if (escapement == 900)
      EXPECT_NEAR(w.yMax, top, 2.0);  // runs up from the reference point
    else
      EXPECT_NEAR(w.yMin, top, 2.0);  // runs down from it
  }
}

TEST_F(MetaTextRunPage, FittingShrinksIntoTheRectangle) {
  Settings.metaTextFitBoundingRect = 1;
  MetaState.textAlignV = 1;
  Draw("Hello", 100, 300, TextRunRect{100, 280, 140, 320});
  EXPECT_FLOAT_EQ(HPDF_Page_GetCurrentFontSize(page_), 20);  // put back after the run
  Draw("Hello", 100, 400, TextRunRect{100, 380, 100, 420});  // no width: not fitted
  auto words = Words();
  ASSERT_EQ(words.size(), 2u);
  std::sort(words.begin(), words.end(), [](const auto& a, const auto& b) { return a.yMin < b.yMin; });
  EXPECT_LE(words[0].xMax - words[0].xMin, 40.5);
  EXPECT_GT(words[0].xMax - words[0].xMin, 35);  // shrunk by tenths of a point, not more
  EXPECT_GT(words[1].xMax - words[1].xMin, 45);
}

TEST_F(MetaTextRunPage, MeasuringDrawsNothingAndExtendsTheBox) {
  MetaState.measuring = 1;
  MetaState.fontUnderline = 1;
  MetaState.measuredMinX = MetaState.measuredMinY = 99999;
  MetaState.measuredMaxX = MetaState.measuredMaxY = -99999;
  Draw("Hello", 200, 300);
  EXPECT_TRUE(Words().empty());
  EXPECT_LT(MetaState.measuredMinX, MetaState.measuredMaxX);
  EXPECT_LT(MetaState.measuredMinY, MetaState.measuredMaxY);
}

TEST_F(MetaTextRunPage, EmptyTextChangesNothing) {
  const HPDF_UINT before = HPDF_Page_GetGStateDepth(page_);
  Draw("", 200, 300);
  EXPECT_EQ(HPDF_Page_GetGStateDepth(page_), before);
  EXPECT_TRUE(Words().empty());
}

// Text larger than libHaru's own font-size limit is drawn at its size when
// the page can show it (a formula on a big page); an em taller than the
// page's shorter side is limited to that side, with the log line.
TEST(MetaTextRuns, LargeTextKeepsItsSizeUpToThePage) {
  struct Case {
    const char* name;
    int32_t height;        // logical units, one point each here
    double capMin, capMax;  // the drawn H's height in points
    const char* logLine;   // or null: no size line
  };
  const Case cases[] = {
      {"400 points", -400, 260, 320, nullptr},
      {"900 points, past libHaru's limit", -900, 590, 720, nullptr},
      {"past the page", -20000, 640, 760, "  Font size > 1000pt, changing to 1000pt"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    zbrtest::EmfWriter w;
    w.header.bounds[2] = 1499;
    w.header.bounds[3] = 999;
    w.header.frame[2] = 1500 * 2540 / 96;
    w.header.frame[3] = 1000 * 2540 / 96;
    zbrtest::LogFont f;
    f.height = c.height;
    f.faceName = u"Arial";
    w.ExtCreateFontIndirectW(1, f);
    w.SelectObject(1);
    w.SetBkMode(1);
    w.SetTextAlign(24);  // TA_BASELINE
    w.ExtTextOutW(100, 990, u"H");
    zbrmeta::RenderOptions options;
    options.pageWidth = 1500;
    options.pageHeight = 1000;
    zbrmeta::MetaRenderer renderer;
    const zbrmeta::RenderResult r = renderer.Render(w, options);
    zbrmeta::ExpectConverted(r);
    if (c.logLine != nullptr) {
      EXPECT_EQ(r.LogCount(c.logLine), 1);
    } else {
      for (const std::string& line : r.log) EXPECT_EQ(line.find("Font size >"), std::string::npos) << line;
    }
    const zbrpdf::Raster page = zbrpdf::RenderPage(r.pdf, 1, 36);
    ASSERT_TRUE(page.ok());
    int top = page.height, bottom = -1;
    for (int y = 0; y < page.height; ++y)
      for (int x = 0; x < page.width; ++x)
        if (page.R(x, y) < 128) top = std::min(top, y), bottom = std::max(bottom, y);
    ASSERT_GE(bottom, top) << "no ink";
    const double cap = (bottom - top + 1) * 2.0;  // 36 dpi: two points a pixel
    EXPECT_GE(cap, c.capMin);
    EXPECT_LE(cap, c.capMax);
  }
}

}  // namespace
