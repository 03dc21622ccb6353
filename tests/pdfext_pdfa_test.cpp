// PDF/A pieces: XMP dates, the Adobe RGB (1998) profile, the output intent
// and the rewritten XMP metadata.
#include "pdfext/pdf_date.h"
#include "pdfext/pdf_text.h"
#include "pdfext/pdfa.h"
#include "pdfext_test_helpers.h"

#include <hpdf_doc.h>
#include <hpdf_pdfa.h>
#include <hpdf_streams.h>

#include <unistd.h>

#include <cmath>
#include <cstring>

using namespace pdfexttest;
using zbrtest::ReadFile;
using zbrtest::ScratchDir;
using zbrtest::WriteFile;

namespace {

// Checks the PDF/A helpers first on values built in memory, then in whole documents that are saved
// with libHaru and read back from disk. One table of dates drives both the string and the stream
// form of the conversion, so the two must agree on status and on the text written. The colour
// profile is read at fixed byte offsets, and later its bytes are compared with the stream stored
// in a saved PDF. In the document tests the metadata and the output intent go into the catalog
// before the save.
struct DateCase {
  const char* pdfDate;
  HPDF_STATUS result;
  const char* xmp;  // what is written, also on failure
};

// An offset with both apostrophes, or without the last one, gets a colon in the XMP form; one with
// no apostrophe is passed on as +0200. The Z row fails although its 19 characters of date and time
// have been written, while a short string or one without D: writes nothing.
const DateCase kDates[] = {
    {"D:20200315093000+02'00'", HPDF_OK, "2020-03-15T09:30:00+02:00"},
    {"D:20200315093000-05'30'", HPDF_OK, "2020-03-15T09:30:00-05:30"},
    {"D:20200315093000+02'00", HPDF_OK, "2020-03-15T09:30:00+02:00"},
    {"D:20200315093000+0200", HPDF_OK, "2020-03-15T09:30:00+0200"},
    {"D:20200315093000", HPDF_OK, "2020-03-15T09:30:00"},
    {"D:20200315093000Z00'00'", HPDF_INVALID_PARAMETER, "2020-03-15T09:30:00"},
    {"D:2020", HPDF_INVALID_PARAMETER, ""},
    {"20200315093000+02'00'", HPDF_INVALID_PARAMETER, ""},
    {"", HPDF_INVALID_PARAMETER, ""},
};

TEST(PdfExtDate, ConvertsPdfDatesToXmp) {
  for (const auto& c : kDates) {
    SCOPED_TRACE(c.pdfDate);
    // The leading character shows that the function appends: text already in the string has to
    // survive, on failure too.
    std::string out = "<";
    EXPECT_EQ(AppendXmpDate(c.pdfDate, out), c.result);
    EXPECT_EQ(out, std::string("<") + c.xmp);
  }
  std::string out;
  EXPECT_EQ(AppendXmpDate(nullptr, out), HPDF_INVALID_PARAMETER);
  EXPECT_EQ(out, "");
}

TEST(PdfExtDate, WritesToALibHaruStream) {
  for (const auto& c : kDates) {
    SCOPED_TRACE(c.pdfDate);
    // A new document for each row, because an error recorded by one row would still be there when
    // the next one is checked.
    Doc doc;
    // The stream is made with the document's memory manager, so its errors land in the record that
    // HPDF_GetError reads below.
    HPDF_Stream stream = HPDF_MemStream_New(doc.pdf->mmgr, 256);
    ASSERT_NE(stream, nullptr);
    EXPECT_EQ(WriteXmpDate(stream, c.pdfDate), c.result);
    std::string written;
    // A memory stream keeps its bytes in a list of buffers, so the text is joined from all of
    // them; len receives the filled part of each.
    for (HPDF_UINT i = 0; i < HPDF_MemStream_GetBufCount(stream); ++i) {
      HPDF_UINT len = 0;
      HPDF_BYTE* p = HPDF_MemStream_GetBufPtr(stream, i, &len);
      written.append(reinterpret_cast<const char*>(p), len);
    }
    EXPECT_EQ(written, c.xmp);
    // Only the bad zone is recorded on the stream's error record.
    const bool badZone = std::strlen(c.pdfDate) >= 16 && std::strncmp(c.pdfDate, "D:", 2) == 0 && c.result != HPDF_OK;
    // Only the Z row makes badZone true: D:2020 has 6 characters and so fails the length test, and
    // the row without D: fails the prefix test. Those rows return an error but leave the
    // document's record at HPDF_OK.
    EXPECT_EQ(HPDF_GetError(doc.pdf), badZone ? HPDF_INVALID_PARAMETER : HPDF_OK);
    HPDF_Stream_Free(stream);
  }
}

// ICC numbers are stored with the high byte first. The upper three bytes are widened to unsigned
// 32 bits before the shift, since a byte promoted to int and moved by 24 could reach the sign bit.
std::uint32_t Be32(const std::uint8_t* p) {
  return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) | p[3];
}

