// Tiling patterns made on libHaru's object layer: a page filled with one
// shows its cells, the file stays valid, and a page inside a path refuses it
// without failing the document.
#include <gtest/gtest.h>

#include <hpdf.h>

#include <string>

#include "pdfext/pdfext.h"
#include "support/pdf_probe.h"
#include "support/test_util.h"

namespace {

// A red 4 x 4 square in the lower left of a white 8 x 8 cell.
const char kCell[] = "1 1 1 rg 0 0 8 8 re f 1 0 0 rg 0 0 4 4 re f\n";

TEST(PdfExtPattern, FillsAPageWithItsCells) {
  zbrtest::ScratchDir dir("pattern");
  HPDF_Doc pdf = HPDF_New(nullptr, nullptr);
  ASSERT_NE(pdf, nullptr);
  HPDF_SetCompressionMode(pdf, HPDF_COMP_ALL);
  HPDF_Page page = HPDF_AddPage(pdf);
  HPDF_Page_SetWidth(page, 64);
  HPDF_Page_SetHeight(page, 64);
  HPDF_Dict pattern = CreateTilingPattern(pdf, 8, 8, 2, kCell);  // 16-point cells
  ASSERT_NE(pattern, nullptr);
  EXPECT_EQ(CreateTilingPattern(pdf, 0, 8, 2, kCell), nullptr);

  // Inside a path: refused, the document's error untouched.
  HPDF_Page_MoveTo(page, 0, 0);
  EXPECT_EQ(SetPageFillPattern(page, pattern), static_cast<HPDF_STATUS>(HPDF_PAGE_INVALID_GMODE));
  EXPECT_EQ(HPDF_GetError(pdf), static_cast<HPDF_STATUS>(HPDF_OK));
  HPDF_Page_EndPath(page);

  ASSERT_EQ(SetPageFillPattern(page, pattern), static_cast<HPDF_STATUS>(HPDF_OK));
  ASSERT_EQ(SetPageFillPattern(page, pattern), static_cast<HPDF_STATUS>(HPDF_OK));  // named once
  HPDF_Page_Rectangle(page, 0, 0, 64, 64);
  HPDF_Page_Fill(page);
  const std::string out = dir.File("p.pdf");
  ASSERT_EQ(HPDF_SaveToFile(pdf, out.c_str()), static_cast<HPDF_STATUS>(HPDF_OK));
  HPDF_Free(pdf);

  zbrpdf::CheckResult check = zbrpdf::QpdfCheck(out);
  EXPECT_TRUE(check.clean) << check.output;
  zbrpdf::Raster r = zbrpdf::RenderPage(out, 1, 72);
  ASSERT_EQ(r.width, 64);
  // Cells from the page's origin: red in the lower left quarter of each.
  for (int cy = 0; cy < 4; ++cy) {
    for (int cx = 0; cx < 4; ++cx) {
      int x = cx * 16, y = 64 - cy * 16;  // the cell's lower left, in raster rows
      EXPECT_LE(zbrpdf::ColourDistance(r, x + 4, y - 4, 255, 0, 0), 8) << cx << "," << cy;
      EXPECT_LE(zbrpdf::ColourDistance(r, x + 12, y - 12, 255, 255, 255), 8) << cx << "," << cy;
    }
  }
  zbrpdf::PdfJson doc = zbrpdf::InspectPdf(out);
  ASSERT_TRUE(doc.ok) << doc.error;
  EXPECT_EQ(doc.Resolve(doc.Page(0)["/Resources"])["/Pattern"].keys().size(), 1u);
}

}  // namespace
