// Text conversions for PDF strings and WinAnsi text; XYZ destinations.
#include "pdfext/destination.h"
#include "pdfext/pdf_text.h"
#include "pdfext_test_helpers.h"
#include "support/pdf_probe.h"

#include <hpdf_doc.h>


using namespace pdfexttest;
using zbrtest::ReadFile;
using zbrtest::ScratchDir;

namespace {


// Takes ints so that values above 0x7F need no cast at the call and zero bytes survive, which a
// plain C literal would end at.
std::string Bytes(std::initializer_list<int> values) {
  std::string s;
  for (int v : values) s.push_back(static_cast<char>(v));
  return s;
}

// A result of 0 means one byte per character and no byte order mark. The codes are not Latin-1
// throughout: the euro sign becomes 0xA0, the bullet 0x80 and the breve 0x18.
TEST(PdfExtText, PdfDocEncodingWhereEveryCharacterFits) {
  // Literals are split before a letter such as e because a \x escape takes in every hex digit that
  // follows it.
  struct Case {
    const char* utf8;
    std::string bytes;
  } cases[] = {
      {"", ""},
      {"Plain (ASCII) text\t1\n", "Plain (ASCII) text\t1\n"},
      {"Gr\xC3\xB6\xC3\x9F" "e", Bytes({'G', 'r', 0xF6, 0xDF, 'e'})},
      {"\xE2\x82\xAC \xE2\x80\xA2 \xE2\x80\x94 \xEF\xAC\x81 \xC5\xBD", Bytes({0xA0, ' ', 0x80, ' ', 0x84, ' ', 0x93, ' ', 0x99})},
      {"\xCB\x98\xCB\x9C", Bytes({0x18, 0x1F})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.utf8);
    // The old content shows that the call replaces the string instead of appending; the empty row
    // must leave nothing of it.
    std::string out = "junk";
    EXPECT_EQ(ToPdfTextString(c.utf8, out), 0);
    EXPECT_EQ(out, c.bytes);
    std::string back;
    ASSERT_EQ(PdfTextStringToUtf8(reinterpret_cast<const unsigned char*>(out.data()), out.size(), back), 0);
    EXPECT_EQ(back, c.utf8);
  }
}

// One character without a single-byte code turns the whole string into big-endian UTF-16 behind FE
// FF, with result 1. U+1F600 needs a surrogate pair: less 0x10000 it is 0xF600, giving D83D and
// DE00. Text starting with the characters FE and FF also goes this way, since as single bytes it
// would read as a byte order mark.
TEST(PdfExtText, Utf16WhereSomeCharacterDoesNot) {
  struct Case {
    const char* utf8;
    std::string bytes;
    // Differs from the input for malformed UTF-8: each bad byte becomes U+FFFD, so the cut
    // sequence E2 82 comes back as two of them.
    const char* back;
  } cases[] = {
      {"A\xCE\xA9", Bytes({0xFE, 0xFF, 0, 'A', 0x03, 0xA9}), "A\xCE\xA9"},
      {"\xF0\x9F\x98\x80", Bytes({0xFE, 0xFF, 0xD8, 0x3D, 0xDE, 0x00}), "\xF0\x9F\x98\x80"},
      {"a\xFF" "b", Bytes({0xFE, 0xFF, 0, 'a', 0xFF, 0xFD, 0, 'b'}), "a\xEF\xBF\xBD" "b"},
      {"\xC3\xBE\xC3\xBFx", Bytes({0xFE, 0xFF, 0, 0xFE, 0, 0xFF, 0, 'x'}), "\xC3\xBE\xC3\xBFx"},  // FE FF first
      {"a\x01", Bytes({0xFE, 0xFF, 0, 'a', 0, 0x01}), "a\x01"},
      {"\xC2\xA0", Bytes({0xFE, 0xFF, 0, 0xA0}), "\xC2\xA0"},  // no-break space has no PDFDocEncoding code
      {"\xE2\x82", Bytes({0xFE, 0xFF, 0xFF, 0xFD, 0xFF, 0xFD}), "\xEF\xBF\xBD\xEF\xBF\xBD"},  // cut sequence
  };
  for (const auto& c : cases) {
    // Traces the expected result because the input may not be valid UTF-8.
    SCOPED_TRACE(c.back);
    std::string out;
    EXPECT_EQ(ToPdfTextString(c.utf8, out), 1);
    EXPECT_EQ(out, c.bytes);
    std::string back;
    ASSERT_EQ(PdfTextStringToUtf8(reinterpret_cast<const unsigned char*>(out.data()), out.size(), back), 0);
    EXPECT_EQ(back, c.back);
  }
}

// The result counts replaced characters, not bytes: the last row has U+0081, a four-byte emoji and
// a stray FF, which makes three question marks and 3.
TEST(PdfExtText, WinAnsiWithQuestionMarksForTheRest) {
  struct Case {
    const char* utf8;
    std::string bytes;
    int replaced;
  } cases[] = {
      {"Bates 0001", "Bates 0001", 0},
      {"\xE2\x82\xAC\xC5\xA0\xC5\xBD\xE2\x80\x9C\xC5\xB8", Bytes({0x80, 0x8A, 0x8E, 0x93, 0x9F}), 0},
      {"\xC3\xA9t\xC3\xA9 \xC2\xA0", Bytes({0xE9, 't', 0xE9, ' ', 0xA0}), 0},
      {"\xCE\xA9 \xE2\x80\xA2", Bytes({'?', ' ', 0x95}), 1},
      {"\xC2\x81\xF0\x9F\x98\x80\xFF", "???", 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.utf8);
    std::string out;
    EXPECT_EQ(Utf8ToWinAnsi(c.utf8, out), c.replaced);
    EXPECT_EQ(out, c.bytes);
  }
  // A null text counts as empty, and the old content must still go.
  std::string out = "x";
  EXPECT_EQ(Utf8ToWinAnsi(nullptr, out), 0);
  EXPECT_EQ(out, "");
}

TEST(PdfExtText, InformationAndOutlineTitlesShowAsWritten) {
  ScratchDir dir("text");
  Doc doc;
  HPDF_Page page = HPDF_AddPage(doc.pdf);
  ASSERT_EQ(SetInfoText(doc.pdf, HPDF_INFO_TITLE, "\xCE\x9A\xCE\xB1\xCE\xBB\xCE\xB7\xCE\xBC\xCE\xAD\xCF\x81\xCE\xB1 (1)"), HPDF_OK);
  // Backslash and parenthesis have a meaning inside PDF literal strings, so this text comes back
  // whole only if they are escaped or written in another form.
  ASSERT_EQ(SetInfoText(doc.pdf, HPDF_INFO_AUTHOR, "Fran\xC3\xA7oise \xE2\x80\x94 \\ )"), HPDF_OK);
  ASSERT_EQ(SetInfoText(doc.pdf, HPDF_INFO_SUBJECT, "\xE6\x97\xA5\xE6\x9C\xAC"), HPDF_OK);
  EXPECT_EQ(SetInfoText(doc.pdf, HPDF_INFO_CREATION_DATE, "x"), HPDF_INVALID_PARAMETER);
  EXPECT_EQ(SetInfoText(nullptr, HPDF_INFO_TITLE, "x"), HPDF_INVALID_DOCUMENT);
  HPDF_Outline root = HPDF_CreateOutline(doc.pdf, nullptr, "OutlineRoot", nullptr);
  ASSERT_NE(root, nullptr);
  // The outline gets a plain title first; adding the object under the same key then replaces it.
  void* title = NewPdfTextObject(doc.pdf, "\xC3\x9C" "bersicht \xCE\xA9");
  ASSERT_NE(title, nullptr);
  ASSERT_EQ(HPDF_Dict_Add(root, "Title", title), HPDF_OK);
  HPDF_Outline_SetDestination(root, HPDF_Page_CreateDestination(page));
  EXPECT_EQ(HPDF_GetError(doc.pdf), HPDF_OK);
  // Too long a text yields no object, and the document's error state must stay clear for the save
  // below.
  EXPECT_EQ(NewPdfTextObject(doc.pdf, std::string(70000, 'a').c_str()), nullptr);
  EXPECT_EQ(HPDF_GetError(doc.pdf), HPDF_OK);

  std::string pdf = dir.File("t.pdf");
  ASSERT_EQ(HPDF_SaveToFile(doc.pdf, pdf.c_str()), HPDF_OK);
  EXPECT_EQ(QpdfCheck(pdf).exitCode, 0);
  auto info = zbrtest::Run({"pdfinfo", pdf});
  EXPECT_NE(info.out.find("Title:           \xCE\x9A\xCE\xB1\xCE\xBB\xCE\xB7\xCE\xBC\xCE\xAD\xCF\x81\xCE\xB1 (1)\n"),
            std::string::npos)
      << info.out;
  EXPECT_NE(info.out.find("Author:          Fran\xC3\xA7oise \xE2\x80\x94 \\ )\n"), std::string::npos) << info.out;
  EXPECT_NE(info.out.find("Subject:         \xE6\x97\xA5\xE6\x9C\xAC\n"), std::string::npos) << info.out;
  auto json = zbrtest::Run({"qpdf", "--json", pdf});
  EXPECT_NE(json.out.find("\"u:\xC3\x9C" "bersicht \xCE\xA9\""), std::string::npos) << json.out;
}

// In an XYZ destination zoom 0 tells the viewer to keep its current magnification, so it must
// reach the file as 0.
TEST(PdfExtDestination, XyzWithZoomZeroIsWrittenAsIs) {
  ScratchDir dir("dest");
  Doc doc;
  HPDF_Page page = HPDF_AddPage(doc.pdf);
  HPDF_Outline root = HPDF_CreateOutline(doc.pdf, nullptr, "root", nullptr);
  HPDF_Outline a = HPDF_CreateOutline(doc.pdf, root, "a", nullptr);
  HPDF_Outline b = HPDF_CreateOutline(doc.pdf, root, "b", nullptr);

  HPDF_Destination d1 = NewXyzDestination(page, 0, 612.5f, 0);
  ASSERT_NE(d1, nullptr);
  HPDF_Destination d2 = HPDF_Page_CreateDestination(page);  // starts as /Fit
  ASSERT_EQ(SetXyzDestination(d2, 10, 20, 1.5f), HPDF_OK);
  ASSERT_EQ(HPDF_Outline_SetDestination(a, d1), HPDF_OK);
  ASSERT_EQ(HPDF_Outline_SetDestination(b, d2), HPDF_OK);

  // The refused calls follow the accepted one on the same destination, so finding 10 20 1.5 in the
  // saved file also proves that they changed nothing.
  EXPECT_EQ(SetXyzDestination(d2, -1, 0, 0), HPDF_INVALID_PARAMETER);
  EXPECT_EQ(SetXyzDestination(d2, 0, -1, 0), HPDF_INVALID_PARAMETER);
  EXPECT_EQ(SetXyzDestination(d2, 0, 0, -0.5f), HPDF_INVALID_PARAMETER);
  EXPECT_EQ(SetXyzDestination(d2, 0, 0, 33), HPDF_INVALID_PARAMETER);
  EXPECT_EQ(SetXyzDestination(nullptr, 0, 0, 0), HPDF_INVALID_DESTINATION);
  // A page is a valid library object of the wrong kind, so a null check alone would not refuse it.
  EXPECT_EQ(SetXyzDestination(reinterpret_cast<HPDF_Destination>(page), 0, 0, 0), HPDF_INVALID_DESTINATION);
  EXPECT_EQ(NewXyzDestination(page, 0, 0, 40), nullptr);
  EXPECT_EQ(HPDF_GetError(doc.pdf), HPDF_OK);

  std::string pdf = dir.File("d.pdf");
  ASSERT_EQ(HPDF_SaveToFile(doc.pdf, pdf.c_str()), HPDF_OK);
  EXPECT_EQ(QpdfCheck(pdf).exitCode, 0);
  std::string qdf = QdfText(pdf, dir.path());
  // QDF output may spread an array over several lines. The patterns start after the page's object
  // number, which therefore need not be known.
  std::string flat = zbrpdf::FlattenWhitespace(qdf);
  EXPECT_NE(flat.find(" 0 R /XYZ 0 612.5 0 ]"), std::string::npos) << flat;
  EXPECT_NE(flat.find(" 0 R /XYZ 10 20 1.5 ]"), std::string::npos) << flat;
}

}  // namespace