// The 32 bits are read as signed with 16 fraction bits: 0x00010000 gives 1.0 and 0xFFFF8000 gives
// -0.5.
double Fixed(const std::uint8_t* p) { return static_cast<std::int32_t>(Be32(p)) / 65536.0; }

TEST(PdfExtIcc, ProfileHasThePublishedLayoutAndColorimetry) {
  const auto icc = BuildAdobeRgbIccProfile();
  const std::uint8_t* p = icc.data();
  EXPECT_EQ(Be32(p), 560u);
  EXPECT_EQ(Be32(p + 8), 0x02100000u);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(p + 12), 4), "mntr");
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(p + 16), 4), "RGB ");
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(p + 20), 4), "XYZ ");
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(p + 36), 4), "acsp");
  EXPECT_NEAR(Fixed(p + 68), 0.9642, 1e-4);
  EXPECT_NEAR(Fixed(p + 72), 1.0, 1e-4);
  EXPECT_NEAR(Fixed(p + 76), 0.8249, 1e-4);
  // A different count would make the loop below read table entries that are not there, so this
  // check is fatal.
  ASSERT_EQ(Be32(p + 128), 10u);

  const char* const order[10] = {"cprt", "desc", "wtpt", "bkpt", "rTRC", "gTRC", "bTRC", "rXYZ", "gXYZ", "bXYZ"};
  std::uint32_t offset[10];
  std::uint32_t end = 0;
  for (int i = 0; i < 10; ++i) {
    const std::uint8_t* e = p + 132 + 12 * i;
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(e), 4), order[i]);
    offset[i] = Be32(e + 4);
    std::uint32_t size = Be32(e + 8);
    EXPECT_EQ(offset[i] % 4, 0u);
    // Header, count and ten entries take 128 + 4 + 120 = 252 bytes, so data starting earlier would
    // overlap the tag table.
    EXPECT_GE(offset[i], 252u);
    ASSERT_LE(offset[i] + size, 560u);
    // Keeps the furthest end and not that of the last entry, so the data need not lie in table
    // order.
    end = std::max(end, offset[i] + size);
  }
  EXPECT_GT(end, 556u);  // the last tag reaches the end (padding at most 3 bytes)

  const std::uint8_t* desc = p + offset[1];
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(desc), 4), "desc");
  // The count includes the closing zero: 16 characters and one more.
  EXPECT_EQ(Be32(desc + 8), 17u);
  EXPECT_STREQ(reinterpret_cast<const char*>(desc + 12), "Adobe RGB (1998)");
  // Entries 4 to 6 are the three tone curves. A count of 1 means that a single gamma value
  // follows, with 8 fraction bits: 563 / 256.
  for (int i = 4; i <= 6; ++i) {
    const std::uint8_t* curve = p + offset[i];
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(curve), 4), "curv");
    EXPECT_EQ(Be32(curve + 8), 1u);
    EXPECT_EQ((curve[12] << 8) | curve[13], 563);  // gamma 2.19921875
  }
  // The numbers of an XYZ tag follow 8 bytes of type and reserved space. This white is D65, unlike
  // the D50 white in the header.
  const std::uint8_t* white = p + offset[2] + 8;
  EXPECT_NEAR(Fixed(white), 0.9505, 2e-4);
  EXPECT_NEAR(Fixed(white + 4), 1.0, 1e-6);
  EXPECT_NEAR(Fixed(white + 8), 1.0891, 2e-4);
  EXPECT_EQ(Be32(p + offset[3] + 8) | Be32(p + offset[3] + 12) | Be32(p + offset[3] + 16), 0u);
  // D50-adapted colorants as the colour space's specification states them.
  const double published[3][3] = {{0.6097, 0.3111, 0.0195}, {0.2053, 0.6257, 0.0609}, {0.1492, 0.0632, 0.7446}};
  // Full red, green and blue together must give the header's white, so each column is summed. For
  // Y that is 0.3111 + 0.6257 + 0.0632 = 1.0.
  double sum[3] = {0, 0, 0};
  for (int c = 0; c < 3; ++c) {
    const std::uint8_t* xyz = p + offset[7 + c] + 8;
    for (int k = 0; k < 3; ++k) {
      EXPECT_NEAR(Fixed(xyz + 4 * k), published[c][k], 6e-4) << order[7 + c] << " " << k;
      sum[k] += Fixed(xyz + 4 * k);
    }
  }
  EXPECT_NEAR(sum[0], 0.9642, 2e-4);
  EXPECT_NEAR(sum[1], 1.0, 2e-4);
  EXPECT_NEAR(sum[2], 0.8249, 2e-4);
}

