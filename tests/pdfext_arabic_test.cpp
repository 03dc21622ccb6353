// The Arabic presentation-form encoding registered with libHaru.
#include "pdfext/arabic_encoding.h"
#include "pdfext_test_helpers.h"
#include "support/pdf_probe.h"

#include <hpdf_doc.h>

#include <set>

using namespace pdfexttest;
using zbrtest::ScratchDir;

namespace {

// Proves a single-byte Arabic encoding in two stages: first the table alone, then the fonts
// written from it into a PDF. The table test walks the bytes 0x20 to 0xFF, sorts their code points
// into three groups and needs the reverse lookup to lead back to the same byte. The font test
// registers the encoding before asking for fonts by its name, draws with a TrueType and a Type 1
// font, saves, and searches the text of the expanded PDF for the glyph names that belong to each
// byte.
TEST(PdfExtArabic, MapHasTheDocumentedRanges) {
  int winAnsi = 0;
  int base = 0;
  std::set<std::uint16_t> forms;
  for (int b = 0x20; b <= 0xFF; ++b) {
    std::uint16_t cp = kArabicPresentationMap[b - 0x20];
    if (cp < 0x0600) {
      ++winAnsi;
      EXPECT_TRUE(cp == b) << b;  // the same character as WinAnsiEncoding
    } else if (cp < 0xFE70) {
      ++base;
    } else {
      EXPECT_TRUE(forms.insert(cp).second) << "twice: " << cp;
    }
    // The round trip also rules out duplicates in the two lower groups, which the set does not
    // track: two bytes sharing a code point could not both come back.
    EXPECT_EQ(ArabicPresentationByte(cp), b);
  }
  // The three groups cover the table: 69 + 25 + 130 = 224 entries, 0x20 to 0xFF.
  EXPECT_EQ(winAnsi, 69);
  EXPECT_EQ(base, 25);
  EXPECT_EQ(forms.size(), 130u);
  for (std::uint16_t missing : {0xFE71, 0xFE73, 0xFE75, 0xFEF5, 0xFEFC}) EXPECT_EQ(forms.count(missing), 0u);
  EXPECT_EQ(ArabicPresentationByte(0xFE75), -1);
  EXPECT_EQ(ArabicPresentationByte(0x41), -1);  // 'A' is not in the encoding
  // Eight bytes hold "uFEA9" and its terminator but not "afii57388", which needs ten, so callers
  // must use the returned pointer and not read the buffer.
  char name[8];
  EXPECT_STREQ(ArabicPresentationGlyphName(0xFEA9, name), "uFEA9");
  EXPECT_STREQ(ArabicPresentationGlyphName(0x060C, name), "afii57388");
}

TEST(PdfExtArabic, FontsWriteTheDifferences) {
  ScratchDir dir("arabic");
  Doc doc;
  ASSERT_EQ(RegisterArabicPresentationEncoding(doc.pdf), HPDF_OK);
  // Registering again on the same document must succeed, so callers need not remember whether they
  // did it.
  ASSERT_EQ(RegisterArabicPresentationEncoding(doc.pdf), HPDF_OK);
  EXPECT_EQ(RegisterArabicPresentationEncoding(nullptr), HPDF_INVALID_DOCUMENT);
  HPDF_SetCompressionMode(doc.pdf, HPDF_COMP_NONE);
  HPDF_Page page = HPDF_AddPage(doc.pdf);
  HPDF_Font type1 = HPDF_GetFont(doc.pdf, "Helvetica", kArabicPresentationEncodingName);
  ASSERT_NE(type1, nullptr);
  const char* ttName =
      HPDF_LoadTTFontFromFile(doc.pdf, "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", HPDF_TRUE);
  ASSERT_NE(ttName, nullptr);
  HPDF_Font tt = HPDF_GetFont(doc.pdf, ttName, kArabicPresentationEncodingName);
  ASSERT_NE(tt, nullptr);
  EXPECT_STREQ(HPDF_Font_GetEncodingName(tt), kArabicPresentationEncodingName);
  HPDF_Page_BeginText(page);
  HPDF_Page_SetFontAndSize(page, tt, 20);
  // Byte 0x41 is no longer 'A' here but U+FEA9, and 0x80 is U+060C. The space after \xA4 ends the
  // hex escape; without it the A and B would be read as more digits.
  HPDF_Page_TextOut(page, 50, 700, "\x41\x80\xA4 AB");
  HPDF_Page_SetFontAndSize(page, type1, 20);
  HPDF_Page_TextOut(page, 50, 650, "x\xA4y");
  HPDF_Page_EndText(page);
  EXPECT_EQ(HPDF_GetError(doc.pdf), HPDF_OK);
  std::string pdf = dir.File("a.pdf");
  ASSERT_EQ(HPDF_SaveToFile(doc.pdf, pdf.c_str()), HPDF_OK);
  auto check = QpdfCheck(pdf);
  EXPECT_EQ(check.exitCode, 0) << check.out << check.err;

  std::string flat = zbrpdf::FlattenWhitespace(QdfText(pdf, dir.path()));
  // The list starts at 65 because the bytes 0x20 to 0x40 agree with WinAnsiEncoding and need no
  // entry.
  const std::string differences = "/BaseEncoding /WinAnsiEncoding /Differences [ 65 /uFEA9 66 /uFEAA ";
  std::size_t first = flat.find(differences);
  ASSERT_NE(first, std::string::npos) << flat;
  EXPECT_NE(flat.find(differences, first + 1), std::string::npos);  // both fonts
  EXPECT_NE(flat.find(" 128 /afii57388 129 /afii57403 "), std::string::npos);
  EXPECT_NE(flat.find(" 163 /uFEF2 165 /uFEF3 "), std::string::npos);  // 0xA4 stays the currency sign
  // Gaps in the numbers are bytes that keep their WinAnsi character: 124 here, then 126 and 127.
  EXPECT_NE(flat.find(" 123 /uFE70 125 /uFE72 128 "), std::string::npos);
  EXPECT_NE(flat.find(" 255 /uFE8C ]"), std::string::npos);
  EXPECT_EQ(flat.find("ISO8859-6-PRAXEL"), std::string::npos);
  EXPECT_EQ(flat.find(".notdef"), std::string::npos);

  auto text = zbrtest::Run({"pdftotext", "-layout", pdf, "-"});
  EXPECT_EQ(text.exitCode, 0);
  // C2 A4 is the UTF-8 form of U+00A4, so byte 0xA4 must come back as the currency sign between
  // two unchanged Latin letters.
  EXPECT_NE(text.out.find("x\xC2\xA4y"), std::string::npos) << text.out;
}

}  // namespace