TEST(PdfExtXmp, PacketIsEscapedUtf8WithTheConvertedDates) {
  PdfaInfo info;
  info.conformance = 0;
  info.title = "Tom & Jerry <\"quoted\"> 'x'";
  info.author = "J\xC3\xBCrgen \xE2\x80\x94 \xCE\xA9";
  // 0xFF cannot occur in UTF-8 and becomes U+FFFD; the control character is not allowed in XML 1.0
  // and becomes a space.
  info.subject = "bad \xFF byte\x01";
  info.creator = "maker";
  info.producer = "Zembra";
  info.keywords = "a, b";
  info.creationDate = "D:20200315093000+02'00'";
  info.modDate = "D:20210101000000-05'30'";
  std::string xmp;
  PdfExtError err;
  ASSERT_EQ(BuildPdfaXmp(info, xmp, &err), HPDF_OK) << err.text;
  EXPECT_EQ(xmp.find("<?xpacket begin=\"\xEF\xBB\xBF\""), 0u);
  EXPECT_NE(xmp.find("<rdf:li xml:lang=\"x-default\">Tom &amp; Jerry &lt;&quot;quoted&quot;&gt; &apos;x&apos;</rdf:li>"),
            std::string::npos);
  EXPECT_NE(xmp.find("<rdf:Seq><rdf:li>J\xC3\xBCrgen \xE2\x80\x94 \xCE\xA9</rdf:li></rdf:Seq>"), std::string::npos);
  EXPECT_NE(xmp.find("bad \xEF\xBF\xBD byte "), std::string::npos);
  EXPECT_NE(xmp.find("<xmp:CreateDate>2020-03-15T09:30:00+02:00</xmp:CreateDate>"), std::string::npos);
  EXPECT_NE(xmp.find("<xmp:ModifyDate>2021-01-01T00:00:00-05:30</xmp:ModifyDate>"), std::string::npos);
  EXPECT_NE(xmp.find("<xmp:CreatorTool>maker</xmp:CreatorTool>"), std::string::npos);
  EXPECT_NE(xmp.find("<pdf:Producer>Zembra</pdf:Producer>"), std::string::npos);
  EXPECT_NE(xmp.find("<pdf:Keywords>a, b</pdf:Keywords>"), std::string::npos);
  EXPECT_NE(xmp.find("<pdfaid:part>1</pdfaid:part>"), std::string::npos);
  EXPECT_NE(xmp.find("<pdfaid:conformance>A</pdfaid:conformance>"), std::string::npos);

  // One bad date fails the whole packet, even though every other field is the one that passed
  // above.
  info.modDate = "D:20210101000000Z";
  EXPECT_EQ(BuildPdfaXmp(info, xmp, &err), HPDF_INVALID_PARAMETER);
  EXPECT_NE(err.text[0], '\0');
}

bool HaveXmllint() { return access("/usr/bin/xmllint", X_OK) == 0; }

TEST(PdfExtPdfa, DocumentGetsOutputIntentAndRewrittenMetadata) {
  ScratchDir dir("pdfa");
  Doc doc;
  // With compression on for the document, the later comparison of raw and filtered bytes shows
  // that the metadata stream is left out of it.
  HPDF_SetCompressionMode(doc.pdf, HPDF_COMP_ALL);
  HPDF_Page page = HPDF_AddPage(doc.pdf);
  ASSERT_NE(page, nullptr);
  HPDF_Date date = {2020, 3, 15, 9, 30, 0, '+', 2, 0};
  HPDF_SetInfoDateAttr(doc.pdf, HPDF_INFO_CREATION_DATE, date);
  HPDF_SetInfoDateAttr(doc.pdf, HPDF_INFO_MOD_DATE, date);
  // The literal is split after \x9F because a hex escape takes in every hex digit that follows,
  // and the next letter is an e.
  ASSERT_EQ(SetInfoText(doc.pdf, HPDF_INFO_TITLE, "Gr\xC3\xB6\xC3\x9F" "e <&> \xCE\xA9"), HPDF_OK);
  ASSERT_EQ(SetInfoText(doc.pdf, HPDF_INFO_PRODUCER, "Zembra"), HPDF_OK);
  ASSERT_EQ(SetInfoText(doc.pdf, HPDF_INFO_AUTHOR, "M\xC3\xBCller"), HPDF_OK);
  ASSERT_EQ(HPDF_PDFA_GenerateID(doc.pdf), HPDF_OK);

  PdfaInfo info;  // everything from the information dictionary
  PdfExtError err;
  ASSERT_EQ(WritePdfaMetadata(doc.pdf, info, &err), HPDF_OK) << err.text;
  ASSERT_EQ(AddPdfaOutputIntent(doc.pdf, &err), HPDF_OK) << err.text;

  // Each object is asserted before the next one is fetched from it. The pointers are kept to find
  // the same objects in the saved file.
  auto meta = static_cast<HPDF_Dict>(HPDF_Dict_GetItem(doc.pdf->catalog, "Metadata", HPDF_OCLASS_DICT));
  ASSERT_NE(meta, nullptr);
  auto intents = static_cast<HPDF_Array>(HPDF_Dict_GetItem(doc.pdf->catalog, "OutputIntents", HPDF_OCLASS_ARRAY));
  ASSERT_NE(intents, nullptr);
  auto intent = static_cast<HPDF_Dict>(HPDF_Array_GetItem(intents, 0, HPDF_OCLASS_DICT));
  ASSERT_NE(intent, nullptr);
  auto profile = static_cast<HPDF_Dict>(HPDF_Dict_GetItem(intent, "DestOutputProfile", HPDF_OCLASS_DICT));
  ASSERT_NE(profile, nullptr);

  std::string pdf = dir.File("a.pdf");
  ASSERT_EQ(HPDF_SaveToFile(doc.pdf, pdf.c_str()), HPDF_OK);
  auto check = QpdfCheck(pdf);
  EXPECT_EQ(check.exitCode, 0) << check.out << check.err;

  std::string xmp = FilteredStream(pdf, ObjectNumber(meta));
  EXPECT_EQ(RawStream(pdf, ObjectNumber(meta)), xmp);  // stored uncompressed
  EXPECT_NE(xmp.find("<rdf:li xml:lang=\"x-default\">Gr\xC3\xB6\xC3\x9F" "e &lt;&amp;&gt; \xCE\xA9</rdf:li>"),
            std::string::npos)
      << xmp;
  EXPECT_NE(xmp.find("<rdf:li>M\xC3\xBCller</rdf:li>"), std::string::npos);
  EXPECT_NE(xmp.find("<xmp:CreateDate>2020-03-15T09:30:00+02:00</xmp:CreateDate>"), std::string::npos);
  EXPECT_NE(xmp.find("<xmp:ModifyDate>2020-03-15T09:30:00+02:00</xmp:ModifyDate>"), std::string::npos);
  EXPECT_NE(xmp.find("<pdf:Producer>Zembra</pdf:Producer>"), std::string::npos);
  // An info left at its defaults gives conformance B; the packet test had to set 0 to get A.
  EXPECT_NE(xmp.find("<pdfaid:conformance>B</pdfaid:conformance>"), std::string::npos);
  if (HaveXmllint()) {
    WriteFile(dir.File("meta.xml"), xmp);
    auto lint = zbrtest::Run({"xmllint", "--noout", dir.File("meta.xml")});
    EXPECT_EQ(lint.exitCode, 0) << lint.err;
  } else {
    EXPECT_NE(xmp.find("</x:xmpmeta>"), std::string::npos);
  }

  std::string icc = FilteredStream(pdf, ObjectNumber(profile));
  ASSERT_EQ(icc.size(), 560u);
  const auto built = BuildAdobeRgbIccProfile();
  EXPECT_EQ(icc, std::string(reinterpret_cast<const char*>(built.data()), built.size()));

  std::string qdf = QdfText(pdf, dir.path());
  // PDF names are case-sensitive, so a reader would not take /SubType for /Subtype.
  EXPECT_EQ(qdf.find("/SubType"), std::string::npos);
  EXPECT_NE(qdf.find("/Subtype /XML"), std::string::npos);
  EXPECT_NE(qdf.find("/S /GTS_PDFA1"), std::string::npos);
  EXPECT_NE(qdf.find("/Type /OutputIntent"), std::string::npos);
  // Parentheses within a PDF string carry a backslash in the file, hence the doubled ones here.
  EXPECT_NE(qdf.find("/OutputConditionIdentifier (Adobe RGB \\(1998\\))"), std::string::npos);
  EXPECT_NE(qdf.find("/DestOutputProfile "), std::string::npos);
  EXPECT_NE(qdf.find("/N 3"), std::string::npos);

  // The XML escapes belong in the XMP alone; the title in the information dictionary must read
  // back unescaped.
  auto info2 = zbrtest::Run({"pdfinfo", pdf});
  EXPECT_NE(info2.out.find("Gr\xC3\xB6\xC3\x9F" "e <&> \xCE\xA9"), std::string::npos) << info2.out;
}

TEST(PdfExtPdfa, MetadataIsMadeWhenLibHaruMadeNone) {
  ScratchDir dir("pdfa2");
  Doc doc;
  HPDF_AddPage(doc.pdf);
  PdfaInfo info;
  info.title = "T";
  info.creationDate = "D:20200315093000+02'00'";
  PdfExtError err;
  ASSERT_EQ(WritePdfaMetadata(doc.pdf, info, &err), HPDF_OK) << err.text;
  ASSERT_EQ(AddPdfaOutputIntent(doc.pdf, &err), HPDF_OK);
  ASSERT_EQ(AddPdfaOutputIntent(doc.pdf, &err), HPDF_OK);  // a second intent joins the list
  std::string pdf = dir.File("b.pdf");
  ASSERT_EQ(HPDF_SaveToFile(doc.pdf, pdf.c_str()), HPDF_OK);
  EXPECT_EQ(QpdfCheck(pdf).exitCode, 0);
  std::string qdf = QdfText(pdf, dir.path());
  EXPECT_NE(qdf.find("/Type /Metadata"), std::string::npos);
  // The second search starts one character after the first match, so it cannot find the same
  // intent again.
  std::size_t first = qdf.find("/S /GTS_PDFA1");
  ASSERT_NE(first, std::string::npos);
  EXPECT_NE(qdf.find("/S /GTS_PDFA1", first + 1), std::string::npos);

  info.creationDate = "D:bad";
  EXPECT_EQ(WritePdfaMetadata(doc.pdf, info, &err), HPDF_INVALID_PARAMETER);
  EXPECT_EQ(WritePdfaMetadata(nullptr, info, &err), HPDF_INVALID_DOCUMENT);
  EXPECT_EQ(AddPdfaOutputIntent(nullptr, &err), HPDF_INVALID_DOCUMENT);
}

}  // namespace
